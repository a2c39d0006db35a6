// The geometry and the load laws of a tyre's contact, apart from the game
// objects, so that they can be checked alone.
//
// A wheel's axle is the third row (local z) of its world matrix. A wheel
// that stands on the ground touches with the contact point the scene
// manager found; a tilted one touches with the lowest point of its rim
// edge; one lying flat (axle within 20 degrees of the normal) also tests
// the four corners of its side face. Units: feet, ticks, feet per tick.
#pragma once

#include <cstdint>

#include "foundation/smbase.h"

struct TireContact {
  double P[3] = {0, 0, 0};  // contact point, world
  double p = 0;             // penetration
  double m = 0;             // axle . normal
  bool flat = false;        // axle within 20 degrees of the normal
  bool rim = false;         // touching with the rim edge
};

// Contact point and penetration of a wheel of the given width and radius
// whose point record has the depth threshold top, for a contact entry at
// pos with normal n and depth. negativeHandle: the entry's first handle is
// negative (counts the wheel as lying flat in the rim case).
TireContact TireContactPoint(const SmMatrix& M, const double pos[3], const double n[3], double depth,
                             float width, float radius, float top, bool negativeHandle);

// The top of a tyre point for a radius: -(2r + 1/6 + 0.05).
float TireTopForRadius(float radius);

// The four corners of the side face towards the surface, world positions.
void TireRimCorners(const SmMatrix& M, float width, float radius, double m, double corners[4][3]);

// Rolling direction t_r = (n x z) normalised (single precision) and side
// direction t_s = t_r x n; false when the axle is along the normal.
bool TireAxes(const SmMatrix& M, const double n[3], double tr[3], double ts[3]);

// The support of a tyre point on a vehicle's own body: scaledWeight (the
// body's weight step times 6) x (1 - |vn| / (4 g)) x nz x min(p, 1); 0
// unless p > 0, |vn| < 4 g and nz > 0.
double TireBodyPointLoad(double scaledWeight, double vn, double gravityStep, double nz, double p);

// Spring factor of a tyre without a rotation degree of freedom:
// cz x (-2.5 q / (|q| - 3.5)), q = p held to 0.001 .. 1.
double TireSurfaceSpring(double p, double nz);
// Compression factor of a wheel's tyre: -6.5 q / (|q| - 7.5) x cz x
// (1 - |vn| / (4 g)) x tau, q = min(p, 1); 1 at q = 1 standing still.
double TireCompression(double p, double nz, double vn, double gravityStep, double tau);
// max(|nz|, sin 5 degrees).
double TireNormalFactor(double nz);

// The speed (feet per tick) below which a rolling wheel's stick on the
// ground holds, fading to nothing at it: twice the gravity step of 20
// ticks a second, 3.22 ft/s at every rate. Twice the gravity step of the
// rate itself is 3.22 ft/s at 20 ticks a second but 1.61 at 40 and 1.07 at
// 60: the stick let go of the wheels three times sooner at 60, and the
// trainer's first four seconds hands off across a 10 mph wind swung its
// heading 64 degrees there against 29 at 20 and 40.
double AnchorHoldSpeed(double gravityStep, int R);

// The bump of a rolling tyre: spin (radians per second) and speed (feet per
// second) of the tyre, the bump value of the face's material, the tick now
// and of the last bump, one 16-bit draw for the interval. Answers false when
// no bump comes; else the force factor -(min(V, 20) x 0.05) x b x 0.75 and
// the new last bump tick.
struct TireBump {
  bool due = false;
  double factor = 0;
  uint32_t lastBumpTick = 0;
};
TireBump TireBumpAt(double spinPerSecond, double speedPerSecond, double bumpValue, int intervalDraw,
                    int R, uint32_t tick, uint32_t lastBumpTick, double bumpySpin);
