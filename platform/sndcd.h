// CD music: the sound of kind 5 that plays a track range of the CD device
// (port/winmm) on a worker thread, starting the track again whenever the
// drive has stopped (checked every 10000 ms), with the music volume set on
// the CD line of the mixer or an auxiliary CD device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/korvel_api.h"
#include "platform/sndwave.h"

class KORVEL_API CSndCDTrack : public CSndSound {
 public:
  enum : uint32_t { kCheckPeriodMs = 10000 };

  CSndCDTrack(uint32_t kind, int firstTrack, int lastTrack, uint8_t flags, uint32_t notifyWindow);
  ~CSndCDTrack() override;

  // Starts the worker thread (lowest priority).
  void Start();
  // Ends the thread and stops the drive.
  void Stop();
  // 0..1; does nothing outside that range or without a volume device.
  void SetVolume(float volume);
  // Number of tracks on the disc (at most 99); 0 when the device fails.
  unsigned CountTracks();

  int GetFirstTrack() const { return m_first; }
  int GetLastTrack() const { return m_last; }
  bool ThreadRunning() const { return m_running.load(); }
  // The volume device: mixer mode, or an auxiliary device number, -1 none.
  static bool MixerMode();
  static int32_t VolumeDevice();
  // The level last written to the volume device.
  static uint32_t LastLevel();
  // How long the worker waits between checks (tests shorten it).
  static void SetCheckPeriod(uint32_t ms);

 private:
  void Run();

  std::atomic<uint8_t> m_stop{0};
  uint8_t m_first;
  uint8_t m_last;
  uint32_t m_notify;
  bool m_ownsDevice = false;  // only the first live CD sound has the volume device
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::mutex m_waitLock;
  std::condition_variable m_wake;
};
