// A private X server for one test: Xvfb started with -displayfd, so it takes
// the first free display number, and stopped by its process id.
//
// The server is started with -noreset. Without it Xvfb regenerates itself
// each time its last client disconnects, and a client that connects during
// the regeneration is dropped ("unable to open display"): a program that
// restarts itself, or one xdotool call following another, meets that now and
// then. A server that has not gone a few seconds after SIGTERM (an idle
// Xvfb can sleep through it until a client wakes it) is killed.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vtest {

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() { Stop(); }

  // Starts Xvfb with one screen of the given size, its output in logPath,
  // and points DISPLAY at it once it answers; false when it did not start.
  bool Start(const std::string& logPath, const std::string& screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      m_pid = 0;
      return false;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    m_name = ":" + number;
    if (const char* old = getenv("DISPLAY")) m_previous = old, m_hadPrevious = true;
    setenv("DISPLAY", m_name.c_str(), 1);
    m_changedEnvironment = true;
    // The server answers clients a moment after it names its display.
    for (int i = 0; i < 100; ++i) {
      if (Display* display = XOpenDisplay(m_name.c_str())) {
        XCloseDisplay(display);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The display's name, ":N"; empty before Start.
  const std::string& Name() const { return m_name; }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      bool gone = false;
      for (int i = 0; i < 100 && !gone; ++i) {
        gone = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!gone) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
      m_pid = 0;
    }
    if (m_changedEnvironment) {
      if (m_hadPrevious)
        setenv("DISPLAY", m_previous.c_str(), 1);
      else
        unsetenv("DISPLAY");
      m_changedEnvironment = false;
    }
    m_name.clear();
  }

 private:
  pid_t m_pid = 0;
  std::string m_name;
  std::string m_previous;
  bool m_hadPrevious = false;
  bool m_changedEnvironment = false;
};

}  // namespace vtest
