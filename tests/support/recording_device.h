// A hardware-style render device for tests: it captures the band lists that
// the library hands over in each frame, copying every face and 2-D item.
#pragma once

#include <cstdint>
#include <vector>

#include "g3/g3.h"

struct CapturedFace {
  int list = 0;  // list index in the band table (651 = translucent)
  uint8_t color[3] = {};
  const TexCacheEntry* texture = nullptr;
  uint8_t intensity = 0;
  uint8_t flags = 0;
  uint8_t state = 0;
  G3FogState fogstate{};  // the entry `state` names in the frame's table
  std::vector<G3DeviceVertex> vertices;
};

struct CapturedItem {
  uint32_t kind = 0;
  uint8_t color[4] = {};
  float coords[8] = {};
  int32_t words[5] = {};
  const uint8_t* bits = nullptr;
};

struct CapturedBand {
  int band = 0;
  std::vector<CapturedFace> faces;        // opaque lists, by list index then list order
  std::vector<CapturedFace> translucent;  // in the order g3sortalphafaces gives
  std::vector<CapturedItem> items;
  double bandnear = 0, bandfar = 0;
};

class RecordingDevice {
 public:
  explicit RecordingDevice(bool zbuffer = true);
  ~RecordingDevice();
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  G3Device* device() const { return dev_; }

  std::vector<CapturedBand> bands;  // bands of the frames since the last take()
  std::vector<uint32_t> clears;     // flags of every clear call
  int shows = 0, begins = 0, ends = 0, contextcurrents = 0, states = 0;

  std::vector<CapturedBand> take() {
    std::vector<CapturedBand> b;
    b.swap(bands);
    return b;
  }

 private:
  static void DrawLists(void* user, G3BandLists* lists);
  static void Clear(void* user, uint32_t flags, const uint8_t* rgb);
  static void Show(void* user);
  static void Begin(void* user);
  static void End(void* user);
  static void Current(void* user);
  static void State(void* user);
  G3Device* dev_;
};

// Equality of two captures, field by field (exact).
bool SameCapture(const std::vector<CapturedBand>& a, const std::vector<CapturedBand>& b);
