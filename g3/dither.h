// Planar 8-bit colour images to 16-bit pixels with Floyd-Steinberg error
// diffusion. Source: the red plane (width x height bytes, top row first),
// then green, then blue (then alpha for the palette mode). Destination:
// width x height 16-bit words, rows back to back. 5-6-5 packing drops the
// low bits: (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3.
//
// Each pixel's channel carries the error of its neighbours (at most 8 either
// way) and passes on the difference between the value it wanted and what
// the pixel keeps (the bits the packing drops, or the palette colour).
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

// Called for every pixel with its red, green and blue bytes, which it may
// change before they are packed.
typedef void (*G3DitherAdjustFn)(uint8_t* rgb);

extern "C" {

KORVEL_API uint16_t g3pack565(int red, int green, int blue);

// 5-6-5 pixels from three planes; `adjust` may be null.
KORVEL_API void _g3fastdither16_565(uint16_t* dest, int32_t width, int32_t height,
                                    const uint8_t* planes, G3DitherAdjustFn adjust);

// Each channel becomes source x scale x mix + fog colour x (1 - mix). With
// `palette` set the result is the bound CLUT's index of the colour as a
// 16-bit word, 254 (transparent) where the fourth plane's alpha is below 129.
KORVEL_API void _g3dither16_565(uint16_t* dest, int32_t width, int32_t height, float scale,
                                float mix, uint8_t palette, const uint8_t* planes);

}  // extern "C"
