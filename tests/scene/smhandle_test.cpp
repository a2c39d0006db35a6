// The handle table, object records and kind changes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foundation/stringid.h"
#include "scene/smobject.h"

namespace {

class SmObjects : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }

  static SmHandle make(double x = 0, double y = 0, double z = 0) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    return (new CSmObject(&m))->handle;
  }
};

}  // namespace

TEST_F(SmObjects, NewObjectFields) {
  SmMatrix m;
  smTranslate(3, 4, 0, &m);
  auto* o = new CSmObject(&m);
  EXPECT_EQ(o->handle, 1u);
  EXPECT_EQ(smResolve(o->handle), o);
  EXPECT_EQ(CSmObject::findAux(o->handle), o);
  EXPECT_EQ(o->key, 5.0f);
  EXPECT_EQ(o->flags, SMOBJ_NOT_DRAWABLE | SMOBJ_COLLIDABLE);
  EXPECT_EQ(o->creationFrame, sm.frameCounter);
  EXPECT_EQ(sm.objectCount, 1);
  auto* p = new CSmObject(nullptr);
  EXPECT_EQ(p->matrix.kind, SM_MATRIX_IDENTITY_L);
  EXPECT_EQ(p->handle, 2u);
}

TEST_F(SmObjects, HandlesThatNeverResolve) {
  EXPECT_EQ(smResolve(0), nullptr);
  EXPECT_EQ(smResolve(SM_PLACEHOLDER_HANDLE), nullptr);
  EXPECT_EQ(smResolve(0xffffffffu), nullptr);
  EXPECT_EQ(smResolve(0x12345u), nullptr);
  SmHandle h = make();
  // The same slot with another serial, above or below, is someone else.
  EXPECT_EQ(smResolve(h + 0x10000u), nullptr);
  EXPECT_EQ(smResolve(h - 0x10000u), nullptr);
  EXPECT_EQ(smResolve(h | 0x80000000u), nullptr);
}

TEST_F(SmObjects, DeletedHandleIsStaleAndTheSlotIsReusedOnlyAfterAWrap) {
  SmHandle h = make();
  ASSERT_EQ(smDeleteObj(h), 1);
  EXPECT_EQ(smResolve(h), nullptr);
  EXPECT_EQ(smDeleteObj(h), 0);
  // The cursor moves on: the next object takes the next slot.
  SmHandle next = make();
  EXPECT_EQ(next & 0xffffu, (h & 0xffffu) + 1);
  EXPECT_EQ(next >> 16, h >> 16);
}

TEST_F(SmObjects, NoStaleHandleResolvesOverManyCycles) {
  // Enough create/delete cycles to wrap the cursor several times.
  std::vector<SmHandle> stale;
  std::set<SmHandle> seen;
  SmHandle keep = make();
  for (int i = 0; i < 200000; ++i) {
    SmHandle h = make();
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(seen.insert(h).second) << "handle issued twice: " << h;
    ASSERT_EQ(smDeleteObj(h), 1);
    if (i % 3 == 0 && stale.size() < 4096) stale.push_back(h);
    if (i % 997 == 0) {
      for (SmHandle s : stale) ASSERT_EQ(smResolve(s), nullptr);
    }
  }
  EXPECT_GE(sm.objects.serial, 0x30000u);
  EXPECT_NE(smResolve(keep), nullptr);
  EXPECT_EQ(sm.objectCount, 1);
}

TEST_F(SmObjects, SerialWrapKeepsHandlesExact) {
  // Far into the serial range the old signed rule would let stale handles
  // through; exact comparison does not.
  sm.objects.serial = 0x7fff0000u;
  SmHandle a = make();
  EXPECT_EQ(a >> 16, 0x7fffu);
  smDeleteObj(a);
  sm.objects.serial = 0xffff0000u;
  sm.objects.cursor = int(a & 0xffffu);
  SmHandle b = make();
  EXPECT_EQ(b, 0xffff0000u | (a & 0xffffu));
  EXPECT_EQ(smResolve(a), nullptr);
  EXPECT_NE(smResolve(b), nullptr);
  // Wrapping the serial past the top starts again at 0.
  sm.objects.cursor = sm.objects.capacity - 1;
  SmHandle c = make();
  EXPECT_EQ(c >> 16, 0xffffu);
  EXPECT_EQ(sm.objects.serial, 0u);
  EXPECT_EQ(sm.objects.cursor, 1);
}

TEST_F(SmObjects, TableGrowsAndStopsAt65535Slots) {
  std::vector<CSmObject*> all;
  for (;;) {
    auto* o = new CSmObject(nullptr);
    if (!o->handle) {
      delete o;
      break;
    }
    all.push_back(o);
    ASSERT_LE(all.size(), 70000u);
  }
  // Slot 0 is the placeholder's: 65534 objects fit.
  EXPECT_EQ(all.size(), 65534u);
  EXPECT_EQ(sm.objects.capacity, SM_MAX_OBJECT_SLOTS);
  EXPECT_EQ(smAllocHandle(), 0xffffffffu);
  for (CSmObject* o : all) ASSERT_EQ(smResolve(o->handle), o);
  // Freeing one makes room again.
  SmHandle freed = all[100]->handle;
  smDeleteObj(freed);
  SmHandle again = make();
  EXPECT_EQ(again & 0xffffu, freed & 0xffffu);
  EXPECT_NE(again, freed);
}

TEST_F(SmObjects, KindChangesKeepTheHandle) {
  SmHandle h = make(1, 2, 3);
  CSmObject* plain = smResolve(h);
  EXPECT_EQ(smMakeObjStatic(h), plain);  // already plain

  CSmMovingObject* moving = smMakeObjDynamic(h);
  ASSERT_NE(moving, nullptr);
  EXPECT_EQ(smResolve(h), moving);
  EXPECT_EQ(moving->flags & SMOBJ_KIND_BITS, SMOBJ_MOVING);
  EXPECT_EQ(moving->matrix.t[2], 3);
  EXPECT_EQ(smMakeObjDynamic(h), moving);
  EXPECT_EQ(sm.objectCount, 1);

  CSmAttachedObject* attached = smMakeObjAttachable(h);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(smResolve(h), attached);
  EXPECT_EQ(attached->flags & SMOBJ_KIND_BITS, SMOBJ_KIND_BITS);
  EXPECT_EQ(attached->parent, nullptr);
  EXPECT_EQ(attached->next, nullptr);

  CSmObject* back = smMakeObjStatic(h);
  EXPECT_EQ(smResolve(h), back);
  EXPECT_EQ(back->flags & SMOBJ_KIND_BITS, 0u);
  EXPECT_EQ(back->matrix.t[1], 2);
  EXPECT_EQ(sm.objectCount, 1);
}

TEST_F(SmObjects, KindChangesThroughStaleHandlesGiveNull) {
  SmHandle h = make();
  smDeleteObj(h);
  EXPECT_EQ(smMakeObjDynamic(h), nullptr);
  EXPECT_EQ(smMakeObjStatic(h), nullptr);
  EXPECT_EQ(smMakeObjAttachable(h), nullptr);
  EXPECT_EQ(smMakeObjLive(h), 0);
  EXPECT_EQ(smMakeObjDynamic(0), nullptr);
}

TEST_F(SmObjects, KindChangeOfAParentRepointsItsChildren) {
  SmHandle p = make(5, 0, 0);
  SmHandle c = make(10, 0, 0);
  CSmAttachedObject* child = smMakeObjAttachable(c);
  smResolve(p)->AttachChild(child, false);
  CSmMovingObject* parent = smMakeObjDynamic(p);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(child->root, parent);
  EXPECT_EQ(parent->GetFirstChild(), child);
}

TEST_F(SmObjects, MovesKeepTheFrameStartPose) {
  SmHandle h = make(0, 0, 0);
  CSmMovingObject* o = smMakeObjDynamic(h);
  smBeginFrame();
  SmMatrix m;
  smTranslate(3, 4, 0, &m);
  o->MoveMatrix(&m);
  smTranslate(6, 8, 0, &m);
  o->MoveMatrix(&m);
  EXPECT_EQ(o->GetPrevMatrix()->t[0], 0);
  EXPECT_EQ(o->matrix.t[0], 6);
  EXPECT_EQ(o->distanceMoved, 5);  // the first move's distance
  EXPECT_DOUBLE_EQ(o->GetRadius(), 5);
  SmMatrix half;
  o->GetMatrixAt(&half, 0.5);
  EXPECT_EQ(half.t[0], 3);
  smEndFrame();
  // Next frame: unmoved, so the frame-start pose is the current one.
  smBeginFrame();
  EXPECT_FALSE(o->MovedThisFrame());
  EXPECT_EQ(o->GetPrevMatrix()->t[0], 6);
  o->GetMatrixAt(&half, 0.5);
  EXPECT_EQ(half.t[0], 6);
  // A reset is no motion.
  smTranslate(100, 0, 0, &m);
  o->ResetMatrix(&m);
  EXPECT_EQ(o->distanceMoved, 0);
  EXPECT_EQ(o->GetPrevMatrix()->t[0], 100);
  smEndFrame();
}

TEST_F(SmObjects, StopMotionReturnsToTheFrameStartPose) {
  CSmMovingObject* o = smMakeObjDynamic(make(1, 0, 0));
  smBeginFrame();
  SmMatrix m;
  smTranslate(9, 0, 0, &m);
  o->MoveMatrix(&m);
  o->StopMotion();
  EXPECT_EQ(o->matrix.t[0], 1);
  EXPECT_FALSE(o->MovedThisFrame());
  smEndFrame();
}

TEST_F(SmObjects, BelowMinZHook) {
  static std::vector<SmHandle> low;
  low.clear();
  smSetBelowMinZFunc([](SmHandle h) { low.push_back(h); });
  smSetMinZ(-10);
  SmHandle h = make(0, 0, -5);
  CSmObject* o = smResolve(h);
  smMakeObjLive(h);
  EXPECT_TRUE(low.empty());
  SmMatrix m;
  smTranslate(0, 0, -20, &m);
  o->SetMatrix(&m);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0], h);
}

TEST_F(SmObjects, SetFlagsKeepsTheDerivedBits) {
  CSmObject* o = smResolve(make());
  o->SetFlags(SMOBJ_NO_COLLIDE_PASS | 0xf000);  // only the low 12 bits count
  EXPECT_EQ(o->flags & SMOBJ_GAME_BITS, SMOBJ_NO_COLLIDE_PASS);
  EXPECT_EQ(o->flags & SMOBJ_KIND_BITS, 0u);
  EXPECT_EQ(o->flags & SMOBJ_COLLIDABLE, 0u);
  EXPECT_NE(o->flags & SMOBJ_NOT_DRAWABLE, 0u);
  o->SetFlags(0);
  EXPECT_NE(o->flags & SMOBJ_COLLIDABLE, 0u);
  o->SetRangeSquared(100);
  EXPECT_EQ(o->flags & SMOBJ_NOT_DRAWABLE, 0u);
  o->SetFlags(SMOBJ_HIDDEN);
  EXPECT_NE(o->flags & SMOBJ_NOT_DRAWABLE, 0u);
}

TEST_F(SmObjects, ObjectWalkSkipsProbesAndMeetsNewObjects) {
  SmHandle a = make(), b = make(), probe = make();
  smResolve(probe)->flags |= SMOBJ_PROBE;
  smDeleteObj(a);  // frees slot 1
  smStartObjIteration();
  std::vector<SmHandle> met;
  SmHandle late = 0;
  for (SmHandle h = smNextObj(); h; h = smNextObj()) {
    met.push_back(h);
    if (met.size() == 1) {
      // A new object in a slot below the walk's cursor is still met.
      sm.objects.cursor = 1;
      late = make();
      EXPECT_EQ(late & 0xffffu, 1u);
    }
  }
  ASSERT_EQ(met.size(), 2u);
  EXPECT_EQ(met[0], b);
  EXPECT_EQ(met[1], late);
}

TEST_F(SmObjects, BillboardFacesTheView) {
  // A view turned 90 degrees about Z, eye at the origin.
  double V[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  SmMatrix m;
  smTranslate(0, 10, 0, &m);
  smApplyBillboard(SMOBJ_BILLBOARD, V, &m);
  EXPECT_EQ(m.kind, SM_MATRIX_GENERAL);
  EXPECT_EQ(m.L[0][1], -1.0f);  // L[0][i] = V[i][0]
  EXPECT_EQ(m.L[2][2], 0.0f);   // L[2][i] = V[i][1]
  EXPECT_EQ(m.t[1], 10);

  // Turning about Z: an object at (10, 0, 0) looking along +Y turns its
  // forward axis towards the eye at the origin (heading 90, along -X).
  double I[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  smTranslate(10, 0, 0, &m);
  smApplyBillboard(SMOBJ_TURN_Z, I, &m);
  EXPECT_NEAR(m.L[1][0], -1, 1e-6);
  EXPECT_NEAR(m.L[1][1], 0, 1e-6);
  EXPECT_EQ(m.t[0], 10);
}

TEST_F(SmObjects, FindByName) {
  EXPECT_NE(sm.textureMatName, 0u);
  EXPECT_STREQ(SM_IDToStr(int32_t(sm.textureMatName)), "_textureMat");
  CSmObject* a = smResolve(make());
  CSmObject* b = smResolve(make());
  uint32_t wing = uint32_t(SM_StrToID("LeftWing"));
  b->name = wing;
  EXPECT_EQ(smFindObjByName(wing), b);
  EXPECT_STREQ(b->GetName(), "LeftWing");
  EXPECT_STREQ(a->GetName(), "");
  EXPECT_EQ(smFindObjByName(0), nullptr);
  EXPECT_EQ(smFindObjByName(uint32_t(SM_StrToID("Rudder"))), nullptr);
}
