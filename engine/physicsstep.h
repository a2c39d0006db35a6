// Helpers of the world's physics step (the step itself is CInertia::StepWorld).
#pragma once

#include "foundation/korvel_api.h"

class CInertia;

// Twice the body's effective mass at a world position along a normal:
//   2 / (1/m + (r x n)^T W (r x n))
// with n the unit normal, r the position's offset from the body's world
// centre of gravity and W its world inverse tensor, in single precision.
// It is the impulse that reverses a normal approach of one foot per tick.
// 0 for a body that does not respond or a zero normal.
KORVEL_API float ContactSeverity(const double normal[3], CInertia* body, const double position[3]);
