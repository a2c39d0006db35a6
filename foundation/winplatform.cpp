/*
 * Renders the bitmap font into three one-bit glyph sheets when the platform object is built, and
 * answers the engine's requests for text, memory, time and message pumping. The constructor fills
 * m_fonts through BuildFont; RenderText later reads the same sheets, taking character widths from
 * the boxes for deferred text and drawing with the kept font for immediate text. The tables stay
 * owned by the object, so a pointer got from GetFontTables dies with it. The message pump is one
 * process-wide pointer shared by all platform objects.
 */
#include "foundation/winplatform.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "port/gdi/gdi.h"

namespace {

constexpr int kSheetEdge = 256;
constexpr int kSheetRowBytes = kSheetEdge / 8;
constexpr int kSheetBytes = kSheetRowBytes * kSheetEdge;

// Character height and average width of the three sizes.
struct FontSize {
  int height, width;
};
constexpr FontSize kSizes[3] = {{7, 4}, {9, 5}, {12, 7}};

CWinPlatform::MessagePumpFn g_pump = nullptr;

int SheetIndex(uint8_t sheet) { return sheet == 4 ? 0 : sheet == 5 ? 1 : 2; }

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// The {} zeroes the tables first: BuildFont deletes the old bits and font it finds in a sheet, so
// these must start as null.
CWinPlatform::CWinPlatform(long language) : CPlatform(language), m_fonts(new FontTables{}) {
  for (int size = 1; size <= 3; ++size) BuildFont(m_fonts->sheets[size - 1], size);
  m_fonts->count = 3;
}

CWinPlatform::~CWinPlatform() {
  for (GlyphSheet& sheet : m_fonts->sheets) {
    delete[] sheet.bits;
    if (sheet.font) GdiDeleteFont(sheet.font);
  }
  delete m_fonts;
}

// The new font is measured before the sheet's bits are touched, and the previous font is released
// last, once the new glyphs are in place. The sheet takes ownership of both the bits and the font.
void CWinPlatform::BuildFont(GlyphSheet& sheet, int size) {
  if (size < 1 || size > 3) return;
  const FontSize fs = kSizes[size - 1];
  const str face = prefReadString("SimFont", "Arial", "Prefs");
  HFONT font = GdiCreateFont(-fs.height, fs.width, 700, 0, face);
  if (!font) return;

  GdiABC widths[256];
  GdiTextMetrics metrics;
  if (!GdiGetCharABCWidths(font, 0, 255, widths) || !GdiGetTextMetrics(font, &metrics)) {
    debug_message("Glyph sheet %d: the font's character widths cannot be read", size);
    GdiDeleteFont(font);
    sheet.size = 0;
    return;
  }
  const int32_t lineHeight = metrics.height;
  sheet.size = uint32_t(size);
  delete[] sheet.bits;
  sheet.bits = new uint8_t[kSheetBytes];
  std::memset(sheet.bits, 0xCC, kSheetBytes);

  std::vector<uint8_t> bitmap(kSheetBytes, 0);
  GdiBitmap1 target{bitmap.data(), kSheetEdge, kSheetEdge, kSheetRowBytes};
  int32_t x = 1, y = 1;
  bool overflow = false;
  for (int c = 0; c < 256; ++c) {
    int32_t width = 0;
    // Codes 0 to 30 are not drawn: each gets a box of width 0 and moves x on by one, so code 31
    // starts at x = 32.
    if (c >= 31) {
      width = widths[c].a + int32_t(widths[c].b) + widths[c].c;
      // A glyph never reaches beyond the sheet: at most the row's room.
      if (width < 0) width = 0;
      // With x = 1 the widest glyph gives 1 + 253 + 1 = 255, which passes the test below, so a
      // glyph moved to a fresh row fits there and one wrap is enough.
      if (width > kSheetEdge - 3) width = kSheetEdge - 3;
      if (x + width + 1 > kSheetEdge - 1) {
        x = 1;
        y = y + lineHeight + 1;
      }
      if (y + lineHeight <= kSheetEdge) {
        const char ch = char(c);
        GdiTextOut(font, &target, x, y, GDI_ALIGN_TOP, &ch, 1);
      }
    }
    if (y + lineHeight > kSheetEdge) {
      // No room left below: the glyph gets an empty box inside the sheet
      // rather than one that points past its end.
      overflow = true;
      sheet.boxes[c] = {1, 1, 0, 0};
      continue;
    }
    sheet.boxes[c] = {x, y, width, lineHeight};
    x = x + width + 1;
  }
  if (overflow) debug_message("Glyph sheet %d: the font is too large for the sheet; some glyphs are left out", size);
  std::memcpy(sheet.bits, bitmap.data(), kSheetBytes);
  sheet.edge = kSheetEdge;
  if (sheet.font) GdiDeleteFont(sheet.font);
  sheet.font = font;
}

uint32_t CWinPlatform::GetFreeMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0xFFFFFFFFu;
  // Computed in 64 bits and then capped: 6 GiB free is reported as 0xFFFFFFFF instead of wrapping
  // to 2 GiB.
  unsigned long long bytes =
      ((unsigned long long)info.freeram + (unsigned long long)info.freeswap) * (info.mem_unit ? info.mem_unit : 1);
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

uint32_t CWinPlatform::LoadString(uint32_t id, char* buffer, uint32_t size) {
  if (uint32_t n = CPlatform::LoadString(id, buffer, size)) return n;
  // The engine library carries no string resources.
  if (buffer && size > 0) buffer[0] = '\0';
  return 0;
}

uint32_t CWinPlatform::PumpMessages() {
  if (g_pump) g_pump();
  return 0;
}

void CWinPlatform::SetMessagePump(MessagePumpFn pump) { g_pump = pump; }

uint32_t CWinPlatform::RenderText(void* out, uint8_t sheet, uint8_t height, const char* text, uint32_t length,
                                  uint8_t deferred) {
  const GlyphSheet& s = m_fonts->sheets[SheetIndex(sheet)];
  if (!text) length = 0;
  if (deferred) {
    if (!out) return 140;
    uint8_t* p = static_cast<uint8_t*>(out);
    PutLE32(p, 0x12345678u);
    PutLE32(p + 4, uint32_t(SheetIndex(sheet) + 1));
    uint32_t n = 0;
    while (n < length && n < 128 && text[n]) ++n;
    std::memcpy(p + 8, text, n);
    p[8 + n] = '\0';
    uint32_t w = 0;
    // The width is summed over the whole text, not just the 128 characters stored. The cast to
    // unsigned char keeps codes above 127 from indexing before the boxes.
    for (uint32_t i = 0; i < length && text[i]; ++i) {
      int32_t bw = s.boxes[static_cast<unsigned char>(text[i])].width;
      if (bw > 0) w += uint32_t(bw);
    }
    w = (w + 31) & ~31u;
    return height * (w / 8);
  }
  int32_t width = 0;
  if (!s.font || !GdiGetTextExtent(s.font, text, int32_t(length), &width, nullptr)) return 0;
  // Rounding up to 32 pixels makes each row whole 4-byte words: a width of 45 becomes 64, so 16
  // rows take 16 * 64 / 8 = 128 bytes.
  const uint32_t w = (uint32_t(width < 0 ? 0 : width) + 31) & ~31u;
  const uint32_t bytes = height * w / 8;
  // A first call without out tells how many bytes to provide for the second.
  if (!out || bytes == 0) return bytes;
  std::vector<uint8_t> bitmap(bytes, 0);
  GdiBitmap1 target{bitmap.data(), int32_t(w), height, int32_t(w / 8)};
  // The baseline sits the font's descent above the bottom row, so that the
  // tails of g, p, q and y stay in the image (capitals reach about three
  // quarters of the em above the baseline: they fit the rest of the cell).
  GdiTextMetrics metrics{};
  int32_t descent = GdiGetTextMetrics(s.font, &metrics) ? metrics.descent : 0;
  descent = std::clamp<int32_t>(descent, 0, int32_t(height) / 4);
  GdiTextOut(s.font, &target, 0, int32_t(height) - descent, GDI_ALIGN_BASELINE, text, int32_t(length));
  std::memcpy(out, bitmap.data(), bytes);
  return bytes;
}

uint32_t CWinPlatform::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t CWinPlatform::GetMilliseconds() {
  timeBeginPeriod(1);
  uint32_t t = timeGetTime();
  timeEndPeriod(1);
  return t;
}

bool CWinPlatform::GetFontTables(FontTables** out) {
  if (!out) return false;
  *out = m_fonts;
  return true;
}

