// The rolling sound of a model's tyres in a flight with a sound manager
// over a recording sound hardware: a model pushed along the field rolls on
// its three tyres, each playing its ground's rolling sound ("sndConcrete"
// on cement, "sndGrass" on grass) while it rolls faster than 3 ft/s; the
// sound stops one to two seconds after the last rolling tick (the tyre's
// sound alarm looks once a second), whether the model stopped or left the
// ground. A model at rest starts no sound, and a flight without a sound
// manager makes none.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "flight/tyre.h"
#include "platform/sndmanager.h"
#include "platform/sndwave.h"
#include "scene/smobject.h"
#include "tests/flight/playing_hardware.h"
#include "tests/flight/trike_fixture.h"
#include "views/soundprocessor.h"

namespace {

using trike::kCement;
using trike::kGrass;
using trike::kRate;

using Hardware = vtest::PlayingHardware;

// The three-wheeled model of the tyre tests on a field of one material,
// with the field's global sound definitions.
std::string Field(int material) {
  const std::string braked = "tireBrake 1 dofRotate 0 0 0 0 0 1 0 360 ";
  auto wheel = [&](const char* name, double x, double y) {
    return "    translate " + std::to_string(x) + " " + std::to_string(y) + " -0.3\n" +
           trike::WheelObject("    ", name, braked);
  };
  return trike::Field(material, wheel("WheelL", -0.5, -0.9) + wheel("WheelR", 0.5, -0.9) + wheel("WheelN", 0, 1.3),
                      "",
                      "props (obData 'Sounds (sndConcrete (parmFilename 'RollConcrete parmdB 60 parmPriority 30) "
                      "sndGrass (parmFilename 'RollGrass parmdB 60 parmPriority 30)))\n"
                      "object SoundData\n  lod 1\n  box 0 0 0 0.1 0.1 0.1\nendobject\n");
}

using trike::Find;
using trike::Game;

class TyreSound : public trike::Flight {
 protected:
  void SetUp() override {
    trike::Flight::SetUp();
    CSoundHandle::StaticInit();
  }

  struct Sample {
    uint32_t tick;
    double speed;    // feet per second along the ground
    double height;   // of the nose wheel's hub
    bool playing;    // the nose tyre's sound
    int32_t sound;   // the file its handle plays (0: no handle)
  };
  // Flies the model on a field; `script` runs every tick. With sound, the
  // flight has a sound manager over the recording hardware.
  std::vector<Sample> Run(int material, uint32_t ticks, bool sound,
                          std::function<void(uint32_t, CAircraft*)> script) {
    WriteField(Field(material));
    CSndManager* manager = nullptr;
    if (sound) {
      manager = CSndManager::CreateManager();
      EXPECT_TRUE(manager->Init(new Hardware()));
    }
    std::vector<Sample> samples;
    CGameConfiguration config = Config();
    config.m_pSoundManager = manager;
    EXPECT_TRUE(FlyTicks(config, ticks, [&](uint32_t tick) {
      auto* trike = Game<CAircraft>("Trike");
      auto* nose = Game<CTire>("WheelN");
      if (!trike || !trike->GetOwnInertia() || !nose) return;
      if (script) script(tick, trike);
      double v[3];
      trike->GetOwnInertia()->GetVelocity(v);
      CSoundProcessor* processor = CSoundProcessor::GetInstance();
      CSoundHandle* h = processor && nose->GetSoundHandle() ? processor->FindHandle(nose->GetSoundHandle()) : nullptr;
      samples.push_back({tick, std::hypot(v[0], v[1]) * kRate, Find("WheelN")->GetMatrix()->t[2],
                         h && h->IsPlaying(), h ? h->m_soundName : 0});
    }));
    if (manager) CSndManager::DestroyManager(manager);
    return samples;
  }

  // The first sample at or after a tick where the nose tyre's sound plays
  // (playing) or is off (!playing); null when none.
  static const Sample* First(const std::vector<Sample>& s, uint32_t from, bool playing) {
    for (const Sample& x : s)
      if (x.tick >= from && x.playing == playing) return &x;
    return nullptr;
  }
};

// Pushed to 20 ft/s on cement with its brakes on, the model slides to a
// stop: its tyre plays the concrete rolling sound while it moves faster
// than 3 ft/s and falls silent one to two seconds after that. Standing
// before the push it made no sound at all.
TEST_F(TyreSound, RollingTyrePlaysItsGroundsSoundUntilASecondAfterItStops) {
  const uint32_t push = 100;
  std::vector<Sample> s = Run(kCement, 300, true, [&](uint32_t tick, CAircraft* trike) {
    if (tick == push) {
      trike->SetBrake(0, 1.0f);
      const double v[3] = {0, 20.0 / kRate, 0};
      trike->GetOwnInertia()->SetVelocity(v);
    }
  });
  ASSERT_GT(s.size(), 250u);
  for (const Sample& x : s) {
    if (x.tick < push) {
      ASSERT_EQ(x.sound, 0) << "a handle at rest, tick " << x.tick;
    }
  }
  const Sample* on = First(s, push, true);
  ASSERT_NE(on, nullptr) << "no rolling sound";
  EXPECT_LE(on->tick, push + 2);
  EXPECT_EQ(on->sound, SM_StrToID("RollConcrete"));
  // The last tick above 3 ft/s, then the tick the sound stops.
  uint32_t slow = 0;
  for (const Sample& x : s)
    if (x.tick > push && x.speed > CTire::kRollingSoundSpeed) slow = x.tick;
  ASSERT_GT(slow, push);
  ASSERT_LT(slow, 230u) << "still rolling";
  const Sample* off = First(s, slow, false);
  ASSERT_NE(off, nullptr) << "the sound never stopped";
  RecordProperty("silent_after_ticks", std::to_string(off->tick - slow));
  EXPECT_GE(off->tick, slow + kRate) << "stopped within a second";
  EXPECT_LE(off->tick, slow + 2 * kRate + 2) << "played on";
  for (const Sample& x : s) {
    if (x.tick > off->tick) {
      EXPECT_FALSE(x.playing) << x.tick;
    }
  }
  std::printf("sound on at tick %u (push %u), below 3 ft/s after tick %u, off at tick %u\n", on->tick, push, slow,
              off->tick);
}

// On grass the tyre plays the grass sound. Thrown up off the ground while
// rolling, it falls silent one to two seconds after it left, in the air.
TEST_F(TyreSound, TyreLeavingTheGroundFallsSilentInTheAir) {
  const uint32_t push = 100, throwUp = 130;
  std::vector<Sample> s = Run(kGrass, 230, true, [&](uint32_t tick, CAircraft* trike) {
    if (tick == push || tick == throwUp) {
      // 20 ft/s along the field; then 40 ft/s up as well, 2.5 s of flight.
      const double v[3] = {0, 20.0 / kRate, tick == throwUp ? 40.0 / kRate : 0};
      trike->GetOwnInertia()->SetVelocity(v);
    }
  });
  ASSERT_GT(s.size(), 200u);
  const Sample* on = First(s, push, true);
  ASSERT_NE(on, nullptr) << "no rolling sound";
  EXPECT_EQ(on->sound, SM_StrToID("RollGrass"));
  EXPECT_TRUE(First(s, throwUp - 1, true) && First(s, throwUp - 1, true)->tick == throwUp - 1)
      << "not playing before the throw";
  const Sample* off = First(s, throwUp, false);
  ASSERT_NE(off, nullptr) << "the sound never stopped";
  std::printf("thrown up at tick %u, silent at tick %u, %.1f ft up\n", throwUp, off->tick, off->height);
  EXPECT_GT(off->height, 1.0) << "stopped only when it landed";
  EXPECT_GE(off->tick, throwUp + kRate - 1);
  EXPECT_LE(off->tick, throwUp + 2 * kRate + 2);
}

// Without a sound manager (a headless flight) a rolling tyre makes no
// sound and keeps no handle.
TEST_F(TyreSound, NoSoundWithoutASoundManager) {
  std::vector<Sample> s = Run(kCement, 160, false, [&](uint32_t tick, CAircraft* trike) {
    if (tick == 100) {
      const double v[3] = {0, 20.0 / kRate, 0};
      trike->GetOwnInertia()->SetVelocity(v);
    }
  });
  ASSERT_GT(s.size(), 150u);
  for (const Sample& x : s) {
    EXPECT_EQ(x.sound, 0) << x.tick;
    EXPECT_FALSE(x.playing) << x.tick;
  }
}

// The map from ground materials to rolling sounds, by the world's material
// names.
TEST(TyreSoundNames, HardGroundSoundsLikeConcreteSoftLikeGrass) {
  const int32_t concrete = SM_StrToID("sndConcrete"), grass = SM_StrToID("sndGrass");
  const struct {
    int material;
    int32_t sound;
  } cases[] = {{0, concrete},  {1, concrete}, {2, 0},     {3, grass},     {4, grass},  {5, concrete},
               {6, grass},     {7, grass},    {8, concrete}, {9, grass},  {10, concrete}, {11, concrete},
               {12, concrete}, {13, 0},       {14, 0},    {15, grass},    {16, 0},     {200, concrete}};
  for (const auto& c : cases) EXPECT_EQ(CTire::RollingSoundName(c.material), c.sound) << c.material;
}

}  // namespace
