// Surfaces and palettes of the DirectDraw model: pixels in memory in their
// format, locks, blits, flips, attached buffers, device contexts and the
// primary surface's picture in its window.
#include "port/ddraw/ddraw_internal.h"

namespace ddraw {
namespace detail {

// The picture of a primary surface into the window of its exclusive owner:
// 1:1 and centred when it fits the window, otherwise scaled to the window.
void SurfaceObj::present() {
  // Callers run this after any change of pixels or palette without checking what kind of surface
  // they have. It quietly does nothing for back buffers, textures, lost surfaces or an owner
  // without exclusive mode and a window.
  if (!owner || !primary() || !owner->exclusive() || lost) return;
  RECT client{};
  if (!x11::GetClientRect(owner->window, &client)) return;
  auto buf = layout<x11::PixelBuffer>();
  // Only 8-bit pixels are palette indices. The entries are handed over as raw bytes.
  if (bytes == 1 && palette) buf.palette = reinterpret_cast<const uint8_t*>(palette->entries);
  int cw = client.right, ch = client.bottom;
  RECT dst;
  if (width <= cw && height <= ch) {
    // A 640x480 picture in an 800x600 window gives ox = 80, oy = 60 and the place {80, 60, 720,
    // 540}.
    int ox = (cw - width) / 2, oy = (ch - height) / 2;
    dst = RECT{ox, oy, ox + width, oy + height};
  } else {
    dst = RECT{0, 0, cw, ch};
  }
  // The window around a centred picture is black, painted again whenever
  // the window's size or the picture's place changes (nothing else paints
  // it: a window resized by hand would keep the picture it showed before).
  const int key[4] = {cw, ch, int(dst.left), int(dst.top)};
  // The key is stored only after FillOutside succeeds, so a failed painting is tried again at the
  // next present.
  if (!std::equal(key, key + 4, border_key) && x11::FillOutside(owner->window, dst))
    std::copy(key, key + 4, border_key);
  ++g_primary_presents;
  x11::Present(owner->window, buf, RECT{0, 0, width, height}, dst);
}

SurfaceObj::SurfaceObj(DirectDrawObj* dd, const DDSCAPS2& c, int w, int h, const DDPIXELFORMAT& f)
    : owner(dd), caps(c), width(w), height(h), pf(f) {
  bytes = pixel_bytes(pf);
  // Rows are padded, so step between them by pitch and not by width * bytes: 5 pixels of 2 bytes
  // take 10 bytes, with a pitch of 12.
  pitch = line_pitch(width, bytes);
  // The extra padding is rounded down to a multiple of 4 to keep the pitch aligned: a setting of
  // 10 adds 8, a negative one adds nothing.
  if (caps.dwCaps & DDSCAPS_TEXTURE) pitch += std::max(0, g_settings.texture_pitch_pad) & ~3;
  // A new z-buffer holds the farthest depth everywhere, as the boards'
  // depth buffers do when they are opened.
  mem.assign(size_t(pitch) * size_t(height), (caps.dwCaps & DDSCAPS_ZBUFFER) ? 0xFF : 0);
}

SurfaceObj::~SurfaceObj() {
  // The context goes first because it was made to draw into mem, which is freed only after this
  // body ends.
  if (dc) DcDelete(dc);
  for (SurfaceObj* b : chain) b->Release();
  if (zbuffer) zbuffer->Release();
  if (palette) palette->Release();
  // The owner clears this pointer when it is destroyed first; otherwise the surface must leave the
  // owner's list, or lose_all() and primary() would follow a dangling pointer.
  if (owner) {
    auto& v = owner->surfaces;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// Call this once per operation: still_drawing() uses up one of the pending answers. The loss is
// tested first so that a lost surface uses up none.
HRESULT SurfaceObj::usable() const {
  if (lost) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  return DD_OK;
}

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
    IDirect3DTexture2* t = NewTexture(this);
    if (!t) return DDERR_OUTOFMEMORY;
    *out = t;
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

// The mutex is held only during this call. What keeps other locks, blits, flips and contexts away
// until Unlock is the locked flag, even when their rectangles don't overlap.
HRESULT SurfaceObj::Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
  Hold h(g_lock);
  if (!desc) return DDERR_INVALIDPARAMS;
  if (HRESULT hr = usable(); hr != DD_OK) return hr;
  if (busy()) return DDERR_SURFACEBUSY;
  RECT r = rect ? *rect : RECT{0, 0, width, height};
  if (!rect_inside(r, width, height)) return DDERR_INVALIDPARAMS;
  describe(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // The pointer is to the rectangle's first pixel, while the pitch stays that of the whole
  // surface. With pitch 1280 and 2 bytes a pixel, left 10 and top 2 give offset 2 * 1280 + 10 * 2
  // = 2580.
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
  // The cast is unchecked, so the source must be a surface of this model.
  auto* src = static_cast<SurfaceObj*>(src_if);
  if (lost || (src && src->lost)) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  if (busy() || (src && src->busy())) return DDERR_SURFACEBUSY;
  RECT d = dst ? *dst : RECT{0, 0, width, height};
  // Rectangles are not clipped: one that is empty or reaches over an edge is refused.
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
  // Pixels are copied as they are, without conversion.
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
    // Stretching within one surface reads from a snapshot, as pixels already written could
    // otherwise be read again as source.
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
  // The sums are made in 64 bits and checked before they are narrowed to LONG. A 64-pixel source
  // at x = 600 gives right = 664, which Blt then refuses on a 640-pixel surface.
  int64_t right = int64_t(x) + (s.right - s.left), bottom = int64_t(y) + (s.bottom - s.top);
  if (right > 0x7FFFFFFF || bottom > 0x7FFFFFFF) return DDERR_INVALIDPARAMS;
  RECT d{LONG(x), LONG(y), LONG(right), LONG(bottom)};
  // Both rectangles have the same size, so Blt takes its unscaled path; it also makes the lost,
  // busy and bounds checks.
  return Blt(&d, src, &s, 0, nullptr);
}

HRESULT SurfaceObj::Flip(IDirectDrawSurface4*, DWORD) {
  Hold h(g_lock);
  if (!(caps.dwCaps & DDSCAPS_FLIP) || chain.empty()) return DDERR_NOTFLIPPABLE;
  if (lost) return DDERR_SURFACELOST;
  // The whole chain is checked before anything moves, so a refused flip leaves every picture in
  // place.
  for (SurfaceObj* b : chain)
    if (b->lost) return DDERR_SURFACELOST;
  if (still_drawing()) return DDERR_WASSTILLDRAWING;
  if (busy()) return DDERR_SURFACEBUSY;
  // A pointer or context given out for a back buffer would end up drawing into another surface's
  // picture after the swap.
  for (SurfaceObj* b : chain)
    if (b->busy()) return DDERR_SURFACEBUSY;
  // The front buffer shows the first back buffer's picture; each back
  // buffer takes the next one's, the last takes the old front.
  SurfaceObj* prev = this;
  // Only the pixel storage moves; the objects keep their identity, palette and attachments.
  // Pictures a, b, c in the front and two back buffers become b, c, a.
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
        // With back buffers B1 and B2, B1 answers B2, and B2 answers the primary, closing the
        // ring.
        if (it != p->chain.end()) found = (it + 1 == p->chain.end()) ? p : *(it + 1);
      }
  }
  if (!found) return DDERR_NOTFOUND;
  // The caller receives its own reference and has to release it.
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
  // This reference is held until DeleteAttachedSurface or the destructor gives it back.
  s->AddRef();
  zbuffer = s;
  return DD_OK;
}

HRESULT SurfaceObj::DeleteAttachedSurface(DWORD, IDirectDrawSurface4* s_if) {
  Hold h(g_lock);
  auto* s = static_cast<SurfaceObj*>(s_if);
  // A null argument detaches whichever z-buffer is attached.
  if (!zbuffer || (s && s != zbuffer)) return DDERR_NOTFOUND;
  zbuffer->Release();
  zbuffer = nullptr;
  return DD_OK;
}

HRESULT SurfaceObj::SetPalette(IDirectDrawPalette* p_if) {
  Hold h(g_lock);
  auto* p = static_cast<PaletteObj*>(p_if);
  if (p && bytes != 1) return DDERR_UNSUPPORTED;
  // The new palette is referenced before the old one is released, so setting the same palette
  // again can't delete it in between. Null detaches the palette.
  if (p) p->AddRef();
  if (palette) palette->Release();
  palette = p;
  // New colours change the picture shown although no pixel changed.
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
  // A non-zero dc makes busy() true, so the surface refuses locks, blits and flips until
  // ReleaseDC.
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
  // Drawing through the context goes unseen by the surface, so the picture is shown once the
  // context is given back.
  present();
  return DD_OK;
}

HRESULT SurfaceObj::Restore() {
  Hold h(g_lock);
  if (!owner) return DDERR_INVALIDOBJECT;
  if (!lost) return DD_OK;
  // A primary surface follows the display mode now set.
  if (primary()) {
    // On a mismatch the surface stays lost, and Restore can be tried again once the mode fits.
    if (!same_mode(owner->shown(), Mode{width, height, bytes})) return DDERR_INVALIDMODE;
  }
  std::fill(mem.begin(), mem.end(), 0);  // the picture of a lost surface is gone
  lost = false;
  // A lock from before the loss is forgotten: a late Unlock gets DDERR_NOTLOCKED.
  locked = false;
  // A flip chain comes back as a whole.
  for (SurfaceObj* b : chain) b->Restore();
  return DD_OK;
}

PaletteObj::~PaletteObj() {
  // Null once the DirectDraw object is gone, and its list with it.
  if (owner) {
    auto& v = owner->palettes;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

HRESULT PaletteObj::SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* in) {
  Hold h(g_lock);
  // Comparing with 256 - start avoids the overflow that start + count could have: from 250, 6
  // entries pass and 7 are refused.
  if (!in || start > 255 || count > 256 - start) return DDERR_INVALIDPARAMS;
  std::memcpy(entries + start, in, count * sizeof(PALETTEENTRY));
  // Surfaces point to the palette instead of copying it, so a change shows at once if the primary
  // uses this one.
  if (owner)
    if (SurfaceObj* p = owner->primary())
      if (p->palette == this) p->present();
  return DD_OK;
}

}  // namespace detail
}  // namespace ddraw
