// A headless flight whose mission loads a squadron's aircraft database: the
// aircraft are cloned from the closet, set down on the field on their
// wheels, registered with the squadron, and the player gets one; a respawn
// makes the player a new one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "engine/propreader.h"
#include "flight/aircraft.h"
#include "missions/mission.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace {

constexpr const char* kPlane = R"(
props (obProto 'CAircraft obDynamic obWheels -1 1 -1 1 1 -1 0 -2 -1)
object Plane
  lod 100000
  box -2 -3 -1 2 3 1
endobject
)";

// The aircraft look-up answers a reader opened on the entry's file, as the
// front end's does.
CPropertyReader* g_entry = nullptr;

void* FindAircraft(const char* name) {
  return std::string(name) == "Trainer" ? g_entry : nullptr;
}

class MissionFlight : public vtest::Flight {
 protected:
  void SetUp() override {
    Flight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(kPlane, roots.ro + "plane.sm", &error)) << error;
    vtest::WriteText(roots.ro + "squad.mis",
                     "(msnCopyright \"test\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnEnvironment (msnWinds \"Calm\" msnWindVelocity 10))\n"
                     "(msnSquadron (\"Blue\" \"Red\"))\n"
                     "(msnRed (msnCount 1 msnAircraft \"Trainer\" msnCoordinate (100 100) msnVelocity 0))\n"
                     "(msnBlue (msnName \"Blue Flight\" msnCount 3 msnAircraft \"Trainer\" msnFormation \"strLineAbreast\" "
                     "msnCoordinate (-180 -100) msnAltitude 0 msnVelocity 0 msnHeading 0 msnThrowModifier 1.0))\n");
    vtest::WriteText(roots.ro + "trainer.mpf", "Morvane Property File\n(Name \"Trainer\" SMFile \"plane.sm\")\n");
    g_entry = new CPropertyReader;
    ASSERT_TRUE(g_entry->Open("trainer.mpf"));
  }
  void TearDown() override {
    delete g_entry;
    g_entry = nullptr;
    Flight::TearDown();
  }
};

TEST_F(MissionFlight, TheSquadronsAircraftStandOnTheFieldAndThePlayerFliesOne) {
  CGameConfiguration config = Config("squad.mis");
  config.m_pfnFindAircraft = &FindAircraft;
  SmHandle aircraft[3] = {0, 0, 0};
  double z[3] = {0, 0, 0}, x[3] = {0, 0, 0};
  SmHandle player = 0, respawned = 0, leader = 0, red = 0;
  bool checked = false;
  int32_t squadName = 0, soundRoot = 0;
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine* engine) {
    if (checked) return;
    checked = true;
    auto* mission = static_cast<CMission*>(engine->GetMission());
    ASSERT_NE(mission, nullptr);
    for (int k = 0; k < 3; ++k) {
      aircraft[k] = mission->getAircraft(0, k);
      if (CSmObject* o = CSmObject::findAux(aircraft[k])) {
        x[k] = o->GetMatrix()->t[0];
        z[k] = o->GetMatrix()->t[2];
      }
    }
    // The aircraft carry their squadron's name and the sound folder beside
    // the squadron's database.
    if (CSmObject* o = CSmObject::findAux(aircraft[1]); o && o->properties) {
      SmPropValue v;
      if (o->properties->GetProperty(SM_StrToID("msnSquadron"), &v) == SM_PROP_STRING) squadName = v.id;
      if (o->properties->GetProperty(SM_StrToID("obSoundRoot"), &v) == SM_PROP_STRING) soundRoot = v.id;
    }
    // A second squadron of the same type finds the prototype loaded.
    red = mission->getAircraft(1, 0);
    player = engine->GetPlayer()->GetObjectID(true);
    respawned = mission->CreatePlayerAircraft(0, 0, nullptr);
    leader = mission->GetSquadLeader(0);
  }));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(aircraft[k], 0u) << k;
    // The wheels 1 ft below the origin stand on the ground at z = 0 (the
    // field is 400 ft square about the origin); in the ticks before the
    // check the physics step settles them by a few thousandths of a foot.
    EXPECT_NEAR(z[k], 1.0, 0.01) << k;
    // Line abreast: 150 ft plus the spacing between neighbours.
    if (k > 0) {
      EXPECT_GT(x[k] - x[k - 1], 150.0) << k;
    }
  }
  EXPECT_NEAR(x[0], -180, 1e-4);
  EXPECT_NE(red, 0u);
  EXPECT_EQ(squadName, SM_StrToID("Blue Flight"));
  EXPECT_EQ(soundRoot, SM_StrToID("/Sounds/"));
  // The player flies one of the squadron's aircraft.
  EXPECT_TRUE(player == aircraft[0] || player == aircraft[1] || player == aircraft[2]);
  // A respawn makes a new aircraft; it becomes the player's and the leader.
  EXPECT_NE(respawned, 0u);
  EXPECT_NE(respawned, aircraft[0]);
  EXPECT_EQ(leader, respawned);
}

}  // namespace

namespace {

// The aircraft at the head of each squadron is its leader; the others of
// the squadron are not.
TEST_F(MissionFlight, TheSquadronsFirstAircraftIsItsLeader) {
  CGameConfiguration config = Config("squad.mis");
  config.m_pfnFindAircraft = &FindAircraft;
  bool leads[3] = {false, false, false}, redLeads = false, checked = false;
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine* engine) {
    if (checked) return;
    auto* mission = static_cast<CMission*>(engine->GetMission());
    ASSERT_NE(mission, nullptr);
    checked = true;
    for (int k = 0; k < 3; ++k) {
      auto* a = dynamic_cast<CAircraft*>(CGameObject::FromHandle(mission->getAircraft(0, k)));
      ASSERT_NE(a, nullptr) << k;
      leads[k] = a->IsSquadronLeader();
    }
    auto* red = dynamic_cast<CAircraft*>(CGameObject::FromHandle(mission->getAircraft(1, 0)));
    ASSERT_NE(red, nullptr);
    redLeads = red->IsSquadronLeader();
  }));
  EXPECT_TRUE(leads[0]);
  EXPECT_FALSE(leads[1]);
  EXPECT_FALSE(leads[2]);
  EXPECT_TRUE(redLeads) << "the one aircraft of Red leads it";
}

}  // namespace
