// Headless free flights with scripted input: the free-flight referee greets
// the pilot, clears the start text after 5 seconds, hints at the engine key
// while no engine runs, and after a crash announces it and respawns the
// aircraft after the respawn time.
#include "missions/eventfreefly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/preferences.h"
#include "foundation/stringtable.h"
#include "platform/keybind.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"
#include "engine/inertia.h"
#include "views/player.h"
#include "views/radio.h"
#include "views/soundhandle.h"
#include "views/soundprocessor.h"

namespace {

// The model the pilot flies; it makes itself the player's object.
class CFreeFlyModel : public CGameObject {
  SM_DECLARE_PERSIST(CFreeFlyModel)

 public:
  void ProcessCommands(CSmPropList* commands) override {
    CGameObject::ProcessCommands(commands);
    s_handle = GetHandle();
  }
  static inline SmHandle s_handle = 0;
};
SM_IMPLEMENT_PERSIST(CFreeFlyModel, CGameObject)

// One engine whose state and throttle the test sets.
struct FakeAircraft {
  bool running = false;
  float throttle = 0;
  int starts = 0;
};
FakeAircraft g_aircraft;

EventVehicleOps FakeOps() {
  EventVehicleOps ops{};
  ops.engineCount = [](CGameObject*) { return 1; };
  ops.isEngineRunning = [](CGameObject*, int) { return g_aircraft.running; };
  ops.getThrottle = [](CGameObject*, int) { return g_aircraft.throttle; };
  ops.setThrottle = [](CGameObject*, int, float v) { g_aircraft.throttle = v; };
  ops.setEngineState = [](CGameObject*, int, bool on) {
    if (on) ++g_aircraft.starts;
  };
  return ops;
}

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
props (obClass "CFreeFlyModel" obProto "CFreeFlyModel")
object Model
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

// What one pass of the loop saw.
struct Seen {
  int state = -1;
  double time = 0;  // the scene manager's simulation time
  std::vector<std::string> lines;
  std::string sound;
};

class FreeFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kField; }

  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteText(roots.ro + "freefly.mis",
                     "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnEnvironment (msnWinds \"Calm\"))\n(msnEngineOn 0)\n"
                     "(msnEventClassName \"CEventFreeFlyAI\")\n");
    g_aircraft = FakeAircraft();
    EventVehicleOps ops = FakeOps();
    SetEventVehicleOps(&ops);
    preferences->ActivityPreflightCheckout = 0;
    preferences->Disqualifications = 0;
    preferences->AutoRespawn = 1;
    preferences->DesiredDisplayRate = 5;  // few drawn frames keep the flights short
  }
  void TearDown() override {
    SetEventVehicleOps(nullptr);
    vtest::Flight::TearDown();
  }

  // Flies the mission for `ticks` ticks and keeps what each tick showed.
  std::map<uint32_t, Seen> FlyAndWatch(uint32_t ticks, std::function<void(CGameEngine*)> each = nullptr) {
    std::map<uint32_t, Seen> seen;
    CGameConfiguration config = Config("freefly.mis");
    EXPECT_TRUE(Fly(config, ticks, [&](CGameEngine* e) {
      e->SetTimeScale(5.0f);  // the waited ticks come five times as fast
      auto* player = static_cast<CPlayer*>(e->GetPlayer());
      if (player && player->GetObjectID(true) == 0 && CFreeFlyModel::s_handle &&
          CSmObject::findAux(CFreeFlyModel::s_handle)) {
        player->SetObject(CFreeFlyModel::s_handle);
        player->TakeControl();
      }
      if (each) each(e);
      Seen s;
      s.time = smGetTime();
      if (auto* referee = dynamic_cast<CEventAI*>(e->GetReferee())) {
        s.state = referee->GetState();
        CSoundProcessor* sounds = CSoundProcessor::GetInstance();
        CSoundHandle* h = sounds ? sounds->FindHandle(referee->GetSoundHandle()) : nullptr;
        if (h && h->m_soundName > 0) s.sound = SM_IDToStr(h->m_soundName);
      }
      if (auto* overlays = dynamic_cast<COverlaySet*>(e->GetOverlaySet()))
        for (const CInfoPanel::Line& line : overlays->GetInfoPanel()->GetLines()) s.lines.push_back(line.text.c_str());
      seen[e->GetTickCounter()] = s;
    }));
    return seen;
  }

  // The first tick whose simulation time is `seconds` past tick `from`'s.
  // The referee's stopwatches run on simulation time, which a loaded machine
  // advances by more than one tick's worth in a pass, so waits are found by
  // time rather than counted in ticks.
  static uint32_t TickAfter(const std::map<uint32_t, Seen>& seen, uint32_t from, double seconds) {
    const auto start = seen.find(from);
    if (start == seen.end()) return 0;
    for (auto it = start; it != seen.end(); ++it)
      if (it->second.time >= start->second.time + seconds) return it->first;
    return 0;
  }

  // The first tick at or after `from` in a state.
  static uint32_t FirstInState(const std::map<uint32_t, Seen>& seen, int state, uint32_t from = 0) {
    for (const auto& [tick, s] : seen)
      if (tick >= from && s.state == state) return tick;
    return 0;
  }
};

TEST_F(FreeFlight, WelcomeThenStartTextClearedAfterFiveSecondsThenTheEngineHint) {
  const int rate = 100;
  auto seen = FlyAndWatch(7 * rate);
  const uint32_t flying = FirstInState(seen, CEventFreeFlyAI::kFlying);
  ASSERT_GT(flying, 0u);
  // The welcome text, with the start text below it and the start sound.
  const Seen& start = seen[flying];
  ASSERT_EQ(start.lines.size(), 2u);
  EXPECT_EQ(start.lines[0], "strFreeFlyWelcome");
  EXPECT_EQ(start.lines[1], "strFreeFlyStart");
  EXPECT_EQ(start.sound, "FreeFlyStart.wav");
  const uint32_t fourSeconds = TickAfter(seen, flying, 4.0);
  ASSERT_GT(fourSeconds, 0u);
  EXPECT_EQ(seen[fourSeconds].lines, start.lines);
  // More than five seconds on: the engine hint, repeated while no engine
  // runs.
  const uint32_t sixSeconds = TickAfter(seen, flying, 6.0);
  ASSERT_GT(sixSeconds, 0u);
  const Seen& later = seen[sixSeconds];
  ASSERT_EQ(later.lines.size(), 1u);
  // The scripted input binds no key: the hint says what to bind.
  EXPECT_EQ(later.lines[0], "strTapEngine1a key bound to inpToggleEngineState in keyboard.inpstrTapEngine2");
  EXPECT_EQ(later.state, CEventFreeFlyAI::kFlying);
  EXPECT_EQ(g_aircraft.starts, 0);  // the mission leaves the engine off
}

TEST_F(FreeFlight, ARunningEngineLeavesThePanelEmptyAfterTheStartText) {
  g_aircraft.running = true;
  const int rate = 100;
  auto seen = FlyAndWatch(7 * rate);
  const uint32_t flying = FirstInState(seen, CEventFreeFlyAI::kFlying);
  ASSERT_GT(flying, 0u);
  const uint32_t fourSeconds = TickAfter(seen, flying, 4.0), sixSeconds = TickAfter(seen, flying, 6.0);
  ASSERT_GT(fourSeconds, 0u);
  ASSERT_GT(sixSeconds, 0u);
  EXPECT_EQ(seen[fourSeconds].lines.size(), 2u);
  EXPECT_TRUE(seen[sixSeconds].lines.empty());
}

TEST_F(FreeFlight, ACrashIsAnnouncedAndTheAircraftRespawnsAfterTheRespawnTime) {
  const int rate = 100;
  const uint32_t crash = 100;
  auto seen = FlyAndWatch(crash + 7 * rate, [&](CGameEngine* e) {
    if (e->GetTickCounter() != crash) return;
    CSmObject* model = CSmObject::findAux(CFreeFlyModel::s_handle);
    ASSERT_NE(model, nullptr);
    // Destroyed: its score has been awarded.
    static_cast<CGameObject*>(model->userData)->m_obFlags |= CGameObject::kScoreAwarded;
  });
  const uint32_t broke = FirstInState(seen, CEventFreeFlyAI::kWaitRespawn, crash);
  ASSERT_GT(broke, crash);
  EXPECT_LE(broke, crash + 3);
  EXPECT_EQ(seen[broke].sound, "EventPlaneBroke.wav");
  ASSERT_FALSE(seen[broke].lines.empty());
  EXPECT_EQ(seen[broke].lines[0], "strPlaneBroken");
  // The respawn comes back through the engine and starts the flight again.
  const uint32_t again = FirstInState(seen, CEventFreeFlyAI::kFlyingSetup, broke);
  ASSERT_GT(again, broke);
  const double seconds = double(again - broke) / rate;
  EXPECT_NEAR(seconds, 5.0, 0.05);
  EXPECT_EQ(seen[again].sound, "FreeFlyStart.wav");
}

// The slew camera (F9) leaves the aircraft flying on its own: looking
// around is not losing it, even where losing it disqualifies.
TEST_F(FreeFlight, LookingThroughTheSlewCameraIsNotABrokenAircraft) {
  preferences->Disqualifications = 1;
  input.script[150] = {"inpSetSlewMode"};
  input.script[400] = {"inpSetSlewMode"};
  bool slewed = false;
  auto seen = FlyAndWatch(500, [&](CGameEngine* e) {
    auto* player = static_cast<CPlayer*>(e->GetPlayer());
    if (player && e->GetTickCounter() > 160 && e->GetTickCounter() < 390)
      slewed = slewed || (player->GetObjectID() == 0 && player->GetObjectID(true) != 0);
  });
  EXPECT_TRUE(slewed) << "the slew key did not reach the player";
  const uint32_t flying = FirstInState(seen, CEventFreeFlyAI::kFlying);
  ASSERT_GT(flying, 0u);
  ASSERT_LT(flying, 150u);
  for (const auto& [tick, s] : seen) {
    if (tick < flying) continue;
    EXPECT_EQ(s.state, CEventFreeFlyAI::kFlying) << "tick " << tick;
    for (const std::string& line : s.lines) EXPECT_NE(line, "strPlaneBroken") << "tick " << tick;
  }
}

TEST_F(FreeFlight, ATapRespawnsAtOnce) {
  const int rate = 100;
  const uint32_t crash = 100;
  input.script[crash + 20] = {"sysAnyKey"};
  auto seen = FlyAndWatch(crash + 2 * rate, [&](CGameEngine* e) {
    if (e->GetTickCounter() != crash) return;
    CSmObject* model = CSmObject::findAux(CFreeFlyModel::s_handle);
    ASSERT_NE(model, nullptr);
    static_cast<CGameObject*>(model->userData)->m_obFlags |= CGameObject::kScoreAwarded;
  });
  const uint32_t again = FirstInState(seen, CEventFreeFlyAI::kFlyingSetup, crash);
  ASSERT_GT(again, crash);
  EXPECT_LE(again, crash + 25);
}

TEST_F(FreeFlight, WithoutAutoRespawnADestroyedAircraftLeavesTheRefereeSilent) {
  preferences->AutoRespawn = 0;
  const uint32_t crash = 100;
  auto seen = FlyAndWatch(crash + 800, [&](CGameEngine* e) {
    if (e->GetTickCounter() != crash) return;
    CSmObject* model = CSmObject::findAux(CFreeFlyModel::s_handle);
    ASSERT_NE(model, nullptr);
    static_cast<CGameObject*>(model->userData)->m_obFlags |= CGameObject::kScoreAwarded;
  });
  for (const auto& [tick, s] : seen) {
    if (tick > crash) {
      EXPECT_EQ(s.state, CEventFreeFlyAI::kFlying) << tick;
    }
  }
}

TEST_F(FreeFlight, AnEventClassThatIsNoRefereeFliesWithoutOne) {
  for (const char* name : {"CEventGlideAI", "CGameObject"}) {
    vtest::WriteText(roots.ro + "freefly.mis",
                     std::string("(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n"
                                 "(msnEnvironment (msnWinds \"Calm\"))\n(msnEventClassName \"") +
                         name + "\")\n");
    bool sawReferee = false;
    auto seen = FlyAndWatch(20, [&](CGameEngine* e) { sawReferee |= e->GetReferee() != nullptr; });
    EXPECT_FALSE(sawReferee) << name;
    for (const auto& [tick, s] : seen) EXPECT_TRUE(s.lines.empty()) << name << " tick " << tick;
  }
}

}  // namespace

namespace {

// The same field with a model that has a rigid body.
class FreeFlightWithBody : public FreeFlight {
 protected:
  const char* FieldDescription() const override {
    static std::string text;
    text = kField;
    const std::string from = "props (obClass \"CFreeFlyModel\" obProto \"CFreeFlyModel\")";
    text.replace(text.find(from), from.size(),
                 "props (obClass \"CFreeFlyModel\" obProto \"CFreeFlyModel\" phyLBS 2 phyBoxInertia 1 1 1)");
    return text.c_str();
  }
  static CInertia* Body() {
    CGameObject* model = CGameObject::FromHandle(CFreeFlyModel::s_handle);
    return model ? model->GetOwnInertia() : nullptr;
  }
  static size_t RadioLines(CGameEngine* e) {
    auto* overlays = dynamic_cast<COverlaySet*>(e->GetOverlaySet());
    return overlays && overlays->GetRadio() ? overlays->GetRadio()->GetLines().size() : 0;
  }
};

TEST_F(FreeFlightWithBody, FreezingTwiceKeepsTheFirstStateAndReleasingGivesTheSpeedBack) {
  bool checked = false;
  FlyAndWatch(300, [&](CGameEngine* e) {
    auto* referee = dynamic_cast<CEventAI*>(e->GetReferee());
    if (checked || !referee || referee->GetState() != CEventFreeFlyAI::kFlying) return;
    checked = true;
    CInertia* body = Body();
    ASSERT_NE(body, nullptr);
    const double v[3] = {0, 2.0, 0};  // 2 feet per tick
    body->SetVelocity(v);
    const size_t lines = RadioLines(e);
    referee->FreezePlayer();
    EXPECT_NE(body->GetFlags() & CInertia::kFrozen, 0u);
    EXPECT_EQ(RadioLines(e), lines + 1);
    const float saved = referee->GetSavedSpeed();
    EXPECT_NEAR(saved, 2.0 * 100 * 3600 / 5280, 1e-3);
    const double slower[3] = {0, 1.0, 0};
    body->SetVelocity(slower);
    referee->FreezePlayer();  // already frozen: nothing
    EXPECT_EQ(RadioLines(e), lines + 1);
    EXPECT_EQ(referee->GetSavedSpeed(), saved);
    referee->ReleasePlayer();
    EXPECT_EQ(body->GetFlags() & CInertia::kFrozen, 0u);
    EXPECT_EQ(RadioLines(e), lines + 2);
    double back[3];
    body->GetVelocity(back);
    EXPECT_NEAR(std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]), 2.0, 1e-3);
  });
  EXPECT_TRUE(checked);
}

TEST_F(FreeFlightWithBody, ThePauseAlarmFreezesLater) {
  uint32_t armed = 0, frozen = 0;
  FlyAndWatch(300, [&](CGameEngine* e) {
    auto* referee = dynamic_cast<CEventAI*>(e->GetReferee());
    if (!referee || referee->GetState() != CEventFreeFlyAI::kFlying || frozen) return;
    if (!armed) {
      armed = e->GetTickCounter();
      referee->ArmPauseAlarm();
      referee->ArmPauseAlarm();  // a pending alarm is not armed again
      EXPECT_TRUE(referee->IsPauseAlarmPending());
      return;
    }
    CInertia* body = Body();
    ASSERT_NE(body, nullptr);
    if (body->GetFlags() & CInertia::kFrozen) frozen = e->GetTickCounter();
  });
  ASSERT_GT(frozen, armed);
  EXPECT_NEAR(double(frozen - armed) / 100, 0.75, 0.02);
}

TEST_F(FreeFlightWithBody, ANewAnnouncementCutsThePrevious) {
  bool checked = false;
  FlyAndWatch(30, [&](CGameEngine* e) {
    auto* referee = dynamic_cast<CEventAI*>(e->GetReferee());
    if (checked || !referee || referee->GetState() != CEventFreeFlyAI::kFlying) return;
    checked = true;
    CSoundProcessor* sounds = CSoundProcessor::GetInstance();
    ASSERT_NE(sounds, nullptr);
    referee->PlayEventSound("First.wav");
    const int32_t first = referee->GetSoundHandle();
    referee->PlayEventSound("Second.wav");
    const int32_t second = referee->GetSoundHandle();
    EXPECT_NE(first, second);
    EXPECT_EQ(sounds->FindHandle(first), nullptr);
    CSoundHandle* h = sounds->FindHandle(second);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_soundName, SM_StrToID("Second.wav"));
    EXPECT_EQ(h->m_flags & (CSoundHandle::kPanDoppler | CSoundHandle::kDistanceLevel), 0);
  });
  EXPECT_TRUE(checked);
}

}  // namespace

namespace {

// The scripted input with the key names of a key file, read into the key
// map the PC input names its keys from (without the input's devices, whose
// joystick start-up keeps memory in the system's libraries): what the
// referee's prompts name.
class NamedKeysInput : public vtest::ScriptedInput {
 public:
  CInputMap keys;
  str* GetBindingName(str* out, long command) override {
    if (out) *out = keys.BindingName(static_cast<int32_t>(command));
    return out;
  }
};

// A free flight on the shipped string table and key file (or that key file
// less one line), with disqualifications on, as the program ships them.
class FreeFlightTexts : public FreeFlight {
 protected:
  void SetUp() override {
    FreeFlight::SetUp();
    preferences->Disqualifications = 1;
    std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/Strings.mpf", roots.ro + "Strings.mpf");
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
  void TearDown() override {
    manager->SetInput(&input);
    CStringTable::FreeGlobalTable();
    FreeFlight::TearDown();
  }

  // The key names come from the shipped keyboard.inp without the lines
  // that begin with `dropped` (none when empty).
  void UseKeyFile(const std::string& dropped) {
    std::ifstream in(std::string(VELTARO_SOURCE_DIR) + "/media/program/keyboard.inp");
    const std::string file = roots.top + "/keyboard.inp";
    std::ofstream out(file);
    std::string line;
    while (std::getline(in, line))
      if (dropped.empty() || line.rfind(dropped, 0) != 0) out << line << "\n";
    out.close();
    named.keys = CInputMap();  // Load adds to what the map holds
    named.keys.Load(file.c_str());
    ASSERT_FALSE(named.keys.BindingName(SM_StrToID("sysEndMission")).empty()) << "no key map read from " << file;
    manager->SetInput(&named);
  }

  NamedKeysInput named;
};

// What the pilot reads: the engine hint while no engine runs, the crash
// with its disqualification and the key that goes on, and the quit and
// restart lines, each key named as the key file binds it (or, with nothing
// bound, what to bind), and every sentence ending in one full stop. (A key
// file always binds the engine and the end keys: the input falls back on
// the shipped ones.)
TEST_F(FreeFlightTexts, ThePromptsNameTheBoundKeyAndEndInOneStop) {
  struct Case {
    const char* dropped;  // key-file lines left out
    std::vector<std::string> engineHint, crash, quitRestart;
  };
  const Case cases[] = {
      {"",
       {"Press \"E\" to start the engine."},
       {"The aircraft is broken.", "You are disqualified.", "Press \"Space\" to continue."},
       {"Press \"Esc\" to leave the field.", "Press \"Space\" to try again."}},
      {"sysAnyKey",
       {"Press \"E\" to start the engine."},
       {"The aircraft is broken.", "You are disqualified.",
        "Press a key bound to sysAnyKey in keyboard.inp to continue."},
       {"Press \"Esc\" to leave the field.", "Press a key bound to sysAnyKey in keyboard.inp to try again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key file without: ") + c.dropped);
    UseKeyFile(c.dropped);
    const int rate = 100;
    const uint32_t crash = 7 * rate;
    std::vector<std::string> quitRestart;
    auto seen = FlyAndWatch(crash + rate, [&](CGameEngine* e) {
      if (e->GetTickCounter() == crash) {
        CSmObject* model = CSmObject::findAux(CFreeFlyModel::s_handle);
        ASSERT_NE(model, nullptr);
        static_cast<CGameObject*>(model->userData)->m_obFlags |= CGameObject::kScoreAwarded;
      }
      // The limbo event's end, shown here once the crash has been read.
      if (quitRestart.empty() && e->GetTickCounter() >= crash + rate - 10)
        if (auto* referee = dynamic_cast<CEventAI*>(e->GetReferee())) {
          referee->ShowQuitRestartPrompt();
          if (auto* overlays = dynamic_cast<COverlaySet*>(e->GetOverlaySet()))
            for (const CInfoPanel::Line& line : overlays->GetInfoPanel()->GetLines())
              quitRestart.push_back(line.text.c_str());
        }
    });
    const uint32_t flying = FirstInState(seen, CEventFreeFlyAI::kFlying);
    ASSERT_GT(flying, 0u);
    const uint32_t hint = TickAfter(seen, flying, 6.0);
    ASSERT_GT(hint, 0u);
    EXPECT_EQ(seen[hint].lines, c.engineHint);
    const uint32_t broke = FirstInState(seen, CEventFreeFlyAI::kWaitRespawn, crash);
    ASSERT_GT(broke, crash);
    EXPECT_EQ(seen[broke].lines, c.crash);
    EXPECT_EQ(quitRestart, c.quitRestart);
    for (const auto& [tick, s] : seen)
      for (const std::string& line : s.lines) {
        EXPECT_EQ(line.find("\"\""), std::string::npos) << "an empty key name at tick " << tick << ": " << line;
        EXPECT_EQ(line.find(".."), std::string::npos) << "two stops at tick " << tick << ": " << line;
      }
  }
}

}  // namespace
