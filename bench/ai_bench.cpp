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

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/source_tree.h"

// The flight fixtures name the source tree and the test data by these.
#define VELTARO_SOURCE_DIR BenchSourceTree()
#define VELTARO_TEST_DATA (BenchSourceTree() + "/tests/data")

#include "flight/aircraft.h"
#include "missions/aipilot.h"
#include "scene/smcollide_internal.h"
#include "tests/media/flight/media_flight.h"

namespace {

// A mission flown in the engine's own flight at 20 ticks a second, each
// tick after the 20th timed from the one before.
class TimedFlight : public vtest::MediaFlight {
 public:
  void TestBody() override {}
  // Writes the mission under its name into the flight's media.
  void Begin(const std::string& mission, const std::string& text) {
    SetUp();
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\nDesiredDisplayRate=1\n");
    preferences->Load();
    vtest::WriteText(roots.ro + mission, text);
    mission_ = mission;
  }
  void End() { TearDown(); }

  // Flies until the benchmark has its iterations; `at` sees each tick's
  // engine before it is timed, `last` the engine after the last one.
  // Answers the ticks' times, in seconds.
  std::vector<double> FlyTimed(benchmark::State& state, const std::function<void(CGameEngine*, uint32_t)>& at,
                               const std::function<void(CGameEngine*)>& last) {
    CGameConfiguration config = MediaConfig(mission_.c_str(), 160, 120);
    std::vector<double> ticks;
    uint32_t seen = 0;
    bool done = false;
    auto previous = std::chrono::steady_clock::now();
    Fly(config, 1u << 30, [&](CGameEngine* engine) {
      engine->SetTimeScale(1000.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (done || tick == seen) return;
      seen = tick;
      const auto now = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(now - previous).count();
      previous = now;
      if (at) at(engine, tick);
      if (tick <= 20) return;
      if (!state.KeepRunning()) {
        done = true;
        if (last) last(engine);
        engine->RequestQuit();
        return;
      }
      ticks.push_back(seconds);
      state.SetIterationTime(seconds);
    });
    return ticks;
  }

 private:
  std::string mission_;
};

// The aircraft of the flight, and of those the ones with a pilot.
template <typename F>
int ForEachAircraft(CGameEngine* engine, F f) {
  int count = 0;
  for (uint32_t h : engine->GetClassObjects(SM_StrToID("rcplane")))
    if (auto* a = dynamic_cast<CAircraft*>(CGameObject::FromHandle(h))) {
      ++count;
      f(a);
    }
  return count;
}

void BM_FiftyAiAircraftTick(benchmark::State& state) {
  const bool pilots = state.range(0) != 0;
  TimedFlight flight;
  flight.Begin("aififty.mis", vtest::ReadText(BenchSourceTree() + "/tests/data/missions/aififty.mis"));
  // With `pilots` false every AI pilot is taken away at tick 10.
  flight.FlyTimed(
      state,
      [&](CGameEngine* engine, uint32_t tick) {
        if (tick != 10) return;
        int flown = 0;
        ForEachAircraft(engine, [&](CAircraft* a) {
          if (!AircraftPilotOf(a)) return;
          ++flown;
          if (!pilots) a->SetPilot(nullptr);
        });
        state.counters["ai_aircraft"] = double(flown);
      },
      nullptr);
  flight.End();
  state.SetLabel(pilots ? "us per tick, AI pilots flying" : "us per tick, AI pilots taken away");
}
BENCHMARK(BM_FiftyAiAircraftTick)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

// The fifty-aircraft flight scaled up: squadrons of ten armed trainers with
// AI pilots (the argument is the number of aircraft), on a grid of 500 by
// 500 ft over Clover at 400 to 1,300 ft, each patrolling its own box. Each
// iteration is one pass of the engine's loop at 20 ticks a second (one tick
// and the few frames drawn at a display rate of 1), timed from one tick to
// the next; each row reports the median tick, the aircraft alive at the
// end, and the collision pass's pair records and segment probes.
std::string ScaledMission(int aircraft) {
  std::string text =
      "Morvane Property File\n(\n"
      "\tmsnCopyright \"Veltaro test missions\"\n\tmsnCookie \"00000000000000000000000000000000\"\n"
      "\tmsnFileVersion \"1.1\"\n\tmsnSMFileName \"fields/Clover/clover.sm\"\n\tmsnName \"aiscaled.mis\"\n"
      "\tmsnEngineOn 1\n\tmsnMusicTrack 0\n"
      "\tmsnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 4 "
      "msnWindDirection 90 msnGustVelocity 2 msnViewDist 20 msnFogDist 19 msnClearColor 157 206 255 msnFogColor "
      "157 206 255 )\n"
      "\tmsnEquipmentOrigin ( x 0.00 y 300.00 z 0.00 )\n"
      "\tmsnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnCoordinate ( -40 0 ) "
      "msnGasLevel 40.00 msnVelocity 0 msnAltitude 0.00 msnHeading 90 msnThrowModifier 1.00 )\n";
  std::string names = "\"PrimaryFlight\"";
  const int squadrons = (aircraft + 9) / 10;
  for (int i = 0; i < squadrons; ++i) {
    const int x = -2500 + 500 * (i % 10), y = 600 + 500 * (i / 10), z = 400 + 100 * (i % 10);
    const std::string name = "S" + std::to_string(i);
    auto at = [](int px, int py, int pz) {
      return "msnCoordinate ( " + std::to_string(px) + " " + std::to_string(py) + " ) msnAltitude " +
             std::to_string(pz);
    };
    text += "\tmsn" + name + " ( msnCount " + std::to_string(std::min(10, aircraft - 10 * i)) +
            " msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance \"" +
            (i % 2 ? "Axis" : "Allied") + "\" msnFormation \"strVIC\" " + at(x, y, z) +
            " msnGasLevel 40.00 msnVelocity 35 msnHeading 90 msnThrowModifier 1.00 msnWayPoints ( ( " +
            at(x + 3000, y, z) + " msnVelocity 35 msnZone \"strCap\" ) ( " + at(x + 3000, y + 1500, z) +
            " msnVelocity 35 ) ( " + at(x, y + 1500, z) + " msnVelocity 35 ) ) )\n";
    names += " \"" + name + "\"";
  }
  text += "\tmsnSquadron ( " + names + " )\n";
  text += "\tmsnEvent \"CEventFreeFlyAI\" msnEventClassName \"CEventFreeFlyAI\"\n\tmsnEventOptions ( )\n)\n";
  return text;
}

void BM_ScaledAiFlightTick(benchmark::State& state) {
  const int aircraft = int(state.range(0));
  TimedFlight flight;
  flight.Begin("aiscaled.mis", ScaledMission(aircraft));
  double alive = 0, piloted = 0, pairs = 0, probes = 0;
  std::vector<double> ticks = flight.FlyTimed(state, nullptr, [&](CGameEngine* engine) {
    alive = ForEachAircraft(engine, [&](CAircraft* a) { piloted += AircraftPilotOf(a) ? 1 : 0; });
    pairs = smCollisionPairCount();
    probes = smSegmentCount();
  });
  flight.End();
  std::sort(ticks.begin(), ticks.end());
  state.counters["median_tick_ms"] = ticks.empty() ? 0.0 : ticks[ticks.size() / 2] * 1e3;
  state.counters["aircraft_alive"] = alive;
  state.counters["piloted"] = piloted;
  state.counters["pairs"] = pairs;
  state.counters["segment_probes"] = probes;
  state.SetLabel("ms per tick, armed trainers with AI pilots and the player's");
}
BENCHMARK(BM_ScaledAiFlightTick)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
