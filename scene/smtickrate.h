// The simulation's ticks per second as the simulation reads it: the scene
// manager's frame rate, or the caller's fallback while no rate is set.
#pragma once

#include "scene/sm.h"

inline int smTickRate(int fallback = 20) {
  const int r = smGetFrameRate();
  return r > 0 ? r : fallback;
}
