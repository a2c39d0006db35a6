// The wheel as a game object: an engine target that an engine can drive
// and a brake can hold, with its own rigid body for its spin, and the random
// bumps a rolling tyre feels. The contact response of the tyre point uses
// the laws of tyrelaw.h.
#pragma once

#include <cstdint>

#include "flight/engine.h"

class CInertia;
struct SmHitData;

class CTire : public CEngineTarget {
  SM_DECLARE_PERSIST(CTire)

 public:
  enum : uint8_t { kBrake = 0x01 };

  // The rolling sound's alarm is cancelled and its handle released.
  ~CTire() override;

  // tireBrake, obInitialize.
  void ProcessCommands(CSmPropList* list) override;
  // The engine target's update; the friction torque of the next tick starts
  // at 0.000005.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // The tyre's sound stops one second after its last sound tick.
  bool OnAlarm(CAlarm* alarm) override;
  // A random bump from a contact entry while rolling (one 16-bit draw).
  void Bumps(const SmHitData& entry);
  // A touching tick of the tyre at P (normal n) on the entry's face, the
  // vehicle's body IA against the touched body IB (or none): above
  // kRollingSoundSpeed along the ground the surface's rolling sound plays
  // (started through the sound processor when it is not already on), the
  // last sound tick becomes this tick and the sound alarm is armed when
  // none is. Nothing without a sound processor that has a sound manager.
  void RollingSound(const SmHitData& entry, CInertia* IA, CInertia* IB, const double P[3], const double n[3]);
  // The rolling sound of a ground material: "sndConcrete" on hard
  // surfaces, "sndGrass" on soft ground, 0 (none) on water, swamp,
  // treetops and fire.
  static int32_t RollingSoundName(int material);
  // The slowest ground speed (feet per second) that sounds.
  static constexpr double kRollingSoundSpeed = 3.0;

  // The friction torque that holds a braked wheel of the vehicle's body.
  static float BrakeTorque(CInertia* vehicle);

  bool IsBraked() const { return (m_flags & kBrake) != 0; }
  uint32_t GetLastBumpTick() const { return m_lastBumpTick; }
  void SetSoundAlarm(int id, uint32_t lastSoundTick) {
    m_soundAlarm = id;
    m_lastSoundTick = lastSoundTick;
  }
  int GetSoundAlarm() const { return m_soundAlarm; }
  int GetSoundHandle() const { return m_soundHandle; }
  uint32_t GetLastSoundTick() const { return m_lastSoundTick; }

 private:
  uint32_t m_word0 = 0;
  uint32_t m_lastSoundTick = 0;
  int m_soundAlarm = 0;
  int m_soundHandle = 0;
  uint32_t m_word1 = 0;
  uint8_t m_byte = 0;
  uint32_t m_lastBumpTick = 0;
  uint8_t m_flags = 0;
  // The definition the sound handle holds (0: none loaded yet).
  int32_t m_soundName = 0;
};
