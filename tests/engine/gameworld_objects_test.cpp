// The wind at objects: each object's own wind state in its property list,
// one evaluation per object and tick, the border push, thermal lift, the
// top object's wind scale, and moving a property to the front of its list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gameworld.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

class WindAtObjects : public testing::Test {
 protected:
  void SetUp() override {
    smStringInit();
    ASSERT_EQ(smInit(1), 1);
    smSetFrameRate(20);
    CGenericData::Clear();
    smSeedRandom(1);
    CGameWorld::StaticInit();
  }
  void TearDown() override {
    SetGameObjectServices(nullptr);
    smExit();
  }
  static CSmObject* At(double x, double y, double z) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    return new CSmObject(&m);
  }
  static double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

  CGameWorld world;
};

}  // namespace

TEST_F(WindAtObjects, ANewStateGoesToTheFrontOfTheObjectsList) {
  CSmObject* object = At(0, 0, 0);
  object->properties = SM_ParsePropList("(a 1 b 2)");
  CSmPropNode* state = world.GetWindState(object->handle);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(object->properties->First(), state);
  ASSERT_EQ(state->Type(), SM_PROP_FLOATARRAY);
  const SmPropArray* a = state->Value().array;
  ASSERT_EQ(a->count, CGameWorld::kWindStateSize);
  const float expected[] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0};
  for (int i : {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16}) EXPECT_EQ(a->floats()[i], expected[i]) << i;
  EXPECT_EQ(world.GetWindState(object->handle), state);
  EXPECT_EQ(world.GetWindState(0), nullptr);
}

TEST_F(WindAtObjects, ASecondQuestionInATickGivesTheSameVectorAndDrawsNothing) {
  world.SetWindSpeed(1.0);
  world.SetWindDirection(30.0);
  world.SetGustSpeed(0.5);
  CSmObject* object = At(0, 0, 0);
  world.SetCurrentTick(5);
  double first[3], second[3];
  const double speed = world.GetWind(object->handle, first, 0, false);
  const int next = smRandom16();
  smSeedRandom(1);
  CGameWorld::StaticInit();
  CGameWorld again;
  again.SetWindSpeed(1.0);
  again.SetWindDirection(30.0);
  again.SetGustSpeed(0.5);
  CSmObject* twin = At(0, 0, 0);
  again.SetCurrentTick(5);
  again.GetWind(twin->handle, second, 0, false);
  double third[3];
  const double speed2 = again.GetWind(twin->handle, third, 0, false);
  EXPECT_NEAR(speed2, speed, 0.1);
  EXPECT_EQ(smRandom16(), next);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(second[i], third[i]);
  EXPECT_NEAR(Length(first), Length(third), 0.1);
}

TEST_F(WindAtObjects, WithoutWindOnlyTheBorderPushRemains) {
  CSmObject* inside = At(100, 100, 0);
  CSmObject* beyond = At(26400 + 1000, -26400 - 500, 10);
  world.SetCurrentTick(3);
  double out[3];
  EXPECT_EQ(world.GetWind(inside->handle, out, 0, true), 0.0);
  EXPECT_EQ(Length(out), 0.0);
  EXPECT_EQ(world.GetWind(beyond->handle, out, 0, false), 0.0);
  const double speed = world.GetWind(beyond->handle, out, 0, true);
  EXPECT_DOUBLE_EQ(out[0], -1000 * 0.1 / 20);
  EXPECT_DOUBLE_EQ(out[1], 500 * 0.1 / 20);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_DOUBLE_EQ(speed, Length(out));
}

TEST_F(WindAtObjects, AThermalAddsItsLift) {
  GameObjectServices services{};
  services.thermalLift = [](const double position[3], double out[3]) {
    if (position[0] > 50) return false;
    out[2] += 0.25;
    return true;
  };
  SetGameObjectServices(&services);
  CSmObject* in = At(0, 0, 0);
  CSmObject* out = At(100, 0, 0);
  world.SetCurrentTick(1);
  double v[3];
  EXPECT_DOUBLE_EQ(world.GetWind(in->handle, v, 0, false), 0.25);
  EXPECT_DOUBLE_EQ(v[2], 0.25);
  EXPECT_EQ(world.GetWind(out->handle, v, 0, false), 0.0);
  // The world's own wind knows no thermals.
  EXPECT_EQ(world.GetWind(0, v, 0, false), 0.0);
}

TEST_F(WindAtObjects, AScaleOfZeroOnTheTopObjectStillsItsParts) {
  world.SetWindSpeed(2.0);
  world.SetWindDirection(90.0);
  CSmObject* aircraft = At(0, 0, 0);
  const SmHandle wing = At(5, 0, 0)->handle;
  aircraft->AttachChild(smMakeObjAttachable(wing), false);
  world.GetWindState(aircraft->handle)->Value().array->floats()[9] = 0.0f;
  world.SetCurrentTick(2);
  double v[3];
  EXPECT_EQ(world.GetWind(aircraft->handle, v, 1, false), 0.0);
  EXPECT_EQ(Length(v), 0.0);
  EXPECT_EQ(world.GetWind(wing, v, 1, false), 0.0);
  EXPECT_EQ(Length(v), 0.0);
  // With the full scale the part gets the steady wind.
  world.GetWindState(aircraft->handle)->Value().array->floats()[9] = 1.0f;
  world.SetCurrentTick(3);
  EXPECT_NEAR(world.GetWind(wing, v, 1, false), 2.0, 1e-5);
  EXPECT_NEAR(v[0], -2.0, 1e-5);
}

TEST(MovePropToFront, AnswersWhetherTheNodeWasFirst) {
  smStringInit();
  CSmPropList list("(a 1 b 2 c 3)");
  CSmPropList empty;
  CSmPropList other("(x 1)");
  EXPECT_TRUE(MovePropToFront(&list, list.Find(SM_StrToID("a"))));
  EXPECT_FALSE(MovePropToFront(&list, list.Find(SM_StrToID("b"))));
  EXPECT_STREQ(SM_UnParsePropList(&list), "(b 2 a 1 c 3)");
  CSmPropNode* c = list.Find(SM_StrToID("c"));
  EXPECT_FALSE(MovePropToFront(&list, c));
  EXPECT_STREQ(SM_UnParsePropList(&list), "(c 3 b 2 a 1)");
  EXPECT_EQ(list.First(), c);
  list.AddProperty(SM_StrToID("d"), SM_PROP_FLOAT, SmPropValue::Float(4));
  EXPECT_STREQ(SM_UnParsePropList(&list), "(c 3 b 2 a 1 d 4)");
  EXPECT_FALSE(MovePropToFront(&list, other.First()));
  EXPECT_FALSE(MovePropToFront(&list, nullptr));
  EXPECT_FALSE(MovePropToFront(&empty, other.First()));
  EXPECT_FALSE(MovePropToFront(nullptr, other.First()));
  EXPECT_STREQ(SM_UnParsePropList(&list), "(c 3 b 2 a 1 d 4)");
}
