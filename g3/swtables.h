// The software device's colour tables, kept in g3: the dither thresholds and
// steps, the five level-offset tables of pre-shaded copies, the shade table
// of colour-map addresses (g3.colormapindex, G3ShadeTable layout), the
// inverse colour map, the 64 shade-and-fog colour maps (g3.remaps,
// G3ShadeFogMaps layout), the per-colour blend tables and the shade ramp.
// The layouts are those of g3/raster/sw_records.h, which the rasteriser reads.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "g3/raster/sw_records.h"

extern "C" {

// Intensity of level k of n (1 at k = 0, 0 at k = n - 1).
KORVEL_API double g3intensitycurve(int32_t k, int32_t n);
// Fog weight (visibility) of level k of n under the current fog mode:
// linear, exponential, or 0 in any other mode.
KORVEL_API double g3fogcurve(int32_t k, int32_t n);

// Built by g3init: dither thresholds and steps, level offsets, shade table.
KORVEL_API void g3buildshadetables(void);
// Inverse colour map for the bound CLUT, then the colour maps; drops every
// blend table. Nothing when no CLUT is bound.
KORVEL_API void g3buildcolormap(void);
// The 64 colour maps from the bound CLUT, the fog colour and the fog mode.
KORVEL_API void g3buildremaptables(void);
// The blend table of palette colour `index`, made when needed; at most 16
// exist, a further colour takes the table made longest ago. Null without an
// inverse colour map or outside 0..255.
KORVEL_API G3TransTable* g3getblendmap(int32_t index);
// Texture 650 becomes the shade ramp: 64 x 64 alpha values rising from 0 to
// 255 across the columns.
KORVEL_API void g3buildshaderamp(void);

// Palette index of a colour through the inverse colour map (0 without one).
KORVEL_API uint8_t g3colourindex(int32_t red, int32_t green, int32_t blue);

}  // extern "C"

// The shade-and-fog colour maps inside g3.
G3ShadeFogMaps* g3shadefogmaps();
// The level-offset table of size class c (128 levels x 16 dither cells).
const int32_t* g3leveloffsets(int c);
