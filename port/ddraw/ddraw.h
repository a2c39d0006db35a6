// An in-memory DirectDraw and Direct3D 6 object model.
//
// One display device (the X11 screen, or a 1024 x 768 x 32 desktop without
// one) with display modes at 1, 2 and 4 bytes per pixel; surfaces that hold
// their pixels in memory in their own pixel format (primary surfaces, flip
// chains, off-screen and system-memory surfaces, z-buffers, textures); an
// 8-bit palette; colour fills and blits; device contexts over a small text
// drawing of our own. A primary surface of a full-screen exclusive object is
// shown in its window through port/x11 whenever it changes.
//
// Direct3D: one software device with 16-bit z-buffers that draws
// pre-transformed vertices (Begin, Vertex, End) through port/softgpu into its
// render target and the z-buffer attached to it, with the render states and
// the texture it is given; its viewports clear the target and the z-buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "port/win32/win32.h"
#include "port/x11/x11.h"

#if defined(PORT_DDRAW_BUILD)
#define DDRAW_API __attribute__((visibility("default")))
#else
#define DDRAW_API
#endif

using HRESULT = int32_t;
using ULONG = uint32_t;

inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}

// Results. Failures have the top bit set.
enum : HRESULT {
  DD_OK = 0,
  DDERR_GENERIC = HRESULT(0x80DD0001),
  DDERR_INVALIDPARAMS = HRESULT(0x80DD0002),
  DDERR_OUTOFMEMORY = HRESULT(0x80DD0003),
  DDERR_UNSUPPORTED = HRESULT(0x80DD0004),
  DDERR_INVALIDMODE = HRESULT(0x80DD0005),
  DDERR_SURFACELOST = HRESULT(0x80DD0006),
  DDERR_WASSTILLDRAWING = HRESULT(0x80DD0007),
  DDERR_NOTFOUND = HRESULT(0x80DD0008),
  DDERR_NOTLOCKED = HRESULT(0x80DD0009),
  DDERR_SURFACEBUSY = HRESULT(0x80DD000A),
  DDERR_NOEXCLUSIVEMODE = HRESULT(0x80DD000B),
  DDERR_NOINTERFACE = HRESULT(0x80DD000C),
  DDERR_NOPALETTEATTACHED = HRESULT(0x80DD000D),
  DDERR_CANTCREATEDC = HRESULT(0x80DD000E),
  DDERR_NODC = HRESULT(0x80DD000F),
  DDERR_NOTFLIPPABLE = HRESULT(0x80DD0010),
  DDERR_SURFACEALREADYATTACHED = HRESULT(0x80DD0011),
  DDERR_INVALIDOBJECT = HRESULT(0x80DD0012),
  DDERR_EXCLUSIVEMODEALREADYSET = HRESULT(0x80DD0013),
};
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Enumeration callbacks answer these.
enum : HRESULT { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

// Surface capabilities.
enum : uint32_t {
  DDSCAPS_3DDEVICE = 0x00000001,
  DDSCAPS_BACKBUFFER = 0x00000002,
  DDSCAPS_COMPLEX = 0x00000004,
  DDSCAPS_FLIP = 0x00000008,
  DDSCAPS_FRONTBUFFER = 0x00000010,
  DDSCAPS_OFFSCREENPLAIN = 0x00000020,
  DDSCAPS_PALETTE = 0x00000040,
  DDSCAPS_PRIMARYSURFACE = 0x00000080,
  DDSCAPS_SYSTEMMEMORY = 0x00000100,
  DDSCAPS_TEXTURE = 0x00000200,
  DDSCAPS_VIDEOMEMORY = 0x00000400,
  DDSCAPS_LOCALVIDMEM = 0x00000800,
  DDSCAPS_ZBUFFER = 0x00001000,
  DDSCAPS2_TEXTUREMANAGE = 0x00000010,
};
// Which fields of a surface description are valid.
enum : uint32_t {
  DDSD_CAPS = 0x0001,
  DDSD_HEIGHT = 0x0002,
  DDSD_WIDTH = 0x0004,
  DDSD_PITCH = 0x0008,
  DDSD_BACKBUFFERCOUNT = 0x0020,
  DDSD_LPSURFACE = 0x0800,
  DDSD_PIXELFORMAT = 0x1000,
  DDSD_REFRESHRATE = 0x40000,
};
// Pixel-format flags.
enum : uint32_t {
  DDPF_ALPHAPIXELS = 0x0001,
  DDPF_ALPHA = 0x0002,
  DDPF_PALETTEINDEXED8 = 0x0020,
  DDPF_RGB = 0x0040,
  DDPF_ZBUFFER = 0x0400,
  DDPF_LUMINANCE = 0x20000,
};
// Device capabilities.
enum : uint32_t {
  DDCAPS_BLT = 0x00000040,
  DDCAPS_BLTCOLORFILL = 0x04000000,
  DDCAPS_BLTSTRETCH = 0x00000200,
  DDCAPS_GDI = 0x00000400,
  DDCAPS_PALETTE = 0x00008000,
  DDCAPS_3D = 0x00000001,
  DDCAPS_NOHARDWARE = 0x08000000,
};
// Cooperative levels.
enum : uint32_t {
  DDSCL_FULLSCREEN = 0x01,
  DDSCL_ALLOWREBOOT = 0x02,
  DDSCL_NOWINDOWCHANGES = 0x04,
  DDSCL_NORMAL = 0x08,
  DDSCL_EXCLUSIVE = 0x10,
};
// Lock, blit and flip flags.
enum : uint32_t {
  DDLOCK_WAIT = 0x01,
  DDBLT_COLORFILL = 0x0400,
  DDBLT_WAIT = 0x01000000,
  DDBLTFAST_NOCOLORKEY = 0x00,
  DDBLTFAST_WAIT = 0x10,
  DDFLIP_WAIT = 0x01,
};
// Palette capabilities.
enum : uint32_t { DDPCAPS_8BIT = 0x04, DDPCAPS_ALLOW256 = 0x40 };
// Device enumeration and surface enumeration flags.
enum : uint32_t {
  DDENUM_ATTACHEDSECONDARYDEVICES = 0x1,
  DDENUM_DETACHEDSECONDARYDEVICES = 0x2,
  DDENUM_NONDISPLAYDEVICES = 0x4,
  DDENUMSURFACES_ALL = 0x01,
  DDENUMSURFACES_DOESEXIST = 0x10,
};
// Direct3D device flags and raster capabilities.
enum : uint32_t {
  D3DDD_COLORMODEL = 0x1,
  D3DDD_DEVCAPS = 0x2,
  D3DDD_TRICAPS = 0x10,
  D3DDD_DEVICERENDERBITDEPTH = 0x80,
  D3DDD_DEVICEZBUFFERBITDEPTH = 0x100,
  D3DPRASTERCAPS_ZTEST = 0x10,
  D3DPRASTERCAPS_ZBUFFERLESSHSR = 0x8000,
  DDBD_16 = 0x400,
};

struct DDPIXELFORMAT {  // 32 bytes
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;      // also the z-buffer and luminance bit depth
  DWORD dwRBitMask;         // also the z-buffer and luminance mask
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;  // also the alpha mask of alpha-only formats
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS2 {
  DWORD dwCaps, dwCaps2, dwCaps3, dwCaps4;
};

struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  void* lpSurface;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
};

struct DDCAPS {  // 380 bytes
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwReserved[85];
};
static_assert(sizeof(DDCAPS) == 380);

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;
  DWORD dwReserved[2];
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

struct D3DPRIMCAPS {  // 56 bytes
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);

struct D3DDEVICEDESC {  // 252 bytes
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dcmColorModel;
  DWORD dwDevCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMaxBufferSize;
  DWORD dwMaxVertexCount;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  DWORD dwReserved[23];
};
static_assert(sizeof(D3DDEVICEDESC) == 252);

// Render states the device draws by (the values are those of Direct3D 6).
enum : DWORD {
  D3DRENDERSTATE_TEXTUREADDRESS = 3,      // 1 wrap, 3 clamp
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,  // always perspective-correct here
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_SHADEMODE = 9,           // 1 flat, 2 Gouraud
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_TEXTUREMAG = 17,         // 1 nearest, 2 linear
  D3DRENDERSTATE_TEXTUREMIN = 18,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_TEXTUREMAPBLEND = 21,    // 1 decal, 2 modulate, 4 modulate-alpha
  D3DRENDERSTATE_CULLMODE = 22,           // 1 none, 2 clockwise, 3 counter-clockwise
  D3DRENDERSTATE_ZFUNC = 23,              // 1 never ... 8 always
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_FOGCOLOR = 34,
};
enum : DWORD {
  D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3,
  D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2,
  D3DFILTER_NEAREST = 1, D3DFILTER_LINEAR = 2,
  D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6,
  D3DTBLEND_DECAL = 1, D3DTBLEND_MODULATE = 2, D3DTBLEND_MODULATEALPHA = 4,
  D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3,
  D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_ALWAYS = 8,
};
// Primitive types, the one vertex format the device takes, drawing flags
// and clear flags.
enum : DWORD {
  D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3, D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6,
  D3DFVF_XYZRHW = 0x004, D3DFVF_DIFFUSE = 0x040, D3DFVF_SPECULAR = 0x080, D3DFVF_TEX1 = 0x100,
  D3DFVF_TLVERTEX = 0x1C4,
  D3DDP_DONOTCLIP = 4, D3DDP_DONOTUPDATEEXTENTS = 8,
  D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2,
};

// A transformed and lit vertex (D3DFVF_TLVERTEX): screen position, depth
// 0 ... 1, 1/w, diffuse ARGB, specular ARGB whose alpha is the fog factor
// (255 no fog ... 0 the fog colour alone), texture coordinates 0 ... 1.
struct D3DTLVERTEX {
  float sx, sy, sz, rhw;
  DWORD color, specular;
  float tu, tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32);

struct D3DRECT {
  LONG x1, y1, x2, y2;
};

struct D3DVIEWPORT2 {
  DWORD dwSize;
  DWORD dwX, dwY, dwWidth, dwHeight;
  float dvClipX, dvClipY, dvClipWidth, dvClipHeight;
  float dvMinZ, dvMaxZ;
};

// Interface identifiers for QueryInterface.
extern "C" DDRAW_API const GUID IID_IDirectDraw;
extern "C" DDRAW_API const GUID IID_IDirectDraw4;
extern "C" DDRAW_API const GUID IID_IDirectDrawSurface4;
extern "C" DDRAW_API const GUID IID_IDirect3D3;
extern "C" DDRAW_API const GUID IID_IDirect3DTexture2;
// The software 3D device.
extern "C" DDRAW_API const GUID IID_IDirect3DRGBDevice;

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IDirectDrawSurface4;

struct IDirectDrawPalette : IUnknown {
  virtual HRESULT GetCaps(DWORD* caps) = 0;
  virtual HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* out) = 0;
  virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* in) = 0;

 protected:
  ~IDirectDrawPalette() = default;
};

struct IDirectDrawSurface4 : IUnknown {
  // Locks the rectangle (null: the whole surface); lpSurface points at its
  // first pixel and lPitch gives the bytes per line.
  virtual HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(const RECT* rect) = 0;
  // Colour fill (DDBLT_COLORFILL with fx) or a copy, stretched by nearest
  // pixel when the rectangles differ in size. Null rectangles: whole surfaces.
  virtual HRESULT Blt(const RECT* dst, IDirectDrawSurface4* src, const RECT* src_rect, DWORD flags,
                      const DDBLTFX* fx) = 0;
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface4* src, const RECT* src_rect, DWORD flags) = 0;
  // Shows the next buffer of the flip chain.
  virtual HRESULT Flip(IDirectDrawSurface4* target, DWORD flags) = 0;
  virtual HRESULT GetAttachedSurface(const DDSCAPS2* caps, IDirectDrawSurface4** out) = 0;
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface4* surface) = 0;
  virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface4* surface) = 0;
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
  virtual HRESULT GetPalette(IDirectDrawPalette** out) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* pf) = 0;
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
  // A device context over the surface's pixels (text drawing, see dc.h).
  virtual HRESULT GetDC(HDC* out) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectDrawSurface4() = default;
};

using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* desc, void* context);
using LPDDENUMSURFACESCALLBACK2 = HRESULT (*)(IDirectDrawSurface4* surface, DDSURFACEDESC2* desc, void* context);
using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, char* description, char* name, void* context, uint32_t monitor);
using LPDDENUMCALLBACKA = BOOL (*)(GUID* guid, char* description, char* name, void* context);

// The first interface DirectDrawCreate hands out.
struct IDirectDraw : IUnknown {
 protected:
  ~IDirectDraw() = default;
};

struct IDirectDraw4 : IUnknown {
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown* outer) = 0;
  virtual HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                                IUnknown* outer) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD flags) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT EnumDisplayModes(DWORD flags, const DDSURFACEDESC2* filter, void* context,
                                   LPDDENUMMODESCALLBACK2 callback) = 0;
  virtual HRESULT EnumSurfaces(DWORD flags, const DDSURFACEDESC2* filter, void* context,
                               LPDDENUMSURFACESCALLBACK2 callback) = 0;
  virtual HRESULT GetCaps(DDCAPS* hardware, DDCAPS* emulation) = 0;
  virtual HRESULT GetAvailableVidMem(const DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
  virtual HRESULT RestoreAllSurfaces() = 0;

 protected:
  ~IDirectDraw4() = default;
};

// --- Direct3D 6 -------------------------------------------------------------

struct IDirect3DTexture2;

struct IDirect3DViewport3 : IUnknown {
  virtual HRESULT SetViewport2(const D3DVIEWPORT2* vp) = 0;
  virtual HRESULT GetViewport2(D3DVIEWPORT2* vp) = 0;
  // Clears the rectangles (clipped to the viewport) of the render target of
  // the device the viewport was added to (D3DCLEAR_TARGET, colour ARGB) and
  // of its z-buffer (D3DCLEAR_ZBUFFER, depth 0 ... 1).
  virtual HRESULT Clear2(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z,
                         DWORD stencil) = 0;

 protected:
  ~IDirect3DViewport3() = default;
};

struct IDirect3DDevice3 : IUnknown {
  virtual HRESULT GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* software) = 0;
  virtual HRESULT AddViewport(IDirect3DViewport3* vp) = 0;
  virtual HRESULT DeleteViewport(IDirect3DViewport3* vp) = 0;
  virtual HRESULT SetCurrentViewport(IDirect3DViewport3* vp) = 0;
  virtual HRESULT GetCurrentViewport(IDirect3DViewport3** out) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface4** out) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT SetRenderState(DWORD state, DWORD value) = 0;
  virtual HRESULT GetRenderState(DWORD state, DWORD* value) = 0;
  // Stage 0 only; null draws untextured.
  virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture2* texture) = 0;
  // One primitive, vertex by vertex (D3DFVF_TLVERTEX only), inside a scene;
  // End draws it.
  virtual HRESULT Begin(DWORD primitive, DWORD vertexFormat, DWORD flags) = 0;
  virtual HRESULT Vertex(const void* vertex) = 0;
  virtual HRESULT End(DWORD flags) = 0;

 protected:
  ~IDirect3DDevice3() = default;
};

struct IDirect3DTexture2 : IUnknown {
  // A handle by which a device refers to the texture (never 0).
  virtual HRESULT GetHandle(IDirect3DDevice3* device, DWORD* handle) = 0;

 protected:
  ~IDirect3DTexture2() = default;
};

using LPD3DENUMDEVICESCALLBACK = HRESULT (*)(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware,
                                             D3DDEVICEDESC* software, void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* pf, void* context);

struct IDirect3D3 : IUnknown {
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
  virtual HRESULT CreateDevice(const GUID& device, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                               IUnknown* outer) = 0;
  virtual HRESULT CreateViewport(IDirect3DViewport3** out, IUnknown* outer) = 0;
  virtual HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;

 protected:
  ~IDirect3D3() = default;
};

extern "C" {

// A DirectDraw object for the device (null: the primary display driver).
DDRAW_API HRESULT DirectDrawCreate(const GUID* device, IDirectDraw** out, IUnknown* outer);
// Lists the display devices: the primary display driver (null GUID) alone.
DDRAW_API HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags);
DDRAW_API HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context);

}  // extern "C"

namespace ddraw {

// A display mode of the device.
struct Mode {
  int width, height, bytes_per_pixel;
};

// Settings of the simulated device, for tests. Changes apply to DirectDraw
// objects created afterwards (modes and capabilities) or at once (faults).
struct Settings {
  std::vector<Mode> modes;         // empty: the built-in list
  bool no_hardware = false;        // report DDCAPS_NOHARDWARE
  std::vector<int> zbuffer_depths{16};  // z formats of the 3D device, in order
  bool zbufferless_hsr = false;    // the 3D device removes hidden surfaces itself
  bool hardware_3d = false;        // the 3D device reports a hardware description
  uint32_t video_memory = 16u << 20;
  int max_flip_buffers = 8;        // flip chains with more buffers are refused
  bool create_fails = false;       // DirectDrawCreate fails
  bool rgb555 = false;             // 16-bit modes are 5-5-5 (else 5-6-5)
  int fail_begin = 0;              // the next n device Begin calls fail
  int texture_pitch_pad = 0;       // bytes added to the pitch of texture surfaces
  // Setting a display mode changes the screen's own mode, as a monitor
  // that has to settle. The built-in device changes none: it only records
  // the mode and shows its pictures in a window over the desktop.
  bool changes_screen_mode = false;
};
DDRAW_API Settings& GetSettings();
DDRAW_API void ResetSettings();

// The built-in mode list for a desktop of this size.
DDRAW_API std::vector<Mode> DefaultModes(int desktop_width, int desktop_height);

// Marks every surface of the object lost (their locks, blits and flips
// answer DDERR_SURFACELOST until restored).
DDRAW_API void LoseSurfaces(IDirectDraw4* dd);
// Replaces the display modes of an existing object (a display change).
DDRAW_API void ChangeModes(IDirectDraw4* dd, const std::vector<Mode>& modes);
// The next n locks, blits or flips answer DDERR_WASSTILLDRAWING.
DDRAW_API void SetStillDrawing(int n);
// How many times a primary surface was shown in its window.
DDRAW_API uint64_t PrimaryPresentCount();
// Whether setting a display mode on the object changes the screen's mode
// (false unless the settings ask for it: the mode is only recorded).
DDRAW_API bool ModeChangesTheScreen(IDirectDraw4* dd);
// The display mode currently set on the object (0 x 0 x 0: the desktop's).
DDRAW_API Mode CurrentMode(IDirectDraw4* dd);
// Calls the device recorded (BeginScene, EndScene).
DDRAW_API int SceneCount(IDirect3DDevice3* device);

// What a device was asked to do, for tests: render states (a = state,
// b = value), textures bound (a = 1 when one is, b = its handle), primitives
// (a = type, b = vertex count) with their vertices, clears (a = flags,
// b = colour) and scenes.
struct DeviceCall {
  enum Kind { kRenderState, kTexture, kPrimitive, kClear, kBeginScene, kEndScene } kind;
  DWORD a, b;
  std::vector<D3DTLVERTEX> vertices;
};
// Starts (or stops) recording the device's calls; starting drops what was
// recorded before.
DDRAW_API void RecordDeviceCalls(IDirect3DDevice3* device, bool on);
DDRAW_API std::vector<DeviceCall> DeviceCalls(IDirect3DDevice3* device);

}  // namespace ddraw
