// Thermals in a headless flight: the cylinder FindAt answers for, the lift
// profile, the preference that scales or removes them, and the lift that
// reaches an object through the world's wind.
#include "environment/thermal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "foundation/preferences.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"

namespace {

// Two thermals (the second overlaps the first), and two probes standing
// still: one in the first thermal's core, one outside every thermal.
constexpr const char* kField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

translate 100 100 0
props (obClass "CThermal" obProto "CThermal" thermRadius 40.0 thermHeight 300.0 thermSpeed 2.0)
object ThermalA
  lod 100000
  box -0.5 -0.5 0 0.5 0.5 1
endobject

translate 130 100 0
props (obClass "CThermal" obProto "CThermal" thermRadius 40.0 thermHeight 300.0 thermSpeed 4.0)
object ThermalB
  lod 100000
  box -0.5 -0.5 0 0.5 0.5 1
endobject

translate 100 100 150
props (obClass "Probe")
object ProbeIn
  lod 100000
  box -1 -1 -1 1 1 1
endobject

translate -500 -500 150
props (obClass "Probe")
object ProbeOut
  lod 100000
  box -1 -1 -1 1 1 1
endobject
)";

class ThermalFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kField; }

  // Runs a short flight; `check` runs once, at the third pass.
  void FlyAndCheck(const std::function<void(CGameEngine*)>& check) {
    CGameConfiguration config = Config();
    int passes = 0;
    bool checked = false;
    ASSERT_TRUE(Fly(config, 5, [&](CGameEngine* e) {
      if (++passes != 3) return;
      checked = true;
      check(e);
    }));
    EXPECT_TRUE(checked);
  }

  static const CThermal* First() {
    if (CThermal::GetSet().empty()) return nullptr;
    CSmObject* object = CSmObject::findAux(*CThermal::GetSet().begin());
    return object ? static_cast<const CThermal*>(static_cast<CGameObject*>(object->userData)) : nullptr;
  }

  static SmHandle Named(const char* name) {
    for (SmHandle h : CGameEngine::m_geDefault->GetClassObjects(SM_StrToID("Probe"))) {
      CSmObject* o = CSmObject::findAux(h);
      if (o && std::string(o->GetName()) == name) return h;
    }
    return 0;
  }
};

TEST_F(ThermalFlight, TheCylinderIncludesItsRimAndTop) {
  FlyAndCheck([](CGameEngine*) {
    ASSERT_EQ(CThermal::GetSet().size(), 2u);
    const SmHandle a = *CThermal::GetSet().begin();
    const SmHandle b = *CThermal::GetSet().rbegin();
    struct Case {
      double x, y, z;
      SmHandle expected;
    };
    const Case cases[] = {
        {100, 100, 0, a},      {100, 100, 300, a},     {60, 100, 150, a},  // base, top, rim
        {100, 60, 150, a},     {100, 100, 300.01, 0},  {100, 100, -0.01, 0},
        {59.99, 100, 150, 0},  {120, 100, 150, a},     // both hold it: the first in handle order
        {170.0, 100, 150, b},  {170.01, 100, 150, 0},  {100, 140.01, 150, 0},
    };
    for (const Case& c : cases)
      EXPECT_EQ(CThermal::FindAt(c.x, c.y, c.z), c.expected) << c.x << " " << c.y << " " << c.z;
  });
}

TEST_F(ThermalFlight, LiftProfile) {
  FlyAndCheck([](CGameEngine*) {
    const CThermal* t = First();
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->GetSpeed(), 2.0f);
    EXPECT_DOUBLE_EQ(t->GetPosition()[0], 100.0);
    EXPECT_DOUBLE_EQ(t->GetPosition()[1], 100.0);
    const double perTick = 2.0 / smGetFrameRate();
    struct Case {
      double dx;      // from the axis along x
      double z;
      double factor;  // of the full updraft
    };
    const double r = 40.0;
    const Case cases[] = {
        {0, 150, 1.0},
        {r * std::sqrt(0.85), 150, 1.0},
        {r * std::sqrt(0.9), 150, (1 - 0.9) * 6.666666666666666},
        {r, 150, 0.0},
        {r * std::sqrt(1.15), 150, (1 - 1.15) * 6.666666666666666},  // sinks outside the rim
        {0, 19.9, 0.05},
        {0, 20.0, 1.0},
    };
    for (const Case& c : cases) {
      for (int draw = 0; draw < 20; ++draw) {
        double out[3] = {7, 7, 7};
        t->GetLift(100 + c.dx, 100, c.z, out);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[1], 0.0);
        const double full = c.factor * perTick;
        const double lo = std::min(0.8 * full, full), hi = std::max(0.8 * full, full);
        EXPECT_GE(out[2], lo - 1e-12) << c.dx << " " << c.z;
        EXPECT_LE(out[2], hi + 1e-12) << c.dx << " " << c.z;
      }
    }
  });
}

TEST_F(ThermalFlight, TheCoreLiftsAnObjectThroughTheWorldWind) {
  FlyAndCheck([](CGameEngine* e) {
    const SmHandle in = Named("ProbeIn"), out = Named("ProbeOut");
    ASSERT_NE(in, 0u);
    ASSERT_NE(out, 0u);
    double windIn[3], windOut[3];
    e->GetWorld()->GetWind(in, windIn, 1, false);
    e->GetWorld()->GetWind(out, windOut, 1, false);
    // The core's 2 ft/s is 0.016 to 0.02 feet per tick at 100 ticks per
    // second; the calm air outside has no such updraft.
    const double perTick = 2.0 / smGetFrameRate();
    EXPECT_GE(windIn[2] - windOut[2], 0.8 * perTick - 1e-3);
    EXPECT_LE(windIn[2] - windOut[2], perTick + 1e-3);
  });
}

TEST_F(ThermalFlight, StrengthScalesOrRemovesEveryThermal) {
  struct Case {
    float strength;
    size_t count;
    float speed;
  };
  const Case cases[] = {{0.5f, 2, 1.0f}, {1.0f, 2, 2.0f}, {0.09f, 0, 0.0f}};
  for (const Case& c : cases) {
    preferences->ThermalStrength = c.strength;
    FlyAndCheck([&](CGameEngine*) {
      EXPECT_EQ(CThermal::GetSet().size(), c.count) << c.strength;
      if (c.count) {
        EXPECT_FLOAT_EQ(First()->GetSpeed(), c.speed) << c.strength;
      }
      EXPECT_EQ(CThermal::FindAt(100, 100, 150) != 0, c.count != 0);
    });
  }
  EXPECT_TRUE(CThermal::GetSet().empty());
}

TEST_F(ThermalFlight, TheColumnIsHiddenOutOfCollisionsAndStretched) {
  FlyAndCheck([](CGameEngine*) {
    const CThermal* t = First();
    ASSERT_NE(t, nullptr);
    CSmObject* o = t->GetSceneObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags & 0x3u, 0x3u);
    const SmMatrix* m = o->GetMatrix();
    EXPECT_FLOAT_EQ(m->L[0][0], 80.0f);
    EXPECT_FLOAT_EQ(m->L[1][1], 80.0f);
    EXPECT_FLOAT_EQ(m->L[2][2], 300.0f);
    EXPECT_GE(o->radius, 300.0f);
    EXPECT_FLOAT_EQ(o->rangeSquared, 15681600.0f);
  });
}

}  // namespace
