// The wind at objects: each object's own wind state in its property list,
// one evaluation per object and tick, the border push, thermal lift, the
// top object's wind scale, and moving a property to the front of its list.
#include <gtest/gtest.h>

#include <algorithm>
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

// The parts of an aircraft feel one wind: its random processes run once a
// tick on the top object's state, whichever part asks first, and every
// part gets that wind (a thermal only where it stands). The draws of a tick
// are those of one object.
TEST_F(WindAtObjects, ThePartsOfAnAircraftShareItsGustsAndDirection) {
  GameObjectServices services{};
  services.thermalLift = [](const double position[3], double out[3]) {
    if (position[0] < 50) return false;
    out[2] += 0.25;
    return true;
  };
  SetGameObjectServices(&services);
  world.SetWindSpeed(1.0);
  world.SetWindDirection(30.0);
  world.SetGustSpeed(0.8);
  CSmObject* aircraft = At(0, 0, 0);
  const SmHandle left = At(-5, 0, 0)->handle, right = At(100, 0, 0)->handle;
  aircraft->AttachChild(smMakeObjAttachable(left), false);
  aircraft->AttachChild(smMakeObjAttachable(right), false);
  double spread = 0;
  for (uint32_t T = 1; T <= 200; ++T) {
    world.SetCurrentTick(T);
    double l[3], r[3], a[3];
    // The parts ask first on odd ticks, the aircraft on even ones.
    if (T % 2) {
      world.GetWind(left, l, 0, false);
      world.GetWind(right, r, 0, false);
      world.GetWind(aircraft->handle, a, 0, false);
    } else {
      world.GetWind(aircraft->handle, a, 0, false);
      world.GetWind(right, r, 0, false);
      world.GetWind(left, l, 0, false);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(l[i], a[i]) << T;
      ASSERT_NEAR(r[i], a[i] + (i == 2 ? 0.25 : 0.0), 1e-6) << T;
    }
    spread = std::max(spread, Length(a));
  }
  const int next = smRandom16();
  // A lone object with the same seed and wind draws the same numbers.
  smSeedRandom(1);
  CGameWorld::StaticInit();
  CGameWorld alone;
  alone.SetWindSpeed(1.0);
  alone.SetWindDirection(30.0);
  alone.SetGustSpeed(0.8);
  CSmObject* single = At(0, 0, 0);
  for (uint32_t T = 1; T <= 200; ++T) {
    alone.SetCurrentTick(T);
    double v[3];
    alone.GetWind(single->handle, v, 0, false);
  }
  EXPECT_EQ(smRandom16(), next);
  EXPECT_GT(spread, 1.0);  // the gusts blew
}

// Every question about an object in a tick gets the answer of the first,
// bit for bit, whichever part of the assembly asks first and whatever the
// later callers pass for the steady direction.
TEST_F(WindAtObjects, EveryQuestionOfATickGetsTheFirstAnswer) {
  GameObjectServices services{};
  services.thermalLift = [](const double position[3], double out[3]) {
    if (position[0] < 50) return false;
    out[2] += 0.123;
    return true;
  };
  SetGameObjectServices(&services);
  world.SetWindSpeed(1.3);
  world.SetWindDirection(70.0);
  world.SetGustSpeed(0.9);
  CSmObject* aircraft = At(0, 0, 0);
  const SmHandle wing = At(-5, 0, 0)->handle, tail = At(100, 0, 0)->handle;
  aircraft->AttachChild(smMakeObjAttachable(wing), false);
  aircraft->AttachChild(smMakeObjAttachable(tail), false);
  const SmHandle order[3][3] = {{aircraft->handle, wing, tail}, {wing, tail, aircraft->handle},
                                {tail, aircraft->handle, wing}};
  for (uint32_t T = 1; T <= 90; ++T) {
    world.SetCurrentTick(T);
    for (SmHandle h : order[T % 3]) {
      double first[3], later[3];
      const double speed = world.GetWind(h, first, 0, false);
      for (int steady : {1, 0}) {
        EXPECT_EQ(world.GetWind(h, later, steady, false), speed) << T;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(later[i], first[i]) << "tick " << T << " axis " << i;
      }
    }
  }
}

// The wind of a tick is kept for the tick only: a changed wind setting is
// felt from the next tick, a changed wind scale at once.
TEST_F(WindAtObjects, ANewTickOrANewScaleGivesTheNewWind) {
  world.SetWindSpeed(1.0);
  world.SetWindDirection(90.0);
  CSmObject* aircraft = At(0, 0, 0);
  const SmHandle wing = At(5, 0, 0)->handle;
  aircraft->AttachChild(smMakeObjAttachable(wing), false);
  auto horizontal = [](const double v[3]) { return std::hypot(v[0], v[1]); };
  double v[3];
  world.SetCurrentTick(4);
  world.GetWind(wing, v, 1, false);
  EXPECT_NEAR(horizontal(v), 1.0, 1e-6);
  world.SetWindSpeed(3.0);
  world.GetWind(wing, v, 1, false);
  EXPECT_NEAR(horizontal(v), 1.0, 1e-6);
  world.SetCurrentTick(5);
  world.GetWind(wing, v, 1, false);
  EXPECT_NEAR(horizontal(v), 3.0, 1e-6);
  world.GetWindState(aircraft->handle)->Value().array->floats()[9] = 0.5f;
  world.GetWind(wing, v, 1, false);
  EXPECT_NEAR(horizontal(v), 1.5, 1e-6);
  world.GetWind(aircraft->handle, v, 1, false);
  EXPECT_NEAR(horizontal(v), 1.5, 1e-6);
}

// The state is found wherever it stands in the object's list (it is often
// first or second), and never made twice.
TEST_F(WindAtObjects, TheStateIsFoundAtAnyPlaceInTheList) {
  CSmObject* object = At(0, 0, 0);
  object->properties = SM_ParsePropList("(a 1 b 2 c 3)");
  CSmPropNode* state = world.GetWindState(object->handle);
  ASSERT_NE(state, nullptr);
  CSmPropList* list = object->properties;
  const char* const before[] = {"", "a", "b", "c"};  // moved to the front before each look-up
  int place = 1;
  for (const char* name : before) {
    if (name[0]) {
      MovePropToFront(list, list->Find(SM_StrToID(name)));
      ++place;
    }
    CSmPropNode* at = list->First();
    for (int i = 1; i < place; ++i) at = at->Next();
    ASSERT_EQ(at, state) << place;
    EXPECT_EQ(world.GetWindState(object->handle), state) << place;
    EXPECT_EQ(list->Count(), 4) << place;
  }
  // A "wind" that is no state (a float) is made one, in its place.
  CSmObject* other = At(0, 0, 0);
  other->properties = SM_ParsePropList("(a 1 wind 2)");
  CSmPropNode* made = world.GetWindState(other->handle);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Type(), SM_PROP_FLOATARRAY);
  EXPECT_EQ(other->properties->Count(), 2);
  EXPECT_EQ(other->properties->First(), made);
}

// The wind has the same statistics at any simulation rate: the chances of
// a new gust, direction and vertical target are chances per second.
TEST_F(WindAtObjects, TheGustsAreAsStrongAndAsFrequentAtSixtyTicksAsAtTwenty) {
  struct Stats {
    double meanSpeed, rmsSpeed, rmsDirection;
  };
  auto fly = [](int rate) {
    smSetFrameRate(rate);
    smSeedRandom(3);
    CGameWorld::StaticInit();
    CGameWorld w;
    const double fpt = 22.0 / 15.0 / rate;  // mph to feet per tick
    w.SetWindSpeed(10 * fpt);
    w.SetWindDirection(0.0);
    w.SetGustSpeed(8 * fpt);
    double sum = 0, sum2 = 0, dir2 = 0;
    const int ticks = 600 * rate;
    for (int T = 1; T <= ticks; ++T) {
      w.SetCurrentTick(uint32_t(T));
      double v[3];
      const double speed = w.GetWind(0, v, 0, false) / fpt;  // mph
      sum += speed;
      sum2 += speed * speed;
      const double a = std::atan2(v[0], -v[1]) * 180 / M_PI;
      dir2 += a * a;
    }
    const double mean = sum / ticks;
    return Stats{mean, std::sqrt(sum2 / ticks - mean * mean), std::sqrt(dir2 / ticks)};
  };
  const Stats slow = fly(20), fast = fly(60);
  smSetFrameRate(20);
  RecordProperty("gust_rms_mph_20", std::to_string(slow.rmsSpeed));
  RecordProperty("gust_rms_mph_60", std::to_string(fast.rmsSpeed));
  EXPECT_NEAR(fast.meanSpeed, slow.meanSpeed, 0.05 * slow.meanSpeed);
  EXPECT_NEAR(fast.rmsSpeed, slow.rmsSpeed, 0.15 * slow.rmsSpeed);
  EXPECT_NEAR(fast.rmsDirection, slow.rmsDirection, 0.15 * slow.rmsDirection);
  EXPECT_GT(slow.rmsSpeed, 0.3);
}

TEST(ChancePerTick, IsTheChanceItselfAtTwentyTicksAndTheSameChancePerSecondElsewhere) {
  EXPECT_EQ(CGameWorld::ChancePerTick(0.5, 20), 0.5);
  EXPECT_NEAR(1 - std::pow(1 - CGameWorld::ChancePerTick(0.5, 60), 3), 0.5, 1e-12);
  EXPECT_NEAR(1 - std::pow(1 - CGameWorld::ChancePerTick(0.3, 10), 0.5), 0.3, 1e-12);
  EXPECT_EQ(CGameWorld::ChancePerTick(0.0, 60), 0.0);
  EXPECT_EQ(CGameWorld::ChancePerTick(1.0, 60), 1.0);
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
