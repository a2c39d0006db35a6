// The player's bail-out from the trainer high over a terrain field: the
// crew member leaves the seat, its parachute comes loose two seconds later,
// opens, sinks slower than the crew member falls and is gone when it
// reaches the ground. The AI pilot's damage check: the crew of a badly
// damaged AI trainer jumps; that of a lightly damaged one, of a wreck and
// of the player's own trainer stays aboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "missions/aipilot.h"
#include "scene/smchannel.h"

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
  // Feet above the field at the start.
  virtual int Height() const { return 600; }
  // A last change to the scene's text.
  virtual void Adapt(std::string*) {}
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
    replace("translate 0 0 0.61\n", "translate 0 0 " + std::to_string(Height()) + "\n");
    replace("  container Parts\n", std::string("  container Parts\n") + kSeat);
    Adapt(&text);
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, roots.ro + "trainer.sm", &error)) << error;
  }
};

TEST_F(CrewBailOut, TheEjectCommandGivesAParachuteThatOpensAndIsGoneOnTheGround) {
  const uint32_t ejectTick = 5;
  input.script[ejectTick] = {"inpCrewEject"};
  bool seatedBefore = false, crewLeft = false, attachedAtOneSecond = false;
  float detailAtTwo = 0;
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
    // The canopy follows the player's detail setting as the scene does.
    if (tick == ejectTick + 30) {
      CSmChannel* channel = CGameEngine::m_geDefault->GetPlayerChannel();
      ASSERT_NE(channel, nullptr);
      const float kept = smGetChanLODScale(channel);
      smSetChanLODScale(channel, 2.0f);
      detailAtTwo = CChute::DrawDetail();
      smSetChanLODScale(channel, kept);
    }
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
  EXPECT_EQ(detailAtTwo, 0.25f);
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

struct DamageCase {
  const char* name;
  int blows;           // blows of one on every part but the seat
  bool broken;         // a structural part has come off
  bool playerTakes;    // the person's player takes the trainer after a second
  double least, most;  // the check's figure: mean damage, plus 2 when broken
  bool jumps;
  bool checkRunsOn;    // the check comes round again
};

// The trainer 12000 ft up (still falling, not yet down, when the check has
// run twice), every part damageable, flown by its AI pilot.
class AiBailOut : public CrewBailOut, public testing::WithParamInterface<DamageCase> {
 protected:
  int Height() const override { return 12000; }
  void Adapt(std::string* text) override {
    // Every part of the airframe takes ten hits (the propeller's own three
    // come later in its list and do not count), so that each blow of one
    // raises a part by one level. The field stays as it is.
    for (size_t at = text->find("props (obProto", text->find("object Ground")); at != std::string::npos;
         at = text->find("props (obProto", at + 1))
      text->insert(at + 7, "obDamage (obHits 10) ");
  }
};

// The check runs 7.5 to 15 seconds after the AI pilot's first tick; its
// threshold is 3 for an aircraft of no squadron. Below it, and from 9 up
// (a wreck the crew rides down), the crew stays; a player's crew is never
// sent out by the AI.
const DamageCase kDamageCases[] = {
    {"light", 3, false, false, 2.0, 3.0, false, true},
    {"heavy", 6, false, false, 3.0, 9.0, true, false},
    {"broken", 3, true, false, 4.0, 5.0, true, false},
    {"wreck", 9, true, false, 9.0, 10.0, false, false},
    {"player", 6, false, true, 3.0, 9.0, false, false},
};

TEST_P(AiBailOut, TheCrewJumpsOnlyFromABadlyDamagedAiTrainer) {
  const DamageCase& c = GetParam();
  const char* const parts[] = {"LWing", "RWing", "HStab", "VStab", "Tank", "Glow",
                               "Prop", "WheelL", "WheelR", "WheelN", "NoseLeg"};
  uint32_t first = 0, left = 0;
  double figure = -1;
  bool alarmAfter = false, seatedBefore = false, checked = false;
  ASSERT_TRUE(FlyTrainer(520, [&](uint32_t tick, CAircraft* aircraft, CCrewPos* station) {
    CAircraftAI* ai = AttachAircraftPilot(aircraft);
    if (!first) {
      first = tick;
      for (const char* name : parts)
        for (int b = 0; b < c.blows; ++b)
          if (auto* part = GameOf<CGameObject>(name)) part->Damage(1, 0);
      if (c.broken) aircraft->SetBroken();
    }
    // The engine may run more than one tick between two calls.
    if (tick > first && figure < 0) {
      figure = aircraft->GetMeanDamage() + (aircraft->IsBroken() ? 2 : 0);
      seatedBefore = station->GetOccupant() != 0;
    }
    if (!left && station->GetOccupant() == 0) left = tick;
    if (tick >= first + 400 && !checked) {
      alarmAfter = ai->IsAlarmRunning(kAiDamage);
      checked = true;
    }
  }, c.playerTakes ? 20 : kNever));
  ASSERT_TRUE(checked) << "the trainer came down before the end";
  EXPECT_TRUE(seatedBefore);
  EXPECT_GT(figure, c.least);
  EXPECT_LT(figure, c.most);
  if (c.jumps) {
    ASSERT_GT(left, 0u) << "the crew never left";
    EXPECT_GE(left - first, 150u);
    EXPECT_LE(left - first, 301u);
  } else {
    EXPECT_EQ(left, 0u) << "the crew left at tick " << left;
  }
  EXPECT_EQ(alarmAfter, c.checkRunsOn);
}

INSTANTIATE_TEST_SUITE_P(Damage, AiBailOut, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
