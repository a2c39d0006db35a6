// The game-controller panel on an X server of its own, as a person uses
// it: with an SDL virtual controller plugged in, the panel lists it and its
// axis bar follows the stick; Escape, the Close button and the window
// manager's close box each close it and the call returns.
#include "port/dinput/joypanel.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The panel's window once it is shown ("" when it never is).
std::string WaitForPanel() {
  for (int i = 0; i < 100; ++i) {
    std::string id = Shell(std::string("xdotool search --name '") + dinput::kPanelTitle + "' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

bool Gone(const std::string& window) {
  for (int i = 0; i < 100; ++i) {
    if (Shell("xdotool getwindowname " + window + " 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Pixels of the axis bar's blue in the first axis's bar.
long BarPixels(const std::string& window, const std::string& file) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a redraw or two
  Shell("import -window " + window + " " + file);
  const std::string n = Shell("convert " + file +
                              " -crop 300x12+80+132 +repage -fx 'abs(r-0.125)<0.05&&abs(g-0.25)<0.05&&abs(b-0.75)<0.05' "
                              "-format '%[fx:mean*w*h]' info:");
  return std::atol(n.c_str());
}

class JoyPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void TearDown() override {
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // Runs the panel on a thread of its own; `use` acts on its window.
  template <class Use>
  void WithPanel(Use use) {
    std::atomic<bool> done{false};
    bool shown = false;
    std::thread panel([&] {
      dinput::PanelCalibration calibration;
      shown = dinput::RunControlPanel(nullptr, 0, calibration, -1);
      done = true;
    });
    const std::string window = WaitForPanel();
    EXPECT_FALSE(window.empty()) << "the panel never showed";
    if (!window.empty()) use(window);
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) Shell("xdotool search --name '" + std::string(dinput::kPanelTitle) + "' key --window %1 Escape");
    panel.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(shown);
    if (!window.empty()) {
      EXPECT_TRUE(Gone(window)) << "the panel's window stayed";
    }
  }
};

TEST_F(JoyPanel, ShowsAVirtualControllersAxisMovingAndEscapeClosesIt) {
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 6, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr);
  SDL_JoystickSetVirtualAxis(stick, 0, 0);
  long centred = -1, right = -1, left = -1;
  WithPanel([&](const std::string& window) {
    centred = BarPixels(window, "panel_centred.png");
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    right = BarPixels(window, "panel_right.png");  // looked at: the X bar full to the right
    SDL_JoystickSetVirtualAxis(stick, 0, -16384);
    left = BarPixels(window, "panel_left.png");
    Shell("xdotool key --window " + window + " Escape");
  });
  std::printf("X bar pixels: centred %ld, full right %ld, half left %ld\n", centred, right, left);
  EXPECT_LT(centred, 20);
  EXPECT_GT(right, 1300);  // 150 px by 10 rows
  EXPECT_GT(left, 600);
  EXPECT_LT(left, 900);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
}

TEST_F(JoyPanel, TheCloseButtonAndTheWindowManagersCloseBoxCloseIt) {
  WithPanel([&](const std::string& window) { Shell("xdotool mousemove --window " + window + " 420 356 click 1"); });
  WithPanel([&](const std::string& window) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(std::stoul(window));
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XCloseDisplay(d);
  });
}

TEST(CalibratedAxis, DeadZoneAndSensitivity) {
  struct Case {
    double reading;
    float zone, sensitivity;
    double want;
  } cases[] = {{0.05, 0.1f, 0, 0}, {0.1, 0.1f, 0, 0}, {0.55, 0.1f, 0, 0.5}, {-1, 0.1f, 0, -1},
               {0.8, 0, 0.2f, 1},  {0.4, 0, 0.2f, 0.5}, {-0.4, 0, 0.2f, -0.5}};
  for (const Case& c : cases)
    EXPECT_NEAR(dinput::CalibratedAxis(c.reading, c.zone, c.sensitivity), c.want, 1e-6) << c.reading;
}

}  // namespace
