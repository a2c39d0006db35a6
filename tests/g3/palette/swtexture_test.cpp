// Texture conversion of the software device: head bytes, levels and their
// pre-shaded copies, the colour key and alpha-only textures.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "g3/swtables.h"
#include "g3/swtexture.h"
#include "palette_fixture.h"
#include "port/heap/pool.h"

namespace {

using paltest::PaletteTest;

class SwTexture : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    BindPalette(paltest::CubePalette());
  }
  void TearDown() override {
    for (TexCacheEntry* t : made) {
      for (uint8_t* l : t->levels) HeapFree(l);
      HeapFree(t);
    }
    PaletteTest::TearDown();
  }
  TexCacheEntry* Create(int sizeclass, int n, std::vector<uint8_t> planes, uint32_t flags,
                        double measure = 0.0) {
    TexCacheEntry* t = g3swcreatetexture(nullptr, sizeclass, n, n, 8, planes.data(), flags, measure);
    if (t) made.push_back(t);
    return t;
  }
  // n x n planes of one colour (and alpha).
  static std::vector<uint8_t> Flat(int n, uint8_t r, uint8_t g, uint8_t b, int alpha = -1) {
    const size_t t = size_t(n) * size_t(n);
    std::vector<uint8_t> p(t * (alpha < 0 ? 3 : 4));
    std::fill(p.begin(), p.begin() + long(t), r);
    std::fill(p.begin() + long(t), p.begin() + long(2 * t), g);
    std::fill(p.begin() + long(2 * t), p.begin() + long(3 * t), b);
    if (alpha >= 0) std::fill(p.begin() + long(3 * t), p.end(), uint8_t(alpha));
    return p;
  }
  std::vector<TexCacheEntry*> made;
};

TEST_F(SwTexture, HeadBytesFollowTheLoadFlags) {
  struct Case {
    uint32_t flags;
    int byte;
    uint8_t value;
  };
  const Case cases[] = {
      {0x1, TEXHEAD_FOG, 1},          {0x2, TEXHEAD_LIT, 1},
      {0x8, TEXHEAD_SHADED, 1},       {0x40, TEXHEAD_ALPHA, 1},
      {0x200, TEXHEAD_BILINEAR, 1},   {0x400, TEXHEAD_NOBILINEAR, 1},
      {0x20000, TEXHEAD_LODMODE, 1},  {0x10000, TEXHEAD_LODMODE, 2},
      {0x30000, TEXHEAD_LODMODE, 1},  {0x0, TEXHEAD_LODMODE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TexCacheEntry* t = Create(3, 32, Flat(32, 10, 20, 30, 255), c.flags, 2.5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->head[TEXHEAD_TOPCLASS], 3);
    EXPECT_EQ(t->head[c.byte], c.value);
    EXPECT_FLOAT_EQ(TexMeasure(t), 2.5f);
  }
  EXPECT_EQ(g3swcreatetexture(nullptr, 3, 32, 32, 16, Flat(32, 1, 2, 3).data(), 0, 0), nullptr);
  uint32_t code = 0;
  EXPECT_EQ(g3swtextureformat(nullptr, &code), 1);
  EXPECT_EQ(code, 11u);
}

TEST_F(SwTexture, LevelsToBuild) {
  // The top class alone; every class down to 16 with a level-of-detail mode;
  // kept classes marked.
  TexCacheEntry* top = Create(2, 64, Flat(64, 200, 0, 0), 0);
  EXPECT_EQ(top->sizes[2], 4096u);
  for (int c : {0, 1, 3, 4}) EXPECT_EQ(top->levels[c], nullptr);
  TexCacheEntry* lod = Create(1, 128, Flat(128, 200, 0, 0), 0x10000);
  for (int c = 1; c < 5; ++c) EXPECT_EQ(lod->sizes[c], uint32_t((256 >> c) * (256 >> c))) << c;
  TexCacheEntry* kept = Create(1, 128, Flat(128, 200, 0, 0), 0x80000 << 3);
  EXPECT_NE(kept->levels[3], nullptr);
  EXPECT_EQ(kept->levels[2], nullptr);
  EXPECT_EQ(kept->flags & (TEXFLAG_KEPT0 << 3), TEXFLAG_KEPT0 << 3);
  // A smaller level keeps the colour.
  EXPECT_EQ(lod->levels[4][100], g3colourindex(200, 0, 0));
}

TEST_F(SwTexture, PreShadedCopies) {
  const uint8_t black = g3colourindex(0, 0, 0);
  // Lit with copies: copy 0 the colour, copy 7 black.
  TexCacheEntry* lit = Create(2, 64, Flat(64, 255, 102, 51), 0x8 | 0x2);
  ASSERT_EQ(lit->sizes[2], 8u * 4096u);
  for (int i = 0; i < 4096; i += 7) {
    EXPECT_EQ(lit->levels[2][i], g3colourindex(255, 102, 51));
    EXPECT_EQ(lit->levels[2][7 * 4096 + i], black);
  }
  // Fog with copies: copy 7 is the fog colour (linear fog).
  g3fog(0, 100, 2, 0, 0, 255);
  TexCacheEntry* fog = Create(2, 64, Flat(64, 255, 255, 255), 0x8 | 0x1);
  ASSERT_EQ(fog->sizes[2], 8u * 4096u);
  EXPECT_EQ(fog->levels[2][7 * 4096 + 50], g3colourindex(0, 0, 255));
  EXPECT_EQ(fog->levels[2][50], g3colourindex(255, 255, 255));
  // Both or neither: one plain copy.
  for (uint32_t flags : {0x8u | 0x1u | 0x2u, 0x2u, 0x8u}) {
    TexCacheEntry* one = Create(2, 64, Flat(64, 255, 102, 51), flags);
    EXPECT_EQ(one->sizes[2], 4096u) << flags;
  }
}

TEST_F(SwTexture, ColourKeyAndAlphaOnly) {
  // Alpha 128 is transparent, 129 opaque.
  TexCacheEntry* t128 = Create(4, 16, Flat(16, 0, 255, 0, 128), 0x40 | 0x4);
  TexCacheEntry* t129 = Create(4, 16, Flat(16, 0, 255, 0, 129), 0x40 | 0x4);
  for (int i = 0; i < 256; i += 11) {
    EXPECT_EQ(t128->levels[4][i], kG3ColourKey);
    EXPECT_EQ(t129->levels[4][i], g3colourindex(0, 255, 0));
  }
  // Dithered, the test is on alpha plus the carried error: half-transparent
  // texels come out about half transparent, and no opaque one is the key.
  TexCacheEntry* half = Create(4, 16, Flat(16, 0, 255, 0, 128), 0x40);
  int transparent = 0;
  for (int i = 0; i < 256; ++i) {
    if (half->levels[4][i] == kG3ColourKey) ++transparent;
    else EXPECT_EQ(half->levels[4][i], g3colourindex(0, 255, 0));
  }
  EXPECT_GT(transparent, 100);
  EXPECT_LT(transparent, 156);
  // An opaque colour whose index is the key takes the nearest other entry.
  std::vector<uint8_t> pal = paltest::CubePalette();
  pal[254 * 4] = 250;
  pal[254 * 4 + 1] = 0;
  pal[254 * 4 + 2] = 250;
  BindPalette(pal);
  ASSERT_EQ(g3colourindex(250, 0, 250), kG3ColourKey);
  TexCacheEntry* keyed = Create(4, 16, Flat(16, 250, 0, 250, 255), 0x40 | 0x4);
  EXPECT_EQ(keyed->levels[4][3], 185);  // (255, 0, 255) of the cube
  // Alpha-only: four planes in, alpha x 47 / 255 out.
  std::vector<uint8_t> a = Flat(64, 255, 255, 255, 255);
  for (int i = 0; i < 64; ++i) a[3 * 4096 + size_t(i)] = uint8_t(i * 4);
  TexCacheEntry* t = Create(2, 64, a, 0x80);
  EXPECT_EQ(t->levels[2][100], 47);
  EXPECT_EQ(t->levels[2][10], 40 * 47 / 255);
}

TEST_F(SwTexture, DitheringKeepsTheMeanColour) {
  // A grey between two palette greys comes out as a mix of both whose mean
  // is close to the grey; the plain conversion gives one index.
  const int n = 64;
  std::vector<uint8_t> grey = Flat(n, 70, 70, 70);
  std::vector<uint8_t> out(size_t(n) * n), plain(size_t(n) * n);
  g3swconvertlevel(out.data(), n, n, 1.0f, 1.0f, 0, grey.data());
  g3swconvertlevelplain(plain.data(), n, n, 1.0f, 1.0f, 0, grey.data());
  const std::vector<uint8_t> pal = paltest::CubePalette();
  double sum = 0;
  std::set<uint8_t> used;
  for (uint8_t i : out) {
    sum += pal[size_t(i) * 4];
    used.insert(i);
  }
  EXPECT_GT(used.size(), 1u);
  EXPECT_NEAR(sum / double(out.size()), 70.0, 3.0);
  EXPECT_EQ(std::set<uint8_t>(plain.begin(), plain.end()).size(), 1u);
}

}  // namespace
