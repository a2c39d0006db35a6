// Device contexts over pixel buffers: the little text and rectangle drawing
// the system does through GDI on its surfaces, with a built-in 8 x 12
// bitmap font. A context does not own its pixels.
#pragma once

#include <cstdint>

#include "port/ddraw/ddraw.h"

using COLORREF = uint32_t;  // 0x00BBGGRR
inline constexpr COLORREF RGB_COLOR(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

namespace ddraw {

enum : int { BK_TRANSPARENT = 1, BK_OPAQUE = 2 };

// The pixels a context draws into.
struct DcTarget {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0, bytes_per_pixel = 0;
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;  // 2 to 4 bytes
  const PALETTEENTRY* palette = nullptr;  // 1 byte: 256 entries, or
  const uint8_t* colour_table = nullptr;  // 256 entries of blue, green, red, unused; neither: grey ramp
};

// A new context (0 when the target is unusable).
DDRAW_API HDC DcCreate(const DcTarget& target);
DDRAW_API bool DcDelete(HDC dc);
DDRAW_API bool DcIsValid(HDC dc);
// Moves the origin of drawing (the previous one in *old when given).
DDRAW_API bool DcSetViewportOrg(HDC dc, int x, int y, POINT* old);
DDRAW_API bool DcGetViewportOrg(HDC dc, POINT* org);
DDRAW_API COLORREF DcSetTextColor(HDC dc, COLORREF colour);
DDRAW_API COLORREF DcSetBkColor(HDC dc, COLORREF colour);
DDRAW_API int DcSetBkMode(HDC dc, int mode);
// Draws text with its top-left corner at (x, y); clipped to the target.
DDRAW_API bool DcTextOut(HDC dc, int x, int y, const char* text, int length);
DDRAW_API bool DcGetTextExtent(HDC dc, const char* text, int length, int* cx, int* cy);
// Fills a rectangle (clipped) with a colour.
DDRAW_API bool DcFillRect(HDC dc, const RECT& rect, COLORREF colour);
// The target pixel value for a colour (nearest palette entry at 1 byte).
DDRAW_API uint32_t DcColourToPixel(const DcTarget& target, COLORREF colour);

}  // namespace ddraw
