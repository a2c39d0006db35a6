// Matrix math, angles, distances and the random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/smmath.h"

namespace {

void expectNear(const SmMatrix& a, const SmMatrix& b, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.L[i][j], b.L[i][j], tol) << "L" << i << j;
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.t[j], b.t[j], tol) << "t" << j;
}

bool orthonormal(const SmMatrix& m, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += double(m.L[i][k]) * m.L[j][k];
      if (std::fabs(d - (i == j ? 1.0 : 0.0)) > tol) return false;
    }
  return true;
}

// Roll, then pitch, then heading: the engine's Euler order.
SmMatrix euler(double pitch, double roll, double heading) {
  SmMatrix m, r;
  smRotY(roll, &m);
  smRotX(pitch, &r);
  smCompose(&m, &r, &m);
  smRotZ(heading, &r);
  smCompose(&m, &r, &m);
  return m;
}

}  // namespace

TEST(SmRandom, FirstValuesForSeedsAreFixed) {
  // Recorded flights replay only while these stay the same.
  struct Case {
    uint32_t seed;
    int values[8];
  } cases[] = {
      {0, {17453, 44292, 3679, 55969, 19413, 38105, 6239, 37158}},
      {1, {39542, 46274, 23192, 43497, 23058, 9727, 24243, 24637}},
      {12345, {14240, 63461, 44389, 29006, 55036, 59273, 28494, 8902}},
      {0xffffffffu, {60900, 42311, 49702, 2906, 15769, 948, 53772, 49678}},
  };
  for (const Case& c : cases) {
    smSeedRandom(c.seed);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(smRandom16(), c.values[i]) << "seed " << c.seed << " #" << i;
  }
}

TEST(SmRandom, ReseedingRepeatsTheSequenceAndStaysInRange) {
  std::vector<int> first;
  smSeedRandom(77);
  for (int i = 0; i < 5000; ++i) first.push_back(smRandom16());
  smSeedRandom(77);
  for (int i = 0; i < 5000; ++i) {
    int v = smRandom16();
    ASSERT_EQ(v, first[size_t(i)]);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 65535);
  }
  smSeedRandom(78);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += smRandom16() == first[size_t(i)];
  EXPECT_LT(same, 5);
}

TEST(SmMatrixMath, CompositionKinds) {
  SmMatrix rot, id, t1, t2, out;
  smRotZ(30, &rot);
  smSetIdentity(&id);
  smCompose(&rot, &id, &out);
  EXPECT_EQ(out.kind, SM_MATRIX_GENERAL);
  expectNear(out, rot, 0);

  smTranslate(1, 2, 3, &t1);
  smTranslate(10, 20, 30, &t2);
  smCompose(&t1, &t2, &out);
  EXPECT_EQ(out.kind, SM_MATRIX_IDENTITY_L);
  EXPECT_EQ(out.t[0], 11);
  EXPECT_EQ(out.t[1], 22);
  EXPECT_EQ(out.t[2], 33);

  // A point (1, 0, 0) turned 90 degrees about Z then moved: row vectors.
  smRotZ(90, &rot);
  smCompose(&rot, &t1, &out);
  SmMatrix p;
  smTranslate(1, 0, 0, &p);
  smCompose(&p, &out, &p);
  EXPECT_NEAR(p.t[0], 1, 1e-6);
  EXPECT_NEAR(p.t[1], 3, 1e-6);
  EXPECT_NEAR(p.t[2], 3, 1e-6);

  // Composing in place gives the same as into a third matrix.
  SmMatrix a = out, b;
  smRotX(20, &b);
  SmMatrix ref;
  smCompose(&a, &b, &ref);
  smCompose(&a, &b, &a);
  EXPECT_EQ(std::memcmp(&a, &ref, sizeof a), 0);
}

TEST(SmMatrixMath, HeadingZeroLooksAlongYAndTurnsTowardsMinusX) {
  SmMatrix h;
  smRotZ(90, &h);
  // The forward row (image of +Y) points along -X.
  EXPECT_NEAR(h.L[1][0], -1, 1e-7);
  EXPECT_NEAR(h.L[1][1], 0, 1e-7);
  SmMatrix p;
  smRotX(90, &p);
  EXPECT_NEAR(p.L[1][2], 1, 1e-7);  // positive pitch looks up
}

TEST(SmMatrixMath, InverseOfPosesAndGeneralMatrices) {
  SmMatrix pose = euler(20, -35, 140);
  pose.t[0] = 1000.5;
  pose.t[1] = -42;
  pose.t[2] = 7;
  pose.kind = SM_MATRIX_GENERAL;
  SmMatrix inv, prod, id;
  smSetIdentity(&id);
  smInvert(&pose, &inv);
  smCompose(&pose, &inv, &prod);
  expectNear(prod, id, 1e-4);

  SmMatrix scaled;
  smScale(2, 3, 0.5, &scaled);
  smCompose(&scaled, &pose, &scaled);
  smInvert(&scaled, &inv);
  smCompose(&scaled, &inv, &prod);
  expectNear(prod, id, 1e-4);

  // A singular linear part leaves the output's L and t alone.
  SmMatrix singular = pose;
  singular.L[1][0] = singular.L[1][1] = singular.L[1][2] = 0;
  SmMatrix out;
  smTranslate(5, 6, 7, &out);
  out.L[0][1] = 0.25f;
  SmMatrix before = out;
  smInvert(&singular, &out);
  EXPECT_EQ(out.kind, singular.kind);
  EXPECT_EQ(std::memcmp(out.L, before.L, sizeof out.L), 0);
  EXPECT_EQ(std::memcmp(out.t, before.t, sizeof out.t), 0);
}

TEST(SmMatrixMath, AxisRotations) {
  SmMatrix a, z;
  const double zero[3] = {0, 0, 0}, z2[3] = {0, 0, 2};
  smRotAxis(40, zero, &a);
  SmMatrix id;
  smSetIdentity(&id);
  expectNear(a, id, 0);
  EXPECT_EQ(a.kind, SM_MATRIX_NO_TRANSLATE);
  smRotAxis(40, z2, &a);
  smRotZ(40, &z);
  expectNear(a, z, 1e-7);

  const double v[3] = {0, 0, 40 * SM_DEG2RAD};
  smRotVector(v, &a);
  expectNear(a, z, 1e-6);

  const double from[3] = {1, 0, 0}, to[3] = {0, 1, 0};
  smRotBetween(from, to, &a);
  EXPECT_NEAR(a.L[0][0], 0, 1e-7);
  EXPECT_NEAR(a.L[0][1], 1, 1e-7);
  smRotBetween(from, from, &a);
  expectNear(a, id, 0);
}

TEST(SmMatrixMath, EulerRoundTripsOverTheAngleRanges) {
  const double pitches[] = {-89, -60, -15, 0, 10, 45, 89};
  const double rolls[] = {-179, -120, -30, 0, 25, 90, 150, 180};
  const double headings[] = {-179.5, -90, -45, 0, 30, 90, 135, 180};
  for (double P : pitches)
    for (double R : rolls)
      for (double H : headings) {
        SmMatrix m = euler(P, R, H);
        double p, r, h;
        ASSERT_EQ(smDecompose(&m, &p, &r, &h), 1);
        auto wrapped = [](double a, double b) {
          double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
          return std::fabs(d);
        };
        EXPECT_LT(wrapped(p, P), 1e-3) << P << " " << R << " " << H;
        EXPECT_LT(wrapped(r, R), 1e-3) << P << " " << R << " " << H;
        EXPECT_LT(wrapped(h, H), 1e-3) << P << " " << R << " " << H;

        // Orthonormalising a slightly skewed pose gives the pose back.
        SmMatrix skewed = m;
        skewed.L[0][1] += 1e-3f;
        skewed.L[2][0] -= 1e-3f;
        smOrthonormalize(&skewed);
        EXPECT_TRUE(orthonormal(skewed, 1e-5));
        expectNear(skewed, m, 3e-3);
      }
}

TEST(SmMatrixMath, Angle2D) {
  struct Case {
    double x, y, want;
  } cases[] = {{1, 0, -90}, {-1, 0, 90}, {0, -1, 180}, {0, 0, 0}, {0, 1, 0}, {-1, 1, 45}, {1, -1, -135}};
  for (const Case& c : cases) EXPECT_NEAR(smAngle2D(0, 0, c.x, c.y), c.want, 1e-9) << c.x << "," << c.y;
  double p, h;
  smAngles3D(1, 1, 1, 1, 2, 2, &p, &h);
  EXPECT_NEAR(p, 45, 1e-9);
  EXPECT_NEAR(h, 0, 1e-9);
  smAngles3D(0, 0, 0, 0, 0, -5, &p, &h);
  EXPECT_NEAR(p, -90, 1e-9);
  smAngles3D(0, 0, 0, 0, 0, 0, &p, &h);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(h, 0);
}

TEST(SmMatrixMath, Interpolation) {
  SmMatrix a = euler(0, 0, 0), b = euler(0, 0, 90);
  a.t[0] = 0;
  b.t[0] = 10;
  SmMatrix out;
  smInterpMatrix(&a, &b, &out, 1.0);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
  smInterpMatrix(&a, &b, &out, 0.0);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
  smInterpMatrix(&a, &b, &out, 0.5);
  EXPECT_TRUE(orthonormal(out, 1e-5));
  EXPECT_NEAR(out.t[0], 5, 1e-12);
  double p, r, h;
  smDecompose(&out, &p, &r, &h);
  EXPECT_NEAR(h, 45, 1e-3);
  SmMatrix unset{};
  smInterpMatrix(&unset, &b, &out, 0.3);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
  smInterpMatrix(&a, &unset, &out, 0.3);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
}

TEST(SmMatrixMath, FloatFourByFour) {
  SmMatrix m = euler(10, 20, 30);
  m.t[0] = 1.5;
  m.t[1] = -2;
  m.t[2] = 3;
  float f[16];
  smMatrixToFloat4x4(&m, f);
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(f[15], 1);
  EXPECT_EQ(f[13], -2);
  SmMatrix back;
  smMatrixFromFloat4x4(f, &back);
  EXPECT_EQ(back.kind, SM_MATRIX_GENERAL);
  expectNear(back, m, 1e-5);
  const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  smMatrixFromFloat4x4(ident, &back);
  EXPECT_EQ(back.kind, SM_MATRIX_IDENTITY_L);
  EXPECT_EQ(back.t[2], 6);
}

TEST(SmMatrixMath, LookAt) {
  SmMatrix m;
  smLookAt(0, 0, 0, -10, 0, 0, 0, &m);
  EXPECT_EQ(m.kind, SM_MATRIX_GENERAL);
  EXPECT_NEAR(m.L[1][0], -1, 1e-6);  // forward towards the target
  smLookAt(1, 2, 3, 1, 12, 13, 0, &m);
  EXPECT_NEAR(m.L[1][1], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(m.L[1][2], std::sqrt(0.5), 1e-6);
  EXPECT_EQ(m.t[1], 2);
}

TEST(SmMatrixMath, Distances) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  struct Case {
    double p[3];
    double segment, line;
  } cases[] = {
      {{5, 3, 0}, 9, 9},
      {{-2, 1, 0}, 5, 1},
      {{13, 4, 0}, 25, 16},
      {{10, 0, 2}, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(smDistToSegmentSquared3D(a, b, c.p), c.segment, 1e-9);
    EXPECT_NEAR(smDistToLineSquared3D(a, b, c.p), c.line, 1e-9);
  }
  const double p[3] = {3, 4, 0};
  EXPECT_EQ(smDistToSegmentSquared3D(a, a, p), 25);
  EXPECT_EQ(smDistToLineSquared3D(a, a, p), 25);

  // Two points crossing: A from (0,0,0) to (10,0,0), B from (10,1,0) to (0,1,0).
  const double a0[3] = {0, 0, 0}, a1[3] = {10, 0, 0}, b0[3] = {10, 1, 0}, b1[3] = {0, 1, 0};
  double out[3];
  EXPECT_NEAR(smClosestApproachSquared3D(a0, a1, b0, b1, out), 1, 1e-12);
  EXPECT_NEAR(out[0], 5, 1e-12);
  // Moving apart: the start is closest.
  const double c0[3] = {4, 0, 0}, c1[3] = {0, 0, 0}, d0[3] = {5, 1, 0}, d1[3] = {10, 1, 0};
  EXPECT_NEAR(smClosestApproachSquared3D(c0, c1, d0, d1, out), 2, 1e-12);
  EXPECT_EQ(out[0], 4);
}
