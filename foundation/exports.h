// korvel's plain functions by ordinal.
//
// The program and the renderer plug-ins bind the first 77 plain functions of
// the library by number. An ELF library has no ordinals, so the numbering is
// kept as an exported table: entry n is the function of ordinal n, entry 0 is
// null. Every function in it is also exported under its own name with C
// linkage; the table and the names always agree.
//
// An entry whose function belongs to a part of the engine that is not in the
// library yet is null until that part lands; callers must check for null
// before calling through the table.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

extern "C" {

// One generic function pointer type for every entry; cast back to the
// function's own type before calling.
using KorvelProc = void (*)(void);

enum : uint32_t { KORVEL_ORDINAL_COUNT = 78 };

// Entry n is the function of ordinal n (1 to 77); entry 0 is null.
KORVEL_API extern const KorvelProc KorvelOrdinals[KORVEL_ORDINAL_COUNT];
// The number of entries of KorvelOrdinals, entry 0 included.
KORVEL_API extern const uint32_t KorvelOrdinalCount;

// The object's frame-start local translation: stores its x and y and answers
// true; false, with nothing stored, for a stale handle or an object without
// such a matrix. Either output may be null.
KORVEL_API bool SM_GetObjXY(SmHandle handle, double* x, double* y);
// The object's name identifier (its own, else its model's, else 0); 0 for a
// stale handle.
KORVEL_API int32_t SM_GetObjNameID(SmHandle handle);

}  // extern "C"
