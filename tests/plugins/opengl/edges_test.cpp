// The OpenGL plug-in's batched drawing where its state changes: the order of
// the texture lists with the depth function of each call, the depth bias of
// coplanar faces, point faces among filled ones, and fog states without fog.
// Each frame is read back from the back buffer before it is shown.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "g3/g3_texture.h"
#include "platform/render.h"
#include "port/x11/x11.h"
#include "tests/plugins/opengl/gl_plugin.h"

namespace {

constexpr int kW = 320, kH = 240;

// A four-vertex face in one block, as the library lays it out; q 1 (no
// perspective), so the depth maps straight onto the fog state's range.
struct Face {
  std::vector<unsigned char> bytes;
  G3DeviceFace* get() { return reinterpret_cast<G3DeviceFace*>(bytes.data()); }
};

Face Quad(double x0, double y0, double x1, double y1, double depth, std::array<uint8_t, 3> rgb,
          uint32_t biasLevel = 0, double light = 1.0) {
  Face f;
  f.bytes.assign(sizeof(G3DeviceFace) + 4 * sizeof(G3DeviceVertex), 0);
  G3DeviceFace* h = f.get();
  std::memcpy(h->color, rgb.data(), 3);
  h->intensity = 255;
  h->count = 4;
  const double xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    G3DeviceVertex& v = G3FaceVertices(h)[i];
    v.x = xy[i][0];
    v.y = xy[i][1];
    v.depth = depth;
    v.q = 1.0;
    v.light = light;
    v.shade = biasLevel;
  }
  return f;
}

// One band's lists with fog states of no fog over depths 0 to 1.
struct Band {
  Band() : states(256), heads(G3_BAND_TABLE_SIZE, nullptr), textures(G3_TEXTURE_SLOTS, nullptr) {
    for (G3FogState& s : states) {
      std::memset(&s, 0, sizeof s);
      s.projnear = 0.0;
      s.projfar = 1.0;
      s.fogmode = 1;
    }
    lists.band = g3.bandcount;
    lists.states = states.data();
    lists.count = G3_TEXTURE_SLOTS;
    lists.lists = heads.data();
    lists.textures = textures.data();
  }
  void Link(std::vector<G3DeviceFace*> faces) {
    for (size_t i = 0; i + 1 < faces.size(); ++i) faces[i]->next = faces[i + 1];
  }
  std::vector<G3FogState> states;
  std::vector<void*> heads;
  std::vector<TexCacheEntry*> textures;
  G3BandLists lists{};
};

std::array<int, 3> ReadPixel(int x, int y) {
  unsigned char px[4] = {};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return {px[0], px[1], px[2]};
}

void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << what << " channel " << c;
}

class OpenGLEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    m_parent = x11::CreateTestWindow(kW, kH);
    if (!m_parent) GTEST_SKIP() << "no X display";
    g3init(0, 0, nullptr);
    m_plugin = std::make_unique<gltest::LoadedPlugin>(m_parent, CScreenMode{kW, kH, 16});
    ASSERT_TRUE(m_plugin->active());
  }
  void TearDown() override {
    if (!m_parent) return;
    m_plugin.reset();
    g3exit();
    x11::DestroyWindow(m_parent);
  }
  CRender* render() { return m_plugin->render; }
  void Clear() {
    const unsigned char black[3] = {0, 0, 0};
    render()->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, black);
  }

  HWND m_parent = 0;
  std::unique_ptr<gltest::LoadedPlugin> m_plugin;
};

// Two coplanar faces in texture lists 1 and 2 (drawn untextured: they ask
// for no level). The calls alternate: the first after loading draws the
// lists from the last down with GL_LESS, the next from the first up with
// GL_LEQUAL, so the higher list wins the tie in both.
TEST_F(OpenGLEdges, ListOrderAlternatesWithTheDepthFunction) {
  TexCacheEntry dark{}, light{};
  Face low = Quad(40, 40, 200, 200, 0.5, {0, 0, 0}, 0, 0.25);
  Face high = Quad(120, 120, 280, 220, 0.5, {0, 0, 0}, 0, 1.0);
  low.get()->flags = high.get()->flags = uint8_t(5 << G3FACE_CLASS_SHIFT);
  Band band;
  band.heads[1] = low.get();
  band.heads[2] = high.get();
  band.textures[1] = &dark;
  band.textures[2] = &light;
  const GLint wanted[] = {GL_LESS, GL_LEQUAL, GL_LESS};
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    Clear();
    render()->DrawLists(&band.lists);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, wanted[call]);
    ExpectNear(ReadPixel(160, 160), {255, 255, 255}, "overlap");
    ExpectNear(ReadPixel(60, 60), {64, 64, 64}, "list 1 alone");
  }
}

// A face with a depth bias drawn over a coplanar face without one shows in
// front of it, whichever is drawn first and whichever depth function the
// previous call left, near the viewer and far from it alike (a decal at the
// far end of a band's depth range as much as one at its front).
TEST_F(OpenGLEdges, BiasedFacesAreDrawnInFrontOfTheirFace) {
  struct Case {
    uint32_t level;
    bool decalFirst;
    double depth;
  } const cases[] = {{1, false, 0.001}, {1, true, 0.001}, {2, false, 0.001}, {2, true, 0.001},
                     {1, false, 0.001}, {2, true, 0.001}, {1, false, 0.5},   {2, true, 0.5},
                     {1, false, 0.9},   {2, false, 0.9},  {1, true, 0.99},   {2, true, 0.99},
                     {1, false, 0.999}, {2, false, 0.999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.decalFirst ? " first" : " second")
                                    << " at depth " << c.depth);
    Face base = Quad(20, 20, 300, 220, c.depth, {0, 0, 255});
    Face decal = Quad(100, 80, 220, 160, c.depth, {255, 0, 0}, c.level);
    Band band;
    band.heads[0] = c.decalFirst ? decal.get() : base.get();
    (c.decalFirst ? decal : base).get()->next = (c.decalFirst ? base : decal).get();
    Clear();
    render()->DrawLists(&band.lists);
    ExpectNear(ReadPixel(160, 120), {255, 0, 0}, "decal");
    ExpectNear(ReadPixel(40, 40), {0, 0, 255}, "face");
  }
}

// The window has the 16-bit depth buffer the screen asks for, where the
// server offers one (this one does).
TEST_F(OpenGLEdges, TheDepthBufferHasSixteenBits) {
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  EXPECT_EQ(bits, 16);
}

// The polygon offset units by bias level, as the last face left them.
TEST_F(OpenGLEdges, BiasLevelsGiveTheirOffsetUnits) {
  const float units[4] = {0.0f, -10.0f, -5.0f, 0.0f};
  for (uint32_t level : {1u, 2u, 0u, 3u, 2u}) {
    SCOPED_TRACE(level);
    Face f = Quad(20, 20, 60, 60, 0.5, {255, 255, 255}, level);
    Band band;
    band.heads[0] = f.get();
    Clear();
    render()->DrawLists(&band.lists);
    GLfloat got = 99.0f;
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &got);
    EXPECT_EQ(got, units[level]);
    GLfloat factor = 99.0f;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_EQ(factor, 0.0f);
  }
}

// A point face between two filled faces of the same state: its vertices
// are lit, the inside of its outline is not, and both filled faces are
// drawn whole.
TEST_F(OpenGLEdges, PointFacesDrawTheirVerticesOnly) {
  Face left = Quad(10, 10, 60, 60, 0.5, {0, 255, 0});
  Face points = Quad(100.5, 100.5, 140.5, 140.5, 0.5, {255, 255, 0});
  points.get()->flags = G3FACE_POINTS;
  Face right = Quad(200, 10, 250, 60, 0.5, {0, 255, 0});
  Band band;
  band.heads[0] = left.get();
  band.Link({left.get(), points.get(), right.get()});
  Clear();
  render()->DrawLists(&band.lists);
  for (auto [x, y] : {std::array<int, 2>{100, 100}, {140, 100}, {140, 140}, {100, 140}})
    ExpectNear(ReadPixel(x, y), {255, 255, 0}, "vertex");
  ExpectNear(ReadPixel(120, 120), {0, 0, 0}, "inside the points");
  ExpectNear(ReadPixel(101, 120), {0, 0, 0}, "on the outline between points");
  ExpectNear(ReadPixel(35, 35), {0, 255, 0}, "filled face before");
  ExpectNear(ReadPixel(225, 35), {0, 255, 0}, "filled face after");
}

// A fog state of mode 1 touches neither the fog parameters nor the fog
// enable: a face under it after a fogged face is fogged as that one was.
// A fogged state in a band other than the fogged one switches fog off.
TEST_F(OpenGLEdges, FogModeOneLeavesTheFogAsItWas) {
  Band band;
  G3FogState& fogged = band.states[1];
  fogged.fogmode = G3FOG_LINEAR;
  fogged.fognear = 0.1;
  fogged.fogfar = 0.2;
  fogged.fogcolor[0] = 255;
  fogged.fogcolor[1] = 0;
  fogged.fogcolor[2] = 255;
  G3FogState& none = band.states[2];
  none.fogmode = 1;
  none.fognear = 0.8;
  none.fogfar = 0.9;
  none.fogcolor[1] = 255;
  Face first = Quad(20, 20, 100, 100, 0.9, {0, 0, 255});
  Face second = Quad(150, 20, 230, 100, 0.9, {0, 0, 255});
  first.get()->state = 1;
  second.get()->state = 2;
  band.heads[0] = first.get();
  band.Link({first.get(), second.get()});

  Clear();
  render()->DrawLists(&band.lists);
  ExpectNear(ReadPixel(60, 60), {255, 0, 255}, "fogged face");
  ExpectNear(ReadPixel(190, 60), {255, 0, 255}, "face under fog mode 1");
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  GLfloat end = 0.0f;
  glGetFloatv(GL_FOG_END, &end);
  EXPECT_FLOAT_EQ(end, 0.2f);

  band.lists.band = g3.bandcount + 1;
  Clear();
  render()->DrawLists(&band.lists);
  ExpectNear(ReadPixel(60, 60), {0, 0, 255}, "outside the fogged band");
  ExpectNear(ReadPixel(190, 60), {0, 0, 255}, "fog mode 1 outside the fogged band");
  EXPECT_FALSE(glIsEnabled(GL_FOG));
}

}  // namespace
