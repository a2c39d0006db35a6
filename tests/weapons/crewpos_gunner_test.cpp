// A crew station's guns and targets in a small scene: a vehicle of the
// Allied side with two guns and a seat, hostile objects ahead of it and a
// friendly aircraft that can be moved about. The trigger groups fire their
// guns together or in turn; a friendly aircraft in the cone ahead holds the
// AI's fire; the gunner fires in bursts at a target in its sights; targets
// are offered by score and given up; the local player steps through the
// hostile vehicles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight/vehicle.h"
#include "g3/g3.h"
#include "missions/aipilot.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"

namespace {

// The weapons fixture's vehicle (two guns ahead of the seat) on the Allied
// side, with the seat's properties filled in per test, and around it:
// two hostile vehicles, a friendly one, a friendly aircraft to move about
// and two hostile huts ahead.
// `turret` adds a gunner's station behind the seat.
std::string GunnerScene(const std::string& seat, const std::string& turret = "") {
  return weapontest::Field(R"(  translate 0 1 0
  props (obProto 'CCrewPos )" + seat + R"()
  object Seat
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
)" + turret,
                           "obSide 'Allied", R"(
translate 0 1500 400
props (obProto 'CVehicle obSide 'Axis)
object Enemy
  lod 100000
  box -3 -3 -1 3 3 1
endobject

translate 0 -2500 400
props (obProto 'CVehicle obSide 'Axis)
object FarEnemy
  lod 100000
  box -3 -3 -1 3 3 1
endobject

translate 3000 0 400
props (obProto 'CVehicle obSide 'Allied)
object Wingman
  lod 100000
  box -3 -3 -1 3 3 1
endobject

translate 3000 3000 400
props (obProto 'CGameObject obClass 'rcplane obSide 'Allied)
object Friend
  lod 100000
  box -3 -3 -1 3 3 1
endobject

translate 0 800 401
props (obProto 'CGameObject obClass 'hut obSide 'Axis)
object Hut
  lod 100000
  box -3 -3 -1 3 3 1
endobject

translate 40 800 401
props (obProto 'CGameObject obClass 'hut obSide 'Axis)
object Tank
  lod 100000
  box -3 -3 -1 3 3 1
endobject
)");
}

// The seat's two guns: 500 rounds each at 1200 rounds a minute (one a
// tick), 2000 feet a second.
constexpr const char* kGuns =
    "gunList 'Gun 'Gun2 gunInit ( gunName 'Gun gunAmmo 500 gunROF 1200 gunMV 2000 ) gunInit ( gunName 'Gun2 gunAmmo "
    "500 gunROF 1200 gunMV 2000 )";

class Gunner : public weapontest::Scene {
 protected:
  void Start(const std::string& seat, const std::string& turret = "") {
    engine->SetGlobalPropList(SM_StrToID("aircraft_set"), SM_ParsePropList("(members 'rcplane)"));
    engine->SetGlobalPropList(SM_StrToID("AllegianceTable"),
                              SM_ParsePropList("(Allied (Friendly 'Allied Hostile 'Axis) Axis (Friendly 'Axis "
                                               "Hostile 'Allied))"));
    Load(GunnerScene(seat, turret));
    while (Now() < 20) engine->Tick();
    // The mission marks the hut a primary target; the fog ends 4 miles out.
    Named("Hut")->GetSceneProps()->SetProperty(SM_StrToID("primaryTarget"), SM_PROP_FLOAT, SmPropValue::Float(0.3f));
    g3fog(0, 21120, 1, 255, 255, 255);
    station = Named<CCrewPos>("Seat");
    gun = Named<CGun>("Gun");
    gun2 = Named<CGun>("Gun2");
    ASSERT_NE(station, nullptr);
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(gun2, nullptr);
    ASSERT_TRUE(station->HasGuns());
  }
  SmHandle Handle(const char* name) const {
    CGameObject* g = Named(name);
    return g ? g->GetHandle() : 0;
  }
  // Puts the friendly aircraft at a distance ahead of the seat, turned off
  // its forward axis by the angle (degrees), and lets a tick pass.
  void PlaceFriend(double distance, double degrees) {
    CSmObject* o = smResolve(Handle("Friend"));
    ASSERT_NE(o, nullptr);
    SmMatrix m = *o->GetMatrix();
    const double a = degrees * M_PI / 180;
    m.t[0] = distance * std::sin(a);
    m.t[1] = 1 + distance * std::cos(a);
    m.t[2] = 400;
    o->SetMatrix(&m);
    engine->Tick();
  }
  int Spent() const { return 1000 - gun->m_ammo - gun2->m_ammo; }

  CCrewPos* station = nullptr;
  CGun *gun = nullptr, *gun2 = nullptr;
};

// The player's trigger held for 8 ticks: a salvo group fires both guns
// every tick; a group of one gun at a time at 600 rounds a minute fires one
// gun every 2 ticks, the two in turn.
TEST_F(Gunner, TriggerGroupsFireTheirGunsTogetherOrInTurn) {
  struct Case {
    const char* chain;
    const char* pattern;  // per tick: which guns fired (1 Gun, 2 Gun2, 3 both, 0 none)
  };
  for (const Case& c : {Case{"", "33333333"}, Case{"gunChainInit 0 0 1 600", "10201020"}}) {
    SCOPED_TRACE(c.chain);
    TearDown();
    SetUp();
    Start(std::string("obCrewType 'pilot ") + kGuns + " " + c.chain);
    CSmPropList* hold = SM_ParsePropList("(inpSetAutoGunner 0 inpFireGuns 1)");
    station->ProcessCommands(hold);
    SM_DeletePropList(hold);
    std::string pattern;
    for (int t = 0; t < 8; ++t) {
      const int a = gun->m_ammo, b = gun2->m_ammo;
      engine->Tick();
      pattern += char('0' + (gun->m_ammo < a ? 1 : 0) + (gun2->m_ammo < b ? 2 : 0));
    }
    // The round-robin group starts with either gun; the other follows.
    if (c.pattern[0] == '1' && pattern[0] == '2') std::swap(pattern[0], pattern[4]);
    if (c.pattern[0] == '1' && pattern[2] == '1') std::swap(pattern[2], pattern[6]);
    EXPECT_EQ(pattern, c.pattern);
  }
}

// The AI's trigger request is taken on every fourth tick only, and not
// while a friendly aircraft lies in the cone ahead: 8 degrees off the
// forward axis it blocks within 1147 ft, not beyond; 3 degrees off at any
// distance below 3 miles; a hostile aircraft never.
TEST_F(Gunner, AFriendlyAircraftInTheLineOfFireHoldsTheAIsFire) {
  Start(std::string("obCrewType 'pilot ") + kGuns);
  station->SetController(7);
  while (Now() % 4 == 0) engine->Tick();
  station->FireGuns();
  EXPECT_FALSE(station->IsFiringGuns()) << "a request between the fourth ticks";
  struct Case {
    double distance, degrees;
    const char* side;
    bool blocks;
  };
  for (const Case& c : {Case{1000, 8, "Allied", true}, Case{1200, 8, "Allied", false},
                        Case{15000, 3, "Allied", true}, Case{16000, 3, "Allied", false},
                        Case{1000, 8, "Axis", false}, Case{500, 15, "Allied", true}, Case{500, 25, "Allied", false},
                        Case{10, 80, "Allied", true}, Case{10, 100, "Allied", false}}) {
    SCOPED_TRACE(std::to_string(c.distance) + " ft " + std::to_string(c.degrees) + " deg " + c.side);
    Named("Friend")->GetSceneProps()->SetProperty(SM_StrToID("obSide"), SM_PROP_STRING,
                                                   SmPropValue::Id(SM_StrToID(c.side)));
    PlaceFriend(c.distance, c.degrees);
    station->TakeFireGunsRequest();
    const int before = Spent();
    for (int t = 0; t < 8; ++t) {
      station->FireGuns();
      engine->Tick();
    }
    EXPECT_EQ(Spent() > before, !c.blocks) << Spent() - before << " rounds";
  }
}

// A turret gunner with a target in its sights fires for a second, pauses
// for a second, and so on; the time of flight it passes to the guns is the
// target's distance over the muzzle velocity.
TEST_F(Gunner, TheGunnerFiresOneSecondBurstsWithOneSecondPauses) {
  Start(std::string("obCrewType 'gunner ") + kGuns);
  station->SetController(7);
  ASSERT_TRUE(station->OfferTarget(Handle("Hut"), 1.0f));
  const CCrewPos::Aim aim = station->ComputeAim(Handle("Hut"), false);
  EXPECT_GT(aim.cosine, 0.9998779296875);
  EXPECT_NEAR(aim.time, 799.0 / (2000.0 / 20), 0.1);
  std::string fired;
  for (int t = 0; t < 164; ++t) {
    const int before = Spent();
    engine->Tick();
    fired += Spent() > before ? '#' : '.';
  }
  // Runs of fire and of pause, after the first (which starts mid-cycle).
  std::vector<std::pair<char, int>> runs;
  for (char c : fired)
    if (!runs.empty() && runs.back().first == c)
      ++runs.back().second;
    else
      runs.push_back({c, 1});
  ASSERT_GE(runs.size(), 5u) << fired;
  for (size_t i = 1; i + 1 < runs.size(); ++i)
    EXPECT_NEAR(runs[i].second, 20, 3) << fired;
  EXPECT_EQ(station->GetAimTarget(), Handle("Hut"));
}

// Offers: a candidate must score twice the present target; the present
// target refreshes its score; a booked target is refused until its time
// is over; a crew member hurt to condition 2 takes nothing.
TEST_F(Gunner, TargetsAreTakenByScoreAndRefusedWhileIgnored) {
  Start(std::string("obCrewType 'pilot ") + kGuns);
  station->SetController(7);
  const SmHandle hut = Handle("Hut"), tank = Handle("Tank");
  EXPECT_FALSE(station->OfferTarget(tank, 0.0f));
  ASSERT_TRUE(station->OfferTarget(hut, 1.0f));
  struct Case {
    float base;
    bool taken;
  };
  for (const Case& c : {Case{1.5f, false}, Case{1.99f, false}, Case{2.0f, true}}) {
    station->SetAimTarget(hut, 1.0f);
    EXPECT_EQ(station->OfferTarget(tank, c.base), c.taken) << c.base;
    EXPECT_EQ(station->GetAimTarget(), c.taken ? tank : hut) << c.base;
  }
  EXPECT_TRUE(station->OfferTarget(tank, 0.5f));
  EXPECT_FLOAT_EQ(station->GetAimScore(), 0.5f);
  // A primary target scores its mark twice over.
  EXPECT_FLOAT_EQ(CCrewPos::TargetScore(hut, 1.0f), 1.6f);

  station->IgnoreTarget(hut, 2.0f);
  station->ResetAim();
  EXPECT_EQ(station->GetAimTarget(), 0u);
  EXPECT_FALSE(station->OfferTarget(hut, 5.0f));
  for (int t = 0; t < 40; ++t) engine->Tick();
  EXPECT_TRUE(station->OfferTarget(hut, 5.0f));

  station->ResetAim();
  station->m_condition = 2;
  EXPECT_FALSE(station->OfferTarget(tank, 5.0f));
}

// A flying station that has not fired for two minutes at a target within
// three miles books it for a minute and drops it; the offer is refused
// until the minute is over.
TEST_F(Gunner, AFlyingStationGivesUpATargetItHasNotFiredAtForTwoMinutes) {
  Start(std::string("obCrewType 'pilot ") + kGuns);
  station->SetController(7);
  const SmHandle hut = Handle("Hut");
  ASSERT_TRUE(station->OfferTarget(hut, 1.0f));
  const uint32_t start = Now();
  while (station->GetAimTarget() && Now() < start + 2600) engine->Tick();
  EXPECT_EQ(station->GetAimTarget(), 0u);
  EXPECT_GE(Now() - start, 2400u);
  EXPECT_LE(Now() - start, 2440u);
  const uint32_t dropped = Now();
  EXPECT_FALSE(station->OfferTarget(hut, 1.0f));
  while (Now() < dropped + 1190) engine->Tick();
  EXPECT_FALSE(station->OfferTarget(hut, 1.0f));
  while (Now() < dropped + 1210) engine->Tick();
  EXPECT_TRUE(station->OfferTarget(hut, 1.0f));
}

// The player's target stepping walks the engine's vehicles: the next and
// previous hostile ones, the nearest hostile one, the next friendly one
// (never the player's own vehicle).
TEST_F(Gunner, TheStepCommandsAimAtTheHostileAndFriendlyVehicles) {
  Start(std::string("obCrewType 'pilot ") + kGuns);
  const SmHandle enemy = Handle("Enemy"), far = Handle("FarEnemy"), wingman = Handle("Wingman");
  // Plain vehicles join the engine's vehicle list with "AllVehicles" on;
  // here they are listed as a flight lists its aircraft.
  for (const char* name : {"Plane", "Enemy", "FarEnemy", "Wingman"}) engine->AddVehicle(Handle(name));
  auto command = [&](const char* name) {
    CSmPropList* list = SM_ParsePropList((std::string("(") + name + ")").c_str());
    station->ProcessCommands(list);
    SM_DeletePropList(list);
    return station->GetAimTarget();
  };
  const SmHandle first = command("inpTargetNextHostile");
  ASSERT_TRUE(first == enemy || first == far);
  EXPECT_FLOAT_EQ(station->GetAimScore(), 10.0f);
  const SmHandle second = command("inpTargetNextHostile");
  EXPECT_EQ(second, first == enemy ? far : enemy);
  EXPECT_EQ(command("inpTargetNextHostile"), first);
  EXPECT_EQ(command("inpTargetPreviousHostile"), second);
  EXPECT_EQ(command("inpTargetNearestHostile"), enemy);
  EXPECT_EQ(command("inpTargetNextFriendly"), wingman);
  EXPECT_EQ(command("inpTargetNextFriendly"), wingman);
}

// The vehicle AI's search offers the station the hostile objects of its
// target classes that it sees, primary targets first: the hut, marked
// 0.3, comes before the tank and scores 1.6, which the tank's 1.0 does not
// double. A target the vehicle no longer sees is dropped.
TEST_F(Gunner, TheVehicleAIOffersTheStationTheTargetsItSeesPrimaryFirst) {
  Start(std::string("obCrewType 'pilot ") + kGuns);
  station->SetController(7);
  auto* plane = Named<CVehicle>("Plane");
  ASSERT_NE(plane, nullptr);
  ASSERT_EQ(plane->GetCurrentCrewPos(), station);
  CVehicleAI ai(plane);
  CSmPropList* orders = SM_ParsePropList("(aiTargets 'hut)");
  ai.ProcessCommands(orders);
  SM_DeletePropList(orders);
  EXPECT_TRUE(ai.ScanTargets());
  EXPECT_EQ(station->GetAimTarget(), Handle("Hut"));
  EXPECT_FLOAT_EQ(station->GetAimScore(), 1.6f);
  // No longer marked and gone beyond the fog: dropped at the next search,
  // and the tank taken.
  Named("Hut")->GetSceneProps()->RemoveProperty(SM_StrToID("primaryTarget"));
  CSmObject* hut = smResolve(Handle("Hut"));
  SmMatrix m = *hut->GetMatrix();
  m.t[1] = 1e6;
  hut->SetMatrix(&m);
  engine->Tick();
  ai.ScanTargets();
  EXPECT_EQ(station->GetAimTarget(), Handle("Tank"));
}

// With two stations, the turret gunners search the aircraft of the patrol
// set: the gunner's station behind the pilot takes the hut ahead; the
// pilot's station, which the vehicle's own target classes (none here)
// would serve, takes nothing.
TEST_F(Gunner, TurretGunnersSearchThePatrolSetWhenTheVehicleHasTwoStations) {
  Start(std::string("obCrewType 'pilot ") + kGuns, R"(  translate 0 -1 0
  props (obProto 'CCrewPos obCrewType 'gunner)
  object Turret
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
)");
  engine->SetGlobalPropList(SM_StrToID("cap_set"), SM_ParsePropList("(members 'hut)"));
  auto* plane = Named<CVehicle>("Plane");
  auto* turret = Named<CCrewPos>("Turret");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(turret, nullptr);
  ASSERT_EQ(plane->GetCrew().count, 2);
  station->SetController(7);
  turret->SetController(7);
  CVehicleAI ai(plane);
  EXPECT_TRUE(ai.ScanTargets());
  EXPECT_EQ(turret->GetAimTarget(), Handle("Hut"));
  EXPECT_EQ(station->GetAimTarget(), 0u);
}

}  // namespace
