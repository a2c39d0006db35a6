// Fonts and 1-bit text drawing: what the engine's glyph sheets and its text
// rendering need of the system's font interface.
//
// A font is created from a face name, a character height and an average
// width, and answers per-character A/B/C widths (the blank before the black
// box, the box, the blank after it), its text height and ascent, and text
// extents; text is drawn into a 1-bit memory bitmap. Faces come from
// FreeType: the usual Windows face names map to the metric-compatible
// Liberation faces. When no font file can be found (or when the built-in font
// is forced, for tests) a small bitmap font built into the layer is used, so
// the layer works with nothing installed.
#pragma once

#include <cstdint>
#include <string>

#include "port/win32/win32.h"

#if defined(PORT_GDI_BUILD)
#define GDI_API __attribute__((visibility("default")))
#else
#define GDI_API
#endif

// Widths of one character in pixels: A before the black box, B the box, C
// after it; A + B + C is the pen advance.
struct GdiABC {
  int32_t a;
  uint32_t b;
  int32_t c;
};

struct GdiTextMetrics {
  int32_t height;   // ascent + descent
  int32_t ascent;   // baseline distance from the top of a line
  int32_t descent;  // below the baseline
};

// A 1-bit bitmap in memory: rows from the top down, `stride` bytes each, the
// most significant bit of a byte leftmost, a set bit being ink.
struct GdiBitmap1 {
  uint8_t* bits;
  int32_t width;
  int32_t height;
  int32_t stride;
};

enum : uint32_t {
  GDI_ALIGN_TOP = 0,       // y is the top of the text line
  GDI_ALIGN_BASELINE = 1,  // y is the baseline
};

extern "C" {

// Creates a font. height < 0: the character (em) height is -height pixels;
// height > 0: the cell height (ascent + descent); 0: 12 pixels. width is the
// average character width (0: the face's own proportions); weight 700 and
// above is bold. Character codes are the Windows western code page. Answers
// 0 when no font can be made.
GDI_API HFONT GdiCreateFont(int32_t height, int32_t width, int32_t weight, BOOL italic, const char* face);
GDI_API BOOL GdiDeleteFont(HFONT font);

// A, B and C widths of characters first to last (codes 0-255).
GDI_API BOOL GdiGetCharABCWidths(HFONT font, UINT first, UINT last, GdiABC* out);
GDI_API BOOL GdiGetTextMetrics(HFONT font, GdiTextMetrics* out);
// Width (sum of advances) and height of a text of `length` bytes.
GDI_API BOOL GdiGetTextExtent(HFONT font, const char* text, int32_t length, int32_t* width, int32_t* height);
// Draws text with its pen starting at x; y is the top of the line or the
// baseline. Ink outside the bitmap is clipped.
GDI_API BOOL GdiTextOut(HFONT font, GdiBitmap1* target, int32_t x, int32_t y, uint32_t align, const char* text,
                        int32_t length);

}  // extern "C"

namespace gdi {

// Which fonts GdiCreateFont makes: from font files when they can be found,
// else built in (the default); or always the built-in font.
enum class FontSource { kFiles, kBuiltIn };
GDI_API void SetFontSource(FontSource source);
GDI_API FontSource GetFontSource();

// Whether the font draws with the built-in bitmap font.
GDI_API bool IsBuiltIn(HFONT font);

// The font file that a face name and weight map to, or an empty text when
// none is installed.
GDI_API std::string FontFileFor(const char* face, int32_t weight, BOOL italic);

}  // namespace gdi
