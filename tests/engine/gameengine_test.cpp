// The engine's construction, start-up, loop and shut-down over the fixture
// field, and its recording and playback.
#include "engine/gameengine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flight_fixture.h"
#include "foundation/debug.h"
#include "scene/sm.h"
#include "missions/eventai.h"
#include "views/overlayset.h"
#include "views/player.h"

namespace {

using vtest::Flight;
using vtest::ReadText;
using vtest::WriteText;

TEST(GameEngine, ConstructedEngineIsTheDefaultUntilDestroyed) {
  ASSERT_EQ(CGameEngine::m_geDefault, nullptr);
  CGameEngine* engine = CGameEngineConstruct();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(CGameEngine::m_geDefault, engine);
  CGameEngine* second = CGameEngineConstruct();
  EXPECT_EQ(CGameEngine::m_geDefault, engine);  // a second engine does not replace it
  CGameEngineDestroy(second);
  EXPECT_EQ(CGameEngine::m_geDefault, engine);
  EXPECT_EQ(engine->GetTickCounter(), 0u);
  engine->SimTick();
  EXPECT_EQ(engine->GetTickCounter(), 1u);
  CGameEngineDestroy(engine);
  EXPECT_EQ(CGameEngine::m_geDefault, nullptr);
  CGameEngineDestroy(nullptr);  // ignored
}

TEST(GameEngine, FrameCallbacksAreKeyedFromOne) {
  CGameEngine engine;
  uint16_t a = engine.AddFrameCallback(new FrameCallback{nullptr, 0, nullptr});
  uint16_t b = engine.AddFrameCallback(new FrameCallback{nullptr, 0, nullptr});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(engine.RemoveFrameCallback(a));
  EXPECT_FALSE(engine.RemoveFrameCallback(a));
}

TEST_F(Flight, FixedStepRunsOneTickPerPassAndCopiesTheConfigurationBack) {
  CGameConfiguration config = Config();
  config.m_nSpare1 = 77;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Fly(config, 30));
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(lastTicks, 30u);
  EXPECT_EQ(lastPasses, 30u);
  EXPECT_GE(ms, 29 * 10.0);  // rate 100: each pass waits 10 ms
  EXPECT_EQ(config.m_nSimRate, 100);
  EXPECT_EQ(config.m_nSpare1, 77u);
  EXPECT_EQ(config.m_bMissionWon, 0);
  EXPECT_EQ(GetGameState(), kGameRunning);
}

// One tick a pass with real time off: the simulation time follows the
// clock, so a slow pass (a loaded machine) moves it on by more than a tick
// and alarms come at other ticks; stepped, it moves on by exactly one tick
// a pass whatever the passes take.
TEST_F(Flight, SteppedTimeKeepsTheSimulationTimeOnTheTicksUnderSlowPasses) {
  for (const bool stepped : {false, true}) {
    SCOPED_TRACE(stepped ? "stepped" : "clock");
    CGameConfiguration config = Config();
    config.m_bSteppedTime = stepped ? 1 : 0;
    double lastTime = 0;
    uint32_t lastTick = 0;
    ASSERT_TRUE(Fly(config, 30, [&](CGameEngine* e) {
      if (e->GetTickCounter() % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      lastTime = smGetTime();
      lastTick = e->GetTickCounter();
    }));
    ASSERT_EQ(lastTick, 30u);
    const double ticksWorth = 30 * 0.01;  // rate 100
    if (stepped)
      EXPECT_NEAR(lastTime, ticksWorth, 1e-9);
    else
      EXPECT_GT(lastTime, ticksWorth + 0.1);  // five 40 ms sleeps at least
  }
}

TEST_F(Flight, SceneObjectsGetGameObjects) {
  CGameConfiguration config = Config();
  int objects = -1;
  ASSERT_TRUE(Fly(config, 2, [&](CGameEngine*) { objects = sm.objectCount; }));
  EXPECT_EQ(objects, 2);
}

// Bad input ends the flight cleanly, logs why and leaves the settings file
// and the caller's configuration as they were. A mission cut off inside a
// text reads up to the cut, so the scene it names is a name nobody has.
struct BadStart {
  const char* mission;
  const char* logged;
};

class BadStarts : public Flight, public testing::WithParamInterface<BadStart> {};

TEST_P(BadStarts, LogAndLeaveEverythingAsItWas) {
  const std::string before = ReadText(settings);
  CGameConfiguration config = Config(GetParam().mission);
  config.m_nSimRate = 33;
  EXPECT_FALSE(Fly(config, 5));
  EXPECT_STREQ(config.m_strMissionFile.c_str(), GetParam().mission);
  EXPECT_EQ(config.m_nSimRate, 33);
  EXPECT_EQ(ReadText(settings), before);
  const std::string log = ReadText(roots.rw + "Error.log");
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  EXPECT_EQ(GetGameState(), kGameRunning);
  EXPECT_EQ(sm.initialised, 0);
  // What the failed start-up started is undone: the next flight runs.
  CGameConfiguration good = Config();
  EXPECT_TRUE(Fly(good, 3));
  EXPECT_EQ(lastTicks, 3u);
}

INSTANTIATE_TEST_SUITE_P(Engine, BadStarts,
                         testing::Values(BadStart{"nosuch.mis", "Mission file [nosuch.mis] can't be found"},
                                         BadStart{"noscene.mis", "Scene database [nosuchfield.sm]"},
                                         BadStart{"truncated.mis", "Scene database [fie] of mission [truncated.mis] can't be found"}));

TEST_F(Flight, MissingMissionStopsBeforeTheLibrariesStart) {
  CGameConfiguration config = Config("nosuch.mis");
  EXPECT_FALSE(Fly(config, 5));
  EXPECT_EQ(ReadText(roots.rw + "Error.log").find("g3init()"), std::string::npos);
}

TEST_F(Flight, TwoFlightsInARow) {
  for (int i = 0; i < 2; ++i) {
    CGameConfiguration config = Config();
    ASSERT_TRUE(Fly(config, 5));
    EXPECT_EQ(lastTicks, 5u);
    EXPECT_EQ(sm.initialised, 0);
  }
}

TEST_F(Flight, RecordingPlaysBackTheSameTickLists) {
  input.script[3] = {"inpThrottleAnalog 0.5", "inpStickXAnalog -0.25"};
  input.script[10] = {"inpThrottleAnalog 1"};
  input.script[30] = {"inpSetGear 1"};
  CGameConfiguration record = Config();
  record.m_strRecordFile = "out.rec";
  record.m_nRandomSeed = 4242;
  std::vector<std::string> recorded, played;
  ASSERT_TRUE(Fly(record, 40, nullptr, &recorded));
  EXPECT_EQ(recorded.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(roots.rw + "out.rec"));  // in the read-write root only

  input.script.clear();
  CGameConfiguration play = Config("other.mis");
  play.m_strPlaybackFile = "out.rec";
  play.m_nRandomSeed = 5;
  play.m_bRealTime = 1;
  play.m_fNearClip = 3;
  ASSERT_TRUE(Fly(play, 40, nullptr, &played));
  EXPECT_EQ(played, recorded);
  // The configuration copied back holds the record's header values.
  EXPECT_STREQ(play.m_strMissionFile.c_str(), "flight.mis");
  EXPECT_EQ(play.m_nRandomSeed, 4242u);
  EXPECT_EQ(play.m_bRealTime, 0);
  EXPECT_FLOAT_EQ(play.m_fNearClip, 0.125f);
  EXPECT_EQ(play.m_nSimRate, 100);
}

TEST_F(Flight, RecordingTakesPrecedenceOverPlayback) {
  CGameConfiguration config = Config();
  config.m_strRecordFile = "both.rec";
  config.m_strPlaybackFile = "missing.rec";
  bool recording = false, playing = true;
  ASSERT_TRUE(Fly(config, 2, [&](CGameEngine* e) {
    recording = e->IsRecording();
    playing = e->IsPlayingBack();
  }));
  EXPECT_TRUE(recording);
  EXPECT_FALSE(playing);
  EXPECT_EQ(ReadText(roots.rw + "both.rec").rfind("flight.mis\n", 0), 0u);
}

TEST_F(Flight, LongTickListsPlayBackWhole) {
  for (int i = 0; i < 200; ++i) input.script[4].push_back("inpThrottleAnalog " + std::to_string(i));
  CGameConfiguration record = Config();
  record.m_strRecordFile = "long.rec";
  std::vector<std::string> recorded, played;
  ASSERT_TRUE(Fly(record, 6, nullptr, &recorded));
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_GT(recorded[0].size(), 2048u);
  input.script.clear();
  CGameConfiguration play = Config();
  play.m_strPlaybackFile = "long.rec";
  ASSERT_TRUE(Fly(play, 6, nullptr, &played));
  EXPECT_EQ(played, recorded);
}

// The record's file descriptor, found by its path among the process's open
// files; -1 when it is not open.
int OpenDescriptorOf(const std::string& path) {
  const std::string want = std::filesystem::weakly_canonical(path).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string() == want) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// The disk fills up in the middle of a flight: from then on every write of
// the record fails, as on a full disk. Recording stops at the first line
// that cannot be written whole, the engine says so, and the record keeps
// its header and the complete lines before it.
TEST_F(Flight, ARecordWhoseDiskFillsStopsAndKeepsItsCompleteLines) {
  for (uint32_t t = 3; t < 40; t += 3) input.script[t] = {"inpThrottleAnalog 0.5"};
  CGameConfiguration record = Config();
  record.m_strRecordFile = "full.rec";
  bool filled = false, failedInFlight = false, stillRecording = true;
  ASSERT_TRUE(Fly(record, 40, [&](CGameEngine* e) {
    if (e->GetTickCounter() >= 20 && !filled) {
      const int fd = OpenDescriptorOf(roots.rw + "full.rec");
      ASSERT_GE(fd, 0);
      const int full = ::open("/dev/full", O_WRONLY);
      ASSERT_GE(full, 0);
      ASSERT_EQ(::dup2(full, fd), fd);
      ::close(full);
      filled = true;
    }
    if (filled && e->RecordFailed()) {
      failedInFlight = true;
      stillRecording = e->IsRecording();
    }
  }));
  EXPECT_TRUE(failedInFlight);
  EXPECT_FALSE(stillRecording);
  EXPECT_NE(ReadText(roots.rw + "Error.log").find("the flight record [full.rec] could not be written whole"),
            std::string::npos);
  // Every line of the record is whole: the header, then ticks before 20.
  const std::string text = ReadText(roots.rw + "full.rec");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  int n = 0, body = 0;
  while (std::getline(lines, line)) {
    if (++n <= 23) continue;
    ++body;
    EXPECT_EQ(line.substr(line.find(',')), ", (inpThrottleAnalog 0.5)") << line;
    EXPECT_LT(std::stoi(line), 20) << line;
  }
  EXPECT_GE(body, 5);
  // A record that cannot be made at all says so too.
  std::filesystem::create_directories(roots.rw + "folder.rec");
  CGameConfiguration again = Config();
  again.m_strRecordFile = "folder.rec";
  bool failed = false;
  ASSERT_TRUE(Fly(again, 5, [&](CGameEngine* e) { failed = e->RecordFailed(); }));
  EXPECT_TRUE(failed);
}

// A record's header: the 23 lines, with the simulation rate given.
std::string Header(const char* rate) {
  return std::string("flight.mis\n0.125\n31680\n1\n640\n480\n8\n0.125\n157,206,255\n21120\n31680\n1\n1\n1\n0\n0.35\n") +
         "0.65\n0,0,0\n" + rate + "\n1\n0\n0\n1\n";
}

struct BadRecord {
  std::string text;
  const char* logged;
};

class BadRecords : public Flight, public testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecords, AreRefused) {
  WriteText(roots.rw + "bad.rec", GetParam().text);
  const std::string before = ReadText(settings);
  CGameConfiguration config = Config();
  config.m_strPlaybackFile = "bad.rec";
  EXPECT_FALSE(Fly(config, 3));
  EXPECT_NE(ReadText(roots.rw + "Error.log").find(GetParam().logged), std::string::npos);
  EXPECT_EQ(ReadText(settings), before);
  EXPECT_STREQ(config.m_strPlaybackFile.c_str(), "bad.rec");
}

INSTANTIATE_TEST_SUITE_P(Engine, BadRecords,
                         testing::Values(BadRecord{Header("0"), "gives a simulation rate of 0"},
                                         BadRecord{Header("256"), "gives a simulation rate of 0"},
                                         BadRecord{Header("20") + "x, (inpChar 65)\n", "line 24 has no tick number"},
                                         BadRecord{"", "gives a simulation rate of 0"}));

// A damaged line (a record cut while it was written) is left out, logged;
// the complete lines around it play at their ticks.
TEST_F(Flight, ADamagedRecordLineIsLeftOutAndTheOthersPlay) {
  WriteText(roots.rw + "cut.rec", Header("100") + "2, (inpThrottleAnalog 0.5)\n3, (inpChar 65\n"
                                                    "4, (inpThrottleAnalog 0.25)\n5, (inpThrottleAnal");
  CGameConfiguration config = Config();
  config.m_strPlaybackFile = "cut.rec";
  std::vector<std::string> lists;
  ASSERT_TRUE(Fly(config, 6, nullptr, &lists));
  EXPECT_EQ(lists, (std::vector<std::string>{"2 (inpThrottleAnalog 0.5)", "4 (inpThrottleAnalog 0.25)"}));
  const std::string log = ReadText(roots.rw + "Error.log");
  EXPECT_NE(log.find("[cut.rec] line 25 is damaged; its commands are left out"), std::string::npos) << log;
  EXPECT_NE(log.find("[cut.rec] line 27 is damaged; its commands are left out"), std::string::npos) << log;
}

TEST_F(Flight, RecordWithoutBodyFliesOnLiveInput) {
  WriteText(roots.rw + "header.rec", Header("100"));
  input.script[2] = {"inpThrottleAnalog 0.75"};
  CGameConfiguration config = Config();
  config.m_strPlaybackFile = "header.rec";
  std::vector<std::string> lists;
  ASSERT_TRUE(Fly(config, 4, nullptr, &lists));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], "2 (inpThrottleAnalog 0.75)");
}

TEST_F(Flight, PauseDoesNotAdvanceSimulationTime) {
  input.script[5] = {"sysPauseGame"};
  auto pausedAt = std::chrono::steady_clock::time_point();
  input.extra = [&](vtest::ScriptedInput* in) {
    CGameEngine* e = CGameEngine::m_geDefault;
    if (!e || !e->IsPaused()) return;
    auto now = std::chrono::steady_clock::now();
    if (pausedAt == std::chrono::steady_clock::time_point()) pausedAt = now;
    if (now - pausedAt > std::chrono::milliseconds(300)) in->Post("sysPauseGame");
  };
  CGameConfiguration config = Config();
  config.m_bRealTime = 1;
  std::map<uint32_t, double> simTime;
  ASSERT_TRUE(Fly(config, 8, [&](CGameEngine* e) { simTime.emplace(e->GetTickCounter(), e->GetSimTime()); }));
  ASSERT_TRUE(simTime.count(5) && simTime.count(6));
  EXPECT_NE(pausedAt, std::chrono::steady_clock::time_point());
  EXPECT_LT(simTime[6] - simTime[5], 0.1);
}

TEST_F(Flight, EndMissionAsksAndQuitsOnTheFirstButton) {
  input.script[5] = {"sysEndMission"};
  input.extra = [](vtest::ScriptedInput* in) {
    CGameEngine* e = CGameEngine::m_geDefault;
    if (e && e->InModal()) in->Post("inpNewLine");
  };
  CGameConfiguration config = Config();
  ASSERT_TRUE(Fly(config, 1000));
  EXPECT_EQ(lastTicks, 5u);
}

int g_modalAsked = 0;
int AnswerSecond(const char*, uint32_t) { return ++g_modalAsked < 3 ? 0 : 1; }

TEST_F(Flight, ModalAnswerOfTheSecondButtonKeepsFlying) {
  EngineMessagePresenters presenters;
  presenters.modal = AnswerSecond;
  SetEngineMessagePresenters(presenters);
  g_modalAsked = 0;
  input.script[5] = {"sysEndMission"};
  CGameConfiguration config = Config();
  ASSERT_TRUE(Fly(config, 12));
  EXPECT_EQ(lastTicks, 12u);
  EXPECT_EQ(g_modalAsked, 3);
}

TEST_F(Flight, MessageHookAnswersByFlags) {
  uint8_t closed = 0, radio = 0, line = 0;
  size_t radioLines = 0;
  bool entry = false;
  CGameConfiguration config = Config();
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine* e) {
    if (e->GetTickCounter() != 2) return;
    radio = PlatformMessage("Landed", 0x40);
    radioLines = dynamic_cast<COverlaySet*>(e->GetOverlaySet())->GetRadio()->GetLines().size();
    line = PlatformMessage("Crashed", 0xC0);
    entry = e->GetOverlaySet()->InTextEntry();
    closed = PlatformMessage(nullptr, 0x0F);
  }));
  EXPECT_EQ(radio, 0x14);
  EXPECT_EQ(radioLines, 1u);
  EXPECT_EQ(line, 0x14);
  EXPECT_TRUE(entry);
  EXPECT_EQ(closed, 0x20);
}

TEST_F(Flight, RealTimeKeepsTheRateUnderASlowDraw) {
  CGameConfiguration config = Config();
  config.m_bRealTime = 1;
  config.m_nSimRate = 20;
  uint32_t frames = 0;
  // Timed from the first pass of the loop, so that the mission's loading,
  // which a busy machine slows, is not counted.
  std::chrono::steady_clock::time_point start, last;
  bool started = false;
  ASSERT_TRUE(Fly(config, 40, [&](CGameEngine* e) {
    last = std::chrono::steady_clock::now();
    if (!started) start = last, started = true;
    if (e->GetDrawnFrames() != frames) {
      frames = e->GetDrawnFrames();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a draw slower than the display rate
    }
  }));
  double seconds = std::chrono::duration<double>(last - start).count();
  // 40 ticks at 20 per second: two seconds of simulation (39 steps between
  // the first tick and the last) in about two of real time, with more
  // passes than ticks.
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 2.3);
  EXPECT_GT(lastPasses, lastTicks);
  EXPECT_LE(frames, lastPasses);
}

// A draw slower than a tick (15 and 8 frames a second at 20 ticks a
// second): the ticks that fell due while the frame was drawn run before the
// next one, so the flight keeps real time instead of running one tick a frame.
TEST_F(Flight, RealTimeKeepsTwentyTicksASecondWhenDrawingIsSlowerThanATick) {
  for (int drawMs : {70, 120}) {
    SCOPED_TRACE(std::to_string(drawMs) + " ms a frame");
    CGameConfiguration config = Config();
    config.m_bRealTime = 1;
    config.m_nSimRate = 20;
    uint32_t frames = 0, firstTick = 0;
    std::chrono::steady_clock::time_point start, last;
    bool started = false;
    ASSERT_TRUE(Fly(config, 41, [&](CGameEngine* e) {
      last = std::chrono::steady_clock::now();
      if (!started) start = last, started = true, firstTick = e->GetTickCounter();
      if (e->GetDrawnFrames() != frames) {
        frames = e->GetDrawnFrames();
        std::this_thread::sleep_for(std::chrono::milliseconds(drawMs));
      }
    }));
    const double seconds = std::chrono::duration<double>(last - start).count();
    const double ticks = double(lastTicks - firstTick);
    // One tick a frame would take 40 x 70 ms = 2.8 s (40 x 120 = 4.8 s).
    EXPECT_GT(ticks / seconds, 17.0) << ticks << " ticks in " << seconds << " s, " << frames << " frames";
    EXPECT_LT(ticks / seconds, 22.0) << ticks << " ticks in " << seconds << " s";
    EXPECT_LT(double(frames), ticks * 0.8) << "several ticks a frame";
  }
}

// In real time the loop sleeps until the next tick or frame is due instead
// of spinning: every pass runs a tick or draws a frame, but for a few (one
// per tick at most) that the clock's millisecond steps leave idle.
TEST_F(Flight, RealTimeLoopPassesOnlyForATickOrAFrame) {
  CGameConfiguration config = Config();
  config.m_bRealTime = 1;
  config.m_nSimRate = 20;
  uint32_t frames = 0;
  ASSERT_TRUE(Fly(config, 20, [&](CGameEngine* e) { frames = e->GetDrawnFrames(); }));
  EXPECT_EQ(lastTicks, 20u);
  EXPECT_GT(frames, 0u);
  EXPECT_LE(lastPasses, lastTicks + frames + lastTicks) << frames << " frames";
}

TEST_F(Flight, TheMissionsEventClassBecomesTheReferee) {
  CGameConfiguration config = Config("event.mis");
  unsigned refereeTicks = 0;
  int32_t side = 0;
  ASSERT_TRUE(Fly(config, 6, [&](CGameEngine* e) {
    ASSERT_NE(e->GetReferee(), nullptr);
    refereeTicks = dynamic_cast<CEventAI*>(e->GetReferee())->GetTicks();
    side = e->GetPlayer()->GetSide();
  }));
  EXPECT_EQ(refereeTicks, 6u);
  EXPECT_EQ(side, 0);  // no squadron to fly in: no side
}

TEST_F(Flight, InputDuringAPauseIsRecordedUnderThePausedTick) {
  input.script[5] = {"sysPauseGame"};
  int pausedPolls = 0;
  input.extra = [&](vtest::ScriptedInput* in) {
    CGameEngine* e = CGameEngine::m_geDefault;
    if (!e || !e->IsPaused()) return;
    if (++pausedPolls == 3) in->Post("inpThrottleAnalog", {0.25f});
    if (pausedPolls == 6) in->Post("sysPauseGame");
  };
  CGameConfiguration config = Config();
  config.m_strRecordFile = "pause.rec";
  ASSERT_TRUE(Fly(config, 8));
  const std::string record = ReadText(roots.rw + "pause.rec");
  EXPECT_NE(record.find("\n5, (sysPauseGame)\n5, (inpThrottleAnalog 0.25)\n5, (sysPauseGame)\n"), std::string::npos)
      << record;
}

}  // namespace
