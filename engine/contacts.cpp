// The closed-form contact and wheel solvers.
#include "engine/contacts.h"

#include <cmath>

#include "engine/inertia.h"
#include "engine/inertiamath.h"

using namespace inertia;

namespace {

// What a solver needs of one body: its inverse mass and its symmetric world
// inverse tensor. A missing body, or one without a motion state, does not
// respond.
struct Response {
  double invMass = 0.0;
  double W[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

Response ResponseOf(CInertia* body) {
  Response out;
  if (!body) return out;
  body->Build();
  if (body->IsMerged()) body->UpdateWorldData();
  const InertiaState* s = body->GetState();
  if (!s) return out;
  const float m = s->composite.mass;
  out.invMass = m > 0.0f ? double(1.0f / m) : 0.0;
  // The upper triangle xx, xy, xz, yy, yz, zz, mirrored.
  const auto& iw = s->invWorldTensor;
  out.W[0][0] = iw[0][0];
  out.W[0][1] = out.W[1][0] = iw[0][1];
  out.W[0][2] = out.W[2][0] = iw[0][2];
  out.W[1][1] = iw[1][1];
  out.W[1][2] = out.W[2][1] = iw[1][2];
  out.W[2][2] = iw[2][2];
  return out;
}

// The rotational part of the response: (W (r x d)) x r.
void Rotational(const Response& b, const double r[3], const double d[3], double out[3]) {
  double rd[3], a[3];
  Cross(r, d, rd);
  RowTimes(rd, b.W, a);  // W is symmetric: W rd = rd W
  Cross(a, r, out);
}

// The whole response: d/m + (W (r x d)) x r.
void Full(const Response& b, const double r[3], const double d[3], double out[3]) {
  Rotational(b, r, d, out);
  for (int j = 0; j < 3; ++j) out[j] += d[j] * b.invMass;
}

void AddTo(double a[3], const double b[3]) {
  for (int j = 0; j < 3; ++j) a[j] += b[j];
}

bool Finite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// A x = b by Cramer's rule; false for a singular system.
bool Solve2(const double A[2][2], const double b[2], double x[2]) {
  const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  if (det == 0.0 || !std::isfinite(det)) return false;
  x[0] = (b[0] * A[1][1] - A[0][1] * b[1]) / det;
  x[1] = (A[0][0] * b[1] - b[0] * A[1][0]) / det;
  return Finite(x, 2);
}

double Det3(const double A[3][3]) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
         A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

bool Solve3(const double A[3][3], const double b[3], double x[3]) {
  const double det = Det3(A);
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int k = 0; k < 3; ++k) {
    double M[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[i][j] = j == k ? b[i] : A[i][j];
    x[k] = Det3(M) / det;
  }
  return Finite(x, 3);
}

uint8_t Nothing3(double J[3]) {
  Zero3(J);
  return 0;
}

// Sticks the contact in the plane and meets the restitution along the
// normal; outside the static friction cone the impulse keeps the sticking
// direction at the sliding friction and its normal part alone meets the
// normal condition. u holds the responses along d1, d2 and n.
uint8_t SolveThreeAxis(double e, double muS, double muK, const double d1[3], const double d2[3],
                       const double n[3], const double v[3], const double u[3][3], double J[3]) {
  const double* dirs[3] = {d1, d2, n};
  double A[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) A[i][k] = Dot(dirs[i], u[k]);
  const double nv = Dot(n, v);
  const double rhs[3] = {-Dot(d1, v), -Dot(d2, v), -(1.0 + e) * nv};
  if (!Solve3(A, rhs, J)) return Nothing3(J);
  const double t2 = J[0] * J[0] + J[1] * J[1];
  if (t2 <= (muS * J[2]) * (muS * J[2])) return 0;
  const double len = std::sqrt(t2);
  const double s1 = muK * J[0] / len, s2 = muK * J[1] / len;
  const double Jn = -(1.0 + e) * nv / (s1 * A[2][0] + s2 * A[2][1] + A[2][2]);
  if (!std::isfinite(Jn)) return Nothing3(J);
  J[0] = s1 * Jn;
  J[1] = s2 * Jn;
  J[2] = Jn;
  return 1;
}

// The tangential solve for given responses along d1 and d2 and a normal
// load N.
uint8_t SolveTangential(double muS, double muK, double N, const double d1[3], const double d2[3],
                        const double v[3], const double u1[3], const double u2[3], double J[2]) {
  const double A[2][2] = {{Dot(d1, u1), Dot(d1, u2)}, {Dot(d2, u1), Dot(d2, u2)}};
  const double rhs[2] = {-Dot(d1, v), -Dot(d2, v)};
  if (!Solve2(A, rhs, J)) {
    J[0] = J[1] = 0.0;
    return 0;
  }
  const double t2 = J[0] * J[0] + J[1] * J[1];
  if (t2 <= (N * muS) * (N * muS)) return 0;
  const double k = N * muK / std::sqrt(t2);
  J[0] *= k;
  J[1] *= k;
  return 1;
}

// The velocity the friction must hold: with gravityFlag, the coming
// tick's gravity step is taken off its vertical part.
void WithGravity(const double v[3], bool gravityFlag, CInertia* body, double out[3]) {
  Copy3(v, out);
  if (gravityFlag && body) out[2] -= double(body->GetGravityStep());
}

// The wheel's spin about its own z axis.
double SpinOf(CInertia* wheel) {
  const InertiaState* s = wheel ? wheel->GetState() : nullptr;
  return s ? s->angularVelocity[2] : 0.0;
}

// The impulse a turning wheel transmits: the brake against the spin, less
// the drive.
double TurningImpulse(double a, double b, double spin) { return spin >= 0.0 ? b - a : -b - a; }

// The impulse of a wheel that broke loose from a locked start.
double BreakawayImpulse(double a, double b, double lockedRolling) {
  return lockedRolling > 0.0 ? -b - a : b - a;
}

// The wheel terms for a transmitted impulse x along d2: the body's and the
// wheel's rotational responses to it, the wheel column h and K_w.
struct WheelTerms {
  double Bo[3], Wo[3], h[3], Kw[3];
};

WheelTerms WheelResponse(double x, const Response& body, const Response& wheel, const double rBody[3],
                         const double rWheel[3], const double d2[3]) {
  WheelTerms t;
  double qb[3], qw[3];
  Rotational(body, rBody, d2, qb);
  Rotational(wheel, rWheel, d2, qw);
  for (int j = 0; j < 3; ++j) {
    t.Bo[j] = x * qb[j];
    t.Wo[j] = x * qw[j];
    t.h[j] = d2[j] * body.invMass;
    t.Kw[j] = t.h[j] + qw[j];
  }
  return t;
}

// The three-unknown wheel solve: u are the body's (or the pair's) responses
// along d1, d2, n; h and Kw the wheel columns.
uint8_t SolveWheelThree(double e, double muS, double muK, const double d1[3], const double d2[3],
                        const double n[3], const double v[3], const double u[3][3],
                        const WheelTerms& w, double J[3], bool* singular) {
  *singular = false;
  double vb[3], vbw[3];
  for (int j = 0; j < 3; ++j) {
    vb[j] = v[j] + w.Bo[j];
    vbw[j] = vb[j] - w.Wo[j];
  }
  const double A[3][3] = {{Dot(d1, u[0]), Dot(d1, w.h), Dot(d1, u[2])},
                          {Dot(d2, u[0]), Dot(d2, w.Kw), Dot(d2, u[2])},
                          {Dot(n, u[0]), Dot(n, w.h), Dot(n, u[2])}};
  const double normal = -e * Dot(n, v) - Dot(n, vb);
  const double rhs[3] = {-Dot(d1, vb), -Dot(d2, vbw), normal};
  if (!Solve3(A, rhs, J)) {
    *singular = true;
    return Nothing3(J);
  }
  const double t2 = J[0] * J[0] + J[1] * J[1];
  if (t2 <= (muS * J[2]) * (muS * J[2])) return 0;
  const double len = std::sqrt(t2);
  const double s1 = muK * J[0] / len, s2 = muK * J[1] / len;
  const double Jn = normal / (s1 * A[2][0] + s2 * A[2][1] + A[2][2]);
  if (!std::isfinite(Jn)) {
    *singular = true;
    return Nothing3(J);
  }
  J[0] = s1 * Jn;
  J[1] = s2 * Jn;
  J[2] = Jn;
  return 1;
}

}  // namespace

uint8_t SolveContact(double e, double muS, double muK, const double d1[3], const double d2[3],
                     const double n[3], const double v[3], CInertia* body, const double r[3],
                     double J[3]) {
  const Response b = ResponseOf(body);
  double u[3][3];
  Full(b, r, d1, u[0]);
  Full(b, r, d2, u[1]);
  Full(b, r, n, u[2]);
  return SolveThreeAxis(e, muS, muK, d1, d2, n, v, u, J);
}

uint8_t SolveContactPair(double e, double muS, double muK, const double d1[3], const double d2[3],
                         const double n[3], const double v[3], CInertia* bodyA, const double rA[3],
                         CInertia* bodyB, const double rB[3], double J[3]) {
  const Response a = ResponseOf(bodyA);
  const Response b = ResponseOf(bodyB);
  const double* dirs[3] = {d1, d2, n};
  double u[3][3];
  for (int k = 0; k < 3; ++k) {
    double ub[3];
    Full(a, rA, dirs[k], u[k]);
    Full(b, rB, dirs[k], ub);
    AddTo(u[k], ub);
  }
  return SolveThreeAxis(e, muS, muK, d1, d2, n, v, u, J);
}

uint8_t LimitContactFriction(double muS, double muK, double N, const double d1[3], const double d2[3],
                             const double v[3], bool gravityFlag, CInertia* body, const double r[3],
                             double* J1, double* J2) {
  const Response b = ResponseOf(body);
  double u1[3], u2[3], vg[3], J[2];
  Full(b, r, d1, u1);
  Full(b, r, d2, u2);
  WithGravity(v, gravityFlag, body, vg);
  const uint8_t sliding = SolveTangential(muS, muK, N, d1, d2, vg, u1, u2, J);
  *J1 = J[0];
  *J2 = J[1];
  return sliding;
}

uint8_t SolveTireContact(double a, double b, double muS, double muK, double N, const double d1[3],
                         const double d2[3], const double v[3], bool gravityFlag, CInertia* body,
                         CInertia* wheel, const double rBody[3], const double rWheel[3], double* J1,
                         double* J2, double* x) {
  const double spin = SpinOf(wheel);
  if (spin != 0.0) {
    *x = TurningImpulse(a, b, spin);
  } else {
    double L1, L2;
    const uint8_t locked = LimitContactFriction(muS, muK, N, d1, d2, v, gravityFlag, body, rBody, &L1, &L2);
    if (std::fabs(L2) < b) {
      *J1 = L1;
      *J2 = L2;
      *x = L2;
      return locked;
    }
    *x = BreakawayImpulse(a, b, L2);
  }
  const Response rb = ResponseOf(body);
  const Response rw = ResponseOf(wheel);
  const WheelTerms w = WheelResponse(*x, rb, rw, rBody, rWheel, d2);
  double u1[3], vg[3];
  Full(rb, rBody, d1, u1);
  WithGravity(v, gravityFlag, body, vg);
  double vb[3], vbw[3];
  for (int j = 0; j < 3; ++j) {
    vb[j] = vg[j] + w.Bo[j];
    vbw[j] = vb[j] - w.Wo[j];
  }
  const double A[2][2] = {{Dot(d1, u1), Dot(d1, w.h)}, {Dot(d2, u1), Dot(d2, w.Kw)}};
  const double rhs[2] = {-Dot(d1, vb), -Dot(d2, vbw)};
  double J[2];
  if (!Solve2(A, rhs, J)) {
    *J1 = *J2 = *x = 0.0;
    return 0;
  }
  uint8_t sliding = 0;
  const double t2 = J[0] * J[0] + J[1] * J[1];
  if (t2 > (N * muS) * (N * muS)) {
    const double k = N * muK / std::sqrt(t2);
    J[0] *= k;
    J[1] *= k;
    sliding = 1;
  }
  *J1 = J[0];
  *J2 = J[1];
  return sliding;
}

uint8_t SolveTireSpin(double a, double b, double e, double muS, double muK, const double d1[3],
                      const double d2[3], const double n[3], const double v[3], CInertia* body,
                      CInertia* wheel, const double rBody[3], const double rWheel[3], double J[3],
                      double* x) {
  const double spin = SpinOf(wheel);
  if (spin != 0.0) {
    *x = TurningImpulse(a, b, spin);
  } else {
    const uint8_t locked = SolveContact(e, muS, muK, d1, d2, n, v, body, rBody, J);
    if (std::fabs(J[1]) < b) {
      *x = J[1];
      return locked;
    }
    *x = BreakawayImpulse(a, b, J[1]);
  }
  const Response rb = ResponseOf(body);
  const Response rw = ResponseOf(wheel);
  const WheelTerms w = WheelResponse(*x, rb, rw, rBody, rWheel, d2);
  double u[3][3];
  Full(rb, rBody, d1, u[0]);
  Full(rb, rBody, d2, u[1]);
  Full(rb, rBody, n, u[2]);
  bool singular;
  const uint8_t sliding = SolveWheelThree(e, muS, muK, d1, d2, n, v, u, w, J, &singular);
  if (singular) *x = 0.0;
  return sliding;
}

uint8_t SolveTireSpinPair(double a, double b, double e, double muS, double muK, const double d1[3],
                          const double d2[3], const double n[3], const double v[3], CInertia* bodyA,
                          CInertia* wheel, const double rA[3], const double rWheel[3],
                          CInertia* bodyB, const double rB[3], double J[3], double* x) {
  const double spin = SpinOf(wheel);
  if (spin != 0.0) {
    *x = TurningImpulse(a, b, spin);
  } else {
    const uint8_t locked = SolveContactPair(e, muS, muK, d1, d2, n, v, bodyA, rA, bodyB, rB, J);
    if (std::fabs(J[1]) < b) {
      *x = J[1];
      return locked;
    }
    *x = BreakawayImpulse(a, b, J[1]);
  }
  const Response ra = ResponseOf(bodyA);
  const Response rw = ResponseOf(wheel);
  const Response rbB = ResponseOf(bodyB);
  WheelTerms w = WheelResponse(*x, ra, rw, rA, rWheel, d2);
  const double* dirs[3] = {d1, d2, n};
  double u[3][3];
  for (int k = 0; k < 3; ++k) {
    double ub[3];
    Full(ra, rA, dirs[k], u[k]);
    Full(rbB, rB, dirs[k], ub);
    AddTo(u[k], ub);
  }
  double kb[3];
  Full(rbB, rB, d2, kb);
  AddTo(w.h, kb);
  AddTo(w.Kw, kb);
  bool singular;
  const uint8_t sliding = SolveWheelThree(e, muS, muK, d1, d2, n, v, u, w, J, &singular);
  if (singular) *x = 0.0;
  return sliding;
}
