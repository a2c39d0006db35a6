// The program veltaro flying a mission from its command line under the test
// run's X server, from a scratch folder of its own: a copy of the program, a
// media folder with the installation's files, the fixture field and
// mission, and a flight record that ends the flight (the end of the mission
// asked at tick 5 and confirmed at once).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/smwrite/smdesc.h"

extern char** environ;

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the lines appear in the log in this order (the log ends its lines
// with CR LF).
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line + "\r\n", at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << line;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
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
    char tmpl[] = "/tmp/veltaro-launcher.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"/bin", "/Media", "/home", "/run"}) fs::create_directories(dir_ + sub);
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    fs::copy_file(VELTARO_BIN_DIR "/veltaro", dir_ + "/bin/veltaro");
    std::ofstream(dir_ + "/Media/Strings.mpf")
        << "Morvane Property File\n(\n\ttblStrings ( langBlock ( langUS ( strProductTitle \"Veltaro Test\" "
           "strSoftware \"Software: Test\" ) ) )\n)\n";
    for (const char* name : {"ObjClasses", "Preload", "SoundInfo", "Whodunnit"})
      std::ofstream(dir_ + "/Media/" + name + ".mpf") << "Morvane Property File\n(\n)\n";
    std::ofstream(dir_ + "/Media/demo.mis") << "(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n(msnEnvironment (msnWinds \"Calm\"))\n";
    std::ofstream(dir_ + "/Media/end.rec") << kRecord;
    smw::Writer writer;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(kField, &writer, &error)) << error;
    const std::vector<uint8_t> bytes = writer.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::ofstream(dir_ + "/Media/field.sm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the program copy with the arguments; answers its exit code, or -1
  // when it did not end within the time (it is killed then).
  int Run(const std::vector<std::string>& args, int seconds = 30) {
    std::vector<std::string> env{"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                                 "LD_LIBRARY_PATH=" VELTARO_BIN_DIR, std::string("DISPLAY=") + getenv("DISPLAY"),
                                 "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
    // Under the sanitizers the program keeps the run's options (the audio
    // and font libraries keep blocks until the end).
    if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{"veltaro"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const std::string errors = dir_ + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const std::string program = dir_ + "/bin/veltaro";
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    children_.push_back(pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string Log() { return ReadFile(dir_ + "/Media/Error.log"); }
  std::string Errors() { return ReadFile(dir_ + "/stderr.txt"); }

  std::string dir_;
  std::vector<pid_t> children_;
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
  EXPECT_EQ(Run({"-msn", "absent.mis", "-rend", "Software: Test"}), 0);
  const std::string why = "The flight could not start: the mission file \"absent.mis\" can't be found.";
  std::vector<std::string> lines = {"Message:         Mission file [absent.mis] can't be found"};
  for (size_t i = 0; i + 1 < kCleanup.size(); ++i) lines.push_back("Message:         " + kCleanup[i]);
  lines.push_back("Message:         CLauncher::Launch(): " + why);
  lines.push_back("Message:         CGUIApp::LaunchSIM(): Deleting launcher");
  EXPECT_TRUE(InOrder(Log(), lines)) << Log();
  // Without the GUI there is no box to answer: the reason goes to the
  // standard error output, in one line.
  EXPECT_NE(Errors().find("veltaro: " + why + "\n"), std::string::npos) << Errors();
}

TEST_F(LauncherProgram, AbsentPluginGivesTheCleanupAndNoFlight) {
  EXPECT_EQ(Run({"-msn", "demo.mis", "-rend", "OpenGL", "-play", "end.rec"}), 0);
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
