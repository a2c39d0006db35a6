#include "palette_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "foundation/crc32.h"
#include "foundation/filemgr.h"
#include "tests/support/test_palette.h"

namespace paltest {

int PaletteTest::replays = 0;

std::vector<uint8_t> TestTexture(int seed) {
  const int n = 64;
  std::vector<uint8_t> p(size_t(n) * n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const size_t i = size_t(y) * n + size_t(x);
      // Bands of a few colours per texture, so the histogram has clear peaks.
      const int band = ((x / 16) + (y / 16) * 4 + seed) % 5;
      p[i] = uint8_t((seed * 53 + band * 40) & 255);
      p[n * n + i] = uint8_t((seed * 97 + band * 23 + x) & 255);
      p[2 * n * n + i] = uint8_t((seed * 31 + band * 61 + y) & 255);
    }
  }
  return p;
}

std::vector<uint8_t> CubePalette() {
  std::vector<uint8_t> p(256 * 4, 0);
  g3test::CubeGreyPalette(p.data());
  return p;
}

namespace {

bool Replay(int32_t id, int32_t, const char*, uint32_t loadflags, double) {
  ++PaletteTest::replays;
  const std::vector<uint8_t> t = TestTexture(id);
  g3clutfeedtexture(t.data(), loadflags);
  return true;
}

}  // namespace

void PaletteTest::SetUp() {
  ASSERT_TRUE(scratch.Start("palette", vtest::ScratchRoots::kOneFolder));
  g3setclutreplay(Replay);
  replays = 0;
  g3init(0, 0, nullptr);
  dev = g3newdevice();
  ctx = g3newcontextbuffer(dev, 64, 64, 8);
  ASSERT_NE(ctx, nullptr);
  g3setcontext(ctx);
}

void PaletteTest::TearDown() {
  g3setcontext(nullptr);
  if (ctx) g3disposecontext(ctx);
  if (dev) g3disposedevice(dev);
  g3exit();
  g3setclutreplay(nullptr);
  g3setfixedcolors(0, nullptr);
  scratch.Stop();
}

void PaletteTest::Restart() {
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  g3disposedevice(dev);
  g3exit();
  g3init(0, 0, nullptr);
  dev = g3newdevice();
  ctx = g3newcontextbuffer(dev, 64, 64, 8);
  g3setcontext(ctx);
  replays = 0;
}

std::vector<uint8_t> PaletteTest::Build(const std::vector<int>& seeds, int count,
                                        const std::vector<uint32_t>& crcs) {
  EXPECT_TRUE(g3clutbuild());
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<uint8_t> t = TestTexture(seeds[i]);
    const uint32_t crc = i < crcs.size() ? crcs[i] : crc32(0, t.data(), uint32_t(t.size()));
    const std::string name = "tex" + std::to_string(seeds[i]) + ".tif";
    g3clutrecorddef(seeds[i], 2, name.c_str(), 0x3, 1.0, crc);
  }
  std::vector<uint8_t> out(256 * 4, 0);
  const int got = g3getclut(0, count, out.data());
  EXPECT_EQ(got, count);
  out.resize(size_t(got) * 4);
  EXPECT_FALSE(g3isbuildingclut());
  return out;
}

void PaletteTest::BindPalette(const std::vector<uint8_t>& palette) {
  g3clutdef(0, int32_t(palette.size() / 4), palette.data());
  g3clutbind(0);
}

long PaletteTest::CacheSize() const {
  struct stat st;
  return stat(CachePath().c_str(), &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace paltest
