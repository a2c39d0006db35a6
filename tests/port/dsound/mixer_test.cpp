// The buffer layer's mixer, run by hand: the gain and pan laws in hundredths
// of a decibel, 8- and 16-bit, mono and stereo buffers, resampling to the
// device rate, one-shot ends and loops, and the refused values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "port/dsound/dsound.h"

namespace {

// Fixture for tests that count frames exactly. The output is Manual, so playback moves on when a
// test calls Mix. The fixture owns the device object, the primary buffer and the secondary buffers
// listed in buffers_.
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    dsound::SetOutput(dsound::Output::Manual);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    DSBUFFERDESC d{};
    d.dwSize = 36;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary_, nullptr), DS_OK);
    // The primary buffer sets the device rate that the frame counts below rely on: 22050 Hz in
    // 16-bit stereo, so a frame is 4 bytes and a second is 22050 * 4.
    WAVEFORMATEX f{1, 2, 22050, 22050 * 4, 4, 16, 0};
    ASSERT_EQ(primary_->SetFormat(&f), DS_OK);
  }
  // The device has to be given up after each test. While one is held, another DirectSoundCreate is
  // answered with DSERR_ALLOCATED, and the next SetUp would fail. The buffers go before the object
  // that made them.
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    primary_->Release();
    ds_->Release();
  }
  // A buffer of constant samples: `value` in -1..1.
  IDirectSoundBuffer* Constant(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames, float value) {
    WAVEFORMATEX f{1, channels, rate, rate * channels * bits / 8, static_cast<uint16_t>(channels * bits / 8), bits, 0};
    DSBUFFERDESC d{};
    d.dwSize = 36;
    d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = frames * f.nBlockAlign;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
    auto* bytes = static_cast<uint8_t*>(p);
    // Counts samples, not frames, so stereo writes both channels. 8-bit samples are unsigned
    // around 128, so 0.25 becomes 160; 16-bit samples are signed, so 0.5 becomes 16384.
    for (uint32_t i = 0; i < frames * channels; ++i) {
      if (bits == 8) {
        bytes[i] = static_cast<uint8_t>(std::lround(128 + value * 127));
      } else {
        const int16_t s = static_cast<int16_t>(std::lround(value * 32767));
        std::memcpy(bytes + 2 * i, &s, 2);
      }
    }
    b->Unlock(p, n, nullptr, 0);
    // The fixture keeps the reference and releases it in TearDown, so tests must not release the
    // buffer they get.
    buffers_.push_back(b);
    return b;
  }
  // Answers interleaved stereo, two floats a frame: frame i has its left sample at 2 * i and its
  // right at 2 * i + 1. Calls carry on from each other, so Mix(199) and then Mix(2) cover 201
  // frames.
  std::vector<float> Mix(size_t frames) {
    std::vector<float> out(2 * frames);
    dsound::MixFloat(out.data(), frames);
    return out;
  }

  IDirectSound* ds_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

}  // namespace

// The gain is 10^(v / 2000): -2000 is -20 dB, or 0.1, and -600 is -6 dB, or about 0.501. At -10000
// the formula would still leave 0.00001, but the answer must be exactly zero.
TEST(MixerLaws, GainOfHundredthsOfDecibels) {
  EXPECT_FLOAT_EQ(dsound::GainOf(0), 1.0f);
  EXPECT_NEAR(dsound::GainOf(-2000), 0.1f, 1e-6);
  EXPECT_NEAR(dsound::GainOf(-600), 0.501187f, 1e-5);
  EXPECT_EQ(dsound::GainOf(-10000), 0.0f);
}

// Volume and pan multiply, and pan only weakens the side it moves away from. Here 0.5 * 0.1 leaves
// 0.05 on the right and about 0.025 on the left. The later SetPan works on the buffer while it
// plays: -700 restores the left to 0.05 and cuts the right.
TEST_F(Mixer, VolumeAndPanLaws) {
  IDirectSoundBuffer* b = Constant(1, 16, 22050, 1000, 0.5f);
  ASSERT_EQ(b->SetVolume(-2000), DS_OK);
  ASSERT_EQ(b->SetPan(600), DS_OK);  // right: the left channel loses 6 dB
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const std::vector<float> out = Mix(10);
  EXPECT_NEAR(out[0], 0.5f * 0.1f * dsound::GainOf(-600), 1e-4);
  EXPECT_NEAR(out[1], 0.5f * 0.1f, 1e-4);
  b->SetPan(-700);
  const std::vector<float> left = Mix(10);
  EXPECT_NEAR(left[0], 0.05f, 1e-4);
  EXPECT_NEAR(left[1], 0.05f * dsound::GainOf(-700), 1e-4);
}

// Two voices of 0.25 sum to 0.5 although they differ in width, channels and rate. The mono one
// reaches both outputs at full level. The tolerance is wide because 8-bit samples are coarse.
TEST_F(Mixer, FormatsAddUp) {
  Constant(1, 8, 22050, 100, 0.25f)->Play(0, 0, DSBPLAY_LOOPING);
  Constant(2, 16, 11025, 100, 0.25f)->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(dsound::PlayingBuffers(), 2);
  const std::vector<float> out = Mix(4);
  EXPECT_NEAR(out[0], 0.5f, 0.01f);
  EXPECT_NEAR(out[1], 0.5f, 0.01f);
}

TEST_F(Mixer, OneShotEndsAfterItsFramesAtTheDeviceRate) {
  // 11025 Hz for 100 frames lasts 200 frames at 22050 Hz.
  IDirectSoundBuffer* b = Constant(1, 16, 11025, 100, 0.5f);
  b->Play(0, 0, 0);
  Mix(199);
  uint32_t status = 0;
  b->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  // Brings the total to 201 frames, one past the expected end at 200, while the check before stood
  // one short of it.
  Mix(2);
  b->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
  // Doubling the frequency halves the time.
  b->SetCurrentPosition(0);
  // At 22050 Hz one source frame is used for each output frame, so the 100 frames are over within
  // 101.
  ASSERT_EQ(b->SetFrequency(22050), DS_OK);
  b->Play(0, 0, 0);
  Mix(101);
  b->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
}

int g_stops = 0;
void CountStop() { ++g_stops; }

// The mixing thread tells whoever listens when voices run off their end (the
// engine's loop wakes from its wait), not while they play or loop.
TEST_F(Mixer, VoicesRunningOffTheirEndAreTold) {
  // The counter is global, so it is cleared before the listener is set.
  g_stops = 0;
  dsound::SetStopNotify(CountStop);
  IDirectSoundBuffer* once = Constant(1, 16, 22050, 100, 0.5f);
  IDirectSoundBuffer* loop = Constant(1, 16, 22050, 30, 0.5f);
  once->Play(0, 0, 0);
  loop->Play(0, 0, DSBPLAY_LOOPING);
  // One frame short of the end of the one-shot voice. The 30-frame loop has wrapped three times by
  // now and must not have been reported.
  Mix(99);
  EXPECT_EQ(g_stops, 0);
  Mix(2);
  EXPECT_EQ(g_stops, 1);
  Mix(500);  // the loop plays on
  EXPECT_EQ(g_stops, 1);
  // With the listener removed, the replay below runs off its end within the 200 frames and the
  // count stays at 1.
  dsound::SetStopNotify(nullptr);
  once->SetCurrentPosition(0);
  once->Play(0, 0, 0);
  Mix(200);
  EXPECT_EQ(g_stops, 1);
}

TEST_F(Mixer, ResampledSineKeepsItsPitch) {
  // 441 Hz at 44100 Hz played on the 22050 Hz device: one period is 50 frames.
  WAVEFORMATEX f{1, 1, 44100, 88200, 2, 16, 0};
  // One second of 16-bit mono, 88200 bytes, which holds 441 whole periods of the sine.
  DSBUFFERDESC d{36, DSBCAPS_STATIC, 44100 * 2, 0, &f, 0};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  buffers_.push_back(b);
  void* p = nullptr;
  uint32_t n = 0;
  b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
  for (uint32_t i = 0; i < 44100; ++i) {
    const int16_t s = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 441 * i / 44100.0)));
    std::memcpy(static_cast<uint8_t*>(p) + 2 * i, &s, 2);
  }
  b->Unlock(p, n, nullptr, 0);
  b->Play(0, 0, DSBPLAY_LOOPING);
  const std::vector<float> out = Mix(1000);
  // A period is 100 source frames, or 50 at the device rate, so the left channel must repeat 50
  // frames later. The last index tried is 925, which reads frame 975 of the 1000 mixed.
  for (int i = 0; i < 950; i += 37) EXPECT_NEAR(out[2 * i], out[2 * (i + 50)], 2e-3) << i;
}

// Each value lies just outside its range: volume may not exceed 0, and 10001, 99 and 100001 are
// one step past the limits for pan and frequency.
TEST_F(Mixer, RefusedValues) {
  IDirectSoundBuffer* b = Constant(1, 16, 22050, 10, 0.1f);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(100001), DSERR_INVALIDPARAM);
  void* p = nullptr;
  uint32_t n = 0;
  // The buffer holds 10 frames of 2 bytes, so 21 bytes is one more than it has.
  EXPECT_EQ(b->Lock(0, 21, &p, &n, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  // A format the mixer cannot play, or a bare 14-byte format record.
  WAVEFORMATEX f{1, 3, 22050, 0, 6, 16, 0};
  DSBUFFERDESC d{36, DSBCAPS_STATIC, 60, 0, &f, 0};
  IDirectSoundBuffer* bad = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &bad, nullptr), DSERR_INVALIDPARAM);
  f.nChannels = 1;
  d.dwFormatBytes = 14;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &bad, nullptr), DSERR_INVALIDPARAM);
  IDirectSound* second = nullptr;
  // The fixture's own device still exists, so a second one is refused.
  EXPECT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DSERR_ALLOCATED);
}
