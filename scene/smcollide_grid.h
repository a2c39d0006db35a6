// Used only inside scene/: the broad phase of the collision pass. A grid
// over the ground plane (x, y) holds the collidable live objects of one
// pass by their centres, so that the objects that may meet one object are
// found among those near it instead of among every object whose key lies
// within its reach.
//
// The grid is a filter only: it lists every object whose centre lies within
// the sum of both objects' reach (GetRadius) on x and on y, which every
// pair that may meet does, and some that do not; the pass tests each found
// pair as it would test a pair it found by walking the list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/smtypes.h"

class CSmObject;

class SmBroadPhase {
 public:
  struct Entry {
    CSmObject* object;
    SmHandle handle;
    double x, y, reach;
  };

  // Takes the objects of one pass; entry k is objects[k]. The cell side is
  // chosen from the objects' reaches unless cell is above 0.
  void Build(const std::vector<CSmObject*>& objects, double cell = 0.0);
  int Size() const { return int(entries_.size()); }
  const Entry& At(int k) const { return entries_[size_t(k)]; }

  // Appends the entries k (in no particular order) whose centres lie within
  // reach + their own reach of (x, y) on both axes, and every entry the grid
  // cannot place (large or non-finite).
  void Near(double x, double y, double reach, std::vector<int>* out) const;
  // The same for entry k's own query: the answer found for every entry at
  // Build when the entry's centre and reach are those given, else a query.
  void NearOf(int k, double x, double y, double reach, std::vector<int>* out) const;
  // Whether a query of this reach about (x, y) looks at every placed entry
  // (it reaches across more cells than there are entries).
  bool CoversAll(double x, double y, double reach) const;

 private:
  // A placed entry as the queries read it: the entries of one bucket lie
  // next to each other, so a query reads a few short runs of memory instead
  // of entries scattered in list order.
  struct Placed {
    double x, y, reach;
    int32_t cx, cy;  // cell
    int32_t entry;
  };

  bool Cell(double x, double y, int64_t* cx, int64_t* cy) const;
  uint32_t Bucket(int64_t cx, int64_t cy) const;
  void AddCell(int64_t cx, int64_t cy, double x, double y, double reach, std::vector<int>* out) const;
  void NearPlaced(double x, double y, double reach, std::vector<int>* out) const;
  void FindNeighbours();

  std::vector<Entry> entries_;
  double cell_ = 1.0;
  double largestSmall_ = 0.0;
  uint32_t mask_ = 0;
  int wideBits_ = 0, tallBits_ = 0;  // a tile's width and height in cells, as powers of two
  std::vector<uint32_t> start_;   // mask_ + 2 offsets into placed_
  std::vector<Placed> placed_;    // bucket by bucket
  std::vector<int> large_;        // entries every query returns
  // Each entry's answer to its own query: nearOf_[nearStart_[k] ..
  // nearStart_[k + 1]).
  std::vector<uint32_t> nearStart_;
  std::vector<int> nearOf_;
  // Work areas kept from pass to pass, so that a steady scene allocates
  // nothing.
  std::vector<double> reaches_;
  std::vector<uint32_t> bucketOf_;
  std::vector<int64_t> cellOf_;
  std::vector<uint32_t> fill_;
  std::vector<std::pair<int, int>> found_;
  std::vector<int> nearWork_;
};

// Every pair (i < j) of the objects whose centres lie within the sum of
// their reaches on x and y, found by brute force (for tests).
std::vector<std::pair<int, int>> smBroadPhasePairsBruteForce(const SmBroadPhase& grid);
// The same pairs found through the grid (for tests).
std::vector<std::pair<int, int>> smBroadPhasePairs(const SmBroadPhase& grid);
