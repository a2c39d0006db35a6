// The sound processor of a flight and its game sound handles. A handle names
// a sound definition (file, loudness in dB, priority, flags) and is played at
// a source object; the processor turns it into a voice of the sound manager
// with a volume from the distance to the eye (a decibel model), stereo pan
// and a Doppler term, re-evaluates every active handle once per pass of the
// game loop, suspends looping sounds that fall out of hearing and restarts
// them when they come back, and destroys positional sounds whose source has
// gone. Without a sound manager (sound off) every operation does nothing.
//
// What the processor needs of the world (eye, objects, their velocities and
// sound folders, the frame callback) comes through CSoundWorld, which the
// engine implements.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CSndManager;
class CSmPropList;
class CSmPropNode;
class CSoundProcessor;

class KORVEL_API CSoundHandle {
 public:
  enum : uint16_t {
    kLoop = 0x0001,
    kSuspended = 0x0020,
    kKeepAfterSource = 0x0080,
    kPanDoppler = 0x0100,
    kDistanceLevel = 0x0200,
  };

  CSoundHandle();
  virtual ~CSoundHandle();

  // Sets the handle-id counter back to 1 (the next id is 2).
  static void StaticInit();
  // The id the next handle gets, and the counter it follows from.
  static int32_t NextId();
  static void SetCounter(int32_t counter);

  // Reads the definition named by `token` from the object's list (or null),
  // else from the global "Sounds" list; with allowDefault an absent
  // definition plays the token itself at 40 dB and priority 50.
  bool LoadDefinition(CSmPropNode* objectList, int32_t token, bool allowDefault);
  int Play(SmHandle source);
  int PlayAtPitch(SmHandle source, float pitch);
  void SetPanDoppler(bool on);
  void SetDistanceLevel(bool on);
  bool IsPlaying();
  bool Stop();
  void StopVoice();

  // Fields, as the owners read and set them.
  int32_t m_soundName = -1;   // -1: no definition, never plays
  uint8_t m_definedLevel = 90;
  uint8_t m_currentLevel = 90;
  float m_pitch = 0.0f;
  int32_t m_platformSound = 0;
  uint16_t m_flags = kPanDoppler | kDistanceLevel;
  uint8_t m_priority = 0;
  SmHandle m_source = 0;
  int32_t m_id = 0;
  float m_lastVolume = -1.0f;
  float m_lastPitch = -1.0f;
  float m_lastPan = -1.0f;
  float m_lastDistance = -1.0f;
  float m_lastDoppler = -1.0f;
  uint8_t m_started = 0;

 private:
  static int32_t s_counter;
};

class KORVEL_API CSoundProcessor : public CCommandProcessor, public CFlightSounds {
  SM_DECLARE_PERSIST(CSoundProcessor)

 public:
  // EvaluateSound and StartSound results.
  enum : int { kPlay = 1, kOutOfRange = 2, kInaudible = 3, kStillPlaying = 4 };

  // The processor made by name has neither manager nor world: it does nothing.
  CSoundProcessor();
  explicit CSoundProcessor(CSndManager* manager, CSoundWorld* world = nullptr);
  ~CSoundProcessor() override;

  static CSoundProcessor* GetInstance() { return s_instance; }
  static void StaticTerm();

  // Makes a handle owned by the processor; writes its id.
  CSoundHandle* CreateHandle(int32_t* outId, SmHandle owner);
  CSoundHandle* FindHandle(int32_t id) const;
  void DestroyHandle(int32_t id);
  // 0 (no source, unknown id), -1 as a byte (255: no definition), 1 to 4.
  int StartSound(int32_t id, SmHandle source);
  int EvaluateSound(CSoundHandle* handle);
  void Deactivate(int32_t id);
  void SetPaused(bool paused) override;
  bool IsPaused() const { return m_paused; }
  void StopAllSounds() override;
  // The frame callback's work: re-evaluates the active handles and drops
  // positional handles whose source has gone.
  void OnTick();
  static void OnTickCallback(void* self);

  CSndManager* GetManager() const { return m_manager; }
  CSoundWorld* GetWorld() const { return m_world; }
  void SetWorld(CSoundWorld* world) { m_world = world; }
  double GetLevelTable(int index) const { return m_levels[index]; }
  size_t HandleCount() const { return m_handles.size(); }
  size_t ActiveCount() const { return m_active.size(); }
  bool IsActive(int32_t id) const { return m_active.count(id) != 0; }
  uint32_t GetCallbackKey() const { return m_callbackKey; }

 private:
  void Register();
  void Suspend(CSoundHandle* handle);

  CSndManager* m_manager = nullptr;
  CSoundWorld* m_world = nullptr;
  double m_levels[141] = {};
  std::map<int32_t, CSoundHandle*> m_handles;
  // The same handles by ID, for the lookups every view and vehicle makes
  // every tick: an array indexed by the ID (IDs count up from 1 in each
  // flight, so it stays dense), and for IDs beyond it the hash index;
  // m_handles keeps the ID order the walks over all handles go in.
  static constexpr int32_t kDenseIds = 1 << 20;
  std::vector<CSoundHandle*> m_dense;
  std::unordered_map<int32_t, CSoundHandle*> m_byId;
  std::map<int32_t, CSoundHandle*> m_active;
  bool m_paused = false;
  uint32_t m_callbackKey = 0;
  // OnTick's working lists, kept so that a pass allocates nothing once they
  // have grown to the flight's number of sounds.
  std::vector<CSoundHandle*> m_tickActive;
  std::vector<int32_t> m_tickGone;

  static CSoundProcessor* s_instance;
};

// Makes a handle of the engine's processor for an owner; its id, or 0 when
// there is no processor.
KORVEL_API int32_t CreateSoundHandle(SmHandle owner);
// Plays a handle at a source; 0 when there is no processor or no such handle.
KORVEL_API int PlaySoundHandle(int32_t id, SmHandle source);
