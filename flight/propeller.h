// The propeller: the spinning target of a shaft engine, with its own rigid
// body whose spin about its local z axis the blade-element model advances
// every tick (propellerblades.h). It takes the engine's torques from its
// engine-target base, pushes the averaged thrust into the vehicle's body at
// its hub and works out the slipstream that the airfoil elements take as
// wash. A constant-speed governor sets the blade pitch.
#pragma once

#include <cstdint>

#include "flight/airfoilelement.h"
#include "flight/engine.h"
#include "flight/propellerblades.h"

class CDataTable;
class CSmModel;

// How a section name becomes a table (the airfoil section files). The
// default reads the engine's data table of that name.
typedef const CDataTable* (*PropSectionLookup)(int32_t name);
void SetPropSectionLookup(PropSectionLookup lookup);

class CPropeller : public CEngineTarget, public CVehiclePropeller, public CAirfoilWashSource {
  SM_DECLARE_PERSIST(CPropeller)

 public:
  enum : uint32_t {
    kConstantSpeed = 0x01,
    kFeathered = 0x02,
    kFastShown = 0x04,
    kBackwards = 0x08,
    kBent = 0x10,
    kFolding = 0x20,
    kDucted = 0x40,
  };

  CPropeller();

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;

  // Shows the fast disc above 0.25 radians per tick (the software
  // renderer's variant with that renderer), and back at or below it the
  // bent blade after a strike or the normal model.
  void SetFastModel(float spin);
  // One section for every station, or one per station in order.
  void LoadSections(const int32_t* names, int count);
  // A strike on a propeller that can be damaged: unless the fast disc is
  // shown the bent blade is (when the data names one), and the propeller
  // counts as bent from now on.
  void Bend();
  // A blade description of n (chord, angle) pairs with chords scaled by s.
  bool SetBlade(const float* pairs, int n, float s);
  // The angular damping of a loose propeller.
  void OnDetached();
  uint8_t Detach() override;

  // ---- what the aircraft and the airfoil elements ask ----
  bool IsBackwards() const override { return (m_flags & kBackwards) != 0; }
  bool IsFeathered() const override { return (m_flags & kFeathered) != 0; }
  void SetFeathered(bool on) override {
    m_flags = on ? (m_flags | kFeathered) : (m_flags & ~kFeathered);
  }
  // While the propeller turned forward last tick: the mean of this and the
  // last tick's slipstream.
  bool GetWashSpeed(double* meanSlipstream) const override;

  void SetGovernedSpeed(float w) { m_governor.governedSpeed = w; }
  float GetGovernedSpeed() const { return m_governor.governedSpeed; }
  uint32_t GetFlags() const { return m_flags; }
  int GetBladeCount() const { return m_bladeCount; }
  float GetRadius() const { return m_radius; }
  float GetSpanEfficiency() const { return m_spanEfficiency; }
  float GetAspectRatio() const { return m_aspectRatio; }
  const PropellerBlades& GetBlades() const { return m_blades; }
  const PropGovernor& GetGovernor() const { return m_governor; }
  // Slipstream speed and its value of the previous tick (feet per tick);
  // their mean is the airfoil elements' wash.
  float GetSlipstream() const { return m_slipstream; }
  float GetPreviousSlipstream() const { return m_previousSlipstream; }
  float GetLastSpin() const { return m_governor.lastSpin; }
  // Mean thrust of the last tick (impulse per tick).
  double GetThrust() const { return m_thrust; }

 private:
  PropGovernor m_governor;
  PropellerBlades m_blades;
  int m_bladeCount = 0;
  float m_radius = 5.0f;
  float m_unit = 1.0f;
  float m_slipstream = 0.0f;
  float m_previousSlipstream = 0.0f;
  double m_previousHalfThrust[3] = {0, 0, 0};
  double m_thrust = 0.0;
  int32_t m_fastModel = 0, m_fastSoftModel = 0, m_bentModel = 0;  // model names
  CSmModel* m_normalModel = nullptr;  // the object's model at initialisation
  uint32_t m_flags = kConstantSpeed;
  float m_spanEfficiency = 0.95f;
  float m_aspectRatio = 10.0f;
  uint32_t m_ownTick = 0;
};
