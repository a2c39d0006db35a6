// TIFF images through the file manager: libtiff reaches files only through
// these procedures, so TIFF images are found in the three roots and in the
// numbered archives like every other file.
//
// For reading, the whole file is read into memory through the file manager
// and libtiff reads it from there (also mapped). libtiff's warning and error
// messages are discarded.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"

extern "C" {

// Opens a TIFF on a handle that is already open. name is used only in
// libtiff's messages; mode is libtiff's mode string ("r" to read). Null on
// failure, and the caller still owns the handle; once a TIFF exists,
// TIFFClose closes the handle too.
KORVEL_API TIFF* KorvelTIFFFdOpen(mfHandle handle, const char* name, const char* mode);

// Opens the named file through the file manager: read for "r", update for
// "r+", create for "w" (the file manager's open modes). Null when the mode is
// not understood or the file does not open (nothing is left open).
KORVEL_API TIFF* KorvelTIFFOpen(const char* name, const char* mode);

// Opens a TIFF for reading over bytes in memory, which the caller keeps
// unchanged until TIFFClose (nothing is copied; no file is involved). name is
// used only in libtiff's messages. Null when the bytes do not begin a TIFF.
KORVEL_API TIFF* KorvelTIFFMemOpen(const void* data, uint64_t size, const char* name);

}  // extern "C"
