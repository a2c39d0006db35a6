// Driving the program's windows under an X server as a user does, and
// reading them back: xdotool for the windows, keys and mouse, ImageMagick's
// import, compare and convert for the pictures. Shared by the front-end
// program tests, the end-to-end tests and the flight benchmark.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vtest {

// A shell command's standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// "WIDTHxHEIGHT" of a window, or empty.
inline std::string WindowGeometry(const std::string& window) {
  const std::string text = Shell("xdotool getwindowgeometry " + window + " 2>/dev/null");
  const size_t at = text.find("Geometry: ");
  if (at == std::string::npos) return "";
  return text.substr(at + 10, text.find('\n', at) - at - 10);
}

// A shown window of the program of that size, other than `besides`; with
// an empty size, any window of at least 100 pixels that has neither the
// front end's 800 x 600 nor the flight's 640 x 480 (a message box). Empty
// when none shows within about 15 s.
inline std::string WaitForProgramWindow(const std::string& size, const std::string& besides = "") {
  for (int i = 0; i < 300; ++i) {
    std::stringstream ids(Shell("xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
      if (id == besides) continue;
      const std::string geometry = WindowGeometry(id);
      const bool other = !geometry.empty() && geometry != "800x600" && geometry != "640x480" &&
                         std::atoi(geometry.c_str()) >= 100;
      if (size.empty() ? other : geometry == size) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

// True once the window has the size (within about 15 s).
inline bool WaitForWindowSize(const std::string& window, const std::string& size) {
  for (int i = 0; i < 300; ++i) {
    if (WindowGeometry(window) == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The window's picture written to the file; answers the file.
inline std::string WindowShot(const std::string& window, const std::string& file) {
  Shell("import -window " + window + " " + file + " 2>/dev/null");
  return file;
}

// How many pixels of two pictures of the same size differ by more than a
// tenth; -1 for pictures that cannot be compared.
inline long PictureDifference(const std::string& a, const std::string& b) {
  const std::string out = Shell("compare -metric AE -fuzz 10% " + a + " " + b + " null: 2>&1");
  if (out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) return -1;
  return std::atol(out.c_str());
}

// The window once it has settled: two pictures 150 ms apart alike (at most
// about 6 s). The pictures are `stem` + "_0.png" and "_1.png".
inline std::string SettledWindowShot(const std::string& window, const std::string& stem) {
  std::string last = WindowShot(window, stem + "_0.png");
  for (int i = 1; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::string now = WindowShot(window, stem + "_" + std::to_string(i % 2) + ".png");
    if (PictureDifference(last, now) == 0) return now;
    last = now;
  }
  return last;
}

// The mean red, green and blue (0 to 1) of a part ("WxH+X+Y") of a picture.
inline std::vector<double> MeanColour(const std::string& picture, const std::string& crop) {
  std::stringstream out(Shell("convert " + picture + " -crop " + crop +
                              " +repage -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info: 2>/dev/null"));
  std::vector<double> rgb(3, -1.0);
  out >> rgb[0] >> rgb[1] >> rgb[2];
  return rgb;
}

// How many pixels of a part of a picture pass an fx test (such as
// "r>0.5&&b<0.3").
inline long CountPixels(const std::string& picture, const std::string& crop, const std::string& test) {
  const std::string out = Shell("convert " + picture + " -crop " + crop + " +repage -fx '" + test +
                                "' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null");
  return out.empty() ? -1 : std::atol(out.c_str());
}

// A click (button 1) or one wheel step down (button 5) at a point of the
// window; the pointer then leaves the widget, so that its highlight goes.
inline void ClickAt(const std::string& window, int x, int y, int button = 1) {
  Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.2 click " + std::to_string(button) + " sleep 0.2 mousemove --window " + window +
        " 5 5 sleep 0.3");
}

// A key held for the time: the flight's input polls the keyboard every
// 50 ms, so a tap is held 0.3 s.
inline void HoldKey(const std::string& key, double seconds = 0.3) {
  Shell("xdotool keydown " + key + " sleep " + std::to_string(seconds) + " keyup " + key);
}

// A key typed into the focused window.
inline void PressKey(const std::string& window, const std::string& key) {
  Shell("xdotool windowfocus --sync " + window + " key " + key);
}

}  // namespace vtest
