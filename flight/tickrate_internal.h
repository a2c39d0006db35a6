// Used only inside flight/
//
// The simulation's ticks per second as the flight models read it: the scene
// manager's frame rate, or 20 (the program's default) before one is set.
#pragma once

#include "scene/sm.h"
#include "scene/smtickrate.h"

inline int TickRate() { return smTickRate(); }
