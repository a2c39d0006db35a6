#include "port/ddraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "port/ddraw/dc.h"
#include "port/ddraw/pixels.h"

extern "C" {
const GUID IID_IDirectDraw = {0x7a1d0001, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectDraw4 = {0x7a1d0004, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 0, 4}};
const GUID IID_IDirectDrawSurface4 = {0x7a1d0104, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 1, 4}};
const GUID IID_IDirect3D3 = {0x7a1d0303, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 3, 3}};
const GUID IID_IDirect3DTexture2 = {0x7a1d0402, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 4, 2}};
const GUID IID_IDirect3DRGBDevice = {0x7a1d0501, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 5, 1}};
}

namespace ddraw {
namespace {

std::recursive_mutex g_lock;  // one lock for the whole object model
Settings g_settings;
int g_still_drawing = 0;
uint64_t g_primary_presents = 0;
std::atomic<uint32_t> g_texture_handles{1};

using Hold = std::lock_guard<std::recursive_mutex>;

bool still_drawing() {
  if (g_still_drawing > 0) {
    --g_still_drawing;
    return true;
  }
  return false;
}

DDPIXELFORMAT mode_format(int bytes) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwRGBBitCount = DWORD(bytes * 8);
  switch (bytes) {
    case 1:
      pf.dwFlags = DDPF_PALETTEINDEXED8;
      break;
    case 2:
      pf.dwFlags = DDPF_RGB;
      pf.dwRBitMask = 0xF800;
      pf.dwGBitMask = 0x07E0;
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
DDSURFACEDESC2 mode_desc(const Mode& m) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d.dwWidth = DWORD(m.width);
  d.dwHeight = DWORD(m.height);
  d.lPitch = m.width * m.bytes_per_pixel;
  d.ddpfPixelFormat = mode_format(m.bytes_per_pixel);
  return d;
}

bool rect_inside(const RECT& r, int w, int h) {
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
int pixel_bytes(const DDPIXELFORMAT& pf) { return int(std::max<DWORD>(8, pf.dwRGBBitCount) + 7) / 8; }
int line_pitch(int w, int bytes) { return (w * bytes + 3) & ~3; }

bool same_mode(const Mode& a, const Mode& b) {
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

// The picture of a primary surface into the window of its exclusive owner:
// 1:1 and centred when it fits the window, otherwise scaled to the window.
void SurfaceObj::present() {
  if (!owner || !primary() || !owner->exclusive() || lost) return;
  RECT client{};
  if (!x11::GetClientRect(owner->window, &client)) return;
  auto buf = layout<x11::PixelBuffer>();
  if (bytes == 1 && palette) buf.palette = reinterpret_cast<const uint8_t*>(palette->entries);
  int cw = client.right, ch = client.bottom;
  RECT dst;
  if (width <= cw && height <= ch) {
    int ox = (cw - width) / 2, oy = (ch - height) / 2;
    dst = RECT{ox, oy, ox + width, oy + height};
  } else {
    dst = RECT{0, 0, cw, ch};
  }
  ++g_primary_presents;
  x11::Present(owner->window, buf, RECT{0, 0, width, height}, dst);
}

SurfaceObj::SurfaceObj(DirectDrawObj* dd, const DDSCAPS2& c, int w, int h, const DDPIXELFORMAT& f)
    : owner(dd), caps(c), width(w), height(h), pf(f) {
  bytes = pixel_bytes(pf);
  pitch = line_pitch(width, bytes);
  mem.assign(size_t(pitch) * size_t(height), 0);
}

SurfaceObj::~SurfaceObj() {
  if (dc) DcDelete(dc);
  for (SurfaceObj* b : chain) b->Release();
  if (zbuffer) zbuffer->Release();
  if (palette) palette->Release();
  if (owner) {
    auto& v = owner->surfaces;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

HRESULT SurfaceObj::usable() const {
  if (lost) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  return DD_OK;
}

class TextureObj final : public Counted<TextureObj, IDirect3DTexture2> {
 public:
  SurfaceObj* surface;
  explicit TextureObj(SurfaceObj* s) : surface(s) { surface->AddRef(); }
  ~TextureObj() { surface->Release(); }
  HRESULT QueryInterface(const GUID& iid, void** out) override { return surface->QueryInterface(iid, out); }
  HRESULT GetHandle(IDirect3DDevice3* device, DWORD* handle) override {
    Hold h(g_lock);
    if (!device || !handle) return DDERR_INVALIDPARAMS;
    if (!surface->texture_handle) surface->texture_handle = g_texture_handles++;
    *handle = surface->texture_handle;
    return DD_OK;
  }
};

HRESULT SurfaceObj::QueryInterface(const GUID& iid, void** out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (iid == IID_IDirectDrawSurface4) {
    AddRef();
    *out = static_cast<IDirectDrawSurface4*>(this);
    return DD_OK;
  }
  if (iid == IID_IDirect3DTexture2 && (caps.dwCaps & DDSCAPS_TEXTURE)) {
    auto* t = new (std::nothrow) TextureObj(this);
    if (!t) return DDERR_OUTOFMEMORY;
    *out = static_cast<IDirect3DTexture2*>(t);
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

HRESULT SurfaceObj::Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
  Hold h(g_lock);
  if (!desc) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = usable(); hr != DD_OK) return hr;
  if (busy()) return DDERR_SURFACEBUSY;
  RECT r = rect ? *rect : RECT{0, 0, width, height};
  if (!rect_inside(r, width, height)) return DDERR_INVALIDPARAMS;
  describe(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = mem.data() + ptrdiff_t(r.top) * pitch + ptrdiff_t(r.left) * bytes;
  locked = true;
  return DD_OK;
}

HRESULT SurfaceObj::Unlock(const RECT*) {
  Hold h(g_lock);
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  present();
  return DD_OK;
}

HRESULT SurfaceObj::Blt(const RECT* dst, IDirectDrawSurface4* src_if, const RECT* src_rect, DWORD flags,
                        const DDBLTFX* fx) {
  Hold h(g_lock);
  auto* src = static_cast<SurfaceObj*>(src_if);
  if (lost || (src && src->lost)) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  if (busy() || (src && src->busy())) return DDERR_SURFACEBUSY;
  RECT d = dst ? *dst : RECT{0, 0, width, height};
  if (!rect_inside(d, width, height)) return DDERR_INVALIDPARAMS;
  if (flags & DDBLT_COLORFILL) {
    if (!fx) return DDERR_INVALIDPARAMS;
    FillPixels(mem.data(), pitch, bytes, d, fx->dwFillColor);
    present();
    return DD_OK;
  }
  if (!src) return DDERR_INVALIDPARAMS;
  RECT s = src_rect ? *src_rect : RECT{0, 0, src->width, src->height};
  if (!rect_inside(s, src->width, src->height)) return DDERR_INVALIDPARAMS;
  if (src->bytes != bytes) return DDERR_UNSUPPORTED;
  int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw == sw && dh == sh) {
    for (int y = 0; y < dh; ++y)
      std::memmove(mem.data() + ptrdiff_t(d.top + y) * pitch + ptrdiff_t(d.left) * bytes,
                   src->mem.data() + ptrdiff_t(s.top + y) * src->pitch + ptrdiff_t(s.left) * bytes,
                   size_t(dw) * size_t(bytes));
  } else {
    std::vector<uint8_t> copy;
    const uint8_t* from = src->mem.data();
    if (src == this) {
      copy = mem;
      from = copy.data();
    }
    for (int y = 0; y < dh; ++y) {
      int sy = s.top + int(int64_t(y) * sh / dh);
      uint8_t* out = mem.data() + ptrdiff_t(d.top + y) * pitch + ptrdiff_t(d.left) * bytes;
      const uint8_t* in = from + ptrdiff_t(sy) * src->pitch;
      for (int x = 0; x < dw; ++x) {
        int sx = s.left + int(int64_t(x) * sw / dw);
        std::memcpy(out + ptrdiff_t(x) * bytes, in + ptrdiff_t(sx) * bytes, size_t(bytes));
      }
    }
  }
  present();
  return DD_OK;
}

HRESULT SurfaceObj::BltFast(DWORD x, DWORD y, IDirectDrawSurface4* src_if, const RECT* src_rect, DWORD) {
  auto* src = static_cast<SurfaceObj*>(src_if);
  if (!src) return DDERR_INVALIDPARAMS;
  RECT s;
  {
    Hold h(g_lock);
    s = src_rect ? *src_rect : RECT{0, 0, src->width, src->height};
  }
  if (x > 0x7FFFFFFF || y > 0x7FFFFFFF) return DDERR_INVALIDPARAMS;
  int64_t right = int64_t(x) + (s.right - s.left), bottom = int64_t(y) + (s.bottom - s.top);
  if (right > 0x7FFFFFFF || bottom > 0x7FFFFFFF) return DDERR_INVALIDPARAMS;
  RECT d{LONG(x), LONG(y), LONG(right), LONG(bottom)};
  return Blt(&d, src, &s, 0, nullptr);
}

HRESULT SurfaceObj::Flip(IDirectDrawSurface4*, DWORD) {
  Hold h(g_lock);
  if (!(caps.dwCaps & DDSCAPS_FLIP) || chain.empty()) return DDERR_NOTFLIPPABLE;
  if (lost) return DDERR_SURFACELOST;
  for (SurfaceObj* b : chain)
    if (b->lost) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  if (busy()) return DDERR_SURFACEBUSY;
  for (SurfaceObj* b : chain)
    if (b->busy()) return DDERR_SURFACEBUSY;
  // The front buffer shows the first back buffer's picture; each back
  // buffer takes the next one's, the last takes the old front.
  SurfaceObj* prev = this;
  for (SurfaceObj* b : chain) {
    std::swap(prev->mem, b->mem);
    prev = b;
  }
  present();
  return DD_OK;
}

HRESULT SurfaceObj::GetAttachedSurface(const DDSCAPS2* want, IDirectDrawSurface4** out) {
  Hold h(g_lock);
  if (!want || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  SurfaceObj* found = nullptr;
  if (want->dwCaps & DDSCAPS_ZBUFFER) {
    found = zbuffer;
  } else if (want->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP)) {
    if (!chain.empty()) found = chain.front();
    // A back buffer's attached surface is the next one of its chain.
    if (!found && owner)
      if (SurfaceObj* p = owner->primary()) {
        auto it = std::find(p->chain.begin(), p->chain.end(), this);
        if (it != p->chain.end()) found = (it + 1 == p->chain.end()) ? p : *(it + 1);
      }
  }
  if (!found) return DDERR_NOTFOUND;
  found->AddRef();
  *out = found;
  return DD_OK;
}

HRESULT SurfaceObj::AddAttachedSurface(IDirectDrawSurface4* s_if) {
  Hold h(g_lock);
  auto* s = static_cast<SurfaceObj*>(s_if);
  if (!s || s == this || !(s->caps.dwCaps & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPARAMS;
  if (zbuffer) return DDERR_SURFACEALREADYATTACHED;
  if (s->width != width || s->height != height) return DDERR_INVALIDPARAMS;
  s->AddRef();
  zbuffer = s;
  return DD_OK;
}

HRESULT SurfaceObj::DeleteAttachedSurface(DWORD, IDirectDrawSurface4* s_if) {
  Hold h(g_lock);
  auto* s = static_cast<SurfaceObj*>(s_if);
  if (!zbuffer || (s && s != zbuffer)) return DDERR_NOTFOUND;
  zbuffer->Release();
  zbuffer = nullptr;
  return DD_OK;
}

HRESULT SurfaceObj::SetPalette(IDirectDrawPalette* p_if) {
  Hold h(g_lock);
  auto* p = static_cast<PaletteObj*>(p_if);
  if (p && bytes != 1) return DDERR_UNSUPPORTED;
  if (p) p->AddRef();
  if (palette) palette->Release();
  palette = p;
  present();
  return DD_OK;
}

HRESULT SurfaceObj::GetPalette(IDirectDrawPalette** out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = palette;
  if (!palette) return DDERR_NOPALETTEATTACHED;
  palette->AddRef();
  return DD_OK;
}

HRESULT SurfaceObj::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  Hold h(g_lock);
  if (!desc) return DDERR_INVALIDPARAMS;
  describe(desc);
  return DD_OK;
}

HRESULT SurfaceObj::GetPixelFormat(DDPIXELFORMAT* out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = pf;
  return DD_OK;
}

HRESULT SurfaceObj::GetCaps(DDSCAPS2* out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = caps;
  return DD_OK;
}

HRESULT SurfaceObj::GetDC(HDC* out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = 0;
  if (lost) return DDERR_SURFACELOST;
  if (busy()) return DDERR_SURFACEBUSY;
  if (caps.dwCaps & DDSCAPS_ZBUFFER) return DDERR_CANTCREATEDC;
  auto t = layout<DcTarget>();
  t.palette = palette ? palette->entries : nullptr;
  dc = DcCreate(t);
  if (!dc) return DDERR_CANTCREATEDC;
  *out = dc;
  return DD_OK;
}

HRESULT SurfaceObj::ReleaseDC(HDC d) {
  Hold h(g_lock);
  if (!dc || d != dc) return DDERR_NODC;
  DcDelete(dc);
  dc = 0;
  present();
  return DD_OK;
}

HRESULT SurfaceObj::Restore() {
  Hold h(g_lock);
  if (!owner) return DDERR_INVALIDOBJECT;
  if (!lost) return DD_OK;
  // A primary surface follows the display mode now set.
  if (primary()) {
    if (!same_mode(owner->shown(), Mode{width, height, bytes})) return DDERR_INVALIDMODE;
  }
  std::fill(mem.begin(), mem.end(), 0);  // the picture of a lost surface is gone
  lost = false;
  locked = false;
  // A flip chain comes back as a whole.
  for (SurfaceObj* b : chain) b->Restore();
  return DD_OK;
}

PaletteObj::~PaletteObj() {
  if (owner) {
    auto& v = owner->palettes;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

HRESULT PaletteObj::SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* in) {
  Hold h(g_lock);
  if (!in || start > 255 || count > 256 - start) return DDERR_INVALIDPARAMS;
  std::memcpy(entries + start, in, count * sizeof(PALETTEENTRY));
  if (owner)
    if (SurfaceObj* p = owner->primary())
      if (p->palette == this) p->present();
  return DD_OK;
}

HRESULT DirectDrawObj::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown*) {
  Hold h(g_lock);
  if (!desc || !out || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DDSCAPS2 caps = desc->ddsCaps;
  DWORD c = caps.dwCaps;
  int w, hgt;
  DDPIXELFORMAT pf;
  if (c & DDSCAPS_PRIMARYSURFACE) {
    Mode m = shown();
    w = m.width;
    hgt = m.height;
    pf = mode_format(m.bytes_per_pixel);
  } else {
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc->dwWidth < 1 || desc->dwHeight < 1 || desc->dwWidth > 8192 || desc->dwHeight > 8192)
      return DDERR_INVALIDPARAMS;
    w = int(desc->dwWidth);
    hgt = int(desc->dwHeight);
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      pf = desc->ddpfPixelFormat;
      DWORD bits = pf.dwRGBBitCount;
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDPARAMS;
      if ((c & DDSCAPS_ZBUFFER) && !(pf.dwFlags & DDPF_ZBUFFER)) return DDERR_INVALIDPARAMS;
    } else if (c & DDSCAPS_ZBUFFER) {
      return DDERR_INVALIDPARAMS;
    } else {
      pf = mode_format(shown().bytes_per_pixel);
    }
  }
  if (!(c & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY))) {
    caps.dwCaps |= no_hardware ? DDSCAPS_SYSTEMMEMORY : (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  }
  // Without hardware only the primary (emulated) lives in "video memory".
  if ((caps.dwCaps & DDSCAPS_VIDEOMEMORY) && no_hardware && !(c & DDSCAPS_PRIMARYSURFACE)) return DDERR_OUTOFMEMORY;
  int backs = 0;
  if ((c & DDSCAPS_PRIMARYSURFACE) && (c & DDSCAPS_FLIP)) {
    if (!(c & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) || desc->dwBackBufferCount < 1)
      return DDERR_INVALIDPARAMS;
    if (desc->dwBackBufferCount + 1 > DWORD(max_flip_buffers)) return DDERR_OUTOFMEMORY;
    backs = int(desc->dwBackBufferCount);
  }
  // Room in video memory for the whole chain.
  if ((caps.dwCaps & DDSCAPS_VIDEOMEMORY) && !no_hardware) {
    uint64_t need = uint64_t(line_pitch(w, pixel_bytes(pf))) * uint64_t(hgt) * uint64_t(backs + 1);
    if (need + used_video_memory() > video_memory) return DDERR_OUTOFMEMORY;
  }
  SurfaceObj* s = new (std::nothrow) SurfaceObj(this, caps, w, hgt, pf);
  if (!s) return DDERR_OUTOFMEMORY;
  if (backs) s->caps.dwCaps |= DDSCAPS_FRONTBUFFER;
  surfaces.push_back(s);
  for (int i = 0; i < backs; ++i) {
    DDSCAPS2 bc = caps;
    bc.dwCaps &= ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER);
    if (i == 0) bc.dwCaps |= DDSCAPS_BACKBUFFER;
    SurfaceObj* b = new (std::nothrow) SurfaceObj(this, bc, w, hgt, pf);
    if (!b) {
      s->Release();
      return DDERR_OUTOFMEMORY;
    }
    surfaces.push_back(b);
    s->chain.push_back(b);
  }
  *out = s;
  return DD_OK;
}

class ViewportObj final : public Counted<ViewportObj, IDirect3DViewport3> {
 public:
  D3DVIEWPORT2 vp{};
  bool set = false;
  HRESULT SetViewport2(const D3DVIEWPORT2* v) override {
    Hold h(g_lock);
    if (!v || v->dwSize != sizeof(D3DVIEWPORT2) || v->dwWidth == 0 || v->dwHeight == 0 || v->dvMinZ > v->dvMaxZ)
      return DDERR_INVALIDPARAMS;
    vp = *v;
    set = true;
    return DD_OK;
  }
  HRESULT GetViewport2(D3DVIEWPORT2* v) override {
    Hold h(g_lock);
    if (!v || !set) return DDERR_INVALIDPARAMS;
    *v = vp;
    return DD_OK;
  }
};

void describe_device(D3DDEVICEDESC* hw, D3DDEVICEDESC* sw) {
  const Settings& s = g_settings;
  std::memset(hw, 0, sizeof *hw);
  std::memset(sw, 0, sizeof *sw);
  hw->dwSize = sw->dwSize = sizeof(D3DDEVICEDESC);
  D3DDEVICEDESC* d = s.hardware_3d ? hw : sw;
  d->dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH |
               D3DDD_DEVICEZBUFFERBITDEPTH;
  d->dcmColorModel = 2;  // RGB
  d->dpcTriCaps.dwSize = d->dpcLineCaps.dwSize = sizeof(D3DPRIMCAPS);
  d->dpcTriCaps.dwRasterCaps = D3DPRASTERCAPS_ZTEST | (s.zbufferless_hsr ? uint32_t(D3DPRASTERCAPS_ZBUFFERLESSHSR) : 0u);
  d->dpcLineCaps.dwRasterCaps = D3DPRASTERCAPS_ZTEST;
  d->dwDeviceRenderBitDepth = DDBD_16;
  d->dwDeviceZBufferBitDepth = DDBD_16;
  d->dwMaxBufferSize = 0;
  d->dwMaxVertexCount = 65535;
  d->dwMinTextureWidth = d->dwMinTextureHeight = 1;
  d->dwMaxTextureWidth = d->dwMaxTextureHeight = 256;
}

class DeviceObj final : public Counted<DeviceObj, IDirect3DDevice3> {
 public:
  SurfaceObj* target;
  std::vector<ViewportObj*> viewports;
  ViewportObj* current = nullptr;
  int scenes = 0;
  bool in_scene = false;
  explicit DeviceObj(SurfaceObj* t) : target(t) { target->AddRef(); }
  ~DeviceObj() {
    for (ViewportObj* v : viewports) v->Release();
    target->Release();
  }
  HRESULT GetCaps(D3DDEVICEDESC* hw, D3DDEVICEDESC* sw) override {
    if (!hw || !sw) return DDERR_INVALIDPARAMS;
    Hold h(g_lock);
    describe_device(hw, sw);
    return DD_OK;
  }
  HRESULT AddViewport(IDirect3DViewport3* v_if) override {
    Hold h(g_lock);
    auto* v = static_cast<ViewportObj*>(v_if);
    if (!v || std::find(viewports.begin(), viewports.end(), v) != viewports.end()) return DDERR_INVALIDPARAMS;
    v->AddRef();
    viewports.push_back(v);
    return DD_OK;
  }
  HRESULT DeleteViewport(IDirect3DViewport3* v_if) override {
    Hold h(g_lock);
    auto* v = static_cast<ViewportObj*>(v_if);
    auto it = std::find(viewports.begin(), viewports.end(), v);
    if (it == viewports.end()) return DDERR_INVALIDPARAMS;
    viewports.erase(it);
    if (current == v) current = nullptr;
    v->Release();
    return DD_OK;
  }
  HRESULT SetCurrentViewport(IDirect3DViewport3* v_if) override {
    Hold h(g_lock);
    auto* v = static_cast<ViewportObj*>(v_if);
    if (!v || std::find(viewports.begin(), viewports.end(), v) == viewports.end() || !v->set)
      return DDERR_INVALIDPARAMS;
    current = v;
    return DD_OK;
  }
  HRESULT GetCurrentViewport(IDirect3DViewport3** out) override {
    Hold h(g_lock);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = current;
    if (!current) return DDERR_NOTFOUND;
    current->AddRef();
    return DD_OK;
  }
  HRESULT GetRenderTarget(IDirectDrawSurface4** out) override {
    Hold h(g_lock);
    if (!out) return DDERR_INVALIDPARAMS;
    target->AddRef();
    *out = target;
    return DD_OK;
  }
  HRESULT BeginScene() override {
    Hold h(g_lock);
    if (in_scene) return DDERR_GENERIC;
    in_scene = true;
    return DD_OK;
  }
  HRESULT EndScene() override {
    Hold h(g_lock);
    if (!in_scene) return DDERR_GENERIC;
    in_scene = false;
    ++scenes;
    return DD_OK;
  }
};

class Direct3DObj final : public Counted<Direct3DObj, IDirect3D3> {
 public:
  DirectDrawObj* dd;
  explicit Direct3DObj(DirectDrawObj* d) : dd(d) { static_cast<IDirectDraw4*>(dd)->AddRef(); }
  ~Direct3DObj() { static_cast<IDirectDraw4*>(dd)->Release(); }
  HRESULT QueryInterface(const GUID& iid, void** out) override { return dd->QueryInterface(iid, out); }
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    D3DDEVICEDESC hw, sw;
    {
      Hold h(g_lock);
      describe_device(&hw, &sw);
    }
    GUID g = IID_IDirect3DRGBDevice;
    char desc[] = "Software rasteriser";
    char name[] = "RGB Emulation";
    callback(&g, desc, name, &hw, &sw, context);
    return DD_OK;
  }
  HRESULT CreateDevice(const GUID& device, IDirectDrawSurface4* target, IDirect3DDevice3** out,
                       IUnknown*) override {
    Hold h(g_lock);
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(device == IID_IDirect3DRGBDevice)) return DDERR_NOTFOUND;
    auto* t = static_cast<SurfaceObj*>(target);
    if (!t || !(t->caps.dwCaps & DDSCAPS_3DDEVICE) || t->bytes < 2) return DDERR_INVALIDPARAMS;
    auto* d = new (std::nothrow) DeviceObj(t);
    if (!d) return DDERR_OUTOFMEMORY;
    *out = d;
    return DD_OK;
  }
  HRESULT CreateViewport(IDirect3DViewport3** out, IUnknown*) override {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = new (std::nothrow) ViewportObj;
    return *out ? DD_OK : DDERR_OUTOFMEMORY;
  }
  HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (!(device == IID_IDirect3DRGBDevice)) return DDERR_NOTFOUND;
    std::vector<int> depths;
    {
      Hold h(g_lock);
      depths = g_settings.zbuffer_depths;
    }
    for (int bits : depths) {
      DDPIXELFORMAT pf{};
      pf.dwSize = sizeof pf;
      pf.dwFlags = DDPF_ZBUFFER;
      pf.dwRGBBitCount = DWORD(bits);
      pf.dwRBitMask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
      if (callback(&pf, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }
};

HRESULT DirectDrawObj::QueryInterface(const GUID& iid, void** out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (iid == IID_IDirectDraw) {
    ++refs;
    *out = static_cast<IDirectDraw*>(this);
    return DD_OK;
  }
  if (iid == IID_IDirectDraw4) {
    ++refs;
    *out = static_cast<IDirectDraw4*>(this);
    return DD_OK;
  }
  if (iid == IID_IDirect3D3) {
    auto* d = new (std::nothrow) Direct3DObj(this);
    if (!d) return DDERR_OUTOFMEMORY;
    *out = static_cast<IDirect3D3*>(d);
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

DirectDrawObj* impl(IDirectDraw4* dd) { return static_cast<DirectDrawObj*>(dd); }

}  // namespace

Settings& GetSettings() { return g_settings; }

void ResetSettings() {
  Hold h(g_lock);
  g_settings = Settings{};
  g_still_drawing = 0;
}

std::vector<Mode> DefaultModes(int dw, int dh) {
  static const int sizes[][2] = {{512, 384},  {640, 480},   {800, 600},   {1024, 768},
                                 {1152, 864}, {1280, 960}, {1280, 1024}, {1600, 1200}};
  std::vector<Mode> out;
  for (int bytes : {1, 2, 4}) {
    bool have_desktop = false;
    for (auto& s : sizes) {
      out.push_back(Mode{s[0], s[1], bytes});
      if (s[0] == dw && s[1] == dh) have_desktop = true;
    }
    if (!have_desktop && dw > 0 && dh > 0) out.push_back(Mode{dw, dh, bytes});
  }
  return out;
}

void LoseSurfaces(IDirectDraw4* dd) {
  Hold h(g_lock);
  if (dd) impl(dd)->lose_all();
}

void ChangeModes(IDirectDraw4* dd, const std::vector<Mode>& modes) {
  Hold h(g_lock);
  if (dd) impl(dd)->modes = modes;
}

void SetStillDrawing(int n) {
  Hold h(g_lock);
  g_still_drawing = std::max(n, 0);
}

uint64_t PrimaryPresentCount() {
  Hold h(g_lock);
  return g_primary_presents;
}

Mode CurrentMode(IDirectDraw4* dd) {
  Hold h(g_lock);
  return dd ? impl(dd)->current : Mode{0, 0, 0};
}

int SceneCount(IDirect3DDevice3* device) {
  Hold h(g_lock);
  return device ? static_cast<DeviceObj*>(device)->scenes : 0;
}

}  // namespace ddraw

using namespace ddraw;

extern "C" {

HRESULT DirectDrawCreate(const GUID* device, IDirectDraw** out, IUnknown*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  Hold h(g_lock);
  if (g_settings.create_fails) return DDERR_GENERIC;
  static const GUID zero{};
  if (device && !(*device == zero)) return DDERR_INVALIDPARAMS;
  auto* dd = new (std::nothrow) DirectDrawObj;
  if (!dd) return DDERR_OUTOFMEMORY;
  *out = static_cast<IDirectDraw*>(dd);
  return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD) {
  if (!callback) return DDERR_INVALIDPARAMS;
  char desc[] = "Primary Display Driver";
  char name[] = "display";
  callback(nullptr, desc, name, context, 0);
  return DD_OK;
}

HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  char desc[] = "Primary Display Driver";
  char name[] = "display";
  callback(nullptr, desc, name, context);
  return DD_OK;
}

}  // extern "C"
