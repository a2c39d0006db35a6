// Used only inside scene/: the per-frame collision pass over pairs of live
// objects and the pair records that keep each pair's test caches between
// frames.
#pragma once

#include <cstdint>

#include "scene/smcollide.h"
#include "scene/smintersect_internal.h"
#include "scene/smtypes.h"

// One pair of objects ever tested. Side A tests the smaller-handle object
// against the larger one's collision faces, side B the reverse.
// What a look-up reads comes first, in the record's first cache line.
struct SmCollisionPair {
  SmHandle smaller;
  SmHandle larger;
  int lastUsed;            // frame counter of the last frame it was tested
  // The kind bits of both objects when the side kinds were chosen: a kind
  // change (static, moving, attached) makes the record choose again.
  uint32_t smallerKind;
  uint32_t largerKind;
  // Set when the record is let go (it is freed once no pair test runs).
  bool released;
  // Whether the table keyed on both handles holds it. A segment probe's
  // records are found through the probe's own chains instead, while it
  // holds few (see smLookupCollisionPair).
  bool hashed;
  // The records that hold each handle, newest first: those where it is the
  // smaller handle and those where it is the larger one.
  SmCollisionPair* nextOfSmaller;
  SmCollisionPair* prevOfSmaller;
  SmCollisionPair* nextOfLarger;
  SmCollisionPair* prevOfLarger;
  SmPairSide sideA;
  SmPairSide sideB;

  bool TestSideA();
  bool TestSideB();
  // Unlinks and frees the record; a segment probe of the pair re-queries
  // its surroundings on its next move.
  void Release();
};

// The pair record of two objects, made when missing (with its side kinds
// chosen) and marked used in this frame.
SmCollisionPair* smLookupCollisionPair(CSmObject* a, CSmObject* b);
// Releases every pair record that holds the object's handle.
void smDropCollisionPairsOf(CSmObject* o);
// Releases the records not used for more than one frame when more than 32
// exist and fewer than three in four were used in the last frame.
void smPurgeCollisionPairs();
// Tests two top-level objects and their descendants.
void smTestCollisionPair(CSmObject* a, CSmObject* b);
// Whether two objects may have met in this frame (radii and swept motion).
bool smPairMayMeet(CSmObject* x, CSmObject* y);
// Frees every pair record and segment (scene-manager shut-down).
void smFreeCollisionState();

// Counters for tests and measurements.
int smCollisionPairCount();
int smCollisionPairsUsed();
int smSegmentCount();
// Segment moves that searched for static objects anew (since start-up).
int64_t smSegmentPlaces();
