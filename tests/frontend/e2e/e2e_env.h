// What the end-to-end tests share: an X server of their own, the program
// on a copy of the default data as the build installs it in build/bin, and
// the user's means of driving it: xdotool for the mouse and keys,
// ImageMagick for pictures, the flight trace (VELTARO_FLIGHT_TRACE=1) for where the model went.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_display.h"
#include "tests/support/program_sandbox.h"

#include <X11/Xlib.h>

namespace e2e {

using vtest::Shell;
namespace fs = std::filesystem;

// A private X server for one test: its own display number, so no other
// test's windows or keys meet this one's.
using vtest::PrivateDisplay;

// What a window manager sends when the user closes a window: the
// WM_DELETE_WINDOW client message of WM_PROTOCOLS (xdotool's windowclose
// destroys the window instead). False when the display did not open.
inline bool WindowManagerClose(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window(std::stoul(window));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// One line of the flight trace.
struct TracePoint {
  unsigned tick = 0;
  double x = 0, y = 0, z = 0, roll = 0, pitch = 0, yaw = 0;
};

inline std::vector<TracePoint> ReadTrace(const std::string& path) {
  std::vector<TracePoint> points;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    TracePoint p;
    if (std::sscanf(line.c_str(), "%u,%lf,%lf,%lf,%lf,%lf,%lf", &p.tick, &p.x, &p.y, &p.z, &p.roll, &p.pitch, &p.yaw) ==
        7)
      points.push_back(p);
  }
  return points;
}

// The size of a file that a program is writing, 0 while there is none.
inline long FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : long(size);
}

// The RMS amplitude (full scale 1) of what SDL's disk driver wrote, 16-bit
// stereo at the rate, between two byte offsets, with sox effects before the
// trim (a remix) and after it (a filter); -1 when sox measured nothing.
inline double DiskAudioRms(const std::string& path, int rate, long from, long to, const std::string& before = "",
                           const std::string& after = "") {
  constexpr int kFrameBytes = 4;
  const double start = double(from / kFrameBytes) / rate, length = double((to - from) / kFrameBytes) / rate;
  const std::string text = Shell("sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 2 " + path + " -n " +
                                 before + " trim " + std::to_string(start) + " " + std::to_string(length) + " " +
                                 after + " stat 2>&1");
  const size_t at = text.find("RMS     amplitude:");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 18);
}

// Places in the default layout: the main menu's Free Flight button, the
// free-flight tabs, the combo box every list page has at the same spot, and
// the Fly and Quit buttons of the free-flight screen.
constexpr int kFreeFlyX = 400, kFreeFlyY = 242;
constexpr int kTabY = 69, kPlaneTabX = 55, kFieldTabX = 110, kWeatherTabX = 166, kEventTabX = 225;
constexpr int kComboX = 180, kComboY = 105;
constexpr int kFlyX = 630, kFlyY = 573, kQuitX = 740, kQuitY = 573;

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box_.Make("e2e"));
    dir_ = box_.dir;
    ASSERT_TRUE(display_.Start(dir_ + "/xvfb.log")) << "Xvfb did not start";
    fs::copy_file(VELTARO_BIN_DIR "/plenmor.so", dir_ + "/bin/plenmor.so");
    fs::copy_file(VELTARO_BIN_DIR "/plenvar.so", dir_ + "/bin/plenvar.so");
    fs::copy_file(VELTARO_BIN_DIR "/keyboard.inp", dir_ + "/bin/keyboard.inp");
    // The default data as the build installs it, without what earlier runs
    // of the program wrote into it; the roots are "Media/" of the start
    // folder.
    fs::copy(VELTARO_BIN_DIR "/media", dir_ + "/Media", fs::copy_options::recursive);
    for (const char* written : {"Error.log", "_temp.mis", "datalog.txt", "data.txt", "flighttrace.csv"})
      fs::remove(dir_ + "/Media/" + written);
    std::ofstream(dir_ + "/bin/veltaro.ini") << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\n";
  }

  void TearDown() override {
    if (const char* keep = getenv("VELTARO_KEEP_SHOTS"); keep && !dir_.empty()) {
      for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().extension() == ".png")
          fs::copy_file(entry.path(), fs::path(keep) / entry.path().filename(), fs::copy_options::overwrite_existing);
      // The flight's log and trace go with the pictures.
      for (const char* written : {"Error.log", "flighttrace.csv"})
        if (fs::exists(dir_ + "/Media/" + written))
          fs::copy_file(dir_ + "/Media/" + written, fs::path(keep) / written, fs::copy_options::overwrite_existing);
    }
  }

  pid_t Start(const std::vector<std::string>& args, std::vector<std::string> env = {},
              const std::string& stderrPath = "") {
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    return box_.Start(args, env, stderrPath);
  }

  static std::string Geometry(const std::string& window) { return vtest::WindowGeometry(window); }

  static std::string WaitForWindow(const std::string& size, const std::string& besides = "") {
    return vtest::WaitForProgramWindow(size, besides);
  }

  static bool WaitForSize(const std::string& window, const std::string& size) {
    if (vtest::WaitForWindowSize(window, size)) return true;
    ADD_FAILURE() << "the window is " << Geometry(window) << ", not " << size;
    return false;
  }

  std::string Log() const { return vtest::ReadFileText(dir_ + "/Media/Error.log"); }

  bool WaitForLog(const std::string& text, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the log never said: " << text << "\n" << Log();
    return false;
  }

  std::string Shot(const std::string& window, const std::string& name) const {
    return vtest::WindowShot(window, dir_ + "/" + name + ".png");
  }

  static long Differing(const std::string& a, const std::string& b) { return vtest::PictureDifference(a, b); }

  // The front end's screen once it has settled: two pictures alike.
  std::string SettledShot(const std::string& window, const std::string& name) const {
    return vtest::SettledWindowShot(window, dir_ + "/" + name);
  }

  static std::vector<double> MeanColour(const std::string& picture, const std::string& crop) {
    return vtest::MeanColour(picture, crop);
  }

  static long CountPixels(const std::string& picture, const std::string& crop, const std::string& test) {
    return vtest::CountPixels(picture, crop, test);
  }

  static void Click(const std::string& window, int x, int y) { vtest::ClickAt(window, x, y); }

  // One step of the mouse wheel over a combo box: its next item.
  static void WheelDown(const std::string& window, int x, int y) { vtest::ClickAt(window, x, y, 5); }

  static void Hold(const std::string& key, double seconds = 0.3) { vtest::HoldKey(key, seconds); }

  static void Press(const std::string& window, const std::string& key) { vtest::PressKey(window, key); }

  // The middle of a button of a screen section, as the data's layout
  // places it.
  void ClickButton(const std::string& window, const std::string& section, const std::string& button) {
    const std::string layout = vtest::ReadFileText(dir_ + "/Media/GUI/GUILayout.mpf");
    const size_t at = layout.find(section);
    const size_t name = layout.find(button, at == std::string::npos ? 0 : at);
    const size_t location = layout.find("parmLocation", name == std::string::npos ? 0 : name);
    const size_t open = layout.find('(', location == std::string::npos ? 0 : location);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_NE(open, std::string::npos);
    ASSERT_EQ(std::sscanf(layout.c_str() + open + 1, "%d %d %d %d", &x, &y, &w, &h), 4);
    Click(window, x + w / 2, y + h / 2);
  }

  // Ends the flight as a user does: Escape asks, Return answers yes.
  bool EndFlight() {
    Hold("Escape");
    if (!WaitForLog("Message:         End of the flight")) return false;
    Hold("Return");
    return true;
  }

  // The X server outlives the programs that the sandbox ends.
  PrivateDisplay display_;
  vtest::ProgramSandbox box_;
  std::string dir_;
};

}  // namespace e2e
