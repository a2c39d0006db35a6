// Start-up, shut-down, hooks, materials and frame pacing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

namespace {

class SmState : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }

  // Fixed-rate schedule at 20 frames per second with the counter at n.
  static void schedule(int n) {
    smSetFixedRate(true);
    smSetFrameRate(20);
    sm.scheduleOrigin = 0.0;
    sm.frameCounter = n;
  }
};

}  // namespace

TEST(SmStartUp, LogLinesAndRepeatedStart) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(smInit(9), 1);
  EXPECT_EQ(smInit(9), 1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "smInit: string init\nsmInit: pool init\nsmInit: static init\nsmInit: pref\n"
            "smInit: channel static init\n"
            "smInit: string init\nsmInit: pool init\n");
  EXPECT_EQ(sm.frameCounter, 1);
  EXPECT_EQ(sm.moveCounter, 1);
  EXPECT_EQ(sm.objects.capacity, 16384);
  EXPECT_EQ(sm.head->key, 1e30f);
  EXPECT_EQ(sm.tail->key, -1e30f);
  EXPECT_EQ(sm.head->next, sm.tail);
  EXPECT_EQ(sm.tail->next, sm.head);
  EXPECT_EQ(sm.minZ, -1000000000.0);
  EXPECT_EQ(smExit(), 1);
  EXPECT_EQ(smExit(), 0);
}

TEST(SmStartUp, BackFaceRejectionComesFromTheSettings) {
  char folder[] = "/tmp/veltaro-smprefs.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/settings.ini";
  { std::ofstream(file) << "[Prefs]\npolynormreject=0\n"; }
  const str saved = PreferencesFileName();
  PreferencesFileName() = file.c_str();
  ASSERT_EQ(smInit(1), 1);
  EXPECT_EQ(sm.backFaceReject, 0);
  smExit();
  PreferencesFileName() = (folder + std::string("/none.ini")).c_str();
  ASSERT_EQ(smInit(1), 1);
  EXPECT_EQ(sm.backFaceReject, 1);  // the default without a setting
  smExit();
  PreferencesFileName() = saved;
  std::filesystem::remove_all(folder);
}

TEST(SmStartUp, SeedsTheGenerator) {
  smInit(5);
  int a = smRandom16();
  smExit();
  smSeedRandom(5);
  EXPECT_EQ(smRandom16(), a);
}

TEST_F(SmState, FrameDueIsStrictlyAfterTheSchedule) {
  schedule(10);
  smSetTime(0.5);
  EXPECT_FALSE(smIsFrameDue());
  smSetTime(0.5001);
  EXPECT_TRUE(smIsFrameDue());
  smSetFixedRate(false);
  smSetTime(0.0);
  EXPECT_TRUE(smIsFrameDue());
}

TEST_F(SmState, BeginFrameKeepsTheScheduleWithinOneFrame) {
  schedule(20);  // due at 1.0
  smSetTime(2.0);
  ASSERT_EQ(smBeginFrame(), 1);
  EXPECT_NEAR(sm.scheduleOrigin, 0.95, 1e-12);
  EXPECT_EQ(smBeginFrame(), 0);
  EXPECT_EQ(smEndFrame(), 1);
  EXPECT_EQ(smEndFrame(), 0);
  EXPECT_EQ(sm.frameCounter, 21);
}

TEST_F(SmState, FrameBracketAdvancesTheStamps) {
  int moves = sm.moveCounter;
  smBeginFrame();
  EXPECT_EQ(sm.moveCounter, moves + 1);
  EXPECT_EQ(sm.frameStartStamp, sm.moveCounter);
  EXPECT_EQ(sm.inFrame, 1);
  smEndFrame();
  EXPECT_EQ(sm.inFrame, 0);
  EXPECT_EQ(sm.frameCounter, 2);
}

TEST_F(SmState, ShouldDrawRules) {
  // Not fixed rate: always.
  EXPECT_TRUE(smShouldDraw());
  schedule(100);  // due at 5.0
  smSetDrawRateLimits(10, 20);
  sm.lastDrawTime = 4.0;
  smSetTime(4.9);
  EXPECT_TRUE(smShouldDraw());   // on schedule
  EXPECT_FALSE(smShouldDraw());  // no time since the last draw
  EXPECT_EQ(sm.lastDrawTime, 4.9);

  // Behind schedule (due 5.0): mode 0 waits for the longest interval (0.1)
  // and then draws when period * since >= lag * longest interval; mode 1
  // draws when the time since the last draw covers the lag; other modes use
  // the mode-0 rule without the wait. Never within 0.05 of the last draw.
  struct Case {
    uint8_t mode;
    double lastDraw, time;
    bool want;
  } cases[] = {
      {0, 4.97, 5.05, false}, {0, 4.9, 5.05, true},   {0, 4.9, 5.2, false},
      {1, 4.97, 5.05, true},  {1, 5.0, 5.2, true},    {1, 5.1, 5.2, false},
      {2, 4.97, 5.05, false}, {2, 4.9, 5.05, true},   {0, 5.02, 5.05, false},
  };
  for (const Case& c : cases) {
    smSetFrameSkipMode(c.mode);
    sm.lastDrawTime = c.lastDraw;
    smSetTime(c.time);
    EXPECT_EQ(smShouldDraw(), c.want) << int(c.mode) << " " << c.lastDraw << " " << c.time;
  }
}

TEST_F(SmState, WillDrawLooksAheadAndChangesNothing) {
  schedule(100);  // due at 5.0
  sm.lastDrawTime = 4.93;
  smSetTime(4.95);  // 0.02 since the last draw: not now
  EXPECT_FALSE(smShouldDraw());
  // At the next due time (5.0) it would draw.
  EXPECT_TRUE(smWillDraw());
  EXPECT_EQ(sm.time, 4.95);
  EXPECT_EQ(sm.lastDrawTime, 4.93);
  EXPECT_EQ(sm.frameCounter, 100);
  // Inside a frame the counter is taken one up: the look-ahead goes to 5.05.
  smBeginFrame();
  sm.lastDrawTime = 4.96;
  smSetTime(4.97);
  EXPECT_TRUE(smWillDraw());
  EXPECT_EQ(sm.frameCounter, 100);
  smEndFrame();
}

TEST_F(SmState, RatesMustBePositive) {
  EXPECT_EQ(smSetFrameRate(0), 0);
  EXPECT_EQ(smGetFrameRate(), 20);
  EXPECT_EQ(smSetDrawRateLimits(0, 20), 0);
  EXPECT_EQ(sm.longestDrawInterval, 0.1);
}

// The simulation reads the frame rate once it is set; before that (the rate
// still zero) each caller gets its own fallback, 20 unless it names one.
TEST_F(SmState, TickRateFallsBackOnlyWhileNoRateIsSet) {
  struct Case {
    int frameRate, fallback, expected;
  } cases[] = {{0, 20, 20}, {0, 30, 30}, {0, 1, 1}, {-5, 20, 20}, {40, 1, 40}, {60, 30, 60}, {20, 1, 20}};
  for (const Case& c : cases) {
    sm.frameRate = c.frameRate;
    EXPECT_EQ(smTickRate(c.fallback), c.expected) << c.frameRate << " / " << c.fallback;
  }
  sm.frameRate = 0;
  EXPECT_EQ(smTickRate(), 20);
  ASSERT_EQ(smSetFrameRate(50), 1);
  EXPECT_EQ(smTickRate(), 50);
}

TEST_F(SmState, Materials) {
  EXPECT_EQ(smSetMaterial(5, 0), 1);
  EXPECT_EQ(smFindMaterial(0), 0);
  smSetMaterial(7, 0x410003);
  smSetMaterial(9, 0x410003);
  EXPECT_EQ(smFindMaterial(0x410003), 7);
  EXPECT_EQ(smGetMaterial(7), 0x410003u);
  EXPECT_EQ(smFindMaterial(0x420000), 0);
  // Indexes outside the table are refused rather than written.
  EXPECT_EQ(smSetMaterial(256, 1), 0);
  EXPECT_EQ(smSetMaterial(-1, 1), 0);
  EXPECT_EQ(smGetMaterial(300), 0u);
}

TEST_F(SmState, MemoryFunctions) {
  auto* p = static_cast<unsigned char*>(_smCalloc(16, 4));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  p = static_cast<unsigned char*>(_smRealloc(p, 128));
  ASSERT_NE(p, nullptr);
  _smFree(p);
  EXPECT_EQ(_smCalloc(SIZE_MAX / 2, 4), nullptr);
  void* q = _smMalloc(10);
  EXPECT_NE(q, nullptr);
  _smFree(q);
}

namespace {
std::vector<SmHandle> gDeleted;
int gSpawns;
void deleteAndSpawn(SmHandle h) {
  gDeleted.push_back(h);
  // Each deletion makes a new object, for three generations.
  if (gSpawns < 3) {
    ++gSpawns;
    new CSmObject(nullptr);
  }
}
void spawnForever(SmHandle) { new CSmObject(nullptr); }
}  // namespace

TEST(SmShutDown, DeletesWhatDeleteHooksMake) {
  smInit(1);
  gDeleted.clear();
  gSpawns = 0;
  new CSmObject(nullptr);
  new CSmObject(nullptr);
  smSetDelObjFunc(deleteAndSpawn);
  EXPECT_EQ(smExit(), 1);
  EXPECT_EQ(gDeleted.size(), 5u);
  EXPECT_EQ(sm.objectCount, 0);
}

TEST(SmShutDown, AHookThatNeverStopsStillEnds) {
  smInit(1);
  new CSmObject(nullptr);
  smSetDelObjFunc(spawnForever);
  EXPECT_EQ(smExit(), 1);
  EXPECT_EQ(sm.objectCount, 0);
}
