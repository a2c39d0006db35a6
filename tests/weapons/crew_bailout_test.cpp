// The player's bail-out from the trainer high over a terrain field: the
// crew member leaves the seat, its parachute comes loose two seconds later,
// opens, sinks slower than the crew member falls and is gone when it
// reaches the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/flightparts.h"

#include "crew_flight_fixture.h"
#include "tests/support/scene_file.h"
#include "weapons/crew.h"

namespace {

struct ScoreEntry {
  int32_t player, key;
  int points;
};
std::vector<ScoreEntry> g_scores;

using crewtest::CrewFlight;
using crewtest::Find;
using crewtest::GameOf;

// The pilot's seat holds a 180 lb crew member with a parachute packed in
// its model; the trainer starts 600 ft up over terrain.
constexpr const char* kSeat = R"(    group
      container PilotParts
        group
          container CrewParts
            props (obProto "CChute" phyPounds 10 phyBoxInertia 6 6 0.5 obDependent 'Pilot)
            object Parachute
              lod 1000000
              box -3 -3 0 3 3 0.5
            endobject
          end
          props (obProto "CCrew" phyPounds 180 phyBoxInertia 1.5 1 6)
          object Crew children CrewParts
            lod 1000000
            box -0.1 -0.1 -0.3 0.1 0.1 0.3
          endobject
        end
      end
      props (obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.3 0.35)
      object Pilot children PilotParts
      endobject
    end
)";

class CrewBailOut : public CrewFlight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
    std::filesystem::create_directories(roots.ro + "airfoils");
    for (const char* name : {"NACA3409.mpf", "NACA0009.mpf", "ClarkY.mpf"})
      std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                                 roots.ro + "airfoils/" + name);
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/flight/trainer.mis", roots.ro + "trainer.mis");
    std::string text = vtest::ReadText(std::string(VELTARO_TEST_DATA) + "/flight/trainer.txt");
    auto replace = [&text](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    replace("obProto \"CAircraft\"", "obProto \"CAircraft\" obScore 250");
    replace("object Ground\n", "props (obProto \"CTerrain\")\nobject Ground\n");
    replace("translate 0 0 0.61\n", "translate 0 0 600\n");
    replace("  container Parts\n", std::string("  container Parts\n") + kSeat);
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, roots.ro + "trainer.sm", &error)) << error;
  }
};

TEST_F(CrewBailOut, TheEjectCommandGivesAParachuteThatOpensAndIsGoneOnTheGround) {
  const uint32_t ejectTick = 5;
  input.script[ejectTick] = {"inpCrewEject"};
  bool seatedBefore = false, crewLeft = false, attachedAtOneSecond = false;
  uint32_t releaseTick = 0, goneTick = 0;
  SmHandle chuteHandle = 0;
  float openWhileShort = 0, openPastEight = 0;
  float lengthAtRelease = 0, openAtRelease = 0, topLength = 0, topOpen = 0;
  double lastChuteZ = 1e9, releaseZ = 0;
  double slowestFall = 0;  // feet per tick at the end, as a positive number
  double crewZAtRelease = 0, crewZLater = 0;
  g_scores.clear();
  auto* const keep = GetFlightParts().addPlayerScore;
  GetFlightParts().addPlayerScore = [](int32_t player, int32_t key, int points) {
    g_scores.push_back({player, key, points});
  };
  int32_t localPlayer = 0;
  const bool flown = FlyTrainer(2400, [&](uint32_t tick, CAircraft*, CCrewPos* station) {
    // The parachute, by the handle its crew member found at set-up.
    if (!chuteHandle)
      if (auto* crew = GameOf<CCrew>("Crew")) chuteHandle = crew->GetParachute();
    auto* chute = dynamic_cast<CChute*>(CGameObject::FromHandle(chuteHandle));
    CSmObject* chuteObject = chute ? chute->GetSceneObject() : nullptr;
    if (tick == ejectTick - 1) localPlayer = CCrewPos::LocalPlayerID();
    if (tick == ejectTick - 1) seatedBefore = station->GetOccupant() != 0 && station->m_condition == 4;
    if (tick == ejectTick + 3) {
      CSmObject* crew = Find("Crew");
      crewLeft = crew && !crew->IsAttached() && station->GetOccupant() == 0 && station->m_condition == 1 &&
                 station->GetController() == 0;
    }
    if (tick == ejectTick + 20) attachedAtOneSecond = chuteObject && chuteObject->IsAttached();
    if (!chute) {
      if (releaseTick && !goneTick) goneTick = tick;
      return;
    }
    if (!chuteObject->IsAttached() && !releaseTick) {
      releaseTick = tick;
      lengthAtRelease = chute->GetLength();
      openAtRelease = chute->GetOpen();
      if (CSmObject* crew = Find("Crew")) crewZAtRelease = crew->GetMatrix()->t[2];
    }
    if (releaseTick && tick == releaseTick + 40)
      if (CSmObject* crew = Find("Crew")) crewZLater = crew->GetMatrix()->t[2];
    if (releaseTick && tick == releaseTick + 5) releaseZ = chuteObject->GetMatrix()->t[2];
    if (releaseTick) {
      const double z = chuteObject->GetMatrix()->t[2];
      if (tick > releaseTick + 100 && lastChuteZ < 1e8) slowestFall = std::max(slowestFall, lastChuteZ - z);
      lastChuteZ = z;
      // The canopy widens only once it is 70 % out.
      if (chute->GetLength() <= 0.7f) openWhileShort = std::max(openWhileShort, chute->GetOpen());
      if (chute->GetLength() > 0.8f && openPastEight == 0) openPastEight = chute->GetOpen();
      topLength = std::max(topLength, chute->GetLength());
      topOpen = std::max(topOpen, chute->GetOpen());
    }
  });
  GetFlightParts().addPlayerScore = keep;
  ASSERT_TRUE(flown);
  // The player pays for the trainer given up: its obScore, under the
  // station's name.
  ASSERT_EQ(g_scores.size(), 1u);
  EXPECT_EQ(g_scores[0].player, localPlayer);
  EXPECT_NE(localPlayer, 0);
  EXPECT_EQ(g_scores[0].key, SM_StrToID("Pilot"));
  EXPECT_EQ(g_scores[0].points, -250);
  EXPECT_TRUE(seatedBefore);
  EXPECT_TRUE(crewLeft);
  EXPECT_TRUE(attachedAtOneSecond);
  // Two seconds at 20 ticks a second after the jump.
  ASSERT_GT(releaseTick, 0u);
  EXPECT_NEAR(double(releaseTick), double(ejectTick + 40), 3.0);
  // Packed when it came loose: the canopy has only begun to lengthen.
  EXPECT_LT(lengthAtRelease, 0.2f);
  EXPECT_FLOAT_EQ(openAtRelease, 0.1f);
  EXPECT_GT(releaseZ, 400.0);
  // The canopy opened out.
  EXPECT_FLOAT_EQ(openWhileShort, 0.1f);
  EXPECT_GT(openPastEight, 0.15f);
  EXPECT_GT(topLength, 0.95f);
  EXPECT_GT(topOpen, 0.9f);
  // The crew member falls freely, faster than the canopy sinks.
  EXPECT_GT(crewZAtRelease - crewZLater, 40.0);
  EXPECT_LT(slowestFall, 2.0);
  EXPECT_GT(slowestFall, 0.05);
  // Gone when it reached the ground, not in the air.
  ASSERT_GT(goneTick, 0u);
  EXPECT_LT(lastChuteZ, 3.0);
  EXPECT_GT(lastChuteZ, -11.0);
  RecordProperty("chute_release_tick", std::to_string(releaseTick));
  RecordProperty("chute_gone_tick", std::to_string(goneTick));
}

}  // namespace
