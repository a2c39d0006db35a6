// The loading-screen picture the hardware renderers show: the TIFF file the
// string table names under a key, read whole as 32-bit pixels.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

class CSmStrID;

// Reads the picture of the key when it covers minWidth x minHeight and stays
// within 4096 x 4096: its pixels (TIFFReadRGBAImage order: bottom row first,
// red in the low byte; from malloc, the caller frees them) and size. Null,
// with the reason logged, when the key names no file or the file is missing,
// not a TIFF, of another size or unreadable.
KORVEL_API uint32_t* ReadLoadingPicture(CSmStrID* key, int minWidth, int minHeight, uint32_t* width,
                                        uint32_t* height);
