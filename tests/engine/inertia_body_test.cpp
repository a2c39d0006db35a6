// The rigid body over many ticks: free fall, damping, the caps, torque-free
// spin about each principal axis, spinning parts, the contact offset and
// the motion setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/inertia.h"
#include "foundation/tunables.h"
#include "inertia_fixture.h"
#include "tests/support/allocation_count.h"

using namespace rigid;

namespace {

const char* kBrick = "(phyPounds 32.2 phyBoxInertia 1 2 3)";  // Ixx > Iyy > Izz
const char* kBall = "(phyPounds 32.2 phySphereInertia 1 1 1)";

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Row i of a pose (the object's axis i in world axes) against a vector.
double AxisDot(const SmMatrix& m, int i, const double v[3]) {
  return (m.L[i][0] * v[0] + m.L[i][1] * v[1] + m.L[i][2] * v[2]) / Length(v);
}

void Undamped(TestOwner* o) {
  o->body->SetLinearDamping(1.0);
  o->body->SetAngularDamping(1.0);
}

}  // namespace

// Semi-implicit Euler: the gravity step goes into the velocity, then the
// new velocity moves the body, exactly.
TEST_F(Physics, FreeFallFollowsTheGravityStepExactly) {
  TestOwner* o = Root("Brick", At(0, 0, 1000), kBrick);
  Undamped(o);
  const double g = o->body->GetGravityStep();
  EXPECT_EQ(o->body->GetGravityStep(), float(32.2 / 400.0));
  double v = 0.0, z = 1000.0;
  for (int t = 0; t < 200; ++t) {
    Tick({o});
    v -= g;
    z += v;
    ASSERT_EQ(State(o).velocity[2], v) << t;
    ASSERT_EQ(Pose(o).t[2], z) << t;
    ASSERT_EQ(Pose(o).t[0], 0.0);
    ASSERT_EQ(State(o).worldCG[2], z);
  }
  // The default damping keeps 0.975 of the velocity per second.
  TestOwner* d = Root("Damped", At(0, 0, 0), kBrick);
  d->body->SetGravity(0);
  const double side[3] = {2, 0, 0};
  d->body->SetVelocity(side);
  for (int t = 0; t < 20; ++t) Tick({d});
  EXPECT_NEAR(State(d).velocity[0], 2 * 0.975, 1e-12);
}

// The gravity step is g/R^2 for any flight gravity and any rate.
TEST_F(Physics, GravityStepIsTheFlightGravityPerTickSquared) {
  struct Case {
    float g;
    int rate;
  } cases[] = {{32.2f, 20}, {16.1f, 20}, {64.4f, 20}, {32.2f, 50}, {5.3f, 30}};
  for (const Case& c : cases) {
    CInertia::SetWorldGravity(c.g);
    smSetFrameRate(c.rate);
    CInertia::StaticInit();
    CInertia body;
    const double R2 = double(c.rate) * c.rate;
    EXPECT_EQ(body.GetGravityStep(), float(double(c.g) / R2)) << c.g << " " << c.rate;
    EXPECT_DOUBLE_EQ(CInertia::s_g1, double(c.g) / R2);
    EXPECT_DOUBLE_EQ(CInertia::s_g3, 3 * double(c.g) / R2);
    EXPECT_DOUBLE_EQ(CInertia::s_knots100, 100 * 1.6878098599999998 / c.rate);
    body.SetGravity(-c.g);
    EXPECT_EQ(body.GetGravityStep(), float(double(c.g) / R2));
    // Damping per second, whatever the rate.
    body.SetLinearDamping(0.5);
    EXPECT_NEAR(std::pow(body.GetLinearDamping(), c.rate), 0.5, 1e-12);
  }
  CInertia::StaticTerm();
  EXPECT_EQ(CInertia::GetWorldGravity(), 32.2f);
  smSetFrameRate(20);
}

TEST_F(Physics, ForceChangesVelocityByAtMostTheCapPerTick) {
  TestOwner* o = Root("Brick", At(0, 0, 0), kBrick);
  Undamped(o);
  o->body->SetGravity(0);
  const double f[3] = {300, 400, 0};  // 500 per tick on one slug
  o->body->ApplyForce(f);
  Tick({o});
  EXPECT_NEAR(State(o).velocity[0], 8.05 * 0.6, 1e-12);
  EXPECT_NEAR(State(o).velocity[1], 8.05 * 0.8, 1e-12);
  // Forces act once: the next tick keeps the velocity.
  Tick({o});
  EXPECT_NEAR(Length(State(o).velocity), 8.05, 1e-12);
  const double small[3] = {0, 0, 1.5};
  o->body->ApplyForce(small);
  o->body->SetGravity(32.2);
  Tick({o});
  EXPECT_NEAR(State(o).velocity[2], 1.5 - o->body->GetGravityStep(), 1e-7);
}

// The spin cap is 6 pi radians per tick: 10 radians per tick stays, ten
// turns per tick come down to the cap with the angular momentum scaled
// alike.
TEST_F(Physics, SpinAboveThreeTurnsPerTickIsCapped) {
  struct Case {
    double spin, want;
  } cases[] = {{10.0, 10.0}, {20 * M_PI, 18.849555921540002}, {-30.0, -18.849555921540002}};
  for (const Case& c : cases) {
    TestOwner* o = Root("Ball", At(0, 0, 0), kBall);
    Undamped(o);
    o->body->SetGravity(0);
    o->body->Build();
    const double w[3] = {0, 0, c.spin};
    o->body->SetAngularVelocity(w);
    const double L0 = State(o).angularMomentum[2];
    Tick({o});
    EXPECT_NEAR(State(o).angularVelocity[2], c.want, 1e-5 * std::fabs(c.want)) << c.spin;
    EXPECT_NEAR(State(o).angularMomentum[2], L0 * c.want / c.spin, 1e-6 * std::fabs(L0)) << c.spin;
    EXPECT_NEAR(State(o).angularVelocity[0], 0.0, 1e-9);
  }
}

// A damping torque -c w reported with its answer to the rate: a damping of
// k = c / I per tick up to 1 is one explicit step, w (1 - k); a stiffer one
// is split into the fewest sub-steps that keep each at most 1, so the rate
// decays as (1 - k/n)^n and is never turned over. A ball at rest pulled by
// a restoring torque -S a (S per radian of turn) is split likewise.
TEST_F(Physics, AStiffDampingIsSplitIntoSubstepsAndNeverTurnsTheRateOver) {
  struct Case {
    double k;
    int substeps;
  } cases[] = {{0.5, 1}, {1.0, 1}, {1.5, 2}, {2.5, 3}, {6.0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    TestOwner* o = Root("Ball", At(0, 0, 0), kBall);
    Undamped(o);
    o->body->SetGravity(0);
    o->body->Build();
    const double w0 = 0.2;
    const double w[3] = {w0, 0, 0};
    o->body->SetAngularVelocity(w);
    const double I = State(o).composite.tensor[0][0];
    const double cI = c.k * I;
    const double torque[3] = {-cI * w0, 0, 0};
    o->body->ApplyTorque(torque);
    const double m[3] = {1, 0, 0}, none[3] = {0, 0, 0};
    o->body->AddTurnResponse(m, none, cI);
    Tick({o});
    const double want = w0 * std::pow(1 - c.k / c.substeps, c.substeps);
    EXPECT_NEAR(State(o).angularVelocity[0], want, 1e-7);  // tensors in single precision
    EXPECT_GE(State(o).angularVelocity[0], -1e-7);
    // The tick's reports are spent.
    EXPECT_EQ(State(o).rateDamping[0][0], 0.0);
  }
  // The restoring torque: at rest, a torque of 0.01 against S = 3.5 I per
  // radian takes two sub-steps; the second feels the turn of the first,
  // 0.5 x 0.005 / I.
  TestOwner* o = Root("Ball", At(0, 0, 0), kBall);
  Undamped(o);
  o->body->SetGravity(0);
  o->body->Build();
  const double I = State(o).composite.tensor[0][0];
  const double t[3] = {0.01, 0, 0}, m[3] = {1, 0, 0}, u[3] = {3.5 / 1e-6, 0, 0};
  o->body->ApplyTorque(t);
  o->body->AddTurnResponse(m, u, 1e-6 * I);  // D = 1e-6 I, S = 3.5 I
  Tick({o});
  const double L = 0.5 * 0.01 + 0.5 * (0.01 - 1e-6 * 0.005 - 3.5 * I * (0.5 * 0.005 / I));
  EXPECT_NEAR(State(o).angularMomentum[0], L, 1e-5 * L);
}

// Torque free about the largest and the smallest principal axis, the body
// in a general pose: the angular momentum is kept exactly, and the rate and
// the axis to a small tolerance, over 10^4 ticks. The integration turns the
// body by the rate at the end of each tick, which loses a little rotational
// energy: a spin about the largest axis holds even against a wobble, one
// about the smallest holds at moderate rates (0.6 radians per second here).
TEST_F(Physics, SpinAboutTheLargestOrSmallestAxisIsKept) {
  struct Case {
    int axis;
    double rate, wobble;
  } cases[] = {{0, 0.3, 0.0}, {0, 0.3, 0.002}, {0, 0.03, 0.0}, {2, 0.03, 0.0}};
  for (const Case& c : cases) {
    SmMatrix m;
    const double turn[3] = {1, 2, 3};
    smRotAxis(40, turn, &m);
    m.kind = SM_MATRIX_GENERAL;
    TestOwner* o = Root("Brick", m, kBrick);
    Undamped(o);
    o->body->SetGravity(0);
    o->body->Build();
    double w[3] = {c.wobble, c.wobble, c.wobble};
    w[c.axis] = c.rate;
    o->body->SetAngularVelocityBody(w);
    double L0[3];
    for (int j = 0; j < 3; ++j) L0[j] = State(o).angularMomentum[j];
    const double rate0 = Length(State(o).angularVelocity);
    double worst = 0.0, axisWorst = 1.0;
    for (int t = 0; t < 10000; ++t) {
      Tick({o});
      for (int j = 0; j < 3; ++j) ASSERT_EQ(State(o).angularMomentum[j], L0[j]);
      worst = std::max(worst, std::fabs(Length(State(o).angularVelocity) - rate0) / rate0);
      axisWorst = std::min(axisWorst, AxisDot(Pose(o), c.axis, L0));
    }
    EXPECT_LT(worst, 1e-3) << "axis " << c.axis << " rate " << c.rate;
    EXPECT_GT(axisWorst, 0.9999) << "axis " << c.axis << " rate " << c.rate;
  }
}

// About the intermediate axis the body tumbles: its own y axis turns over
// against the angular momentum, which stays, and nothing blows up.
TEST_F(Physics, SpinAboutTheIntermediateAxisTumbles) {
  TestOwner* o = Root("Brick", At(0, 0, 0), kBrick);
  Undamped(o);
  o->body->SetGravity(0);
  o->body->Build();
  const double w[3] = {0.0001, 0.02, 0.0001};
  o->body->SetAngularVelocityBody(w);
  double L0[3];
  for (int j = 0; j < 3; ++j) L0[j] = State(o).angularMomentum[j];
  int flips = 0;
  bool alongL = true;
  double fastest = 0.0;
  for (int t = 0; t < 10000; ++t) {
    Tick({o});
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(State(o).angularMomentum[j], L0[j]);
      ASSERT_TRUE(std::isfinite(State(o).angularVelocity[j]));
      ASSERT_TRUE(std::isfinite(Pose(o).t[j]));
    }
    fastest = std::max(fastest, Length(State(o).angularVelocity));
    const double c = AxisDot(Pose(o), 1, L0);
    if (alongL && c < -0.9) {
      alongL = false;
      ++flips;
    } else if (!alongL && c > 0.9) {
      alongL = true;
      ++flips;
    }
  }
  EXPECT_GE(flips, 1);
  // The rate stays within what the angular momentum allows about the
  // smallest axis.
  EXPECT_LT(fastest, Length(L0) / (5 * double(1.0f / 12.0f)) * 1.0001);
}

// A turn of a tick is about the centre of gravity: the world centre of
// gravity moves only with the velocity.
TEST_F(Physics, BodiesTurnAboutTheirCentreOfGravity) {
  TestOwner* o = Root("Offset", At(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1 phyCG 2 0 0)");
  Undamped(o);
  o->body->SetGravity(0);
  o->body->Build();
  const double w[3] = {0, 0, 0.25};
  const double v[3] = {0, 0.5, 0};
  o->body->SetAngularVelocity(w);
  o->body->SetVelocity(v);
  for (int t = 1; t <= 40; ++t) {
    Tick({o});
    EXPECT_NEAR(State(o).worldCG[0], 2.0, 1e-5) << t;
    EXPECT_NEAR(State(o).worldCG[1], 0.5 * t, 1e-5) << t;
  }
  // The origin went round the centre of gravity: 40 x 0.25 = 10 radians.
  EXPECT_NEAR(Pose(o).t[0], 2.0 - 2.0 * std::cos(10.0), 1e-3);
  EXPECT_NEAR(Pose(o).t[1], 20.0 - 2.0 * std::sin(10.0), 1e-3);
}

TEST_F(Physics, AngularVelocityInBodyAxesRoundTrips) {
  SmMatrix m;
  const double axis[3] = {1, 2, 3};
  smRotAxis(40, axis, &m);
  m.t[2] = 5;
  m.kind = SM_MATRIX_GENERAL;
  TestOwner* o = Root("Turned", m, kBrick);
  o->body->Build();
  const double w[3] = {0.1, -0.2, 0.3};
  o->body->SetAngularVelocityBody(w);
  double back[3];
  ASSERT_TRUE(o->body->GetAngularVelocity(back));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[j], w[j], 1e-7);
  // Stored in world axes: the body's own x axis turning rate.
  const double* ww = State(o).angularVelocity;
  EXPECT_NEAR(ww[0] * m.L[0][0] + ww[1] * m.L[0][1] + ww[2] * m.L[0][2], 0.1, 1e-7);
}

TEST_F(Physics, ImpulsesChangeMomentumAtOnce) {
  TestOwner* o = Root("Brick", At(3, 0, 0), "(phyPounds 64.4 phyBoxInertia 1 2 3 phyCG 0 1 0)");
  // Through the centre of gravity: only the velocity, by j/m.
  const double j[3] = {1, 2, 3}, cg[3] = {3, 1, 0};
  EXPECT_FALSE(o->body->ApplyImpulseAtPoint(j, cg));
  EXPECT_NEAR(State(o).velocity[0], 0.5, 1e-12);
  EXPECT_NEAR(State(o).velocity[2], 1.5, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(State(o).angularMomentum[k], 0.0);
  // Off the centre: angular momentum r x j, and against it reverses.
  const double up[3] = {0, 0, 1}, right[3] = {4, 1, 0};
  EXPECT_FALSE(o->body->ApplyImpulseAtPoint(up, right));
  EXPECT_NEAR(State(o).angularMomentum[1], -1.0, 1e-12);
  const double down[3] = {0, 0, -2};
  EXPECT_TRUE(o->body->ApplyImpulseAtPoint(down, right));
  EXPECT_NEAR(State(o).angularMomentum[1], 1.0, 1e-12);
  // Angular velocity from momentum: Iyy = 2 (1 + 9)/12.
  EXPECT_NEAR(State(o).angularVelocity[1], 1.0 / (2 * 10 * double(1.0f / 12.0f)), 1e-6);
  const double h[3] = {0, -1, 0}, none[3] = {0, 0, 0};
  EXPECT_FALSE(o->body->ApplyImpulse(none, h));
  EXPECT_NEAR(State(o).angularVelocity[1], 0.0, 1e-9);
  // Point velocity: v + w x (p - cg).
  const double spin[3] = {0, 0, 1};
  o->body->SetAngularVelocity(spin);
  double pv[3];
  const double p[3] = {4, 1, 0};
  o->body->GetPointVelocity(p, pv);
  EXPECT_NEAR(pv[0], 0.5 - 0.0, 1e-9);
  EXPECT_NEAR(pv[1], 1.0 + 1.0, 1e-9);
}

TEST_F(Physics, ForcesAtPointsAddTorqueAboutTheCentreOfGravity) {
  TestOwner* o = Root("Brick", At(0, 0, 0), kBrick);
  Undamped(o);
  o->body->SetGravity(0);
  o->body->Build();
  const double f[3] = {0, 0.1, 0}, p[3] = {1, 0, 0};
  o->body->ApplyForceAtPoint(f, p);
  EXPECT_NEAR(State(o).torqueSum[2], 0.1, 1e-12);
  EXPECT_NEAR(State(o).forceSum[1], 0.1, 1e-12);
  Tick({o});
  EXPECT_NEAR(State(o).angularMomentum[2], 0.1, 1e-12);
  EXPECT_NEAR(State(o).velocity[1], 0.1, 1e-12);
  EXPECT_EQ(State(o).torqueSum[2], 0.0);
  const double t[3] = {0.2, 0, 0};
  o->body->ApplyTorque(t);
  o->body->ClearForces();
  Tick({o});
  EXPECT_NEAR(State(o).angularMomentum[0], 0.0, 1e-12);
}

// A merged wheel spins about its own z axis alone and turns its degree of
// freedom by a position of 1 per full turn.
TEST_F(Physics, MergedWheelSpinsItsDegreeOfFreedom) {
  TestOwner* cart = Root("Cart", At(0, 0, 10), kBrick);
  TestOwner* wheel = Part(cart, "Wheel", At(1, 0, 0), "(phyPounds 3.22 phyCylZInertia 1 1 0.2)");
  wheel->hasDOF = true;
  wheel->body->MakeDynamic();
  EXPECT_EQ(wheel->activations, 1);
  wheel->body->SetAngularDamping(1.0);
  wheel->body->Build();
  const double w[3] = {0.2, 0.1, 0.5};
  wheel->body->SetAngularVelocity(w);
  uint8_t post = 42, keep = 42;
  wheel->body->GetUpdateRequests(&post, &keep);
  EXPECT_EQ(post, 1);
  EXPECT_EQ(keep, 1);
  for (int t = 1; t <= 10; ++t) {
    Tick({cart, wheel});
    double own[3];
    ASSERT_TRUE(wheel->body->GetAngularVelocity(own));
    EXPECT_EQ(own[0], 0.0);
    EXPECT_EQ(own[1], 0.0);
    EXPECT_NEAR(own[2], 0.5, 1e-9);
    EXPECT_NEAR(wheel->dof, t * 0.5 / (2 * M_PI), 1e-5);
  }
  // Spin velocity at the rim: w x r in the wheel's axes.
  const double rim[3] = {1.5, 0, Pose(cart).t[2]};
  double v[3] = {0, 0, 0};
  EXPECT_TRUE(wheel->body->AddSpinVelocity(rim, v));
  EXPECT_NEAR(v[1], 0.5 * 0.5, 1e-6);
  // A frozen cart stops the spin integration; the degree of freedom goes
  // on with the stored spin.
  cart->body->SetFrozen(true);
  const double drive[3] = {0, 0, 5};
  wheel->body->ApplyTorque(drive);
  const float before = wheel->dof;
  const double z = Pose(cart).t[2];
  Tick({cart, wheel});
  EXPECT_EQ(Pose(cart).t[2], z);
  EXPECT_NEAR(wheel->dof - before, 0.5 / (2 * M_PI), 1e-5);
  // A wheel stopped and reset.
  wheel->body->ResetMotion();
  EXPECT_EQ(wheel->dofResets, 1);
}

// A part that leaves the assembly carries on with the root's motion at the
// place where it was.
TEST_F(Physics, SplitPartTakesOverThePointVelocity) {
  TestOwner* plane = Root("Plane", At(0, 0, 0), kBrick);
  TestOwner* wing = Part(plane, "Wing", At(0, 2, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  plane->body->Build();
  const double cgY = State(plane).worldCG[1];
  EXPECT_NEAR(cgY, 1.0, 1e-6);
  const double v[3] = {1, 0, 0}, w[3] = {0, 0, 0.1};
  plane->body->SetVelocity(v);
  plane->body->SetAngularVelocity(w);
  wing->body->SplitFromParent();
  EXPECT_FALSE(wing->body->IsMerged());
  double wv[3];
  wing->body->GetVelocity(wv);
  // v + w x (origin - cg) = (1, 0, 0) + (0, 0, 0.1) x (0, 1, 0).
  EXPECT_NEAR(wv[0], 1.0 - 0.1 * (2 - cgY), 1e-6);
  EXPECT_NEAR(wv[1], 0.0, 1e-9);
  double ww[3];
  ASSERT_TRUE(wing->body->GetAngularVelocity(ww));
  EXPECT_NEAR(ww[2], 0.1, 1e-7);
  EXPECT_NE(plane->body->GetFlags() & CInertia::kDirty, 0u);
  EXPECT_NE(wing->body->GetFlags() & CInertia::kDirty, 0u);
}

TEST_F(Physics, ContactOffsetFollowsTheDeepestContactWithinItsRange) {
  TestOwner* o = Root("Box", At(0, 0, 0), kBrick);
  EXPECT_EQ(o->body->GetContactOffset(), -0.005f);
  o->body->ReportContactDepth(0.1f);
  o->body->ReportContactDepth(0.2f);
  o->body->ReportContactDepth(0.15f);
  Tick({o});
  EXPECT_FLOAT_EQ(o->body->GetContactOffset(), -0.005f + (-0.25f + 0.005f) * 0.01f);
  EXPECT_EQ(o->body->GetDeepestContact(), -1000000.0f);
  // No contact: the offset stays.
  const float kept = o->body->GetContactOffset();
  Tick({o});
  EXPECT_EQ(o->body->GetContactOffset(), kept);
  for (int t = 0; t < 2000; ++t) {
    o->body->ReportContactDepth(500.0f);
    Tick({o});
  }
  EXPECT_EQ(o->body->GetContactOffset(), -1.0f);
  for (int t = 0; t < 2000; ++t) {
    o->body->ReportContactDepth(-40.0f);
    Tick({o});
  }
  EXPECT_EQ(o->body->GetContactOffset(), 0.0f);
}

TEST_F(Physics, SpeedKeysSetTheVelocityAlongTheForwardAxis) {
  SmMatrix m;
  smRotZ(90, &m);  // forward is world -x
  TestOwner* o = Root("Plane", m, "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  struct Case {
    const char* props;
    double speed;
  } cases[] = {
      {"(phyFPS 3)", 3.0},
      {"(phyMPH 60)", 60 * 1.4666666666666666 / 20},
      {"(phyKnots 50)", 50 * 1.6878098599999998 / 20},
      {"(phyKnots 50 60)", 0.0},  // not a single number: ignored
  };
  for (const Case& c : cases) {
    o->body->StopTranslation();
    Read(o, c.props);
    double v[3];
    o->body->GetVelocity(v);
    EXPECT_NEAR(v[0], -c.speed, 1e-6) << c.props;
    EXPECT_NEAR(v[1], 0.0, 1e-6) << c.props;
  }
  o->body->SetForwardSpeedMPH(30);
  double v[3];
  o->body->GetVelocity(v);
  EXPECT_NEAR(v[0], -30 * 1.4666666666666666 / 20, 1e-6);
  // The CG delta moves the centre of gravity at the next rebuild.
  Read(o, "(phyCGDelta 0 0 -0.5)");
  o->body->Build();
  EXPECT_NEAR(State(o).composite.cg[2], -0.5, 1e-7);
  EXPECT_NEAR(o->body->GetCGDelta()[2], -0.5f, 1e-7);
}

TEST_F(Physics, FrozenBodiesAndSwitchedOffPhysicsDoNotMove) {
  TestOwner* o = Root("Box", At(0, 0, 50), kBrick);
  o->body->SetFrozen(true);
  Tick({o});
  EXPECT_EQ(Pose(o).t[2], 50.0);
  o->body->SetFrozen(false);
  CSmPropNode* node = CGenericData::FindOrAdd(SM_StrToID("doinertia"), 1.0f);
  node->SetValue(SM_PROP_FLOAT, SmPropValue::Float(0.0f));
  Tick({o});
  EXPECT_EQ(Pose(o).t[2], 50.0);
  node->SetValue(SM_PROP_FLOAT, SmPropValue::Float(1.0f));
  Tick({o});
  EXPECT_LT(Pose(o).t[2], 50.0);
}

TEST_F(Physics, IntegrationAllocatesNothingPerTick) {
#if !VTEST_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted only without the address sanitizer";
#else
  TestOwner* cart = Root("Cart", At(0, 0, 10), kBrick);
  TestOwner* wheel = Part(cart, "Wheel", At(1, 0, 0), "(phyPounds 3.22 phyCylZInertia 1 1 0.2)");
  wheel->hasDOF = true;
  wheel->body->MakeDynamic();
  const double w[3] = {0.1, 0.2, 0.3};
  cart->body->SetAngularVelocity(w);
  Tick({cart, wheel});  // first tick: rebuilds and the kind change
  long during = 0;
  for (int t = 0; t < 100; ++t) {
    smBeginFrame();
    const double f[3] = {0, 0.1, 0.2}, p[3] = {1, 1, 10};
    const long before = vtest::g_allocations.load();
    cart->body->ApplyForceAtPoint(f, p);
    wheel->body->ApplyTorque(f);
    cart->body->Integrate();
    wheel->body->Integrate();
    during += vtest::g_allocations.load() - before;
    smEndFrame();
  }
  EXPECT_EQ(during, 0);
#endif
}

TEST(InertiaClass, IsMadeByItsRegisteredName) {
  // A flight run earlier in this binary took the class map down with its
  // platform object; registration comes back with it.
  CPersistInfo::RestoreClassMap();
  // The dampings per tick are made for the rate at construction: 20 here,
  // whatever a flight before left.
  smSetFrameRate(20);
  std::unique_ptr<CPersistObject> made(CPersistInfo::CreateInstanceOf("CInertia"));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(&CInertia::s_persistInfo));
  EXPECT_TRUE(made->IsKindOf(&CCommandProcessor::s_persistInfo));
  auto* body = static_cast<CInertia*>(made.get());
  EXPECT_EQ(body->GetFlags(), uint32_t(CInertia::kDirty));
  EXPECT_NE(body->GetState(), nullptr);
  EXPECT_NEAR(std::pow(body->GetAngularDamping(), 20), 0.9, 1e-12);
  EXPECT_NEAR(std::pow(body->GetLinearDamping(), 20), 0.975, 1e-12);
  EXPECT_EQ(body->GetDeepestContact(), -1000000.0f);
}
