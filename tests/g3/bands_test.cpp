// The device paths and the band lists a hardware device receives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "g3_fixture.h"

namespace {

// The scale stops a millionth short of the viewport, so a point on the right or top edge, where x
// or y equals w, maps to just under 640 or 480.
const double kSx = 640 - 0.000001, kSy = 480 - 0.000001;

// An eye-space point of the scene with its texture coordinates.
struct EyePoint {
  double x, y, z;
  float u, v;
};

// Projection of an eye-space point by the frustum (-1, 1, -1, 1, 1, 100)
// onto the 640 x 480 viewport, as a z-buffered device receives it.
struct Projected {
  // depth is not divided by w: it runs from 0 at the near plane (z = -1) to 100 at the far plane
  // (z = -100). fog falls linearly from 1 at the eye to 0 at distance 100.
  double x, y, depth, q, fog;
};
Projected Project(const EyePoint& p) {
  double w = -p.z;
  return {(0.5 + 0.5 * p.x / w) * kSx, (0.5 + 0.5 * p.y / w) * kSy,
          -(100.0 / 99.0) * (p.z + 1.0), 1.0 / w, (p.z + 100.0) / 100.0};
}

// list is the number of the list the face must land in: the texture id for the opaque cube faces,
// 651 for translucent ones.
struct ExpectedFace {
  const char* name;
  int list;
  double light;
  std::vector<EyePoint> points;
};

// Vertices are compared position by position, so the right corners in a different starting order
// fail. The size check ends just this helper, before the loop can index past got.vertices; the
// caller goes on.
void ExpectFace(const CapturedFace& got, const ExpectedFace& e, bool fogged) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(got.list, e.list);
  ASSERT_EQ(got.vertices.size(), e.points.size());
  for (size_t k = 0; k < e.points.size(); ++k) {
    SCOPED_TRACE(k);
    Projected p = Project(e.points[k]);
    const G3DeviceVertex& v = got.vertices[k];
    EXPECT_NEAR(v.x, p.x, 1e-9 * 640);
    EXPECT_NEAR(v.y, p.y, 1e-9 * 480);
    EXPECT_NEAR(v.depth, p.depth, 1e-9);
    EXPECT_NEAR(v.q, p.q, 1e-12);
    EXPECT_NEAR(v.fog, fogged ? p.fog : 0.0, 1e-9);
    EXPECT_NEAR(v.light, e.light, 1e-9);
    EXPECT_FLOAT_EQ(v.u, e.points[k].u);
    EXPECT_FLOAT_EQ(v.v, e.points[k].v);
    EXPECT_EQ(v.shade, 0u);
  }
}

// A cube of side 2 around the origin, each face wound near, far, far, near
// for the side faces (so the band cut keeps its first and last vertex).
struct Quad {
  const char* name;
  float n[3];
  float p[4][3];
};
// Tests pick faces by index: 0 and 1 stay whole in one band, 2 to 5 are cut. In those four, edges
// 0-1 and 3-2 run along z, which Side relies on.
const Quad kCube[6] = {
    {"front", {0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
    {"back", {0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    {"right", {1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
    {"left", {-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {"top", {0, 1, 0}, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
    {"bottom", {0, -1, 0}, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
};
const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// A frame needs FrameSetUp, DrawScene and DrawOverlay in that order, then g3drawframe; rec->take()
// hands back what the device received.
class G3Bands : public G3Test {
 protected:
  void SetUp() override {
    G3Test::SetUp();
    // The second argument comes back as the class in the face flags, 2 for the cube and 3 for the
    // glass. TEXHEAD_ALPHA is what sends the glass to the translucent list.
    opaque = MakeTexture(5, 2, {TEXHEAD_FOG, TEXHEAD_LIT});
    glass = MakeTexture(6, 3, {TEXHEAD_ALPHA});
  }

  // Per-frame set-up as the engine does it: bands, projection, light, fog.
  void FrameSetUp() {
    g3beginframe();
    g3setbanddepthclear(1);
    g3frustum(-1, 1, -1, 1, 1, 100);
    // One plane at distance 10 makes two bands, 0 in front of it and 1 behind. It passes through
    // the cube's centre and so splits the side faces.
    const double bands[1] = {10};
    g3setclipbands(1, bands);
    g3fog(0, 100, G3FOG_LINEAR, 0, 0, 0);
    const double dir[3] = {0, 0, 1};
    g3loadidentity();
    // The front face, turned towards the light, gets 0.2 + 0.5 = 0.7; faces turned sideways or
    // away keep the base value of 0.2.
    g3lightdef(1, 0.2, 0.5, dir);
    g3lightbind(1, 0);
    g3translate(0, 0, -10);
  }

  // The geometry: a lit, fogged cube and two translucent squares.
  static void DrawScene() {
    g3texbind(5);
    g3color(200, 100, 50);
    g3setintensity(1.0);
    for (const Quad& q : kCube) {
      g3begin();
      for (int k = 0; k < 4; ++k)
        Vertex(q.p[k][0], q.p[k][1], q.p[k][2], q.n[0], q.n[1], q.n[2], kUV[k][0], kUV[k][1]);
      g3endpolygon();
    }
    g3texbind(6);
    for (float z : {7.0f, 6.0f}) {  // eye depths 3 and 4, the nearer first
      g3begin();
      // Texture 6 has no TEXHEAD_LIT, so the light definition is not applied: the 0.6 in the first
      // normal component reaches the device as the vertex light.
      Vertex(-0.5f, -0.5f, z, 0.6f, 0, 0, 0, 0);
      Vertex(0.5f, -0.5f, z, 0.6f, 0, 0, 1, 0);
      Vertex(0.0f, 0.5f, z, 0.6f, 0, 0, 0, 1);
      g3endpolygon();
    }
  }

  static void DrawOverlay() {
    // The captured sprite refers to its bitmap by address, so the bits must outlive this call and
    // last until the frame is drawn.
    static const uint8_t bits[2] = {0xF0, 0x0F};
    // This replaces the perspective projection, so the scene must be drawn before it. One unit is
    // now one pixel, and z = 0, midway between -1 and 1, gives depth 0.5.
    g3ortho(0, 640, 0, 480, -1, 1);
    g3loadidentity();
    g3color(255, 255, 0);
    g3draw2dsegment(10, 20, 0, 110, 70, 0);
    g3draw2dline(0, 0, 0, 639, 479, 0);
    g3draw2dsprite(320, 240, 0, 8, 2, 1, 1, 1, bits);
  }

  std::unique_ptr<Texture> opaque, glass;
};

// The expected faces: eye-space points with the cube moved to z = -10.
std::vector<EyePoint> Side(const Quad& q, bool nearpart) {
  auto at = [&](int k, double z) {
    return EyePoint{q.p[k][0], q.p[k][1], z, kUV[k][0], kUV[k][1]};
  };
  // The edge runs from distance 9 to 11, so position and texture coordinates are plain midpoints:
  // on the right face, edge 0-1 gives (1, -1, -10) with u = 0.5 and v = 0.
  auto cut = [&](int a, int b) {  // the band plane halves the edge
    return EyePoint{q.p[a][0], q.p[a][1], -10.0, (kUV[a][0] + kUV[b][0]) / 2,
                    (kUV[a][1] + kUV[b][1]) / 2};
  };
  // Both parts keep the winding of the face. In the far part corner 0 is gone, and the cut on edge
  // 0-1 takes its place as first vertex.
  if (nearpart) return {at(0, -9), cut(0, 1), cut(3, 2), at(3, -9)};
  return {cut(0, 1), at(1, -11), at(2, -11), cut(3, 2)};
}

std::vector<EyePoint> Whole(const Quad& q) {
  std::vector<EyePoint> r;
  for (int k = 0; k < 4; ++k) r.push_back({q.p[k][0], q.p[k][1], q.p[k][2] - 10.0, kUV[k][0], kUV[k][1]});
  return r;
}

}  // namespace

TEST_F(G3Bands, LitFoggedCubeAndOverlay) {
  FrameSetUp();
  g3clear(G3CLEAR_COLOR);
  DrawScene();
  DrawOverlay();
  g3drawframe();
  auto bands = rec->take();

  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].band, 1) << "the farthest band comes first";
  EXPECT_EQ(bands[1].band, 0);
  EXPECT_EQ(rec->clears, (std::vector<uint32_t>{G3CLEAR_COLOR, G3CLEAR_DEPTH, G3CLEAR_DEPTH}));

  // Faces are pushed at the head of their list: reverse submission order.
  const std::vector<ExpectedFace> far = {
      {"bottom far", 5, 0.2, Side(kCube[5], false)},
      {"top far", 5, 0.2, Side(kCube[4], false)},
      {"left far", 5, 0.2, Side(kCube[3], false)},
      {"right far", 5, 0.2, Side(kCube[2], false)},
      {"back", 5, 0.2, Whole(kCube[1])},
  };
  const std::vector<ExpectedFace> near = {
      {"bottom near", 5, 0.2, Side(kCube[5], true)},
      {"top near", 5, 0.2, Side(kCube[4], true)},
      {"left near", 5, 0.2, Side(kCube[3], true)},
      {"right near", 5, 0.2, Side(kCube[2], true)},
      {"front", 5, 0.7, Whole(kCube[0])},
  };
  ASSERT_EQ(bands[0].faces.size(), far.size());
  ASSERT_EQ(bands[1].faces.size(), near.size());
  for (size_t i = 0; i < far.size(); ++i) ExpectFace(bands[0].faces[i], far[i], true);
  for (size_t i = 0; i < near.size(); ++i) ExpectFace(bands[1].faces[i], near[i], true);
  for (const auto& b : bands)
    for (const CapturedFace& f : b.faces) {
      EXPECT_EQ(f.intensity, 255);
      // Opaque faces carry a class but no texture pointer, since their list number, 5, names the
      // texture. Translucent faces share list 651 and carry the pointer.
      EXPECT_EQ(f.flags, 2 << G3FACE_CLASS_SHIFT);
      EXPECT_EQ(f.texture, nullptr);
      EXPECT_EQ(f.color[0], 200);
      EXPECT_EQ(f.color[2], 50);
      // DrawOverlay has changed the projection by the time the frame is drawn, so a face must
      // refer to the state in force when it was submitted.
      EXPECT_EQ(g3.states[f.state].fogfar, 100.0);
      EXPECT_EQ(g3.states[f.state].projfar, 100.0);
    }

  // Translucent faces, nearest first on a z-buffered device.
  EXPECT_TRUE(bands[0].translucent.empty());
  ASSERT_EQ(bands[1].translucent.size(), 2u);
  // The cast matters: 0.6f differs from 0.6 by about 2.4e-8, more than the 1e-9 tolerance on
  // light.
  const ExpectedFace glassfaces[2] = {
      {"glass at 3", 651, double(0.6f), {{-0.5, -0.5, -3, 0, 0}, {0.5, -0.5, -3, 1, 0}, {0, 0.5, -3, 0, 1}}},
      {"glass at 4", 651, double(0.6f), {{-0.5, -0.5, -4, 0, 0}, {0.5, -0.5, -4, 1, 0}, {0, 0.5, -4, 0, 1}}},
  };
  for (int i = 0; i < 2; ++i) {
    ExpectFace(bands[1].translucent[i], glassfaces[i], false);
    EXPECT_EQ(bands[1].translucent[i].texture, &glass->entry);
    EXPECT_EQ(bands[1].translucent[i].flags, 3 << G3FACE_CLASS_SHIFT);
  }

  // Depth ranges per band.
  EXPECT_NEAR(bands[1].bandnear, Project({0, 0, -3, 0, 0}).depth, 1e-9);
  // The range follows the geometry, not the band limits: band 0 starts at the nearer glass,
  // distance 3, not at the near plane, and band 1 ends at the cube's back, distance 11, not at the
  // far plane.
  EXPECT_NEAR(bands[1].bandfar, Project({0, 0, -10, 0, 0}).depth, 1e-9);
  EXPECT_NEAR(bands[0].bandnear, Project({0, 0, -10, 0, 0}).depth, 1e-9);
  EXPECT_NEAR(bands[0].bandfar, Project({0, 0, -11, 0, 0}).depth, 1e-9);

  // The overlay: band 0 only.
  EXPECT_TRUE(bands[0].items.empty());
  const auto& items = bands[1].items;
  ASSERT_EQ(items.size(), 4u);
  struct Item {
    uint32_t kind;
    // Two points of x, y, depth and 1. Omitted values are zero, so the colour item must have zero
    // coordinates and the sprite a zero second point.
    float c[8];
  } expect[4] = {
      {G3OP_COLOR_RG, {}},
      {G3OP_RECT2D, {10 / 640.0f * float(kSx), 20 / 480.0f * float(kSy), 0.5f, 1, 110 / 640.0f * float(kSx), 70 / 480.0f * float(kSy), 0.5f, 1}},
      {G3OP_POLYLINE2D, {0, 0, 0.5f, 1, 639 / 640.0f * float(kSx), 479 / 480.0f * float(kSy), 0.5f, 1}},
      {G3OP_SPRITE2D, {320 / 640.0f * float(kSx), 240 / 480.0f * float(kSy), 0.5f, 1}},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].kind, expect[i].kind);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(items[i].coords[k], expect[i].c[k], 1e-3);
  }
  EXPECT_EQ(items[0].color[0], 255);
  EXPECT_EQ(items[0].color[1], 255);
  EXPECT_EQ(items[0].color[2], 0);
  EXPECT_EQ(items[0].color[3], 255);
  EXPECT_EQ(items[3].words[2], 8);
}

// Draws one frame three ways: directly, while recording, and from the list. The set-up and the
// overlay are repeated each time because they lie outside the recorded calls.
TEST_F(G3Bands, DisplayListReplayGivesTheSameBandLists) {
  FrameSetUp();
  DrawScene();
  DrawOverlay();
  g3drawframe();
  auto immediate = rec->take();

  FrameSetUp();
  g3newlist();
  DrawScene();
  void* scene = g3endlist();
  DrawOverlay();
  g3drawframe();
  auto recording = rec->take();
  EXPECT_TRUE(SameCapture(immediate, recording)) << "recording also draws";

  FrameSetUp();
  g3calllist(scene);
  DrawOverlay();
  g3drawframe();
  auto replay = rec->take();
  ASSERT_EQ(replay.size(), 2u);
  EXPECT_EQ(replay[0].faces.size(), 5u);
  EXPECT_TRUE(SameCapture(immediate, replay));
  g3deletelist(scene);
}

// Without a texture, intensity 0 gives an opaque face in list 0 and a higher one a translucent
// face in list 651. The byte is truncated: 0.5 * 255 = 127.5 becomes 127.
TEST_F(G3Bands, UntexturedFacesGoByIntensity) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3color(1, 2, 3);
  struct Case {
    double intensity;
    int list;
    uint8_t byte;
  } cases[] = {{0.5, 651, 127}, {0.0, 0, 0}, {1.0, 651, 255}};
  for (const Case& c : cases) {
    g3setintensity(c.intensity);
    Triangle();
    g3drawframe();
    auto bands = rec->take();
    ASSERT_EQ(bands.size(), 1u);
    const CapturedFace& f =
        c.list == 651 ? bands[0].translucent.at(0) : bands[0].faces.at(0);
    EXPECT_EQ(f.list, c.list) << c.intensity;
    EXPECT_EQ(f.intensity, c.byte);
    EXPECT_EQ(f.color[2], 3);
  }
}

// Id 9 has a colour but no texture made for it. Its face goes to opaque list 0 with that colour,
// although intensity 1.0 would make an unbound face translucent.
TEST_F(G3Bands, BoundIdWithoutRecordUsesTheAverageColour) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3.colors[9][0] = 90;
  g3setintensity(1.0);
  g3texbind(9);
  Triangle();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 1u);
  EXPECT_EQ(bands[0].faces[0].list, 0);
  EXPECT_EQ(bands[0].faces[0].intensity, 0);
  EXPECT_EQ(bands[0].faces[0].color[0], 90);
}

TEST_F(G3Bands, AlphaTextureGoesTranslucentWhateverTheIntensity) {
  auto t = MakeTexture(8, 1, {TEXHEAD_ALPHA});
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setintensity(0.0);
  g3texbind(8);
  Triangle();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_TRUE(bands[0].faces.empty());
  ASSERT_EQ(bands[0].translucent.size(), 1u);
  EXPECT_EQ(bands[0].translucent[0].texture, &t->entry);
}

// Two edges lead to the vertex behind the near plane and both are cut there: 3 - 1 + 2 = 4
// vertices.
TEST_F(G3Bands, NearPlaneClipAddsVerticesOnThePlane) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setintensity(0.0);
  g3begin();  // one vertex behind the near plane
  Vertex(-1, -1, -5);
  Vertex(1, -1, -5);
  Vertex(0, 0, 0);
  g3endpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 1u);
  const auto& v = bands[0].faces[0].vertices;
  ASSERT_EQ(v.size(), 4u);
  int onplane = 0;
  for (const auto& x : v) onplane += x.depth == 0.0;
  EXPECT_EQ(onplane, 2);
}

// At distance 4 the depth is -1/4 and q is w itself, where a z-buffered device gets 1/w in q.
TEST_F(G3Bands, DeviceWithoutDepthBufferGetsReciprocalDepth) {
  g3setzbuffering(rec->device(), 0);
  g3frustum(-1, 1, -1, 1, 1, 100);
  Triangle(-4);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 1u);
  for (const auto& v : bands[0].faces[0].vertices) {
    EXPECT_DOUBLE_EQ(v.depth, -1.0 / 4.0);
    EXPECT_DOUBLE_EQ(v.q, 4.0);
  }
}

// With g3endlines the vertices are separate points: the one at x = -10 is dropped outright, and no
// replacement is made at the edge.
TEST_F(G3Bands, PointsKeepOnlyVisibleVertices) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3begin();
  Vertex(10, 10, 0);
  Vertex(-10, 10, 0);
  Vertex(20, 30, 0);
  g3endlines();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 1u);
  EXPECT_EQ(bands[0].faces[0].vertices.size(), 2u);
  EXPECT_TRUE(bands[0].faces[0].flags & G3FACE_POINTS);
}

// Three planes make four bands, and distance 15 falls between 10 and 20. bands[0] is therefore the
// first band handed over, not band 0.
TEST_F(G3Bands, EmptyBandsAreNotHandedOver) {
  g3frustum(-1, 1, -1, 1, 1, 1000);
  const double d[3] = {10, 20, 30};
  g3setclipbands(3, d);
  Triangle(-15);  // band 1 only
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].band, 1);
}

TEST_F(G3Bands, OnlyTwoDimensionalItemsStillHandBandZeroOver) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3draw2dsegment(1, 1, 0, 2, 2, 0);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].band, 0);
  EXPECT_EQ(bands[0].items.size(), 2u);
}

TEST_F(G3Bands, AlphaSortKeepsAtMostTheLimit) {
  // Restarting with zero arguments brings in the default limit asserted below; the context has to
  // be set again after g3init.
  g3exit();
  g3init(0, 0, nullptr);
  g3setcontext(ctx);
  ASSERT_EQ(g3.translucentlimit, 1024);
  g3ortho(0, 640, 0, 480, -1, 1);
  g3setintensity(1.0);
  for (int i = 0; i < 1500; ++i) {
    g3begin();
    Vertex(10, 10, 0);
    Vertex(20, 10, 0);
    Vertex(15, 20, 0);
    g3endpolygon();
  }
  testing::internal::CaptureStderr();
  g3drawframe();
  std::string log = testing::internal::GetCapturedStderr();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].translucent.size(), 1024u);
  EXPECT_NE(log.find("translucent"), std::string::npos);
}

TEST_F(G3Bands, FullFrameArenaDropsTheExcessWithOneReport) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3setintensity(0.0);
  testing::internal::CaptureStderr();
  const int triangles = 60000;  // more faces than the frame arena holds
  for (int i = 0; i < triangles; ++i) {
    g3begin();
    Vertex(10, 10, 0);
    Vertex(20, 10, 0);
    Vertex(15, 20, 0);
    g3endpolygon();
  }
  g3drawframe();
  std::string log = testing::internal::GetCapturedStderr();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  size_t kept = bands[0].faces.size();
  EXPECT_GT(kept, 10000u);
  EXPECT_LT(kept, static_cast<size_t>(triangles));
  size_t first = log.find("frame arena full");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("frame arena full", first + 1), std::string::npos);
  // The next frame starts with an empty arena and reports again if needed.
  EXPECT_EQ(g3.arenaup, g3.arenastart);
}

// The sides cross x = 640 at y = 140 and y = 260, and these two cuts replace the outer corner.
TEST_F(G3Bands, CrossingTheRightEdgeGivesVerticesExactlyOnIt) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3setintensity(0.0);
  g3begin();
  Vertex(600, 100, 0);
  Vertex(700, 200, 0);
  Vertex(600, 300, 0);
  g3endpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 1u);
  int onedge = 0;
  // The exact comparison holds because a vertex cut at this edge has x equal to w, so (0.5 + 0.5)
  // * kSx is kSx without rounding.
  for (const auto& v : bands[0].faces[0].vertices) onedge += v.x == kSx;
  EXPECT_EQ(bands[0].faces[0].vertices.size(), 4u);
  EXPECT_EQ(onedge, 2);
}

// The two long edges run from distance 5 to 25 and cross the planes at 1/4 and 3/4 of their
// length, so the middle strip consists of four cuts and no original corner.
TEST_F(G3Bands, PolygonSpanningThreeBandsGivesOneFaceEach) {
  g3frustum(-1, 1, -1, 1, 1, 1000);
  const double d[2] = {10, 20};
  g3setclipbands(2, d);
  g3setintensity(0.0);
  g3begin();
  Vertex(-1, 0, -5);
  Vertex(1, 0, -5);
  Vertex(0, 1, -25);
  g3endpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bands[i].band, 2 - i);
    ASSERT_EQ(bands[i].faces.size(), 1u);
  }
  EXPECT_EQ(bands[2].faces[0].vertices.size(), 4u);  // near part: a quadrilateral
  EXPECT_EQ(bands[1].faces[0].vertices.size(), 4u);  // middle strip
  EXPECT_EQ(bands[0].faces[0].vertices.size(), 3u);  // far tip
  // Every vertex of band 1 lies between the two band planes.
  for (const auto& v : bands[1].faces[0].vertices) {
    EXPECT_GE(1.0 / v.q, 10.0 - 1e-9);
    EXPECT_LE(1.0 / v.q, 20.0 + 1e-9);
  }
}

// The class counts how often the measure must be multiplied by 4 to pass the threshold. The scale
// enters squared: 100 * 2 * 2 = 400 needs one step. Setting the threshold again, even to the same
// value, is what discards the cached class.
TEST_F(G3Bands, PerTextureLevelIsCachedUntilANewEpoch) {
  auto t = MakeTexture(11, 0, {});
  t->entry.head[TEXHEAD_LODMODE] = 1;
  TexSetMeasure(&t->entry, 100.0f);
  g3setlodthreshold(1000);
  EXPECT_EQ(g3texlodclass(&t->entry), 2);  // 100 -> 400 -> 1600
  g3setlodscale(2.0);
  EXPECT_EQ(g3texlodclass(&t->entry), 2) << "a new scale alone keeps the cached class";
  g3setlodthreshold(1000);
  EXPECT_EQ(g3texlodclass(&t->entry), 1);  // 400 -> 1600
}

TEST_F(G3Bands, PerFaceLevelFollowsTheScreenSize) {
  auto t = MakeTexture(12, 0, {});
  t->entry.head[TEXHEAD_LODMODE] = 2;
  g3ortho(0, 640, 0, 480, -1, 1);
  g3texbind(12);
  // A square of side L pixels with u and v running 0..1 has a density of 1/L^2.
  struct Case {
    float side;
    int cls;
  } cases[] = {{300, 0}, {200, 1}, {100, 2}, {50, 3}, {20, 4}};
  for (const Case& c : cases) {
    g3begin();
    Vertex(10, 10, 0, 0, 0, 0, 0, 0);
    Vertex(10 + c.side, 10, 0, 0, 0, 0, 1, 0);
    Vertex(10 + c.side, 10 + c.side, 0, 0, 0, 0, 1, 1);
    Vertex(10, 10 + c.side, 0, 0, 0, 0, 0, 1);
    g3endpolygon();
    g3drawframe();
    auto bands = rec->take();
    ASSERT_EQ(bands.size(), 1u);
    ASSERT_EQ(bands[0].faces.size(), 1u);
    EXPECT_EQ((bands[0].faces[0].flags & G3FACE_CLASS_MASK) >> G3FACE_CLASS_SHIFT, c.cls)
        << c.side;
  }
  // Levels not in memory: the nearest finer one in memory is drawn.
  t->entry.levels[2] = t->entry.levels[3] = nullptr;
  // Sides 100 and 50 call for classes 2 and 3, and with both levels gone the faces fall back to 1.
  // The triangle has the same density as the square above.
  for (float side : {100.0f, 50.0f}) {
    g3begin();
    Vertex(10, 10, 0, 0, 0, 0, 0, 0);
    Vertex(10 + side, 10, 0, 0, 0, 0, 1, 0);
    Vertex(10 + side, 10 + side, 0, 0, 0, 0, 1, 1);
    g3endpolygon();
    g3drawframe();
    auto bands = rec->take();
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ((bands[0].faces.at(0).flags & G3FACE_CLASS_MASK) >> G3FACE_CLASS_SHIFT, 1)
        << side;
  }
}

// Submission order 10, 30, 20 is neither ascending nor descending, so the result has to come from
// sorting. It is the reverse of the nearest-first order on a z-buffered device.
TEST_F(G3Bands, TranslucentOrderOnADeviceWithoutDepthBuffer) {
  g3setzbuffering(rec->device(), 0);
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setintensity(1.0);
  for (float z : {-10.0f, -30.0f, -20.0f}) Triangle(z);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].translucent.size(), 3u);
  // q holds w: the farthest face comes first.
  EXPECT_DOUBLE_EQ(bands[0].translucent[0].vertices[0].q, 30.0);
  EXPECT_DOUBLE_EQ(bands[0].translucent[1].vertices[0].q, 20.0);
  EXPECT_DOUBLE_EQ(bands[0].translucent[2].vertices[0].q, 10.0);
}
