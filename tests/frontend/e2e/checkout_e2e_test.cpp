// A lesson's pre-flight checkout as a beginner flies it: the main menu's
// Training, the first lesson on the trainer, Fly; in the flight the
// checklist's rows are passed one step after the other with short taps of
// Space (`xdotool key`), the sticks and the throttle moved with their keys,
// the engine started with E, until the checkout lets the model go. Each
// step is read from the flight's picture: the checklist draws the current
// row in yellow, the rows done in green and the rows to come in red.
#include <cstdio>
#include <sstream>
#include <vector>

#include "e2e_env.h"

namespace e2e {
namespace {

// The checklist's place in a 640 x 480 flight: its rows, one below the
// other from y 55, begin at x 25; the first 50 pixels of a row are its
// own, left of the instructions centred below the list. The current rows
// are drawn larger, so the rows move down as the checkout goes on: they
// are found as the lines of text in that strip.
constexpr int kRows = 22, kTop = 55, kHeight = 290, kLeft = 20, kWidth = 50;

class Checkout : public ProgramTest {
 protected:
  // The tops of the lines of text drawn in a colour (an ImageMagick pixel
  // test) in the checklist's strip, from the top.
  static std::vector<int> Lines(const std::string& shot, const std::string& test) {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string profile = Shell("convert " + shot + " -crop " + size + "+" + std::to_string(kLeft) + "+" +
                                      std::to_string(kTop) + " +repage -fx '" + test + "' -scale 1x" +
                                      std::to_string(kHeight) + "! -depth 8 txt:- 2>/dev/null");
    std::vector<int> tops;
    std::istringstream in(profile);
    std::string line;
    int start = -1, y = 0;
    double value = 0;
    while (std::getline(in, line)) {
      if (std::sscanf(line.c_str(), "0,%d: (%lf", &y, &value) != 2) continue;
      // A text line lights more than 3 of the strip's 50 pixels.
      const bool lit = value > 255.0 * 3 / kWidth;
      if (lit && start < 0) start = y;
      if (!lit && start >= 0) {
        if (y - start >= 4) tops.push_back(kTop + start);
        start = -1;
      }
    }
    return tops;
  }
  static constexpr const char* kYellow = "r>0.8&&g>0.8&&b<0.4";
  static constexpr const char* kGreen = "r<0.4&&g>0.8&&b<0.4";
  static constexpr const char* kRed = "r>0.8&&g<0.3&&b<0.3";

  // The picture after the last key has had its effect.
  std::string StepShot(const std::string& window, const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return Shot(window, name);
  }
  // The checklist shows `current` rows current (yellow) after `done` rows
  // done (green), the rest to come (red) below them.
  void ExpectStep(const std::string& shot, int done, int current, const char* step) {
    SCOPED_TRACE(step);
    const std::vector<int> green = Lines(shot, kGreen), yellow = Lines(shot, kYellow), red = Lines(shot, kRed);
    EXPECT_EQ(int(green.size()), done) << shot;
    EXPECT_EQ(int(yellow.size()), current) << shot;
    EXPECT_EQ(int(red.size()), kRows - done - current) << shot;
    if (!green.empty() && !yellow.empty()) {
      EXPECT_LT(green.back(), yellow.front()) << shot;
    }
    if (!yellow.empty() && !red.empty()) {
      EXPECT_LT(yellow.back(), red.front()) << shot;
    }
  }
  // No checklist at all.
  void ExpectNoList(const std::string& shot) {
    for (const char* colour : {kGreen, kYellow, kRed}) EXPECT_TRUE(Lines(shot, colour).empty()) << shot << colour;
  }
  // The program with the checkout asked for in training, each step
  // waiting for its tap; Training, the first lesson as it comes, Fly.
  void FlyFirstLesson(std::string& window) {
    std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::app) << "TrainingPreflightCheckout=1\nPreflightAutoContinue=0\n";
    Start({"-w"});
    window = WaitForWindow("800x600");
    ASSERT_FALSE(window.empty());
    SettledShot(window, "menu");
    ClickButton(window, "GUIMainScreen", "btnTraining");
    SettledShot(window, "training");  // looked at: the lesson Controls, the Trainer 40
    ClickButton(window, "GUITrainingScreen", "btnFly");
    ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
    ASSERT_TRUE(WaitForSize(window, "640x480"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  static void Tap(const std::string& key, int times = 1) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += " key " + key + " sleep 0.3";
    Shell("xdotool" + keys);
  }
  // A stick held over to one side and the other, as a pilot checks it.
  static void BothWays(const std::string& one, const std::string& other) {
    Shell("xdotool keydown shift keydown " + one + " sleep 1 keyup " + one + " keydown " + other + " sleep 1.4 keyup " +
          other + " keyup shift");
  }
};

TEST_F(Checkout, TheFirstLessonsChecklistPassesStepByStepOnItsKeys) {
  std::string window;
  ASSERT_NO_FATAL_FAILURE(FlyFirstLesson(window));
  const std::string mission = vtest::ReadFileText(dir_ + "/Media/_temp.mis");
  EXPECT_NE(mission.find("msnEventClassName \"CTrainingFreeFlyAI\""), std::string::npos) << mission;
  // The welcome asks for a tap; no checklist yet.
  ExpectNoList(Shot(window, "welcome"));

  Tap("space");
  ExpectStep(StepShot(window, "frequency"), 0, 1, "frequency board");  // looked at
  Tap("space");
  ExpectStep(StepShot(window, "batteries"), 1, 4, "batteries and fuel");
  Tap("space");
  ExpectStep(StepShot(window, "ailerons"), 5, 1, "ailerons");  // looked at: min, now and max 0
  BothWays("Left", "Right");
  Tap("space");
  ExpectStep(StepShot(window, "elevator"), 6, 1, "elevator");
  BothWays("Up", "Down");
  Tap("space");
  ExpectStep(StepShot(window, "rudder"), 7, 1, "rudder");
  // The rudder keys move it a fifth each.
  Tap("comma", 6);
  Tap("period", 12);
  Tap("space");
  ExpectStep(StepShot(window, "throttle"), 8, 1, "throttle");
  Shell("xdotool keydown a sleep 2.5 keyup a sleep 0.3 keydown z sleep 2.5 keyup z");
  Tap("space");
  ExpectStep(StepShot(window, "range"), 9, 2, "range check and holder");
  Tap("space");
  const std::string idle = StepShot(window, "start_throttle");
  ExpectStep(idle, 11, 1, "throttle to start");
  // Each tap of A opens the throttle a twentieth: from idle to half. The
  // reading under the instruction (two lines: it is wider than the middle
  // of the picture) turns from yellow to green.
  Tap("a", 10);
  Tap("z", 2);
  const std::string half = StepShot(window, "start_throttle_set");  // looked at: 10%, then 50% in green
  constexpr const char* kReading = "60x14+290+340";
  EXPECT_EQ(CountPixels(idle, kReading, kGreen), 0);
  EXPECT_GT(CountPixels(idle, kReading, kYellow), 20);
  EXPECT_GT(CountPixels(half, kReading, kGreen), 20);
  Tap("space");
  ExpectStep(StepShot(window, "start_engine"), 12, 1, "start the engine");  // looked at: "with E"
  Tap("e");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Tap("space");
  ExpectStep(StepShot(window, "stopwatch"), 13, 1, "stopwatch");
  Tap("space");
  ExpectStep(StepShot(window, "full_throttle"), 14, 1, "full throttle");
  Tap("a", 8);
  Tap("space");
  ExpectStep(StepShot(window, "warmup"), 15, 1, "warm-up");
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  Tap("space");
  const std::string finish = StepShot(window, "finish");  // looked at: the instruction in three lines
  ExpectStep(finish, 16, 5, "finish up");
  // The longest instruction is broken into lines in the middle of the
  // picture: nothing of it between the rows' ends and the middle.
  EXPECT_EQ(CountPixels(finish, "30x120+160+240", kYellow), 0);
  Tap("space");
  ExpectStep(StepShot(window, "final_throttle"), 21, 1, "throttle for take-off");  // looked at: 90% in green
  Tap("space");
  // Passed: the checklist is gone and the model, its engine running at
  // the throttle set, is the pilot's.
  const std::string passed = StepShot(window, "passed");  // looked at: "Have a good flight."
  ExpectNoList(passed);
  EXPECT_TRUE(EndFlight());
}

TEST_F(Checkout, ATapBeforeTheSticksMovedFailsAndTheChecklistStartsOver) {
  std::string window;
  ASSERT_NO_FATAL_FAILURE(FlyFirstLesson(window));
  Tap("space", 3);
  ExpectStep(StepShot(window, "ailerons"), 5, 1, "ailerons");
  // Judged at once: the ailerons were not moved.
  Tap("space");
  const std::string failed = StepShot(window, "failed");  // looked at: "The ailerons were not moved fully."
  ExpectNoList(failed);
  // The tap that acknowledges the failure begins the checklist again.
  Tap("space");
  ExpectStep(StepShot(window, "again"), 0, 1, "frequency board again");
  EXPECT_TRUE(EndFlight());
}

}  // namespace
}  // namespace e2e
