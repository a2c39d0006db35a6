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
    WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
    std::filesystem::create_directories(roots.ro + "airfoils");
    for (const char* name : {"NACA3409.mpf", "NACA0009.mpf", "ClarkY.mpf"})
      std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name,
                                 roots.ro + "airfoils/" + name);
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/flight/trainer.mis", roots.ro + "trainer.mis");
    std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/flight/trainer.txt");
    smw::Writer writer;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(text, &writer, &error)) << error;
    std::vector<uint8_t> bytes = writer.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::ofstream(roots.ro + "trainer.sm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }

  // Flies; `pilot` runs once a tick with the aircraft.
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

}  // namespace
