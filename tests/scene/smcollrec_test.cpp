// Collision records: whole-object hits, points and their contacts, the
// pass-down of hits to points, pruning, and release inside a frame.
#include <gtest/gtest.h>

#include <vector>

#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

int gFreed;
void CountFree(void*) { ++gFreed; }
int gContacts;
void CountContact(SmHandle, void*) { ++gContacts; }

class SmCollisionRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(smInit(1), 1);
    gFreed = 0;
    gContacts = 0;
    smSetFreeCollisionFunc(CountFree);
    sm.hooks.pointContact = CountContact;
    a = smResolve(smNewObjRaw(nullptr));
    SmMatrix m;
    smTranslate(0, 0, -10, &m);
    ground = smResolve(smNewObjRaw(&m));
    // A ground face: the plane z = 0 of the ground's model space.
    verts[0] = SmVertex{0, 0, 0, {0, 0, 0}, 0, 0};
    face = SmFace{};
    face.vertexCount = 1;
    face.normal[2] = 1;
    face.vertices = verts;
  }
  void TearDown() override { smExit(); }

  static SmCollisionPoint Point(double x, double y, double z, float low = -1) {
    SmCollisionPoint p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.low = low;
    p.high = 1;
    return p;
  }

  CSmObject* a;
  CSmObject* ground;
  SmVertex verts[1];
  SmFace face;
  const double up[3] = {0, 0, 1};
  const double at[3] = {0, 0, 0};
};

}  // namespace

TEST_F(SmCollisionRecords, NearestHitOfAFrameWins) {
  smBeginFrame();
  a->RecordHit(ground, at, &face, up, 0.5);
  a->RecordHit(ground, at, &face, up, 0.5);  // equal: ignored
  a->RecordHit(ground, at, &face, up, 0.7);  // larger: ignored
  EXPECT_FLOAT_EQ(a->collision->hit.distance, 0.5f);
  a->RecordHit(ground, at, &face, up, 0.25);
  EXPECT_FLOAT_EQ(a->collision->hit.distance, 0.25f);
  EXPECT_EQ(sm.collisionReports->size(), 1u);
  EXPECT_EQ(a->collision->contactFrame, -1);
  smEndFrame();
}

TEST_F(SmCollisionRecords, HitsPassDownToPointsWithinReach) {
  // Object a sits at the origin, 10 above the ground's plane (ground at z=-10).
  SmCollisionPoint pts[2] = {Point(0, 0, -10.5, -1), Point(1, 0, -9, -0.5f)};
  a->SetCollisionPoints(2, pts);
  ASSERT_EQ(a->collision->pointCount, 2);
  EXPECT_TRUE(a->flags & SMOBJ_HAS_POINTS);
  EXPECT_FLOAT_EQ(a->collision->extent, 11.5f);
  smBeginFrame();
  a->RecordHit(ground, at, &face, up, 0.5);
  smEndFrame();
  // Point 0 lies 0.5 below the plane: v = 0.5 > -1, a contact with the
  // handle negated; point 1 lies 1 above it: v = -1, not above -0.5.
  SmCollisionEntry* e = a->collision->Entries();
  EXPECT_EQ(e[0].slots[2].own, smNegateHandle(a->handle));
  EXPECT_FLOAT_EQ(e[0].slots[2].distance, 0.5f);
  EXPECT_DOUBLE_EQ(e[0].slots[2].point[2], -10.0);
  EXPECT_EQ(e[1].contactFrame, -1);
  EXPECT_EQ(gContacts, 1);
  // Passed-down contacts are returned but never pruned.
  ASSERT_NE(a->GetPointContact(0), nullptr);
  EXPECT_EQ(a->GetPointContact(1), nullptr);
}

// A point-contact hook that gives the object one more point, which
// rebuilds its record (freed at once outside a frame).
CSmObject* gRebuilt;
void AddPointOnContact(SmHandle h, void*) {
  ++gContacts;
  if (!gRebuilt || gRebuilt->handle != h) return;
  SmCollisionPoint extra{};
  extra.position[0] = 5;
  extra.low = -1;
  extra.high = 1;
  gRebuilt->SetCollisionPoints(1, &extra);
}

TEST_F(SmCollisionRecords, HookThatRebuildsTheRecordDuringAPassDown) {
  SmCollisionPoint pts[2] = {Point(0, 0, -10.5, -1), Point(1, 0, -10.25, -1)};
  a->SetCollisionPoints(2, pts);
  gRebuilt = a;
  sm.hooks.pointContact = AddPointOnContact;
  a->RecordHit(ground, at, &face, up, 0.5);
  gRebuilt = nullptr;
  // The record now held is the rebuilt one (its address may be the old
  // one's again, as the allocator reuses the room freed).
  ASSERT_NE(a->collision, nullptr);
  ASSERT_EQ(a->collision->pointCount, 3);
  // A rebuilt record has had no contact yet, so the second point's contact
  // calls the hook again (which rebuilds it once more, adding nothing).
  EXPECT_EQ(gContacts, 2);
  // Both contacts passed down, the first marked in the record now held.
  SmCollisionEntry* e = a->collision->Entries();
  EXPECT_EQ(e[0].slots[2].own, smNegateHandle(a->handle));
  EXPECT_FLOAT_EQ(e[0].slots[2].distance, 0.5f);
  EXPECT_EQ(e[0].slots[2].entry, &e[0]);
  EXPECT_EQ(e[1].slots[2].own, smNegateHandle(a->handle));
  EXPECT_FLOAT_EQ(e[1].slots[2].distance, 0.25f);
}

TEST_F(SmCollisionRecords, DeepestContactPerAxisWins) {
  SmCollisionPoint p = Point(0, 0, 0);
  a->SetCollisionPoints(1, &p);
  const double w[3] = {0, 0, 0};
  const double nz[3] = {0.1, 0.2, 0.9}, nx[3] = {0.9, 0.1, 0.1}, tie[3] = {0.5, 0.5, 0.5};
  smBeginFrame();
  EXPECT_NE(a->RecordPointHit(0, ground, w, &face, nz, 0.3), nullptr);
  EXPECT_EQ(a->RecordPointHit(0, ground, w, &face, nz, 0.3), nullptr);  // equal keeps the first
  EXPECT_EQ(a->RecordPointHit(0, ground, w, &face, nz, 0.1), nullptr);
  SmHitData* deeper = a->RecordPointHit(0, ground, w, &face, nz, 0.4);
  ASSERT_NE(deeper, nullptr);
  EXPECT_EQ(deeper, &a->collision->Entries()[0].slots[2]);
  EXPECT_EQ(a->RecordPointHit(0, ground, w, &face, nx, 0.2), &a->collision->Entries()[0].slots[0]);
  EXPECT_EQ(a->RecordPointHit(0, ground, w, &face, tie, 0.9), &a->collision->Entries()[0].slots[2]);
  EXPECT_EQ(a->RecordPointHit(5, ground, w, &face, nz, 1.0), nullptr);
  smEndFrame();
  EXPECT_EQ(gContacts, 1);
}

TEST_F(SmCollisionRecords, PruningOfTwoContacts) {
  struct Case {
    double pj[3], nj[3], pk[3], nk[3];
    float dj, dk;
    bool keepJ, keepK;
  } cases[] = {
      // Each point lies in front of the other's surface: both stay.
      {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}, 0.1f, 0.2f, true, true},
      // j's point lies behind k's surface: j goes.
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0.1f, 0.2f, false, true},
      // Each lies behind the other's: the larger distance goes.
      {{0, 0, 0}, {-1, 0, 0}, {1, 0, -1}, {0, 0, -1}, 0.1f, 0.2f, true, false},
  };
  SmCollisionPoint p = Point(0, 0, 0);
  a->SetCollisionPoints(1, &p);
  for (const Case& c : cases) {
    smBeginFrame();
    EXPECT_NE(a->RecordPointHit(0, ground, c.pj, &face, c.nj, c.dj), nullptr);
    EXPECT_NE(a->RecordPointHit(0, ground, c.pk, &face, c.nk, c.dk), nullptr);
    smEndFrame();
    SmHitData* s = a->GetPointContact(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0].own != 0, c.keepJ);
    EXPECT_EQ(s[2].own != 0, c.keepK);
  }
}

TEST_F(SmCollisionRecords, SamePointsTwiceAndClearingKeepsTheHit) {
  SmCollisionPoint pts[2] = {Point(1, 0, 0), Point(0, 3, 0)};
  a->SetCollisionPoints(2, pts);
  SmCollisionRecord* first = a->collision;
  a->SetCollisionPoints(2, pts);
  EXPECT_EQ(a->collision->pointCount, 2);
  EXPECT_NE(a->collision, first);  // rebuilt all the same
  EXPECT_FLOAT_EQ(a->radius, 4.0f);

  smBeginFrame();
  a->RecordHit(ground, at, &face, up, 0.5);
  smEndFrame();
  smBeginFrame();
  a->ClearCollisionPoints();
  // Inside a frame the record waits for the collision pass.
  EXPECT_EQ(gFreed, 0);
  EXPECT_FALSE(a->flags & SMOBJ_HAS_POINTS);
  EXPECT_EQ(a->radius, 0.0f);
  smEndFrame();
  EXPECT_EQ(gFreed, 2);
  // The hit of the frame before is still reported.
  ASSERT_NE(a->collision, nullptr);
  EXPECT_EQ(a->collision->pointCount, 0);
  EXPECT_EQ(a->collision->hitFrame + 2, sm.frameCounter);
}

TEST_F(SmCollisionRecords, MergesAreBounded) {
  std::vector<SmCollisionPoint> many;
  for (int i = 0; i < 60; ++i) many.push_back(Point(i, 0, 0));
  a->SetCollisionPoints(1, many.data());
  ::testing::internal::CaptureStderr();
  a->SetCollisionPoints(60, many.data());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a->collision->pointCount, 1 + SM_MAX_MERGED_POINTS);
  EXPECT_NE(log.find("no more than 50"), std::string::npos);
}
