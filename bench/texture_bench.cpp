// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static> TIFF::TIFF
// Importing 64 textures of 256 x 256 from LZW TIFF files: once with an empty
// texture cache (every image decoded, resampled and written to the cache
// files) and once with the files the first run left (directory look-ups
// only). Counters: both times per run, their ratio and the images decoded
// by the warm run (0 expected).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "port/heap/pool.h"

namespace {

constexpr int kTextures = 64;
constexpr int kSide = 256;

bool WriteTiff(const std::string& path, int seed) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> row(kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      row[3 * x] = uint8_t(x + seed);
      row[3 * x + 1] = uint8_t(y * 3 + seed);
      row[3 * x + 2] = uint8_t((x ^ y) + seed * 7);
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  return true;
}

// A hardware-style device that keeps the top level as four planes.
TexCacheEntry* Create(void*, int cls, int w, int h, int, uint8_t* pixels, uint32_t flags, double) {
  auto* e = static_cast<TexCacheEntry*>(HeapCalloc(g3.texturepool, 1, sizeof(TexCacheEntry)));
  e->head[TEXHEAD_TOPCLASS] = uint8_t(cls);
  const uint32_t size = uint32_t(w) * h * 4;
  e->levels[cls] = static_cast<uint8_t*>(HeapAlloc(g3.texturepool, size));
  const size_t planes = (flags & 0x40) ? 4 : 3;
  std::memcpy(e->levels[cls], pixels, size_t(w) * h * planes);
  e->sizes[cls] = size;
  return e;
}
uint8_t Format(void*, uint32_t*) { return 0; }

// One flight's worth of definitions; answers the seconds taken.
double ImportAll() {
  const auto start = std::chrono::steady_clock::now();
  g3init(0, 0, nullptr);
  G3Device* dev = g3newdevice();
  g3setsoftwaredevice(dev, 0);
  g3setenginesignature(dev, "BENCHDEV");
  g3setcreatetexturecallback(dev, Create);
  g3settexformatcallback(dev, Format);
  G3Context* ctx = g3newcontext(dev, nullptr, 0, 640, 480, 16, 16, 0);
  g3setcontext(ctx);
  for (int i = 0; i < kTextures; ++i) {
    std::string name = "tex" + std::to_string(i) + ".tif";
    g3texdef(i + 1, 0, name.c_str(), 0, 1.0);
  }
  g3exit();
  g3disposecontext(ctx);
  g3disposedevice(dev);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TextureImportColdAndWarm(benchmark::State& state) {
  char tmpl[] = "/tmp/veltaro-texbench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string top = tmpl;
  const std::string media = top + "/media/", cache = top + "/cache/";
  std::filesystem::create_directories(media);
  std::filesystem::create_directories(cache);
  for (int i = 0; i < kTextures; ++i)
    if (!WriteTiff(media + "tex" + std::to_string(i) + ".tif", i)) {
      state.SkipWithError("cannot write the test images");
      return;
    }
  mfCreateManager();
  mfSetRWRoot(cache.c_str());
  mfSetRORoot(media.c_str());

  double cold = 0, warm = 0;
  uint64_t warmDecodes = 0;
  for (auto _ : state) {
    std::filesystem::remove(cache + "cache.dir");
    std::filesystem::remove(cache + "cache.tex");
    cold += ImportAll();
    const uint32_t before = g3texdecodecount();
    warm += ImportAll();
    warmDecodes += g3texdecodecount() - before;
  }
  const double n = double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * kTextures * 2);
  state.counters["cold_ms"] = 1000.0 * cold / n;
  state.counters["warm_ms"] = 1000.0 * warm / n;
  state.counters["cold_per_warm"] = warm > 0 ? cold / warm : 0;
  state.counters["warm_decodes"] = double(warmDecodes) / n;
  mfDestroyManager();
  std::filesystem::remove_all(top);
}
BENCHMARK(BM_TextureImportColdAndWarm)->Unit(benchmark::kMillisecond);

}  // namespace
