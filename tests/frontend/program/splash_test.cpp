// The splash window on the test process's own X server.
#include "frontend/splash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/program_sandbox.h"

namespace fs = std::filesystem;

namespace {

using vtest::Shell;

// Gives each test an initialised FOX application and a scratch folder for pictures. The window
// made by Make belongs to the fixture, which deletes it before the application it was built on.
class SplashTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    char tmpl[] = "/tmp/veltaro-splash.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    app_ = new FX::FXApp("SplashTest", "VeltaroTests");
    int argc = 1;
    char name[] = "splash_test";
    char* argv[] = {name, nullptr};
    app_->init(argc, argv);
    app_->create();
  }
  void TearDown() override {
    delete splash_;
    delete app_;
    // TearDown also runs after a skipped SetUp; then both pointers are null, which delete accepts,
    // and no folder was made.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Lets the window appear and paint.
  void Settle() {
    // Ten rounds of at least 20 ms handle events for about 0.2 s, well below the default timeout
    // of 3000 ms, so the window is still up afterwards.
    for (int i = 0; i < 10; ++i) {
      app_->flush(true);
      app_->runWhileEvents();
      app_->repaint();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Call it once per test: a second call would overwrite the only pointer to the first window.
  FXSplashScreen* Make(const std::string& picture) {
    splash_ = new FXSplashScreen(app_, "", SPLASH_STAY_ON_TOP, 394, 98, 4, 4);
    splash_->SetImage(picture.c_str());
    splash_->create();
    return splash_;
  }

  std::string dir_;
  FX::FXApp* app_ = nullptr;
  FXSplashScreen* splash_ = nullptr;
};

TEST_F(SplashTest, WithoutItsPictureTheWindowShowsEmptyAndCentred) {
  FXSplashScreen* splash = Make(dir_ + "/LoadSplashScreen.png");
  EXPECT_FALSE(splash->HasImage());
  EXPECT_EQ(splash->timeout, 3000);
  splash->show();
  Settle();
  EXPECT_TRUE(splash->shown());
  const int rootWidth = app_->getRootWindow()->getWidth();
  const int rootHeight = app_->getRootWindow()->getHeight();
  // On a 1024x768 screen this gives x 315 and y 335.
  EXPECT_EQ(splash->getX(), (rootWidth - 394) / 2);
  EXPECT_EQ(splash->getY(), (rootHeight - 98) / 2);
  EXPECT_EQ(splash->getWidth(), 394);
  EXPECT_EQ(splash->getHeight(), 98);
  EXPECT_TRUE(splash->IsTimeoutPending());
}

TEST_F(SplashTest, PictureFillsTheWindow) {
  const std::string picture = dir_ + "/LoadSplashScreen.png";
  // The picture has exactly the window's size, so no scaling or border can alter the colours read
  // back.
  Shell("convert -size 394x98 xc:'#3060C0' " + picture);
  ASSERT_TRUE(fs::exists(picture));
  FXSplashScreen* splash = Make(picture);
  EXPECT_TRUE(splash->HasImage());
  splash->show();
  Settle();
  const std::string shot = dir_ + "/splash.png";
  Shell("import -window " + std::to_string(splash->id()) + " " + shot);
  // Samples the middle, 394 / 2 and 98 / 2, and a point near the corner, to show that the picture
  // reaches the edge.
  EXPECT_EQ(Shell("convert " + shot + " -format '%[hex:p{197,49}] %[hex:p{2,2}]' info:"), "3060C0 3060C0");
}

TEST_F(SplashTest, UndecodablePictureLeavesTheWindowEmpty) {
  const std::string picture = dir_ + "/LoadSplashScreen.png";
  // Here the file exists but cannot be decoded, unlike the first test, where it is missing.
  Shell("printf 'not a picture' > " + picture);
  FXSplashScreen* splash = Make(picture);
  EXPECT_FALSE(splash->HasImage());
}

TEST_F(SplashTest, TimeoutHidesTheWindow) {
  FXSplashScreen* splash = Make(dir_ + "/none.png");
  // Has to be set before show(), which starts the timer.
  splash->timeout = 100;
  splash->show();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (splash->shown() && std::chrono::steady_clock::now() < until) {
    // Passing false keeps the call from blocking, so the loop can reach its three-second limit and
    // fail instead of hanging if the timer never fires.
    app_->runOneEvent(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(splash->shown());
  EXPECT_FALSE(splash->IsTimeoutPending());
}

}  // namespace
