// The 8-bit palette and its fades.
#include "fixture.h"

class PaletteTest : public ZelkorTest {
 protected:
  void SetUp() override {
    ZelkorTest::SetUp();
    z = Create();
    ZelkorSurfaceTypes t{3, 0, 0, 0};
    ASSERT_EQ(ZelkorSurfaceCreate(z, 32, 8, 1, nullptr, &t), 0);
    for (int i = 0; i < 256; ++i) {
      ramp[i * 4] = uint8_t(i);
      ramp[i * 4 + 1] = uint8_t(255 - i);
      ramp[i * 4 + 2] = uint8_t(100);
      ramp[i * 4 + 3] = 0;
    }
    ASSERT_EQ(ZelkorPaletteSetEntries(z, 0, 256, ramp), 0);
  }
  // The colour table the window shows (red of an entry).
  int Shown(int i) const { return z->surface->dibInfo.colours[i][2]; }

  _Zelkor* z = nullptr;
  uint8_t ramp[256 * 4];
};

TEST_F(PaletteTest, ImmediateFadeToBlackPresentsEveryStepAndEndsAtZero) {
  uint64_t before = x11::PresentCount(window);
  ASSERT_EQ(ZelkorPaletteFade(z, nullptr, 16, 0), 0);
  EXPECT_EQ(x11::PresentCount(window), before + 17);
  uint8_t out[256 * 4] = {};
  ASSERT_EQ(ZelkorPaletteGetEntries(z, 0, 256, out), 0);
  for (int i = 0; i < 256 * 4; ++i) ASSERT_EQ(out[i], 0) << i;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(z->palette->colours[i][c], 0.0f);
}

TEST_F(PaletteTest, ImmediateFadeReachesItsTargetExactly) {
  uint8_t target[256 * 4];
  for (int i = 0; i < 256 * 4; ++i) target[i] = uint8_t(i * 7);
  ASSERT_EQ(ZelkorPaletteFade(z, target, 3, 0), 0);
  uint8_t out[256 * 4] = {};
  ASSERT_EQ(ZelkorPaletteGetEntries(z, 0, 256, out), 0);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i * 4 + c], target[i * 4 + c]);
}

TEST_F(PaletteTest, AsynchronousFadeStepsAtEachOfTheNextPresents) {
  ASSERT_EQ(ZelkorPaletteFade(z, nullptr, 8, 1), 0);
  EXPECT_EQ(Shown(200), 200);  // nothing yet
  int last = Shown(200);
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
    EXPECT_LT(Shown(200), last) << "present " << k;
    last = Shown(200);
  }
  EXPECT_EQ(last, 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  EXPECT_EQ(Shown(200), 0);
  EXPECT_EQ(z->palette->stepsLeft, 0);
}

TEST_F(PaletteTest, StepsAreCheckedAndZeroStepsDoNothing) {
  EXPECT_EQ(ZelkorPaletteFade(z, nullptr, -1, 0), ZELKOR_ERR_RANGE);
  uint64_t before = x11::PresentCount(window);
  EXPECT_EQ(ZelkorPaletteFade(z, nullptr, 0, 0), 0);
  EXPECT_EQ(x11::PresentCount(window), before);
  EXPECT_EQ(Shown(10), 10);
}

TEST_F(PaletteTest, EntryRanges) {
  uint8_t out[256 * 4] = {};
  struct Case {
    int first, count;
    int32_t code;
  } reads[] = {
      {250, 6, 0}, {0, 256, 0}, {255, 1, 0}, {256, 1, ZELKOR_ERR_RANGE}, {0, 0, ZELKOR_ERR_RANGE},
      {0, 257, ZELKOR_ERR_RANGE}, {250, 10, ZELKOR_ERR_RANGE}, {-1, 2, ZELKOR_ERR_RANGE},
  };
  for (const Case& c : reads)
    EXPECT_EQ(ZelkorPaletteGetEntries(z, c.first, c.count, out), c.code) << c.first << "+" << c.count;
  ASSERT_EQ(ZelkorPaletteGetEntries(z, 250, 6, out), 0);
  EXPECT_EQ(out[0], 250);
  EXPECT_EQ(out[5 * 4 + 1], 0);
  EXPECT_EQ(ZelkorPaletteSetEntries(z, 255, 2, ramp), ZELKOR_ERR_RANGE);
  EXPECT_EQ(ZelkorPaletteSetEntries(z, 10, 2, nullptr), 0);  // null: black
  EXPECT_EQ(Shown(10), 0);
  EXPECT_EQ(Shown(12), 12);
  EXPECT_EQ(ZelkorPaletteSetEntries(z, 0, 0, nullptr), 0);  // realizes again
}

TEST_F(PaletteTest, SixteenBitContextIgnoresPaletteEntries) {
  ZelkorSurfaceTypes t{3, 0, 0, 0};
  ASSERT_EQ(ZelkorSurfaceCreate(z, 32, 8, 2, nullptr, &t), 0);
  EXPECT_EQ(z->palette, nullptr);
  EXPECT_EQ(ZelkorPaletteSetEntries(z, 0, 256, ramp), 0);
  EXPECT_EQ(z->palette, nullptr);
}

TEST_F(PaletteTest, FullScreenFadeReachesTheDirectDrawPalette) {
  ddraw::GetSettings().modes = {{512, 384, 1}};
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ASSERT_NE(z->palette->palette, nullptr);
  PALETTEENTRY e[256];
  z->palette->palette->GetEntries(0, 0, 256, e);
  EXPECT_EQ(e[77].peRed, 77);
  ASSERT_EQ(ZelkorPaletteFade(z, nullptr, 4, 0), 0);
  z->palette->palette->GetEntries(0, 0, 256, e);
  EXPECT_EQ(e[77].peRed, 0);
  EXPECT_EQ(e[77].peBlue, 0);
}
