// Alarms and stopwatches over scripted simulation ticks.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/alarms.h"
#include "foundation/stopwatch.h"
#include "scene/sm.h"
#include "scene/smobject.h"

namespace {

// A flight: scene manager, engine and fresh alarm and stopwatch statics.
class AlarmFlight : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(smInit(1), 1);
    ASSERT_EQ(smGetFrameRate(), 20);
    engine = new CGameEngine;
    ASSERT_EQ(CGameEngine::m_geDefault, engine);
    CAlarm::StaticInit();
    CStopwatch::StaticInit();
    log.clear();
  }
  void TearDown() override {
    CAlarm::StaticTerm();
    CStopwatch::StaticTerm();
    delete engine;
    smExit();
  }
  // One tick: the engine's tick, then the scene time it has reached.
  void Tick() {
    engine->SimTick();
    smSetTime(engine->GetTickCounter() / 20.0);
  }

 public:
  CGameEngine* engine = nullptr;
  std::vector<std::string> log;
};

// Handlers reach the fixture and their own behaviour through the data word.
struct Handler {
  AlarmFlight* test;
  std::string label;
  std::function<bool(CAlarm*)> act;
};

bool Call(void* data, CAlarm* alarm) {
  auto* h = static_cast<Handler*>(data);
  h->test->log.push_back(std::to_string(h->test->engine->GetTickCounter()) + " " + h->label);
  return h->act(alarm);
}

// A game object that records its alarms and always asks for a repeat.
struct Recorder : CGameObject {
  std::vector<uint32_t>* ticks = nullptr;
  CGameEngine* engine = nullptr;
  bool OnAlarm(CAlarm*) override {
    ticks->push_back(engine->GetTickCounter());
    return true;
  }
};

// Counts firings of one handler: true for the first `repeats` of them.
std::function<bool(CAlarm*)> Repeat(int repeats) {
  auto n = std::make_shared<int>(0);
  return [n, repeats](CAlarm*) { return (*n)++ < repeats; };
}

TEST_F(AlarmFlight, HundredScriptedTicks) {
  std::vector<uint32_t> objectTicks;
  Recorder object;
  object.ticks = &objectTicks;
  object.engine = engine;
  CSmObject* so = new CSmObject(nullptr);
  so->userData = &object;
  CSmObject* gone = new CSmObject(nullptr);
  Recorder goneObject;
  goneObject.ticks = &objectTicks;
  goneObject.engine = engine;
  gone->userData = &goneObject;
  const uint32_t goneHandle = gone->handle;

  std::map<std::string, Handler> h;
  int idG = 0, idF = 0;
  float leftInF = -1;
  bool cancelOwn = true;
  h["A"] = {this, "A", Repeat(3)};        // every 5 ticks, four times
  h["C"] = {this, "C", Repeat(0)};
  h["I"] = {this, "I", Repeat(0)};
  h["D"] = {this, "D", [&](CAlarm*) {     // queues an alarm due at once
              CAlarm(&Call, 0.0f, &h["I"]);
              return false;
            }};
  h["E"] = {this, "E", Repeat(3)};        // a period of a fifth of a tick
  h["F"] = {this, "F", [&, first = true](CAlarm* self) mutable {
              if (!first) return false;
              first = false;
              CAlarm g;
              EXPECT_TRUE(CAlarm::GetInfo(idG, &g));
              leftInF = g.GetTimeLeft();  // from F's fire time 29.5, not tick 29
              return self->Reset(2.0f);   // again 40 ticks on
            }};
  h["G"] = {this, "G", [&](CAlarm* self) {
              cancelOwn = CAlarm::Cancel(self->GetID());
              return false;
            }};

  CAlarm(&Call, 0.25f, &h["A"]);
  const int idB = CAlarm(so->handle, 7u, nullptr).GetID();
  CAlarm(&Call, 0.5f, &h["C"]);
  CAlarm(&Call, 0.5f, &h["D"]);
  CAlarm(&Call, 0.01f, &h["E"]);
  idF = CAlarm(&Call, 1.475f, &h["F"]).GetID();
  idG = CAlarm(&Call, 2.5f, &h["G"]).GetID();
  CAlarm(goneHandle, 3u, nullptr);
  CStopwatch* first = new CStopwatch;
  const int firstId = first->GetID();
  int secondId = 0;

  std::vector<std::string> watches;
  for (int t = 1; t <= 100; ++t) {
    Tick();
    if (t == 1) delete gone;  // its alarm is dropped when due
    if (t == 20) secondId = (new CStopwatch)->GetID();
    if (t == 30) {
      EXPECT_TRUE(CAlarm::Cancel(idB));
      EXPECT_FALSE(CAlarm::Cancel(idB));
    }
    if (t == 40) watches.push_back(std::to_string(CStopwatch::FindByID(firstId)->GetElapsed()));
    if (t == 80) {
      delete CStopwatch::FindByID(firstId);
      EXPECT_EQ(CStopwatch::FindByID(firstId), nullptr);
    }
    if (t == 100) watches.push_back(std::to_string(CStopwatch::FindByID(secondId)->GetElapsed()));
  }
  for (uint32_t t : objectTicks) log.push_back(std::to_string(t) + " B");

  const std::vector<std::string> expected = {
      "1 E",  "2 E",  "3 E",  "4 E",  "5 A",  "10 C", "10 D", "10 A", "10 I", "15 A",
      "20 A", "29 F", "50 G", "69 F", "7 B",  "14 B", "21 B", "28 B",
  };
  EXPECT_EQ(log, expected);
  EXPECT_FLOAT_EQ(leftInF, (50.0f - 29.5f) / 20.0f);
  EXPECT_FALSE(cancelOwn);  // not queued while its handler runs
  EXPECT_FALSE(CAlarm::Cancel(idF));
  EXPECT_EQ(CAlarm::QueuedCount(), 0);
  EXPECT_EQ(watches, (std::vector<std::string>{"2.000000", "4.000000"}));
  delete so;
}

TEST_F(AlarmFlight, IdsInfoAndCancel) {
  Handler none{this, "x", Repeat(0)};
  CAlarm blank;
  EXPECT_EQ(blank.GetID(), 1);
  EXPECT_EQ(CAlarm::QueuedCount(), 0);  // the blank record is not queued
  int data = 0;
  CAlarm a(&Call, 1.0f, &none);
  CAlarm b(42u, 3u, &data);
  EXPECT_EQ(a.GetID(), 2);
  EXPECT_EQ(b.GetID(), 3);

  CAlarm info;
  ASSERT_TRUE(CAlarm::GetInfo(b.GetID(), &info));
  EXPECT_EQ(info.GetID(), 3);
  EXPECT_EQ(info.GetTarget(), 42u);
  EXPECT_EQ(info.GetCallback(), nullptr);
  EXPECT_EQ(info.GetPeriod(), 3.0f);
  EXPECT_EQ(info.GetFireTime(), 3.0f);
  EXPECT_EQ(info.GetData(), &data);
  EXPECT_FLOAT_EQ(info.GetTimeLeft(), 0.15f);
  EXPECT_FALSE(CAlarm::GetInfo(99, &info));
  EXPECT_EQ(info.GetID(), 3);  // unchanged

  // Reset on the caller's object moves the queued entry.
  a.Reset(10u);
  ASSERT_TRUE(CAlarm::GetInfo(a.GetID(), &info));
  EXPECT_EQ(info.GetFireTime(), 10.0f);
  EXPECT_EQ(info.GetCallback(), &Call);

  EXPECT_TRUE(CAlarm::Cancel(a.GetID()));
  EXPECT_FALSE(CAlarm::GetInfo(a.GetID(), &info));
  EXPECT_EQ(CAlarm::QueuedCount(), 1);

  // A new flight: IDs from 1 again, nothing queued.
  CAlarm::StaticTerm();
  CAlarm::StaticInit();
  EXPECT_EQ(CAlarm::QueuedCount(), 0);
  EXPECT_EQ(CAlarm().GetID(), 1);
}

TEST_F(AlarmFlight, AResetAlarmKeepsItsId) {
  int fired = 0;
  auto again = [](void* data, CAlarm* self) {
    ++*static_cast<int*>(data);
    return self->Reset(3u);
  };
  const int id = CAlarm(again, 0.05f, &fired).GetID();  // one tick
  Tick();
  EXPECT_EQ(fired, 1);
  CAlarm info;
  ASSERT_TRUE(CAlarm::GetInfo(id, &info));
  EXPECT_EQ(info.GetFireTime(), 4.0f);
  EXPECT_EQ(info.GetPeriod(), 3.0f);
  for (int t = 0; t < 3; ++t) Tick();
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(CAlarm::Cancel(id));
  for (int t = 0; t < 10; ++t) Tick();
  EXPECT_EQ(fired, 2);
}

// Alarms moved and cancelled in any order are found by their IDs every
// time: they fire by fire time, alarms due in one tick in the order they
// were (re)queued, and one that has fired is no longer there to cancel.
TEST_F(AlarmFlight, MovedAndCancelledAlarmsFireByTimeAndQueueOrder) {
  std::vector<Handler> handlers;
  handlers.reserve(6);
  for (const char* label : {"a", "b", "c", "d", "e", "f"}) handlers.push_back({this, label, Repeat(0)});
  std::vector<CAlarm> alarms;
  for (Handler& h : handlers) alarms.emplace_back(&Call, 0.1f, &h);  // all due at tick 2
  alarms[0].Reset(4u);  // a: to tick 4, behind nothing
  alarms[3].Reset(2u);  // d: still tick 2, now queued after f
  alarms[4].Reset(4u);  // e: tick 4, after a
  EXPECT_TRUE(CAlarm::Cancel(alarms[2].GetID()));  // c
  EXPECT_FALSE(CAlarm::Cancel(alarms[2].GetID()));
  alarms[5].Reset(1u);  // f: tick 1
  CAlarm info;
  ASSERT_TRUE(CAlarm::GetInfo(alarms[4].GetID(), &info));
  EXPECT_EQ(info.GetFireTime(), 4.0f);
  EXPECT_EQ(CAlarm::QueuedCount(), 5);
  for (int t = 0; t < 5; ++t) Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"1 f", "2 b", "2 d", "4 a", "4 e"}));
  for (const CAlarm& a : alarms) {
    EXPECT_FALSE(CAlarm::GetInfo(a.GetID(), &info));
    EXPECT_FALSE(CAlarm::Cancel(a.GetID()));
  }
  EXPECT_EQ(CAlarm::QueuedCount(), 0);
}

TEST_F(AlarmFlight, SubTickRepeatsFireOncePerTick) {
  // Periods of 0, a fraction of a tick and below zero would each be due
  // again in the same pass; they come back at the next tick instead.
  int counts[3] = {};
  auto bump = [](void* data, CAlarm*) {
    ++*static_cast<int*>(data);
    return true;
  };
  CAlarm(bump, 0.0f, &counts[0]);
  CAlarm(bump, 0.001f, &counts[1]);
  CAlarm(bump, -1.0f, &counts[2]);
  for (int t = 0; t < 5; ++t) Tick();
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], 5);
  EXPECT_EQ(counts[2], 5);
}

TEST_F(AlarmFlight, OnePassHasALimit) {
  // Each handler queues a new alarm that is due at once.
  static int fired;
  fired = 0;
  struct Chain {
    static bool Next(void*, CAlarm*) {
      ++fired;
      CAlarm(&Next, 0.0f, nullptr);
      return false;
    }
  };
  CAlarm(&Chain::Next, 0.0f, nullptr);
  testing::internal::CaptureStderr();
  Tick();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fired, CAlarm::kMaxDispatchPerPass);
  EXPECT_NE(said.find("wait for the next"), std::string::npos);
  EXPECT_EQ(CAlarm::QueuedCount(), 1);
  CAlarm::StaticTerm();
}

TEST_F(AlarmFlight, TargetsWithoutObjects) {
  // A handle that never named an object, and an object without a game
  // object: nothing is called and nothing repeats.
  CSmObject* bare = new CSmObject(nullptr);
  CAlarm(0x00050007u, 1u, nullptr);
  CAlarm(bare->handle, 1u, nullptr);
  CAlarm(0u, 1u, nullptr);
  Tick();
  EXPECT_EQ(CAlarm::QueuedCount(), 0);
  delete bare;
}

TEST_F(AlarmFlight, StopwatchRegistry) {
  smSetTime(1000.3);
  auto* a = new CStopwatch;
  auto* b = new CStopwatch;
  EXPECT_EQ(a->GetID(), 1);
  EXPECT_EQ(b->GetID(), 2);
  // Only the rounding of the start time to a float shows.
  EXPECT_NEAR(a->GetElapsed(), 0.0, 1e-4);
  EXPECT_NE(a->GetElapsed(), 0.0);
  EXPECT_EQ(CStopwatch::FindByID(2), b);
  delete b;
  EXPECT_EQ(CStopwatch::FindByID(2), nullptr);
  EXPECT_EQ(CStopwatch::FindByID(1), a);
  new CStopwatch;
  CStopwatch::StaticTerm();
  EXPECT_EQ(CStopwatch::LiveCount(), 0);
  for (int id = 0; id < 5; ++id) EXPECT_EQ(CStopwatch::FindByID(id), nullptr);
  CStopwatch::StaticInit();
  CStopwatch c;
  EXPECT_EQ(c.GetID(), 1);
}

}  // namespace
