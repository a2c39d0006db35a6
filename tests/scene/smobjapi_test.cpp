// The object API: the new-object queue, clones, tree deletes, collision
// reports, texture matrices, poses in a frame and swept gaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

struct Call {
  SmHandle h;
  std::string props;
  int code;
};
std::vector<Call> gCalls;
int gSpawn;  // objects the hook still makes itself

void Record(SmHandle h, CSmPropList* props, int code) {
  gCalls.push_back({h, props ? smPropListToString(props) : "", code});
  if (gSpawn > 0) {
    --gSpawn;
    smNewObj(nullptr, nullptr);
  }
}

std::vector<SmHandle> gDeleted;
void NoteDelete(SmHandle h) { gDeleted.push_back(h); }

class SmObjectApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(smInit(1), 1);
    gCalls.clear();
    gDeleted.clear();
    gSpawn = 0;
    smSetNewObjFunc(Record);
    smSetDelObjFunc(NoteDelete);
  }
  void TearDown() override { smExit(); }

  static SmMatrix At(double x, double y, double z) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    return m;
  }
};

}  // namespace

TEST_F(SmObjectApi, NewObjectsReachTheHookInOrder) {
  CSmPropList* props = CSmPropList::Parse("(a 1)");
  gSpawn = 2;
  SmHandle h = smNewObj(nullptr, props);
  SM_DeletePropList(props);
  ASSERT_NE(h, 0u);
  // The hook's own creations were queued behind and handled in the same flush.
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].h, h);
  EXPECT_EQ(gCalls[0].props, "(a 1)");
  EXPECT_EQ(gCalls[0].code, SM_CREATED_NEW);
  EXPECT_EQ(gCalls[1].props, "");
  EXPECT_FALSE(smResolve(h)->flags & SMOBJ_LIVE);

  // Without a hook the object is made and nothing is queued.
  smSetNewObjFunc(nullptr);
  SmHandle quiet = smNewObj(nullptr, nullptr);
  EXPECT_NE(quiet, 0u);
  smSetNewObjFunc(Record);
  smFlushNewObjects(true);
  EXPECT_EQ(gCalls.size(), 3u);

  // A flush with the flag gives every list "obDynamic".
  SmHandle raw = smNewObjRaw(nullptr);
  smQueueNewObject(raw, nullptr, SM_CREATED_LOADED);
  smFlushNewObjects(true);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[3].props, "(obDynamic)");
}

TEST_F(SmObjectApi, ClonesKeepTheirSourceAndChildren) {
  SmMatrix m = At(1, 2, 3);
  SmHandle parent = smNewObj(&m, nullptr);
  SmHandle child = smNewObj(nullptr, nullptr);
  smResolve(parent)->AttachChild(smMakeObjAttachable(child), true);
  CSmPropList* props = CSmPropList::Parse("(b 2)");
  SmMatrix to = At(10, 0, 0);
  gCalls.clear();
  SmHandle copy = smCloneObj(parent, &to, props);
  SM_DeletePropList(props);
  ASSERT_NE(copy, 0u);
  CSmObject* c = smResolve(copy);
  ASSERT_NE(c->GetFirstChild(), nullptr);
  const SmHandle childCopy = c->GetFirstChild()->handle;
  EXPECT_NE(childCopy, child);
  // The child's copy reaches the hook first, as a clone without a list of
  // its own; then the copy with the list.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].h, childCopy);
  EXPECT_EQ(gCalls[0].code, SM_CREATED_CLONED);
  EXPECT_EQ(gCalls[0].props, "");
  EXPECT_EQ(gCalls[1].h, copy);
  EXPECT_EQ(gCalls[1].code, SM_CREATED_CLONED);
  EXPECT_EQ(gCalls[1].props, "(b 2)");
  EXPECT_DOUBLE_EQ(c->GetMatrix()->t[0], 10.0);
  // The child's copy keeps its local pose (it was attached at the origin
  // under the parent at 1 2 3) and starts there: no motion from where the
  // source's child stood.
  CSmObject* k = smResolve(childCopy);
  const double expected[3] = {9, -2, -3};
  for (int j = 0; j < 3; ++j) {
    EXPECT_DOUBLE_EQ(k->GetMatrix()->t[j], expected[j]) << j;
    EXPECT_DOUBLE_EQ(k->GetPrevMatrix()->t[j], k->GetMatrix()->t[j]) << j;
  }
  EXPECT_EQ(smCloneObj(0x12345, nullptr, nullptr), 0u);
}

TEST_F(SmObjectApi, DeletingAParentAndATree) {
  SmHandle p = smNewObj(nullptr, nullptr);
  SmHandle a = smNewObj(nullptr, nullptr);
  SmHandle b = smNewObj(nullptr, nullptr);
  SmHandle g = smNewObj(nullptr, nullptr);
  smResolve(p)->AttachChild(smMakeObjAttachable(a), true);
  smResolve(p)->AttachChild(smMakeObjAttachable(b), true);
  smResolve(a)->AttachChild(smMakeObjAttachable(g), true);
  SmHandle q = smNewObj(nullptr, nullptr);
  SmHandle k = smNewObj(nullptr, nullptr);
  smResolve(q)->AttachChild(smMakeObjAttachable(k), true);

  // A deleted parent leaves its children as free objects.
  EXPECT_EQ(smDeleteObj(q), 1);
  ASSERT_NE(smResolve(k), nullptr);
  EXPECT_EQ(smResolve(k)->GetParent(), nullptr);

  EXPECT_EQ(smDeleteObjTree(p), 1);
  for (SmHandle h : {p, a, b, g}) EXPECT_EQ(smResolve(h), nullptr);
  EXPECT_EQ(gDeleted.size(), 5u);
  EXPECT_EQ(gDeleted.back(), p);
  EXPECT_EQ(smDeleteObjTree(p), 0);
}

TEST_F(SmObjectApi, CollisionReportsLastOneFrame) {
  SmHandle a = smNewObj(nullptr, nullptr);
  SmHandle probe = smNewObj(nullptr, nullptr);
  smResolve(probe)->flags |= SMOBJ_PROBE;
  const double pt[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  // As the collision pass at the end of a frame: hits, then the counter
  // moves on.
  smResolve(a)->RecordHit(smResolve(probe), pt, nullptr, n, 0.5);
  smResolve(probe)->RecordHit(smResolve(a), pt, nullptr, n, 0.5);
  ++sm.frameCounter;
  smStartCollisionQuery();
  SmHitData* d = smNextCollisionRecord();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->own, a);
  EXPECT_EQ(d->other, probe);
  EXPECT_EQ(smNextCollisionRecord(), nullptr);  // the probe is never listed
  // The probe's hit is stored all the same.
  EXPECT_EQ(smResolve(probe)->collision->hitFrame + 1, sm.frameCounter);
  smBeginFrame();
  smStartCollisionQuery();
  EXPECT_EQ(smNextCollisionRecord(), nullptr);
  smEndFrame();
}

TEST_F(SmObjectApi, TextureMatrixAndPropText) {
  SmHandle h = smNewObj(nullptr, nullptr);
  SmMatrix m;
  smRotZ(30, &m);
  m.t[0] = 4;
  ASSERT_EQ(smSetObjTextureMatrix(h, &m), 1);
  CSmObject* o = smResolve(h);
  EXPECT_TRUE(o->flags & SMOBJ_TEXTURE_MATRIX);
  ASSERT_EQ(SM_GetPropCount(o->properties), 1);
  SmPropValue v;
  ASSERT_EQ(SM_GetProperty(o->properties, int32_t(sm.textureMatName), &v), uint32_t(SM_PROP_FLOATARRAY));
  ASSERT_EQ(v.array->count, 16);
  EXPECT_EQ(0, std::memcmp(v.array->floats(), &m, sizeof m));
  EXPECT_EQ(smSetObjTextureMatrix(0x4444, &m), 0);
  EXPECT_STREQ(smPropListToString(nullptr), "");
}

TEST_F(SmObjectApi, PoseInAFrameAndSweptGap) {
  SmMatrix ma = At(10, 0, 0), frame = At(4, 0, 0), out;
  SmHandle a = smNewObj(&ma, nullptr);
  smResolve(a)->GetMatrixInFrame(&frame, &out);
  EXPECT_DOUBLE_EQ(out.t[0], 6.0);

  // Two still spheres of radius 1, 10 apart: the gap is 8.
  SmMatrix mb = At(0, 0, 0);
  SmHandle b = smNewObj(&mb, nullptr);
  smResolve(a)->radius = 1;
  smResolve(b)->radius = 1;
  EXPECT_DOUBLE_EQ(smResolve(a)->SweptGap(smResolve(b)), 8.0);
  // Overlapping now.
  smResolve(a)->radius = 9.5f;
  EXPECT_EQ(smResolve(a)->SweptGap(smResolve(b)), -1.0);
}
