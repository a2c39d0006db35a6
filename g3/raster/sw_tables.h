// Builders of the colour tables that the software rasteriser reads: the
// inverse colour cube, the 64 shade-and-fog colour maps, the shade table of
// map addresses, the blend table of one colour and the fog-copy offsets.
// The 3D library owns the tables and calls these when the palette, the fog
// colour or the fog mode changes.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "g3/raster/sw_records.h"

// Size of the inverse colour cube: 64 x 64 x 64 cells.
constexpr int kG3ColourCubeBytes = 64 * 64 * 64;

// Fog modes of the colour maps.
enum : int { kG3FogNone = 1, kG3FogLinear = 2, kG3FogExp = 3 };

extern "C" {

// The shading curves of the colour tables, for level k of n (the tables use
// n = 8): the intensity, 1 at k = 0 falling to 0 at k = n - 1; and the fog
// weight (visibility) under a fog mode, linear or exponential, 0 in any
// other mode.
KORVEL_API double g3rasterintensitycurve(int k, int n);
KORVEL_API double g3rasterfogcurve(int k, int n, int mode);

// Palette index for each cell (r6, g6, b6) at r6 x 4096 + g6 x 64 + b6: the
// nearest of the 40 entries around the cell's distance from black.
// `palette` holds `count` (1..256) entries of red, green, blue, spare.
KORVEL_API void g3rasterbuildcolourcube(const uint8_t* palette, int count, uint8_t* cube);

// Map (a, b) = intensity step a (0 brightest, 7 black) and fog step b (0 no
// fog, 7 fog colour only) at map[8a + b].
KORVEL_API void g3rasterbuildshadefogmaps(const uint8_t* palette, int count, const uint8_t* cube,
                                          const uint8_t fogColour[3], int fogMode,
                                          G3ShadeFogMaps* maps);

// Fills kG3ShadeTableEntries map addresses: rows 0..111 by light and fog
// level with ordered dither (exponential fog steps), row 112 unshaded, row
// 113 light without fog, row 114 black.
KORVEL_API void g3rasterbuildshadetable(const G3ShadeFogMaps* maps, const uint8_t** table);

// The blend table of palette colour `colour`.
KORVEL_API void g3rasterbuildtranstable(const uint8_t* palette, int count, const uint8_t* cube,
                                        uint8_t colour, G3TransTable* table);

// Fog-copy offsets for a size of n x n texels: 128 levels x 16 cells.
KORVEL_API void g3rasterbuildfogcopy(int32_t* offsets, int n);

}  // extern "C"
