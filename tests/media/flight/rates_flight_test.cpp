// The shipped models flown with the same script, its times in seconds, at
// several tick rates: the glider under full power hands off from its glide
// trim, and the trainer's stall at half throttle with the stick held back.
// Each row of a table is a tick rate; every flight starts from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/inertia.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"

namespace {

struct Sample {
  double t;                     // seconds from the start
  double x, y, z;               // feet
  double speed, climb;          // feet a second, in still air
  double pitch, roll, heading;  // degrees
};

class RatesFlight : public vtest::MediaFlight {
 protected:
  // Flies the mission at `rate` ticks a second for `seconds`; `control`
  // runs once a tick from the second tick on, with the time in seconds.
  std::vector<Sample> FlyAt(int rate, const char* mission, double seconds, uint32_t seed,
                            std::function<void(CAircraft*, double)> control) {
    preferences->DesiredSimRate = rate;
    std::vector<Sample> samples;
    CGameConfiguration config = MediaConfig(mission, 64, 48);
    config.m_nRandomSeed = seed;
    const bool flown = FlyEachTick(config, uint32_t(std::lround(seconds * rate)), [&](uint32_t tick, CAircraft* aircraft, CSmObject* o) {
      const double t = double(tick) / rate;
      if (tick >= 2 && control) control(aircraft, t);
      double v[3];
      aircraft->GetOwnInertia()->GetVelocity(v);
      const double* p = o->GetMatrix()->t;
      double pitch = 0, roll = 0, heading = 0;
      smDecompose(o->GetMatrix(), &pitch, &roll, &heading);
      samples.push_back({t, p[0], p[1], p[2], smLength3(v) * rate, v[2] * rate, pitch, roll, heading});
    });
    const std::string log = vtest::ReadText(roots.rw + "Error.log");
    EXPECT_TRUE(flown) << log;
    return samples;
  }
};

// The glider trimmed for its glide (elevator neutral, about 26 ft/s), the
// motor opened to half throttle five seconds in and the stick left alone:
// it climbs steadily at some 40 degrees, never over the top, its speed
// staying between the stall and a dive, alike at 20 and 60 ticks a second.
// (At full power its propeller pushes 1.76 lbf at 40 ft/s, four fifths of
// its weight, and the model loops; at half throttle about 1 lbf.)
TEST_F(RatesFlight, GliderClimbsSteadilyAtHalfThrottleHandsOff) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.altitude = 300;
  s.velocity = 17;
  s.engineOn = 1;
  WriteMission("glider-climb.mis", s);
  struct Row {
    int rate;
    double gain = 0;
  } rows[] = {{20}, {60}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.rate);
    std::vector<Sample> v = FlyAt(row.rate, "glider-climb.mis", 30, 1, [](CAircraft* a, double t) {
      a->SetEngineState(0, 1);
      a->SetThrottle(0, t < 5 ? 0.0f : 0.5f);
      a->SetElevator(0.0f);
    });
    ASSERT_GT(v.size(), size_t(29 * row.rate));
    const Sample& open = v[5 * row.rate];
    double steepest = -90, bank = 0, slow = 1e9, fast = 0;
    for (const Sample& p : v) {
      if (p.t < 5) continue;
      steepest = std::max(steepest, p.pitch);
      bank = std::max(bank, std::fabs(p.roll));
      slow = std::min(slow, p.speed);
      fast = std::max(fast, p.speed);
    }
    row.gain = v.back().z - open.z;
    std::printf("%d ticks/s: glide %.1f ft/s; half throttle: nose up to %.0f degrees, bank up to %.0f, speed %.1f to "
                "%.1f ft/s, %.0f ft gained in 25 s\n",
                row.rate, open.speed, steepest, bank, slow, fast, row.gain);
    EXPECT_LT(steepest, 60.0) << "pitched up towards a loop";
    EXPECT_LT(bank, 30.0) << "rolled over or dropped a wing";
    EXPECT_GT(slow, 15.0);
    EXPECT_LT(fast, 40.0);
    EXPECT_GT(row.gain, 150.0) << "it did not climb";
  }
  EXPECT_NEAR(rows[1].gain, rows[0].gain, 0.1 * rows[0].gain);
}

// The trainer at half throttle, the stick brought back over ten seconds
// and held for twenty, then let go, at 20, 40 and 60 ticks a second. With
// the stall limiter on (the preference NoStall) the elevator is held short
// of the stall: the model mushes with its wings level. With it off the wing
// stalls at the top of each zoom and the model falls off on a wing, but it
// stays within a band of height, and let go it dives out and levels its
// wings by itself, alike at every rate.
TEST_F(RatesFlight, TrainerStallHeldBackAtHalfThrottle) {
  vtest::MediaFlight::Start s;
  s.altitude = 1500;
  s.velocity = 35;
  s.engineOn = 1;
  WriteMission("trainer-stall.mis", s);
  struct Row {
    int rate;
    bool limiter;
    double bank = 0, lowest = 0, released = 0, speed = 0, firstStall = 0, firstTop = 0;
  } rows[] = {{20, true}, {40, true}, {60, true}, {20, false}, {40, false}, {60, false}};
  for (Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rate << " ticks/s, limiter " << row.limiter);
    preferences->NoStall = row.limiter ? 1 : 0;
    const int R = row.rate;
    input.script.clear();
    for (int i = 0; i <= 100; ++i)
      input.script[uint32_t(2 + i * R / 10)] = {"inpStickYAnalog " + std::to_string(std::min(1.0, i / 100.0))};
    input.script[uint32_t(30 * R)] = {"inpStickYAnalog 0"};
    std::vector<Sample> v = FlyAt(R, "trainer-stall.mis", 40, 1, nullptr);
    input.script.clear();
    ASSERT_GT(v.size(), size_t(39 * R));
    const double start = v[5 * R].z;
    row.lowest = 1e9;
    row.firstStall = 1e9;
    row.firstTop = -1e9;
    for (const Sample& p : v) {
      // The first zoom and stall, before the stick is fully back.
      if (p.t >= 5 && p.t < 10) {
        row.firstStall = std::min(row.firstStall, p.speed);
        row.firstTop = std::max(row.firstTop, p.z - start);
      }
      if (p.t >= 5 && p.t < 30) {
        row.bank = std::max(row.bank, std::fabs(p.roll));
        row.lowest = std::min(row.lowest, p.z - start);
      }
      if (p.t >= 36) row.released = std::max(row.released, std::fabs(p.roll));
    }
    row.speed = v.back().speed;
    std::printf("%d ticks/s, limiter %s: first zoom %+.0f ft up, down to %.1f ft/s; bank up to %.0f degrees, height "
                "down to %+.0f ft while held; let go: bank up to %.0f, %.1f ft/s\n",
                R, row.limiter ? "on" : "off", row.firstTop, row.firstStall, row.bank, row.lowest, row.released,
                row.speed);
    if (row.limiter) {
      EXPECT_LT(row.bank, 10.0) << "a wing dropped";
    }
    EXPECT_GT(row.lowest, -150.0) << "it fell away";
    EXPECT_LT(row.released, 30.0) << "the wings did not level";
    EXPECT_GT(row.speed, 40.0);
  }
  // The first zoom and its stall fly alike at every rate.
  for (const Row& row : rows) {
    const Row& at20 = row.limiter ? rows[0] : rows[3];
    EXPECT_NEAR(row.firstTop, at20.firstTop, 6.0) << row.rate << " ticks/s";
    EXPECT_NEAR(row.firstStall, at20.firstStall, 1.5) << row.rate << " ticks/s";
  }
}

}  // namespace
