// The text renderer of a flight: 2-D text drawn with the glyphs of two
// bitmap fonts in the current 3D-library context, positions and sizes as
// fractions of the viewport, so one layout serves every screen size.
//
// Panels and the radio queue their texts (and bevelled boxes) during a tick;
// the overlay set draws the queues once per frame after its panels, so the
// texts lie over every panel's lines and boxes. The queue is emptied at the
// start of the next tick. DrawString draws one text at once (the console
// uses it).
//
// The fonts: "font1a" (used up to a scale of 1.2) and "font1b" (above it),
// each a 256 x 256 intensity texture ".inta" and a 4124-byte metrics file
// ".dat". Fonts, queues and texture ids are class-wide; until the fonts are
// loaded their metrics are zero and texts draw nothing (a box still draws).
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"

class KORVEL_API CTextRenderer : public CCommandProcessor {
 public:
  // Flags of a text: kDrawBox draws the item's box first. Flag 1 (no box)
  // is what the panels pass.
  enum : int { kNoBox = 1, kDrawBox = 0x100 };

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
  // Size of a metrics file: head, 256 glyph records, tail.
  static constexpr uint32_t kMetricsSize = 4124;
  // Load flags of the font textures.
  static constexpr uint32_t kFontLoadFlags = 0x2640;

  // One queued text. Positions: x of the viewport's right coordinate, y of
  // its top (growing upwards); size: glyph height as a fraction of the
  // viewport height; colour: red, green, blue, intensity (0..255). The box
  // is top, left, bottom, right as viewport fractions.
  struct TextItem {
    float x, y, z, size;
    uint8_t colour[4];
    str text;
    int flags;
    float box[4];
    uint8_t boxColour[4];
  };
  // The same values as one record, the colour as four integers of which the
  // low bytes count.
  struct TextRecord {
    float x, y, z, size;
    int red, green, blue, intensity;
    const char* text;
    float box[4];
    uint8_t boxColour[4];
    int flags;
  };
  struct BoxItem {
    float box[4];
    uint8_t colour[4];
  };

  // Becomes the current text renderer.
  CTextRenderer();
  ~CTextRenderer() override;
  CTextRenderer(const CTextRenderer&) = delete;
  CTextRenderer& operator=(const CTextRenderer&) = delete;
  static CTextRenderer* GetCurrent() { return s_current; }

  // Defines both font textures (a new texture id each) and reads their
  // metrics. A missing or short metrics file leaves that font's table
  // zeroed and is logged.
  static void LoadFonts();
  // Frees both texture ids.
  static void FreeFonts();

  // Appends a text (copied; a null text is empty). Null colours are black.
  static void QueueText(float x, float y, float z, float size, const uint8_t* colour, const char* text,
                        const float* box, const uint8_t* boxColour, int flags);
  static void QueueText(const TextRecord& record);
  static void QueueBox(const float* box, const uint8_t* colour);
  // Empties both queues.
  static void ClearQueue();
  // Draws every queued box, then every queued text, in an orthographic
  // projection over the viewport; the queues stay as they are. The two
  // arguments are those of the channel's draw callback and are not used.
  static void DrawQueued(double a = 0.0, double b = 0.0);
  static const std::deque<TextItem>& GetQueuedTexts() { return s_texts; }
  static const std::deque<BoxItem>& GetQueuedBoxes() { return s_boxes; }

  // Draws one line of text now: x and y place the text's left end and bottom
  // as fractions of the viewport's right and top coordinates, size is the
  // glyph height as a fraction of the viewport height, red, green and blue
  // colour the glyphs and intensity / 255 is their intensity. With kDrawBox
  // in flags the box (top, left, bottom, right as viewport fractions) is
  // drawn first in its colour (red, green, blue, intensity); a null box or
  // colour draws no box. The depth is carried, not used. A font without
  // metrics draws no glyphs (logged once per loading of the fonts).
  static void DrawString(float x, float y, float depth, float size, uint8_t red, uint8_t green,
                         uint8_t blue, uint8_t intensity, const str& text, const float* box,
                         const uint8_t* boxColour, int flags);
  // The text's width as a fraction of the viewport width at that size; 0
  // when the chosen font has no metrics or the viewport has no width.
  static double MeasureString(float size, const char* text);
  // One bevelled box: the fill, a shadow under and right of it and a
  // highlight above and left of it.
  static void DrawBox(const float* box, const uint8_t* colour);

 private:
  // The font for a viewport height and text size and its scale; null when
  // the font to use has no metrics.
  static const Font* ChooseFont(double viewportHeight, double size, double* scale);

  static CTextRenderer* s_current;
  static std::deque<TextItem> s_texts;
  static std::deque<BoxItem> s_boxes;
  static bool s_reportedNoMetrics;
};
