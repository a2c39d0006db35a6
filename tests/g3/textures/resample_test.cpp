// The resamplers and the size-class rule of the level builder.
#include <numeric>

#include "tex_fixture.h"

namespace {

using namespace textest;

TEST(ResampleWeights, EveryEntrySumsToAbout4096AndTellingRowsHold) {
  for (int px = 0; px < 16; ++px)
    for (int py = 0; py < 16; ++py) {
      const int32_t* w = g3resampleweights(px, py);
      int32_t sum = std::accumulate(w, w + 9, 0);
      EXPECT_GE(sum, 4089) << px << "," << py;
      EXPECT_LE(sum, 4094) << px << "," << py;
    }
  // Phase 8 both ways: the middle tap weighs most, the outer four alike.
  const int32_t* m = g3resampleweights(8, 8);
  EXPECT_NEAR(m[4], 3120 * 3120 / 4096, 4);
  EXPECT_EQ(m[0], m[2]);
  EXPECT_EQ(m[0], m[8]);
  // Phase 0 across, 4 down: rows 1132, 2803, 155 by columns 2028, 2028, 36.
  const int32_t* r = g3resampleweights(0, 4);
  EXPECT_NEAR(r[0], 1132 * 2028 / 4096, 1);
  EXPECT_NEAR(r[5], 2803 * 36 / 4096, 1);
  EXPECT_NEAR(r[6], 155 * 2028 / 4096, 1);
}

TEST(Resample, SameSizeStillFiltersAndClearsAlpha) {
  const int n = 8;
  std::vector<uint8_t> src(n * n * 4, 200), dst(n * n * 4, 7);
  for (int i = 0; i < n * n; ++i) src[i] = uint8_t(i % 2 ? 255 : 0);  // red stripes
  _g3resampleRGB(src.data(), n, n, dst.data(), n, n);
  for (int i = 0; i < n * n; ++i) {
    EXPECT_EQ(dst[3 * n * n + i], 0);         // alpha
    EXPECT_NEAR(dst[n * n + i], 199, 1);      // a flat plane stays flat
  }
  // The stripes are smoothed: no texel keeps full 0 or 255.
  for (int i = 1; i < n - 1; ++i) {
    EXPECT_GT(dst[i], 10);
    EXPECT_LT(dst[i], 245);
  }
}

TEST(Resample, AlphaResamplerWritesWhiteColourPlanes) {
  std::vector<uint8_t> src(32 * 32, 128), dst(16 * 16 * 4, 0);
  g3resamplealpha(src.data(), 32, 32, dst.data(), 16, 16);
  for (int i = 0; i < 3 * 256; ++i) ASSERT_EQ(dst[i], 255);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(dst[768 + i], 127, 1);
}

class LevelBuildTest : public TexTest {};

TEST_F(LevelBuildTest, ImagesGoToTheirSizeClassWithoutDoubling) {
  struct Case {
    int w, h, cls;
    int side;
  } cases[] = {
      {200, 50, 0, 256}, {100, 100, 0, 128}, {64, 64, 0, 64},  {1024, 1024, 0, 256},
      {16, 16, 4, 16},   {300, 300, 3, 32},  {129, 20, 0, 256}, {128, 128, 0, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.cls));
    std::vector<uint8_t> pixels(size_t(c.w) * c.h * 3, 90);
    ASSERT_TRUE(g3.texcache->DefineFromPixels(10, c.cls, c.w, c.h, 8, pixels.data(), 0, 1.0));
    EXPECT_EQ(device->lastw, c.side);
    EXPECT_EQ(device->lasth, c.side);
    // A flat picture stays flat through every step.
    EXPECT_NEAR(device->lastpixels[0], 88, 2);
  }
  // Nothing defined from pixels goes to the cache files.
  EXPECT_EQ(FileSize(DatPath()), 0u);
}

TEST_F(LevelBuildTest, CopyAndAlphaOnlyFlagsGiveFourPlanes) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i);
  ASSERT_TRUE(g3.texcache->DefineFromPixels(11, 2, 64, 64, 8, rgb.data(), G3TEX_COPY, 1.0));
  ASSERT_EQ(device->lastpixels.size(), 64u * 64u * 3u);
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), device->lastpixels.begin()));

  std::vector<uint8_t> alpha(64 * 64, 33);
  ASSERT_TRUE(g3.texcache->DefineFromPixels(12, 2, 64, 64, 8, alpha.data(),
                                            G3TEX_ALPHAONLY | G3TEX_LIT, 1.0));
  EXPECT_FALSE(device->lastflags & G3TEX_LIT);
  ASSERT_EQ(device->lastpixels.size(), 64u * 64u * 4u);
  EXPECT_EQ(device->lastpixels[0], 255);
  EXPECT_EQ(device->lastpixels[3 * 4096], 33);
}

}  // namespace
