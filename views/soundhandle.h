// The game sound handle lives with the sound processor.
#pragma once
#include "views/soundprocessor.h"
