// The platform object of this system (its name kept from the interface the
// engine was written for): the millisecond clock, the window-message pump
// hook, free memory, string resources and the engine's bitmap font, three
// sizes of a bold face rendered once into 256 x 256 one-bit glyph sheets that
// the engine hands to the renderers.
#pragma once

#include <cstdint>

#include "foundation/platform.h"
#include "port/win32/win32.h"

// One glyph's place in a sheet: top-left pixel, width and height.
struct GlyphBox {
  int32_t x, y, width, height;
};

// One glyph sheet. The renderers read these fields by name.
struct GlyphSheet {
  uint32_t size;          // 1, 2 or 3; 0 when the sheet could not be built
  uint8_t* bits;          // 8192 bytes: 256 rows of 32 bytes, top row first, MSB leftmost, set = glyph pixel
  GlyphBox boxes[256];    // per character code
  uint32_t unused0[2];
  uint16_t edge;          // sheet edge in pixels: 256
  uint16_t unused1;
  HFONT font;             // the font of this size, kept for RenderText
  uint32_t unused2;
};

// The block handed as a whole to the renderers.
struct FontTables {
  uint8_t count;  // 3
  GlyphSheet sheets[3];
  uint8_t spare;
};

class KORVEL_API CWinPlatform : public CPlatform {
 public:
  // The platform with the language, then the three glyph sheets.
  explicit CWinPlatform(long language = -1);
  ~CWinPlatform() override;

  // Available memory plus available swap, in bytes (at most 0xFFFFFFFF).
  uint32_t GetFreeMemory() override;
  // The engine's string resources are compiled in (there are none): 0.
  uint32_t LoadString(uint32_t id, char* buffer, uint32_t size) override;
  // Runs the installed message pump (none by default); answers 0.
  uint32_t PumpMessages() override;
  // Sheet 4 selects size 1, 5 size 2, anything else size 3. Deferred: writes
  // a text record {0x12345678, size, text cut to 128 characters} into `out`
  // (140 bytes are enough; answers 140 without `out`) and answers the bytes
  // the text would take. Immediate: answers height x W / 8 bytes, W the
  // text's width rounded up to 32 pixels, and with `out` draws the text
  // there as a W x height one-bit bitmap, its baseline on the bottom edge.
  uint32_t RenderText(void* out, uint8_t sheet, uint8_t height, const char* text, uint32_t length,
                      uint8_t deferred) override;
  uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
  // The millisecond clock, read with 1 ms timer resolution.
  uint32_t GetMilliseconds() override;
  bool GetFontTables(FontTables** out) override;

  // What PumpMessages runs: the front end installs its toolkit's "process
  // pending events" here. Null: nothing to pump.
  typedef void (*MessagePumpFn)();
  static void SetMessagePump(MessagePumpFn pump);

  // Builds one sheet of size 1, 2 or 3 with the face of the preference
  // "SimFont" (default "Arial"). Leaves the sheet untouched when no font can
  // be made, and with size 0 when its widths cannot be read.
  static void BuildFont(GlyphSheet& sheet, int size);

 private:
  FontTables* m_fonts;
};

