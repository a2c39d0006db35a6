// The torque law, the friction line, the starter, the couplings of the two
// engine kinds and the engine target's latch, against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "flight/enginelaw.h"

namespace {

constexpr int kRate = 20;
int g_draw = 0;
int Draw() { return g_draw; }

EngineLaw ShaftLaw() {
  EngineLaw law;
  law.frictionFraction = 0.1f;
  law.dieFraction = 0.01f;
  law.idleFraction = 0.8f;
  return law;
}

TEST(EngineLaw, MaxHPPutsTheTorquePeakAtThreeQuartersOfThePowerSpeed) {
  EngineLaw law;
  law.SetMaxHP(1.0f, 10000.0f, kRate);
  const double wP = 10000 * 2 * 0.05235987755983333 / 20;
  EXPECT_NEAR(law.w0, 0.75 * wP, 1e-4);
  EXPECT_FLOAT_EQ(law.maxPowerRev, 10000.0f);
  EXPECT_FLOAT_EQ(law.invMaxPowerRev, 1.0f / 10000.0f);
  law.flags = EngineLaw::kRunning;
  law.throttle = 1.0f;
  int loop;
  const float peak = law.Torque(law.w0, &loop);
  EXPECT_GT(peak, law.Torque(law.w0 * 0.95f, &loop));
  EXPECT_GT(peak, law.Torque(law.w0 * 1.05f, &loop));
  // d = hp 550 / R^3 x 9 / (8 wP); the peak torque is 1.5 d.
  const double d = 550.0 / (20.0 * 20 * 20) * 9.0 / (8.0 * wP);
  EXPECT_NEAR(peak, 1.5 * d, 1e-7);
  // Power of the curve at the power speed, in horsepower: 1.5 x the rated
  // value before friction (the parabola's shape).
  const double p = law.Torque(float(wP), &loop) * wP * 20 * 20 * 20 / 550.0;
  EXPECT_NEAR(p, 1.5, 1e-3);
}

TEST(EngineLaw, MaxTorqueUsesTheFrictionFractionReadBefore) {
  EngineLaw law = ShaftLaw();
  law.SetMaxTorque(0.5f, 6000.0f, kRate);
  EXPECT_NEAR(law.w0, 6000 * 2 * 0.05235987755983333 / 20, 1e-5);
  EXPECT_NEAR(law.f, 0.5 / 400 * 0.1, 1e-9);
  law.flags = EngineLaw::kRunning;
  law.throttle = 1.0f;
  int loop;
  EXPECT_NEAR(law.Torque(law.w0, &loop), 0.5 / 400 * 1.1, 1e-8);
}

TEST(EngineLaw, FrictionLinePassesIdleTorqueAtDieSpeedAndFrictionAtIdleSpeed) {
  EngineLaw law = ShaftLaw();
  law.SetMaxHP(0.65f, 16000.0f, kRate);
  EXPECT_NEAR(law.FrictionTorque(law.dieFraction * law.w0), law.idleTorque, 1e-9);
  EXPECT_NEAR(law.FrictionTorque(law.idleFraction * law.w0), law.f, 1e-9);
  EXPECT_NEAR(law.FrictionTorque(-law.idleFraction * law.w0), law.f, 1e-9);
}

TEST(EngineLaw, UpdateIdleHoldsTheThrottle) {
  struct Case { float in, out; } cases[] = {{0.0f, 0.104f}, {0.5f, 0.5f}, {1.7f, 1.0f}};
  for (const Case& c : cases) {
    EngineLaw law;
    law.SetMaxHP(1.0f, 10000.0f, kRate);
    law.throttle = c.in;
    law.UpdateIdle();
    EXPECT_FLOAT_EQ(law.throttle, c.out) << c.in;
  }
}

TEST(EngineLaw, StoppedEngineGivesNoTorqueAndBackwardsOnlyForNegativeSpin) {
  EngineLaw law;
  law.SetMaxHP(1.0f, 10000.0f, kRate);
  law.throttle = 1.0f;
  int loop;
  EXPECT_EQ(law.Torque(10.0f, &loop), 0.0f);
  law.flags = EngineLaw::kRunning | EngineLaw::kBackwards;
  EXPECT_EQ(law.Torque(10.0f, &loop), 0.0f);
  EXPECT_EQ(loop, -1);
  EXPECT_LT(law.Torque(-10.0f, &loop), 0.0f);
  EXPECT_EQ(loop, 1);
  law.flags = EngineLaw::kRunning;
  EXPECT_GT(law.Torque(10.0f, &loop), 0.0f);
  EXPECT_EQ(law.Torque(-10.0f, &loop), 0.0f);
}

TEST(EngineLaw, StarterTurnsTheShaftUntilItsSpeed) {
  EngineLaw law;
  law.SetMaxHP(1.0f, 10000.0f, kRate);
  law.gearRatio = 2.0f;
  law.flags = EngineLaw::kRunning | EngineLaw::kStarting;
  const float s = std::fabs(0.5f * law.w0) * 0.08f;
  const float handOver = std::fabs(law.w0) * law.startFraction;
  int loop;
  EXPECT_FLOAT_EQ(law.Torque(0.0f, &loop), s / 2.0f);
  EXPECT_TRUE(law.Starting());
  law.Torque(handOver * 0.99f, &loop);
  EXPECT_TRUE(law.Starting());
  // At the target the starter stops at the hand-over speed over the gear.
  EXPECT_FLOAT_EQ(law.StartSpeedAtTarget(), handOver / 2.0f);
  EXPECT_EQ(CoupleGeared(law, 0.0f, kRate, [] { return 0; }).starterSpeed, handOver / 2.0f);
  law.Torque(handOver * 1.01f, &loop);
  EXPECT_FALSE(law.Starting());
  EXPECT_EQ(CoupleGeared(law, handOver, kRate, [] { return 0; }).starterSpeed, 0.0f);
}

TEST(EngineCoupling, ShaftEngineWithGearTwoGivesTwiceTheLawAtTheTargetSpin) {
  EngineLaw one = ShaftLaw(), two = ShaftLaw();
  one.SetMaxHP(0.65f, 16000.0f, kRate);
  two.gearRatio = 2.0f;
  two.SetMaxHP(0.65f, 16000.0f, kRate);
  one.flags = two.flags = EngineLaw::kRunning;
  one.throttle = two.throttle = 1.0f;
  const float w = 40.0f;
  const EngineCoupling a = CoupleShaft(one, w, kRate);
  const EngineCoupling b = CoupleShaft(two, w, kRate);
  EXPECT_FLOAT_EQ(b.drive, 2.0f * a.drive);
  EXPECT_FLOAT_EQ(b.friction, 2.0f * a.friction);
  EXPECT_FLOAT_EQ(a.revolutions, float(20 * 40 * 9.54929658551309));
  // The geared kind evaluates its laws at the engine's speed, 2w.
  EngineLaw geared = two;
  g_draw = 0;
  const EngineCoupling c = CoupleGeared(geared, w, kRate, &Draw);
  int loop;
  EngineLaw ref = two;
  EXPECT_FLOAT_EQ(c.drive, ref.Torque(2 * w, &loop) * 2.0f);
}

TEST(EngineCoupling, StoppedShaftEngineHoldsWithOnePointTwoFriction) {
  EngineLaw law = ShaftLaw();
  law.SetMaxHP(0.65f, 16000.0f, kRate);
  const EngineCoupling c = CoupleShaft(law, 0.0f, kRate);
  EXPECT_EQ(c.drive, 0.0f);
  EXPECT_FLOAT_EQ(c.friction, law.f * 1.2f + law.FrictionTorque(0.0f));
  EXPECT_EQ(c.revolutions, 0.0f);
}

// A stopped glow engine's shaft that still turns pumps against the shut
// intake: its friction grows with the speed by a quarter of the curve's
// largest torque at the largest-torque speed; an electric motor switched
// off adds nothing.
TEST(EngineCoupling, AStoppedEngineTurnedByItsPropellerPumps) {
  EngineLaw law = ShaftLaw();
  law.SetMaxHP(0.65f, 16000.0f, kRate);
  const float peak = law.k * law.w0 * law.w0;
  struct Row {
    float pumping, w, extra;  // share, spin, friction above the plain law
  } rows[] = {{0.25f, 0.0f, 0.0f},
              {0.25f, law.w0, 0.25f * peak},
              {0.25f, -law.w0 / 2, 0.125f * peak},
              {0.0f, law.w0, 0.0f}};
  for (const Row& r : rows) {
    law.pumpingShare = r.pumping;
    const EngineCoupling c = CoupleShaft(law, r.w, kRate);
    EXPECT_NEAR(c.friction, law.f * 1.2f + law.FrictionTorque(r.w) + r.extra, 1e-6f * peak) << r.pumping << " " << r.w;
  }
}

TEST(EngineCoupling, GearedNoiseIsUpToATenthOfTheFriction) {
  EngineLaw law;
  law.SetMaxHP(1.0f, 10000.0f, kRate);
  g_draw = 65535;
  const EngineCoupling c = CoupleGeared(law, 0.0f, kRate, &Draw);
  EXPECT_NEAR(c.friction - law.FrictionTorque(0.0f), 0.1 * law.f, 1e-4 * law.f);
}

TEST(EngineCoupling, ElectricMotorFollowsTheThrottle) {
  EngineLaw law;
  law.idleThrottle = 0.104f;
  law.throttle = 0.124f;
  EXPECT_EQ(ElectricThrottleAction(law), 0);
  law.throttle = 0.125f;
  EXPECT_EQ(ElectricThrottleAction(law), 1);
  law.flags = EngineLaw::kRunning;
  EXPECT_EQ(ElectricThrottleAction(law), 0);
  law.throttle = 0.124f;
  EXPECT_EQ(ElectricThrottleAction(law), -1);
}

TEST(EngineTargetLatch, LatchesSharesAndLeavesTheUnclaimedPart) {
  EngineTargetLatch t;
  float d, f;
  bool over;
  t.GetDriveShare(&d, &f, &over);
  EXPECT_EQ(d, 0.0f);  // nothing latched yet: no share
  t.AddDriveTorque(1.5f);
  t.AddDriveTorque(0.5f);
  t.SetFrictionTorque(3.0f);
  t.SetFrictionTorque(1.0f);
  t.Latch();
  t.GetDriveShare(&d, &f, &over);
  EXPECT_FLOAT_EQ(d, 2.0f);
  EXPECT_FLOAT_EQ(f, 1.0f);
  EXPECT_TRUE(over);
  t.ConsumeShare(0.25f);
  t.GetDriveShare(&d, &f, &over);
  EXPECT_FLOAT_EQ(d, 1.5f);
  t.Latch();  // nothing set this tick
  EXPECT_FLOAT_EQ(t.unclaimedDrive, 1.5f);
  EXPECT_FLOAT_EQ(t.unclaimedFriction, 0.75f);
  EXPECT_EQ(t.driveLatched, 0.0f);
  EXPECT_EQ(t.overcome, 1);
  double m;
  ASSERT_TRUE(t.UnclaimedImpulse(0.0, &m));
  EXPECT_DOUBLE_EQ(m, 0.75);
  ASSERT_TRUE(t.UnclaimedImpulse(-1.0, &m));
  EXPECT_DOUBLE_EQ(m, 2.25);
  t.ConsumeShare(2.0f);
  t.GetDriveShare(&d, &f, &over);
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(f, 0.0f);
}

TEST(EngineTargetLatch, FrictionAboveTheDriveHoldsATargetAtRest) {
  EngineTargetLatch t;
  t.AddDriveTorque(0.5f);
  t.SetFrictionTorque(1.0f);
  t.Latch();
  t.Latch();
  EXPECT_EQ(t.unclaimedOvercome, 0);
  double m;
  EXPECT_FALSE(t.UnclaimedImpulse(0.0, &m));
  ASSERT_TRUE(t.UnclaimedImpulse(0.2, &m));
  EXPECT_DOUBLE_EQ(m, -0.5);
}

}  // namespace
