#include "weapons/gun.h"

namespace {
unsigned g_detonated = 0;
}

void CGun::DetonateDueBursts() {}

unsigned CGun::DetonatedCount() { return g_detonated; }
