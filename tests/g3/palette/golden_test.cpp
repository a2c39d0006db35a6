// Pictures of the tables, compared with reviewed goldens: the eight shaded
// copies of a test texture (lit, then fogged) and the 64 colour maps as
// swatches, each drawn through the palette as a PNG. With
// VELTARO_UPDATE_GOLDEN=1 in the environment the test writes the goldens
// into tests/data/g3/palette instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "g3/swtables.h"
#include "g3/swtexture.h"
#include "palette_fixture.h"
#include "port/heap/pool.h"
#include "tests/support/png.h"

namespace {

using paltest::PaletteTest;

const std::string kDir = std::string(VELTARO_TEST_DATA) + "/g3/palette/";

using vtest::ReadPng;
using vtest::WritePng;
using Picture = vtest::RgbPicture;

// An 8-bit picture drawn through the palette.
Picture ThroughPalette(const std::vector<uint8_t>& indices, int width, const std::vector<uint8_t>& pal) {
  Picture p;
  p.width = width;
  p.height = int(indices.size()) / width;
  for (uint8_t i : indices)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(pal[size_t(i) * 4 + size_t(c)]);
  return p;
}

// The folder this run writes its own pictures to, for a look beside the
// golden ones when they differ; made once per run under /tmp.
const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/veltaro-golden.XXXXXX";
    return std::string(::mkdtemp(tmpl.data()) ? tmpl : "/tmp");
  }();
  return dir;
}

void Compare(const std::string& name, const Picture& got) {
  const std::string golden = kDir + name + ".png";
  const std::string mine = ScratchDir() + "/" + name + ".png";
  ASSERT_TRUE(WritePng(mine, got));
  if (const char* u = std::getenv("VELTARO_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    ASSERT_TRUE(WritePng(golden, got));
    return;
  }
  Picture want;
  ASSERT_TRUE(ReadPng(golden, &want)) << golden;
  EXPECT_EQ(want.width, got.width);
  EXPECT_EQ(want.height, got.height);
  EXPECT_TRUE(want.rgb == got.rgb) << name << ": compare " << mine << " with " << golden;
}

// A 32 x 32 test texture: hue across, brightness down.
std::vector<uint8_t> TestPlanes() {
  const int n = 32;
  std::vector<uint8_t> p(size_t(n) * n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const size_t i = size_t(y) * n + size_t(x);
      p[i] = uint8_t(255 - x * 6);
      p[n * n + i] = uint8_t(40 + y * 6);
      p[2 * n * n + i] = uint8_t((x * y) & 255);
    }
  }
  return p;
}

class Golden : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    palette = paltest::CubePalette();
    BindPalette(palette);
    g3fog(0, 100, 3, 150, 170, 200);
  }
  std::vector<uint8_t> palette;
};

TEST_F(Golden, ShadedCopies) {
  std::vector<uint8_t> planes = TestPlanes();
  std::vector<uint8_t> strip;  // the copies side by side: 256 x 64
  const int n = 32;
  std::vector<uint8_t> rows(size_t(8 * n) * size_t(2 * n));
  int band = 0;
  for (uint32_t flags : {0x8u | 0x2u, 0x8u | 0x1u}) {
    TexCacheEntry* t = g3swcreatetexture(nullptr, 3, n, n, 8, planes.data(), flags, 0.0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->sizes[3], 8u * n * n);
    for (int k = 0; k < 8; ++k)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          rows[size_t(band * n + y) * size_t(8 * n) + size_t(k * n + x)] =
              t->levels[3][size_t(k * n * n + y * n + x)];
    HeapFree(t->levels[3]);
    HeapFree(t);
    ++band;
  }
  Compare("shaded_copies", ThroughPalette(rows, 8 * n, palette));
}

TEST_F(Golden, ColourMapSwatches) {
  // One row of 256 swatches (each 1 x 2 pixels) per map: intensity levels
  // down in blocks of eight, fog levels within a block.
  std::vector<uint8_t> px;
  for (int m = 0; m < 64; ++m)
    for (int rep = 0; rep < 2; ++rep)
      for (int i = 0; i < 256; ++i) px.push_back(g3shadefogmaps()->map[m][i]);
  Compare("colour_maps", ThroughPalette(px, 256, palette));
}

}  // namespace
