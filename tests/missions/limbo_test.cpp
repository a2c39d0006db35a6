// Headless limbo events: the course at the gate, judging passes under the
// tape, the countdown and the event clock, the end of the event by time or
// by a cut tape.
#include "missions/eventlimbo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/preferences.h"
#include "missions/limbotape.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/soundhandle.h"
#include "views/soundprocessor.h"

namespace {

class CLimboModel : public CGameObject {
  SM_DECLARE_PERSIST(CLimboModel)

 public:
  void ProcessCommands(CSmPropList* commands) override {
    CGameObject::ProcessCommands(commands);
    s_handle = GetHandle();
  }
  static inline SmHandle s_handle = 0;
};
SM_IMPLEMENT_PERSIST(CLimboModel, CGameObject)

struct FakeAircraft {
  bool running = true;
  float throttle = 0;
};
FakeAircraft g_aircraft;

constexpr const char* kFieldHead = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

translate 0 0 0
props (obDynamic obProto "CGameObject")
object limbopost
  lod 100000
  box -0.5 -0.5 0 0.5 0.5 40
endobject

translate 0 0 0
props (obDynamic obProto "CLimboTape")
object limbotape
)";

constexpr const char* kTapeModel = R"(
  lod 100000
  box -0.1 -1 -0.1 0.1 1 0.1
)";

constexpr const char* kFieldTail = R"(endobject

translate 20 -150 10
props (obClass "CLimboModel" obProto "CLimboModel")
object Model
  lod 100000
  box -1 -1 -1 1 1 1
endobject
)";

// The default tick rate: the countdown's whole seconds are those of the
// time left plus 0.99 at each tick.
constexpr int kRate = 20;

struct Seen {
  int state = -1;
  std::vector<std::string> lines;
  std::string sound;
};

class LimboFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override {
    static std::string text;
    text = std::string(kFieldHead) + (tapeHasModel ? kTapeModel : "") + kFieldTail;
    return text.c_str();
  }

  void SetUp() override {
    vtest::Flight::SetUp();
    WriteMission(60, 30, 0, 40);
    g_aircraft = FakeAircraft();
    EventVehicleOps ops{};
    ops.engineCount = [](CGameObject*) { return 1; };
    ops.isEngineRunning = [](CGameObject*, int) { return g_aircraft.running; };
    ops.getThrottle = [](CGameObject*, int) { return g_aircraft.throttle; };
    ops.setThrottle = [](CGameObject*, int, float v) { g_aircraft.throttle = v; };
    SetEventVehicleOps(&ops);
    preferences->ActivityPreflightCheckout = 0;
    preferences->Disqualifications = 1;
    preferences->DesiredDisplayRate = 5;  // few drawn frames keep the flights short
    preferences->DesiredSimRate = kRate;
  }
  void TearDown() override {
    SetEventVehicleOps(nullptr);
    vtest::Flight::TearDown();
  }

  void WriteMission(int time, int top, int bottom, int width) {
    vtest::WriteText(roots.ro + "limbo.mis",
                     "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnEnvironment (msnWinds \"Calm\"))\n(msnEquipmentOrigin (x 0 y 0 z 0))\n"
                     "(msnEventClassName \"CEventLimboAI\")\n(msnEventOptions (msnLimboTime " +
                         std::to_string(time) + " msnLimboTop " + std::to_string(top) + " msnLimboBottom " +
                         std::to_string(bottom) + " msnLimboWidth " + std::to_string(width) + "))\n");
  }

  static CEventLimboAI* Referee(CGameEngine* e) { return dynamic_cast<CEventLimboAI*>(e->GetReferee()); }

  static void Place(double x, double y, double z, double roll = 0) {
    CSmObject* model = CSmObject::findAux(CLimboModel::s_handle);
    ASSERT_NE(model, nullptr);
    SmMatrix m;
    smRotY(roll, &m);
    m.t[0] = x;
    m.t[1] = y;
    m.t[2] = z;
    model->SetMatrix(&m);
  }

  // Flies; the player takes the model; taps whenever the referee waits in
  // one of `tapStates`; `each` runs on every pass.
  std::map<uint32_t, Seen> FlyAndWatch(uint32_t ticks, std::vector<int> tapStates,
                                       std::function<void(CGameEngine*, CEventLimboAI*)> each = nullptr) {
    std::map<uint32_t, Seen> seen;
    CGameConfiguration config = Config("limbo.mis");
    int lastTapState = -1;
    EXPECT_TRUE(Fly(config, ticks, [&](CGameEngine* e) {
      e->SetTimeScale(5.0f);  // the waited ticks come five times as fast
      auto* player = static_cast<CPlayer*>(e->GetPlayer());
      if (player && player->GetObjectID() == 0 && CSmObject::findAux(CLimboModel::s_handle)) {
        player->SetObject(CLimboModel::s_handle);
        player->TakeControl();
      }
      CEventLimboAI* referee = Referee(e);
      if (!referee) return;
      if (each) each(e, referee);
      for (int s : tapStates)
        if (referee->GetState() == s && lastTapState != s) {
          lastTapState = s;
          input.Post("sysAnyKey");
        }
      Seen s;
      s.state = referee->GetState();
      CSoundProcessor* sounds = CSoundProcessor::GetInstance();
      CSoundHandle* h = sounds ? sounds->FindHandle(referee->GetSoundHandle()) : nullptr;
      if (h && h->m_soundName > 0) s.sound = SM_IDToStr(h->m_soundName);
      if (auto* overlays = dynamic_cast<COverlaySet*>(e->GetOverlaySet()))
        for (const CInfoPanel::Line& line : overlays->GetInfoPanel()->GetLines()) s.lines.push_back(line.text.c_str());
      seen[e->GetTickCounter()] = s;
    }));
    return seen;
  }

  static uint32_t FirstInState(const std::map<uint32_t, Seen>& seen, int state, uint32_t from = 0) {
    for (const auto& [tick, s] : seen)
      if (tick >= from && s.state == state) return tick;
    return 0;
  }

  bool tapeHasModel = true;
};

TEST_F(LimboFlight, TheCourseStandsAtTheGate) {
  bool checked = false;
  FlyAndWatch(40, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (checked || r->GetState() != CEventLimboAI::kWaitPilot) return;
    checked = true;
    EXPECT_DOUBLE_EQ(r->GetGatePoint()[1], -150.0);
    const double postY[2] = {-130.0, -170.0};
    for (int i = 0; i < 2; ++i) {
      CSmObject* post = CSmObject::findAux(r->GetPost(i));
      ASSERT_NE(post, nullptr) << i;
      EXPECT_DOUBLE_EQ(post->GetMatrix()->t[0], 0.0);
      EXPECT_DOUBLE_EQ(post->GetMatrix()->t[1], postY[i]);
      EXPECT_DOUBLE_EQ(post->GetMatrix()->t[2], 0.0);
    }
    CSmObject* tape = CSmObject::findAux(r->GetTopTape());
    ASSERT_NE(tape, nullptr);
    EXPECT_DOUBLE_EQ(tape->GetMatrix()->t[1], -150.0);
    EXPECT_DOUBLE_EQ(tape->GetMatrix()->t[2], 30.0);
    // Stretched along y to span the posts.
    EXPECT_NEAR(tape->GetMatrix()->L[1][1] * 2.0 * 1.0, 40.0, 40.0 * 0.05);
    EXPECT_FLOAT_EQ(tape->GetMatrix()->L[0][0], 1.0f);
    EXPECT_GE(tape->radius, 20.0f * 0.99f);
    EXPECT_EQ(r->GetBottomTape(), 0u);
    EXPECT_NE(GetLimboTapeHook(), nullptr);
  });
  EXPECT_TRUE(checked);
}

TEST_F(LimboFlight, PassesUnderTheTape) {
  struct Case {
    double fromX, toX, y, z, roll;
    int passes, inverted;
  };
  const Case cases[] = {
      {5, -5, -150, 10, 0, 1, 0},    // upright under the tape
      {-5, 5, -150, 10, 0, 1, 0},    // the other way counts too
      {5, -5, -150, 35, 0, 0, 0},    // over the tape
      {5, -5, -150, 10, 180, 0, 1},  // rolled: inverted, 3 points
      {5, -5, -150, 10, 100, 1, 0},  // a steep bank is not inverted
      {5, -5, -175, 10, 0, 0, 0},    // outside the posts
      {5, -5, -150, -1, 0, 0, 0},    // below the gate
  };
  bool checked = false;
  FlyAndWatch(40, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (checked || r->GetState() != CEventLimboAI::kWaitPilot) return;
    checked = true;
    for (const Case& c : cases) {
      // Start from far outside the posts so that the start is not judged.
      Place(c.fromX, -1000, c.z);
      r->JudgePass();
      Place(c.fromX, c.y, c.z, c.roll);
      r->JudgePass();
      const int passes = r->GetPasses(), inverted = r->GetInvertedPasses();
      Place(c.toX, c.y, c.z, c.roll);
      r->JudgePass();
      EXPECT_EQ(r->GetPasses() - passes, c.passes) << c.fromX << " " << c.z << " roll " << c.roll;
      EXPECT_EQ(r->GetInvertedPasses() - inverted, c.inverted) << c.fromX << " " << c.z << " roll " << c.roll;
    }
    // Stopping exactly on the plane is judged on neither tick.
    Place(5, -1000, 10);
    r->JudgePass();
    Place(5, -150, 10);
    r->JudgePass();
    const int before = r->GetScore();
    Place(0, -150, 10);
    r->JudgePass();
    Place(-5, -150, 10);
    r->JudgePass();
    EXPECT_EQ(r->GetScore(), before);
    EXPECT_EQ(r->GetScore(), 2 + 1 + 3);
  });
  EXPECT_TRUE(checked);
}

TEST_F(LimboFlight, ALowerTapeRaisesTheBottomOfTheGate) {
  WriteMission(60, 30, 10, 40);
  bool checked = false;
  FlyAndWatch(40, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (checked || r->GetState() != CEventLimboAI::kWaitPilot) return;
    checked = true;
    CSmObject* bottom = CSmObject::findAux(r->GetBottomTape());
    ASSERT_NE(bottom, nullptr);
    EXPECT_DOUBLE_EQ(bottom->GetMatrix()->t[2], 10.0);
    for (double z : {5.0, 20.0}) {
      Place(5, -1000, z);
      r->JudgePass();
      Place(5, -150, z);
      r->JudgePass();
      Place(-5, -150, z);
      r->JudgePass();
    }
    EXPECT_EQ(r->GetScore(), 1);
  });
  EXPECT_TRUE(checked);
}

class LimboFlightBareTape : public LimboFlight {
 protected:
  LimboFlightBareTape() { tapeHasModel = false; }
};

TEST_F(LimboFlightBareTape, ATapeWithoutExtentIsNotStretched) {
  bool checked = false;
  FlyAndWatch(40, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (checked || r->GetState() != CEventLimboAI::kWaitPilot) return;
    checked = true;
    CSmObject* tape = CSmObject::findAux(r->GetTopTape());
    ASSERT_NE(tape, nullptr);
    EXPECT_FLOAT_EQ(tape->GetMatrix()->L[1][1], 1.0f);
    EXPECT_DOUBLE_EQ(tape->GetMatrix()->t[2], 30.0);
  });
  EXPECT_TRUE(checked);
}

TEST_F(LimboFlight, ARunScoresAndEndsWhenTheTimeIsUp) {
  WriteMission(2, 30, 0, 40);
  const int rate = kRate;
  int crossings = 0;
  std::string row1;
  auto seen = FlyAndWatch(9 * rate, {CEventLimboAI::kWaitBegin, CEventLimboAI::kWaitPilot},
                          [&](CGameEngine* e, CEventLimboAI* r) {
                            if (r->GetState() != CEventLimboAI::kRunning) return;
                            // Fly through the gate once, half a second in.
                            if (crossings == 0) {
                              Place(5, -150, 10);
                              ++crossings;
                            } else if (crossings == 1 && e->GetTickCounter() % 10 == 0) {
                              Place(-5, -150, 10);
                              ++crossings;
                            } else if (crossings == 2 && r->GetScore() == 1 && row1.empty()) {
                              char text[256];
                              CEventLimboAI::LimboRowText(r->GetListPanel()->GetRows()[1]->owner, text,
                                                          sizeof text, nullptr, nullptr);
                              row1 = text;
                            }
                          });
  const uint32_t countdown = FirstInState(seen, CEventLimboAI::kCountdown);
  const uint32_t running = FirstInState(seen, CEventLimboAI::kRunning);
  const uint32_t waiting = FirstInState(seen, CEventLimboAI::kWaitResult);
  ASSERT_GT(countdown, 0u);
  ASSERT_GT(running, countdown);
  ASSERT_GT(waiting, running);
  EXPECT_NEAR(double(running - countdown) / rate, 3.0, 0.05);
  EXPECT_NEAR(double(waiting - running) / rate, 2.0, 0.05);
  // The countdown shows 3, 2 and 1, each with its sound.
  std::vector<std::string> shown;
  for (uint32_t t = countdown; t < running; ++t) {
    const Seen& s = seen[t];
    if (s.state != CEventLimboAI::kCountdown || s.lines.empty() || s.lines[0] == "strEventSayWhen") continue;
    if (shown.empty() || shown.back() != s.lines[0]) {
      shown.push_back(s.lines[0]);
      EXPECT_EQ(s.sound, "EventCountdown.wav") << t;
      ASSERT_GE(s.lines.size(), 2u);
      EXPECT_EQ(s.lines.back(), "strGetReady");
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"3...", "2...", "1..."}));
  EXPECT_EQ(seen[running].lines.at(0), "strGo");
  EXPECT_EQ(row1, "strScore: 1");
  const Seen& result = seen[waiting];
  EXPECT_EQ(result.sound, "LimboSuccessful.wav");
  ASSERT_GE(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[0], "strCongratulations");
  EXPECT_EQ(result.lines[1], "strPlayerScore 1");
}

TEST_F(LimboFlight, HittingTheTapeEndsTheEvent) {
  const int rate = kRate;
  bool early = false, hit = false;
  auto seen = FlyAndWatch(5 * rate, {CEventLimboAI::kWaitBegin, CEventLimboAI::kWaitPilot},
                          [&](CGameEngine* e, CEventLimboAI* r) {
                            if (r->GetState() != CEventLimboAI::kRunning || hit) return;
                            if (e->GetTickCounter() % 10 != 0) return;
                            hit = true;
                            auto* tape = dynamic_cast<CLimboTape*>(CGameObject::FromHandle(r->GetTopTape()));
                            ASSERT_NE(tape, nullptr);
                            // Two contacts in one tick break it once.
                            tape->OnCollision(nullptr);
                            tape->OnCollision(nullptr);
                            EXPECT_TRUE(tape->IsCut());
                            EXPECT_EQ(e->GetDeferredDeletes().count(r->GetTopTape()), 1u);
                          });
  (void)early;
  ASSERT_TRUE(hit);
  const uint32_t over = FirstInState(seen, CEventLimboAI::kAcknowledge);
  ASSERT_GT(over, 0u);
  EXPECT_EQ(seen[over].sound, "LimboTapeCut.wav");
  ASSERT_FALSE(seen[over].lines.empty());
  EXPECT_EQ(seen[over].lines[0], "strLimboEventOver");
  EXPECT_EQ(FirstInState(seen, CEventLimboAI::kResult), 0u);
}

TEST_F(LimboFlight, HittingTheTapeBeforeTheStartOnlyPlaysTheSound) {
  bool hit = false;
  auto seen = FlyAndWatch(60, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (r->GetState() != CEventLimboAI::kWaitPilot || hit) return;
    hit = true;
    auto* tape = dynamic_cast<CLimboTape*>(CGameObject::FromHandle(r->GetTopTape()));
    ASSERT_NE(tape, nullptr);
    tape->OnCollision(nullptr);
  });
  ASSERT_TRUE(hit);
  const Seen& last = seen.rbegin()->second;
  EXPECT_EQ(last.state, CEventLimboAI::kWaitPilot);
  EXPECT_EQ(last.sound, "LimboTapeCut.wav");
}

TEST_F(LimboFlight, ThrottleDuringTheCountdownDisqualifies) {
  auto seen = FlyAndWatch(100, {CEventLimboAI::kWaitBegin, CEventLimboAI::kWaitPilot},
                          [&](CGameEngine*, CEventLimboAI* r) {
                            if (r->GetState() == CEventLimboAI::kCountdown) g_aircraft.throttle = 0.5f;
                          });
  const uint32_t over = FirstInState(seen, CEventLimboAI::kAcknowledge);
  ASSERT_GT(over, 0u);
  EXPECT_EQ(FirstInState(seen, CEventLimboAI::kRunning), 0u);
}

}  // namespace

namespace {

TEST_F(LimboFlight, RemovingTheCourseDoesNotReachTheReferee) {
  bool checked = false;
  auto seen = FlyAndWatch(40, {CEventLimboAI::kWaitBegin}, [&](CGameEngine*, CEventLimboAI* r) {
    if (checked || r->GetState() != CEventLimboAI::kWaitPilot) return;
    checked = true;
    const SmHandle tape = r->GetTopTape();
    r->RemoveCourse();
    EXPECT_EQ(GetLimboTapeHook(), nullptr);
    EXPECT_EQ(CSmObject::findAux(tape), nullptr);
    EXPECT_EQ(r->GetTopTape(), 0u);
    EXPECT_EQ(r->GetPost(0), 0u);
  });
  ASSERT_TRUE(checked);
  EXPECT_NE(seen.rbegin()->second.sound, "LimboTapeCut.wav");
  EXPECT_EQ(seen.rbegin()->second.state, CEventLimboAI::kWaitPilot);
}

TEST_F(LimboFlight, ARestartZeroesTheScoreAndRebuildsTheCourse) {
  WriteMission(1, 30, 0, 40);
  const int rate = kRate;
  SmHandle firstTape = 0;
  bool crossed = false;
  int scoreBefore = -1, scoreAfter = -1;
  SmHandle secondTape = 0;
  auto seen = FlyAndWatch(9 * rate,
                          {CEventLimboAI::kWaitBegin, CEventLimboAI::kWaitPilot, CEventLimboAI::kWaitResult,
                           CEventLimboAI::kWaitRestart},
                          [&](CGameEngine*, CEventLimboAI* r) {
                            if (r->GetState() == CEventLimboAI::kRunning && !crossed) {
                              crossed = true;
                              firstTape = r->GetTopTape();
                              // Through the gate between two ticks.
                              Place(5, -150, 10);
                              r->JudgePass();
                              Place(-5, -150, 10);
                            }
                            if (r->GetState() == CEventLimboAI::kWaitRestart) scoreBefore = r->GetScore();
                            if (scoreBefore >= 0 && r->GetState() == CEventLimboAI::kCloseThrottle &&
                                scoreAfter < 0) {
                              scoreAfter = r->GetScore();
                              secondTape = r->GetTopTape();
                            }
                          });
  EXPECT_EQ(scoreBefore, 1);
  const uint32_t restart = FirstInState(seen, CEventLimboAI::kWaitRestart);
  ASSERT_GT(restart, 0u);
  const uint32_t again = FirstInState(seen, CEventLimboAI::kCloseThrottle, restart);
  ASSERT_GT(again, restart);
  EXPECT_EQ(seen[again].sound, "LimboStart.wav");
  EXPECT_EQ(scoreAfter, 0);
  EXPECT_NE(firstTape, 0u);
  EXPECT_NE(secondTape, 0u);
  EXPECT_NE(secondTape, firstTape);
}

}  // namespace
