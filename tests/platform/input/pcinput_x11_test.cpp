// Keys typed with xdotool on the X server arrive at the PC input of the
// flight window as the commands bound to them.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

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

TEST(PCInputX11, XdotoolKeysArriveAsBoundCommands) {
  if (!std::getenv("DISPLAY") || !x11::OwnDisplay()) GTEST_SKIP() << "no X display";
  ScratchFolder scratch;
  std::string saved = PreferencesFileName().c_str();
  PreferencesFileName() = (scratch.path + "/prefs.ini").c_str();
  uint32_t hwnd = x11::CreateTestWindow(64, 64);
  ASSERT_NE(hwnd, 0u);
  CPCInput* input = CPCInput::CreateInput();
  std::string file = scratch.Write("keyboard.inp", "[COMMANDS]\ncmdFire=Space\ncmdUp=KEYUP Space\ncmdArrow=UpArrow\n");
  ASSERT_EQ(input->Init(0, hwnd, file.c_str()), 1);
  ASSERT_EQ(input->ReacquireInput(), 1);
  SleepMs(60);
  EventText(input->Poll());  // the key state as it was

  struct Step {
    const char* command;
    std::string events;
  } steps[] = {
      {"xdotool keydown space", "cmdFire"},
      {"xdotool keyup space", "cmdUp"},
      {"xdotool keydown Up", "cmdArrow"},
      {"xdotool keyup Up", ""},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(std::system(s.command), 0) << s.command;
    SleepMs(80);
    EXPECT_EQ(EventText(input->Poll()), s.events) << s.command;
  }
  CPCInput::DestroyInput(input);
  x11::DestroyWindow(hwnd);
  PreferencesFileName() = saved.c_str();
}

}  // namespace
