// The options screen as a user meets it: the first run's welcome leads
// there; a new renderer, a quieter GUI and a ticked switch are saved, the
// program starts itself again and the new run uses them (its GUI sounds
// measured in what SDL's disk driver wrote, its flight's renderer read in
// the log). Cancel leaves the settings file as it was. The pages are
// photographed at the GUI's own size and centred in a larger screen.
#include <cmath>

#include "e2e_env.h"

namespace e2e {
namespace {

constexpr int kRate = 22050;
// Places of the shipped layout: the options tabs, the renderer combo, the
// GUI volume slider at full and its track, the general page's "Show free
// flight options" mark, the controls page's Controllers button, Save and
// Cancel, and the welcome box's OK.
constexpr int kControlsTabX = 60, kDisplayTabX = 123, kSoundTabX = 182, kGeneralTabX = 243, kOptionsTabY = 70;
constexpr int kRendererX = 580, kRendererY = 201;
constexpr int kGuiVolumeFullX = 748, kGuiVolumeY = 271, kGuiVolumeLowX = 509;
constexpr int kShowFFOptionsX = 46, kShowFFOptionsY = 185;
constexpr int kControllersX = 430, kControllersY = 137;
constexpr int kSaveX = 629, kCancelX = 69, kBottomY = 573;
constexpr int kWelcomeOKX = 400, kWelcomeOKY = 387;
constexpr int kMainOptionsX = 400, kMainOptionsY = 403;

class OptionsProgram : public ProgramTest {
 protected:
  void TearDown() override {
    // The run the program started itself is no child of the test.
    if (restarted_ > 0) {
      kill(restarted_, SIGTERM);
      for (int i = 0; i < 100 && kill(restarted_, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(restarted_, SIGKILL);
    }
    ProgramTest::TearDown();
  }

  std::string Settings() const { return vtest::ReadFileText(dir_ + "/bin/veltaro.ini"); }

  long Bytes() const { return FileBytes(out_); }
  double Rms(long from, long to) const { return DiskAudioRms(out_, kRate, from, to); }
  // How loud the GUI is: the rollover and click of the controls page's
  // Controllers button; the game controller panel it opens is closed again.
  double ButtonLevel(const std::string& window) {
    Shell("xdotool mousemove --window " + window + " 700 20 sleep 0.6");
    const long from = Bytes();
    Click(window, kControllersX, kControllersY);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const double level = Rms(from, Bytes());
    const std::string panel = Panel();
    if (!panel.empty()) WindowManagerClose(panel);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return level;
  }
  // The game controller panel's window ("" when none shows).
  static std::string Panel() {
    for (int i = 0; i < 100; ++i) {
      const std::string id = Shell("xdotool search --name '^Game controllers$' 2>/dev/null");
      if (!id.empty()) return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // The process, other than the test's own children, running the
  // sandbox's program copy.
  pid_t FindRestarted(pid_t besides) const {
    const std::string program = fs::canonical(dir_ + "/bin/veltaro").string();
    for (int i = 0; i < 200; ++i) {
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        const pid_t pid = pid_t(std::stol(name));
        if (!ec && exe.string() == program && pid != besides) return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  std::string out_;
  pid_t restarted_ = 0;
};

TEST_F(OptionsProgram, SavedOptionsRestartTheProgramWhichUsesThem) {
  ASSERT_NE(Shell("sox --version 2>&1").find("SoX"), std::string::npos) << "sox is needed to measure the sound";
  // A first run: the welcome box, then the options.
  std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nInputMap=keyboard.inp\n";
  out_ = dir_ + "/gui.raw";
  const pid_t first = Start({"-w"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out_});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "welcome");
  Click(window, kWelcomeOKX, kWelcomeOKY);
  SettledShot(window, "controls");
  const double loud = ButtonLevel(window);

  Click(window, kDisplayTabX, kOptionsTabY);
  WheelDown(window, kRendererX, kRendererY);
  Click(window, kSoundTabX, kOptionsTabY);
  Shell("xdotool mousemove --window " + window + " " + std::to_string(kGuiVolumeFullX) + " " +
        std::to_string(kGuiVolumeY) + " mousedown 1 mousemove --window " + window + " 640 " +
        std::to_string(kGuiVolumeY) + " mousemove --window " + window + " " + std::to_string(kGuiVolumeLowX) + " " +
        std::to_string(kGuiVolumeY) + " sleep 0.2 mouseup 1");
  Click(window, kGeneralTabX, kOptionsTabY);
  Click(window, kShowFFOptionsX, kShowFFOptionsY);
  SettledShot(window, "general");
  Click(window, kSaveX, kBottomY);

  // The first run ends and the program starts again in the same process
  // (so that a terminal that started it keeps waiting for it): a second
  // start-up in the log, by the same process, and no other one.
  auto startUps = [&] {
    const std::string log = Log(), line = "CZelkorScreen - getting mode list";
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 600 && startUps() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(startUps(), 2) << "the program did not start again\n" << Log();
  EXPECT_TRUE(box_.Running(first)) << "the restart is not the same process";
  const std::string settings = Settings();
  EXPECT_NE(settings.find("Renderer=OpenGL renderer"), std::string::npos) << settings;
  EXPECT_NE(settings.find("ShowFFOptions=1"), std::string::npos) << settings;
  const size_t at = settings.find("GUISfxVolume=");
  ASSERT_NE(at, std::string::npos) << settings;
  const double volume = std::atof(settings.c_str() + at + 13);
  EXPECT_GT(volume, 0.15);
  EXPECT_LT(volume, 0.5);

  // The first run is gone: its window id may come back for the new one.
  const std::string again = WaitForWindow("800x600");
  ASSERT_FALSE(again.empty());
  SettledShot(again, "restarted");
  Click(again, kMainOptionsX, kMainOptionsY);
  SettledShot(again, "options_again");
  const double quiet = ButtonLevel(again);
  ASSERT_GT(loud, 0.001) << "the GUI's sounds are not heard";
  // The sounds follow the saved GUI volume: the sound layer attenuates by
  // 40 dB over a volume's range, and the click plays at 0.8 of the GUI
  // volume, so its level falls by 32 dB times what the volume lost (within
  // 3 dB; the rollover before it is 16 dB quieter still).
  const double expected = -32.0 * (1.0 - volume);
  EXPECT_NEAR(20.0 * std::log10(quiet / loud), expected, 3.0) << "button level " << quiet << " against " << loud;

  // The restarted run flies with the saved renderer.
  Click(again, kCancelX, kBottomY);
  Click(again, kFreeFlyX, kFreeFlyY);
  SettledShot(again, "freefly");
  Click(again, kFlyX, kFlyY);
  EXPECT_TRUE(WaitForLog("CLauncher::SetupRenderer(): Loading OpenGL Renderer", 60));
}

// Options, Controls, Controllers: the game controller panel opens over the
// program (no controller is connected to the test's machine: it says so);
// its close box returns to the controls page, which answers again.
TEST_F(OptionsProgram, ControllersOpensTheControllerPanelAndClosingItReturnsToThePage) {
  const pid_t program = Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  Click(window, kMainOptionsX, kMainOptionsY);
  const std::string page = SettledShot(window, "controls_page");
  Click(window, kControllersX, kControllersY);
  const std::string panel = Panel();
  ASSERT_FALSE(panel.empty()) << "Controllers opened no panel\n" << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Looked at: "Game controllers", "No game controller is connected." and
  // the Close button.
  const std::string shown = Shot(panel, "controller_panel");
  EXPECT_GT(CountPixels(shown, "460x40+10+25", "r<0.3&&g<0.3&&b<0.3"), 50) << "the panel says nothing";
  ASSERT_TRUE(WindowManagerClose(panel));
  for (int i = 0; i < 100 && !Shell("xdotool getwindowname " + panel + " 2>/dev/null").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Shell("xdotool getwindowname " + panel + " 2>/dev/null").empty()) << "the panel stayed open";
  // Back on the controls page, which answers: the Display tab shows its page.
  const std::string back = SettledShot(window, "controls_again");
  EXPECT_LT(Differing(page, back), 800 * 600 / 50) << "the controls page is not back";
  Click(window, kDisplayTabX, kOptionsTabY);
  const std::string display = SettledShot(window, "display_page");
  EXPECT_GT(Differing(back, display), 1000) << "the options screen does not answer after the panel";
  Click(window, kCancelX, kBottomY);
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(box_.WaitFor(program, 30), 0);
}

TEST_F(OptionsProgram, CancelLeavesTheSettingsFileByteForByte) {
  const std::string before = Settings();
  const pid_t program = Start({"-w"});
  const std::string window = WaitForWindow("800x600");
  ASSERT_FALSE(window.empty());
  SettledShot(window, "menu");
  Click(window, kMainOptionsX, kMainOptionsY);
  SettledShot(window, "options");
  Click(window, kDisplayTabX, kOptionsTabY);
  WheelDown(window, kRendererX, kRendererY);
  Click(window, kSoundTabX, kOptionsTabY);
  Click(window, 450, 131);  // the effects volume's track
  Click(window, 46, 104);   // the first switch
  Click(window, kGeneralTabX, kOptionsTabY);
  Click(window, kShowFFOptionsX, kShowFFOptionsY);
  Click(window, kCancelX, kBottomY);
  SettledShot(window, "back");
  EXPECT_EQ(Settings(), before);
  Click(window, kQuitX, kQuitY);
  EXPECT_EQ(box_.WaitFor(program, 30), 0);
  // The preferences written at the end hold what was there: no option of
  // the visit.
  const std::string after = Settings();
  EXPECT_EQ(after.find("ShowFFOptions=1"), std::string::npos) << after;
  EXPECT_EQ(after.find("Renderer=OpenGL"), std::string::npos) << after;
}

// Every page of the options screen at the GUI's size (windowed) and
// centred in a 1024 x 768 screen: each page shows its own controls, the
// tab book and the Save and Cancel buttons.
TEST_F(OptionsProgram, EveryPageIsDrawnAtBothScreenSizes) {
  for (const bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "800x600" : "1024x768");
    const pid_t program = Start(windowed ? std::vector<std::string>{"-w"} : std::vector<std::string>{});
    const std::string window = WaitForWindow(windowed ? "800x600" : "1024x768");
    ASSERT_FALSE(window.empty());
    const int dx = windowed ? 0 : 112, dy = windowed ? 0 : 84;
    SettledShot(window, "menu");
    Click(window, dx + kMainOptionsX, dy + kMainOptionsY);
    std::vector<std::string> shots;
    for (int tab : {kControlsTabX, kDisplayTabX, kSoundTabX, kGeneralTabX}) {
      Click(window, dx + tab, dy + kOptionsTabY);
      shots.push_back(SettledShot(window, std::string(windowed ? "w" : "f") + std::to_string(tab)));
    }
    const std::string crop = "760x450+" + std::to_string(dx + 20) + "+" + std::to_string(dy + 85);
    for (size_t i = 0; i < shots.size(); ++i) {
      // The page holds pale list or field backgrounds, not only the dimmed art.
      EXPECT_GT(CountPixels(shots[i], crop, "r>0.9&&g>0.9&&b>0.7"), 4000) << shots[i];
      for (size_t j = 0; j < i; ++j) EXPECT_GT(Differing(shots[i], shots[j]), 5000) << shots[i] << " " << shots[j];
    }
    // Save and Cancel show their captions' yellow.
    EXPECT_GT(CountPixels(shots[0], "100x36+" + std::to_string(dx + 20) + "+" + std::to_string(dy + 556),
                          "r>0.8&&g>0.8&&b<0.4"),
              20);
    EXPECT_GT(CountPixels(shots[0], "100x36+" + std::to_string(dx + 580) + "+" + std::to_string(dy + 556),
                          "r>0.8&&g>0.8&&b<0.4"),
              20);
    Click(window, dx + kQuitX, dy + kQuitY);
    EXPECT_EQ(box_.WaitFor(program, 30), 0);
  }
}

}  // namespace
}  // namespace e2e
