// An aircraft: the vehicle of every flying model. On top of the vehicle it
// groups its airfoils into left wing, right wing, vertical and horizontal
// stabiliser and drives their control surfaces, trims and flaps; keeps its
// performance figures for the AI pilots; plays the servo sounds of moving
// control surfaces and the gear sounds; measures its height above the
// ground every second tick (wind scale near the ground, ground effect of its
// airfoils); keeps a moving mean of the wings' least stall margin, from
// which the player's view gets a stall buffet; sets up its start state on
// the first tick and checks once a second whether the airframe still flies.
//
// The aircraft's rigid body advances with every other body after the
// world's physics step (the game object's post-update).
#pragma once

#include <cstdint>

#include "flight/flightcontroller.h"
#include "flight/vehicle.h"

class CAirfoil;
class CAlarm;
class CSmSegment;

class CAircraft : public CVehicle {
  SM_DECLARE_PERSIST(CAircraft)

 public:
  // A ring of the last samples and their running sum.
  struct Ring {
    float samples[12] = {};
    int capacity = 0;
    float sum = 0;
    int next = 0;
    int count = 0;
    void Push(float v);
    float Mean() const { return count ? sum / count : 0.0f; }
  };

  // The flight controller's flags the aircraft reads and sets.
  enum : uint32_t {
    kControllerReady = CFlightController::kInitialised,
    kAutopilot = CFlightController::kEngaged,
    kCruise = CFlightController::kCruise,
    kJettisoned = CFlightController::kJettisoned
  };

  CAircraft();
  ~CAircraft() override;

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  uint8_t Query(CSmPropList* query, float* out) override;
  // The vehicle's; a player takes over from the autopilot, and without one
  // a fit pilot engages it.
  void SetController(int32_t player) override;
  void PostUpdate() override;
  bool OnAlarm(CAlarm* alarm) override;

  // Every pylon lets its stores go unarmed, once per aircraft; never the
  // local player's aircraft.
  void JettisonPylonStores();
  // Whether the current mission has the aircraft at the head (position 0)
  // of a squadron.
  bool IsSquadronLeader() const;

  // ---- control surfaces ----
  void SetAileron(float x);
  void SetElevator(float x);
  void SetRudder(float x);
  float GetAileron();
  float GetElevator();
  float GetRudder();
  float GetRudderPosition();
  void SetAileronTrim(float x);
  void SetElevatorTrim(float x);
  void SetRudderTrim(float x);
  float GetAileronTrim();
  float GetElevatorTrim();
  float GetRudderTrim();
  void SetFlaps(float x);
  void StepFlaps(float direction);
  float GetFlapSetting() const { return m_flapSetting; }
  // The commanded deflection of the first flap element of the wings.
  float GetFlapCommand();
  void SetPropFeather(int engine, int mode);
  float GetRollLoad() const { return m_rollLoad; }
  float GetPitchLoad() const { return m_pitchLoad; }
  float GetYawLoad() const { return m_yawLoad; }

  // The aircraft's queries (flaps, rudder, propeller feathering), then the
  // vehicle's.
  bool QueryAircraft(CSmPropList* query, float* out);

  // ---- the airframe ----
  // The airfoil of a group entry, or null.
  CAirfoil* GetAirfoil(const Group& group, int i);
  const Group& GetLeftWing() const { return m_leftWing; }
  const Group& GetRightWing() const { return m_rightWing; }
  const Group& GetVStab() const { return m_vStab; }
  const Group& GetHStab() const { return m_hStab; }
  // The airframe check of the once-a-second alarm: crippled when too much
  // of it is lost.
  void CheckAirframe();
  // "INERTIA ERROR: CG out of range" when datum y - CG y is outside the
  // range; nothing else.
  void CheckCG();
  // A stall buffet on every eighth tick while the mean stall margin lies
  // between 3 and 5 degrees, fast and high enough.
  void GetStallBuffet(double out[3]);
  // Ticks between two samples of the stall ring: a fifth of a second.
  static uint32_t StallSampleTicks();
  const Ring& GetStallRing() const { return m_stallRing; }
  // The wings' least stall margin over the last 0.6 s at every tick rate
  // (twelve samples a twentieth of a second apart), which the pilot
  // station's stall limiter follows tick by tick.
  const Ring& GetLimiterStallRing() const { return m_limiterStallRing; }
  const Ring& GetServoRing(int i) const { return m_servoRings[i]; }

  // ---- the ground ----
  void ProbeGround();
  float GetHeightAboveGround() const { return m_heightAboveGround; }
  float GetWindScale() const { return m_windScale; }
  float GetWingspan() const { return m_wingspan; }
  bool IsGearUp() const { return m_gearUp != 0; }
  uint32_t GetControllerFlags() const { return m_controller.m_flags; }
  void SetControllerFlags(uint32_t flags) { m_controller.m_flags = flags; }
  // The autopilot and the AI pilots' flying hand.
  CFlightController& GetFlightController() { return m_controller; }
  // Engages the autopilot, or lets go of the controls.
  void SetAutopilot(bool engaged);

  // ---- figures (feet per tick, feet per tick squared, feet) ----
  float m_va, m_vmin, m_vne = 0, m_landingSpeed;
  float m_gmin, m_gmax;
  float m_turnDistance = 150.0f;
  float m_steerSpeedLow, m_steerSpeedHigh;
  float m_cgMin = 0, m_cgMax = 0;
  float m_steeringAuthority = 1.0f;
  uint32_t m_swapFlags = 0;

  // Kept for callers of the time when aircraft integrated their own bodies:
  // off, and the setting no longer changes anything; the world's physics
  // step integrates every body.
  static void SetIntegratesOwnBody(bool on);
  static bool IntegratesOwnBody();

  static void InitStatics();
  static void FreeStatics();
  static CSmPropList* GearUpCommands();
  static CSmPropList* GearDownCommands();

 private:
  void FirstTick();
  void SetGear(bool up);
  void UpdateServoSound(Ring& ring, int32_t fastIn, int32_t fastOut, double d);
  // The mean actual deflection of the first control element of a group's
  // airfoils (an airfoil without one repeats the value before it); the sum
  // and the count of airfoils.
  void SumDeflections(const Group& group, double* sum, int* count);
  bool IsLost(SmHandle h);

  enum { kGearMove, kGearLock, kGearUnlock, kAileronIn, kAileronOut, kElevatorIn, kElevatorOut, kRudderIn, kRudderOut };
  int32_t m_sounds[9] = {};
  Ring m_servoRings[3];
  float m_previousMean[3] = {0, 0, 0};
  Group m_leftWing, m_rightWing, m_vStab, m_hStab;
  float m_flapStep = 0.5f;
  int m_aircraftAlarm = 0;
  CFlightController m_controller{this};
  float m_heightAboveGround = 10.0f;
  CSmSegment* m_probe = nullptr;
  float m_flapSetting = 0;
  uint8_t m_gearUp = 0;
  Ring m_stallRing;
  Ring m_limiterStallRing;
  float m_wingspan = 0;
  float m_inverseHalfSpan = 1.0f;
  float m_yawLoad = 0, m_rollLoad = 0, m_pitchLoad = 0;
  float m_windScale = 1.0f;
};
