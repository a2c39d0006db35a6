// The crew member's load-factor limits, tick by tick at 20 ticks a second:
// a sustained pull above 4.5 g blacks the crew member out once the 16-tick
// blackout level reaches 1, it wakes when the level falls to 0.8, a push
// below -2.5 g reddens the view, and a six-second mean beyond 12 g or -6 g
// kills.
#include <gtest/gtest.h>

#include <vector>

#include "scene/sm.h"
#include "weapons/crewpos.h"

namespace {

struct Phase {
  float g;
  int ticks;
};

struct Case {
  const char* label;
  std::vector<Phase> phases;
  // After the last phase.
  bool conscious;
  int condition;
  float blackout;  // level, within 0.01
  float redout;
};

class CrewLoadFactor : public testing::Test {
 protected:
  void SetUp() override { smSetFrameRate(20); }
};

TEST_F(CrewLoadFactor, BlacksOutWakesAndDiesAtTheLimits) {
  const std::vector<Case> cases = {
      {"level flight", {{1, 200}}, true, 4, 0, 0},
      {"5.25 g holds the blackout level at one half", {{5.25f, 200}}, true, 4, 0.5f, 0},
      {"6 g for 15 ticks: not yet", {{6, 15}}, true, 4, 15.0f / 16, 0},
      {"6 g for 16 ticks: out", {{6, 16}}, false, 4, 1, 0},
      // Back to 1 g after six seconds at 6 g: the six-second mean falls by
      // 5/120 g a tick, the blackout level by its sixteen-tick mean.
      {"14 ticks of recovery: still out", {{6, 120}, {1, 14}}, false, 4, 0.8125f, 0},
      {"15 ticks of recovery: awake", {{6, 120}, {1, 15}}, true, 4, 0.7847f, 0},
      {"-3 g reddens by a third", {{-3, 40}}, true, 4, 0, 1.0f / 3},
      {"-5 g: full redout, alive", {{-5, 200}}, true, 4, 0, 1},
      {"13 g kills", {{13, 1}}, true, 0, 1.0f / 16, 0},
      {"11 g is survived", {{11, 200}}, false, 4, 1, 0},
      {"-7 g kills", {{-7, 1}}, true, 0, 0, 1.0f / 16},
      {"a short 13 g spike in level flight is survived", {{1, 120}, {13, 10}}, true, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CCrewPos station;
    for (const Phase& p : c.phases)
      for (int i = 0; i < p.ticks; ++i) station.TakeLoadFactor(p.g);
    EXPECT_EQ(station.m_ready != 0, c.conscious);
    EXPECT_EQ(station.m_condition, c.condition);
    EXPECT_NEAR(station.GetBlackoutLevel(), c.blackout, 0.01f);
    EXPECT_NEAR(station.GetRedoutLevel(), c.redout, 0.01f);
  }
}

TEST_F(CrewLoadFactor, ADeadCrewCannotAct) {
  CCrewPos station;
  station.TakeLoadFactor(13);
  EXPECT_EQ(station.m_condition, 0);
  // Even with a vehicle the dead crew member does nothing; without one
  // the station cannot act at all.
  EXPECT_FALSE(station.CanAct());
}

}  // namespace
