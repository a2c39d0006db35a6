// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// World speed: one tick of wind and density questions for 100 objects (each
// asks for its wind and the density at its height), and the friction of a
// material pair.
#include <benchmark/benchmark.h>

#include "engine/gameworld.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smmath.h"

namespace {

void BM_WindAndDensity100Objects(benchmark::State& state) {
  smSetFrameRate(20);
  smSeedRandom(1);
  CGameWorld::StaticInit();
  CGameWorld world;
  world.SetWindSpeed(1.0);
  world.SetWindDirection(45.0);
  world.SetGustSpeed(0.5);
  uint32_t tick = 1;
  double sum = 0;
  for (auto _ : state) {
    world.SetCurrentTick(tick++);
    for (int i = 0; i < 100; ++i) {
      double out[3];
      sum += world.GetWind(0, out, i & 1, false);
      sum += CGameWorld::GetAirDensity(100.0 * i);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["us/tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                 benchmark::Counter::kIsRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindAndDensity100Objects);

void BM_SurfaceFriction(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    double mus, muk, e;
    CGameWorld::GetSurfaceFriction(a, 16 - a, &mus, &muk, &e);
    benchmark::DoNotOptimize(mus + muk + e);
    a = (a + 1) % 17;
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SurfaceFriction);

}  // namespace
