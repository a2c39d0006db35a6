// The trainer flown by its player through the input device alone: engine
// start, full throttle on the brakes, brake release, then up elevator from
// a pilot who holds a pitch attitude with the stick. It takes off and
// climbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "crew_flight_fixture.h"
#include "engine/inertia.h"

namespace {

using crewtest::CrewFlight;
using crewtest::Find;

double HubHeight(const char* wheel) {
  CSmObject* o = Find(wheel);
  return o ? o->GetMatrix()->t[2] : 0.0;
}

using CrewTakeOff = CrewFlight;

TEST_F(CrewTakeOff, ThePlayersInputTakesTheTrainerOffAndClimbs) {
  input.script[5] = {"inpToggleEngineState 0"};
  input.script[6] = {"inpThrottleAnalog 1"};
  input.script[80] = {"inpSetBrakes 0"};
  uint32_t liftoffTick = 0;
  double topZ = 0, lastPitch = 0, speedAtLiftoff = 0;
  bool runningAfterStart = false, fullThrottle = false, brakesOff = false;
  ASSERT_TRUE(FlyTrainer(900, [&](uint32_t tick, CAircraft* a, CCrewPos*) {
    if (tick == 10) {
      runningAfterStart = a->IsEngineRunning(0);
      fullThrottle = a->GetThrottle(0) == 1.0f;
    }
    if (tick == 82) brakesOff = !a->IsBrakeOn();
    if (tick < 80 || !a->GetOwnInertia()) return;
    const SmMatrix* M = Find("Trainer")->GetMatrix();
    double v[3];
    a->GetOwnInertia()->GetVelocity(v);
    const double speed = smLength3(v) * smGetFrameRate();
    const double pitch = std::asin(std::clamp(double(M->L[1][2]), -1.0, 1.0)) * 180 / M_PI;
    topZ = std::max(topZ, M->t[2]);
    if (!liftoffTick && HubHeight("WheelL") > 0.29 && HubHeight("WheelR") > 0.29 && HubHeight("WheelN") > 0.29) {
      liftoffTick = tick;
      speedAtLiftoff = speed;
    }
    // Up elevator once flying speed is near: the stick holds 8 degrees of
    // pitch on the roll and 10 in the climb. The elevator is the stick's
    // x |x|, so the stick is the root of the wanted elevator.
    const double target = liftoffTick ? 10 : (speed > 35 ? 8 : 0);
    const double rate = pitch - lastPitch;
    lastPitch = pitch;
    const double elevator = std::clamp(0.03 * (target - pitch) - 0.3 * rate, -0.4, 0.4);
    input.Post("inpStickYAnalog", {float(std::copysign(std::sqrt(std::fabs(elevator)), elevator))});
  }));
  EXPECT_TRUE(runningAfterStart);
  EXPECT_TRUE(fullThrottle);
  EXPECT_TRUE(brakesOff);
  ASSERT_GT(liftoffTick, 80u);
  RecordProperty("liftoff_tick", std::to_string(liftoffTick));
  RecordProperty("liftoff_speed_fps", std::to_string(speedAtLiftoff));
  RecordProperty("top_height_ft", std::to_string(topZ));
  EXPECT_GT(topZ, 50);
}

}  // namespace
