// korvel's plain functions by ordinal.
//
// The program and the renderer plug-ins bind the first 77 plain functions of
// the library by number. An ELF library has no ordinals, so the numbering is
// kept as an exported table: entry n is the function of ordinal n, entry 0 is
// null. Every function in it is also exported under its own name with C
// linkage; the table and the names always agree.
//
// The table is assembled here, at the top of the library, because its
// entries come from every layer: the engine, the file manager, the idle
// manager, property files and lists, the scene manager and the string table.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

extern "C" {

// One generic function pointer type for every entry; cast back to the
// function's own type before calling.
using KorvelProc = void (*)(void);

enum : uint32_t { KORVEL_ORDINAL_COUNT = 78 };

// Entry n is the function of ordinal n (1 to 77); entry 0 is null.
KORVEL_API extern const KorvelProc KorvelOrdinals[KORVEL_ORDINAL_COUNT];
// The number of entries of KorvelOrdinals, entry 0 included.
KORVEL_API extern const uint32_t KorvelOrdinalCount;

}  // extern "C"
