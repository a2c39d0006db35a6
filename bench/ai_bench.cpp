// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static> GTest::gtest
// The AI pilots' cost: fifty armed trainers in five squadrons of ten on
// alternate sides, patrolling over the field Clover at 20 ticks a second
// (the test mission tests/data/missions/aififty.mis), in the engine's own
// flight. Each iteration is one pass of the loop (one tick and the few
// frames drawn at a display rate of 1), timed from one tick to the next;
// reported in microseconds per tick. The same flight with every AI pilot
// taken away after the first ticks gives the rest of the tick's cost, so
// the difference is what the AI's decisions take for the fifty aircraft.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/source_tree.h"

// The flight fixtures name the source tree and the test data by these.
#define VELTARO_SOURCE_DIR BenchSourceTree()
#define VELTARO_TEST_DATA (BenchSourceTree() + "/tests/data")

#include "flight/aircraft.h"
#include "missions/aipilot.h"
#include "tests/media/flight/media_flight.h"

namespace {

class FiftyTrainers : public vtest::MediaFlight {
 public:
  void TestBody() override {}
  void Begin() {
    SetUp();
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\nDesiredDisplayRate=1\n");
    preferences->Load();
    std::filesystem::copy_file(BenchSourceTree() + "/tests/data/missions/aififty.mis", roots.ro + "aififty.mis",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void End() { TearDown(); }

  // Flies, timing each tick; with `pilots` false every AI pilot is taken
  // away at tick 10.
  void FlyTimed(benchmark::State& state, bool pilots) {
    CGameConfiguration config = MediaConfig("aififty.mis", 160, 120);
    uint32_t last = 0;
    bool done = false;
    auto previous = std::chrono::steady_clock::now();
    Fly(config, 1u << 30, [&](CGameEngine* engine) {
      engine->SetTimeScale(1000.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (done || tick == last) return;
      last = tick;
      const auto now = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(now - previous).count();
      previous = now;
      if (tick == 10) {
        int flown = 0;
        for (uint32_t h : engine->GetClassObjects(SM_StrToID("rcplane")))
          if (auto* a = dynamic_cast<CAircraft*>(CGameObject::FromHandle(h)))
            if (AircraftPilotOf(a)) {
              ++flown;
              if (!pilots) a->SetPilot(nullptr);
            }
        state.counters["ai_aircraft"] = double(flown);
      }
      if (tick <= 20) return;
      if (!state.KeepRunning()) {
        done = true;
        engine->RequestQuit();
        return;
      }
      state.SetIterationTime(seconds);
    });
  }
};

void BM_FiftyAiAircraftTick(benchmark::State& state) {
  FiftyTrainers flight;
  flight.Begin();
  flight.FlyTimed(state, state.range(0) != 0);
  flight.End();
  state.SetLabel(state.range(0) ? "us per tick, AI pilots flying" : "us per tick, AI pilots taken away");
}
BENCHMARK(BM_FiftyAiAircraftTick)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
