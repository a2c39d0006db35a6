// Used only inside engine/
//
// The "insetviewon" tunable: the game loop draws the inset view while it is
// not 0; the engine's inset command toggles it.
#pragma once

#include "foundation/tunables.h"

extern GenericTunable g_insetViewOn;
