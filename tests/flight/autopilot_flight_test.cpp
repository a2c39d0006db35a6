// The shipped trainer under its flight controller: the person's autopilot
// (engaged after a turn it levels the wings and holds heading, height and
// speed, ignores the stick, and hands the stick back when switched off), a
// square path of waypoints flown at 20 and 60 ticks a second, the
// controller's limits, and a step and a fall of the wanted climb answered
// alike at 20 and 60 ticks a second.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "flight/waypointpath.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct State {
  uint32_t tick = 0;
  double x = 0, y = 0, z = 0, roll = 0, pitch = 0, heading = 0, speed = 0;  // feet, degrees, feet per tick
};

State StateOf(CAircraft* a, uint32_t tick) {
  State s;
  s.tick = tick;
  CSmObject* o = smResolve(a->GetHandle());
  if (!o) return s;
  const SmMatrix* M = o->GetMatrix();
  s.x = M->t[0];
  s.y = M->t[1];
  s.z = M->t[2];
  smDecompose(M, &s.pitch, &s.roll, &s.heading);
  s.speed = a->GetSpeed();
  return s;
}

// The difference of two headings in degrees, within -180..180.
double HeadingDelta(double a, double b) {
  double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
  return d;
}

// The level flight the controller is asked to keep: the heading and speed
// the trainer has in its first ticks. Note answers true while it is noting.
struct LevelFlight {
  float hx = 0, hy = 0, speed = 0;
  bool Note(CAircraft* a, const State& s) {
    if (s.tick >= 4) return false;
    const float* F = smResolve(a->GetHandle())->GetMatrix()->L[1];
    hx = F[0];
    hy = F[1];
    speed = float(a->GetSpeed());
    return true;
  }
};

class AutopilotFlight : public vtest::MediaFlight {
 protected:
  // Flies the shipped trainer started at 200 ft and 30 mph at `rate` ticks
  // a second; `each` runs once a tick with the aircraft.
  void FlyTrainer(int rate, uint32_t ticks, std::function<void(CAircraft*, const State&)> each,
                  const std::map<uint32_t, std::vector<std::string>>& script = {}) {
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    preferences->Load();
    Start start;
    start.altitude = 200;
    start.velocity = 30;
    start.engineOn = 1;  // flown under power
    WriteMission("air.mis", start);
    input.script = script;
    CGameConfiguration config = MediaConfig("air.mis", 160, 120);
    uint32_t last = 0;
    ASSERT_TRUE(Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(100.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      auto* a = dynamic_cast<CAircraft*>(PlayerVehicle(engine));
      if (a) each(a, StateOf(a, tick));
    }));
  }
  void TearDown() override {
    MediaFlight::TearDown();
    smSetFrameRate(20);
  }
};

// Engaged in a right turn at cruise (at 20 and at 60 ticks a second), the
// trainer rolls level within 10 s and stays level, keeps the heading it had
// within 10 degrees and the height it had within 60 ft over a minute; the
// stick moved meanwhile does nothing; switched off, the next stick input
// rolls it.
TEST_F(AutopilotFlight, EngagedAfterATurnLevelsHoldsAndHandsTheStickBack) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const auto at = [rate](double seconds) { return uint32_t(seconds * rate); };
    const uint32_t kEngage = at(5), kStickUnderAutopilot = at(35), kRelease = at(65), kStickAfter = at(66);
    const std::map<uint32_t, std::vector<std::string>> script = {
        {at(0.25), {"inpThrottleAnalog 0.3"}},
        {at(2), {"inpStickXAnalog 0.5"}},
        {at(3), {"inpStickXAnalog 0"}},
        {kEngage, {"inpToggleAutopilot"}},
        {kStickUnderAutopilot, {"inpStickXAnalog -1"}},
        {kStickUnderAutopilot + at(2), {"inpStickXAnalog 0"}},
        {kRelease, {"inpToggleAutopilot"}},
        {kStickAfter, {"inpStickXAnalog -0.6"}},
    };
    State engaged;
    double worstHeight = 0, worstHeading = 0, worstLateRoll = 0, rollAfter = 0;
    bool wasEngaged = false, stillEngaged = false;
    double lateSum = 0;
    int lateCount = 0;
    float aileronAtRelease = 0, aileronAfter = 0;
    FlyTrainer(rate, kStickAfter + at(2), [&](CAircraft* a, const State& s) {
      const bool on = a->GetFlightController().IsEngaged();
      if (s.tick == kEngage + 1) {
        engaged = s;
        wasEngaged = on;
      }
      if (s.tick > kRelease - at(15) && s.tick < kRelease) {
        lateSum += s.z - engaged.z;
        ++lateCount;
      }
      if (s.tick > kEngage && s.tick < kRelease) {
        worstHeight = std::max(worstHeight, std::fabs(s.z - engaged.z));
        worstHeading = std::max(worstHeading, std::fabs(HeadingDelta(s.heading, engaged.heading)));
        if (s.tick > kEngage + at(10)) worstLateRoll = std::max(worstLateRoll, std::fabs(s.roll));
        stillEngaged = on;
      }
      if (s.tick == kRelease + 1) aileronAtRelease = a->GetAileron();
      if (s.tick == kStickAfter + 1) aileronAfter = a->GetAileron();
      if (s.tick == kStickAfter + at(2)) rollAfter = s.roll;
    }, script);
    ASSERT_TRUE(wasEngaged) << "the key did not engage the autopilot";
    // Where the hold settles (the README quotes it): the mean height over
    // the last 15 s of the hold against the height it found.
    ASSERT_GT(lateCount, 0);
    std::printf("autopilot (key), rate %d: settled %+.1f ft from the captured height\n", rate, lateSum / lateCount);
    RecordProperty("settled_height_offset_ft_rate" + std::to_string(rate), std::to_string(lateSum / lateCount));
    EXPECT_TRUE(stillEngaged);
    EXPECT_GT(std::fabs(engaged.roll), 5.0) << "engaged with the wings level: the test proves nothing";
    RecordProperty("worst_height_error_ft_rate" + std::to_string(rate), std::to_string(worstHeight));
    RecordProperty("worst_heading_error_deg_rate" + std::to_string(rate), std::to_string(worstHeading));
    EXPECT_LT(worstLateRoll, 3.0) << "the bank did not return to level";
    EXPECT_LT(worstHeight, 60.0);
    EXPECT_LT(worstHeading, 10.0);
    // The person's stick, squared: -0.36 on the aileron the tick it arrives.
    EXPECT_NEAR(aileronAfter, -0.36f, 1e-4) << "at release the aileron was " << aileronAtRelease;
    EXPECT_LT(rollAfter, -20.0) << "the stick did not roll the trainer once the autopilot was off";
  }
}

// The engaged flag set on its own (as the AI pilots' cruise sets it,
// without the crew station's engage): the hold takes the heading, height
// and speed the aircraft has on its first tick and keeps them.
TEST_F(AutopilotFlight, HoldStartedByItsFlagAloneCapturesWhatItFinds) {
  constexpr uint32_t kEngage = 60;
  State engaged;
  double worstHeight = 0, worstHeading = 0;
  double lateSum = 0;
  int lateCount = 0;
  FlyTrainer(20, kEngage + 1200, [&](CAircraft* a, const State& s) {
    if (s.tick == kEngage) {
      a->SetControllerFlags(a->GetControllerFlags() | CAircraft::kAutopilot);
      engaged = s;
    }
    if (s.tick > kEngage) {
      worstHeight = std::max(worstHeight, std::fabs(s.z - engaged.z));
      worstHeading = std::max(worstHeading, std::fabs(HeadingDelta(s.heading, engaged.heading)));
    }
    if (s.tick > kEngage + 900) {  // the last 15 s of a minute's hold
      lateSum += s.z - engaged.z;
      ++lateCount;
    }
  });
  EXPECT_LT(worstHeight, 60.0);
  EXPECT_LT(worstHeading, 10.0);
  ASSERT_GT(lateCount, 0);
  std::printf("autopilot (flag): settled %+.1f ft from the captured height\n", lateSum / lateCount);
  RecordProperty("settled_height_offset_ft", std::to_string(lateSum / lateCount));
}

// A square of 800 ft sides flown leg by leg as the AI pilots fly a path:
// straight at the first corner, then along the line from each corner to the
// next (led by the aircraft's turn distance) until 200 ft past it, with the
// speed held. At both rates every corner of two laps is passed within the
// turn distance, and the worst bank late in a leg does not grow from the
// first lap to the second.
TEST_F(AutopilotFlight, SquarePathIsFlownCornerByCornerAtTwentyAndSixtyTicks) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    struct Corners : CCommandProcessor {
      void ProcessCommands(CSmPropList*) override { ++reached; }
      int reached = 0;
    } follower;
    WaypointPath* path = nullptr;
    double height = 0;
    float speed = 0;
    constexpr int kLegs = 9;  // to the first corner, then two laps
    std::vector<double> lateBank(kLegs, 0.0), closest(kLegs, 1e9);
    FlyTrainer(rate, uint32_t(280 * rate), [&](CAircraft* a, const State& s) {
      CFlightController& fc = a->GetFlightController();
      if (!path) {
        // A square from the start, fixed in the world's axes.
        const double x = s.x, y = s.y;
        const std::string text = "(way " + std::to_string(x + 800) + " " + std::to_string(y) + " " +
                                 std::to_string(x + 800) + " " + std::to_string(y + 800) + " " + std::to_string(x) +
                                 " " + std::to_string(y + 800) + " " + std::to_string(x) + " " + std::to_string(y) + ")";
        CSmPropList* list = CSmPropList::Parse(text.c_str());
        path = new WaypointPath(list);
        SM_DeletePropList(list);
        height = s.z;
        speed = float(s.speed);
      }
      const int leg = follower.reached;
      if (leg >= kLegs) return;
      const int n = path->GetCursor();
      double to[3], from[3];
      path->GetWayPoint(n, to);
      path->GetWayPoint((n + path->GetCount() - 1) % path->GetCount(), from);
      to[2] = from[2] = height;
      const double d = std::hypot(to[0] - s.x, to[1] - s.y);
      closest[size_t(leg)] = std::min(closest[size_t(leg)], d);
      if (d < 300) lateBank[size_t(leg)] = std::max(lateBank[size_t(leg)], std::fabs(s.roll));
      fc.HoldSpeed(speed, 1.0f);
      if (leg == 0) {
        if (d < a->m_turnDistance) {
          path->Advance(&follower);
          return;
        }
        fc.FlyToPoint(to, float(height - s.z), CFlightController::ClimbStep6(), 0.25f, true, 0.25f);
        return;
      }
      double dir[3] = {from[0] - to[0], from[1] - to[1], 0};
      const double l = std::hypot(dir[0], dir[1]);
      dir[0] /= l;
      dir[1] /= l;
      float along = 0, error = 0;
      if (!fc.FollowLine(&along, &error, to, dir, a->m_turnDistance, -200, 0.25f, true, 0.5f))
        path->Advance(&follower);
    });
    delete path;
    ASSERT_EQ(follower.reached, kLegs) << "corners passed in 280 s";
    for (int i = 0; i < kLegs; ++i) EXPECT_LT(closest[size_t(i)], 150.0) << "corner " << i;
    RecordProperty("widest_corner_along_lines_ft_rate" + std::to_string(rate),
                   std::to_string(*std::max_element(closest.begin() + 1, closest.end())));
    const double lap1 = *std::max_element(lateBank.begin() + 1, lateBank.begin() + 5);
    const double lap2 = *std::max_element(lateBank.begin() + 5, lateBank.end());
    RecordProperty("late_bank_lap1_rate" + std::to_string(rate), std::to_string(lap1));
    RecordProperty("late_bank_lap2_rate" + std::to_string(rate), std::to_string(lap2));
    EXPECT_LE(lap2, lap1 + 5.0) << "the bank near the corners grew from the first lap to the second";
  }
}

// The controller's limits: the aileron never passes full deflection, the
// throttle moves by at most 0.05 a tick and stays within 0 and the limit.
TEST_F(AutopilotFlight, ControllerKeepsItsLimits) {
  struct Case {
    const char* label;
    float heading;      // degrees off the nose the controller is sent
    float climb;        // wanted slope
    float speed;        // wanted speed, times the present one
    float limit;        // throttle limit
    float wantAileron;  // the largest |aileron| reaches at least this
  };
  const Case cases[] = {
      {"a heading square off the nose: full aileron, no more", 90, 0, 1, 1, 0.95f},
      {"straight on, far too fast wanted: throttle up to the limit", 0, 0, 5, 0.6f, 0},
      {"straight on, standing still wanted: throttle down to the engine's idle", 0, 0, 0, 1, 0},
      {"a steep climb asked for", 0, 3, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    float maxAileron = 0, maxThrottleStep = 0, minThrottle = 2, maxThrottle = -1, previous = -1;
    float target = 0;
    float hx = 0, hy = 0;
    FlyTrainer(20, 100, [&](CAircraft* a, const State& s) {
      CFlightController& fc = a->GetFlightController();
      if (s.tick < 10) return;
      if (s.tick == 10) {
        target = float(s.speed) * c.speed;
        // The nose's heading turned by the case's angle.
        const double h = c.heading * kPi / 180;
        const float* F = smResolve(a->GetHandle())->GetMatrix()->L[1];
        hx = float(F[0] * std::cos(h) - F[1] * std::sin(h));
        hy = float(F[0] * std::sin(h) + F[1] * std::cos(h));
        const float l = std::hypot(hx, hy);
        hx /= l;
        hy /= l;
      }
      fc.Steer(hx, hy, c.climb, CFlightController::NoClimbLimit(), false, 0, false);
      fc.HoldSpeed(target, c.limit);
      const float t = a->GetThrottle(0);
      maxAileron = std::max(maxAileron, std::fabs(a->GetAileron()));
      if (previous >= 0) maxThrottleStep = std::max(maxThrottleStep, std::fabs(t - previous));
      previous = t;
      minThrottle = std::min(minThrottle, t);
      maxThrottle = std::max(maxThrottle, t);
    });
    EXPECT_LE(maxAileron, 1.0f);
    if (c.wantAileron > 0) {
      EXPECT_GE(maxAileron, c.wantAileron);
    }
    EXPECT_LE(maxThrottleStep, 0.05f + 1e-6f);
    EXPECT_GE(minThrottle, 0.0f);
    EXPECT_LE(maxThrottle, c.limit + 1e-6f);
    if (c.speed > 1) {
      EXPECT_FLOAT_EQ(maxThrottle, c.limit) << "the throttle never reached its limit";
    }
    if (c.speed == 0) {
      EXPECT_LT(minThrottle, 0.15f) << "the throttle never closed";
    }
  }
}

// Steered into a shallow dive (a slope of -0.05) from 60 ft, the trainer is
// pulled up by the ground avoidance (the default pull-up height is 10 ft):
// over the last 15 s of 40 it keeps climbing back to a few feet each time
// its wheels touch; without it, it runs along the ground by then.
TEST_F(AutopilotFlight, GroundAvoidancePullsUpOutOfADive) {
  for (bool pullUp : {true, false}) {
    SCOPED_TRACE(pullUp ? "pull-up on" : "pull-up off");
    float highest = -1e9f, speed = 0;
    int32_t mostPull = 0;
    float hx = 0, hy = 0;
    Start start;
    start.altitude = 60;
    start.velocity = 30;
    start.engineOn = 1;  // the speed is held under power
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
    WriteMission("low.mis", start);
    CGameConfiguration config = MediaConfig("low.mis", 160, 120);
    uint32_t last = 0;
    ASSERT_TRUE(Fly(config, 40 * 20, [&](CGameEngine* engine) {
      engine->SetTimeScale(100.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      auto* a = dynamic_cast<CAircraft*>(PlayerVehicle(engine));
      if (!a) return;
      CFlightController& fc = a->GetFlightController();
      if (tick < 4) {
        const float* F = smResolve(a->GetHandle())->GetMatrix()->L[1];
        hx = F[0];
        hy = F[1];
        speed = float(a->GetSpeed());
        return;
      }
      fc.Steer(hx, hy, -0.05f, CFlightController::ClimbStep6(), pullUp, 0.25f, false);
      fc.HoldSpeed(speed, 1.0f);
      if (tick > 25 * 20) highest = std::max(highest, a->GetHeightAboveGround());
      mostPull = std::max(mostPull, fc.m_pullupAccumulator);
    }));
    // Standing on its wheels the trainer's origin is 0.9 ft up.
    if (pullUp) {
      EXPECT_GT(highest, 2.0f);
      EXPECT_GT(mostPull, 0);
    } else {
      EXPECT_LT(highest, 1.2f);
      EXPECT_EQ(mostPull, 0);
    }
  }
}

// Following a line: while the foot of the aircraft on the line is short of
// the engage distance along it, the controller answers false, writes only
// the distance along and leaves the controls alone; past it, it flies.
TEST_F(AutopilotFlight, FollowLineAnswersFalseAndTouchesNothingShortOfTheEngageDistance) {
  struct Seen {
    bool answer = true;
    float along = -1, heightError = -7;
    bool controlsKept = false;
  };
  Seen before, past;
  FlyTrainer(20, 12, [&](CAircraft* a, const State& s) {
    if (s.tick != 10) return;
    CFlightController& fc = a->GetFlightController();
    // The line runs along +x through a point 100 ft behind the aircraft.
    const double q[3] = {s.x - 100, s.y, s.z}, v[3] = {1, 0, 0};
    const float aileron = a->GetAileron(), elevator = a->GetElevator(), rudder = a->GetRudder();
    before.answer = fc.FollowLine(&before.along, &before.heightError, q, v, 50, 200, 0.1f, false, 0);
    before.controlsKept =
        a->GetAileron() == aileron && a->GetElevator() == elevator && a->GetRudder() == rudder;
    past.answer = fc.FollowLine(&past.along, &past.heightError, q, v, 50, 50, 0.1f, false, 0);
  });
  EXPECT_FALSE(before.answer);
  EXPECT_NEAR(before.along, 100, 1);
  EXPECT_EQ(before.heightError, -7);  // not written
  EXPECT_TRUE(before.controlsKept);
  EXPECT_TRUE(past.answer);
  EXPECT_NEAR(past.along, 100, 1);
  EXPECT_NE(past.heightError, -7);
}

// The imprecision of a squadron of skill 100 (the default, as the person's
// trainer flies): no noise on heading, line or speed and full precision,
// however often it is drawn and however strong the wind.
TEST_F(AutopilotFlight, AtSkillOneHundredTheControllerFliesWithoutNoise) {
  float most = -1, precision = 0;
  FlyTrainer(20, 30, [&](CAircraft* a, const State& s) {
    if (s.tick < 10) return;
    CFlightController& fc = a->GetFlightController();
    fc.m_precision = 0.5f;  // set again by every draw
    fc.UpdateNoise(s.tick % 2 ? 1.0f : 3.0f);
    for (int i = 0; i < 3; ++i) most = std::max(most, std::fabs(fc.GetNoise(i)));
    precision = fc.m_precision;
  });
  EXPECT_EQ(most, 0.0f);
  EXPECT_EQ(precision, 1.0f);
}

TEST(FlightControllerShape, KnownValues) {
  struct Case {
    float x, want;
  };
  const Case cases[] = {{0, 0}, {0.5f, 0.625f}, {1, 1}, {-1, -1}, {2, 1.7241379f}, {-0.5f, -0.625f}};
  for (const Case& c : cases) EXPECT_NEAR(CFlightController::Shape(c.x), c.want, 1e-5f) << c.x;
}

// The avoidance turn: traffic due east (1, 0). A heading within 120 degrees
// of it swings out to 120 degrees away on its own side; straight at it, to
// the right (south); one already 120 degrees or more away is kept.
TEST(FlightControllerAvoidance, TurnsTheHeadingOutTo120DegreesFromTheTraffic) {
  const float s = 0.8660254f;
  struct Case {
    const char* name;
    float hx, hy, wantX, wantY;
  };
  const Case cases[] = {
      {"straight at it", 1, 0, -0.5f, -s},
      {"north of it", 0.6f, 0.8f, -0.5f, s},
      {"south of it", 0.6f, -0.8f, -0.5f, -s},
      {"abeam", 0, 1, -0.5f, s},
      {"120 away", -0.5f, s, -0.5f, s},
      {"away", -1, 0, -1, 0},
  };
  const float east[2] = {1, 0};
  for (const Case& c : cases) {
    float hx = c.hx, hy = c.hy;
    CFlightController::TurnAway(east, &hx, &hy);
    EXPECT_NEAR(hx, c.wantX, 1e-5f) << c.name;
    EXPECT_NEAR(hy, c.wantY, 1e-5f) << c.name;
  }
  // A traffic direction given unnormalised counts as its unit vector.
  const float far[2] = {0, -3};
  float hx = 0, hy = -1;
  CFlightController::TurnAway(far, &hx, &hy);
  EXPECT_NEAR(hx, -s, 1e-5f);
  EXPECT_NEAR(hy, 0.5f, 1e-5f);
}

// Flying level, the wanted climb steps from 0 to 0.15: the elevator's throw
// over the next 0.15 s (its deflection from where it stood, over time: the
// flick a person sees on the tail as the nose is pulled up) is the same at
// 20 and 60 ticks a second within 3 per cent. Differenced tick by tick, the
// kick of the elevator's damping lasted a third as long at 60 and the
// throw came out 9 per cent short.
TEST_F(AutopilotFlight, StepOfTheWantedClimbThrowsTheElevatorAlikeAtTwentyAndSixtyTicks) {
  constexpr float kClimb = 0.15f;
  std::map<int, double> throwOf;
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const auto at = [rate](double seconds) { return uint32_t(seconds * rate); };
    const uint32_t kStep = at(4);
    double before = 0, area = 0, pitchBefore = 0, pitchAfter = 0;
    LevelFlight level;
    FlyTrainer(rate, kStep + at(1) + 1, [&](CAircraft* a, const State& s) {
      CFlightController& fc = a->GetFlightController();
      if (level.Note(a, s)) return;
      if (s.tick == kStep) {
        before = a->GetElevator();
        pitchBefore = s.pitch;
      }
      if (s.tick == kStep + at(1)) pitchAfter = s.pitch;
      fc.Steer(level.hx, level.hy, s.tick >= kStep ? kClimb : 0.0f, CFlightController::ClimbStep6(), false, 0.25f,
               false);
      fc.HoldSpeed(level.speed, 1.0f);
      if (s.tick >= kStep && s.tick < kStep + at(0.15)) area += (a->GetElevator() - before) / rate;
    });
    std::printf("climb step, rate %d: elevator throw %.4f over 0.15 s, nose %+.2f deg after 1 s\n", rate, area,
                pitchAfter - pitchBefore);
    RecordProperty("elevator_throw_rate" + std::to_string(rate), std::to_string(area));
    EXPECT_LT(area, -0.05) << "the elevator did not pull the nose up";
    EXPECT_GT(pitchAfter - pitchBefore, 3.0) << "the nose did not rise";
    throwOf[rate] = area;
  }
  EXPECT_NEAR(throwOf[60] / throwOf[20], 1.0, 0.03);
}

}  // namespace

namespace {

// Flying level, the wanted climb falls from 0 to a dive: in one tick at 20
// ticks a second, spread over the three ticks of the same twentieth of a
// second at 60. A fall within 0.364 the controller follows at its 6-degree
// rate, the nose going down slowly; of a fall beyond it only 0.364 is held
// back, so the nose drops at once. Either way the nose has gone down as far
// after 1 s at 20 and 60 ticks a second, within 15 per cent (read as a
// rate, the bound would have let the shallow fall through at 60 at once;
// read per tick, it would have held all of the steep one back).
TEST_F(AutopilotFlight, AFallOfTheWantedClimbIsFollowedAlikeAtTwentyAndSixtyTicks) {
  struct Case {
    const char* name;
    float fall;
    double least, most;  // degrees the nose goes down in 1 s at 20 ticks a second
  } const cases[] = {{"within the bound", 0.3f, 0.5, 8}, {"beyond it", 0.6f, 8, 40}};
  for (const Case& c : cases) {
    std::map<int, double> down;
    for (int rate : {20, 60}) {
      SCOPED_TRACE(std::string(c.name) + ", rate " + std::to_string(rate));
      const auto at = [rate](double seconds) { return uint32_t(seconds * rate); };
      const uint32_t kStep = at(4);
      const uint32_t spread = uint32_t(rate / 20);  // ticks of the twentieth
      double pitchBefore = 0, pitchAfter = 0;
      LevelFlight level;
      FlyTrainer(rate, kStep + at(1) + 1, [&](CAircraft* a, const State& s) {
        CFlightController& fc = a->GetFlightController();
        if (level.Note(a, s)) return;
        if (s.tick == kStep) pitchBefore = s.pitch;
        if (s.tick == kStep + at(1)) pitchAfter = s.pitch;
        float climb = 0;
        if (s.tick >= kStep) climb = -c.fall * float(std::min(s.tick - kStep + 1, spread)) / float(spread);
        fc.Steer(level.hx, level.hy, climb, CFlightController::ClimbStep6(), false, 0.25f, false);
        fc.HoldSpeed(level.speed, 1.0f);
      });
      down[rate] = pitchBefore - pitchAfter;
      std::printf("climb falls by %.1f, rate %d: nose down %.2f deg in 1 s\n", double(c.fall), rate, down[rate]);
    }
    SCOPED_TRACE(c.name);
    EXPECT_GT(down[20], c.least);
    EXPECT_LT(down[20], c.most);
    EXPECT_NEAR(down[60] / down[20], 1.0, 0.15);
  }
}

}  // namespace
