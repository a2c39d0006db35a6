// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static> GTest::gtest
// A whole frame of a flight at 640 x 480 drawn by the software path, with
// 200 live effects (smoke trails, puffs, splashes, explosions) and a cloud
// field of 100 dot clouds in view, beside the same frame without them.
// Counter: frames per second (RenderFrame: the scene, the effects' pre-draw
// and draw hooks, the eye's cloud check, the overlays).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

// The flight fixture copies its missions from the tests' data folder of
// the source tree (VELTARO_SOURCE_DIR, else the one the build folder
// build/bench/ lies in).
#include "bench/source_tree.h"
#ifndef VELTARO_TEST_DATA
#define VELTARO_TEST_DATA (BenchSourceTree() + "/tests/data")
#endif

#include "environment/cloud.h"
#include "environment/explosion.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "scene/smmath.h"
#include "tests/engine/flight_fixture.h"

namespace {

class FrameRig : public vtest::Flight {
 public:
  void TestBody() override {}
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using vtest::Flight::Fly;
  // The fixture's configuration drawn into a 640 x 480 x 8 context.
  CGameConfiguration Config640() {
    CGameConfiguration config = Config();
    config.m_nWidth = 640;
    config.m_nHeight = 480;
    config.m_nDepth = 8;
    g3disposecontext(context);
    context = g3newcontextbuffer(device, 640, 480, 8);
    config.m_pG3Context = context;
    return config;
  }
};

// 200 effects a few hundred feet around the field's centre and 100 clouds
// low enough to be seen.
void MakeEffects() {
  for (int i = 0; i < 200; ++i) {
    const double p[3] = {-150.0 + (i % 20) * 15.0, 100.0 + (i / 20) * 25.0, 5.0 + i % 7};
    switch (i % 4) {
      case 0:
        CSmokePuff::Make(p, 6);
        break;
      case 1:
        CSplash::Create(3.0, p, nullptr);
        break;
      case 2: {
        SmMatrix m;
        smTranslate(p[0], p[1], p[2], &m);
        CSmokeTrail::Create(&m, 0, 2.0f, 30.0f, i % 8 == 2);
        break;
      }
      default:
        if (i % 20 == 3)
          CExplosion::Create(nullptr, float(p[0]), float(p[1]), float(p[2]), 5, 0, 0, 1);
        else
          CSmokePuff::Make(p, 3);
    }
  }
  const double centre[3] = {0, 3000, 1200};
  CCloudBomb::SpawnClouds(centre, 6000, 600, 100, 2);
}

void Frame(benchmark::State& state, bool effects) {
  FrameRig rig;
  rig.Start();
  CGameConfiguration config = rig.Config640();
  bool measured = false;
  rig.Fly(config, 1000000, [&](CGameEngine* engine) {
    if (measured) return;
    const uint32_t tick = engine->GetTickCounter();
    if (tick == 5 && effects) MakeEffects();
    if (tick < 40) return;
    measured = true;
    for (auto _ : state) engine->RenderFrame();
    engine->RequestQuit();
  });
  rig.Stop();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void WithEffects(benchmark::State& state) { Frame(state, true); }
void WithoutEffects(benchmark::State& state) { Frame(state, false); }

BENCHMARK(WithoutEffects)->Name("effects/frame_640x480_sw_plain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WithEffects)->Name("effects/frame_640x480_sw_200_effects_100_clouds")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
