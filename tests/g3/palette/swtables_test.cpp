// The software device's colour tables as g3 holds them: colour maps by fog
// mode, the level offsets of pre-shaded copies, the shade table, the blend
// tables and the shade ramp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "g3/swtables.h"
#include "palette_fixture.h"

namespace {

using paltest::PaletteTest;

class SwTables : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    palette = paltest::CubePalette();
    BindPalette(palette);
  }
  uint8_t Own(int i) const {
    return g3colourindex(palette[size_t(i) * 4], palette[size_t(i) * 4 + 1], palette[size_t(i) * 4 + 2]);
  }
  const uint8_t* Map(int a, int b) const { return g3shadefogmaps()->map[8 * a + b]; }
  std::vector<uint8_t> palette;
};

TEST_F(SwTables, CurvesAtTheirLevels) {
  const double intensity[8] = {1, 0.8363, 0.6789, 0.5282, 0.3846, 0.2485, 0.1201, 0};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(g3intensitycurve(k, 8), intensity[k], 5e-5) << k;
  g3fog(0, 100, 2, 0, 0, 0);
  EXPECT_DOUBLE_EQ(g3fogcurve(0, 8), 1.0);
  EXPECT_DOUBLE_EQ(g3fogcurve(7, 8), 0.0);
  g3fog(0, 100, 3, 0, 0, 0);
  EXPECT_NEAR(g3fogcurve(0, 8), 1.0, 1e-6);
  g3fog(0, 100, 1, 0, 0, 0);
  EXPECT_EQ(g3fogcurve(3, 8), 0.0);
}

TEST_F(SwTables, ColourMapsByFogMode) {
  const uint8_t fog[3] = {150, 170, 200};
  g3fog(0, 100, 2, fog[0], fog[1], fog[2]);
  const uint8_t fogIndex = g3colourindex(fog[0], fog[1], fog[2]);
  const uint8_t black = g3colourindex(0, 0, 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Map(0, 0)[i], Own(i)) << i;
    EXPECT_EQ(Map(7, 0)[i], black);
    EXPECT_EQ(Map(0, 7)[i], fogIndex);
  }
  // A change of fog mode alone rebuilds them; without a fog mode every map
  // is the fog colour.
  const G3ShadeFogMaps linear = *g3shadefogmaps();
  g3fog(0, 100, 3, fog[0], fog[1], fog[2]);
  EXPECT_NE(std::memcmp(&linear, g3shadefogmaps(), sizeof linear), 0);
  g3fog(0, 100, 1, 10, 20, 30);
  const uint8_t other = g3colourindex(10, 20, 30);
  for (int m = 0; m < 64; ++m)
    for (int i = 0; i < 256; i += 17) EXPECT_EQ(g3shadefogmaps()->map[m][i], other);
}

TEST_F(SwTables, LevelOffsetsOfShadedCopies) {
  for (int c = 0; c < 5; ++c) {
    const int32_t* off = g3leveloffsets(c);
    ASSERT_NE(off, nullptr);
    const int32_t t = (256 >> c) * (256 >> c);
    for (int p = 0; p < 16; ++p) {
      EXPECT_EQ(off[111 * 16 + p], 0);      // full shading: the brightest copy
      EXPECT_EQ(off[112 * 16 + p], 7 * t);
      EXPECT_EQ(off[0 * 16 + p], 7 * t);
    }
  }
  // The dither thresholds and steps.
  EXPECT_EQ(g3.ditherthresholds[0], -30720);
  EXPECT_EQ(g3.ditherthresholds[1], 8 * 4096 - 30720);
  EXPECT_EQ(g3.ditherstep[0], 8 * 4096);
  EXPECT_EQ(g3.ditherstep[3], (0 - 10) * 4096);  // wraps to column 0 of the row
}

TEST_F(SwTables, ShadeTablePointsIntoTheColourMaps) {
  const auto* table = static_cast<const uint8_t* const*>(g3.colormapindex);
  ASSERT_NE(table, nullptr);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(table[111 * kG3ShadeRowEntries + 127 * 16 + p], Map(0, 0));
    EXPECT_EQ(table[112 * kG3ShadeRowEntries + 40 * 16 + p], Map(0, 0));
    EXPECT_EQ(table[114 * kG3ShadeRowEntries + 3 * 16 + p], Map(7, 0));
  }
}

TEST_F(SwTables, BlendTablesRecycleTheOldestOfSixteen) {
  G3TransTable* first = g3getblendmap(10);
  ASSERT_NE(first, nullptr);
  // Level 0 is the frame colour, levels from 47 the table's colour.
  for (int i = 0; i < 256; i += 5) EXPECT_EQ(first->cells[0][i], Own(i));
  EXPECT_EQ(first->cells[47 * 16][99], Own(10));
  EXPECT_EQ(g3getblendmap(10), first);  // made once
  for (int c = 11; c < 26; ++c) ASSERT_NE(g3getblendmap(c), nullptr);
  EXPECT_NE(g3.blendmaps[10], nullptr);
  // The 17th colour takes colour 10's table.
  EXPECT_EQ(g3getblendmap(26), first);
  EXPECT_EQ(g3.blendmaps[10], nullptr);
  EXPECT_EQ(first->maps[0][5], Own(26));
  // A new colour map drops them all (the same palette again keeps them).
  g3clutdef(0, 256, palette.data());
  EXPECT_NE(g3.blendmaps[11], nullptr);
  auto changed = palette;
  changed[4 * 200] = uint8_t(changed[4 * 200] ^ 0x40);
  g3clutdef(0, 256, changed.data());
  for (int c = 10; c < 27; ++c) EXPECT_EQ(g3.blendmaps[c], nullptr);
  EXPECT_EQ(g3getblendmap(-1), nullptr);
  EXPECT_EQ(g3getblendmap(256), nullptr);
}

TEST_F(SwTables, ShadeRampOnTheSoftwareDevice) {
  g3selectdevice(dev);
  TexCacheEntry* ramp = g3.textures[G3_SHADE_RAMP];
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->head[TEXHEAD_TOPCLASS], 2);
  EXPECT_EQ(ramp->head[TEXHEAD_ALPHAONLY], 1);
  ASSERT_EQ(ramp->sizes[2], 64u * 64u);
  for (int row : {0, 63}) {
    EXPECT_EQ(ramp->levels[2][row * 64 + 0], 0);
    EXPECT_EQ(ramp->levels[2][row * 64 + 63], 47);
    EXPECT_EQ(ramp->levels[2][row * 64 + 32], 32 * 255 / 63 * 47 / 255);
  }
  EXPECT_EQ(g3.savedshaderamp, ramp);
  // The next run's software device takes the saved ramp for its own.
  Restart();
  g3selectdevice(dev);
  EXPECT_EQ(g3.textures[G3_SHADE_RAMP], ramp);
  EXPECT_EQ(ramp->device, dev);
}

}  // namespace
