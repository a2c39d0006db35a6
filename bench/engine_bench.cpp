// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// The engine's own costs on the fixture field: one simulation tick with
// nothing to simulate, one pass of the game loop in real time (tick when
// due, frame when due, through the software device at 640 x 480 x 8), and
// the processor time that fixed-step waiting takes, as the fraction of one
// core used while the loop waits for the next tick.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "tools/smwrite/smdesc.h"

namespace {

const char* const kField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject
translate 0 40 2
object Box
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

// A flight started on the fixture field; the loop is driven by the
// benchmark.
class BenchFlight {
 public:
  explicit BenchFlight(bool realTime, int rate) {
    char tmpl[] = "/tmp/veltaro-enginebench.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir = std::string(tmpl) + "/";
    smStringInit();
    smw::Writer writer;
    std::string error;
    smw::ParseDescription(kField, &writer, &error);
    std::vector<uint8_t> bytes = writer.Bytes(&error);
    std::ofstream(dir + "field.sm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir + "flight.mis") << "(msnCopyright \"bench\")\n(msnSMFileName \"field.sm\")\n";
    preferences = new CPreferences((dir + "bench.ini").c_str());
    platform = new CWinPlatform();
    CreateIdleManager();
    mfCreateManager();
    mfSetRWRoot(dir.c_str());
    mfSetRORoot(dir.c_str());
    device = g3newdevice();
    g3setsoftwaredevice(device, 1);
    CGameConfiguration config("flight.mis");
    config.m_bRealTime = realTime ? 1 : 0;
    config.m_nSimRate = uint8_t(rate);
    config.m_nRandomSeed = 1;
    config.m_pG3Context = g3newcontextbuffer(device, 640, 480, 8);
    engine = CGameEngineConstruct();
    engine->GetConfiguration() = config;
    ok = engine->Initialize() != 0;
  }
  ~BenchFlight() {
    if (ok) engine->UnInitialize();
    CGameEngineDestroy(engine);
    g3disposedevice(device);
    mfDestroyManager();
    DestroyIdleManager();
    delete platform;
    delete preferences;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  CPreferences* preferences = nullptr;
  CWinPlatform* platform = nullptr;
  G3Device* device = nullptr;
  CGameEngine* engine = nullptr;
  bool ok = false;
};

void BM_EngineTick(benchmark::State& state) {
  BenchFlight flight(false, 20);
  if (!flight.ok) {
    state.SkipWithError("the flight did not start");
    return;
  }
  double us = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    flight.engine->SimTick();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_tick"] = us / double(state.iterations());
}

void BM_LoopPass(benchmark::State& state) {
  BenchFlight flight(true, 100);
  if (!flight.ok) {
    state.SkipWithError("the flight did not start");
    return;
  }
  double us = 0;
  uint32_t ticks0 = flight.engine->GetTickCounter(), frames0 = flight.engine->GetDrawnFrames();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    flight.engine->DoFrame();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = double(state.iterations());
  state.counters["us_per_pass"] = us / n;
  state.counters["ticks_per_pass"] = double(flight.engine->GetTickCounter() - ticks0) / n;
  state.counters["frames_per_pass"] = double(flight.engine->GetDrawnFrames() - frames0) / n;
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_FixedStepWaiting(benchmark::State& state) {
  BenchFlight flight(false, 20);
  if (!flight.ok) {
    state.SkipWithError("the flight did not start");
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    flight.engine->UpdateSimTime();  // the wait for the next tick
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
    flight.engine->SimTick();
  }
  state.counters["cpu_fraction_waiting"] = wall > 0 ? cpu / wall : 0.0;
  state.counters["ms_per_wait"] = wall * 1000.0 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_EngineTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedStepWaiting)->Unit(benchmark::kMillisecond)->Iterations(40);
