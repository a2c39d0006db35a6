// What the software path draws for the faces it is given, through the
// library's public calls: textures defined from pixels on the software
// device, flat colours, shading, 2-D-only frames and dense frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "g3/g3_texture.h"
#include "g3/swtables.h"
#include "g3/texcache.h"
#include "swpath_scene.h"

namespace {

using namespace swtest;

// Load flags of the software device's textures.
enum : uint32_t { kFogFlag = 0x1, kLitFlag = 0x2, kNoDither = 0x4 };

// Cube entries of the test palette.
constexpr uint8_t kRed = 5 * 36;             // 255, 0, 0
constexpr uint8_t kGreen = 5 * 6;            // 0, 255, 0
constexpr uint8_t kWhite = 5 * 36 + 5 * 6 + 5;

class SoftwareFaces : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(rig.context, nullptr); }

  // Defines texture `id` from a solid colour at size class `cls` through
  // the texture cache, as the library defines its own textures from pixels.
  void DefineSolid(int id, int cls, uint8_t r, uint8_t g, uint8_t b, uint32_t flags) {
    const int n = 256 >> cls;
    std::vector<uint8_t> planes(size_t(n) * size_t(n) * 3);
    const size_t plane = size_t(n) * size_t(n);
    for (size_t i = 0; i < plane; ++i) {
      planes[i] = r;
      planes[plane + i] = g;
      planes[2 * plane + i] = b;
    }
    ASSERT_TRUE(g3.texcache->DefineFromPixels(id, cls, n, n, 8, planes.data(), flags, 1.0));
    ASSERT_NE(g3.textures[id], nullptr);
  }

  // A camera with no band plane and no fog over the near half of the view.
  static void Camera() {
    g3beginframe();
    g3frustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    g3setclipbands(0, nullptr);
    g3fog(1000.0, 2000.0, G3FOG_LINEAR, 0, 0, 0);
    g3loadidentity();
  }

  // A square at depth 5 over the centre of the frame.
  static void CentreSquare(float intensity = 1.0f) {
    const float q[4][3] = {{-2, -2, -5}, {2, -2, -5}, {2, 2, -5}, {-2, 2, -5}};
    Quad(q, intensity);
  }

  SoftwareRig rig;
};

// -- Plain textures -----------------------------------------------------------

class PlainTextureSize : public SoftwareFaces, public ::testing::WithParamInterface<int> {};

TEST_P(PlainTextureSize, ShowsItsTexelsUnshaded) {
  const int cls = GetParam();
  DefineSolid(9, cls, 255, 0, 0, kNoDither);
  rig.Fill(7);
  Camera();
  g3texbind(9);
  CentreSquare();
  g3drawframe();
  EXPECT_EQ(rig.Pixel(320, 240), kRed) << "size class " << cls;
  EXPECT_EQ(rig.Pixel(300, 220), kRed) << "size class " << cls;
}

INSTANTIATE_TEST_SUITE_P(EverySize, PlainTextureSize, ::testing::Values(0, 1, 2, 3, 4));

}  // namespace

// -- Colours of texture slots without a record -------------------------------

namespace {

TEST_F(SoftwareFaces, ColourDefinedForATextureSlotColoursItsFlatFaces) {
  // The scene loader defines a colour for every texture slot; a slot whose
  // texture is not loaded draws its faces flat in that colour.
  g3colordef(12, 0, 255, 0);
  g3colordef(300, 255, 255, 255);
  rig.Fill(7);
  Camera();
  g3texbind(12);
  CentreSquare();
  g3texbind(300);
  const float right[4][3] = {{3, -1, -5}, {4, -1, -5}, {4, 1, -5}, {3, 1, -5}};
  Quad(right, 1.0f);
  g3drawframe();
  EXPECT_EQ(rig.Pixel(320, 240), kGreen);
  EXPECT_EQ(rig.Pixel(320 + 3 * 64 + 32, 240), kWhite);
}

}  // namespace

// -- Lit textures without fog -------------------------------------------------

namespace {

TEST_F(SoftwareFaces, LitTextureInANearBandIgnoresWhatEarlierBatchesLeft) {
  // A lit 128 texture (drawn through the shade table) in front of a band
  // plane, after a batch of a fogged texture whose vertices carried an
  // intensity of 0 in one frame and 1 in the other: the lit quad must come
  // out the same in both.
  DefineSolid(9, 1, 255, 255, 255, kNoDither | kLitFlag);
  DefineSolid(10, 2, 255, 255, 255, kNoDither | kFogFlag);
  const double away[3] = {0, 0, -1};
  uint8_t centre[2] = {};
  for (int frame = 0; frame < 2; ++frame) {
    rig.Fill(7);
    Camera();
    const double bands[1] = {30.0};
    g3setclipbands(1, bands);
    g3lightdef(1, 0.5, 1.0, away);
    g3lightbind(1, 0);
    g3texbind(10);
    const float left[4][3] = {{-4, -1, -5}, {-3, -1, -5}, {-3, 1, -5}, {-4, 1, -5}};
    Quad(left, frame == 0 ? 0.0f : 1.0f);
    g3flushbatch();
    g3texbind(9);
    CentreSquare();
    g3drawframe();
    centre[frame] = rig.Pixel(320, 240);
  }
  EXPECT_EQ(centre[0], centre[1]);
  // The light value of 0.5 gives a grey between black and white.
  const uint8_t* c = rig.palette + 4 * centre[0];
  EXPECT_GT(c[0], 40);
  EXPECT_LT(c[0], 220);
}

}  // namespace

// -- Frames of 2-D items only ---------------------------------------------------

namespace {

TEST_F(SoftwareFaces, FrameOfOnlyTwoDimensionalItemsIsDrawn) {
  // The projection is set in an earlier frame, as an overlay that keeps
  // its projection does: this frame holds nothing but its 2-D items.
  g3beginframe();
  g3ortho(0, 640, 0, 480, -1, 1);
  g3loadidentity();
  g3drawframe();
  rig.Fill(7);
  g3beginframe();
  g3color(0, 255, 0);
  g3draw2dsegment(100, 100, 0, 200, 150, 0);
  g3drawframe();
  EXPECT_EQ(rig.Pixel(150, 479 - 120), kGreen);
  EXPECT_NE(rig.Pixel(50, 479 - 120), kGreen);  // the background
}

}  // namespace

// -- Frames with many runs per line ---------------------------------------------

namespace {

TEST_F(SoftwareFaces, FrameWith190RunsPerLineWritesEveryPixel) {
  // 190 flat strips side by side over the whole frame, alternately red and
  // green: every line holds 190 visible runs, within the 200 budgeted.
  constexpr int kStrips = 190;
  rig.Fill(7);
  g3beginframe();
  g3ortho(0, 640, 0, 480, -1, 1);
  g3loadidentity();
  g3setclipbands(0, nullptr);
  g3texbind(0);
  for (int k = 0; k < kStrips; ++k) {
    const float x0 = 640.0f * float(k) / kStrips, x1 = 640.0f * float(k + 1) / kStrips;
    g3color(k & 1 ? 0 : 255, k & 1 ? 255 : 0, 0);
    const float q[4][3] = {{x0, 0, 0}, {x1, 0, 0}, {x1, 480, 0}, {x0, 480, 0}};
    Quad(q, 0.0f);
  }
  g3drawframe();
  int wrong = 0, first = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t p = rig.Pixel(x, y);
      if (p != kRed && p != kGreen) {
        if (first < 0) first = y * 640 + x;
        ++wrong;
      }
    }
  EXPECT_EQ(wrong, 0) << "first at x " << first % 640 << " y " << first / 640;
}

}  // namespace

// -- Software faces handed to another draw-lists callback -----------------------

namespace {

void IgnoreLists(void*, G3BandLists*) {}

TEST_F(SoftwareFaces, EdgeTableIsEmptiedWhenTheBandsGoToAnotherCallback) {
  // A device that keeps the software face path but takes the band lists
  // itself never runs the visibility pass: the frame must still leave an
  // empty edge table behind, since its edges lived in the frame arena.
  G3DrawListsFn previous = g3setdrawlistscallback(rig.device, IgnoreLists);
  for (int frame = 0; frame < 4; ++frame) {
    Camera();
    g3texbind(0);
    for (int k = 0; k < 20; ++k) {
      const float x = -4.0f + 0.4f * float(k);
      const float q[4][3] = {{x, -2, -5}, {x + 0.3f, -2, -5}, {x + 0.3f, 2, -6}, {x, 2, -6}};
      Quad(q, 0.0f);
    }
    g3drawframe();
    for (int y = 0; y < G3_LINES; ++y) {
      ASSERT_EQ(g3.lineedges[y], nullptr) << "frame " << frame << " line " << y;
      ASSERT_EQ(g3.linemarks[y], 0) << "frame " << frame << " line " << y;
    }
  }
  g3setdrawlistscallback(rig.device, previous);
}

}  // namespace

// -- Context switches on the software device ------------------------------------

namespace {

TEST_F(SoftwareFaces, SwitchToAContextOfTheSamePaletteKeepsTheColourTables) {
  G3Context* inset = g3newcontextbuffer(rig.device, 160, 120, 8);
  ASSERT_NE(inset, nullptr);
  const G3TransTable* tint = g3getblendmap(kGreen);
  ASSERT_NE(tint, nullptr);
  const uint8_t before = g3rgbtoindex(250, 3, 2);
  for (int k = 0; k < 3; ++k) {
    g3setcontext(inset);
    g3setcontext(rig.context);
  }
  // The blend table made before the switches is still there, and colours
  // still map as they did.
  EXPECT_EQ(reinterpret_cast<const G3TransTable*>(g3.blendmaps[kGreen]), tint);
  EXPECT_EQ(g3rgbtoindex(250, 3, 2), before);

  // A palette that really changes still rebuilds them.
  uint8_t grey[256 * 4];
  for (int i = 0; i < 256; ++i) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = uint8_t(i);
  g3clutdef(0, 256, grey);
  EXPECT_EQ(g3.blendmaps[kGreen], nullptr);
  EXPECT_EQ(g3rgbtoindex(250, 250, 250), 248);
  g3disposecontext(inset);
}

}  // namespace

// -- Textures and the end of a flight ---------------------------------------------

namespace {

TEST_F(SoftwareFaces, EndOfFlightEmptiesTheTextureSlotsOfEveryDevice) {
  // A second device with a texture of its own, not the texture device when
  // the flight ends: its slots must not keep the records the cache frees.
  G3Device* other = g3newdevice();
  G3Context* otherContext = g3newcontextbuffer(other, 320, 240, 8);
  ASSERT_NE(otherContext, nullptr);
  g3setcontext(otherContext);
  g3clutbind(0);
  DefineSolid(5, 2, 255, 0, 0, kNoDither);
  g3setcontext(rig.context);

  g3exit();
  g3init(0, 0, nullptr);
  g3setcontext(otherContext);
  EXPECT_EQ(g3.textures[5], nullptr);
  char name[256];
  EXPECT_FALSE(g3gettexname(5, name));
  // Drawing with the slot now finds no record (a flat face), not freed memory.
  Camera();
  g3texbind(5);
  CentreSquare();
  g3drawframe();

  g3setcontext(rig.context);
  g3disposecontext(otherContext);
  g3disposedevice(other);
}

}  // namespace
