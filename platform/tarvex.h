// The transmitter interface's driver seam. A model transmitter on its USB
// interface shows up as a joystick; the driver answers one request with up
// to 16 raw channel readings (the first eight are the channels). The null
// driver writes nothing, the SDL2 driver reads the first eight axes of the
// matched joystick, and the scripted one hands out what a test set.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

namespace dinput {
class Device;
}

class KORVEL_API CTarvexDriver {
 public:
  virtual ~CTarvexDriver();
  // Fills readings[0..15]; what the driver does not write keeps its value.
  virtual void Request(int16_t readings[16]) = 0;
};

class KORVEL_API CNullTarvexDriver : public CTarvexDriver {
 public:
  void Request(int16_t[16]) override {}
};

// Reads the first eight axes of joystick `index` of a device, scaled from
// -32768..32767 to 0..fullScale - 1.
class KORVEL_API CSdlTarvexDriver : public CTarvexDriver {
 public:
  CSdlTarvexDriver(dinput::Device* device, int index, int fullScale)
      : device_(device), index_(index), fullScale_(fullScale) {}
  void Request(int16_t readings[16]) override;

 private:
  dinput::Device* device_;
  int index_;
  int fullScale_;
};

class KORVEL_API CScriptedTarvexDriver : public CTarvexDriver {
 public:
  int16_t values[16] = {};
  int requests = 0;
  void Request(int16_t readings[16]) override;
};

// A channel's calibrated value: min -1, centre 0, max +1, no dead band,
// negated when reversed.
KORVEL_API float TarvexCalibrate(long reading, long min, long max, long centre, bool reverse);
