// 16-bit conversions: packing, the two ways of spreading the error, the fog
// blend and the palette mode.
#include <gtest/gtest.h>

#include <vector>

#include "g3/dither.h"
#include "g3/swtables.h"
#include "palette_fixture.h"

namespace {

using paltest::PaletteTest;

std::vector<uint8_t> Planes(int w, int h, int (*colour)(int x, int y, int c)) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[size_t(c) * size_t(w * h) + size_t(y * w + x)] = uint8_t(colour(x, y, c));
  return p;
}

int Red(uint16_t p) { return p >> 11; }

TEST(Dither16, Packing) {
  EXPECT_EQ(g3pack565(255, 255, 255), 0xFFFF);
  EXPECT_EQ(g3pack565(8, 4, 8), 0x0821);
  EXPECT_EQ(g3pack565(7, 3, 7), 0);
}

// Whole images: uniform ones pack exactly; a ramp keeps its mean.
TEST(Dither16, Images) {
  struct Case {
    const char* what;
    int (*colour)(int x, int y, int c);
    bool uniform;
    uint16_t pixel;  // every pixel, for uniform images
  };
  const Case cases[] = {
      {"white", [](int, int, int) { return 255; }, true, 0xFFFF},
      {"black", [](int, int, int) { return 0; }, true, 0x0000},
      {"on the grid", [](int, int, int c) { return c == 1 ? 4 : 8; }, true, 0x0821},
      {"ramp", [](int x, int, int) { return x; }, false, 0},
  };
  const int w = 256, h = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> src = Planes(w, h, c.colour);
    std::vector<uint16_t> fast(size_t(w * h)), slow(size_t(w * h));
    _g3fastdither16_565(fast.data(), w, h, src.data(), nullptr);
    _g3dither16_565(slow.data(), w, h, 1.0f, 1.0f, 0, src.data());
    for (const std::vector<uint16_t>* out : {&fast, &slow}) {
      if (c.uniform) {
        for (uint16_t p : *out) ASSERT_EQ(p, c.pixel);
        continue;
      }
      // Each column's red, averaged over rows and neighbours, follows the
      // ramp instead of the 8-step staircase of plain truncation.
      double err = 0, truncErr = 0;
      for (int x = 8; x < w - 8; x += 8) {
        double sum = 0;
        for (int y = 0; y < h; ++y)
          for (int dx = 0; dx < 8; ++dx) sum += Red((*out)[size_t(y * w + x + dx)]) * 8;
        err += std::abs(sum / (8.0 * h) - (x + 3.5));
        truncErr += std::abs(((x & ~7) + 0.0) - (x + 3.5));
      }
      EXPECT_LT(err, truncErr / 2);
    }
  }
}

TEST(Dither16, AdjustCallbackSeesEveryPixel) {
  const int w = 5, h = 3;
  const std::vector<uint8_t> src = Planes(w, h, [](int, int, int) { return 100; });
  std::vector<uint16_t> out(size_t(w * h));
  static int calls;
  calls = 0;
  _g3fastdither16_565(out.data(), w, h, src.data(), [](uint8_t* rgb) {
    ++calls;
    rgb[0] = 255;
    rgb[1] = rgb[2] = 0;
  });
  EXPECT_EQ(calls, w * h);
  for (uint16_t p : out) EXPECT_EQ(p, 0xF800);
}

TEST(Dither16, WideImagesAreServed) {
  // Wider than the 1280 pixels a fixed error row would hold.
  const int w = 2000, h = 2;
  const std::vector<uint8_t> src = Planes(w, h, [](int, int, int) { return 255; });
  std::vector<uint16_t> out(size_t(w * h));
  _g3dither16_565(out.data(), w, h, 1.0f, 1.0f, 0, src.data());
  for (uint16_t p : out) ASSERT_EQ(p, 0xFFFF);
}

TEST_F(PaletteTest, Dither16FogAndPaletteMode) {
  g3fog(0, 100, 2, 248, 0, 0);
  const int w = 4, h = 4;
  std::vector<uint8_t> src = Planes(w, h, [](int, int, int c) { return c == 2 ? 248 : 0; });
  std::vector<uint16_t> out(size_t(w * h));
  _g3dither16_565(out.data(), w, h, 1.0f, 0.0f, 0, src.data());  // fog only
  for (uint16_t p : out) EXPECT_EQ(p, 0xF800);
  _g3dither16_565(out.data(), w, h, 1.0f, 1.0f, 0, src.data());  // no fog
  for (uint16_t p : out) EXPECT_EQ(p, 0x001F);

  BindPalette(paltest::CubePalette());
  // Palette mode, one pixel: alpha 128 writes 254, 129 the colour's index.
  for (int alpha : {128, 129}) {
    const uint8_t px[4] = {0, 0, 255, uint8_t(alpha)};
    uint16_t one = 0;
    _g3dither16_565(&one, 1, 1, 1.0f, 1.0f, 1, px);
    EXPECT_EQ(one, alpha == 128 ? 254 : g3colourindex(0, 0, 255)) << alpha;
  }
  // Alpha is diffused like the colours: half-transparent pixels come out
  // about half transparent, the rest in their colour.
  for (size_t i = 0; i < size_t(w * h); ++i) src[3 * size_t(w * h) + i] = 128;
  _g3dither16_565(out.data(), w, h, 1.0f, 1.0f, 1, src.data());
  int transparent = 0;
  for (uint16_t p : out) {
    if (p == 254) ++transparent;
    else EXPECT_EQ(p, g3colourindex(0, 0, 248));
  }
  EXPECT_GE(transparent, 6);
  EXPECT_LE(transparent, 10);
}

}  // namespace
