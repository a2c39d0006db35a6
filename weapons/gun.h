// One gun mounted on a vehicle. A crew station claims it (Mount), passes it
// the station's gun properties and calls Fire on every tick its trigger is
// held. Firing turns the rate of fire into rounds per tick, spends the
// ammunition, makes the muzzle flash, the gun sound and a smoke puff, and
// launches tracers. A flak gun launches nothing: it queues a burst at its
// target's predicted position; the class-wide queue goes off once a tick
// in DetonateDueBursts. A damaged gun may jam, and a jammed gun may blow up.
#pragma once

#include <cstdint>
#include <map>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

// A burst queued by a flak gun: its charge and its world position.
struct GunBurst {
  float pounds = 0;
  double x = 0, y = 0, z = 0;
};

class KORVEL_API CGun : public CGameObject {
  SM_DECLARE_PERSIST(CGun)

 public:
  enum : uint32_t { kJammed = 0x1, kDestroyed = 0x100, kFlak = 0x200 };

  CGun();

  void ProcessCommands(CSmPropList* list) override;
  uint8_t Damage(float amount, int attackerId) override;

  // What the crew station calls while it reads its gun properties.
  void Mount();
  void SetMuzzleVelocity(double feetPerSecond);
  void SetRoundWeight(double pounds);
  void SetRateOfFire(double roundsPerMinute);
  void SetAmmo(int32_t rounds);
  void SetFlak();
  void SetSound(int32_t soundName);

  // One tick of a held trigger; false when the gun cannot fire (destroyed,
  // empty, unmounted or jammed).
  bool Fire(bool smokeWanted, SmHandle target, double flightTicks, int32_t playerId);

  // Sets off the queued bursts that are due (once per tick).
  static void DetonateDueBursts();
  // Bursts detonated in this process (for checks).
  static unsigned DetonatedCount();
  static const std::multimap<uint32_t, GunBurst>& BurstQueue();
  static int32_t GetTracerInterval();
  static void StaticInit();
  static void StaticTerm();

  void FindAmmoBox();

  uint32_t m_state = 0;
  double m_muzzleVelocity;  // feet per tick
  double m_roundWeight = 0;
  double m_warhead = 0;
  int32_t m_ammo = 0;
  int32_t m_lastFireTick = -5;
  int32_t m_lastSmokeTick = 0;
  uint8_t m_unmounted = 1;
  uint8_t m_neverHide = 0;
  int32_t m_tracerCounter;
  int32_t m_lowAmmo = 0;
  SmHandle m_ammoBox = 0;
  double m_range = 52800;
  float m_accumulator = 0;
  float m_roundsPerTick;
  int32_t m_sound = 0;

 private:
  void UpdateBoxMass();
};
