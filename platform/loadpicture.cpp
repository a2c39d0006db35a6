/*
 * Turns a string-table key into pixels: the key gives a file name, the file is opened as a TIFF,
 * its size is checked against the limits, and only then is the raster allocated and decoded. The
 * output sizes start at zero and are set only on success, so they agree with a null result.
 */
#include "platform/loadpicture.h"

#include <cstdlib>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "g3/tif_morvane.h"

uint32_t* ReadLoadingPicture(CSmStrID* key, int minWidth, int minHeight, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  const char* fileName = PlatformGetString(SM_GetStrID(key));
  if (!fileName || !*fileName) return nullptr;
  const mfHandle file = mfOpenFile(fileName, MF_READ);
  if (!file) return nullptr;
  TIFF* tif = KorvelTIFFFdOpen(file, "TIFFOpen", "r");
  if (!tif) {
    // No TIFF exists to own the handle here, so it is closed directly; the later exits go through
    // TIFFClose.
    mfClose(file);
    debug_message("Loading image %s is not a TIFF file", fileName);
    return nullptr;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The picture must cover its display size and stay within sane bounds.
  if (w < uint32_t(minWidth) || h < uint32_t(minHeight) || w > 4096 || h > 4096) {
    debug_message("Loading image %s is %ux%u, not between %dx%d and 4096x4096", fileName, w, h, minWidth,
                  minHeight);
    TIFFClose(tif);
    return nullptr;
  }
  auto* raster = static_cast<uint32_t*>(std::malloc(size_t(w) * h * 4));
  if (!raster || !TIFFReadRGBAImage(tif, w, h, raster, 0)) {
    debug_message("Loading image %s could not be read", fileName);
    std::free(raster);
    TIFFClose(tif);
    return nullptr;
  }
  TIFFClose(tif);
  *width = w;
  *height = h;
  return raster;
}
