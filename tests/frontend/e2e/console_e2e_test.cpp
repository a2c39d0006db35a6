// The console in a flight of the program, as a user opens it: the key left
// of 1 shows the red prompt over the flight, a typed `name = value` line
// sets the tunable (its text grows with the new size and the value is in
// data.txt when the program ends), the name alone answers with its value,
// and Escape closes the console without ending the flight.
#include "e2e_env.h"

namespace e2e {
namespace {

class Console : public ProgramTest {};

// The height in pixels of the red text in a crop of a picture (0: none).
long RedTextHeight(const std::string& picture, const std::string& crop) {
  const std::string out = Shell("convert '" + picture + "' -crop " + crop +
                                " +repage -fx 'r>0.6&&g<0.3&&b<0.3' -threshold 50% -trim -format '%h %[fx:mean]' info: "
                                "2>/dev/null");
  long height = 0;
  double mean = 0;
  if (std::sscanf(out.c_str(), "%ld %lf", &height, &mean) != 2 || mean <= 0.0) return 0;
  return height;
}

TEST_F(Console, TheKeyLeftOfOneOpensTheConsoleThatSetsAndReadsATunable) {
  const pid_t program = Start({"-w", "-rend", "Software: Test", "-msn", "demo.mis"});
  const std::string window = WaitForWindow("640x480");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // The console's lines stand at the left, from just above the middle up.
  const std::string lines = "260x240+0+0", red = "r>0.6&&g<0.3&&b<0.3";
  const long before = CountPixels(Shot(window, "console_closed"), lines, red);
  Hold("grave", 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const std::string open = Shot(window, "console_open");  // looked at: a red "> " at the left
  const long prompt = CountPixels(open, lines, red);
  const long promptHeight = RedTextHeight(open, lines);

  Shell("xdotool type --delay 60 'hud txt size = 0.05'");
  Hold("Return", 0.05);
  Shell("xdotool type --delay 60 'hudtxtsize'");
  Hold("Return", 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Looked at: "hudtxtsize equals 0.050" above "hud txt size = 0.05" above
  // the prompt, in letters two and a half times their old size.
  const std::string answered = Shot(window, "console_answered");
  const long answer = CountPixels(answered, lines, red);
  const long answerHeight = RedTextHeight(answered, lines);
  // The console's red letters alone, white on black, against the golden
  // mask (looked at: "hud txt size = 0.05", "hudtxtsize equals 0.050" and
  // "> ").
  const std::string mask = dir_ + "/console_mask.png";
  Shell("convert '" + answered + "' -crop " + lines + " +repage -fx '" + red + "' -threshold 50% '" + mask + "'");
  const std::string golden = VELTARO_SOURCE_DIR "/tests/data/frontend/console_answer_mask.png";
  if (getenv("VELTARO_UPDATE_GOLDEN")) fs::copy_file(mask, golden, fs::copy_options::overwrite_existing);
  const std::string unlike = Shell("compare -metric AE '" + mask + "' '" + golden + "' null: 2>&1");
  EXPECT_LT(std::atol(unlike.c_str()), 40) << "the console's lines are not those of the golden mask: " << unlike;

  Hold("Escape", 0.05);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const long closed = CountPixels(Shot(window, "console_closed_again"), lines, red);
  std::printf("console red pixels: closed %ld, open %ld (%ld px high), answered %ld (%ld px high), closed %ld\n",
              before, prompt, promptHeight, answer, answerHeight, closed);
  EXPECT_GT(prompt, before + 10) << "the key left of 1 did not open the console";
  EXPECT_GT(answer, prompt * 5) << "the typed lines are not shown";
  // Three lines of the new size stand higher than the prompt of the old
  // one could (three lines of it would be about 3 x 0.02 x 480 = 29 px).
  EXPECT_GT(answerHeight, 3 * promptHeight) << "hudtxtsize did not change the console's text";
  EXPECT_LE(closed, before + 5) << "Escape did not close the console";
  EXPECT_EQ(Log().find("End of the flight"), std::string::npos) << "Escape in the console asked to end the flight";

  ASSERT_TRUE(EndFlight());
  EXPECT_EQ(box_.WaitFor(program, 30), 0);
  const std::string data = vtest::ReadFileText(dir_ + "/Media/data.txt");
  EXPECT_NE(data.find("hudtxtsize 0.05"), std::string::npos) << data;
}

}  // namespace
}  // namespace e2e
