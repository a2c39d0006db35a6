// The two scene-object readers of the exported plain-function interface.
#include <gtest/gtest.h>

#include "engine/ordinals.h"
#include "foundation/stringid.h"
#include "scene/smexports.h"
#include "scene/smobject.h"

namespace {

// Checks reading an object's x, y and name ID through its handle, with the scene manager started
// and shut down around each test so no objects carry over.
class SmObjectReaders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }
};

TEST_F(SmObjectReaders, PositionIsTheFrameStartTranslation) {
  SmMatrix m;
  smTranslate(3, -4, 7, &m);
  CSmMovingObject* o = smMakeObjDynamic((new CSmObject(&m))->handle);
  ASSERT_NE(o, nullptr);
  double x = 0, y = 0;
  ASSERT_TRUE(SM_GetObjXY(o->handle, &x, &y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -4);

  // Moved during a frame: the reader still answers where the frame began.
  smBeginFrame();
  smTranslate(10, 20, 0, &m);
  o->MoveMatrix(&m);
  ASSERT_TRUE(SM_GetObjXY(o->handle, &x, &y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -4);
  smEndFrame();
  // The move to (10, 20) shows only once a second frame has begun; until then the reader gives (3,
  // -4).
  smBeginFrame();
  ASSERT_TRUE(SM_GetObjXY(o->handle, &x, &y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  smEndFrame();
}

TEST_F(SmObjectReaders, StaleHandlesStoreNothing) {
  SmHandle h = (new CSmObject(nullptr))->handle;
  ASSERT_EQ(smDeleteObj(h), 1);
  for (SmHandle stale : {SmHandle(0), h, SmHandle(0xffffffffu)}) {
    // Nonzero starting values reveal a write on failure: 42 and 43 must survive the false return.
    double x = 42, y = 43;
    EXPECT_FALSE(SM_GetObjXY(stale, &x, &y));
    EXPECT_EQ(x, 42);
    EXPECT_EQ(y, 43);
    EXPECT_EQ(SM_GetObjNameID(stale), 0);
  }
}

TEST_F(SmObjectReaders, NameIsTheObjectsOwn) {
  auto* o = new CSmObject(nullptr);
  // An unnamed live object reads 0, the same answer a stale handle gives, so 0 alone does not tell
  // the two apart.
  EXPECT_EQ(SM_GetObjNameID(o->handle), 0);
  int32_t wing = SM_StrToID("wing");
  o->name = uint32_t(wing);
  EXPECT_EQ(SM_GetObjNameID(o->handle), wing);
}

}  // namespace
