// The colour tables the modes read: shade rows, fog steps, fog-copy offsets
// and the copies themselves.
#include <gtest/gtest.h>

#include <vector>

#include "raster_fixture.h"

namespace {

using rastertest::ColourTables;

const ColourTables& Tables() {
  static ColourTables* t = new ColourTables;
  return *t;
}

// The cube's index for palette colour i: what an unshaded, unfogged map
// gives.
uint8_t Own(int i) {
  const uint8_t* c = Tables().palette + 4 * i;
  return Tables().cube[size_t(c[0] >> 2) * 4096 + size_t(c[1] >> 2) * 64 + size_t(c[2] >> 2)];
}

const uint8_t* ShadeEntry(int row, int level, int cell) {
  return Tables().shade[size_t(row) * kG3ShadeRowEntries + size_t(level) * 16 + size_t(cell)];
}

TEST(ColourTables, ShadeRowsAtTheirEnds) {
  const G3ShadeFogMaps& m = Tables().maps;
  for (int cell = 0; cell < 16; ++cell) {
    // Full light, past the last fog level: unshaded and unfogged.
    for (int level : {111, 127}) EXPECT_EQ(ShadeEntry(111, level, cell), m.map[0]);
    // Level 0 is fog colour only; row 0 is black.
    EXPECT_EQ(ShadeEntry(111, 0, cell), m.map[7]);
    EXPECT_EQ(ShadeEntry(0, 111, cell), m.map[8 * 7]);
    EXPECT_EQ(ShadeEntry(112, 40, cell), m.map[0]);
    EXPECT_EQ(ShadeEntry(113, 111, cell), m.map[0]);  // light without fog
    EXPECT_EQ(ShadeEntry(114, 5, cell), m.map[8 * 7]);
  }
}

TEST(ColourTables, MapsByFogMode) {
  const ColourTables& t = Tables();
  const uint8_t fog[3] = {150, 170, 200};
  const uint8_t fogIndex = t.cube[(150 >> 2) * 4096 + (170 >> 2) * 64 + (200 >> 2)];
  G3ShadeFogMaps linear, none;
  g3rasterbuildshadefogmaps(t.palette, 256, t.cube.data(), fog, kG3FogLinear, &linear);
  g3rasterbuildshadefogmaps(t.palette, 256, t.cube.data(), fog, kG3FogNone, &none);
  // Map (0, 0) gives each colour's own cube index, map (7, 0) black, map
  // (0, 7) the fog colour; without a fog mode every map is fog colour.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(linear.map[0][i], Own(i));
    EXPECT_EQ(linear.map[8 * 7][i], 0);
    EXPECT_EQ(linear.map[7][i], fogIndex);
    for (int m = 0; m < 64; ++m) EXPECT_EQ(none.map[m][i], fogIndex);
  }
}

TEST(ColourTables, FogCopyOffsets) {
  std::vector<int32_t> off(kG3FogLevels * 16);
  g3rasterbuildfogcopy(off.data(), 64);
  for (int cell = 0; cell < 16; ++cell) {
    EXPECT_EQ(off[111 * 16 + cell], 0);         // brightest copy
    EXPECT_EQ(off[0 * 16 + cell], 7 * 4096);    // most fogged copy
    EXPECT_EQ(off[112 * 16 + cell], 7 * 4096);
    EXPECT_EQ(off[127 * 16 + cell], 7 * 4096);
  }
  // Between two steps the cells dither: level 8 lies just past step 0.
  int upper = 0;
  for (int cell = 0; cell < 16; ++cell) upper += off[8 * 16 + cell] == 6 * 4096;
  EXPECT_GT(upper, 0);
  EXPECT_LT(upper, 16);
}

}  // namespace
