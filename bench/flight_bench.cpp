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
// At the shipped display rate (the settings' own, no -displayrate):
//   cpu_share           processor time of the program (user and system, all
//                       threads: the accounting getrusage reports) over five
//                       seconds of the flight, per second of wall clock;
//   fps                 the frames it drew meanwhile;
//   cpu_ms_per_frame    processor time per drawn frame.
// The cases run with the software renderer, the OpenGL plug-in, the Glide
// plug-in (on the simulated board) and the Direct3D plug-in.
// And korvel-run's fixed steps on the default mission (--fixed at time
// scale 1000, 2,000 ticks): ticks per second of wall clock.
//
// With VELTARO_BENCH_BEFORE=DIR (another build's build/bin) every case runs
// for that build too, under the name ".../before", so that two builds are
// compared side by side in one run on the same machine load.
//
// It needs an X server (DISPLAY, for example "Xvfb :15 -screen 0
// 1024x768x24"), xdotool, and a scratch folder under /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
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

// Processor time of a running process in seconds (user and system, all its
// threads), from the kernel's accounting of it; negative when unreadable.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1.0;
  std::stringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct FlightFigures {
  double fps = 0, msToFirstFrame = 0, cpuShare = 0;
};

// One flight of demo.mis in a scratch copy of `bin`: the frame rate and the
// start-up time, or (at the shipped display rate) the processor share and
// the frame rate meanwhile; false (with the reason) when it did not fly.
bool FlyOnce(const std::string& bin, const std::string& renderer, bool shippedRate, FlightFigures* out,
             std::string* why) {
  char tmpl[] = "/tmp/veltaro-flightbench.XXXXXX";
  if (!mkdtemp(tmpl)) return (*why = "no scratch folder"), false;
  const std::string dir = tmpl;
  std::error_code ec;
  for (const char* sub : {"/bin", "/home", "/run"}) fs::create_directories(dir + sub, ec);
  fs::permissions(dir + "/run", fs::perms::owner_all, ec);
  for (const char* file : {"veltaro", "plenmor.so", "plenvar.so", "plendex.so", "keyboard.inp"})
    fs::copy_file(bin + "/" + file, dir + "/bin/" + file, ec);
  fs::copy(bin + "/media", dir + "/Media", fs::copy_options::recursive, ec);
  for (const char* written : {"Error.log", "_temp.mis", "flighttrace.csv"}) fs::remove(dir + "/Media/" + written, ec);
  // The Direct3D renderer the machine has is the software device, offered
  // when the preferences ask for it.
  std::ofstream(dir + "/bin/veltaro.ini")
      << "[Prefs]\nBeenRunBefore=1\nInputMap=keyboard.inp\nShowDirect3DReferenceRasterizer=1\n";

  std::vector<std::string> env{"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run", "LD_LIBRARY_PATH=" + bin,
                               std::string("DISPLAY=") + getenv("DISPLAY"), "SDL_AUDIODRIVER=dummy",
                               "LIBGL_ALWAYS_SOFTWARE=1", "VELTARO_FLIGHT_TRACE=1", "VELTARO_TEST_FLIGHT=1"};
  std::vector<std::string> args{"veltaro", "-w", "-rend", renderer, "-msn", "demo.mis", "-autostart", "off"};
  if (!shippedRate) {
    args.push_back("-displayrate");
    args.push_back("1000");
  }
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
      double cpu0 = -1, cpu1 = -1, wall0 = 0, wall1 = 0;
      if (shippedRate) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // loaded and flying
        cpu0 = ProcessCpuSeconds(pid);
        wall0 = NowMs();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cpu1 = ProcessCpuSeconds(pid);
        wall1 = NowMs();
      } else {
        std::this_thread::sleep_for(std::chrono::seconds(8));
      }
      const std::vector<Sample> trace = ReadTrace(dir + "/Media/flighttrace.csv");
      const Sample* first = nullptr;
      const Sample* from = nullptr;
      const Sample* to = nullptr;
      for (const Sample& s : trace) {
        if (!first && s.frames > 0) first = &s;
        if (shippedRate) {
          if (!from && s.ms >= wall0) from = &s;
          if (from && s.ms <= wall1) to = &s;
        } else {
          if (first && !from && s.ms >= first->ms + 2000) from = &s;
          if (from && s.ms <= first->ms + 7000) to = &s;
        }
      }
      if (!first || !from || !to || to->ms <= from->ms) {
        *why = "the flight trace is too short (" + std::to_string(trace.size()) + " ticks)";
      } else if (shippedRate && (cpu0 < 0 || cpu1 < cpu0)) {
        *why = "the program's processor time cannot be read";
      } else {
        out->msToFirstFrame = first->ms - pressed;
        out->fps = double(to->frames - from->frames) * 1000.0 / (to->ms - from->ms);
        if (shippedRate) out->cpuShare = (cpu1 - cpu0) * 1000.0 / (wall1 - wall0);
        ok = true;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir, ec);
  return ok;
}

// The build a case runs: this one, or the one VELTARO_BENCH_BEFORE names.
std::string BuildBin(bool before) {
  if (!before) return BinDir();
  const char* other = getenv("VELTARO_BENCH_BEFORE");
  return other ? other : "";
}

void Flight(benchmark::State& state, const char* renderer, bool shippedRate, bool before) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  const std::string bin = BuildBin(before);
  double fpsSum = 0, msSum = 0, cpuSum = 0;
  int runs = 0;
  for (auto _ : state) {
    FlightFigures f;
    std::string why;
    if (!FlyOnce(bin, renderer, shippedRate, &f, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(f.msToFirstFrame / 1000.0);
    fpsSum += f.fps;
    msSum += f.msToFirstFrame;
    cpuSum += f.cpuShare;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["fps"] = fpsSum / runs;
  if (shippedRate) {
    state.counters["cpu_share"] = cpuSum / runs;
    if (fpsSum > 0) state.counters["cpu_ms_per_frame"] = cpuSum * 1000.0 / fpsSum;
  }
  else
    state.counters["ms_to_first_frame"] = msSum / runs;
}

// korvel-run's fixed steps as fast as the time scale asks: ticks per second.
void FixedSteps(benchmark::State& state, bool before) {
  const std::string bin = BuildBin(before);
  constexpr int kTicks = 2000;
  double seconds = 0;
  for (auto _ : state) {
    char tmpl[] = "/tmp/veltaro-fixedbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    const std::string rw = std::string(tmpl) + "/";
    const double start = NowMs();
    const std::string command = "LD_LIBRARY_PATH=" + bin + " " + bin + "/korvel-run --mission demo.mis --media " + bin +
                                "/media --rw " + rw + " --fixed --time-scale 1000 --seed 1 --ticks " +
                                std::to_string(kTicks) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    const double ms = NowMs() - start;
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    if (status != 0) {
      state.SkipWithError("korvel-run did not fly the default mission");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    seconds += ms / 1000.0;
  }
  if (seconds > 0) state.counters["ticks_per_s"] = double(kTicks) * double(state.iterations()) / seconds;
}

// Every case for this build and, when VELTARO_BENCH_BEFORE is set, right
// after it the same case for the build before.
bool RegisterAll() {
  struct Case {
    const char* name;
    const char* renderer;
    bool shippedRate;
  };
  const bool withBefore = getenv("VELTARO_BENCH_BEFORE") != nullptr;
  for (const Case& c : {Case{"flight/software_clover_640x480", "Software: Test", false},
                        Case{"flight/opengl_llvmpipe_clover_640x480", "OpenGL renderer", false},
                        Case{"flight/glide_clover_640x480", "3Dfx Glide3x", false},
                        Case{"flight/direct3d_clover_640x480", "Direct3DRGB:Primary Display Driver", false},
                        Case{"flight/software_cpu_at_display_rate", "Software: Test", true},
                        Case{"flight/opengl_cpu_at_display_rate", "OpenGL renderer", true},
                        Case{"flight/glide_cpu_at_display_rate", "3Dfx Glide3x", true},
                        Case{"flight/direct3d_cpu_at_display_rate", "Direct3DRGB:Primary Display Driver", true}}) {
    for (bool before : {false, true}) {
      if (before && !withBefore) continue;
      benchmark::RegisterBenchmark((std::string(c.name) + (before ? "/before" : "")).c_str(), Flight, c.renderer,
                                   c.shippedRate, before)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
    }
  }
  for (bool before : {false, true}) {
    if (before && !withBefore) continue;
    benchmark::RegisterBenchmark(before ? "flight/korvel_run_fixed_steps/before" : "flight/korvel_run_fixed_steps",
                                 FixedSteps, before)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  return true;
}

const bool g_registered = RegisterAll();

}  // namespace
