// The running flight as the sound processor sees it: the player's eye, the
// sources' poses and velocities, their sound folders, the global sound list,
// the simulation rate and the loop's frame callbacks.
#pragma once

#include <map>
#include <utility>

#include "engine/flightparts.h"

class CGameEngine;

class CEngineSoundWorld : public CSoundWorld {
 public:
  explicit CEngineSoundWorld(CGameEngine* engine) : m_engine(engine) {}
  ~CEngineSoundWorld() override;

  bool GetEyeMatrix(SmMatrix* eye) override;
  void GetEyeVelocity(float velocity[3]) override;
  bool GetSource(SmHandle object, SmMatrix* matrix, float velocity[3]) override;
  int32_t GetSoundRoot(SmHandle object) override;
  CSmPropNode* GetGlobalSounds() override;
  int GetTicksPerSecond() override;
  uint32_t AddFrameCallback(void (*fn)(void* user), void* user) override;
  void RemoveFrameCallback(uint32_t key) override;

 private:
  static void Dispatch(uint32_t slot);

  CGameEngine* m_engine;
  // The loop's key of each callback registered here.
  std::map<uint32_t, uint16_t> m_keys;
};
