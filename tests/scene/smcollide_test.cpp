// The collision pass, pair records and segment probes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

// The ground of the drop tests: 5 by 4 squares of 10, z = 0, centred on
// the origin.
CSmModel* Ground20() { return BuildModel(Grid(5, 4, 10, -25, -20)); }

std::vector<SmCollisionPoint> FourFeet() {
  return {Point(-1, -1, -0.5, -0.1f, 1), Point(1, -1, -0.5, -0.1f, 1), Point(1, 1, -0.5, -0.1f, 1),
          Point(-1, 1, -0.5, -0.1f, 1)};
}

int gContactHookCalls;
void countContacts(SmHandle, void*) { ++gContactHookCalls; }

}  // namespace

// An object with four feet (extent 1.6) falls onto the ground at (2, 3).
// By hand: the first frame scans all faces (the four nearest planes are at
// 3, 3, 3 and 4.24, so the clearance is 3 - 1.6 and the cache radius 2.64);
// the second stays within the clearance; the third and fourth test only
// the cached faces, the fourth finding the feet 0.05 under the ground;
// the fifth leaves the cache sphere, the centre crosses the ground at
// 0.45 / 0.65 of its motion and the hit is passed down to the feet.
TEST_F(Scene, FourPointObjectDroppedOnGround) {
  struct Step {
    double z;
    bool hit;
    float parameter;
    bool contacts;
    float depth;
    bool passedDown;
  };
  const Step steps[] = {
      {3.0, false, 0, false, 0, false},  {2.0, false, 0, false, 0, false},
      {1.0, false, 0, false, 0, false},  {0.45, false, 0, true, 0.05f, false},
      {-0.2, true, 0.45f / 0.65f, true, 0.7f, true},
  };
  gContactHookCalls = 0;
  sm.hooks.pointContact = countContacts;
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmMovingObject* m = Mover(2, 3, 4, FourFeet());
  ASSERT_FLOAT_EQ(m->radius, 1.6f);
  int contactFrames = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.z);
    const int frame = sm.frameCounter;
    Frame({{m, At(2, 3, s.z)}});
    if (&s == &steps[0]) {
      // The full scan's cache: three faces at plane distance 3 (ties in
      // face order), then the diagonal neighbour at the corner (5, 0).
      SmPairSide& side = smLookupCollisionPair(ground, m)->sideB;
      EXPECT_EQ(side.kind, SM_SIDE_POINTS);
      EXPECT_EQ(side.faces[0], 7);
      EXPECT_EQ(side.faces[1], 12);
      EXPECT_EQ(side.faces[2], 13);
      EXPECT_EQ(side.faces[3], 8);
      EXPECT_NEAR(side.clearance, 3.0 - 1.6, 1e-6);
      EXPECT_NEAR(side.cacheRadius, std::sqrt(18.0) - 1.6, 1e-6);
    }
    const SmHitData* hit = LastHit(m);
    ASSERT_EQ(hit != nullptr, s.hit);
    smStartCollisionQuery();
    const SmHitData* reported = smNextCollisionRecord();
    EXPECT_EQ(reported, hit);
    if (hit) {
      EXPECT_EQ(m->collision->hitFrame, frame);
      EXPECT_EQ(hit->own, m->handle);
      EXPECT_EQ(hit->other, ground->handle);
      EXPECT_NEAR(hit->distance, s.parameter, 1e-6);
      EXPECT_NEAR(hit->point[0], 2.0, 1e-9);
      EXPECT_NEAR(hit->point[1], 3.0, 1e-9);
      EXPECT_NEAR(hit->point[2], 0.0, 1e-9);
      EXPECT_DOUBLE_EQ(hit->normal[2], 1.0);
    }
    if (s.contacts) ++contactFrames;
    const double feet[4][2] = {{1, 2}, {3, 2}, {3, 4}, {1, 4}};
    for (int i = 0; i < 4; ++i) {
      const SmHitData* slots = m->GetPointContact(i);
      ASSERT_EQ(slots != nullptr, s.contacts) << "point " << i;
      if (!slots) continue;
      // Only the z slot: nothing to prune.
      EXPECT_EQ(slots[0].own, 0u);
      EXPECT_EQ(slots[1].own, 0u);
      EXPECT_EQ(slots[2].own, s.passedDown ? smNegateHandle(m->handle) : m->handle);
      EXPECT_NEAR(slots[2].distance, s.depth, 1e-6);
      EXPECT_NEAR(slots[2].point[0], feet[i][0], 1e-9);
      EXPECT_NEAR(slots[2].point[1], feet[i][1], 1e-9);
      EXPECT_NEAR(slots[2].point[2], 0.0, 1e-6);
      EXPECT_DOUBLE_EQ(slots[2].normal[2], 1.0);
    }
  }
  EXPECT_EQ(gContactHookCalls, contactFrames);
  EXPECT_EQ(smCollisionPairCount(), 1);
}

// A probe stays out of the sorted list. A moving object whose motion
// crossed a probe in a frame has its parts' world poses brought up to date
// at the end of that frame, so the next frame starts them from there: the
// pad carried by the root, last read at x = 9, starts the second frame at
// x = 10, where the first frame left the root.
TEST_F(Scene, AProbeCrossingAMoverLeavesItsPartsWhereTheFrameEnded) {
  CSmMovingObject* root = Mover(9, 10, 5);
  SmMatrix at = At(9, 10, 5);
  CSmObject* part = smResolve(smNewObjRaw(&at));
  part->SetModel(BuildModel(Grid(1, 1, 4, -2, -2)));
  const SmHandle partHandle = part->handle;
  root->AttachChild(smMakeObjAttachable(partHandle), true);
  ASSERT_DOUBLE_EQ(smResolve(partHandle)->GetMatrix()->t[0], 9.0);
  CSmSegment* s = smNewSegment();
  ASSERT_NE(s, nullptr);
  smBeginFrame();
  SmMatrix m = At(10, 10, 5);
  root->MoveMatrix(&m);
  const double top[3] = {10, 10, 20}, bottom[3] = {10, 10, -20};
  EXPECT_EQ(smSetSegment(s, top, bottom), nullptr);  // a probe's own search finds static objects only
  smEndFrame();
  for (CSmObject* o = sm.head->next; o != sm.tail; o = o->next) EXPECT_FALSE(o->flags & SMOBJ_PROBE);
  smBeginFrame();
  m = At(11, 10, 5);
  root->MoveMatrix(&m);
  EXPECT_DOUBLE_EQ(smResolve(partHandle)->GetPrevMatrix()->t[0], 10.0);
  EXPECT_DOUBLE_EQ(smResolve(partHandle)->GetMatrix()->t[0], 11.0);
  smEndFrame();
  smDeleteSegment(s);
}

TEST_F(Scene, SegmentProbeOverFlatGround) {
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmSegment* s = smNewSegment();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(smSegmentCount(), 1);
  const double top[3] = {0, 0, 100}, bottom[3] = {0, 0, -10};
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);  // the second call re-tests only the existing pair
    const SmHitData* hit = smSetSegment(s, top, bottom);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->other, ground->handle);
    EXPECT_DOUBLE_EQ(hit->point[0], 0.0);
    EXPECT_DOUBLE_EQ(hit->point[1], 0.0);
    EXPECT_DOUBLE_EQ(hit->point[2], 0.0);
    EXPECT_FLOAT_EQ(hit->distance, float(100.0 / 110.0));
    EXPECT_DOUBLE_EQ(hit->normal[2], 1.0);
    EXPECT_EQ(hit->entry, nullptr);
  }
  EXPECT_GT(s->threshold, 0.0);
  // The probe's side test answers false even when it hits: no descent
  // follows from it.
  CSmObject* probe = s->Object();
  SmCollisionPair* p = smLookupCollisionPair(ground, probe);
  EXPECT_EQ(p->sideB.kind, SM_SIDE_SEGMENT);
  EXPECT_FALSE(p->TestSideB());
  EXPECT_EQ(probe->collision->hitFrame, sm.frameCounter);
  // Probe hits never reach the collision reports.
  smStartCollisionQuery();
  EXPECT_EQ(smNextCollisionRecord(), nullptr);
  // Short of the ground, and a segment without length: nothing.
  const double above[3] = {0, 0, 5};
  EXPECT_EQ(smSetSegment(s, top, above), nullptr);
  EXPECT_EQ(smSetSegment(s, top, top), nullptr);
  EXPECT_EQ(smSetSegment(nullptr, top, bottom), nullptr);
  EXPECT_EQ(smDeleteSegment(s), 1);
  EXPECT_EQ(smDeleteSegment(nullptr), 0);
  EXPECT_EQ(smDeleteSegment(s), 0);  // no longer one of ours
  EXPECT_EQ(smSegmentCount(), 0);
  // A segment still standing at shut-down goes with the scene.
  ASSERT_NE(smNewSegment(), nullptr);
}

// A pair made while one object moved chooses its tests again once that
// object becomes static.
TEST_F(Scene, PairsFollowKindChanges) {
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmMovingObject* m = Mover(2, 3, 1);
  SmCollisionPair* p = smLookupCollisionPair(ground, m);
  EXPECT_EQ(p->sideB.kind, SM_SIDE_MOVER);
  smMakeObjStatic(m->handle);
  p = smLookupCollisionPair(ground, smResolve(p->larger));
  EXPECT_EQ(p->sideB.kind, SM_SIDE_DESCEND);
  EXPECT_EQ(smCollisionPairCount(), 1);
}

TEST_F(Scene, SegmentProbeIgnoresMovingObjects) {
  CSmMovingObject* m = Mover(0, 0, 0, {}, Ground20());
  CSmSegment* s = smNewSegment();
  const double top[3] = {0, 0, 100}, bottom[3] = {0, 0, -10};
  EXPECT_EQ(smSetSegment(s, top, bottom), nullptr);
  // A pair with a moving object is released on the next small move.
  smTestCollisionPair(s->Object(), m);
  EXPECT_EQ(smCollisionPairCount(), 1);
  const double top2[3] = {0, 0, 99};
  smSetSegment(s, top2, bottom);
  EXPECT_EQ(smCollisionPairCount(), 0);
  smDeleteSegment(s);
}

TEST_F(Scene, StaticObjectsThatOverlapAreNeverTested) {
  Static(Ground20(), 0, 0, 0);
  Static(Ground20(), 0, 0, 0.5);
  Frame();
  Frame();
  EXPECT_EQ(smCollisionPairCount(), 0);
}

// Two movers meet: radius 0.5 against 0.5 with flag 0x100 on both is never
// tested; 0.5 against 0.6 is.
TEST_F(Scene, HalfRadiusRule) {
  struct RadiusCase {
    float second;
    int pairs;
  };
  for (RadiusCase c : {RadiusCase{0.5f, 0}, RadiusCase{0.6f, 1}}) {
    SCOPED_TRACE(c.second);
    CSmMovingObject* a = Mover(0, 0, 0, {Point(0, 0, 0, -0.5f, 0.5f)});
    CSmMovingObject* b = Mover(0.2, 0, 0, {Point(0, 0, 0, -c.second, 0.5f)});
    a->SetFlags(0x100);
    b->SetFlags(0x100);
    ASSERT_FLOAT_EQ(b->radius, c.second);
    Frame();
    EXPECT_EQ(smCollisionPairCount(), c.pairs);
    smDeleteObj(a->handle);
    smDeleteObj(b->handle);
    EXPECT_EQ(smCollisionPairCount(), 0);
  }
}

int gHookAnswer;
int gHookCalls;
int answerHook(SmHandle, SmHandle) {
  ++gHookCalls;
  return gHookAnswer;
}

TEST_F(Scene, CollideHookCanVetoAPair) {
  for (int answer : {0, 2}) {
    SCOPED_TRACE(answer);
    gHookAnswer = answer;
    gHookCalls = 0;
    smSetCollideFunc(answerHook);
    CSmObject* ground = Static(Ground20(), 0, 0, 0);
    CSmMovingObject* m = Mover(2, 3, 1, FourFeet());
    m->SetFlags(SMOBJ_ASK_COLLIDE);
    Frame({{m, At(2, 3, -1)}});
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(LastHit(m) != nullptr, answer == 0);
    EXPECT_EQ(ground->collision, nullptr);
    smDeleteObj(m->handle);
    smDeleteObj(ground->handle);
  }
  smSetCollideFunc(nullptr);
  // A null hook answers 0.
  Static(Ground20(), 0, 0, 0);
  CSmMovingObject* m = Mover(2, 3, 1);
  m->SetFlags(SMOBJ_ASK_COLLIDE);
  Frame({{m, At(2, 3, -1)}});
  EXPECT_NE(LastHit(m), nullptr);
}

// A moving object whose reach stays below the previous object's key scans
// nothing itself; a static object after it in the list still meets it.
TEST_F(Scene, StaticObjectsAfterAMoverTestIt) {
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmMovingObject* m = Mover(2, 3, 1);
  Frame({{m, At(2, 3, -1)}});
  ASSERT_NE(LastHit(m), nullptr);
  EXPECT_EQ(LastHit(m)->other, ground->handle);
  EXPECT_EQ(ground->collision, nullptr);
}

TEST_F(Scene, PurgeOnlyAboveThirtyTwoPoorlyUsedPairs) {
  for (int pairs : {40, 32}) {
    SCOPED_TRACE(pairs);
    std::vector<CSmObject*> objs;
    for (int i = 0; i <= pairs; ++i) objs.push_back(smResolve(smNewObjRaw(nullptr)));
    for (int i = 1; i <= pairs; ++i) smLookupCollisionPair(objs[0], objs[i]);
    Frame();
    Frame();
    smBeginFrame();
    for (int i = 1; i <= 20; ++i) smLookupCollisionPair(objs[0], objs[i]);
    smEndFrame();
    EXPECT_EQ(smCollisionPairCount(), pairs == 40 ? 20 : 32);
    for (CSmObject* o : objs) smDeleteObj(o->handle);
    EXPECT_EQ(smCollisionPairCount(), 0);
  }
}

TEST_F(Scene, PairsGoWithTheirObjectsAndTheirFlags) {
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmMovingObject* m = Mover(2, 3, 1, FourFeet());
  Frame({{m, At(2, 3, 0.8)}});
  EXPECT_EQ(smCollisionPairCount(), 1);
  m->SetFlags(SMOBJ_NO_COLLIDE_PASS);
  EXPECT_EQ(smCollisionPairCount(), 0);
  Frame({{m, At(2, 3, -1)}});
  EXPECT_EQ(LastHit(m), nullptr);
  m->SetFlags(0);
  Frame({{m, At(2, 3, 0.8)}});
  EXPECT_EQ(smCollisionPairCount(), 1);
  smDeleteObj(ground->handle);
  EXPECT_EQ(smCollisionPairCount(), 0);
}

// Every mover the pass meets is remembered for the static objects after it
// in the list: 1,100 movers standing with their feet just under a ground
// (whose key comes after all of theirs) all get their contacts, the
// farthest from the origin (met first) as well as the nearest.
TEST_F(Scene, EveryMoverMeetsTheGroundHoweverMany) {
  CSmObject* ground = Static(BuildModel(Grid(15, 15, 10, -75, -75)), 0, 0, 0);
  std::vector<CSmMovingObject*> movers;
  for (int i = 0; i < 1100; ++i) movers.push_back(Mover(-66.0 + 4.0 * (i % 34), -66.0 + 4.0 * (i / 34), 0.45, FourFeet()));
  Frame();
  Frame();
  int touching = 0;
  for (CSmMovingObject* m : movers) {
    const SmHitData* slots = m->GetPointContact(0);
    if (slots && slots[2].other == ground->handle) ++touching;
  }
  EXPECT_EQ(touching, 1100);
  EXPECT_EQ(smCollisionPairCount(), 1100);
}

// A merge takes at most 50 new points into a record that exists.
TEST_F(Scene, MergedPointsAreBoundedByTheBuffer) {
  CSmMovingObject* m = Mover(0, 0, 0, FourFeet());
  std::vector<SmCollisionPoint> more;
  for (int i = 0; i < 60; ++i) more.push_back(Point(0, 0, 0.01 * i, -0.1f, 1));
  testing::internal::CaptureStderr();
  m->SetCollisionPoints(int(more.size()), more.data());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m->collision->pointCount, 4 + 50);
  EXPECT_NE(log.find("dropped"), std::string::npos);
}

// A segment probe is a moving root and stands in the sorted list: each move
// takes it to the place of its new key, so walks that pass it go on.
TEST_F(Scene, AMovedProbeKeepsTheListSorted) {
  CSmSegment* s = smNewSegment();
  ASSERT_NE(s, nullptr);
  const double nearA[3] = {1, 0, 5}, nearB[3] = {1, 0, -5};
  smSetSegment(s, nearA, nearB);
  EXPECT_TRUE(smListIsSorted());
  // Objects made live after it; the small pad lies far from the ground.
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmObject* pad = Static(BuildModel(Grid(1, 1, 4, -2, -2)), 100, 0, 0);
  EXPECT_TRUE(smListIsSorted());
  // The probe moves far away: its key grows past both.
  const double farA[3] = {20000, 0, 5}, farB[3] = {20000, 0, -5};
  smSetSegment(s, farA, farB);
  EXPECT_TRUE(smListIsSorted());
  // A sphere query over the pad still finds it.
  const double c[3] = {100, 0, 0};
  smStartSphereQuery(c, 3.0);
  EXPECT_EQ(smNextSphereQuery(), pad->handle);
  // And a mover dropped on the pad meets it; so does one over the ground.
  CSmMovingObject* m = Mover(100, 0, 1);
  CSmMovingObject* g = Mover(2, 3, 1);
  Frame({{m, At(100, 0, -1)}, {g, At(2, 3, -1)}});
  EXPECT_TRUE(smListIsSorted());
  ASSERT_NE(LastHit(m), nullptr);
  EXPECT_EQ(LastHit(m)->other, pad->handle);
  ASSERT_NE(LastHit(g), nullptr);
  EXPECT_EQ(LastHit(g)->other, ground->handle);
  // Small moves within its clearance keep the order too.
  const double farC[3] = {20000, 0.5, 5};
  smSetSegment(s, farC, farB);
  EXPECT_TRUE(smListIsSorted());
  smDeleteSegment(s);
}

namespace {
SmHandle gVictim;
int deleteVictimHook(SmHandle a, SmHandle b) {
  for (SmHandle h : {a, b})
    if (h == gVictim) {
      smDeleteObj(h);
      return 2;
    }
  return 0;
}
}  // namespace

// A collide hook that deletes the object being swept does not end the
// sweep: it carries on with the next object.
TEST_F(Scene, TheSweepCarriesOnPastADeletedObject) {
  CSmObject* ground = Static(Ground20(), 0, 0, 0);
  CSmObject* pad = Static(BuildModel(Grid(1, 1, 4, -2, -2)), 100, 0, 0);
  CSmMovingObject* m = Mover(100, 0, 1);
  m->SetFlags(SMOBJ_ASK_COLLIDE);
  CSmMovingObject* g = Mover(2, 3, 1);
  gVictim = pad->handle;  // the pad is swept when the hook is asked
  smSetCollideFunc(deleteVictimHook);
  Frame({{m, At(100, 0, -1)}, {g, At(2, 3, -1)}});
  smSetCollideFunc(nullptr);
  EXPECT_EQ(smResolve(gVictim), nullptr);
  EXPECT_EQ(LastHit(m), nullptr);
  ASSERT_NE(LastHit(g), nullptr);
  EXPECT_EQ(LastHit(g)->other, ground->handle);
  EXPECT_TRUE(smListIsSorted());
}
