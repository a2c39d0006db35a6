// The file lists live below the front end, where a flight scans the same
// data folders: engine/filelist.h.
#pragma once

#include "engine/filelist.h"
