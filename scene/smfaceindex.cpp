// The spatial index of a model's collision faces: one uniform grid per
// dominant axis over the faces' projections.
#include "scene/smfaceindex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <new>

#include "scene/smintersect_internal.h"
#include "scene/smmodel.h"

namespace {

// A face listed in more cells than this is visited by every query instead:
// it bounds the index at this many entries per face.
constexpr int kMostCellsPerFace = 16;

// The two coordinates kept by the projection along an axis.
constexpr int kU[3] = {1, 0, 0};
constexpr int kV[3] = {2, 2, 1};

double coordOf(const SmVertex& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

// Clamps to 0..n-1: NaN and anything below the origin go to cell 0, anything past the end to the
// last cell. The tests come before the cast because a huge double has no valid int value. With
// origin 10, inv 0.5 and n 4, 15 gives t 2.5 and cell 2, while 30 gives cell 3.
int SmFaceIndex::Grid::Cell(double c, double origin, int n) const {
  const double t = (c - origin) * inv;
  if (!(t >= 0)) return 0;
  if (t >= double(n)) return n - 1;
  return std::min(int(t), n - 1);
}

SmFaceIndex::SmFaceIndex(const SmPolyList* list, int count)
    : list_(list), count_(count), box_(size_t(count) * 4, 0.0f), stamp_(size_t(count), 0) {
  // Room for each face once; the stamps keep a face from entering twice per query, so adding does
  // not reallocate.
  found_.reserve(size_t(count));
  const SmFace* faces = list->Faces();
  BuildGroups(faces);
  // 3 means no grid. Faces without a dominant axis, without vertices or with a non-finite
  // projected coordinate keep it and end in always_, which AddAlways hands to a query.
  std::vector<int> axisOf(size_t(count), 3);
  for (int i = 0; i < count; ++i) {
    const SmFace& f = faces[i];
    const int axis = smFaceAxis(&f);
    if (axis == 3 || f.vertexCount == 0 || !f.vertices) continue;
    const int U = kU[axis], V = kV[axis];
    double lo[2] = {coordOf(f.vertices[0], U), coordOf(f.vertices[0], V)};
    double hi[2] = {lo[0], lo[1]};
    bool finite = true;
    for (int k = 0; k < f.vertexCount; ++k) {
      const double c[2] = {coordOf(f.vertices[k], U), coordOf(f.vertices[k], V)};
      for (int j = 0; j < 2; ++j) {
        if (!std::isfinite(c[j])) finite = false;
        lo[j] = std::min(lo[j], c[j]);
        hi[j] = std::max(hi[j], c[j]);
      }
    }
    if (!finite) continue;
    float* b = &box_[size_t(i) * 4];
    b[0] = float(lo[0]);
    b[1] = float(lo[1]);
    b[2] = float(hi[0]);
    b[3] = float(hi[1]);
    axisOf[size_t(i)] = axis;
  }
  size_t largest = 0;
  for (int axis = 0; axis < 3; ++axis) {
    Grid& g = grid_[axis];
    std::vector<double> extents;
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    for (int i = 0; i < count; ++i) {
      if (axisOf[size_t(i)] != axis) continue;
      const float* b = &box_[size_t(i) * 4];
      if (extents.empty()) {
        u0 = b[0], v0 = b[1], u1 = b[2], v1 = b[3];
      } else {
        u0 = std::min(u0, double(b[0]));
        v0 = std::min(v0, double(b[1]));
        u1 = std::max(u1, double(b[2]));
        v1 = std::max(v1, double(b[3]));
      }
      extents.push_back(std::max(double(b[2]) - b[0], double(b[3]) - b[1]));
    }
    if (extents.empty()) continue;
    const double n = double(extents.size());
    const double W = u1 - u0, H = v1 - v0;
    // Only the median is needed, so a partial sort is enough. For 100 faces over 100 by 100 with
    // median 5 the candidates are 10, 5 and 1, so cell is 10 and the grid 11 by 11.
    std::nth_element(extents.begin(), extents.begin() + ptrdiff_t(extents.size() / 2), extents.end());
    // About one face per cell, and cells no smaller than the typical face.
    double cell = std::max({std::sqrt(W * H / n), extents[extents.size() / 2], std::max(W, H) / n});
    // Projections that all fall on a single point give 0 here, and one cell of size 1 then holds
    // them.
    if (!(cell > 0) || !std::isfinite(cell)) cell = 1.0;
    // The added cell takes the far edge when the extent is a whole multiple of cell. The lambda
    // reads cell by reference, so each growth step below lowers the count until it is at most four
    // times the faces plus 16.
    auto cellsAlong = [&](double extent) { return std::floor(extent / cell) + 1.0; };
    while (cellsAlong(W) * cellsAlong(H) > 4.0 * n + 16.0) cell *= 1.5;
    g.u0 = u0, g.v0 = v0, g.u1 = u1, g.v1 = v1;
    g.inv = 1.0 / cell;
    g.nu = int(cellsAlong(W));
    g.nv = int(cellsAlong(H));
    if (extents.size() > largest) {
      largest = extents.size();
      typicalCell_ = cell;
    }
    // Counting pass, then the face lists cell by cell in face order.
    const size_t cells = size_t(g.nu) * size_t(g.nv);
    // Counts go one place to the right, so the running sum turns them into first positions: counts
    // 2, 0, 3 give 0, 2, 2, 5, and cell c owns start[c] up to, but not including, start[c + 1].
    g.start.assign(cells + 1, 0);
    auto span = [&](int i, int r[4]) {
      const float* b = &box_[size_t(i) * 4];
      r[0] = g.Cell(b[0], g.u0, g.nu);
      r[1] = g.Cell(b[1], g.v0, g.nv);
      r[2] = g.Cell(b[2], g.u0, g.nu);
      r[3] = g.Cell(b[3], g.v0, g.nv);
      return (r[2] - r[0] + 1) * (r[3] - r[1] + 1);
    };
    for (int i = 0; i < count; ++i) {
      if (axisOf[size_t(i)] != axis) continue;
      int r[4];
      if (span(i, r) > kMostCellsPerFace) {
        // A face over 5 by 4 cells, 20 in all, leaves the grid here before it is counted, so the
        // filling pass skips it as well.
        axisOf[size_t(i)] = 3;
        continue;
      }
      for (int cv = r[1]; cv <= r[3]; ++cv)
        for (int cu = r[0]; cu <= r[2]; ++cu) ++g.start[size_t(cv) * size_t(g.nu) + size_t(cu) + 1];
    }
    for (size_t c = 0; c < cells; ++c) g.start[c + 1] += g.start[c];
    g.cells.resize(g.start[cells]);
    std::vector<uint32_t> fill(g.start.begin(), g.start.end() - 1);
    for (int i = 0; i < count; ++i) {
      if (axisOf[size_t(i)] != axis) continue;
      int r[4];
      span(i, r);
      for (int cv = r[1]; cv <= r[3]; ++cv)
        for (int cu = r[0]; cu <= r[2]; ++cu)
          g.cells[fill[size_t(cv) * size_t(g.nu) + size_t(cu)]++] = uint16_t(i);
    }
  }
  for (int i = 0; i < count; ++i)
    if (axisOf[size_t(i)] == 3) always_.push_back(uint16_t(i));
}

size_t SmFaceIndex::Bytes() const {
  size_t b = sizeof(*this) + box_.capacity() * sizeof(float) + always_.capacity() * sizeof(uint16_t) +
             stamp_.capacity() * sizeof(uint32_t) + found_.capacity() * sizeof(uint16_t) +
             groups_.capacity() * sizeof(PlaneGroup) +
             (groupFaces_.capacity() + ungrouped_.capacity()) * sizeof(uint16_t) + groupOf_.capacity() * sizeof(int32_t);
  for (const Grid& g : grid_) b += g.start.capacity() * sizeof(uint32_t) + g.cells.capacity() * sizeof(uint16_t);
  return b;
}

// Starts a query and must run before Add and AddAlways. A stamp equal to serial_ means already
// found, so a new serial forgets the last query without touching the array. On wraparound old
// stamps could match again, so they are cleared and 0 stays the value for a face not yet found.
void SmFaceIndex::Begin() {
  found_.clear();
  if (++serial_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0u);
    serial_ = 1;
  }
}

void SmFaceIndex::AddFromGrid(int axis, double ulo, double vlo, double uhi, double vhi) {
  const Grid& g = grid_[axis];
  if (g.nu == 0) return;
  // The negated form also rejects NaN bounds, which Cell would otherwise send to cell 0.
  if (!(uhi >= g.u0 && ulo <= g.u1 && vhi >= g.v0 && vlo <= g.v1)) return;
  const int cu0 = g.Cell(ulo, g.u0, g.nu), cu1 = g.Cell(uhi, g.u0, g.nu);
  const int cv0 = g.Cell(vlo, g.v0, g.nv), cv1 = g.Cell(vhi, g.v0, g.nv);
  for (int cv = cv0; cv <= cv1; ++cv) {
    const size_t row = size_t(cv) * size_t(g.nu);
    // The cells of one row lie next to each other, so a single run from the first to the last
    // column covers them.
    for (size_t k = g.start[row + size_t(cu0)], e = g.start[row + size_t(cu1) + 1]; k < e; ++k) {
      const uint16_t f = g.cells[k];
      if (stamp_[f] == serial_) continue;
      const float* b = &box_[size_t(f) * 4];
      // Cells only narrow the choice; the face's own box decides. A rejected face is not stamped,
      // so a later box in the same query can still add it.
      if (double(b[2]) < ulo || double(b[0]) > uhi || double(b[3]) < vlo || double(b[1]) > vhi) continue;
      stamp_[f] = serial_;
      found_.push_back(f);
    }
  }
}

void SmFaceIndex::Add(const double lo[3], const double hi[3]) {
  for (int axis = 0; axis < 3; ++axis)
    AddFromGrid(axis, lo[kU[axis]], lo[kV[axis]], hi[kU[axis]], hi[kV[axis]]);
}

void SmFaceIndex::AddAlways() {
  for (uint16_t f : always_) {
    if (stamp_[f] == serial_) continue;
    stamp_[f] = serial_;
    found_.push_back(f);
  }
}

// Half-size of a cube around p that covers the faces in the grids: with u from -3 to 7 and v from
// -2 to 2, p at 0 gives 7. Faces in always_ are not counted.
double SmFaceIndex::CoveringReach(const double p[3]) const {
  double r = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const Grid& g = grid_[axis];
    if (g.nu == 0) continue;
    const double u = p[kU[axis]], v = p[kV[axis]];
    r = std::max({r, std::fabs(u - g.u0), std::fabs(u - g.u1), std::fabs(v - g.v0), std::fabs(v - g.v1)});
  }
  return r;
}

void SmFaceIndex::BuildGroups(const SmFace* faces) {
  std::vector<std::pair<std::array<uint32_t, 3>, uint16_t>> byNormal;
  byNormal.reserve(size_t(count_));
  groupOf_.assign(size_t(count_), -1);
  for (int i = 0; i < count_; ++i) {
    const SmFace& f = faces[i];
    if (f.vertexCount == 0 || !f.vertices) {
      ungrouped_.push_back(uint16_t(i));
      continue;
    }
    std::array<uint32_t, 3> key;
    // Normals are compared by their bits, which gives even NaN a consistent order; 0 and -0 land
    // in different groups.
    std::memcpy(key.data(), f.normal, sizeof(key));
    byNormal.push_back({key, uint16_t(i)});
  }
  std::sort(byNormal.begin(), byNormal.end());
  groupFaces_.reserve(byNormal.size());
  for (size_t k = 0; k < byNormal.size();) {
    size_t e = k;
    PlaneGroup g{};
    const SmFace& f0 = faces[byNormal[k].second];
    for (int a = 0; a < 3; ++a) g.n[a] = f0.normal[a];
    g.cLow = 1e300;
    g.cHigh = -1e300;
    g.first = uint32_t(groupFaces_.size());
    int axis = -1, nonZero = 0;
    for (int a = 0; a < 3; ++a)
      if (g.n[a] != 0.0f) axis = a, ++nonZero;
    // A group is level when its normal has one non-zero component and the faces' first vertices
    // share exactly that coordinate. The count test comes first, as axis may still be -1.
    g.level = nonZero == 1 && std::isfinite(g.n[axis]);
    const double levelAt = g.level ? coordOf(f0.vertices[0], axis) : 0.0;
    for (; e < byNormal.size() && byNormal[e].first == byNormal[k].first; ++e) {
      const SmVertex& v = faces[byNormal[e].second].vertices[0];
      if (g.level && (coordOf(v, axis) != levelAt || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)))
        g.level = false;
      // The plane offset taken from each face's first vertex; cLow and cHigh bound its spread
      // within the group.
      const double c = double(g.n[0]) * v.x + double(g.n[1]) * v.y + double(g.n[2]) * v.z;
      g.cLow = std::min(g.cLow, c);
      g.cHigh = std::max(g.cHigh, c);
      g.vMax = std::max({g.vMax, std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
      groupFaces_.push_back(byNormal[e].second);
      groupOf_[byNormal[e].second] = int32_t(groups_.size());
    }
    g.count = uint32_t(groupFaces_.size()) - g.first;
    groups_.push_back(g);
    k = e;
  }
}

SmFaceIndex* smModelFaceIndex(CSmModel* model, const SmPolyList* list, int count) {
  if (!model || !list || count <= 0) return nullptr;
  if (model->faceIndex && model->faceIndex->BuiltFor(list, count)) return model->faceIndex;
  // An index marked busy is neither replaced nor freed; the caller gets null instead.
  if (model->faceIndex && model->faceIndex->busy) return nullptr;
  smFreeFaceIndex(model->faceIndex);
  // Cleared before building, so a failed allocation cannot leave the model pointing at the freed
  // index.
  model->faceIndex = nullptr;
  try {
    model->faceIndex = new SmFaceIndex(list, count);
  } catch (const std::bad_alloc&) {
    model->faceIndex = nullptr;
  }
  return model->faceIndex;
}

void smFreeFaceIndex(SmFaceIndex* index) { delete index; }
