// Body and surface points: the probes through which an object touches the
// ground and other objects.
//
// An object's "obBodyPts" groups name the points; each is an instance of a
// point class made by name. The scene manager tests every point against the
// scene in its collision pass and keeps up to three contacts per point (one
// per axis that the contact normal points along most); the world's physics
// step hands each point its contacts.
//
// CBodyPt only reports contacts. CSurfacePt pushes back: a penetration
// spring scaled by the body's effective mass, friction with stick (a spring
// to the anchor where the point first stuck) and slide, and impacts.
//
// Units: feet, ticks, feet per tick; forces are impulses per tick.
// Simulation thread only; nothing here allocates per tick.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CGameObject;
class CInertia;
class CSmObject;
class CSmPropList;

class KORVEL_API CBodyPt : public CCommandProcessor {
  SM_DECLARE_PERSIST(CBodyPt)

 public:
  // The point's part of the object's "obBodyPts" list: nothing here.
  void ProcessCommands(CSmPropList* list) override;
  // The point's response to its three contact entries (body: the rigid body
  // of the point's object). Nothing here.
  virtual void HandleContacts(CInertia* body, SmHitData* entries);
  // The probe's reach above and below the point; the argument is the
  // group's current reach.
  virtual float ProbeAbove(float reach);
  virtual float ProbeBelow(float reach);
  // True: the depth is measured along the touched face's dominant axis.
  virtual bool FaceProbe();

  // The reach below that the point was made with (negative until known).
  // The per-tick reach never falls below it.
  float m_baseReachBelow = -1.0f;
  // The depth above which a contact counts for the response (the point
  // record's top as the response last left it). The record's own top may
  // reach further up while the point moves fast, so that the collision pass
  // finds a surface before the point passes it.
  float m_top = 0.0f;
  bool m_topKnown = false;
};

class KORVEL_API CSurfacePt : public CBodyPt {
  SM_DECLARE_PERSIST(CSurfacePt)

 public:
  // ptMaterial (a material name), ptSharp (an integer: sharpness 2; a
  // float: that sharpness).
  void ProcessCommands(CSmPropList* list) override;
  void HandleContacts(CInertia* body, SmHitData* entries) override;

  int GetMaterial() const { return m_material; }
  float GetSharpness() const { return m_sharpness; }
  bool HasSharpness() const { return (m_flags & 1) != 0; }
  const double* GetAnchor() const { return m_anchor; }
  int GetLastContactTick() const { return m_lastContactTick; }

  // The friction and restitution source of every surface point (null: the
  // world's surface table).
  typedef void (*FrictionLookup)(int faceMaterial, int pointMaterial, double* staticFriction,
                                 double* slidingFriction, double* restitution);
  static void SetFrictionLookup(FrictionLookup lookup);

 protected:
  // The pieces of the response that the tyre and propeller points share.
  //
  // The force k along n at P on X and the friction that stops the sliding
  // there (limited to the sliding friction outside the static cone; with
  // gravity the coming tick's gravity step is taken off the velocity it
  // holds); v and vn become the new velocity of X against Y. True when the
  // friction was limited (the point slides).
  bool ApplyContactForce(double k, double muS, double muK, const double t1[3], const double t2[3],
                         CInertia* X, CInertia* Y, const double P[3], const double n[3], double v[3],
                         const double r[3], double* vn, bool gravity = false);
  // Static friction as a spring of strength x to where the point stuck.
  void Anchor(double x, CInertia* X, const double P[3]);
  // The impulse that meets the approach at P with restitution e, scaled by
  // x: on IA alone, or on IA and (opposite) IB.
  void Impact(double x, double e, double muS, double muK, const double t1[3], const double t2[3],
              CInertia* IA, CInertia* IB, const double P[3], const double n[3], const double v[3],
              const double rA[3], const double rB[3]);
  // mu static, mu sliding and restitution of a face material against the
  // point's own, before sharpness.
  void SurfaceFriction(int faceMaterial, double* muS, double* muK, double* restitution) const;
  // The first tangent (c x n normalised, c a fixed direction) and the
  // second (n x t1).
  static void ContactTangents(const double n[3], double t1[3], double t2[3]);
  // The moving body of the top object of a game object's tree, or null.
  static CInertia* TreeBody(CGameObject* game);
  // The velocity of X at P, less Y's when Y is given.
  static void RelativeVelocity(CInertia* X, CInertia* Y, const double P[3], double v[3]);
  // An impulse at a world point on body, its length limited to ten
  // gravities of the mass of limitBody (body itself when null) in one tick.
  // True when it turned the body's angular momentum against its old sense.
  static bool ApplyLimitedImpulse(CInertia* body, const double J[3], const double P[3],
                                  CInertia* limitBody = nullptr);
  // The impulse along n that reverses an approach of 3.5 gravity steps with
  // full restitution.
  static double ContactStrength(double muS, double muK, const double t1[3], const double t2[3],
                                const double n[3], CInertia* body, const double r[3]);
  // A new stick begins at the next anchored contact.
  void ClearLastContactTick() { m_lastContactTick = 0; }
  double* AnchorPoint() { return m_anchor; }
  // The impact of HandleContacts on fixed ground: kept for the body's
  // gathering when one is open, else applied at once. depth is the point's
  // depth past the surface.
  void GroundImpact(double e, double muS, double muK, const double t1[3], const double t2[3], CInertia* IA,
                    const double P[3], const double n[3], const double v[3], const double rA[3], double depth);
  friend void SolveContactImpacts();

 private:
  int m_material = 0;
  int m_lastContactTick = 0;
  double m_anchor[3] = {0, 0, 0};
  float m_sharpness = 1.0f;
  int m_flags = 0;
};

// The impacts of a body's surface points against fixed ground, gathered
// while the physics step hands the body its contacts and then solved
// together, so that contacts met in the same tick (the four corners of a
// box landing flat) share the stop evenly whatever order they came in.
// Each contact keeps its own impulse law (restitution, stick or slide) and
// its limit of ten gravities; they are solved in turn against the body as
// the others left it, over several passes in alternating order. A point
// that the limited impulses could not keep out of the surface lifts the
// body out at its next integration. Outside a gathering (a point's
// response called on its own) each impact is applied at once.
KORVEL_API void BeginContactImpacts();
KORVEL_API void SolveContactImpacts();

// Installs the body-point probes in the game objects' services table (done
// at library start-up; tests that replace the table call it again).
KORVEL_API void InstallBodyPointServices();

// Fits the reach of the object's body points to the motion of the coming
// tick, so that a point cannot pass a surface between two collision passes:
// above and below the point, the reach is at least the point's speed plus
// two gravity steps, and never less than the reach the point was made with.
KORVEL_API void FitBodyPointReach(CSmObject* object, CInertia* body);

// The tick number that anchors are kept by (one scene frame per tick).
KORVEL_API int BodyPointTick();
