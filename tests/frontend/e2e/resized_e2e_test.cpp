// A windowed flight whose window the user makes larger and then smaller by
// hand, with each windowed renderer: the picture keeps the flight's
// 640 x 480. In a larger window the software renderer shows it from the
// window's corner and OpenGL and Glide in the window's middle, with black
// all around it (not the picture the window showed before it grew); a
// smaller window shows the picture's upper-left part. (The Direct3D
// renderer's flight always fills the display, so it has no such window.)
#include <signal.h>

#include "renderers_e2e.h"

namespace e2e {
namespace {

class ResizedFlightWindow : public EveryRendererTest {};

TEST_P(ResizedFlightWindow, ThePictureKeepsItsSizeWithBlackAroundIt) {
  const Renderer renderer = GetParam();
  const std::string tag = renderer.tag;
  const bool centred = tag != "software";
  const pid_t program = Start({"-w", "-rend", renderer.name, "-msn", "demo.mis"});
  ASSERT_TRUE(WaitForLog("CGameEngine::RunGame(): CGameEngine->DoGameLoop()"));
  const std::string window = WaitForWindow("640x480");
  ASSERT_FALSE(window.empty()) << "no flight window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Shot(window, tag + "_resized_before");

  // Larger: 800 x 600. Looked at: the field and the sky at the corner
  // (software) or in the middle (OpenGL, Glide), black elsewhere.
  Shell("xdotool windowsize " + window + " 800 600");
  ASSERT_TRUE(WaitForSize(window, "800x600"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string larger = Shot(window, tag + "_resized_larger");
  const int x = centred ? 80 : 0, y = centred ? 60 : 0;
  const std::string picture = "640x480+" + std::to_string(x) + "+" + std::to_string(y);
  const std::vector<double> mean = MeanColour(larger, picture);
  EXPECT_GT(mean[0] + mean[1] + mean[2], 0.6) << "no picture at " << picture;
  EXPECT_GE(CountPixels(larger, "640x160+" + std::to_string(x) + "+" + std::to_string(y), "b>r+0.2"), 640 * 60)
      << "no sky in the picture's upper part";
  // The window outside the picture: above, below, left and right of it.
  const std::vector<std::string> borders =
      centred ? std::vector<std::string>{"800x60+0+0", "800x60+0+540", "80x600+0+0", "80x600+720+0"}
              : std::vector<std::string>{"160x600+640+0", "800x120+0+480"};
  for (const std::string& border : borders)
    EXPECT_LT(CountPixels(larger, border, "r+g+b>0.05"), 50) << "not black around the picture: " << border;

  // Smaller: 500 x 400 shows the picture's upper-left part, sky on top and
  // ground below, to the window's edges.
  Shell("xdotool windowsize " + window + " 500 400");
  ASSERT_TRUE(WaitForSize(window, "500x400"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string smaller = Shot(window, tag + "_resized_smaller");
  EXPECT_GE(CountPixels(smaller, "500x100+0+0", "b>r+0.2"), 500 * 90) << "no sky along the window's top";
  EXPECT_GE(CountPixels(smaller, "500x60+0+340", "g>b"), 500 * 50) << "no ground along the window's bottom";

  kill(program, SIGTERM);
  EXPECT_EQ(box_.WaitFor(program, 10), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ResizedFlightWindow,
                         testing::Values(Renderer{"Software: Test", "software"}, Renderer{"OpenGL renderer", "opengl"},
                                         Renderer{"3Dfx Glide", "glide"}),
                         RendererTestName);

}  // namespace
}  // namespace e2e
