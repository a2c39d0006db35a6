// Used only inside g3/: the Floyd-Steinberg error diffusion shared by the
// 16-bit dithering and the software device's texture conversion, and the
// palette lookup both use for 8-bit results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/raster/sw_records.h"

namespace g3diffusion {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Floyd-Steinberg parts of an error; they add up to e exactly.
struct Parts {
  int right, belowLeft, below, belowRight;
  explicit Parts(int e)
      : right(7 * e / 16), belowLeft(3 * e / 16), below(5 * e / 16),
        belowRight(e - right - belowLeft - below) {}
};

// The errors of up to four channels: the row being drawn and the row below,
// each with one spare position on either side; sized from the width, so
// any width is served.
class ErrorRows {
 public:
  explicit ErrorRows(int32_t width)
      : row_(size_t(width) + 2), cur_(4 * row_, 0), nxt_(4 * row_, 0) {}

  // The error carried into pixel x of channel c, at most 8 either way.
  int Carried(int c, int32_t x) const { return Clamp(cur_[At(c, x) + 1], -8, 8); }

  // Passes pixel x's error e of channel c on to its neighbours.
  void Spread(int c, int32_t x, int e) {
    const Parts p(e);
    const size_t i = At(c, x);
    cur_[i + 2] += p.right;
    nxt_[i] += p.belowLeft;
    nxt_[i + 1] += p.below;
    nxt_[i + 2] += p.belowRight;
  }

  // Moves down one row.
  void NextRow() {
    std::swap(cur_, nxt_);
    std::fill(nxt_.begin(), nxt_.end(), 0);
  }

 private:
  size_t At(int c, int32_t x) const { return size_t(c) * row_ + size_t(x); }

  size_t row_;
  std::vector<int> cur_, nxt_;
};

// Palette lookup of one colour: the inverse colour map, else the nearest
// entry of the bound CLUT, else 0.
struct Palette {
  const uint8_t* clut = nullptr;
  int32_t count = 0;
  const uint8_t* cube = nullptr;

  Palette() {
    clut = g3boundclut(&count);
    cube = g3.inversecolormap;
  }
  uint8_t Nearest(int r, int g, int b, bool skipKey) const {
    if (!clut) return 0;
    int best = -1, bestDist = 0;
    for (int i = 0; i < count; ++i) {
      if (skipKey && i == kG3ColourKey) continue;
      const int dr = clut[4 * i] - r, dg = clut[4 * i + 1] - g, db = clut[4 * i + 2] - b;
      const int d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < bestDist) {
        best = i;
        bestDist = d;
      }
    }
    return uint8_t(best < 0 ? 0 : best);
  }
  uint8_t Index(int r, int g, int b) const {
    if (cube) return cube[(r >> 2) * 4096 + (g >> 2) * 64 + (b >> 2)];
    return Nearest(r, g, b, false);
  }
  // The index for a colour that must not be the colour key.
  uint8_t IndexOtherThanKey(int r, int g, int b) const {
    const uint8_t index = Index(r, g, b);
    return index == kG3ColourKey ? Nearest(r, g, b, true) : index;
  }
  // Channel c of entry `index`, or `wanted` when the CLUT has no such entry.
  int Channel(uint8_t index, int c, int wanted) const {
    return clut && index < count ? clut[4 * index + c] : wanted;
  }
};

}  // namespace g3diffusion
