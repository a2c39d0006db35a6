// Segment probes: line segments that game code moves freely and tests at
// once against the static objects near them. The per-frame collision pass
// over pairs of live objects and its pair records are the scene manager's
// own (smcollide_internal.h).
#pragma once

#include <cstdint>

#include "scene/smcollrec.h"
#include "scene/smtypes.h"

class CSmMovingObject;
struct SmCollisionPair;

// A line segment that game code moves freely; each move is tested at once
// against the static objects near it.
class KORVEL_API CSmSegment {
 public:
  // Stores the ends, moves the probe object and looks for static objects
  // within the search margin; h is half the segment's length.
  void Place(const double s[3], const double e[3], double h);
  // The probe object; null when it is gone.
  CSmMovingObject* Object() const;

  double threshold;  // squared free movement; -1 when its pairs were dropped
  SmHandle handle;   // the probe object
  float margin;
  double start[3];
  double end[3];

  // The probe's pair records while it holds few (see smcollide.cpp), in the
  // order they were made, each with the other object's handle and whether
  // the probe holds the smaller handle of the two: read side by side where
  // a walk along the records' chains would wait on each record in turn.
  struct PairRef {
    SmCollisionPair* pair;
    SmHandle other;
    bool probeSmaller;
  };
  static constexpr int kPairRefs = 32;
  PairRef pairRefs[kPairRefs];
  int pairRefCount;
};

extern "C" {
KORVEL_API CSmSegment* smNewSegment(void);
KORVEL_API int smDeleteSegment(CSmSegment* segment);
// Makes a segment forget its records and where it was, so that its next
// move tests it as a new segment's first move would.
KORVEL_API void smResetSegment(CSmSegment* segment);
// Moves a segment and returns the hit data of its nearest hit of this move
// (valid until the next call), or null.
KORVEL_API SmHitData* smSetSegment(CSmSegment* segment, const double start[3], const double end[3]);
// Releases every pair record that involves the handle.
KORVEL_API void smDropCollisionPairs(SmHandle h);
}
