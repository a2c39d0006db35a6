// The blade-element model of a propeller, apart from its game object.
//
// A blade is described by pairs (chord, angle) at evenly spaced radii from
// the hub to the tip; consecutive pairs make up to eight stations, each with
// an area, a mean blade angle (degrees), the radius of its middle (feet,
// negative for a propeller that turns backwards) and a section table (lift
// in column 0 and drag in column 1 by angle of attack). The spin is advanced
// with one fourth-order Runge-Kutta step per tick: four passes over the
// stations at trial spin rates give the spin change, the thrust (the mean of
// the passes) and, from the momentum of the disc, the slipstream speed.
//
// Units: feet, ticks, radians per tick, slugs per cubic foot; forces are
// impulses per tick. The blade frame has the spin axis along z; a blade
// station at positive spin travels along +y.
#pragma once

#include <cstdint>

class CDataTable;

struct PropellerBlades {
  static constexpr int kMaxStations = 8;

  int stationCount = 0;
  float angle75 = 0.0f;  // blade angle at 75 % radius
  float area[kMaxStations] = {};
  float angle[kMaxStations] = {};
  float radius[kMaxStations] = {};
  const CDataTable* table[kMaxStations] = {};

  // From n pairs (chord, angle) over the radius R, chords scaled by s. A
  // description of fewer than two pairs is ignored (false, nothing changed).
  bool SetBlade(const float* pairs, int n, float R, float s, bool backwards);
  // One table for every station.
  void SetAllTables(const CDataTable* t);
  // |radius| of the last station's outer edge is not kept; this is the
  // radius of the last station's middle, which the slipstream uses.
  float LastRadius() const;
};

// Lift and drag coefficients of a station's section for the airflow (x, y,
// z) in blade axes at the blade angle (degrees); ducted blades give 1.2 x
// the lift and 0.9 x the drag. A station without a table gives 0, 0.
void PropLookupSection(const CDataTable* table, double y, double z, double bladeAngle, bool ducted,
                       double* lift, double* drag);

// The constant-speed governor: drives the pitch at 75 % radius so that the
// spin follows the governed speed.
struct PropGovernor {
  float governedSpeed = 0.0f;  // radians per tick
  float pitch = 0.0f;          // degrees at 75 % radius
  float minPitch = 0.0f;
  float maxPitch = 30.0f;
  float error = 0.0f;
  float change = 0.0f;
  float lastSpin = 0.0f;  // the spin rate of the last tick

  // The pitch offset added to every station's angle this tick (0 unless
  // constant speed; feathered blades use 80 degrees at 75 % radius). Stores
  // w as the spin of the last tick in every case.
  float Update(float w, bool constantSpeed, bool feathered, float angle75);
};

struct PropStepInput {
  double vx = 0, vy = 0, vz = 0;  // airflow at the hub, blade axes, feet per tick
  double w = 0;                   // spin rate
  double Q = 0;                   // net engine torque (drive less friction)
  double F = 0;                   // friction share, for the body at rest
  double density = 0.0023769;
  double invInertiaSpinY = 0;     // inverse inertia: spin row, y column
  double invInertiaSpin = 0;      // inverse inertia: spin row, spin column
  double inertiaSpin = 0;         // moment of inertia about the spin axis
  double spinChangeLimit = 1.5;   // largest spin change of a pass, radians per tick squared
  double starterSpeed = 0;        // >0: the starter's drive spins up to this and no further
  float pitchOffset = 0;
  int blades = 2;
  float aspectRatio = 10.0f;
  float spanEfficiency = 0.95f;
  bool ducted = false;
  bool folding = false;
  bool frozen = false;
};

struct PropStepResult {
  double dw = 0;      // angular impulse about the spin axis (0 when held)
  bool held = false;  // at rest, the drive not exceeding the friction
  double thrust = 0;  // mean thrust of the four passes
  double passThrust[4] = {};
  double passTorque[4] = {};  // Mz of each pass (drag torque, negative at positive spin)
};

// One pass at spin rate wp: the spin change k (clamped to +-1.5) and the
// thrust and drag torque of all blades.
double PropPass(const PropellerBlades& blades, const PropStepInput& in, double wp, double* thrust,
                double* torque);
// The four passes and the static-friction rule for a body at rest.
PropStepResult PropStep(const PropellerBlades& blades, const PropStepInput& in);
// The slipstream speed behind the disc for the thrust T at the axial
// airflow vz, disc radius R; 0 for a negative thrust.
double PropSlipstream(double T, double vz, double R, double density);
