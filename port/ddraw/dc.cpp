/*
 * Keeps a table of drawing contexts, each a pixel target with an origin, two colours and a
 * background mode, and draws fixed-size text and filled rectangles through them. A caller gets a
 * handle from DcCreate, passes it to the setters and drawing calls, and ends it with DcDelete.
 * Colours stay COLORREF until a draw, when DcColourToPixel converts them to the target's format.
 * g_lock guards the table and is not recursive, so code that holds it must look handles up with
 * find, not DcIsValid.
 */
#include "port/ddraw/dc.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "port/ddraw/pixels.h"

namespace ddraw {
namespace {

#include "port/ddraw/font8x12.inc"

constexpr int kGlyphW = 8, kGlyphH = 12;

struct Dc {
  DcTarget target;
  POINT origin{0, 0};
  COLORREF text = 0;
  COLORREF back = 0xFFFFFF;
  int bk_mode = BK_OPAQUE;
};

std::mutex g_lock;
std::map<HDC, Dc> g_dcs;
HDC g_next = 0x00D00001;

using Hold = std::lock_guard<std::mutex>;

// The context behind a handle (null when there is none); g_lock is held.
Dc* find(HDC h) {
  auto it = g_dcs.find(h);
  return it == g_dcs.end() ? nullptr : &it->second;
}

// Gives one setting of a context a new value and answers the one before,
// or `failed` when there is no such context.
template <class T>
T exchange(HDC h, T Dc::*setting, T value, T failed) {
  Hold hold(g_lock);
  Dc* dc = find(h);
  if (!dc) return failed;
  std::swap(dc->*setting, value);
  return value;
}

// Fits an 8-bit channel into a mask by dropping its low bits, or shifting it up for masks wider
// than 8 bits. With the 6-bit green mask 0x07E0, 200 becomes 200 >> 2 = 50, then 50 << 5 = 0x0640.
uint32_t pack(uint32_t mask, uint32_t v8) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
  return (v << shift) & mask;
}

// Checks no bounds: x and y must already lie inside the target.
void put(const DcTarget& t, int x, int y, uint32_t pixel) {
  StorePixel(t.pixels + ptrdiff_t(y) * t.pitch + ptrdiff_t(x) * t.bytes_per_pixel, t.bytes_per_pixel, pixel);
}

}  // namespace

uint32_t DcColourToPixel(const DcTarget& t, COLORREF c) {
  uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  if (t.bytes_per_pixel == 1) {
    if (!t.palette && !t.colour_table) return (r * 30 + g * 59 + b * 11) / 100;
    int best = 0;
    int64_t best_d = INT64_MAX;
    for (int i = 0; i < 256; ++i) {
      // Signed 64-bit on purpose: r, g and b are unsigned 32-bit, so subtracting them from a plain
      // int would wrap instead of going negative.
      int64_t pr, pg, pb;
      if (t.palette) {
        pr = t.palette[i].peRed;
        pg = t.palette[i].peGreen;
        pb = t.palette[i].peBlue;
      } else {
        pb = t.colour_table[i * 4];
        pg = t.colour_table[i * 4 + 1];
        pr = t.colour_table[i * 4 + 2];
      }
      int64_t dr = pr - r, dg = pg - g, db = pb - b;
      int64_t d = dr * dr + dg * dg + db * db;
      // The strict comparison lets the lowest index win among equally near entries.
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return uint32_t(best);
  }
  return pack(t.red_mask, r) | pack(t.green_mask, g) | pack(t.blue_mask, b);
}

HDC DcCreate(const DcTarget& target) {
  if (!target.pixels || target.width <= 0 || target.height <= 0 || target.bytes_per_pixel < 1 ||
      target.bytes_per_pixel > 4 || target.pitch < target.width * target.bytes_per_pixel)
    return 0;
  Hold hold(g_lock);
  HDC h = g_next++;
  Dc dc;
  // Copies the description but not what it points at, so the pixels and palette must outlive the
  // context. The palette is read again at each draw, so later changes to it affect later drawing.
  dc.target = target;
  g_dcs.emplace(h, dc);
  return h;
}

bool DcDelete(HDC dc) {
  Hold hold(g_lock);
  return g_dcs.erase(dc) == 1;
}

bool DcIsValid(HDC dc) {
  Hold hold(g_lock);
  return g_dcs.count(dc) == 1;
}

bool DcSetViewportOrg(HDC h, int x, int y, POINT* old) {
  Hold hold(g_lock);
  Dc* dc = find(h);
  if (!dc) return false;
  if (old) *old = dc->origin;
  dc->origin = POINT{x, y};
  return true;
}

bool DcGetViewportOrg(HDC h, POINT* org) {
  Hold hold(g_lock);
  Dc* dc = find(h);
  if (!dc || !org) return false;
  *org = dc->origin;
  return true;
}

COLORREF DcSetTextColor(HDC h, COLORREF c) { return exchange(h, &Dc::text, c, COLORREF(0xFFFFFFFF)); }

COLORREF DcSetBkColor(HDC h, COLORREF c) { return exchange(h, &Dc::back, c, COLORREF(0xFFFFFFFF)); }

int DcSetBkMode(HDC h, int mode) {
  // 0 can stand for failure because the accepted modes are 1 and 2.
  if (mode != BK_TRANSPARENT && mode != BK_OPAQUE) return 0;
  return exchange(h, &Dc::bk_mode, mode, 0);
}

bool DcTextOut(HDC h, int x, int y, const char* text, int length) {
  Hold hold(g_lock);
  const Dc* found = find(h);
  if (!found || (!text && length > 0) || length < 0) return false;
  const Dc& dc = *found;
  const DcTarget& t = dc.target;
  uint32_t fg = DcColourToPixel(t, dc.text), bg = DcColourToPixel(t, dc.back);
  int ox = x + dc.origin.x, oy = y + dc.origin.y;
  for (int i = 0; i < length; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    // Anything outside printable ASCII, a newline included, is drawn as a question mark and takes
    // one cell.
    const unsigned char* glyph = (ch >= 32 && ch <= 126) ? kFont8x12[ch - 32] : kFont8x12['?' - 32];
    for (int row = 0; row < kGlyphH; ++row) {
      int py = oy + row;
      if (py < 0 || py >= t.height) continue;
      for (int col = 0; col < kGlyphW; ++col) {
        int px = ox + i * kGlyphW + col;
        if (px < 0 || px >= t.width) continue;
        // The top bit of a glyph row is its leftmost pixel.
        bool on = (glyph[row] & (0x80 >> col)) != 0;
        if (on)
          put(t, px, py, fg);
        else if (dc.bk_mode == BK_OPAQUE)
          put(t, px, py, bg);
      }
    }
  }
  return true;
}

bool DcGetTextExtent(HDC h, const char*, int length, int* cx, int* cy) {
  // DcIsValid takes g_lock itself, so the lock must not be held here.
  if (!DcIsValid(h) || length < 0) return false;
  if (cx) *cx = length * kGlyphW;
  if (cy) *cy = kGlyphH;
  return true;
}

bool DcFillRect(HDC h, const RECT& r, COLORREF colour) {
  Hold hold(g_lock);
  const Dc* found = find(h);
  if (!found) return false;
  const Dc& dc = *found;
  const DcTarget& t = dc.target;
  uint32_t px = DcColourToPixel(t, colour);
  // Shifts by the origin, then clips: with origin x 10, a span of -20 to 30 becomes 0 to 40.
  RECT clipped{std::max<LONG>(r.left + dc.origin.x, 0), std::max<LONG>(r.top + dc.origin.y, 0),
               std::min<LONG>(r.right + dc.origin.x, t.width), std::min<LONG>(r.bottom + dc.origin.y, t.height)};
  FillPixels(t.pixels, t.pitch, t.bytes_per_pixel, clipped, px);
  return true;
}

}  // namespace ddraw
