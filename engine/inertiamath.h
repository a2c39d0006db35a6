// Small vector and tensor steps shared by the rigid body, the mass
// properties and the contact solvers. Vectors are rows; a matrix acts on
// the right (v x M).
#pragma once

#include <cmath>

#include "scene/smmath.h"
#include "scene/smtypes.h"

namespace inertia {

inline double Dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void Cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

inline void Zero3(double v[3]) { v[0] = v[1] = v[2] = 0.0; }
inline void Copy3(const double a[3], double out[3]) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}
inline bool IsZero3(const double v[3]) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// out = v x M (out may be v).
inline void RowTimes(const double v[3], const double M[3][3], double out[3]) {
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = v[0] * M[0][j] + v[1] * M[1][j] + v[2] * M[2][j];
  Copy3(r, out);
}

// Own axes to world: v x R (out may be v).
inline void ToWorld(const double v[3], const float R[3][3], double out[3]) {
  double r[3];
  for (int j = 0; j < 3; ++j)
    r[j] = v[0] * double(R[0][j]) + v[1] * double(R[1][j]) + v[2] * double(R[2][j]);
  Copy3(r, out);
}

// World to own axes: component i = v . row i (out may be v).
inline void ToOwn(const double v[3], const float R[3][3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = v[0] * double(R[i][0]) + v[1] * double(R[i][1]) + v[2] * double(R[i][2]);
  Copy3(r, out);
}

// out = Rinv . T . R, each product formed in single precision.
inline void TurnTensor(const double T[3][3], const float Rinv[3][3], const float R[3][3],
                       double out[3][3]) {
  float t[3][3], p[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = float(T[i][j]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i][j] = Rinv[i][0] * t[0][j] + Rinv[i][1] * t[1][j] + Rinv[i][2] * t[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = double(p[i][0] * R[0][j] + p[i][1] * R[1][j] + p[i][2] * R[2][j]);
}

// The transpose of a rotation.
inline void Transpose(const float R[3][3], float out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = R[j][i];
}

// The inverse of a matrix's linear part (its transpose for a rotation; the
// transpose also when the part has no inverse).
inline void InverseRotation(const SmMatrix* m, float out[3][3]) {
  SmMatrix inv;
  Transpose(m->L, inv.L);
  smInvert(m, &inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = inv.L[i][j];
}

// The inverse by cofactors over the determinant. A matrix without an
// inverse (determinant 0, or a result that is not finite) gives the zero
// matrix: such a body does not turn under torques or impulses, and nothing
// infinite reaches the integration. False in that case.
inline bool Invert3(const double M[3][3], double out[3][3]) {
  const double c00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
  const double c01 = M[1][2] * M[2][0] - M[1][0] * M[2][2];
  const double c02 = M[1][0] * M[2][1] - M[1][1] * M[2][0];
  const double det = M[0][0] * c00 + M[0][1] * c01 + M[0][2] * c02;
  double r[3][3];
  bool ok = det != 0.0 && std::isfinite(det);
  if (ok) {
    r[0][0] = c00 / det;
    r[0][1] = (M[0][2] * M[2][1] - M[0][1] * M[2][2]) / det;
    r[0][2] = (M[0][1] * M[1][2] - M[0][2] * M[1][1]) / det;
    r[1][0] = c01 / det;
    r[1][1] = (M[0][0] * M[2][2] - M[0][2] * M[2][0]) / det;
    r[1][2] = (M[0][2] * M[1][0] - M[0][0] * M[1][2]) / det;
    r[2][0] = c02 / det;
    r[2][1] = (M[0][1] * M[2][0] - M[0][0] * M[2][1]) / det;
    r[2][2] = (M[0][0] * M[1][1] - M[0][1] * M[1][0]) / det;
    for (int i = 0; i < 3 && ok; ++i)
      for (int j = 0; j < 3; ++j)
        if (!std::isfinite(r[i][j])) ok = false;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = ok ? r[i][j] : 0.0;
  return ok;
}

}  // namespace inertia
