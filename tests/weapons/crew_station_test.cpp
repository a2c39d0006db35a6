// A crew station in flight: the turret it slews by crew type, the part the
// cockpit view looks from, the guns it has, the load factor of a trainer at
// rest, and the force feedback it sends to the stick.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "crew_flight_fixture.h"
#include "environment/dof.h"
#include "scene/smmath.h"

namespace {

using crewtest::CrewFlight;
using crewtest::Find;
using crewtest::GameOf;

// The station turns on its own yaw axis (-90..90 degrees); its gun turns on
// a pitch axis (-30..60); it looks through a view part without axes.
constexpr const char* kStation = R"(    group
      container StationParts
        props (dofRotate 0 0 0 1 0 0 -30 60 dofID 'pitch)
        object gunL
          lod 1000000
          box -0.02 0 -0.02 0.02 0.3 0.02
        endobject
        translate 0.1 0 0.2
        object viewfinder
          lod 1000000
          box -0.01 -0.01 -0.01 0.01 0.01 0.01
        endobject
      end
      props (obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.3 0.35 dofRotate 0 0 0 0 0 1 -90 90 dofID 'yaw)
      object Pilot children StationParts
      endobject
    end
)";

// Counts what the stations ask of the stick's force feedback.
class RecordingInput : public vtest::ScriptedInput {
 public:
  int springs = 0, constants = 0, effects = 0;
  float lastRoll = 0;
  void SetForceX(float f) override {
    ++springs;
    lastRoll = f;
  }
  void SetForceY(float) override { ++springs; }
  void SetForceAux(float) override { ++springs; }
  void SetConstantForceY(float) override { ++constants; }
  void StartForceEffect1() override { ++effects; }
  void StartForceEffect2() override { ++effects; }
  void StartForceEffect3() override { ++effects; }
};

class CrewStation : public CrewFlight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteTrainerFixture(roots.ro, settings, preferences, kStation);
    manager->SetInput(&recorder);
  }
  RecordingInput recorder;
};

float Position(const char* part) {
  CGameObject* g = GameOf<CGameObject>(part);
  return g && g->GetDOFHead() ? g->GetDOFHead()->m_position : -1.0f;
}

struct Step {
  const char* label;
  std::function<void(CCrewPos*)> setup;  // may be null
  const char* command;                   // may be null
  std::vector<float> values;
  std::function<void(CCrewPos*)> check;
};

TEST_F(CrewStation, SlewsTheTurretPartsItsCrewTypeMoves) {
  // 50 degrees a second at 20 ticks a second: the yaw range of 180 degrees
  // takes 1/72 of its range a tick, the pitch range of 90 1/36.
  const float yawStep = 50.0f / 20 / 180, pitchStep = 50.0f / 20 / 90;
  const float yaw0 = 0.5f, pitch0 = 30.0f / 90;
  const std::vector<Step> steps = {
      // The parts are complete once the station first acts.
      {"set up: the parts and the rest position",
       nullptr,
       "inpStickXAnalog",
       {0},
       [&](CCrewPos* s) {
         EXPECT_EQ(s->GetViewPartCount(), 1u);
         EXPECT_EQ(s->GetGunPartCount(), 1u);
         EXPECT_EQ(s->GetTurretPartCount(), 0u);
         EXPECT_FLOAT_EQ(s->GetYawFraction(), yaw0);
         EXPECT_FLOAT_EQ(s->GetPitchFraction(), pitch0);
         // A pilot looks from the station itself.
         EXPECT_EQ(s->GetViewObject(), s->GetHandle());
         EXPECT_FALSE(s->HasGuns());
       }},
      {"a pilot's stick flies, it does not slew",
       nullptr,
       "inpStickXAnalog",
       {1},
       [&](CCrewPos* s) { EXPECT_FLOAT_EQ(s->GetYawFraction(), yaw0); }},
      {"a gunner's stick x turns the station",
       [](CCrewPos* s) { s->m_crewType = CCrewPos::kGunner; },
       "inpStickXAnalog",
       {1},
       [&](CCrewPos* s) {
         EXPECT_NEAR(s->GetYawFraction(), yaw0 - yawStep, 1e-5);
         EXPECT_NEAR(Position("Pilot"), yaw0 - yawStep, 1e-5);
         EXPECT_NEAR(Position("gunL"), pitch0, 1e-5);
         // A gunner looks through its view part.
         CSmObject* view = Find("viewfinder");
         ASSERT_TRUE(view);
         EXPECT_EQ(s->GetViewObject(), view->handle);
         SmMatrix eye;
         s->GetEyeMatrix(&eye);
         const SmMatrix* station = Find("Pilot")->GetPrevMatrix();
         // The view part sits 0.1 ft right and 0.2 ft up of the station.
         double expect[3];
         for (int j = 0; j < 3; ++j) expect[j] = station->t[j] + 0.1 * station->L[0][j] + 0.2 * station->L[2][j];
         for (int j = 0; j < 3; ++j) EXPECT_NEAR(eye.t[j], expect[j], 1e-4);
       }},
      {"a gunner's stick y raises the gun",
       nullptr,
       "inpStickYAnalog",
       {-0.5f},
       [&](CCrewPos* s) {
         EXPECT_NEAR(s->GetPitchFraction(), pitch0 - 0.5f * pitchStep, 1e-5);
         EXPECT_NEAR(Position("gunL"), pitch0 - 0.5f * pitchStep, 1e-5);
         EXPECT_NEAR(Position("Pilot"), yaw0 - yawStep, 1e-5);
       }},
      {"the gunner AI's station takes no stick",
       [](CCrewPos* s) {
         s->m_autoGunner = 1;
       },
       "inpStickXAnalog",
       {1},
       [&](CCrewPos* s) { EXPECT_NEAR(s->GetYawFraction(), yaw0 - yawStep, 1e-5); }},
      {"the gunner takes over again",
       nullptr,
       "inpSetAutoGunner",
       {0},
       [&](CCrewPos* s) { EXPECT_EQ(s->m_autoGunner, 0); }},
      {"an observer's stick slews nothing",
       [](CCrewPos* s) { s->m_crewType = CCrewPos::kObserver; },
       "inpStickXAnalog",
       {-1},
       [&](CCrewPos* s) {
         EXPECT_NEAR(s->GetYawFraction(), yaw0 - yawStep, 1e-5);
         // An observer looks through its view part too.
         EXPECT_EQ(s->GetViewObject(), Find("viewfinder")->handle);
       }},
      {"a slewing gunner turns its own axes",
       [](CCrewPos* s) { s->m_crewType = CCrewPos::kSlewGunner; },
       "inpStickXAnalog",
       {-1},
       [&](CCrewPos* s) {
         EXPECT_NEAR(Position("Pilot"), yaw0, 1e-5);
         EXPECT_EQ(s->GetViewObject(), s->GetHandle());
       }},
      {"the yaw stops at the end of its range",
       [](CCrewPos* s) {
         s->m_yawSlew = 5;
       },
       nullptr,
       {},
       [&](CCrewPos* s) { EXPECT_FLOAT_EQ(s->GetYawFraction(), 1.0f); }},
  };

  const uint32_t first = 10, spacing = 3;
  size_t checked = 0;
  ASSERT_TRUE(FlyTrainer(first + spacing * uint32_t(steps.size()) + 5, [&](uint32_t tick, CAircraft*, CCrewPos* s) {
    if (tick < first || (tick - first) % spacing) return;
    const size_t i = (tick - first) / spacing;
    if (i > 0 && i - 1 < steps.size()) {
      SCOPED_TRACE(steps[i - 1].label);
      steps[i - 1].check(s);
      ++checked;
    }
    if (i >= steps.size()) return;
    s->m_condition = 4;
    s->m_stationCondition = 3;
    if (steps[i].setup) steps[i].setup(s);
    if (steps[i].command) recorder.Post(steps[i].command, steps[i].values);
  }));
  EXPECT_EQ(checked, steps.size());
}

TEST_F(CrewStation, FeelsOneGAtRestAndFeedsTheStickOnlyWhenFlying) {
  int springsAsPilot = 0, effectsAsPilot = 0, springsAsGunner = 0, effectsAsGunner = 0;
  double restG = 0, meanG = 0;
  bool consciousAtRest = false;
  ASSERT_TRUE(FlyTrainer(120, [&](uint32_t tick, CAircraft*, CCrewPos* s) {
    if (tick == 60) {
      restG = s->LoadFactor();
      meanG = s->GetMeanLoadFactor();
      consciousAtRest = s->m_ready != 0 && s->GetBlackoutLevel() == 0;
      springsAsPilot = recorder.springs;
      effectsAsPilot = recorder.effects;
      s->m_crewType = CCrewPos::kGunner;
    }
    if (tick == 110) {
      springsAsGunner = recorder.springs - springsAsPilot;
      effectsAsGunner = recorder.effects - effectsAsPilot;
    }
  }));
  // The wheels carry the trainer's weight.
  EXPECT_NEAR(restG, 1.0, 0.1);
  // The six-second mean still holds the settling onto the wheels.
  EXPECT_NEAR(meanG, 1.0, 0.15);
  EXPECT_TRUE(consciousAtRest);
  // Three spring loads a tick at the pilot's stick; the plain centring
  // effects at a gunner's.
  EXPECT_GE(springsAsPilot, 3 * 40);
  EXPECT_EQ(springsAsGunner, 0);
  EXPECT_GE(effectsAsGunner, 3 * 40);
}

}  // namespace
