// The property reader lives below the front end, where a flight reads the
// same entries: engine/propreader.h.
#pragma once

#include "engine/propreader.h"
