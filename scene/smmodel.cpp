// Models: building them from loaded levels, finding them, and the object's
// model hook-up.
#include "scene/smmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smfaceindex.h"
#include "scene/smintersect_internal.h"
#include "scene/smobject.h"

namespace {

// Sort rank of a face: polygons lead, so that the intersection tests, which
// read only the leading polygons, keep every collision face of a level that
// also holds lines.
int kindRank(int kind) { return kind == SMFACE_POLYGON ? 8 : kind; }

}  // namespace

// Makes one block of header, faces and vertices, in that order, so a single free releases it and
// nothing points back into the source. A null result means either an empty list or a failed
// allocation.
SmPolyList* smCopyPolyList(const SmPolyList* list) {
  if (!list || list->faceCount == 0) return nullptr;
  const SmFace* faces = list->Faces();
  size_t bytes = sizeof(SmPolyList) + sizeof(SmFace) * list->faceCount;
  for (int i = 0; i < list->faceCount; ++i) bytes += sizeof(SmVertex) * faces[i].vertexCount;
  auto* out = static_cast<SmPolyList*>(std::malloc(bytes));
  if (!out) return nullptr;
  *out = *list;
  SmFace* dst = out->Faces();
  std::memcpy(dst, faces, sizeof(SmFace) * list->faceCount);
  std::stable_sort(dst, dst + list->faceCount, [](const SmFace& a, const SmFace& b) {
    int ka = kindRank(a.Kind()), kb = kindRank(b.Kind());
    if (ka != kb) return ka > kb;
    return a.textureId > b.textureId;
  });
  auto* v = reinterpret_cast<SmVertex*>(dst + list->faceCount);
  // The sort comes before this loop, so the vertices are laid out in the new face order. Until its
  // pointer is replaced, each face still points at the source's vertices.
  for (int i = 0; i < list->faceCount; ++i) {
    std::memcpy(v, dst[i].vertices, sizeof(SmVertex) * dst[i].vertexCount);
    dst[i].vertices = v;
    v += dst[i].vertexCount;
  }
  return out;
}

void smFreePolyList(SmPolyList* list) { std::free(list); }

// The box starts inside out so that the first vertex sets both bounds. Linking, counting and
// indexing are left to smNewModel.
CSmModel::CSmModel()
    : next(nullptr), name(0), nameKey(0), radius(0), levels{}, displayLists{}, boxMax{-1e9, -1e9, -1e9},
      boxMin{1e9, 1e9, 1e9}, boxFlags(0), summaryList(nullptr), summaryFlags(0), summaryMaterial(0),
      summaryMin{}, summaryMax{}, faceIndex(nullptr), serial(0) {}

namespace {

// The models by key, each key's models in the order they were made, so
// that a look-up finds the first model of the list with that key without
// walking the list (a scene of thousands of models looks one up per model
// it loads).
std::unordered_map<uint32_t, std::vector<CSmModel*>> g_modelsByKey;
uint64_t g_modelSerial = 0;

// Inserting by serial keeps creation order even for a re-keyed model: serial 2 joining models 1
// and 5 goes between them. The serial and nameKey must be set beforehand.
void indexModel(CSmModel* m) {
  std::vector<CSmModel*>& same = g_modelsByKey[m->nameKey];
  auto at = std::upper_bound(same.begin(), same.end(), m->serial,
                             [](uint64_t serial, const CSmModel* o) { return serial < o->serial; });
  same.insert(at, m);
}

void unindexModel(CSmModel* m) {
  auto it = g_modelsByKey.find(m->nameKey);
  if (it == g_modelsByKey.end()) return;
  std::vector<CSmModel*>& same = it->second;
  same.erase(std::remove(same.begin(), same.end(), m), same.end());
  if (same.empty()) g_modelsByKey.erase(it);
}

}  // namespace

void smSetModelKey(CSmModel* model, uint32_t key) {
  if (!model || model->nameKey == key) return;
  // Must come before the key changes, because the model is looked up under its present nameKey.
  unindexModel(model);
  model->nameKey = key;
  indexModel(model);
}

// Lowers the count that smNewModel raised, but does not unlink the model from the list;
// smDestroyAllModels empties the list ends before it deletes.
CSmModel::~CSmModel() {
  unindexModel(this);
  smFreeFaceIndex(faceIndex);
  faceIndex = nullptr;
  for (SmPolyList*& l : levels) {
    smFreePolyList(l);
    l = nullptr;
  }
  --sm.models.count;
}

// Measures the last level before the first gap, which smNewModel's sort makes the one with the
// smallest far bound. Faces of every kind count here, unlike in buildSummary. Without a level the
// box stays inside out.
void CSmModel::ComputeBox() {
  for (int a = 0; a < 3; ++a) {
    boxMax[a] = -1e9;
    boxMin[a] = 1e9;
  }
  const SmPolyList* last = nullptr;
  for (SmPolyList* l : levels) {
    if (!l) break;
    last = l;
  }
  if (last) {
    const SmFace* f = last->Faces();
    for (int i = 0; i < last->faceCount; ++i)
      for (int k = 0; k < f[i].vertexCount; ++k) {
        const SmVertex& v = f[i].vertices[k];
        const double c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) {
          boxMax[a] = std::max(boxMax[a], c[a]);
          boxMin[a] = std::min(boxMin[a], c[a]);
        }
      }
  }
  boxFlags |= 1u;
}

namespace {

// Needs at least one level, which smNewModel ensures. The loop may stop at the first other face
// because smCopyPolyList puts the polygons in front.
void buildSummary(CSmModel* m) {
  SmPolyList* last = nullptr;
  for (SmPolyList* l : m->levels)
    if (l) last = l;
  int counts[256] = {};
  int polygons = 0;
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  const SmFace* f = last->Faces();
  while (polygons < last->faceCount && f[polygons].Kind() == SMFACE_POLYGON) {
    const SmFace& face = f[polygons];
    for (int k = 0; k < face.vertexCount; ++k) {
      const float c[3] = {face.vertices[k].x, face.vertices[k].y, face.vertices[k].z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    }
    ++counts[face.material];
    ++polygons;
  }
  last->polygonCount = uint16_t(polygons);
  // On a tie the lowest material number wins, and without polygons it is 0.
  int best = 0;
  for (int i = 1; i < 256; ++i)
    if (counts[i] > counts[best]) best = i;
  m->summaryMaterial = uint8_t(best);
  // Zeroes the box, so the inside-out starting bounds never reach the model.
  if (polygons == 0) {
    m->summaryList = nullptr;
    m->summaryFlags = 1;
    for (int a = 0; a < 3; ++a) m->summaryMin[a] = m->summaryMax[a] = 0.0f;
    return;
  }
  m->summaryList = last;
  m->summaryFlags = polygons <= 6 ? 1 : 0;
  for (int a = 0; a < 3; ++a) {
    m->summaryMin[a] = lo[a];
    m->summaryMax[a] = hi[a];
  }
}

}  // namespace

extern "C" {

// The lists are copied, so the caller keeps its own. Empty levels are closed up: input levels 0
// and 2 become copies 0 and 1. The model is linked only after every copy has succeeded, so a
// failure leaves the scene unchanged.
CSmModel* smNewModel(uint32_t name, SmPolyList* levels[5]) {
  SmPolyList* copies[SM_MODEL_LODS] = {};
  int present = 0;
  for (int i = 0; i < SM_MODEL_LODS; ++i) {
    if (!levels || !levels[i] || levels[i]->faceCount == 0) continue;
    copies[present] = smCopyPolyList(levels[i]);
    if (!copies[present]) {
      for (SmPolyList* c : copies) smFreePolyList(c);
      return nullptr;
    }
    ++present;
  }
  if (!present) return nullptr;
  // Largest far bound first; equal bounds keep their order.
  std::stable_sort(copies, copies + present,
                   [](const SmPolyList* a, const SmPolyList* b) { return a->farBound > b->farBound; });
  auto* m = new CSmModel();
  ++sm.models.count;
  if (sm.models.last)
    sm.models.last->next = m;
  else
    sm.models.first = m;
  sm.models.last = m;
  m->name = name;
  const char* text = name ? SM_IDToStr(int32_t(name)) : nullptr;
  m->nameKey = text ? crc32(0, text, uint32_t(std::strlen(text))) : 0;
  // The serial has to be set before indexModel, which sorts by it.
  m->serial = ++g_modelSerial;
  indexModel(m);
  // The radius reaches the farthest vertex of any level, measured from the model's origin and not
  // from its box centre.
  double r2 = 0.0;
  for (int i = 0; i < present; ++i) {
    m->levels[i] = copies[i];
    const SmFace* f = copies[i]->Faces();
    for (int j = 0; j < copies[i]->faceCount; ++j)
      for (int k = 0; k < f[j].vertexCount; ++k) {
        const SmVertex& v = f[j].vertices[k];
        r2 = std::max(r2, double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
      }
  }
  m->radius = float(std::sqrt(r2));
  buildSummary(m);
  smPrepareFaceIndex(m);
  return m;
}

// Of several models with one name, the first made is found, as new ones join at the end.
CSmModel* smFindModel(const char* name) {
  if (!name) return nullptr;
  uint32_t id = uint32_t(SM_StrToID(name));
  if (!id) return nullptr;
  for (CSmModel* m = sm.models.first; m; m = m->next)
    if (m->name == id) return m;
  return nullptr;
}

// Uses find and not the [] operator, which would add an empty entry for each unknown key.
CSmModel* smFindModelByKey(uint32_t key) {
  auto it = g_modelsByKey.find(key);
  return it == g_modelsByKey.end() || it->second.empty() ? nullptr : it->second.front();
}

// Hands out the model's own lists, which die with it; unused places are null.
int smGetModelLODs(CSmModel* model, SmPolyList* out[5]) {
  if (!model || !out) return 0;
  for (int i = 0; i < SM_MODEL_LODS; ++i) out[i] = model->levels[i];
  return 1;
}

float smGetModelRadius(CSmModel* model) { return model ? model->radius : 0.0f; }

// Faces with texture 0 are never changed, even when from is 0. The faces keep their places, so the
// polygons still lead.
int smReplaceModelTexture(CSmModel* model, uint16_t from, uint16_t to) {
  if (from == to) return 1;
  if (!model) return 0;
  for (void*& dl : model->displayLists) dl = nullptr;
  for (SmPolyList* l : model->levels) {
    if (!l) continue;
    SmFace* f = l->Faces();
    for (int i = 0; i < l->faceCount; ++i)
      if (f[i].textureId != 0 && f[i].textureId == from) f[i].textureId = to;
  }
  return 1;
}

// There is one shared cursor, so starting a second walk restarts the first.
int smStartModelIteration(void) {
  sm.modelWalk = sm.models.first;
  return 1;
}

CSmModel* smNextModel(void) {
  CSmModel* m = sm.modelWalk;
  // Moves on before returning, so the caller may go on using m without affecting the walk.
  if (m) sm.modelWalk = m->next;
  return m;
}

}  // extern "C"

// Reads next before each delete, as the destructor takes the model's memory with it. Pointers to
// models held elsewhere are invalid afterwards.
void smDestroyAllModels() {
  CSmModel* m = sm.models.first;
  sm.models.first = sm.models.last = nullptr;
  while (m) {
    CSmModel* n = m->next;
    delete m;
    m = n;
  }
  sm.models.count = 0;
  sm.modelWalk = nullptr;
  g_modelsByKey.clear();
}

void CSmObject::SetModel(CSmModel* m) {
  model = m;
  if (m) {
    // Level 0 has the largest far bound, so it sets the range of the whole object.
    double r2 = m->levels[0] ? m->levels[0]->farBound : 0.0;
    if (double(rangeSquared) != r2) SetRangeSquared(r2);
    // The box first: the radius of an attached object's chain is worked out
    // from its model's box, so a model given to a child already in place
    // must widen its parent's reach at once.
    m->ComputeBox();
    UpdateRadius(m->radius);
  } else {
    SetRangeSquared(0.0);
    UpdateRadius(0.0f);
  }
  UpdateDrawableState();
  // Comes last because the radius is part of the list key. Attached objects have no place in the
  // list, and a null next means not linked yet.
  if (!IsAttached() && next) Resort();
}
