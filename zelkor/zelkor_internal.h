// What the parts of the display library share among themselves.
#pragma once

#include "zelkor/zelkor.h"

namespace zelkor {

// The context a handle selects: itself, or the default for null.
_Zelkor* Resolve(_Zelkor* z);
// Whether z is a context that exists now.
bool IsLive(const _Zelkor* z);
// Stores code as the last error of z (when there is a context), returns it.
int32_t Fail(_Zelkor* z, int32_t code);

// Reports a problem on the debugger output (printf-style).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Restores every lost surface of the context; 12 when one cannot be.
int32_t RestoreAll(_Zelkor* z);

// Runs a DirectDraw call until it neither reports a lost surface (restore()
// is asked to bring the surfaces back first) nor that it is still drawing. A
// bounded number of tries, so a device that never settles cannot hang the
// caller. Answers the call's last result, or DDERR_SURFACELOST when restore()
// answered false.
template <class Restore, class F>
HRESULT RetryRestoring(Restore restore, F call) {
  HRESULT hr = DDERR_GENERIC;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    hr = call();
    if (hr == DDERR_WASSTILLDRAWING) continue;
    if (hr == DDERR_SURFACELOST) {
      if (!restore()) return hr;
      continue;
    }
    return hr;
  }
  return hr;
}

// RetryRestoring with every surface of the context restored.
template <class F>
HRESULT Retry(_Zelkor* z, F call) {
  return RetryRestoring([z] { return RestoreAll(z) == 0; }, call);
}

// For the calls that answer a value rather than an error code: the context
// the handle selects when it has surfaces; null otherwise (a context without
// surfaces keeps 10 as its last error).
_Zelkor* WithSurface(_Zelkor* z);

// Sets the full-screen mode (or the narrowest 4:3 mode that covers it).
int32_t SetFullScreenMode(_Zelkor* z, int32_t width, int32_t height, int32_t bytes);
// Destroys the context's surfaces (10 when there are none).
int32_t DestroySurfaces(_Zelkor* z);
// Offsets of the context's picture in its render target (full screen; 0
// in a window).
void TargetOffset(_Zelkor* z, int32_t* ox, int32_t* oy);
// A rectangle of the picture in render-target coordinates.
RECT OnTarget(_Zelkor* z, const RECT& r);

// The window palettes a windowed context records in savedPalette and
// ownPalette (there are no GDI palette objects behind them).
enum : uint32_t {
  kWindowPalette = 0x5A000000,    // the window's palette from before ours
  kHalftonePalette = 0x5A000001,  // for a desktop of 8 bits or fewer
  kBlackPalette = 0x5A000002,     // realized for a fresh 8-bit bitmap
  kEntriesPalette = 0x5A000003,   // made of the entries last set
};

// Sends palette entries to the display without storing them as colours.
int32_t SendPalette(_Zelkor* z, int32_t first, int32_t count, const PALETTEENTRY* entries);
// Sends all of the palette's current colours to the display.
int32_t SendColours(_Zelkor* z);
// One step of an asynchronous fade (nothing when none runs).
int32_t FadeStep(_Zelkor* z);

// The z-buffer format choice: keeps the first format, replaced by a later one
// when the kept one is not 16 bits deep and the new one is 16 bits deep or
// deeper than the kept one.
void ChooseZBufferFormat(DDPIXELFORMAT* kept, bool* have, const DDPIXELFORMAT& offered);

// How long to let the screen settle after a mode change that changes the
// screen's own mode (1000 ms; tests set 0). A mode the display device only
// records is not waited for.
void SetModeSettleTime(uint32_t ms);
uint32_t ModeSettleTime();

}  // namespace zelkor
