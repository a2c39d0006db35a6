// The broad phase of the collision pass: a hashed grid over (x, y).
#include "scene/smcollide_grid.h"

#include <algorithm>
#include <cmath>

#include "scene/smobject.h"

namespace {

// Whether two entries may lie within their summed reach on x and y. The
// reach is widened by a rounding margin so that no pair the exact distance
// test accepts is left out; a non-finite figure always counts as near.
bool mayOverlap(double ax, double ay, double ar, double bx, double by, double br) {
  const double r = (ar + br) * (1.0 + 1e-9) + 1e-12;
  return !(std::fabs(ax - bx) > r) && !(std::fabs(ay - by) > r);
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Cells beyond this many per axis are not placed: the rounding of x / cell
// must stay well below the slack of the neighbourhood's width.
constexpr double kMaxCell = 1e8;

}  // namespace

bool SmBroadPhase::Cell(double x, double y, int64_t* cx, int64_t* cy) const {
  const double u = std::floor(x / cell_), v = std::floor(y / cell_);
  if (!(std::fabs(u) < kMaxCell) || !(std::fabs(v) < kMaxCell)) return false;
  *cx = int64_t(u);
  *cy = int64_t(v);
  return true;
}

uint32_t SmBroadPhase::Bucket(int64_t cx, int64_t cy) const {
  // The cells of one tile of 2^wideBits_ by 2^tallBits_ cells take
  // consecutive buckets row by row, so that the few cells a query reads lie
  // side by side in memory; each tile starts at a bucket of its own.
  const uint64_t local = (uint64_t(cx) & ((uint64_t(1) << wideBits_) - 1)) | ((uint64_t(cy) << wideBits_) & mask_);
  const uint64_t tile = mix(uint64_t(cx >> wideBits_) * 0x9e3779b97f4a7c15ull ^ uint64_t(cy >> tallBits_));
  return uint32_t((local + tile) & mask_);
}

void SmBroadPhase::Build(const std::vector<CSmObject*>& objects, double cell) {
  entries_.clear();
  large_.clear();
  entries_.reserve(objects.size());
  std::vector<double>& reaches = reaches_;
  reaches.clear();
  for (CSmObject* o : objects) {
    const double* t = o->GetMatrix()->t;
    const double r = o->GetRadius();
    entries_.push_back({o, o->handle, t[0], t[1], r});
    if (std::isfinite(r) && std::isfinite(t[0]) && std::isfinite(t[1])) reaches.push_back(r);
  }
  // Objects far larger than the typical one would make every cell large:
  // they are kept apart and every query looks at them.
  double limit = 0.0;
  if (!reaches.empty()) {
    auto mid = reaches.begin() + ptrdiff_t(reaches.size() / 2);
    std::nth_element(reaches.begin(), mid, reaches.end());
    limit = 4.0 * std::max(0.0, *mid);
  }
  largestSmall_ = 0.0;
  for (double r : reaches)
    if (r <= limit) largestSmall_ = std::max(largestSmall_, r);
  // Two small objects that may meet lie at most one cell apart.
  cell_ = cell > 0 ? cell : std::max(2.0 * largestSmall_ * (1.0 + 1e-6), 1e-6);

  size_t table = 16;
  while (table < 2 * objects.size()) table *= 2;
  mask_ = uint32_t(table - 1);
  int bits = 0;
  while ((size_t(1) << bits) < table) ++bits;
  wideBits_ = (bits + 1) / 2;
  tallBits_ = bits - wideBits_;
  start_.assign(table + 1, 0);
  std::vector<uint32_t>& bucketOf = bucketOf_;
  bucketOf.assign(entries_.size(), UINT32_MAX);
  cellOf_.resize(2 * entries_.size());
  size_t placed = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    const Entry& e = entries_[k];
    int64_t cx, cy;
    if (!(std::isfinite(e.reach) && e.reach <= limit && std::isfinite(e.x) && std::isfinite(e.y)) ||
        !Cell(e.x, e.y, &cx, &cy)) {
      large_.push_back(int(k));
      continue;
    }
    cellOf_[2 * k] = cx;
    cellOf_[2 * k + 1] = cy;
    bucketOf[k] = Bucket(cx, cy);
    ++start_[bucketOf[k] + 1];
    ++placed;
  }
  for (size_t b = 0; b < table; ++b) start_[b + 1] += start_[b];
  placed_.resize(placed);
  std::vector<uint32_t>& fill = fill_;
  fill.assign(start_.begin(), start_.end() - 1);
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (bucketOf[k] == UINT32_MAX) continue;
    const Entry& e = entries_[k];
    placed_[fill[bucketOf[k]]++] = {e.x, e.y, e.reach, int32_t(cellOf_[2 * k]), int32_t(cellOf_[2 * k + 1]), int32_t(k)};
  }
  FindNeighbours();
}

void SmBroadPhase::AddCell(int64_t cx, int64_t cy, double x, double y, double reach, std::vector<int>* out) const {
  const uint32_t b = Bucket(cx, cy);
  const Placed* p = placed_.data();
  for (uint32_t i = start_[b], end = start_[b + 1]; i < end; ++i) {
    const Placed& e = p[i];
    if (e.cx == cx && e.cy == cy && mayOverlap(x, y, reach, e.x, e.y, e.reach)) out->push_back(e.entry);
  }
}

bool SmBroadPhase::CoversAll(double x, double y, double reach) const {
  int64_t cx, cy;
  const double span = (reach + largestSmall_) * (1.0 + 1e-9) + 1e-12;
  const double cells = std::ceil(span / cell_ + 1e-7);
  return !Cell(x, y, &cx, &cy) || !(cells < 1e6) || (2 * cells + 1) * (2 * cells + 1) > double(placed_.size());
}

void SmBroadPhase::Near(double x, double y, double reach, std::vector<int>* out) const {
  for (int k : large_) {
    const Entry& e = entries_[size_t(k)];
    if (mayOverlap(x, y, reach, e.x, e.y, e.reach)) out->push_back(k);
  }
  NearPlaced(x, y, reach, out);
}

void SmBroadPhase::NearOf(int k, double x, double y, double reach, std::vector<int>* out) const {
  const Entry& e = entries_[size_t(k)];
  if (!(e.x == x && e.y == y && e.reach == reach)) {
    Near(x, y, reach, out);
    return;
  }
  out->insert(out->end(), nearOf_.begin() + ptrdiff_t(nearStart_[size_t(k)]),
              nearOf_.begin() + ptrdiff_t(nearStart_[size_t(k) + 1]));
}

void SmBroadPhase::FindNeighbours() {
  // Every placed entry's query, in bucket order: consecutive queries read
  // the same few cells, which stay in the cache from one to the next.
  std::vector<std::pair<int, int>>& found = found_;
  found.clear();
  std::vector<int>& near = nearWork_;
  for (const Placed& e : placed_) {
    near.clear();
    NearPlaced(e.x, e.y, e.reach, &near);
    for (int j : near) found.push_back({e.entry, j});
  }
  // The large entries with every entry (both ways, as the test is
  // symmetric), and with each other once each way.
  for (int k : large_) {
    const Entry& a = entries_[size_t(k)];
    for (size_t j = 0; j < entries_.size(); ++j) {
      const Entry& b = entries_[j];
      if (!mayOverlap(a.x, a.y, a.reach, b.x, b.y, b.reach)) continue;
      found.push_back({k, int(j)});
      if (bucketOf_[j] != UINT32_MAX) found.push_back({int(j), k});
    }
  }
  nearStart_.assign(entries_.size() + 1, 0);
  for (const auto& f : found) ++nearStart_[size_t(f.first) + 1];
  for (size_t k = 0; k < entries_.size(); ++k) nearStart_[k + 1] += nearStart_[k];
  nearOf_.resize(found.size());
  fill_.assign(nearStart_.begin(), nearStart_.end() - 1);
  for (const auto& f : found) nearOf_[fill_[size_t(f.first)]++] = f.second;
}

void SmBroadPhase::NearPlaced(double x, double y, double reach, std::vector<int>* out) const {
  if (placed_.empty()) return;
  // The cells that the square of the query's reach plus the largest placed
  // reach overlaps, widened beyond the margin of the distance test and the
  // rounding of x - span: a placed entry that may meet the query has its
  // centre in one of them.
  const double near = (reach + largestSmall_) * (1.0 + 1e-9) + 1e-12;
  const double span = near * (1.0 + 1e-6) + 1e-15 * (std::fabs(x) + std::fabs(y) + near);
  int64_t x0, y0, x1, y1;
  if (CoversAll(x, y, reach) || !Cell(x - span, y - span, &x0, &y0) || !Cell(x + span, y + span, &x1, &y1)) {
    // Every placed entry, in bucket order.
    for (const Placed& e : placed_)
      if (mayOverlap(x, y, reach, e.x, e.y, e.reach)) out->push_back(e.entry);
    return;
  }
  for (int64_t j = y0; j <= y1; ++j)
    for (int64_t i = x0; i <= x1; ++i) AddCell(i, j, x, y, reach, out);
}

std::vector<std::pair<int, int>> smBroadPhasePairsBruteForce(const SmBroadPhase& grid) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < grid.Size(); ++i)
    for (int j = i + 1; j < grid.Size(); ++j) {
      const SmBroadPhase::Entry &a = grid.At(i), &b = grid.At(j);
      if (mayOverlap(a.x, a.y, a.reach, b.x, b.y, b.reach)) pairs.push_back({i, j});
    }
  return pairs;
}

std::vector<std::pair<int, int>> smBroadPhasePairs(const SmBroadPhase& grid) {
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> near;
  for (int i = 0; i < grid.Size(); ++i) {
    near.clear();
    const SmBroadPhase::Entry& a = grid.At(i);
    grid.Near(a.x, a.y, a.reach, &near);
    for (int j : near)
      if (j > i) pairs.push_back({i, j});
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}
