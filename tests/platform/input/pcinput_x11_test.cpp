// Keys typed with xdotool on the X server arrive at the PC input of the
// flight window as the commands bound to them: held keys, taps far shorter
// than the poll interval, modifiers, and the keyboard focus going away.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "foundation/preferences.h"
#include "input_fixture.h"
#include "platform/pcinput.h"
#include "port/x11/x11.h"

// With a display present SDL's joystick start-up connects to the session
// bus, whose library keeps a buffer to the end of the process. That is not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// Each key with a command for its press and one for its release, and the
// modified presses with commands of their own.
const char kBindings[] =
    "[COMMANDS]\n"
    "kSpace=Space : 1|Space KEYUP : 0\n"
    "inpToggleEngineState=E : 1|E KEYUP : 0|SHIFT E : 2\n"
    "kA=A : 1|A KEYUP : 0|SHIFT A : 2|CONTROL A : 3|ALT A : 4\n"
    "kUp=UpArrow : 1|UpArrow KEYUP : 0\n"
    "kLeft=LeftArrow : 1|LeftArrow KEYUP : 0\n"
    "kAdd=NumpadAdd : 1|NumpadAdd KEYUP : 0\n"
    "kEnter=NumpadEnter : 1|NumpadEnter KEYUP : 0\n"
    "sysEndMission=Escape : 1|Escape KEYUP : 0\n"
    "kWheel=MouseAxisZ\n";

// A flight window on the test's display with the PC input on it.
class PCInputX11 : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string saved;
  uint32_t hwnd = 0;
  unsigned long xwindow = 0;
  CPCInput* input = nullptr;

  void SetUp() override {
    if (!std::getenv("DISPLAY") || !x11::OwnDisplay()) GTEST_SKIP() << "no X display";
    saved = PreferencesFileName().c_str();
    PreferencesFileName() = (scratch.path + "/prefs.ini").c_str();
    hwnd = x11::CreateTestWindow(64, 64);
    ASSERT_NE(hwnd, 0u);
    Display* dpy = nullptr;
    ASSERT_TRUE(x11::GetXWindow(hwnd, &dpy, &xwindow));
    Focus(xwindow);
    input = CPCInput::CreateInput();
    ASSERT_EQ(input->Init(0, hwnd, scratch.Write("keyboard.inp", kBindings).c_str()), 1);
    ASSERT_EQ(input->ReacquireInput(), 1);
    SleepMs(60);
    EventText(input->Poll());  // the keys as they were
  }
  void TearDown() override {
    if (input) CPCInput::DestroyInput(input);
    if (hwnd) x11::DestroyWindow(hwnd);
    if (!saved.empty()) PreferencesFileName() = saved.c_str();
  }
  static void Focus(unsigned long window) {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + std::to_string(window)).c_str()), 0);
  }
  // Polls as a flight does (the input answers at most every 50 ms) while
  // xdotool runs the command, then a little longer; all the events in order.
  std::string PollDuring(const std::string& command) {
    std::atomic<bool> done{false};
    int status = -1;
    std::thread typist([&] {
      status = std::system(command.c_str());
      done = true;
    });
    std::string all;
    auto take = [&] {
      std::string events = EventText(input->Poll());
      if (!events.empty()) all += (all.empty() ? "" : " ") + events;
    };
    while (!done) {
      take();
      SleepMs(10);
    }
    typist.join();
    for (int i = 0; i < 10; ++i) {
      take();
      SleepMs(20);
    }
    EXPECT_EQ(status, 0) << command;
    return all;
  }
};

TEST_F(PCInputX11, EveryQuickTapArrivesInOrderWithItsModifier) {
  // xdotool presses and releases each key within a few milliseconds (its
  // default 12 ms between events), five keys a second: most taps fall
  // between two polls.
  struct Tap {
    const char* key;
    const char* events;
  } taps[] = {
      {"space", "(kSpace 1) (kSpace 0)"},
      {"e", "(inpToggleEngineState 1) (inpToggleEngineState 0)"},
      {"E", "(inpToggleEngineState 2) (inpToggleEngineState 0)"},  // SHIFT with e
      {"a", "(kA 1) (kA 0)"},
      {"shift+a", "(kA 2) (kA 0)"},
      {"ctrl+a", "(kA 3) (kA 0)"},
      {"alt+a", "(kA 4) (kA 0)"},
      {"space", "(kSpace 1) (kSpace 0)"},
      {"Up", "(kUp 1) (kUp 0)"},
      {"KP_Add", "(kAdd 1) (kAdd 0)"},
      {"KP_Enter", "(kEnter 1) (kEnter 0)"},
      {"Escape", "(sysEndMission 1) (sysEndMission 0)"},
  };
  std::string command = "xdotool", expected;
  for (const Tap& t : taps) {
    command += std::string(" key ") + t.key + " sleep 0.2";
    expected += (expected.empty() ? "" : " ") + std::string(t.events);
  }
  EXPECT_EQ(PollDuring(command), expected);
}

TEST_F(PCInputX11, HeldKeysAndKeysLetGoBetweenPolls) {
  struct Step {
    const char* command;
    const char* events;
  } steps[] = {
      {"xdotool keydown space", "(kSpace 1)"},
      {"xdotool keyup space", "(kSpace 0)"},
      {"xdotool keydown Up", "(kUp 1)"},
      {"xdotool keyup Up", "(kUp 0)"},
      // SHIFT down and up again before A is let go: A's press is SHIFT's.
      {"xdotool keydown shift keydown a keyup shift keyup a", "(kA 2) (kA 0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(PollDuring(s.command), s.events) << s.command;
}

TEST_F(PCInputX11, KeysHeldWhenTheFocusGoesAreLetGoAndKeysTypedElsewhereAreNot) {
  EXPECT_EQ(PollDuring("xdotool keydown Left"), "(kLeft 1)");
  const uint32_t other = x11::CreateTestWindow(32, 32);
  ASSERT_NE(other, 0u);
  Display* dpy = nullptr;
  unsigned long otherWindow = 0;
  ASSERT_TRUE(x11::GetXWindow(other, &dpy, &otherWindow));
  Focus(otherWindow);
  EXPECT_EQ(PollDuring("xdotool key space keyup Left"), "");  // not our window's
  Focus(xwindow);
  EXPECT_EQ(PollDuring("xdotool key Up"), "(kLeft 0) (kUp 1) (kUp 0)");
  x11::DestroyWindow(other);
}

}  // namespace

namespace {

// The mouse wheel over the window (X buttons 4 and 5): each notch adds or
// takes 120 of the 1000 the wheel axis counts to, and the axis posts where
// it stands.
TEST_F(PCInputX11, TheMouseWheelOverTheWindowMovesTheWheelAxis) {
  const std::string over = "xdotool mousemove --window " + std::to_string(xwindow) + " 20 20";
  ASSERT_EQ(std::system(over.c_str()), 0);
  EventText(input->Poll());
  EXPECT_EQ(PollDuring("xdotool click 4"), "(kWheel 0.12)");
  const std::string back = PollDuring("xdotool click 5 sleep 0.1 click 5 sleep 0.1 click 5");
  EXPECT_EQ(back, "(kWheel 0) (kWheel -0.12) (kWheel -0.24)");
  // Elsewhere on the screen the wheel is not ours.
  ASSERT_EQ(std::system("xdotool mousemove 600 600"), 0);
  EXPECT_EQ(PollDuring("xdotool click 4"), "");
}

}  // namespace
