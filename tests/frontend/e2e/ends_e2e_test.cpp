// How the program ends, on the default data: a first run leads through the
// options to a flight, the window manager's close ends the program cleanly
// at any moment, a close or SIGTERM while a box is shown ends it at once,
// and a flight of the command line that cannot start says why and ends with
// a code that says so.
#include <chrono>

#include "e2e_env.h"

namespace e2e {
namespace {

const std::string kFlightLoop = "CGameEngine::RunGame(): CGameEngine->DoGameLoop()";

class ProgramEnds : public ProgramTest {
 protected:
  // A settings file as a first run finds it: no BeenRunBefore.
  void MakeFirstRun() { std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::trunc) << "[Prefs]\nInputMap=keyboard.inp\n"; }

  pid_t StartProgram() { return Start({"-w", "-rend", "Software: Test"}, {}, dir_ + "/stderr.txt"); }

  // Waits for the end; the exit code (-1: not within the time, or a
  // signal), and the seconds it took from now in `took`.
  int WaitForEnd(pid_t program, int seconds, double* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const int code = box_.WaitFor(program, seconds);
    if (took) *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code;
  }

  std::string Errors() const { return vtest::ReadFileText(dir_ + "/stderr.txt"); }
  std::string Settings() const { return vtest::ReadFileText(dir_ + "/bin/veltaro.ini"); }

  // The main menu's Free Flight, then Fly!: true once the flight's loop runs.
  bool FlyFromTheMenu(const std::string& window) {
    Click(window, kFreeFlyX, kFreeFlyY);
    SettledShot(window, "freefly");
    Click(window, kFlyX, kFlyY);
    return WaitForLog(kFlightLoop, 30);
  }

  // Ends clean: code 0, the settings saved, no fatal error of the display.
  void ExpectCleanEnd(pid_t program, double limit) {
    double took = 0;
    EXPECT_EQ(WaitForEnd(program, 20, &took), 0) << Errors();
    EXPECT_LT(took, limit);
    EXPECT_EQ(Errors().find("X Fatal error"), std::string::npos) << Errors();
    EXPECT_NE(Settings().find("BeenRunBefore=1"), std::string::npos) << Settings();
  }
};

TEST_F(ProgramEnds, FirstRunLeadsThroughTheOptionsToAFlightAndTheWindowsCloseEndsIt) {
  MakeFirstRun();
  const pid_t program = StartProgram();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string welcome = WaitForWindow("", window);
  ASSERT_FALSE(welcome.empty()) << "no welcome box";
  Press(welcome, "Return");
  SettledShot(window, "first_options");  // looked at: the tab book, Cancel, Save and Quit
  // Cancel goes back to the main menu, now with its buttons.
  ClickButton(window, "GUIOptionScreen", "btnCancel");
  SettledShot(window, "first_menu");
  // The menu's Options again; Escape goes back too.
  ClickButton(window, "GUIMainScreen", "btnOptions");
  SettledShot(window, "options_again");
  Press(window, "Escape");
  SettledShot(window, "menu_after_escape");
  // Free Flight's Options; Cancel goes back to Free Flight, whose Fly!
  // flies. (Save would start the program again: the command line's
  // renderer is none that the display page offers.)
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "freefly");
  ClickButton(window, "GUIFreeFlyScreen", "btnOptions");
  SettledShot(window, "freefly_options");
  ClickButton(window, "GUIOptionScreen", "btnCancel");
  SettledShot(window, "freefly_back");
  Click(window, kFlyX, kFlyY);
  ASSERT_TRUE(WaitForLog(kFlightLoop, 30)) << "no flight after the first run's screens";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(WindowManagerClose(window));
  ExpectCleanEnd(program, 5.0);
}

TEST_F(ProgramEnds, WindowManagersCloseAtAnyMomentEndsCleanly) {
  // In the menu, on the free-flight screen, while the flight loads and
  // while it flies.
  const struct {
    const char* where;
    bool fly;
    int afterMs;
  } moments[] = {{"menu", false, 300},    {"loading", true, 0},    {"loading", true, 150},
                 {"loading", true, 500},  {"flight", true, 1200}, {"flight", true, 3000}};
  for (const auto& m : moments) {
    SCOPED_TRACE(std::string(m.where) + " +" + std::to_string(m.afterMs) + " ms");
    fs::remove(dir_ + "/Media/Error.log");
    const pid_t program = StartProgram();
    const std::string window = WaitForWindow("800x600");
    ASSERT_FALSE(window.empty());
    SettledShot(window, "menu");
    if (m.fly) {
      Click(window, kFreeFlyX, kFreeFlyY);
      SettledShot(window, "freefly");
      Click(window, kFlyX, kFlyY);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m.afterMs));
    ASSERT_TRUE(WindowManagerClose(window));
    ExpectCleanEnd(program, 5.0);
  }
}

// A box and the request that ends the program while it shows.
struct BoxCase {
  const char* name;
  const char* box;      // "welcome", "endflight" or "pause"
  bool signal;          // SIGTERM instead of the window's close
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class ProgramEndsDuringABox : public ProgramEnds, public testing::WithParamInterface<BoxCase> {};

TEST_P(ProgramEndsDuringABox, AtOnce) {
  const BoxCase c = GetParam();
  const std::string box = c.box;
  if (box == "welcome") MakeFirstRun();
  const pid_t program = StartProgram();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  if (box == "welcome") {
    ASSERT_FALSE(WaitForWindow("", window).empty()) << "no welcome box";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the box's modal loop runs
  } else {
    ASSERT_TRUE(FlyFromTheMenu(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (box == "endflight") {
      Hold("Escape");
      ASSERT_TRUE(WaitForLog("Message:         End of the flight"));
    } else {
      Hold("p");
      ASSERT_TRUE(WaitForLog("Message:         Paused"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (c.signal)
    kill(program, SIGTERM);
  else
    ASSERT_TRUE(WindowManagerClose(window));
  // About 0.2 s on an idle machine; the margin is for a loaded one. A box
  // that ignores the request keeps the program until it is killed.
  ExpectCleanEnd(program, 6.0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ProgramEndsDuringABox,
                         testing::Values(BoxCase{"WelcomeClosed", "welcome", false},
                                         BoxCase{"WelcomeSigterm", "welcome", true},
                                         BoxCase{"EndFlightClosed", "endflight", false},
                                         BoxCase{"EndFlightSigterm", "endflight", true},
                                         BoxCase{"PauseClosed", "pause", false},
                                         BoxCase{"PauseSigterm", "pause", true}),
                         [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramEnds, DamagedMissionOfTheCommandLineSaysWhyInOneLineAndEndsWith104) {
  const std::string demo = vtest::ReadFileText(dir_ + "/Media/demo.mis");
  ASSERT_GT(demo.size(), 400u);
  std::ofstream(dir_ + "/Media/cut.mis") << demo.substr(0, 400);
  std::ofstream(dir_ + "/Media/empty.mis");
  std::ofstream(dir_ + "/Media/garbage.mis") << "\x7f\x45\x4c\x46 (((( not a mission";
  std::string sceneless = demo;
  const size_t scene = sceneless.find("msnSMFileName");
  ASSERT_NE(scene, std::string::npos);
  sceneless.erase(scene, sceneless.find('\n', scene) - scene);
  std::ofstream(dir_ + "/Media/sceneless.mis") << sceneless;
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"absent.mis", "the mission file \"absent.mis\" can't be found"},
      {"empty.mis", "the mission file \"empty.mis\" is not a mission (it holds no mission entries)"},
      {"garbage.mis", "the mission file \"garbage.mis\" is not a mission (it holds no mission entries)"},
      {"sceneless.mis", "the mission \"sceneless.mis\" names no field (msnSMFileName)"},
      {"cut.mis", "the mission \"cut.mis\" gives the pilot no aircraft (msnAircraft)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const pid_t program = Start({"-msn", c.file, "-rend", "Software: Test"}, {}, dir_ + "/stderr.txt");
    EXPECT_EQ(WaitForEnd(program, 30), 104);
    const std::string errors = Errors();
    EXPECT_EQ(errors, std::string("veltaro: The flight could not start: ") + c.why + ".\n");
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST_F(ProgramEnds, EventWithoutItsRefereeSaysSoBeforeItFliesAsAFreeFlight) {
  const pid_t program = StartProgram();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  Click(window, kFreeFlyX, kFreeFlyY);
  SettledShot(window, "freefly");
  Click(window, kEventTabX, kTabY);
  // Free Flight, Limbo, then Touch and go: the third event of the list.
  WheelDown(window, kComboX, kComboY);
  WheelDown(window, kComboX, kComboY);
  const std::string page = SettledShot(window, "touch_and_go");  // looked at: the note under the description
  // Below its controls the page shows the tab book's darkened art, not the
  // toolkit's light grey.
  EXPECT_LT(CountPixels(page, "440x120+40+400", "r>0.7&&g>0.7&&b>0.65"), 100);
  Click(window, kFlyX, kFlyY);
  const std::string box = WaitForWindow("", window);
  ASSERT_FALSE(box.empty()) << "no word that the event has no referee";
  SettledShot(box, "no_referee_box");
  EXPECT_EQ(Log().find(kFlightLoop), std::string::npos) << "the flight started before the box was answered";
  Press(box, "Return");
  ASSERT_TRUE(WaitForLog(kFlightLoop, 30));
  EXPECT_NE(vtest::ReadFileText(dir_ + "/Media/_temp.mis").find("msnEvent \"CEventTouchAndGoAI\""), std::string::npos);
  ASSERT_TRUE(WindowManagerClose(window));
  ExpectCleanEnd(program, 5.0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST_F(ProgramEnds, WithoutASoundDeviceTheFlightSaysItIsSilentAndTheTerminalStaysQuiet) {
  // A sound library that finds no card (whatever the machine has).
  const pid_t program = Start({"-w", "-rend", "Software: Test"}, {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=veltaro_no_card"},
                              dir_ + "/stderr.txt");
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(FlyFromTheMenu(window));
  EXPECT_TRUE(WaitForLog("Message:         No sound device: this flight is silent.", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shot = Shot(window, "silent_flight");  // looked at: the line near the bottom
  EXPECT_GE(CountPixels(shot, "300x20+170+428", "r>0.6&&g<0.3&&b<0.3"), 100) << "no line on the screen";
  ASSERT_TRUE(WindowManagerClose(window));
  ExpectCleanEnd(program, 5.0);
  EXPECT_EQ(Errors().find("ALSA"), std::string::npos) << Errors();
}

}  // namespace
}  // namespace e2e
