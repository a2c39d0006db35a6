// A vehicle's power plants in a flight: its obBattery list feeds an
// electric motor, its obFuelLoad fills the tank a glow engine burns, and
// qryFuelLevel follows the tank down; a leaking tank loses its fuel on the
// fuel system's own alarm, which the vehicle hands on; the supplies go with
// the vehicle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <string>

#include "engine/gameobject.h"
#include "flight/battery.h"
#include "flight/fuel.h"
#include "flight/powersupply.h"
#include "flight/vehicle.h"
#include "foundation/proplist.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"

namespace {

constexpr const char* kPowerField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

# High above the field: the model falls freely for the whole flight.
container Parts
  translate 0 40 2000
  props (obProto "CGameObject" obFuel ((Capacity 1 Type 'Main)))
  object Tank
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
  translate 0 42 2000
  props (obProto "CEngineTarget" phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)
  object GlowShaft
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
  props (obProto "CRCEngineIC" engSFC 1 engMaxHP 0.65 16000 engTarget 'GlowShaft)
  object Glow
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
  translate 1 42 2000
  props (obProto "CEngineTarget" phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)
  object MotorShaft
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
  props (obProto "CRCEngineElec" engMaxHP 0.2 8500 engmAh 13500 engVolts 11.1 engCellType 'LiPo3S engTarget 'MotorShaft)
  object Motor
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
end

translate 0 40 2000
props (obProto "CAircraft" aircEngine 'Glow 'Motor phyLBS 3 phyBoxInertia 1 2 0.5 obFuelLoad 0.5 obBattery (batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 2200))
object Cart children Parts
  lod 100000
  box -1 -2 -1 1 2 1
endobject
)";

class PowerFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kPowerField; }
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }
};

CGameObject* GameNamed(const char* name) {
  CSmObject* o = smFindObjByName(SM_StrToID(name));
  return o ? static_cast<CGameObject*>(o->userData) : nullptr;
}

TEST_F(PowerFlight, MotorDrainsTheBatteryAndGlowEngineBurnsTheFuelLoad) {
  CGameConfiguration config = Config();
  SmHandle cart = 0;
  float firstLevel = -1, lastLevel = -1, firstCharge = -1, lastCharge = -1;
  int batteries = 0, running = -1;
  uint32_t ticks = 0;
  ASSERT_TRUE(Fly(config, 300, [&](CGameEngine*) {
    auto* vehicle = dynamic_cast<CVehicle*>(GameNamed("Cart"));
    if (!vehicle) return;
    if (!cart) {
      cart = vehicle->GetHandle();
      vehicle->SetEngineState(1, 1);
      vehicle->SetEngineState(2, 1);
      vehicle->SetThrottle(1, 1.0f);
      vehicle->SetThrottle(2, 1.0f);
    }
    running = vehicle->IsEngineRunning(0) + 2 * vehicle->IsEngineRunning(1);
    ticks = CGameEngine::m_geDefault->GetTickCounter();
    std::unique_ptr<CSmPropList> query(CSmPropList::Parse("(qryFuelLevel)"));
    float level = -1;
    if (vehicle->Query(query.get(), &level)) {
      if (firstLevel < 0) firstLevel = level;
      lastLevel = level;
    }
    PowerSupply s;
    if (PowerSupplies::Lookup(cart, &s) && s.batteries && s.batteries->GetCount() > 0) {
      batteries = s.batteries->GetCount();
      const float charge = s.batteries->GetBattery(0)->GetCharge();
      if (firstCharge < 0) firstCharge = charge;
      lastCharge = charge;
    }
  }));
  ASSERT_NE(cart, 0u);
  EXPECT_EQ(running, 3) << "at tick " << ticks;  // both still running on their supplies
  EXPECT_EQ(batteries, 1);
  EXPECT_NEAR(firstLevel, 0.5f, 0.01f);  // half of the one-pound tank
  EXPECT_LT(lastLevel, firstLevel);
  EXPECT_LT(lastCharge, firstCharge);
  EXPECT_EQ(PowerSupplies::Count(), 0);  // forgotten with the vehicle
}

// The tank leaks 0.1 lb every quarter of a second on the leak alarm of the
// fuel system, armed for the cart: each alarm takes the leak at once (the
// glow engine's own burn is a few thousandths of a pound a second), the
// half pound is gone after five and the glow engine stops dry; the motor
// runs on.
TEST_F(PowerFlight, ALeakingTankLosesItsLeakAtEachAlarmUntilTheGlowEngineStops) {
  CGameConfiguration config = Config();
  SmHandle cart = 0;
  std::vector<uint32_t> steps;  // the ticks on which the tank lost a leak
  float level = -1;
  uint32_t armed = 0, stopped = 0;
  int running = -1, alarm = 0;
  ASSERT_TRUE(Fly(config, 300, [&](CGameEngine* engine) {
    auto* vehicle = dynamic_cast<CVehicle*>(GameNamed("Cart"));
    PowerSupply s;
    if (!vehicle || !PowerSupplies::Lookup(vehicle->GetHandle(), &s) || !s.fuel || s.fuel->GetTankCount() != 1)
      return;
    const uint32_t tick = engine->GetTickCounter();
    if (!cart) {
      cart = vehicle->GetHandle();
      vehicle->SetEngineState(0, 1);
      vehicle->SetThrottle(0, 1.0f);
      s.fuel->GetTank(0)->SetLeak(0.1);
      alarm = s.fuel->StartLeaks(0.25f);
      armed = tick;
    }
    std::unique_ptr<CSmPropList> query(CSmPropList::Parse("(qryFuelLevel)"));
    float now = -1;
    if (!vehicle->Query(query.get(), &now)) return;
    if (level >= 0 && level - now > 0.05f) steps.push_back(tick);
    level = now;
    running = vehicle->IsEngineRunning(0) + 2 * vehicle->IsEngineRunning(1);
    if (!stopped && !(running & 1)) stopped = tick;
  }));
  ASSERT_NE(cart, 0u);
  EXPECT_NE(alarm, 0);
  // 25 ticks a step at 100 ticks a second; the fifth empties the tank.
  ASSERT_EQ(steps.size(), 5u) << "the fuel system's leak alarm did not reach it";
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], armed + 25 * uint32_t(i + 1)) << i;
  EXPECT_EQ(level, 0.0f);
  EXPECT_GT(stopped, steps.back() - 25) << "the glow engine stopped before its tank ran dry";
  EXPECT_NE(stopped, 0u) << "the glow engine ran on a dry tank";
  EXPECT_EQ(running, 2);  // the motor runs on its battery
}

}  // namespace
