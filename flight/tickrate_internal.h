// Used only inside flight/
//
// The simulation's ticks per second as the flight models read it: the scene
// manager's frame rate, or 20 (the program's default) before one is set.
#pragma once

#include "scene/sm.h"

inline int TickRate() {
  const int r = smGetFrameRate();
  return r > 0 ? r : 20;
}
