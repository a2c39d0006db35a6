// The software rasteriser's entry points: 41 modes, each taking one face
// list of the software device and drawing it into the bound 8-bit frame.
//
// The 3D library binds the frame and its tables with g3rasterbind before it
// draws a band, then calls the entry point of each list's mode. Opaque lists
// share one texture and size class; translucent faces come one at a time,
// farthest first. The entry points are not re-entrant.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "g3/raster/sw_records.h"

extern "C" {

// Binds the frame and tables that the following calls draw with (copied).
// Refuses (returns 0 and logs) a context without pixels or tables, a frame
// higher than kG3MaxLines or wider than kG3MaxWidth; the modes then draw
// nothing until a valid context is bound. Returns 1 on success.
KORVEL_API int g3rasterbind(const G3RasterContext* context);

// Faces that the modes skipped since the last report, by cause.
struct G3RasterSkips {
  uint32_t noTexels;      // texture or its level missing, or too small
  uint32_t noBlendTable;  // blend colour without a table
  uint32_t badShade;      // shade offset outside the shade table
  uint32_t badSpans;      // span list that does not fit the line tables
  uint32_t noContext;     // lists drawn with no valid context bound
};
KORVEL_API G3RasterSkips g3rasterskips();
// Logs the skip counts when any is nonzero and clears them; the frame draw
// calls it once per frame.
KORVEL_API void g3rasterreportskips();

#define G3RASTER_ENTRY(name) KORVEL_API void name(G3SwFace* faces);
G3RASTER_ENTRY(g3raster_flat)
G3RASTER_ENTRY(g3raster16_opaque)
G3RASTER_ENTRY(g3raster16_opaque_fog)
G3RASTER_ENTRY(g3raster16_trans)
G3RASTER_ENTRY(g3raster16_trans_flag40)
G3RASTER_ENTRY(g3raster16_bilinear)
G3RASTER_ENTRY(g3raster16_bilinear_fog)
G3RASTER_ENTRY(g3raster16_trans_bilinear)
G3RASTER_ENTRY(g3raster16_trans_bilinear_flag40)
G3RASTER_ENTRY(g3raster32_opaque)
G3RASTER_ENTRY(g3raster32_opaque_fog)
G3RASTER_ENTRY(g3raster32_trans)
G3RASTER_ENTRY(g3raster32_trans_flag40)
G3RASTER_ENTRY(g3raster32_bilinear)
G3RASTER_ENTRY(g3raster32_bilinear_fog)
G3RASTER_ENTRY(g3raster32_trans_bilinear)
G3RASTER_ENTRY(g3raster32_trans_bilinear_flag40)
G3RASTER_ENTRY(g3raster64_opaque)
G3RASTER_ENTRY(g3raster64_opaque_fog)
G3RASTER_ENTRY(g3raster64_trans)
G3RASTER_ENTRY(g3raster64_trans_flag40)
G3RASTER_ENTRY(g3raster64_bilinear)
G3RASTER_ENTRY(g3raster64_bilinear_fog)
G3RASTER_ENTRY(g3raster64_trans_bilinear)
G3RASTER_ENTRY(g3raster64_trans_bilinear_flag40)
G3RASTER_ENTRY(g3raster64_bilinear_facebit3)
G3RASTER_ENTRY(g3raster64_bilinear_facebit3_fog)
G3RASTER_ENTRY(g3raster128_opaque)
G3RASTER_ENTRY(g3raster128_trans)
G3RASTER_ENTRY(g3raster128_trans_flag40)
G3RASTER_ENTRY(g3raster128_bilinear)
G3RASTER_ENTRY(g3raster128_bilinear_fog)
G3RASTER_ENTRY(g3raster128_trans_bilinear)
G3RASTER_ENTRY(g3raster128_trans_bilinear_flag40)
G3RASTER_ENTRY(g3raster256_opaque)
G3RASTER_ENTRY(g3raster256_trans)
G3RASTER_ENTRY(g3raster256_trans_flag40)
G3RASTER_ENTRY(g3raster256_bilinear)
G3RASTER_ENTRY(g3raster256_bilinear_fog)
G3RASTER_ENTRY(g3raster256_trans_bilinear)
G3RASTER_ENTRY(g3raster256_trans_bilinear_flag40)
#undef G3RASTER_ENTRY

}  // extern "C"

// The 41 entry points in the order above, and their names, for callers that
// pick a mode by number and for tests.
using G3RasterEntry = void (*)(G3SwFace*);
constexpr int kG3RasterModes = 41;
KORVEL_API extern const G3RasterEntry g3rasterentries[kG3RasterModes];
KORVEL_API extern const char* const g3rasternames[kG3RasterModes];

// Mode choice of the software frame draw, for an opaque list and for one
// translucent face. texFlags are the list's texture flags (kG3Tex*),
// faceFlags the first face's flags; bandFog is the context's band-fog switch
// with a band other than 0; bilinear the 3D library's filter switch.
KORVEL_API G3RasterEntry g3rasteropaquemode(int sizeClass, uint32_t texFlags, uint8_t faceFlags,
                                            bool bandFog, bool bilinear);
KORVEL_API G3RasterEntry g3rastertransmode(int sizeClass, uint32_t texFlags, uint8_t faceFlags,
                                           bool bilinear);
