// Picking colours from the histogram, the histogram itself, and the CLUT
// slots with their key.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/crc32.h"
#include "g3/swtables.h"
#include "palette_fixture.h"

namespace {

using paltest::PaletteTest;

constexpr int kCells = 64 * 64 * 64;
int Cell(int r, int g, int b) { return r << 12 | g << 6 | b; }

struct Picked {
  uint8_t e[256][4];
};

Picked Pick(const std::vector<float>& h, int count) {
  Picked p;
  g3pickpalette(h.data(), count, p.e);
  return p;
}

TEST(PalettePick, CountOneTakesOnlyTheHeaviestCell) {
  std::vector<float> h(kCells, 0.0f);
  h[size_t(Cell(10, 20, 30))] = 5.0f;
  h[size_t(Cell(40, 50, 60))] = 9.0f;
  const Picked p = Pick(h, 1);
  EXPECT_EQ(p.e[0][0], 160);
  EXPECT_EQ(p.e[0][1], 200);
  EXPECT_EQ(p.e[0][2], 240);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(p.e[i][0] | p.e[i][1] | p.e[i][2], 0);
}

TEST(PalettePick, EmptyHistogramGivesBlack) {
  const Picked p = Pick(std::vector<float>(kCells, 0.0f), 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(p.e[i][0] | p.e[i][1] | p.e[i][2] | p.e[i][3], 0);
}

TEST(PalettePick, PopularFirstThenTheFarthestGaps) {
  std::vector<float> h(kCells, 0.0f);
  h[size_t(Cell(0, 0, 0))] = 100.0f;    // heaviest
  h[size_t(Cell(1, 0, 0))] = 90.0f;     // popular but next to it
  h[size_t(Cell(63, 63, 63))] = 2.0f;   // rare but far
  h[size_t(Cell(32, 32, 32))] = 1.0f;   // weight 1 is not a candidate
  const Picked p = Pick(h, 8);
  EXPECT_EQ(p.e[0][0], 0);
  // Entry 1 (a = 1/6): distance 1 x 90 against 3 x 63^2 x 2: the far one.
  EXPECT_EQ(p.e[1][0], 252);
  EXPECT_EQ(p.e[2][0], 4);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(p.e[i][0] | p.e[i][1] | p.e[i][2], 0) << i;
}

TEST(PalettePick, TiesGoToTheFirstCellInScanOrder) {
  std::vector<float> h(kCells, 0.0f);
  h[size_t(Cell(0, 0, 63))] = 4.0f;
  h[size_t(Cell(63, 0, 0))] = 4.0f;
  h[size_t(Cell(0, 63, 0))] = 4.0f;
  const Picked p = Pick(h, 3);
  EXPECT_EQ(p.e[0][2], 252);  // (0, 0, 63) comes first in red, green, blue order
  EXPECT_EQ(p.e[1][1], 252);  // then (0, 63, 0) before (63, 0, 0)
  EXPECT_EQ(p.e[2][0], 252);
}

// One texel drawn at a light and fog level lands in the cell of its colour
// mixed with the fog colour.
TEST_F(PaletteTest, HistogramCellOfATexel) {
  g3fog(0.0, 100.0, 2, 40, 80, 120);
  struct Case {
    float intensity, visibility;
    int r, g, b;  // expected 6-bit cell
  };
  const Case cases[] = {
      {1.0f, 1.0f, 50, 25, 12},  // the colour itself
      {0.5f, 1.0f, 25, 12, 6},   // half light
      {1.0f, 0.0f, 10, 20, 30},  // fog colour only
      {1.5f, 1.0f, 63, 37, 18},  // over-bright light stays at full red
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(g3clutbuild());
    const uint8_t texel[3] = {200, 100, 50};
    g3histogramtexture(1, 1, c.intensity, c.visibility, 3.0f, texel);
    std::vector<uint8_t> out(4);
    ASSERT_EQ(g3getclut(1, 1, out.data()), 1);
    EXPECT_EQ(out[0], c.r * 4);
    EXPECT_EQ(out[1], c.g * 4);
    EXPECT_EQ(out[2], c.b * 4);
  }
}

TEST_F(PaletteTest, SlotsAndTheBoundKey) {
  const std::vector<uint8_t> pal = paltest::CubePalette();
  g3clutdef(2, 100, pal.data());
  std::vector<uint8_t> out(256 * 4, 0);
  EXPECT_EQ(g3getclut(2, 256, out.data()), 100);
  EXPECT_EQ(g3getclut(2, 10, out.data()), 10);
  EXPECT_EQ(g3getclut(3, 256, out.data()), 0);   // empty slot
  EXPECT_EQ(g3getclut(99, 256, out.data()), 0);  // no such slot
  g3clutdef(99, 10, pal.data());                 // refused, no harm

  g3clutbind(3);
  EXPECT_EQ(g3getclutkey(), 0);
  g3clutbind(2);
  EXPECT_EQ(uint32_t(g3getclutkey()), crc32(0, pal.data(), 400) + 100);
  ASSERT_NE(g3.inversecolormap, nullptr);
  // Redefining the bound slot changes the key and the colour map.
  g3clutdef(2, 256, pal.data());
  EXPECT_EQ(uint32_t(g3getclutkey()), crc32(0, pal.data(), 1024) + 256);
  EXPECT_EQ(g3colourindex(255, 255, 255), 215);
}

}  // namespace
