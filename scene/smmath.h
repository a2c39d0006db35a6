// The engine's matrix and vector toolbox and its one random generator.
//
// World frame: Z up; heading 0 looks along +Y and a positive heading turns
// +Y towards -X; pitch is positive upwards; roll turns about the forward (Y)
// axis. Angles at these interfaces are degrees.
#pragma once

#include <cmath>

#include "scene/smtypes.h"

extern "C" {

// Builders: each writes the whole of out.
KORVEL_API void smSetIdentity(SmMatrix* out);
KORVEL_API void smTranslate(double x, double y, double z, SmMatrix* out);
KORVEL_API void smScale(double sx, double sy, double sz, SmMatrix* out);
KORVEL_API void smRotX(double degrees, SmMatrix* out);
KORVEL_API void smRotY(double degrees, SmMatrix* out);
KORVEL_API void smRotZ(double degrees, SmMatrix* out);
KORVEL_API void smRotAxis(double degrees, const double axis[3], SmMatrix* out);
KORVEL_API void smRotAxisCosSin(double c, double s, double x, double y, double z, SmMatrix* out);
KORVEL_API void smRotVector(const double v[3], SmMatrix* out);
KORVEL_API void smRotBetween(const double a[3], const double b[3], SmMatrix* out);
KORVEL_API void smLookAt(double ex, double ey, double ez, double tx, double ty, double tz,
                         double rollDegrees, SmMatrix* out);

// The general product of a then b (L and t only; the kind is the caller's).
// out may be a or b.
KORVEL_API void _smComposeAux(const SmMatrix* a, const SmMatrix* b, SmMatrix* out);
// a then b; out may be a or b.
KORVEL_API void smCompose(const SmMatrix* a, const SmMatrix* b, SmMatrix* out);
// The inverse pose; out must not be m. A singular linear part leaves out's L
// and t as they were (only the kind is written).
KORVEL_API void smInvert(const SmMatrix* m, SmMatrix* out);
KORVEL_API void smInterpMatrix(const SmMatrix* first, const SmMatrix* last, SmMatrix* out,
                               double fraction);
KORVEL_API void smOrthonormalize(SmMatrix* m);
KORVEL_API int smDecompose(const SmMatrix* m, double* pitch, double* roll, double* heading);
KORVEL_API void smSetMatrixKind(SmMatrix* m);
KORVEL_API void smMatrixFromFloat4x4(const float m[16], SmMatrix* out);
KORVEL_API void smMatrixToFloat4x4(const SmMatrix* m, float out[16]);

// Angles and distances.
KORVEL_API double smAngle2D(double x0, double y0, double x1, double y1);
KORVEL_API void smAngles3D(double x0, double y0, double z0, double x1, double y1, double z1,
                           double* pitch, double* heading);
KORVEL_API double smDistToSegmentSquared3D(const double a[3], const double b[3], const double p[3]);
KORVEL_API double smDistToLineSquared3D(const double a[3], const double b[3], const double p[3]);
KORVEL_API double smClosestApproachSquared3D(const double a0[3], const double a1[3],
                                             const double b0[3], const double b1[3],
                                             double out[3]);

// Random numbers: a lagged additive generator (x[n] = x[n-1] + x[n-32]);
// recorded flights replay only if this sequence never changes.
KORVEL_API void smSeedRandom(uint32_t seed);
KORVEL_API int smRandom16(void);

}  // extern "C"

// Conversion constants of the engine.
constexpr double SM_PI = 3.14159265359;
constexpr double SM_HALF_PI = 1.570796326795;
constexpr double SM_DEG2RAD = 0.017453292519944444;
constexpr double SM_RAD2DEG = 57.29577951307855;

// The length of a vector and the squared distance between two points.
inline double smLength3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// A point through a pose: p * L + t (out may be p).
inline void smTransformPoint(const SmMatrix* m, const double p[3], double out[3]) {
  double q[3];
  for (int c = 0; c < 3; ++c)
    q[c] = p[0] * double(m->L[0][c]) + p[1] * double(m->L[1][c]) + p[2] * double(m->L[2][c]) + m->t[c];
  for (int c = 0; c < 3; ++c) out[c] = q[c];
}
inline double smDistSquared3(const double a[3], const double b[3]) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}
