// Zelkor, the display library: DirectDraw and Direct3D 6 behind plain
// functions. Every function takes a display context first (null selects
// the default context, the first one created) and returns an error code
// (0 = success) that is also kept as the context's last error.
#pragma once

#include <cstdint>

#include "port/ddraw/ddraw.h"
#include "port/win32/win32.h"

#if defined(ZELKOR_BUILD)
#define ZELKOR_API __attribute__((visibility("default")))
#else
#define ZELKOR_API
#endif

extern "C" {

// Error codes.
enum _ZelkorError : int32_t {
  ZELKOR_OK = 0,
  ZELKOR_ERR_RANGE = 4,             // argument out of range
  ZELKOR_ERR_NO_CONTEXT = 5,        // null handle and no default context
  ZELKOR_ERR_NO_WINDOW = 6,
  ZELKOR_ERR_CREATE = 8,            // DirectDrawCreate failed
  ZELKOR_ERR_NO_DDRAW = 9,
  ZELKOR_ERR_NO_SURFACES = 10,
  ZELKOR_ERR_NO_DIB = 11,
  ZELKOR_ERR_SURFACE = 12,          // a surface operation failed
  ZELKOR_ERR_DIB_CREATE = 13,
  ZELKOR_ERR_NO_MODE = 15,          // no suitable full-screen mode
  ZELKOR_ERR_EXCLUSIVE = 16,
  ZELKOR_ERR_BAD_DISPLAY_MODE = 19,
  ZELKOR_ERR_PALETTE = 20,
  ZELKOR_ERR_CAPS = 21,
  ZELKOR_ERR_BACK_BUFFER = 22,
  ZELKOR_ERR_NEEDS_MODE = 25,
  ZELKOR_ERR_GDI = 26,
  ZELKOR_ERR_NULL_ARGUMENT = 27,
  ZELKOR_ERR_DC = 28,
  ZELKOR_ERR_DC_OUTSTANDING = 29,
  ZELKOR_ERR_NO_DDRAW4 = 30,
  ZELKOR_ERR_ZBUFFER_CREATE = 31,
  ZELKOR_ERR_ZBUFFER_ATTACH = 32,
  ZELKOR_ERR_NO_D3D = 33,
  ZELKOR_ERR_D3D_DEVICE = 34,
  ZELKOR_ERR_VIEWPORT_CREATE = 35,
  ZELKOR_ERR_VIEWPORT_ADD = 36,
  ZELKOR_ERR_VIEWPORT_SET = 37,
  ZELKOR_ERR_VIEWPORT_CURRENT = 38,
};

// Display modes of a context.
enum : int32_t { ZELKOR_MODE_NONE = 0, ZELKOR_MODE_FULLSCREEN = 1, ZELKOR_MODE_WINDOWED = 2 };

struct ZelkorPixelFormat {
  uint32_t alpha, red, green, blue, luminance;
  uint32_t reserved;  // always 0
};

// The exported formats. The all-zero one means: the surface's own format.
ZELKOR_API extern const ZelkorPixelFormat ZelkorPixelFormatDefault;
ZELKOR_API extern const ZelkorPixelFormat ZelkorRGB565;
ZELKOR_API extern const ZelkorPixelFormat ZelkorRGB555;
ZELKOR_API extern const ZelkorPixelFormat ZelkorARGB1555;
ZELKOR_API extern const ZelkorPixelFormat ZelkorARGB4444;
ZELKOR_API extern const ZelkorPixelFormat ZelkorRGB888;
ZELKOR_API extern const ZelkorPixelFormat ZelkorARGB8888;

// One display mode (kind 1), or the closing desktop record (kind 2).
struct ZelkorResolution {
  int32_t kind;
  int32_t width, height;
  int32_t bytesPerPixel;  // the closing record: the desktop's bits per pixel
  ZelkorPixelFormat format;
};

struct Zelkor3DDevice {
  GUID guid;
  char description[256];
  char name[256];
  uint32_t flags;              // bit 0: hardware device
  D3DDEVICEDESC desc;          // hardware description when its flags are set, else software
  DDPIXELFORMAT zbufferFormat;  // the chosen z-buffer format
  Zelkor3DDevice* next;
};

enum : uint32_t { ZELKOR_DEVICE_SECOND_PASS = 1, ZELKOR_DEVICE_NON_DISPLAY = 2, ZELKOR_3D_HARDWARE = 1 };

struct ZelkorDevice {
  GUID guid;  // all zero: the primary display driver
  char description[256];
  char driverName[256];
  DDCAPS hardwareCaps;
  DDCAPS emulationCaps;
  uint32_t videoMemory;  // bytes, rounded to the nearest megabyte
  int32_t modeCount;
  ZelkorResolution* modes;
  uint32_t flags;
  Zelkor3DDevice* devices3D;
  ZelkorDevice* next;
  // DDSCAPS_* surface capabilities of the device (DDSCAPS_ZBUFFER when its
  // 3D interface offers z-buffer formats).
  uint32_t surfaceCaps;
};

struct ZelkorSurfaceTypes {
  int32_t buffers;        // flip-chain buffers (below 2: none)
  int32_t blitSurfaces;   // 1: primary; 2: primary and an off-screen target
  int32_t systemTarget;   // system-memory render target
  int32_t zbuffer;        // 0 none, 1 system memory, 3 video memory
};

struct ZelkorPaletteState {
  IDirectDrawPalette* palette;  // full screen
  float colours[256][4];
  float steps[256][4];
  int32_t fadeMode;   // 0 immediate, 1 asynchronous
  int32_t stepsLeft;
};

// A device-independent bitmap's header and colour table (or, with bit
// fields, the red, green and blue masks in the first three colours).
struct ZelkorBitmapInfo {
  uint32_t size;
  int32_t width, height;  // a negative height: rows top-down
  uint16_t planes, bitCount;
  uint32_t compression;   // 0 plain, 3 bit fields
  uint32_t sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
  uint8_t colours[256][4];  // blue, green, red, reserved
};

struct _Zelkor;

struct ZelkorSurface {
  _Zelkor* owner;
  int32_t pitch;
  int32_t locked;
  void* pixels;
  IDirectDrawSurface4* primary;
  IDirectDrawSurface4* backBuffer;
  IDirectDrawSurface4* target;
  IDirectDrawSurface4* zbuffer;
  IDirect3DDevice3* device;
  IDirect3DViewport3* viewport;
  void* dib;  // the DIB section's pixels (windowed)
  ZelkorBitmapInfo dibInfo;
  HDC dc;     // handed out by ZelkorGetDC
};

struct _Zelkor {
  ZelkorResolution* modes;  // of ZelkorGetResolutions
  int32_t modeCapacity;     // records allocated in modes
  int32_t modeChangeAllowed;
  int32_t active;
  int32_t displayMode;
  int32_t hookState;        // 3 while the window hook is registered
  int32_t width, height, bytesPerPixel;
  uint32_t alphaMask, redMask, greenMask, blueMask, luminanceMask;
  ZelkorPaletteState* palette;
  ZelkorSurface* surface;
  int32_t lastError;
  char errorText[256];
  HWND window;
  uint32_t style, exStyle;
  RECT windowRect;
  uint32_t savedPalette;    // the window's palette before ours
  uint32_t ownPalette;      // the palette the library made
  ZelkorDevice device;      // copy of the chosen device (zero when none)
  IDirectDraw4* ddraw;
  HRESULT lastResult;
  int32_t fullWidth, fullHeight;  // the full-screen mode set
  ZelkorSurfaceTypes types;       // obtained
  Zelkor3DDevice device3D;        // copy of the chosen 3D device (zero when none)
  IDirect3D3* d3d;
};

struct ZelkorTexture {
  _Zelkor* owner;
  int32_t width, height, bytesPerPixel;
  uint32_t alphaMask, redMask, greenMask, blueMask, luminanceMask;
  int32_t pitch;
  void* pixels;
  IDirectDrawSurface4* surface;
  IDirect3DTexture2* texture;
};

typedef _Zelkor* ZelkorHandle;
// Times one arrangement of surfaces in ZelkorSurfaceCreateFastest.
typedef int32_t (*ZelkorBenchmark)(_Zelkor* context);

// Devices and modes.

// The display devices, primary first, as a list through `next`; null when
// memory is exhausted. The caller frees it with BrevikMemFree.
ZELKOR_API ZelkorDevice* ZelkorEnumerate(void);
// The context's display modes that match every non-zero argument (a
// non-zero red mask also matches green and blue), in the device's order,
// closed by a record of kind 2 describing the desktop. The list is the
// context's, rebuilt by every call; null without a context.
ZELKOR_API ZelkorResolution* ZelkorGetResolutions(_Zelkor* z, int32_t width, int32_t height, int32_t bytesPerPixel,
                                                  uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue,
                                                  uint32_t luminance);

// Contexts.

// A context for a window (null device: the primary one), windowed at the
// window's client size; the first context becomes the default. Null when
// memory is exhausted or the window cannot be hooked. A context whose
// DirectDraw failed to open is still made, with that error kept.
ZELKOR_API _Zelkor* ZelkorCreate(HWND window, const ZelkorDevice* device);
// Releases the surfaces, leaves full screen and frees the context; it stops
// being the default.
ZELKOR_API int32_t ZelkorDestroy(_Zelkor* z);
// Switches between no display, full screen and windowed, keeping the
// picture and palette; an unknown mode is refused before anything is torn
// down (19).
ZELKOR_API int32_t ZelkorSetDisplayMode(_Zelkor* z, int32_t mode);
// The current display mode; 0 without a context.
ZELKOR_API int32_t ZelkorGetDisplayMode(_Zelkor* z);
// Unhooks the window (Suspend) and hooks it again (Resume).
ZELKOR_API int32_t ZelkorSuspend(_Zelkor* z);
ZELKOR_API int32_t ZelkorResume(_Zelkor* z);
// Whether Alt+Enter may switch modes; answers the previous setting (0
// without a context).
ZELKOR_API int32_t ZelkorAllowModeChange(_Zelkor* z, int32_t flag);
// 1 when a full-screen mode set through the context changes the screen's
// own mode (a display that then needs time to settle); 0 when the display
// device only records the mode and shows it in a window over the desktop,
// and without a context.
ZELKOR_API int32_t ZelkorModeChangesTheScreen(_Zelkor* z);
// The Direct3D device the next surfaces are made for; null clears it.
ZELKOR_API int32_t ZelkorSet3DDevice(_Zelkor* z, const Zelkor3DDevice* device);
// The last error code of the context (5 without one); `text`, when given,
// is emptied.
ZELKOR_API int32_t ZelkorGetLastError(_Zelkor* z, char* text);
// The surface's size and depth; 0 without a context or a surface.
ZELKOR_API int32_t ZelkorGetWidth(_Zelkor* z);
ZELKOR_API int32_t ZelkorGetHeight(_Zelkor* z);
ZELKOR_API int32_t ZelkorGetBytesPerPixel(_Zelkor* z);
// The window's messages as the context sees them: destruction, activation,
// moves, Alt+Enter and palette or display changes. Always answers 1.
ZELKOR_API int32_t ZelkorWindowHook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, void* context);

// Surfaces.

// Makes the context's drawing surfaces (and a z-buffer and Direct3D device
// when the types ask for them) at a size, depth and format, replacing any
// earlier ones; a kind that leaves no surface to draw into fails (12).
ZELKOR_API int32_t ZelkorSurfaceCreate(_Zelkor* z, int32_t width, int32_t height, int32_t bytesPerPixel,
                                       const ZelkorPixelFormat* format, const ZelkorSurfaceTypes* types);
// Times each arrangement of the table with `benchmark` and keeps the
// fastest, made as by ZelkorSurfaceCreate.
ZELKOR_API int32_t ZelkorSurfaceCreateFastest(_Zelkor* z, int32_t width, int32_t height, int32_t bytesPerPixel,
                                              const ZelkorPixelFormat* format, const ZelkorSurfaceTypes* table,
                                              ZelkorBenchmark benchmark);
ZELKOR_API int32_t ZelkorSurfaceDestroy(_Zelkor* z);
// The pixels of the drawing surface, locked until ZelkorSurfaceUnlock (rows
// ZelkorGetBytesPerLine apart); null without a surface or when the lock
// fails (12).
ZELKOR_API void* ZelkorSurfaceLock(_Zelkor* z);
// Unlocks; an unlocked surface stays as it is.
ZELKOR_API int32_t ZelkorSurfaceUnlock(_Zelkor* z);
// Fills the surface, or a rectangle of it clipped to the surface, with a
// colour in the surface's format; a rectangle wholly outside fails (4).
ZELKOR_API int32_t ZelkorSurfaceFill(_Zelkor* z, uint32_t colour);
ZELKOR_API int32_t ZelkorSurfaceFillRectangle(_Zelkor* z, uint32_t colour, const RECT* rect);
// Shows the drawn picture (a step of a running fade first): flips or copies
// to the screen, or presents into the window.
ZELKOR_API int32_t ZelkorSurfaceDisplay(_Zelkor* z);
// Shows a part of the picture (null: all of it) in a rectangle of the
// screen, stretched when the sizes differ; rectangles outside fail (4).
ZELKOR_API int32_t ZelkorSurfaceDisplayRectangle(_Zelkor* z, const RECT* source, const RECT* destination);
// A drawing context on the surface, released with ZelkorReleaseDC; one
// still outstanding is released first (29 is kept). 0 on failure.
ZELKOR_API HDC ZelkorGetDC(_Zelkor* z);
ZELKOR_API int32_t ZelkorReleaseDC(_Zelkor* z, HDC dc);
// Bytes from one row of the locked surface to the next; 0 without one.
ZELKOR_API int32_t ZelkorGetBytesPerLine(_Zelkor* z);
// The surface's pixel format and the surface kinds obtained.
ZELKOR_API int32_t ZelkorGetPixelFormat(_Zelkor* z, ZelkorPixelFormat* out);
ZELKOR_API int32_t ZelkorGetSurfaceTypes(_Zelkor* z, ZelkorSurfaceTypes* out);
// The Direct3D device of the surfaces, or null.
ZELKOR_API IDirect3DDevice3* ZelkorGetD3DDevice(_Zelkor* z);

// Palettes (1 byte per pixel). Entries are 4 bytes: red, green, blue, unused.

// Sets `count` entries from `first` (null entries: black) and sends them to
// the screen; ranges past 256 fail (4); surfaces of more than one byte per
// pixel take no palette and answer 0.
ZELKOR_API int32_t ZelkorPaletteSetEntries(_Zelkor* z, int32_t first, int32_t count, const uint8_t* entries);
// Reads entries back; ranges past 256 fail (4).
ZELKOR_API int32_t ZelkorPaletteGetEntries(_Zelkor* z, int32_t first, int32_t count, uint8_t* out);
// Fades the palette to `target` (null: black) in `steps` shown frames: at
// once, or one step per ZelkorSurfaceDisplay when asynchronous.
ZELKOR_API int32_t ZelkorPaletteFade(_Zelkor* z, const uint8_t* target, int32_t steps, int32_t asynchronous);

// Textures.

// A managed Direct3D texture of the context in a format and depth; null on
// failure (the context keeps the error).
ZELKOR_API ZelkorTexture* ZelkorTextureCreate(_Zelkor* z, int32_t width, int32_t height, int32_t bytesPerPixel,
                                              const ZelkorPixelFormat* format);
// Releases the texture and its interfaces.
ZELKOR_API int32_t ZelkorTextureDestroy(ZelkorTexture* texture);
// The texture's pixels until ZelkorTextureUnlock; null when its context is
// gone or the lock fails.
ZELKOR_API void* ZelkorTextureLock(ZelkorTexture* texture);
ZELKOR_API int32_t ZelkorTextureUnlock(ZelkorTexture* texture);

// The DirectDraw pixel format for a Zelkor format at a byte depth, written
// into the surface description (which also gets DDSD_PIXELFORMAT).
ZELKOR_API void ZelkorToDDPixelFormat(const ZelkorPixelFormat* format, int32_t bytesPerPixel, DDSURFACEDESC2* desc);

}  // extern "C"
