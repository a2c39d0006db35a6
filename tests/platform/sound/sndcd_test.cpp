// CD music: the worker's MCI commands for a track range, the volume levels,
// a drive without a disc, the restart of a stopped drive, stopping and
// deleting while the worker runs, and the music reaching the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sndcd.h"
#include "platform/snddsound.h"
#include "platform/sndmanager.h"
#include "port/dsound/dsound.h"
#include "port/winmm/winmm.h"
#include "sound_fixture.h"

using namespace sndtest;

namespace {

bool Logged(const std::string& command) {
  const std::vector<std::string> log = winmm::CommandLog();
  return std::find(log.begin(), log.end(), command) != log.end();
}

int CountLogged(const std::string& command) {
  const std::vector<std::string> log = winmm::CommandLog();
  return static_cast<int>(std::count(log.begin(), log.end(), command));
}

template <typename F>
bool WaitFor(F done, int ms = 3000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace

class SndCD : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/veltaro-sndcd.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // Twelve short tracks, a tone each.
    for (int t = 1; t <= 12; ++t) {
      char name[32];
      std::snprintf(name, sizeof name, "/track%02d.wav", t);
      ASSERT_TRUE(WriteFile(folder_ + name, Riff({FmtChunk(1, 22050, 16), SineData16(220.0 * t, 22050, 1102, 0.5)})));
    }
    winmm::Reset();
    winmm::ClearCommandLog();
    winmm::SetCDFolder(folder_);
    CSndCDTrack::SetCheckPeriod(CSndCDTrack::kCheckPeriodMs);
  }
  void TearDown() override {
    winmm::SetCDFolder("");
    winmm::Reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string folder_;
};

TEST_F(SndCD, ATrackInsideTheDiscPlaysToTheNextTrack) {
  CSndCDTrack cd(kSndKindCD, 3, 3, 1, 0);
  EXPECT_EQ(cd.CountTracks(), 12u);
  EXPECT_EQ(cd.GetRank(), 50);
  EXPECT_TRUE(cd.IsLoaded());
  cd.Start();
  ASSERT_TRUE(WaitFor([] { return Logged("play rc_cd from 3 to 4"); }));
  const std::vector<std::string> log = winmm::CommandLog();
  const std::vector<std::string> start{"open cdaudio alias rc_cd shareable", "set rc_cd time format tmsf",
                                       "play rc_cd from 3 to 4"};
  EXPECT_TRUE(std::search(log.begin(), log.end(), start.begin(), start.end()) != log.end());
  EXPECT_EQ(cd.GetLastTrack(), 4);
  EXPECT_TRUE(winmm::CDPlaying());
  winmm::ClearCommandLog();
  cd.Stop();
  EXPECT_FALSE(cd.ThreadRunning());
  EXPECT_EQ(winmm::CommandLog(), (std::vector<std::string>{"open cdaudio shareable", "stop cdaudio", "close cdaudio"}));
  EXPECT_FALSE(winmm::CDPlaying());
}

TEST_F(SndCD, TheLastTrackPlaysToTheEndOfTheDisc) {
  CSndCDTrack cd(kSndKindCD, 12, 12, 1, 0);
  cd.Start();
  EXPECT_TRUE(WaitFor([] { return Logged("play rc_cd from 12"); }));
  cd.Stop();
}

TEST_F(SndCD, VolumeLevels) {
  CSndCDTrack cd(kSndKindCD, 1, 1, 1, 0);
  ASSERT_GE(CSndCDTrack::VolumeDevice(), 0);
  EXPECT_TRUE(CSndCDTrack::MixerMode());
  cd.SetVolume(0.5f);
  EXPECT_EQ(CSndCDTrack::LastLevel(), 32766u);
  EXPECT_NEAR(winmm::CDGain(), 32766.0 / 65535.0, 1e-6);
  cd.SetVolume(1.0f);
  EXPECT_EQ(CSndCDTrack::LastLevel(), 65532u);
  cd.SetVolume(1.5f);
  cd.SetVolume(-0.1f);
  EXPECT_EQ(CSndCDTrack::LastLevel(), 65532u);
  // A second live CD sound has no volume device.
  CSndCDTrack second(kSndKindCD, 2, 2, 1, 0);
  second.SetVolume(0.25f);
  EXPECT_EQ(CSndCDTrack::LastLevel(), 65532u);
}

TEST_F(SndCD, NoDriveMeansNothingPlays) {
  winmm::SetCDFolder("");
  CSndCDTrack cd(kSndKindCD, 3, 3, 1, 0);
  EXPECT_EQ(cd.CountTracks(), 0u);
  cd.Start();
  EXPECT_TRUE(WaitFor([&] { return !cd.ThreadRunning(); }));
  EXPECT_FALSE(winmm::CDPlaying());
  winmm::ClearCommandLog();
  cd.Stop();  // the drive is stopped even though the worker had ended
  EXPECT_EQ(winmm::CommandLog().size(), 3u);
}

TEST_F(SndCD, AStoppedDriveIsStartedAgainAtTheNextCheck) {
  dsound::SetOutput(dsound::Output::Manual);
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  CSndCDTrack::SetCheckPeriod(20);
  CSndCDTrack cd(kSndKindCD, 3, 3, 1, 0);
  cd.Start();
  ASSERT_TRUE(WaitFor([] { return winmm::CDPlaying(); }));
  // The music goes through the mixer (the worker hands the track's voice
  // to the mixer a moment after the drive reports playing).
  std::vector<float> out(2 * 256);
  EXPECT_TRUE(WaitFor([&] {
    dsound::MixFloat(out.data(), 256);
    return *std::max_element(out.begin(), out.end()) > 0.1f;
  }));
  // Run the mixer past the track's end (50 ms): the drive stops, and the
  // next check starts it again.
  std::vector<float> rest(2 * 2205);
  EXPECT_TRUE(WaitFor([&] {
    dsound::MixFloat(rest.data(), 2205);
    return CountLogged("play rc_cd from 3 to 4") >= 2;
  }));
  cd.Stop();
  ds->Release();
}

TEST_F(SndCD, DeletingWhileTheWorkerRunsStopsAndJoinsIt) {
  auto* cd = new CSndCDTrack(kSndKindCD, 5, 5, 1, 0);
  cd->Start();
  ASSERT_TRUE(WaitFor([] { return Logged("play rc_cd from 5 to 6"); }));
  const auto begin = std::chrono::steady_clock::now();
  delete cd;  // no 10-second wait: the stop wakes the worker
  // Well under the worker's 10-second wait, with room for a loaded machine
  // under the sanitizers (3.5 s was seen there).
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_TRUE(Logged("stop cdaudio"));
}

TEST_F(SndCD, TheManagerStartsAndFlushesCDMusic) {
  dsound::SetOutput(dsound::Output::Manual);
  CSndManager* m = CSndManager::CreateManager();
  CSndDirectSound* hw = CSndDirectSound::CreateDSSound();
  ASSERT_TRUE(hw->Init(0));
  ASSERT_TRUE(m->Init(hw));
  EXPECT_TRUE(m->StartCDMusic(3, 3, 1));
  ASSERT_NE(m->GetCDSound(), nullptr);
  EXPECT_TRUE(WaitFor([] { return Logged("play rc_cd from 3 to 4"); }));
  EXPECT_TRUE(m->SetCDVolume(0.5f));
  EXPECT_EQ(CSndCDTrack::LastLevel(), 32766u);
  const uint32_t h = 1;
  EXPECT_FALSE(m->IsPlaying(h));  // a CD sound never reports playing
  EXPECT_TRUE(m->Rewind(h));
  m->FlushAllSounds();
  EXPECT_EQ(m->GetCDSound(), nullptr);
  EXPECT_FALSE(winmm::CDPlaying());
  CSndManager::DestroyManager(m);
}
