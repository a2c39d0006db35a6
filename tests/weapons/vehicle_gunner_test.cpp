// A ground vehicle's own AI pilot sets its gunners on an aircraft: the
// weapons vehicle, standing on the Allied side with a driver and a turret
// gunner, fires at a hostile model aircraft ahead within range and holds
// its fire at one beyond sight.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "flight/vehicle.h"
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

class VehicleGunner : public weapontest::Scene, public ::testing::WithParamInterface<RaiderCase> {};

TEST_P(VehicleGunner, TheTurretFiresAtAHostileAircraftInRange) {
  const RaiderCase c = GetParam();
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
  const std::string raider = "translate 0 " + std::to_string(c.distance) +
                             " 400\nprops (obProto 'CGameObject obClass 'rcplane obSide 'Axis)\nobject Raider\n  lod "
                             "100000\n  box -3 -3 -1 3 3 1\nendobject\n";
  Load(weapontest::Field(stations, "obSide 'Allied", raider));
  g3fog(0, 21120, 1, 255, 255, 255);
  engine->Tick();
  auto* vehicle = Named<CVehicle>("Plane");
  auto* turret = Named<CCrewPos>("Turret");
  CGun* gun = Named<CGun>("Gun");
  ASSERT_NE(vehicle, nullptr);
  ASSERT_NE(turret, nullptr);
  ASSERT_NE(gun, nullptr);
  // The vehicle made its own pilot.
  EXPECT_NE(dynamic_cast<CVehicleAI*>(vehicle->GetPilot()), nullptr);
  // The crew is the AI's, not the person's (the fixture has no local
  // player, whose number 0 every unmanned station would otherwise match).
  Named<CCrewPos>("Driver")->SetController(7);
  // The fixture's vehicle has no body to wake it: it is woken as a moving
  // one is.
  engine->ActivateObject(vehicle);
  turret->SetController(7);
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

INSTANTIATE_TEST_SUITE_P(Raiders, VehicleGunner,
                         ::testing::Values(RaiderCase{"InRange", 1500, true}, RaiderCase{"OutOfSight", 30000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
