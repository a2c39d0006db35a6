// CLUT slots, the colour table and the two-pass palette build.
#include "g3/palette.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "g3/clutcache_internal.h"
#include "g3/g3.h"
#include "g3/swtables.h"
#include "g3/teximport.h"
#include "port/heap/pool.h"
#include "port/win32/win32.h"


namespace {

constexpr int kCells = 64 * 64 * 64;

struct Definition {
  int32_t id;
  int32_t sizeclass;
  uint32_t loadflags;
  std::string name;
  double real;
};

struct BuildState {
  uint32_t format = 0;
  uint32_t key = 0;
  std::vector<Definition> defs;
  std::vector<float> histogram = std::vector<float>(kCells, 0.0f);
  bool replaying = false;
};

BuildState* build = nullptr;
G3ClutReplayFn replay = nullptr;

int32_t fixedcount = 0;
uint8_t fixedcolours[G3_FIXED_COLOURS][4];

G3Clut* Slot(int32_t index) {
  if (index < 0 || index >= G3_CLUT_SLOTS) return nullptr;
  return static_cast<G3Clut*>(g3.cluts[index]);
}

// The bound slot's key and, on a software device, its colour tables.
void BoundChanged() {
  const G3Clut* c = Slot(g3.clut);
  if (c && c->count > 0) {
    g3.clutkey = int32_t(crc32(0, c->entries, uint32_t(c->count) * 4) + uint32_t(c->count));
  } else {
    g3.clutkey = 0;
  }
  if (g3.software) g3buildcolormap();
}

void StoreSlot(int32_t index, int32_t count, const uint8_t* entries) {
  if (index < 0 || index >= G3_CLUT_SLOTS) {
    debug_message("g3clutdef: slot %d does not exist", int(index));
    return;
  }
  if (count < 0) count = 0;
  if (count > G3_CLUT_ENTRIES) count = G3_CLUT_ENTRIES;
  G3Clut* c = Slot(index);
  if (!c) {
    c = static_cast<G3Clut*>(HeapCalloc(nullptr, 1, sizeof(G3Clut)));
    if (!c) {
      debug_message("g3clutdef: no memory for slot %d", int(index));
      return;
    }
    g3.cluts[index] = c;
  }
  std::memset(c->entries, 0, sizeof c->entries);
  if (entries && count) std::memcpy(c->entries, entries, size_t(count) * 4);
  c->count = entries ? count : 0;
  if (index == g3.clut) BoundChanged();
}

inline int Cell(int r, int g, int b) { return (r << 12) | (g << 6) | b; }

// Light slot 0's record, if a light is bound there.
const G3Light* LightInSlot0() {
  const int pos = g3.lightorder[0];
  if (pos < 0 || pos > 7) return nullptr;
  return g3.active[pos];
}

// Colours blended toward the fixed colours gain weight: each filled cell adds
// its weight at four points of the line from every fixed colour to it.
void PullTowardsFixed(std::vector<float>& h) {
  std::vector<float> extra(kCells, 0.0f);
  static const int steps[4] = {0, 85, 170, 256};
  for (int cell = 0; cell < kCells; ++cell) {
    const float w = h[size_t(cell)];
    if (w == 0.0f) continue;
    const int cr = cell >> 12, cg = (cell >> 6) & 63, cb = cell & 63;
    for (int f = 0; f < fixedcount; ++f) {
      for (int t : steps) {
        const int r = ((4 * cr * t + fixedcolours[f][0] * (256 - t)) >> 8) >> 2;
        const int g = ((4 * cg * t + fixedcolours[f][1] * (256 - t)) >> 8) >> 2;
        const int b = ((4 * cb * t + fixedcolours[f][2] * (256 - t)) >> 8) >> 2;
        extra[size_t(Cell(r & 63, g & 63, b & 63))] += w;
      }
    }
  }
  for (int cell = 0; cell < kCells; ++cell) h[size_t(cell)] += extra[size_t(cell)];
}

}  // namespace

// Picks `count` colours (6-bit cells) from the histogram: the heaviest cell
// first, then each cell scored by its distance to the nearest chosen entry,
// weighted by popularity early and by distance alone in the last quarter.
// The nearest-entry distance of each cell is kept up to date as entries are
// chosen, which gives the same choice as a full search.
void g3pickpalette(const float* histogram, int count, uint8_t out[256][4]) {
  std::memset(out, 0, 256 * 4);
  if (count < 1) return;
  if (count > 256) count = 256;
  int heaviest = 0;
  for (int cell = 1; cell < kCells; ++cell)
    if (histogram[cell] > histogram[heaviest]) heaviest = cell;
  int chosen[256];
  chosen[0] = heaviest;
  std::vector<int> cand;
  for (int cell = 0; cell < kCells; ++cell)
    if (histogram[cell] > 1.0f) cand.push_back(cell);
  std::vector<int> nearest(cand.size(), 1 << 30);
  auto dist = [](int a, int b) {
    const int dr = (a >> 12) - (b >> 12), dg = ((a >> 6) & 63) - ((b >> 6) & 63),
              db = (a & 63) - (b & 63);
    return dr * dr + dg * dg + db * db;
  };
  for (int n = 1; n < count; ++n) {
    double a = n / (0.75 * count), b = 1.0 - a;
    if (b < 0.0) {
      a = 1.0;
      b = 0.0;
    }
    const int last = chosen[n - 1];
    double best = 0.0;
    int pick = -1;
    for (size_t i = 0; i < cand.size(); ++i) {
      const int d = dist(cand[i], last);
      if (d < nearest[i]) nearest[i] = d;
      const double score = nearest[i] * (b * histogram[cand[i]] + a);
      if (score > best) {
        best = score;
        pick = cand[i];
      }
    }
    chosen[n] = pick < 0 ? 0 : pick;
  }
  for (int n = 0; n < count; ++n) {
    out[n][0] = uint8_t((chosen[n] >> 12) << 2);
    out[n][1] = uint8_t(((chosen[n] >> 6) & 63) << 2);
    out[n][2] = uint8_t((chosen[n] & 63) << 2);
  }
}

namespace {

// The histogram pass decodes each definition again through the texture
// importer, which hands the image back to g3clutaddpixels.
bool DefineAgain(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags, double real) {
  return g3texdef(id, sizeclass, name, loadflags, real) != 0;
}

// Replays the recorded definitions into the histogram, keeping the window
// responsive.
void HistogramPass(uint32_t& lastIdle) {
  build->replaying = true;
  g3.palettepass = 1;
  G3ClutReplayFn fn = replay ? replay : DefineAgain;
  for (const Definition& d : build->defs) {
    if (timeGetTime() - lastIdle > 5000) {
      IdleThings(15);
      lastIdle = timeGetTime();
    }
    fn(d.id, d.sizeclass, d.name.c_str(), d.loadflags, d.real);
  }
  build->replaying = false;
}

void FinishBuild(int32_t index, int32_t count) {
  if (count < 1) count = 1;
  if (count > 256) count = 256;
  IdleThings(15);
  uint32_t lastIdle = timeGetTime();

  clutcache::Record wanted;
  wanted.format = build->format;
  wanted.key = build->key;
  wanted.count = uint32_t(count);
  wanted.fixedcount = uint32_t(fixedcount);
  std::memcpy(wanted.fixed, fixedcolours, sizeof wanted.fixed);

  clutcache::Record stored;
  uint8_t entries[256][4];
  if (clutcache::Find(wanted, uint32_t(count), &stored)) {
    std::memcpy(entries, stored.entries, sizeof entries);
  } else {
    HistogramPass(lastIdle);
    if (fixedcount > 0) PullTowardsFixed(build->histogram);
    g3pickpalette(build->histogram.data(), count, entries);
    std::memcpy(wanted.entries, entries, sizeof entries);
    clutcache::Append(wanted);
  }

  g3flushbatch();
  delete build;
  build = nullptr;
  g3.histogram = nullptr;
  g3.palettebuilding = 0;
  g3.palettepass = 0;
  StoreSlot(index, count, &entries[0][0]);
}

}  // namespace

extern "C" {

void g3clutdef(int32_t index, int32_t count, const uint8_t* entries) {
  g3flushbatch();
  StoreSlot(index, count, entries);
}

void g3clutbind(int32_t index) {
  g3flushbatch();
  if (index == g3.clut) return;
  g3.clut = index;
  BoundChanged();
}

int32_t g3getclut(int32_t index, int32_t count, uint8_t* out) {
  if (build) FinishBuild(index, count);
  const G3Clut* c = Slot(index);
  if (!c || c->count <= 0 || count <= 0 || !out) return 0;
  const int32_t n = count < c->count ? count : c->count;
  std::memcpy(out, c->entries, size_t(n) * 4);
  return n;
}

bool g3clutbuild(void) {
  if (build) return true;
  G3Context* ctx = g3.context;
  if (!ctx || !ctx->device) return false;
  G3Device* dev = ctx->device;
  uint32_t code = 0;
  if (!dev->texformat || !dev->texformat(dev->user, &code)) return false;
  build = new BuildState;
  build->format = code & G3CLUT_FORMATMASK;
  g3.histogram = build->histogram.data();
  g3.palettebuilding = 1;
  g3.palettepass = 0;
  return true;
}

bool g3isbuildingclut(void) { return build != nullptr; }

bool g3isclutreplaying(void) { return build && build->replaying; }

int32_t g3getclutkey(void) { return g3.clutkey; }

void g3colordef(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  if (build) {
    build->histogram[size_t(Cell(red >> 2, green >> 2, blue >> 2))] += 10.0f;
    return;
  }
  g3flushbatch();
  // The colours by colour index of the texture device: faces drawn with a
  // texture id that has no record take the colour of that index.
  if (index < 0 || index >= G3_TEXTURE_SLOTS) return;
  g3.colors[index][0] = red;
  g3.colors[index][1] = green;
  g3.colors[index][2] = blue;
}

void g3histogramtexture(int32_t width, int32_t height, float intensity, float visibility,
                        float weight, const uint8_t* planes) {
  if (!build || !planes || width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  const uint8_t* red = planes;
  const uint8_t* green = planes + n;
  const uint8_t* blue = planes + 2 * n;
  const int64_t d = int64_t((1.0f - visibility) * 256.0f);
  const int64_t e = int64_t(visibility * intensity * 65536.0f);
  const int64_t fr = (g3.fogcolor[0] * d) >> 8, fg = (g3.fogcolor[1] * d) >> 8,
                fb = (g3.fogcolor[2] * d) >> 8;
  // A light brighter than 1 would carry a channel past 255 and wrap it into
  // a dark cell; such channels count as full.
  auto channel = [e](int64_t fog, uint8_t c) {
    int64_t v = fog + c * e / 65536;
    if (v > 255) v = 255;
    if (v < 0) v = 0;
    return int(v >> 2);
  };
  float* h = build->histogram.data();
  uint32_t sum = 0;
  const bool recording = !build->replaying;
  for (size_t i = 0; i < n; ++i) {
    const int cell = Cell(channel(fr, red[i]), channel(fg, green[i]), channel(fb, blue[i]));
    h[cell] += weight;
    if (recording) sum = ((sum << 1) | (sum >> 31)) + uint32_t(cell);
  }
  if (recording) build->key += sum;
}

void g3clutrecorddef(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags,
                     double real, uint32_t quickcrc) {
  if (!build || build->replaying) return;
  build->defs.push_back(Definition{id, sizeclass, loadflags, name ? name : "", real});
  build->key += quickcrc;
}

void g3clutfeedtexture(const uint8_t* planes, uint32_t loadflags) {
  if (!build || !planes) return;
  if (loadflags & 0x80) return;  // alpha-only textures carry no colour
  const uint32_t f = build->format | loadflags;
  const int F = (f & G3CLUT_FOG) ? 8 : 1;
  const int L = (f & G3CLUT_LIT) ? 8 : 1;
  const float A = (f & 0x40000) ? 512.0f : 32.0f;
  const G3Light* light = LightInSlot0();
  for (int li = 0, i = 7; li < L; ++li, --i) {
    float intensity = float(i) / 7.0f;
    if (light) intensity = float(light->ambient + light->intensity * double(float(i) / 7.0f));
    for (int k = 0, c = 7; k < F; ++k, --c) {
      float visibility;
      int divisor;
      if (F == 1) {
        visibility = 1.0f;
        divisor = L + F;
      } else {
        const float t = float(c) / 7.0f;
        if ((f & G3CLUT_LINEARFOG) || g3.fogmode == G3FOG_LINEAR)
          visibility = t;
        else if (g3.fogmode == G3FOG_EXP)
          visibility = float((1.0 - std::pow(0.9, double(t))) / (1.0 - 0.9));
        else
          visibility = 0.0f;
        divisor = L == 1 ? F + 1 : L + k * F;
      }
      g3histogramtexture(64, 64, intensity, visibility, A / float(divisor), planes);
    }
  }
}

uint8_t g3clutdefine(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags,
                     double real) {
  if (!build) return 0;
  mfHandle h = TexCache::OpenTextureSource(name, MF_READ);
  if (!build->replaying) {
    if (!h) return 0;
    const uint32_t crc = mfGetFileCRCQuickh(h);
    mfClose(h);
    g3clutrecorddef(id, sizeclass, name, loadflags, real, crc);
    return 1;
  }
  uint8_t ok = 0;
  if (h) {
    ok = g3loadtiff(id, sizeclass, h, loadflags, real);  // closes the file
    if (!ok && (h = TexCache::OpenTextureSource(name, MF_READ)) != 0) {
      ok = g3loadsgi(id, sizeclass, h, loadflags, real);
      mfClose(h);
    }
  }
  if (!ok) debug_message("couldn't load %s\n", name ? name : "");
  return ok;
}

void g3clutaddpixels(const uint8_t* pixels, int32_t width, int32_t height, uint32_t loadflags) {
  if (!build) return;
  if (width != 64 || height != 64) {
    debug_message("g3clutaddpixels: a %dx%d image is not counted (64x64 expected)", int(width),
                  int(height));
    return;
  }
  g3clutfeedtexture(pixels, loadflags);
}

G3ClutReplayFn g3setclutreplay(G3ClutReplayFn fn) {
  G3ClutReplayFn old = replay;
  replay = fn;
  return old;
}

void g3setfixedcolors(int32_t count, const uint8_t* entries) {
  if (count < 0 || !entries) count = 0;
  if (count > G3_FIXED_COLOURS) count = G3_FIXED_COLOURS;
  std::memset(fixedcolours, 0, sizeof fixedcolours);
  if (count) std::memcpy(fixedcolours, entries, size_t(count) * 4);
  fixedcount = count;
}

const uint8_t* g3boundclut(int32_t* count) {
  const G3Clut* c = Slot(g3.clut);
  if (!c || c->count <= 0) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = c->count;
  return &c->entries[0][0];
}

}  // extern "C"

// The colour table entry of a flat material colour.
const uint8_t* g3colortableentry(int index) {
  return index >= 0 && index < G3_TEXTURE_SLOTS ? g3.colors[index] : nullptr;
}
