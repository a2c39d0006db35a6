// The rigid body of the engine.
//
// Every object that takes part in physics owns a CInertia (see
// inertiaowner.h for what the body asks of its owner). The body holds the
// object's own mass elements and, while the object moves on its own, a
// motion state: velocity, angular velocity, angular momentum, the forces and
// torques gathered during the tick, and the mass, centre of gravity and
// inverse tensors derived from the elements of the object and of every part
// attached below it.
//
// An attached part's body is merged into the body of its scene root: its
// elements count in the root's composite and it has no motion of its own.
// A merged part may still get a motion state to spin about its own z axis
// (wheels, propellers, shafts); that state integrates only the spin and
// turns the part's first degree of freedom.
//
// Units: feet, slugs, simulation ticks (R per second, smGetFrameRate).
// Velocities are feet per tick, angular velocities radians per tick, forces
// impulses per tick that act as a whole at the next integration. Vectors
// are rows; an object's matrix has the object's x, y and z axes as rows.
// Products of a tensor with a scene matrix are formed in single precision
// (the matrix's rotation is float) and kept as doubles.
//
// Everything here runs on the simulation thread; per-tick work allocates
// nothing (derived data is rebuilt only when a body is marked dirty).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/inertiaowner.h"
#include "engine/massprops.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CSmObject;
class CSmPropList;
class CSmPropNode;

// The motion state of a body.
struct InertiaState {
  MassProps composite;          // the whole body: root and merged parts
  double invMass;               // 1/mass, 0 for a mass of 0
  double invBodyTensor[3][3];   // owner axes
  double invWorldTensor[3][3];
  double worldCG[3];
  double velocity[3];           // world, feet per tick
  double angularVelocity[3];    // world for a root body, own axes for a merged part
  double torqueSum[3];          // as the angular velocity
  double forceSum[3];           // world
  double lastForceSum[3];       // world: the force sum the last integration used
  double angularMomentum[3];    // as the angular velocity
  // How this tick's aerodynamic torque answers the body's turning, gathered
  // with the torques (root bodies, world axes): torque changes by -D dw for
  // a change dw of the angular velocity and by -S a for a turn a of the
  // body; rateDampingRate is D times the angular velocity at which the
  // surfaces took their airflow.
  double rateDamping[3][3];
  double turnStiffness[3][3];
  double rateDampingRate[3];
  // The surfaces' forces of this tick (world), each with the airflow it was
  // taken in (world, feet per tick: the surface's velocity through the
  // air): the translation turns and scales each with its airflow as the
  // body's velocity changes within the tick.
  struct FlowForce {
    double force[3];
    double airflow[3];
  };
  std::vector<FlowForce> flowForces;

  // Everything zero; the composite is empty (mass 0, zero tensor).
  InertiaState();
};

class CInertia : public CCommandProcessor {
  SM_DECLARE_PERSIST(CInertia)

 public:
  // Flags.
  enum : uint32_t {
    kDirty = 0x1,         // derived data must be rebuilt
    kMerged = 0x2,        // merged into the root's body
    kWorldCurrent = 0x4,  // world centre of gravity and world tensor are current
    kFrozen = 0x8,        // no integration
  };

  // Dirty, at rest, with a zeroed motion state; angular damping 0.9 and
  // linear damping 0.975 per second; gravity step g/R^2.
  CInertia();
  ~CInertia() override;
  CInertia(const CInertia&) = delete;
  CInertia& operator=(const CInertia&) = delete;

  // The mass keys of the list go into the own elements (a change marks the
  // body dirty); then the motion keys phyFPS (feet per tick), phyMPH,
  // phyKnots (along the owner's forward axis) and phyCGDelta act when the
  // body has a motion state.
  void ProcessCommands(CSmPropList* list) override;
  // The same for any list node (a nested list included).
  void ProcessProperties(const CSmPropNode* list);

  // ---- ownership and assembly ----
  void SetOwner(CInertiaOwner* owner) { m_owner = owner; }
  CInertiaOwner* GetOwner() const { return m_owner; }
  // Creates a zeroed motion state when there is none (dirty, CG offset
  // cleared, owner activated).
  void MakeDynamic();
  void UpdateIfDirty();
  // The body becomes part of its scene root's body.
  void MergeIntoParent();
  // A merged part becomes a body of its own (called while its scene object
  // is still attached), carrying on with the root's motion at its place.
  void SplitFromParent();
  // Dirty, and a merged part's root with it.
  void MarkDirty();
  // The body of the owner's scene root: this one for a root (or without an
  // owner), null when the root's owner has no body.
  CInertia* GetRootBody();

  uint32_t GetFlags() const { return m_flags; }
  bool IsMerged() const { return (m_flags & kMerged) != 0; }
  void SetFrozen(bool frozen);

  // ---- queries and setters (the owner's matrix is the one at the start of
  // the tick) ----
  // The root body's velocity (world); zero without a motion state.
  void GetVelocity(double out[3]);
  void SetVelocity(const double v[3]);
  void SetForwardSpeedMPH(double mph);
  // In the owner's axes; false (out unchanged) without a motion state.
  bool GetAngularVelocity(double out[3]);
  // w in world axes; the angular momentum follows from the tensor.
  void SetAngularVelocity(const double w[3]);
  // w in the owner's axes.
  void SetAngularVelocityBody(const double w[3]);
  void StopRotation();
  void StopTranslation();
  void ClearForces();
  // Forces, torques and velocity 0 (the spin stays), dirty, CG offset
  // cleared, the owner's degree of freedom reset.
  void ResetMotion();
  // Mass in slugs of the head element; a change marks the body dirty.
  void SetWeight(float mass);
  // a in feet per second^2: the gravity step becomes |a|/R^2.
  void SetGravity(double a);
  // x per second, applied as x^(1/R) per tick.
  void SetLinearDamping(double x);
  void SetAngularDamping(double x);
  double GetLinearDamping() const { return m_linearDamping; }
  double GetAngularDamping() const { return m_angularDamping; }
  // factor x mass x 32.2 / R^2 of the body that holds the motion state
  // (this one, or the root a merged part belongs to), rebuilt first when
  // dirty; 0 without one.
  double ScaledWeight(double factor);
  // point - world centre of gravity (rebuilt first when dirty).
  void GetCGOffset(const double point[3], double out[3]);
  // Velocity of a world point fixed to the root body.
  void GetPointVelocity(const double point[3], double out[3]);
  // A spinning merged part adds the spin's velocity at a world point to v;
  // false when it does not spin.
  bool AddSpinVelocity(const double point[3], double v[3]);
  // Both set to 1 while the body has a motion state.
  void GetUpdateRequests(uint8_t* postUpdate, uint8_t* keepActive) const;
  // A merged part's world centre of gravity and world tensor from its
  // owner's matrix, when not current.
  void UpdateWorldData();

  // ---- forces, torques and impulses ----
  void ApplyForce(const double f[3]);
  void ApplyTorque(const double t[3]);
  void ApplyForceAtPoint(const double f[3], const double p[3]);
  // Tells the root body how a surface's force of this tick answers the
  // body's turning (world axes): the force along the surface's normal n,
  // acting at offset r from the centre of gravity, falls by c (c >= 0) per
  // unit of airflow along n; m = r x n and u = n x v, v the surface's
  // velocity through the air. The torque then changes by -c m (m.dw) for a
  // change dw of the angular velocity and by -c m (u.a) for a turn a. The
  // integration uses it to split a tick whose torque is too stiff for one
  // step (see IntegrateRoot).
  void AddTurnResponse(const double m[3], const double u[3], double c);
  // Tells the root body that force f (world, already applied with
  // ApplyForceAtPoint) is a surface's lift and drag, taken in airflow u
  // (world, the air against the surface, feet per tick). Such a force turns
  // with the airflow and grows with its square: the translation follows that
  // within a tick whose force turns the flight path too far for one step
  // (see IntegrateRoot).
  void AddFlowForce(const double f[3], const double u[3]);
  // True when the angular momentum turned against its old direction.
  bool ApplyImpulseAtPoint(const double j[3], const double p[3]);
  bool ApplyImpulse(const double j[3], const double h[3]);

  // ---- per tick ----
  // Advances the body (or a merged part's spin) by one tick and moves the
  // owner's scene object.
  void Integrate();
  // One tick of a root body on a copy of its matrix.
  void IntegrateRoot(SmMatrix* m);
  // One fourth-order step of Euler's torque-free equations in body axes.
  void AdvanceBodyRate(double wb[3]) const;
  // Number of sub-steps the tick's turn response needs (1: none).
  int TurnSubsteps() const;
  // The rotation of the tick in sub-steps: L (momentum, world) becomes the
  // momentum after the tick and turn the rotation vector of the tick; path
  // is the flight path's turn over the tick.
  void IntegrateTurnInSubsteps(int steps, const double path[3], double L[3], double turn[3]) const;
  // Number of sub-steps the tick's translation needs (1: none), from how far
  // the surfaces' forces turn and scale their airflow in one tick.
  int FlowSubsteps() const;
  // The translation of the tick in sub-steps: dv (feet per tick, the
  // forces other than the surfaces', gravity included) and the surfaces'
  // forces turned and scaled with their airflow at each sub-step; the
  // velocity becomes the tick's last and move the distance flown.
  void IntegrateFlowInSubsteps(int steps, const double dv[3], double move[3]);

  // ---- contact points ----
  float GetGravityStep() const { return m_gravityStep; }
  float GetDeepestContact() const { return m_deepestContact; }
  // Keeps the largest depth reported during the tick.
  void ReportContactDepth(float depth) {
    if (depth > m_deepestContact) m_deepestContact = depth;
  }
  float GetContactOffset() const { return m_contactOffset; }
  // Lifts a root body out of a surface it went into deeper than its
  // contacts could stop within the tick: the next integration moves it by
  // the largest of the lifts asked for along each axis, beside its velocity
  // (the velocity itself is not changed).
  void AddContactLift(const double lift[3]) {
    for (int j = 0; j < 3; ++j) {
      if (lift[j] > m_contactLift[j]) m_contactLift[j] = lift[j];
      if (lift[j] < m_contactLiftDown[j]) m_contactLiftDown[j] = lift[j];
    }
  }

  // ---- the world's physics step (physicsstep.cpp) ----
  // The part's fresh contact entries are resolved for this root body in the
  // coming StepWorld.
  static void RegisterContacts(CInertia* body, CSmObject* part);
  // Resolves every registered contact, body by body, each body's points in
  // ascending order of severity taken from the largest; then forgets them.
  static void StepWorld();
  // Drops every registration (engine shut-down).
  static void ForgetContacts();
  // How many parts are registered for the coming step.
  static int RegisteredContactCount();
  const float* GetCGDelta() const { return m_cgOffset; }

  // ---- mass properties (massprops.cpp) ----
  MassProps* GetHeadElement() { return &m_head; }
  const InertiaState* GetState() const { return m_state; }
  // Rebuilds the derived data when dirty.
  void Build();
  // Adds an element whose frame maps into the accumulator's by T (null:
  // the identity).
  static void Compose(MassProps* accumulator, const MassProps* element, const SmMatrix* T);
  // Shares stated weights over a scene subtree by relative density x
  // volume.
  static void DistributeMass(CSmObject* object, std::vector<MassProps*>* pending, float* rv,
                             float* fm);
  // Nothing when the condition holds; else one "INERTIA ERROR" line naming
  // the current object.
  static void ReportError(bool condition, const char* message);
  // The owner that messages name (set by ProcessCommands and Build).
  static void SetMessageObject(CInertiaOwner* owner);
  // Shapes: volume and moments per unit mass from the extents x, y, z and
  // an optional wall thickness.
  static void SphereInertia(MassProps* e, int count, const float* values);
  static void BoxInertia(MassProps* e, int count, const float* values);
  static void CylXInertia(MassProps* e, int count, const float* values);
  static void CylYInertia(MassProps* e, int count, const float* values);
  static void CylZInertia(MassProps* e, int count, const float* values);
  static void ConeXInertia(MassProps* e, int count, const float* values);
  static void ConeYInertia(MassProps* e, int count, const float* values);
  static void ConeZInertia(MassProps* e, int count, const float* values);

  // ---- class constants, from R and g when the flight's statics are set
  // up ----
  static void StaticInit();
  static void StaticTerm();
  // The flight's gravity in feet per second^2 (32.2 unless the mission
  // sets another).
  static float GetWorldGravity() { return s_worldGravity; }
  static void SetWorldGravity(float g) { s_worldGravity = g; }

  static double s_tickTime, s_tickTime2, s_knotsToFPT;
  static double s_knots5, s_knots10, s_knots20, s_knots25, s_knots30, s_knots50, s_knots85,
      s_knots100, s_knots120, s_knots150, s_knots200;
  static double s_g1, s_g2, s_g3;

 private:
  CSmObject* OwnerObject() const;
  // The first body with a motion state: this one, else the root.
  CInertia* MotionBody();
  void FreeState();
  void IntegrateSpin(bool frozen);
  void ProcessMotionKeys(const CSmPropNode* list);

  static float s_worldGravity;

  CInertiaOwner* m_owner = nullptr;
  MassProps m_head;
  float m_gravityStep;
  float m_deepestContact = -1000000.0f;
  float m_contactOffset = -0.005f;
  uint32_t m_flags = kDirty;
  double m_linearDamping = 1.0;
  double m_angularDamping = 1.0;
  InertiaState* m_state = nullptr;
  float m_cgOffset[3] = {0, 0, 0};
  double m_contactLift[3] = {0, 0, 0};
  double m_contactLiftDown[3] = {0, 0, 0};
};
