/*
 * Registers static callbacks on a g3 device and turns what they receive into plain values that a
 * test can inspect or compare. Each callback finds its recorder through the user pointer set in
 * the constructor. Every draw call appends one band holding its opaque faces, sorted translucent
 * faces and 2-D items, while the other callbacks log flags or count calls. The comparison at the
 * end works down from bands to faces to vertices and depends on order throughout.
 */
#include "tests/support/recording_device.h"

#include <cstring>

namespace {

CapturedFace Copy(const G3DeviceFace* f, int list, const G3FogState* states) {
  CapturedFace c;
  c.list = list;
  std::memcpy(c.color, f->color, 3);
  c.texture = f->texture;
  c.intensity = f->intensity;
  c.flags = f->flags;
  c.state = f->state;
  // The index means something only within this table, so the entry itself is copied and later
  // comparisons need no table.
  c.fogstate = states[f->state];
  const G3DeviceVertex* v = G3FaceVertices(f);
  c.vertices.assign(v, v + f->count);
  return c;
}

// Exact equality with no tolerance, so the smallest rounding difference makes two vertices differ.
bool SameVertex(const G3DeviceVertex& a, const G3DeviceVertex& b) {
  return a.x == b.x && a.y == b.y && a.depth == b.depth && a.q == b.q && a.fog == b.fog &&
         a.light == b.light && a.u == b.u && a.v == b.v && a.shade == b.shade;
}

// States are compared by content: their index depends on the order in
// which the frame registered them.
bool SameState(const G3FogState& a, const G3FogState& b) {
  return a.projnear == b.projnear && a.projfar == b.projfar && a.fognear == b.fognear &&
         a.fogfar == b.fogfar && a.fogmode == b.fogmode &&
         std::memcmp(a.fogcolor, b.fogcolor, 3) == 0;
}

// The raw state index is left out and the fog entry compared instead. Textures match by pointer,
// not by content. The vertex counts are checked first, which keeps the loop's index within both
// vectors.
bool SameFace(const CapturedFace& a, const CapturedFace& b) {
  if (a.list != b.list || std::memcmp(a.color, b.color, 3) || a.texture != b.texture ||
      a.intensity != b.intensity || a.flags != b.flags || !SameState(a.fogstate, b.fogstate) ||
      a.vertices.size() != b.vertices.size())
    return false;
  for (size_t i = 0; i < a.vertices.size(); ++i)
    if (!SameVertex(a.vertices[i], b.vertices[i])) return false;
  return true;
}

bool SameFaces(const std::vector<CapturedFace>& a, const std::vector<CapturedFace>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameFace(a[i], b[i])) return false;
  return true;
}

}  // namespace

RecordingDevice::RecordingDevice(bool zbuffer) : dev_(g3newdevice()) {
  // The callbacks cast this pointer back, so the recorder must stay at one address for as long as
  // the device lives.
  g3setdeviceuserdata(dev_, this);
  g3setsoftwaredevice(dev_, 0);
  g3setzbuffering(dev_, zbuffer ? 1 : 0);
  g3setenginesignature(dev_, "testrec");
  g3setdrawlistscallback(dev_, DrawLists);
  g3setclearcallback(dev_, Clear);
  g3setshowframecallback(dev_, Show);
  g3setbeginframecallback(dev_, Begin);
  g3setendframecallback(dev_, End);
  g3setcontextcallback(dev_, Current);
  g3setstatecallback(dev_, State);
}

RecordingDevice::~RecordingDevice() { g3disposedevice(dev_); }

void RecordingDevice::DrawLists(void* user, G3BandLists* lists) {
  auto* self = static_cast<RecordingDevice*>(user);
  CapturedBand b;
  b.band = lists->band;
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(lists->lists);
  // An empty list has a null head and adds nothing. Three faces in heads[2] are stored with list
  // 2, after those of lists 0 and 1.
  for (int t = 0; t < lists->count; ++t)
    for (G3DeviceFace* f = heads[t]; f; f = f->next) b.faces.push_back(Copy(f, t, lists->states));
  // Sorting comes before the walk, so the faces are captured in sorted order.
  for (G3DeviceFace* f = g3sortalphafaces(lists->translucent); f; f = f->next)
    b.translucent.push_back(Copy(f, G3_TRANSLUCENT_LIST, lists->states));
  for (G3Item2D* it = lists->items2d; it; it = it->next) {
    CapturedItem c;
    c.kind = it->kind;
    // The kind decides which struct the item really is, so it must be tested before each cast.
    if (it->kind == G3OP_COLOR_RG) {
      auto* col = reinterpret_cast<G3Item2DColor*>(it);
      c.color[0] = col->red;
      c.color[1] = col->green;
      c.color[2] = col->blue;
      c.color[3] = col->intensity;
    } else if (it->kind == G3OP_SPRITE2D) {
      auto* s = reinterpret_cast<G3Item2DSprite*>(it);
      c.coords[0] = s->x;
      c.coords[1] = s->y;
      c.coords[2] = s->z;
      c.coords[3] = s->w;
      c.words[0] = s->hotx;
      c.words[1] = s->hoty;
      c.words[2] = s->width;
      c.words[3] = s->height;
      c.words[4] = s->pitch;
      c.bits = s->bits;
    } else {
      // Every remaining kind is read as a segment, so a kind with another layout needs its own
      // branch. The first end fills coords 0 to 3, the second 4 to 7.
      auto* s = reinterpret_cast<G3Item2DSegment*>(it);
      const float v[8] = {s->x0, s->y0, s->z0, s->w0, s->x1, s->y1, s->z1, s->w1};
      std::memcpy(c.coords, v, sizeof v);
    }
    b.items.push_back(c);
  }
  // The depth range comes from the library's global state, so it has to be read during the call.
  b.bandnear = g3.bandnear[lists->band];
  b.bandfar = g3.bandfar[lists->band];
  self->bands.push_back(std::move(b));
}

void RecordingDevice::Clear(void* user, uint32_t flags, const uint8_t*) {
  static_cast<RecordingDevice*>(user)->clears.push_back(flags);
}
void RecordingDevice::Show(void* user) { ++static_cast<RecordingDevice*>(user)->shows; }
void RecordingDevice::Begin(void* user) { ++static_cast<RecordingDevice*>(user)->begins; }
void RecordingDevice::End(void* user) { ++static_cast<RecordingDevice*>(user)->ends; }
void RecordingDevice::Current(void* user) {
  ++static_cast<RecordingDevice*>(user)->contextcurrents;
}
void RecordingDevice::State(void* user) { ++static_cast<RecordingDevice*>(user)->states; }

bool SameCapture(const std::vector<CapturedBand>& a, const std::vector<CapturedBand>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].band != b[i].band || !SameFaces(a[i].faces, b[i].faces) ||
        !SameFaces(a[i].translucent, b[i].translucent) || a[i].items.size() != b[i].items.size())
      return false;
    // Coordinates are compared as bytes, so 0.0 and -0.0 differ. Slots an item doesn't use stay
    // zero from the initializer and therefore match.
    for (size_t k = 0; k < a[i].items.size(); ++k)
      if (a[i].items[k].kind != b[i].items[k].kind ||
          std::memcmp(a[i].items[k].coords, b[i].items[k].coords, sizeof a[i].items[k].coords))
        return false;
  }
  return true;
}
