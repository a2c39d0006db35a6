// One band's drawing through the plug-in as the device sees it: the
// render-state stream of two consecutive calls against the expected table,
// the pictures they leave, fog factors, the overlays and clearing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "g3/g3_texture.h"
#include "port/heap/pool.h"

namespace {

// Faces of a hand-made band: a header followed by its vertices in one block.
struct Faces {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  G3DeviceFace* Add(int count, uint8_t state, int level, const uint8_t rgb[3], double depth, double x0 = 200,
                    double y0 = 140, double x1 = 440, double y1 = 340) {
    auto block = std::make_unique<uint8_t[]>(sizeof(G3DeviceFace) + size_t(count) * sizeof(G3DeviceVertex));
    std::memset(block.get(), 0, sizeof(G3DeviceFace) + size_t(count) * sizeof(G3DeviceVertex));
    auto* f = reinterpret_cast<G3DeviceFace*>(block.get());
    f->count = uint8_t(count);
    f->state = state;
    f->flags = uint8_t(level << G3FACE_CLASS_SHIFT);
    std::memcpy(f->color, rgb, 3);
    f->intensity = 255;
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int j = 0; j < count; ++j) {
      G3DeviceVertex& v = G3FaceVertices(f)[j];
      v.x = xs[j % 4];
      v.y = ys[j % 4];
      v.depth = depth;
      v.q = 1.0;
      v.light = 1.0;
      v.u = j == 1 || j == 2 ? 1.0f : 0.0f;
      v.v = j >= 2 ? 1.0f : 0.0f;
    }
    blocks.push_back(std::move(block));
    return f;
  }
};

// A 64 x 64 texture of one colour at level 2 with the given flags.
TexCacheEntry* SolidTexture(CD3DRender* render, uint8_t r, uint8_t g, uint8_t b, int flags) {
  std::vector<uint8_t> planes(64 * 64 * 4, 255);
  std::memset(planes.data(), r, 4096);
  std::memset(planes.data() + 4096, g, 4096);
  std::memset(planes.data() + 8192, b, 4096);
  TexCacheEntry* t = render->CreateTexture(2, 64, 64, 8, planes.data(), flags, 0.0);
  if (t) t->device = render->GetDevice();
  return t;
}

std::string Describe(const ddraw::DeviceCall& c) {
  switch (c.kind) {
    case ddraw::DeviceCall::kRenderState: return "state " + std::to_string(c.a) + " " + std::to_string(c.b);
    case ddraw::DeviceCall::kTexture: return c.a ? "texture" : "no texture";
    case ddraw::DeviceCall::kPrimitive: return "primitive " + std::to_string(c.a) + " " + std::to_string(c.b);
    case ddraw::DeviceCall::kClear: return "clear " + std::to_string(c.a) + " " + std::to_string(c.b);
    case ddraw::DeviceCall::kBeginScene: return "begin scene";
    default: return "end scene";
  }
}

std::vector<std::string> Stream(IDirect3DDevice3* device) {
  std::vector<std::string> out;
  for (const ddraw::DeviceCall& c : ddraw::DeviceCalls(device)) out.push_back(Describe(c));
  return out;
}

// The 5-6-5 pixel at (x, y) of the render target.
uint16_t PixelAt(_Zelkor* z, int x, int y) {
  const auto* p = static_cast<const uint8_t*>(ZelkorSurfaceLock(z));
  uint16_t v = 0;
  if (p) std::memcpy(&v, p + size_t(y) * size_t(ZelkorGetBytesPerLine(z)) + 2 * size_t(x), 2);
  ZelkorSurfaceUnlock(z);
  return v;
}

class D3DFrame : public d3dtest::FlightTest {
 protected:
  void SetUp() override {
    FlightTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Fog state 0 draws without fog; state 1 fogs linearly from 10 to 20.
    states_[0].fogmode = 1;
    states_[1].fogmode = G3FOG_LINEAR;
    states_[1].fognear = 10;
    states_[1].fogfar = 20;
    states_[1].fogcolor[0] = 10;
    states_[1].fogcolor[1] = 20;
    states_[1].fogcolor[2] = 30;
    lists_.band = 0;
    lists_.states = states_;
    lists_.count = 8;
    lists_.lists = reinterpret_cast<void**>(heads_);
    lists_.textures = textures_;
    const unsigned char black[3] = {0, 0, 0};
    render_->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, black);
  }
  void TearDown() override {
    for (TexCacheEntry* t : textures_)
      if (t) made_.push_back(t);
    FlightTest::TearDown();
  }
  G3FogState states_[2]{};
  G3DeviceFace* heads_[8]{};
  TexCacheEntry* textures_[8]{};
  G3BandLists lists_{};
  Faces faces_;
};

TEST_F(D3DFrame, TwoCallsDrawTheListsInOppositeOrdersAndCoplanarFacesOfTheHigherListWin) {
  const uint8_t white[3] = {255, 255, 255}, grey[3] = {128, 128, 128};
  heads_[0] = faces_.Add(4, 0, 5, grey, 0.5, 0, 0, 40, 40);
  // Lists 3 and 7: red (fogged, drawn as decal) and green, in one plane.
  textures_[3] = SolidTexture(render_, 255, 0, 0, 0x1);
  textures_[7] = SolidTexture(render_, 0, 255, 0, 0);
  ASSERT_NE(textures_[3], nullptr);
  ASSERT_NE(textures_[7], nullptr);
  heads_[3] = faces_.Add(4, 1, 2, white, 0.5);
  heads_[7] = faces_.Add(4, 0, 2, white, 0.5);

  IDirect3DDevice3* device = flight_->device();
  auto expected = [&](bool ascending) {
    std::vector<std::string> s = {"begin scene", "state 7 1", ascending ? "state 23 4" : "state 23 2", "state 14 1",
                                  "state 22 1", "state 27 0",
                                  // untextured faces, flat, the fog colour of a state without fog
                                  "no texture", "state 9 1", "state 34 13107200", "primitive 6 4",
                                  "state 4 1", "state 21 2", "state 9 2", "state 26 1"};
    const std::vector<std::string> list3 = {"no texture", "texture", "state 3 1", "state 17 1", "state 18 1",
                                            // decal, fog off (the state before the face has none), then the
                                            // face's own fog colour 0x0A141E
                                            "state 21 1", "state 28 0", "state 34 660510", "primitive 6 4",
                                            "state 21 2", "state 28 0"};
    // List 7's face selects the state without fog again only after list 3's.
    std::vector<std::string> list7 = {"no texture", "texture", "state 3 1", "state 17 1", "state 18 1"};
    if (ascending) list7.push_back("state 34 13107200");
    list7.push_back("primitive 6 4");
    const auto& first = ascending ? list3 : list7;
    const auto& second = ascending ? list7 : list3;
    s.insert(s.end(), first.begin(), first.end());
    s.insert(s.end(), second.begin(), second.end());
    s.insert(s.end(), {"state 7 0", "state 28 0", "end scene"});
    return s;
  };

  ddraw::RecordDeviceCalls(device, true);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  const std::vector<std::string> one = Stream(device);
  ASSERT_GE(one.size(), 3u);
  const bool firstAscending = one[2] == "state 23 4";
  EXPECT_EQ(one, expected(firstAscending));
  EXPECT_EQ(PixelAt(flight_->zelkor(), 320, 240), 0x07E0) << "list 7's green is not in front";
  EXPECT_EQ(PixelAt(flight_->zelkor(), 20, 460), 0x8410) << "the untextured face is not drawn at the bottom left";

  ddraw::RecordDeviceCalls(device, true);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  EXPECT_EQ(Stream(device), expected(!firstAscending));
  EXPECT_EQ(PixelAt(flight_->zelkor(), 320, 240), 0x07E0) << "list 7's green is not in front";
  ddraw::RecordDeviceCalls(device, false);
}

TEST_F(D3DFrame, FogFactorIsFullNearTheFogStartAndZeroFromItsEnd) {
  const uint8_t white[3] = {255, 255, 255};
  textures_[2] = SolidTexture(render_, 255, 255, 255, 0x1 | 0x2);  // fogged and shaded
  ASSERT_NE(textures_[2], nullptr);
  G3DeviceFace* f = faces_.Add(4, 1, 2, white, 0);
  const double depths[4] = {5, 10, 15, 25};
  for (int j = 0; j < 4; ++j) G3FaceVertices(f)[j].depth = depths[j];
  heads_[2] = f;
  // A face of the fogged state drawn first makes fog on for the list.
  heads_[0] = faces_.Add(4, 1, 5, white, 0.5, 0, 0, 10, 10);
  IDirect3DDevice3* device = flight_->device();
  ddraw::RecordDeviceCalls(device, true);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  std::vector<DWORD> fog;
  bool fogOn = false;
  for (const ddraw::DeviceCall& c : ddraw::DeviceCalls(device)) {
    if (c.kind == ddraw::DeviceCall::kRenderState && c.a == D3DRENDERSTATE_FOGENABLE && c.b) fogOn = true;
    if (c.kind == ddraw::DeviceCall::kPrimitive && c.vertices.size() == 4 && c.vertices[0].sx > 100)
      for (const D3DTLVERTEX& v : c.vertices) fog.push_back(v.specular >> 24);
  }
  EXPECT_TRUE(fogOn);
  EXPECT_EQ(fog, (std::vector<DWORD>{255, 255, 128, 0}));
  ddraw::RecordDeviceCalls(device, false);
}

TEST_F(D3DFrame, OpaqueListWithoutARealLevelDrawsUntexturedNotWithTheLastTexture) {
  const uint8_t white[3] = {255, 255, 255};
  textures_[2] = SolidTexture(render_, 255, 0, 0, 0);
  textures_[5] = SolidTexture(render_, 0, 0, 255, 0);
  heads_[2] = faces_.Add(4, 0, 2, white, 0.5, 0, 0, 100, 100);
  heads_[5] = faces_.Add(4, 0, 5, white, 0.5, 300, 200, 400, 300);  // no level
  // Both orders: list 2 may be drawn before list 5 or after it.
  for (int call = 0; call < 2; ++call) {
    render_->ClearBuffers(G3CLEAR_COLOR | G3CLEAR_DEPTH, nullptr);
    ASSERT_EQ(render_->DrawLists(&lists_), 0);
    EXPECT_EQ(PixelAt(flight_->zelkor(), 50, 430), 0xF800);
    EXPECT_EQ(PixelAt(flight_->zelkor(), 350, 230), 0xFFFF) << "call " << call;
  }
}

TEST_F(D3DFrame, FadeAndGradientCoverTheScreenInTheNearestBand) {
  // Transparency 255: no fade quad.
  render_->SetFadeColor(0, 0xFF0000FF);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  EXPECT_EQ(PixelAt(flight_->zelkor(), 5, 5), 0);
  // Opaque red.
  render_->SetFadeColor(0, 0x000000FF);
  lists_.band = 1;
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  EXPECT_EQ(PixelAt(flight_->zelkor(), 5, 5), 0) << "drawn in a band other than the nearest";
  lists_.band = 0;
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}})
    EXPECT_EQ(PixelAt(flight_->zelkor(), x, y), 0xF800) << x << "," << y;
  render_->SetFadeColor(0, 0xFF000000);

  // An opaque gradient: blue at the bottom left corner, white in the centre.
  const uint32_t colours[5] = {0x00FF0000, 0x00FF0000, 0x00FFFFFF, 0x00FF0000, 0x00FF0000};
  render_->SetGradient(1, colours);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  // The gradient is dithered: next to the corner, full blue with red and
  // green at most one step above none.
  const uint16_t corner = PixelAt(flight_->zelkor(), 1, 478);
  EXPECT_EQ(corner & 0x1F, 0x1F);
  EXPECT_LE((corner >> 5) & 63, 1);
  EXPECT_LE(corner >> 11, 1);
  EXPECT_GT(PixelAt(flight_->zelkor(), 320, 240) >> 11, 28);
  // All transparent again: still drawn, and the picture keeps what is under it.
  const uint32_t clear[5] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  render_->SetGradient(1, clear);
  const unsigned char green[3] = {0, 255, 0};
  render_->ClearBuffers(G3CLEAR_COLOR, green);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  EXPECT_EQ(PixelAt(flight_->zelkor(), 320, 240), 0x07E0);
}

TEST_F(D3DFrame, ClearingColourLeavesDepthAndClearingDepthSwitchesDepthOn) {
  IDirect3DDevice3* device = flight_->device();
  ddraw::RecordDeviceCalls(device, true);
  const unsigned char rgb[3] = {255, 0, 0};
  EXPECT_EQ(render_->ClearBuffers(G3CLEAR_COLOR, rgb), 0);
  EXPECT_EQ(Stream(device), (std::vector<std::string>{"clear 1 16711680"}));
  EXPECT_EQ(PixelAt(flight_->zelkor(), 100, 100), 0xF800);
  ddraw::RecordDeviceCalls(device, true);
  EXPECT_EQ(render_->ClearBuffers(G3CLEAR_DEPTH, rgb), 0);
  EXPECT_EQ(Stream(device), (std::vector<std::string>{"state 7 1", "state 14 1", "clear 2 16711680"}));
  ddraw::RecordDeviceCalls(device, false);
}

}  // namespace

namespace {

// A one-bit sprite that is not text (its bits do not start with the text
// record's mark) between two colour items: the device sees no primitive for
// it and the screen keeps its clear colour, while a rectangle after it is
// still drawn.
TEST_F(D3DFrame, SpriteThatIsNotTextDrawsNothing) {
  uint8_t bits[8 * 4];
  std::memset(bits, 0xFF, sizeof bits);
  G3Item2DColor colour{{nullptr, 0x4000}, 255, 255, 255, 0};
  G3Item2DSprite sprite{{nullptr, 0x4004}, 100, 100, 0, 1, 0, 0, 32, 8, 4, bits};
  G3Item2DSegment rect{};
  rect.head.kind = 0x4003;
  rect.x0 = 300;
  rect.y0 = 300;
  rect.x1 = 340;
  rect.y1 = 340;
  rect.w0 = rect.w1 = 1;
  colour.head.next = &sprite.head;
  sprite.head.next = &rect.head;
  lists_.items2d = &colour.head;
  IDirect3DDevice3* device = flight_->device();
  ddraw::RecordDeviceCalls(device, true);
  ASSERT_EQ(render_->DrawLists(&lists_), 0);
  ddraw::RecordDeviceCalls(device, false);
  int primitives = 0;
  for (const ddraw::DeviceCall& c : ddraw::DeviceCalls(device))
    if (c.kind == ddraw::DeviceCall::kPrimitive) ++primitives;
  EXPECT_EQ(primitives, 1) << "only the rectangle";
  const float H = 480;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(PixelAt(flight_->zelkor(), 100 + x, int(H) - 100 - 1 - y), 0) << x << ", " << y;
  EXPECT_EQ(PixelAt(flight_->zelkor(), 320, int(H) - 320), 0xFFFF);
}

}  // namespace
