// 16-bit colour conversion with error diffusion.
#include "g3/dither.h"

#include <cstdint>
#include <vector>

#include "g3/diffusion_internal.h"
#include "g3/g3.h"

namespace {

using g3diffusion::Clamp;
using g3diffusion::Parts;

// What the packing keeps of each channel.
constexpr int kKeep[3] = {0xF8, 0xFC, 0xF8};

}  // namespace

extern "C" {

uint16_t g3pack565(int red, int green, int blue) {
  return uint16_t((red & 0xF8) << 8 | (green & 0xFC) << 3 | (blue & 0xFF) >> 3);
}

void _g3fastdither16_565(uint16_t* dest, int32_t width, int32_t height, const uint8_t* planes,
                         G3DitherAdjustFn adjust) {
  if (!dest || !planes || width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  const size_t row = size_t(width) + 2;  // one spare position either side
  // Two rows of 3 x (width + 2) terms; the row below is cleared only at its
  // first two positions, every later position being stored (not added) by
  // the first pixel that reaches it.
  std::vector<int16_t> a(3 * row, 0), b(3 * row, 0);
  int16_t* cur = a.data();
  int16_t* nxt = b.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int c = 0; c < 3; ++c) nxt[c * row] = nxt[c * row + 1] = 0;
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      uint8_t rgb[3];
      for (int c = 0; c < 3; ++c)
        rgb[c] = uint8_t(Clamp(planes[c * n + i] + Clamp(cur[c * row + size_t(x) + 1], -8, 8), 0, 255));
      if (adjust) adjust(rgb);
      dest[i] = g3pack565(rgb[0], rgb[1], rgb[2]);
      for (int c = 0; c < 3; ++c) {
        const Parts p(rgb[c] - (rgb[c] & kKeep[c]));
        cur[c * row + size_t(x) + 2] = int16_t(cur[c * row + size_t(x) + 2] + p.right);
        nxt[c * row + size_t(x)] = int16_t(nxt[c * row + size_t(x)] + p.belowLeft);
        nxt[c * row + size_t(x) + 1] = int16_t(nxt[c * row + size_t(x) + 1] + p.below);
        nxt[c * row + size_t(x) + 2] = int16_t(p.belowRight);
      }
    }
    int16_t* t = cur;
    cur = nxt;
    nxt = t;
  }
}

void _g3dither16_565(uint16_t* dest, int32_t width, int32_t height, float scale, float mix,
                     uint8_t palette, const uint8_t* planes) {
  if (!dest || !planes || width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  // Negative factors would turn into huge unsigned products: they count as 0.
  int64_t K = int64_t(scale * mix * 65536.0f);
  int64_t H = int64_t((1.0f - mix) * 256.0f);
  if (K < 0) K = 0;
  if (H < 0) H = 0;
  int fogpart[3];
  for (int c = 0; c < 3; ++c) fogpart[c] = int((uint64_t(g3.fogcolor[c]) * uint64_t(H)) >> 8);
  const g3diffusion::Palette pal;
  const int channels = palette ? 4 : 3;
  g3diffusion::ErrorRows rows(width);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      int v[4];
      for (int c = 0; c < 3; ++c) {
        const int64_t value = int64_t((uint64_t(planes[c * n + i]) * uint64_t(K)) >> 16) +
                              fogpart[c] + rows.Carried(c, x);
        v[c] = int(value < 0 ? 0 : value > 255 ? 255 : value);
      }
      int err[4];
      if (!palette) {
        dest[i] = g3pack565(v[0], v[1], v[2]);
        for (int c = 0; c < 3; ++c) err[c] = v[c] - (v[c] & kKeep[c]);
      } else {
        v[3] = Clamp(planes[3 * n + i] + rows.Carried(3, x), 0, 255);
        const uint8_t index = pal.IndexOtherThanKey(v[0], v[1], v[2]);
        const bool transparent = v[3] < 129;
        dest[i] = transparent ? kG3ColourKey : index;
        for (int c = 0; c < 3; ++c) err[c] = v[c] - pal.Channel(index, c, v[c]);
        // A transparent pixel shows nothing of its alpha, an opaque one all.
        err[3] = transparent ? v[3] : v[3] - 255;
      }
      for (int c = 0; c < channels; ++c) rows.Spread(c, x, err[c]);
    }
    rows.NextRow();
  }
}

}  // extern "C"
