// The program veltaro flying a mission from its command line under the test
// run's X server, from a scratch folder of its own: a copy of the program, a
// media folder with the installation's files, the fixture field and
// mission, and a flight record that ends the flight (the end of the mission
// asked at tick 5 and confirmed at once).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_sandbox.h"
#include "tests/support/scene_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject
)";

// A record's header: the mission, then the configuration's values (fixed
// steps at 20 ticks a second), and the one tick with input.
constexpr const char* kRecord =
    "demo.mis\n0.125000\n31680.000000\n1.000000\n640\n480\n8\n0.125000\n157,206,255\n21120.000000\n"
    "31680.000000\n1\n1\n1\n0\n0.350000\n0.650000\n0.000000,0.000000,0.000000\n20\n1\n0\n0\n1\n"
    "5, (sysEndMission inpNewLine)\n";

std::string ReadFile(const std::string& path) { return vtest::ReadFileText(path); }

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  return vtest::LinesInOrder(text, lines);
}

const std::vector<std::string> kCleanup = {
    "CLauncher::Cleanup(): Cleaning up renderer",  "CLauncher::Cleanup(): Cleaning up sound",
    "CLauncher::Cleanup(): Cleaning up network",   "CLauncher::Cleanup(): calling ReturnFromSIM",
    "CLauncher::Cleanup(): Destroying game engin", "CGUIApp::LaunchSIM(): Deleting launcher",
};

class LauncherProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(box_.Make("launcher"));
    dir_ = box_.dir;
    fs::create_directories(dir_ + "/Media");
    std::ofstream(dir_ + "/Media/Strings.mpf")
        << "Morvane Property File\n(\n\ttblStrings ( langBlock ( langUS ( strProductTitle \"Veltaro Test\" "
           "strSoftware \"Software: Test\" ) ) )\n)\n";
    for (const char* name : {"ObjClasses", "Preload", "SoundInfo", "Whodunnit"})
      std::ofstream(dir_ + "/Media/" + name + ".mpf") << "Morvane Property File\n(\n)\n";
    std::ofstream(dir_ + "/Media/demo.mis") << "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n(msnEnvironment (msnWinds \"Calm\"))\n"
                                            << "(msnPrimaryFlight (msnCount 1 msnAircraft \"plane.mpf\"))\n";
    std::ofstream(dir_ + "/Media/plane.mpf") << "Morvane Property File\n( Name \"Test plane\" )\n";
    std::ofstream(dir_ + "/Media/end.rec") << kRecord;
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(kField, dir_ + "/Media/field.sm", &error)) << error;
  }

  // Runs the program copy with the arguments; answers its exit code, or -1
  // when it did not end within the time (it is killed then). Under the
  // sanitizers the program keeps the run's options (the audio and font
  // libraries keep blocks until the end).
  int Run(const std::vector<std::string>& args, int seconds = 30) {
    const pid_t pid = box_.Start(args, {"LIBGL_ALWAYS_SOFTWARE=1"}, dir_ + "/stderr.txt");
    return box_.WaitFor(pid, seconds);
  }

  std::string Log() { return ReadFile(dir_ + "/Media/Error.log"); }
  std::string Errors() { return ReadFile(dir_ + "/stderr.txt"); }

  vtest::ProgramSandbox box_;
  std::string dir_;
};

TEST_F(LauncherProgram, MissionFliesWithoutTheGUIAndTheProgramEnds) {
  EXPECT_EQ(Run({"-msn", "demo.mis", "-rend", "Software: Test", "-play", "end.rec"}), 0);
  const std::string log = Log();
  std::vector<std::string> lines = {
      "Message:         CLauncher::Launch(): SetupNetwork()",
      "Message:         CLauncher::Launch(): SetupSound()",
      "Message:         CLauncher::Launch(): CGameEngineConstruct()",
      "Message:         CLauncher::Launch(): setup renderer",
      "Message:         CLauncher::SetupRenderer(): Constructing Software Renderer",
      "Message:         CLauncher::SetupRenderer(): NewContext",
      "Message:         CLauncher::Launch(): CGameEngine->RunGame()",
      "Message:         CGameEngine::RunGame(): CGameEngine->DoGameLoop()",
      "Message:         CLauncher::Launch(): Returned from CGameEngine->RunGame()",
  };
  for (const std::string& line : kCleanup) lines.push_back("Message:         " + line);
  EXPECT_TRUE(InOrder(log, lines)) << log;
  // The GUI showed no screen before or after the flight.
  EXPECT_EQ(log.find("showing last screen"), std::string::npos);
}

TEST_F(LauncherProgram, MissingMissionSaysWhyAndTheProgramEnds) {
  // The program says with its exit code that the flight did not start.
  EXPECT_EQ(Run({"-msn", "absent.mis", "-rend", "Software: Test"}), 104);
  const std::string why = "The flight could not start: the mission file \"absent.mis\" can't be found.";
  std::vector<std::string> lines;
  for (size_t i = 0; i + 1 < kCleanup.size(); ++i) lines.push_back("Message:         " + kCleanup[i]);
  lines.push_back("Message:         CLauncher::Launch(): " + why);
  lines.push_back("Message:         CGUIApp::LaunchSIM(): Deleting launcher");
  EXPECT_TRUE(InOrder(Log(), lines)) << Log();
  // Without the GUI there is no box to answer: the reason goes to the
  // standard error output, in one line.
  EXPECT_NE(Errors().find("veltaro: " + why + "\n"), std::string::npos) << Errors();
}

TEST_F(LauncherProgram, AbsentPluginGivesTheCleanupAndNoFlight) {
  EXPECT_EQ(Run({"-msn", "demo.mis", "-rend", "OpenGL", "-play", "end.rec"}), 104);
  const std::string log = Log();
  std::vector<std::string> lines = {
      "Message:         CLauncher::Launch(): setup renderer",
      "Message:         CLauncher::SetupRenderer(): Loading OpenGL Renderer",
      "Message:         CLauncher::Cleanup(): Cleaning up renderer",
      "Message:         OpenGL",
  };
  for (size_t i = 1; i < kCleanup.size(); ++i) lines.push_back("Message:         " + kCleanup[i]);
  EXPECT_TRUE(InOrder(log, lines)) << log;
  EXPECT_EQ(log.find("RunGame"), std::string::npos);
  EXPECT_NE(Errors().find("veltaro: The flight could not start: the renderer plug-in \""), std::string::npos)
      << Errors();
}

TEST_F(LauncherProgram, PluginBesideTheProgramFlies) {
  fs::copy_file(TEST_PLUGIN_WHOLE, dir_ + "/bin/plenmor.so");
  EXPECT_EQ(Run({"-msn", "demo.mis", "-rend", "OpenGL", "-play", "end.rec"}), 0);
  const std::string log = Log();
  std::vector<std::string> lines = {
      "Message:         CLauncher::SetupRenderer(): Loading OpenGL Renderer",
      "Message:         CLauncher::SetupRenderer(): Constructing OpenGL Renderer",
      "Message:         CLauncher::SetupRenderer(): NewContext",
      "Message:         CLauncher::Launch(): CGameEngine->RunGame()",
      "Message:         CGameEngine::RunGame(): CGameEngine->DoGameLoop()",
      "Message:         CLauncher::Launch(): Returned from CGameEngine->RunGame()",
      "Message:         CLauncher::Cleanup(): Cleaning up renderer",
      "Message:         OpenGL",
  };
  for (size_t i = 1; i < kCleanup.size(); ++i) lines.push_back("Message:         " + kCleanup[i]);
  EXPECT_TRUE(InOrder(log, lines)) << log;
}

TEST_F(LauncherProgram, OpenGLPluginBesideTheProgramRendersTheFlight) {
  fs::copy_file(VELTARO_BIN_DIR "/plenmor.so", dir_ + "/bin/plenmor.so");
  EXPECT_EQ(Run({"-msn", "demo.mis", "-rend", "OpenGL", "-play", "end.rec"}), 0);
  const std::string log = Log();
  std::vector<std::string> lines = {
      "Message:         CLauncher::SetupRenderer(): Constructing OpenGL Renderer",
      "Message:         CLauncher::SetupRenderer(): NewContext",
      "Message:         CGameEngine::RunGame(): CGameEngine->DoGameLoop()",
      "Message:         CLauncher::Cleanup(): Cleaning up renderer",
      "Message:         OpenGL",
  };
  for (size_t i = 1; i < kCleanup.size(); ++i) lines.push_back("Message:         " + kCleanup[i]);
  EXPECT_TRUE(InOrder(log, lines)) << log;
}

}  // namespace
