// The sound manager: the one object through which the system plays sounds.
// It hands out 16-bit sound handles (1..65535, 0 = no sound), keeps one
// loaded sound object per file name and forwards every per-handle operation
// to the sound hardware it owns. Without hardware (sound off, or no device)
// every play answers 0 and every operation does nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "platform/snddsound.h"

class CSndSound;
class CSndCDTrack;
class CSmPropList;
struct HeapPool;

class KORVEL_API CSndManager : public CCommandProcessor {
  SM_DECLARE_PERSIST(CSndManager)

 public:
  CSndManager();
  ~CSndManager() override;

  static CSndManager* CreateManager();
  static uint8_t DestroyManager(CSndManager*& manager);

  // Takes ownership of the hardware; false when one is already held.
  uint8_t Init(CSndHardware* hardware);
  uint8_t DeInit();

  // Plays a sound file (".wav" is added when the name has no dot); the new
  // handle, or 0.
  uint32_t Play(const char* name, uint8_t flags, float volume, float pitch, float pan, float doppler,
                float priority);
  uint8_t Destroy(uint32_t handle);
  uint8_t Rewind(uint32_t handle);
  // Stops one handle; 0 stops every handle in the table.
  uint8_t Stop(uint32_t handle);
  void PauseAll(bool pause);
  // Whether the handle is held and its sound is playing (or queued to
  // restart); false without hardware.
  uint8_t IsPlaying(uint32_t handle);

  // The sound processor's play-or-update entry for one evaluated sound:
  // name and folder are string identifiers (folder 0 = none), `handle` the
  // handle the caller holds (0 = none). The handle to keep goes to
  // *outHandle and 1 to *outResult (nothing is written without hardware).
  void PlayEvent(int32_t name, float volume, float pitch, float pan, float doppler, uint8_t flags,
                 uint32_t handle, int32_t folder, float priority, uint32_t* outHandle, int* outResult);

  bool StartCDMusic(int firstTrack, int lastTrack, uint8_t flags);
  bool SetCDVolume(float volume);

  void FlushAllSounds();
  void ProcessCommands(CSmPropList* commands) override;

  CSndHardware* GetHardware() const { return m_hardware; }
  // The sound object a handle plays, or null.
  CSndSound* FindSound(uint32_t handle) const;
  uint16_t GetNextHandle() const { return m_nextHandle; }
  size_t HandleCount() const { return m_handles.size(); }
  size_t CacheCount() const { return m_cache.size(); }
  CSndCDTrack* GetCDSound() const { return m_cdSound; }
  int32_t GetSoundRoot() const { return m_soundRoot; }

  // The pool wave data is allocated from (made by the first manager).
  static HeapPool* GetSoundPool();

 private:
  CSndHardware* m_hardware = nullptr;
  std::map<uint16_t, CSndSound*> m_handles;
  std::map<std::string, CSndSound*> m_cache;  // compared exactly, case-sensitively
  uint16_t m_nextHandle = 1;
  CSmPropList* m_lastCommands = nullptr;
  int32_t m_soundRoot = 0;
  CSndCDTrack* m_cdSound = nullptr;
};
