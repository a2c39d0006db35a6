// The contact and wheel solvers against impulses worked by hand, and the
// impulses they give applied to real bodies.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/contacts.h"
#include "inertia_fixture.h"

using namespace rigid;

namespace {

const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
const double kNowhere[3] = {0, 0, 0};

// A point mass of m slugs: a shape with a volume but no moments.
std::string PointMass(double slugs) {
  return "(phyPounds " + std::to_string(slugs * 32.2) + " phyInertia 0 0 0 0 0 0 1)";
}

void Normalise(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int j = 0; j < 3; ++j) v[j] /= n;
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// A point mass m against a level surface.
TEST_F(Physics, PointMassAgainstAPlane) {
  TestOwner* o = Root("Point", At(0, 0, 0), PointMass(2).c_str());
  struct Case {
    const char* what;
    double e, muS, muK, v[3];
    double J[3];
    uint8_t sliding;
  } cases[] = {
      {"falling, sticks", 0, 10, 8, {0, 0, -1}, {0, 0, 2}, 0},
      {"falling and sliding, inside the cone", 0, 10, 8, {1, 0, -1}, {-2, 0, 2}, 0},
      {"falling and sliding, outside the cone", 0, 0.5, 0.3, {1, 0, -1}, {-0.3 * 2, 0, 2}, 1},
      {"sideways along d2 outside the cone", 0, 0.5, 0.3, {0, -3, -1}, {0, 0.3 * 2, 2}, 1},
      {"elastic bounce", 1, 10, 8, {0, 0, -1}, {0, 0, 4}, 0},
      {"half elastic, slanted", 0.5, 10, 8, {0.5, 0.25, -2}, {-1, -0.5, 6}, 0},
  };
  for (const Case& c : cases) {
    double J[3] = {9, 9, 9};
    EXPECT_EQ(SolveContact(c.e, c.muS, c.muK, X, Y, Z, c.v, o->body.get(), kNowhere, J), c.sliding) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(J[k], c.J[k], 1e-12) << c.what << " " << k;
  }
}

// Two equal point masses: the impulse is half that against a fixed
// surface; a pair with one immovable body is the fixed surface.
TEST_F(Physics, PairOfBodies) {
  TestOwner* a = Root("A", At(0, 0, 1), PointMass(2).c_str());
  TestOwner* b = Root("B", At(0, 0, 0), PointMass(2).c_str());
  TestOwner* wall = Root("Wall", At(5, 0, 0));  // no mass: it does not respond
  const double v[3] = {1, 0, -1};
  double J[3];
  EXPECT_EQ(SolveContactPair(0, 10, 8, X, Y, Z, v, a->body.get(), kNowhere, b->body.get(), kNowhere, J), 0);
  EXPECT_NEAR(J[0], -1, 1e-12);
  EXPECT_NEAR(J[2], 1, 1e-12);
  EXPECT_EQ(SolveContactPair(0, 0.5, 0.3, X, Y, Z, v, a->body.get(), kNowhere, b->body.get(), kNowhere, J), 1);
  EXPECT_NEAR(J[0], -0.3, 1e-12);
  EXPECT_NEAR(J[2], 1, 1e-12);
  EXPECT_EQ(SolveContactPair(1, 10, 8, X, Y, Z, v, a->body.get(), kNowhere, wall->body.get(), kNowhere, J), 0);
  EXPECT_NEAR(J[0], -2, 1e-12);
  EXPECT_NEAR(J[2], 4, 1e-12);
}

// A cube struck at its side: the rotation softens the contact. With
// m = 1, I = 1/6 and the contact half a foot from the centre the effective
// mass along the normal is 1 / (1/m + r^2/I) = 0.4.
TEST_F(Physics, TurningBodyTakesTheImpulseOfItsEffectiveMass) {
  TestOwner* o = Root("Cube", At(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  const double r[3] = {0.5, 0, 0}, v[3] = {0, 0, -1};
  double J[3];
  EXPECT_EQ(SolveContact(0, 10, 8, X, Y, Z, v, o->body.get(), r, J), 0);
  EXPECT_NEAR(J[0], 0.0, 1e-9);
  EXPECT_NEAR(J[1], 0.0, 1e-9);
  EXPECT_NEAR(J[2], 0.4, 1e-7);
}

// In a general pose, the solved impulse applied at the contact point stops
// the point in the contact plane and bounces it along the normal as asked.
TEST_F(Physics, AppliedImpulsesMeetTheContactConditions) {
  SmMatrix m;
  const double axis[3] = {3, -1, 2};
  smRotAxis(33, axis, &m);
  m.kind = SM_MATRIX_GENERAL;
  TestOwner* a = Root("A", m, "(phyPounds 64.4 phyBoxInertia 1 2 3 phyCG 0.2 0 0)");
  m.t[0] = 4;
  TestOwner* b = Root("B", m, "(phyPounds 40 phyCylZInertia 1 1 2)");
  const double va[3] = {0.3, -0.2, -1.0}, wa[3] = {0.05, -0.02, 0.1};
  const double vb[3] = {-0.1, 0.1, 0.2}, wb[3] = {0.0, 0.03, -0.01};
  a->body->SetVelocity(va);
  a->body->SetAngularVelocity(wa);
  b->body->SetVelocity(vb);
  b->body->SetAngularVelocity(wb);
  double n[3] = {0.1, 0.2, 1};
  Normalise(n);
  double d1[3];
  Cross(Y, n, d1);
  Normalise(d1);
  double d2[3];
  Cross(n, d1, d2);
  const double e = 0.4;
  const double p[3] = {0.3, -0.4, -0.8};

  // One body.
  double ra[3], v[3], J[3];
  a->body->GetCGOffset(p, ra);
  a->body->GetPointVelocity(p, v);
  ASSERT_EQ(SolveContact(e, 5, 4, d1, d2, n, v, a->body.get(), ra, J), 0);
  double j[3];
  for (int k = 0; k < 3; ++k) j[k] = J[0] * d1[k] + J[1] * d2[k] + J[2] * n[k];
  a->body->ApplyImpulseAtPoint(j, p);
  double after[3];
  a->body->GetPointVelocity(p, after);
  EXPECT_NEAR(Dot(after, d1), 0.0, 1e-6);
  EXPECT_NEAR(Dot(after, d2), 0.0, 1e-6);
  EXPECT_NEAR(Dot(after, n), -e * Dot(v, n), 1e-6);

  // A pair: A gets J, B gets -J; their relative motion at the point.
  double rb[3], pa[3], pb[3], rel[3];
  a->body->GetCGOffset(p, ra);
  b->body->GetCGOffset(p, rb);
  a->body->GetPointVelocity(p, pa);
  b->body->GetPointVelocity(p, pb);
  for (int k = 0; k < 3; ++k) rel[k] = pa[k] - pb[k];
  ASSERT_EQ(SolveContactPair(e, 5, 4, d1, d2, n, rel, a->body.get(), ra, b->body.get(), rb, J), 0);
  for (int k = 0; k < 3; ++k) j[k] = J[0] * d1[k] + J[1] * d2[k] + J[2] * n[k];
  double minus[3] = {-j[0], -j[1], -j[2]};
  a->body->ApplyImpulseAtPoint(j, p);
  b->body->ApplyImpulseAtPoint(minus, p);
  a->body->GetPointVelocity(p, pa);
  b->body->GetPointVelocity(p, pb);
  for (int k = 0; k < 3; ++k) after[k] = pa[k] - pb[k];
  EXPECT_NEAR(Dot(after, d1), 0.0, 1e-6);
  EXPECT_NEAR(Dot(after, d2), 0.0, 1e-6);
  EXPECT_NEAR(Dot(after, n), -e * Dot(rel, n), 1e-6);
}

// The tangential solve for a given normal load, inside and outside the
// friction cone, and against the gravity of the coming tick.
TEST_F(Physics, TangentialFrictionForAGivenLoad) {
  TestOwner* o = Root("Point", At(0, 0, 0), PointMass(2).c_str());
  CInertia* body = o->body.get();
  double J1, J2;
  const double slow[3] = {0.1, 0, 0}, fast[3] = {1, -1, 0};
  EXPECT_EQ(LimitContactFriction(0.5, 0.3, 1, X, Y, slow, false, body, kNowhere, &J1, &J2), 0);
  EXPECT_NEAR(J1, -0.2, 1e-12);
  EXPECT_NEAR(J2, 0.0, 1e-12);
  EXPECT_EQ(LimitContactFriction(0.5, 0.3, 1, X, Y, fast, false, body, kNowhere, &J1, &J2), 1);
  EXPECT_NEAR(J1, -0.3 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(J2, 0.3 / std::sqrt(2.0), 1e-12);
  // Level: the gravity step has no share in the plane.
  EXPECT_EQ(LimitContactFriction(0.5, 0.3, 1, X, Y, slow, true, body, kNowhere, &J1, &J2), 0);
  EXPECT_NEAR(J1, -0.2, 1e-12);
  // A 30 degree slope rising along x: at rest, friction holds the
  // downhill share m g sin(30) of the coming gravity step.
  const double s = 0.5, c = std::sqrt(3.0) / 2;
  const double up[3] = {c, 0, s}, rest[3] = {0, 0, 0};
  EXPECT_EQ(LimitContactFriction(0.9, 0.7, 1, up, Y, rest, true, body, kNowhere, &J1, &J2), 0);
  EXPECT_NEAR(J1, 2 * double(body->GetGravityStep()) * s, 1e-12);
  EXPECT_EQ(LimitContactFriction(0.9, 0.7, 1, up, Y, rest, false, body, kNowhere, &J1, &J2), 0);
  EXPECT_EQ(J1, 0.0);
}

// A wheel: a spherical one of 1 slug (I = 0.3 about every axis) half a
// foot above its contact, on a body that is a point mass of 2 slugs, rolling
// at 1 foot per tick along d2 and drifting at 0.2 along d1. The wheel's
// share of the rolling response is r^2/I = 0.25/0.3.
class Wheels : public Physics {
 protected:
  void SetUp() override {
    Physics::SetUp();
    body = Root("Cart", At(0, 0, 0), PointMass(2).c_str());
    hub = Root("Hub", At(10, 0, 0));
    wheel = Part(hub, "Wheel", At(0, 0, 0), "(phyPounds 32.2 phySphereInertia 1 1 1)");
    wheel->body->MakeDynamic();
    wheel->body->Build();
  }
  void Spin(double w) {
    const double s[3] = {0, 0, w};
    wheel->body->SetAngularVelocity(s);
  }

  TestOwner* body = nullptr;
  TestOwner* hub = nullptr;
  TestOwner* wheel = nullptr;
  const double rWheel[3] = {0, 0, -0.5};
  const double rolling = 0.25 / (double(0.4f) * 0.75);
};

TEST_F(Wheels, TangentialSolveLocksBrakesAndRolls) {
  const double v[3] = {0.2, 1, 0};
  double J1, J2, x;
  struct Case {
    const char* what;
    double a, b, spin;
    double J1, J2, x;
  } cases[] = {
      // The brake holds more than the locked rolling impulse: locked.
      {"locked", 0, 5, 0, -0.4, -2, -2},
      // No brake and no drive: breaks loose at once and rolls.
      {"free", 0, 0, 0, -0.4, -1 / (0.5 + rolling), 0},
      // Turning forwards, the brake transmits +b.
      {"braking forwards", 0, 0.3, 0.5, -0.4, -(1 - 0.3 * rolling) / (0.5 + rolling), 0.3},
      // Turning backwards, -b.
      {"braking backwards", 0, 0.3, -0.5, -0.4, -(1 + 0.3 * rolling) / (0.5 + rolling), -0.3},
      // A drive a at rest with a weak brake: broke loose, x = b - a.
      {"driven", 0.5, 0.1, 0, -0.4, -(1 + 0.4 * rolling) / (0.5 + rolling), -0.4},
  };
  for (const Case& c : cases) {
    Spin(c.spin);
    EXPECT_EQ(SolveTireContact(c.a, c.b, 1, 0.8, 10, X, Y, v, false, body->body.get(), wheel->body.get(),
                               kNowhere, rWheel, &J1, &J2, &x),
              0)
        << c.what;
    EXPECT_NEAR(J1, c.J1, 1e-6) << c.what;
    EXPECT_NEAR(J2, c.J2, 1e-6) << c.what;
    EXPECT_NEAR(x, c.x, 1e-6) << c.what;
  }
  // Outside the cone the rolling wheel slides at the sliding friction.
  Spin(0.5);
  EXPECT_EQ(SolveTireContact(0, 0.3, 0.1, 0.05, 1, X, Y, v, false, body->body.get(), wheel->body.get(),
                             kNowhere, rWheel, &J1, &J2, &x),
            1);
  EXPECT_NEAR(std::hypot(J1, J2), 0.05, 1e-12);
}

TEST_F(Wheels, FullContactAgainstTheGroundAndAgainstABody) {
  const double v[3] = {0.2, 1, -0.5};
  double J[3], x;
  Spin(0.5);
  EXPECT_EQ(SolveTireSpin(0, 0.3, 0, 1, 0.8, X, Y, Z, v, body->body.get(), wheel->body.get(), kNowhere,
                          rWheel, J, &x),
            0);
  EXPECT_NEAR(J[0], -0.4, 1e-6);
  EXPECT_NEAR(J[1], -(1 - 0.3 * rolling) / (0.5 + rolling), 1e-6);
  EXPECT_NEAR(J[2], 1.0, 1e-6);
  EXPECT_EQ(x, 0.3);
  // Locked by a strong brake: the plain contact solve.
  Spin(0);
  EXPECT_EQ(SolveTireSpin(0, 5, 0, 5, 0.8, X, Y, Z, v, body->body.get(), wheel->body.get(), kNowhere,
                          rWheel, J, &x),
            0);
  EXPECT_NEAR(J[1], -2, 1e-9);
  EXPECT_NEAR(x, -2, 1e-9);
  // Against a second point mass of 2 slugs: its response joins every
  // direction and both wheel columns.
  TestOwner* other = Root("Other", At(0, 5, 0), PointMass(2).c_str());
  Spin(0.5);
  EXPECT_EQ(SolveTireSpinPair(0, 0.3, 0, 1, 0.8, X, Y, Z, v, body->body.get(), wheel->body.get(), kNowhere,
                              rWheel, other->body.get(), kNowhere, J, &x),
            0);
  EXPECT_NEAR(J[0], -0.2, 1e-6);
  EXPECT_NEAR(J[1], -(1 - 0.3 * rolling) / (1 + rolling), 1e-6);
  EXPECT_NEAR(J[2], 0.5, 1e-6);
  // Outside the cone: the normal impulse alone meets the normal condition.
  EXPECT_EQ(SolveTireSpin(0, 0.3, 0, 0.1, 0.05, X, Y, Z, v, body->body.get(), wheel->body.get(), kNowhere,
                          rWheel, J, &x),
            1);
  EXPECT_NEAR(J[2], 1.0, 1e-6);
  EXPECT_NEAR(std::hypot(J[0], J[1]), 0.05 * J[2], 1e-9);
}

// Degenerate systems give zero impulses, never infinite ones.
TEST_F(Physics, SingularSystemsGiveZeroImpulses) {
  TestOwner* still = Root("Still", At(0, 0, 0));  // mass 0 and no tensor
  TestOwner* point = Root("Point", At(0, 0, 0), PointMass(1).c_str());
  const double v[3] = {1, 2, -3};
  double J[3] = {7, 7, 7};
  EXPECT_EQ(SolveContact(0.5, 1, 1, X, Y, Z, v, still->body.get(), kNowhere, J), 0);
  for (double j : J) EXPECT_EQ(j, 0.0);
  // Two equal directions in the frame.
  J[0] = J[1] = J[2] = 7;
  EXPECT_EQ(SolveContact(0.5, 1, 1, X, X, Z, v, point->body.get(), kNowhere, J), 0);
  for (double j : J) EXPECT_EQ(j, 0.0);
  EXPECT_EQ(SolveContactPair(0, 1, 1, X, Y, Z, v, still->body.get(), kNowhere, still->body.get(), kNowhere, J), 0);
  for (double j : J) EXPECT_EQ(j, 0.0);
  double J1 = 7, J2 = 7, x = 7;
  EXPECT_EQ(LimitContactFriction(1, 1, 1, X, Y, v, true, still->body.get(), kNowhere, &J1, &J2), 0);
  EXPECT_EQ(J1, 0.0);
  EXPECT_EQ(J2, 0.0);
  EXPECT_EQ(SolveTireSpin(0, 0, 0, 1, 1, X, X, Z, v, point->body.get(), nullptr, kNowhere, kNowhere, J, &x), 0);
  for (double j : J) EXPECT_EQ(j, 0.0);
  EXPECT_EQ(x, 0.0);
}
