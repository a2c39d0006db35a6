// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// The palette build of a scene of 64 textures of 256 x 256: the recording
// pass, the histogram pass (each texture brought to 64 x 64 and counted
// under 8 light and 8 fog levels), the pick of 256 colours and the record
// written to "CLUT.CAC"; and, beside it, the same build found in the cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "g3/g3.h"
#include "g3/palette.h"

namespace {

// kSide must stay a whole multiple of kSmall, since Replay averages square blocks of kSide /
// kSmall = 4 texels a side.
constexpr int kTextures = 64, kSide = 256, kSmall = 64;

// The static is filled on the first call. The benchmarks call this before their loops, so
// generating the pixels is not timed. Each texture is planar: three planes of 65,536 bytes, one
// after another.
std::vector<std::vector<uint8_t>>& Textures() {
  static std::vector<std::vector<uint8_t>> t = [] {
    std::vector<std::vector<uint8_t>> all;
    for (int s = 0; s < kTextures; ++s) {
      std::vector<uint8_t> p(size_t(kSide) * kSide * 3);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const size_t i = size_t(y) * kSide + size_t(x);
          p[i] = uint8_t(s * 37 + x / 3);
          p[size_t(kSide) * kSide + i] = uint8_t(s * 11 + y / 2 + ((x ^ y) & 15));
          p[2 * size_t(kSide) * kSide + i] = uint8_t(s * 71 + (x + y) / 4);
        }
      all.push_back(std::move(p));
    }
    return all;
  }();
  return t;
}

// Decodes texture `id` at 64 x 64 (a box filter) into the histogram.
bool Replay(int32_t id, int32_t, const char*, uint32_t loadflags, double) {
  // Build numbers textures from 1 and the vector counts from 0, so an id of 0 would index out of
  // range.
  const std::vector<uint8_t>& src = Textures()[size_t(id - 1)];
  std::vector<uint8_t> small(size_t(kSmall) * kSmall * 3);
  const int f = kSide / kSmall;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSmall; ++y)
      for (int x = 0; x < kSmall; ++x) {
        unsigned sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx)
            sum += src[size_t(c) * kSide * kSide + size_t(y * f + dy) * kSide + size_t(x * f + dx)];
        // Each output texel averages 4 x 4 = 16 source texels. Their sum is at most 16 * 255 =
        // 4080, and the division rounds down, so the result fits a byte.
        small[size_t(c) * kSmall * kSmall + size_t(y) * kSmall + size_t(x)] = uint8_t(sum / (f * f));
      }
  g3clutfeedtexture(small.data(), loadflags);
  return true;
}

struct Library {
  std::string root;
  G3Device* dev;
  G3Context* ctx;
  Library() {
    char tmpl[] = "/tmp/veltaro_palbench_XXXXXX";
    // mkdtemp writes the folder's name over the X's, so tmpl has to be a writable array.
    root = std::string(mkdtemp(tmpl)) + "/";
    mfCreateManager();
    mfSetRWRoot(root.c_str());
    g3setclutreplay(Replay);
    g3init(0, 0, nullptr);
    dev = g3newdevice();
    ctx = g3newcontextbuffer(dev, 64, 64, 8);
    g3setcontext(ctx);
  }
  ~Library() {
    // The context is deselected before it is disposed of, and the folder goes last, after the
    // managers have shut down.
    g3setcontext(nullptr);
    g3disposecontext(ctx);
    g3disposedevice(dev);
    g3exit();
    g3setclutreplay(nullptr);
    mfDestroyManager();
    std::filesystem::remove_all(root);
  }
  static void Build() {
    g3clutbuild();
    for (int s = 1; s <= kTextures; ++s) {
      const std::string name = "tex" + std::to_string(s) + ".tif";
      // The arguments depend on s alone, so each Build records the same 64 definitions and a later
      // one can match the cached record. The product wraps at 32 bits: s = 2 gives 1013904226.
      g3clutrecorddef(s, 0, name.c_str(), 0x3, 1.0, uint32_t(s * 2654435761u));
    }
    uint8_t out[256 * 4];
    benchmark::DoNotOptimize(g3getclut(0, 256, out));
  }
};

void BM_PaletteBuild(benchmark::State& state) {
  Textures();
  Library lib;
  for (auto _ : state) {
    // Without this, iterations after the first could find the record left by the one before. The
    // deletion is part of the measured time.
    mfDeleteFile("CLUT.CAC");
    Library::Build();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
  state.counters["textures"] = kTextures;
}
BENCHMARK(BM_PaletteBuild)->Unit(benchmark::kMillisecond);

void BM_PaletteFromCache(benchmark::State& state) {
  Textures();
  Library lib;
  // This untimed build leaves the record that the timed ones look up.
  Library::Build();
  for (auto _ : state) Library::Build();
  state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}
BENCHMARK(BM_PaletteFromCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
