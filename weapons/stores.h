// The two kinds of store. Their life as free objects starts when their
// station detaches them: a store remembers the vehicle it came from, arms
// its fuse after a short delay (bomb 1 second, rocket 0.1), joins the
// weapon camera's queue, and a rocket, when armed, lights its motor for
// 0.75 seconds. On its first collision a store hurts what it hit by its
// momentum and, armed and carrying a warhead, explodes and goes with all
// its parts; a dud lies on the ground for 20 seconds.
#pragma once

#include <cstdint>

#include "weapons/ordnance.h"

class KORVEL_API CBomb : public COrdnance {
  SM_DECLARE_PERSIST(CBomb)

 public:
  enum : uint32_t { kInvisibleExplosion = 0x1 };

  CBomb();

  void ProcessCommands(CSmPropList* list) override;
  uint8_t Damage(float amount, int attackerId) override;
  uint8_t Detach() override;
  void OnCollision(const SmHitData* record) override;
  void OnSurfaceContact(const SmHitData* record) override;
  bool OnAlarm(CAlarm* alarm) override;

  double m_warhead = 0;
  SmHandle m_releaser = 0;
  uint8_t m_landed = 0;
  uint32_t m_options = 0;
  int32_t m_whistle = 0;
};

class KORVEL_API CRocket : public COrdnance {
  SM_DECLARE_PERSIST(CRocket)

 public:
  CRocket();

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  uint8_t Detach() override;
  void OnCollision(const SmHitData* record) override;
  void OnSurfaceContact(const SmHitData* record) override;
  bool OnAlarm(CAlarm* alarm) override;

  void Ignite();

  uint32_t m_launchTick;
  double m_thrust;
  double m_warhead = 0;
  uint8_t m_burning = 0;
  SmHandle m_launcher = 0;
  uint8_t m_done = 0;
  int32_t m_releaseSound1 = 0;
  int32_t m_releaseSound2 = 0;
  int32_t m_burnSound = 0;
};
