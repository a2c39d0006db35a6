#include "flight/tyrelaw.h"

#include <algorithm>
#include <cmath>

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Axle(const SmMatrix& M, double z[3]) {
  for (int j = 0; j < 3; ++j) z[j] = M.L[2][j];
}

}  // namespace

float TireTopForRadius(float radius) { return -(2.0f * radius + 1.0f / 6.0f + 0.05f); }

TireContact TireContactPoint(const SmMatrix& M, const double pos[3], const double n[3], double depth,
                             float width, float radius, float top, bool negativeHandle) {
  TireContact c;
  double z[3];
  Axle(M, z);
  c.m = Dot(z, n);
  c.flat = std::fabs(c.m) > 0.9396926;
  if (width / 2.0 > std::fabs(c.m * depth)) {
    for (int j = 0; j < 3; ++j) c.P[j] = pos[j];
    c.p = depth - top - 1.5 * radius;
    return c;
  }
  c.rim = true;
  if (negativeHandle) c.flat = true;
  double d[3];
  for (int j = 0; j < 3; ++j) d[j] = c.m * z[j] - n[j];
  const double len = std::sqrt(Dot(d, d));
  if (len == 0.0) {
    for (int j = 0; j < 3; ++j) c.P[j] = pos[j];
    c.p = -1.0;
    return c;
  }
  for (double& x : d) x /= len;
  const double G = Dot(d, n);
  const double side = c.m > 0 ? -width / 2.0 : width / 2.0;
  double K[3], rel[3];
  for (int j = 0; j < 3; ++j) {
    K[j] = M.t[j] + side * z[j];
    rel[j] = pos[j] - K[j];
  }
  const double I = G != 0.0 ? Dot(rel, n) / G : 0.0;
  for (int j = 0; j < 3; ++j) c.P[j] = K[j] + I * d[j];
  c.p = G * (I + top + 1.5 * radius);
  return c;
}

void TireRimCorners(const SmMatrix& M, float width, float radius, double m, double corners[4][3]) {
  const double c = m > 0 ? -width / 2.0 : width / 2.0;
  const double e = 2.0 * radius / 3.0;
  const double local[4][3] = {{0, e, c}, {0, -e, c}, {e, 0, c}, {-e, 0, c}};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j)
      corners[k][j] = M.t[j] + local[k][0] * M.L[0][j] + local[k][1] * M.L[1][j] +
                      local[k][2] * M.L[2][j];
}

bool TireAxes(const SmMatrix& M, const double n[3], double tr[3], double ts[3]) {
  const float z[3] = {M.L[2][0], M.L[2][1], M.L[2][2]};
  const float nf[3] = {float(n[0]), float(n[1]), float(n[2])};
  float r[3] = {nf[1] * z[2] - nf[2] * z[1], nf[2] * z[0] - nf[0] * z[2], nf[0] * z[1] - nf[1] * z[0]};
  const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  if (len == 0.0f) return false;
  for (int j = 0; j < 3; ++j) tr[j] = r[j] / len;
  ts[0] = tr[1] * n[2] - tr[2] * n[1];
  ts[1] = tr[2] * n[0] - tr[0] * n[2];
  ts[2] = tr[0] * n[1] - tr[1] * n[0];
  return true;
}

double TireBodyPointLoad(double scaledWeight, double vn, double gravityStep, double nz, double p) {
  if (p <= 0.0 || nz <= 0.0 || std::fabs(vn) >= 4.0 * gravityStep) return 0.0;
  return scaledWeight * (1.0 - std::fabs(vn) / (4.0 * gravityStep)) * nz * std::min(p, 1.0);
}

double TireNormalFactor(double nz) { return std::max(std::fabs(nz), 0.087155742748); }

double TireSurfaceSpring(double p, double nz) {
  const double q = p <= 0.0 ? 0.001 : std::clamp(p, 0.001, 1.0);
  return TireNormalFactor(nz) * (-2.5 * q / (std::fabs(q) - 3.5));
}

double TireCompression(double p, double nz, double vn, double gravityStep, double tau) {
  const double q = std::min(p, 1.0);
  return (-6.5 * q / (std::fabs(q) - 7.5)) * TireNormalFactor(nz) *
         (1.0 - std::fabs(vn) / (4.0 * gravityStep)) * tau;
}

double AnchorHoldSpeed(double gravityStep, int R) {
  return 2.0 * gravityStep * std::max(R, 1) / 20.0;
}

TireBump TireBumpAt(double spinPerSecond, double speedPerSecond, double bumpValue, int intervalDraw,
                    int R, uint32_t tick, uint32_t lastBumpTick, double bumpySpin) {
  TireBump b;
  b.lastBumpTick = lastBumpTick;
  const double u = double(intervalDraw) / 32768.0;
  if (R * u >= double(tick - lastBumpTick)) return b;
  if (!(std::fabs(spinPerSecond) > bumpySpin)) return b;
  b.lastBumpTick = tick;
  const double s = std::min(speedPerSecond, 20.0);
  if (!(s > 1.0)) return b;
  if (bumpValue == 0.0) return b;
  b.due = true;
  b.factor = -(s * 0.05) * bumpValue * 0.75;
  return b;
}
