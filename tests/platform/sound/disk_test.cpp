// A looped 440 Hz tone played for two seconds through a real SDL2 audio
// device (the disk driver, writing into the test's scratch folder): the
// written samples hold a 440 Hz tone at the level the tone was made with.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/snddsound.h"
#include "platform/sndmanager.h"
#include "port/dsound/dsound.h"
#include "sound_fixture.h"

using namespace sndtest;

// Opening the audio system with a display present makes SDL connect to the
// session bus, whose library keeps a buffer to the end of the process. That
// is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Power of one frequency in a run of samples (Goertzel).
double PowerAt(const std::vector<float>& x, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

TEST(SoundDevice, LoopedToneReachesTheDiskDriver) {
  vtest::ScratchRoots roots;
  ASSERT_TRUE(roots.Start("snddisk", vtest::ScratchRoots::kOneFolder));
  // One second of 440 Hz at half of full scale: 440 whole cycles, so the
  // loop joins without a seam.
  ASSERT_TRUE(Sox("-n -D -r 22050 -b 16 -c 1 " + roots.top + "/tone440.wav synth 1 sine 440 vol 0.5"))
      << "sox is needed to make the tone";
  const std::string out = roots.top + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

  dsound::SetOutput(dsound::Output::Device);
  CSndManager* manager = CSndManager::CreateManager();
  CSndDirectSound* hw = CSndDirectSound::CreateDSSound();
  ASSERT_TRUE(hw->Init(0)) << "the disk audio driver did not open";
  ASSERT_TRUE(manager->Init(hw));
  EXPECT_EQ(dsound::DeviceRate(), 22050u);
  const uint32_t h = manager->Play("tone440", 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(manager->IsPlaying(h));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // On a busy machine the driver may lag behind the clock: give it time to
  // write two seconds of sound.
  for (int i = 0; i < 80 && std::filesystem::file_size(out) < 2u * 22050 * 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(manager->IsPlaying(h));  // a loop never ends by itself
  CSndManager::DestroyManager(manager);  // closes the device
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<uint8_t> raw = ReadFile(out);
  roots.Stop();
  const size_t frames = raw.size() / 4;
  std::vector<float> left, right;
  for (size_t i = 0; i < frames; ++i) {
    int16_t l, r;
    std::memcpy(&l, &raw[4 * i], 2);
    std::memcpy(&r, &raw[4 * i + 2], 2);
    left.push_back(l / 32768.0f);
    right.push_back(r / 32768.0f);
  }
  // Start where the tone begins, then look at one second of it.
  size_t first = 0;
  while (first < frames && std::fabs(left[first]) < 1e-3f) ++first;
  first += 2205;
  ASSERT_GE(frames, first + 22050) << "the device wrote " << frames << " frames";
  std::vector<float> l(left.begin() + first, left.begin() + first + 22050);
  std::vector<float> r(right.begin() + first, right.begin() + first + 22050);

  // The strongest frequency between 200 and 800 Hz is 440 Hz.
  double best = 0, bestHz = 0;
  for (double hz = 200; hz <= 800; hz += 1) {
    const double p = PowerAt(l, hz, 22050);
    if (p > best) best = p, bestHz = hz;
  }
  EXPECT_NEAR(bestHz, 440, 1);
  // Full volume, centre pan: each channel carries the tone at amplitude 0.5
  // (RMS 0.354), and nearly all of its energy is at 440 Hz.
  double sumL = 0, sumR = 0;
  for (size_t i = 0; i < l.size(); ++i) sumL += l[i] * l[i], sumR += r[i] * r[i];
  const double rmsL = std::sqrt(sumL / l.size()), rmsR = std::sqrt(sumR / r.size());
  EXPECT_NEAR(rmsL, 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(rmsR, rmsL, 0.002);
  const double toneRms = std::sqrt(2 * PowerAt(l, 440, 22050)) / l.size();
  EXPECT_NEAR(toneRms, rmsL, 0.01);
}
