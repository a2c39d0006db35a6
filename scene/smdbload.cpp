// The scene database loader: one read of the file, then a walk over its
// chunks that builds models, objects, hierarchies, property lists and
// texture slots. Every length, offset, count and index read from the file
// is checked against the body before it is used.
#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/proplist.h"
#include "foundation/str.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

// Bits combined in Level::kind. Push sets them when a group opens; Reset reads the dynamic bit
// back for the next object, and ObjectHeader reads both while it walks the open levels.
enum : uint32_t { LEVEL_CONTAINER = 1, LEVEL_DYNAMIC = 2 };

// Most vertices one level of detail may hold once read (32 MB of vertices).
constexpr size_t SMDB_MAX_LEVEL_VERTICES = 1u << 20;

// Most vertices the geometry of one file may hold at once: four times what
// its bytes could hold if no face shared a vertex array, and 65536 more.
// Faces that point at one shared array cannot make a small file claim
// hundreds of megabytes.
size_t vertexBudget(size_t fileBytes) { return 65536 + 4 * (fileBytes / SMDB_VERTEX_SIZE); }

// One open group or container. matrix is the transform in force when it opened, which Reset
// restores between objects. props and dof.props are owned by the level and freed by freeLevel.
// collector is borrowed: it points at a container's list held by a Parser, or is null outside
// containers.
struct Level {
  SmMatrix matrix;
  CSmPropList* props;
  // Bytes of the body not yet accounted for by its direct child chunks, their 8-byte headers
  // included; the level closes at 0.
  int64_t remaining;
  uint32_t kind;
  std::vector<SmHandle>* collector;
  SmDBDof dof;
};

// Shared by nested include loads.
Level gLevels[SMDB_MAX_LEVELS];
// Index of the innermost open level. 0 is the root of the outermost file; an included file goes on
// from the level its includer stands at and returns to it before it ends.
int gLevel = 0;
// Names of the files being read, outermost first. Its size tells the outermost load and bounds the
// include chain, and its names catch cycles.
std::vector<std::string> gIncludeStack;

void freeDof(SmDBDof& d) {
  if (d.props) SM_DeletePropList(d.props);
  d.props = nullptr;
}

// The property list is copied too, because the include it is made for frees its degree of freedom
// while the including file still holds its own.
SmDBDof copyDof(const SmDBDof& d) {
  SmDBDof c = d;
  c.props = d.props ? CSmPropList::Copy(d.props) : nullptr;
  return c;
}

// The collector is dropped without a delete, since the list belongs to a Parser's collections_.
void freeLevel(Level& l) {
  if (l.props) SM_DeletePropList(l.props);
  l.props = nullptr;
  freeDof(l.dof);
  l.collector = nullptr;
}

enum KeyedKind { KEY_GEOMETRY, KEY_CONTAINER, KEY_MODEL };

// Something a later chunk of the same file can name by key. Entries are appended while the file is
// read front to back, so keys rise through the vector, which the binary search in Find depends on.
struct Keyed {
  uint32_t key;
  KeyedKind kind;
  SmPolyList* geometry;               // owned until an object header takes it
  std::vector<SmHandle>* collection;  // a container's objects
  CSmModel* model;
};

// printf-style into a buffer, numbers in the C locale.
__attribute__((format(printf, 3, 4))) void formatC(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextC(out, size, format, args);
  va_end(args);
}

// Counts vertices as stored, after splitting, so the result equals what Geometry added to
// heldVertices_ for this list.
size_t levelVertices(const SmPolyList* l) {
  size_t n = 0;
  const SmFace* f = l->Faces();
  for (uint32_t i = 0; i < l->faceCount; ++i) n += f[i].vertexCount;
  return n;
}

// Case is ignored so that an include cycle is also caught when the same name is spelled with other
// capitals.
bool sameName(const std::string& a, const char* b) { return StrCompareNoCase(a.c_str(), b) == 0; }

// A degree of freedom as property text in the space of the object at M.
CSmPropList* dofPropList(const Level& level, const SmMatrix* M) {
  const SmDBDof& d = level.dof;
  if (d.kind == 0) return nullptr;
  SmMatrix inv = sm.identity, rel;
  smInvert(&level.matrix, &inv);
  smCompose(M, &inv, &rel);
  double o[3], a[3];
  for (int c = 0; c < 3; ++c) {
    o[c] = 0.0;
    a[c] = 0.0;
    for (int k = 0; k < 3; ++k) {
      o[c] += (double(d.origin[k]) - rel.t[k]) * rel.L[c][k];
      a[c] += double(d.axis[k]) * rel.L[c][k];
    }
  }
  // The values are separated by commas, so a locale with a decimal comma would turn one number
  // into two; formatC rules that out. Eight %g numbers and the keyword stay far below 512
  // characters.
  char text[512];
  if (d.kind == 1)
    formatC(text, sizeof text, "(dofTranslate %g,%g,%g %g,%g)", a[0], a[1], a[2], double(d.min),
                 double(d.max));
  else
    formatC(text, sizeof text, "(dofRotate %g,%g,%g %g,%g,%g %g,%g)", o[0], o[1], o[2], a[0], a[1],
                 a[2], double(d.min), double(d.max));
  CSmPropList* list = CSmPropList::Parse(text);
  // The level keeps its own list, which the next object made in the same group reads again.
  if (list && d.props) AppendPropList(d.props, list);
  return list;
}

// Reads one file. Text, materials, texture remap and keys are private to the file, while the level
// stack and the pending property list are shared with the files that include it. Properties,
// transforms and the dynamic flag gather here until an object uses them up or a group takes them
// over, after which Reset or Push starts afresh.
class Parser {
 public:
  Parser(const char* name, bool dynamic, CSmPropList** pending, const SmDBDof& dof)
      : name_(name), pending_(pending), dof_(dof), dynamic_(dynamic) {}
  // Geometry still held here was named by no object header. ObjectHeader nulls the pointer of each
  // list it has dealt with, so none is released twice.
  ~Parser() {
    for (Keyed& k : keyed_) smFreePolyList(k.geometry);
  }

  int Run(const SmMatrix* base, bool outermost);

 private:
  // Keeps the first reason, the one Run logs, and returns false so that callers can fail in one
  // statement.
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  bool String(uint32_t offset, const char** out);
  bool Chunk(uint32_t kind, uint32_t key, const uint8_t* body, uint32_t length, size_t* consumed);
  bool Push(uint32_t length, bool container, uint32_t key);
  bool Geometry(uint32_t key, const uint8_t* body, uint32_t length);
  bool ObjectHeader(uint32_t key, const uint8_t* body);
  bool PropText(const uint8_t* body, uint32_t length);
  bool Dof(const uint8_t* body, uint32_t length);
  bool Texture(const uint8_t* body);
  void Reset();
  void FreePending() {
    if (*pending_) SM_DeletePropList(*pending_);
    *pending_ = nullptr;
  }
  Keyed* Find(uint32_t key);

  const char* name_;
  // The caller's variable, not a copy: properties gathered before an include reach the included
  // file through it.
  CSmPropList** pending_;
  // Waits for the next group or container, whose level takes it over in Push; Reset leaves it
  // alone.
  SmDBDof dof_;
  bool dynamic_;
  int version_ = 0;
  // Level at which this file began. Run closes levels down to it and no further, so an include
  // cannot end its includer's groups.
  int entry_ = 0;
  std::vector<uint8_t> buf_;
  std::vector<char> pool_;
  bool hasPool_ = false;
  std::vector<uint8_t> materials_;
  SmTextureRemap remap_;
  std::vector<Keyed> keyed_;
  size_t heldVertices_ = 0;  // vertices of this file's geometry not released
  size_t vertexBudget_ = 0;
  std::vector<std::unique_ptr<std::vector<SmHandle>>> collections_;
  // Running checksum over the file name and object names read so far; see ObjectHeader.
  uint32_t modelKey_ = 0;
  SmMatrix current_{};
  std::string error_;
};

// A bound check on the offset is enough to yield a terminated string, because smReadDBStrings
// closes the pool with a NUL. Without a pool, offset 0 still stands for the empty string.
bool Parser::String(uint32_t offset, const char** out) {
  if (!hasPool_) {
    if (offset == 0) {
      *out = "";
      return true;
    }
    return Fail("a string offset with no string pool");
  }
  if (offset >= pool_.size()) return Fail("a string offset outside the string pool");
  *out = pool_.data() + offset;
  return true;
}

Keyed* Parser::Find(uint32_t key) {
  auto it = std::lower_bound(keyed_.begin(), keyed_.end(), key,
                             [](const Keyed& k, uint32_t v) { return k.key < v; });
  return it != keyed_.end() && it->key == key ? &*it : nullptr;
}

// Returns to the state of the innermost level: its transform, no pending properties, its dynamic
// flag. Without this after an object, one object's transform and properties would carry over to
// its next sibling.
void Parser::Reset() {
  current_ = gLevels[gLevel].matrix;
  FreePending();
  dynamic_ = (gLevels[gLevel].kind & LEVEL_DYNAMIC) != 0;
}

// Opens a level and moves the state gathered so far into it, so that it applies to the objects
// inside rather than to the first of them alone. Run then reads the body as ordinary chunks.
bool Parser::Push(uint32_t length, bool container, uint32_t key) {
  if (gLevel + 1 >= SMDB_MAX_LEVELS) return Fail("groups nested deeper than 31 levels");
  Level& parent = gLevels[gLevel];
  Level& l = gLevels[++gLevel];
  l.matrix = current_;
  l.props = *pending_;
  *pending_ = nullptr;
  l.remaining = length;
  l.kind = (container ? uint32_t(LEVEL_CONTAINER) : 0u) | (dynamic_ ? uint32_t(LEVEL_DYNAMIC) : 0u);
  l.dof = dof_;
  dof_ = SmDBDof{};
  if (container) {
    collections_.push_back(std::make_unique<std::vector<SmHandle>>());
    // The list is held through a unique_ptr, so this address stays good when collections_ grows
    // for later containers.
    l.collector = collections_.back().get();
    keyed_.push_back({key, KEY_CONTAINER, nullptr, l.collector, nullptr});
  } else {
    // A plain group inside a container hands its objects to that same container.
    l.collector = parent.collector;
  }
  // The flag now lives in the level's kind, where ObjectHeader finds it and Reset picks it up.
  dynamic_ = false;
  return true;
}

// Works in two passes: the first checks the faces and counts what splitting will produce, the
// second fills a single block of header, faces and vertices. Both must split alike, or the second
// would write past the block. Material and texture numbers are translated here, so those chunks
// have to come before the geometry that uses them.
bool Parser::Geometry(uint32_t key, const uint8_t* body, uint32_t length) {
  const uint32_t head = version_ == 1 ? SMDB_POLYLIST_HEADER_V1 : SMDB_POLYLIST_HEADER;
  if (length < head) return Fail("a geometry chunk shorter than its header");
  SmPolyList h{};
  h.farBound = smGetBEFloat(body);
  h.faceCount = smGetBE16(body + 6);
  h.nearBound = version_ == 1 ? -1.0f : smGetBEFloat(body + 8);
  h.flags = version_ == 1 ? 0 : smGetBE32(body + 12);
  if (uint64_t(head) + uint64_t(h.faceCount) * SMDB_FACE_SIZE > length)
    return Fail("a geometry chunk whose faces run past its body");
  // Faces longer than the 3D library takes are cut into pieces: polygons
  // into fans that share the first vertex, lines into runs that share their
  // ends.
  size_t faces = 0, vertices = 0;
  // The offset and size are added in 64 bits, as a large offset would wrap in 32 and pass the
  // check. Faces without vertices are refused here, so the second pass has at least one vertex per
  // face.
  for (uint32_t i = 0; i < h.faceCount; ++i) {
    const uint8_t* f = body + head + i * SMDB_FACE_SIZE;
    uint32_t n = f[5], kind = f[7] & SMFACE_KIND_MASK;
    uint32_t offset = smGetBE32(f + 20);
    if (n == 0) return Fail("a face without vertices");
    if (uint64_t(offset) + uint64_t(n) * SMDB_VERTEX_SIZE > length)
      return Fail("a face whose vertices lie outside the geometry chunk");
    if (n <= uint32_t(SM_MAX_FACE_VERTICES)) {
      ++faces;
      vertices += n;
    } else if (kind == SMFACE_POLYGON) {
      // Each piece: the first vertex and up to 31 more, the first of them
      // the last of the piece before.
      for (uint32_t start = 1; start + 1 < n; start += 30) {
        ++faces;
        vertices += 1 + std::min<uint32_t>(31, n - start);
      }
    } else if (kind == SMFACE_POLYLINE) {
      for (uint32_t start = 0; start + 1 < n; start += 31) {
        ++faces;
        vertices += std::min<uint32_t>(32, n - start);
      }
    } else {
      return Fail("a face of more than 32 vertices that cannot be split");
    }
  }
  if (faces > 65535) return Fail("more than 65535 faces in one level");
  // Faces may share one vertex array in the file, so the copies are bounded
  // on their own: a small file must not claim gigabytes.
  if (vertices > SMDB_MAX_LEVEL_VERTICES) return Fail("more vertices in one level than a level may hold");
  if (heldVertices_ + vertices > vertexBudget_)
    return Fail("more vertices in its geometry than a file of its size may hold");
  heldVertices_ += vertices;
  // The vertices follow the faces in the same allocation, and the faces' vertex pointers lead into
  // it; the block must therefore not be moved or copied bytewise without mending them.
  size_t bytes = sizeof(SmPolyList) + faces * sizeof(SmFace) + vertices * sizeof(SmVertex);
  auto* list = static_cast<SmPolyList*>(std::malloc(bytes));
  if (!list) return Fail("no memory for a geometry chunk");
  *list = h;
  list->faceCount = uint16_t(faces);
  list->polygonCount = 0;
  SmFace* out = list->Faces();
  auto* vout = reinterpret_cast<SmVertex*>(out + faces);
  auto readVertex = [&](uint32_t offset, SmVertex* v) {
    const uint8_t* p = body + offset;
    v->x = smGetBEFloat(p);
    v->y = smGetBEFloat(p + 4);
    v->z = smGetBEFloat(p + 8);
    for (int k = 0; k < 3; ++k) v->pass[k] = smGetBE32(p + 12 + 4 * k);
    v->u = smGetBEFloat(p + 24);
    v->v = smGetBEFloat(p + 28);
  };
  size_t fi = 0;
  for (uint32_t i = 0; i < h.faceCount; ++i) {
    const uint8_t* f = body + head + i * SMDB_FACE_SIZE;
    SmFace face{};
    face.lightLevel = smGetBE16(f);
    face.textureId = smGetBE16(f + 2);
    face.ownIntensity = f[4];
    face.material = f[6];
    face.flags = f[7];
    for (int k = 0; k < 3; ++k) face.normal[k] = smGetBEFloat(f + 8 + 4 * k);
    uint32_t n = f[5], offset = smGetBE32(f + 20);
    // Id 0 is left as it is. Otherwise the first remap entry with the file's id gives the slot,
    // and an id without an entry stays unchanged.
    if (face.textureId) {
      for (size_t r = 0; r < remap_.size(); ++r)
        if (remap_[r].first == face.textureId) {
          face.textureId = uint16_t(remap_[r].second);
          break;
        }
    }
    // An index outside the file's material table falls back to 0.
    face.material = face.material < materials_.size() ? materials_[face.material] : 0;
    // Writes one output face with its own copy of the vertices; the pieces of a split face share
    // the remaining fields, normal included. The indices count from the face's first vertex in the
    // file.
    auto emit = [&](const uint32_t* idx, uint32_t count) {
      SmFace& o = out[fi++];
      o = face;
      o.vertexCount = uint8_t(count);
      o.vertices = vout;
      for (uint32_t k = 0; k < count; ++k) readVertex(offset + idx[k] * SMDB_VERTEX_SIZE, vout++);
    };
    uint32_t idx[SM_MAX_FACE_VERTICES];
    if (n <= uint32_t(SM_MAX_FACE_VERTICES)) {
      for (uint32_t k = 0; k < n; ++k) idx[k] = k;
      emit(idx, n);
    } else if ((face.flags & SMFACE_KIND_MASK) == SMFACE_POLYGON) {
      // Steps by 30 so that neighbouring pieces share an edge from vertex 0. With 40 vertices the
      // first piece is 0, 1 to 31 (32 in all) and the second 0, 31 to 39 (10 in all). The loop
      // test stops before a piece that would have just one vertex besides the first.
      for (uint32_t start = 1; start + 1 < n; start += 30) {
        uint32_t c = 0;
        idx[c++] = 0;
        for (uint32_t k = start; k < n && c < uint32_t(SM_MAX_FACE_VERTICES); ++k) idx[c++] = k;
        emit(idx, c);
      }
    } else {
      // Steps by 31 so that the line stays joined: 40 vertices give 0 to 31 and then 31 to 39.
      for (uint32_t start = 0; start + 1 < n; start += 31) {
        uint32_t c = 0;
        for (uint32_t k = start; k < n && c < uint32_t(SM_MAX_FACE_VERTICES); ++k) idx[c++] = k;
        emit(idx, c);
      }
    }
  }
  list->faceCount = uint16_t(fi);
  keyed_.push_back({key, KEY_GEOMETRY, list, nullptr, nullptr});
  return true;
}

// Turns a header into an object: finds or makes its model, places the object at the current
// transform, attaches the objects of the container it names, and queues it for the engine with the
// properties of its surrounding levels. Geometry and containers are looked up by key, so they must
// stand earlier in the file.
bool Parser::ObjectHeader(uint32_t key, const uint8_t* body) {
  uint32_t w[7];
  for (int i = 0; i < 7; ++i) w[i] = smGetBE32(body + 4 * i);
  const char* objName = nullptr;
  if (!String(w[0], &objName)) return false;
  uint32_t nameId = *objName ? uint32_t(SM_StrToID(objName)) : 0;

  // The previous header's key seeds the next, so two objects of one name in a file get different
  // keys. Reading the same file again repeats the sequence and finds the models already made.
  uint32_t mk = crc32(modelKey_, name_, uint32_t(std::strlen(name_)));
  mk = crc32(mk, ":", 1);
  mk = crc32(mk, objName, uint32_t(std::strlen(objName)));
  modelKey_ = mk;

  SmPolyList* lists[SM_MODEL_LODS] = {};
  Keyed* geometry[SM_MODEL_LODS] = {};
  for (int i = 0; i < SM_MODEL_LODS; ++i) {
    Keyed* k = w[1 + i] ? Find(w[1 + i]) : nullptr;
    if (k && k->kind == KEY_GEOMETRY && k->geometry) {
      geometry[i] = k;
      lists[i] = k->geometry;
    }
  }
  CSmModel* model = smFindModelByKey(mk);
  bool made = false;
  if (!model) {
    model = smNewModel(nameId, lists);
    made = model != nullptr;
  }
  // A geometry record serves only the first header that names it. What a
  // model that already existed leaves unused no longer counts against the
  // file's budget.
  for (Keyed* k : geometry)
    if (k && k->geometry) {
      // The pointer is nulled below, so a header that names one key for two levels of detail
      // passes here once for it. The min keeps the unsigned count from wrapping.
      if (!made) heldVertices_ -= std::min(heldVertices_, levelVertices(k->geometry));
      smFreePolyList(k->geometry);
      k->geometry = nullptr;
    }
  {
    if (made) {
      smSetModelKey(model, mk);
      // When the first level has no near bound, each level starts where the next one ends. With
      // squared far bounds of 62500 and 10000, level 0 gets a near bound of 10000 and is drawn
      // from 100 to 250 units.
      SmPolyList** L = model->levels;
      if (L[0] && L[0]->nearBound == -1.0f)
        for (int i = 0; i < 4; ++i)
          if (L[i] && L[i + 1]) L[i]->nearBound = L[i + 1]->farBound;
      // Bounds are squared distances, so the scale goes in twice: at scale 2, a bound of 90000
      // (300 units) becomes 360000 (600 units). Bounds up to 250 units are left alone. No other
      // level's near bound derives from level 0, so the order after the loop above does no harm.
      if (L[0] && !(L[0]->flags & SMPOLY_NO_RANGE_SCALE) && sm.rangeScale != 1.0 &&
          L[0]->farBound > 62500.0f)
        L[0]->farBound = float(double(L[0]->farBound) * sm.rangeScale * sm.rangeScale);
      keyed_.push_back({key, KEY_MODEL, nullptr, nullptr, model});
    }
  }

  auto* o = new CSmObject(&current_);
  if (!o->handle) {
    delete o;
    return Fail("the object table is full");
  }
  SmHandle h = o->handle;
  if (model)
    o->SetModel(model);
  else
    o->name = nameId;

  // Swapping empties the container's list, so its objects go to the first header that names it.
  // The parent is looked up by handle for each child instead of being held as a pointer.
  if (w[6]) {
    Keyed* c = Find(w[6]);
    if (c && c->kind == KEY_CONTAINER) {
      std::vector<SmHandle> kids;
      kids.swap(*c->collection);
      for (SmHandle k : kids) {
        CSmAttachedObject* a = smMakeObjAttachable(k);
        CSmObject* parent = smResolve(h);
        if (a && parent) parent->AttachChild(a, false);
      }
    }
  }
  Level& top = gLevels[gLevel];
  if (top.collector) top.collector->push_back(h);

  if (sm.hooks.newObj) {
    bool d = dynamic_;
    bool inContainer = false;
    // Walks outwards from the innermost level. Properties are gathered up to and including the
    // nearest container, while the dynamic flag is taken from levels beyond it as well. An object
    // in group B, in container A, in group G gets its own properties, then B's, then A's; G's are
    // left to objects outside A.
    for (int i = gLevel; i >= 1; --i) {
      Level& l = gLevels[i];
      if (l.kind & LEVEL_DYNAMIC) d = true;
      if (inContainer) continue;
      CSmPropList* dl = dofPropList(l, &current_);
      if (dl || l.props) {
        if (!*pending_) *pending_ = CSmPropList::New();
        if (dl) AppendPropList(dl, *pending_);
        if (l.props) AppendPropList(l.props, *pending_);
      }
      if (dl) SM_DeletePropList(dl);
      if (l.kind & LEVEL_CONTAINER) inContainer = true;
    }
    smQueueNewObject(h, *pending_, SM_CREATED_LOADED);
    // Inside a container the object stays queued, which gives the header that names the container
    // time to attach it first.
    if (!top.collector) smFlushNewObjects(d);
  }
  Reset();
  return true;
}

// The text ends at the first NUL or at the end of the chunk. The hook may change it before it is
// parsed. Several such chunks before one object add up in the pending list.
bool Parser::PropText(const uint8_t* body, uint32_t length) {
  const char* text = reinterpret_cast<const char*>(body);
  uint32_t n = 0;
  while (n < length && text[n]) ++n;
  str s(text, int(n));
  if (sm.hooks.propText) sm.hooks.propText(&s);
  CSmPropList* list = CSmPropList::Parse(s);
  if (!list) return Fail("property text that does not read");
  if (FindPropNode(list, int32_t(smDynamicName()))) dynamic_ = true;
  if (*pending_) {
    AppendPropList(list, *pending_);
    SM_DeletePropList(list);
  } else {
    *pending_ = list;
  }
  return true;
}

bool Parser::Dof(const uint8_t* body, uint32_t length) {
  if (length < SMDB_DOF_SIZE) return Fail("a degree-of-freedom chunk shorter than 40 bytes");
  // A second degree of freedom before the next group replaces the first, whose list would
  // otherwise leak.
  freeDof(dof_);
  SmDBDof d{};
  d.kind = smGetBE32(body);
  for (int k = 0; k < 3; ++k) {
    d.origin[k] = smGetBEFloat(body + 4 + 4 * k);
    d.axis[k] = smGetBEFloat(body + 16 + 4 * k);
  }
  d.min = smGetBEFloat(body + 28);
  d.max = smGetBEFloat(body + 32);
  const char* text = reinterpret_cast<const char*>(body + SMDB_DOF_SIZE);
  uint32_t room = length - SMDB_DOF_SIZE, n = 0;
  while (n < room && text[n]) ++n;
  if (n) {
    d.props = CSmPropList::Parse(text, n);
    if (!d.props) return Fail("degree-of-freedom text that does not read");
  }
  dof_ = d;
  return true;
}

bool Parser::Texture(const uint8_t* body) {
  const SmDBTexture t = smDecodeDBTexture(body);
  const char* name = nullptr;
  if (!String(t.name, &name)) return false;
  const char* why = nullptr;
  if (!smReadDBTexture(t, name, remap_, &why)) return Fail(why);
  return true;
}

uint32_t fixedSize(uint32_t kind) {
  switch (kind) {
    case SMDB_OBJECT: return SMDB_OBJECT_SIZE;
    case SMDB_INSTANCE:
    case SMDB_INCLUDE: return 4;
    case SMDB_TRANSLATE:
    case SMDB_ROTATE: return 12;
    case SMDB_MATRIX: return 64;
    case SMDB_TEXTURE: return SMDB_TEXTURE_SIZE;
    default: return 0;
  }
}

// Sets *consumed to the body bytes Run should step over. Groups and containers leave it 0, which
// makes Run continue inside their body.
bool Parser::Chunk(uint32_t kind, uint32_t key, const uint8_t* body, uint32_t length, size_t* consumed) {
  *consumed = 0;
  switch (kind) {
    case SMDB_STRINGS: {
      smReadDBStrings(body, length, &pool_);
      hasPool_ = true;
      *consumed = length;
      return true;
    }
    case SMDB_MATERIALS: {
      // A new chunk replaces the table. Entries keep their file order because faces refer to them
      // by index; an empty name gives material 0.
      materials_.clear();
      for (uint32_t i = 0; i + 4 <= length; i += 4) {
        const char* s = nullptr;
        if (!String(smGetBE32(body + i), &s)) return false;
        int m = *s ? smFindMaterial(uint32_t(SM_StrToID(s))) : 0;
        materials_.push_back(uint8_t(m));
      }
      *consumed = length;
      return true;
    }
    case SMDB_GROUP:
    case SMDB_CONTAINER:
      return Push(length, kind == SMDB_CONTAINER, key);
    case SMDB_GEOMETRY:
      *consumed = length;
      return Geometry(key, body, length);
    case SMDB_PROPTEXT:
      *consumed = length;
      return PropText(body, length);
    case SMDB_DOF:
      *consumed = length;
      return Dof(body, length);
    default:
      break;
  }
  uint32_t size = fixedSize(kind);
  if (!size) return true;  // chunks of no known kind are passed over
  if (length != size) return Fail("a fixed-size chunk with the wrong length");
  *consumed = size;
  switch (kind) {
    case SMDB_OBJECT:
      return ObjectHeader(key, body);
    case SMDB_INSTANCE: {
      Keyed* k = Find(smGetBE32(body));
      if (k && k->kind == KEY_MODEL && k->model) {
        CSmObject* src = smFindObjByModel(k->model);
        if (src) smCloneObj(src->handle, &current_, nullptr);
      }
      // Done even when nothing was cloned, so that the instance's transform and properties do not
      // fall to the next object.
      Reset();
      return true;
    }
    case SMDB_INCLUDE: {
      const char* file = nullptr;
      if (!String(smGetBE32(body), &file)) return false;
      if (sm.hooks.includeFilter && !sm.hooks.includeFilter(file)) return true;
      SmMatrix base = current_;
      // The result is not looked at: a failing include logs its own reason and this file reads on.
      smParseDB(file, &base, dynamic_, pending_, copyDof(dof_));
      Reset();
      return true;
    }
    case SMDB_TRANSLATE: {
      SmMatrix T;
      smTranslate(smGetBEFloat(body), smGetBEFloat(body + 4), smGetBEFloat(body + 8), &T);
      // The new transform goes in front of the current one, so the latest chunk acts first on a
      // point: after a rotation chunk and a translation chunk, points are moved and then turned.
      smCompose(&T, &current_, &current_);
      return true;
    }
    case SMDB_ROTATE: {
      void (*rot[3])(double, SmMatrix*) = {smRotX, smRotY, smRotZ};
      // Each turn is put in front of the last, so a point is turned about z first, then y, then x.
      for (int a = 0; a < 3; ++a) {
        float angle = smGetBEFloat(body + 4 * a);
        if (angle == 0.0f) continue;
        SmMatrix R;
        rot[a](angle, &R);
        smCompose(&R, &current_, &current_);
      }
      return true;
    }
    case SMDB_MATRIX: {
      float m[16];
      for (int i = 0; i < 16; ++i) m[i] = smGetBEFloat(body + 4 * i);
      SmMatrix M;
      smMatrixFromFloat4x4(m, &M);
      smCompose(&M, &current_, &current_);
      return true;
    }
    case SMDB_TEXTURE:
      return Texture(body);
  }
  return true;
}

// Walks the chunks with two positions: cur indexes the buffer, and fileOffset yields the keys,
// counted from the header's declared length. With a declared length of 72, the first chunk's body
// has key 88. Levels opened by this file are closed before it returns, also on failure.
int Parser::Run(const SmMatrix* base, bool outermost) {
  entry_ = gLevel;
  SmDBFile file;
  if (!smReadDBFile(name_, &file)) {
    freeDof(dof_);
    return 0;
  }
  version_ = file.version;
  buf_ = std::move(file.chunks);
  vertexBudget_ = vertexBudget(buf_.size());
  uint64_t fileOffset = 8 + uint64_t(file.headerLength);
  bool ok = true;

  if (outermost) {
    Level& root = gLevels[0];
    // Clears what the root may still hold before it takes over the caller's pending properties and
    // degree of freedom.
    freeLevel(root);
    root.matrix = *base;
    root.props = *pending_;
    *pending_ = nullptr;
    root.remaining = 1000000000;
    root.kind = 0;
    root.collector = nullptr;
    root.dof = dof_;
    dof_ = SmDBDof{};
  }
  current_ = *base;

  const uint8_t* b = buf_.data();
  const size_t end = buf_.size();
  size_t cur = 0;
  while (ok && cur + 8 < end) {
    uint32_t tag = smGetBE32(b + cur), length = smGetBE32(b + cur + 4);
    cur += 8;
    fileOffset += 8;
    // Keys are 32 bits wide; a larger offset would wrap and could match an earlier chunk.
    if (fileOffset > 0xffffffffu) {
      ok = Fail("chunk lengths that run past 4 GB");
      break;
    }
    if (gLevel > entry_) {
      Level& top = gLevels[gLevel];
      // A chunk is charged in full to its direct parent when its header is read, nested groups
      // included. A group of 100 bytes with an object (28 + 8) and a 56-byte chunk (56 + 8) goes
      // from 100 to 64 to 0.
      top.remaining -= int64_t(length) + 8;
      if (top.remaining < 0) {
        ok = Fail("a chunk that runs past the end of its group");
        break;
      }
    }
    uint32_t kind = (tag & 0xffff0000u) == SMDB_TAG_BASE && (tag & 0xffffu) <= 0x0f ? tag & 0xffu
                                                                                     : SMDB_NOTHING;
    if (kind == SMDB_HEADER) kind = SMDB_NOTHING;
    // Every chunk's length is checked against the file (and above against
    // its group), also for a chunk that is passed over: a lying length
    // would shift the keys of every later chunk.
    if (length > end - cur) {
      ok = Fail("a chunk whose body runs past the end of the file");
      break;
    }
    size_t consumed = 0;
    if (!Chunk(kind, uint32_t(fileOffset), b + cur, length, &consumed)) {
      ok = false;
      break;
    }
    cur += consumed;
    if (kind != SMDB_GROUP && kind != SMDB_CONTAINER) fileOffset += length;
    // A loop, because the last chunk of an inner group may end its parents too. It also closes a
    // group of length 0 straight after Push.
    while (gLevel > entry_ && gLevels[gLevel].remaining == 0) {
      freeLevel(gLevels[gLevel]);
      --gLevel;
      Reset();
    }
  }
  // A group or container still open here can only have the few bytes left
  // that hold no chunk body (a final chunk header that ends at the end of
  // the file is not read): it ends with the file.
  while (gLevel > entry_) freeLevel(gLevels[gLevel--]);
  if (!ok) debug_message("smLoadDB: \"%s\": %s", name_, error_.c_str());
  freeDof(dof_);
  // Properties that no object of this file used are dropped here, so they do not reach the
  // includer's next object.
  FreePending();
  return ok ? 1 : 0;
}

}  // namespace

bool smReadDBFile(const char* name, SmDBFile* file) {
  mfHandle f = mfOpenFile(name, MF_READ);
  if (!f) {
    debug_message("smLoadDB: \"%s\" does not open", name);
    return false;
  }
  const uint32_t total = mfGetLength(f);
  uint8_t head[8 + SMDB_HEADER_SIZE];
  const char* error = nullptr;
  if (total < sizeof head || mfRead(f, head, sizeof head) != sizeof head)
    error = "it is shorter than a scene database header";
  else if (smGetBE32(head) != SMDB_TAG_BASE)
    error = "it is not a scene database (wrong first tag)";
  else if (smGetBE32(head + 8) != 0)
    error = "its header's reserved word is not 0";
  else if (int32_t(smGetBE32(head + 12)) > SMDB_MAX_VERSION)
    error = "its version is above 3";
  if (!error) {
    file->headerLength = smGetBE32(head + 4);
    file->version = int32_t(smGetBE32(head + 12));
    // The length test above comes first, so this subtraction cannot wrap.
    file->chunks.resize(total - sizeof head);
    if (mfRead(f, file->chunks.data(), uint32_t(file->chunks.size())) != file->chunks.size())
      error = "it does not read whole";
  }
  mfClose(f);
  if (error) {
    debug_message("smLoadDB: \"%s\": %s", name, error);
    return false;
  }
  return true;
}

void smReadDBStrings(const uint8_t* body, uint32_t length, std::vector<char>* pool) {
  pool->assign(body, body + length);
  if (pool->empty() || pool->back() != '\0') pool->push_back('\0');
  // The closing NUL stops strlen at the end of the pool. For the 4 bytes "ab", NUL, "c", the pool
  // has 5 and i goes 0, 3, 5.
  for (size_t i = 0; i < length;) {
    const char* s = pool->data() + i;
    size_t n = std::strlen(s);
    if (n) SM_StrToID(s);
    i += n + 1;
  }
}

SmDBTexture smDecodeDBTexture(const uint8_t* body) {
  SmDBTexture t{};
  t.name = smGetBE32(body);
  t.id = smGetBE32(body + 4);
  t.width = int16_t(smGetBE16(body + 8));
  t.height = int16_t(smGetBE16(body + 10));
  t.parameter = smGetBEFloat(body + 12);
  t.flags = smGetBE32(body + 16);
  return t;
}

// Entry for the outermost file and for includes alike. The degree of freedom is the callee's to
// free on each path, refusals included.
int smParseDB(const char* fileName, const SmMatrix* base, bool dynamic, CSmPropList** pending,
              SmDBDof dof) {
  CSmPropList* none = nullptr;
  if (!pending) pending = &none;
  if (!fileName || !base) {
    freeDof(dof);
    return 0;
  }
  const char* refusal = nullptr;
  // The stack holds the outermost file too: the eighth nested include finds 8 names and is let in,
  // the ninth finds 9 and is refused.
  if (gIncludeStack.size() > size_t(SMDB_MAX_INCLUDE_DEPTH))
    refusal = "includes nested deeper than 8 files";
  for (const std::string& s : gIncludeStack)
    if (sameName(s, fileName)) refusal = "it includes itself";
  if (refusal) {
    debug_message("smLoadDB: \"%s\": %s", fileName, refusal);
    freeDof(dof);
    return 0;
  }
  // Done before the file's texture chunks are read, and the flag is cleared so that its includes
  // do not repeat it. Slots with a width of -1 are spared.
  if (sm.textureSlotReset) {
    sm.textureSlotReset = 0;
    for (int s = 1; s <= SM_TEXTURE_SLOTS; ++s)
      if (sm.textures[s].width != -1) sm.textures[s].width = 0;
  }
  gIncludeStack.emplace_back(fileName);
  int result;
  {
    // The inner block ends the parser, and with it leftover geometry and container lists, before
    // the flush below. Run has closed the file's levels by then, so no collector still points at
    // those lists.
    Parser p(fileName, dynamic, pending, dof);
    result = p.Run(base, gIncludeStack.size() == 1);
  }
  gIncludeStack.pop_back();
  if (gIncludeStack.empty()) {
    // Objects of containers that no later object handed over reach the
    // engine now rather than with some unrelated later creation.
    smFlushNewObjects(false);
    freeLevel(gLevels[0]);
  }
  if (pending == &none && none) SM_DeletePropList(none);
  return result;
}

extern "C" int smLoadDB(const char* fileName) {
  // While the library reports that it is building its colour table, just the file's textures are
  // scanned and no objects are made.
  if (smGetTextureLibrary().isBuildingClut()) return smScanDBTextures(fileName);
  SmDBDof none{};
  return smParseDB(fileName, &sm.identity, false, nullptr, none);
}
