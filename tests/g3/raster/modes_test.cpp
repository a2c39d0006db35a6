// What the modes draw: the flat fill's span walk, texture wrap, the face
// shift, colour keys, blending, fog levels, the dithered sample position,
// the fog copies, and faces that must be skipped rather than drawn.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "raster_fixture.h"

namespace {

using rastertest::AffineFace;
using rastertest::ColourTables;
using rastertest::Strip;
using rastertest::Scene;
using rastertest::Texture;

const ColourTables& Tables() {
  static ColourTables* t = [] {
    auto* c = new ColourTables;
    c->AddTrans(5);
    return c;
  }();
  return *t;
}

// A texture whose texel at (s, t) is s + n x t of class sc, truncated to a
// byte, optionally with copies.
Texture Ramp(int sc, int copies = 1) {
  Texture tex;
  const int n = g3texelsize(sc);
  for (int k = 0; k < copies; ++k)
    for (int t = 0; t < n; ++t)
      for (int s = 0; s < n; ++s) tex.levels[sc].push_back(uint8_t(k * 32 + ((s + 3 * t) & 31)));
  return tex;
}

Texture Uniform(int sc, uint8_t value) {
  Texture tex;
  const int n = g3texelsize(sc);
  tex.levels[sc].assign(size_t(n) * size_t(n), value);
  return tex;
}

class Modes : public ::testing::Test {
 protected:
  void SetUp() override { g3rasterreportskips(); }
};

TEST_F(Modes, FlatFillWalksSpansDownThroughTheLineTables) {
  Scene sc(64, 16, 64);
  sc.Fill(1);
  G3SwFace proto{};
  proto.transColour = 254;  // no key for flat faces
  // Two spans on line 9, a gap on lines 8..5, then a one-pixel span and an
  // empty and a reversed one on line 4.
  G3SwFace* f = sc.AddFace(proto, {{9, 2, 6}, {9, 10, 12}, {4, 7, 8}, {4, 20, 20}, {4, 30, 25}},
                           false);
  proto.transColour = 7;
  G3SwFace* hidden = sc.AddFace(proto, {}, false);
  f->next = hidden;
  sc.Finish();
  sc.Bind(nullptr);
  g3raster_flat(f);
  int written = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x)
      if (sc.at(x, y) != 1) {
        ++written;
        EXPECT_EQ(sc.at(x, y), 254);
        const bool inside = (y == 9 && ((x >= 2 && x < 6) || (x >= 10 && x < 12))) ||
                            (y == 4 && x == 7);
        EXPECT_TRUE(inside) << x << "," << y;
      }
  EXPECT_EQ(written, 7);
}

TEST_F(Modes, TexturesRepeatAndNegativeCoordinatesWrap) {
  Scene sc(64, 8, 64);
  Texture tex = Ramp(4);  // texel (s, 0) = s
  G3SwFace proto = AffineFace(-2.0f, 1.0f, 0.0f, -16.0f, 0.0f, 0.0f);
  proto.texture = tex.entry();
  G3SwFace* f = sc.AddFace(proto, {{0, 0, 40}}, false);
  sc.Finish();
  sc.Bind(&Tables());
  g3raster16_opaque(f);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(sc.at(x, 0), uint8_t((x - 2) & 15)) << x;
}

TEST_F(Modes, FaceShiftReadsThePlanesOneColumnFurtherRight) {
  Texture tex = Ramp(3);
  G3SwFace proto = AffineFace(0.5f, 0.75f, 0.25f, 3.0f, 0.1f, 0.5f);
  proto.zPlane = {1.2f, 0.001f, -0.0005f};
  proto.texture = tex.entry();
  G3SwFace shifted = proto;
  shifted.flags = kG3FaceShiftX;
  G3SwFace moved = proto;
  moved.uPlane.base += moved.uPlane.dx;
  moved.vPlane.base += moved.vPlane.dx;
  moved.zPlane.base += moved.zPlane.dx;
  std::vector<uint8_t> out[2];
  for (int i = 0; i < 2; ++i) {
    Scene sc(128, 8, 128);
    G3SwFace* f = sc.AddFace(i ? shifted : moved, {{5, 3, 100}, {2, 1, 90}}, false);
    sc.Finish();
    sc.Bind(&Tables());
    g3raster32_opaque(f);
    out[i] = sc.Pixels();
  }
  EXPECT_EQ(out[0], out[1]);
}

TEST_F(Modes, ColourKeyLeavesTheFrameAndDrawsEveryOtherIndex) {
  for (G3RasterEntry mode : {g3raster32_trans_flag40, g3raster256_trans_bilinear_flag40}) {
    const int cls = mode == g3raster32_trans_flag40 ? 3 : 0;
    Scene sc(64, 4, 64);
    sc.Fill(77);
    Texture tex;
    const int n = g3texelsize(cls);
    // Columns alternate 254, 0, 255, 254 ... within each texel row.
    for (int t = 0; t < n; ++t)
      for (int s = 0; s < n; ++s) tex.levels[cls].push_back(s % 3 == 0 ? 254 : (s % 3 == 1 ? 0 : 255));
    // Texel centres, so the dithered fetch of the bilinear mode stays
    // inside each texel.
    G3SwFace proto = AffineFace(0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f);
    proto.texture = tex.entry();
    proto.translucent = 1;
    G3SwFace* f = sc.AddFace(proto, {{1, 0, 48}}, true);
    sc.Finish();
    sc.Bind(&Tables());
    mode(f);
    for (int x = 0; x < 48; ++x) {
      const int t = x % n;
      const uint8_t want = t % 3 == 0 ? 77 : (t % 3 == 1 ? 0 : 255);
      EXPECT_EQ(sc.at(x, 1), want) << "x " << x;
    }
    for (int x = 0; x < 64; ++x) EXPECT_EQ(sc.at(x, 0), 77);
  }
}

TEST_F(Modes, KeyedFaceWithoutTexelsIsSkippedAndCounted) {
  Scene sc(32, 4, 32);
  sc.Fill(9);
  Texture empty;
  G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 0);
  proto.texture = empty.entry();
  proto.transColour = 254;
  G3SwFace* f = sc.AddFace(proto, {{0, 0, 16}}, true);
  proto.texture = nullptr;
  proto.transColour = 3;
  f->next = sc.AddFace(proto, {{1, 0, 16}}, true);
  sc.Finish();
  sc.Bind(&Tables());
  g3raster16_trans_flag40(f);
  for (uint8_t p : sc.Pixels()) EXPECT_EQ(p, 9);
  EXPECT_EQ(g3rasterskips().noTexels, 2u);
}

// Blending: level 0 keeps the frame colour, 47 and above give the face
// colour, the level between dithers two mixes; out-of-range levels clamp.
TEST_F(Modes, BlendLevels) {
  const ColourTables& tab = Tables();
  const G3TransTable& t5 = *tab.slots[5];
  struct Case {
    uint8_t level;
    std::set<const uint8_t*> maps;  // blend maps the pixels come from
  };
  const uint8_t frameColour = 100;
  for (G3RasterEntry mode : {g3raster16_trans, g3raster128_trans}) {
    const int cls = mode == g3raster16_trans ? 4 : 1;
    for (uint8_t level : {uint8_t(0), uint8_t(47), uint8_t(63), uint8_t(64), uint8_t(200), uint8_t(24)}) {
      Scene sc(16, 4, 16);
      sc.Fill(frameColour);
      Texture tex = Uniform(cls, level);
      G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 1);
      proto.texture = tex.entry();
      proto.transColour = 5;
      proto.translucent = 1;
      G3SwFace* f = sc.AddFace(proto, {{0, 1, 16}, {1, 0, 16}, {2, 0, 15}, {3, 0, 16}}, true);
      sc.Finish();
      sc.Bind(&tab);
      mode(f);
      const uint8_t lv = level > 63 ? 63 : level;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
          if ((y == 0 && x == 0) || (y == 2 && x == 15)) {
            EXPECT_EQ(sc.at(x, y), frameColour);
            continue;
          }
          const uint8_t* map = t5.cells[lv * 16 + (y & 3) * 4 + (x & 3)];
          EXPECT_EQ(sc.at(x, y), map[frameColour]) << int(level) << " at " << x << "," << y;
        }
      for (int j = 0; j < 16; ++j) {
        if (level == 0) {
          EXPECT_EQ(t5.cells[j], t5.maps[3]);
        }
        if (level >= 47) {
          EXPECT_EQ(t5.cells[lv * 16 + j], t5.maps[0]);
        }
      }
    }
  }
  // Level 24: the 7 cells whose matrix value is below 7 take map 2.
  int map2 = 0;
  for (int j = 0; j < 16; ++j) map2 += t5.cells[24 * 16 + j] == t5.maps[2];
  EXPECT_EQ(map2, 7);
}

// The tint's blend table is asked for as each face is drawn, so a table made
// after the frame was bound (the library remakes one it recycled for another
// tint) is the one used; only a tint that gets no table at all is skipped,
// and counted.
TEST_F(Modes, BlendTableIsFetchedAsEachFaceIsDrawn) {
  ColourTables tab;
  Texture tex = Uniform(2, 30);
  for (bool made : {true, false}) {
    g3rasterreportskips();
    Scene sc(16, 2, 16);
    sc.Fill(3);
    G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 1);
    proto.texture = tex.entry();
    proto.transColour = made ? 6 : 7;
    proto.translucent = 1;
    G3SwFace* f = sc.AddFace(proto, {{0, 0, 16}, {1, 0, 16}}, true);
    sc.Finish();
    sc.Bind(&tab);
    if (made) tab.AddTrans(6);
    g3raster64_trans(f);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t want = made ? tab.slots[6]->cells[30 * 16 + (y & 3) * 4 + (x & 3)][3] : 3;
        EXPECT_EQ(sc.at(x, y), want) << "made " << made << " at " << x << "," << y;
      }
    EXPECT_EQ(g3rasterskips().noBlendTable, made ? 0u : 1u);
  }
  g3rasterreportskips();
}

// Fog: the level is bits 16..23 of the fog coordinate; levels past the
// shade row's 128 are drawn as level 127, inside the table.
TEST_F(Modes, FogLevelsSelectTheColourMaps) {
  const ColourTables& tab = Tables();
  const uint8_t texel = 40;
  const int32_t row = 60;
  for (float fog : {0.0f, 111.0f, 127.0f, 128.0f, 250.0f}) {
    Scene sc(32, 4, 32);
    Texture tex = Uniform(0, texel);
    G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 1, fog);
    proto.texture = tex.entry();
    proto.shadeOffset = row * kG3ShadeRowBytes;
    G3SwFace* f = sc.AddFace(proto, {{2, 1, 30}}, false);
    sc.Finish();
    sc.Bind(&tab);
    g3raster256_opaque(f);
    const int level = fog > 127 ? 127 : int(fog);
    for (int x = 1; x < 30; ++x) {
      const uint8_t* map = tab.shade[size_t(row) * kG3ShadeRowEntries + size_t(level) * 16 + 8 + size_t(x & 3)];
      EXPECT_EQ(sc.at(x, 2), map[texel]) << "fog " << fog << " x " << x;
    }
  }
}

TEST_F(Modes, BadShadeOffsetIsSkippedAndCounted) {
  Scene sc(16, 2, 16);
  sc.Fill(8);
  Texture tex = Uniform(1, 1);
  G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 0);
  proto.texture = tex.entry();
  for (int32_t off : {-kG3ShadeRowBytes, kG3ShadeRows * kG3ShadeRowBytes, 100}) {
    proto.shadeOffset = off;
    G3SwFace* f = sc.AddFace(proto, {{0, 0, 16}}, false);
    sc.Finish();
    sc.Bind(&Tables());
    g3raster128_opaque(f);
  }
  for (uint8_t p : sc.Pixels()) EXPECT_EQ(p, 8);
  EXPECT_EQ(g3rasterskips().badShade, 3u);
}

// The dithered fetch: a texel centre with zero steps reads that one texel
// over a 4x4 block; a texel edge makes half of the block read the
// neighbour column (u) or row (v), and at coordinate 0 the neighbour is
// the opposite edge of the texture.
TEST_F(Modes, DitheredSamplePosition) {
  struct Case {
    float u, v;
    std::map<int, int> columns, rows;  // texel column/row -> pixels of 16
  };
  const Case cases[] = {
      {5.5f, 2.5f, {{5, 16}}, {{2, 16}}},
      {5.0f, 2.5f, {{4, 8}, {5, 8}}, {{2, 16}}},
      {5.5f, 2.0f, {{5, 16}}, {{1, 8}, {2, 8}}},
      {0.0f, 0.5f, {{15, 8}, {0, 8}}, {{0, 16}}},
      {-1.0f / 32.0f, 0.5f, {{15, 8}, {0, 8}}, {{0, 16}}},
  };
  for (const Case& c : cases) {
    Scene sc(8, 4, 8);
    Texture tex;
    for (int t = 0; t < 16; ++t)
      for (int s = 0; s < 16; ++s) tex.levels[4].push_back(uint8_t(t * 16 + s));
    G3SwFace proto = AffineFace(c.u, 0, 0, c.v, 0, 0);
    proto.texture = tex.entry();
    G3SwFace* f = sc.AddFace(proto, {{0, 4, 8}, {1, 4, 8}, {2, 4, 8}, {3, 4, 8}}, false);
    sc.Finish();
    sc.Bind(&Tables());
    g3raster16_bilinear(f);
    std::map<int, int> cols, rows;
    for (int y = 0; y < 4; ++y)
      for (int x = 4; x < 8; ++x) {
        cols[sc.at(x, y) & 15]++;
        rows[sc.at(x, y) >> 4]++;
      }
    EXPECT_EQ(cols, c.columns) << "u " << c.u;
    EXPECT_EQ(rows, c.rows) << "v " << c.v;
  }
}

// The same screen position gets the same offsets wherever its span starts.
TEST_F(Modes, DitherFollowsTheScreenPositionNotTheSpan) {
  Texture tex = Ramp(2);
  G3SwFace proto = AffineFace(0.3f, 0.37f, 0.11f, 1.7f, 0.05f, 0.29f, 50.0f);
  proto.texture = tex.entry();
  proto.shadeOffset = 90 * kG3ShadeRowBytes;
  std::vector<uint8_t> whole, pieces;
  for (int split = 0; split < 2; ++split) {
    Scene sc(96, 4, 96);
    std::vector<rastertest::Strip> runs = split ? std::vector<rastertest::Strip>{{1, 0, 5}, {1, 5, 38}, {1, 38, 96}}
                                  : std::vector<rastertest::Strip>{{1, 0, 96}};
    G3SwFace* f = sc.AddFace(proto, runs, false);
    sc.Finish();
    sc.Bind(&Tables());
    g3raster64_bilinear_fog(f);
    (split ? pieces : whole) = sc.Pixels();
  }
  // Perspective steps are exact here (1/w = 1), so the pixels agree.
  EXPECT_EQ(whole, pieces);
}

// Fog copies: the fog level picks one of eight copies per pixel; a texture
// that holds one copy is drawn by the plain fogged bilinear mode instead of
// reading past its texels.
TEST_F(Modes, FogCopies) {
  const ColourTables& tab = Tables();
  Texture eight = Ramp(2, 8), one = Ramp(2, 1);
  for (float fog : {111.0f, 0.0f}) {
    Scene sc(32, 4, 32);
    G3SwFace proto = AffineFace(0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, fog);
    proto.texture = eight.entry();
    proto.flags = kG3FaceFogCopies;
    G3SwFace* f = sc.AddFace(proto, {{0, 0, 32}}, false);
    sc.Finish();
    sc.Bind(&tab);
    g3raster64_bilinear_facebit3_fog(f);
    const int copy = fog == 111.0f ? 0 : 7;
    for (int x = 0; x < 32; ++x) EXPECT_EQ(sc.at(x, 0), uint8_t(copy * 32 + (x & 31))) << x;
  }
  std::vector<uint8_t> out[2];
  for (int i = 0; i < 2; ++i) {
    Scene sc(32, 4, 32);
    G3SwFace proto = AffineFace(0.5f, 0.7f, 0.2f, 0.5f, 0.3f, 0.1f, 40.0f);
    proto.texture = one.entry();
    proto.shadeOffset = 70 * kG3ShadeRowBytes;
    G3SwFace* f = sc.AddFace(proto, {{0, 0, 32}, {1, 3, 29}}, false);
    sc.Finish();
    sc.Bind(&tab);
    (i ? g3raster64_bilinear_facebit3_fog : g3raster64_bilinear_fog)(f);
    out[i] = sc.Pixels();
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(g3rasterskips().noTexels, 0u);
}

// Spans outside the frame are cut to it: nothing is written past a line's
// last column or outside the frame's lines.
TEST_F(Modes, SpansAreClippedToTheFrame) {
  Scene sc(40, 6, 48);
  for (int y = 0; y < 6; ++y) std::fill_n(sc.row(y), 48, 0xEE);
  sc.Fill(1);
  Texture tex = Uniform(0, 9);
  G3SwFace proto = AffineFace(0, 1, 0, 0, 0, 0);
  proto.texture = tex.entry();
  proto.lineBound = 50;  // claims lines far above the frame
  G3SwFace* f = sc.AddFace(proto, {{5, -20, 100}, {2, 30, 4000}}, false);
  sc.Finish();
  sc.Bind(&Tables());
  g3raster256_bilinear(f);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 40; ++x) EXPECT_EQ(sc.at(x, y), (y == 5 || (y == 2 && x >= 30)) ? 9 : 1);
    for (int x = 40; x < 48; ++x) EXPECT_EQ(sc.row(y)[x], 0xEE) << "padding of line " << y;
  }
}

TEST_F(Modes, NothingIsDrawnWithoutAValidFrame) {
  G3RasterContext bad{};
  EXPECT_EQ(g3rasterbind(&bad), 0);
  EXPECT_EQ(g3rasterbind(nullptr), 0);
  std::vector<const void*> lines(kG3MaxLines);
  uint8_t px[16];
  G3RasterContext tall{px,      4,       4,       kG3MaxLines + 1, lines.data(), lines.data(),
                       nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(g3rasterbind(&tall), 0);
  G3SwFace face{};
  g3raster16_opaque(&face);
  g3raster_flat(&face);
  EXPECT_EQ(g3rasterskips().noContext, 2u);
  g3raster16_opaque(nullptr);  // an empty list returns at once
}

}  // namespace
