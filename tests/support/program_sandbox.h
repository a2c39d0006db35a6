// The program veltaro run as a user runs it, on the test process's own X server,
// from a scratch folder of its own: a copy of the program in bin/ (so its
// settings file is written there) and a private home and runtime folder.
// The tests put their media beside it and drive the windows with xdotool
// and ImageMagick.
#pragma once

#include "tests/support/window_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vtest {

// The standard output of a shell command.

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the lines appear in the log in this order (the log ends its lines
// with CR LF).
inline ::testing::AssertionResult LinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line + "\r\n", at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << line;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

class ProgramSandbox {
 public:
  ProgramSandbox() = default;
  ProgramSandbox(const ProgramSandbox&) = delete;
  ProgramSandbox& operator=(const ProgramSandbox&) = delete;
  // Kills what still runs and removes the folder.
  ~ProgramSandbox() {
    for (pid_t pid : m_children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  // Makes /tmp/veltaro-<tag>.XXXXXX with bin/ (holding a copy of the
  // program), home/ and run/; false when it cannot.
  bool Make(const std::string& tag) {
    std::string tmpl = "/tmp/veltaro-" + tag + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    dir = tmpl;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir + "/bin", ec);
    fs::create_directories(dir + "/home", ec);
    fs::create_directories(dir + "/run", ec);
    fs::permissions(dir + "/run", fs::perms::owner_all, ec);
    return fs::copy_file(VELTARO_BIN_DIR "/veltaro", dir + "/bin/veltaro", ec);
  }

  // Starts the program copy in the scratch folder (or in `workDir` below
  // it) with the arguments, `env` and the sandbox's environment (a variable
  // of `env` wins over the sandbox's own, such as SDL_AUDIODRIVER), and its
  // standard error into `stderrPath` when one is given.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& stderrPath = "", const std::string& workDir = "") {
    std::vector<std::string> environment(env);
    const std::vector<std::string> defaults{"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run",
                                         "LD_LIBRARY_PATH=" VELTARO_BIN_DIR,
                                         std::string("DISPLAY=") + (getenv("DISPLAY") ? getenv("DISPLAY") : ""),
                                         "SDL_AUDIODRIVER=dummy"};
    // The first of two definitions is the one getenv finds.
    environment.insert(environment.end(), defaults.begin(), defaults.end());
    // A sanitizer run's options reach the program too.
    if (const char* asan = getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{"veltaro"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string where = workDir.empty() ? dir : dir + "/" + workDir;
    posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    if (!stderrPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const std::string program = dir + "/bin/veltaro";
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    m_children.push_back(pid);
    return pid;
  }

  // Waits for the process to end; its exit code, or -1 when it did not end
  // in time or ended by a signal.
  int WaitFor(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(m_children, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  // The id of a window with exactly this title (and, when given, this
  // geometry such as "800x600"), waiting up to 10 s; empty when none came.
  static std::string WaitForWindow(const std::string& title, const std::string& size = "") {
    for (int i = 0; i < 200; ++i) {
      std::stringstream ids(Shell("xdotool search --name '^" + title + "$' 2>/dev/null"));
      for (std::string id; std::getline(ids, id);) {
        if (size.empty() ||
            Shell("xdotool getwindowgeometry " + id + " 2>/dev/null").find("Geometry: " + size) != std::string::npos)
          return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // The colour of one pixel of the window, as six hex digits.
  std::string Pixel(const std::string& window, int x, int y) const {
    const std::string shot = dir + "/pixel.png";
    Shell("import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " " + shot +
          " 2>/dev/null");
    return Shell("convert " + shot + " -format '%[hex:p{0,0}]' info: 2>/dev/null").substr(0, 6);
  }

  static void Click(const std::string& window, int x, int y) {
    Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          " sleep 0.1 click 1 sleep 0.1 mousemove --window " + window + " 5 5");
  }

  static void Press(const std::string& window, const std::string& key) {
    Shell("xdotool windowfocus --sync " + window + " key " + key);
  }

  std::string dir;

 private:
  std::vector<pid_t> m_children;
};

}  // namespace vtest
