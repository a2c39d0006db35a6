// Collision records: per object, the nearest whole-object hit of the frame,
// the collision points the engine gave it, and for every point up to three
// contacts of the frame, one per axis that a contact normal points along
// most.
#pragma once

#include <cstdint>

#include "scene/smdbformat.h"
#include "scene/smtypes.h"

// A collision point as the engine gives it.
struct SmCollisionPoint {
  uint32_t flags;      // bit 0: depth along the face's dominant axis
  double position[3];  // model space
  float low;           // lower bound of the depth band (negative: reach ahead)
  float high;          // upper bound
  void* owner;         // the engine's object; never interpreted here
};

struct SmCollisionEntry;

// One stored hit.
struct SmHitData {
  SmHandle own;    // 0: empty slot; a contact passed down from a hit is negated
  SmHandle other;
  double point[3];  // world space
  SmCollisionEntry* entry;  // the point's entry; null for whole-object hits
  float distance;   // crossing parameter, or the depth of a point contact
  double normal[3];  // world space
  const SmFace* face;
};

struct SmCollisionEntry {
  SmCollisionPoint point;
  int32_t contactFrame;  // frame of the contacts in the slots; -1 after a pass-down
  SmHitData slots[3];    // contacts whose normals lie most along x, y, z
};

struct SmCollisionRecord {
  int32_t contactFrame;  // -1 when made, else the last frame with a point contact
  uint16_t pointCount;
  SmHitData hit;
  int32_t hitFrame;  // last frame in which hit data was stored; 0 when made
  float extent;      // largest |position| + |low| over the points
  SmCollisionEntry* Entries() { return reinterpret_cast<SmCollisionEntry*>(this + 1); }
  const SmCollisionEntry* Entries() const {
    return reinterpret_cast<const SmCollisionEntry*>(this + 1);
  }
};

// The handle as it is stored in a passed-down contact.
inline SmHandle smNegateHandle(SmHandle h) { return SmHandle(0u - h); }
// A slot found by the point's own test holds a handle that reads as above 0.
inline bool smSlotIsOwn(const SmHitData& d) { return int32_t(d.own) > 0; }

// Most new points that one merge takes into a record that already exists.
constexpr int SM_MAX_MERGED_POINTS = 50;

// Releases a record: inside a frame it waits on the release queue (its
// entries handed to the free-collision hook by the next flush), else that
// is done at once.
void smReleaseCollisionRecord(SmCollisionRecord* record);
// Empties both deferred queues (the collision pass and shut-down call it).
void smFlushCollisionReleases();
// max |p * m| + |low| over the record's points; 0 without points.
double smCollisionPointsExtent(const SmCollisionRecord* record, const SmMatrix* m);
