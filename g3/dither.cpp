// 16-bit colour conversion with error diffusion.
#include "g3/dither.h"

#include <cstdint>
#include <vector>

#include "g3/g3.h"
#include "g3/palette.h"

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// What the packing keeps of each channel.
constexpr int kKeep[3] = {0xF8, 0xFC, 0xF8};

// Floyd-Steinberg parts of an error; they add up to e exactly.
struct Parts {
  int right, belowLeft, below, belowRight;
  explicit Parts(int e)
      : right(7 * e / 16), belowLeft(3 * e / 16), below(5 * e / 16),
        belowRight(e - right - belowLeft - below) {}
};

uint8_t NearestOtherThanKey(const uint8_t* clut, int32_t count, int r, int g, int b) {
  if (!clut) return 0;
  int best = -1, bestDist = 0;
  for (int i = 0; i < count; ++i) {
    if (i == 254) continue;
    const int dr = clut[4 * i] - r, dg = clut[4 * i + 1] - g, db = clut[4 * i + 2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return uint8_t(best < 0 ? 0 : best);
}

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
  int32_t count = 0;
  const uint8_t* clut = palette ? g3boundclut(&count) : nullptr;
  const uint8_t* cube = g3.inversecolormap;
  const int channels = palette ? 4 : 3;
  // Rows sized from the width, so any width is served.
  const size_t row = size_t(width) + 2;
  std::vector<int> cur(4 * row, 0), nxt(4 * row, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      int v[4];
      for (int c = 0; c < 3; ++c) {
        const int64_t value = int64_t((uint64_t(planes[c * n + i]) * uint64_t(K)) >> 16) +
                              fogpart[c] + Clamp(cur[c * row + size_t(x) + 1], -8, 8);
        v[c] = int(value < 0 ? 0 : value > 255 ? 255 : value);
      }
      int err[4];
      if (!palette) {
        dest[i] = g3pack565(v[0], v[1], v[2]);
        for (int c = 0; c < 3; ++c) err[c] = v[c] - (v[c] & kKeep[c]);
      } else {
        v[3] = Clamp(planes[3 * n + i] + Clamp(cur[3 * row + size_t(x) + 1], -8, 8), 0, 255);
        uint8_t index = cube ? cube[(v[0] >> 2) * 4096 + (v[1] >> 2) * 64 + (v[2] >> 2)]
                             : NearestOtherThanKey(clut, count, v[0], v[1], v[2]);
        if (index == 254) index = NearestOtherThanKey(clut, count, v[0], v[1], v[2]);
        const bool transparent = v[3] < 129;
        dest[i] = transparent ? 254 : index;
        for (int c = 0; c < 3; ++c) err[c] = clut && index < count ? v[c] - clut[4 * index + c] : 0;
        // A transparent pixel shows nothing of its alpha, an opaque one all.
        err[3] = transparent ? v[3] : v[3] - 255;
      }
      for (int c = 0; c < channels; ++c) {
        const Parts p(err[c]);
        cur[c * row + size_t(x) + 2] += p.right;
        nxt[c * row + size_t(x)] += p.belowLeft;
        nxt[c * row + size_t(x) + 1] += p.below;
        nxt[c * row + size_t(x) + 2] += p.belowRight;
      }
    }
    std::swap(cur, nxt);
    std::fill(nxt.begin(), nxt.end(), 0);
  }
}

}  // extern "C"
