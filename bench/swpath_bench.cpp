// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Whole software frames at 640 x 480 into an 8-bit frame: the test scene and
// a dense one of about 2,000 textured, fogged faces with a few translucent
// ones, and a page of text: 25 rows of 70 small colour-keyed glyph quads
// in reading order over the far wall, as the overlays draw text. Counters: frames per second of the whole frame (geometry, visibility
// pass and rasteriser), and the time per frame of the visibility pass and of
// the band drawing (rasteriser and 2-D items). And the switch between two
// contexts of the software device with the same palette and fog, as the
// engine makes for insets and overlays every frame.
#include <benchmark/benchmark.h>

#include "tests/g3/swpath/swpath_scene.h"

namespace {

using namespace swtest;

template <void (*DRAW)()>
void Frames(benchmark::State& state) {
  SoftwareRig rig;
  AddSceneTextures(rig);
  DRAW();  // warm-up
  g3swresettimes();
  for (auto _ : state) {
    DRAW();
    benchmark::ClobberMemory();
  }
  const G3SwTimes t = g3swtimes();
  const double frames = double(t.frames ? t.frames : 1);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["visibility_us"] = double(t.visibility) / frames / 1000.0;
  state.counters["raster_us"] = double(t.drawing) / frames / 1000.0;
}

void ContextSwitch(benchmark::State& state) {
  SoftwareRig rig;
  G3Context* inset = g3newcontextbuffer(rig.device, 160, 120, 8);
  for (auto _ : state) {
    g3setcontext(inset);
    g3setcontext(rig.context);
  }
  g3disposecontext(inset);
  state.counters["switches"] =
      benchmark::Counter(double(state.iterations()) * 2.0, benchmark::Counter::kIsRate);
}

void TestScene() { DrawTestScene(); }
void DenseScene() { DrawDenseScene(2000); }

// Glyphs of 8 x 12 pixels, 9 pixels apart, rows 16 pixels apart, at w = 10
// (32 pixels to the unit), left to right and top to bottom.
void TextPage() {
  BeginScene();
  g3texbind(kTexFar);
  const float far[4][3] = {{-60, -40, -70}, {60, -40, -70}, {60, 40, -35}, {-60, 40, -35}};
  Quad(far, 1.0f);
  g3texbind(kTexGlass);
  constexpr float kUnit = 1.0f / 32.0f;
  for (int row = 0; row < 25; ++row) {
    const float y = 7.0f - float(row) * 16.0f * kUnit;
    for (int col = 0; col < 70; ++col) {
      const float x = -9.8f + float(col) * 9.0f * kUnit;
      const float q[4][3] = {{x, y - 12 * kUnit, -10}, {x + 8 * kUnit, y - 12 * kUnit, -10},
                             {x + 8 * kUnit, y, -10}, {x, y, -10}};
      Quad(q, 1.0f);
    }
  }
  g3drawframe();
}

BENCHMARK_TEMPLATE(Frames, TestScene)->Name("swpath/test_scene")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Frames, DenseScene)->Name("swpath/dense_2000")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Frames, TextPage)->Name("swpath/text_page")->Unit(benchmark::kMicrosecond);
BENCHMARK(ContextSwitch)->Name("swpath/context_switch")->Unit(benchmark::kMicrosecond);

}  // namespace
