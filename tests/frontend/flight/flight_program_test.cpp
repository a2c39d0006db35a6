// A flight started from the front end's screen, as a user meets it, under the
// test process's own X server: the program on a copy of the default data, started
// from a scratch folder with the test hook on (Ctrl+F12 flies the mission of
// the launch options from the current screen), driven with xdotool keys and
// clicks and read back from the screen with ImageMagick.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_sandbox.h"

namespace fs = std::filesystem;

namespace {

using vtest::Shell;

std::string ReadFile(const std::string& path) { return vtest::ReadFileText(path); }

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  return vtest::LinesInOrder(text, lines);
}

class FlightFromTheFrontEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(box_.Make("flight"));
    dir_ = box_.dir;
    fs::copy_file(VELTARO_BIN_DIR "/plenmor.so", dir_ + "/bin/plenmor.so");
    fs::copy_file(VELTARO_SOURCE_DIR "/media/program/keyboard.inp", dir_ + "/bin/keyboard.inp");
    // The default data as the build copies it, without what earlier runs of
    // the program wrote into it.
    fs::copy(VELTARO_BIN_DIR "/media", dir_ + "/Media", fs::copy_options::recursive);
    for (const char* written : {"Error.log", "_temp.mis", "datalog.txt", "data.txt"}) fs::remove(dir_ + "/Media/" + written);
    // The roots are the folder "Media/" of the start folder.
    std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\n";
  }

  void TearDown() override {
    if (const char* keep = getenv("VELTARO_KEEP_SHOTS"); keep && !dir_.empty()) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        if (entry.path().extension() == ".png")
          fs::copy_file(entry.path(), fs::path(keep) / entry.path().filename(), fs::copy_options::overwrite_existing);
      }
    }
  }

  pid_t Start(const std::vector<std::string>& args) {
    return box_.Start(args, {"LIBGL_ALWAYS_SOFTWARE=1", "VELTARO_TEST_FLIGHT=1"});
  }

  // The exit code, or -1 when the program did not end within the time.
  int WaitFor(pid_t pid, int seconds) { return box_.WaitFor(pid, seconds); }

  std::string Geometry(const std::string& window) { return vtest::WindowGeometry(window); }

  std::string WaitForWindow(const std::string& size, const std::string& besides = "") {
    return vtest::WaitForProgramWindow(size, besides);
  }

  bool WaitForSize(const std::string& window, const std::string& size) {
    if (vtest::WaitForWindowSize(window, size)) return true;
    ADD_FAILURE() << "the window is " << Geometry(window) << ", not " << size;
    return false;
  }

  std::string Log() { return ReadFile(dir_ + "/Media/Error.log"); }

  bool WaitForLog(const std::string& text, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the log never said: " << text << "\n" << Log();
    return false;
  }

  // The window's picture, in the scratch folder.
  std::string Shot(const std::string& window, const std::string& name) {
    return vtest::WindowShot(window, dir_ + "/" + name + ".png");
  }

  long Differing(const std::string& a, const std::string& b) { return vtest::PictureDifference(a, b); }

  // The front end's screen as it settles: two pictures a moment apart alike.
  std::string SettledShot(const std::string& window, const std::string& name) {
    return vtest::SettledWindowShot(window, dir_ + "/" + name);
  }

  void Hold(const std::string& key) { vtest::HoldKey(key); }

  void Press(const std::string& window, const std::string& key) { vtest::PressKey(window, key); }

  void Click(const std::string& window, int x, int y) { vtest::ClickAt(window, x, y); }

  // The middle of the main menu's Quit button, as the data's layout places
  // it.
  void ClickQuit(const std::string& window) {
    const std::string layout = ReadFile(dir_ + "/Media/GUI/GUILayout.mpf");
    const size_t section = layout.find("GUIMainScreen");
    const size_t button = layout.find("btnQuit", section == std::string::npos ? 0 : section);
    const size_t location = layout.find("parmLocation", button == std::string::npos ? 0 : button);
    int x = 0, y = 0, w = 0, h = 0;
    const size_t open = layout.find('(', location == std::string::npos ? 0 : location);
    ASSERT_NE(open, std::string::npos);
    ASSERT_EQ(std::sscanf(layout.c_str() + open + 1, "%d %d %d %d", &x, &y, &w, &h), 4);
    Click(window, x + w / 2, y + h / 2);
  }

  vtest::ProgramSandbox box_;
  std::string dir_;
};

// The launcher's lines of a flight that ran, from the start to the screen
// it came back to.
const std::vector<std::string> kFlownLines = {
    "Message:         CLauncher::Launch(): CGameEngine->RunGame()",
    "Message:         CGameEngine::RunGame(): CGameEngine->DoGameLoop()",
    "Message:         End of the flight",
    "Message:         CLauncher::Launch(): Returned from CGameEngine->RunGame()",
    "Message:         CLauncher::Cleanup(): calling ReturnFromSIM",
    "Message:         CMainWnd::ReturnFromSIM(): uninit input",
    "Message:         CMainWnd::ReturnFromSIM(): activate",
    "Message:         CLauncher::Cleanup(): Destroying game engin",
    "Message:         CGUIApp::LaunchSIM(): Deleting launcher",
    "Message:         CGUIApp::LaunchSIM(): showing last screen",
};

TEST_F(FlightFromTheFrontEnd, FlightDrawsIntoTheWindowAndEscapeReturnsToTheScreen) {
  for (const char* renderer : {"Software: Test", "OpenGL renderer"}) {
    SCOPED_TRACE(renderer);
    fs::remove(dir_ + "/Media/Error.log");
    const pid_t program = Start({"-w", "-rend", renderer});
    const std::string window = WaitForWindow("800x600");
    ASSERT_FALSE(window.empty());
    const std::string name = renderer[0] == 'S' ? "software" : "opengl";
    const std::string menu = SettledShot(window, name + "_menu");

    Press(window, "ctrl+F12");
    ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
    // The flight has the window, in the flight's size (640 by 480 by
    // default), and its frames replace the menu's picture: the main window
    // paints nothing of its own, and the menu screen is gone.
    ASSERT_TRUE(WaitForSize(window, "640x480"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string flight = Shot(window, name + "_flight");
    Shell("convert " + menu + " -crop 640x480+0+0 +repage " + dir_ + "/" + name + "_menu_part.png");
    EXPECT_GT(Differing(flight, dir_ + "/" + name + "_menu_part.png"), 640 * 480 / 2);
    // The flight's input found the window with the keyboard focus.
    EXPECT_EQ(Log().find("CMainWnd::AcquireFlightInput(): the window lacks the focus"), std::string::npos);

    // Escape asks whether the flight ends; Return answers yes.
    Hold("Escape");
    ASSERT_TRUE(WaitForLog("Message:         End of the flight"));
    Hold("Return");
    ASSERT_TRUE(WaitForLog("CGUIApp::LaunchSIM(): showing last screen"));
    ASSERT_TRUE(WaitForSize(window, "800x600"));
    const std::string back = SettledShot(window, name + "_back");
    EXPECT_LT(Differing(back, menu), 400) << "the menu did not come back as it was";
    EXPECT_TRUE(InOrder(Log(), kFlownLines)) << Log();
    EXPECT_EQ(Log().find("The flight could not start"), std::string::npos);

    ClickQuit(window);
    EXPECT_EQ(WaitFor(program, 15), 0);
  }
}

TEST_F(FlightFromTheFrontEnd, FlightThatCannotStartSaysWhyAndReturns) {
  const pid_t program = Start({"-w", "-rend", "Software: Test", "-msn", "absent.mis", "-autostart", "off"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string menu = SettledShot(window, "failed_menu");
  Press(window, "ctrl+F12");
  ASSERT_TRUE(WaitForLog("CGUIApp::LaunchSIM(): showing last screen"));
  const std::string why = "The flight could not start: the mission file \"absent.mis\" can't be found.";
  EXPECT_TRUE(InOrder(Log(), {"Message:         CLauncher::Cleanup(): Destroying game engin",
                              "Message:         CLauncher::Launch(): " + why,
                              "Message:         CGUIApp::LaunchSIM(): showing last screen"}))
      << Log();
  // The front end's message box over the screen the flight was started from.
  const std::string box = WaitForWindow("", window);
  ASSERT_FALSE(box.empty()) << "no message box";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shot(box, "failed_box");  // looked at: the reason above an OK button
  Press(box, "Return");
  for (int i = 0; i < 100 && !Shell("xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null | grep -x " + box).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Shell("xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null | grep -x " + box).empty());
  EXPECT_EQ(Geometry(window), "800x600");
  EXPECT_LT(Differing(SettledShot(window, "failed_back"), menu), 400);
  ClickQuit(window);
  EXPECT_EQ(WaitFor(program, 15), 0);
}

}  // namespace
