// Whole software frames through the public calls: the test scene against
// its golden picture, every covered pixel written once, band drawing rules
// and the working limits of the path.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the golden test writes the
// picture it drew to tests/data/g3/swpath/ instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "g3/raster/raster.h"
#include "swpath_scene.h"
#include "tests/support/png.h"

namespace {

using namespace swtest;

const std::string kGolden = std::string(VELTARO_TEST_DATA) + "/g3/swpath/scene.png";
const std::string kTintsGolden = std::string(VELTARO_TEST_DATA) + "/g3/swpath/tints.png";
constexpr int kTexTint = 7;

// RGB rows of an 8-bit frame through the palette.
std::vector<uint8_t> ToRgb(const SoftwareRig& rig) {
  const int w = rig.context->width, h = rig.context->height;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = rig.palette + 4 * rig.Pixel(x, y);
      std::memcpy(&rgb[(size_t(y) * size_t(w) + size_t(x)) * 3], c, 3);
    }
  return rgb;
}

// Compares the frame with a golden picture; with VELTARO_UPDATE_GOLDEN set
// writes it instead.
void ExpectGolden(const SoftwareRig& rig, const std::string& path) {
  const int w = rig.context->width, h = rig.context->height;
  const vtest::RgbPicture drawn{w, h, ToRgb(rig)};
  const std::vector<uint8_t>& rgb = drawn.rgb;
  if (std::getenv("VELTARO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(vtest::WritePng(path, drawn));
    GTEST_SKIP() << "golden picture written to " << path;
  }
  vtest::RgbPicture read;
  ASSERT_TRUE(vtest::ReadPng(path, &read)) << path;
  ASSERT_EQ(read.width, w);
  ASSERT_EQ(read.height, h);
  const std::vector<uint8_t>& golden = read.rgb;
  int differing = 0, first = -1;
  for (size_t i = 0; i < rgb.size(); i += 3)
    if (std::memcmp(&rgb[i], &golden[i], 3) != 0) {
      if (first < 0) first = int(i / 3);
      ++differing;
    }
  EXPECT_EQ(differing, 0) << "first at x " << first % w << " y " << first / w;
}

class SoftwareFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.context, nullptr);
    AddSceneTextures(rig);
  }
  SoftwareRig rig;
};

TEST_F(SoftwareFrame, TestSceneMatchesGoldenPicture) {
  rig.Fill(7);
  DrawTestScene();
  ExpectGolden(rig, kGolden);
}

// The visible runs of the frame just drawn, as (line, face) coverage.
struct Coverage {
  std::vector<int> count;  // per pixel, lines from the bottom
  int w, h;
};

TEST_F(SoftwareFrame, EveryPixelIsWrittenByExactlyOneOpaqueRun) {
  // Capture the faces before the frame ends: draw the scene's geometry
  // without handing over, run the pass ourselves and check the runs.
  for (int scene = 0; scene < 3; ++scene) {
    BeginScene();
    if (scene == 2) {
      DrawDenseScene(2000, false);  // crossing, sloped quads in many depths
    } else if (scene == 0) {
      DrawCrossingQuads();
    } else {
      // A fan of triangles sharing edges plus overlapping strips.
      g3texbind(kTexA);
      for (int k = 0; k < 12; ++k) {
        const double a0 = k * 0.5235987755982988, a1 = (k + 1) * 0.5235987755982988;
        g3begin();
        V(0.3f, 0.1f, -10, 1, 0, 0);
        V(float(5 * std::cos(a0)), float(4 * std::sin(a0)), -10.0f - float(k % 3), 1, 1, 0);
        V(float(5 * std::cos(a1)), float(4 * std::sin(a1)), -10.0f - float((k + 1) % 3), 1, 1,
          1);
        g3endpolygon();
      }
      g3texbind(kTexB);
      for (int k = 0; k < 6; ++k) {
        const float y = -4.0f + 1.3f * float(k), z = -8.0f - 1.7f * float(k);
        const float q[4][3] = {{-7, y, z}, {7, y + 0.4f, z - 3}, {7, y + 1.5f, z - 3}, {-7, y + 1, z}};
        Quad(q, 1.0f);
      }
    }
    g3flushbatch();

    const int w = g3.vpwidth, h = g3.vpheight;
    std::vector<G3SwFace*> faces;
    for (int bank = 0; bank < 2; ++bank)
      for (int i = 0; i < G3SW_LISTS; ++i)
        for (G3SwFace* f = g3.swbuckets[bank][i]; f; f = f->next) faces.push_back(f);
    ASSERT_FALSE(faces.empty());
    std::vector<G3VisibleSpan> opaque(size_t(h) * 200), trans(size_t(h) * 100);
    G3SwSpanBlocks blocks{opaque.data(), opaque.size(), trans.data(), trans.size(), 0, 0};
    G3SwFace bg{};
    g3visibilitypass(&blocks, &bg, w, h);
    faces.push_back(&bg);

    std::vector<int> count(size_t(w) * size_t(h), 0);
    std::vector<int> transCount(size_t(w) * size_t(h), 0);
    auto lineOf = [&](const G3VisibleSpan* s, void* const* table) {
      int y = h - 1;
      while (y > 0 && reinterpret_cast<uintptr_t>(table[y]) >= g3spanlink(s)) --y;
      return y;
    };
    for (G3SwFace* f : faces)
      for (const G3VisibleSpan* s = f->spans; s; s = s->next) {
        auto& c = f->translucent ? transCount : count;
        const int y = lineOf(s, f->translucent ? g3.translucentruns : g3.opaqueruns);
        ASSERT_LE(0, s->first);
        ASSERT_LT(s->first, s->end);
        ASSERT_LE(s->end, w);
        for (int x = s->first; x < s->end; ++x) ++c[size_t(y) * size_t(w) + size_t(x)];
      }
    for (size_t i = 0; i < count.size(); ++i)
      ASSERT_EQ(count[i], 1) << "scene " << scene << " pixel " << i % size_t(w) << ", line "
                             << i / size_t(w);
    int shown = 0;
    for (int c : transCount) shown += c;
    if (scene == 0) {
      EXPECT_GT(shown, 0);
    }
    g3drawframe();
  }
}

TEST_F(SoftwareFrame, TranslucentFacesAreDrawnFarthestFirst) {
  // Three keyed squares over each other at w = 10, 30 and 20, each a solid
  // colour: the nearest one drawn last shows.
  const struct {
    int id;
    uint8_t colour;
    float z;
  } squares[3] = {{20, 5, -10}, {21, 30, -30}, {22, 180, -20}};
  for (const auto& s : squares) rig.AddTexture(s.id, 3, s.colour, s.colour, {TEXHEAD_ALPHA});
  BeginScene();
  for (const auto& s : squares) {
    g3texbind(s.id);
    const float k = -s.z * 0.2f;
    const float q[4][3] = {{-k, -k, s.z}, {k, -k, s.z}, {k, k, s.z}, {-k, k, s.z}};
    Quad(q, 1.0f);
  }
  g3drawframe();
  EXPECT_EQ(rig.Pixel(320, 240), 5);
}

// More tints in one frame than the library keeps blend tables for: each of
// the 32 tinted squares shows its own colour, the ones bucketed first (whose
// tables were recycled for later tints before the band was drawn) included.
// The texture's opacity alternates between full (the tint itself) and half.
TEST_F(SoftwareFrame, EveryTintedFaceOfA32TintFrameIsDrawnInItsTint) {
  rig.AddTexture(kTexTint, 3, 47, 24, {TEXHEAD_ALPHAONLY}, 4);
  rig.Fill(250);
  // 32 colours of the palette's cube, each its own index, none the fill.
  constexpr int kTints = 32;
  uint8_t tint[kTints];
  for (int k = 0; k < kTints; ++k) {
    const uint8_t* c = rig.palette + 4 * (7 * k + 3);
    tint[k] = g3rgbtoindex(c[0], c[1], c[2]);
    for (int j = 0; j < k; ++j) ASSERT_NE(tint[j], tint[k]) << k;
    ASSERT_NE(tint[k], 250);
  }
  BeginScene();
  g3texbind(kTexTint);
  for (int k = 0; k < kTints; ++k) {
    const uint8_t* c = rig.palette + 4 * (7 * k + 3);
    g3color(c[0], c[1], c[2]);
    const float z = -10.0f - 0.05f * float(k);
    const float cx = (-8.75f + 2.5f * float(k % 8)) * -z / 10.0f;
    const float cy = (-5.625f + 3.75f * float(k / 8)) * -z / 10.0f;
    const float q[4][3] = {{cx - 1, cy - 1, z}, {cx + 1, cy - 1, z}, {cx + 1, cy + 1, z}, {cx - 1, cy + 1, z}};
    Quad(q, 1.0f);
  }
  g3drawframe();
  std::vector<int> count(256, 0);
  for (int y = 0; y < rig.context->height; ++y)
    for (int x = 0; x < rig.context->width; ++x) ++count[rig.Pixel(x, y)];
  for (int k = 0; k < kTints; ++k)
    EXPECT_GT(count[tint[k]], 1500) << "tint " << k << " (colour " << int(tint[k]) << ")";
  ExpectGolden(rig, kTintsGolden);
}

// Translucent faces that overlap on the same lines and leave in another
// order than they came: each shows exactly over its own columns. Three
// solid tints staggered left to right, the first to come the first to
// leave; left of, between and right of them the background shows.
TEST_F(SoftwareFrame, OverlappingTranslucentFacesEachCoverOnlyTheirOwnColumns) {
  rig.AddTexture(kTexTint, 3, 47, 47, {TEXHEAD_ALPHAONLY});
  const uint8_t tints[3] = {10, 100, 150};
  const float left[3] = {-6.0f, -3.0f, 0.0f};  // each 4 units wide, 1 unit = 32 pixels at w = 10
  BeginScene();
  g3texbind(kTexTint);
  for (int k = 0; k < 3; ++k) {
    const uint8_t* c = rig.palette + 4 * tints[k];
    ASSERT_EQ(g3rgbtoindex(c[0], c[1], c[2]), tints[k]);
    g3color(c[0], c[1], c[2]);
    const float z = -10.0f + 0.01f * float(k);  // the later ones nearer
    const float x0 = left[k] * -z / 10.0f, x1 = (left[k] + 4.0f) * -z / 10.0f, h = 2.0f * -z / 10.0f;
    const float q[4][3] = {{x0, -h, z}, {x1, -h, z}, {x1, h, z}, {x0, h, z}};
    Quad(q, 1.0f);
  }
  g3drawframe();
  const uint8_t bg = rig.Pixel(5, 5);
  for (int y : {200, 240, 280}) {
    EXPECT_EQ(rig.Pixel(100, y), bg) << y;          // left of them all
    EXPECT_EQ(rig.Pixel(150, y), tints[0]) << y;    // the first alone
    EXPECT_EQ(rig.Pixel(260, y), tints[1]) << y;    // the second over the first
    EXPECT_EQ(rig.Pixel(400, y), tints[2]) << y;    // the third alone
    EXPECT_EQ(rig.Pixel(460, y), bg) << y;          // right of them all
    EXPECT_EQ(rig.Pixel(600, y), bg) << y;
  }
}

TEST_F(SoftwareFrame, RectangleCornersInEitherOrderFillTheSamePixels) {
  std::vector<uint8_t> first;
  const float corners[2][4] = {{100, 50, 300, 150}, {300, 150, 100, 50}};
  for (const auto& c : corners) {
    rig.Fill(0);
    BeginScene();
    g3ortho(0, 640, 0, 480, -1, 1);
    g3loadidentity();
    g3color(255, 0, 0);
    g3draw2dsegment(c[0], c[1], 0, c[2], c[3], 0);
    g3drawframe();
    std::vector<uint8_t> now = ToRgb(rig);
    // Rows 50..149 from the bottom, columns 100..299.
    EXPECT_EQ(rig.Pixel(100, 479 - 50), rig.Pixel(299, 479 - 149));
    EXPECT_NE(rig.Pixel(100, 479 - 50), rig.Pixel(300, 479 - 50));
    EXPECT_NE(rig.Pixel(100, 479 - 50), rig.Pixel(100, 479 - 150));
    if (first.empty()) {
      first = now;
    } else {
      EXPECT_EQ(now, first);
    }
  }
}

TEST_F(SoftwareFrame, ContextTallerOrWiderThanTheLineTablesIsRefused) {
  EXPECT_EQ(g3newcontextbuffer(rig.device, 1281, 100, 8), nullptr);
  EXPECT_EQ(g3newcontextbuffer(rig.device, 100, 1281, 8), nullptr);
  G3Context* ok = g3newcontextbuffer(rig.device, 1280, 1280, 8);
  EXPECT_NE(ok, nullptr);
  g3disposecontext(ok);
  g3setcontext(rig.context);
}

TEST_F(SoftwareFrame, BandFogOffDrawsFarBandUnfogged) {
  // A fogged texture filling the far band: with band fog on its colours move
  // towards the fog colour, with it off they are the texels themselves.
  uint8_t centre[2];
  for (int on = 0; on < 2; ++on) {
    rig.Fill(0);
    BeginScene();
    g3setbandfog(uint8_t(on));
    g3texbind(kTexFar);
    const float q[4][3] = {{-70, -50, -75}, {70, -50, -75}, {70, 50, -75}, {-70, 50, -75}};
    Quad(q, 1.0f);
    g3drawframe();
    centre[on] = rig.Pixel(320, 240);
  }
  EXPECT_TRUE(centre[0] == 100 || centre[0] == 150) << int(centre[0]);
  EXPECT_NE(centre[1], 100);
  EXPECT_NE(centre[1], 150);
}

TEST_F(SoftwareFrame, DenseSceneStaysInsideTheArenaAndReportsNothing) {
  DrawDenseScene(2000);
  EXPECT_EQ(g3.overflowreported, 0u);
  const G3RasterSkips skips = g3rasterskips();
  EXPECT_EQ(skips.noTexels + skips.badShade + skips.badSpans + skips.noContext, 0u);
}

TEST_F(SoftwareFrame, FullFrameArenaDropsFacesAndStillDrawsTheFrame) {
  rig.Fill(7);
  BeginScene();
  g3texbind(kTexA);
  const float middle[4][3] = {{-2, -1, -10}, {2, -1, -10}, {2, 1, -10}, {-2, 1, -10}};
  Quad(middle, 1.0f);
  // Then far more small quads than the arena holds: 80 of 4 pixels on each
  // line, one line tall, line after line from the bottom.
  const float px = 24.0f / 640.0f;
  for (int i = 0; i < 480 * 80; ++i) {
    const float x = -12.0f + 8 * px * float(i % 80), y = -9.0f + px * float(i / 80);
    const float q[4][3] = {{x, y, -12}, {x + 4 * px, y, -12}, {x + 4 * px, y + px, -12},
                           {x, y + px, -12}};
    Quad(q, 1.0f);
  }
  g3flushbatch();
  EXPECT_TRUE(g3.overflowreported & G3OVER_ARENA);
  g3drawframe();
  // The frame was drawn: the background over the corner, the faces kept in
  // the middle.
  EXPECT_EQ(rig.Pixel(0, 0), g3rgbtoindex(0, 0, 0));
  const uint8_t mid = rig.Pixel(320, 240);
  EXPECT_TRUE(mid == 180 || mid == 35) << int(mid);
}

TEST_F(SoftwareFrame, MoreThan2048TranslucentFacesInABandDropTheRest) {
  BeginScene();
  g3texbind(kTexGlass);
  int drawn = 0;
  for (int i = 0; i < 2100; ++i) {
    const float x = -0.5f + 0.0001f * float(i);
    const float q[4][3] = {{x, -1, -10}, {x + 0.5f, -1, -10}, {x + 0.5f, 1, -10}, {x, 1, -10}};
    Quad(q, 1.0f);
    ++drawn;
  }
  g3flushbatch();
  uint32_t reported = 0;
  // The report bit is cleared by the frame's end; look at it from the
  // band drawing by drawing the band ourselves.
  G3BandLists bl{};
  bl.band = 0;
  bl.count = G3_TEXTURE_SLOTS;
  bl.lists = reinterpret_cast<void**>(g3.swbuckets[0]);
  bl.textures = g3.textures;
  g3swdrawlists(nullptr, &bl);
  reported = g3.overflowreported;
  EXPECT_TRUE(reported & G3OVER_SWTRANSLINE);  // all 2100 open on the same lines
  EXPECT_TRUE(reported & G3OVER_SWTRANSBUF);
  EXPECT_FALSE(reported & G3OVER_ARENA);
  g3drawframe();
  EXPECT_EQ(g3.overflowreported, 0u);
  EXPECT_EQ(drawn, 2100);
}

}  // namespace
