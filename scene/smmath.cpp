// Pose composition, inversion, interpolation, Euler angles, distances and
// the engine's random generator.
#include "scene/smmath.h"

#include <cmath>
#include <cstring>

namespace {

const SmMatrix kIdentity = {SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

// Takes the linear part row by row. Points are row vectors multiplied from the left, so row i is
// the image of axis i.
void setLinear(SmMatrix* out, uint32_t kind, float a00, float a01, float a02, float a10, float a11,
               float a12, float a20, float a21, float a22) {
  out->kind = kind;
  out->L[0][0] = a00; out->L[0][1] = a01; out->L[0][2] = a02;
  out->L[1][0] = a10; out->L[1][1] = a11; out->L[1][2] = a12;
  out->L[2][0] = a20; out->L[2][1] = a21; out->L[2][2] = a22;
  out->t[0] = out->t[1] = out->t[2] = 0.0;
}

// The angle of (x, y) measured from +Y towards +X, that is atan2(x, y), in
// radians, from one arctangent of the smaller over the larger magnitude so
// that nothing is divided by a value near zero.
double angleFromY(double x, double y) {
  double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0.0 && ay == 0.0) return 0.0;
  double a = ax <= ay ? std::atan(ax / ay) : SM_HALF_PI - std::atan(ay / ax);
  // The first-quadrant angle is folded for negative y, then signed by x: (-1, -1) goes from 45
  // degrees to 135 and then to -135.
  if (y < 0.0) a = SM_PI - a;
  return x < 0.0 ? -a : a;
}

// The heading (radians) of a direction: 0 along +Y, positive towards -X.
double headingOf(double dx, double dy) { return angleFromY(-dx, dy); }

void transpose(const float in[3][3], float out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = in[j][i];
}

// The dot products of the rows are symmetric, so j starts at i. A mirroring matrix passes too,
// which suits smInvert: its transpose is still its inverse.
bool isOrthonormal(const float L[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      float d = L[i][0] * L[j][0] + L[i][1] * L[j][1] + L[i][2] * L[j][2];
      float want = i == j ? 1.0f : 0.0f;
      if (std::fabs(d - want) > 1e-5f) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

void smSetIdentity(SmMatrix* out) { *out = kIdentity; }

void smTranslate(double x, double y, double z, SmMatrix* out) {
  *out = kIdentity;
  out->t[0] = x;
  out->t[1] = y;
  out->t[2] = z;
}

void smScale(double sx, double sy, double sz, SmMatrix* out) {
  setLinear(out, SM_MATRIX_NO_TRANSLATE, float(sx), 0, 0, 0, float(sy), 0, 0, 0, float(sz));
}

void smRotX(double degrees, SmMatrix* out) {
  double r = degrees * SM_DEG2RAD;
  float c = float(std::cos(r)), s = float(std::sin(r));
  setLinear(out, SM_MATRIX_NO_TRANSLATE, 1, 0, 0, 0, c, s, 0, -s, c);
}

void smRotY(double degrees, SmMatrix* out) {
  double r = degrees * SM_DEG2RAD;
  float c = float(std::cos(r)), s = float(std::sin(r));
  setLinear(out, SM_MATRIX_NO_TRANSLATE, c, 0, -s, 0, 1, 0, s, 0, c);
}

void smRotZ(double degrees, SmMatrix* out) {
  double r = degrees * SM_DEG2RAD;
  float c = float(std::cos(r)), s = float(std::sin(r));
  setLinear(out, SM_MATRIX_NO_TRANSLATE, c, s, 0, -s, c, 0, 0, 0, 1);
}

// Rodrigues' rotation formula for row vectors. The axis must have length 1, and c and s must
// belong to one angle, or the result is no rotation. Axis (0, 0, 1) gives the matrix of smRotZ.
void smRotAxisCosSin(double c, double s, double x, double y, double z, SmMatrix* out) {
  double h = 1.0 - c;
  setLinear(out, SM_MATRIX_NO_TRANSLATE,
            float(c + x * x * h), float(z * s + x * y * h), float(x * z * h - y * s),
            float(x * y * h - z * s), float(c + y * y * h), float(x * s + y * z * h),
            float(x * z * h + y * s), float(y * z * h - x * s), float(c + z * z * h));
}

void smRotAxis(double degrees, const double axis[3], SmMatrix* out) {
  double x = axis[0], y = axis[1], z = axis[2];
  double q = x * x + y * y + z * z;
  // A nearly unit axis is used as it is. One shorter than 1e-6 has no usable direction and gives
  // no rotation.
  if (std::fabs(q - 1.0) > 1e-5) {
    if (q < 1e-12) {
      setLinear(out, SM_MATRIX_NO_TRANSLATE, 1, 0, 0, 0, 1, 0, 0, 0, 1);
      return;
    }
    double n = std::sqrt(q);
    x /= n;
    y /= n;
    z /= n;
  }
  double r = degrees * SM_DEG2RAD;
  smRotAxisCosSin(std::cos(r), std::sin(r), x, y, z, out);
}

// The direction of v is the axis and its length the angle, in radians here and not in degrees.
void smRotVector(const double v[3], SmMatrix* out) {
  double q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (q < 1e-12) {
    setLinear(out, SM_MATRIX_NO_TRANSLATE, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    return;
  }
  double n = std::sqrt(q);
  smRotAxisCosSin(std::cos(n), std::sin(n), v[0] / n, v[1] / n, v[2] / n, out);
}

// a and b must be unit vectors: their dot product then serves as the cosine, and the length of
// their cross product as the sine, of the angle between them.
void smRotBetween(const double a[3], const double b[3], SmMatrix* out) {
  double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  double w[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  double s = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  if (s == 0.0) {
    setLinear(out, SM_MATRIX_NO_TRANSLATE, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    return;
  }
  smRotAxisCosSin(c, s, w[0] / s, w[1] / s, w[2] / s, out);
}

// Applies roll, pitch and heading about fixed axes, then moves to the eye. Roll has to come first,
// while the forward axis still lies on +Y.
void smLookAt(double ex, double ey, double ez, double tx, double ty, double tz, double rollDegrees,
              SmMatrix* out) {
  double pitch, heading;
  smAngles3D(ex, ey, ez, tx, ty, tz, &pitch, &heading);
  SmMatrix r, m;
  smRotY(rollDegrees, out);
  smRotX(pitch, &r);
  smCompose(out, &r, out);
  smRotZ(heading, &r);
  smCompose(out, &r, out);
  smTranslate(ex, ey, ez, &m);
  smCompose(out, &m, out);
}

void _smComposeAux(const SmMatrix* a, const SmMatrix* b, SmMatrix* out) {
  SmMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.L[i][j] = a->L[i][0] * b->L[0][j] + a->L[i][1] * b->L[1][j] + a->L[i][2] * b->L[2][j];
  for (int j = 0; j < 3; ++j)
    r.t[j] = a->t[0] * b->L[0][j] + a->t[1] * b->L[1][j] + a->t[2] * b->L[2][j] + b->t[j];
  std::memcpy(out->L, r.L, sizeof r.L);
  std::memcpy(out->t, r.t, sizeof r.t);
}

void smCompose(const SmMatrix* a, const SmMatrix* b, SmMatrix* out) {
  uint32_t kind = a->kind | b->kind;
  // The shortcuts go by the kind alone and never look at L, so code that writes L by hand must set
  // a matching kind. t is worked out before the copies because out may be an operand.
  if (b->kind == SM_MATRIX_IDENTITY_L) {
    double t[3] = {a->t[0] + b->t[0], a->t[1] + b->t[1], a->t[2] + b->t[2]};
    if (out != a) std::memcpy(out->L, a->L, sizeof a->L);
    std::memcpy(out->t, t, sizeof t);
  } else if (a->kind == SM_MATRIX_IDENTITY_L) {
    double t[3];
    for (int j = 0; j < 3; ++j)
      t[j] = a->t[0] * b->L[0][j] + a->t[1] * b->L[1][j] + a->t[2] * b->L[2][j] + b->t[j];
    if (out != b) std::memcpy(out->L, b->L, sizeof b->L);
    std::memcpy(out->t, t, sizeof t);
  } else {
    _smComposeAux(a, b, out);
  }
  out->kind = kind;
}

void smInvert(const SmMatrix* m, SmMatrix* out) {
  out->kind = m->kind;
  const float(*L)[3] = m->L;
  // For orthonormal rows the inverse is the transpose, so no determinant is needed.
  if (isOrthonormal(L)) {
    transpose(L, out->L);
    for (int i = 0; i < 3; ++i)
      out->t[i] = -(double(L[i][0]) * m->t[0] + double(L[i][1]) * m->t[1] + double(L[i][2]) * m->t[2]);
    return;
  }
  // Adjugate over determinant. A uniform scale of 2 with t = (4, 0, 0) has det 8, r[0][0] = 4 / 8
  // = 0.5 and out->t[0] = -2.
  float det = L[0][0] * (L[1][1] * L[2][2] - L[1][2] * L[2][1]) +
              L[0][1] * (L[1][2] * L[2][0] - L[1][0] * L[2][2]) +
              L[0][2] * (L[1][0] * L[2][1] - L[1][1] * L[2][0]);
  if (det == 0.0f) return;
  float r[3][3];
  r[0][0] = (L[1][1] * L[2][2] - L[1][2] * L[2][1]) / det;
  r[0][1] = (L[0][2] * L[2][1] - L[0][1] * L[2][2]) / det;
  r[0][2] = (L[0][1] * L[1][2] - L[0][2] * L[1][1]) / det;
  r[1][0] = (L[1][2] * L[2][0] - L[1][0] * L[2][2]) / det;
  r[1][1] = (L[0][0] * L[2][2] - L[0][2] * L[2][0]) / det;
  r[1][2] = (L[0][2] * L[1][0] - L[0][0] * L[1][2]) / det;
  r[2][0] = (L[1][0] * L[2][1] - L[1][1] * L[2][0]) / det;
  r[2][1] = (L[0][1] * L[2][0] - L[0][0] * L[2][1]) / det;
  r[2][2] = (L[0][0] * L[1][1] - L[0][1] * L[1][0]) / det;
  std::memcpy(out->L, r, sizeof r);
  for (int j = 0; j < 3; ++j)
    out->t[j] = -(m->t[0] * r[0][j] + m->t[1] * r[1][j] + m->t[2] * r[2][j]);
}

void smInterpMatrix(const SmMatrix* first, const SmMatrix* last, SmMatrix* out, double fraction) {
  // At the ends a pose is copied unchanged, free of the blend's rounding. An unset first pose
  // gives way to last at any fraction.
  if (fraction == 1.0 || first->kind == SM_MATRIX_UNSET) {
    if (out != last) *out = *last;
    return;
  }
  if (fraction == 0.0 || last->kind == SM_MATRIX_UNSET) {
    if (out != first) *out = *first;
    return;
  }
  SmMatrix r;
  float f = float(fraction);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.L[i][j] = first->L[i][j] + f * (last->L[i][j] - first->L[i][j]);
  for (int j = 0; j < 3; ++j) r.t[j] = first->t[j] + fraction * (last->t[j] - first->t[j]);
  r.kind = first->kind | last->kind;
  // An element-wise blend of two rotations is in general not a rotation. Any scale in the poses is
  // lost here.
  smOrthonormalize(&r);
  *out = r;
}

void smOrthonormalize(SmMatrix* m) {
  // The rows are scaled up before the angles are taken; this only moves
  // tiny components away from the exact-zero tests.
  const double k = 1000000.0;
  // Row 1 (forward) alone fixes pitch and heading, and row 2 (up) only the roll about it. Row 0 is
  // rebuilt without being read, so skewed input still gives a right-handed rotation. t and kind
  // stay untouched.
  double P, H;
  smAngles3D(0, 0, 0, m->L[1][0] * k, m->L[1][1] * k, m->L[1][2] * k, &P, &H);
  SmMatrix Q, rx;
  smRotZ(-H, &Q);
  smRotX(-P, &rx);
  smCompose(&Q, &rx, &Q);
  double u[3] = {m->L[2][0] * k, m->L[2][1] * k, m->L[2][2] * k};
  double v[3];
  for (int j = 0; j < 3; ++j) v[j] = u[0] * Q.L[0][j] + u[1] * Q.L[1][j] + u[2] * Q.L[2][j];
  double R = smAngle2D(0, 0, -v[0], v[2]);
  SmMatrix ry;
  smRotY(-R, &ry);
  smCompose(&Q, &ry, &Q);
  // Q undoes heading, pitch and roll in that order, so its transpose is the rotation itself.
  transpose(Q.L, m->L);
}

// The angles rebuild the rotation in the order of smLookAt. M0 is the pose without roll; m's up
// row, measured along M0's right and up rows, gives the roll.
int smDecompose(const SmMatrix* m, double* pitch, double* roll, double* heading) {
  double P, H;
  smAngles3D(0, 0, 0, m->L[1][0], m->L[1][1], m->L[1][2], &P, &H);
  SmMatrix M0, rz;
  smRotX(P, &M0);
  smRotZ(H, &rz);
  smCompose(&M0, &rz, &M0);
  const float* up = m->L[2];
  double h = double(up[0]) * M0.L[0][0] + double(up[1]) * M0.L[0][1] + double(up[2]) * M0.L[0][2];
  double l = double(up[0]) * M0.L[2][0] + double(up[1]) * M0.L[2][1] + double(up[2]) * M0.L[2][2];
  *pitch = P;
  *roll = -smAngle2D(0, 0, h, l);
  *heading = H;
  return 1;
}

// The comparison is exact: a linear part off by one rounding step becomes GENERAL, which only
// costs smCompose its shortcut.
void smSetMatrixKind(SmMatrix* m) {
  bool identity = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m->L[i][j] != (i == j ? 1.0f : 0.0f)) identity = false;
  m->kind = identity ? SM_MATRIX_IDENTITY_L : SM_MATRIX_GENERAL;
}

// Elements 12 to 14 hold the translation; 3, 7, 11 and 15 are ignored. The kind is set last
// because smOrthonormalize rewrites L.
void smMatrixFromFloat4x4(const float m[16], SmMatrix* out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out->L[i][j] = m[4 * i + j];
  out->t[0] = m[12];
  out->t[1] = m[13];
  out->t[2] = m[14];
  smOrthonormalize(out);
  smSetMatrixKind(out);
}

void smMatrixToFloat4x4(const SmMatrix* m, float out[16]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[4 * i + j] = m->L[i][j];
  out[12] = float(m->t[0]);
  out[13] = float(m->t[1]);
  out[14] = float(m->t[2]);
  out[3] = out[7] = out[11] = 0.0f;
  out[15] = 1.0f;
}

double smAngle2D(double x0, double y0, double x1, double y1) {
  return headingOf(x1 - x0, y1 - y0) * SM_RAD2DEG;
}

void smAngles3D(double x0, double y0, double z0, double x1, double y1, double z1, double* pitch,
                double* heading) {
  double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
  double H = headingOf(dx, dy);
  // The horizontal length, projected on the heading direction (-sin H, cos H). An offset of (-1,
  // 0, 1) has heading 90, h = 1 and pitch 45.
  double h = dy * std::cos(H) - dx * std::sin(H);
  double P = angleFromY(dz, h);
  *pitch = P * SM_RAD2DEG;
  *heading = H * SM_RAD2DEG;
}

double smDistToSegmentSquared3D(const double a[3], const double b[3], const double p[3]) {
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double v[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  double c = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
  double h = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (h == 0.0 || c < 0.0) return vv;
  // c * c / h is the squared length of v along the segment. With a at the origin, b = (4, 0, 0)
  // and p = (3, 2, 0), c = 12, h = 16 and vv = 13, giving 13 - 9 = 4. For p = (6, 2, 0), 36
  // exceeds 16, so b is nearest and the result is 8.
  if (c * c / h <= h) return std::fabs(vv - c * c / h);
  double e[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
  return e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
}

double smDistToLineSquared3D(const double a[3], const double b[3], const double p[3]) {
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double v[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  double c = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
  double h = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (h == 0.0) return vv;
  // Without a clamp to the ends; fabs keeps rounding from giving a negative square.
  return std::fabs(vv - c * c / h);
}

// Two points move in straight lines over the same time, 0 to 1. The result is their least squared
// distance, and out is where the first point is at that moment. With a going from the origin to
// (10, 0, 0) and b resting at (4, 3, 0), num = 40 and den = 100, so tau = 0.4, out = (4, 0, 0) and
// the result is 9.
double smClosestApproachSquared3D(const double a0[3], const double a1[3], const double b0[3],
                                  const double b1[3], double out[3]) {
  double dA[3], dB[3], e[3];
  double num = 0.0, den = 0.0;
  for (int i = 0; i < 3; ++i) {
    dA[i] = a1[i] - a0[i];
    dB[i] = b1[i] - b0[i];
    e[i] = dA[i] - dB[i];
    num += (b0[i] - a0[i]) * e[i];
    den += e[i] * e[i];
  }
  double r = 0.0;
  // Also catches points without relative motion, where num and den are both 0, so the division
  // below never meets a zero den.
  if (num <= 0.0) {
    for (int i = 0; i < 3; ++i) {
      out[i] = a0[i];
      r += (a0[i] - b0[i]) * (a0[i] - b0[i]);
    }
  } else if (num > den) {
    for (int i = 0; i < 3; ++i) {
      out[i] = a1[i];
      r += (a1[i] - b1[i]) * (a1[i] - b1[i]);
    }
  } else {
    double tau = num / den;
    for (int i = 0; i < 3; ++i) {
      out[i] = a0[i] + tau * dA[i];
      double d = out[i] - (b0[i] + tau * dB[i]);
      r += d * d;
    }
  }
  return r;
}

}  // extern "C"

// Generator state: 55 words and the index of the word written last.
namespace {
uint32_t gRandomWords[55];
int gRandomCursor;

// The word 23 places ahead in the ring of 55 was written 32 steps ago: at cursor 40 it is word 8.
uint32_t randomStep() {
  gRandomCursor = gRandomCursor == 54 ? 0 : gRandomCursor + 1;
  int before = gRandomCursor == 0 ? 54 : gRandomCursor - 1;
  int ahead = gRandomCursor + 23;
  if (ahead >= 55) ahead -= 55;
  gRandomWords[gRandomCursor] = gRandomWords[before] + gRandomWords[ahead];
  return gRandomWords[gRandomCursor];
}
}  // namespace

extern "C" {

// Must run before the first draw: until then the words are all zero, and so is every number drawn.
// Cursor 54 makes the first step write word 0; 1000 steps are discarded to mix the seed in.
void smSeedRandom(uint32_t seed) {
  gRandomWords[0] = seed;
  for (int i = 1; i < 55; ++i) gRandomWords[i] = gRandomWords[i - 1] * 31415821u + 1u;
  gRandomCursor = 54;
  for (int i = 0; i < 1000; ++i) randomStep();
}

// Uses the upper half, 0 to 65535, since the low bits of an additive generator are the weakest.
int smRandom16(void) { return int(randomStep() >> 16); }

}  // extern "C"
