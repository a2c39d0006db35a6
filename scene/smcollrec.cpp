// Collision records of scene objects: whole-object hits, collision points
// and their per-axis contacts, and the deferred release of records.
#include "scene/smcollrec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/debug.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

// Records given up inside a frame. Those of the release queue still own
// their points (the free-collision hook sees each entry); those of the
// plain queue had their entries copied into a newer record.
std::vector<SmCollisionRecord*> gReleaseQueue;
std::vector<SmCollisionRecord*> gPlainQueue;

size_t recordBytes(int points) {
  return sizeof(SmCollisionRecord) + sizeof(SmCollisionEntry) * size_t(points);
}

// Records without points given up, kept for the next ones made: a segment
// probe made anew every move makes one at its first hit and gives it up
// when it goes. Freed at exit.
struct SpareRecords {
  static constexpr size_t kKept = 4096;
  std::vector<SmCollisionRecord*> records;
  ~SpareRecords() {
    for (SmCollisionRecord* r : records) std::free(r);
  }
};
SpareRecords gSpare;

SmCollisionRecord* makeRecord(int points) {
  SmCollisionRecord* r = nullptr;
  if (points == 0 && !gSpare.records.empty()) {
    r = gSpare.records.back();
    gSpare.records.pop_back();
    std::memset(static_cast<void*>(r), 0, recordBytes(0));
  } else {
    r = static_cast<SmCollisionRecord*>(std::calloc(1, recordBytes(points)));
  }
  if (!r) return nullptr;
  r->contactFrame = -1;
  r->pointCount = uint16_t(points);
  return r;
}

void freeRecord(SmCollisionRecord* r) {
  if (r && r->pointCount == 0 && gSpare.records.size() < SpareRecords::kKept) {
    try {
      gSpare.records.push_back(r);
      return;
    } catch (const std::bad_alloc&) {
      // Freed below.
    }
  }
  std::free(r);
}

void freeWithHook(SmCollisionRecord* r) {
  if (sm.hooks.freeCollision) {
    SmCollisionEntry* e = r->Entries();
    for (int i = 0; i < r->pointCount; ++i) sm.hooks.freeCollision(&e[i].point);
  }
  freeRecord(r);
}

bool samePoint(const SmCollisionPoint& a, const SmCollisionPoint& b) {
  return a.flags == b.flags && a.position[0] == b.position[0] && a.position[1] == b.position[1] &&
         a.position[2] == b.position[2] && a.low == b.low && a.high == b.high && a.owner == b.owner;
}

// Which of the three slots a contact normal goes to; ties go to the later axis.
int slotFor(const double n[3]) {
  double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
  if (x > y && x > z) return 0;
  if (y > z) return 1;
  return 2;
}

void storeHit(SmHitData& d, SmHandle own, SmHandle other, const double point[3],
              SmCollisionEntry* entry, double distance, const double normal[3], const SmFace* face) {
  d.own = own;
  d.other = other;
  for (int c = 0; c < 3; ++c) {
    d.point[c] = point[c];
    d.normal[c] = normal[c];
  }
  d.entry = entry;
  d.distance = float(distance);
  d.face = face;
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void smReleaseCollisionRecord(SmCollisionRecord* record) {
  if (!record) return;
  if (sm.inFrame)
    gReleaseQueue.push_back(record);
  else
    freeWithHook(record);
}

void smFlushCollisionReleases() {
  // The lists being freed are swapped out first (a hook may queue more);
  // the room of the outermost flush's lists is kept for the queues, which
  // fill again each frame.
  static std::vector<SmCollisionRecord*> spareRelease, sparePlain;
  static int depth = 0;
  std::vector<SmCollisionRecord*> release, plain;
  if (depth == 0) {
    release.swap(spareRelease);
    plain.swap(sparePlain);
  }
  release.swap(gReleaseQueue);
  plain.swap(gPlainQueue);
  ++depth;
  for (SmCollisionRecord* r : release) freeWithHook(r);
  for (SmCollisionRecord* r : plain) freeRecord(r);
  --depth;
  release.clear();
  plain.clear();
  if (depth == 0) {
    spareRelease.swap(release);
    sparePlain.swap(plain);
  }
}

double smCollisionPointsExtent(const SmCollisionRecord* record, const SmMatrix* m) {
  if (!record) return 0.0;
  double e = 0.0;
  const SmCollisionEntry* entries = record->Entries();
  for (int i = 0; i < record->pointCount; ++i) {
    double p[3];
    smTransformPoint(m, entries[i].point.position, p);
    e = std::fmax(e, smLength3(p) + std::fabs(double(entries[i].point.low)));
  }
  return e;
}

void CSmObject::RecordHit(CSmObject* other, const double point[3], const SmFace* face,
                          const double normal[3], double parameter) {
  if (!collision) {
    collision = makeRecord(0);
    if (!collision) return;
  }
  SmCollisionRecord* r = collision;
  if (r->hitFrame != sm.frameCounter) {
    r->hitFrame = sm.frameCounter;
    if (!(flags & SMOBJ_PROBE) && sm.collisionReports) sm.collisionReports->push_back(handle);
  } else if (!(parameter < double(r->hit.distance))) {
    return;
  }
  storeHit(r->hit, handle, other ? other->handle : 0, point, nullptr, parameter, normal, face);
  if (r->pointCount) RecordPointHits(other, face, normal);
}

void CSmObject::RecordPointHits(CSmObject* other, const SmFace* face, const double normal[3]) {
  SmCollisionRecord* r = collision;
  if (!r || !other || !face) return;
  SmCollisionEntry* entries = r->Entries();
  for (int i = 0; i < r->pointCount; ++i) entries[i].contactFrame = -1;
  // A face without vertices has no plane to measure against.
  if (face->vertexCount == 0 || !face->vertices) return;
  SmMatrix inv = sm.identity, M;
  smInvert(other->GetMatrix(), &inv);
  smCompose(GetMatrix(), &inv, &M);
  const SmMatrix* world = GetMatrix();
  const double n[3] = {face->normal[0], face->normal[1], face->normal[2]};
  const double v0[3] = {face->vertices[0].x, face->vertices[0].y, face->vertices[0].z};
  for (int i = 0;; ++i) {
    // The record may be rebuilt by a hook (the old one freed): read it
    // afresh each time, the loop's bound included.
    r = collision;
    if (!r || i >= r->pointCount) return;
    const SmCollisionPoint& pt = r->Entries()[i].point;
    double P[3];
    smTransformPoint(&M, pt.position, P);
    const double d[3] = {v0[0] - P[0], v0[1] - P[1], v0[2] - P[2]};
    double v = dot3(n, d);
    if (!(v > double(pt.low))) continue;
    double W[3];
    smTransformPoint(world, pt.position, W);
    for (int c = 0; c < 3; ++c) W[c] += v * normal[c];
    SmHitData* slot = RecordPointHit(i, other, W, face, normal, v);
    if (slot) slot->own = smNegateHandle(slot->own);
  }
}

SmHitData* CSmObject::RecordPointHit(int index, CSmObject* other, const double point[3],
                                     const SmFace* face, const double normal[3], double depth) {
  SmCollisionRecord* r = collision;
  if (!r || index < 0 || index >= r->pointCount) return nullptr;
  SmCollisionEntry& e = r->Entries()[index];
  const int k = slotFor(normal);
  SmHitData& slot = e.slots[k];
  if (e.contactFrame == sm.frameCounter) {
    if (slot.own != 0 && !(double(slot.distance) < depth)) return nullptr;
  } else {
    for (SmHitData& s : e.slots) s.own = 0;
    e.contactFrame = sm.frameCounter;
  }
  storeHit(slot, handle, other ? other->handle : 0, point, &e, depth, normal, face);
  if (r->contactFrame != sm.frameCounter) {
    r->contactFrame = sm.frameCounter;
    if (sm.hooks.pointContact) sm.hooks.pointContact(handle, &slot);
    // The hook may have rebuilt or dropped the record (freeing this one
    // outside a frame): the slot is then its copy in the record now held.
    if (collision != r) {
      SmCollisionRecord* now = collision;
      return now && index < now->pointCount ? &now->Entries()[index].slots[k] : nullptr;
    }
  }
  return &slot;
}

void CSmObject::SetCollisionPoints(int count, const SmCollisionPoint* points) {
  if (count < 0 || (count > 0 && !points)) return;
  SmCollisionRecord* old = collision;
  bool keepHit = old && old->hitFrame + 1 == sm.frameCounter;
  int existing = old ? old->pointCount : 0;

  std::vector<const SmCollisionPoint*> added;
  const int room = 65535 - existing;
  const int cap = old ? SM_MAX_MERGED_POINTS : room;
  for (int i = 0; i < count; ++i) {
    bool known = false;
    for (int k = 0; k < existing && !known; ++k) known = samePoint(old->Entries()[k].point, points[i]);
    if (known) continue;
    if (int(added.size()) >= cap || int(added.size()) >= room) {
      debug_message("SetCollisionPoints: object %08x takes no more than %d new points; the rest are dropped",
                    handle, std::min(cap, room));
      break;
    }
    added.push_back(&points[i]);
  }

  int total = existing + int(added.size());
  SmCollisionRecord* r = makeRecord(total);
  if (!r) {
    debug_message("SetCollisionPoints: no memory for %d points", total);
    return;
  }
  if (keepHit) {
    r->hit = old->hit;
    r->hitFrame = old->hitFrame;
  }
  r->extent = old ? old->extent : 0.0f;
  SmCollisionEntry* entries = r->Entries();
  if (existing) {
    // Contacts keep pointing at their own entries, now in the new block.
    const SmCollisionEntry* from = old->Entries();
    for (int i = 0; i < existing; ++i) entries[i] = from[i];
    for (int i = 0; i < existing; ++i)
      for (SmHitData& s : entries[i].slots)
        if (s.entry) s.entry = &entries[i];
  }
  if (old) {
    if (sm.inFrame)
      gPlainQueue.push_back(old);
    else
      freeRecord(old);
  }
  for (size_t i = 0; i < added.size(); ++i) {
    const SmCollisionPoint& p = *added[i];
    r->extent = float(std::fmax(double(r->extent), smLength3(p.position) + std::fabs(double(p.low))));
    SmCollisionEntry& e = entries[existing + int(i)];
    e.point = p;
    e.contactFrame = 0;
  }
  collision = r;
  UpdateRadius(0.0f);
  UpdateCollisionPointsState();
}

void CSmObject::ClearCollisionPoints() {
  SmCollisionRecord* r = collision;
  if (!r) return;
  bool keepHit = r->hitFrame + 1 == sm.frameCounter;
  SmHitData hit = r->hit;
  int32_t hitFrame = r->hitFrame;
  collision = nullptr;
  smReleaseCollisionRecord(r);
  UpdateRadius(0.0f);
  UpdateCollisionPointsState();
  if (keepHit) {
    SmCollisionRecord* h = makeRecord(0);
    if (!h) return;
    h->hit = hit;
    h->hitFrame = hitFrame;
    collision = h;
  }
}

SmHitData* CSmObject::GetPointContact(int index) {
  SmCollisionRecord* r = collision;
  if (!r || index < 0 || index >= r->pointCount) return nullptr;
  if (r->contactFrame + 1 != sm.frameCounter) return nullptr;
  SmCollisionEntry& e = r->Entries()[index];
  if (e.contactFrame + 1 != sm.frameCounter) return nullptr;
  int valid[3], n = 0;
  for (int i = 0; i < 3; ++i)
    if (smSlotIsOwn(e.slots[i])) valid[n++] = i;
  if (n == 2) {
    SmHitData& j = e.slots[valid[0]];
    SmHitData& k = e.slots[valid[1]];
    const double kj[3] = {k.point[0] - j.point[0], k.point[1] - j.point[1], k.point[2] - j.point[2]};
    const double jk[3] = {-kj[0], -kj[1], -kj[2]};
    double a = dot3(kj, k.normal);
    double b = dot3(jk, j.normal);
    if (a > 0 && !(b > 0))
      j.own = 0;
    else if (!(a > 0) && b > 0)
      k.own = 0;
    else if (a > 0 && b > 0) {
      if (j.distance > k.distance)
        j.own = 0;
      else
        k.own = 0;
    }
  }
  return e.slots;
}
