// Calibration flights of the shipped models over Clover, flown headless with
// the pilot's controls set through the aircraft's own calls: the glider's
// sink at its best speed and its climb in a thermal, the glow engine running
// its tank dry and the electric motor stopping on a spent pack (both held as
// on a test stand), the trainer's stall speed and its take-off run. The
// figures are printed and recorded as test properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/inertia.h"
#include "flight/battery.h"
#include "flight/engine.h"
#include "flight/fuel.h"
#include "flight/powersupply.h"
#include "flight/propeller.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"

namespace {

constexpr int R = 100;  // the fixture's simulation rate, ticks a second

struct Sample {
  uint32_t tick;
  double x, y, z;     // feet
  double speed;       // airspeed in still air, feet a second
  double climb;       // feet a second
  double pitch, roll, heading;  // degrees
};

class Calibration : public vtest::MediaFlight {
 protected:
  // Flies the mission for `ticks` ticks at 40 times the clock, small frames;
  // `control` runs once a tick with the player's aircraft (after the first
  // tick's launch at `launchFps` feet a second along its heading, when
  // given). One sample a tick.
  std::vector<Sample> FlyMission(const char* mission, uint32_t ticks, double launchFps,
                                 std::function<void(CAircraft*, uint32_t)> control) {
    std::vector<Sample> samples;
    CGameConfiguration config = MediaConfig(mission, 64, 48);
    bool launched = false;
    const bool flown = FlyEachTick(config, ticks, [&](uint32_t tick, CAircraft* aircraft, CSmObject* o) {
      if (!launched && launchFps > 0) {
        std::unique_ptr<CSmPropList> launch(
            CSmPropList::Parse(("(phyFPS " + std::to_string(launchFps / R) + ")").c_str()));
        aircraft->GetOwnInertia()->ProcessCommands(launch.get());
      }
      launched = true;
      if (control) control(aircraft, tick);
      double v[3];
      aircraft->GetOwnInertia()->GetVelocity(v);
      const double* t = o->GetMatrix()->t;
      double pitch = 0, roll = 0, heading = 0;
      smDecompose(o->GetMatrix(), &pitch, &roll, &heading);
      samples.push_back({tick, t[0], t[1], t[2], smLength3(v) * R, v[2] * R, pitch, roll, heading});
    });
    const std::string log = vtest::ReadText(roots.rw + "Error.log");
    EXPECT_TRUE(flown) << log;
    EXPECT_EQ(log.find("INERTIA ERROR"), std::string::npos) << log;
    return samples;
  }

  // Holds the model where it is, as on a test stand: no gravity, and no
  // motion left from the tick before.
  static void Hold(CAircraft* a) {
    CInertia* body = a->GetOwnInertia();
    body->SetGravity(0.0);
    body->StopTranslation();
    body->StopRotation();
  }

  // The trainer's take-off start: at rest on the mown grass north of the
  // paved strip, into the default 4 mph wind down its run.
  static vtest::MediaFlight::Start GrassRun() {
    vtest::MediaFlight::Start s;
    s.x = -100;
    s.y = 60;
    s.wind = 4;
    return s;
  }

  // Standing on its wheels, the model gets full throttle half a second into
  // the flight; `rest` takes its height then.
  static void FullThrottleAtHalfASecond(CAircraft* a, uint32_t tick, double* rest) {
    if (tick != R / 2) return;
    *rest = smResolve(a->GetHandle())->GetMatrix()->t[2];
    a->SetEngineState(0, 1);
    a->SetThrottle(0, 1.0f);
  }
  // The first sample at or after the given tick.
  static size_t SampleAt(const std::vector<Sample>& v, uint32_t tick) {
    size_t i = 0;
    while (i < v.size() && v[i].tick < tick) ++i;
    return i;
  }

  // Mean speed and climb over samples [from, to).
  static void Means(const std::vector<Sample>& s, size_t from, size_t to, double* speed, double* climb) {
    *speed = *climb = 0;
    to = std::min(to, s.size());
    if (from >= to) return;
    for (size_t i = from; i < to; ++i) {
      *speed += s[i].speed;
      *climb += s[i].climb;
    }
    *speed /= double(to - from);
    *climb /= double(to - from);
  }
};

// The glider's polar: trimmed hands-off at a set of elevator positions
// from fast to full up, each glide given 30 s to settle and then averaged
// over 30 s. The best glide ratio and the least sink are what a pilot reads
// off the model; 2 m thermal gliders sink 1.3 to 1.6 ft/s at their best and
// glide 18 to 20 to one. Only the air drags the model: a velocity damping
// of the rigid body of 2.5 % a second would be a third of its drag and
// cut the glide to about 16.5 to one.
// The slowest trim, full up elevator, still glides: the model does not fall
// into a zoom, stall and dive that never damps, and its wings stay level.
TEST_F(Calibration, GliderPolarReachesTheDesignGlideAndSink) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.altitude = 900;
  s.velocity = 17;
  WriteMission("glide.mis", s);
  double bestSink = 1e9, bestSinkSpeed = 0, bestRatio = 0, bestRatioSpeed = 0;
  double slowSwing = 0, slowSpeed = 0, slowBank = 0;
  const float elevators[] = {-0.3f, -0.15f, 0.0f, 0.3f, 0.6f, 1.0f};
  for (float elevator : elevators) {
    std::vector<Sample> v = FlyMission("glide.mis", 60 * R, 25.0, [&](CAircraft* a, uint32_t) {
      a->SetEngineState(0, 0);
      a->SetElevator(elevator);
    });
    ASSERT_GT(v.size(), size_t(59 * R));
    double speed, climb;
    Means(v, 30 * R, v.size(), &speed, &climb);
    double lo = 1e9, hi = 0, bank = 0;
    for (size_t i = 30 * R; i < v.size(); ++i) {
      lo = std::min(lo, v[i].speed);
      hi = std::max(hi, v[i].speed);
      bank = std::max(bank, std::fabs(v[i].roll));
    }
    std::printf("glider elevator %+.2f: speed %.1f ft/s (%.1f to %.1f), sink %.2f ft/s, L/D %.1f, bank up to %.0f\n",
                elevator, speed, lo, hi, -climb, climb < 0 ? speed / -climb : 0.0, bank);
    if (climb < 0 && -climb < bestSink) {
      bestSink = -climb;
      bestSinkSpeed = speed;
    }
    if (climb < 0 && speed / -climb > bestRatio) {
      bestRatio = speed / -climb;
      bestRatioSpeed = speed;
    }
    if (elevator == elevators[std::size(elevators) - 1]) {
      slowSwing = hi - lo;
      slowSpeed = speed;
      slowBank = bank;
    }
  }
  RecordProperty("best_sink_ft_s", std::to_string(bestSink));
  RecordProperty("best_sink_speed_ft_s", std::to_string(bestSinkSpeed));
  RecordProperty("glide_ratio", std::to_string(bestRatio));
  std::printf("glider: best glide %.1f at %.1f ft/s = %.1f mph, least sink %.2f ft/s at %.1f ft/s; slowest trim "
              "%.1f ft/s, its speed swinging %.1f ft/s (design: 18 to 20, 1.3 to 1.6 ft/s)\n",
              bestRatio, bestRatioSpeed, bestRatioSpeed * 3600 / 5280, bestSink, bestSinkSpeed, slowSpeed, slowSwing);
  EXPECT_GE(bestRatio, 18.0);
  EXPECT_LE(bestSink, 1.6);
  EXPECT_GT(bestSink, 1.1);
  EXPECT_LT(slowSpeed, 26.0) << "full up elevator does not trim slow";
  EXPECT_LT(slowSwing, 10.0) << "the slow glide does not settle";
  EXPECT_LT(slowBank, 20.0) << "the slow glide drops a wing";
}

// Through the core of the strongest thermal of the fair-weather preset
// (radius 160 ft, 5 ft/s at its centre, 600 ft east and 900 ft north of the
// field's centre) the glider climbs; outside it, it sinks.
TEST_F(Calibration, GliderClimbsInAThermal) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.x = 250;
  s.y = 900;
  s.altitude = 400;
  s.velocity = 17;
  s.weather = "Weather/Thermals.sm";
  WriteMission("thermal.mis", s);
  std::vector<Sample> v = FlyMission("thermal.mis", 30 * R, 28.0, [&](CAircraft* a, uint32_t) {
    a->SetEngineState(0, 0);
    a->SetElevator(0.2f);
  });
  ASSERT_GT(v.size(), size_t(29 * R));
  double inside = 0, outside = 0;
  int nIn = 0, nOut = 0;
  for (size_t i = 3 * R; i < v.size(); ++i) {
    const double r = std::hypot(v[i].x - 600, v[i].y - 900);
    if (r < 80) {
      inside += v[i].climb;
      ++nIn;
    } else if (r > 250) {
      outside += v[i].climb;
      ++nOut;
    }
  }
  ASSERT_GT(nIn, R) << "the glider missed the thermal's core";
  ASSERT_GT(nOut, R);
  inside /= nIn;
  outside /= nOut;
  std::printf("glider in the thermal's core %+.2f ft/s, outside %+.2f ft/s\n", inside, outside);
  RecordProperty("thermal_climb_ft_s", std::to_string(inside));
  EXPECT_GT(inside, 0.5);
  EXPECT_LT(outside, 0.0);
}

// The trainer held in the air at full throttle with a little fuel: the
// engine runs at about its static speed until the tank is dry, then stops.
// The burn rate gives the full tank's endurance.
TEST_F(Calibration, GlowEngineStopsWhenTheTankIsEmpty) {
  vtest::MediaFlight::Start s;
  s.fuel = 0.02f;  // pounds
  s.altitude = 300;
  s.velocity = 30;
  WriteMission("glow.mis", s);
  uint32_t stopped = 0, started = 0;
  double fuelAtStart = -1, fuelLater = -1, rpm = 0, thrust = 0;
  FlyMission("glow.mis", 40 * R, 0, [&](CAircraft* a, uint32_t tick) {
    Hold(a);
    if (tick == 10) {
      a->SetEngineState(0, 1);
      a->SetThrottle(0, 1.0f);
    }
    PowerSupply p;
    const bool has = PowerSupplies::Lookup(a->GetHandle(), &p) && p.fuel;
    if (tick == 2 * R && has) fuelAtStart = p.fuel->GetTotalFuel();
    if (tick == 4 * R && has) fuelLater = p.fuel->GetTotalFuel();
    if (tick == 3 * R) {
      auto* e = dynamic_cast<CEngineBase*>(a->GetEngine(0));
      float value = 0;
      if (e && e->QueryInstrument(SM_StrToID("qryRPM"), &value)) rpm = value;
      auto* prop = e ? dynamic_cast<CPropeller*>(CGameObject::FromHandle(e->GetTarget())) : nullptr;
      if (prop) thrust = prop->GetThrust() * R * R;
    }
    const bool running = a->IsEngineRunning(0);
    if (running && !started) started = tick;
    if (started && !running && !stopped) stopped = tick;
  });
  ASSERT_GT(started, 0u) << "the engine did not start";
  // A .40 on a 10 x 6 makes about 4 to 5 lbf static: a thrust-to-weight of
  // about 0.9 for the 5 lb trainer.
  std::printf("glow engine: static thrust %.2f lbf, %.2f of the trainer's weight\n", thrust, thrust / 5.0);
  RecordProperty("static_thrust_lbf", std::to_string(thrust));
  EXPECT_GT(thrust, 4.0);
  EXPECT_LT(thrust, 5.0);
  ASSERT_GT(stopped, started) << "the engine still ran with the tank dry";
  const double burn = (fuelAtStart - fuelLater) / 2.0;  // pounds a second
  const double endurance = burn > 0 ? 0.5 / burn / 60.0 : 0;  // the full 0.5 lb tank, minutes
  std::printf("glow engine: %.0f rpm static, ran %.1f s on 0.02 lb, %.4f lb/s: a full tank lasts %.1f min "
              "at full throttle (plan: about 1 fl oz a minute, 8 oz in 8 to 12 min)\n",
              rpm, double(stopped - started) / R, burn, endurance);
  RecordProperty("static_rpm", std::to_string(rpm));
  RecordProperty("full_tank_minutes", std::to_string(endurance));
  EXPECT_GT(rpm, 10500);  // a sport .40 turns a 10 x 6 at 11000 to 12500 on the ground
  EXPECT_LT(rpm, 12500);
  EXPECT_GT(endurance, 4.0);
  EXPECT_LT(endurance, 20.0);
}

// The glider held in the air at full throttle (a glider is launched by
// hand: on the field its propeller would strike the ground): the motor draws
// its pack down and stops once the charge is spent, after minutes, not
// seconds.
TEST_F(Calibration, ElectricMotorStopsWhenTheBatteryIsSpent) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.altitude = 300;
  s.velocity = 17;
  WriteMission("motor.mis", s);
  uint32_t stopped = 0, started = 0;
  double rpm = 0, charge0 = -1, charge1 = -1;
  FlyMission("motor.mis", 9 * 60 * R, 0, [&](CAircraft* a, uint32_t tick) {
    Hold(a);
    if (tick == 10) {
      a->SetEngineState(0, 1);
      a->SetThrottle(0, 1.0f);
    }
    if (tick == 3 * R) {
      auto* e = dynamic_cast<CEngineBase*>(a->GetEngine(0));
      float value = 0;
      if (e && e->QueryInstrument(SM_StrToID("qryRPM"), &value)) rpm = value;
    }
    PowerSupply p;
    if ((tick == 5 * R || tick == 65 * R) && PowerSupplies::Lookup(a->GetHandle(), &p) && p.batteries &&
        p.batteries->GetCount() > 0) {
      (tick == 5 * R ? charge0 : charge1) = p.batteries->GetBattery(0)->GetCharge();
    }
    const bool running = a->IsEngineRunning(0);
    if (running && !started) started = tick;
    if (started && !running && !stopped) stopped = tick;
  });
  ASSERT_GT(started, 0u) << "the motor did not start";
  const double minutes = double(stopped - started) / R / 60.0;
  std::printf("electric motor: %.0f rpm static, charge %.1f then %.1f a minute later, stopped after %.1f min "
              "(plan: about 6 min at full throttle)\n",
              rpm, charge0, charge1, stopped ? minutes : -1.0);
  RecordProperty("motor_minutes", std::to_string(stopped ? minutes : -1.0));
  ASSERT_GT(stopped, started) << "the motor still ran after nine minutes";
  EXPECT_NEAR(rpm, 7000, 700);
  EXPECT_GT(minutes, 3.0);
  EXPECT_LT(minutes, 9.0);
}

// The trainer gliding with the engine off, the elevator raised slowly to
// full up and held there: the least airspeed it holds is its stall speed;
// the wing stalls before the tail, so the nose drops by itself instead of
// the model pitching up into a deeper stall or mushing on, and the wings
// stay nearly level; released, the stick leaves a glide that recovers by
// itself.
TEST_F(Calibration, TrainerStallsWingsLevelNearTheDesignSpeed) {
  vtest::MediaFlight::Start s;
  s.altitude = 1500;
  s.velocity = 30;
  WriteMission("stall.mis", s);
  const uint32_t full = 30 * R, release = 40 * R;
  std::vector<Sample> v = FlyMission("stall.mis", 50 * R, 0, [&](CAircraft* a, uint32_t tick) {
    a->SetEngineState(0, 0);
    a->SetElevator(tick < release ? std::min(1.0f, float(tick) / float(full)) : 0.0f);
  });
  ASSERT_GT(v.size(), size_t(49 * R));
  // The flight path's angle and the angle of attack of the fuselage.
  auto attack = [&](size_t i) {
    const Sample& a = v[i];
    const Sample& b = v[i > 0 ? i - 1 : i + 1];
    const double horizontal = std::hypot(a.x - b.x, a.y - b.y), rise = i > 0 ? a.z - b.z : b.z - a.z;
    return a.pitch - std::atan2(rise, horizontal) * 180.0 / M_PI;
  };
  // The stall: the greatest angle of attack while the stick comes back and
  // is held.
  size_t stall = 5 * R;
  double least = 1e9;
  for (size_t i = 5 * R; i < release; ++i) {
    if (attack(i) > attack(stall)) stall = i;
    least = std::min(least, v[i].speed);
  }
  double drop = 0, pitchUp = 0, bank = 0;
  for (size_t i = stall; i < std::min(stall + 2 * R, v.size()); ++i) drop = std::max(drop, v[stall].pitch - v[i].pitch);
  for (size_t i = 5 * R; i < release; ++i) pitchUp = std::max(pitchUp, (v[i].pitch - v[i - R / 4].pitch) * 4.0);
  for (size_t i = 5 * R; i < std::min(stall + 3 * R, size_t(release)); ++i) bank = std::max(bank, std::fabs(v[i].roll));
  // Hands off again: the speed comes back, the wings level out.
  double endSpeed = 0, endBank = 0;
  for (size_t i = v.size() - 2 * R; i < v.size(); ++i) {
    endSpeed += v[i].speed / (2 * R);
    endBank = std::max(endBank, std::fabs(v[i].roll));
  }
  std::printf("trainer: least airspeed %.1f ft/s = %.1f mph; stall at %.1f s at %.1f degrees of attack: "
              "the nose drops %.1f degrees, the fastest pitch-up %.0f deg/s, bank up to %.0f degrees; "
              "released: %.1f ft/s, bank %.0f degrees (plan: about 28 ft/s = 19 mph)\n",
              least, least * 3600 / 5280, double(stall) / R, attack(stall), drop, pitchUp, bank, endSpeed, endBank);
  RecordProperty("stall_ft_s", std::to_string(least));
  RecordProperty("stall_nose_drop_deg", std::to_string(drop));
  EXPECT_NEAR(least, 28.0, 0.25 * 28.0);
  EXPECT_LT(attack(stall), 16.0) << "pitched up past the stall";
  EXPECT_GT(drop, 5.0) << "the nose does not drop at the stall";
  EXPECT_LT(pitchUp, 30.0) << "the stall broke nose-up";
  EXPECT_LT(bank, 30.0) << "a wing dropped at the stall";
  EXPECT_GT(endSpeed, 1.1 * least);
  EXPECT_LT(endBank, 30.0);
}

// The trainer's take-off from grass, hands off: full throttle from rest
// into the default wind (4 mph down its run), no stick at all. It rolls
// straight, lifts off by itself and climbs away. Hands off a model leaves
// the ground at its full-throttle trim speed: on the roll the stabiliser in
// the slipstream holds the fuselage about level, where the washed-out wing
// gives a lift coefficient of about 0.3, and the model lifts off at some 60
// ft/s. The engine gives 3.2 lbf at 16 to 34 ft/s and 2.8 at 48 on the
// roll, 0.54 g at 25 ft/s, so a run of 30 to 60 ft needs a lift-off near 40
// ft/s; every trim of the tail, balance and thrust line slow enough for that
// pitches over into a loop once off at full throttle, so the short run is
// the pilot's (the next test). The thrust line's 2 degrees of downthrust,
// which keep the model from looping at full throttle with 3 degrees of up
// trim, hold the nose down on the roll too: the run is some 165 ft (145
// without them), so up to 200 ft is allowed.
TEST_F(Calibration, TrainerTakesOffHandsOffStraightAndClimbsAway) {
  WriteMission("takeoff.mis", GrassRun());
  double rest = -1, startX = 0, startY = 0, liftOffSpeed = 0, restPitch = 0;
  size_t start = 0, liftOff = 0;
  std::vector<Sample> v = FlyMission("takeoff.mis", 12 * R, 0, [&](CAircraft* a, uint32_t tick) {
    FullThrottleAtHalfASecond(a, tick, &rest);
  });
  ASSERT_GT(v.size(), size_t(11 * R));
  start = SampleAt(v, R / 2);
  startX = v[start].x;
  startY = v[start].y;
  restPitch = v[start].pitch;
  double kneel = 0, yaw = 0;
  for (size_t i = start; i < v.size(); ++i) {
    if (!liftOff && v[i].z > rest + 1.0) {
      liftOff = i;
      liftOffSpeed = v[i].speed;
    }
    if (!liftOff) kneel = std::max(kneel, restPitch - v[i].pitch);
    // Straight on the roll.
    if (!liftOff) yaw = std::max(yaw, std::fabs(std::remainder(v[i].heading - v[start].heading, 360.0)));
  }
  double steepest = 0;
  for (size_t i = start; i < v.size(); ++i) steepest = std::max(steepest, v[i].pitch);
  ASSERT_GT(liftOff, 0u) << "the trainer never left the ground; it ends at x " << v.back().x;
  const double run = v[liftOff].x - startX;
  std::printf("trainer: hands-off lift-off after %.0f ft of grass at %.1f ft/s, %.1f s from brake release; "
              "the nose kneels %.1f degrees on the roll; heading within %.1f degrees, %.1f ft to the side; "
              "%.0f ft up 10 s after brake release, the nose up to %.0f degrees (plan: 30 to 60 ft)\n",
              run, liftOffSpeed, double(liftOff - start) / R, kneel, yaw, std::fabs(v[liftOff].y - startY),
              v.back().z - rest, steepest);
  RecordProperty("takeoff_run_ft", std::to_string(run));
  EXPECT_GT(run, 30.0);
  EXPECT_LT(run, 200.0);
  EXPECT_GT(liftOffSpeed, 30.0);
  EXPECT_LT(yaw, 3.0) << "it swung off its run";
  EXPECT_LT(std::fabs(v[liftOff].y - startY), 3.0);
  EXPECT_GT(v.back().z - rest, 40.0) << "it did not climb away";
  EXPECT_LT(steepest, 60.0) << "it pitched up towards a loop";
}

// The trainer's take-off from grass as a pilot flies it: full throttle from
// rest into the default wind, no stick on the roll, half up elevator from
// 32 ft/s until half a second after the wheels are off, then the stick
// let go. It leaves the grass within the run of a real .40 trainer (30 to
// 70 ft on grass, whose rolling resistance holds it back more than a
// runway would; hands off it cannot: it lifts off by itself only at its
// full-throttle trim speed, and every trim slow enough for a short run
// loops at full throttle), well above its stall, and climbs away at a
// trainer's angle without pitching up into a loop or slowing down.
TEST_F(Calibration, TrainerTakesOffWithinTheDesignRunWhenThePilotRotates) {
  WriteMission("takeoff.mis", GrassRun());
  constexpr double kRotate = 32;  // ground speed, feet a second
  constexpr double kStall = 28;   // the design stall speed
  double rest = -1;
  bool rotating = false;
  uint32_t off = 0;
  std::vector<Sample> v = FlyMission("takeoff.mis", 12 * R, 0, [&](CAircraft* a, uint32_t tick) {
    FullThrottleAtHalfASecond(a, tick, &rest);
    if (tick <= R / 2) return;
    double velocity[3];
    a->GetOwnInertia()->GetVelocity(velocity);
    if (smLength3(velocity) * R > kRotate) rotating = true;
    if (rotating && !off && smResolve(a->GetHandle())->GetMatrix()->t[2] > rest + 1.0) off = tick;
    a->SetElevator(rotating && (!off || tick < off + R / 2) ? 0.5f : 0.0f);
  });
  ASSERT_GT(v.size(), size_t(11 * R));
  const size_t start = SampleAt(v, R / 2);
  size_t liftOff = 0;
  double steepest = 0, slowest = 1e9, yaw = 0;
  for (size_t i = start; i < v.size(); ++i) {
    if (!liftOff && v[i].z > rest + 1.0) liftOff = i;
    if (!liftOff) yaw = std::max(yaw, std::fabs(std::remainder(v[i].heading - v[start].heading, 360.0)));
    if (!liftOff) continue;
    steepest = std::max(steepest, v[i].pitch);
    slowest = std::min(slowest, v[i].speed);
  }
  ASSERT_GT(liftOff, 0u) << "the trainer never left the ground; it ends at x " << v.back().x;
  const double run = v[liftOff].x - v[start].x;
  std::printf("trainer: rotated at %.0f ft/s, off after %.0f ft of grass at %.1f ft/s; %.0f ft up 10 s after "
              "brake release, the nose up to %.0f degrees, never slower than %.1f ft/s (plan: 30 to 70 ft)\n",
              kRotate, run, v[liftOff].speed, v.back().z - rest, steepest, slowest);
  RecordProperty("pilot_takeoff_run_ft", std::to_string(run));
  EXPECT_GT(run, 30.0);
  EXPECT_LT(run, 70.0);
  EXPECT_GT(v[liftOff].speed, 1.2 * kStall) << "off the ground too close to the stall";
  EXPECT_LT(yaw, 3.0) << "it swung off its run";
  EXPECT_GT(v.back().z - rest, 100.0) << "it did not climb away";
  EXPECT_LT(steepest, 45.0) << "it pitched up towards a loop";
  EXPECT_GT(slowest, 1.2 * kStall) << "it slowed towards the stall in the climb";
}

// The trainer's take-off across a steady 10 mph wind from its right, the
// pilot holding the wings level with the ailerons and rotating as in the
// test before: off the ground, the pilot's stick holds the wings within 15
// degrees for the first three seconds (the bank it rolls into on its
// wheels before that is printed, not judged here).
TEST_F(Calibration, TrainerTakesOffAcrossTheWindWithTheWingsHeldLevel) {
  vtest::MediaFlight::Start s = GrassRun();
  s.wind = 10;
  s.heading = 0;  // the runway's wind, from the east, blows across the grass northwards
  WriteMission("crosswind.mis", s);
  constexpr double kRotate = 32;
  double rest = -1;
  bool rotating = false;
  uint32_t off = 0;
  std::vector<Sample> v = FlyMission("crosswind.mis", 10 * R, 0, [&](CAircraft* a, uint32_t tick) {
    FullThrottleAtHalfASecond(a, tick, &rest);
    if (tick <= R / 2) return;
    CSmObject* o = smResolve(a->GetHandle());
    double pitch = 0, roll = 0, heading = 0;
    smDecompose(o->GetMatrix(), &pitch, &roll, &heading);
    a->SetAileron(float(std::clamp(-roll / 10.0, -1.0, 1.0)));
    double velocity[3];
    a->GetOwnInertia()->GetVelocity(velocity);
    if (smLength3(velocity) * R > kRotate) rotating = true;
    if (rotating && !off && o->GetMatrix()->t[2] > rest + 1.0) off = tick;
    a->SetElevator(rotating && (!off || tick < off + R / 2) ? 0.5f : 0.0f);
  });
  ASSERT_GT(v.size(), size_t(9 * R));
  size_t liftOff = 0;
  double rolling = 0, bank = 0;
  for (size_t i = SampleAt(v, R / 2); i < v.size(); ++i) {
    if (!liftOff && v[i].z > rest + 1.0) liftOff = i;
    if (!liftOff) rolling = std::max(rolling, std::fabs(v[i].roll));
    if (liftOff && i < liftOff + 3 * R) bank = std::max(bank, std::fabs(v[i].roll));
  }
  ASSERT_GT(liftOff, 0u) << "the trainer never left the ground";
  std::printf("trainer across a 10 mph wind, wings held level: bank up to %.1f degrees on the roll, %.1f at the "
              "lift-off, up to %.1f in the first 3 s off\n",
              rolling, v[liftOff].roll, bank);
  RecordProperty("crosswind_roll_bank_deg", std::to_string(rolling));
  RecordProperty("crosswind_lift_off_bank_deg", std::to_string(bank));
  EXPECT_LT(bank, 15.0);
}

// A flight flown a second time in the same process, as after a return to
// the screens or when a recorded flight is played back, flies as the first:
// the trainer's take-off into a gusty wind, the same tick by tick in
// position and attitude. A short flight of the glider under power in a
// stronger wind goes first and in between, so that nothing of one flight
// (the wind, the random draws, the sounds, the engines and propellers, the
// ground contacts) reaches the next.
TEST_F(Calibration, TrainerTakeOffFliesTheSameAfterAnotherFlight) {
  vtest::MediaFlight::Start glider;
  glider.aircraft = "aircraft/glider/glider.mpf";
  glider.altitude = 500;
  glider.velocity = 30;
  glider.wind = 8;
  glider.gust = 5;
  WriteMission("before.mis", glider);
  vtest::MediaFlight::Start s = GrassRun();
  s.gust = 3;
  WriteMission("takeoff.mis", s);
  auto before = [&] {
    FlyMission("before.mis", 3 * R, 0, [&](CAircraft* a, uint32_t tick) {
      a->SetEngineState(0, tick > R);
      a->SetThrottle(0, 1.0f);
      a->SetElevator(tick > R ? 0.5f : 0.0f);
    });
  };
  auto takeOff = [&] {
    double rest = -1;
    return FlyMission("takeoff.mis", 9 * R, 0,
                      [&](CAircraft* a, uint32_t tick) { FullThrottleAtHalfASecond(a, tick, &rest); });
  };
  before();
  const std::vector<Sample> first = takeOff();
  before();
  const std::vector<Sample> second = takeOff();
  ASSERT_GT(first.size(), size_t(8 * R));
  ASSERT_EQ(first.size(), second.size());
  // It rolled, lifted off and drifted in the gusts: there was a flight to
  // repeat.
  double drift = 0;
  for (const Sample& a : first) drift = std::max(drift, std::fabs(a.y - first.front().y));
  std::printf("trainer: %.0f ft along, %.1f ft up and %.2f ft to the side after 9 s\n",
              first.back().x - first.front().x, first.back().z - first.front().z, drift);
  EXPECT_GT(first.back().x - first.front().x, 150.0);
  EXPECT_GT(first.back().z - first.front().z, 3.0);
  EXPECT_GT(drift, 0.5);
  for (size_t i = 0; i < first.size(); ++i) {
    const Sample& a = first[i];
    const Sample& b = second[i];
    ASSERT_EQ(a.tick, b.tick);
    const double apart = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z),
                                   std::fabs(a.pitch - b.pitch), std::fabs(a.roll - b.roll),
                                   std::fabs(std::remainder(a.heading - b.heading, 360.0))});
    ASSERT_EQ(apart, 0.0) << "the second flight parts from the first at tick " << a.tick << ": x " << a.x
                          << " / " << b.x << ", y " << a.y << " / " << b.y << ", z " << a.z << " / " << b.z
                          << ", heading " << a.heading << " / " << b.heading;
  }
}

// Twenty dives of the trainer with down elevator held in a bank, as a
// pilot pushes out of a turn: left and right, banked for a quarter to one
// second of full aileron, then a third to full down elevator for three
// seconds. The pitch follows the stick; it never runs away (a tail whose
// lift rose again as its angle of attack fell past its stall once turned
// the model over at hundreds of degrees a second).
TEST_F(Calibration, TrainerDivesInABankWithoutAPitchRunaway) {
  vtest::MediaFlight::Start s;
  s.altitude = 1500;
  s.velocity = 45;
  WriteMission("dive.mis", s);
  double worst = 0;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    const float aileron = k % 2 ? -1.0f : 1.0f;
    const uint32_t bank = uint32_t(R / 4 + (k / 2 % 4) * R / 4);
    const float elevator = -(0.35f + 0.65f * float(k / 8 % 3) / 2.0f);
    std::vector<Sample> v = FlyMission("dive.mis", bank + 3 * R, 0, [&](CAircraft* a, uint32_t tick) {
      a->SetEngineState(0, 1);
      a->SetThrottle(0, 1.0f);
      a->SetAileron(tick < bank ? aileron : 0.0f);
      a->SetElevator(tick < bank ? 0.0f : elevator);
    });
    ASSERT_GT(v.size(), size_t(bank + 2 * R));
    double fastest = 0;  // the fastest change of attitude, degrees a second
    for (size_t i = 1; i < v.size(); ++i) {
      const double dp = std::fabs(v[i].pitch - v[i - 1].pitch);
      const double dr = std::fabs(std::remainder(v[i].roll - v[i - 1].roll, 360.0));
      // Through the vertical the roll and heading swap; the pitch does not.
      if (std::fabs(v[i].pitch) < 80.0) fastest = std::max(fastest, std::max(dp, dr) * R);
    }
    worst = std::max(worst, fastest);
    EXPECT_LT(fastest, 400.0) << "bank " << bank << " ticks, elevator " << elevator;
  }
  std::printf("trainer: twenty dives with down elevator in a bank, the fastest pitch or roll %.0f deg/s\n", worst);
  RecordProperty("dive_fastest_deg_s", std::to_string(worst));
}

// The glider takes off from the grass under its own power, hands off on
// the roll: its propeller clears the ground (the motor runs up to speed
// instead of striking the grass), it lifts off by itself and, the pilot
// holding a steady climb, climbs away with its wings level.
TEST_F(Calibration, GliderTakesOffFromTheFieldUnderPower) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.x = -100;
  s.y = 60;
  s.wind = 4;
  WriteMission("glider-takeoff.mis", s);
  double rest = -1, rollRpm = 1e9;
  bool airborne = false;
  std::vector<Sample> v = FlyMission("glider-takeoff.mis", 15 * R, 0, [&](CAircraft* a, uint32_t tick) {
    FullThrottleAtHalfASecond(a, tick, &rest);
    CSmObject* o = smResolve(a->GetHandle());
    // Off the ground the pilot throttles back to 60 % and holds the climb
    // at about 25 degrees: a glider trimmed for the glide loops under full
    // power (its 150 W motor gives it about its own weight in thrust).
    if (rest > 0 && o->GetMatrix()->t[2] > rest + 1.0) airborne = true;
    if (airborne) {
      double pitch = 0, roll = 0, heading = 0;
      smDecompose(o->GetMatrix(), &pitch, &roll, &heading);
      a->SetElevator(float(std::clamp((25.0 - pitch) / 10.0, -1.0, 0.3)));
      a->SetThrottle(0, 0.6f);
      a->SetRudder(float(std::clamp(-1.0 * roll / 20.0, -1.0, 1.0)));
    }
    // The motor's speed on the roll, from two seconds after the throttle
    // opens (it runs up in about one and a half) until the wheels leave the
    // grass.
    if (rest > 0 && tick > uint32_t(5 * R / 2) && o->GetMatrix()->t[2] < rest + 0.5) {
      auto* e = dynamic_cast<CEngineBase*>(a->GetEngine(0));
      float value = 0;
      if (e && e->QueryInstrument(SM_StrToID("qryRPM"), &value)) rollRpm = std::min(rollRpm, double(value));
    }
  });
  ASSERT_GT(v.size(), size_t(14 * R));
  const size_t start = SampleAt(v, R / 2);
  size_t liftOff = 0;
  for (size_t i = start; i < v.size() && !liftOff; ++i)
    if (v[i].z > rest + 1.0) liftOff = i;
  double steepest = 0;
  for (size_t i = start; i < v.size(); ++i) steepest = std::max(steepest, v[i].pitch);
  std::printf("glider: motor at %.0f rpm or more on the roll; lift-off after %.0f ft at %.1f ft/s; %.0f ft up 14.5 s "
              "after the throttle opened, the nose up to %.0f degrees\n",
              rollRpm > 1e8 ? 0.0 : rollRpm, liftOff ? v[liftOff].x - v[start].x : -1.0,
              liftOff ? v[liftOff].speed : 0.0, v.back().z - rest, steepest);
  ASSERT_LT(rollRpm, 1e8) << "no roll on the ground to measure";
  EXPECT_GT(rollRpm, 5000.0) << "the propeller strikes the ground";
  ASSERT_GT(liftOff, 0u) << "the glider never left the ground";
  EXPECT_LT(v[liftOff].x - v[start].x, 200.0);
  EXPECT_GT(v.back().z - rest, 100.0) << "it did not climb away";
  EXPECT_LT(steepest, 45.0);
  double bank = 0;
  for (size_t i = start; i < v.size(); ++i) bank = std::max(bank, std::fabs(v[i].roll));
  EXPECT_LT(bank, 20.0);
}

}  // namespace
