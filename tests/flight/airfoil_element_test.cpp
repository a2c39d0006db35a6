// Airfoil elements: the section cache, the table reading, the coefficient
// lookup and the forces, in a wind tunnel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flight_test_fixture.h"

namespace flighttest {
namespace {

class ElementTest : public AirfoilWorld {
 protected:
  void SetUp() override {
    AirfoilWorld::SetUp();
    WriteMedia("airfoils/Tunnel.mpf", FixtureFile("Tunnelfoil"));
    WriteMedia("airfoils/Plain.mpf", FixtureFile("Plain", false));
  }

  // The section's table as the element reads it, without noise.
  static std::array<double, 6> TableAt(int section, int table, double a) {
    std::array<double, 6> out{};
    airfoil_sections::Read(airfoil_sections::Get(section)->tables[table], a, out.data(), false);
    return out;
  }
};

// One element held at every whole degree, the airflow V feet per tick from
// ahead at that angle of attack: lift and drag are 1/2 rho V^2 S times the
// table's coefficients (induced drag from the aspect ratio added), in the
// directions across and along the flow, and the stall margin is measured
// from the stall angles the table puts.
TEST_F(ElementTest, WindTunnelGivesTheTableAtEveryDegree) {
  BodyOwner* tunnel = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* foil = AirfoilBelow(tunnel,
                             "(obAirfoil (airSection 'Tunnelfoil airArea 2.5 airChord 0.75 airAR 8 airK 0.9))");
  ASSERT_EQ(foil->GetElementCount(), 1);
  CAirfoilElement* e = foil->GetElement(0);
  const int section = e->m_section;
  ASSERT_GE(section, 0);
  const AirfoilSection* s = airfoil_sections::Get(section);
  const double rho = 0.0023769, V = 3.0;
  const double qS = 0.5 * rho * V * V * 2.5;
  const SmMatrix* m = smResolve(tunnel->handle)->GetMatrix();
  for (int deg = -180; deg <= 180; ++deg) {
    SCOPED_TRACE(deg);
    const double r = deg * M_PI / 180;
    // The body moves so that the air meets the element at the angle.
    const double v[3] = {0, V * std::cos(r), -V * std::sin(r)};
    tunnel->body->ClearForces();
    tunnel->body->SetVelocity(v);
    const double margin = e->ComputeForces(rho, m, foil);
    const double* f = tunnel->body->GetState()->forceSum;
    const double a = std::atan2(-v[2], v[1]) * 180 / M_PI;
    const auto c = TableAt(section, AirfoilSection::kNeutral, a);
    const double sign = v[1] < 0 ? -1 : 1;
    const double cl = sign * c[0];
    const double cd = c[1] + cl * cl / (8 * double(0.9f) * 3.14159265359);
    // Lift across the flow (the flow turned 90 degrees up), drag along it.
    const double lift = (f[1] * -v[2] + f[2] * v[1]) / V;
    const double drag = -(f[1] * v[1] + f[2] * v[2]) / V;
    EXPECT_NEAR(lift, qS * cl, 1e-12);
    EXPECT_NEAR(drag, qS * cd, 1e-12);
    EXPECT_EQ(f[0], 0.0);
    // The moment about the span, nose up positive for a positive moment.
    EXPECT_NEAR(tunnel->body->GetState()->torqueSum[0], -(0.75 * qS * c[2]), 1e-12);
    const double expected = a > 0 ? s->PositiveStall(0) - a : a - s->NegativeStall(0);
    EXPECT_NEAR(margin, expected, 1e-9);
  }
  // The stall is where the table puts its peak: 12 degrees, sampled on the
  // table's 1.40625-degree rows.
  EXPECT_GE(s->PositiveStall(0), 11.25);
  EXPECT_LE(s->PositiveStall(0), 12.75);
  EXPECT_LE(s->NegativeStall(0), -11.25);
  EXPECT_GE(s->NegativeStall(0), -12.75);
  const double stall = s->PositiveStall(0);
  EXPECT_GT(TableAt(section, 0, stall)[0], TableAt(section, 0, stall + 0.25)[0]);
  EXPECT_LE(TableAt(section, 0, stall - 0.25)[0], TableAt(section, 0, stall)[0]);
  // Lift per degree below the stall is the table's slope.
  EXPECT_NEAR((TableAt(section, 0, 5)[0] - TableAt(section, 0, -5)[0]) / 10, 0.1, 0.002);
}

TEST_F(ElementTest, StallSearchLimits) {
  auto rising = [](double a) { return std::array<double, 6>{0.1 * std::sin(a * M_PI / 180) * 57.3, 0.05, 0, 0, 0, 0}; };
  auto falling = [](double a) { return std::array<double, 6>{-0.1 * std::sin(a * M_PI / 180) * 57.3, 0.05, 0, 0, 0, 0}; };
  WriteMedia("airfoils/Rising.mpf", "Morvane Property File\n" + TableBlock("Rising", rising));
  WriteMedia("airfoils/Falling.mpf", "Morvane Property File\n" + TableBlock("Falling", falling));
  const AirfoilSection* r = airfoil_sections::Get(CAirfoilElement::LoadSection(SM_StrToID("Rising")));
  const AirfoilSection* f = airfoil_sections::Get(CAirfoilElement::LoadSection(SM_StrToID("Falling")));
  ASSERT_TRUE(r && f);
  // Lift still rising at +-20 degrees: the search ends at its limits.
  EXPECT_FLOAT_EQ(r->PositiveStall(0), 19.75f);
  EXPECT_FLOAT_EQ(r->NegativeStall(0), -19.75f);
  // Lift falling from 0 degrees on: both stall angles are 0.
  EXPECT_FLOAT_EQ(f->PositiveStall(0), 0.0f);
  EXPECT_FLOAT_EQ(f->NegativeStall(0), 0.0f);
}

TEST_F(ElementTest, SectionNamesAndTheCache) {
  WriteMedia("airfoils/foilTest.mpf", FixtureFile("foilTest", false));
  testing::internal::CaptureStderr();
  const int a = CAirfoilElement::LoadSection(SM_StrToID("Tunnelfoil"));
  const int b = CAirfoilElement::LoadSection(SM_StrToID("foilTest"));
  const int again = CAirfoilElement::LoadSection(SM_StrToID("Tunnelfoil"));
  const int missing = CAirfoilElement::LoadSection(SM_StrToID("NoSuch"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(missing, 2);
  EXPECT_EQ(airfoil_sections::Count(), 3);
  // The file is named without the trailing "foil"; the tables keep it.
  for (int t = 0; t < 3; ++t) EXPECT_NE(airfoil_sections::Get(a)->tables[t], nullptr);
  EXPECT_NE(airfoil_sections::Get(b)->tables[0], nullptr);
  EXPECT_EQ(airfoil_sections::Get(b)->tables[1], nullptr);
  EXPECT_NE(log.find("preloading: airfoils/Tunnel.mpf"), std::string::npos) << log;
  EXPECT_NE(log.find("NULL table name 'foilTestdn'! - make sure this only happens with airfoils with no control "
                     "surfaces"),
            std::string::npos)
      << log;
  // A section without tables gives no force and a margin of 0.
  CAirfoilElement e;
  e.m_section = missing;
  CAirfoilElement::Coefficients c;
  const double v[3] = {0, 2, -0.1};
  EXPECT_EQ(e.LookupCoefficients(v, 0, 0, &c), 0);
  EXPECT_EQ(c.lift, 0);
  CAirfoilElement::FreeStatics();
  EXPECT_EQ(airfoil_sections::Count(), 0);
}

// Binary angles: -0.25 degrees is -45 units, row 255 with the fraction
// 211/256 towards row 256 (which repeats row 0).
TEST_F(ElementTest, BinaryAngleReading) {
  const int id = CAirfoilElement::LoadSection(SM_StrToID("Tunnelfoil"));
  const CDataTable* t = airfoil_sections::Get(id)->tables[0];
  double out[6];
  airfoil_sections::Read(t, -0.25, out, false);
  const double lo = t->GetValue(255, 0), hi = t->GetValue(256, 0);
  EXPECT_DOUBLE_EQ(out[0], lo + 211 * 0.00390625 * (hi - lo));
  EXPECT_EQ(t->GetValue(256, 0), t->GetValue(0, 0));
  airfoil_sections::Read(t, 360 + 45, out, false);
  double same[6];
  airfoil_sections::Read(t, 45, same, false);
  EXPECT_NEAR(out[0], same[0], 1e-6);
}

TEST_F(ElementTest, NoiseDrawsNormalsClampedAndPaired) {
  auto noisy = [](double) { return std::array<double, 6>{0.5, 0.1, 0.0, 0.2, 0.0, 0.0}; };
  WriteMedia("airfoils/Noisy.mpf", "Morvane Property File\n" + TableBlock("Noisy", noisy));
  const int id = CAirfoilElement::LoadSection(SM_StrToID("Noisy"));
  const CDataTable* t = airfoil_sections::Get(id)->tables[0];
  airfoil_sections::ResetNormal();
  smSeedRandom(7);
  double sum = 0;
  bool varied = false;
  for (int i = 0; i < 2000; ++i) {
    double out[6];
    airfoil_sections::Read(t, 3, out, true);
    EXPECT_GE(out[0], 0.3 - 1e-6);
    EXPECT_LE(out[0], 0.7 + 1e-6);
    EXPECT_NEAR(out[1], 0.1, 1e-6);
    if (std::fabs(out[0] - 0.5) > 1e-3) varied = true;
    sum += out[0];
  }
  EXPECT_TRUE(varied);
  EXPECT_NEAR(sum / 2000, 0.5, 0.01);
  // The polar method hands out v k, then the u k it kept.
  airfoil_sections::ResetNormal();
  smSeedRandom(3);
  const int r1 = smRandom16(), r2 = smRandom16();
  const float u = static_cast<float>(r1 * (1.0 / 32768)) - 1.0f, v = static_cast<float>(r2 * (1.0 / 32768)) - 1.0f;
  const float s = u * u + v * v;
  smSeedRandom(3);
  if (s < 1 && s != 0) {
    const double k = std::sqrt(-2.0 * std::log(s) / s);
    EXPECT_DOUBLE_EQ(airfoil_sections::Normal(), v * k);
    EXPECT_DOUBLE_EQ(airfoil_sections::Normal(), u * k);
  }
}

// Deflection: rate, scales, blending of the deflected tables, the shift of
// a wing's control surface, a missing deflected table.
TEST_F(ElementTest, DeflectionMovesAtItsRateAndBlendsTables) {
  BodyOwner* owner = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* foil = AirfoilBelow(owner,
                             "(obAirfoil (airSection 'Tunnelfoil airArea 1 airControl)"
                             " obAirfoil (airSection 'Tunnelfoil airArea 1 airControl airRuntime 0))");
  const double v[3] = {0, 2, 0};
  owner->body->SetVelocity(v);
  foil->SetControl(1.0f);
  CAirfoilElement* slow = foil->GetElement(0);
  CAirfoilElement* fast = foil->GetElement(1);
  int ticks = 0;
  while (slow->m_deflection < 1.0f && ticks < 100) {
    uint8_t post = 42, stay = 42;
    foil->Update(&post, &stay);
    ++ticks;
  }
  EXPECT_EQ(ticks, int(std::ceil((1.0 - 0.0001) * smGetFrameRate() * 0.4 - 1e-6)));
  EXPECT_EQ(fast->m_deflection, 1.0f);

  const int section = slow->m_section;
  const AirfoilSection* s = airfoil_sections::Get(section);
  CAirfoilElement::Coefficients c;
  const double flow[3] = {0, 2, -2 * std::tan(4 * M_PI / 180)};  // 4 degrees
  // A flap with airMax 0.5 and a full command blends half-way to "dn".
  CAirfoilElement flap;
  flap.ProcessProperties(Props("(airSection 'Tunnelfoil airFlap airMax 0.5)").get());
  EXPECT_EQ(flap.m_negativeScale, 0.5f);
  EXPECT_EQ(flap.m_positiveScale, 0.5f);
  const double margin = flap.LookupCoefficients(flow, 0.5, 0, &c);
  const auto n = TableAt(section, 0, 4), d = TableAt(section, 1, 4);
  EXPECT_NEAR(c.lift, n[0] + 0.5 * (d[0] - n[0]), 1e-9);
  EXPECT_NEAR(c.liftIncrement, 0.5 * (d[0] - n[0]), 1e-9);
  EXPECT_NEAR(margin, s->PositiveStall(0) + 0.5 * (s->PositiveStall(1) - s->PositiveStall(0)) - 4, 1e-5);
  // Deflected up: the up table and the negative stall angles.
  CAirfoilElement::Coefficients up;
  flap.LookupCoefficients(flow, -1, 0, &up);
  EXPECT_NEAR(up.lift, TableAt(section, 2, 4)[0], 1e-9);
  // A wing's control surface reads the down table shifted by half the stall
  // change at full deflection.
  CAirfoilElement wing;
  wing.ProcessProperties(Props("(airSection 'Tunnelfoil airWing airControl)").get());
  wing.LookupCoefficients(flow, 1, 0, &c);
  const double shifted = 4 + 0.5 * (s->PositiveStall(1) - s->PositiveStall(0));
  EXPECT_NEAR(c.lift, TableAt(section, 1, shifted)[0], 1e-6);
  // A section without deflected tables stays on its neutral table.
  CAirfoilElement plain;
  plain.ProcessProperties(Props("(airSection 'Plain airControl)").get());
  plain.LookupCoefficients(flow, 1, 0, &c);
  EXPECT_NEAR(c.lift, TableAt(plain.m_section, 0, 4)[0], 1e-9);
  EXPECT_EQ(c.liftIncrement, 0);
}

TEST_F(ElementTest, PropertiesTakeOnlyTheNumbersGiven) {
  CAirfoilElement e;
  e.ProcessProperties(Props("(airPt 1 2 airScale 0.5 airCdiScale 0.25 airAdvantage 4 airInc 2"
                            " airWash (source 'prop scale 0.7) airSlat airBrake airK wrong airAR 7)")
                          .get());
  EXPECT_EQ(e.m_point[0], 1);
  EXPECT_EQ(e.m_point[1], 2);
  EXPECT_EQ(e.m_point[2], 0);
  EXPECT_EQ(e.m_liftScale, 0.5f);
  EXPECT_EQ(e.m_dragScale, 0.5f);
  EXPECT_EQ(e.m_momentScale, 0.5f);
  EXPECT_EQ(e.m_inducedScale, 0.25f);
  EXPECT_EQ(e.m_inverseAdvantage, 0.25f);
  EXPECT_EQ(e.m_incidence, 2.0f);
  EXPECT_EQ(e.m_washScale, 0.7f);
  EXPECT_EQ(e.GetWashName(), SM_StrToID("prop"));
  EXPECT_EQ(e.m_flags, uint32_t(CAirfoilElement::kSlat | CAirfoilElement::kBrake));
  EXPECT_EQ(e.m_spanEfficiency, 1.0f);
  EXPECT_EQ(e.m_aspectRatio, 7.0f);
  e.ProcessProperties(Props("(airScale 1 2 airMax 0.25 0.75 airWash (scales 1.5 0.3) airAdvantage 0)").get());
  EXPECT_EQ(e.m_liftScale, 1.0f);
  EXPECT_EQ(e.m_dragScale, 2.0f);
  EXPECT_EQ(e.m_momentScale, 0.5f);
  EXPECT_EQ(e.m_negativeScale, 0.25f);
  EXPECT_EQ(e.m_positiveScale, 0.75f);
  EXPECT_EQ(e.m_washScale, 1.5f);
  EXPECT_EQ(e.m_washOffset, 0.3f);
  EXPECT_EQ(e.m_inverseAdvantage, 0.0f);
  e.ProcessProperties(Props("(airSection 'CYL)").get());
  EXPECT_TRUE(e.m_flags & CAirfoilElement::kCylinder);
}

// A cylinder along y in a cross flow: drag along the flow from 3.33335 rho
// U^2 S times the table, no force along the axis when the table has no lift.
TEST_F(ElementTest, CylinderInCrossFlow) {
  auto cyl = [](double a) {
    const double r = a * M_PI / 180;
    return std::array<double, 6>{0, 0.4 * std::pow(std::fabs(std::cos(r)), 3) + 1.1 * std::pow(std::fabs(std::sin(r)), 3),
                                 0, 0, 0, 0};
  };
  WriteMedia("airfoils/CYL.mpf", "Morvane Property File\n" + TableBlock("CYL", cyl));
  BodyOwner* owner = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* foil = AirfoilBelow(owner, "(obAirfoil (airSection 'CYL airArea 0.5 airScale 0.15))");
  const SmMatrix* m = smResolve(owner->handle)->GetMatrix();
  const double rho = 0.002;
  const double v[3] = {1.5, 0, 0};  // the air comes from the right side
  owner->body->SetVelocity(v);
  foil->GetElement(0)->ComputeForces(rho, m, foil);
  const double* f = owner->body->GetState()->forceSum;
  const double cd = 0.15 * 1.1;  // straight across: -90 degrees on the table
  EXPECT_NEAR(f[0], -3.33335 * rho * 0.5 * 2.25 * cd, 2e-3 * std::fabs(f[0]));
  EXPECT_NEAR(f[1], 0, 1e-12);
  EXPECT_NEAR(f[2], 0, 1e-12);
}

// A frozen body takes no force; no airflow gives the margin 100.
TEST_F(ElementTest, FrozenBodyAndStillAir) {
  BodyOwner* owner = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* foil = AirfoilBelow(owner, "(obAirfoil (airSection 'Tunnelfoil airArea 1))");
  const SmMatrix* m = smResolve(owner->handle)->GetMatrix();
  EXPECT_EQ(foil->GetElement(0)->ComputeForces(0.002, m, foil), 100);
  const double v[3] = {0, 3, 0};
  owner->body->SetVelocity(v);
  owner->body->SetFrozen(true);
  foil->GetElement(0)->ComputeForces(0.002, m, foil);
  EXPECT_EQ(owner->body->GetState()->forceSum[2], 0.0);
}

// By hand: a tail element 2 ft behind the centre of gravity, 0.5 sq ft of
// the fixture section (lift 0.1 per degree, 5.7296 per radian) at 3 degrees
// in a flow of V = 3 feet per tick. Its normal force falls by
// c = qS (a + CD) / V per foot per tick of upward airflow, so a pitch rate w
// (radians per tick) gives the damping moment -c l^2 w, and a pitch-up turn
// by the angle t the restoring moment -c l V t. The element reports both to
// the body; its own force with a small pitch rate shows the same moment.
TEST_F(ElementTest, ATailElementReportsItsPitchDamping) {
  BodyOwner* tunnel = Body(SmMatrix{SM_MATRIX_IDENTITY_L, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}});
  CAirfoil* foil = AirfoilBelow(
      tunnel, "(obAirfoil (airSection 'Tunnelfoil airArea 0.5 airChord 0.5 airAR 4 airK 0.8 airPt 0 -2 0))");
  CAirfoilElement* e = foil->GetElement(0);
  const double rho = 0.0023769, V = 3.0, l = 2.0, r = 3 * M_PI / 180;
  const double v[3] = {0, V * std::cos(r), -V * std::sin(r)};
  const SmMatrix* m = smResolve(tunnel->handle)->GetMatrix();
  const double* cg = tunnel->body->GetState()->worldCG;
  ASSERT_NEAR(std::fabs(cg[0]) + std::fabs(cg[1]) + std::fabs(cg[2]), 0.0, 1e-9);

  const double qS = 0.5 * rho * V * V * 0.5;
  const double CL = 0.3, CD = 0.02 + 1.98 * std::sin(r) * std::sin(r) + CL * CL / (4 * double(0.8f) * M_PI);
  const double c = qS * (0.1 * 180 / M_PI + CD) / V;
  const double damping = c * l * l;      // moment per radian per tick of pitch rate
  const double stiffness = c * l * V * std::cos(r);  // moment per radian of pitch-up turn

  tunnel->body->ClearForces();
  tunnel->body->SetVelocity(v);
  const double still[3] = {0, 0, 0};
  tunnel->body->SetAngularVelocity(still);
  e->ComputeForces(rho, m, foil);
  const InertiaState* s = tunnel->body->GetState();
  EXPECT_NEAR(s->rateDamping[0][0], damping, 2e-3 * damping);
  EXPECT_NEAR(s->turnStiffness[0][0], stiffness, 2e-3 * stiffness);
  EXPECT_NEAR(s->rateDamping[1][1], 0.0, 1e-12);  // no roll arm
  const double M0 = s->torqueSum[0];

  const double w = 0.002;
  const double pitch[3] = {w, 0, 0};
  tunnel->body->ClearForces();
  tunnel->body->SetAngularVelocity(pitch);
  e->ComputeForces(rho, m, foil);
  const double dM = tunnel->body->GetState()->torqueSum[0] - M0;
  RecordProperty("damping_moment", std::to_string(dM));
  RecordProperty("hand_damping_moment", std::to_string(-damping * w));
  EXPECT_NEAR(dM, -damping * w, 0.03 * damping * w);
  // Taken at the airflow the rate gives, a little steeper.
  EXPECT_NEAR(tunnel->body->GetState()->rateDampingRate[0], damping * w, 1e-2 * damping * w);
}

}  // namespace
}  // namespace flighttest
