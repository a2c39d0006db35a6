// A full-screen flight with each renderer on a 1024 x 768 screen, with the
// program's shipped settings: Fly! reaches the flight's loop within half a
// second (no waits for a display mode that only the display library
// records), the 640 x 480 flight picture sits in the middle of the screen
// with black around it, and the program ends promptly when it is told to
// (SIGTERM) in the flight.
#include <signal.h>

#include <chrono>

#include "renderers_e2e.h"

namespace e2e {
namespace {

class FullScreenFlight : public EveryRendererTest {};

// The front end's 800 x 600 screen in the middle of the 1024 x 768 one.
constexpr int kFrontX = (1024 - 800) / 2, kFrontY = (768 - 600) / 2;

TEST_P(FullScreenFlight, StartsAtOnceInTheMiddleOfTheScreenAndEndsAtOnce) {
  const Renderer renderer = GetParam();
  const pid_t program = Start({"-rend", renderer.name});
  const std::string window = WaitForWindow("1024x768");
  ASSERT_FALSE(window.empty()) << "no full-screen window";
  SettledShot(window, std::string(renderer.tag) + "_menu");
  Click(window, kFrontX + kFreeFlyX, kFrontY + kFreeFlyY);
  SettledShot(window, std::string(renderer.tag) + "_freefly");

  // Timed from the press of the button (the pointer is on it already).
  Shell("xdotool mousemove --window " + window + " " + std::to_string(kFrontX + kFlyX) + " " +
        std::to_string(kFrontY + kFlyY) + " sleep 0.2");
  const auto fly = std::chrono::steady_clock::now();
  Shell("xdotool click 1");
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()", 20));
  const double startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fly).count();
  EXPECT_LT(startMs, 500.0) << "Fly! to the flight's loop";
  std::printf("%s: Fly! to the flight's loop in %.0f ms\n", renderer.name, startMs);

  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const std::string root = dir_ + "/" + renderer.tag + "_screen.png";
  Shell("import -window root " + root);
  // Looked at: the field and the sky in a 640 x 480 picture at (192, 144),
  // black all around it.
  const std::vector<double> picture = MeanColour(root, "640x480+192+144");
  EXPECT_GT(picture[0] + picture[1] + picture[2], 0.6) << "no picture in the middle of the screen";
  EXPECT_GE(CountPixels(root, "640x240+192+144", "b>r+0.2"), 640 * 60) << "no sky in the picture's upper half";
  for (const char* border : {"1024x140+0+0", "1024x140+0+628", "188x768+0+0", "188x768+836+0"})
    EXPECT_LT(CountPixels(root, border, "r+g+b>0.05"), 50) << "picture outside the middle: " << border;

  const auto term = std::chrono::steady_clock::now();
  kill(program, SIGTERM);
  EXPECT_EQ(box_.WaitFor(program, 10), 0);
  const double endMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - term).count();
  EXPECT_LT(endMs, 1000.0) << "SIGTERM to the end of the program";
}

INSTANTIATE_TEST_SUITE_P(Renderers, FullScreenFlight, kEveryRenderer, RendererTestName);

}  // namespace
}  // namespace e2e
