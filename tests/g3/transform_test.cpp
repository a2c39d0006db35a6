// Matrices, projections, band ratios, vertex transform, lighting and fog.
#include <gtest/gtest.h>

#include <cmath>

#include "g3_fixture.h"
#include "scene/smtypes.h"

namespace {

// Sixteen doubles, row by row. Vertices act as row vectors, so a translation sits in the last row,
// m[3].
struct M4 {
  double m[4][4];
};

M4 Current() {
  M4 r;
  g3getmatrix(&r.m[0][0]);
  return r;
}

// Transforms one vertex through the library the way a batch does.
G3ClipVertex TransformOne(const G3Vertex& v) {
  // The result starts zeroed and is computed with the matrices and bindings in force at the call,
  // so a test sets those up, and flushes queued ones, first.
  G3ClipVertex out{};
  g3transformvertices(&g3, 1, &v, &out, 0, nullptr, nullptr);
  return out;
}

}  // namespace

using G3Matrix = G3Test;

// The constant falls short of pi by about 3.6e-9, so the cosine of 90 degrees is about 1.8e-9
// instead of nearly 0. A more exact pi would give some 6e-17 and fail the last two bounds. The
// other comparisons are exact, so the order of the multiplications matters too.
TEST_F(G3Matrix, RotationUsesTheLibraryPi) {
  g3rotz(90);
  M4 m = Current();
  const double rad = 3.14159265 / 180.0;
  double c = std::cos(90 * rad), s = std::sin(90 * rad);
  EXPECT_EQ(m.m[0][0], c);
  EXPECT_EQ(m.m[0][1], s);
  EXPECT_EQ(m.m[1][0], -s);
  EXPECT_EQ(m.m[1][1], c);
  EXPECT_GT(c, 1e-9);
  EXPECT_LT(c, 3e-9);
}

// The scale, called last, reaches the vertex first: (1, 0, 0) becomes (2, 0, 0) and then moves to
// (3, 2, 3). In the opposite order the last row would be 2, 4, 6.
TEST_F(G3Matrix, NewTransformsApplyToVerticesFirst) {
  g3translate(1, 2, 3);
  g3scale(2, 2, 2);
  M4 m = Current();
  const double expect[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], expect[i][j]) << i << "," << j;
}

TEST_F(G3Matrix, StackPushesAndPopsAndRefusesOverflow) {
  g3translate(5, 0, 0);
  g3pushmatrix();
  g3scale(3, 3, 3);
  EXPECT_EQ(Current().m[0][0], 3.0);
  g3popmatrix();
  EXPECT_EQ(Current().m[0][0], 1.0);
  EXPECT_EQ(Current().m[3][0], 5.0);
  testing::internal::CaptureStderr();
  // Fifteen of the twenty pushes succeed and the rest are refused with a log line. The surplus
  // pops then stop at depth 0 and leave the matrix there as it was, still holding the translation
  // by 5.
  for (int i = 0; i < 20; ++i) g3pushmatrix();
  EXPECT_EQ(ctx->stackdepth, 15);
  for (int i = 0; i < 20; ++i) g3popmatrix();
  EXPECT_EQ(ctx->stackdepth, 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("matrix stack full"), std::string::npos);
  EXPECT_EQ(Current().m[3][0], 5.0);
}

TEST_F(G3Matrix, FloatMatrixRoundTrip) {
  SmMatrix in{3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
  g3loadfloatmatrix(&in);
  SmMatrix out{};
  // A value other than the expected 0 shows that the call writes this field itself.
  out.kind = 9;
  g3getfloatmatrix(&out);
  EXPECT_EQ(out.kind, 0u);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out.L[i][j], in.L[i][j]);
    EXPECT_EQ(out.t[i], in.t[i]);
  }
  // The matrix is multiplied by itself, so the first element is row 0 times column 0: 1 + 8 + 21 =
  // 30.
  g3multfloatmatrix(&in);
  EXPECT_EQ(Current().m[0][0], 1 * 1 + 2 * 4 + 3 * 7.0);
}

// The visible range is 0 to 1 on each axis, not -1 to 1, so the middle of the screen, 320 of 640
// and 240 of 480, lands on 0.5. The near and far values come back as given, and a null matrix
// pointer is accepted.
TEST_F(G3Matrix, OrthoMapsTheScreenToUnitCoordinates) {
  g3ortho(0, 640, 0, 480, -1, 1);
  G3ClipVertex v = TransformOne({320, 240, 0, 0, 0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(v.x / v.w, 0.5);
  EXPECT_DOUBLE_EQ(v.y / v.w, 0.5);
  EXPECT_DOUBLE_EQ(v.z / v.w, 0.5);
  double n = 0, f = 0;
  g3getprojection(nullptr, &n, &f);
  EXPECT_EQ(n, -1.0);
  EXPECT_EQ(f, 1.0);
}

// The 0 to 1 range halves the usual scale of 1 for 90 degrees, and the -0.5 terms move the centre
// to half of w. Depth runs from 0 at z = -1 to w at z = -100, where 10000/99 - 100/99 = 100. The
// looser bounds on the first two elements leave room for the shortened pi.
TEST_F(G3Matrix, PerspectiveMatchesTheFrustum) {
  g3perspective(90, 1, 1, 100);
  double p[16];
  g3getprojection(p, nullptr, nullptr);
  EXPECT_NEAR(p[0], 0.5, 1e-8);
  EXPECT_NEAR(p[5], 0.5, 1e-8);
  EXPECT_NEAR(p[8], -0.5, 1e-15);
  EXPECT_NEAR(p[9], -0.5, 1e-15);
  EXPECT_DOUBLE_EQ(p[10], -100.0 / 99);
  EXPECT_EQ(p[11], -1.0);
  EXPECT_DOUBLE_EQ(p[14], -100.0 / 99);
}

TEST_F(G3Matrix, NearAndFarPlanesBoundDepth) {
  g3frustum(-1, 1, -1, 1, 2, 50);
  G3ClipVertex nearv = TransformOne({0, 0, -2, 0, 0, 0, 0, 0});
  EXPECT_NEAR(nearv.z, 0.0, 1e-12);
  EXPECT_EQ(nearv.code, 0u);
  G3ClipVertex farv = TransformOne({0, 0, -50, 0, 0, 0, 0, 0});
  EXPECT_NEAR(farv.z, farv.w, 1e-12);
  // At z = -10 this frustum reaches 5 units to each side, so 20 is well outside. Each vertex
  // breaks one bound at most, and the comparison is exact, so no other bit may be set.
  struct Case {
    float x, y, z;
    ClipCode code;
  } cases[] = {
      {0, 0, -10, 0},
      {-20, 0, -10, G3CLIP_XLO},
      {20, 0, -10, G3CLIP_XHI},
      {0, -20, -10, G3CLIP_YLO},
      {0, 20, -10, G3CLIP_YHI},
      {0, 0, -1, G3CLIP_ZLO},
      {0, 0, -60, G3CLIP_ZHI},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransformOne({c.x, c.y, c.z, 0, 0, 0, 0, 0}).code, c.code) << c.x << c.y << c.z;
}

TEST_F(G3Matrix, BandRatiosSkipInvalidDistancesAndCapAtFifteen) {
  g3frustum(-1, 1, -1, 1, 1, 10000);
  const double d[4] = {100, 500, 2000, 3000};
  g3setclipbands(4, d);
  EXPECT_EQ(g3.validbands, 4);
  double z = -100, w = 100;
  // Projects a point 100 units ahead by hand: z becomes about 99.01, and divided by w = 100 it
  // gives a ratio of about 0.9901.
  double a = z * (10000.0 / (1 - 10000)) + 10000.0 / (1 - 10000);
  EXPECT_DOUBLE_EQ(g3.bandratio[0], a / w);
  // The negative distance is dropped without ending the list, so two bands remain and the first
  // keeps its ratio.
  const double d2[3] = {100, -5, 2000};
  g3setclipbands(3, d2);
  EXPECT_EQ(g3.validbands, 2);
  EXPECT_DOUBLE_EQ(g3.bandratio[0], a / w);
  double many[16];
  for (int i = 0; i < 16; ++i) many[i] = 10.0 + i * 10;
  // Captured so that output from the oversized call stays out of the test's own; the text is not
  // examined.
  testing::internal::CaptureStderr();
  g3setclipbands(16, many);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g3.validbands, 15);
}

// With s = t = 1 the scale and offset give 1 * 2 + 0.5 = 2.5 and 1 * 3 + 0.25 = 3.25. Clearing
// restores the coordinates as they were passed in.
TEST_F(G3Matrix, TextureTransformMovesCoordinates) {
  SmMatrix t{3, {{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {0.5, 0.25, 0}};
  g3settexturetransform(&t);
  G3ClipVertex v = TransformOne({0, 0, 0, 0, 0, 0, 1, 1});
  EXPECT_FLOAT_EQ(v.s, 2.5f);
  EXPECT_FLOAT_EQ(v.t, 3.25f);
  g3cleartexturetransform();
  v = TransformOne({0, 0, 0, 0, 0, 0, 1, 1});
  EXPECT_EQ(v.s, 1.0f);
}

using G3Shading = G3Test;

TEST_F(G3Shading, FogValueRunsFromNearToFarUnclamped) {
  auto tex = MakeTexture(5, 2, {TEXHEAD_FOG});
  g3texbind(5);
  // Texture binding is queued, so it is flushed before vertices are transformed under the
  // texture's fog flag.
  g3flushbatch();
  g3fog(0, 1000, G3FOG_LINEAR, 0, 0, 0);
  g3frustum(-1, 1, -1, 1, 1, 5000);
  // Fog is (far - distance) / (far - near): 750 / 1000 = 0.75 here and -500 / 1000 = -0.5 beyond
  // the far distance. As the texture is not lit, the light slot passes nx through.
  EXPECT_DOUBLE_EQ(TransformOne({0, 0, -250, 0.4f, 0, 0, 0, 0}).fog, 0.75);
  G3ClipVertex far = TransformOne({0, 0, -1500, 0.4f, 0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(far.fog, -0.5);
  EXPECT_FLOAT_EQ(static_cast<float>(far.light), 0.4f);
}

TEST_F(G3Shading, LightValueTable) {
  // The normal is (0, 0, 1), so light 1 gives 0.3 + 1.0 * 1 = 1.3. Light 2 faces away; if its
  // product of -1 were added, the sum would be 0.5, not the expected 1.0.
  const double towards[3] = {0, 0, 1};
  const double away[3] = {0, 0, -1};
  struct Case {
    std::initializer_list<int> head;
    int lights;  // 1: light 1 only; 2: lights 1 and 2
    double fog, light;
  } cases[] = {
      {{TEXHEAD_FOG, TEXHEAD_LIT}, 1, 0.5, 1.3},  // one light: no clamp
      {{TEXHEAD_FOG, TEXHEAD_LIT}, 2, 0.5, 1.0},  // clamped after the second
      {{TEXHEAD_LIT}, 1, 1.3, 1.3},                // light value in both slots
      {{}, 1, 0.0, 0.6},                           // neither: 0 and nx
  };
  g3fog(0, 10, G3FOG_LINEAR, 0, 0, 0);
  for (const Case& c : cases) {
    auto tex = MakeTexture(5, 2, c.head);
    g3lightdef(1, 0.3, 1.0, towards);
    g3lightbind(1, 0);
    if (c.lights == 2) {
      g3lightdef(2, 0.2, 1.0, away);
      g3lightbind(2, 1);
    } else {
      // Empties slot 1, which still holds light 2 after the two-light case.
      g3lightbind(0, 1);
    }
    g3texbind(0);
    g3texbind(5);
    g3flushbatch();
    G3ClipVertex out{};
    // A marker that differs from every expected light value, so a result the library failed to
    // write would show.
    out.light = -7.0;
    G3Vertex v{0, 0, -5, 0.6f, 0, 0, 0, 0};
    v.nx = 0;
    v.nz = 1;
    if (!c.head.size()) v.nx = 0.6f;
    g3transformvertices(&g3, 1, &v, &out, 0, nullptr, nullptr);
    EXPECT_NEAR(out.fog, c.fog, 1e-12) << c.lights;
    if (c.light == -7.0) {
      EXPECT_EQ(out.light, -7.0);
    } else {
      EXPECT_NEAR(out.light, c.light, 1e-6);
    }
    // The binding is released and flushed before the slot is cleared, so that nothing queued still
    // refers to this pass's texture.
    g3texbind(0);
    g3flushbatch();
    g3.textures[5] = nullptr;
  }
}

// Rotating by 90 degrees turns the x axis into the y axis, and the stored direction is scaled by
// the light's strength of 2. The tolerance covers the error from the shortened pi, about 4e-9
// here.
TEST_F(G3Shading, LightDirectionFollowsTheModelviewAtBinding) {
  const double dir[3] = {1, 0, 0};
  g3rotz(90);
  g3lightdef(4, 0.0, 2.0, dir);
  g3lightbind(4, 0);
  g3flushbatch();
  ASSERT_NE(g3.active[0], nullptr);
  EXPECT_NEAR(g3.active[0]->eyedir[0], 0.0, 1e-8);
  EXPECT_NEAR(g3.active[0]->eyedir[1], 2.0, 1e-8);
}

// A slot reports the number of its light, or 0 when empty. Redefining a bound light frees its
// slot, so it must be bound again to take effect, while defining an unbound one leaves the queue
// untouched. Unbinding empties the slot and also removes the definition.
TEST_F(G3Shading, RedefiningABoundLightEmptiesItsSlot) {
  const double dir[3] = {0, 1, 0};
  g3lightdef(1, 0.1, 1.0, dir);
  g3lightbind(1, 3);
  EXPECT_EQ(g3getlightbinding(3), 1);
  int before = QueuedCommands();
  g3lightdef(2, 0.1, 1.0, dir);  // unbound: queues nothing
  EXPECT_EQ(QueuedCommands(), before);
  g3lightdef(1, 0.2, 1.0, dir);
  EXPECT_EQ(g3getlightbinding(3), 0);
  g3lightbind(1, 3);
  EXPECT_EQ(g3getlightbinding(3), 1);
  g3lightunbind(1);
  EXPECT_EQ(g3getlightbinding(3), 0);
  EXPECT_EQ(g3.lights[1], nullptr);
}

TEST_F(G3Shading, LightSlotsStayCompact) {
  const double dir[3] = {0, 1, 0};
  for (int id = 1; id <= 3; ++id) {
    g3lightdef(id, 0.1 * id, 1.0, dir);
    g3lightbind(id, id - 1);
  }
  // Compaction concerns the active list alone: lights 2 and 3 become entries 0 and 1 there, while
  // slots 1 and 2 still report them. Binding light 1 to slot 5 then appends it as entry 2.
  g3lightbind(0, 0);  // empties slot 0: lights 2 and 3 move down
  g3flushbatch();
  EXPECT_EQ(g3.active[0], g3.lights[2]);
  EXPECT_EQ(g3.active[1], g3.lights[3]);
  EXPECT_EQ(g3.active[2], nullptr);
  EXPECT_EQ(g3getlightbinding(1), 2);
  EXPECT_EQ(g3getlightbinding(2), 3);
  g3lightbind(1, 5);
  EXPECT_EQ(g3getlightbinding(5), 1);
  EXPECT_EQ(g3.active[2], g3.lights[1]);
}

TEST_F(G3Shading, FogBandsInLinearMode) {
  g3fog(10, 1010, G3FOG_LINEAR, 0, 0, 0);
  double d[4];
  ASSERT_EQ(g3computefogbands(4, d), 4);
  // These fractions fall by a quarter per band, and their logarithms place the distances even in
  // linear mode. For 0.5 the result is 10 + 1000 * 0.1505, about 160.5; for 1 it is the near
  // distance itself.
  const double t[4] = {1, 0.75, 0.5, 0.25};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(d[i], 10 + 1000 * std::log(t[i]) / std::log(0.01), 1e-9);
  // With mode 7 in place of the linear one, the first distance comes out infinite, so callers
  // cannot count on finite values.
  g3fog(10, 1010, 7, 0, 0, 0);
  g3computefogbands(2, d);
  EXPECT_TRUE(std::isinf(d[0]));
}
