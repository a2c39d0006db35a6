// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static> GTest::gtest
// The flight controller's speed: one tick of the autopilot's hold (speed,
// steering, the terrain look-ahead with its segment probe, the automatic
// trim) for each of 20 shipped trainers flying over the field Clover at
// 200 ft, 20 ticks a second, in the engine's own flight. Only the 20 holds
// are timed, once per simulation tick; reported in microseconds per tick.
//
// The flight is set up as the flight tests set it up (the shipped data as
// the read-only root, scratch roots under /tmp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/source_tree.h"

// The flight fixtures name the source tree and the test data by these.
#define VELTARO_SOURCE_DIR BenchSourceTree()
#define VELTARO_TEST_DATA (BenchSourceTree() + "/tests/data")

#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "tests/media/flight/media_flight.h"

namespace {

class TwentyTrainers : public vtest::MediaFlight {
 public:
  void TestBody() override {}
  void Begin() {
    SetUp();
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
    WriteMission("twenty.mis", Start());
    // Twenty of them, in the air.
    std::string text = vtest::ReadText(roots.ro + "twenty.mis");
    for (auto [from, to] : {std::pair<std::string, std::string>{"msnCount 1", "msnCount 20"},
                            {"msnVelocity 0", "msnVelocity 30"},
                            {"msnAltitude 0", "msnAltitude 200"}})
      text.replace(text.find(from), from.size(), to);
    vtest::WriteText(roots.ro + "twenty.mis", text);
  }
  void End() { TearDown(); }

  // Flies, timing the holds of every aircraft once a tick; the benchmark's
  // iterations are the timed ticks.
  void FlyTimed(benchmark::State& state) {
    CGameConfiguration config = MediaConfig("twenty.mis", 160, 120);
    uint32_t last = 0;
    bool done = false;
    Fly(config, 1u << 30, [&](CGameEngine* engine) {
      engine->SetTimeScale(1000.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (done || tick == last) return;
      last = tick;
      std::vector<CAircraft*> aircraft;
      for (uint32_t h : engine->GetClassObjects(SM_StrToID("rcplane")))
        if (auto* a = dynamic_cast<CAircraft*>(CGameObject::FromHandle(h))) aircraft.push_back(a);
      if (tick < 20 || aircraft.empty()) return;
      if (!state.KeepRunning()) {
        done = true;
        engine->RequestQuit();
        return;
      }
      const auto t0 = std::chrono::steady_clock::now();
      for (CAircraft* a : aircraft) a->GetFlightController().Hold();
      const auto t1 = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      state.counters["aircraft"] = double(aircraft.size());
    });
  }
};

void BM_HoldTwentyAircraft(benchmark::State& state) {
  TwentyTrainers flight;
  flight.Begin();
  flight.FlyTimed(state);
  flight.End();
  state.SetLabel("us per tick for all aircraft");
}
BENCHMARK(BM_HoldTwentyAircraft)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
