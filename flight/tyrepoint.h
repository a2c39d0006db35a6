// The contact point of a tyre: a surface point with a tyre's width and
// radius that turns the scene manager's contacts into rolling, side and
// brake friction, load and spin of the wheel.
//
// On a wheel object (a CTire attached to a vehicle, spinning on its axle
// degree of freedom) the point sits at the hub: the tyre's compression
// pushes the vehicle up, the wheel solvers share the rolling friction
// between the vehicle and the wheel's spin body, the engine target's drive
// and friction torques drive and brake the wheel, the ground's rolling
// resistance (a share of the load, by the ground's material) brakes it too,
// the grip across the rolling direction takes up the contact's sideways
// slip in 0.05 s at any tick rate and saturates at 0.45 of the load (the
// tyre scrubs sideways before a tricycle model tips over its track), and on
// the ground a stick spring keeps a wheel at rest from creeping. On a
// vehicle's own body the point is a plain support of six times the body's
// weight step at one foot of compression. A wheel lying flat also touches
// with the corners of its side face.
//
// Units: feet, ticks, feet per tick. Simulation thread only; nothing here
// allocates.
#pragma once

#include <cstdint>

#include "engine/bodypoints.h"

class CGameObject;
struct SmMatrix;

class CTirePt : public CSurfacePt {
  SM_DECLARE_PERSIST(CTirePt)

 public:
  // ptMaterial and ptSharp (the surface point's), ptTireWidth,
  // ptTireRadius (which sets the top to -(2r + 1/6 + 0.05)), ptTireABS.
  void ProcessCommands(CSmPropList* list) override;
  void HandleContacts(CInertia* body, SmHitData* entries) override;
  // The reach above is the tyre's own: -top, whatever the group asks.
  float ProbeAbove(float reach) override;
  float ProbeBelow(float reach) override;
  bool FaceProbe() override;

  // The side face of a wheel lying flat: its four corners towards the
  // surface, each a surface contact of its own when it is past the body's
  // contact offset. m: the axle's component along the normal.
  void RimCorners(CInertia* IA, const SmMatrix& M, const SmHitData& entry, double m);
  // The whole tyre response of a wheel object attached to a vehicle.
  void AttachedWheel(CInertia* IA, CInertia* IB, CGameObject* A, CGameObject* B, const SmMatrix& M,
                     const SmHitData& entry, bool floorEntry, const double P[3], double p);

  float GetWidth() const { return m_width; }
  float GetRadius() const { return m_radius; }
  float GetTireTop() const { return m_tireTop; }
  bool HasABS() const { return (m_tireFlags & 1) != 0; }

 private:
  // A tyre point on the vehicle's own body.
  void BodyTyre(CInertia* IA, CInertia* IB, CGameObject* A, const SmHitData& entry, const double P[3],
                double p);
  // The surface response of a wheel object without a rotation degree of
  // freedom.
  void TireSurfaceResponse(double tau, double p, double muS, double muK, const double t1[3],
                           const double t2[3], CInertia* IA, CInertia* IB, const double P[3],
                           const double n[3], double v[3], const double rA[3], const double rB[3],
                           double* vn);
  // The tyre's compression force with the wheel solver, the side force
  // held to the tyre's side grip; true when the tyre slid.
  bool TireForce(double drive, double brake, bool overcome, double k, double muS, double muK,
                 const double ts[3], const double tr[3], CGameObject* A, CInertia* IA, CInertia* S,
                 CInertia* IB, const double P[3], const double n[3], double v[3], const double rA[3],
                 const double rW[3]);

  float m_width = 0.5f;
  float m_radius = 0.15f;
  float m_tireTop = -0.05f;
  float m_extra = 1.0f;
  uint8_t m_tireFlags = 1;
};

// The velocity of a world point of a wheel object: the vehicle's motion
// there plus the wheel's own spin.
void TireWheelPointVelocity(CInertia* vehicle, CInertia* spin, const double P[3], double v[3]);
