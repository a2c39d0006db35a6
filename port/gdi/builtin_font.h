// The layer's built-in bitmap font (internal to port/gdi).
#pragma once

#include <cstdint>

namespace gdi {

constexpr int kBuiltinColumns = 5;
constexpr int kBuiltinRows = 9;      // rows of the grid
constexpr int kBuiltinAscentRows = 7;  // rows above the baseline

// The rows of one glyph, the leftmost cell in bit 4; codes without a drawing
// give a hollow box.
struct BuiltinGlyph {
  uint8_t rows[kBuiltinRows];
};
BuiltinGlyph BuiltinGlyphRows(unsigned code);

}  // namespace gdi
