// Guns of a flight. This is the least the engine needs: the per-tick
// detonation of the bursts that are due (none until the guns exist).
#pragma once

#include "foundation/korvel_api.h"

class KORVEL_API CGun {
 public:
  // Once per tick.
  static void DetonateDueBursts();
  // Bursts detonated in this process (for checks).
  static unsigned DetonatedCount();
};
