// The vehicles' fuel systems and battery sets: made from the model on first
// use, the engines' default fuel source, the vehicle's throttle and engine
// start reaching the engine, and the endurance over its engines.
#include "tests/flight/power_fixture.h"

#include "flight/enginemodels.h"
#include "flight/powersupply.h"
#include "flight/vehicle.h"

#include <memory>

namespace {

class Supplies : public power::Stand {
 protected:
  void SetUp() override {
    Stand::SetUp();
    SetPowerSupplyLookup(nullptr);  // the default: the vehicles' own
  }
  void TearDown() override {
    for (SmHandle h : withProps_)
      if (CSmObject* o = smResolve(h)) o->properties = nullptr;
    for (CSmPropList* l : lists_) delete l;
    PowerSupplies::Clear();
    Stand::TearDown();
  }
  void Props(SmHandle h, const char* text) {
    lists_.push_back(CSmPropList::Parse(text));
    smResolve(h)->properties = lists_.back();
    withProps_.push_back(h);
  }
  std::vector<CSmPropList*> lists_;
  std::vector<SmHandle> withProps_;
};

TEST_F(Supplies, VehicleTanksAreFilledAndItsEnginesDrawFromThem) {
  const SmHandle stand = StandRoot("Plane");
  CVehicle* vehicle = Game<CVehicle>(stand, nullptr);
  const SmHandle tank = Attach(stand, "Tank", nullptr, false);
  Props(tank, "(obFuel ((Capacity 1 Type 'Main)))");
  const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
  Game<CPropeller>(ph, "(propRadius 0.4 propBlades 2 propElements 0.05 10 0.05 10)");
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, "(engSFC 1 engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  const int32_t name = SM_StrToID("Engine");
  vehicle->SetEngines(1, &name);
  // The model's own list comes after its parts, as at creation.
  std::unique_ptr<CSmPropList> own(CSmPropList::Parse("(obBattery (batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 2200))"));
  vehicle->ProcessCommands(own.get());
  vehicle->Initialize();

  PowerSupply s;
  ASSERT_TRUE(PowerSupplies::Lookup(stand, &s));
  ASSERT_TRUE(s.isVehicle && s.fuel && s.batteries);
  EXPECT_EQ(s.fuel->GetTankCount(), 1);
  EXPECT_DOUBLE_EQ(s.fuel->GetTotalFuel(), 1.0);  // no obFuelLoad: full
  EXPECT_EQ(s.batteries->GetCount(), 1);
  EXPECT_FALSE(PowerSupplies::Lookup(tank, &s));  // a part is no vehicle

  vehicle->SetEngineState(1, 1);
  ASSERT_TRUE(engine->IsRunning());
  vehicle->SetThrottle(1, 1.0f);
  EXPECT_FLOAT_EQ(engine->GetThrottle(), 1.0f);
  EXPECT_TRUE(vehicle->IsEngineRunning(0));
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  PowerSupplies::Lookup(stand, &s);
  EXPECT_NEAR(s.fuel->GetTotalFuel(), 1.0 - 0.004448, 1e-9);
  // Endurance: the fuel over SFC x 0.000278 x 0.75 of the one engine.
  EXPECT_NEAR(PowerSupplies::GetEndurance(stand), (1.0 - 0.004448) / (0.000278 * 0.75), 1e-3);
  vehicle->SetEngineState(1, 0);
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_EQ(PowerSupplies::GetEndurance(stand), 1000000000.0);
  EXPECT_EQ(PowerSupplies::GetEndurance(tank), 0.0);
}

TEST_F(Supplies, FuelLoadAndNoBatterySet) {
  const SmHandle stand = StandRoot("Plane");
  Props(stand, "(obFuelLoad 0.25)");
  Game<CVehicle>(stand, nullptr);
  const SmHandle tank = Attach(stand, "Tank", nullptr, false);
  Props(tank, "(obFuel ((Capacity 1 Type 'Main)))");
  PowerSupply s;
  ASSERT_TRUE(PowerSupplies::Lookup(stand, &s));
  EXPECT_DOUBLE_EQ(s.fuel->GetTotalFuel(), 0.25);
  EXPECT_EQ(s.batteries, nullptr);
  // An electric motor without a battery set keeps running.
  const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
  Game<CPropeller>(ph, "(propRadius 0.4 propBlades 2 propElements 0.05 10 0.05 10)");
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* motor = Game<CRCEngineElec>(eh, "(engMaxHP 0.2 8500 engTarget 'Prop obInitialize 1)");
  motor->SetRunning(true);
  EXPECT_TRUE(power::Stand::FireFuelAlarm(motor));
  EXPECT_TRUE(motor->IsRunning());
}

TEST_F(Supplies, TheVehicleHandsItsBatteriesAndFuelLoad) {
  const SmHandle stand = StandRoot("Plane");
  Game<CVehicle>(stand, nullptr);
  const SmHandle tank = Attach(stand, "Tank", nullptr, false);
  Props(tank, "(obFuel ((Capacity 1 Type 'Main)))");
  CSmPropList pack("(obBattery (batType 'A batMaxVolt 8 batMaxmAh 500))");
  ASSERT_TRUE(PowerSupplies::AddBattery(stand, pack.First()));
  ASSERT_TRUE(PowerSupplies::SetFuelLoad(stand, 0.4));
  PowerSupply s;
  ASSERT_TRUE(PowerSupplies::Lookup(stand, &s));
  ASSERT_NE(s.batteries, nullptr);
  EXPECT_EQ(s.batteries->GetCount(), 1);
  EXPECT_DOUBLE_EQ(s.fuel->GetTotalFuel(), 0.4);
  EXPECT_FALSE(PowerSupplies::AddBattery(tank, pack.First()));
  PowerSupplies::Forget(stand);
  EXPECT_EQ(PowerSupplies::Count(), 0);
}

TEST_F(Supplies, VehicleListsReachTheSuppliesAndFuelLevelAnswersFromThem) {
  const SmHandle stand = StandRoot("Plane");
  const SmHandle tank = Attach(stand, "Tank", nullptr, false);
  Props(tank, "(obFuel ((Capacity 2 Type 'Main)))");
  CVehicle* vehicle = Game<CVehicle>(stand,
                                     "(obBattery (batType 'A batMaxVolt 8 batMaxmAh 500) "
                                     "obBattery (batType 'B batMaxVolt 8 batMaxmAh 500))");
  PowerSupply s;
  ASSERT_TRUE(PowerSupplies::Lookup(stand, &s));
  ASSERT_NE(s.batteries, nullptr);
  EXPECT_EQ(s.batteries->GetCount(), 2);  // each list once
  EXPECT_DOUBLE_EQ(s.fuel->GetTotalFuel(), 2.0);

  struct Case {
    const char* commands;
    const char* query;
    float level;
  };
  const Case cases[] = {
      {"(obFuelLoad 0.5)", "(qryFuelLevel)", 0.25f},      // the system exists: loaded at once
      {"(obFuelLoad 1.5)", "(qryFuelLevel 'Main)", 0.75f},  // the tanks of a kind
      {"(obFuelLoad 0)", "(qryFuelLevel)", 0.0f},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CSmPropList> commands(CSmPropList::Parse(c.commands));
    vehicle->ProcessCommands(commands.get());
    std::unique_ptr<CSmPropList> query(CSmPropList::Parse(c.query));
    float level = -1;
    ASSERT_TRUE(vehicle->Query(query.get(), &level)) << c.query;
    EXPECT_FLOAT_EQ(level, c.level) << c.commands;
  }
  // A kind the model has no tank of writes nothing.
  std::unique_ptr<CSmPropList> none(CSmPropList::Parse("(qryFuelLevel 'Reserve)"));
  float level = -1;
  EXPECT_TRUE(vehicle->Query(none.get(), &level));
  EXPECT_EQ(level, -1.0f);
}

TEST_F(Supplies, FuelLoadBeforeTheSystemIsKeptForIt) {
  const SmHandle stand = StandRoot("Plane");
  CVehicle* vehicle = Game<CVehicle>(stand, "(obFuelLoad 0.5)");
  EXPECT_FALSE(PowerSupplies::Has(stand));
  const SmHandle tank = Attach(stand, "Tank", nullptr, false);
  Props(tank, "(obFuel ((Capacity 2 Type 'Main)))");
  std::unique_ptr<CSmPropList> query(CSmPropList::Parse("(qryFuelLevel)"));
  float level = -1;
  ASSERT_TRUE(vehicle->Query(query.get(), &level));
  EXPECT_FLOAT_EQ(level, 0.25f);
  EXPECT_TRUE(PowerSupplies::Has(stand));
}

}  // namespace
