// Engines and engine targets as game objects.
//
// CEngineBase holds a throttle, a run state and the torque law of its data
// (EngineLaw); every tick it hands its drive and friction torques to the
// target it drives (a propeller or a wheel: a CEngineTarget) through its
// gear ratio, and every two seconds while it runs it burns fuel (or drains
// a battery) of its vehicle. CEngine evaluates its laws at its own speed
// (the target's spin times the gear ratio); the shaft engines and the model
// engines of enginemodels.h at the target's spin.
//
// A target collects the torques of a tick, latches them after the physics
// step, lets its consumers take shares of them during the next tick and
// spins its own body with the part nobody took (the reaction going to the
// vehicle's body).
//
// Objects are reached by scene handle on every use; bodies and degrees of
// freedom through the rigid body's owner look-up (engine/inertiaowner.h).
#pragma once

#include <cstdint>

#include "engine/gameobject.h"
#include "flight/enginelaw.h"
#include "flight/vehicle.h"

class CAlarm;
class CBatterySet;
class CFuelSystem;
class CInertia;
class CSmPropList;

// What an engine's fuel source (its vehicle) supplies. The default look-up
// is PowerSupplies::Lookup (powersupply.h); null restores it.
struct PowerSupply {
  bool isVehicle = false;
  CFuelSystem* fuel = nullptr;
  CBatterySet* batteries = nullptr;
};
typedef bool (*PowerSupplyLookup)(SmHandle source, PowerSupply* out);
void SetPowerSupplyLookup(PowerSupplyLookup lookup);
bool LookUpPowerSupply(SmHandle source, PowerSupply* out);

// The game object of a scene handle, or null.
CGameObject* PowerGameObject(SmHandle handle);
// The rigid body of a scene object's owner, or null.
CInertia* PowerBody(SmHandle handle);
// Whether the object has a degree-of-freedom chain (its spinning part).
bool PowerHasChain(SmHandle handle);
// The spin of a body about its own z axis (radians per tick); 0 without one.
double PowerSpin(SmHandle handle);
// The root (top) object's handle of a scene object, 0 when gone.
SmHandle PowerRoot(SmHandle handle);

class CEngineTarget : public CGameObject {
  SM_DECLARE_PERSIST(CEngineTarget)

 public:
  void AddDriveTorque(float t) { m_latch.AddDriveTorque(t); }
  void SetFrictionTorque(float t) { m_latch.SetFrictionTorque(t); }
  void SetStarterSpeed(float w) { m_latch.SetStarterSpeed(w); }
  // The speed the latched drive spins the target up to when it is the
  // starter's (0 otherwise).
  float StarterSpeed() const { return m_latch.starterSpeedLatched; }
  void GetDriveShare(float* drive, float* friction, bool* overcome) const {
    m_latch.GetDriveShare(drive, friction, overcome);
  }
  void ConsumeShare(float part) { m_latch.ConsumeShare(part); }

  // Spins the body with the unclaimed torques (the reaction on the
  // vehicle's body); asks for the post-update and stays active.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // Latches this tick's torques.
  void PostUpdate() override;

  SmHandle GetDrivingEngine() const { return m_drivingEngine; }
  void SetDrivingEngine(SmHandle engine) { m_drivingEngine = engine; }
  const EngineTargetLatch& GetLatch() const { return m_latch; }

 protected:
  EngineTargetLatch m_latch;
  SmHandle m_drivingEngine = 0;
};

class CEngineBase : public CGameObject, public CVehicleEngine {
  SM_DECLARE_PERSIST(CEngineBase)

 public:
  CEngineBase();
  ~CEngineBase() override;

  // The eng* properties in list order, then obInitialize.
  void ProcessCommands(CSmPropList* list) override;
  // The base's update, asking for the post-update.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  bool OnAlarm(CAlarm* alarm) override;
  // The instrument queries after the base's.
  uint8_t Query(CSmPropList* query, float* out) override;

  // ---- what the vehicle asks of an engine ----
  float GetThrottle() const override { return m_law.throttle; }
  void SetThrottleValue(float throttle) override { m_law.throttle = throttle; }
  float GetIdleThrottle() const override { return m_law.idleThrottle; }
  void OnThrottleChanged() override { UpdateSound(); }
  void StartOrStop(bool start) override { SetRunning(start); }
  bool IsRunning() const override { return m_law.Running(); }
  bool IsElectric() const override { return m_electric != 0; }
  uint32_t GetEngineFlags() const override { return m_law.flags; }
  SmHandle GetTargetHandle() const override { return m_target; }

  virtual float Torque(float w);
  virtual float FrictionTorque(float w);
  virtual void UpdateIdle();
  // A propeller strike: the engine stops.
  virtual void Seize(float spin);
  // The running sound's pitch and priority from the revolutions.
  virtual void UpdateSound();
  // Fuel drawn at one fuel alarm; a dry source stops the engine for good.
  virtual void ConsumeFuel();
  // A white contrail above 19000 feet while running, until below 10000 feet
  // or stopped (not with the software renderer).
  void UpdateContrail();

  // Start (true) or stop (false); see engine.cpp for the answers.
  bool SetRunning(bool start);
  // Sets the throttle (held to idle..1) and updates the sound.
  void SetThrottle(float throttle);
  double GetFuelFlow() const { return m_law.FuelFlow(m_hasFuel != 0); }
  // Instrument values: qryRPM, qryAmps, qryCarbTemp, qryFuelPSI,
  // qryFuelTemp, qryOilTemp, qryOilPSI; false for other names.
  bool QueryInstrument(int32_t name, float* value) const;
  // Finds the target and the fuel source in the vehicle and arms the fuel
  // alarm (obInitialize).
  void InitializeEngine();

  EngineLaw& Law() { return m_law; }
  const EngineLaw& Law() const { return m_law; }
  SmHandle GetTarget() const { return m_target; }
  SmHandle GetFuelSource() const { return m_fuelSource; }
  int GetFuelAlarm() const { return m_fuelAlarm; }
  bool HasFuel() const { return m_hasFuel != 0; }
  bool IsOutOfService() const { return (m_law.flags & EngineLaw::kOutOfService) != 0; }
  float GetSoundPitch() const { return m_soundPitch; }
  int GetSoundPriority() const { return m_soundPriority; }
  // The six sound handles: start, stop, run loop, three damage loops.
  enum Sound { kSoundStart, kSoundStop, kSoundRun, kSoundDamage1, kSoundDamage2, kSoundDamage3 };
  int32_t GetSoundHandle(Sound s) const { return m_sounds[s]; }

 protected:
  // Target gone, or on another vehicle: out of service for good.
  bool CheckTarget();
  void LoseTarget();
  // The four running loops stop; the stop sound plays when the engine ran
  // or was starting.
  void StopSounds();
  // Defines the six handles from an obSounds list.
  void DefineSounds(CSmPropNode* list);
  // The run loop starts (1: the spin passed the sound's threshold and
  // neither it nor the start sound plays) or stops (-1).
  void RunLoop(int action);
  bool SoundPlaying(Sound s) const;
  void ArmFuelAlarm();
  void CancelFuelAlarm();
  // The fuel source still exists on the engine's vehicle.
  bool SourceOnVehicle();

  EngineLaw m_law;
  int32_t m_targetName = 0;
  SmHandle m_target = 0;
  int32_t m_fuelSourceName = 0;
  SmHandle m_fuelSource = 0;
  int m_fuelAlarm = 0;
  uint8_t m_hasFuel = 1;
  uint8_t m_electric = 0;
  float m_soundPitch = 0.0f;
  int m_soundPriority = 1;
  int m_definedPriority = 1;
  int32_t m_sounds[6] = {0, 0, 0, 0, 0, 0};
};

class CEngine : public CEngineBase {
  SM_DECLARE_PERSIST(CEngine)

 public:
  CEngine();
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
};
