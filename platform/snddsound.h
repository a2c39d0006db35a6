// The sound hardware interface and its one implementation on the buffer
// layer of port/dsound: one buffer per playing handle, at most 32 live
// buffers (a less important sound gives its buffer up when all are taken),
// a queue of looping sounds waiting to be restarted, and a sweep every
// 15000 ms that frees finished buffers. CD sounds pass through the same
// handle calls without a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "foundation/korvel_api.h"

class CSndSound;
class IDirectSound;
class IDirectSoundBuffer;

class KORVEL_API CSndHardware {
 public:
  CSndHardware() = default;
  virtual ~CSndHardware();
  virtual uint8_t IsReady() { return 1; }
  virtual uint8_t DeInit() { return 1; }
  virtual CSndSound* LoadSound(const char* name, uint8_t flags);
  virtual uint8_t Restart(uint32_t handle) = 0;
  virtual uint8_t Play(CSndSound* sound, uint32_t handle, float volume, float pitch, float pan,
                       float doppler, float priority);
  virtual uint8_t Stop(uint32_t handle);
  virtual uint8_t Destroy(uint32_t handle);
  virtual uint8_t Rewind(uint32_t handle) = 0;
  // Pitch in 1/10000 of the base frequency (0 = the file's own rate).
  virtual void SetPitch(uint32_t handle, int32_t pitch);
  virtual int32_t GetPitch(uint32_t handle);
  virtual void SetDoppler(uint32_t handle, float doppler);
  virtual float GetDoppler(uint32_t handle);
  virtual void SetPan(uint32_t handle, float pan);
  virtual float GetPan(uint32_t handle);
  virtual void SetVolume(uint32_t handle, float volume);
  virtual float GetVolume(uint32_t handle);
  virtual void SetPriority(uint32_t handle, float priority);
  virtual float GetPriority(uint32_t handle);
  // Two operations without a caller: one does nothing, one answers false.
  virtual void SetAux(uint32_t handle, uint32_t value);
  virtual uint8_t GetAux(uint32_t handle);
  virtual void SetSoundRank(uint32_t handle, uint8_t rank);
  virtual uint8_t GetSoundRank(uint32_t handle);
  virtual uint8_t IsPlaying(uint32_t handle);
  virtual uint8_t IsQueued(uint32_t handle);
  virtual uint8_t SetMaxBuffers(uint8_t count) = 0;
  virtual uint8_t GetMaxBuffers() { return 4; }
  virtual uint8_t FileExists(const char* name);
  virtual uint8_t IsLoaded(uint32_t handle);
  virtual void PauseAll(bool pause) = 0;
  virtual void Flush() = 0;

 protected:
  uint8_t m_tag = 16;
  float m_priority = 0.0f;
};

// The record of one handle.
struct KORVEL_API CSndBuffer {
  CSndSound* sound = nullptr;
  uint32_t baseFrequency = 0;
  uint8_t playing = 0;
  uint8_t released = 0;
  uint8_t paused = 0;
  float priority = 0.0f;
  IDirectSoundBuffer* buffer = nullptr;
  float doppler = 0.0f;
};

class KORVEL_API CSndDirectSound : public CSndHardware {
 public:
  enum : uint32_t { kTimerId = 5555, kSweepPeriodMs = 15000 };

  static CSndDirectSound* CreateDSSound();
  static uint8_t DestroyDSSound(CSndDirectSound*& sound);
  // The one live object (the sweep timer serves it), or null.
  static CSndDirectSound* GetInstance() { return s_instance; }

  // Opens the device and the primary buffer and starts the sweep timer.
  // False (everything cleaned up, log lines written) when there is no sound
  // device: the caller then plays without sound.
  uint8_t Init(uint32_t window);
  void CleanupDirectSound();
  uint8_t CreatePrimaryBuffer(uint32_t window);

  ~CSndDirectSound() override;
  uint8_t IsReady() override { return 1; }
  uint8_t DeInit() override;
  CSndSound* LoadSound(const char* name, uint8_t flags) override;
  uint8_t Restart(uint32_t handle) override;
  uint8_t Play(CSndSound* sound, uint32_t handle, float volume, float pitch, float pan, float doppler,
               float priority) override;
  uint8_t Stop(uint32_t handle) override;
  uint8_t Destroy(uint32_t handle) override;
  uint8_t Rewind(uint32_t handle) override;
  void SetPitch(uint32_t handle, int32_t pitch) override;
  int32_t GetPitch(uint32_t handle) override;
  void SetDoppler(uint32_t handle, float doppler) override;
  float GetDoppler(uint32_t handle) override;
  void SetPan(uint32_t handle, float pan) override;
  float GetPan(uint32_t handle) override;
  void SetVolume(uint32_t handle, float volume) override;
  float GetVolume(uint32_t handle) override;
  void SetSoundRank(uint32_t handle, uint8_t rank) override;
  uint8_t GetSoundRank(uint32_t handle) override;
  uint8_t IsPlaying(uint32_t handle) override;
  uint8_t IsQueued(uint32_t handle) override;
  uint8_t SetMaxBuffers(uint8_t count) override;
  uint8_t GetMaxBuffers() override { return m_maxBuffers; }
  uint8_t FileExists(const char* name) override;
  uint8_t IsLoaded(uint32_t handle) override;
  void PauseAll(bool pause) override;
  void Flush() override {}

  // Frees finished buffers and restarts queued loops (the sweep).
  void Sweep();
  // The sweep timer: runs from the idle path; fires the sweep once 15000 ms
  // of the clock have passed since the last firing.
  static void TimerProc();
  // The clock the timer reads (timeGetTime unless a test sets another).
  using ClockFn = uint32_t (*)();
  static void SetClock(ClockFn clock);

  // Unit conversions to and from the buffer layer's units.
  static int32_t VolumeToAttenuation(float volume);
  static float AttenuationToVolume(int32_t attenuation);
  static int32_t PanToUnits(float pan);
  static uint32_t PitchToFrequency(int32_t pitch, uint32_t base, float doppler);
  static int32_t FrequencyToPitch(uint32_t frequency, uint32_t base);

  // For tests and the sound processor: the record of a handle, or null; the
  // number of records; whether the sweep timer runs.
  const CSndBuffer* FindRecord(uint32_t handle) const;
  size_t RecordCount() const { return m_buffers.size(); }
  bool TimerRunning() const { return m_timer != 0; }

 private:
  CSndDirectSound();
  IDirectSoundBuffer* CreateBuffer(CSndSound* sound);
  bool TakeOverBuffer(int32_t attenuation, float priority, uint8_t rank);
  bool StartBuffer(CSndBuffer* record);
  void EnsureIdler();
  void ClearBuffers();

  IDirectSound* m_ds = nullptr;
  IDirectSoundBuffer* m_primary = nullptr;
  std::map<uint32_t, CSndBuffer*> m_buffers;
  std::set<uint32_t> m_restart;
  uint8_t m_maxBuffers = 32;
  uint32_t m_timer = 0;
  uint32_t m_timerStart = 0;
  bool m_idler = false;  // the timer's idle routine is registered

  static CSndDirectSound* s_instance;
  static ClockFn s_clock;
};
