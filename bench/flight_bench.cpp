// LIBS: dl
// The program's whole flight, as a user meets it: veltaro on the installed
// default data (build/bin), the trainer on the field Clover seen from the
// pilot's station at 640 x 480, with the software renderer and with the
// OpenGL plug-in (Mesa; llvmpipe with LIBGL_ALWAYS_SOFTWARE=1). The program
// writes its flight trace (VELTARO_FLIGHT_TRACE=1: each tick's drawn-frame
// count and wall clock), from which come
//   fps                 frames drawn per second over the flight's seconds
//                       2 to 7 (whole frames: simulation, drawing, present;
//                       the display-rate limit raised to 1000);
//   ms_to_first_frame   from the key that starts the flight (Ctrl+F12 on
//                       the main menu, the test hook that flies the mission
//                       as the free-flight screen's Fly does) to the first
//                       tick after a drawn frame.
// It needs an X server (DISPLAY, for example "Xvfb :15 -screen 0
// 1024x768x24"), xdotool, and a scratch folder under /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/window_driver.h"

namespace fs = std::filesystem;

namespace {

using vtest::Shell;

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// build/bin, beside this program's build/bench.
std::string BinDir() {
  char exe[4096] = {};
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = len > 0 ? std::string(exe, size_t(len)) : std::string();
  path = path.substr(0, path.find_last_of('/'));
  return path.substr(0, path.find_last_of('/')) + "/bin";
}

struct Sample {
  unsigned tick = 0, frames = 0;
  double ms = 0;
};

std::vector<Sample> ReadTrace(const std::string& path) {
  std::vector<Sample> samples;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    Sample s;
    double skip = 0;
    if (std::sscanf(line.c_str(), "%u,%lf,%lf,%lf,%lf,%lf,%lf,%u,%lf", &s.tick, &skip, &skip, &skip, &skip, &skip,
                    &skip, &s.frames, &s.ms) == 9)
      samples.push_back(s);
  }
  return samples;
}

// One flight of demo.mis in a scratch copy of build/bin: the frame rate and
// the start-up time; false (with the reason) when it did not fly.
bool FlyOnce(const std::string& renderer, double* fps, double* msToFirstFrame, std::string* why) {
  const std::string bin = BinDir();
  char tmpl[] = "/tmp/veltaro-flightbench.XXXXXX";
  if (!mkdtemp(tmpl)) return (*why = "no scratch folder"), false;
  const std::string dir = tmpl;
  std::error_code ec;
  for (const char* sub : {"/bin", "/home", "/run"}) fs::create_directories(dir + sub, ec);
  fs::permissions(dir + "/run", fs::perms::owner_all, ec);
  for (const char* file : {"veltaro", "plenmor.so", "keyboard.inp"})
    fs::copy_file(bin + "/" + file, dir + "/bin/" + file, ec);
  fs::copy(bin + "/media", dir + "/Media", fs::copy_options::recursive, ec);
  for (const char* written : {"Error.log", "_temp.mis", "flighttrace.csv"}) fs::remove(dir + "/Media/" + written, ec);
  std::ofstream(dir + "/bin/veltaro.ini") << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\n";

  std::vector<std::string> env{"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run", "LD_LIBRARY_PATH=" + bin,
                               std::string("DISPLAY=") + getenv("DISPLAY"), "SDL_AUDIODRIVER=dummy",
                               "LIBGL_ALWAYS_SOFTWARE=1", "VELTARO_FLIGHT_TRACE=1", "VELTARO_TEST_FLIGHT=1"};
  std::vector<std::string> args{"veltaro", "-w", "-rend", renderer, "-msn", "demo.mis", "-autostart", "off",
                                "-displayrate", "1000"};
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const std::string program = dir + "/bin/veltaro";
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  bool ok = false;
  if (!started) {
    *why = "veltaro did not start";
  } else {
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
      std::stringstream ids(Shell("xdotool search --onlyvisible --classname '^Veltaro$' 2>/dev/null"));
      for (std::string id; std::getline(ids, id);)
        if (Shell("xdotool getwindowgeometry " + id).find("Geometry: 800x600") != std::string::npos) window = id;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (window.empty()) {
      *why = "no main window";
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the menu settles
      const double pressed = NowMs();
      Shell("xdotool windowfocus --sync " + window + " key ctrl+F12");
      std::this_thread::sleep_for(std::chrono::seconds(8));
      const std::vector<Sample> trace = ReadTrace(dir + "/Media/flighttrace.csv");
      const Sample* first = nullptr;
      const Sample* from = nullptr;
      const Sample* to = nullptr;
      for (const Sample& s : trace) {
        if (!first && s.frames > 0) first = &s;
        if (first && !from && s.ms >= first->ms + 2000) from = &s;
        if (from && s.ms <= first->ms + 7000) to = &s;
      }
      if (!first || !from || !to || to->ms <= from->ms) {
        *why = "the flight trace is too short (" + std::to_string(trace.size()) + " ticks)";
      } else {
        *msToFirstFrame = first->ms - pressed;
        *fps = double(to->frames - from->frames) * 1000.0 / (to->ms - from->ms);
        ok = true;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir, ec);
  return ok;
}

void Flight(benchmark::State& state, const char* renderer) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  double fpsSum = 0, msSum = 0;
  int runs = 0;
  for (auto _ : state) {
    double fps = 0, ms = 0;
    std::string why;
    if (!FlyOnce(renderer, &fps, &ms, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    fpsSum += fps;
    msSum += ms;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["fps"] = fpsSum / runs;
  state.counters["ms_to_first_frame"] = msSum / runs;
}

BENCHMARK_CAPTURE(Flight, software_640x480, "Software: Test")
    ->Name("flight/software_clover_640x480")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(Flight, opengl_640x480, "OpenGL renderer")
    ->Name("flight/opengl_llvmpipe_clover_640x480")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
