// Tyre contact geometry (standing, rim edge, lying flat), the side-face
// corners, the wheel axes, the load laws and the bumps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flight/tyrelaw.h"

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A wheel at the origin whose axle is (cos a, 0, sin a) (a in degrees).
SmMatrix Wheel(double a) {
  const double r = a / 57.29577951308232;
  SmMatrix M{};
  // Exact at 90 degrees: the axle straight up.
  const float z[3] = {a == 90 ? 0.0f : float(std::cos(r)), 0.0f, float(std::sin(r))};
  const float y[3] = {0.0f, 1.0f, 0.0f};
  const float x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  for (int j = 0; j < 3; ++j) M.L[0][j] = x[j], M.L[1][j] = y[j], M.L[2][j] = z[j];
  return M;
}

const double kUp[3] = {0, 0, 1};

TEST(TyreLaw, TopFollowsTheRadius) {
  EXPECT_NEAR(TireTopForRadius(0.15f), -0.5166667f, 1e-6);
}

TEST(TyreLaw, StandingWheelUsesTheEntrysOwnPosition) {
  const SmMatrix M = Wheel(0);
  const double pos[3] = {0.1, 0.2, -0.15};
  const float top = TireTopForRadius(0.15f);
  const TireContact c = TireContactPoint(M, pos, kUp, 0.3, 0.5f, 0.15f, top, false);
  EXPECT_FALSE(c.rim);
  EXPECT_FALSE(c.flat);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(c.P[j], pos[j]);
  EXPECT_NEAR(c.p, 0.3 - top - 1.5 * 0.15, 1e-6);
}

TEST(TyreLaw, TiltedWheelTouchesWithTheRimEdge) {
  const SmMatrix M = Wheel(30);  // m = 0.5, width / 2 = 0.25 <= 0.5 x depth
  const double pos[3] = {0.0, 0.0, -0.3};
  const float top = -0.05f;
  const TireContact c = TireContactPoint(M, pos, kUp, 1.0, 0.5f, 0.15f, top, false);
  ASSERT_TRUE(c.rim);
  EXPECT_NEAR(c.m, 0.5, 1e-6);
  const double z[3] = {M.L[2][0], M.L[2][1], M.L[2][2]};
  const double K[3] = {-0.25 * z[0], -0.25 * z[1], -0.25 * z[2]};
  double toP[3], fromPos[3];
  for (int j = 0; j < 3; ++j) toP[j] = c.P[j] - K[j], fromPos[j] = c.P[j] - pos[j];
  EXPECT_NEAR(Dot(toP, z), 0.0, 1e-6);        // in the rim's plane
  EXPECT_NEAR(Dot(fromPos, kUp), 0.0, 1e-6);  // on the surface through the entry
  EXPECT_NEAR(c.P[0], -0.1155, 1e-3);         // worked by hand
  const double G = -std::sqrt(0.75);
  const double I = 0.175 / std::sqrt(0.75);
  EXPECT_NEAR(c.p, G * (I + top + 1.5 * 0.15), 1e-5);
  // A standing wheel with a shallow contact keeps the entry's point.
  EXPECT_FALSE(TireContactPoint(M, pos, kUp, 0.4, 0.5f, 0.15f, top, false).rim);
}

TEST(TyreLaw, WheelLyingFlatIsFlaggedAndItsAxleAlongTheNormalHasNoRimPoint) {
  const SmMatrix M = Wheel(90);
  const double pos[3] = {0, 0, -0.3};
  const TireContact c = TireContactPoint(M, pos, kUp, 1.0, 0.5f, 0.15f, -0.05f, false);
  EXPECT_TRUE(c.flat);
  EXPECT_EQ(c.p, -1.0);
  EXPECT_TRUE(TireContactPoint(Wheel(75), pos, kUp, 1.0, 0.5f, 0.15f, -0.05f, false).flat);
  EXPECT_FALSE(TireContactPoint(Wheel(65), pos, kUp, 1.0, 0.5f, 0.15f, -0.05f, false).flat);
  EXPECT_TRUE(TireContactPoint(Wheel(65), pos, kUp, 1.0, 0.5f, 0.15f, -0.05f, true).flat);
}

TEST(TyreLaw, SideFaceCornersLieOnTheFaceTowardsTheSurface) {
  SmMatrix M = Wheel(90);
  M.t[2] = 1.0;
  double corners[4][3];
  TireRimCorners(M, 0.5f, 0.15f, 1.0, corners);
  for (auto& c : corners) {
    EXPECT_NEAR(c[2], 0.75, 1e-6);
    EXPECT_NEAR(std::hypot(c[0], c[1]), 0.1, 1e-6);
  }
  TireRimCorners(M, 0.5f, 0.15f, -1.0, corners);
  EXPECT_NEAR(corners[0][2], 1.25, 1e-6);
}

TEST(TyreLaw, AxesRollAcrossTheAxle) {
  const SmMatrix M = Wheel(0);  // axle along x
  double tr[3], ts[3];
  ASSERT_TRUE(TireAxes(M, kUp, tr, ts));
  EXPECT_NEAR(tr[1], 1.0, 1e-6);  // rolls along y
  EXPECT_NEAR(std::fabs(ts[0]), 1.0, 1e-6);
  EXPECT_FALSE(TireAxes(Wheel(90), kUp, tr, ts));
}

TEST(TyreLaw, BodyPointSupportFadesWithTheApproachSpeed) {
  const double g = 32.2 / 400;
  struct Case { double vn, p, nz, out; } cases[] = {
      {0.0, 1.0, 1.0, 6.0}, {2 * g, 1.0, 1.0, 3.0}, {-2 * g, 0.5, 1.0, 1.5},
      {4 * g, 1.0, 1.0, 0.0}, {0.0, 2.0, 1.0, 6.0}, {0.0, -0.1, 1.0, 0.0}, {0.0, 1.0, -1.0, 0.0}};
  for (const Case& c : cases)
    EXPECT_NEAR(TireBodyPointLoad(6.0, c.vn, g, c.nz, c.p), c.out, 1e-9) << c.vn << " " << c.p;
}

TEST(TyreLaw, SpringAndCompressionAreOneAtAFootOfCompression) {
  const double g = 32.2 / 400;
  EXPECT_NEAR(TireSurfaceSpring(1.0, 1.0), 1.0, 1e-12);
  EXPECT_NEAR(TireSurfaceSpring(5.0, 1.0), 1.0, 1e-12);
  EXPECT_NEAR(TireSurfaceSpring(0.0, 1.0), 2.5 * 0.001 / 3.499, 1e-9);
  EXPECT_NEAR(TireCompression(1.0, 1.0, 0.0, g, 1.0), 1.0, 1e-12);
  EXPECT_NEAR(TireCompression(0.5, 1.0, 2 * g, g, 1.0), 3.25 / 7.0 * 0.5, 1e-12);
  EXPECT_NEAR(TireCompression(1.0, 0.0, 0.0, g, 1.0), 0.087155742748, 1e-12);
}

// A rolling wheel's stick holds below the same speed in feet a second at
// every rate: twice the gravity step of 20 ticks a second.
TEST(TyreLaw, StickHoldsBelowTheSameSpeedAtEveryRate) {
  for (const int R : {20, 40, 60}) {
    SCOPED_TRACE(std::to_string(R) + " ticks a second");
    const double gravityStep = 32.2 / (double(R) * R);
    EXPECT_NEAR(AnchorHoldSpeed(gravityStep, R) * R, 2.0 * 32.2 / 20.0, 1e-9);
  }
}

TEST(TyreLaw, BumpsComeOnlyWhenRollingFastEnoughAtRandomIntervals) {
  const int R = 20;
  // Rolling at 10 ft/s spinning well above bumpyrot, 3 s after the last.
  TireBump b = TireBumpAt(50.0, 10.0, 0.3, 32768, R, 100, 40, 0.012);
  ASSERT_TRUE(b.due);
  EXPECT_NEAR(b.factor, -(10 * 0.05) * 0.3 * 0.75, 1e-12);
  EXPECT_EQ(b.lastBumpTick, 100u);
  // A draw of 32768 waits one second: 20 ticks.
  EXPECT_FALSE(TireBumpAt(50.0, 10.0, 0.3, 32768, R, 100, 80, 0.012).due);
  EXPECT_TRUE(TireBumpAt(50.0, 10.0, 0.3, 32768, R, 101, 80, 0.012).due);
  // Below 1 ft/s, below the spin threshold, or on fire (bump value 0): none.
  EXPECT_FALSE(TireBumpAt(50.0, 0.9, 0.3, 0, R, 100, 40, 0.012).due);
  EXPECT_FALSE(TireBumpAt(0.01, 10.0, 0.3, 0, R, 100, 40, 0.012).due);
  EXPECT_EQ(TireBumpAt(0.01, 10.0, 0.3, 0, R, 100, 40, 0.012).lastBumpTick, 40u);
  EXPECT_FALSE(TireBumpAt(50.0, 10.0, 0.0, 0, R, 100, 40, 0.012).due);
  // Speed is held to 20 ft/s.
  EXPECT_NEAR(TireBumpAt(50.0, 90.0, 1.0, 0, R, 100, 40, 0.012).factor, -0.75, 1e-12);
}

}  // namespace
