// The Glide renderer's drawing of one band: table fog on the last clip band,
// depth bias of biased faces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "plugins/glide/render.h"
#include "tests/plugins/glide/glide_render.h"

namespace {

// A face of three vertices at depth q covering the middle of the window.
struct Face {
  G3DeviceFace head{};
  G3DeviceVertex v[3]{};
  Face(double q, uint32_t shade, uint8_t state) {
    head.count = 3;
    head.state = state;
    head.color[0] = 255;
    const double xy[3][2] = {{100, 100}, {500, 100}, {300, 400}};
    for (int i = 0; i < 3; ++i) {
      v[i].x = xy[i][0];
      v[i].y = xy[i][1];
      v[i].q = q;
      v[i].shade = shade;
    }
  }
};
static_assert(offsetof(Face, v) == sizeof(G3DeviceFace), "vertices follow the face");

class GlideBand : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    render = glidetest::ConstructOnBoard("type=3,fb=12,tmus=2");
    ASSERT_NE(render, nullptr);
    ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    ASSERT_NE(ctx, nullptr);
    for (G3FogState& s : states) {
      s.projnear = 1;
      s.projfar = 1001;
      s.fognear = 1;
      s.fogfar = 1001;
    }
    states[0].fogmode = G3FOG_LINEAR;
    states[1].fogmode = 1;
  }
  void TearDown() override {
    g3disposecontext(ctx);
    DestroyRender();
    g3exit();
  }
  void Draw(Face& face, int band, int bandCount) {
    g3.bandcount = bandCount;
    void* heads[1] = {&face.head};
    G3BandLists lists{};
    lists.band = band;
    lists.states = states;
    lists.count = 1;
    lists.lists = heads;
    const unsigned char black[3] = {0, 0, 0};
    render->ClearBuffers(0x4100, black);
    render->DrawLists(&lists);
  }
  uint16_t Depth(int x, int yFromBottom) const { return glide::DepthBuffer()[size_t(479 - yFromBottom) * 640 + size_t(x)]; }

  CGlideRender* render = nullptr;
  G3Context* ctx = nullptr;
  G3FogState states[2]{};
};

TEST_F(GlideBand, LastClipBandLoadsTheFogTableOtherBandsDrawWithoutFog) {
  Face fogged(501, 0, 0);
  Draw(fogged, 2, 3);
  EXPECT_EQ(glide::State().fogMode, 2);
  const uint8_t ramp[] = {255, 192, 129, 66, 33, 16, 8, 4, 2, 1, 0};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(glide::State().fogTable[63 - k], ramp[k]) << 63 - k;
  EXPECT_EQ(glide::State().fogTable[0], 0);
  Draw(fogged, 1, 3);
  EXPECT_EQ(glide::State().fogMode, 0);
  Face clear(501, 0, 1);
  Draw(clear, 2, 3);
  EXPECT_EQ(glide::State().fogMode, 0);
}

TEST_F(GlideBand, BiasedFaceIsDrawnNearerAndTheBiasIsResetAfterIt) {
  struct Case {
    uint32_t shade;
    int bias;
  };
  for (const Case c : {Case{0, 0}, Case{1, -18}, Case{2, -35}, Case{3, -52}}) {
    SCOPED_TRACE(c.shade);
    Face face(501, c.shade, 1);
    Draw(face, 0, 3);
    // W 501 of the range 1 ... 1001 is depth 500 x 65534 / 1000 + 1.
    EXPECT_EQ(int(Depth(300, 200)), 32768 + c.bias);
    EXPECT_EQ(glide::State().depthBias, 0);
    EXPECT_EQ(glide::ColourBuffer(1)[size_t(479 - 200) * 640 + 300], 0xF800);
  }
}

}  // namespace
