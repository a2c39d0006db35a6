// A scene manager with models built in memory, for the collision tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "scene/sm.h"
#include "scene/smcollide_internal.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace smcoll {

struct Poly {
  std::array<float, 3> normal;
  std::vector<std::array<float, 3>> v;
};

// The dominant axis of a normal, as the loader stores it in the face flags.
inline uint8_t AxisBits(const std::array<float, 3>& n) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
  return uint8_t(axis << SMFACE_AXIS_SHIFT);
}

// A one-level model of polygons.
inline CSmModel* BuildModel(const std::vector<Poly>& polys) {
  size_t vertices = 0;
  for (const Poly& p : polys) vertices += p.v.size();
  const size_t bytes = sizeof(SmPolyList) + polys.size() * sizeof(SmFace) + vertices * sizeof(SmVertex);
  std::vector<double> block(bytes / sizeof(double) + 1, 0.0);
  auto* list = reinterpret_cast<SmPolyList*>(block.data());
  list->farBound = 1e12f;
  list->faceCount = uint16_t(polys.size());
  list->nearBound = -1.0f;
  auto* verts = reinterpret_cast<SmVertex*>(list->Faces() + polys.size());
  for (size_t i = 0; i < polys.size(); ++i) {
    SmFace& f = list->Faces()[i];
    for (int a = 0; a < 3; ++a) f.normal[a] = polys[i].normal[a];
    f.flags = AxisBits(polys[i].normal);
    f.vertexCount = uint8_t(polys[i].v.size());
    f.vertices = verts;
    for (const auto& c : polys[i].v) {
      verts->x = c[0];
      verts->y = c[1];
      verts->z = c[2];
      ++verts;
    }
  }
  SmPolyList* levels[5] = {list, nullptr, nullptr, nullptr, nullptr};
  return smNewModel(0, levels);
}

// nx by ny upward squares of side s at height z from corner (x0, y0).
inline std::vector<Poly> Grid(int nx, int ny, float s, float x0, float y0, float z = 0) {
  std::vector<Poly> out;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      float x = x0 + float(i) * s, y = y0 + float(j) * s;
      out.push_back({{0, 0, 1}, {{x, y, z}, {x + s, y, z}, {x + s, y + s, z}, {x, y + s, z}}});
    }
  return out;
}

inline SmMatrix At(double x, double y, double z) {
  SmMatrix m;
  smTranslate(x, y, z, &m);
  return m;
}

inline CSmObject* Static(CSmModel* model, double x, double y, double z) {
  SmMatrix m = At(x, y, z);
  CSmObject* o = smResolve(smNewObjRaw(&m));
  if (!o) return nullptr;
  o->SetModel(model);
  o->MakeLive();
  return o;
}

inline SmCollisionPoint Point(double x, double y, double z, float low, float high) {
  SmCollisionPoint p{};
  p.position[0] = x;
  p.position[1] = y;
  p.position[2] = z;
  p.low = low;
  p.high = high;
  return p;
}

inline CSmMovingObject* Mover(double x, double y, double z, const std::vector<SmCollisionPoint>& points = {},
                              CSmModel* model = nullptr) {
  SmMatrix m = At(x, y, z);
  CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
  if (!o) return nullptr;
  if (model) o->SetModel(model);
  if (!points.empty()) o->SetCollisionPoints(int(points.size()), points.data());
  o->MakeLive();
  return static_cast<CSmMovingObject*>(smResolve(o->handle));
}

// One simulation frame in which each listed object moves to its pose.
inline void Frame(const std::vector<std::pair<CSmMovingObject*, SmMatrix>>& moves = {}) {
  smBeginFrame();
  for (auto& [o, m] : moves) o->MoveMatrix(&m);
  smEndFrame();
}

// Hit data of the last frame, or null.
inline const SmHitData* LastHit(CSmObject* o) {
  if (!o->collision || o->collision->hitFrame + 1 != sm.frameCounter) return nullptr;
  return &o->collision->hit;
}

class Scene : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }
};

}  // namespace smcoll
