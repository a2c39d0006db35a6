// The pixel packings of the OpenGL renderer's texture levels: which packing
// the running OpenGL takes (from its vendor, version and extension strings)
// and the conversions of planar 8-bit images into packed 16-bit pixels.
#pragma once

#include <cstdint>

namespace plenmor {

enum class Packing : uint8_t {
  kBytes,   // 24-bit RGB, 32-bit RGBA
  k565,     // OpenGL 1.2 or later: 565, 4444 with alpha
  k5551,    // GL_EXT_packed_pixels (not on Matrox): 5551, 4444 with alpha
};

// The packing for the strings of a GL implementation; a null string counts
// as empty.
Packing ChoosePacking(const char* vendor, const char* version, const char* extensions);

// The eight-character engine signature of the texture-cache files, which
// names the packing so that a cache built under another one is rebuilt.
const char* PackingSignature(Packing packing);

// Planar 8-bit red, green and blue planes of width × height to packed
// pixels, with Floyd-Steinberg error diffusion (errors clamped to ±8).
void DitherToRGB565(uint16_t* out, int width, int height, const uint8_t* planes);
void DitherToRGBA5551(uint16_t* out, int width, int height, const uint8_t* planes);
// One texel of an alpha texture as 4444.
inline uint16_t Pack4444(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint16_t>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
}
// One frame-buffer pixel as 565.
inline uint16_t Pack565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

}  // namespace plenmor
