// Writing pixel values into a buffer of 1 to 4 bytes per pixel (values are
// stored low byte first, whatever the buffer's alignment).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "port/softgpu/softgpu.h"
#include "port/win32/win32.h"

namespace ddraw {

// Stores the low bytes_per_pixel bytes of value at p.
inline void StorePixel(uint8_t* p, int bytes_per_pixel, uint32_t value) {
  switch (bytes_per_pixel) {
    case 1: *p = uint8_t(value); break;
    case 2: { uint16_t v = uint16_t(value); std::memcpy(p, &v, 2); break; }
    case 3: p[0] = uint8_t(value); p[1] = uint8_t(value >> 8); p[2] = uint8_t(value >> 16); break;
    default: std::memcpy(p, &value, 4);
  }
}

// Fills a rectangle of the buffer with one value; the rectangle must lie
// inside the buffer.
inline void FillPixels(uint8_t* pixels, ptrdiff_t pitch, int bytes_per_pixel, const RECT& r, uint32_t value) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    uint8_t* row = pixels + ptrdiff_t(y) * pitch;
    if (bytes_per_pixel == 2 && r.right > r.left) {
      softgpu::Fill16(row + ptrdiff_t(r.left) * 2, size_t(r.right - r.left), uint16_t(value));
      continue;
    }
    for (LONG x = r.left; x < r.right; ++x) StorePixel(row + ptrdiff_t(x) * bytes_per_pixel, bytes_per_pixel, value);
  }
}

}  // namespace ddraw
