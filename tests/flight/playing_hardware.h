// A sound hardware for the flight tests' sound managers: it loads and
// plays every sound at once and keeps every voice playing until it is
// stopped, so a test can ask which sounds are on.
#pragma once

#include <cstdint>
#include <map>

#include "platform/sndmanager.h"
#include "platform/sndwave.h"

namespace vtest {

// Plays everything and keeps every voice playing until it is stopped.
class PlayingHardware : public CSndHardware {
 public:
  std::map<uint32_t, bool> playing;
  int plays = 0;
  struct Loaded : CSndSound {
    explicit Loaded(uint8_t flags) : CSndSound(kSndKindFile, flags, 0) { m_loaded = 1; }
  };
  CSndSound* LoadSound(const char*, uint8_t flags) override { return new Loaded(flags); }
  uint8_t Play(CSndSound*, uint32_t h, float, float, float, float, float) override {
    ++plays;
    playing[h] = true;
    return 1;
  }
  uint8_t Restart(uint32_t h) override { return playing.count(h) ? (playing[h] = true, 1) : 0; }
  uint8_t Rewind(uint32_t h) override { return playing.count(h) ? 1 : 0; }
  uint8_t Stop(uint32_t h) override { return playing.count(h) ? (playing[h] = false, 1) : 0; }
  uint8_t Destroy(uint32_t h) override { return playing.erase(h) ? 1 : 0; }
  void SetVolume(uint32_t, float) override {}
  void SetPan(uint32_t, float) override {}
  void SetDoppler(uint32_t, float) override {}
  void SetPriority(uint32_t, float) override {}
  uint8_t IsPlaying(uint32_t h) override { return playing.count(h) && playing[h]; }
  uint8_t IsLoaded(uint32_t h) override { return playing.count(h) ? 1 : 0; }
  uint8_t SetMaxBuffers(uint8_t) override { return 1; }
  void PauseAll(bool) override {}
  void Flush() override {}
};

}  // namespace vtest
