// The trainer fixture flown by the engine at 20 ticks a second: it stands on
// its wheels, takes off under full throttle, climbs, and with the throttle
// closed glides down and lands on its wheels. The pilot's part (engine
// start, throttle, elevator) is scripted by tick on the aircraft's own
// controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../engine/flight_fixture.h"
#include "tests/flight/trainer_fixture.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "flight/propeller.h"
#include "scene/smobject.h"

namespace {

using vtest::ReadText;
using vtest::WriteText;

CSmObject* Find(const char* name) { return smFindObjByName(SM_StrToID(name)); }

double HubHeight(const char* wheel) {
  CSmObject* o = Find(wheel);
  return o ? o->GetMatrix()->t[2] : 0.0;
}

template <class T>
T* GameOf(const char* name) {
  CSmObject* o = Find(name);
  return o ? dynamic_cast<T*>(static_cast<CGameObject*>(o->userData)) : nullptr;
}

struct Sample {
  uint32_t tick;
  double y, z, speed, pitch, thrust;
  bool running;
};

class TrainerFlight : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteTrainerFixture(roots.ro, settings, preferences);
  }
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }

  // Flies; `pilot` runs once a tick with the aircraft.
 public:
  std::vector<Sample> FlyFor(uint32_t ticks, std::function<void(uint32_t, CAircraft*, const Sample&)> pilot) {
    return Fly(ticks, std::move(pilot));
  }
  using vtest::Flight::settings;
  using vtest::Flight::preferences;

 protected:
  std::vector<Sample> Fly(uint32_t ticks, std::function<void(uint32_t, CAircraft*, const Sample&)> pilot) {
    std::vector<Sample> samples;
    CGameConfiguration config = Config("trainer.mis");
    uint32_t last = 0;
    EXPECT_TRUE(vtest::Flight::Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last) return;
      last = tick;
      auto* aircraft = GameOf<CAircraft>("Trainer");
      if (!aircraft || !aircraft->GetOwnInertia()) return;
      const SmMatrix* M = Find("Trainer")->GetMatrix();
      double v[3];
      aircraft->GetOwnInertia()->GetVelocity(v);
      auto* prop = GameOf<CPropeller>("Prop");
      Sample s{tick, M->t[1], M->t[2], smLength3(v) * smGetFrameRate(),
               std::asin(std::clamp(double(M->L[1][2]), -1.0, 1.0)) * 180 / M_PI,
               prop ? prop->GetThrust() : 0.0, aircraft->IsEngineRunning(0)};
      samples.push_back(s);
      if (pilot) pilot(tick, aircraft, s);
    }));
    return samples;
  }
};

TEST_F(TrainerFlight, TakesOffClimbsAndLands) {
  enum Phase { kRoll, kClimb, kGlide, kDown } phase = kRoll;
  uint32_t liftoffTick = 0, touchTick = 0;
  double liftoffY = 0, liftoffSpeed = 0, liftoffPitch = 0, startY = 0, topZ = 0, lastPitch = 0, thrust = 0, mass = 0;
  std::vector<Sample> rollSamples;
  std::vector<Sample> s = Fly(2400, [&](uint32_t tick, CAircraft* a, const Sample& now) {
    // The engine runs up on the brakes for four seconds, then the brakes
    // come off.
    if (tick == 2) {
      a->SetEngineState(1, 1);
      a->SetThrottle(1, 1.0f);
    }
    if (tick == 80) {
      startY = now.y;
      a->SetBrake(0, 0);
    }
    if (tick < 80) return;
    topZ = std::max(topZ, now.z);
    // The pilot holds a pitch attitude with the elevator.
    double target = 0;
    switch (phase) {
      case kRoll:
        target = now.speed > 35 ? 8 : 0;
        rollSamples.push_back(now);
        // Airborne once no tyre touches: each hub above the height where
        // its tyre point's penetration is 0 (0.5 r + 1/6 + 0.05 = 0.279 ft).
        if (tick > 20 && HubHeight("WheelL") > 0.29 && HubHeight("WheelR") > 0.29 && HubHeight("WheelN") > 0.29) {
          phase = kClimb;
          liftoffTick = tick;
          liftoffY = now.y;
          liftoffSpeed = now.speed;
          liftoffPitch = now.pitch;
          mass = 1.0 / a->GetOwnInertia()->GetState()->invMass;
        }
        break;
      case kClimb:
        target = 10;
        if (now.z > 50) {
          phase = kGlide;
          a->SetThrottle(1, 0.0f);
        }
        break;
      case kGlide:
        target = now.z < 3 ? 2 : -3;
        if (now.z < 0.61 + 0.2) {
          phase = kDown;
          touchTick = tick;
        }
        break;
      case kDown:
        target = 0;
        // On the ground again: brakes at taxi speed.
        if (now.z < 0.61 + 0.2 && now.speed < 25) a->SetBrake(0, 1.0f);
        break;
    }
    const double rate = now.pitch - lastPitch;
    lastPitch = now.pitch;
    a->SetElevator(float(std::clamp(0.03 * (target - now.pitch) - 0.3 * rate, -0.4, 0.4)));
  });
  ASSERT_GT(s.size(), 2000u);
  ASSERT_GT(liftoffTick, 0u);
  // By hand. Lift-off: the wing (4 sq ft of NACA 3409, 0.667 ft chord)
  // flies at the attitude of the lift-off, its CL and Cm read from the
  // section's rows; the tail 2.5 ft behind balances the wing's moment, q S c
  // Cm, with a download of q S c Cm / 2.5; so W = q (S CL - S c |Cm| / 2.5)
  // and V = sqrt(2 q / rho). The roll by the usual rule: a uniform
  // acceleration equal to the one at 0.7 of the lift-off speed, the thrust
  // there less the body's velocity damping (ln(1/0.975) = 0.0253 of the
  // speed per second): distance V^2 / (2 a) at the lift-off speed flown.
  const double rows[][3] = {{-2, 0.0499, -0.0714}, {-1, 0.2107, -0.0800}, {0, 0.3606, -0.0865},
                            {1, 0.4779, -0.0856},  {2, 0.5859, -0.0830},  {3, 0.6912, -0.0805},
                            {4, 0.7950, -0.0780},  {5, 0.8937, -0.0745},  {6, 0.9861, -0.0701},
                            {7, 1.0433, -0.0615},  {8, 1.0973, -0.0529}};
  const size_t last = std::size(rows) - 1;
  double CL = rows[last][1], Cm = rows[last][2];
  if (liftoffPitch < rows[0][0]) {
    CL = rows[0][1];
    Cm = rows[0][2];
  }
  for (size_t i = 0; i < last; ++i)
    if (liftoffPitch >= rows[i][0] && liftoffPitch <= rows[i + 1][0]) {
      const double f = liftoffPitch - rows[i][0];
      CL = rows[i][1] + f * (rows[i + 1][1] - rows[i][1]);
      Cm = rows[i][2] + f * (rows[i + 1][2] - rows[i][2]);
    }
  const double W = mass * 32.2, rho = 0.002377, S = 4.0, c = 0.6667;
  const double q = W / (S * CL - S * c * std::fabs(Cm) / 2.5);
  const double handSpeed = std::sqrt(2 * q / rho);
  const double R = 20;
  for (const Sample& r : rollSamples)
    if (r.speed >= 0.7 * liftoffSpeed) {
      thrust = r.thrust;
      break;
    }
  const double accel = thrust * R * R / mass - 0.0253 * 0.7 * liftoffSpeed;
  const double handDistance = liftoffSpeed * liftoffSpeed / (2 * accel);
  const double distance = liftoffY - startY;
  RecordProperty("liftoff_distance_ft", std::to_string(distance));
  RecordProperty("liftoff_speed_fps", std::to_string(liftoffSpeed));
  RecordProperty("hand_liftoff_distance_ft", std::to_string(handDistance));
  RecordProperty("hand_liftoff_speed_fps", std::to_string(handSpeed));
  RecordProperty("liftoff_pitch_deg", std::to_string(liftoffPitch));
  EXPECT_NEAR(liftoffSpeed, handSpeed, 0.15 * handSpeed) << "pitch " << liftoffPitch;
  EXPECT_NEAR(distance, handDistance, 0.2 * handDistance);
  EXPECT_GT(topZ, 50);
  EXPECT_GT(touchTick, liftoffTick);
  // At rest on its wheels, level, the engine still idling: no strike.
  const Sample& end = s.back();
  EXPECT_LT(end.speed, 0.5);
  EXPECT_GT(end.z, 0.5);
  EXPECT_LT(end.z, 0.8);
  EXPECT_LT(std::fabs(end.pitch), 5);
  EXPECT_TRUE(end.running);
}

// One flight by time, the same at any rate: take-off, a climb at 8 degrees
// and a level turn banked 25 degrees, the pilot holding the attitudes with
// elevator and ailerons.
struct Track {
  double t, x, y, z, q, p;  // time (s), position (ft), pitch and roll rates (degrees per second)
  double bank, pitch;       // degrees
  int phase;  // 0 roll, 1 climb, 2 level, 3 turn
};

std::vector<Track> FlyTheCircuit(TrainerFlight* flight, int rate, std::vector<Sample>* samples) {
  std::vector<Track> track;
  int phase = 0;
  double lastBank = 0, phaseStart = 0;
  *samples = flight->FlyFor(uint32_t(40 * rate), [&](uint32_t tick, CAircraft* a, const Sample& now) {
    const double t = double(tick) / rate;
    if (tick == 2) {
      a->SetEngineState(1, 1);
      a->SetThrottle(1, 1.0f);
    }
    if (tick == uint32_t(rate)) a->SetBrake(0, 0);
    const SmMatrix* M = Find("Trainer")->GetMatrix();
    const double bank = std::asin(std::clamp(-double(M->L[0][2]), -1.0, 1.0)) * 180 / M_PI;
    double w[3] = {0, 0, 0};
    a->GetOwnInertia()->GetAngularVelocity(w);
    track.push_back({t, M->t[0], M->t[1], M->t[2], w[0] * rate * 180 / M_PI, w[1] * rate * 180 / M_PI, bank, now.pitch, phase});
    double pitchTarget = 0, bankTarget = 0;
    switch (phase) {
      case 0:
        pitchTarget = now.speed > 35 ? 8 : 0;
        if (now.z > 3) phase = 1, phaseStart = t;
        break;
      case 1:
        pitchTarget = 8;
        if (now.z > 60) {
          phase = 2, phaseStart = t;
          a->SetThrottle(1, 0.6f);
        }
        break;
      case 2:
        pitchTarget = 2;
        if (t - phaseStart > 4) phase = 3, phaseStart = t;
        break;
      case 3:
        pitchTarget = 4;
        bankTarget = 25;
        break;
    }
    // The elevator on the attitude alone: a rate term taken from one tick's
    // change would itself drive a tick-to-tick oscillation at 20 ticks a
    // second.
    const double bankRate = (bank - lastBank) * rate;
    lastBank = bank;
    a->SetElevator(float(std::clamp(0.03 * (pitchTarget - now.pitch), -0.4, 0.4)));
    a->SetAileron(float(std::clamp(0.02 * (bankTarget - bank) - 0.002 * bankRate, -0.5, 0.5)));
  });
  return track;
}

// At the default 20 ticks a second the trainer flies the circuit without a
// pitch or roll oscillation: once each phase has settled the body rates stay
// small. At 60 ticks a second it flies nearly the same path.
TEST_F(TrainerFlight, FliesTheSameCircuitSteadilyAtTwentyAndSixtyTicks) {
  std::vector<Track> tracks[2];
  const int rates[2] = {20, 60};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rates[i]);
    WriteText(settings, "[Prefs]\nDesiredSimRate=" + std::to_string(rates[i]) + "\n");
    preferences->Load();
    std::vector<Sample> samples;
    tracks[i] = FlyTheCircuit(this, rates[i], &samples);
    ASSERT_GT(tracks[i].size(), size_t(30 * rates[i]));
    double worst = 0, top = 0;
    int turned = 0;
    double phaseStart = 0;
    int lastPhase = 0;
    for (const Track& k : tracks[i]) {
      if (k.phase != lastPhase) phaseStart = k.t, lastPhase = k.phase;
      top = std::max(top, k.z);
      if (k.phase == 3) ++turned;
      // Steady: two seconds into the climb, the level flight and the turn.
      if (k.phase >= 1 && k.t - phaseStart > 2) worst = std::max({worst, std::fabs(k.q), std::fabs(k.p)});
    }
    RecordProperty("worst_rate_dps_" + std::to_string(rates[i]), std::to_string(worst));
    EXPECT_GT(top, 60);
    EXPECT_GT(turned, 10 * rates[i]);
    EXPECT_LT(worst, 30.0);
  }
  // The same moments of the two flights: the positions agree to a small
  // part of the distance flown.
  double flown = 0, apart = 0;
  for (size_t k = 20; k < tracks[0].size(); k += 20) {
    const Track& a = tracks[0][k];
    const size_t j = std::min(tracks[1].size() - 1, size_t(std::lround(a.t * 60)) - 1);
    const Track& b = tracks[1][j];
    apart = std::max(apart, std::hypot(a.x - b.x, a.y - b.y, a.z - b.z));
    const Track& prev = tracks[0][k - 20];
    flown += std::hypot(a.x - prev.x, a.y - prev.y, a.z - prev.z);
  }
  RecordProperty("paths_apart_ft", std::to_string(apart));
  RecordProperty("flown_ft", std::to_string(flown));
  EXPECT_LT(apart, 0.05 * flown);
}

}  // namespace
