// Intersection tests of centre motions, segment probes and collision points
// against the collision faces of models.
#include "scene/smintersect_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/smfaceindex.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

namespace {

constexpr double kFar = 1e30;

// A world point in the model space of a pose: (p - t) * transpose(L).
void toModel(const SmMatrix* m, const double p[3], double out[3]) {
  double d[3] = {p[0] - m->t[0], p[1] - m->t[1], p[2] - m->t[2]};
  for (int j = 0; j < 3; ++j)
    out[j] = d[0] * double(m->L[j][0]) + d[1] * double(m->L[j][1]) + d[2] * double(m->L[j][2]);
}

void turnByPose(const SmMatrix* m, const float n[3], double out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = double(n[0]) * double(m->L[0][i]) + double(n[1]) * double(m->L[1][i]) +
             double(n[2]) * double(m->L[2][i]);
}

double coord(const SmVertex& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Squared distance from (a, b) to the segment (qu, qv)-(vu, vv).
double segmentDist2(double a, double b, double qu, double qv, double vu, double vv) {
  double eu = vu - qu, ev = vv - qv;
  double len2 = eu * eu + ev * ev;
  double t = len2 > 0 ? ((a - qu) * eu + (b - qv) * ev) / len2 : 0.0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  double du = qu + t * eu - a, dv = qv + t * ev - b;
  return du * du + dv * dv;
}

template <int U, int V>
bool inFace(const double p[3], const SmFace* face, double* best2) {
  const int n = face->vertexCount;
  if (n == 0 || !face->vertices) return false;
  const SmVertex* vs = face->vertices;
  const double a = p[U], b = p[V];
  double qu = coord(vs[n - 1], U), qv = coord(vs[n - 1], V);
  bool inside = false;
  for (int k = 0; k < n; ++k) {
    const double vu = coord(vs[k], U), vv = coord(vs[k], V);
    if ((qv > b) != (vv > b)) {
      const double x = qu + (b - qv) * (vu - qu) / (vv - qv);
      if (a >= qu) {
        if (a < vu && a <= x) inside = !inside;
      } else if (a < vu || a < x) {
        inside = !inside;
      }
    }
    if (best2) {
      double d2 = segmentDist2(a, b, qu, qv, vu, vv);
      if (d2 < *best2) *best2 = d2;
    }
    qu = vu;
    qv = vv;
  }
  return inside;
}

// The four smallest ranks of a full scan; ties keep the earlier face.
struct NearestFour {
  double rank[4] = {kFar, kFar, kFar, kFar};
  uint16_t face[4] = {SM_NO_FACE, SM_NO_FACE, SM_NO_FACE, SM_NO_FACE};
  void Add(double r, int index) {
    if (!(r < rank[3])) return;
    int p = 3;
    while (p > 0 && r < rank[p - 1]) {
      rank[p] = rank[p - 1];
      face[p] = face[p - 1];
      --p;
    }
    rank[p] = r;
    face[p] = uint16_t(index);
  }
  // The same for faces offered in any order: equal ranks keep the lower
  // index, so the result is the one of offering every face in order.
  void AddAnyOrder(double r, int index) {
    auto before = [&](int k) {
      return r < rank[k] || (r == rank[k] && face[k] != SM_NO_FACE && index < face[k]);
    };
    if (!before(3)) return;
    int p = 3;
    while (p > 0 && before(p - 1)) {
      rank[p] = rank[p - 1];
      face[p] = face[p - 1];
      --p;
    }
    rank[p] = r;
    face[p] = uint16_t(index);
  }
  // Whether a face of rank at least r cannot enter (offered in any order).
  bool Excludes(double r, int index) const {
    return r > rank[3] || (r == rank[3] && face[3] != SM_NO_FACE && index > face[3]);
  }
  void Store(SmPairSide* side) const {
    for (int i = 0; i < 4; ++i) side->faces[i] = face[i];
  }
};

void copy3(double to[3], const double from[3]) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// The geometry of a target and the two ends of the tested motion in its
// model space.
struct Motion {
  const SmPolyList* list = nullptr;
  const SmFace* faces = nullptr;
  int count = 0;
  double P0[3]{}, P1[3]{};
};

bool centreMotion(CSmObject* tested, CSmObject* target, Motion* m) {
  const SmPolyList* g = smObjCollisionGeometry(target, &m->count);
  if (!g) return false;
  m->list = g;
  m->faces = g->Faces();
  toModel(target->GetMatrix(), tested->GetMatrix()->t, m->P1);
  toModel(target->GetPrevMatrix(), tested->GetPrevMatrix()->t, m->P0);
  return true;
}

// One face against the centre motion: a crossing is recorded; the result
// is the current centre's plane distance.
double crossIfOpposite(const SmFace* f, CSmObject* tested, CSmObject* target, const Motion& m,
                       double* d0out = nullptr) {
  double d0 = smPlaneDistance(f, m.P0), d1 = smPlaneDistance(f, m.P1);
  if (d0 * d1 < 0) smCrossFace(f, d0, d1, tested, target, m.P0, m.P1);
  if (d0out) *d0out = d0;
  return d1;
}

bool validCached(uint16_t index, int count) { return index != SM_NO_FACE && index < count; }

bool finite3(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

double maxAbs3(const double p[3]) { return std::fmax(std::fabs(p[0]), std::fmax(std::fabs(p[1]), std::fabs(p[2]))); }

int gFaceIndexMinFaces = SM_FACE_INDEX_MIN_FACES;

// The rank of one face in the full scan of the points test, from the
// current centre's plane distance d1. A face whose plane holds the centre
// within the points' band ranks 0, and gets the point test, when the
// centre's projection lies inside it or near its boundary; every other face
// ranks by its distance (plane or boundary, the larger).
double pointsRank(const SmFace* f, const Motion& m, double d1, double E, double high, bool* test) {
  double bd2 = kFar;
  const bool inside = smPointInFaceNear(m.P1, f, &bd2);
  *test = false;
  if (!(-E < d1 && d1 < high)) {
    double rank = std::fabs(d1);
    if (!inside && std::sqrt(bd2) > rank) rank = std::sqrt(bd2);
    return rank;
  }
  if (inside || bd2 <= d1 * d1 || bd2 < E * E) {
    *test = true;
    return 0.0;
  }
  return std::sqrt(bd2);
}

// One face of the full scan: the centre's crossing, then the points when
// the face ranks 0. The result is the face's rank.
double scanPointsFace(int i, CSmObject* tested, CSmObject* target, const Motion& m, double E, double high,
                      SmPointFrame* frame) {
  const SmFace* f = &m.faces[i];
  const double d1 = crossIfOpposite(f, tested, target, m);
  bool test;
  const double rank = pointsRank(f, m, d1, E, high, &test);
  if (test) smTestPointsVsFace(f, tested, target, frame);
  return rank;
}

// Starts a query of the index with the faces whose projections may hold a
// crossing of the centre's motion (lo..hi: the motion's box, widened for
// rounding: the crossing point is worked out from the motion's ends, and
// boundary distances from the face's vertices). The result is the scale of
// the motion's coordinates.
double beginWithMotionBox(SmFaceIndex* index, const Motion& m, double lo[3], double hi[3]) {
  index->Begin();
  const double scale = 1.0 + std::fmax(maxAbs3(m.P0), maxAbs3(m.P1));
  const double pad = 1e-9 * scale;
  for (int c = 0; c < 3; ++c) {
    lo[c] = std::fmin(m.P0[c], m.P1[c]) - pad;
    hi[c] = std::fmax(m.P0[c], m.P1[c]) + pad;
  }
  index->Add(lo, hi);
  return scale;
}

// One face of the full scan offered to the four nearest. A face whose
// plane lies outside the band ranks at least |d1|: when that cannot enter
// the four nearest its boundary is not measured. With cross false the face
// is one that neither the centre's motion nor any point can touch, so only
// its rank is needed.
void offerPointsFace(int i, bool cross, CSmObject* tested, CSmObject* target, const Motion& m, double E,
                     double high, SmPointFrame* frame, NearestFour* best) {
  const SmFace* f = &m.faces[i];
  const double d1 = cross ? crossIfOpposite(f, tested, target, m) : smPlaneDistance(f, m.P1);
  if (!(-E < d1 && d1 < high) && best->Excludes(std::fabs(d1), i)) return;
  bool test;
  const double rank = pointsRank(f, m, d1, E, high, &test);
  if (test) smTestPointsVsFace(f, tested, target, frame);
  best->AddAnyOrder(rank, i);
}

// The full scan of the points test through the target's face index, with
// the same records, in the same order, and the same four nearest faces as
// the scan of every face in order:
// - a crossing of the centre's motion is recorded only for a face whose
//   projection holds the crossing point, which lies in the motion's box;
// - the points are tested only against faces that rank 0, whose boundary
//   lies within E of the centre's projection (or that hold it);
// - a face whose projected box lies farther than R from the centre's
//   projection ranks above R, so with R at least E such a face neither
//   ranks 0 nor, once four faces rank within R, enters the four nearest.
// The faces that may record are scanned in face order; the faces found by
// widening R only need their rank.
void scanPointsWithIndex(SmFaceIndex* index, CSmObject* tested, CSmObject* target, const Motion& m, double E,
                         double high, SmPointFrame* frame, NearestFour* best) {
  double lo[3], hi[3];
  const double scale = beginWithMotionBox(index, m, lo, hi);
  auto addNear = [&](double reach) {
    const double r = reach + 1e-7 * (scale + reach);
    for (int c = 0; c < 3; ++c) {
      lo[c] = m.P1[c] - r;
      hi[c] = m.P1[c] + r;
    }
    index->Add(lo, hi);
  };
  double R = std::fmax(E, index->CellSize());
  addNear(R);
  index->AddAlways();

  std::vector<uint16_t>& found = index->Result();
  std::sort(found.begin(), found.end());
  for (uint16_t i : found) offerPointsFace(i, true, tested, target, m, E, high, frame, best);
  // Widen the reach until four faces rank within it.
  const double covering = index->CoveringReach(m.P1);
  while (!(best->rank[3] <= R) && R <= covering) {
    R = std::fmax(2.0 * R, index->CellSize());
    const size_t from = found.size();
    addNear(R);
    for (size_t k = from; k < found.size(); ++k) offerPointsFace(found[k], false, tested, target, m, E, high, frame, best);
  }
}

// The full scan of the mover test through the target's face index, with
// the same records, in the same order, and the same four nearest faces as
// the scan of every face in order (rank: the current centre's plane
// distance):
// - a crossing is recorded only for a face whose projection holds the
//   crossing point, which lies in the motion's box: those faces are taken
//   from the index and scanned in face order;
// - the other faces can only rank. Faces of one normal are bounded
//   together (n . (v0 - P) lies within the group's range of n . v0 less
//   n . P, widened for rounding), and the groups are scanned from the
//   lowest bound until the bound passes the fourth rank. In a level group
//   every face ranks the same, so only its first four faces can enter.
void scanMoverWithIndex(SmFaceIndex* index, CSmObject* tested, CSmObject* target, const Motion& m,
                        NearestFour* best) {
  double lo[3], hi[3];
  const double scale = beginWithMotionBox(index, m, lo, hi);
  // Faces without vertices (plane distance 0) are among those every query
  // returns.
  index->AddAlways();
  std::vector<uint16_t>& found = index->Result();
  std::sort(found.begin(), found.end());
  for (uint16_t i : found) best->AddAnyOrder(std::fabs(crossIfOpposite(&m.faces[i], tested, target, m)), i);

  const auto& groups = index->Groups();
  const auto& members = index->GroupFaces();
  std::vector<std::pair<double, uint32_t>> order;
  order.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const SmFaceIndex::PlaneGroup& G = groups[g];
    const double nsum = std::fabs(double(G.n[0])) + std::fabs(double(G.n[1])) + std::fabs(double(G.n[2]));
    const double eps = 1e-12 * (nsum + 1.0) * (G.vMax + scale) + 1e-300;
    const double nP = double(G.n[0]) * m.P1[0] + double(G.n[1]) * m.P1[1] + double(G.n[2]) * m.P1[2];
    const double low = G.cLow - nP - eps, high = G.cHigh - nP + eps;
    double bound = low > 0 ? low : high < 0 ? -high : 0.0;
    bound *= 1.0 - 1e-9;
    if (!std::isfinite(bound)) bound = 0.0;
    order.push_back({bound, uint32_t(g)});
  }
  std::sort(order.begin(), order.end());
  for (const auto& entry : order) {
    if (entry.first > best->rank[3]) break;
    const SmFaceIndex::PlaneGroup& G = groups[entry.second];
    const uint32_t n = G.level ? std::min<uint32_t>(G.count, 4) : G.count;
    for (uint32_t k = 0; k < n; ++k) {
      const uint16_t i = members[G.first + k];
      if (!index->Found(i)) best->AddAnyOrder(std::fabs(smPlaneDistance(&m.faces[i], m.P1)), i);
    }
  }
}

// One face of the segment test's full scan: a crossing from front to back
// is tested (and recorded when it hits); the result is the face's rank.
double segmentRank(const SmFace* f, CSmObject* probe, CSmObject* target, const Motion& m) {
  const double d0 = smPlaneDistance(f, m.P0), d1 = smPlaneDistance(f, m.P1);
  if (d0 * d1 >= 0 || d0 >= 0) return std::fmin(d0 * d0, d1 * d1);
  double bd2 = kFar;
  return smCrossFaceNear(f, d0, d1, probe, target, m.P0, m.P1, &bd2) ? 0.0 : bd2;
}

// The full scan of the segment test through the target's face index, with
// the same records, in the same order, and the same four nearest faces as
// the scan of every face in order. Faces of one normal are bounded
// together: n . (v0 - P) lies within the group's range of n . v0 less
// n . P (widened for rounding).
// - In a group whose every face is crossed from front to back, a face ranks
//   by the distance from the crossing point, which lies in the segment's
//   box, to the face's boundary; a face whose projected box lies farther
//   than R from that box neither records a hit nor ranks below R squared.
// - In a group that no face crosses from front to back, a face ranks by the
//   squared plane distance of the nearer end, which the range bounds from
//   below: the group is scanned only when that bound may enter the four.
// - Every other group is scanned face by face.
// The faces that may record are scanned in face order.
void scanSegmentWithIndex(SmFaceIndex* index, CSmObject* probe, CSmObject* target, const Motion& m,
                          NearestFour* best) {
  const auto& groups = index->Groups();
  const auto& members = index->GroupFaces();
  const double scale = 1.0 + std::fmax(maxAbs3(m.P0), maxAbs3(m.P1));
  enum Kind : uint8_t { kCrossed, kApart, kMixed };
  std::vector<uint8_t> kinds(groups.size(), kMixed);
  std::vector<double> bounds(groups.size(), 0.0);
  std::vector<uint16_t> scan;
  for (uint16_t i : index->Ungrouped()) scan.push_back(i);
  bool anyCrossed = false;
  for (size_t g = 0; g < groups.size(); ++g) {
    const SmFaceIndex::PlaneGroup& G = groups[g];
    const double nsum = std::fabs(double(G.n[0])) + std::fabs(double(G.n[1])) + std::fabs(double(G.n[2]));
    const double eps = 1e-12 * (nsum + 1.0) * (G.vMax + scale) + 1e-300;
    auto range = [&](const double P[3], double* lo, double* hi) {
      const double nP = double(G.n[0]) * P[0] + double(G.n[1]) * P[1] + double(G.n[2]) * P[2];
      *lo = G.cLow - nP - eps;
      *hi = G.cHigh - nP + eps;
    };
    double lo0, hi0, lo1, hi1;
    range(m.P0, &lo0, &hi0);
    range(m.P1, &lo1, &hi1);
    if (!(std::isfinite(lo0) && std::isfinite(hi0) && std::isfinite(lo1) && std::isfinite(hi1))) {
      kinds[g] = kMixed;
    } else if (hi0 < 0 && lo1 > 0) {
      kinds[g] = kCrossed;
      anyCrossed = true;
    } else if (lo0 >= 0 || hi1 <= 0) {
      kinds[g] = kApart;
      auto gap = [](double lo, double hi) { return lo > 0 ? lo : hi < 0 ? -hi : 0.0; };
      const double b = std::fmin(gap(lo0, hi0), gap(lo1, hi1));
      bounds[g] = b * b * (1.0 - 1e-9);
    }
    if (kinds[g] == kMixed)
      for (uint32_t k = 0; k < G.count; ++k) scan.push_back(members[G.first + k]);
  }
  double lo[3], hi[3];
  const double pad = 1e-9 * scale;
  auto addNear = [&](double reach) {
    const double r = reach + 1e-7 * (scale + reach);
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::fmin(m.P0[c], m.P1[c]) - pad - r;
      hi[c] = std::fmax(m.P0[c], m.P1[c]) + pad + r;
    }
    index->Add(lo, hi);
  };
  index->Begin();
  double R = index->CellSize();
  std::vector<uint16_t>& found = index->Result();
  if (anyCrossed) {
    addNear(R);
    index->AddAlways();
  }
  // Faces of crossed groups found near the segment, with the faces of
  // mixed groups, in face order.
  for (uint16_t i : found) scan.push_back(i);
  std::sort(scan.begin(), scan.end());
  scan.erase(std::unique(scan.begin(), scan.end()), scan.end());
  // A found face of a group that no face crosses is scanned with its group.
  for (uint16_t i : scan) {
    const int gk = index->GroupOf(i);
    if (gk >= 0 && kinds[size_t(gk)] == kApart) continue;
    best->AddAnyOrder(segmentRank(&m.faces[i], probe, target, m), i);
  }
  if (anyCrossed) {
    const double covering = index->CoveringReach(m.P1) + index->CoveringReach(m.P0);
    while (!(best->rank[3] <= R * R) && R <= covering) {
      R = std::fmax(2.0 * R, index->CellSize());
      const size_t from = found.size();
      addNear(R);
      for (size_t k = from; k < found.size(); ++k) {
        const int gk = index->GroupOf(found[k]);
        if (gk >= 0 && kinds[size_t(gk)] == kCrossed)
          best->AddAnyOrder(segmentRank(&m.faces[found[k]], probe, target, m), found[k]);
      }
    }
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    if (kinds[g] != kApart || bounds[g] > best->rank[3]) continue;
    const SmFaceIndex::PlaneGroup& G = groups[g];
    for (uint32_t k = 0; k < G.count; ++k) {
      const uint16_t i = members[G.first + k];
      best->AddAnyOrder(segmentRank(&m.faces[i], probe, target, m), i);
    }
  }
}

}  // namespace

int smSetFaceIndexMinFaces(int count) {
  const int previous = gFaceIndexMinFaces;
  gFaceIndexMinFaces = count;
  return previous;
}

void smPrepareFaceIndex(CSmModel* model) {
  if (!model) return;
  const SmPolyList* list = model->summaryList;
  const int count = list ? std::min(int(list->polygonCount), int(list->faceCount)) : 0;
  if (count >= gFaceIndexMinFaces && count >= SM_CACHE_MIN_FACES) smModelFaceIndex(model, list, count);
}

void smInitPairSide(SmPairSide* side) {
  side->kind = SM_SIDE_DESCEND;
  for (uint16_t& f : side->faces) f = SM_NO_FACE;
  for (int i = 0; i < 3; ++i) side->a[i] = side->b[i] = kFar;
  side->clearance = 0.0;
  side->cacheRadius = 0.0;
}

// The face count of the list is read unsigned: a model of more than 32767
// collision faces keeps all of them.
const SmPolyList* smObjCollisionGeometry(CSmObject* o, int* count) {
  const SmPolyList* l = (o && o->model) ? o->model->summaryList : nullptr;
  int n = 0;
  if (l) n = l->polygonCount < l->faceCount ? int(l->polygonCount) : int(l->faceCount);
  if (count) *count = n;
  return n > 0 ? l : nullptr;
}

double smPlaneDistance(const SmFace* face, const double p[3]) {
  if (!face->vertices || face->vertexCount == 0) return 0.0;
  const SmVertex& v0 = face->vertices[0];
  return double(face->normal[0]) * (double(v0.x) - p[0]) + double(face->normal[1]) * (double(v0.y) - p[1]) +
         double(face->normal[2]) * (double(v0.z) - p[2]);
}

double smAxisDistance(const SmFace* face, const double p[3]) {
  int axis = smFaceAxis(face);
  if (axis == 3) return 0.0;
  double c = std::fabs(double(face->normal[axis]));
  return c > 0 ? smPlaneDistance(face, p) / c : 0.0;
}

bool smPointInFaceYZ(const double p[3], const SmFace* face) { return inFace<1, 2>(p, face, nullptr); }
bool smPointInFaceXZ(const double p[3], const SmFace* face) { return inFace<0, 2>(p, face, nullptr); }
bool smPointInFaceXY(const double p[3], const SmFace* face) { return inFace<0, 1>(p, face, nullptr); }
bool smPointInFaceNearYZ(const double p[3], const SmFace* face, double* best2) {
  return inFace<1, 2>(p, face, best2);
}
bool smPointInFaceNearXZ(const double p[3], const SmFace* face, double* best2) {
  return inFace<0, 2>(p, face, best2);
}
bool smPointInFaceNearXY(const double p[3], const SmFace* face, double* best2) {
  return inFace<0, 1>(p, face, best2);
}

bool smPointInFace(const double p[3], const SmFace* face) {
  switch (smFaceAxis(face)) {
    case 0: return smPointInFaceYZ(p, face);
    case 1: return smPointInFaceXZ(p, face);
    case 2: return smPointInFaceXY(p, face);
    default: return false;
  }
}

bool smPointInFaceNear(const double p[3], const SmFace* face, double* best2) {
  switch (smFaceAxis(face)) {
    case 0: return smPointInFaceNearYZ(p, face, best2);
    case 1: return smPointInFaceNearXZ(p, face, best2);
    case 2: return smPointInFaceNearXY(p, face, best2);
    default: return false;
  }
}

namespace {

bool crossFace(const SmFace* face, double d0, double d1, CSmObject* tested, CSmObject* target,
               const double P0[3], const double P1[3], double* best2) {
  if (!(d1 >= 0) || !(d0 < 0)) return false;
  const double s = d0 / (d0 - d1);
  double C[3];
  for (int i = 0; i < 3; ++i) C[i] = P0[i] + s * (P1[i] - P0[i]);
  bool inside = best2 ? smPointInFaceNear(C, face, best2) : smPointInFace(C, face);
  if (!inside) return false;
  const SmMatrix* w = target->GetMatrix();
  double Cw[3], Nw[3];
  smTransformPoint(w, C, Cw);
  turnByPose(w, face->normal, Nw);
  tested->RecordHit(target, Cw, face, Nw, s);
  return true;
}

}  // namespace

bool smCrossFace(const SmFace* face, double d0, double d1, CSmObject* tested, CSmObject* target,
                 const double P0[3], const double P1[3]) {
  return crossFace(face, d0, d1, tested, target, P0, P1, nullptr);
}

bool smCrossFaceNear(const SmFace* face, double d0, double d1, CSmObject* tested,
                     CSmObject* target, const double P0[3], const double P1[3], double* best2) {
  return crossFace(face, d0, d1, tested, target, P0, P1, best2);
}

bool smTestMoverVsGeometry(SmCollisionPair*, SmPairSide* side, CSmObject* tested, CSmObject* target) {
  Motion m;
  if (!centreMotion(tested, target, &m)) return true;
  const double da = smDistSquared3(m.P1, side->a);
  if (da < side->clearance * side->clearance) {
    double r = tested->radius;
    return da <= r * r;
  }
  if (m.count < SM_CACHE_MIN_FACES) {
    double c = kFar;
    for (int i = 0; i < m.count; ++i) c = std::fmin(c, std::fabs(crossIfOpposite(&m.faces[i], tested, target, m)));
    side->clearance = c;
    copy3(side->a, m.P1);
    return true;
  }
  const double db = smDistSquared3(m.P1, side->b);
  if (db < side->cacheRadius * side->cacheRadius) {
    double c = kFar;
    for (uint16_t f : side->faces)
      if (validCached(f, m.count)) c = std::fmin(c, std::fabs(crossIfOpposite(&m.faces[f], tested, target, m)));
    side->clearance = c;
    copy3(side->a, m.P1);
    const double pb = std::sqrt(db);
    if (c > 0 && pb + c > side->cacheRadius) side->clearance = side->cacheRadius - pb;
    return true;
  }
  NearestFour best;
  SmFaceIndex* index = nullptr;
  if (m.count >= gFaceIndexMinFaces && finite3(m.P0) && finite3(m.P1))
    index = smModelFaceIndex(target->model, m.list, m.count);
  if (index && !index->busy) {
    index->busy = true;
    scanMoverWithIndex(index, tested, target, m, &best);
    index->busy = false;
  } else {
    for (int i = 0; i < m.count; ++i) best.Add(std::fabs(crossIfOpposite(&m.faces[i], tested, target, m)), i);
  }
  best.Store(side);
  side->cacheRadius = best.rank[3];
  copy3(side->b, m.P1);
  side->clearance = best.rank[0];
  copy3(side->a, m.P1);
  return true;
}

bool smTestPointsVsGeometry(SmCollisionPair*, SmPairSide* side, CSmObject* tested, CSmObject* target) {
  Motion m;
  if (!centreMotion(tested, target, &m)) return true;
  const double E = tested->collision ? double(tested->collision->extent) : 0.0;
  const double high = (target->flags & SMOBJ_DEEP_POINTS) ? E : 0.0;
  auto inBand = [&](double d1) { return -E < d1 && d1 < high; };
  SmPointFrame frame;

  const double da = smDistSquared3(m.P1, side->a);
  if (da < side->clearance * side->clearance) {
    double r = tested->radius;
    return da <= r * r;
  }
  // Clearance less the extent; a negative one gives 0 and leaves A alone.
  auto storeClearance = [&](double c) {
    c -= E;
    if (c < 0) {
      side->clearance = 0.0;
    } else {
      side->clearance = c;
      copy3(side->a, m.P1);
    }
  };
  auto testFace = [&](const SmFace* f) {
    double d1 = crossIfOpposite(f, tested, target, m);
    if (inBand(d1)) smTestPointsVsFace(f, tested, target, &frame);
    return d1;
  };

  if (m.count < SM_CACHE_MIN_FACES) {
    double c = kFar;
    for (int i = 0; i < m.count; ++i) c = std::fmin(c, std::fabs(testFace(&m.faces[i])));
    storeClearance(c);
    return true;
  }
  const double db = smDistSquared3(m.P1, side->b);
  if (db < side->cacheRadius * side->cacheRadius) {
    double c = kFar;
    for (uint16_t f : side->faces)
      if (validCached(f, m.count)) c = std::fmin(c, std::fabs(testFace(&m.faces[f])));
    storeClearance(c);
    const double pb = std::sqrt(db);
    if (side->clearance > 0 && pb + side->clearance > side->cacheRadius)
      side->clearance = side->cacheRadius - pb;
    return true;
  }
  NearestFour best;
  SmFaceIndex* index = nullptr;
  if (m.count >= gFaceIndexMinFaces && finite3(m.P0) && finite3(m.P1))
    index = smModelFaceIndex(target->model, m.list, m.count);
  if (index && !index->busy) {
    index->busy = true;
    scanPointsWithIndex(index, tested, target, m, E, high, &frame, &best);
    index->busy = false;
  } else {
    for (int i = 0; i < m.count; ++i) best.Add(scanPointsFace(i, tested, target, m, E, high, &frame), i);
  }
  best.Store(side);
  side->cacheRadius = std::fmax(0.0, best.rank[3] - E);
  copy3(side->b, m.P1);
  storeClearance(best.rank[0]);
  return true;
}

bool smTestSegmentVsGeometry(SmCollisionPair*, SmPairSide* side, CSmObject* probe, CSmObject* target) {
  int count = 0;
  const SmPolyList* g = smObjCollisionGeometry(target, &count);
  if (!g) return false;
  const SmFace* faces = g->Faces();
  Motion m;
  m.faces = faces;
  m.count = count;
  const SmMatrix* w = target->GetMatrix();
  const double* start = probe->MovedThisFrame() ? probe->GetPrevMatrix()->t : probe->GetMatrix()->t;
  toModel(w, start, m.P0);
  toModel(w, probe->GetMatrix()->t, m.P1);

  if (count < SM_CACHE_MIN_FACES) {
    for (int i = 0; i < count; ++i) crossIfOpposite(&faces[i], probe, target, m);
    return false;
  }
  if (smDistSquared3(m.P0, side->a) < side->cacheRadius && smDistSquared3(m.P1, side->b) < side->cacheRadius) {
    for (uint16_t f : side->faces)
      if (validCached(f, count)) crossIfOpposite(&faces[f], probe, target, m);
    return false;
  }
  NearestFour best;
  SmFaceIndex* index = nullptr;
  if (count >= gFaceIndexMinFaces && finite3(m.P0) && finite3(m.P1))
    index = smModelFaceIndex(target->model, g, count);
  if (index && !index->busy) {
    index->busy = true;
    scanSegmentWithIndex(index, probe, target, m, &best);
    index->busy = false;
  } else {
    for (int i = 0; i < count; ++i) best.Add(segmentRank(&faces[i], probe, target, m), i);
  }
  best.Store(side);
  side->cacheRadius = best.rank[3];
  copy3(side->a, m.P0);
  copy3(side->b, m.P1);
  return false;
}

void smTestPointsVsFace(const SmFace* face, CSmObject* carrier, CSmObject* target, SmPointFrame* frame) {
  const int axis = smFaceAxis(face);
  if (axis == 3 || !carrier->collision) return;
  if (!frame->ready) {
    carrier->GetMatrixInFrame(target->GetMatrix(), &frame->toTarget);
    frame->ready = true;
  }
  bool haveNormal = false;
  double N[3] = {0, 0, 0};
  for (int i = 0;; ++i) {
    // The point-contact hook may rebuild the record: read it afresh.
    const SmCollisionRecord* r = carrier->collision;
    if (!r || i >= r->pointCount) return;
    const SmCollisionPoint pt = r->Entries()[i].point;
    double p[3];
    smTransformPoint(&frame->toTarget, pt.position, p);
    const double d = (pt.flags & 1u) ? smAxisDistance(face, p) : smPlaneDistance(face, p);
    if (!(double(pt.low) < d && d < double(pt.high))) continue;
    if (!smPointInFace(p, face)) continue;
    const SmMatrix* tw = target->GetMatrix();
    if (!haveNormal) {
      turnByPose(tw, face->normal, N);
      haveNormal = true;
    }
    double W[3];
    smTransformPoint(carrier->GetMatrix(), pt.position, W);
    if (pt.flags & 1u) {
      const double s = face->normal[axis] < 0 ? -d : d;
      for (int c = 0; c < 3; ++c) W[c] += s * double(tw->L[axis][c]);
    } else {
      for (int c = 0; c < 3; ++c) W[c] += d * N[c];
    }
    if (d < double(target->radius)) carrier->RecordPointHit(i, target, W, face, N, d);
  }
}
