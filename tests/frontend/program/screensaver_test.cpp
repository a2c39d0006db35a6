// The screen saver stays off while the program runs. The test uses an X
// server of its own, so that switching the saver on cannot blank the
// screen that other tests read back.
#include "frontend/screensaver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

extern char** environ;

namespace {

class ScreenSaverTest : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("320x240x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    const int rc = posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      GTEST_SKIP() << "Xvfb cannot be started";
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    display_ = ":" + number;
    watcher_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(watcher_, nullptr);
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(watcher_, &event, &error)) GTEST_SKIP() << "no screen-saver extension";
    // The saver starts after one idle second.
    XSetScreenSaver(watcher_, 1, 0, DontPreferBlanking, AllowExposures);
    XSync(watcher_, False);
  }

  void TearDown() override {
    delete app_;
    if (watcher_) XCloseDisplay(watcher_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // Whether the saver came on after three idle seconds.
  bool SaverComesOn() {
    XForceScreenSaver(watcher_, ScreenSaverReset);
    XSync(watcher_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(watcher_, DefaultRootWindow(watcher_), &info);
    return info.state == ScreenSaverOn;
  }

  pid_t xvfb_ = 0;
  std::string display_;
  Display* watcher_ = nullptr;
  FX::FXApp* app_ = nullptr;
};

TEST_F(ScreenSaverTest, SuspendedWhileTheProgramRunsAndBackAfterwards) {
  ASSERT_TRUE(SaverComesOn()) << "the server's saver does not start at all";

  app_ = new FX::FXApp("ScreenSaverTest", "VeltaroTests");
  std::string displayArg = display_;
  char name[] = "screensaver_test", option[] = "-display";
  char* argv[] = {name, option, displayArg.data(), nullptr};
  int argc = 3;
  app_->init(argc, argv);
  app_->create();

  SuspendScreenSaver(app_, true);
  EXPECT_FALSE(SaverComesOn());
  SuspendScreenSaver(app_, false);
  EXPECT_TRUE(SaverComesOn());
}

}  // namespace
