// Degrees of freedom: one part of a scene model that moves relative to its
// parent, either along a vector (a strut, a sliding canopy) or about an axis
// through a pivot (a control surface, a wheel, a propeller), between two
// limit values. Its position is a fraction of its travel: 0 at the lower
// limit, 1 at the upper one.
//
// A degree of freedom may carry a spring, which turns the forces on the part
// into deflection with stops, yields plastically at the stops and breaks
// beyond them, and a chain of oscillators (dofosc.h) that drive it over time
// on command. The owning game object keeps its degrees of freedom in a
// chain, composes their transforms into its scene object's matrix every tick
// and asks them for point velocities, loads and forces in the physics step.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CDOFosc;
class CGameObject;
class CSmPropList;
class CSmPropNode;

// The spring of a degree of freedom.
struct DOFSpring {
  float stiffness = 0;         // force per unit of value, per tick squared
  float damping = 0;           // per tick
  float accumulated = 0;       // this tick's forces (or torques about the axis)
  float held = 0;              // the force the part's permanent set stands for
  float breakSlack = 1.0f;     // breaks outside -slack .. 1 + slack
};

class KORVEL_API CDOF : public CCommandProcessor {
  SM_DECLARE_PERSIST(CDOF)

 public:
  enum Kind : int16_t { kNone = 0, kTranslation = 1, kRotation = 2 };

  explicit CDOF(CGameObject* owner = nullptr);
  ~CDOF() override;
  CDOF(const CDOF&) = delete;
  CDOF& operator=(const CDOF&) = delete;

  // Applies dofTranslate, dofRotate, the spring properties, the name and
  // dofOsc lists, in list order; other properties are ignored. Null does
  // nothing.
  void ProcessCommands(CSmPropList* list) override;

  // The same as dofTranslate (x y z lower upper) and dofRotate (px py pz ax
  // ay az lower upper) given as arrays: the part then rests at the fraction
  // of value 0, clamped to 0..1. A count short of 5 (or 8) changes nothing.
  void SetTranslation(int count, const float* values);
  void SetRotation(int count, const float* values);

  // Moves the part to a fraction. The position before the first change of
  // a tick is kept as the previous position and the owner is marked for its
  // post-update then, at most once per tick unless forced.
  void SetPosition(double fraction, bool force);
  // (value - lower) / (upper - lower), not clamped; 0 for equal limits.
  double ValueToFraction(double value) const;
  // The value at a fraction: lower + (upper - lower) x fraction.
  double FractionToValue(double fraction) const;
  // The owner's scene handle; 0 without owner.
  SmHandle GetOwnerID() const;

  // The part's transform at a fraction, in the part's own coordinates.
  void GetMatrixAt(float fraction, SmMatrix* out) const;
  // out = this transform at the current position, then in (out may be in).
  void ApplyToMatrix(const SmMatrix* in, SmMatrix* out) const;
  // The velocity (feet per tick) this tick's motion gives a point of the
  // part (part coordinates).
  void GetPointVelocity(const double point[3], double out[3]) const;
  // False only for a translation whose motion along the vector this tick is
  // not negative.
  bool OpposesMotion(const double vector[3]) const;

  // The strut step of a translating spring: the spring's force against a
  // displacement a and speed b along a direction. 0, with the outputs left,
  // for any other kind or without a spring.
  double ResolveLoad(const double point[3], const double direction[3], double displacement,
                     double speed, double* remaining, double* loadShare, double* rigidShare);
  // Adds a force at a point to the spring, or with test set tells whether
  // it would break the part, lowering *limitScale to the scale at which it
  // would just reach the break range.
  bool AccumulateForce(const double force[3], const double point[3], bool test, float* limitScale);
  // The spring's step after the physics step; true when the part broke.
  bool UpdateSpring();
  // With a spring both bytes become 1; every oscillator of the chain runs
  // its tick and sets the keep-active byte.
  void GetUpdateFlags(uint8_t* postUpdate, uint8_t* keepActive);
  // Resolves the names of the oscillator chain against the owner; the
  // driven degrees of freedom are looked up from the head of a chain when
  // one is given, else among the owner's own.
  void UpdateOscillator(CGameObject* owner, CDOF* chainHead = nullptr);
  // Appends a new oscillator built from a list and activates the owner.
  CDOFosc* AddOscillator(CSmPropList* list);

  Kind GetKind() const { return m_kind; }
  const double* GetPivot() const { return m_pivot; }
  const double* GetAxis() const { return m_axis; }
  float GetLower() const { return m_lower; }
  float GetUpper() const { return m_upper; }
  CGameObject* GetOwner() const { return m_owner; }
  void SetOwner(CGameObject* owner) { m_owner = owner; }
  int32_t GetNameID() const { return m_name; }
  const DOFSpring* GetSpring() const { return m_spring; }
  // Whether a spring acts (a spring record with a stiffness).
  bool HasSpring() const { return ActiveSpring() != nullptr; }
  // Position, previous position and rate become 0.
  void Reset() { m_position = m_prevPosition = m_rate = 0; }
  CDOFosc* GetOscillators() const { return m_oscillators; }
  // The base matrix (the part's local matrix at rest), kept only on the
  // head of its owner's chain; this takes a copy.
  const SmMatrix* GetBaseMatrix() const { return m_baseMatrix; }
  void SetBaseMatrix(const SmMatrix* m);
  CDOF* GetNext() const { return m_next; }
  void SetNext(CDOF* next) { m_next = next; }

  // Read and written by the owner and the physics step: the fraction, the
  // fraction saved at the first change of the tick, the tick of that save
  // and this tick's change of the fraction.
  float m_position = 0;
  float m_prevPosition = 0;
  uint32_t m_lastTick = 0;
  float m_rate = 0;

 private:
  // Yields a rotation beyond its stops at fraction x.
  void Yield(double x, bool accumulate);
  // The spring when it can act (a record with a stiffness).
  DOFSpring* ActiveSpring() const;
  DOFSpring* Spring();
  // The save of the previous position and the owner's mark of one change.
  void NoteChange(bool force);
  // Rests the part at the fraction of value 0 after a new travel.
  void RestAtZero();
  void ReadTravel(const CSmPropNode* node, bool rotation);

  Kind m_kind = kNone;
  double m_pivot[3] = {0, 0, 0};
  double m_axis[3] = {0, 0, 0};
  float m_lower = 0;
  float m_upper = 0;
  CGameObject* m_owner = nullptr;
  int32_t m_name = 0;
  DOFSpring* m_spring = nullptr;
  SmMatrix* m_baseMatrix = nullptr;
  CDOF* m_next = nullptr;
  CDOFosc* m_oscillators = nullptr;
};
