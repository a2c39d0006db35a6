// The program's screens as a user meets them, on the test process's own X
// server: the program started from a scratch folder with the screens'
// test media, driven with xdotool clicks and keys and read back from the
// screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_sandbox.h"

namespace fs = std::filesystem;

namespace {

const std::string kMedia = std::string(VELTARO_SOURCE_DIR) + "/tests/frontend/screens/data";
const std::string kGolden = std::string(VELTARO_SOURCE_DIR) + "/tests/frontend/screens/golden";

// The colour of each screen's background where no control lies.
const char* const kMainColour = "285A28";
const char* const kCreditsColour = "503070";
const char* const kOptionsColour = "705030";
const char* const kGenericColour = "307050";
const char* const kChangedColour = "A03030";

using vtest::Shell;

class ScreensProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(box_.Make("screens"));
    dir_ = box_.dir;
    fs::copy(kMedia, dir_ + "/Media", fs::copy_options::recursive);
    std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nBeenRunBefore=1\n";
  }

  pid_t Start(const std::vector<std::string>& args = {"-w"}) { return box_.Start(args); }
  int WaitFor(pid_t pid, int seconds) { return box_.WaitFor(pid, seconds); }
  static std::string ReadFile(const std::string& path) { return vtest::ReadFileText(path); }

  // The windows named "Veltaro Test" with the given size.
  static std::string WaitForWindow(const std::string& size) {
    return vtest::ProgramSandbox::WaitForWindow("Veltaro Test", size);
  }

  std::string Pixel(const std::string& window, int x, int y) { return box_.Pixel(window, x, y); }

  // Waits until the screen shows the colour at the probe point.
  bool Shows(const std::string& window, const std::string& colour) {
    for (int i = 0; i < 100; ++i) {
      if (Pixel(window, 50, 520) == colour) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the screen shows " << Pixel(window, 50, 520) << ", not " << colour;
    return false;
  }

  static void Click(const std::string& window, int x, int y) { vtest::ProgramSandbox::Click(window, x, y); }
  static void Press(const std::string& window, const std::string& key) { vtest::ProgramSandbox::Press(window, key); }

  vtest::ProgramSandbox box_;
  std::string dir_;
};

TEST_F(ScreensProgramTest, MainMenuIsDrawnOverItsBackgroundWithTransparentButtons) {
  const pid_t program = Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, kMainColour));
  Shell("xdotool mousemove 0 0");  // over no button
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shot = dir_ + "/main_menu.png";
  Shell("import -window " + window + " " + shot);
  ASSERT_TRUE(fs::exists(shot));
  if (getenv("VELTARO_KEEP_SHOTS")) fs::copy_file(shot, std::string(getenv("VELTARO_KEEP_SHOTS")) + "/main_menu.png",
                                                  fs::copy_options::overwrite_existing);
  // The picture as it was looked at: the banded background through the
  // buttons' rounded corners and around their texts, the title and the
  // version label.
  ASSERT_TRUE(fs::exists(kGolden + "/main_menu.png"));
  const std::string differing =
      Shell("compare -metric AE -fuzz 10% " + shot + " " + kGolden + "/main_menu.png null: 2>&1");
  EXPECT_LT(std::atol(differing.c_str()), 400) << "pixels differing: " << differing;
  // A corner of a button shows the band behind it, its middle the art.
  EXPECT_EQ(Pixel(window, 301, 131), "1E3C78");
  EXPECT_EQ(Pixel(window, 310, 150), "204890");
  kill(program, SIGTERM);
  EXPECT_EQ(WaitFor(program, 10), 0);
}

TEST_F(ScreensProgramTest, FirstRunShowsTheFirstTimeBoxThenTheOptions) {
  std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::trunc) << "[Prefs]\n";
  const pid_t program = Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  const std::string box = WaitForWindow("400x200");
  ASSERT_FALSE(box.empty()) << "no first-time box";
  EXPECT_EQ(Pixel(window, 50, 520), kMainColour);  // the menu's art, without buttons, behind it
  Press(box, "Return");
  EXPECT_TRUE(Shows(window, kOptionsColour));
  Click(window, 110, 570);  // Cancel
  EXPECT_TRUE(Shows(window, kMainColour));
  // The menu's Options again: Escape goes back too, and so does Save.
  Click(window, 400, 330);
  EXPECT_TRUE(Shows(window, kOptionsColour));
  Press(window, "Escape");
  EXPECT_TRUE(Shows(window, kMainColour));
  Click(window, 400, 330);
  EXPECT_TRUE(Shows(window, kOptionsColour));
  Click(window, 480, 570);  // Save
  EXPECT_TRUE(Shows(window, kMainColour));
  Click(window, 690, 570);  // Quit
  EXPECT_EQ(WaitFor(program, 10), 0);
  EXPECT_NE(ReadFile(dir_ + "/bin/veltaro.ini").find("BeenRunBefore=1"), std::string::npos);
}

TEST_F(ScreensProgramTest, ClicksLeadFromTheMenuToEachScreenAndBack) {
  const pid_t program = Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, kMainColour));
  const struct {
    const char* name;
    int y;
    const char* colour;
    int backX;
  } buttons[] = {{"Free Flight", 150, kGenericColour, 110}, {"Training", 210, kGenericColour, 110},
                 {"Workshop", 270, kGenericColour, 110},    {"Options", 330, kOptionsColour, 110},
                 {"Credits", 390, kCreditsColour, 50}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    Click(window, 400, b.y);
    EXPECT_TRUE(Shows(window, b.colour));
    if (b.colour == kCreditsColour) {
      Click(window, 750, 520);  // Next, twice: the credits go on
      Click(window, 750, 520);
      EXPECT_TRUE(Shows(window, kCreditsColour));
    }
    Click(window, b.backX, 570);  // Back (the credits' Cancel)
    EXPECT_TRUE(Shows(window, kMainColour));
  }
  Click(window, 690, 570);  // Quit
  EXPECT_EQ(WaitFor(program, 10), 0);
  // Every image went with its screen, and no button stopped a sound whose
  // handle the switch had flushed.
  const std::string log = ReadFile(dir_ + "/Media/Error.log");
  EXPECT_EQ(log.find("Bitmap leaks"), std::string::npos) << log;
  EXPECT_EQ(log.find("Couldn't destroy"), std::string::npos) << log;
}

TEST_F(ScreensProgramTest, AltOneRebuildsTheScreenFromTheChangedLayout) {
  const pid_t program = Start();
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, kMainColour));
  std::string layout = ReadFile(dir_ + "/Media/GUI/GUILayout.mpf");
  const std::string from = "parmBackground \"GUI/Art/Main.png\"";
  const size_t at = layout.find(from);
  ASSERT_NE(at, std::string::npos);
  layout.replace(at, from.size(), "parmBackground \"GUI/Art/Changed.png\"");
  std::ofstream(dir_ + "/Media/GUI/GUILayout.mpf", std::ios::trunc) << layout;
  Press(window, "alt+1");
  EXPECT_TRUE(Shows(window, kChangedColour));
  Press(window, "Escape");  // nothing happens on a screen
  kill(program, SIGTERM);
  EXPECT_EQ(WaitFor(program, 10), 0);
}

}  // namespace
