// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Fill rate of the software rasteriser's mode families into a 640 x 480
// 8-bit frame, on whole-line spans and on spans of 8 pixels, beside memset
// of the same frame as the bound of the memory system.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "tests/g3/raster/raster_fixture.h"

namespace {

using rastertest::ColourTables;
using rastertest::Strip;
using rastertest::Scene;
using rastertest::Texture;

constexpr int kW = 640, kH = 480;

struct Mode {
  const char* name;
  G3RasterEntry entry;
  int sizeClass;  // -1 for the flat fill
  bool translucent;
};

const Mode kModes[] = {
    {"flat", g3raster_flat, -1, false},
    {"256/opaque_maps", g3raster256_opaque, 0, false},
    {"256/trans", g3raster256_trans, 0, true},
    {"256/keyed", g3raster256_trans_flag40, 0, true},
    {"256/bilinear", g3raster256_bilinear, 0, false},
    {"256/bilinear_fog", g3raster256_bilinear_fog, 0, false},
    {"256/trans_bilinear", g3raster256_trans_bilinear, 0, true},
    {"128/bilinear", g3raster128_bilinear, 1, false},
    {"64/opaque", g3raster64_opaque, 2, false},
    {"64/opaque_fog", g3raster64_opaque_fog, 2, false},
    {"64/trans", g3raster64_trans, 2, true},
    {"64/keyed", g3raster64_trans_flag40, 2, true},
    {"64/bilinear", g3raster64_bilinear, 2, false},
    {"64/bilinear_fog", g3raster64_bilinear_fog, 2, false},
};

const ColourTables& Tables() {
  static ColourTables* t = [] {
    auto* c = new ColourTables;
    c->AddTrans(180);
    return c;
  }();
  return *t;
}

// One face over the whole frame in perspective, as whole lines or as runs of
// 8 pixels with one-pixel gaps.
struct Setup {
  Scene scene{kW, kH, kW};
  Texture tex;
  G3SwFace* face = nullptr;
  int64_t pixels = 0;

  Setup(const Mode& m, bool shortSpans) {
    if (m.sizeClass >= 0) {
      const int n = g3texelsize(m.sizeClass);
      for (int i = 0; i < n * n; ++i) tex.levels[m.sizeClass].push_back(uint8_t((i * 7) % 47));
    }
    G3SwFace proto{};
    const float s = 65536.0f * 4.0f;
    proto.zPlane = {0.5f, 0.0004f, 0.0008f};
    proto.uPlane = {s, s * 0.03f, s * 0.012f};
    proto.vPlane = {s * 0.5f, s * -0.01f, s * 0.035f};
    proto.fogPlane = {65536.0f * 10.0f, 65536.0f * 0.05f, 65536.0f * 0.02f};
    proto.shadeOffset = 85 * kG3ShadeRowBytes;
    proto.texture = m.sizeClass >= 0 ? tex.entry() : nullptr;
    proto.transColour = 180;
    std::vector<Strip> runs;
    for (int y = 0; y < kH; ++y) {
      if (shortSpans) {
        for (int x = 0; x + 8 <= kW; x += 9) runs.push_back({y, x, x + 8});
      } else {
        runs.push_back({y, 0, kW});
      }
    }
    for (const Strip& r : runs) pixels += r.x1 - r.x0;
    face = scene.AddFace(proto, runs, m.translucent);
    scene.Finish();
    scene.Bind(&Tables());
  }
};

void BM_Mode(benchmark::State& state) {
  const Mode& m = kModes[state.range(0)];
  const bool shortSpans = state.range(1) != 0;
  Setup setup(m, shortSpans);
  state.SetLabel(std::string(m.name) + (shortSpans ? " 8px" : " lines"));
  for (auto _ : state) {
    m.entry(setup.face);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * setup.pixels);
}

void Modes(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < int(sizeof kModes / sizeof kModes[0]); ++i)
    for (int s = 0; s < 2; ++s) b->Args({i, s});
}
BENCHMARK(BM_Mode)->Apply(Modes);

// The physical bound: memset of the same frame.
void BM_Memset(benchmark::State& state) {
  std::unique_ptr<uint8_t[]> frame(new uint8_t[kW * kH]);
  uint8_t v = 0;
  for (auto _ : state) {
    std::memset(frame.get(), v++, kW * kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Memset);

}  // namespace
