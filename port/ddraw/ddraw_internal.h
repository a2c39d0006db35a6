// Used only inside port/ddraw/: the DirectDraw object model's shared parts
// (ddraw.cpp: the DirectDraw object and the entry points; ddsurface.cpp:
// surfaces and palettes; d3d.cpp: the Direct3D objects): the one lock,
// the settings, the record helpers, and the surface, palette and DirectDraw
// classes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "port/ddraw/dc.h"
#include "port/ddraw/ddraw.h"
#include "port/ddraw/pixels.h"

namespace ddraw {
namespace detail {

// One lock for the whole object model, the settings the next objects are
// made with, the still-drawing answers left to give, the primary surface's
// presents and the next texture handle.
extern std::recursive_mutex g_lock;
extern Settings g_settings;
extern int g_still_drawing;
extern uint64_t g_primary_presents;
extern std::atomic<uint32_t> g_texture_handles;

using Hold = std::lock_guard<std::recursive_mutex>;

inline bool still_drawing() {
  if (g_still_drawing > 0) {
    --g_still_drawing;
    return true;
  }
  return false;
}

inline DDPIXELFORMAT mode_format(int bytes) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwRGBBitCount = DWORD(bytes * 8);
  switch (bytes) {
    case 1:
      pf.dwFlags = DDPF_PALETTEINDEXED8;
      break;
    case 2:
      pf.dwFlags = DDPF_RGB;
      pf.dwRBitMask = g_settings.rgb555 ? 0x7C00 : 0xF800;
      pf.dwGBitMask = g_settings.rgb555 ? 0x03E0 : 0x07E0;
      pf.dwBBitMask = 0x001F;
      break;
    default:
      pf.dwFlags = DDPF_RGB;
      pf.dwRBitMask = 0xFF0000;
      pf.dwGBitMask = 0x00FF00;
      pf.dwBBitMask = 0x0000FF;
  }
  return pf;
}

// The description of a display mode: size, pitch and pixel format.
inline DDSURFACEDESC2 mode_desc(const Mode& m) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d.dwWidth = DWORD(m.width);
  d.dwHeight = DWORD(m.height);
  d.lPitch = m.width * m.bytes_per_pixel;
  d.ddpfPixelFormat = mode_format(m.bytes_per_pixel);
  return d;
}

inline bool rect_inside(const RECT& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left < r.right && r.top < r.bottom;
}

// Reference counting for the model's objects: one reference at creation,
// the object deleted with the last. QueryInterface answers no further
// interfaces unless the object overrides it.
template <class Derived, class Interface>
class Counted : public Interface {
 public:
  ULONG refs = 1;

  HRESULT QueryInterface(const GUID&, void** out) override {
    if (out) *out = nullptr;
    return DDERR_NOINTERFACE;
  }
  ULONG AddRef() override {
    Hold h(g_lock);
    return ++refs;
  }
  ULONG Release() override {
    Hold h(g_lock);
    if (--refs) return refs;
    delete static_cast<Derived*>(this);
    return 0;
  }
};

// Bytes of one pixel of a format (8 bits at least) and the bytes of a line
// of w pixels, rounded up to 4.
inline int pixel_bytes(const DDPIXELFORMAT& pf) { return int(std::max<DWORD>(8, pf.dwRGBBitCount) + 7) / 8; }
inline int line_pitch(int w, int bytes) { return (w * bytes + 3) & ~3; }

inline bool same_mode(const Mode& a, const Mode& b) {
  return a.width == b.width && a.height == b.height && a.bytes_per_pixel == b.bytes_per_pixel;
}

class DirectDrawObj;
class PaletteObj;

class SurfaceObj final : public Counted<SurfaceObj, IDirectDrawSurface4> {
 public:
  DirectDrawObj* owner;  // null once the DirectDraw object is gone
  DDSCAPS2 caps{};
  int width = 0, height = 0, bytes = 0, pitch = 0;
  DDPIXELFORMAT pf{};
  std::vector<uint8_t> mem;
  bool lost = false;
  bool locked = false;
  HDC dc = 0;
  std::vector<SurfaceObj*> chain;  // primary of a flip chain: its back buffers (held)
  SurfaceObj* zbuffer = nullptr;   // attached (held)
  PaletteObj* palette = nullptr;   // attached (held)
  DWORD texture_handle = 0;
  // A primary's window size and picture place when the window around the
  // picture was last painted black (-1: not yet).
  int border_key[4] = {-1, -1, -1, -1};

  SurfaceObj(DirectDrawObj* dd, const DDSCAPS2& c, int w, int h, const DDPIXELFORMAT& f);
  ~SurfaceObj();

  bool primary() const { return (caps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0; }
  bool busy() const { return locked || dc; }  // locked or drawn on through a context
  void present();
  HRESULT usable() const;  // lost / still drawing checks

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(const RECT* rect) override;
  HRESULT Blt(const RECT* dst, IDirectDrawSurface4* src, const RECT* src_rect, DWORD flags,
              const DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface4* src, const RECT* src_rect, DWORD flags) override;
  HRESULT Flip(IDirectDrawSurface4* target, DWORD flags) override;
  HRESULT GetAttachedSurface(const DDSCAPS2* caps, IDirectDrawSurface4** out) override;
  HRESULT AddAttachedSurface(IDirectDrawSurface4* surface) override;
  HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface4* surface) override;
  HRESULT SetPalette(IDirectDrawPalette* palette) override;
  HRESULT GetPalette(IDirectDrawPalette** out) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* out) override;
  HRESULT GetCaps(DDSCAPS2* out) override;
  HRESULT GetDC(HDC* out) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT IsLost() override {
    Hold h(g_lock);
    return lost ? DDERR_SURFACELOST : DD_OK;
  }
  HRESULT Restore() override;

  // The pixels' layout, for presenting them (x11::PixelBuffer) or drawing
  // into them (DcTarget): both describe pixels the same way.
  template <class Layout>
  Layout layout() {
    Layout l;
    l.pixels = mem.data();
    l.width = width;
    l.height = height;
    l.pitch = pitch;
    l.bytes_per_pixel = bytes;
    l.red_mask = pf.dwRBitMask;
    l.green_mask = pf.dwGBitMask;
    l.blue_mask = pf.dwBBitMask;
    return l;
  }

  void describe(DDSURFACEDESC2* d) const {
    std::memset(d, 0, sizeof *d);
    d->dwSize = sizeof *d;
    d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d->dwWidth = DWORD(width);
    d->dwHeight = DWORD(height);
    d->lPitch = pitch;
    d->ddpfPixelFormat = pf;
    d->ddsCaps = caps;
    if (!chain.empty()) {
      d->dwFlags |= DDSD_BACKBUFFERCOUNT;
      d->dwBackBufferCount = DWORD(chain.size());
    }
  }
};

class PaletteObj final : public Counted<PaletteObj, IDirectDrawPalette> {
 public:
  DirectDrawObj* owner;
  DWORD caps;
  PALETTEENTRY entries[256]{};

  PaletteObj(DirectDrawObj* dd, DWORD c) : owner(dd), caps(c) {}
  ~PaletteObj();
  HRESULT GetCaps(DWORD* out) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = caps;
    return DD_OK;
  }
  HRESULT GetEntries(DWORD, DWORD start, DWORD count, PALETTEENTRY* out) override {
    Hold h(g_lock);
    if (!out || start > 255 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::memcpy(out, entries + start, count * sizeof(PALETTEENTRY));
    return DD_OK;
  }
  HRESULT SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* in) override;
};

class Direct3DObj;

class DirectDrawObj final : public IDirectDraw, public IDirectDraw4 {
 public:
  ULONG refs = 1;
  std::vector<Mode> modes;
  bool no_hardware;
  uint32_t video_memory;
  int max_flip_buffers;
  x11::Desktop desktop;
  HWND window = 0;
  DWORD coop = 0;
  Mode current{0, 0, 0};  // 0: the desktop's mode
  std::vector<SurfaceObj*> surfaces;
  std::vector<PaletteObj*> palettes;

  DirectDrawObj() {
    const Settings& s = g_settings;
    desktop = x11::GetDesktop(0);
    modes = s.modes.empty() ? DefaultModes(desktop.width, desktop.height) : s.modes;
    no_hardware = s.no_hardware;
    video_memory = s.video_memory;
    max_flip_buffers = s.max_flip_buffers;
  }
  ~DirectDrawObj() {
    for (SurfaceObj* s : surfaces) s->owner = nullptr;
    for (PaletteObj* p : palettes) p->owner = nullptr;
  }

  int desktop_bytes() const { return std::max(1, (desktop.bits_per_pixel + 7) / 8); }
  Mode shown() const {
    if (current.width) return current;
    return Mode{desktop.width, desktop.height, desktop_bytes()};
  }
  bool exclusive() const { return (coop & DDSCL_EXCLUSIVE) && window; }
  SurfaceObj* primary() const {
    for (SurfaceObj* s : surfaces)
      if (s->primary()) return s;
    return nullptr;
  }
  void lose_all() {
    for (SurfaceObj* s : surfaces) s->lost = true;
  }

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  ULONG AddRef() override {
    Hold h(g_lock);
    return ++refs;
  }
  ULONG Release() override {
    Hold h(g_lock);
    if (--refs) return refs;
    if (window && (coop & DDSCL_FULLSCREEN)) x11::SetFullScreen(window, false);
    delete this;
    return 0;
  }
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                        IUnknown*) override {
    Hold h(g_lock);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(flags & DDPCAPS_8BIT)) return DDERR_UNSUPPORTED;
    auto* p = new (std::nothrow) PaletteObj(this, flags);
    if (!p) return DDERR_OUTOFMEMORY;
    if (entries) std::memcpy(p->entries, entries, sizeof p->entries);
    palettes.push_back(p);
    *out = p;
    return DD_OK;
  }
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
    Hold h(g_lock);
    bool full = flags & DDSCL_FULLSCREEN, excl = flags & DDSCL_EXCLUSIVE;
    if (full != excl) return DDERR_INVALIDPARAMS;
    if (excl && !x11::IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
    if (hwnd && !x11::IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
    bool was_full = window && (coop & DDSCL_FULLSCREEN);
    if (was_full && (!full || hwnd != window)) x11::SetFullScreen(window, false);
    window = hwnd;
    coop = flags;
    if (full) x11::SetFullScreen(window, true);
    return DD_OK;
  }
  HRESULT SetDisplayMode(DWORD w, DWORD hgt, DWORD bits, DWORD, DWORD) override {
    Hold h(g_lock);
    int bytes = int(bits + 7) / 8;
    auto it = std::find_if(modes.begin(), modes.end(), [&](const Mode& m) {
      return m.width == int(w) && m.height == int(hgt) && m.bytes_per_pixel == bytes && bits % 8 == 0;
    });
    if (it == modes.end()) return DDERR_INVALIDMODE;
    set_mode(*it);
    return DD_OK;
  }
  HRESULT RestoreDisplayMode() override {
    Hold h(g_lock);
    set_mode(Mode{0, 0, 0});
    return DD_OK;
  }
  // A change of the mode shown loses every surface.
  void set_mode(const Mode& m) {
    Mode before = shown();
    current = m;
    if (!same_mode(before, shown())) lose_all();
  }
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override {
    Hold h(g_lock);
    if (!desc) return DDERR_INVALIDPARAMS;
    *desc = mode_desc(shown());
    return DD_OK;
  }
  HRESULT EnumDisplayModes(DWORD, const DDSURFACEDESC2* filter, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    std::vector<Mode> list;
    {
      Hold h(g_lock);
      list = modes;
    }
    for (const Mode& m : list) {
      if (filter) {
        if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != DWORD(m.width)) continue;
        if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != DWORD(m.height)) continue;
        if ((filter->dwFlags & DDSD_PIXELFORMAT) &&
            filter->ddpfPixelFormat.dwRGBBitCount != DWORD(m.bytes_per_pixel * 8))
          continue;
      }
      DDSURFACEDESC2 d = mode_desc(m);
      d.dwFlags |= DDSD_REFRESHRATE;
      d.dwRefreshRate = 60;
      if (callback(&d, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }
  HRESULT EnumSurfaces(DWORD flags, const DDSURFACEDESC2*, void* context,
                       LPDDENUMSURFACESCALLBACK2 callback) override {
    if (!callback || !(flags & DDENUMSURFACES_DOESEXIST)) return DDERR_INVALIDPARAMS;
    std::vector<SurfaceObj*> list;
    {
      Hold h(g_lock);
      list = surfaces;
      for (SurfaceObj* s : list) s->AddRef();  // the callback releases it
    }
    size_t i = 0;
    for (; i < list.size(); ++i) {
      DDSURFACEDESC2 d;
      list[i]->describe(&d);
      if (callback(list[i], &d, context) == DDENUMRET_CANCEL) {
        ++i;
        break;
      }
    }
    for (; i < list.size(); ++i) list[i]->Release();
    return DD_OK;
  }
  HRESULT GetCaps(DDCAPS* hw, DDCAPS* hel) override {
    Hold h(g_lock);
    if ((hw && hw->dwSize != sizeof(DDCAPS)) || (hel && hel->dwSize != sizeof(DDCAPS))) return DDERR_INVALIDPARAMS;
    if (hw) {
      std::memset(hw, 0, sizeof *hw);
      hw->dwSize = sizeof *hw;
      hw->dwCaps = no_hardware ? (DDCAPS_NOHARDWARE | DDCAPS_GDI)
                               : (DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_GDI | DDCAPS_PALETTE |
                                  DDCAPS_3D);
      hw->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
      video_memory_left(&hw->dwVidMemTotal, &hw->dwVidMemFree);
    }
    if (hel) {
      std::memset(hel, 0, sizeof *hel);
      hel->dwSize = sizeof *hel;
      hel->dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_PALETTE;
      hel->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    }
    return DD_OK;
  }
  DWORD used_video_memory() const {
    uint64_t used = 0;
    for (SurfaceObj* s : surfaces)
      if (s->caps.dwCaps & DDSCAPS_VIDEOMEMORY) used += s->mem.size();
    return DWORD(std::min<uint64_t>(used, 0xFFFFFFFFu));
  }
  // The video memory there is (none without hardware) and what surfaces
  // leave of it.
  void video_memory_left(DWORD* total, DWORD* free) const {
    DWORD t = no_hardware ? 0 : video_memory;
    *total = t;
    *free = t - std::min(used_video_memory(), t);
  }
  HRESULT GetAvailableVidMem(const DDSCAPS2*, DWORD* total, DWORD* free) override {
    Hold h(g_lock);
    DWORD t = 0, f = 0;
    video_memory_left(&t, &f);
    if (total) *total = t;
    if (free) *free = f;
    return DD_OK;
  }
  HRESULT RestoreAllSurfaces() override {
    Hold h(g_lock);
    for (SurfaceObj* s : surfaces) s->Restore();
    return DD_OK;
  }
};

// The Direct3D objects reached from a texture surface and from the
// DirectDraw object (d3d.cpp); null when memory is exhausted.
IDirect3DTexture2* NewTexture(SurfaceObj* surface);
IDirect3D3* NewDirect3D(DirectDrawObj* dd);
// Scenes a device has begun and ended.
int DeviceScenes(IDirect3DDevice3* device);

}  // namespace detail
}  // namespace ddraw
