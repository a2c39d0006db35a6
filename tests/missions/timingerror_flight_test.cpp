// The AI pilot's timing error (the extra time, in ticks, of its gun lead):
// an AI trainer of the hostile side cruising at 300 ft, its squadron's skill
// from the mission. Once a second the error takes a random step; the
// steps and the bound shrink with skill, and a pilot of skill 100 has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "foundation/preferences.h"
#include "scene/sm.h"
#include "tests/media/flight/media_flight.h"

namespace {

class TimingError : public vtest::MediaFlight {
 protected:
  // The hostile trainer's timing error on every tick of 30 seconds.
  std::vector<float> Walk(int skill) {
    vtest::WriteText(roots.ro + "walk.mis",
              "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
              "msnEngineOn 1\n"
              "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
              "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
              "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
              "\"Allied\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 90 "
              "msnThrowModifier 1.00 )\n"
              "  msnRed ( msnCount 1 msnName \"Red\" msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance "
              "\"Axis\" msnSkillLevel " + std::to_string(skill) +
                  " msnCoordinate ( 0 -400 ) msnGasLevel 40 msnVelocity 50 msnAltitude 300 msnHeading 90 "
                  "msnThrowModifier 1.00 )\n"
                  "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
                  "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
    preferences->SkillLevel = 1.0f;
    CGameConfiguration config = MediaConfig("walk.mis", 160, 120);
    std::vector<float> walk;
    uint32_t last = 0, ticks = 0;
    EXPECT_TRUE(Fly(config, 100000, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      if (!ticks) ticks = uint32_t(30 * smGetFrameRate());
      if (tick >= ticks) engine->RequestQuit();
      const uint32_t player = engine->GetPlayer()->GetObjectID(true);
      auto* ai = dynamic_cast<CAircraft*>(CGameObject::FromHandle(engine->GetNextVehicle(player)));
      if (ai && ai->GetHandle() != player) walk.push_back(ai->GetFlightController().GetTimingError());
    }));
    return walk;
  }
};

TEST_F(TimingError, ASkillDependentRandomWalk) {
  struct Case {
    int skill;
    float f;  // the step scale: 1 - 1.25 d / (d + 0.25), d the skill / 100
  } const cases[] = {{0, 1.0f}, {50, 1.0f / 6.0f}, {100, 0.0f}};
  double spread[3] = {0, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.skill);
    const std::vector<float> walk = Walk(c.skill);
    ASSERT_GT(walk.size(), 500u);
    std::set<float> values(walk.begin(), walk.end());
    float largestStep = 0, largest = 0;
    int steps = 0;
    for (size_t t = 1; t < walk.size(); ++t) {
      const float step = std::fabs(walk[t] - walk[t - 1]);
      steps += step > 0;
      largestStep = std::max(largestStep, step);
      largest = std::max(largest, std::fabs(walk[t]));
    }
    // One step a second, of at most half the scale, within ten times it.
    EXPECT_LE(largestStep, 0.5f * c.f + 1e-6f);
    EXPECT_LE(largest, 10.0f * c.f + 1e-6f);
    if (c.f > 0) {
      EXPECT_GE(steps, 20) << "the error does not walk";
      EXPECT_LE(steps, 31) << "more than one step a second";
    } else {
      EXPECT_EQ(values.size(), 1u);
      EXPECT_EQ(walk.front(), 0.0f);
    }
    spread[i] = *values.rbegin() - *values.begin();
  }
  EXPECT_GT(spread[0], spread[1]) << "a skilled pilot's error ranges as far as an unskilled one's";
}

}  // namespace
