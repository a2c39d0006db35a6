// The screen saver stays off while the program runs. The test uses an X
// server of its own, so that switching the saver on cannot blank the
// screen that other tests read back.
#include "frontend/screensaver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// Last: Xlib's macros would clash with the test framework's names.
#include "tests/support/private_display.h"
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

class ScreenSaverTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start("/dev/null", "320x240x24")) << "Xvfb did not start";
    display_ = server_.Name();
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
    server_.Stop();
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

  vtest::PrivateDisplay server_;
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
