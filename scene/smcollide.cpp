// The collision pass: pair records in a table keyed on both handles (with
// each handle's records chained newest first), the sweep over the sorted
// list of live objects, the descent into hierarchies, and segment
// probes that test themselves against static objects as they move.
#include "scene/smcollide_internal.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <functional>
#include <iterator>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/debug.h"
#include "scene/smcollide_grid.h"
#include "scene/smflattable.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

// The pair records by both handles (those of segment probes only while a
// probe holds many, see smLookupCollisionPair); each object holds the heads
// of its own two chains. The table grows with the records it holds.
SmFlatTable<SmCollisionPair*> gPairs;
int gPairCount;
int gPairsUsed;

// The pair records live in blocks, made in the order the pass first meets
// the pairs, so that a pass, which meets them in much the same order each
// frame, reads them mostly in the order they lie in memory. A freed record
// goes on a list and is the next one given out.
class PairPool {
 public:
  SmCollisionPair* Make() {
    if (free_.empty()) {
      try {
        free_.reserve((blocks_.size() + 1) * kBlock);
        blocks_.push_back(std::unique_ptr<SmCollisionPair[]>(new SmCollisionPair[kBlock]));
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      SmCollisionPair* block = blocks_.back().get();
      for (size_t i = kBlock; i-- > 0;) free_.push_back(block + i);
    }
    SmCollisionPair* p = free_.back();
    free_.pop_back();
    *p = SmCollisionPair{};
    // The record the next call gives out is asked for now (a hint only).
    if (!free_.empty()) {
      const char* at = reinterpret_cast<const char*>(free_.back());
      for (size_t line = 0; line < sizeof(SmCollisionPair); line += 64) __builtin_prefetch(at + line, 1);
    }
    return p;
  }
  // Room for the freed record is kept by Make.
  void Free(SmCollisionPair* p) { free_.push_back(p); }
  void Clear() {
    blocks_.clear();
    free_.clear();
    free_.shrink_to_fit();
  }

 private:
  static constexpr size_t kBlock = 256;
  std::vector<std::unique_ptr<SmCollisionPair[]>> blocks_;
  std::vector<SmCollisionPair*> free_;
};
PairPool gPool;

// While a pair test runs, released records are unlinked at once but freed
// only when the outermost test is done, so no caller is left holding a
// freed record.
int gBusy;
std::vector<SmCollisionPair*> gDeadPairs;

std::vector<CSmSegment*> gSegments;

// The static objects a probe's search looks at (collidable, not moving, not
// out of the pass), in list order from the head, as the last pass found
// them, with the place of each start-index entry among them; good while no
// static object has changed since (smStaticChanges).
struct StaticEntry {
  CSmObject* object;
  SmHandle handle;
};
std::vector<StaticEntry> gStatics;
std::vector<size_t> gIndexStatics;  // statics before each start-index entry
uint64_t gStaticsAt = ~uint64_t(0);
// Segment moves that searched the list for static objects anew.
int64_t gSegmentPlaces;

uint64_t pairKey(SmHandle s, SmHandle l) { return (uint64_t(s) << 32) | uint64_t(l); }

bool hasPoints(const CSmObject* o) { return o->collision && o->collision->pointCount > 0; }
bool hasGeometry(CSmObject* o) { return smObjCollisionGeometry(o) != nullptr; }

// The test a top-level object gets against faces: probe, mover, or none of
// its own (attached and static objects).
uint32_t centreKind(const CSmObject* o) {
  if (!o->IsMoving() || o->IsAttached()) return SM_SIDE_DESCEND;
  return (o->flags & SMOBJ_PROBE) ? SM_SIDE_SEGMENT : SM_SIDE_MOVER;
}

constexpr uint32_t kKindBits = SMOBJ_KIND_BITS | SMOBJ_PROBE;

void chooseKinds(SmCollisionPair* p, CSmObject* S, CSmObject* L) {
  smInitPairSide(&p->sideA);
  smInitPairSide(&p->sideB);
  p->smallerKind = S->flags & kKindBits;
  p->largerKind = L->flags & kKindBits;
  const uint32_t out = SMOBJ_NO_COLLIDE_PASS | SMOBJ_NOT_COLLIDABLE;
  if ((S->flags | L->flags) & out) return;
  // Without the other's faces a side tests nothing, whatever its object
  // carries (its collision record is then not read).
  if (hasGeometry(L))
    p->sideA.kind = hasPoints(S) ? SM_SIDE_POINTS : centreKind(S);
  else
    p->sideA.kind = SM_SIDE_NONE;
  if (hasGeometry(S))
    p->sideB.kind = hasPoints(L) ? SM_SIDE_POINTS : centreKind(L);
  else
    p->sideB.kind = SM_SIDE_NONE;
}

bool runSide(SmCollisionPair* p, SmPairSide* side, CSmObject* tested, CSmObject* target) {
  switch (side->kind) {
    case SM_SIDE_NONE: return false;
    case SM_SIDE_DESCEND: return true;
    case SM_SIDE_MOVER: return smTestMoverVsGeometry(p, side, tested, target);
    case SM_SIDE_POINTS: return smTestPointsVsGeometry(p, side, tested, target);
    case SM_SIDE_SEGMENT: return smTestSegmentVsGeometry(p, side, tested, target);
    default: return false;
  }
}

// The side test of tested against target's faces in their pair record.
bool sideTest(SmCollisionPair* p, CSmObject* tested, CSmObject* target) {
  if (tested->handle == p->smaller) return runSide(p, &p->sideA, tested, target);
  return runSide(p, &p->sideB, tested, target);
}

uint32_t sideKind(const SmCollisionPair* p, const CSmObject* tested) {
  return tested->handle == p->smaller ? p->sideA.kind : p->sideB.kind;
}

// The segment of a probe whose records are listed in it (while it holds
// few, chainOnly below), or null.
CSmSegment* listedSegment(const CSmObject* o) {
  if (!(o->flags & SMOBJ_PROBE) || o->pairsHashed || !o->userData) return nullptr;
  auto* seg = static_cast<CSmSegment*>(o->userData);
  return seg->handle == o->handle ? seg : nullptr;
}

void listRecord(CSmObject* probe, SmCollisionPair* p, SmHandle other, bool probeSmaller) {
  CSmSegment* seg = listedSegment(probe);
  if (!seg) return;
  if (seg->pairRefCount < CSmSegment::kPairRefs)
    seg->pairRefs[seg->pairRefCount++] = {p, other, probeSmaller};
  else
    seg->pairRefCount = CSmSegment::kPairRefs + 1;  // not all listed: the chains are walked
}

void unlistRecord(CSmObject* probe, const SmCollisionPair* p) {
  CSmSegment* seg = listedSegment(probe);
  if (!seg || seg->pairRefCount > CSmSegment::kPairRefs) return;
  for (int i = seg->pairRefCount; i-- > 0;) {
    if (seg->pairRefs[i].pair != p) continue;
    for (int j = i + 1; j < seg->pairRefCount; ++j) seg->pairRefs[j - 1] = seg->pairRefs[j];
    --seg->pairRefCount;
    return;
  }
}

// The segment whose list holds every record of the probe, or null.
CSmSegment* fullyListed(const CSmObject* o) {
  CSmSegment* seg = listedSegment(o);
  return seg && seg->pairRefCount == o->pairRecords ? seg : nullptr;
}

// Links a new record at the head of both its objects' chains.
void linkChains(SmCollisionPair* p, CSmObject* S, CSmObject* L) {
  if (S->flags & SMOBJ_PROBE) listRecord(S, p, L->handle, true);
  if (L->flags & SMOBJ_PROBE) listRecord(L, p, S->handle, false);
  p->nextOfSmaller = S->pairsAsSmaller;
  p->prevOfSmaller = nullptr;
  if (S->pairsAsSmaller) S->pairsAsSmaller->prevOfSmaller = p;
  S->pairsAsSmaller = p;
  p->nextOfLarger = L->pairsAsLarger;
  p->prevOfLarger = nullptr;
  if (L->pairsAsLarger) L->pairsAsLarger->prevOfLarger = p;
  L->pairsAsLarger = p;
  if (S->flags & SMOBJ_PROBE) ++S->pairRecords;
  if (L->flags & SMOBJ_PROBE) ++L->pairRecords;
}

// A probe that has no record left starts again with its records found
// through its chains alone.
void forgetOne(CSmObject* o) {
  if (!o || --o->pairRecords != 0) return;
  o->pairsHashed = false;
  if (CSmSegment* seg = listedSegment(o)) seg->pairRefCount = 0;
}

// Unlinks a record from both chains. An object is looked up only where the
// record heads its chain or the object is a probe (whose records are
// counted), so that letting go of a probe's records does not read the
// objects it met.
void unlinkChains(SmCollisionPair* p) {
  if (p->nextOfSmaller) p->nextOfSmaller->prevOfSmaller = p->prevOfSmaller;
  if (p->prevOfSmaller) {
    p->prevOfSmaller->nextOfSmaller = p->nextOfSmaller;
  } else if (CSmObject* S = smResolve(p->smaller)) {
    S->pairsAsSmaller = p->nextOfSmaller;
  }
  if (p->nextOfLarger) p->nextOfLarger->prevOfLarger = p->prevOfLarger;
  if (p->prevOfLarger) {
    p->prevOfLarger->nextOfLarger = p->nextOfLarger;
  } else if (CSmObject* L = smResolve(p->larger)) {
    L->pairsAsLarger = p->nextOfLarger;
  }
  if (p->smallerKind & SMOBJ_PROBE) {
    CSmObject* S = smResolve(p->smaller);
    if (S) unlistRecord(S, p);
    forgetOne(S);
  }
  if (p->largerKind & SMOBJ_PROBE) {
    CSmObject* L = smResolve(p->larger);
    if (L) unlistRecord(L, p);
    forgetOne(L);
  }
}

void freeDeadPairs() {
  std::vector<SmCollisionPair*> dead;
  dead.swap(gDeadPairs);
  for (SmCollisionPair* p : dead) gPool.Free(p);
}

struct BusyScope {
  BusyScope() { ++gBusy; }
  ~BusyScope() {
    if (--gBusy == 0) freeDeadPairs();
  }
};

// Asks for the whole record of a child (a part's tests read most of it)
// while the child before it is tested (hints only).
void prefetchChild(const CSmObject* c) {
  const char* at = reinterpret_cast<const char*>(c);
  for (size_t line = 0; line < sizeof(CSmAttachedObject); line += 64) __builtin_prefetch(at + line);
}

// Asks for what a visit of an object reads beyond its record: its child
// block and its collision record (hints only).
void prefetchAround(const CSmObject* o) {
  if (o->children) __builtin_prefetch(o->children);
  if (o->collision) __builtin_prefetch(o->collision);
}

// Direct children on the two lists of the child block: those with
// collision points (chained through prev) and the collidable ones
// (chained through next). Children out of collision are never visited.
template <typename F>
void forPointChildren(CSmObject* o, F f) {
  if (!o->children || (o->flags & SMOBJ_NO_COLLIDE_PASS)) return;
  for (CSmObject* c = o->children->firstWithPoints; c;) {
    CSmObject* next = c->prev;
    if (next) prefetchChild(next);
    prefetchAround(c);
    if (!(c->flags & SMOBJ_NO_COLLIDE_PASS)) f(c);
    c = next;
  }
}

template <typename F>
void forCollidableChildren(CSmObject* o, F f) {
  if (!o->children || (o->flags & SMOBJ_NO_COLLIDE_PASS)) return;
  for (CSmObject* c = o->children->firstCollidable; c;) {
    CSmObject* next = c->next;
    if (next) prefetchChild(next);
    prefetchAround(c);
    if (!(c->flags & SMOBJ_NO_COLLIDE_PASS)) f(c);
    c = next;
  }
}

void descendOneWay(CSmObject* x, CSmObject* d) {
  SmCollisionPair* p = smLookupCollisionPair(x, d);
  if (!p) return;
  sideTest(p, x, d);
  forCollidableChildren(d, [&](CSmObject* c) {
    if (smPairMayMeet(x, c)) descendOneWay(x, c);
  });
}

void descendTwoWay(CSmObject* x, CSmObject* d) {
  SmCollisionPair* p = smLookupCollisionPair(x, d);
  if (!p) return;
  sideTest(p, x, d);
  const bool back = sideTest(p, d, x);
  forCollidableChildren(d, [&](CSmObject* c) {
    if (!smPairMayMeet(x, c)) return;
    if (back)
      descendTwoWay(x, c);
    else
      descendOneWay(x, c);
  });
}

void descendPoints(CSmObject* x, CSmObject* d) {
  SmCollisionPair* p = smLookupCollisionPair(x, d);
  if (!p || !sideTest(p, d, x)) return;
  forPointChildren(d, [&](CSmObject* c) {
    if (smPairMayMeet(x, c)) descendPoints(x, c);
  });
}

void testCrossPair(CSmObject* e, CSmObject* pc) {
  SmCollisionPair* p = smLookupCollisionPair(e, pc);
  if (!p || sideKind(p, pc) == SM_SIDE_NONE || !sideTest(p, pc, e)) return;
  forPointChildren(pc, [&](CSmObject* p2) {
    if (!smPairMayMeet(p2, e)) return;
    descendPoints(e, p2);
    forCollidableChildren(e, [&](CSmObject* g) {
      if (smPairMayMeet(g, pc)) testCrossPair(g, p2);
    });
  });
}

void testPairBody(CSmObject* a, CSmObject* b, bool topLevel);

void testDescendantPair(CSmObject* d, CSmObject* e) { testPairBody(d, e, false); }

// One object's view of the pair: the other's descendants against it.
void viewFrom(CSmObject* x, CSmObject* other, bool otherHitsX, bool topLevel) {
  if (other->flags & SMOBJ_NO_COLLIDE_PASS) return;
  const bool active = hasPoints(x) || (topLevel && x->IsMoving());
  if (active) {
    forCollidableChildren(other, [&](CSmObject* d) {
      if (!smPairMayMeet(x, d)) return;
      if (otherHitsX)
        descendTwoWay(x, d);
      else
        descendOneWay(x, d);
    });
  } else if (otherHitsX) {
    forPointChildren(other, [&](CSmObject* d) {
      if (smPairMayMeet(x, d)) descendPoints(x, d);
    });
  }
}

// The point children of y against the collidable children of x, when x
// itself carries no points.
void crossPairs(CSmObject* x, CSmObject* y) {
  forPointChildren(y, [&](CSmObject* pc) {
    if (!smPairMayMeet(pc, x)) return;
    forCollidableChildren(x, [&](CSmObject* e) {
      if (smPairMayMeet(e, y)) testCrossPair(e, pc);
    });
  });
}

void testPairBody(CSmObject* a, CSmObject* b, bool topLevel) {
  CSmObject* S = a->handle < b->handle ? a : b;
  CSmObject* L = S == a ? b : a;
  prefetchAround(S);
  prefetchAround(L);
  SmCollisionPair* p = smLookupCollisionPair(S, L);
  if (!p) return;
  const bool rA = p->TestSideA();
  const bool rB = p->TestSideB();
  viewFrom(S, L, rB, topLevel);
  viewFrom(L, S, rA, topLevel);

  if ((S->flags | L->flags) & SMOBJ_NO_COLLIDE_PASS) return;
  if (!(S->flags & SMOBJ_HAS_POINTS)) {
    crossPairs(S, L);
  } else if (!(L->flags & SMOBJ_HAS_POINTS)) {
    crossPairs(L, S);
  } else {
    forCollidableChildren(S, [&](CSmObject* d) {
      if (!smPairMayMeet(d, L)) return;
      forCollidableChildren(L, [&](CSmObject* e) {
        if (((d->flags | e->flags) & SMOBJ_HAS_POINTS) && smPairMayMeet(e, S)) testDescendantPair(d, e);
      });
    });
  }
}

// The pair records that hold an object's handle: newest first those where
// it is the smaller handle, then newest first those where it is the larger.
void pairsOf(const CSmObject* o, std::vector<SmCollisionPair*>& out) {
  if (const CSmSegment* seg = fullyListed(o)) {
    for (bool smaller : {true, false})
      for (int i = seg->pairRefCount; i-- > 0;)
        if (seg->pairRefs[i].probeSmaller == smaller) out.push_back(seg->pairRefs[i].pair);
    return;
  }
  for (SmCollisionPair* p = o->pairsAsSmaller; p; p = p->nextOfSmaller) out.push_back(p);
  for (SmCollisionPair* p = o->pairsAsLarger; p; p = p->nextOfLarger) out.push_back(p);
}

// A list of pair records for one caller, whose room is kept for the next
// (a probe moves every tick); a test run from the list may take another.
class PairList {
 public:
  PairList() : pairs(take()) {}
  ~PairList() {
    pairs.clear();
    try {
      spare().push_back(std::move(pairs));
    } catch (const std::bad_alloc&) {
      // The room goes with the list.
    }
  }
  PairList(const PairList&) = delete;
  PairList& operator=(const PairList&) = delete;
  std::vector<SmCollisionPair*> pairs;

 private:
  static std::vector<std::vector<SmCollisionPair*>>& spare() {
    static std::vector<std::vector<SmCollisionPair*>> lists;
    return lists;
  }
  static std::vector<SmCollisionPair*> take() {
    std::vector<std::vector<SmCollisionPair*>>& lists = spare();
    if (lists.empty()) return {};
    std::vector<SmCollisionPair*> v = std::move(lists.back());
    lists.pop_back();
    return v;
  }
};

// Asks for the memory an object's look-up and flags test read (a hint only).
void prefetchObject(SmHandle h) {
  const uint32_t index = h & 0xffffu;
  if (index >= uint32_t(sm.objects.capacity)) return;
  const CSmObject* o = sm.objects.slots[index];
  __builtin_prefetch(o);
  __builtin_prefetch(&o->flags);
}

// A record taken from a list before a test that may have let it go (it
// stays allocated while a test runs).
bool stillLinked(const SmCollisionPair* p) { return !p->released; }

void setProbePose(CSmMovingObject* o, const double s[3], const double e[3]) {
  if (!o->MovedThisFrame()) o->firstMoveStamp = uint32_t(sm.moveCounter);
  o->prevMatrix = o->matrix;
  for (int i = 0; i < 3; ++i) {
    o->prevMatrix.t[i] = s[i];
    o->matrix.t[i] = e[i];
  }
  o->lastMoveStamp = uint32_t(sm.moveCounter++);
  o->distanceMoved = std::sqrt(smDistSquared3(s, e));
  // The probe stands outside the sorted list (it is never live): its key
  // is kept for the distance tests only.
  o->key = smListKey(smLength3(e) - o->GetRadius());
}

}  // namespace

// ---- Pair records -----------------------------------------------------------

bool SmCollisionPair::TestSideA() {
  CSmObject* s = smResolve(smaller);
  CSmObject* l = smResolve(larger);
  return s && l && runSide(this, &sideA, s, l);
}

bool SmCollisionPair::TestSideB() {
  CSmObject* s = smResolve(smaller);
  CSmObject* l = smResolve(larger);
  return s && l && runSide(this, &sideB, l, s);
}

void SmCollisionPair::Release() {
  --gPairCount;
  released = true;
  if (sideA.kind == SM_SIDE_SEGMENT || sideB.kind == SM_SIDE_SEGMENT) {
    // The probe flag of an object never changes once it is made, so the
    // kinds taken when the sides were chosen name the probe.
    for (SmHandle h : {smaller, larger}) {
      if (!((h == smaller ? smallerKind : largerKind) & SMOBJ_PROBE)) continue;
      CSmObject* o = smResolve(h);
      if (o && (o->flags & SMOBJ_PROBE) && o->userData) static_cast<CSmSegment*>(o->userData)->threshold = -1.0;
    }
  }
  if (hashed) gPairs.Erase(pairKey(smaller, larger));
  unlinkChains(this);
  if (gBusy)
    gDeadPairs.push_back(this);
  else
    gPool.Free(this);
}

namespace {

// A segment probe meets few objects (the ground and the parts of the
// aircraft about it): while it holds no more records than this, they are
// found through the probe itself (the list in its segment, else its
// chains), and the table keyed on both handles does not hold them, so that
// a probe made anew every move makes and lets go of its records without
// touching the table.
constexpr int kProbeChainRecords = CSmSegment::kPairRefs;

// Whether the object is a probe whose records are found through it alone.
bool chainOnly(const CSmObject* o) { return (o->flags & SMOBJ_PROBE) && !o->pairsHashed; }

// Puts every record of a probe that has come to hold many into the table.
// False when there is no room for them (then nothing changed).
bool hashProbeRecords(CSmObject* o) {
  try {
    gPairs.Reserve(gPairs.Size() + size_t(o->pairRecords) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto add = [](SmCollisionPair* p) {
    if (p->hashed) return;
    gPairs.Insert(pairKey(p->smaller, p->larger)) = p;
    p->hashed = true;
  };
  for (SmCollisionPair* p = o->pairsAsSmaller; p; p = p->nextOfSmaller) add(p);
  for (SmCollisionPair* p = o->pairsAsLarger; p; p = p->nextOfLarger) add(p);
  if (CSmSegment* seg = listedSegment(o)) seg->pairRefCount = 0;
  o->pairsHashed = true;
  return true;
}

SmCollisionPair* findPair(CSmObject* S, CSmObject* L) {
  // A record of the pair is on both chains: an empty one means none.
  if (!S->pairsAsSmaller || !L->pairsAsLarger) return nullptr;
  for (CSmObject* probe : {S, L}) {
    const CSmSegment* seg = fullyListed(probe);
    if (!seg) continue;
    const bool smaller = probe == S;
    const SmHandle other = smaller ? L->handle : S->handle;
    for (int i = seg->pairRefCount; i-- > 0;)
      if (seg->pairRefs[i].other == other && seg->pairRefs[i].probeSmaller == smaller) return seg->pairRefs[i].pair;
    return nullptr;
  }
  if (chainOnly(S)) {
    for (SmCollisionPair* p = S->pairsAsSmaller; p; p = p->nextOfSmaller)
      if (p->larger == L->handle) return p;
    return nullptr;
  }
  if (chainOnly(L)) {
    for (SmCollisionPair* p = L->pairsAsLarger; p; p = p->nextOfLarger)
      if (p->smaller == S->handle) return p;
    return nullptr;
  }
  SmCollisionPair** found = gPairs.Find(pairKey(S->handle, L->handle));
  return found ? *found : nullptr;
}

}  // namespace

SmCollisionPair* smLookupCollisionPair(CSmObject* a, CSmObject* b) {
  CSmObject* S = a->handle < b->handle ? a : b;
  CSmObject* L = S == a ? b : a;
  if (SmCollisionPair* p = findPair(S, L)) {
    if (p->lastUsed != sm.frameCounter) {
      p->lastUsed = sm.frameCounter;
      ++gPairsUsed;
    }
    if (p->smallerKind != (S->flags & kKindBits) || p->largerKind != (L->flags & kKindBits))
      chooseKinds(p, S, L);
    return p;
  }
  // A probe about to hold many records has them all put into the table (so
  // has one whose segment cannot list them, which a probe always can).
  for (CSmObject* o : {S, L})
    if (chainOnly(o) && (o->pairRecords >= kProbeChainRecords || !listedSegment(o)) && !hashProbeRecords(o)) {
      debug_message("smLookupCollisionPair: no memory for a pair record");
      return nullptr;
    }
  SmCollisionPair* p = gPool.Make();
  if (!p) {
    debug_message("smLookupCollisionPair: no memory for a pair record");
    return nullptr;
  }
  p->smaller = S->handle;
  p->larger = L->handle;
  p->hashed = !chainOnly(S) && !chainOnly(L);
  if (p->hashed) {
    // Room first, so that the record is either in the table and its chains
    // or in none.
    try {
      gPairs.Reserve(gPairs.Size() + 1);
    } catch (const std::bad_alloc&) {
      gPool.Free(p);
      debug_message("smLookupCollisionPair: no memory for a pair record");
      return nullptr;
    }
    gPairs.Insert(pairKey(S->handle, L->handle)) = p;
  }
  linkChains(p, S, L);
  p->lastUsed = sm.frameCounter;
  ++gPairCount;
  ++gPairsUsed;
  chooseKinds(p, S, L);
  return p;
}

void smPurgeCollisionPairs() {
  if (gPairCount > 32 && double(gPairsUsed) < 0.75 * double(gPairCount)) {
    std::vector<SmCollisionPair*> old;
    auto stale = [&](SmCollisionPair* p) {
      if (sm.frameCounter - p->lastUsed > 1) old.push_back(p);
    };
    gPairs.ForEach([&](uint64_t, SmCollisionPair* p) { stale(p); });
    // The records found through a probe's chains alone; one of two such
    // probes (were they ever paired) names it through its smaller handle.
    for (CSmSegment* seg : gSegments) {
      CSmObject* o = seg->Object();
      if (!o || !chainOnly(o)) continue;
      for (SmCollisionPair* p = o->pairsAsSmaller; p; p = p->nextOfSmaller)
        if (!p->hashed) stale(p);
      for (SmCollisionPair* p = o->pairsAsLarger; p; p = p->nextOfLarger) {
        if (p->hashed) continue;
        const CSmObject* other = smResolve(p->smaller);
        if (!other || !chainOnly(other)) stale(p);
      }
    }
    for (SmCollisionPair* p : old) p->Release();
    gPairs.Fit();
  }
  gPairsUsed = 0;
}

void smDropCollisionPairsOf(CSmObject* o) {
  if (!o || (!o->pairsAsSmaller && !o->pairsAsLarger)) return;
  PairList list;
  pairsOf(o, list.pairs);
  for (SmCollisionPair* p : list.pairs) p->Release();
}

extern "C" void smDropCollisionPairs(SmHandle h) {
  if (!h) return;
  smDropCollisionPairsOf(smResolve(h));
}

bool smPairMayMeet(CSmObject* x, CSmObject* y) {
  const double* xt = x->GetMatrix()->t;
  const double* yt = y->GetMatrix()->t;
  const double d2 = smDistSquared3(xt, yt);
  const double reach = x->GetRadius() + y->GetRadius();
  if (d2 > reach * reach) return false;
  // Objects of radius 0.5 that both carry 0x100 never collide with each other.
  if (x->radius == 0.5f && y->radius == 0.5f && (x->flags & y->flags & 0x100u)) return false;
  const double r = double(x->radius) + double(y->radius);
  const double s = r * r;
  if (d2 < s) return true;
  double swept;
  if (y->IsMoving()) {
    double at[3];
    swept = smClosestApproachSquared3D(x->GetPrevMatrix()->t, xt, y->GetPrevMatrix()->t, yt, at);
  } else {
    swept = smDistToSegmentSquared3D(x->GetPrevMatrix()->t, xt, yt);
  }
  return swept < s;
}

void smTestCollisionPair(CSmObject* a, CSmObject* b) {
  if (!a || !b || a == b) return;
  if ((a->flags | b->flags) & SMOBJ_ASK_COLLIDE) {
    const int answer = sm.hooks.collide ? sm.hooks.collide(a->handle, b->handle) : 0;
    if (answer == 2) return;
  }
  BusyScope busy;
  testPairBody(a, b, true);
}

// ---- The pass ---------------------------------------------------------------

namespace {

// One pass's view of the live list: the collidable objects in list order
// with the broad-phase grid over them, and for each the order in which it
// was remembered as a moving object (-1 while not).
struct PassObjects {
  std::vector<CSmObject*> objects;
  std::vector<int> remembered;
  std::vector<float> rememberedKey;
  SmBroadPhase grid;
  std::vector<int> near;
  std::vector<int> order;
  size_t cursor = 0;

  // The object's place in the pass, or -1 when it was not there at the
  // start (made live or collidable by a hook during the pass). The sweep
  // meets the objects in the order they were taken, so the search starts
  // after the last one found.
  int IndexOf(CSmObject* o) {
    for (size_t k = cursor; k < objects.size(); ++k) {
      if (objects[k] == o && grid.At(int(k)).handle == o->handle) {
        cursor = k + 1;
        return int(k);
      }
    }
    return -1;
  }
  CSmObject* Alive(int k) const {
    CSmObject* o = objects[size_t(k)];
    return smResolve(grid.At(k).handle) == o ? o : nullptr;
  }
};

PassObjects gPass;

}  // namespace

void smRunCollisionPass() {
  smPurgeCollisionPairs();
  smFlushCollisionReleases();
  if (!sm.head || !sm.tail) return;

  const uint32_t usable = SMOBJ_COLLIDABLE | SMOBJ_NO_COLLIDE_PASS;

  // One walk counts the live objects (every sqrt(n) + 1-th goes into the
  // start index), finds the largest radius anew every 512 frames, and
  // takes the collidable objects into the broad phase.
  const bool rescan = sm.frameCounter % 512 == 0;
  double largest = 0.0, allowance = 0.0;
  int live = 0;
  PassObjects& pass = gPass;
  pass.objects.clear();
  for (CSmObject* o = sm.head->next; o != sm.tail; o = o->next) {
    ++live;
    if (rescan) {
      largest = std::max(largest, double(o->radius));
      const double part = smLength3(o->matrix.t) - double(o->key) - double(o->radius);
      if (std::isfinite(part)) allowance = std::max(allowance, part);
    }
    if ((o->flags & usable) == SMOBJ_COLLIDABLE) pass.objects.push_back(o);
  }
  if (rescan) {
    sm.largestRadius = largest;
    smSetMoveAllowance(allowance);
  }
  const int every = int(std::sqrt(double(live)) + 1.0);
  if (sm.startIndex) sm.startIndex->clear();
  pass.grid.Build(pass.objects);
  pass.remembered.assign(pass.objects.size(), -1);
  pass.rememberedKey.assign(pass.objects.size(), 0.0f);
  pass.cursor = 0;

  // Every moving object met so far is remembered, in the order it was met;
  // a static object after it in the list looks at them from the most
  // recent back. The set grows with the movers and keeps its room from
  // pass to pass.
  int remembered = 0;
  // The same set by handle, for static objects that joined during the pass.
  struct Remembered {
    SmHandle handle;
    float key;
  };
  static std::vector<Remembered> movers;
  movers.clear();

  auto candidate = [](CSmObject* m, CSmObject* n) {
    if (smPairMayMeet(m, n)) smTestCollisionPair(m, n);
  };
  std::vector<int>& order = pass.order;

  const uint64_t staticsAt = smStaticChanges();
  gStatics.clear();
  gIndexStatics.clear();
  constexpr uint32_t kStaticBits = SMOBJ_COLLIDABLE | SMOBJ_NO_COLLIDE_PASS | SMOBJ_MOVING;
  double prevKey = 1e30;
  int position = 0;
  for (CSmObject* o = sm.head->next; o && o != sm.tail; ++position) {
    if (position % every == 0 && sm.startIndex) {
      sm.startIndex->push_back({o->handle, double(o->key)});
      gIndexStatics.push_back(gStatics.size());
    }
    if ((o->flags & kStaticBits) == SMOBJ_COLLIDABLE) gStatics.push_back({o, o->handle});
    // A hook may delete the object swept: the sweep then carries on with
    // the object after it (kept up to date through further deletions).
    smSweepNext = o->next;
    // The next object of the sweep, read from memory while this one is
    // tested (a hint only: the object may yet be deleted by a hook).
    if (CSmObject* n = o->next) {
      const char* at = reinterpret_cast<const char*>(n);
      for (size_t line = 0; line < sizeof(CSmMovingObject); line += 64) __builtin_prefetch(at + line);
    }
    const double key = double(o->key);
    const SmHandle h = o->handle;
    if ((o->flags & usable) == SMOBJ_COLLIDABLE) {
      const int self = pass.IndexOf(o);
      const double* t = o->GetMatrix()->t;
      if (o->IsMoving()) {
        // Every collidable object before this one in the list whose key
        // lies below the reach, nearest in the list first.
        const double reach = double(o->key) + 2.0 * o->GetRadius();
        if (reach > prevKey) {
          if (self >= 0) {
            pass.near.clear();
            pass.grid.NearOf(self, t[0], t[1], o->GetRadius(), &pass.near);
            order.clear();
            for (int k : pass.near)
              if (k < self) order.push_back(k);
            std::sort(order.begin(), order.end(), std::greater<int>());
            for (int k : order) {
              CSmObject* p = pass.Alive(k);
              if (!p || !(double(p->key) < reach)) continue;
              if ((p->flags & usable) == SMOBJ_COLLIDABLE) candidate(o, p);
              if (smResolve(h) != o) break;
            }
          } else {
            for (CSmObject* p = o->prev; p && p != sm.head && double(p->key) < reach;) {
              CSmObject* before = p->prev;
              if ((p->flags & usable) == SMOBJ_COLLIDABLE) candidate(o, p);
              if (smResolve(h) != o) break;
              p = before;
            }
          }
        }
        if (smResolve(h) != o) {
          o = smSweepNext;
          prevKey = key;
          continue;
        }
        if (self >= 0) {
          pass.remembered[size_t(self)] = remembered;
          pass.rememberedKey[size_t(self)] = o->key;
        }
        movers.push_back({h, o->key});
        ++remembered;
      } else if (self < 0) {
        const double reach = double(o->key) + 2.0 * double(o->radius);
        if (reach > prevKey) {
          for (int k = remembered - 1; k >= 0; --k) {
            const Remembered& r = movers[size_t(k)];
            if (!(double(r.key) < reach)) break;
            if (CSmObject* m = smResolve(r.handle)) candidate(m, o);
            if (smResolve(h) != o) break;
          }
        }
      } else {
        // The remembered moving objects whose key lies below the reach,
        // most recent first.
        const double reach = double(o->key) + 2.0 * double(o->radius);
        if (reach > prevKey && pass.grid.CoversAll(t[0], t[1], o->GetRadius())) {
          // An object as wide as the field (the ground): every remembered
          // mover, most recent first, as far as the first whose key is not
          // below the reach (those remembered before it have larger keys).
          for (int k = remembered - 1; k >= 0; --k) {
            const Remembered& r = movers[size_t(k)];
            if (!(double(r.key) < reach)) break;
            if (CSmObject* m = smResolve(r.handle)) candidate(m, o);
            if (smResolve(h) != o) break;
          }
        } else if (reach > prevKey) {
          pass.near.clear();
          pass.grid.NearOf(self, t[0], t[1], o->GetRadius(), &pass.near);
          order.clear();
          for (int k : pass.near) {
            const int r = pass.remembered[size_t(k)];
            if (r >= 0 && double(pass.rememberedKey[size_t(k)]) < reach)
              order.push_back(k);
          }
          std::sort(order.begin(), order.end(),
                    [&](int a, int b) { return pass.remembered[size_t(a)] > pass.remembered[size_t(b)]; });
          for (int k : order) {
            if (CSmObject* m = pass.Alive(k)) candidate(m, o);
            if (smResolve(h) != o) break;
          }
        }
      }
    }
    if (smResolve(h) != o) {
      o = smSweepNext;
      prevKey = key;
      continue;
    }
    prevKey = double(o->key);
    o = o->next;
  }
  smSweepNext = nullptr;
  gStaticsAt = smStaticChanges() == staticsAt && sm.startIndex ? staticsAt : ~uint64_t(0);

  // Segment probes stand outside the list and the sweep; each is met here
  // only with the moving objects near its segment, found through the broad
  // phase (on the ground plane, within half the segment's extent of its
  // middle). The pair test descends into the collidable parts of a moving
  // object whose motion crossed the probe and so brings their world poses
  // up to date at the end of the frame: the next frame starts them from
  // where this one left them (an aircraft and its own ground probe).
  for (size_t i = 0; i < gSegments.size(); ++i) {
    // The segments a few steps ahead and their probes' objects are read
    // from memory while this one is tested (hints only).
    if (i + 8 < gSegments.size()) __builtin_prefetch(gSegments[i + 8]);
    if (i + 4 < gSegments.size()) prefetchObject(gSegments[i + 4]->handle);
    CSmSegment* seg = gSegments[i];
    CSmMovingObject* probe = seg->Object();
    if (!probe || (probe->flags & usable) != SMOBJ_COLLIDABLE) continue;
    const SmHandle ph = probe->handle;
    const double* a = probe->GetPrevMatrix()->t;
    const double* b = probe->GetMatrix()->t;
    const double half = 0.5 * std::hypot(b[0] - a[0], b[1] - a[1]) + double(probe->radius);
    pass.near.clear();
    pass.grid.Near(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), half, &pass.near);
    order.clear();
    for (int k : pass.near) order.push_back(k);
    std::sort(order.begin(), order.end());
    for (int k : order) {
      CSmObject* m = pass.Alive(k);
      if (!m || !m->IsMoving() || (m->flags & usable) != SMOBJ_COLLIDABLE) continue;
      candidate(probe, m);
      if (smResolve(ph) != probe) break;
    }
  }
  pass.objects.clear();
}

// ---- Segment probes ---------------------------------------------------------

CSmMovingObject* CSmSegment::Object() const {
  CSmObject* o = smResolve(handle);
  return o && (o->flags & SMOBJ_PROBE) ? static_cast<CSmMovingObject*>(o) : nullptr;
}

void CSmSegment::Place(const double s[3], const double e[3], double h) {
  CSmMovingObject* probe = Object();
  if (!probe) return;
  ++gSegmentPlaces;
  for (int i = 0; i < 3; ++i) {
    start[i] = s[i];
    end[i] = e[i];
  }
  setProbePose(probe, s, e);
  const double c[3] = {(s[0] + e[0]) * 0.5, (s[1] + e[1]) * 0.5, (s[2] + e[2]) * 0.5};
  const double reach = h + double(margin);
  const double lower = smLength3(c) - reach;
  const double upper = lower + 2.0 * reach;
  double u = 1e30;
  // A collidable object that does not move: met when the segment touches
  // it, else its gap bounds how far the probe may move unsearched.
  auto meet = [&](CSmObject* o) {
    if ((o->flags & (SMOBJ_COLLIDABLE | SMOBJ_NO_COLLIDE_PASS | SMOBJ_MOVING)) != SMOBJ_COLLIDABLE) return;
    const double v = probe->SweptGap(o);
    if (v < 0)
      smTestCollisionPair(probe, o);
    else
      u = std::min(u, v);
  };
  // Objects whose key lies below the window can still reach into it by up
  // to twice the largest radius: the walk starts early enough for them.
  BusyScope busy;
  const double bound = lower - 2.0 * sm.largestRadius;
  if (gStaticsAt == smStaticChanges() && gIndexStatics.size() == sm.startIndex->size()) {
    // The static objects as the walk below meets them, without the moving
    // ones between: from the start it would take, towards the head.
    size_t last = gStatics.size();
    for (size_t k = 0; k < sm.startIndex->size(); ++k) {
      const SmStartIndexEntry& e = (*sm.startIndex)[k];
      CSmObject* o = smResolve(e.handle);
      if (!o || o->IsAttached() || !o->next) continue;
      if (!(e.key < bound && double(o->key) < bound)) continue;
      const size_t at = gIndexStatics[k];
      if (at < gStatics.size() && gStatics[at].object == o) {
        last = at + 1;
      } else {
        // A moving object: the statics before it hold greater keys.
        const float key = o->key;
        last = size_t(std::partition_point(gStatics.begin(), gStatics.end(),
                                           [key](const StaticEntry& s) { return s.object->key > key; }) -
                      gStatics.begin());
      }
      break;
    }
    for (size_t i = last; i-- > 0;) {
      CSmObject* o = gStatics[i].object;
      if (smResolve(gStatics[i].handle) != o) continue;
      if (!(double(o->key) < upper)) break;
      meet(o);
    }
    u = std::min(u, double(margin));
    threshold = u * u;
    return;
  }
  for (CSmObject* o = smWalkStart(lower, 2.0 * sm.largestRadius); o && o != sm.head;) {
    CSmObject* before = o->prev;
    if (o != sm.tail) {
      if (!(double(o->key) < upper)) break;
      meet(o);
    }
    o = before;
  }
  u = std::min(u, double(margin));
  threshold = u * u;
}

// Making or letting go of a probe changes the static objects' count but not
// the static objects: when the list the last pass found was current before,
// it is taken as current again afterwards.
namespace {
struct KeepStatics {
  const bool keep = gStaticsAt == smStaticChanges();
  ~KeepStatics() {
    if (keep) gStaticsAt = smStaticChanges();
  }
};
}  // namespace

extern "C" CSmSegment* smNewSegment(void) {
  // The probe's object is made as a static object of the list and leaves
  // the list at once: the static objects the last pass found are still all
  // there are, so the probes keep using them.
  const KeepStatics keepStatics;
  SmMatrix m;
  smTranslate(1000000.0, 1000000.0, 1000000.0, &m);
  const SmHandle h = smNewObjRaw(&m);
  if (!h || h == 0xffffffffu) return nullptr;
  CSmMovingObject* o = smMakeObjDynamic(h);
  auto* seg = new (std::nothrow) CSmSegment{};
  if (!o || !seg) {
    delete seg;
    smDeleteObj(h);
    debug_message("smNewSegment: no room for a segment");
    return nullptr;
  }
  // The probe is not live: it stays out of the sorted list, so no walk over
  // the list (sphere queries, the collision pass, other probes, the channel
  // cull) meets it. It finds the static objects near it itself as it moves.
  smUnlinkFromList(o);
  o->MoveMatrix(&m);
  o->flags |= SMOBJ_PROBE;
  o->userData = seg;
  seg->threshold = 0.0;
  seg->handle = h;
  seg->margin = 0.0f;
  seg->pairRefCount = 0;
  for (int i = 0; i < 3; ++i) seg->start[i] = seg->end[i] = m.t[i];
  gSegments.push_back(seg);
  return seg;
}

extern "C" int smDeleteSegment(CSmSegment* segment) {
  if (!segment) return 0;
  // Searched from the newest: a probe made anew every move is let go soon
  // after it was made.
  auto found = std::find(gSegments.rbegin(), gSegments.rend(), segment);
  if (found == gSegments.rend()) {
    debug_message("smDeleteSegment: not a segment of this scene");
    return 0;
  }
  gSegments.erase(std::next(found).base());
  // The probe's object stands outside the list: letting it go changes no
  // static object.
  const KeepStatics keepStatics;
  if (CSmMovingObject* o = segment->Object()) {
    o->userData = nullptr;
    smDeleteObj(segment->handle);
  }
  delete segment;
  return 1;
}

extern "C" void smResetSegment(CSmSegment* segment) {
  if (!segment) return;
  // Letting go of the records returns the probe to the records a new one
  // holds (none, found through its own list); the ends far away, the free
  // movement and the margin at 0 make the next move search as a new
  // probe's first one does.
  if (CSmMovingObject* o = segment->Object()) smDropCollisionPairsOf(o);
  segment->threshold = 0.0;
  segment->margin = 0.0f;
  for (int i = 0; i < 3; ++i) segment->start[i] = segment->end[i] = 1000000.0;
}

extern "C" SmHitData* smSetSegment(CSmSegment* segment, const double start[3], const double end[3]) {
  if (!segment) return nullptr;
  CSmMovingObject* probe = segment->Object();
  if (!probe) return nullptr;
  const double h = 0.5 * std::sqrt(smDistSquared3(start, end));
  if (h == 0.0) return nullptr;
  // A record stamped with an impossible frame reads as not hit in this one.
  if (probe->collision) probe->collision->hitFrame = INT32_MIN;
  const double m = std::max(smDistSquared3(start, segment->start), smDistSquared3(end, segment->end));
  if (m > segment->threshold) {
    if (m > double(segment->margin) * double(segment->margin)) {
      double grown = 1.1 * std::sqrt(m);
      segment->margin = float(grown > 512.0 ? 512.0 : grown);
    }
    segment->Place(start, end, h);
  } else {
    for (int i = 0; i < 3; ++i) {
      segment->start[i] = start[i];
      segment->end[i] = end[i];
    }
    setProbePose(probe, start, end);
    BusyScope busy;
    PairList list;
    std::vector<SmCollisionPair*>& pairs = list.pairs;
    pairsOf(probe, pairs);
    // The objects met and the records beside each in its chains (which a
    // record let go of is unlinked from) are read from memory side by side,
    // not one by one.
    for (SmCollisionPair* p : pairs) {
      prefetchObject(p->smaller == probe->handle ? p->larger : p->smaller);
      for (const SmCollisionPair* q : {p->prevOfSmaller, p->nextOfSmaller, p->prevOfLarger, p->nextOfLarger})
        if (q) __builtin_prefetch(q, 1);
    }
    for (SmCollisionPair* p : pairs) {
      if (!stillLinked(p)) continue;
      CSmObject* other = smResolve(p->smaller == probe->handle ? p->larger : p->smaller);
      if (!other) continue;
      if (other->IsMoving())
        p->Release();
      else if (probe->SweptGap(other) < 0)
        smTestCollisionPair(probe, other);
    }
  }
  probe = segment->Object();
  if (probe && probe->collision && probe->collision->hitFrame == sm.frameCounter) return &probe->collision->hit;
  return nullptr;
}

// ---- Shut-down and counters -------------------------------------------------

void smFreeCollisionState() {
  gPairs.Clear();
  freeDeadPairs();
  gPool.Clear();
  gPairCount = gPairsUsed = 0;
  for (CSmSegment* s : gSegments) delete s;
  gSegments.clear();
  gStatics.clear();
  gIndexStatics.clear();
  gStaticsAt = ~uint64_t(0);
}

int smCollisionPairCount() { return gPairCount; }
int smCollisionPairsUsed() { return gPairsUsed; }
int smSegmentCount() { return int(gSegments.size()); }
int64_t smSegmentPlaces() { return gSegmentPlaces; }
