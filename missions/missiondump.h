// A readable account of what a mission file reads as, for the msndump tool
// and for tests: the environment in the engine's units (winds in feet per
// tick, distances in feet), the event and its options, the squadrons with
// their way points and AI path lists, the other units, the side target
// lists and the hidden units.
#pragma once

#include <string>

#include "foundation/korvel_api.h"

class CMission;

// The account, one item per line, for a simulation rate in ticks per second.
KORVEL_API std::string MissionDump(CMission& mission, int tickRate);
