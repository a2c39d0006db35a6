// The text renderer of a flight: 2-D text drawn with the glyphs of two
// bitmap fonts in the current 3D-library context, positions and sizes as
// fractions of the viewport.
//
// So far this carries what the console draws with: DrawString, which draws
// one text at once, and the box it can put behind it. The fonts are
// class-wide; until they are loaded their metrics are zero and texts draw
// nothing (a box still draws).
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"

class KORVEL_API CTextRenderer : public CCommandProcessor {
 public:
  // Flags of DrawString.
  enum : int { kDrawBox = 0x100 };

  // One glyph's cell in the 256 x 256 font texture, in texels (y from the top
  // row), and its width (the advance) and height.
  struct Glyph {
    int32_t x, y, width, height;
  };
  struct Font {
    int32_t texture;     // texture id, 0 while not loaded
    Glyph glyphs[256];   // by character code
    // The layout height: that of the space's glyph.
    int32_t Height() const { return glyphs[32].height; }
  };
  // The small font and the large one, used above a scale of 1.2.
  static Font s_fonts[2];

  // Becomes the current text renderer.
  CTextRenderer();
  ~CTextRenderer() override;
  static CTextRenderer* GetCurrent() { return s_current; }

  // Draws one line of text now: x and y place the text's left end and bottom
  // as fractions of the viewport's right and top coordinates, size is the
  // glyph height as a fraction of the viewport height, red, green and blue
  // colour the glyphs and intensity / 255 is their intensity. With kDrawBox
  // in flags the box (top, left, bottom, right as viewport fractions) is
  // drawn first in its colour (red, green, blue, intensity); a null box or
  // colour draws no box. The depth is carried, not used.
  static void DrawString(float x, float y, float depth, float size, uint8_t red, uint8_t green,
                         uint8_t blue, uint8_t intensity, const str& text, const float* box,
                         const uint8_t* boxColour, int flags);
  // One bevelled box: the fill, a shadow under and right of it and a
  // highlight above and left of it.
  static void DrawBox(const float* box, const uint8_t* colour);

 private:
  static CTextRenderer* s_current;
};
