// The program veltaro started as a user starts it, on the test process's own X
// server, each time from a scratch folder of its own: a copy of the program
// (so that its settings file is written there), a media folder with the
// files the installation check wants, and a private home and runtime folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_sandbox.h"

namespace fs = std::filesystem;

namespace {

// The exit code of a flight of the command line that could not start.
constexpr int kFlightFailed = 104;

using vtest::ReadFileText;
using vtest::Shell;

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(box_.Make("program"));
    dir_ = box_.dir;
    fs::create_directories(dir_ + "/Media");
    std::ofstream(dir_ + "/Media/Strings.mpf")
        << "Morvane Property File\n(\n\ttblStrings ( langBlock ( langUS ( strProductTitle \"Veltaro Test\" "
           "strErrInsertCD \"Insert the disc\" ) ) )\n)\n";
    for (const char* name : {"ObjClasses", "Preload", "SoundInfo", "Whodunnit"}) {
      std::ofstream(dir_ + "/Media/" + name + ".mpf") << "Morvane Property File\n(\n)\n";
    }
  }

  pid_t Start(const std::vector<std::string>& args = {}) { return box_.Start(args); }
  int WaitFor(pid_t pid, int seconds) { return box_.WaitFor(pid, seconds); }
  bool Running(pid_t pid) { return box_.Running(pid); }
  static std::string WaitForWindow(const std::string& title) { return vtest::ProgramSandbox::WaitForWindow(title); }
  static void Press(const std::string& window, const std::string& key) { vtest::ProgramSandbox::Press(window, key); }
  static std::string ReadFile(const std::string& path) { return ReadFileText(path); }

  vtest::ProgramSandbox box_;
  std::string dir_;
};

TEST_F(ProgramTest, SecondInstanceEndsAtOnceWhileTheFirstRuns) {
  const pid_t first = Start();
  ASSERT_FALSE(WaitForWindow("Veltaro Test").empty()) << "the main window did not appear";

  const auto before = std::chrono::steady_clock::now();
  const pid_t second = box_.Start({}, {}, dir_ + "/second.err");
  EXPECT_EQ(WaitFor(second, 5), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_TRUE(Running(first));
  // The person who started it is told why nothing opened.
  EXPECT_NE(ReadFile(dir_ + "/second.err").find("the program is already running"), std::string::npos)
      << ReadFile(dir_ + "/second.err");

  // The request to end shuts the program down cleanly.
  kill(first, SIGTERM);
  EXPECT_EQ(WaitFor(first, 10), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/bin/veltaro.ini"));  // the settings, beside the program
  EXPECT_TRUE(fs::exists(dir_ + "/Media/data.txt"));   // the tunables, in the read-write root
}

TEST_F(ProgramTest, MainWindowHasTheGUISizeInAWindowAndCoversTheScreenOtherwise) {
  const struct {
    std::vector<std::string> args;
    std::string geometry;
  } cases[] = {{{"-w"}, "Geometry: 800x600"}, {{}, "Geometry: 1024x768"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    const pid_t program = Start(c.args);
    const std::string window = WaitForWindow("Veltaro Test");
    ASSERT_FALSE(window.empty());
    std::string geometry;
    for (int i = 0; i < 100; ++i) {
      geometry = Shell("xdotool getwindowgeometry " + window);
      if (geometry.find(c.geometry) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(geometry.find(c.geometry), std::string::npos) << geometry;
    kill(program, SIGTERM);
    EXPECT_EQ(WaitFor(program, 10), 0);
  }
}

TEST_F(ProgramTest, WithoutTheStringTableTheInstallationBoxShows) {
  fs::remove(dir_ + "/Media/Strings.mpf");
  const pid_t program = Start();
  const std::string box = WaitForWindow("Veltaro");
  ASSERT_FALSE(box.empty()) << "no message box";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shot = dir_ + "/installation_box.png";
  Shell("import -window " + box + " " + shot);
  ASSERT_TRUE(fs::exists(shot));
  // The box as it was looked at: the error icon, the text with its two
  // blanks, one OK button.
  const std::string differing = Shell("compare -metric AE -fuzz 10% " + shot + " " VELTARO_TEST_DATA
                                    "/frontend/installation_box.png null: 2>&1");
  EXPECT_LT(std::atol(differing.c_str()), 300) << "pixels differing: " << differing;
  Press(box, "Return");
  EXPECT_EQ(WaitFor(program, 10), 103);
}

// An empty settings file does not end the program with "Invalid
// installation": it is kept aside, a working one is made from the template
// beside the program, and a box names the file; the next start is quiet.
TEST_F(ProgramTest, AnEmptySettingsFileIsKeptAsideAndMadeFromTheTemplate) {
  fs::rename(dir_ + "/Media", dir_ + "/Data");  // only the template's roots find the data
  std::ofstream(dir_ + "/bin/veltaro.ini");
  const std::string templ = "[Paths]\nMedia=" + dir_ + "/Data/\n\n[Prefs]\nBeenRunBefore=1\n";
  std::ofstream(dir_ + "/bin/veltaro.ini.template") << templ;
  pid_t program = Start({"-msn", "demo.mis"});
  const std::string box = WaitForWindow("Veltaro");
  ASSERT_FALSE(box.empty()) << "no message box";
  Press(box, "Return");
  // No mission here: the start-up is what counts, the flight cannot start.
  EXPECT_EQ(WaitFor(program, 15), kFlightFailed);
  EXPECT_TRUE(fs::exists(dir_ + "/bin/veltaro.ini.damaged-1"));
  EXPECT_EQ(ReadFile(dir_ + "/bin/veltaro.ini.damaged-1"), "");
  const std::string settings = ReadFile(dir_ + "/bin/veltaro.ini");
  EXPECT_NE(settings.find("[Paths]\nMedia=" + dir_ + "/Data/\n"), std::string::npos) << settings;
  const std::string log = ReadFile(dir_ + "/Data/Error.log");
  // The box's text, in the short lines that fit the screen.
  EXPECT_NE(log.find("The settings file\n" + dir_ + "/bin/veltaro.ini\ncould not be used (it is empty)"),
            std::string::npos)
      << log;
  program = Start({"-msn", "demo.mis"});
  EXPECT_EQ(WaitFor(program, 15), kFlightFailed);  // no box waits for an answer
  EXPECT_FALSE(fs::exists(dir_ + "/bin/veltaro.ini.damaged-2"));
}

TEST_F(ProgramTest, MissingDataAsksForTheDiscUntilCancelled) {
  fs::remove(dir_ + "/Media/Preload.mpf");
  const pid_t program = Start();
  std::string box = WaitForWindow("Veltaro");
  ASSERT_FALSE(box.empty());
  Press(box, "Return");  // OK looks again and asks again
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Running(program));
  box = WaitForWindow("Veltaro");
  ASSERT_FALSE(box.empty());
  Press(box, "Escape");  // Cancel
  EXPECT_EQ(WaitFor(program, 10), 103);
  // Shut-down ran all the same.
  EXPECT_TRUE(fs::exists(dir_ + "/bin/veltaro.ini"));
}

TEST_F(ProgramTest, MissionOfTheCommandLineRunsWithoutTheGUIAndItsFailureIsTheExitCode) {
  // The folder holds no mission: the flight cannot start, and the program
  // ends with the code that says so.
  const pid_t program = Start({"-msn", "demo.mis"});
  EXPECT_EQ(WaitFor(program, 10), kFlightFailed);
  const std::string log = ReadFile(dir_ + "/Media/Error.log");
  EXPECT_NE(log.find("CGUIApp::LaunchSIM(): Deleting launcher"), std::string::npos) << log;
  EXPECT_EQ(log.find("showing last screen"), std::string::npos);
  // The system check passed through the display layer before the flight.
  EXPECT_NE(log.find("OS:\tLinux\tDx:\tDirectX 7 or better"), std::string::npos) << log;
}

TEST_F(ProgramTest, FlightSizeFromTheSettingsIsChecked) {
  std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nScreenWidth=-3\nScreenHeight=9000\n";
  const pid_t program = Start({"-msn", "demo.mis"});  // no mission here: the start-up is what counts
  EXPECT_EQ(WaitFor(program, 10), kFlightFailed);
  const std::string log = ReadFile(dir_ + "/Media/Error.log");
  EXPECT_NE(log.find("the setting ScreenWidth asks a flight width of -3; the width stays 640"), std::string::npos)
      << log;
  EXPECT_NE(log.find("the setting ScreenHeight asks a flight height of 9000; cut to 1280"), std::string::npos)
      << log;
}

TEST_F(ProgramTest, PathsComeFromTheSettingsAndTheCacheFollowsMedia) {
  fs::rename(dir_ + "/Media", dir_ + "/Data");
  std::ofstream(dir_ + "/bin/veltaro.ini") << "[Paths]\nMedia=Data/\n";
  const pid_t program = Start({"-msn", "demo.mis"});  // no mission here: the start-up is what counts
  EXPECT_EQ(WaitFor(program, 10), kFlightFailed);
  EXPECT_TRUE(fs::exists(dir_ + "/Data/Error.log"));
  EXPECT_TRUE(fs::exists(dir_ + "/Data/data.txt"));
}

// A Media setting that names no folder: the box and the standard error
// output name the setting, the settings file and the folder, and nothing
// is made there (a made folder would fail every later start the same way).
TEST_F(ProgramTest, AWrongMediaFolderIsNamedAndNotMade) {
  // (The disc's folder, CDMedia, would otherwise be the start folder's
  // Media, which holds the data here.)
  std::ofstream(dir_ + "/bin/veltaro.ini") << "[Paths]\nMedia=" << dir_ << "/Nowhere/\nCDMedia=" << dir_ << "/Nowhere/\n";
  const pid_t program = box_.Start({}, {}, dir_ + "/start.err");
  const std::string box = WaitForWindow("Veltaro");
  ASSERT_FALSE(box.empty()) << "no message box: " << ReadFile(dir_ + "/start.err");
  Press(box, "Return");
  EXPECT_EQ(WaitFor(program, 10), 103);
  EXPECT_FALSE(fs::exists(dir_ + "/Nowhere")) << "the missing data folder was made";
  const std::string said = ReadFile(dir_ + "/start.err");
  EXPECT_NE(said.find("The data folder " + dir_ + "/Nowhere/ does not exist (the setting Media of [Paths] in " + dir_ +
                      "/bin/veltaro.ini)"),
            std::string::npos)
      << said;
}

}  // namespace
