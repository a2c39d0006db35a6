/*
 * Supplies raw channel readings through a driver's Request and converts a single reading to a
 * calibrated value.
 */
#include "platform/tarvex.h"

#include <algorithm>

#include "port/dinput/dinput.h"

CTarvexDriver::~CTarvexDriver() = default;

void CSdlTarvexDriver::Request(int16_t readings[16]) {
  if (!device_) return;
  int16_t raw[8];
  int n = device_->ReadRawAxes(index_, raw, 8);
  // With a full scale of 1024, -32768 becomes 0, 0 becomes 512 and 32767 becomes 1023. Readings
  // from n on keep their values.
  for (int i = 0; i < n; ++i)
    readings[i] = static_cast<int16_t>((static_cast<long>(raw[i]) + 32768) * fullScale_ / 65536);
}

void CScriptedTarvexDriver::Request(int16_t readings[16]) {
  ++requests;
  std::copy(values, values + 16, readings);
}

// Each side of the centre has its own scale: with min 0, centre 100 and max 300, 200 gives 0.5 and
// 50 gives -0.5. A side of zero width gives 0 instead of a division by zero.
float TarvexCalibrate(long r, long min, long max, long centre, bool reverse) {
  float value;
  if (r - min >= centre - min) {
    value = max - centre == 0 ? 0.0f
                              : std::min(static_cast<float>(r - centre) / static_cast<float>(max - centre), 1.0f);
  } else {
    value = centre - min == 0
                ? 0.0f
                : std::max(static_cast<float>(r - min) / static_cast<float>(centre - min) - 1.0f, -1.0f);
  }
  return reverse ? -value : value;
}
