// The tape of the limbo event: a game object that breaks when anything
// touches it. A broken tape and all its parts disappear and are deleted
// after the tick; the deletion of the tape reaches the tape hook, through
// which the limbo referee hears of the cut.
#pragma once

#include <cstdint>

#include "engine/gameobject.h"

// The module-wide tape hook: callback(data, the tape's object id), called
// when a tape is deleted while the hook is set. Null clears it.
typedef void (*LimboTapeHook)(void* data, SmHandle tape);
KORVEL_API void SetLimboTapeHook(LimboTapeHook callback, void* data);
KORVEL_API LimboTapeHook GetLimboTapeHook();
KORVEL_API void* GetLimboTapeHookData();

class KORVEL_API CLimboTape : public CGameObject {
  SM_DECLARE_PERSIST(CLimboTape)

 public:
  CLimboTape() = default;
  ~CLimboTape() override;

  void OnCollision(const SmHitData* record) override;
  void OnSurfaceContact(const SmHitData* record) override;
  void OnStruck(const SmHitData* contact) override;
  void AwardScoreIfPlaying() override;

  // The tape and every live part below it leave play and are queued for
  // deletion; once only.
  void Break();
  bool IsCut() const { return m_cut != 0; }

 private:
  uint8_t m_cut = 0;
};
