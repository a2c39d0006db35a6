// OpenGL pixel formats, rendering contexts and display modes on GLX.
//
// A window that draws with OpenGL is an X11 child window of a window of the
// x11 layer, made with the visual of a double-buffered RGBA frame-buffer
// configuration. Its device context lists that visual's configurations as
// pixel formats numbered from 1; a context is a GLX context of the chosen
// configuration. Display-mode changes are modelled: the modes listed by
// EnumDisplayMode report success and the real screen keeps its mode.
#pragma once

#include <cstdint>

#include "port/win32/win32.h"

#if defined(PORT_WGL_BUILD)
#define WGL_API __attribute__((visibility("default")))
#else
#define WGL_API
#endif

namespace wgl {

enum : uint32_t {
  PFD_DOUBLEBUFFER = 0x1,
  PFD_DRAW_TO_WINDOW = 0x4,
  PFD_SUPPORT_OPENGL = 0x20,
};

// The 40-byte pixel format descriptor.
struct PIXELFORMATDESCRIPTOR {
  uint16_t nSize, nVersion;
  uint32_t dwFlags;
  uint8_t iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits,
      cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits, cAccumGreenBits,
      cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits, cAuxBuffers, iLayerType,
      bReserved;
  uint32_t dwLayerMask, dwVisibleMask, dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

struct DeviceContext;
using HDC = DeviceContext*;
struct RenderContext;
using HGLRC = RenderContext*;

// A child window of `parent` at (x, y), width × height, mapped; 0 when the
// parent has no X11 window or no GLX configuration fits. Its visual (and so
// every pixel format it offers) is that of the double-buffered RGBA
// configuration closest to a 16-bit depth buffer, with the least alpha,
// stencil and multisampling the server offers.
WGL_API HWND CreateChildWindow(HWND parent, int x, int y, int width, int height);
// Moves a window made by CreateChildWindow to (x, y) of its parent; false
// for any other handle.
WGL_API bool MoveChildWindow(HWND hwnd, int x, int y);
// Destroys a window made by CreateChildWindow; false for any other handle.
WGL_API bool DestroyChildWindow(HWND hwnd);

// The window's device context (the same one on every call while the window
// lives); null for a window not made by CreateChildWindow.
WGL_API HDC GetDC(HWND hwnd);
WGL_API bool ReleaseDC(HWND hwnd, HDC dc);

// The best pixel format for the request (1-based), 0 when none fits.
WGL_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
// The format set on the device context, 0 before SetPixelFormat.
WGL_API int GetPixelFormat(HDC dc);
// A format can be set once; setting another later fails.
WGL_API bool SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
// The number of formats; with a descriptor, format `format` is described.
WGL_API int DescribePixelFormat(HDC dc, int format, unsigned size, PIXELFORMATDESCRIPTOR* pfd);

// A context for the device context's pixel format (null before one is set).
WGL_API HGLRC wglCreateContext(HDC dc);
// Makes rc current on dc; (null, null) or (dc, null) release the current one.
WGL_API bool wglMakeCurrent(HDC dc, HGLRC rc);
WGL_API bool wglDeleteContext(HGLRC rc);
WGL_API HGLRC wglGetCurrentContext();
WGL_API bool SwapBuffers(HDC dc);
// The front buffer, that is what the window shows, as tightly packed rows of
// red, green and blue bytes, bottom row first (OpenGL's order); false when
// the window cannot be read (unmapped, or the rectangle leaves the window).
// Mesa's software rasteriser keeps no readable front buffer of its own.
WGL_API bool ReadFrontBuffer(HDC dc, int x, int y, int width, int height, unsigned char* rgb);

// --- Display modes (modelled) -------------------------------------------
struct DisplayMode {
  uint32_t width, height, bits;
};
// Mode i of the display: the listed sizes at 16 and 32 bits; false past the end.
WGL_API bool EnumDisplayMode(unsigned index, DisplayMode* mode);
enum ChangeResult { DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_RESTART = 1, DISP_CHANGE_FAILED = -1,
                    DISP_CHANGE_BADMODE = -2 };
// Test (test true) or record a change to `mode`; null resets to the desktop's.
// A mode not listed answers DISP_CHANGE_BADMODE.
WGL_API ChangeResult ChangeDisplaySettings(const DisplayMode* mode, bool test);
// The mode recorded by the last successful change (the desktop: 0 × 0 × 0).
WGL_API DisplayMode CurrentDisplayMode();

}  // namespace wgl
