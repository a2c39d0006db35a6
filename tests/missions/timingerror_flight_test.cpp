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

#include "flight/flightcontroller.h"
#include "foundation/preferences.h"
#include "tests/missions/hostile_cruise.h"

namespace {

class TimingError : public vtest::HostileCruise {
 protected:
  // The hostile trainer's timing error on every tick of 30 seconds.
  std::vector<float> Walk(int skill) {
    WriteCruise("walk.mis", "fields/Clover/clover.sm", skill);
    preferences->SkillLevel = 1.0f;
    return Record<float>("walk.mis", 30, [](CAircraft* ai) { return ai->GetFlightController().GetTimingError(); });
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
