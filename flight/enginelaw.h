// The torque law of a power plant and the torque exchange with what it
// drives, as plain values so that they can be checked without a flight.
//
// An engine's drive torque follows a parabola in its spin rate w (radians
// per tick): T = throttle x k x w x (2 w0 - w), largest at w0; its friction
// is a straight line in |w| through the idle torque at the die speed and the
// friction torque f at the idle speed. Torques are in the rigid body's units
// (slug feet^2 per tick^2, applied per tick as angular impulses).
//
// The engine target (a propeller or a wheel) collects the torques engines
// hand it during a tick and latches them after the physics step; during the
// next tick its consumers take shares of the latched torques and the part
// nobody took spins the target's own body.
#pragma once

#include <cstdint>

struct EngineLaw {
  enum : uint32_t {
    kStarting = 0x001,
    kRunning = 0x004,
    kContrail = 0x040,
    kBackwards = 0x080,
    kOutOfService = 0x100,
  };

  float k = 0.0f;           // torque-curve coefficient
  float w0 = 0.0f;          // speed of the largest torque, radians per tick
  float f = 0.0f;           // friction torque at the idle speed
  float idleTorque = 0.0f;  // the curve at the die speed with idle throttle
  float sfc = 0.0f;         // specific fuel consumption
  float maxPowerRev = 0.0f;     // revolutions per minute at the largest power
  float invMaxPowerRev = 0.0f;  // its reciprocal (0 when unknown)
  float revolutions = 0.0f;     // now, for sounds and instruments
  float frictionFraction = 0.01f;
  float idleFraction = 0.8f;    // of w0
  float dieFraction = 0.01f;    // of w0
  float throttle = 0.0f;
  float idleThrottle = 0.104f;
  float gearRatio = 1.0f;
  // The engine's speed, as a fraction of w0, at which the starter hands
  // over to the engine's own torque.
  float startFraction = 0.1f;
  // That speed at the target (the shaft's over the gear ratio).
  float StartSpeedAtTarget() const;
  uint32_t flags = 0;

  bool Running() const { return (flags & kRunning) != 0; }
  bool Starting() const { return (flags & kStarting) != 0; }
  bool Backwards() const { return (flags & kBackwards) != 0; }

  // From the largest torque and its revolutions per minute; R ticks per
  // second. Uses the friction fraction as it is now. Ends with UpdateIdle.
  void SetMaxTorque(float torque, float rev, int R);
  // From the largest power (horsepower) and its revolutions per minute.
  void SetMaxHP(float hp, float rev, int R);
  // The drive torque at spin rate w (throttle applied; the starter's torque
  // while it is engaged, which it leaves once the spin passes its speed).
  // *runLoop: 1 when the running sound should start (the spin is past the
  // sound's threshold in the engine's direction), -1 when a playing one
  // should stop, else 0.
  float Torque(float w, int* runLoop);
  // The friction torque at spin rate w.
  float FrictionTorque(float w) const;
  // The drag of a stopped engine that its shaft still turns (it pumps
  // against its shut intake): pumpingShare of the curve's largest torque
  // at the largest-torque speed, in proportion to the speed, nothing at
  // rest. An electric motor whose controller is off freewheels (0).
  float pumpingShare = 0.25f;
  float PumpingTorque(float w) const;
  // The idle torque from the curve, then the throttle held to idle..1.
  void UpdateIdle();
  // Fuel flow for the endurance: SFC x 0.000278 x 0.75 while running with
  // fuel.
  double FuelFlow(bool hasFuel) const;
  // Pounds drawn at one fuel alarm (every two seconds).
  double FuelDraw() const;
};

// What an engine hands its target in one tick.
struct EngineCoupling {
  float drive = 0.0f;     // drive torque to add (0 when stopped)
  float friction = 0.0f;  // friction torque to set
  float revolutions = 0.0f;
  int runLoop = 0;        // as EngineLaw::Torque
  // While the drive is the starter's: the target's speed the starter spins
  // it up to and no further (0 otherwise).
  float starterSpeed = 0.0f;
};

// The coupling of an engine that evaluates its laws at the engine's own
// speed (target spin x gear ratio), with the friction noise of one draw of
// the 16-bit generator (draw is called only when the noise is added).
EngineCoupling CoupleGeared(EngineLaw& law, float targetSpin, int R, int (*draw)());
// The coupling of a shaft engine: its laws at the target's spin itself,
// torques times the gear ratio, no noise; a stopped one holds its target
// with 1.2 times its friction torque plus the friction law.
EngineCoupling CoupleShaft(EngineLaw& law, float targetSpin, int R);
// An electric motor follows its throttle: 1 to start it (stopped, throttle
// above idle + 0.02), -1 to stop it (running, throttle at or below that),
// else 0.
int ElectricThrottleAction(const EngineLaw& law);

// The torque exchange of an engine target.
struct EngineTargetLatch {
  float frictionSet = 0.0f;    // set this tick
  float driveAdded = 0.0f;     // added this tick
  float frictionLatched = 0.0f;
  float driveLatched = 0.0f;
  float freeShare = 0.0f;      // starts 0, 1 at each latch
  uint8_t overcome = 1;        // latched drive exceeded latched friction
  float unclaimedFriction = 0.0f;
  float unclaimedDrive = 0.0f;
  uint8_t unclaimedOvercome = 1;

  float starterSpeedSet = 0.0f;      // set this tick with the starter's drive
  float starterSpeedLatched = 0.0f;  // the speed the latched drive spins up to

  void AddDriveTorque(float t) { driveAdded += t; }
  void SetStarterSpeed(float w) { starterSpeedSet = w; }
  void SetFrictionTorque(float t) { frictionSet = t; }
  // The free share of the latched torques and whether the drive overcomes
  // the friction; zeros (and the flag) once the share is used up.
  void GetDriveShare(float* drive, float* friction, bool* overcomeOut) const;
  // Takes a part of the free share (never below 0).
  void ConsumeShare(float part);
  // After the physics step: what nobody took of the last latch becomes the
  // unclaimed torque, then this tick's values are latched and cleared.
  void Latch();
  // The angular impulse about the spin axis that the unclaimed torques give
  // a body spinning at w; false when nothing acts (no unclaimed torque, or
  // a body at rest that the drive does not overcome).
  bool UnclaimedImpulse(double w, double* m) const;
};
