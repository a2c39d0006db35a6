// Windows on X11: a table that maps our 32-bit window handles to an X11
// display and window, the window operations the display library needs
// (client size, styles, position, full screen), presenting pixel buffers
// into a window, and the translation of X11 events into window messages
// routed through Brevik.
//
// A window may also be "headless": a table entry with a size and styles but
// no X11 window, so everything above works without an X server (presenting
// then does nothing).
#pragma once

#include <cstdint>

#include "port/win32/win32.h"

#if defined(PORT_X11_BUILD)
#define X11_API __attribute__((visibility("default")))
#else
#define X11_API
#endif

// Window styles that are saved and restored around full screen.
enum : uint32_t {
  WS_OVERLAPPEDWINDOW_STYLE = 0x00CF0000,
  WS_POPUP_STYLE = 0x80000000,
  WS_VISIBLE_STYLE = 0x10000000,
  WS_EX_TOPMOST_STYLE = 0x00000008,
};

typedef struct _XDisplay Display;

namespace x11 {

// Pixel layout of a buffer handed to Present.
struct PixelBuffer {
  const void* pixels = nullptr;
  int width = 0, height = 0;
  int pitch = 0;           // bytes per line
  int bytes_per_pixel = 0; // 1, 2, 3 or 4
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;  // for 2 to 4 bytes
  const uint8_t* palette = nullptr;  // 1 byte: 256 entries of red, green, blue, unused
};

// --- The window table --------------------------------------------------

// Registers an X11 window (for example the toolkit's) and returns its handle;
// the same window always gets the same handle. The display stays the
// caller's. 0 when dpy is null or the table is full.
X11_API HWND RegisterWindow(Display* dpy, unsigned long window);
// Forgets a window handle (presenting resources are released).
X11_API void UnregisterWindow(HWND hwnd);
// A window without an X server: a client area of width × height.
X11_API HWND CreateHeadlessWindow(int width, int height);
// A plain top-level X11 window of the given client size on our own display
// connection (DISPLAY), mapped, with the events we translate selected.
// 0 when there is no display.
X11_API HWND CreateTestWindow(int width, int height);
// Destroys a window made by CreateTestWindow or CreateHeadlessWindow and
// forgets it. A registered foreign window is only forgotten.
X11_API void DestroyWindow(HWND hwnd);

X11_API bool IsWindow(HWND hwnd);
// The X11 display and window behind a handle (false when headless/unknown).
X11_API bool GetXWindow(HWND hwnd, Display** dpy, unsigned long* window);
// Our own display connection (opened on first use; null without DISPLAY).
X11_API Display* OwnDisplay();
// Makes OwnDisplay answer null even when DISPLAY is set (for tests that
// must behave the same with and without an X server).
X11_API void ForceHeadless(bool on);

// --- Window operations ---------------------------------------------------

X11_API bool GetClientRect(HWND hwnd, RECT* rect);   // 0, 0, width, height
X11_API bool GetWindowRect(HWND hwnd, RECT* rect);   // position and size
X11_API uint32_t GetStyle(HWND hwnd);
X11_API uint32_t GetExStyle(HWND hwnd);
X11_API void SetStyle(HWND hwnd, uint32_t style);
X11_API void SetExStyle(HWND hwnd, uint32_t ex_style);
// Moves (when move) and resizes the window so its client area is w × h.
X11_API bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, bool move);
// Full screen on or off (EWMH state, and the window placed over the screen
// itself, since there may be no window manager to do it).
X11_API bool SetFullScreen(HWND hwnd, bool on);
X11_API bool IsFullScreen(HWND hwnd);

// --- The desktop ------------------------------------------------------------

struct Desktop {
  int width = 1024, height = 768;
  int bits_per_pixel = 32;  // bits of one pixel in memory
  int depth = 24;           // significant bits
  uint32_t red_mask = 0xFF0000, green_mask = 0xFF00, blue_mask = 0xFF;
};
// The screen of the window (or of DISPLAY for 0); a 1024 × 768 × 32 desktop
// without an X server.
X11_API Desktop GetDesktop(HWND hwnd);

// --- Presenting ---------------------------------------------------------------

// Copies the source rectangle of a buffer into the window's destination
// rectangle, converting to the window's visual (8-bit through the palette),
// stretching when the sizes differ (nearest pixel). Uses MIT-SHM when the
// server offers it, XPutImage otherwise. When sync, waits until the server
// has drawn it; otherwise the request is only sent, and the next present
// waits for it before it writes the shared image again. Nothing is done
// (true) for a headless window.
X11_API bool Present(HWND hwnd, const PixelBuffer& src, const RECT& src_rect, const RECT& dst_rect,
                     bool sync = true);
// Paints the window black outside `keep` (client coordinates): the border
// around a picture smaller than the window, which nothing else draws while
// a flight runs (a window resized by hand would otherwise keep an earlier
// picture there). False for an unknown or gone window; true and nothing
// done for a headless one.
X11_API bool FillOutside(HWND hwnd, const RECT& keep);
// How many times Present was called for the window (headless ones too).
X11_API uint64_t PresentCount(HWND hwnd);
// Whether presenting into this window uses shared memory.
X11_API bool UsesSharedMemory(HWND hwnd);
// Turns the shared-memory path off (for testing the fallback) or on.
X11_API void EnableSharedMemory(bool on);

// --- Events -------------------------------------------------------------------

// Translates one X11 event of a registered window into window messages and
// hands them to Brevik. Returns the number of messages sent.
X11_API int TranslateEvent(const void* xevent);
// Reads every pending event of our own display connection and translates it.
X11_API int PumpMessages();

}  // namespace x11
