// The scene manager's plain object queries, exported by name and bound by
// ordinal through the engine's ordinal table.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

extern "C" {

// The object's frame-start local translation: stores its x and y and answers
// true; false, with nothing stored, for a stale handle or an object without
// such a matrix. Either output may be null.
KORVEL_API bool SM_GetObjXY(SmHandle handle, double* x, double* y);
// The object's name identifier (its own, else its model's, else 0); 0 for a
// stale handle.
KORVEL_API int32_t SM_GetObjNameID(SmHandle handle);

}  // extern "C"
