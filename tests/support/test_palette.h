// The test palette the software drawing tests share: a 6 x 6 x 6 colour
// cube (entries 0 to 215), then a grey ramp from black to white.
#pragma once

#include <cstdint>

namespace g3test {

// Fills 256 entries of four bytes (red, green, blue, 0) at `pal`.
inline void CubeGreyPalette(uint8_t* pal) {
  for (int i = 0; i < 256; ++i) {
    uint8_t* c = pal + 4 * i;
    if (i < 216) {
      c[0] = uint8_t((i / 36) * 51);
      c[1] = uint8_t(((i / 6) % 6) * 51);
      c[2] = uint8_t((i % 6) * 51);
    } else {
      c[0] = c[1] = c[2] = uint8_t((i - 216) * 255 / 39);
    }
    c[3] = 0;
  }
}

}  // namespace g3test
