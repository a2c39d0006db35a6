// The sound processor over a fake world and a recording sound hardware:
// volume by distance, pan and Doppler for a passing source, culling,
// suspend and resume of a loop, handle ids, definitions, sources that go,
// and the processor without a sound manager.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/sndmanager.h"
#include "platform/sndwave.h"
#include "tests/support/allocation_count.h"
#include "views/soundprocessor.h"

namespace {

// World positions are in feet while the level falls with the distance in metres, so tests that
// expect a known level multiply by this: 1000 m is placed at 3280.84 ft.
constexpr double kFeetPerMetre = 3.280839895013123;

// Position is in feet and velocity in feet per tick, not per second. Nothing integrates the
// velocity: a source stays where the test put it until it is placed again.
struct Placed {
  double position[3];
  float velocity[3];
};

// A world the test edits directly. The eye is fixed at the origin and at rest, so a source's
// position is also its offset from the eye, and its velocity is the whole relative motion. Erasing
// an entry of objects is how a test makes a source go away.
class FakeWorld : public CSoundWorld {
 public:
  std::map<SmHandle, Placed> objects;
  std::unique_ptr<CSmPropList> sounds;
  // Keys in the order the processor gave them back, so a test can check that the key removed is
  // the one that was handed out.
  std::vector<uint32_t> removed;
  uint32_t added = 0;

  bool GetEyeMatrix(SmMatrix* eye) override {
    *eye = SmMatrix{};
    // An identity basis: row 1 is the view direction, so +y is ahead, and a source at negative x
    // gives a negative pan.
    eye->L[0][0] = eye->L[1][1] = eye->L[2][2] = 1.0f;  // looking along +y
    return true;
  }
  void GetEyeVelocity(float v[3]) override { v[0] = v[1] = v[2] = 0.0f; }
  bool GetSource(SmHandle object, SmMatrix* m, float v[3]) override {
    auto it = objects.find(object);
    // An object that was never placed and one that has been erased look the same to the processor:
    // both fail here.
    if (it == objects.end()) return false;
    *m = SmMatrix{};
    for (int i = 0; i < 3; ++i) {
      m->t[i] = it->second.position[i];
      v[i] = it->second.velocity[i];
      m->L[i][i] = 1.0f;
    }
    return true;
  }
  int32_t GetSoundRoot(SmHandle) override { return 0; }
  CSmPropNode* GetGlobalSounds() override { return sounds.get(); }
  // Turns feet per tick into feet per second for the Doppler: 10 ft per tick is 200 ft/s.
  int GetTicksPerSecond() override { return 20; }
  // Counts up before returning, so the first key is 1 and a key of 0 can mean that no callback is
  // registered.
  uint32_t AddFrameCallback(void (*)(void*), void*) override { return ++added; }
  void RemoveFrameCallback(uint32_t key) override { removed.push_back(key); }
};

// Plays everything, reports every played handle playing until stopped, and
// keeps the values each handle got last.
class RecordingHardware : public CSndHardware {
 public:
  struct Voice {
    float volume = 0, pan = 0, doppler = 0, priority = 0;
    bool playing = false;
    int restarts = 0, stops = 0;
  };
  std::map<uint32_t, Voice> voices;
  int plays = 0, updates = 0;

  // Marked loaded from its construction, so a sound can be played at once with no file behind it.
  struct Loaded : CSndSound {
    explicit Loaded(uint8_t flags) : CSndSound(kSndKindFile, flags, 0) { m_loaded = 1; }
  };
  CSndSound* LoadSound(const char*, uint8_t flags) override { return new Loaded(flags); }
  uint8_t Play(CSndSound*, uint32_t h, float volume, float, float pan, float doppler, float priority) override {
    ++plays;
    // Replaces the whole record, so playing a handle again also sets its restart and stop counts
    // back to zero.
    voices[h] = Voice{volume, pan, doppler, priority, true, 0, 0};
    return 1;
  }
  uint8_t Restart(uint32_t h) override {
    // An unknown handle is refused rather than added, unlike in the setters below, whose
    // operator[] makes a silent voice for a handle not seen before.
    if (!voices.count(h)) return 0;
    voices[h].playing = true;
    ++voices[h].restarts;
    return 1;
  }
  uint8_t Rewind(uint32_t h) override { return voices.count(h) ? 1 : 0; }
  uint8_t Stop(uint32_t h) override {
    if (!voices.count(h)) return 0;
    voices[h].playing = false;
    ++voices[h].stops;
    return 1;
  }
  uint8_t Destroy(uint32_t h) override { return voices.erase(h) ? 1 : 0; }
  // The volume stands for an update as a whole: pan, Doppler and priority are recorded but not
  // counted, so a change in those alone leaves updates as it was.
  void SetVolume(uint32_t h, float v) override { ++updates, voices[h].volume = v; }
  void SetPan(uint32_t h, float p) override { voices[h].pan = p; }
  void SetDoppler(uint32_t h, float d) override { voices[h].doppler = d; }
  void SetPriority(uint32_t h, float p) override { voices[h].priority = p; }
  uint8_t IsPlaying(uint32_t h) override { return voices.count(h) && voices[h].playing; }
  uint8_t IsLoaded(uint32_t h) override { return voices.count(h) ? 1 : 0; }
  uint8_t SetMaxBuffers(uint8_t) override { return 1; }
  void PauseAll(bool) override {}
  void Flush() override {}
};

}  // namespace

class SoundProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared ID counter, which outlives a processor; the test that expects the first ID
    // to be 2 depends on this.
    CSoundHandle::StaticInit();
    manager_ = CSndManager::CreateManager();
    hw_ = new RecordingHardware();
    ASSERT_TRUE(manager_->Init(hw_));
    processor_ = std::make_unique<CSoundProcessor>(manager_, &world_);
  }
  void TearDown() override {
    // The processor was built on the manager's pointer, so it has to go before the manager does.
    processor_.reset();
    CSndManager::DestroyManager(manager_);
  }
  // A defined 90 dB handle at object 1.
  CSoundHandle* Engine(uint16_t extraFlags = 0) {
    int32_t id = 0;
    // The local ID is dropped because the handle carries it in m_id. No level is set here: the 90
    // dB the tests reckon with is what a new handle starts with.
    CSoundHandle* h = processor_->CreateHandle(&id, 1);
    h->m_soundName = SM_StrToID("engine");
    // Added to the flags the handle was made with, so that its positional defaults stay on.
    h->m_flags |= extraFlags;
    return h;
  }
  void Place(SmHandle object, double x, double y, double z, float vx = 0, float vy = 0, float vz = 0) {
    world_.objects[object] = Placed{{x, y, z}, {vx, vy, vz}};
  }
  // Meant for a handle that has been played. The reference stays good while other voices are
  // added, since a std::map does not move its elements.
  RecordingHardware::Voice& VoiceOf(CSoundHandle* h) { return hw_->voices[static_cast<uint32_t>(h->m_platformSound)]; }

  FakeWorld world_;
  CSndManager* manager_ = nullptr;
  RecordingHardware* hw_ = nullptr;
  std::unique_ptr<CSoundProcessor> processor_;
};

TEST_F(SoundProcessorTest, NinetyDecibelsAtOneKilometreIsHalfVolume) {
  Place(1, 0, 1000 * kFeetPerMetre, 0);
  CSoundHandle* h = Engine();
  // The level is 1.5 x (90 - 20 log10(1000)) = 1.5 x 30 = 45, and 45 / 90 gives the half volume.
  EXPECT_EQ(h->Play(1), CSoundProcessor::kPlay);
  ASSERT_NE(h->m_platformSound, 0);
  EXPECT_TRUE(h->m_started);
  EXPECT_NEAR(VoiceOf(h).volume, 0.5f * 0.9f, 1e-4);  // times the default SfxVolume
  EXPECT_NEAR(VoiceOf(h).priority, 45.0f, 1e-3);      // the level in dB
  EXPECT_NEAR(VoiceOf(h).pan, 0.0f, 1e-6);
  EXPECT_TRUE(processor_->IsActive(h->m_id));
  // A second Play on a sound still running reports that instead of starting it again.
  EXPECT_EQ(h->Play(1), CSoundProcessor::kStillPlaying);
}

TEST_F(SoundProcessorTest, LevelByDistance) {
  struct Case {
    double metres;
    int result;
    // The 0 in the 14000 m row is a marker, not an expected volume: it skips the table's check,
    // and the exact value is worked out at the end of the loop.
    float volume;  // sent, before SfxVolume
  } cases[] = {
      {0.9, CSoundProcessor::kPlay, 1.0f},      // x < 1: no attenuation
      {100, CSoundProcessor::kPlay, 75.0f / 90},  // level 1.5 x (90 - 40)
      {10, CSoundProcessor::kPlay, 1.0f},         // level 105, held to 90
      {1000, CSoundProcessor::kPlay, 0.5f},
      {14000, CSoundProcessor::kPlay, 0.0f},    // level just above 10: volume 10.x/90
      {15000, CSoundProcessor::kInaudible, 0},  // level below 10
      {15841, CSoundProcessor::kOutOfRange, 0},
  };
  for (const Case& c : cases) {
    Place(1, 0, c.metres * kFeetPerMetre, 0);
    // A fresh handle for each distance; the one before is still playing and would answer
    // kStillPlaying.
    CSoundHandle* h = Engine();
    const int r = h->Play(1);
    EXPECT_EQ(r, c.result) << c.metres;
    if (r == CSoundProcessor::kPlay && c.volume > 0) {
      EXPECT_NEAR(VoiceOf(h).volume, c.volume * 0.9f, 1e-3) << c.metres;
    }
    if (r == CSoundProcessor::kPlay && c.metres == 14000) {
      // 20 log10(14000) is about 82.9, so the level is about 10.6 and the volume sent about 0.106.
      // At 15000 m the same sum gives about 9.7, which is under the limit of 10.
      const double level = 1.5 * (90 - 20 * std::log10(14000.0));
      EXPECT_NEAR(VoiceOf(h).volume, level / 90 * 0.9, 1e-3);
    }
  }
}

TEST_F(SoundProcessorTest, NonPositionalLevel) {
  // This is 5000 m, where the distance formula would give a level of about 24. Refusing level 10
  // below therefore shows that the distance is left out.
  Place(1, 0, 50000 * kFeetPerMetre / 10, 0);
  CSoundHandle* h = Engine();
  h->SetDistanceLevel(false);
  h->SetPanDoppler(false);
  h->m_currentLevel = 10;
  EXPECT_EQ(h->Play(1), CSoundProcessor::kInaudible);
  // The limit itself is still inaudible: 10 is refused and 11 plays, at 11 / 90 x 0.9 = 0.11.
  h->m_currentLevel = 11;
  EXPECT_EQ(h->Play(1), CSoundProcessor::kPlay);
  EXPECT_NEAR(VoiceOf(h).volume, 11.0f / 90 * 0.9f, 1e-5);
}

TEST_F(SoundProcessorTest, PanAndDopplerFlipSignAsASourcePasses) {
  CSoundHandle* h = Engine(CSoundHandle::kLoop);
  // Flying along +x, 100 ft in front of the eye, 10 ft per tick.
  Place(1, -300, 100, 0, 10, 0, 0);
  ASSERT_EQ(h->Play(1), CSoundProcessor::kPlay);
  const float panBefore = VoiceOf(h).pan, dopplerBefore = VoiceOf(h).doppler;
  EXPECT_LT(panBefore, -0.9f);
  EXPECT_LT(dopplerBefore, 0.0f);  // closing: the pitch goes up
  // The Doppler is the change in distance over the next tick, as a speed, over the speed of sound
  // in ft/s. From 316.2 to 306.8 ft is -9.47 ft per tick, or -189 ft/s, which gives about -0.167.
  const double d0 = std::hypot(300.0, 100.0), d1 = std::hypot(290.0, 100.0);
  EXPECT_NEAR(dopplerBefore, (d1 - d0) * 20 / 1135.17, 1e-3);
  Place(1, 300, 100, 0, 10, 0, 0);
  processor_->OnTick();
  EXPECT_GT(VoiceOf(h).pan, 0.9f);
  EXPECT_GT(VoiceOf(h).doppler, 0.0f);  // separating: the pitch goes down
  // Not an exact mirror: going out, the next tick leads to x = 310 and not 290, which gives 0.1674
  // against 0.1669. The tolerance covers that difference.
  EXPECT_NEAR(VoiceOf(h).doppler, -dopplerBefore, 1e-3);
  // Straight ahead: no pan.
  Place(1, 0, 100, 0, 10, 0, 0);
  processor_->OnTick();
  EXPECT_NEAR(VoiceOf(h).pan, 0.0f, 1e-6);
}

// The pass of every game-loop pass allocates nothing once it has seen the
// flight's sounds: playing, moving and positional sounds alike.
TEST_F(SoundProcessorTest, APassAllocatesNothingOnceWarm) {
  if (!VTEST_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the address sanitizer";
  std::vector<CSoundHandle*> handles;
  for (int i = 0; i < 6; ++i) {
    Place(SmHandle(i + 1), 0, 300 + 50 * i, 0, 5, 0, 0);
    int32_t id = 0;
    CSoundHandle* h = processor_->CreateHandle(&id, SmHandle(i + 1));
    h->m_soundName = SM_StrToID("engine");
    h->m_flags |= CSoundHandle::kLoop;
    ASSERT_EQ(h->Play(SmHandle(i + 1)), CSoundProcessor::kPlay);
    handles.push_back(h);
  }
  // The first pass may still grow the processor's storage. The fakes add nothing to the count
  // later, since each voice is in the map from its Play and the sources are not placed again.
  processor_->OnTick();  // warm
  const long before = vtest::g_allocations.load();
  for (int pass = 0; pass < 20; ++pass) processor_->OnTick();
  EXPECT_EQ(vtest::g_allocations.load() - before, 0);
}

TEST_F(SoundProcessorTest, UnchangedSoundsAreNotSentAgain) {
  Place(1, 0, 500, 0);
  CSoundHandle* h = Engine(CSoundHandle::kLoop);
  ASSERT_EQ(h->Play(1), CSoundProcessor::kPlay);
  const int updates = hw_->updates;
  processor_->OnTick();
  processor_->OnTick();
  EXPECT_EQ(hw_->updates, updates);
  // Both distances lie beyond the 104 ft or so within which the level is held to 90, so this move
  // changes the volume, from a level of about 69.5 to 67.1. A move inside that radius would leave
  // it the same.
  Place(1, 0, 600, 0);
  processor_->OnTick();
  EXPECT_EQ(hw_->updates, updates + 1);
}

TEST_F(SoundProcessorTest, ALoopOutOfHearingIsSuspendedAndResumes) {
  Place(1, 0, 1000 * kFeetPerMetre, 0);
  CSoundHandle* h = Engine(CSoundHandle::kLoop);
  ASSERT_EQ(h->Play(1), CSoundProcessor::kPlay);
  const uint32_t platform = static_cast<uint32_t>(h->m_platformSound);
  // Past the range limit. The loop is stopped but keeps its platform sound, which is why the same
  // number is checked again after it resumes.
  Place(1, 0, 20000 * kFeetPerMetre, 0);
  processor_->OnTick();
  EXPECT_TRUE(h->m_flags & CSoundHandle::kSuspended);
  EXPECT_FALSE(hw_->voices[platform].playing);
  EXPECT_EQ(hw_->voices[platform].stops, 1);
  processor_->OnTick();  // stays suspended, stopped once
  EXPECT_EQ(hw_->voices[platform].stops, 1);
  Place(1, 0, 2000 * kFeetPerMetre, 0);
  processor_->OnTick();
  EXPECT_FALSE(h->m_flags & CSoundHandle::kSuspended);
  EXPECT_TRUE(hw_->voices[platform].playing);
  EXPECT_GE(hw_->voices[platform].restarts, 1);
  EXPECT_EQ(static_cast<uint32_t>(h->m_platformSound), platform);
}

TEST_F(SoundProcessorTest, HandleIdsStartAtTwoAndWrapAtMinusSixteen) {
  int32_t a = 0, b = 0, c = 0;
  processor_->CreateHandle(&a, 0);
  processor_->CreateHandle(&b, 0);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  // The wrap goes to 1, not to the 2 that a fresh counter begins with, and passes over 0.
  CSoundHandle::SetCounter(-16);
  processor_->CreateHandle(&c, 0);
  EXPECT_EQ(c, 1);
  // NextId reads the counter without using it up: the handle made two lines below still gets 2.
  EXPECT_EQ(CSoundHandle::NextId(), 2);
  EXPECT_EQ(processor_->FindHandle(c)->m_id, 1);
  EXPECT_EQ(CreateSoundHandle(0), 2);
}

// A handle is found by its ID from its making to its end, for IDs of any
// size and sign the counter gives; an ID not made is not found.
TEST_F(SoundProcessorTest, AHandleIsFoundByItsIdFromItsMakingToItsEnd) {
  // Small IDs, a run that crosses 2^20 within its five handles, large ones that stay short of
  // overflow, and negative ones that stay short of the wrap at -16.
  const int32_t counters[] = {0, 999, (1 << 20) - 3, 0x7ffffff0, -100};
  for (int32_t counter : counters) {
    CSoundHandle::SetCounter(counter);
    std::vector<std::pair<int32_t, CSoundHandle*>> made;
    for (int i = 0; i < 5; ++i) {
      int32_t id = 0;
      CSoundHandle* h = processor_->CreateHandle(&id, 0);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(processor_->FindHandle(CSoundHandle::NextId()), nullptr) << counter;
      made.push_back({id, h});
    }
    for (auto& [id, h] : made) EXPECT_EQ(processor_->FindHandle(id), h) << counter << " id " << id;
    processor_->DestroyHandle(made[2].first);
    EXPECT_EQ(processor_->FindHandle(made[2].first), nullptr) << counter;
    EXPECT_EQ(processor_->FindHandle(made[3].first), made[3].second) << counter;
    // The third handle is already gone, so this also destroys an ID that no longer exists, which
    // must do no harm.
    for (auto& [id, h] : made) processor_->DestroyHandle(id);
    for (auto& [id, h] : made) EXPECT_EQ(processor_->FindHandle(id), nullptr) << counter;
  }
  EXPECT_EQ(processor_->FindHandle(0), nullptr);
}

TEST_F(SoundProcessorTest, Definitions) {
  std::unique_ptr<CSmPropList> own(CSmPropList::Parse(
      "(sndA (parmFilename 'engine parmdB 300 parmPriority 7.9 parmDontDieWithObject)"
      " sndB (parmFilename 'b parmdB 0)"
      " sndC (parmFilename 'c parmdB 200)"
      " sndD (parmFilename 'd))"));
  ASSERT_NE(own, nullptr);
  // The world's list, not the one passed to LoadDefinition: sndGlobal is found here after the
  // search of own fails.
  world_.sounds.reset(CSmPropList::Parse("(sndGlobal (parmFilename 'wind parmdB 60))"));
  struct Case {
    const char* token;
    bool loaded;
    int level;
    // The level keeps the low eight bits first and is then held to 1..140: 300 becomes 300 - 256 =
    // 44, 0 becomes 1, and 200 becomes 140. The priority drops its fraction, 7.9 to 7. Without
    // parmdB the load fails, even with a file name given.
    int priority;
  } cases[] = {{"sndA", true, 44, 7}, {"sndB", true, 1, 0}, {"sndC", true, 140, 0}, {"sndD", false, 1, 0},
               {"sndGlobal", true, 60, 0}};
  for (const Case& c : cases) {
    CSoundHandle h;
    EXPECT_EQ(h.LoadDefinition(own.get(), SM_StrToID(c.token), false), c.loaded) << c.token;
    EXPECT_EQ(h.m_definedLevel, c.level) << c.token;
    EXPECT_EQ(h.m_currentLevel, c.level) << c.token;
    EXPECT_EQ(h.m_priority, c.priority) << c.token;
  }
  CSoundHandle a;
  a.LoadDefinition(own.get(), SM_StrToID("sndA"), false);
  EXPECT_EQ(a.m_soundName, SM_StrToID("engine"));
  EXPECT_TRUE(a.m_flags & CSoundHandle::kKeepAfterSource);
  CSoundHandle none;
  EXPECT_FALSE(none.LoadDefinition(own.get(), SM_StrToID("sndNone"), false));
  EXPECT_EQ(none.m_soundName, -1);
  // With the last argument true, a token without a definition is taken as the sound's own name,
  // with level 40 and priority 50. With false, the name stays -1.
  EXPECT_TRUE(none.LoadDefinition(own.get(), SM_StrToID("sndNone"), true));
  EXPECT_EQ(none.m_soundName, SM_StrToID("sndNone"));
  EXPECT_EQ(none.m_definedLevel, 40);
  EXPECT_EQ(none.m_priority, 50);
}

TEST_F(SoundProcessorTest, StartSoundResults) {
  Place(1, 0, 100, 0);
  int32_t id = 0;
  processor_->CreateHandle(&id, 1);
  EXPECT_EQ(processor_->StartSound(id, 0), 0);        // no source
  EXPECT_EQ(processor_->StartSound(id, 9), 0);        // not a game object
  EXPECT_EQ(processor_->StartSound(12345, 1), 0);     // no such handle
  // 255 sets a handle with nothing to play apart from the 0 of a bad source or handle; the free
  // function below passes both through.
  EXPECT_EQ(processor_->StartSound(id, 1), 255);      // no definition
  EXPECT_EQ(PlaySoundHandle(id, 1), 255);
  EXPECT_EQ(PlaySoundHandle(777, 1), 0);
}

TEST_F(SoundProcessorTest, HandlesOfAGoneSourceAreDestroyed) {
  Place(1, 0, 100, 0);
  Place(2, 0, 100, 0);
  CSoundHandle* loop = Engine(CSoundHandle::kLoop);
  int32_t keptId = 0;
  CSoundHandle* kept = processor_->CreateHandle(&keptId, 2);
  kept->m_soundName = SM_StrToID("crash");
  kept->m_flags |= CSoundHandle::kKeepAfterSource;
  ASSERT_EQ(loop->Play(1), CSoundProcessor::kPlay);
  ASSERT_EQ(kept->Play(2), CSoundProcessor::kPlay);
  // Taken before the pass, because the pass destroys the handle and the pointer cannot be read
  // afterwards.
  const int32_t loopId = loop->m_id;
  world_.objects.clear();
  processor_->OnTick();
  EXPECT_EQ(processor_->FindHandle(loopId), nullptr);
  ASSERT_NE(processor_->FindHandle(keptId), nullptr);  // one-shot, still playing
  // The flag holds the handle only until its sound ends; the next pass then removes it like the
  // other.
  hw_->voices[static_cast<uint32_t>(kept->m_platformSound)].playing = false;
  processor_->OnTick();
  EXPECT_EQ(processor_->FindHandle(keptId), nullptr);
}

TEST_F(SoundProcessorTest, PauseRemovesAndRestoresTheFrameCallback) {
  const uint32_t key = processor_->GetCallbackKey();
  EXPECT_NE(key, 0u);
  processor_->SetPaused(true);
  EXPECT_EQ(processor_->GetCallbackKey(), 0u);
  EXPECT_EQ(world_.removed, std::vector<uint32_t>{key});
  processor_->SetPaused(false);
  EXPECT_NE(processor_->GetCallbackKey(), 0u);
}

TEST_F(SoundProcessorTest, StopDeactivates) {
  Place(1, 0, 100, 0);
  CSoundHandle* h = Engine(CSoundHandle::kLoop);
  ASSERT_EQ(h->Play(1), CSoundProcessor::kPlay);
  EXPECT_TRUE(h->IsPlaying());
  EXPECT_TRUE(h->Stop());
  EXPECT_FALSE(processor_->IsActive(h->m_id));
  EXPECT_FALSE(h->IsPlaying());
  // With nothing active any more, this must still be harmless.
  processor_->StopAllSounds();
}

TEST(SoundProcessorWithoutManager, EveryOperationIsANoOp) {
  FakeWorld world;
  world.objects[1] = Placed{{0, 10, 0}, {0, 0, 0}};
  // With no manager the processor registers no frame callback, yet handles are still made, counted
  // and destroyed. Play gives 0 while Stop still reports success, so callers need no special case.
  CSoundProcessor processor(nullptr, &world);
  EXPECT_EQ(processor.GetCallbackKey(), 0u);
  int32_t id = 0;
  CSoundHandle* h = processor.CreateHandle(&id, 1);
  ASSERT_NE(h, nullptr);
  h->m_soundName = SM_StrToID("engine");
  EXPECT_EQ(h->Play(1), 0);
  EXPECT_FALSE(h->IsPlaying());
  EXPECT_TRUE(h->Stop());
  processor.OnTick();
  processor.SetPaused(true);
  processor.SetPaused(false);
  processor.StopAllSounds();
  processor.DestroyHandle(id);
  EXPECT_EQ(processor.HandleCount(), 0u);
  CSoundProcessor byName;  // as the class registry makes it
  EXPECT_EQ(byName.GetManager(), nullptr);
}
