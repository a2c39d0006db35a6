// Hierarchies in the collision pass, contact pruning in a corner, and the
// face caches never hiding a face that a motion crosses.
#include <gtest/gtest.h>

#include <cmath>

#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

const std::vector<Poly> kFloor = {{{0, 0, 1}, {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}}}};

CSmAttachedObject* Child(CSmObject* parent, double x, double y, double z) {
  SmMatrix m = At(x, y, z);
  CSmAttachedObject* c = smMakeObjAttachable(smNewObjRaw(&m));
  parent->AttachChild(c, false);
  return c;
}

}  // namespace

// A wheel attached below a flying body touches the ground: the body's pair
// with the ground leads to the wheel's points.
TEST_F(Scene, PointsOfAnAttachedChildTouchTheGround) {
  CSmObject* ground = Static(BuildModel(kFloor), 0, 0, 0);
  CSmMovingObject* body = Mover(0.2, 0.3, 2);
  CSmAttachedObject* wheel = Child(body, 0.2, 0.3, 1);
  SmCollisionPoint p = Point(0, 0, -0.5, -0.1f, 1);
  wheel->SetCollisionPoints(1, &p);
  body->MakeLive();
  ASSERT_TRUE(body->flags & SMOBJ_HAS_POINTS);
  Frame({{body, At(0.2, 0.3, 1.45)}});
  const SmHitData* slots = wheel->GetPointContact(0);
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(slots[2].own, wheel->handle);
  EXPECT_EQ(slots[2].other, ground->handle);
  EXPECT_NEAR(slots[2].distance, 0.05, 1e-6);
  EXPECT_NEAR(slots[2].point[2], 0.0, 1e-9);
  EXPECT_EQ(LastHit(body), nullptr);
}

// A mover crossing the roof of a box attached to a static object without
// a model of its own hits the box.
TEST_F(Scene, MoverHitsTheAttachedChildOfAStaticObject) {
  SmMatrix at = At(0, 0, 0);
  CSmObject* hangar = smResolve(smNewObjRaw(&at));
  CSmAttachedObject* roof = Child(hangar, 0, 0, 5);
  // The child gets its model after it was attached: the parent's radius
  // must take it in all the same.
  CSmModel* model = BuildModel(kFloor);
  roof->SetModel(model);
  hangar->MakeLive();
  CSmMovingObject* m = Mover(1, 1, 6);
  Frame({{m, At(1, 1, 4)}});
  ASSERT_NE(LastHit(m), nullptr);
  EXPECT_EQ(LastHit(m)->other, roof->handle);
  EXPECT_NEAR(LastHit(m)->point[2], 5.0, 1e-9);
  EXPECT_FLOAT_EQ(LastHit(m)->distance, 0.5f);
  // A probe finds the roof through its parent too.
  CSmSegment* probe = smNewSegment();
  const double a[3] = {-1, 2, 10}, b[3] = {-1, 2, 0};
  const SmHitData* hit = smSetSegment(probe, a, b);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->other, roof->handle);
  EXPECT_FLOAT_EQ(hit->distance, 0.5f);
  smDeleteSegment(probe);
  // Out of collision, the child is not visited.
  roof->SetFlags(SMOBJ_NO_COLLIDE_PASS);
  Frame({{m, At(1, 1, 6)}});
  Frame({{m, At(1, 1, 4)}});
  EXPECT_EQ(LastHit(m), nullptr);
}

// A foot in the corner of a floor and a wall facing -x: its wall contact
// lies under the floor and is pruned; the floor contact stays.
TEST_F(Scene, CornerContactBehindTheFloorIsPruned) {
  std::vector<Poly> corner = kFloor;
  corner.push_back({{-1, 0, 0}, {{4, -4, -1}, {4, 4, -1}, {4, 4, 3}, {4, -4, 3}}});
  CSmObject* room = Static(BuildModel(corner), 0, 0, 0);
  CSmMovingObject* m = Mover(3.45, 0, 0.45, {Point(0.5, 0, -0.5, -0.1f, 1)});
  Frame();
  SmCollisionEntry& e = m->collision->Entries()[0];
  ASSERT_EQ(e.slots[0].own, m->handle);  // the wall, before pruning
  EXPECT_NEAR(e.slots[0].point[0], 4.0, 1e-9);
  const SmHitData* slots = m->GetPointContact(0);
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(slots[0].own, 0u);
  EXPECT_EQ(slots[2].own, m->handle);
  EXPECT_EQ(slots[2].other, room->handle);
  EXPECT_NEAR(slots[2].distance, 0.05, 1e-6);
}

// A vertical probe slides along a row of the 20-face ground in small
// moves: every position reports its own face, cache or not.
TEST_F(Scene, SlidingProbeFindsEveryFaceItCrosses) {
  CSmModel* model = BuildModel(Grid(5, 4, 10, -25, -20));
  Static(model, 0, 0, 0);
  CSmSegment* s = smNewSegment();
  for (int step = 0; step <= 90; ++step) {
    const double x = -22 + 0.5 * step;
    SCOPED_TRACE(x);
    const double a[3] = {x, 3, 10}, b[3] = {x, 3, -10};
    const SmHitData* hit = smSetSegment(s, a, b);
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(hit->point[0], x);
    const int column = int(std::floor((x + 25) / 10));
    EXPECT_EQ(hit->face, &model->summaryList->Faces()[2 * 5 + column]);
  }
  // Dropping the probe's pairs makes its next move look around again.
  smDropCollisionPairs(s->handle);
  EXPECT_EQ(s->threshold, -1.0);
  smDeleteSegment(s);
}

// A mover glides down over the 20-face ground and passes through it once:
// the hit comes in exactly that frame and at the right place, whatever
// the cache had kept.
TEST_F(Scene, GlidingObjectsHitTheGroundOnceWhereTheyCross) {
  for (bool withPoints : {false, true}) {
    SCOPED_TRACE(withPoints);
    CSmModel* model = BuildModel(Grid(5, 4, 10, -25, -20));
    CSmObject* ground = Static(model, 0, 0, 0);
    std::vector<SmCollisionPoint> feet;
    if (withPoints) feet = {Point(0, 0, -0.25, -0.1f, 1)};
    auto pos = [](int f) { return At(-20 + 1.0 * f, -15 + 0.75 * f, 3.05 - 0.1 * f); };
    SmMatrix start = pos(0);
    CSmMovingObject* m = Mover(start.t[0], start.t[1], start.t[2], feet);
    int hits = 0;
    for (int f = 1; f <= 40; ++f) {
      Frame({{m, pos(f)}});
      const SmHitData* hit = LastHit(m);
      if (!hit) continue;
      ++hits;
      EXPECT_EQ(f, 31);  // from z = 0.05 to z = -0.05
      EXPECT_EQ(hit->other, ground->handle);
      EXPECT_NEAR(hit->point[0], 10.5, 1e-6);
      EXPECT_NEAR(hit->point[1], 7.875, 1e-6);
      EXPECT_EQ(hit->face, &model->summaryList->Faces()[2 * 5 + 3]);
    }
    EXPECT_EQ(hits, 1);
    smDeleteObj(m->handle);
    smDeleteObj(ground->handle);
  }
}

// A ground wider than the probe's search margin lies far below the probe
// in key order; the probe still finds it.
TEST_F(Scene, ProbeFindsAGroundWiderThanItsMargin) {
  CSmObject* field = Static(BuildModel(Grid(2, 2, 2000, -2000, -2000)), 0, 0, 0);
  ASSERT_GT(field->radius, 2000.0f);
  for (int i = 0; i < 10; ++i) Static(BuildModel(kFloor), 10.0 * i, 0, 0);
  Frame();  // the start index of the sorted list
  CSmSegment* s = smNewSegment();
  const double a[3] = {100, 50, 100}, b[3] = {100, 50, -10};
  const SmHitData* hit = smSetSegment(s, a, b);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->other, field->handle);
  EXPECT_DOUBLE_EQ(hit->point[2], 0.0);
}

// The collision-face count is a 16-bit field; a model of more than 32767
// faces keeps all of them.
TEST_F(Scene, ModelsOfMoreThan32767FacesKeepTheirFaces) {
  CSmModel* model = BuildModel(Grid(182, 182, 1, 0, 0));
  ASSERT_EQ(model->summaryList->polygonCount, 182 * 182);
  int count = 0;
  CSmObject* ground = Static(model, 0, 0, 0);
  ASSERT_NE(smObjCollisionGeometry(ground, &count), nullptr);
  EXPECT_EQ(count, 182 * 182);
  CSmMovingObject* m = Mover(181.5, 181.5, 1);
  Frame({{m, At(181.5, 181.5, -1)}});
  ASSERT_NE(LastHit(m), nullptr);
  EXPECT_EQ(LastHit(m)->face, &model->summaryList->Faces()[182 * 182 - 1]);
}
