// Raster-mode choice from texture records, point appearance and the 2-D
// overlay at the frame's edges.
#include <gtest/gtest.h>

#include "g3/raster/raster.h"
#include "swpath_scene.h"

namespace {

using namespace swtest;

TEST(SoftwareModes, TextureHeadBytesChooseTheRasterMode) {
  struct Case {
    const char* what;
    std::initializer_list<int> head;
    int sizeClass;
    bool bandFog, bilinear, translucent;
    G3RasterEntry expected;
  };
  const Case cases[] = {
      {"fog texture, band fog off", {TEXHEAD_FOG}, 2, false, false, false, g3raster64_opaque},
      {"fog texture, band fog on", {TEXHEAD_FOG}, 2, true, false, false, g3raster64_opaque_fog},
      {"lit texture, band fog on", {TEXHEAD_LIT}, 3, true, false, false, g3raster32_opaque_fog},
      {"64 with byte 7, opaque", {TEXHEAD_BILINEAR, TEXHEAD_NOBILINEAR}, 2, false, true, false,
       g3raster64_opaque},
      {"64 with byte 7, translucent", {TEXHEAD_BILINEAR, TEXHEAD_NOBILINEAR, TEXHEAD_ALPHA}, 2,
       false, true, true, g3raster64_trans_bilinear_flag40},
      {"256 ignores byte 7", {TEXHEAD_BILINEAR, TEXHEAD_NOBILINEAR}, 0, false, true, false,
       g3raster256_bilinear},
      {"bilinear toggle off", {TEXHEAD_BILINEAR}, 1, false, false, false, g3raster128_opaque},
      {"pre-shaded 64, bilinear", {TEXHEAD_BILINEAR, TEXHEAD_SHADED}, 2, false, true, false,
       g3raster64_bilinear_facebit3},
      {"alpha-only tint", {TEXHEAD_ALPHAONLY}, 4, false, false, true, g3raster16_trans},
  };
  for (const Case& c : cases) {
    TexCacheEntry t{};
    for (int h : c.head) t.head[h] = 1;
    uint8_t faceFlags = 0;
    if (t.head[TEXHEAD_BILINEAR]) faceFlags |= kG3FaceBilinear;
    if (t.head[TEXHEAD_SHADED]) faceFlags |= kG3FaceFogCopies;
    const uint32_t flags = g3swtexflags(&t);
    G3RasterEntry got = c.translucent
                            ? g3rastertransmode(c.sizeClass, flags, faceFlags, c.bilinear)
                            : g3rasteropaquemode(c.sizeClass, flags, faceFlags, c.bandFog, c.bilinear);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

class SoftwarePoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.context, nullptr);
    g3beginframe();
    g3computebandratios();
    v.x = 0.5;
    v.y = 0.5;
    v.z = 0.5;
    v.w = 1.0;
    v.code = 0;
  }
  void TearDown() override { g3drawframe(); }
  // The list a point went to, or -1.
  int ListOfPoint() {
    G3ClipVertex* p = &v;
    g3swpoints(1, &p);
    for (int i = 0; i < G3SW_LISTS; ++i)
      if (g3.swbuckets[0][i]) return i;
    return -1;
  }
  SoftwareRig rig;
  G3ClipVertex v{};
};

TEST_F(SoftwarePoints, BoundTextureRecordDrawsAtItsTopClass) {
  Texture* t = rig.AddTexture(12, 3, 1, 2, {});
  g3.boundtexture = &t->entry;
  g3.texture = 12;
  EXPECT_EQ(ListOfPoint(), 12 * 5 + 3);
}

TEST_F(SoftwarePoints, TextureIdWithoutRecordIsFlatInItsAverageColour) {
  g3.texture = 13;
  g3.colors[13][0] = 255;
  g3.colors[13][1] = 0;
  g3.colors[13][2] = 0;
  EXPECT_EQ(ListOfPoint(), 0);
  EXPECT_EQ(g3.swbuckets[0][0]->transColour, g3rgbtoindex(255, 0, 0));
}

TEST_F(SoftwarePoints, IntensityUsesTheShadeRampElseTheTwoDColour) {
  ASSERT_NE(g3.textures[G3_SHADE_RAMP], nullptr);
  const int top = g3.textures[G3_SHADE_RAMP]->head[TEXHEAD_TOPCLASS];
  g3.intensity = 20;
  EXPECT_EQ(ListOfPoint(), G3_SHADE_RAMP * 5 + top);
  std::memset(g3.swbuckets, 0, sizeof g3.swbuckets);
  g3.intensity = 0;
  g3.color2d[0] = 0;
  g3.color2d[1] = 0;
  g3.color2d[2] = 255;
  EXPECT_EQ(ListOfPoint(), 0);
  EXPECT_EQ(g3.swbuckets[0][0]->transColour, g3rgbtoindex(0, 0, 255));
}

TEST_F(SoftwarePoints, PointsOutsideTheVolumeAreSkipped) {
  v.code = G3CLIP_XLO;
  EXPECT_EQ(ListOfPoint(), -1);
}

// The overlay at the frame's edges: what lies outside is not drawn and
// nothing outside the frame is touched.
TEST(SoftwareOverlay, ItemsAtTheEdgesStayInsideTheFrame) {
  SoftwareRig rig(64, 48);
  ASSERT_NE(rig.context, nullptr);
  // The context's own buffer has a margin around the frame: it must keep
  // its fill.
  const uint8_t* block = rig.context->ownbuffer;
  const uint8_t margin = block[0];
  static const uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  BeginScene();
  g3ortho(0, 64, 0, 48, -1, 1);
  g3loadidentity();
  g3color(255, 255, 255);
  g3draw2dsprite(2, 2, 0, 8, 4, 4, 2, 1, bits);        // hangs off the lower left
  g3draw2dsprite(62, 47, 0, 8, 4, 0, 0, 1, bits);      // off the upper right
  g3draw2dline(-10, -10, 0, 100, 100, 0);              // clipped by the batch
  g3draw2dsegment(-5, 40, 0, 10, 60, 0);               // rectangle over the top edge
  g3drawframe();
  const uint8_t white = g3rgbtoindex(255, 255, 255);
  EXPECT_EQ(rig.Pixel(0, 47), white);   // sprite's lower-left corner at (0, 0)
  EXPECT_EQ(rig.Pixel(63, 0), white);   // sprite at the top-right corner
  EXPECT_EQ(rig.Pixel(5, 2), white);    // rectangle, rows 40..47 from the bottom
  EXPECT_EQ(rig.Pixel(0, 20), g3rgbtoindex(0, 0, 0));
  const size_t pitch = size_t(rig.context->pitch);
  for (size_t i = 0; i < 4 * pitch; ++i) ASSERT_EQ(block[i], margin) << i;
  const uint8_t* after = rig.context->pixels + 48 * pitch;
  for (size_t i = 0; i + 4 < 4 * pitch; ++i) ASSERT_EQ(after[i], margin) << i;
}

}  // namespace

namespace {

// Only 8-bit contexts are drawn; a deeper one still has its frame's edge
// table consumed, so nothing carries over into the next frame.
TEST(SoftwareDepth, ContextsOtherThan8BitsDrawNothing) {
  swtest::SoftwareRig rig(64, 48);
  G3Context* deep = g3newcontextbuffer(rig.device, 64, 48, 16);
  ASSERT_NE(deep, nullptr);
  g3setcontext(deep);
  std::vector<uint8_t> before(deep->ownbuffer, deep->ownbuffer + size_t(deep->pitch) * 56);
  swtest::BeginScene();
  g3texbind(0);
  g3color(255, 0, 0);
  const float q[4][3] = {{-5, -5, -10}, {5, -5, -10}, {5, 5, -10}, {-5, 5, -10}};
  swtest::Quad(q, 1.0f);
  g3drawframe();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), deep->ownbuffer));
  for (int y = 0; y < G3_LINES; ++y) ASSERT_EQ(g3.lineedges[y], nullptr) << y;
  g3setcontext(rig.context);
  g3disposecontext(deep);
}

}  // namespace
