// The AI pilot's imprecision and timing: an AI trainer of the hostile side
// cruising at 300 ft, its squadron's skill from the mission. Its timing
// error (the extra time of its gun lead) takes a random step once a second;
// the steps and the bound shrink with skill, and a pilot of skill 100 has
// none. At 20 and 60 ticks a second its random walks step as often and as
// far in seconds, its speed noise moves its speed alike, its squadron and
// fuel checks and its traffic scan with traffic close come back as often,
// its weaves end at the same times and it gives up a target it cannot take
// on at the same moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "flight/flightcontroller.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "missions/aipilot.h"
#include "scene/sm.h"
#include "tests/missions/hostile_cruise.h"
#include "weapons/crewpos.h"

namespace {

class TimingError : public vtest::HostileCruise {
 protected:
  // The hostile trainer's timing error on every tick of 30 seconds.
  std::vector<float> Walk(int skill) {
    WriteCruise("walk.mis", "fields/Clover/clover.sm", skill);
    preferences->SkillLevel = 1.0f;
    // In twentieths of a second (ticks at 20 ticks a second).
    return Record<float>("walk.mis", 30, [](CAircraft* ai) {
      return ai->GetFlightController().GetTimingError() * 20.0f / float(smGetFrameRate());
    });
  }
  // The hostile trainer cruising east at 300 ft and the person's trainer
  // parked 8000 ft ahead of it, in "weave.mis".
  void WriteTargetAhead() {
    vtest::WriteText(
        roots.ro + "weave.mis",
        "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
        "msnEngineOn 1\n"
        "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
        "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
        "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance \"Allied\" "
        "msnCoordinate ( 8000 -400 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 90 msnThrowModifier 1.00 )\n"
        "  msnRed ( msnCount 1 msnName \"Red\" msnAircraft \"aircraft/trainer/trainer.mpf\" msnAllegiance \"Axis\" "
        "msnCoordinate ( 0 -400 ) msnGasLevel 40 msnVelocity 50 msnAltitude 300 msnHeading 90 msnThrowModifier 1.00 )\n"
        "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
        "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  }
  // A minute of the hostile trainer of skill 0 at `rate` ticks a second.
  std::vector<struct Pilot> Minute(int rate);
  void TearDown() override {
    HostileCruise::TearDown();
    smSetFrameRate(20);
  }
};

// What the hostile trainer's pilot shows on a tick: its three random walks
// (the timing error in seconds), the speed it holds and flies, and when
// its squadron and fuel checks are next due.
struct Pilot {
  float heading = 0, line = 0, timing = 0, speedNoise = 0;
  double speed = 0, held = 0;  // feet per second
  bool engaged = false;
  float joinDue = -1, fuelDue = -1;  // ticks
};

Pilot PilotOf(CAircraft* ai) {
  Pilot p;
  const CFlightController& fc = ai->GetFlightController();
  const double rate = smGetFrameRate();
  p.heading = fc.GetNoise(0);
  p.line = fc.GetNoise(1);
  p.speedNoise = fc.GetNoise(2);
  p.timing = float(fc.GetTimingError() / rate);
  p.speed = ai->GetSpeed() * rate;
  p.held = fc.GetHeldSpeed() * rate;
  p.engaged = fc.IsEngaged();
  if (CAircraftAI* pilot = AircraftPilotOf(ai)) {
    CAlarm alarm;
    if (CAlarm::GetInfo(pilot->GetAlarmID(kAiJoin), &alarm)) p.joinDue = alarm.GetFireTime();
    if (CAlarm::GetInfo(pilot->GetAlarmID(kAiLanding), &alarm)) p.fuelDue = alarm.GetFireTime();
  }
  return p;
}

std::vector<Pilot> TimingError::Minute(int rate) {
  vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
  preferences->Load();
  WriteCruise("walk.mis", "fields/Clover/clover.sm", 0);
  preferences->SkillLevel = 1.0f;
  return Record<Pilot>("walk.mis", 60, PilotOf);
}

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

// The hostile pilot of skill 0 (its walks' scale f is 1) at 20 and 60
// ticks a second: every walk steps once a second (60 steps in a minute, so
// it keeps each value a second), by a uniform random amount of a mean
// square f^2/12 for the heading (degrees) and the timing error (twentieths
// of a second) and 4 f^2/12 for the line height (feet). Counted in ticks,
// the timing error at 60 would step by a third as much time.
TEST_F(TimingError, TheWalksStepOnceASecondByAsMuchAtTwentyAndSixtyTicks) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const std::vector<Pilot> flight = Minute(rate);
    ASSERT_GT(flight.size(), size_t(59 * rate));
    struct Walk {
      const char* name;
      float Pilot::*value;
      double rms;  // of a step
    } const walks[] = {{"heading, degrees", &Pilot::heading, std::sqrt(1 / 12.0)},
                       {"line height, feet", &Pilot::line, std::sqrt(4 / 12.0)},
                       {"timing error, seconds", &Pilot::timing, std::sqrt(1 / 12.0) / 20}};
    for (const Walk& w : walks) {
      SCOPED_TRACE(w.name);
      int steps = 0;
      double squares = 0;
      for (size_t t = 1; t < flight.size(); ++t) {
        const double step = flight[t].*w.value - flight[t - 1].*w.value;
        if (step == 0) continue;
        ++steps;
        squares += step * step;
      }
      ASSERT_GT(steps, 0);
      const double rms = std::sqrt(squares / steps);
      std::printf("rate %d, %s: %d steps in 60 s, rms step %.4g (uniform: %.4g)\n", rate, w.name, steps, rms, w.rms);
      EXPECT_GE(steps, 58);
      EXPECT_LE(steps, 60);
      EXPECT_NEAR(rms / w.rms, 1.0, 0.3);
    }
  }
}

// The hostile cruises on its autopilot, which holds the speed it found
// when engaged; the pilot's speed noise n3 moves the speed it wants by n3
// feet per second at either rate: the speed flown less the speed held
// follows n3 with a slope near 1 (at 60 ticks a second, with n3 taken as
// 0.05 ft a tick, it was 3).
TEST_F(TimingError, TheSpeedNoiseMovesTheSpeedByAsManyFeetPerSecondAtTwentyAndSixtyTicks) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const std::vector<Pilot> flight = Minute(rate);
    ASSERT_GT(flight.size(), size_t(59 * rate));
    // Every tick from 20 s on (the speed long settled after the start): the
    // noise, and the speed offset half a second later (the speed hold takes
    // a moment to follow a step of the noise).
    std::vector<double> n, offset;
    const size_t lag = size_t(rate) / 2;
    for (size_t t = size_t(20 * rate); t + lag < flight.size(); ++t) {
      ASSERT_TRUE(flight[t].engaged) << "tick " << t;
      n.push_back(flight[t].speedNoise);
      offset.push_back(flight[t + lag].speed - flight[t + lag].held);
    }
    double mn = 0, mo = 0;
    for (size_t i = 0; i < n.size(); ++i) {
      mn += n[i] / double(n.size());
      mo += offset[i] / double(n.size());
    }
    double snn = 0, sno = 0;
    for (size_t i = 0; i < n.size(); ++i) {
      snn += (n[i] - mn) * (n[i] - mn);
      sno += (n[i] - mn) * (offset[i] - mo);
    }
    ASSERT_GT(snn / double(n.size()), 0.05) << "the noise hardly moved";
    const double slope = sno / snn;
    std::printf("rate %d: speed offset over speed noise %.3f ft/s per unit\n", rate, slope);
    RecordProperty("speed_noise_slope_rate" + std::to_string(rate), std::to_string(slope));
    EXPECT_NEAR(slope, 1.0, 0.35);
  }
}

// The squadron check and the fuel check come back every 0.35 s (7 ticks
// at 20 ticks a second) at 20 and 60 ticks a second: the times at which
// they are next due step on by that much from 10 s to the end of a minute.
TEST_F(TimingError, TheSquadronAndFuelChecksComeBackAsOftenAtTwentyAndSixtyTicks) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    const std::vector<Pilot> flight = Minute(rate);
    ASSERT_GT(flight.size(), size_t(59 * rate));
    for (float Pilot::*due : {&Pilot::joinDue, &Pilot::fuelDue}) {
      std::vector<float> times;
      for (size_t t = size_t(10 * rate); t < flight.size(); ++t)
        if (times.empty() || flight[t].*due != times.back()) times.push_back(flight[t].*due);
      ASSERT_GT(times.size(), 10u);
      const double period = (times.back() - times.front()) / double(times.size() - 1) / rate;
      std::printf("rate %d, %s check: every %.4f s\n", rate, due == &Pilot::joinDue ? "squadron" : "fuel", period);
      EXPECT_NEAR(period, 0.35, 0.01);
    }
  }
}

// Two AI trainers fly head-on (the test mission): while each sees the
// other coming within 100 ft over the next 4 s, its traffic scan comes back
// every fifth of a second (4 ticks at 20 ticks a second) to keep its
// avoidance fresh, at 20 and 60 ticks a second alike.
TEST_F(TimingError, TheCloseTrafficScanComesBackEveryFifthOfASecondAtTwentyAndSixtyTicks) {
  std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/missions/aihead-on.mis", roots.ro + "aihead-on.mis",
                             std::filesystem::copy_options::overwrite_existing);
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    preferences->Load();
    const std::vector<float> due = Record<float>("aihead-on.mis", 30, [](CAircraft* ai) {
      CAircraftAI* pilot = AircraftPilotOf(ai);
      CAlarm alarm;
      return pilot && CAlarm::GetInfo(pilot->GetAlarmID(kAiScan), &alarm) ? alarm.GetFireTime() : -1.0f;
    });
    ASSERT_GT(due.size(), size_t(29 * rate));
    std::vector<float> times;
    for (float t : due)
      if (t >= 0 && (times.empty() || t != times.back())) times.push_back(t);
    int close = 0;
    double shortest = 1e9;
    for (size_t i = 1; i < times.size(); ++i) {
      const double gap = (times[i] - times[i - 1]) / rate;
      shortest = std::min(shortest, gap);
      close += gap < 0.5;
    }
    std::printf("rate %d: %d scans a fifth of a second apart, the shortest gap %.4f s\n", rate, close, shortest);
    EXPECT_GE(close, 5) << "the traffic never came close";
    EXPECT_NEAR(shortest, 0.2, 0.01);
  }
}

// The hostile trainer cruising east weaves again and again (a crew
// command's weave at the person's trainer parked 8000 ft ahead, so the
// target lies ahead): after 4 s a weave may end, with a chance of a
// quarter, every 0.8 s, else it ends after 8 s. At 20 and 60 ticks a second
// every weave lasts 4.8, 5.6, 6.4 or 7.2 s, or 8 s (within a tick), and
// some end early; drawn every 16 ticks at 60, most would end at other
// times.
TEST_F(TimingError, AWeaveMayEndEveryEightTenthsOfASecondAtTwentyAndSixtyTicks) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    preferences->Load();
    WriteTargetAhead();
    uint32_t started = 0;
    std::vector<uint32_t> lengths;
    Record<int>("weave.mis", 70, [&](CAircraft* ai) {
      CGameEngine* engine = CGameEngine::m_geDefault;
      const uint32_t tick = engine->GetTickCounter();
      CAircraftAI* pilot = AircraftPilotOf(ai);
      CCrewPos* crew = ai->GetCurrentCrewPos();
      if (tick < uint32_t(5 * rate) || !pilot || !crew || pilot->GetCommandManeuver()) return 0;
      if (started) lengths.push_back(tick - started);
      crew->SetAimTarget(engine->GetPlayer()->GetObjectID(true), 1.0f);
      auto* weave = new CCombat(ai);
      pilot->SetCommandManeuver(weave);
      weave->StartBreak(CCombat::kWeave);
      started = tick;
      return 0;
    });
    ASSERT_GE(lengths.size(), 6u);
    const uint32_t draw = uint32_t(0.8 * rate);
    int early = 0;
    for (uint32_t n : lengths) {
      const double seconds = double(n) / rate;
      std::printf("rate %d: a weave of %.3f s\n", rate, seconds);
      EXPECT_GE(seconds, 4.8 - 1.0 / rate);
      EXPECT_LE(seconds, 8.0 + 2.0 / rate);
      if (seconds > 8.0 - 1.0 / rate) continue;
      ++early;
      const uint32_t off = n % draw;
      EXPECT_TRUE(off <= 1 || off == draw - 1) << seconds << " s";
    }
    EXPECT_GE(early, 2) << "no weave ended before its 8 s";
  }
}

// The same hostile trainer is sent at the person's parked trainer again
// and again (a weave as its own reaction): the unarmed trainer cannot take
// it on, and its pilot, asking itself every 1.6 s (32 ticks at 20 ticks a
// second), gives it up on the next of those moments. At 20 and 60 ticks a
// second each attempt ends within a tick of a multiple of 1.6 s of flight
// time; asked every 32 ticks at 60, most would end between them.
TEST_F(TimingError, APilotAsksItselfEverySixteenTenthsOfASecondWhetherItTakesATargetOn) {
  for (int rate : {20, 60}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rate) + "\n");
    preferences->Load();
    WriteTargetAhead();
    std::vector<uint32_t> ends;
    bool flying = false;
    Record<int>("weave.mis", 30, [&](CAircraft* ai) {
      CGameEngine* engine = CGameEngine::m_geDefault;
      const uint32_t tick = engine->GetTickCounter();
      CAircraftAI* pilot = AircraftPilotOf(ai);
      CCrewPos* crew = ai->GetCurrentCrewPos();
      if (tick < uint32_t(5 * rate) || !pilot || !crew || pilot->GetReactionManeuver()) return 0;
      if (flying) ends.push_back(tick);
      crew->SetAimTarget(engine->GetPlayer()->GetObjectID(true), 1.0f);
      auto* weave = new CCombat(ai);
      pilot->SetReactionManeuver(weave);
      weave->StartBreak(CCombat::kWeave);
      flying = true;
      return 0;
    });
    ASSERT_GE(ends.size(), 8u);
    const uint32_t period = uint32_t(1.6 * rate);
    for (uint32_t tick : ends) {
      const uint32_t off = tick % period;
      EXPECT_TRUE(off <= 1 || off == period - 1) << "ended at " << double(tick) / rate << " s";
    }
    std::printf("rate %d: %zu attempts, the first ended at %.3f s, the last at %.3f s\n", rate, ends.size(),
                double(ends.front()) / rate, double(ends.back()) / rate);
  }
}

}  // namespace
