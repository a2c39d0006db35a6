// The sound hardware on the buffer layer, with the mixer run by hand: unit
// conversions, voice stealing at 32 voices, the restart queue, the sweep in
// fake time, pause and the per-handle operations.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "platform/snddsound.h"
#include "platform/sndwave.h"
#include "port/dsound/dsound.h"
#include "sound_fixture.h"

using namespace sndtest;

// Drives CSndDirectSound directly, without the sound manager, so the tests choose the handles
// themselves. The conversion tests call static functions and need no object. The fixture tests
// play generated files on a hand-run mixer: a sound advances only when MixMs is called, and the
// sweep's time moves only when g_now is changed. Results are read back through the handle or its
// record, and a record outlives its buffer once the sweep or a stolen voice has released it. The
// steal tests first fill all 32 voices with quiet sounds of rank 0.
TEST(SndConversions, Volume) {
  struct { float v; int32_t a; } cases[] = {{1.0f, 0}, {0.5f, -2000}, {0.0f, -4000}, {1.5f, 0}, {-1.0f, -4000}, {0.25f, -3000}};
  // Between 0 and 1 the attenuation is (v - 1) x 4000, so 0.25 gives -3000. Values outside that
  // range are clamped to the nearer end.
  for (auto c : cases) EXPECT_EQ(CSndDirectSound::VolumeToAttenuation(c.v), c.a) << c.v;
  // Reading back does not undo VolumeToAttenuation: 0.5 is stored as -2000, which reads as 1 -
  // 2000 x 0.0002 = 0.6.
  EXPECT_FLOAT_EQ(CSndDirectSound::AttenuationToVolume(-2000), 0.6f);
  EXPECT_FLOAT_EQ(CSndDirectSound::AttenuationToVolume(0), 1.0f);
}

TEST(SndConversions, Pan) {
  // Pan is scaled by 700 without a clamp to -1..1, so 3.0 gives 2100.
  struct { float p; int32_t u; } cases[] = {{1.0f, 700}, {-1.0f, -700}, {-0.5f, -350}, {0.0f, 0}, {3.0f, 2100}};
  for (auto c : cases) EXPECT_EQ(CSndDirectSound::PanToUnits(c.p), c.u) << c.p;
}

TEST(SndConversions, Pitch) {
  // The expected values follow base x (1 + pitch / 10000) / (1 + doppler), held between 100 and
  // 100000. Pitch 50000 would give 132300 and stops at the ceiling. A pitch below -10000 makes the
  // product negative, so the floor has to act before the value becomes unsigned, where it would
  // look huge.
  struct { int32_t pitch; float doppler; uint32_t f; } cases[] = {
      {0, 0.0f, 22050},       // the base frequency
      {-9990, 0.0f, 100},     // the floor
      {50000, 0.0f, 100000},  // the ceiling
      {0, 0.5f, 14700},       // two thirds of the base
      {10000, 0.0f, 44100},
      {-5000, 0.0f, 11025},
      {-20000, 0.0f, 100},    // below -10000: still the floor, never the ceiling
      {INT32_MIN, 0.0f, 100},
  };
  for (auto c : cases) EXPECT_EQ(CSndDirectSound::PitchToFrequency(c.pitch, 22050, c.doppler), c.f) << c.pitch;
  // The inverse works on the ratio to the base: 11025 / 22050 - 1 = -0.5, which is -5000.
  EXPECT_EQ(CSndDirectSound::FrequencyToPitch(11025, 22050), -5000);
  EXPECT_EQ(CSndDirectSound::FrequencyToPitch(33075, 22050), 5000);
}

class SndHardware : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots_.Start("sndhw", vtest::ScratchRoots::kOneFolder));
    ASSERT_TRUE(WriteFile(roots_.top + "/short.wav", ShortWave(220)));     // 10 ms
    ASSERT_TRUE(WriteFile(roots_.top + "/long.wav", ShortWave(22050)));    // 1 s
    // The output is chosen before Init, so the hardware comes up on the hand-run mixer and needs
    // no audio device.
    dsound::SetOutput(dsound::Output::Manual);
    // The sweep's period is counted from this value: with 15000 ms it falls due at 16000.
    g_now = 1000;
    CSndDirectSound::SetClock(FakeClock);
    hw_ = CSndDirectSound::CreateDSSound();
    ASSERT_TRUE(hw_->Init(0));
    EXPECT_TRUE(hw_->TimerRunning());
  }
  // The hardware goes before the sounds it was playing. DestroyDSSound also nulls the pointer, so
  // a test that has already destroyed the hardware arrives here with null.
  void TearDown() override {
    CSndDirectSound::DestroyDSSound(hw_);
    for (CSndSound* s : sounds_) delete s;
    CSndDirectSound::SetClock(nullptr);
    roots_.Stop();
  }
  // Sounds that load are kept for TearDown to delete, and a failed load returns null with nothing
  // kept. Flag 1 makes the sound loop. The rank is set on the sound, not on a handle.
  CSndSound* Load(const char* name, uint8_t flags, uint8_t rank = 0) {
    CSndSound* s = hw_->LoadSound(name, flags);
    if (s) {
      s->SetRank(rank);
      sounds_.push_back(s);
    }
    return s;
  }
  // Sized for stereo at 22050 frames a second, with room for one more frame against rounding down.
  // 50 ms gives 2207 values, so 1103 frames are mixed, well past the 220 frames of short.wav.
  void MixMs(int ms) {
    std::vector<int16_t> out(2 * 22050 * ms / 1000 + 2);
    dsound::Mix(out.data(), out.size() / 2);
  }

  vtest::ScratchRoots roots_;
  CSndDirectSound* hw_ = nullptr;
  std::vector<CSndSound*> sounds_;
};

TEST_F(SndHardware, PlayAppliesVolumePitchAndPan) {
  CSndSound* s = Load("long", 1);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(hw_->Play(s, 7, 0.5f, 0.1f, -1.0f, 0.0f, 1.0f));
  EXPECT_TRUE(hw_->IsPlaying(7));
  EXPECT_FLOAT_EQ(hw_->GetVolume(7), 0.6f);  // -2000 read back as x 0.0002 + 1
  // Pitch 0.1 is scaled by 10000 to 1000, which plays at 24255 Hz and reads back unchanged.
  EXPECT_EQ(hw_->GetPitch(7), 1000);
  EXPECT_FLOAT_EQ(hw_->GetPan(7), -0.07f);
  hw_->SetDoppler(7, 0.5f);
  // Setting the pitch applies the doppler stored just before: 22050 / 1.5 = 14700. GetPitch works
  // from that frequency, so it answers about -3333 and not the 0 that was set, while the base
  // frequency stays as it was.
  hw_->SetPitch(7, 0);
  EXPECT_EQ(hw_->FindRecord(7)->baseFrequency, 22050u);
  EXPECT_EQ(hw_->GetPitch(7), CSndDirectSound::FrequencyToPitch(14700, 22050));
  EXPECT_FLOAT_EQ(hw_->GetDoppler(7), 0.5f);
  // An unknown handle reads as the neutral 1.0, not as an error.
  EXPECT_FLOAT_EQ(hw_->GetDoppler(99), 1.0f);
  EXPECT_FLOAT_EQ(hw_->GetVolume(99), 1.0f);
}

TEST_F(SndHardware, ReverseChannelsNegatesPan) {
  auto prefs = std::make_unique<CPreferences>();
  if (CPreferences::GetDefault() != prefs.get()) GTEST_SKIP() << "another preference object is the default";
  prefs->ReverseChannels = 1;
  CSndSound* s = Load("long", 1);
  ASSERT_TRUE(hw_->Play(s, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  hw_->SetPan(1, 1.0f);
  EXPECT_FLOAT_EQ(hw_->GetPan(1), 0.07f);  // -700 x 0.0001, negated
  // The buffer still holds -700. The preference is consulted on reading as well as on setting, so
  // clearing it between the two exposes the stored sign.
  prefs->ReverseChannels = 0;
  EXPECT_FLOAT_EQ(hw_->GetPan(1), -0.07f);
}

TEST_F(SndHardware, LoadSoundNamesAndFileExists) {
  EXPECT_NE(Load("short", 0), nullptr);  // short.wav
  EXPECT_NE(Load("short.wav", 0), nullptr);
  EXPECT_EQ(Load("short.raw", 0), nullptr);
  EXPECT_TRUE(hw_->FileExists("short"));
  EXPECT_FALSE(hw_->FileExists("short.wav"));  // ".wav" is always added
}

TEST_F(SndHardware, ThirtyThirdRankZeroPlayFindsNoVictim) {
  CSndSound* quiet = Load("long", 1);
  for (uint32_t h = 1; h <= 32; ++h) ASSERT_TRUE(hw_->Play(quiet, h, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(dsound::PlayingBuffers(), 32);
  CSndSound* other = Load("short", 0);
  // Play answers true although no voice was found, so only the missing record shows that nothing
  // plays. Full volume and priority 9 do not help a sound of rank 0 against others of rank 0.
  EXPECT_TRUE(hw_->Play(other, 33, 1.0f, 0.0f, 0.0f, 0.0f, 9.0f));
  EXPECT_EQ(hw_->FindRecord(33), nullptr);
  EXPECT_EQ(hw_->RecordCount(), 32u);
}

TEST_F(SndHardware, LouderHigherRankTakesALoopingBuffer) {
  CSndSound* quiet = Load("long", 1);  // loops
  for (uint32_t h = 1; h <= 32; ++h) ASSERT_TRUE(hw_->Play(quiet, h, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f));
  CSndSound* loud = Load("short.wav", 0, 10);
  ASSERT_TRUE(hw_->Play(loud, 40, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  // Handle 1 was the first victim: stopped, queued, still "playing".
  EXPECT_TRUE(hw_->IsQueued(1));
  EXPECT_TRUE(hw_->IsPlaying(1));
  // One of the 32 was stopped, and the taker's buffer has not been started yet.
  EXPECT_EQ(dsound::PlayingBuffers(), 31);
  // The taker stays silent until it is restarted.
  ASSERT_NE(hw_->FindRecord(40), nullptr);
  EXPECT_FALSE(hw_->IsPlaying(40));
  EXPECT_TRUE(hw_->Restart(40));
  EXPECT_TRUE(hw_->IsPlaying(40));
  // When the short sound has ended, the sweep frees it and restarts handle 1.
  MixMs(50);
  EXPECT_FALSE(hw_->IsPlaying(40));
  // Freeing handle 40 opens a voice, and the same sweep gives it to the queued handle 1, which
  // brings the count from 31 back to 32.
  hw_->Sweep();
  EXPECT_TRUE(hw_->FindRecord(40)->released);
  EXPECT_FALSE(hw_->IsQueued(1));
  EXPECT_TRUE(hw_->IsPlaying(1));
  EXPECT_EQ(dsound::PlayingBuffers(), 32);
}

TEST_F(SndHardware, OneShotVictimIsReleased) {
  CSndSound* quiet = Load("long.wav", 0);  // plays once
  for (uint32_t h = 1; h <= 32; ++h) ASSERT_TRUE(hw_->Play(quiet, h, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f));
  CSndSound* loud = Load("short.wav", 0, 10);
  ASSERT_TRUE(hw_->Play(loud, 40, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_NE(hw_->FindRecord(1), nullptr);
  // A sound that plays once is not queued when it loses its voice. Its record stays, marked
  // released, and a later sweep has nothing to bring back.
  EXPECT_TRUE(hw_->FindRecord(1)->released);
  EXPECT_FALSE(hw_->IsPlaying(1));
  EXPECT_FALSE(hw_->IsQueued(1));
  // A quieter, lower-priority sound of high rank finds no victim.
  CSndSound* soft = Load("short", 0, 20);
  ASSERT_TRUE(hw_->Play(soft, 41, 0.1f, 0.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_EQ(hw_->FindRecord(41), nullptr);
}

TEST_F(SndHardware, SweepRunsEvery15000MsOfTheClock) {
  CSndSound* s = Load("short", 0);
  ASSERT_TRUE(hw_->Play(s, 3, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  MixMs(50);
  EXPECT_FALSE(hw_->IsPlaying(3));
  // The end of playback alone frees nothing. The buffer stays with the record until a sweep finds
  // it stopped.
  EXPECT_NE(hw_->FindRecord(3)->buffer, nullptr);  // not freed at once
  g_now += 14999;
  // The clock stands at 15999 here, 1 ms short of the period, so this call must leave the buffer
  // alone. The next one, at 16000, sweeps.
  CSndDirectSound::TimerProc();
  EXPECT_NE(hw_->FindRecord(3)->buffer, nullptr);
  g_now += 1;
  CSndDirectSound::TimerProc();
  EXPECT_EQ(hw_->FindRecord(3)->buffer, nullptr);
  EXPECT_TRUE(hw_->FindRecord(3)->released);
  // A released handle plays again on Restart.
  EXPECT_TRUE(hw_->Restart(3));
  // The sweep left the record without a buffer, so Restart has to obtain a new one.
  EXPECT_TRUE(hw_->IsPlaying(3));
}

TEST_F(SndHardware, PauseSpanningASweepReleasesThePausedBuffers) {
  CSndSound* loop = Load("long", 1);
  ASSERT_TRUE(hw_->Play(loop, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(hw_->Play(loop, 2, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  hw_->PauseAll(true);
  EXPECT_FALSE(hw_->IsPlaying(1));
  EXPECT_TRUE(hw_->FindRecord(1)->paused);
  // A paused buffer is not playing, so the sweep treats it like a finished one, even if it loops.
  // Resuming then finds nothing to start for this handle.
  hw_->Sweep();
  EXPECT_TRUE(hw_->FindRecord(1)->released);
  hw_->PauseAll(false);
  EXPECT_FALSE(hw_->IsPlaying(1));
  // Without a sweep in between, resuming restarts the buffers.
  ASSERT_TRUE(hw_->Play(loop, 5, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  hw_->PauseAll(true);
  hw_->PauseAll(false);
  EXPECT_TRUE(hw_->IsPlaying(5));
}

TEST_F(SndHardware, DestroyRemovesAQueuedHandle) {
  CSndSound* quiet = Load("long", 1);
  for (uint32_t h = 1; h <= 32; ++h) ASSERT_TRUE(hw_->Play(quiet, h, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(hw_->Play(Load("short", 0, 5), 50, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(hw_->IsQueued(1));
  // Destroying has to clear the queue entry too, or a later sweep could try to restart a handle
  // that no longer exists.
  EXPECT_TRUE(hw_->Destroy(1));
  EXPECT_FALSE(hw_->IsQueued(1));
  EXPECT_FALSE(hw_->Destroy(1));
  EXPECT_FALSE(hw_->Stop(1));
  EXPECT_FALSE(hw_->Rewind(1));
}

TEST_F(SndHardware, RankIsSharedByTheSound) {
  CSndSound* s = Load("long", 1);
  ASSERT_TRUE(hw_->Play(s, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(hw_->Play(s, 2, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  // The rank lives in the CSndSound, so setting it through handle 1 changes what handle 2 reports.
  hw_->SetSoundRank(1, 77);
  EXPECT_EQ(hw_->GetSoundRank(2), 77);
  EXPECT_TRUE(hw_->IsLoaded(2));
  EXPECT_FALSE(hw_->IsLoaded(9));
}

TEST(SndHardwareInit, NoDeviceMeansNoSound) {
  dsound::SetOutput(dsound::Output::Device);
  // SDL has no driver of this name, so opening the device fails. Init must then report failure and
  // leave the timer stopped.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  CSndDirectSound* hw = CSndDirectSound::CreateDSSound();
  EXPECT_FALSE(hw->Init(0));
  EXPECT_FALSE(hw->TimerRunning());
  CSndDirectSound::DestroyDSSound(hw);
  EXPECT_EQ(hw, nullptr);
  unsetenv("SDL_AUDIODRIVER");
}

TEST_F(SndHardware, TheSweepTimerRunsFromTheIdlePath) {
  // The idle manager has to exist before Play, which registers the sweep routine with it.
  ASSERT_TRUE(CreateIdleManager());
  CSndSound* s = Load("short", 0);
  ASSERT_TRUE(hw_->Play(s, 3, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f));  // registers the timer's routine
  MixMs(50);
  g_now += CSndDirectSound::kSweepPeriodMs;
  IdleThings(kIdleNoPump);
  EXPECT_TRUE(hw_->FindRecord(3)->released);
  // A routine left registered after this would run on a destroyed object at the next idle pass.
  CSndDirectSound::DestroyDSSound(hw_);
  EXPECT_TRUE(IdleThings(kIdleNoPump));  // the routine went with the object
  DestroyIdleManager();
}
