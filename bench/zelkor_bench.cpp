// LIBS: zelkor
// Presenting a 640 x 480 windowed frame into a window of the X server's
// visual (24-bit under Xvfb): frames per second as items per second.
#include <benchmark/benchmark.h>

#include "port/x11/x11.h"
#include "zelkor/zelkor.h"

// Fills the surface with a fixed pattern once, before timing, so the loop measures the display
// call alone on a frame that it never redraws. A failed setup skips the run and releases whatever
// was already made, context before window, the same order as at the end.
static void PresentFrame(benchmark::State& state) {
  const int bytes = int(state.range(0));
  if (!x11::OwnDisplay()) {
    state.SkipWithError("no X display (set DISPLAY)");
    return;
  }
  HWND window = x11::CreateTestWindow(640, 480);
  _Zelkor* z = window ? ZelkorCreate(window, nullptr) : nullptr;
  if (!z || ZelkorSurfaceCreate(z, 640, 480, bytes, nullptr, nullptr) != 0) {
    state.SkipWithError("no 640x480 context");
    if (z) ZelkorDestroy(z);
    if (window) x11::DestroyWindow(window);
    return;
  }
  // One-byte pixels are palette indices, so all 256 entries are set; entry 200 gets the bytes 200,
  // 55, 100, 0.
  if (bytes == 1) {
    uint8_t ramp[256 * 4];
    for (int i = 0; i < 256; ++i) {
      ramp[i * 4] = uint8_t(i);
      ramp[i * 4 + 1] = uint8_t(255 - i);
      ramp[i * 4 + 2] = uint8_t(i / 2);
      ramp[i * 4 + 3] = 0;
    }
    ZelkorPaletteSetEntries(z, 0, 256, ramp);
  }
  auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  int pitch = ZelkorGetBytesPerLine(z);
  // Rows start pitch bytes apart, which need not equal 640 * bytes.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640 * bytes; ++x) p[y * pitch + x] = uint8_t(x * 7 + y * 3);
  ZelkorSurfaceUnlock(z);
  for (auto _ : state) {
    if (ZelkorSurfaceDisplay(z) != 0) {
      state.SkipWithError("present failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480 * bytes);
  state.counters["shared_memory"] = x11::UsesSharedMemory(window) ? 1 : 0;
  ZelkorDestroy(z);
  x11::DestroyWindow(window);
}
BENCHMARK(PresentFrame)->ArgName("bytes_per_pixel")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
