/*
 * Keeps a table of fonts by handle, each backed by a FreeType face or by the built-in bitmap art.
 * GlyphOf turns a character into a 1-bit bitmap with its A/B/C widths on first use and caches it
 * in the font; measuring and drawing both advance by those widths, so an extent matches where the
 * pen ends. One mutex guards the font table, the FreeType library and the source setting: the
 * exported functions that touch them take it, and the helpers here expect it to be held already.
 */
#include "port/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "port/gdi/builtin_font.h"

namespace {

// The Windows western code page's characters 0x80 to 0x9F; the rest of the
// 256 codes are their own Unicode values.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code 0x80 becomes 0x20AC through the table, while 0xE9 stays 0xE9.
unsigned ToUnicode(unsigned code) { return (code >= 0x80 && code < 0xA0) ? kCp1252High[code - 0x80] : code; }

// For a loaded glyph a + b + c is the pen advance. A glyph that fails to load keeps these zeros,
// so it draws nothing and does not move the pen.
struct Glyph {
  int32_t a = 0, c = 0;
  uint32_t b = 0;
  int32_t left = 0, top = 0;  // bitmap origin relative to the pen and baseline
  int32_t width = 0, rows = 0, pitch = 0;
  std::vector<uint8_t> bits;  // 1-bit rows, MSB leftmost
};

struct Font {
  bool builtIn = true;
  int32_t em = 12;          // character height in pixels
  int32_t glyphWidth = 7;   // built-in: box width
  int32_t ascent = 0, descent = 0;
  // Owned by this font and null for a built-in one; Font has no destructor, so GdiDeleteFont must
  // release it.
  FT_Face face = nullptr;
  bool ready[256] = {};
  Glyph glyphs[256];
};

std::mutex g_lock;
FT_Library g_library = nullptr;
// Remembers a failed start, so later fonts go straight to the built-in art instead of trying
// again.
bool g_libraryFailed = false;
std::map<HFONT, std::unique_ptr<Font>> g_fonts;
HFONT g_nextFont = 1;
gdi::FontSource g_source = gdi::FontSource::kFiles;

FT_Library Library() {
  if (!g_library && !g_libraryFailed && FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    g_libraryFailed = true;
  }
  return g_library;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}

// A negative height fixes the em and derives the cell from it; a positive one does the reverse,
// and 0 means a cell of 15. Adding half the divisor before each division rounds to nearest.
void SetUpBuiltIn(Font& f, int32_t height, int32_t width) {
  f.builtIn = true;
  int32_t cell;
  if (height < 0) {
    f.em = -height;
    cell = (gdi::kBuiltinRows * f.em + gdi::kBuiltinAscentRows / 2) / gdi::kBuiltinAscentRows;
  } else {
    cell = height > 0 ? height : 15;
    f.em = (gdi::kBuiltinAscentRows * cell + gdi::kBuiltinRows / 2) / gdi::kBuiltinRows;
  }
  if (f.em < 1) f.em = 1;
  if (cell < 1) cell = 1;
  f.ascent = (gdi::kBuiltinAscentRows * cell + gdi::kBuiltinRows / 2) / gdi::kBuiltinRows;
  // Taken as the remainder, so ascent and descent add up to exactly the cell height, which GlyphOf
  // uses as its row count.
  f.descent = cell - f.ascent;
  f.glyphWidth = width > 0 ? width + 1 : (gdi::kBuiltinColumns * f.em + 3) / gdi::kBuiltinAscentRows;
  if (f.glyphWidth < 1) f.glyphWidth = 1;
}

// On failure the face is null again and the caller can still run SetUpBuiltIn on the same font,
// which overwrites the em set here.
bool SetUpFreeType(Font& f, const std::string& path, int32_t height, int32_t width) {
  FT_Library lib = Library();
  if (!lib || FT_New_Face(lib, path.c_str(), 0, &f.face) != 0) {
    f.face = nullptr;
    return false;
  }
  // Guards the divisions below against a face that reports no em size.
  const double upem = f.face->units_per_EM > 0 ? f.face->units_per_EM : 2048;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  double winAscent = os2 ? os2->usWinAscent : f.face->ascender;
  // FreeType gives the descender as negative below the baseline, hence the sign change.
  double winDescent = os2 ? os2->usWinDescent : -f.face->descender;
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 0.9;
    winDescent = upem * 0.2;
  }
  // A positive height is a cell height, so it is scaled down to an em: with 2048 units, ascent
  // 1854 and descent 434, height 20 gives 17.9, so em 18, and then ascent 16 and descent 4.
  if (height < 0)
    f.em = -height;
  else if (height > 0)
    f.em = int32_t(std::lround(height * upem / (winAscent + winDescent)));
  else
    f.em = 12;
  if (f.em < 1) f.em = 1;
  int32_t emWidth = f.em;
  // Stretches the face sideways until its average character is width pixels: width 8 with an
  // average of 1024 in 2048 units gives 16. Without a width or an average, the proportions stay
  // the face's own.
  if (width > 0 && os2 && os2->xAvgCharWidth > 0) emWidth = int32_t(std::lround(width * upem / os2->xAvgCharWidth));
  if (emWidth < 1) emWidth = 1;
  if (FT_Set_Pixel_Sizes(f.face, FT_UInt(emWidth), FT_UInt(f.em)) != 0) {
    FT_Done_Face(f.face);
    f.face = nullptr;
    return false;
  }
  f.ascent = int32_t(std::lround(winAscent * f.em / upem));
  f.descent = int32_t(std::lround(winDescent * f.em / upem));
  f.builtIn = false;
  return true;
}

// The reference points into the font's own array, so it holds only until the font is deleted.
const Glyph& GlyphOf(Font& f, unsigned code) {
  code &= 0xFF;
  Glyph& g = f.glyphs[code];
  if (f.ready[code]) return g;
  // Set before loading, so a glyph that fails is left empty and not tried again.
  f.ready[code] = true;
  if (f.builtIn) {
    g.a = 0;
    g.b = uint32_t(f.glyphWidth);
    g.c = 1;
    g.left = 0;
    g.top = f.ascent;
    g.width = f.glyphWidth;
    g.rows = f.ascent + f.descent;
    g.pitch = (g.width + 7) / 8;
    g.bits.assign(size_t(g.pitch) * size_t(g.rows), 0);
    const gdi::BuiltinGlyph art = gdi::BuiltinGlyphRows(code);
    for (int y = 0; y < g.rows; ++y) {
      // Nearest-neighbour scaling: at twice the art's height each source row is used twice.
      const int sy = y * gdi::kBuiltinRows / g.rows;
      for (int x = 0; x < g.width; ++x) {
        const int sx = x * gdi::kBuiltinColumns / g.width;
        if (art.rows[sy] & (1u << (gdi::kBuiltinColumns - 1 - sx)))
          g.bits[size_t(y) * size_t(g.pitch) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
      }
    }
    return g;
  }
  FT_UInt index = FT_Get_Char_Index(f.face, ToUnicode(code));
  if (FT_Load_Glyph(f.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return g;
  const FT_GlyphSlot slot = f.face->glyph;
  // The advance is in 64ths of a pixel; adding 32 rounds it, so 480 (7.5 pixels) becomes 8.
  const int32_t advance = int32_t((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bm = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int32_t(bm.width);
  g.rows = int32_t(bm.rows);
  g.pitch = (g.width + 7) / 8;
  g.bits.assign(size_t(g.pitch) * size_t(g.rows), 0);
  if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer) {
    const int srcPitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    for (int y = 0; y < g.rows; ++y) {
      // With a negative pitch the bottom row comes first in memory, so rows are read in reverse to
      // store them top down.
      const uint8_t* src = bm.buffer + (bm.pitch < 0 ? (g.rows - 1 - y) : y) * srcPitch;
      for (int x = 0; x < g.pitch; ++x) g.bits[size_t(y) * size_t(g.pitch) + size_t(x)] = src[x];
    }
  }
  // C takes what is left of the advance: advance 8, left 1 and width 6 give C = 1, and an
  // overhanging glyph gets a negative C. A glyph without ink, such as a space, carries its whole
  // advance in C.
  if (g.width > 0) {
    g.a = g.left;
    g.b = uint32_t(g.width);
    g.c = advance - g.left - g.width;
  } else {
    g.a = 0;
    g.b = 0;
    g.c = advance;
  }
  return g;
}

Font* Find(HFONT font) {
  auto it = g_fonts.find(font);
  return it == g_fonts.end() ? nullptr : it->second.get();
}

// Clips to the bitmap and only sets bits, so existing ink stays. For x = 10 it sets mask 0x20 in
// the row's second byte.
void Plot(GdiBitmap1& t, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  t.bits[size_t(y) * size_t(t.stride) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
}

}  // namespace

extern "C" {

HFONT GdiCreateFont(int32_t height, int32_t width, int32_t weight, BOOL italic, const char* face) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto font = std::make_unique<Font>();
  bool made = false;
  if (g_source == gdi::FontSource::kFiles) {
    std::string path = gdi::FontFileFor(face, weight, italic);
    made = !path.empty() && SetUpFreeType(*font, path, height, width);
  }
  // Reached when the built-in source is forced, no file is found or FreeType refuses the file.
  if (!made) SetUpBuiltIn(*font, height, width);
  HFONT handle = g_nextFont++;
  // Skips 0 when the counter wraps, since 0 stands for no font.
  if (g_nextFont == 0) g_nextFont = 1;
  g_fonts[handle] = std::move(font);
  return handle;
}

BOOL GdiDeleteFont(HFONT font) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_fonts.find(font);
  if (it == g_fonts.end()) return 0;
  if (it->second->face) FT_Done_Face(it->second->face);
  g_fonts.erase(it);
  return 1;
}

// out needs room for last - first + 1 entries; a rejected call writes nothing.
BOOL GdiGetCharABCWidths(HFONT font, UINT first, UINT last, GdiABC* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  Font* f = Find(font);
  if (!f || !out || first > last || last > 255) return 0;
  for (UINT c = first; c <= last; ++c) {
    const Glyph& g = GlyphOf(*f, c);
    out[c - first] = {g.a, g.b, g.c};
  }
  return 1;
}

BOOL GdiGetTextMetrics(HFONT font, GdiTextMetrics* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  Font* f = Find(font);
  if (!f || !out) return 0;
  *out = {f->ascent + f->descent, f->ascent, f->descent};
  return 1;
}

// A length of 0 is valid even with null text, giving width 0 and the full line height.
BOOL GdiGetTextExtent(HFONT font, const char* text, int32_t length, int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> guard(g_lock);
  Font* f = Find(font);
  if (!f || (!text && length > 0) || length < 0) return 0;
  int32_t w = 0;
  for (int32_t i = 0; i < length; ++i) {
    const Glyph& g = GlyphOf(*f, static_cast<unsigned char>(text[i]));
    w += g.a + int32_t(g.b) + g.c;
  }
  if (width) *width = w;
  if (height) *height = f->ascent + f->descent;
  return 1;
}

BOOL GdiTextOut(HFONT font, GdiBitmap1* target, int32_t x, int32_t y, uint32_t align, const char* text,
                int32_t length) {
  std::lock_guard<std::mutex> guard(g_lock);
  Font* f = Find(font);
  if (!f || !target || !target->bits || target->width < 0 || target->height < 0 ||
      target->stride < (target->width + 7) / 8 || (!text && length > 0) || length < 0)
    return 0;
  // Any align value other than GDI_ALIGN_BASELINE counts as top.
  const int32_t baseline = align == GDI_ALIGN_BASELINE ? y : y + f->ascent;
  int32_t pen = x;
  for (int32_t i = 0; i < length; ++i) {
    const Glyph& g = GlyphOf(*f, static_cast<unsigned char>(text[i]));
    // g.top counts upwards from the baseline: y = 10 at the top with ascent 12 puts the baseline
    // at 22, and a top of 9 starts the glyph at row 13.
    const int32_t left = pen + g.left, top = baseline - g.top;
    for (int32_t r = 0; r < g.rows; ++r)
      for (int32_t col = 0; col < g.width; ++col)
        if (g.bits[size_t(r) * size_t(g.pitch) + size_t(col / 8)] & (0x80u >> (col % 8))) Plot(*target, left + col, top + r);
    pen += g.a + int32_t(g.b) + g.c;
  }
  return 1;
}

}  // extern "C"

namespace gdi {

// Affects only fonts created afterwards; existing ones keep their kind.
void SetFontSource(FontSource source) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_source = source;
}

FontSource GetFontSource() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_source;
}

// An unknown handle also answers true.
bool IsBuiltIn(HFONT font) {
  std::lock_guard<std::mutex> guard(g_lock);
  Font* f = Find(font);
  return !f || f->builtIn;
}

// Must not take g_lock: GdiCreateFont calls it with the lock held, and std::mutex is not
// recursive.
std::string FontFileFor(const char* face, int32_t weight, BOOL italic) {
  const std::string name = Lower(face);
  // A face given as the path of a font file is used as it is.
  if (name.find('/') != std::string::npos) return FileExists(face) ? std::string(face) : std::string();
  // The default for unknown names and for a null face, which Lower turns into an empty name.
  std::string family = "LiberationSans";
  if (name == "times new roman" || name == "times" || name == "liberation serif" || name == "serif")
    family = "LiberationSerif";
  else if (name == "courier new" || name == "courier" || name == "liberation mono" || name == "monospace")
    family = "LiberationMono";
  else if (name == "arial narrow" || name == "liberation sans narrow")
    family = "LiberationSansNarrow";
  const bool bold = weight >= 600;
  const char* style = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
  static const char* const kFolders[] = {
      "/usr/share/fonts/truetype/liberation/",
      "/usr/share/fonts/truetype/liberation2/",
      "/usr/share/fonts/liberation/",
  };
  // The first folder holding the file wins; the empty result after the loop sends GdiCreateFont to
  // the built-in font.
  for (const char* folder : kFolders) {
    std::string path = std::string(folder) + family + "-" + style + ".ttf";
    if (FileExists(path)) return path;
  }
  return std::string();
}

}  // namespace gdi
