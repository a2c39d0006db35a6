// The shipped key bindings (media/program/keyboard.inp) through the PC
// input: each key a person flies with posts the command it must, with the
// sign that moves the model the way the key says, lets go on release, and
// keeps acting while held when it is a held control.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "input_fixture.h"
#include "platform/pcinput.h"

namespace {

uint32_t g_clock = 1000;
uint32_t Clock() { return g_clock; }
void Sleep(uint32_t ms) { g_clock += ms; }

struct Event {
  std::string command;
  std::vector<float> values;
};

// The events of a poll's list, in order; frees the list.
std::vector<Event> Events(CSmPropList* list) {
  std::vector<Event> out;
  if (!list) return out;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    Event e{SM_IDToStr(n->Name()), {}};
    if (n->Type() == SM_PROP_FLOAT) e.values.push_back(n->Value().f);
    if (n->Type() == SM_PROP_FLOATARRAY)
      e.values.assign(n->Value().array->floats(), n->Value().array->floats() + n->Value().array->count);
    out.push_back(e);
  }
  SM_DeletePropList(list);
  return out;
}

std::string Text(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) {
    out += (out.empty() ? "" : " ") + e.command;
    for (float v : e.values) out += " " + std::to_string(v);
  }
  return out;
}

enum Value {
  kNone,      // a bare command
  kNegative,  // the checked value is below 0
  kPositive,  // above 0
  kFull,      // exactly -1 or 1 with the sign of `want`
  kExact,     // exactly `want`
};

// The modifier held with a row's key: none, Shift or Ctrl.
enum Modifier { kPlain, kShifted, kCtrl };

struct Row {
  int modifier;  // a Modifier (false and true read as plain and Shift)
  const char* key;
  const char* command;
  Value value;
  int index;       // which value is checked
  float want;      // for kFull and kExact
  bool released;   // the release posts the command again with 0 first
  bool repeats;    // held, the press posts again at every poll (REPEAT)
};

// clang-format off
const Row kRows[] = {
    // The stick: left and forward are negative, as a joystick reports them.
    {false, "LeftArrow",  "inpStickXAnalog", kNegative, 0, 0, true, false},
    {false, "RightArrow", "inpStickXAnalog", kPositive, 0, 0, true, false},
    {false, "UpArrow",    "inpStickYAnalog", kNegative, 0, 0, true, false},
    {false, "DownArrow",  "inpStickYAnalog", kPositive, 0, 0, true, false},
    {true,  "LeftArrow",  "inpStickXAnalog", kFull, 0, -1, true, false},
    {true,  "RightArrow", "inpStickXAnalog", kFull, 0, 1,  true, false},
    {true,  "UpArrow",    "inpStickYAnalog", kFull, 0, -1, true, false},
    {true,  "DownArrow",  "inpStickYAnalog", kFull, 0, 1,  true, false},
    // Rudder and trims.
    {false, "Comma",        "inpRudderLeftDigital",       kNegative, 0, 0, false, false},
    {false, "Period",       "inpRudderRightDigital",      kPositive, 0, 0, false, false},
    {false, "Slash",        "inpRudderCenterDigital",     kNone, 0, 0, false, false},
    {false, "Home",         "inpElevatorTrimUpDigital",   kPositive, 0, 0, false, false},
    {false, "End",          "inpElevatorTrimDownDigital", kNegative, 0, 0, false, false},
    {false, "Insert",       "inpElevatorTrimReset",       kNone, 0, 0, false, false},
    {false, "Delete",       "inpAileronTrimDownDigital",  kNegative, 0, 0, false, false},
    {false, "PageDown",     "inpAileronTrimUpDigital",    kPositive, 0, 0, false, false},
    {false, "LeftBracket",  "inpRudderTrimLeftDigital",   kNegative, 0, 0, false, false},
    {false, "RightBracket", "inpRudderTrimRightDigital",  kPositive, 0, 0, false, false},
    // Throttle (the step, value 2, moves the way the command says; held, it
    // steps again at every poll) and engine.
    {false, "A", "inpThrottleUpDigital",   kPositive, 1, 0, false, true},
    {false, "Q", "inpThrottleUpDigital",   kPositive, 1, 0, false, true},
    {false, "Z", "inpThrottleDownDigital", kPositive, 1, 0, false, true},
    {false, "E", "inpToggleEngineState",   kExact, 0, 0, false, false},
    {true,  "E", "inpToggleEngineState",   kExact, 0, 0, false, false},
    // Brakes, gear, flaps.
    {false, "B", "inpToggleBrakes",   kExact, 0, 0, false, false},
    {false, "G", "inpSetGear",        kExact, 0, 0, false, false},
    {true,  "G", "inpSetGear",        kExact, 0, 1, false, false},
    {false, "F", "inpFlapsUpDigital",   kNone, 0, 0, false, false},
    {false, "V", "inpFlapsDownDigital", kNone, 0, 0, false, false},
    // The autopilot: on, and off again at the next tap.
    {false, "T", "inpToggleAutopilot", kNone, 0, 0, false, false},
    // Looking about: held while the key is down (1 on press, 0 on release,
    // nothing in between).
    {false, "Numpad4", "inpViewLeft",    kExact, 0, 1, true, false},
    {false, "Numpad6", "inpViewRight",   kExact, 0, 1, true, false},
    {false, "Numpad8", "inpViewForward", kExact, 0, 1, true, false},
    {false, "Numpad2", "inpViewAft",     kExact, 0, 1, true, false},
    {false, "Numpad9", "inpViewUp",      kExact, 0, 1, true, false},
    {false, "Numpad3", "inpViewDown",    kExact, 0, 1, true, false},
    {false, "NumpadAdd",      "inpViewZoomIn",  kExact, 0, 1, true, false},
    {false, "Equals",         "inpViewZoomIn",  kExact, 0, 1, true, false},
    {false, "NumpadSubtract", "inpViewZoomOut", kExact, 0, 1, true, false},
    {false, "Minus",          "inpViewZoomOut", kExact, 0, 1, true, false},
    {false, "Numpad5", "inpViewToggleAutoZoom", kNone, 0, 0, false, false},
    {false, "Numpad0", "inpViewCenter",         kNone, 0, 0, false, false},
    // Walk-around views and storing them.
    {false, "1", "inpViewWalkView", kExact, 0, 0, false, false},
    {false, "2", "inpViewWalkView", kExact, 0, 1, false, false},
    {false, "3", "inpViewWalkView", kExact, 0, 2, false, false},
    {false, "4", "inpViewWalkView", kExact, 0, 3, false, false},
    {true,  "1", "inpViewSaveWalkView", kExact, 0, 0, false, false},
    {true,  "4", "inpViewSaveWalkView", kExact, 0, 3, false, false},
    // Views, prompts and the flight.
    {false, "F1", "inpViewRCStation", kNone, 0, 0, false, false},
    {false, "F2", "inpViewChase",     kNone, 0, 0, false, false},
    {false, "F3", "inpViewCockpit",   kNone, 0, 0, false, false},
    {false, "F4", "inpViewTower",     kNone, 0, 0, false, false},
    {false, "F5", "inpViewExternal",  kNone, 0, 0, false, false},
    {false, "F6", "inpViewDropCam",   kNone, 0, 0, false, false},
    {false, "F7", "inpViewCam",       kNone, 0, 0, false, false},
    {false, "F8", "inpViewWeapon",    kNone, 0, 0, false, false},
    {false, "F9", "inpSetSlewMode",   kNone, 0, 0, false, false},
    {true,  "Numpad8", "inpSlewForward",  kNone, 0, 0, false, false},
    {true,  "Numpad2", "inpSlewBackward", kNone, 0, 0, false, false},
    {true,  "Numpad4", "inpSlewLeft",     kNone, 0, 0, false, false},
    {true,  "Numpad6", "inpSlewRight",    kNone, 0, 0, false, false},
    {true,  "Numpad9", "inpSlewUp",       kNone, 0, 0, false, false},
    {true,  "Numpad3", "inpSlewDown",     kNone, 0, 0, false, false},
    {true,  "Numpad5", "inpSlewStop",     kNone, 0, 0, false, false},
    {true,  "Numpad7",        "inpSlewToggleFog",       kNone, 0, 0, false, false},
    {true,  "NumpadMultiply", "inpSlewIncreaseFarClip", kNone, 0, 0, false, false},
    {true,  "NumpadDivide",   "inpSlewDecreaseFarClip", kNone, 0, 0, false, false},
    {true,  "Numpad0",        "inpSelectBombBays",      kNone, 0, 0, false, false},
    {true,  "NumpadDecimal",  "inpMasterWeaponsArm",    kNone, 0, 0, false, false},
    {true,  "NumpadEnter",    "inpCrewEject",           kNone, 0, 0, false, false},
    // Target stepping and the squadron leader's wing orders.
    {false, "Tab", "inpTargetNextHostile",     kNone, 0, 0, false, false},
    {true,  "Tab", "inpTargetPreviousHostile", kNone, 0, 0, false, false},
    {false, "N",   "inpTargetNearestHostile",  kNone, 0, 0, false, false},
    {true,  "N",   "inpTargetNextFriendly",    kNone, 0, 0, false, false},
    {kCtrl, "1",   "inpWingBreak",             kNone, 0, 0, false, false},
    {kCtrl, "2",   "inpWingForm",              kNone, 0, 0, false, false},
    {kCtrl, "3",   "inpWingEngage",            kNone, 0, 0, false, false},
    {kCtrl, "4",   "inpWingDisengage",         kNone, 0, 0, false, false},
    {kCtrl, "5",   "inpWingRTB",               kNone, 0, 0, false, false},
    {true,  "Numpad1",        "inpWeaponsRelease",      kNone, 0, 0, false, false},
    // Guns and stores: the triggers are held while the key is down (pulled
    // on press, let go on release, not pulled again in between).
    {false, "S",         "inpFireGuns",       kExact, 0, 1, true, false},
    {true,  "S",         "inpFireCannon",     kExact, 0, 1, true, false},
    {false, "Backspace", "inpFireMainWeapon", kExact, 0, 1, true, false},
    {false, "5", "inpSelectMainWeapMG",      kNone, 0, 0, false, false},
    {false, "6", "inpSelectMainWeapCannon",  kNone, 0, 0, false, false},
    {false, "7", "inpSelectMainWeapAllGuns", kNone, 0, 0, false, false},
    {false, "D", "inpSelectBombs",           kNone, 0, 0, false, false},
    {true,  "D", "inpSelectRockets",         kNone, 0, 0, false, false},
    {false, "C", "inpSelectBombBays",        kNone, 0, 0, false, false},
    {true,  "C", "inpToggleBombDoorsState",  kNone, 0, 0, false, false},
    {false, "X", "inpWeaponsRelease",        kNone, 0, 0, false, false},
    {true,  "X", "inpMasterWeaponsArm",      kNone, 0, 0, false, false},
    {false, "K", "inpSetRippleMode",         kNone, 0, 0, false, false},
    {true,  "K", "inpSetSingleFireMode",     kNone, 0, 0, false, false},
    // Panels and the cockpit's map.
    {false, "H",   "inpSetOverlayHUDState",       kNone, 0, 0, false, false},
    {true,  "H",   "inpSetOverlayHUDMode",        kNone, 0, 0, false, false},
    {false, "W",   "inpSetOverlayWeaponState",    kNone, 0, 0, false, false},
    {false, "O",   "inpSetOverlayObjState",       kNone, 0, 0, false, false},
    {false, "J",   "inpSetOverlayTgtState",       kNone, 0, 0, false, false},
    {true,  "J",   "inpToggleTgtMapRange",        kNone, 0, 0, false, false},
    {false, "U",   "inpSetOverlayTargetState",    kNone, 0, 0, false, false},
    {false, "L",   "inpSetOverlayVehicleIDState", kNone, 0, 0, false, false},
    {false, "Y",   "inpSetOverlayTimerState",     kNone, 0, 0, false, false},
    {false, "F10", "inpSetOverlayIDState",        kNone, 0, 0, false, false},
    {false, "F11", "inpSetOverlayPerfState",      kNone, 0, 0, false, false},
    {true,  "F11", "sysToggleTelemetry",          kNone, 0, 0, false, false},
    {false, "M",   "inpViewMap",                  kNone, 0, 0, false, false},
    {true,  "M",   "inpViewMapCurrentLocation",   kNone, 0, 0, false, false},
    {false, "Space",  "sysAnyKey",          kNone, 0, 0, false, false},
    {false, "Enter",  "sysAnyKey",          kNone, 0, 0, false, false},
    {false, "Escape", "sysEndMission",      kNone, 0, 0, false, false},
    {false, "P",      "sysPauseGame",       kNone, 0, 0, false, false},
    {false, "R",      "sysRespawnAircraft", kNone, 0, 0, false, false},
    {false, "F12",    "sysScreenCapture",   kNone, 0, 0, false, false},
    {false, "I",      "sysToggleInsetView1", kNone, 0, 0, false, false},
    // The console: the key left of 1 opens it.
    {false, "AccentGrave", "inpSetConsoleState", kExact, 0, 1, false, false},
    // The radio's chat line.
    {false, "Apostrophe", "inpSetRadioState", kExact, 0, 1, false, false},
};
// clang-format on

class ShippedBindings : public ::testing::Test {
 public:
  ScratchFolder scratch;
  std::string saved;
  dinput::ScriptedDevice device;
  CPCInput* input = nullptr;

  void SetUp() override {
    saved = PreferencesFileName().c_str();
    PreferencesFileName() = (scratch.path + "/prefs.ini").c_str();
    input = CPCInput::CreateInput();
    input->SetDevice(&device);
    input->SetClock(Clock, Sleep);
    ASSERT_EQ(input->Init(0, 0, VELTARO_SOURCE_DIR "/media/program/keyboard.inp"), 1);
    ASSERT_EQ(input->ReacquireInput(), 1);
  }
  void TearDown() override {
    CPCInput::DestroyInput(input);
    PreferencesFileName() = saved.c_str();
  }
  std::vector<Event> Poll() {
    g_clock += 50;
    return Events(input->Poll());
  }
};

TEST_F(ShippedBindings, EveryKeyPostsItsCommandWithItsSign) {
  constexpr uint8_t kShift = 42, kControl = 29;
  for (const Row& r : kRows) {
    const uint8_t modifier = r.modifier == kShifted ? kShift : r.modifier == kCtrl ? kControl : 0;
    const std::string name = std::string(r.modifier == kShifted ? "SHIFT " : r.modifier == kCtrl ? "CONTROL " : "") + r.key;
    const int32_t code = input->Map().CodeOfName(r.key);
    ASSERT_GT(code, 0) << name;
    if (modifier) device.Key(modifier, true);
    device.Key(static_cast<uint8_t>(code), true);
    const std::vector<Event> press = Poll();
    const std::vector<Event> held = Poll();
    device.Key(static_cast<uint8_t>(code), false);
    if (modifier) device.Key(modifier, false);
    const std::vector<Event> release = Poll();

    ASSERT_EQ(press.size(), 1u) << name << ": " << Text(press);
    EXPECT_EQ(press[0].command, r.command) << name;
    const std::vector<float>& v = press[0].values;
    if (r.value == kNone) {
      EXPECT_TRUE(v.empty()) << name << ": " << Text(press);
    } else {
      ASSERT_GT(v.size(), static_cast<size_t>(r.index)) << name << ": " << Text(press);
      const float x = v[static_cast<size_t>(r.index)];
      switch (r.value) {
        case kNegative: EXPECT_LT(x, 0.0f) << name; break;
        case kPositive: EXPECT_GT(x, 0.0f) << name; break;
        case kFull:
        case kExact: EXPECT_EQ(x, r.want) << name; break;
        case kNone: break;
      }
    }
    if (r.repeats) {
      EXPECT_EQ(Text(held), Text(press)) << name << " held";
    } else {
      EXPECT_EQ(Text(held), "") << name << " held";
    }
    if (r.released) {
      // A release also fires the modified release bindings (a key let go
      // after SHIFT still ends what it began, so S let go stops the cannon
      // as well as the guns): each one lets go, the key's own among them.
      ASSERT_FALSE(release.empty()) << name << " released";
      bool own = false;
      for (const Event& e : release) {
        own = own || e.command == r.command;
        ASSERT_FALSE(e.values.empty()) << name << " released";
        EXPECT_EQ(e.values[0], 0.0f) << name << " released: " << Text(release);
      }
      EXPECT_TRUE(own) << name << " released: " << Text(release);
    } else {
      // Nothing moves on release (the throttle's release steps by nothing).
      for (const Event& e : release)
        for (float x : e.values) EXPECT_EQ(x, 0.0f) << name << " released: " << Text(release);
    }
    EXPECT_EQ(Text(Poll()), "") << name << " after release";
  }
}

// What the engine turns at the end of a flight of the default trainer on
// demo.mis whose input is what the keys posted, one poll a tick (korvel-run
// flies 20 ticks a second, the input polls every 50 ms): the engine key
// tapped, then the key held for `held` polls (0: tapped within one poll).
double EngineRpmAfter(ShippedBindings& t, uint8_t key, int held) {
  std::ostringstream script;
  int tick = 0;
  auto poll = [&] {
    for (const Event& e : t.Poll()) {
      script << tick << " " << e.command;
      for (float v : e.values) script << " " << v;
      script << "\n";
    }
    ++tick;
  };
  for (int i = 0; i < 5; ++i) poll();
  t.device.Key(18, true);  // E
  t.device.Key(18, false);
  for (int i = 0; i < 35; ++i) poll();
  t.device.Key(key, true);
  if (held == 0) t.device.Key(key, false);
  for (int i = 0; i < held; ++i) poll();
  if (held > 0) t.device.Key(key, false);
  poll();
  const std::string dir = t.scratch.path;
  std::filesystem::create_directories(dir + "/rw");
  std::ofstream(dir + "/keys.txt") << script.str();
  const std::string command = std::string(VELTARO_BIN_DIR) + "/korvel-run --mission demo.mis --media " +
                              VELTARO_BIN_DIR + "/media --rw " + dir + "/rw --fixed --seed 7 --time-scale 50 " +
                              "--ticks 160 --power engine --input " + dir + "/keys.txt >" + dir + "/out.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out(dir + "/out.txt");
  std::string line, last;
  while (std::getline(out, line))
    if (line.rfind("power,", 0) == 0) last = line;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  EXPECT_FALSE(last.empty()) << command;
  // power,TICK,NAME,RPM,...
  size_t comma = 0;
  for (int i = 0; i < 3 && comma != std::string::npos; ++i) comma = last.find(',', comma + 1);
  return comma == std::string::npos ? 0.0 : std::atof(last.c_str() + comma + 1);
}

TEST_F(ShippedBindings, HoldingTheThrottleKeyOpensTheThrottleInFlight) {
  constexpr uint8_t kA = 30, kQ = 16;
  const double tapped = EngineRpmAfter(*this, kA, 0);
  const double heldASecond = EngineRpmAfter(*this, kA, 20);
  const double heldLonger = EngineRpmAfter(*this, kQ, 60);  // well past full throttle
  std::printf("engine rpm: A tapped %.0f, A held 1 s %.0f, Q held 3 s %.0f\n", tapped, heldASecond, heldLonger);
  EXPECT_GT(heldLonger, 10000.0);
  EXPECT_GT(heldASecond, 0.95 * heldLonger);  // a second of A is full throttle
  EXPECT_LT(tapped, 0.5 * heldLonger);        // a tap is one small step
}

TEST_F(ShippedBindings, PromptsNameTheKeys) {
  str name;
  for (const auto& [command, key] : {std::pair{"inpToggleEngineState", "E"}, std::pair{"sysEndMission", "Escape"},
                                     std::pair{"sysAnyKey", "Space"}}) {
    input->GetBindingName(&name, SM_StrToID(command));
    // The string table is not loaded here: the control's own name stands.
    EXPECT_STREQ(name.c_str(), key) << command;
  }
}

}  // namespace
