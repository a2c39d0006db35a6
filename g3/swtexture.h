// The software device's textures: planar 8-bit colour images become levels
// of palette indices (or opacity levels 0..47 for alpha-only textures), with
// eight pre-shaded copies for textures that ask for them. The create-texture
// and texture-format callbacks (g3swcreatetexture, g3swtextureformat) are
// declared in g3/g3.h.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

extern "C" {

// Converts one level: planes red, green, blue (and alpha when `alpha`) of
// width x height bytes; each channel becomes c x (a x b) + fog x (1 - b)
// and then the palette index of the bound CLUT. With `alpha`, texels whose
// alpha is below 129 become 254 and no other texel does. Errors are spread
// Floyd-Steinberg style (at most 8 carried into a texel per channel).
KORVEL_API void g3swconvertlevel(uint8_t* out, int32_t width, int32_t height, float a, float b,
                                 uint8_t alpha, const uint8_t* planes);
// The same without dithering.
KORVEL_API void g3swconvertlevelplain(uint8_t* out, int32_t width, int32_t height, float a,
                                      float b, uint8_t alpha, const uint8_t* planes);

}  // extern "C"

// Copies a level of the software device holds for load flags `flags`: 8 for
// pre-shaded copies (0x8 with exactly one of 0x1 and 0x2), else 1.
int g3swcopies(uint32_t flags);
