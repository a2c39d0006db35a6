// A ground vehicle's own AI pilot sets its gunners on an aircraft: the
// weapons vehicle, standing on the Allied side with a driver and a turret
// gunner, fires at a hostile model aircraft ahead within range and holds
// its fire at one beyond sight; the search runs on the pilot's alarm.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "flight/vehicle.h"
#include "foundation/alarms.h"
#include "g3/g3.h"
#include "missions/aipilot.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"

namespace {

struct RaiderCase {
  const char* name;
  double distance;  // feet ahead of the vehicle
  bool fired;
};
void PrintTo(const RaiderCase& c, std::ostream* os) { *os << c.name; }

// The weapons vehicle on the Allied side with a driver and a turret gunner,
// and a hostile model aircraft 400 ft up, `distance` feet ahead.
class GunnerScene : public weapontest::Scene {
 protected:
  void LoadRaider(double distance) {
    engine->SetGlobalPropList(SM_StrToID("aircraft_set"), SM_ParsePropList("(members 'rcplane)"));
    engine->SetGlobalPropList(SM_StrToID("cap_set"), SM_ParsePropList("(members 'rcplane)"));
    engine->SetGlobalPropList(SM_StrToID("AllegianceTable"),
                              SM_ParsePropList("(Allied (Friendly 'Allied Hostile 'Axis) Axis (Friendly 'Axis "
                                               "Hostile 'Allied))"));
    const std::string stations = R"(  translate 0 1 0
  props (obProto 'CCrewPos obCrewType 'pilot)
  object Driver
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
  translate 0 0 0.5
  props (obProto 'CCrewPos obCrewType 'gunner gunList 'Gun 'Gun2 gunInit ( gunName 'Gun gunAmmo 500 gunROF 1200 gunMV 2000 ) gunInit ( gunName 'Gun2 gunAmmo 500 gunROF 1200 gunMV 2000 ))
  object Turret
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
)";
    const std::string raider = "translate 0 " + std::to_string(distance) +
                               " 400\nprops (obProto 'CGameObject obClass 'rcplane obSide 'Axis)\nobject Raider\n  lod "
                               "100000\n  box -3 -3 -1 3 3 1\nendobject\n";
    Load(weapontest::Field(stations, "obSide 'Allied", raider));
    g3fog(0, 21120, 1, 255, 255, 255);
    engine->Tick();
  }
  // The crew is the AI's, not the person's (the fixture has no local
  // player, whose number 0 every unmanned station would otherwise match).
  // The fixture's vehicle has no body to wake it: it is woken as a moving
  // one is.
  void GiveTheCrewToTheAi(CVehicle* vehicle) {
    Named<CCrewPos>("Driver")->SetController(7);
    engine->ActivateObject(vehicle);
    Named<CCrewPos>("Turret")->SetController(7);
  }
};

class VehicleGunner : public GunnerScene, public ::testing::WithParamInterface<RaiderCase> {};

TEST_P(VehicleGunner, TheTurretFiresAtAHostileAircraftInRange) {
  const RaiderCase c = GetParam();
  LoadRaider(c.distance);
  auto* vehicle = Named<CVehicle>("Plane");
  auto* turret = Named<CCrewPos>("Turret");
  CGun* gun = Named<CGun>("Gun");
  ASSERT_NE(vehicle, nullptr);
  ASSERT_NE(turret, nullptr);
  ASSERT_NE(gun, nullptr);
  // The vehicle made its own pilot.
  EXPECT_NE(dynamic_cast<CVehicleAI*>(vehicle->GetPilot()), nullptr);
  GiveTheCrewToTheAi(vehicle);
  const int32_t before = gun->m_ammo;
  for (int i = 0; i < 400; ++i) engine->Tick();
  if (c.fired) {
    EXPECT_LT(gun->m_ammo, before) << "the turret never fired";
    EXPECT_EQ(turret->GetAimTarget(), Named("Raider")->GetHandle());
  } else {
    EXPECT_EQ(gun->m_ammo, before);
    EXPECT_EQ(turret->GetAimTarget(), 0u);
  }
}

// The gunners' search runs on the AI's think alarm, an alarm of the
// engine's alarm service armed for the vehicle: the turret takes the
// raider up on the tick the alarm fires and not one tick before, the alarm
// comes back after the delay it was armed with (its period), and with the
// alarm cancelled no search runs at all.
class PilotAlarm : public GunnerScene, public ::testing::WithParamInterface<bool> {};

TEST_P(PilotAlarm, TheTurretTakesUpTheRaiderOnlyWhenThePilotsThinkAlarmFires) {
  const bool cancelled = GetParam();
  LoadRaider(1500);
  auto* vehicle = Named<CVehicle>("Plane");
  auto* turret = Named<CCrewPos>("Turret");
  ASSERT_NE(vehicle, nullptr);
  ASSERT_NE(turret, nullptr);
  auto* ai = dynamic_cast<CVehicleAI*>(vehicle->GetPilot());
  ASSERT_NE(ai, nullptr);
  GiveTheCrewToTheAi(vehicle);
  engine->Tick();  // the AI's first tick at the controls
  const int id = ai->GetAlarmID(kAiThink);
  CAlarm queued;
  ASSERT_TRUE(CAlarm::GetInfo(id, &queued)) << "the think alarm is not in the alarm service's queue";
  EXPECT_EQ(queued.GetTarget(), vehicle->GetHandle());
  const uint32_t armed = engine->GetTickCounter();
  const uint32_t due = uint32_t(queued.GetFireTime());
  // 2.5 to 5 seconds after the AI started.
  EXPECT_GE(due, armed + 49);
  EXPECT_LE(due, armed + 100);
  if (cancelled) {
    ASSERT_TRUE(CAlarm::Cancel(id));
  }
  uint32_t found = 0;
  while (engine->GetTickCounter() < due + 60 && !found) {
    engine->Tick();
    if (turret->GetAimTarget() == Named("Raider")->GetHandle()) found = engine->GetTickCounter();
  }
  if (cancelled) {
    EXPECT_EQ(found, 0u) << "the turret found the raider without its pilot's alarm";
    return;
  }
  EXPECT_EQ(found, due) << "the turret took the raider up at another tick than its pilot's think alarm";
  // Handled and kept: the same alarm, due again after its period, the
  // delay it was armed with.
  ASSERT_TRUE(CAlarm::GetInfo(id, &queued)) << "the think alarm was not kept after its search";
  EXPECT_EQ(ai->GetAlarmID(kAiThink), id);
  EXPECT_EQ(uint32_t(queued.GetFireTime()), due + (due - armed));
}

INSTANTIATE_TEST_SUITE_P(Raiders, PilotAlarm, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Cancelled" : "Armed"); });

INSTANTIATE_TEST_SUITE_P(Raiders, VehicleGunner,
                         ::testing::Values(RaiderCase{"InRange", 1500, true}, RaiderCase{"OutOfSight", 30000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
