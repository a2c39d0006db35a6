// Headless free flights with the pre-flight checkout asked for: a pilot
// who does what each step says (taps, moves the sticks, starts the engine,
// opens the throttle) is walked through the steps in order, sees the
// checklist mark them off and flies afterwards; a tap before the stick was
// moved fails the checkout, which starts over after the pilot acknowledges.
#include "missions/trainingpreflight.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/preferences.h"
#include "missions/eventfreefly.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "views/hudpanel.h"
#include "views/overlaypanel.h"
#include "views/overlayset.h"
#include "views/player.h"

namespace {

class CCheckoutModel : public CGameObject {
  SM_DECLARE_PERSIST(CCheckoutModel)

 public:
  void ProcessCommands(CSmPropList* commands) override {
    CGameObject::ProcessCommands(commands);
    s_handle = GetHandle();
  }
  static inline SmHandle s_handle = 0;
};
SM_IMPLEMENT_PERSIST(CCheckoutModel, CGameObject)

// The pilot's hands: one engine, its throttle, and the three sticks.
struct Hands {
  bool running = false;
  float throttle = 0, aileron = 0, elevator = 0, rudder = 0;
  int engines = 1;
};
Hands g_hands;

constexpr const char* kField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

translate 0 40 2
props (obClass "CCheckoutModel" obProto "CCheckoutModel")
object Model
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

struct Seen {
  int referee = -1;
  int checkout = -1;
  std::vector<std::string> lines;
  std::vector<std::string> rows;
  double time = 0;  // the scene's simulation time
};

class Checkout : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kField; }

  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteText(roots.ro + "freefly.mis",
                     "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnEnvironment (msnWinds \"Calm\"))\n(msnEngineOn 0)\n"
                     "(msnEventClassName \"CEventFreeFlyAI\")\n");
    g_hands = Hands();
    EventVehicleOps ops{};
    ops.engineCount = [](CGameObject*) { return g_hands.engines; };
    ops.isEngineRunning = [](CGameObject*, int) { return g_hands.running; };
    ops.getThrottle = [](CGameObject*, int) { return g_hands.throttle; };
    ops.setThrottle = [](CGameObject*, int, float v) { g_hands.throttle = v; };
    ops.setEngineState = [](CGameObject*, int, bool on) { g_hands.running = on; };
    SetEventVehicleOps(&ops);
    CheckoutControlOps controls{};
    controls.aileron = [](CGameObject*) { return g_hands.aileron; };
    controls.elevator = [](CGameObject*) { return g_hands.elevator; };
    controls.rudder = [](CGameObject*) { return g_hands.rudder; };
    SetCheckoutControlOps(&controls);
    SetCheckoutPassed(false);
    preferences->ActivityPreflightCheckout = 1;
    preferences->Disqualifications = 0;
    preferences->AutoRespawn = 1;
    preferences->DesiredDisplayRate = 5;
    AutoContinue(false);
    input.extra = [this](vtest::ScriptedInput* in) {
      if (!m_tap) return;
      in->Post("sysAnyKey");
      m_tap = false;
    };
  }
  void TearDown() override {
    SetCheckoutControlOps(nullptr);
    SetEventVehicleOps(nullptr);
    SetCheckoutPassed(false);
    vtest::Flight::TearDown();
  }

  // The checkout reads this preference from the settings file.
  void AutoContinue(bool on) {
    preferences->PreflightAutoContinue = on ? 1 : 0;
    ASSERT_TRUE(preferences->Save());
  }

  // Flies with `pilot` acting each tick on the checkout's state and the
  // ticks spent in it; keeps what each tick showed.
  std::map<uint32_t, Seen> Fly(uint32_t ticks, std::function<void(int state, int ticksIn)> pilot) {
    std::map<uint32_t, Seen> seen;
    int last = -2, ticksIn = 0;
    uint32_t lastTick = UINT32_MAX;
    CGameConfiguration config = Config("freefly.mis");
    EXPECT_TRUE(vtest::Flight::Fly(config, ticks, [&](CGameEngine* e) {
      e->SetTimeScale(5.0f);
      auto* player = static_cast<CPlayer*>(e->GetPlayer());
      if (player && player->GetObjectID() == 0 && CCheckoutModel::s_handle &&
          CSmObject::findAux(CCheckoutModel::s_handle)) {
        player->SetObject(CCheckoutModel::s_handle);
        player->TakeControl();
      }
      // The engine may pass here more than once a tick: the pilot acts
      // once a tick.
      if (e->GetTickCounter() == lastTick) return;
      lastTick = e->GetTickCounter();
      Seen s;
      s.time = smGetTime();
      auto* referee = dynamic_cast<CEventAI*>(e->GetReferee());
      if (!referee) return;
      s.referee = referee->GetState();
      auto* checkout = dynamic_cast<CTrainingPreflightAI*>(referee->GetCheckout());
      s.checkout = checkout ? checkout->GetState() : -1;
      if (auto* overlays = dynamic_cast<COverlaySet*>(e->GetOverlaySet())) {
        for (const CInfoPanel::Line& line : overlays->GetInfoPanel()->GetLines()) s.lines.push_back(line.text.c_str());
        if (CListPanel* list = overlays->GetFirstListPanel()) {
          list->FillRows();
          for (const CListPanel::Row* row : list->GetRows()) s.rows.push_back(row->columns[0].text.c_str());
        }
      }
      const int state = s.referee == CEventFreeFlyAI::kCheckoutRunning ? s.checkout : -1 - s.referee;
      ticksIn = state == last ? ticksIn + 1 : 0;
      last = state;
      seen[e->GetTickCounter()] = s;
      pilot(state, ticksIn);
    }));
    return seen;
  }

  // The checkout's states in the order they came, less the start and the
  // failed end, which may pass within one tick.
  static std::vector<int> States(const std::map<uint32_t, Seen>& seen) {
    std::vector<int> out;
    for (const auto& [tick, s] : seen)
      if (s.checkout > 0 && s.checkout != CTrainingPreflightAI::kUnsuccessful &&
          (out.empty() || out.back() != s.checkout))
        out.push_back(s.checkout);
    return out;
  }
  // The last tick of the first stay in a state: what the step showed.
  static const Seen* LastIn(const std::map<uint32_t, Seen>& seen, int state) {
    const Seen* found = nullptr;
    for (const auto& [tick, s] : seen) {
      if (s.checkout == state)
        found = &s;
      else if (found)
        break;
    }
    return found;
  }

  bool m_tap = false;
};

// Taps once after a few ticks in a state (the referee's wait and every
// step of the checkout), moving the sticks as each step asks.
void GoodPilot(int state, int ticksIn, bool* tap) {
  using C = CTrainingPreflightAI;
  const float sweep[] = {-1.0f, 1.0f, 0.0f};
  const float throttleSweep[] = {0.0f, 1.0f, 0.0f};
  if (state == C::kAileronServoCheck && ticksIn < 3) g_hands.aileron = sweep[ticksIn];
  if (state == C::kElevatorServoCheck && ticksIn < 3) g_hands.elevator = sweep[ticksIn];
  if (state == C::kRudderServoCheck && ticksIn < 3) g_hands.rudder = sweep[ticksIn];
  if (state == C::kThrottleServoCheck && ticksIn < 3) g_hands.throttle = throttleSweep[ticksIn];
  if (state == C::kThrottleToStart) g_hands.throttle = 0.4f;
  if (state == C::kStartEngine && ticksIn == 1) g_hands.running = true;
  if (state == C::kThrottleToFull) g_hands.throttle = 1.0f;
  if (state == C::kThrottleToFinal) g_hands.throttle = 0.7f;
  const int wait = state == C::kWarmup ? 520 : 5;  // the warm-up takes five seconds at 100 ticks a second
  if (ticksIn == wait && state != C::kSuccessful) *tap = true;
}

TEST_F(Checkout, APilotWhoDoesEachStepGoesThroughThemInOrderAndFlies) {
  auto seen = Fly(1400, [this](int state, int ticksIn) {
    if (state == -1 - CEventFreeFlyAI::kFlying) return;
    GoodPilot(state, ticksIn, &m_tap);
  });
  const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(States(seen), expected);
  EXPECT_TRUE(IsCheckoutPassed());
  EXPECT_EQ(seen.rbegin()->second.referee, CEventFreeFlyAI::kFlying);

  // Each step's instruction below the title.
  struct Step {
    int state;
    const char* line;
  };
  const Step steps[] = {
      {1, "strPreflightFrequencyBoard"},       {2, "strPreflightPreServo"},
      {3, "strPreflightAileronServoCheck"},    {4, "strPreflightElevatorServoCheck"},
      {5, "strPreflightRudderServoCheck"},     {6, "strPreflightThrottleServoCheck"},
      {7, "strPreflightPreEngine"},            {8, "strPreflightThrottleToStart1  40strPreflightThrottleToStart2  60strPreflightThrottleToStart3"},
      {10, "strPreflightStartStopwatch"},      {11, "strPreflightFullThrottle1  88strPreflightFullThrottle2"},
      {12, "strPreflightLetWarmup15strPreflightLetWarmup2"}, {12, "mm:ss"}, {13, "strPreflightFinishUp"},
      {14, "strPreflightChecklistFinalThrottle"},
  };
  for (const Step& step : steps) {
    const Seen* s = LastIn(seen, step.state);
    ASSERT_NE(s, nullptr) << step.state;
    ASSERT_GE(s->lines.size(), 2u) << step.state;
    EXPECT_EQ(s->lines[0], "strPreflightTitle") << step.state;
    if (std::string(step.line) == "mm:ss") {
      // The warm-up's stopwatch counts simulation time, which follows the
      // clock: slow passes make longer ticks, so the whole seconds shown
      // are those the scene's time moved on since the warm-up began.
      const Seen* first = nullptr;
      for (const auto& [tick, f] : seen)
        if (f.checkout == step.state && (first = &f)) break;
      ASSERT_NE(first, nullptr);
      const long whole = long(s->time - first->time);
      EXPECT_GE(whole, 5);
      char clock[48];
      std::snprintf(clock, sizeof clock, "%02ld:%02ld", whole / 60, whole % 60);
      EXPECT_EQ(s->lines[2], clock);
    } else
      EXPECT_EQ(s->lines[1], step.line) << step.state;
  }
  // The checklist in the elevator check: the aileron row done, the
  // elevator row current, the rudder row still to come.
  const Seen* elevator = LastIn(seen, CTrainingPreflightAI::kElevatorServoCheck);
  ASSERT_EQ(elevator->rows.size(), 22u);
  EXPECT_EQ(elevator->rows[0], "X strPreflightChecklistFrequencyBoard");
  EXPECT_EQ(elevator->rows[5], "X strPreflightChecklistAileronServoCheck");
  EXPECT_EQ(elevator->rows[6], "> strPreflightChecklistElevatorServoCheck");
  EXPECT_EQ(elevator->rows[7], "    strPreflightChecklistRudderServoCheck");
  EXPECT_EQ(elevator->rows[21], "    strPreflightChecklistFinalThrottle");
}

TEST_F(Checkout, ATapBeforeTheAileronsMovedFailsAndTheCheckoutStartsOver) {
  int failures = 0;
  auto seen = Fly(400, [&](int state, int ticksIn) {
    using C = CTrainingPreflightAI;
    if (state == C::kAileronServoCheck) {
      if (ticksIn == 5) m_tap = true;  // the stick never moved
      return;
    }
    if (state == C::kAcknowledgeMistake && ticksIn == 0) ++failures;
    if (failures < 2 && ticksIn == 5) m_tap = true;
  });
  const Seen* failed = LastIn(seen, CTrainingPreflightAI::kAcknowledgeMistake);
  ASSERT_NE(failed, nullptr);
  ASSERT_FALSE(failed->lines.empty());
  EXPECT_EQ(failed->lines[0], "strPreflightAileronsNotChecked");
  EXPECT_FALSE(IsCheckoutPassed());
  // Acknowledged, the referee asks again and the checklist starts at the
  // frequency board; the second try fails the same way.
  const std::vector<int> states = States(seen);
  const std::vector<int> once = {1, 2, 3, 17, 18};
  ASSERT_GE(states.size(), 2 * once.size());
  EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 5), once);
  EXPECT_EQ(std::vector<int>(states.begin() + 5, states.begin() + 10), once);
  EXPECT_EQ(failures, 2);
}

TEST_F(Checkout, WithAutoContinueOnlyTheMeasuredStepsWaitAndTheCheckoutStartsTheEngine) {
  AutoContinue(true);
  int tappedIn = -100;
  auto seen = Fly(1000, [&](int state, int ticksIn) {
    using C = CTrainingPreflightAI;
    if (state < 0) {
      if (state == -1 - CEventFreeFlyAI::kWaitCheckout && ticksIn == 5) m_tap = true;
      return;
    }
    if (m_tap) tappedIn = state;
    const float sweep[] = {-1.0f, 1.0f, 0.0f};
    // Each stick is held still for a while before it is moved: the step
    // waits for it.
    const int held = ticksIn - 10;
    if (state == C::kAileronServoCheck && held >= 0 && held < 3) g_hands.aileron = sweep[held];
    if (state == C::kElevatorServoCheck && held >= 0 && held < 3) g_hands.elevator = sweep[held];
    if (state == C::kRudderServoCheck && held >= 0 && held < 3) g_hands.rudder = sweep[held];
    if (state == C::kThrottleServoCheck && held >= 0 && held < 3) g_hands.throttle = held == 1 ? 1.0f : 0.0f;
    if (state == C::kThrottleToStart && held == 0) g_hands.throttle = 0.5f;
    if (state == C::kThrottleToFull && held == 0) g_hands.throttle = 1.0f;  // above the final window
    if (state == C::kThrottleToFinal && held == 0) g_hands.throttle = 0.6f;
  });
  EXPECT_EQ(tappedIn, -100);  // no tap once the checkout ran
  const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(States(seen), expected);
  EXPECT_TRUE(g_hands.running);
  EXPECT_TRUE(IsCheckoutPassed());
  EXPECT_EQ(seen.rbegin()->second.referee, CEventFreeFlyAI::kFlying);
  // The measured steps waited for the sticks; no tap prompt was shown.
  for (int state : {3, 4, 5, 6, 8, 11, 14}) {
    int ticks = 0;
    for (const auto& [tick, s] : seen) ticks += s.checkout == state;
    EXPECT_GE(ticks, 10) << state;
  }
  for (const auto& [tick, s] : seen)
    if (s.checkout > 0)
      for (const std::string& line : s.lines) {
        EXPECT_EQ(line.find("strTapKey1"), std::string::npos) << s.checkout;
      }
}

TEST_F(Checkout, AnEngineStartedTooSoonFailsAndEvenWithAutoContinueAsksForATap) {
  AutoContinue(true);
  auto seen = Fly(200, [&](int state, int ticksIn) {
    if (state == -1 - CEventFreeFlyAI::kWaitCheckout && ticksIn == 5) m_tap = true;
    if (state == CTrainingPreflightAI::kAileronServoCheck && ticksIn == 5) g_hands.running = true;
  });
  const Seen* failed = LastIn(seen, CTrainingPreflightAI::kAcknowledgeMistake);
  ASSERT_NE(failed, nullptr);
  ASSERT_EQ(failed->lines.size(), 2u);
  EXPECT_EQ(failed->lines[0], "strPreflightEngineTooSoon");
  EXPECT_EQ(failed->lines[1].rfind("strTapKey1", 0), 0u) << failed->lines[1];
  EXPECT_EQ(seen.rbegin()->second.checkout, CTrainingPreflightAI::kAcknowledgeMistake);  // no tap came
}

TEST_F(Checkout, AGliderPassesAfterTheRudderCheck) {
  g_hands.engines = 0;
  auto seen = Fly(400, [this](int state, int ticksIn) {
    if (state == -1 - CEventFreeFlyAI::kFlying) return;
    GoodPilot(state, ticksIn, &m_tap);
  });
  std::vector<int> states = States(seen);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), CTrainingPreflightAI::kSuccessful);
  EXPECT_EQ(std::vector<int>(states.end() - 2, states.end()), (std::vector<int>{5, 15}));
  EXPECT_EQ(seen.rbegin()->second.referee, CEventFreeFlyAI::kFlying);
}

}  // namespace

namespace {

// A stick resting a hair below centre reads 0 in the checkout's travel
// line, not "-0".
TEST_F(Checkout, AStickAHairBelowCentreReadsZeroNotMinusZero) {
  auto seen = Fly(60, [&](int state, int ticksIn) {
    if (state == CTrainingPreflightAI::kAileronServoCheck) {
      g_hands.aileron = -0.004f;
      return;
    }
    if (ticksIn == 5) m_tap = true;
  });
  const Seen* check = LastIn(seen, CTrainingPreflightAI::kAileronServoCheck);
  ASSERT_NE(check, nullptr);
  std::string travel;
  for (const std::string& line : check->lines)
    if (line.find("strCurrent") != std::string::npos) travel = line;
  ASSERT_FALSE(travel.empty()) << "no travel line";
  EXPECT_EQ(travel.find("-0"), std::string::npos) << travel;
  EXPECT_NE(travel.find("strCurrent    0"), std::string::npos) << travel;
}

}  // namespace
