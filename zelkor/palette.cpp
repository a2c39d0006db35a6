// The 8-bit palette of a context, kept in floating point for smooth fades.
#include <algorithm>
#include <cstring>

#include "zelkor/zelkor_internal.h"

using namespace zelkor;

namespace zelkor {

namespace {

// A colour channel as a byte: truncated, and kept in range (a fade may
// leave a channel a rounding error below 0 or above 255).
uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v);
}

// The palette's current colours as entries (floats truncated to bytes).
void palette_bytes(const ZelkorPaletteState* p, PALETTEENTRY out[256]) {
  for (int i = 0; i < 256; ++i)
    out[i] = PALETTEENTRY{to_byte(p->colours[i][0]), to_byte(p->colours[i][1]), to_byte(p->colours[i][2]), 0};
}

// One step of a fade: every channel moves by its step.
void advance(ZelkorPaletteState* p) {
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) p->colours[i][c] += p->steps[i][c];
}

// Where a fade ends for channel c of entry i: the target's red, green and
// blue (black without a target); the unused channel goes to 0.
float fade_goal(const uint8_t* target, int i, int c) {
  return (target && c < 3) ? float(target[i * 4 + c]) : 0.0f;
}

}  // namespace

int32_t SendPalette(_Zelkor* z, int32_t first, int32_t count, const PALETTEENTRY* entries) {
  ZelkorSurface* s = z->surface;
  if (!s || !z->palette) return ZELKOR_ERR_PALETTE;
  if (z->displayMode == ZELKOR_MODE_FULLSCREEN) {
    if (RestoreAll(z) != 0 || !z->palette->palette) return ZELKOR_ERR_PALETTE;
    if (count == 0) return 0;
    HRESULT hr = z->palette->palette->SetEntries(0, DWORD(first), DWORD(count), entries);
    if (FAILED(hr)) {
      z->lastResult = hr;
      return ZELKOR_ERR_PALETTE;
    }
    return 0;
  }
  // Windowed: the DIB's colour table, and a logical palette of the entries
  // realized in the window (the window's first palette is kept).
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* c = s->dibInfo.colours[first + i];
    c[0] = entries[i].peBlue;
    c[1] = entries[i].peGreen;
    c[2] = entries[i].peRed;
    c[3] = 0;
  }
  if (!z->savedPalette) z->savedPalette = kWindowPalette;
  z->ownPalette = kEntriesPalette;
  return 0;
}

int32_t SendColours(_Zelkor* z) {
  PALETTEENTRY e[256];
  palette_bytes(z->palette, e);
  return SendPalette(z, 0, 256, e);
}

int32_t FadeStep(_Zelkor* z) {
  ZelkorPaletteState* p = z->palette;
  if (!p || p->fadeMode != 1 || p->stepsLeft <= 0) return 0;
  advance(p);
  --p->stepsLeft;
  return SendColours(z);
}

}  // namespace zelkor

extern "C" int32_t ZelkorPaletteSetEntries(_Zelkor* ctx, int32_t first, int32_t count, const uint8_t* entries) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  if (z->bytesPerPixel > 1) return 0;
  if (!z->palette) return Fail(z, ZELKOR_ERR_PALETTE);
  if (first < 0 || first > 255 || count < 0 || count > 256 - first) return Fail(z, ZELKOR_ERR_RANGE);
  PALETTEENTRY e[256]{};
  for (int32_t i = 0; i < count; ++i) {
    if (entries) e[i] = PALETTEENTRY{entries[i * 4], entries[i * 4 + 1], entries[i * 4 + 2], 0};
    float* c = z->palette->colours[first + i];
    c[0] = e[i].peRed;
    c[1] = e[i].peGreen;
    c[2] = e[i].peBlue;
    c[3] = 0;
  }
  int32_t rc = SendPalette(z, first, count, e);
  return rc ? Fail(z, rc) : 0;
}

extern "C" int32_t ZelkorPaletteGetEntries(_Zelkor* ctx, int32_t first, int32_t count, uint8_t* out) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->palette) return Fail(z, ZELKOR_ERR_PALETTE);
  // Reads stay inside the 256 entries.
  if (first < 0 || first > 255 || count <= 0 || count > 256 - first) return Fail(z, ZELKOR_ERR_RANGE);
  if (!out) return Fail(z, ZELKOR_ERR_NULL_ARGUMENT);
  PALETTEENTRY e[256];
  palette_bytes(z->palette, e);
  for (int32_t i = 0; i < count; ++i) {
    out[i * 4] = e[first + i].peRed;
    out[i * 4 + 1] = e[first + i].peGreen;
    out[i * 4 + 2] = e[first + i].peBlue;
  }
  return 0;
}

extern "C" int32_t ZelkorPaletteFade(_Zelkor* ctx, const uint8_t* target, int32_t steps, int32_t asynchronous) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  ZelkorPaletteState* p = z->palette;
  if (!p) return Fail(z, ZELKOR_ERR_PALETTE);
  if (steps < 0) return Fail(z, ZELKOR_ERR_RANGE);
  if (steps == 0) return 0;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) p->steps[i][c] = (fade_goal(target, i, c) - p->colours[i][c]) / float(steps);
  p->fadeMode = asynchronous ? 1 : 0;
  if (asynchronous) {
    p->stepsLeft = steps;
    return 0;
  }
  p->stepsLeft = 0;
  for (int32_t k = 0; k < steps; ++k) {
    advance(p);
    if (int32_t rc = SendColours(z); rc != 0) return Fail(z, rc);
    if (int32_t rc = ZelkorSurfaceDisplay(z); rc != 0) return rc;
  }
  // The colours end on the goal itself, with no rounding left over.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) p->colours[i][c] = fade_goal(target, i, c);
  if (int32_t rc = SendColours(z); rc != 0) return Fail(z, rc);
  return ZelkorSurfaceDisplay(z);
}
