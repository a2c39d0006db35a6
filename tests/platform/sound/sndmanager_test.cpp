// The sound manager: handles and their wrap, the cache, destroy, the
// stop command, PlayEvent's update and folder rules, flushing and CD music.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/sndcd.h"
#include "platform/snddsound.h"
#include "platform/sndmanager.h"
#include "platform/sndwave.h"
#include "port/win32/win32.h"
#include "port/winmm/winmm.h"
#include "sound_fixture.h"

using namespace sndtest;

namespace {

// A hardware that loads names from a list, plays everything and records the
// calls it gets.
class FakeHardware : public CSndHardware {
 public:
  // Calls are logged in the order they arrive, and tests compare whole lists, so a changed order
  // fails as surely as a missing call.
  std::vector<std::string> calls;
  // Names must match exactly, folder and extension included.
  std::vector<std::string> loadable{"Sounds/a.wav", "b.wav"};
  // One answer for every handle. Setting it to false sends PlayEvent down its restart path.
  bool playing = true;
  int loads = 0;

  // The attempt is counted and logged before the name is looked up, so failed loads show too. Each
  // success makes a new object, which lets the load count reveal whether the manager used its
  // cache.
  CSndSound* LoadSound(const char* name, uint8_t flags) override {
    ++loads;
    calls.push_back(std::string("load ") + name);
    for (const std::string& n : loadable)
      if (n == name) return new LoadedSound(flags);
    return nullptr;
  }
  uint8_t Play(CSndSound*, uint32_t h, float volume, float, float, float, float) override {
    calls.push_back("play " + std::to_string(h) + " " + std::to_string(volume));
    return 1;
  }
  // The comma operator logs the call and then yields 1, so these operations succeed for whatever
  // handle they get.
  uint8_t Restart(uint32_t h) override { return calls.push_back("restart " + std::to_string(h)), 1; }
  uint8_t Rewind(uint32_t h) override { return calls.push_back("rewind " + std::to_string(h)), 1; }
  uint8_t Stop(uint32_t h) override { return calls.push_back("stop " + std::to_string(h)), 1; }
  uint8_t Destroy(uint32_t h) override { return calls.push_back("destroy " + std::to_string(h)), 1; }
  // The setters log the value but not the handle. std::to_string writes floats with six decimals,
  // hence expected strings such as "volume 0.900000".
  void SetVolume(uint32_t, float v) override { calls.push_back("volume " + std::to_string(v)); }
  void SetPan(uint32_t, float p) override { calls.push_back("pan " + std::to_string(p)); }
  void SetPitch(uint32_t, int32_t p) override { calls.push_back("pitch " + std::to_string(p)); }
  void SetPriority(uint32_t, float p) override { calls.push_back("priority " + std::to_string(p)); }
  void SetDoppler(uint32_t, float d) override { calls.push_back("doppler " + std::to_string(d)); }
  uint8_t IsPlaying(uint32_t) override { return playing; }
  // The one existing name is missing from the loadable list, so a test can tell "the file was
  // found" from "the file was loaded".
  uint8_t FileExists(const char* name) override { return std::string(name) == "Planes/Cub/b"; }
  uint8_t SetMaxBuffers(uint8_t) override { return 1; }
  void PauseAll(bool) override {}
  void Flush() override { calls.push_back("flush"); }

  // Marked as loaded from the start because there is no data behind it. The flags are passed on so
  // that IsLooping reflects the load that created it.
  struct LoadedSound : CSndSound {
    explicit LoadedSound(uint8_t flags) : CSndSound(kSndKindFile, flags, 0) { m_loaded = 1; }
  };
};

}  // namespace

class SndManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each capture has to be ended before another begins. TearDown ends this one, so a test that
    // reads the log early must start a new capture.
    testing::internal::CaptureStderr();  // the long handle runs log every destroy
    manager_ = CSndManager::CreateManager();
    hw_ = new FakeHardware();
    ASSERT_TRUE(manager_->Init(hw_));
  }
  void TearDown() override {
    CSndManager::DestroyManager(manager_);
    log_ += testing::internal::GetCapturedStderr();
  }
  // Plays the same name each time, so repeated calls use new handles but share one cached sound.
  uint32_t PlayA() { return manager_->Play("Sounds/a.wav", 0, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f); }

  CSndManager* manager_ = nullptr;
  FakeHardware* hw_ = nullptr;
  std::string log_;
};

TEST_F(SndManagerTest, HandlesCountFromOne) {
  EXPECT_EQ(PlayA(), 1u);
  EXPECT_EQ(PlayA(), 2u);
  EXPECT_EQ(manager_->CacheCount(), 1u);
  EXPECT_EQ(hw_->loads, 1);  // one cached sound for both
}

TEST_F(SndManagerTest, SecondInitIsRefused) {
  // This object dies when the test body returns, before TearDown destroys the manager, so a
  // refused Init must not keep its address.
  FakeHardware other;
  EXPECT_FALSE(manager_->Init(&other));
}

TEST_F(SndManagerTest, HandleWrapsPast65535AndSkipsLiveHandles) {
  const uint32_t first = PlayA();  // 1 stays alive
  ASSERT_EQ(first, 1u);
  // Each handle is destroyed at once, so after 65533 rounds only handle 1 is alive and the counter
  // stands at the last 16-bit value.
  for (uint32_t h = 2; h <= 65534; ++h) {
    ASSERT_EQ(PlayA(), h);
    manager_->Destroy(h);
  }
  ASSERT_EQ(manager_->GetNextHandle(), 65535);
  EXPECT_EQ(PlayA(), 65535u);
  // The counter skips 0, which means no sound, and then the live handle 1. This happens as the
  // counter advances, so the free value is known before the next Play.
  EXPECT_EQ(manager_->GetNextHandle(), 2);  // 1 is still alive
  EXPECT_EQ(PlayA(), 2u);
}

TEST_F(SndManagerTest, AllHandlesAliveAnswersNoSound) {
  for (uint32_t h = 1; h <= 65535; ++h) ASSERT_EQ(PlayA(), h);
  // With all 65535 handles taken, the search for a free one must end and answer 0 instead of going
  // round forever. Freeing handle 300 leaves exactly one value to find.
  EXPECT_EQ(PlayA(), 0u);
  ASSERT_TRUE(manager_->Destroy(300));
  EXPECT_EQ(PlayA(), 300u);
}

TEST_F(SndManagerTest, UnloadableFileIsNotCached) {
  EXPECT_EQ(manager_->Play("missing.wav", 0, 1, 0, 0, 0, 1), 0u);
  EXPECT_EQ(manager_->CacheCount(), 0u);
  EXPECT_EQ(manager_->Play("missing.wav", 0, 1, 0, 0, 0, 1), 0u);
  EXPECT_EQ(hw_->loads, 2);  // tried again
}

TEST_F(SndManagerTest, FirstLoadsFlagsWin) {
  ASSERT_TRUE(manager_->Play("b.wav", 0, 1, 0, 0, 0, 1));
  // The cache finds the sound by name alone. The looping flag of this second request is dropped,
  // and the handle gets the sound loaded with flags 0.
  const uint32_t h = manager_->Play("b.wav", 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(manager_->FindSound(h)->IsLooping(), 0);
}

TEST_F(SndManagerTest, DestroyTwice) {
  const uint32_t h = PlayA();
  EXPECT_TRUE(manager_->Destroy(h));
  EXPECT_FALSE(manager_->Destroy(h));
  // Reading the log ends the capture begun in SetUp, so a new one is started for TearDown to end.
  log_ = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(log_.find("CSndManager::Destroy(1h)  Couldn't destroy"), std::string::npos);
  EXPECT_EQ(manager_->CacheCount(), 1u);  // the sound stays cached
}

TEST_F(SndManagerTest, StopCommandZeroStopsEveryHandle) {
  PlayA();
  PlayA();
  PlayA();
  hw_->calls.clear();
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse("(evSoundStop 0)"));
  manager_->ProcessCommands(list.get());
  // Handle 0 in the command stands for all live handles, stopped in ascending order. They are
  // stopped but not destroyed, so the handle count stays at 3.
  EXPECT_EQ(hw_->calls, (std::vector<std::string>{"stop 1", "stop 2", "stop 3"}));
  EXPECT_EQ(manager_->HandleCount(), 3u);
  hw_->calls.clear();
  // The fraction is cut off, not rounded: 2.7 stops handle 2, where rounding would pick 3.
  std::unique_ptr<CSmPropList> one(CSmPropList::Parse("(evSoundStop 2.7)"));
  manager_->ProcessCommands(one.get());
  EXPECT_EQ(hw_->calls, (std::vector<std::string>{"stop 2"}));
}

TEST_F(SndManagerTest, PlayEventUpdatesOrRestartsAKnownHandle) {
  const uint32_t h = PlayA();
  hw_->calls.clear();
  uint32_t slot = 0;
  int result = 0;
  manager_->PlayEvent(SM_StrToID("a.wav"), 1.0f, 0.25f, -0.5f, 0.1f, 0, h, 0, 3.0f, &slot, &result);
  EXPECT_EQ(slot, h);
  EXPECT_EQ(result, 1);
  // A playing handle is only updated: nothing is loaded or played again. The pitch 0.25 reaches
  // the hardware as 0.25 x 10000 = 2500.
  const std::vector<std::string> setters{"volume 0.900000", "pan -0.500000", "pitch 2500", "priority 3.000000",
                                         "doppler 0.100000"};
  EXPECT_EQ(hw_->calls, setters);
  hw_->playing = false;
  hw_->calls.clear();
  manager_->PlayEvent(SM_StrToID("a.wav"), 1.0f, 0.25f, -0.5f, 0.1f, 0, h, 0, 3.0f, &slot, &result);
  // For a stopped handle the setters run first, then rewind, then restart, then the same setters
  // again. The rewind comes before the restart so that the sound begins at its start.
  std::vector<std::string> restart = setters;
  restart.push_back("rewind " + std::to_string(h));
  restart.push_back("restart " + std::to_string(h));
  restart.insert(restart.end(), setters.begin(), setters.end());
  EXPECT_EQ(hw_->calls, restart);
}

TEST_F(SndManagerTest, PlayEventLooksInTheFolderFirst) {
  uint32_t slot = 0;
  int result = 0;
  // Planes/Cub/b exists for the fake; its load fails, so nothing is cached.
  manager_->PlayEvent(SM_StrToID("b"), 1.0f, 0, 0, 0, 0, 0, SM_StrToID("Planes/Cub/"), 1.0f, &slot, &result);
  EXPECT_EQ(hw_->calls.front(), "load Planes/Cub/b");
  hw_->calls.clear();
  // Planes/Other/a.wav does not exist for the fake, so the name falls back to the Sounds/ folder,
  // which is the first load attempted.
  manager_->PlayEvent(SM_StrToID("a.wav"), 1.0f, 0, 0, 0, 0, 0, SM_StrToID("Planes/Other/"), 1.0f, &slot, &result);
  EXPECT_EQ(hw_->calls.front(), "load Sounds/a.wav");
  EXPECT_NE(slot, 0u);
}

TEST_F(SndManagerTest, FlushEmptiesTheCacheButKeepsTheNextHandle) {
  PlayA();
  PlayA();
  manager_->FlushAllSounds();
  EXPECT_EQ(manager_->CacheCount(), 0u);
  EXPECT_EQ(manager_->HandleCount(), 0u);
  // The hardware's flush is third from the end, so two more calls follow it, with two handles
  // alive at the time.
  EXPECT_EQ(hw_->calls[hw_->calls.size() - 3], "flush");
  // Because the counter is not reset, a caller still holding handle 1 or 2 does not find it naming
  // this new sound.
  EXPECT_EQ(PlayA(), 3u);
  EXPECT_EQ(hw_->loads, 2);  // loaded again
}

TEST(SndManagerNoHardware, EverythingIsANoOp) {
  CSndManager* m = CSndManager::CreateManager();
  EXPECT_EQ(m->Play("a.wav", 0, 1, 0, 0, 0, 1), 0u);
  EXPECT_FALSE(m->Rewind(1));
  EXPECT_FALSE(m->Stop(0));
  EXPECT_FALSE(m->IsPlaying(1));
  // A marker value: without hardware PlayEvent must return without writing to the slot, so 77 has
  // to survive.
  uint32_t slot = 77;
  int result = 0;
  m->PlayEvent(SM_StrToID("a"), 1, 0, 0, 0, 0, 0, 0, 1, &slot, &result);
  EXPECT_EQ(slot, 77u);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(m->DeInit());
  CSndManager::DestroyManager(m);
  EXPECT_EQ(m, nullptr);
}

TEST(SndManagerCD, PlayCDAudioOffMakesNothing) {
  auto prefs = std::make_unique<CPreferences>();
  if (CPreferences::GetDefault() != prefs.get()) GTEST_SKIP() << "another preference object is the default";
  prefs->PlayCDAudio = 0;
  CSndManager* m = CSndManager::CreateManager();
  FakeHardware* hw = new FakeHardware();
  ASSERT_TRUE(m->Init(hw));
  // With the preference off, starting music fails and creates no CD sound, yet setting the CD
  // volume still reports success.
  EXPECT_FALSE(m->StartCDMusic(3, 3, 1));
  EXPECT_EQ(m->GetCDSound(), nullptr);
  EXPECT_TRUE(m->SetCDVolume(0.5f));
  CSndManager::DestroyManager(m);
}
