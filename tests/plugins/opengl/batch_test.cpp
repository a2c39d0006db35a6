#include "plugins/opengl/glbatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using plenmor::FaceBatch;

// A point of a perspective projection with near plane n and far plane f at
// eye distance d, as the 3D library hands it on: its clip-space z (0 at the
// near plane, w at the far one) and q = 1 / w.
G3DeviceVertex AtDistance(double x, double d, double n, double f) {
  G3DeviceVertex v{};
  v.x = x / d;
  v.y = 0.0;
  v.depth = f * (d - n) / (f - n);
  v.q = 1.0 / d;
  return v;
}

// The window depth OpenGL gets for a vertex: z after the division by w,
// mapped by the projection from zNear..zFar onto 0..1.
double WindowDepth(const G3DeviceVertex& v, const FaceBatch::DepthMap& map) {
  FaceBatch::Vertex out{};
  FaceBatch::Place(v, map, &out);
  return (double(out.position[2]) / out.position[3] - map.zNear) / (map.zFar - map.zNear);
}

// OpenGL interpolates the window depth straight across the screen, so it
// must be affine there: the point of a line in space seen halfway between
// two others on the screen gets the mean of their depths, whatever the
// band's range of depths is spread over.
TEST(OpenGLFaceBatch, DepthIsAffineOnTheScreenAndFillsTheBand) {
  const double n = 0.125, f = 105600.0;
  struct Case {
    double near, far;  // eye distances of the two ends of the line
    double low, scale;
  } const cases[] = {{13.0, 100.0, 0.0, 1.0}, {500.0, 2000.0, 0.99975, 1.0 / 0.000188}, {1.0, 4.0, 0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.near);
    FaceBatch::DepthMap map{n, f, c.low, c.scale};
    // The line from (-10, near) to (30, far): 1 / w is affine along the
    // screen, so the point halfway on the screen has the mean of the two
    // 1 / w, and lies at the fraction t of the line's depth.
    const G3DeviceVertex a = AtDistance(-10.0, c.near, n, f), b = AtDistance(30.0, c.far, n, f);
    const double dm = 2.0 / (1.0 / c.near + 1.0 / c.far);
    const double t = (dm - c.near) / (c.far - c.near);
    const G3DeviceVertex m = AtDistance(-10.0 + t * 40.0, dm, n, f);
    ASSERT_NEAR(m.x, (a.x + b.x) / 2.0, 1e-9);
    const double za = WindowDepth(a, map), zb = WindowDepth(b, map), zm = WindowDepth(m, map);
    EXPECT_NEAR(zm, (za + zb) / 2.0, 1e-6 * std::max(1.0, std::abs(zb - za)));
    EXPECT_LT(za, zm);
    EXPECT_LT(zm, zb);
  }
  // A band's own range of z over w lands inside the whole range.
  const G3DeviceVertex nearest = AtDistance(0.0, 500.0, n, f), farthest = AtDistance(0.0, 2000.0, n, f);
  const double lo = nearest.depth * nearest.q, hi = farthest.depth * farthest.q;
  const FaceBatch::DepthMap band{n, f, lo - (hi - lo) / 1024.0, 1.0 / ((hi - lo) * (1.0 + 2.0 / 1024.0))};
  EXPECT_GT(WindowDepth(nearest, band), 0.0);
  EXPECT_LT(WindowDepth(nearest, band), 0.01);
  EXPECT_GT(WindowDepth(farthest, band), 0.99);
  EXPECT_LT(WindowDepth(farthest, band), 1.0);
}

}  // namespace
