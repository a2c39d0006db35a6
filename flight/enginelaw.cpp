#include "flight/enginelaw.h"

#include <cmath>

namespace {
constexpr double kRevToRadPerSecHalf = 0.05235987755983333;  // pi / 60
}

void EngineLaw::SetMaxTorque(float torque, float rev, int R) {
  const double r = R > 0 ? R : 20;
  w0 = float(rev * 2 * kRevToRadPerSecHalf / r);
  const double t = torque / (r * r);
  f = float(t * frictionFraction);
  k = w0 != 0.0f ? float(t * (frictionFraction + 1.0) / (double(w0) * w0)) : 0.0f;
  UpdateIdle();
}

void EngineLaw::SetMaxHP(float hp, float rev, int R) {
  const double r = R > 0 ? R : 20;
  maxPowerRev = rev;
  invMaxPowerRev = rev != 0.0f ? 1.0f / rev : 0.0f;
  const double wP = rev * 2 * kRevToRadPerSecHalf / r;
  const double d = wP != 0.0 ? hp * 550.0 / (r * r * r) * 9.0 / (wP * 8.0) : 0.0;
  w0 = float(0.75 * wP);
  f = float(frictionFraction * d);
  k = w0 != 0.0f ? float(d * 1.5 / (double(w0) * w0)) : 0.0f;
  UpdateIdle();
}

float EngineLaw::Torque(float w, int* runLoop) {
  *runLoop = 0;
  if (!Running()) return 0.0f;
  float T = 0.0f;
  if (!Backwards()) {
    if (w > 0.0f) T = w * (2.0f * w0 - w) * k;
    if (w > 0.025f) *runLoop = 1;
  } else {
    if (w < 0.0f) T = w * (2.0f * w0 + w) * k;
    *runLoop = w < -0.025f ? 1 : -1;
  }
  if (Starting()) {
    const float s = std::fabs(0.5f * w0) * 0.08f;
    if (std::fabs(w) < std::fabs(w0) * startFraction) {
      const float g = gearRatio != 0.0f ? gearRatio : 1.0f;
      return Backwards() ? -s / g : s / g;
    }
    flags &= ~kStarting;
  }
  return throttle * T;
}

float EngineLaw::StartSpeedAtTarget() const {
  const float g = gearRatio != 0.0f ? gearRatio : 1.0f;
  return std::fabs(w0 * startFraction / g);
}

float EngineLaw::FrictionTorque(float w) const {
  const float span = w0 * (idleFraction - dieFraction);
  if (span == 0.0f) return f;
  return (std::fabs(w) * (f - idleTorque) + w0 * (idleTorque * idleFraction - f * dieFraction)) /
         span;
}

float EngineLaw::PumpingTorque(float w) const {
  return pumpingShare * k * std::fabs(w0) * std::fabs(w);
}

void EngineLaw::UpdateIdle() {
  const float wd = dieFraction * w0;
  idleTorque = wd * (2.0f * w0 - wd) * k * idleThrottle;
  if (throttle < idleThrottle) throttle = idleThrottle;
  if (throttle > 1.0f) throttle = 1.0f;
}

double EngineLaw::FuelFlow(bool hasFuel) const {
  return Running() && hasFuel ? sfc * 0.000278 * 0.75 : 0.0;
}

double EngineLaw::FuelDraw() const { return sfc * 2.0 * 0.000278 * throttle * 8.0; }

EngineCoupling CoupleGeared(EngineLaw& law, float targetSpin, int R, int (*draw)()) {
  EngineCoupling c;
  const float w = targetSpin * law.gearRatio;
  c.friction = law.FrictionTorque(w) * law.gearRatio;
  if (law.Running()) {
    c.drive = law.Torque(w, &c.runLoop) * law.gearRatio;
    if (law.Starting()) c.starterSpeed = law.StartSpeedAtTarget();
    c.revolutions = float(R * w * 9.54929658551309);
    if (!law.Starting()) c.friction += float(draw()) * 0.00000152587890625f * law.f;
  } else {
    c.revolutions = 0.0f;
    c.friction += float(draw()) * 0.00000152587890625f * law.f;
  }
  return c;
}

EngineCoupling CoupleShaft(EngineLaw& law, float targetSpin, int R) {
  EngineCoupling c;
  const float w = targetSpin;
  const float F = law.FrictionTorque(w) * law.gearRatio;
  if (law.Running()) {
    c.drive = law.Torque(w, &c.runLoop) * law.gearRatio;
    if (law.Starting()) c.starterSpeed = law.StartSpeedAtTarget();
    c.revolutions = float(std::fabs(R * w * 9.54929658551309));
    c.friction = F;
  } else {
    c.revolutions = 0.0f;
    c.friction = law.f * 1.2f + F + law.PumpingTorque(w) * law.gearRatio;
  }
  return c;
}

int ElectricThrottleAction(const EngineLaw& law) {
  const double on = double(law.idleThrottle) + 0.02;
  if (!law.Running() && law.throttle > on) return 1;
  if (law.Running() && law.throttle <= on) return -1;
  return 0;
}

void EngineTargetLatch::GetDriveShare(float* drive, float* friction, bool* overcomeOut) const {
  *overcomeOut = overcome != 0;
  if (freeShare <= 0.0f) {
    *drive = 0.0f;
    *friction = 0.0f;
    return;
  }
  *drive = freeShare * driveLatched;
  *friction = freeShare * frictionLatched;
}

void EngineTargetLatch::ConsumeShare(float part) {
  freeShare -= part;
  if (freeShare < 0.0f) freeShare = 0.0f;
}

void EngineTargetLatch::Latch() {
  unclaimedDrive = freeShare * driveLatched;
  unclaimedFriction = freeShare * frictionLatched;
  unclaimedOvercome = overcome;
  if (frictionSet != 0.0f || driveAdded != 0.0f) {
    frictionLatched = frictionSet;
    driveLatched = driveAdded;
    overcome = frictionSet < std::fabs(driveAdded) ? 1 : 0;
  } else {
    frictionLatched = 0.0f;
    driveLatched = 0.0f;
    overcome = 1;
  }
  frictionSet = 0.0f;
  driveAdded = 0.0f;
  starterSpeedLatched = starterSpeedSet;
  starterSpeedSet = 0.0f;
  freeShare = 1.0f;
}

bool EngineTargetLatch::UnclaimedImpulse(double w, double* m) const {
  if (unclaimedDrive == 0.0f && unclaimedFriction == 0.0f) return false;
  if (!unclaimedOvercome && w == 0.0) return false;
  *m = w >= 0.0 ? double(unclaimedDrive) - unclaimedFriction
                : double(unclaimedDrive) + unclaimedFriction;
  return true;
}
