// An airfoil element: one strip of a lifting or control surface (a point,
// an area, a chord, an incidence and a section). Each tick its airfoil asks
// it for the aerodynamic force from the airflow at its point; the element
// pushes that force and its pitching torque into the vehicle's rigid body
// and reports how far it is from the stall.
//
// Axes are the airfoil's: x along the span, y forward, z up. Velocities in
// feet per tick, lengths in feet, areas in square feet, angles in degrees,
// density in slugs per cubic foot; forces come out as one half of density
// times area times a speed squared (feet per tick), the rigid body's unit.
//
// A control surface blends between its section's neutral table and the
// "dn" (positive deflection) or "up" (negative) table by its deflection,
// moves towards the commanded deflection at a limited rate and reports a
// hinge load. The element lives inside its airfoil and has no scene object.
#pragma once

#include <cstdint>

#include "foundation/persist.h"
#include "scene/smtypes.h"

class CAirfoil;
class CSmPropList;
class CSmPropNode;

// What an element asks of the object named as its wash source (a propeller):
// whether it spins forward and, when it does, the mean of its current and
// previous slipstream speeds (feet per tick). The slipstream blows along
// the source's z axis.
class CAirfoilWashSource {
 public:
  virtual bool GetWashSpeed(double* meanSlipstream) const = 0;

 protected:
  ~CAirfoilWashSource() = default;
};

class CAirfoilElement : public CCommandProcessor {
  SM_DECLARE_PERSIST(CAirfoilElement)

 public:
  enum : uint32_t {
    kControl = 0x01,
    kFlap = 0x02,
    kBrake = 0x04,
    kSlat = 0x08,
    kCylinder = 0x10,
    kWing = 0x20,
    kNoDeflection = 0x40,
  };

  // The result of one coefficient lookup.
  struct Coefficients {
    double lift = 0, drag = 0, moment = 0;
    double liftIncrement = 0, dragIncrement = 0;
  };

  CAirfoilElement();
  ~CAirfoilElement() override;

  // Reads the air* properties; other names and wrong types are ignored.
  void ProcessCommands(CSmPropList* list) override;
  void ProcessProperties(const CSmPropNode* list);
  // One property node.
  void ProcessProperty(const CSmPropNode* node);

  // One tick: the force of the airflow at the point from the airfoil's body
  // and the world's wind, applied to the vehicle's body unless it is frozen.
  // Returns the stall margin in degrees (100 when there is no airflow).
  double ComputeForces(double density, const SmMatrix* matrix, CAirfoil* airfoil);

  // The coefficients for a relative airflow (airfoil axes) at a deflection;
  // returns the stall margin. Noise is drawn when the table has amplitudes.
  double LookupCoefficients(const double v[3], double deflection, double incidence, Coefficients* out);
  // The slope of the neutral lift coefficient at the airflow v, per radian
  // of angle of attack, with the lift scale; 0 where the lift falls with the
  // angle (past the stall) or without a section. No random draws.
  double LiftSlope(const double v[3]) const;

  // The section cache (shared by every element and propeller).
  static int LoadSection(int32_t name);
  static void FreeStatics();

  // Names of the moving part and the wash source become handles (0 when not
  // found); the airfoil resolves them once the model exists.
  int32_t GetObjectName() const { return m_objectName; }
  int32_t GetWashName() const { return m_washName; }
  void SetObjectHandle(SmHandle h) { m_object = h; }
  void SetWashHandle(SmHandle h) { m_wash = h; }
  SmHandle GetObjectHandle() const { return m_object; }
  SmHandle GetWashHandle() const { return m_wash; }

  // Fields the airfoil and the aircraft read and write.
  double m_point[3] = {0, 0, 0};
  float m_area = 0;
  float m_spanEfficiency = 1.0f;
  float m_aspectRatio = 6.0f;
  float m_chord = 0;
  float m_incidence = 0;
  float m_negativeScale = 1.0f;
  float m_positiveScale = 1.0f;
  int32_t m_section = -1;
  float m_washOffset = 0;
  float m_washScale = 1.0f;
  float m_liftScale = 1.0f;
  float m_dragScale = 1.0f;
  float m_momentScale = 1.0f;
  float m_inducedScale = 1.0f;
  float m_trim = 0;
  float m_deflection = 0.0001f;
  float m_command = 0;
  float m_hingeLoad = 0;
  float m_inverseAdvantage = 0;
  float m_deflectionRate = 0;
  uint32_t m_flags = 0;
  double m_previousLift = 0;
  double m_previousDrag = 0;
  double m_previousMoment = 0;
  float m_liftChangeLimit = 0;

 private:
  // The moving part and the wash source: name identifiers until the airfoil
  // resolves them into handles.
  int32_t m_objectName = 0;
  int32_t m_washName = 0;
  SmHandle m_object = 0;
  SmHandle m_wash = 0;
};
