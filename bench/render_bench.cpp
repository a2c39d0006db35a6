// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Whole software frames of the dense test scene (about 2,000 textured,
// fogged faces) at 640 x 480 x 8 through CWin95SWRender into a Zelkor
// screen's window, from BeginFrame to the picture presented on the X server
// (the present waits until the server has drawn it). Counters: frames per
// second, and the share of each frame spent presenting (palette conversion
// and the transfer to the server).
//
// It needs an X server: run it with DISPLAY set (for example under
// "Xvfb :15 -screen 0 1024x768x24"); without one it reports that and stops.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/platform/sw_fixture.h"

namespace {

void DenseFramePresented(benchmark::State& state) {
  if (!x11::OwnDisplay()) {
    state.SkipWithError("needs an X display: set DISPLAY (e.g. run under Xvfb)");
    return;
  }
  const HWND window = x11::CreateTestWindow(640, 480);
  if (!window) {
    state.SkipWithError("could not open a window on the X display");
    return;
  }
  double presenting = 0.0, total = 0.0;
  {
    ptest::SwScreenRig rig(CScreenMode{640, 480, 8}, window);
    if (!rig.activated) {
      state.SkipWithError("the screen did not activate");
    } else {
      rig.AddSceneTextures();
      rig.render->SetGamma(1, 1.0f);
      swtest::DrawDenseScene(2000);  // warm-up
      g3showframe();
      g3endframe();
      using Clock = std::chrono::steady_clock;
      for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        swtest::DrawDenseScene(2000);  // BeginFrame ... DrawLists into the locked surface
        const Clock::time_point t1 = Clock::now();
        g3showframe();  // ShowFrame: presented and drawn by the server
        g3endframe();
        const Clock::time_point t2 = Clock::now();
        presenting += std::chrono::duration<double>(t2 - t1).count();
        total += std::chrono::duration<double>(t2 - t0).count();
      }
    }
  }
  x11::DestroyWindow(window);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["present_share"] = total > 0.0 ? presenting / total : 0.0;
  state.counters["present_us"] = state.iterations() ? presenting / double(state.iterations()) * 1e6 : 0.0;
}

BENCHMARK(DenseFramePresented)->Name("render/sw_dense_640x480x8_presented")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
