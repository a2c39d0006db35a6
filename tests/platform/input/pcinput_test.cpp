// The PC input through the scripted device: polling, modifiers, character
// mode, bounce, release and repeat bindings, the joystick's jitter filter, force feedback and
// the transmitter channels.
#include "platform/pcinput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "input_fixture.h"

namespace {

uint32_t g_now = 1000;
uint32_t FakeClock() { return g_now; }
void FakeSleep(uint32_t ms) { g_now += ms; }

const char kBindings[] =
    "[COMMANDS]\n"
    "cmdFire=Space\n"
    "cmdBounce=BOUNCE B\n"
    "cmdLetGo=KEYUP L\n"
    "cmdStep=REPEAT R : 5\n"
    "cmdHold=BOUNCE REPEAT T : 0\n"
    "cmdShiftUp=SHIFT KEYUP X\n"
    "cmdArrow=UpArrow\n"
    "cmdStickX=JoystickAxisX\n"
    "cmdThrottle=JoystickAxisZ\n"
    "cmdButton=JoystickButton1\n"
    "inpStickXAnalog=JoystickAxisRX\n"
    "cmdMouseX=MouseAxisX\n"
    "cmdClick=KEYUP MouseButton0\n";

class PCInput : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  dinput::ScriptedDevice device;
  CScriptedTarvexDriver driver;
  CPCInput* input = nullptr;
  std::string savedPrefs;

  void SetUp() override {
    savedPrefs = PreferencesFileName().c_str();
    PreferencesFileName() = (scratch.path + "/prefs.ini").c_str();
    g_now = 1000;
  }
  void TearDown() override {
    CPCInput::DestroyInput(input);
    PreferencesFileName() = savedPrefs.c_str();
  }
  void Start(const std::string& prefs = "") {
    if (!prefs.empty()) scratch.Write("prefs.ini", "[Prefs]\n" + prefs);
    input = CPCInput::CreateInput();
    ASSERT_NE(input, nullptr);
    input->SetDevice(&device);
    input->SetTarvexDriver(&driver);
    input->SetClock(FakeClock, FakeSleep);
    ASSERT_EQ(input->Init(0, 0, scratch.Write("keyboard.inp", kBindings).c_str()), 1);
    ASSERT_EQ(input->ReacquireInput(), 1);
  }
  std::string PollText() {
    g_now += 50;
    return EventText(input->Poll());
  }
  void CharMode(bool on) {
    CSmPropList* l = CSmPropList::Parse(on ? "(evCharMode 1)" : "(evCharMode 0)");
    input->HandleCommands(l);
    SM_DeletePropList(l);
  }
};

TEST_F(PCInput, KeyScripts) {
  Start();
  struct Step {
    bool charMode;
    std::vector<dinput::KeyEvent> keys;
    std::string events;
  } steps[] = {
      {false, {{57, true}, {57, false}}, "cmdFire"},
      {false, {{48, true}}, "(cmdBounce 1)"},
      {false, {{48, false}}, "(cmdBounce 0)"},
      {false, {{200, true}}, "cmdArrow"},
      // X released after SHIFT was released still fires the SHIFT release.
      {false, {{42, true}, {45, true}, {42, false}, {45, false}}, "cmdShiftUp"},
      {false, {{42, true}, {45, true}, {45, false}, {42, false}}, "cmdShiftUp"},  // once
      {true, {{42, true}, {2, true}, {2, false}, {42, false}}, "(inpChar 33)"},
      {true, {{30, true}}, "(inpChar 97)"},
      {true, {{54, true}, {30, true}, {54, false}}, "(inpChar 65)"},
      {true, {{57, true}}, "(inpChar 32)"},
      {true, {{28, true}}, "inpNewLine"},
      {true, {{59, true}}, ""},  // F1 types nothing
  };
  for (const Step& s : steps) {
    CharMode(s.charMode);
    for (const dinput::KeyEvent& k : s.keys) device.Key(k.code, k.down);
    EXPECT_EQ(PollText(), s.events) << s.events;
  }
}

// Each kind of binding, tapped within one poll and held over three polls:
// what each poll posts, from the press to the poll after the release.
TEST_F(PCInput, EachKindOfBindingFiresAsItsKindSaysHeldAndTapped) {
  Start();
  struct Case {
    const char* kind;
    uint8_t key;
    std::vector<std::string> tapped;  // the tap's poll, then the next one
    std::vector<std::string> held;    // press, held, held, release, after
  } cases[] = {
      {"plain", 57, {"cmdFire", ""}, {"cmdFire", "", "", "", ""}},
      // On press with 1, on release with 0, and nothing while held: a
      // toggle bound with BOUNCE toggles once a press.
      {"BOUNCE", 48, {"(cmdBounce 1) (cmdBounce 0)", ""}, {"(cmdBounce 1)", "", "", "(cmdBounce 0)", ""}},
      {"KEYUP", 38, {"cmdLetGo", ""}, {"", "", "", "cmdLetGo", ""}},
      {"REPEAT", 19, {"(cmdStep 5)", ""}, {"(cmdStep 5)", "(cmdStep 5)", "(cmdStep 5)", "", ""}},
      {"BOUNCE REPEAT", 20, {"(cmdHold 1 0) (cmdHold 0 0)", ""},
       {"(cmdHold 1 0)", "(cmdHold 1 0)", "(cmdHold 1 0)", "(cmdHold 0 0)", ""}},
  };
  for (const Case& c : cases) {
    device.Key(c.key, true);
    device.Key(c.key, false);
    std::vector<std::string> tapped;
    for (size_t i = 0; i < c.tapped.size(); ++i) tapped.push_back(PollText());
    EXPECT_EQ(tapped, c.tapped) << c.kind << " tapped";
    std::vector<std::string> held;
    device.Key(c.key, true);
    held.push_back(PollText());
    held.push_back(PollText());
    held.push_back(PollText());
    device.Key(c.key, false);
    held.push_back(PollText());
    held.push_back(PollText());
    EXPECT_EQ(held, c.held) << c.kind << " held";
  }
}

// While the pilot types, a held REPEAT key does not repeat.
TEST_F(PCInput, HeldRepeatKeysDoNotRepeatWhileTyping) {
  Start();
  device.Key(19, true);
  EXPECT_EQ(PollText(), "(cmdStep 5)");
  CharMode(true);
  EXPECT_EQ(PollText(), "");
  CharMode(false);
  EXPECT_EQ(PollText(), "(cmdStep 5)");
  device.Key(19, false);
  EXPECT_EQ(PollText(), "");
}

TEST_F(PCInput, MouseMovesAreAccumulatedAndClamped) {
  Start();
  struct Step {
    long dx;
    uint8_t button;
    std::string events;
  } steps[] = {
      {500, 0, "(cmdMouseX 0.5)"}, {4, 0, ""},  // 0.004: below the threshold
      {2, 0x80, "(cmdMouseX 0.506)"}, {900, 0, "(cmdMouseX 1) cmdClick"},
      {100, 0, ""},  // clamped at 1000
  };
  for (const Step& s : steps) {
    device.pendingMouse.dx = s.dx;
    device.pendingMouse.buttons[0] = s.button;
    EXPECT_EQ(PollText(), s.events) << s.dx;
  }
}

TEST_F(PCInput, PollsAtMostEveryFiftyMilliseconds) {
  Start();
  device.Key(57, true);
  EXPECT_EQ(PollText(), "cmdFire");
  device.Key(57, false);
  device.Key(57, true);
  g_now += 49;
  EXPECT_EQ(input->Poll(), nullptr);
  EXPECT_EQ(device.keys.size(), 2u);  // left unread
  EXPECT_EQ(PollText(), "cmdFire");
}

TEST_F(PCInput, NoEventsWithoutFocusOrAcquisition) {
  Start();
  device.Key(57, true);
  device.focused = false;
  EXPECT_EQ(PollText(), "");
  EXPECT_EQ(input->ReacquireInput(), 0);
  device.focused = true;
  input->UnacquireInput();
  EXPECT_EQ(PollText(), "");
  input->ReacquireInput();
  EXPECT_EQ(PollText(), "cmdFire");
}

TEST_F(PCInput, JoystickAxesCarryThePreviousReadingWithinTheJitter) {
  device.joystick = true;
  device.info.presence = 1 | 4;  // X and Z
  Start("JoyDeadZone=0\n");
  EXPECT_TRUE(input->IsJoystickInstalled());
  device.joy.axes[0] = 5000;
  device.joy.axes[2] = 2000;
  EXPECT_EQ(PollText(), "");  // the first read only stores the state
  device.joy.axes[0] = 5040;  // within 0.5 % of 10000
  EXPECT_EQ(PollText(), "(cmdStickX 0.5) (cmdThrottle -0.2)");
  device.joy.axes[0] = 6000;
  device.joy.buttons[0] = 0x80;
  EXPECT_EQ(PollText(), "(cmdStickX 0.6) (cmdThrottle -0.2) cmdButton");
}

TEST_F(PCInput, JoystickAxesHaveTheirDeadZoneAndSaturation) {
  // Defaults: a tenth of the travel dead for the stick, none for Z; a
  // sensitivity of 0.2 saturates the stick at 80 % of its travel.
  device.joystick = true;
  device.info.presence = 1 | 4;  // X and Z
  Start("JoySensitivity=0.2\n");
  device.joy.axes[0] = 900;
  device.joy.axes[2] = 900;
  EXPECT_EQ(PollText(), "");
  device.joy.axes[0] = 800;
  device.joy.axes[2] = -2000;
  EXPECT_EQ(PollText(), "(cmdStickX 0) (cmdThrottle 0.2)");
  device.joy.axes[0] = -4500;  // half-way between the dead zone and saturation
  EXPECT_EQ(PollText(), "(cmdStickX -0.5) (cmdThrottle 0.2)");
  device.joy.axes[0] = 9000;
  EXPECT_EQ(PollText(), "(cmdStickX 1) (cmdThrottle 0.2)");
}

TEST(ShapeAxis, DeadZoneSaturationAndTheLineBetween) {
  struct Case {
    long reading, deadZone, saturation, shaped;
  };
  const Case cases[] = {
      {5000, 0, 10000, 5000},     {500, 1000, 10000, 0},      {-1000, 1000, 10000, 0},
      {5500, 1000, 10000, 5000},  {-5500, 1000, 10000, -5000}, {8000, 0, 8000, 10000},
      {12000, 0, 10000, 12000},   {9999, 1000, 1000, 10000},   {-4500, 1000, 8000, -5000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShapeAxis(c.reading, 10000, c.deadZone, c.saturation), c.shaped)
        << c.reading << " " << c.deadZone << " " << c.saturation;
}

TEST_F(PCInput, ForceSpringChangesAreRateLimited) {
  device.joystick = true;
  device.info.force = true;
  Start();
  ASSERT_TRUE(input->ForceActive());
  device.effectLog.clear();
  input->SetForceX(1.0f);  // near centre: at most 200 per call
  input->SetForceX(1.0f);
  ASSERT_EQ(device.effectLog.size(), 2u);
  EXPECT_EQ(device.effectLog[0].strength, 100);  // 200 x gain 50 %
  EXPECT_EQ(device.effectLog[1].strength, 200);
  input->StartForceLoop1();
  input->StartForceLoop1();
  EXPECT_EQ(device.effectLog.back().strength, 2000);
  EXPECT_EQ(device.effectLog.back().period, 50000);
  input->StopForceLoop();
  EXPECT_EQ(device.stops, 1);
}

TEST_F(PCInput, FailedForceEffectsDropOnlyForceFeedback) {
  device.joystick = true;
  device.info.force = true;
  device.failEffects = true;
  Start();
  EXPECT_FALSE(input->ForceActive());
  input->SetForceX(1.0f);
  EXPECT_TRUE(device.effectLog.empty());
  device.Key(57, true);
  EXPECT_EQ(PollText(), "cmdFire");
  EXPECT_TRUE(input->IsJoystickInstalled());
}

TEST_F(PCInput, NoDeviceAtAllStillStarts) {
  device.keyboard = device.mouse = false;
  Start();
  EXPECT_FALSE(input->IsJoystickInstalled());
  EXPECT_EQ(PollText(), "");
}

TEST_F(PCInput, BindingNameOfACommand) {
  Start();
  str out("x");
  EXPECT_STREQ(input->GetBindingName(&out, SM_StrToID("cmdFire"))->c_str(), "Space");
}

// The transmitter's list "Tarvex.mpf" is read from the data: the file
// manager's read-only root, here the scratch folder (the program's working
// folder is elsewhere).
class Transmitter : public PCInput {
 protected:
  static constexpr const char* kListed =
      "Morvane Property File\n"
      "// presets and the interfaces' product identifiers\n"
      "( Controllers ( 'AETR 'TAER )\n"
      "  AETR ( Name \"Aileron Elevator Throttle Rudder\" Controls 1 2 3 4 6 7 5 0 )\n"
      "  GUIDs \"x\" \"{56781234-0000-0000-0000-504944564944}\" )\n";
  void SetUp() override {
    PCInput::SetUp();
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRORoot((scratch.path + "/").c_str()));
    device.joystick = true;
    device.info.productGuid = dinput::ProductGuid(0x1234, 0x5678);
    scratch.Write("Tarvex.mpf", kListed);
  }
  void TearDown() override {
    PCInput::TearDown();
    mfDestroyManager();
  }
};

TEST_F(Transmitter, CalibratesAndFilters) {
  driver.values[0] = 768;
  Start("UseDirectInput=0\nTarvexChannel0=1\nTarvexChannelExists=0\n");
  ASSERT_TRUE(input->IsTarvexDriver());
  EXPECT_TRUE(input->IsJoystickInstalled());
  EXPECT_TRUE(input->IsJoystickConnected());
  EXPECT_GE(g_now, 1050u);  // waited 50 ms before asking the driver
  EXPECT_EQ(driver.requests, 5);
  EXPECT_TRUE(input->GetTarvexChannelExists(0));
  EXPECT_FALSE(input->GetTarvexChannelExists(1));
  long mn = -1, mx = -1, ce = -1;
  input->GetTarvexCalibration(0, &mn, &mx, &ce);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 1024);
  EXPECT_EQ(ce, 512);
  EXPECT_EQ(PollText(), "(inpStickXAnalog 0.5)");
  EXPECT_EQ(input->GetTarvexCalibratedAxis(0), 768);
  driver.values[0] = 772;  // exactly the tight filter: nothing
  EXPECT_EQ(PollText(), "");
  driver.values[0] = 773;
  EXPECT_NE(PollText(), "");
  driver.values[0] = 0;
  EXPECT_EQ(PollText(), "(inpStickXAnalog -1)");
  EXPECT_EQ(input->GetTarvexCalibratedAxis(0), 0);
  input->ResetInput();
  EXPECT_EQ(input->GetTarvexAxis(0), 0);
  driver.values[0] = 0;
  EXPECT_EQ(PollText(), "(inpStickXAnalog -1)");  // reset resends
  input->SetTarvexAssignment(0, 10);
  input->SetTarvexAssignment(0, -1);
  EXPECT_EQ(input->GetTarvexAssignment(0), 1);
  input->SetTarvexAssignment(0, 0);
  driver.values[0] = 900;
  EXPECT_EQ(PollText(), "");
}

// Without the list, with a broken one or with the product not on it, the
// joystick is an ordinary one.
TEST_F(Transmitter, OnlyAListedProductIsTheTransmitter) {
  const struct Case {
    const char* text;  // nullptr: no file
    bool transmitter;
  } cases[] = {
      {nullptr, false},
      {"(GUIDs \"{56781234-0000-0000-0000-504944564944}\")\n", false},  // no header: not a property file
      {"Morvane Property File\n( GUIDs \"{56781234-0000-0000-0000-504944564944}\" \"y\" )\n", true},
      {"Morvane Property File\n( GUIDs \"{00000000-0000-0000-0000-000000000001}\" \"y\" )\n", false},
      {"Morvane Property File\n( GUIDs \"{56781234-0000\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    std::remove((scratch.path + "/Tarvex.mpf").c_str());
    if (c.text) scratch.Write("Tarvex.mpf", c.text);
    Start("UseDirectInput=0\n");
    EXPECT_EQ(input->IsTarvexDriver(), c.transmitter);
    EXPECT_TRUE(input->IsJoystickInstalled());
    CPCInput::DestroyInput(input);
  }
}

TEST_F(Transmitter, NeverStartsWithDirectInputOn) {
  Start("TarvexChannel0=1\n");
  EXPECT_FALSE(input->IsTarvexDriver());
  EXPECT_TRUE(input->IsJoystickInstalled());
}

TEST_F(Transmitter, SettingsAreWrittenBack) {
  Start("UseDirectInput=0\n");
  input->SetTarvexCalibration(3, 10, 900, 450);
  input->SetTarvexReverse(3, 1);
  CPCInput::DestroyInput(input);
  EXPECT_EQ(prefReadInt("TarvexCalibrationMax3", 0, "Prefs"), 900);
  EXPECT_EQ(prefReadInt("TarvexReverse3", 0, "Prefs"), 1);
}

TEST(TarvexCalibration, Table) {
  struct Case {
    long r, min, max, centre;
    bool reverse;
    float value;
  } cases[] = {
      {768, 0, 1024, 512, false, 0.5f}, {0, 0, 1024, 512, false, -1.0f}, {512, 0, 1024, 512, false, 0.0f},
      {2000, 0, 1024, 512, false, 1.0f}, {768, 0, 1024, 512, true, -0.5f}, {600, 0, 512, 512, false, 0.0f},
      {100, 512, 1024, 512, false, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(TarvexCalibrate(c.r, c.min, c.max, c.centre, c.reverse), c.value);
}

}  // namespace

namespace {

// A joystick unplugged during the run is noticed and closed (no more axis
// events); plugged in again, it is opened and read.
TEST_F(PCInput, AJoystickUnpluggedAndPluggedInAgainIsNoticed) {
  device.joystick = true;
  device.info.presence = 1;
  Start();
  EXPECT_EQ(input->IsJoystickConnected(), 1);
  PollText();  // the first read only stores the state
  device.joy.axes[0] = 5000;
  EXPECT_EQ(PollText(), "(cmdStickX 0.4444)");
  device.joystick = false;
  EXPECT_EQ(input->IsJoystickConnected(), 0);
  EXPECT_EQ(PollText(), "");
  device.joystick = true;
  EXPECT_EQ(input->IsJoystickConnected(), 1);
  PollText();
  device.joy.axes[0] = -5000;
  EXPECT_EQ(PollText(), "(cmdStickX -0.4444)");
}

}  // namespace

namespace {

// The control panel is the opened joystick's, shown with the dead zones and
// sensitivities in use; without a joystick there is none to show.
TEST_F(PCInput, TheControlPanelIsTheJoysticksWithItsCalibration) {
  device.joystick = true;
  device.info.presence = 1 | 2 | 32;
  Start("JoyDeadZone=0.2\nRudSensitivity=0.25\n");
  EXPECT_EQ(input->RunControlPanel(), 1);
  ASSERT_EQ(device.panels, 1);
  EXPECT_NEAR(device.panelCalibration.deadZone[0], 0.2f, 1e-4);
  EXPECT_NEAR(device.panelCalibration.deadZone[1], 0.2f, 1e-4);
  EXPECT_NEAR(device.panelCalibration.sensitivity[5], 0.25f, 1e-4);
  device.joystick = false;
  EXPECT_EQ(input->IsJoystickConnected(), 0);
  EXPECT_EQ(input->RunControlPanel(), 0);
  EXPECT_EQ(device.panels, 1);
}

}  // namespace
