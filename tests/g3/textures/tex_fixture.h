// A library set up for the texture tests: scratch roots with a running file
// manager, a settings file, g3init, and a hardware-style test device whose
// create-texture callback keeps the planar pixels it is given as its levels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "g3/texcache.h"
#include "port/heap/pool.h"
#include "tests/support/scratch_roots.h"

namespace textest {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// The test device. Levels: the top class from the pixels handed over (the
// colour planes, and the alpha plane with load flag 0x40 or 0x80), then
// every smaller class resampled from the one above; kept bits from load
// flags 0x80000 << level.
struct TestDevice {
  G3Device* dev = nullptr;
  int creates = 0;
  int loads = 0;
  int frees = 0;
  bool refuse = false;     // load-level callback answers false
  bool norecord = false;   // create-texture answers no record
  int lastw = 0, lasth = 0, lastclass = -1;
  uint32_t lastflags = 0;
  std::vector<uint8_t> lastpixels;  // planes as handed over

  explicit TestDevice(const char* signature = "TESTDEV1") {
    dev = g3newdevice();
    g3setsoftwaredevice(dev, 0);
    g3setenginesignature(dev, signature);
    g3setdeviceuserdata(dev, this);
    g3setcreatetexturecallback(dev, Create);
    g3setloadlevelcallback(dev, Load);
    g3setfreelevelcallback(dev, Free);
    g3settexformatcallback(dev, Format);
  }
  ~TestDevice() { g3disposedevice(dev); }

  static int Planes(uint32_t flags) { return (flags & (0x40 | 0x80)) ? 4 : 3; }

  static TexCacheEntry* Create(void* user, int cls, int w, int h, int depth, uint8_t* pixels,
                               uint32_t flags, double measure) {
    TestDevice* t = static_cast<TestDevice*>(user);
    ++t->creates;
    t->lastw = w;
    t->lasth = h;
    t->lastclass = cls;
    t->lastflags = flags;
    const int planes = Planes(flags);
    t->lastpixels.assign(pixels, pixels + size_t(w) * h * planes);
    if (t->norecord || depth != 8) return nullptr;
    auto* e = static_cast<TexCacheEntry*>(HeapCalloc(g3.texturepool, 1, sizeof(TexCacheEntry)));
    e->head[TEXHEAD_TOPCLASS] = uint8_t(cls);
    e->head[TEXHEAD_FOG] = flags & 1;
    e->head[TEXHEAD_LIT] = (flags >> 1) & 1;
    float m = float(measure);
    TexSetMeasure(e, m);
    std::vector<uint8_t> cur(size_t(w) * h * 4, 255);
    std::copy(pixels, pixels + size_t(w) * h * planes, cur.begin());
    int side = w;
    for (int c = cls; c <= 4; ++c) {
      if (c > cls) {
        int n = side / 2;
        std::vector<uint8_t> next(size_t(n) * n * 4);
        _g3resampleRGBA(cur.data(), side, side, next.data(), n, n);
        cur.swap(next);
        side = n;
      }
      const uint32_t size = uint32_t(side) * side * 4;
      e->levels[c] = static_cast<uint8_t*>(HeapAlloc(g3.texturepool, size));
      std::copy(cur.begin(), cur.begin() + size, e->levels[c]);
      e->sizes[c] = size;
      if (flags & (0x80000u << c)) e->flags |= uint16_t(TEXFLAG_KEPT0 << c);
    }
    return e;
  }
  static uint8_t Load(void* user, TexCacheEntry*, int) {
    TestDevice* t = static_cast<TestDevice*>(user);
    ++t->loads;
    return t->refuse ? 0 : 1;
  }
  static void Free(void* user, TexCacheEntry*, int) { ++static_cast<TestDevice*>(user)->frees; }
  static uint8_t Format(void*, uint32_t*) { return 0; }
};

class TexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.Start("tex", vtest::ScratchRoots::kSplit));
    savedPrefs = PreferencesFileName();
    PreferencesFileName() = (top + "/test.ini").c_str();
    StartLibrary();
  }
  void TearDown() override {
    StopLibrary();
    PreferencesFileName() = savedPrefs;
    scratch.Stop();
  }

  // g3init, a device of the signature and a current context on it.
  void StartLibrary(const char* signature = "TESTDEV1", uint32_t budget = 0) {
    g3init(budget, 0, nullptr);
    device = std::make_unique<TestDevice>(signature);
    ctx = g3newcontext(device->dev, nullptr, 0, 640, 480, 16, 16, 0);
    ASSERT_NE(ctx, nullptr);
    g3setcontext(ctx);
  }
  // As at the end of a flight: the library first, then the device.
  void StopLibrary() {
    if (!device) return;
    g3exit();
    g3disposecontext(ctx);
    ctx = nullptr;
    device.reset();
  }
  void Restart(const char* signature = "TESTDEV1", uint32_t budget = 0) {
    StopLibrary();
    StartLibrary(signature, budget);
  }

  void SetLimit(uint64_t limit) {
    std::ofstream(top + "/test.ini") << "[Prefs]\nTextureCacheLimit=" << limit << "\n";
  }

  std::string DirPath() const { return rw + "cache.dir"; }
  std::string DatPath() const { return rw + "cache.tex"; }

  vtest::ScratchRoots scratch;
  std::string &top = scratch.top, &ro = scratch.ro, &rw = scratch.rw;
  str savedPrefs;
  std::unique_ptr<TestDevice> device;
  G3Context* ctx = nullptr;
};

// A 64 x 64 RGBA picture, top row first, with every channel varying.
inline std::vector<uint8_t> Picture(int w, int h, bool alpha) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(x * 4);
      q[1] = uint8_t(y * 4);
      q[2] = uint8_t((x * 7 + y * 3) & 255);
      q[3] = alpha ? uint8_t(255 - ((x + y) & 63)) : 255;
    }
  return p;
}

// The picture as import hands it on: planes, bottom row first.
inline std::vector<uint8_t> AsPlanes(const std::vector<uint8_t>& rgba, int w, int h, int planes) {
  std::vector<uint8_t> out(size_t(w) * h * planes);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[size_t(p) * w * h + size_t(y) * w + x] = rgba[(size_t(h - 1 - y) * w + x) * 4 + p];
  return out;
}

}  // namespace textest
