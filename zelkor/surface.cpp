// Surfaces: the render target of a context, shown full screen through
// DirectDraw or in a window from a DIB section.
#include <algorithm>
#include <cstring>
#include <vector>

#include "port/brevik/brevik.h"
#include "port/ddraw/dc.h"
#include "port/ddraw/pixels.h"
#include "port/quorin/quorin.h"
#include "zelkor/zelkor_internal.h"

using namespace zelkor;

namespace {

// Gives a context something to draw into and puts the picture on the display. ZelkorSurfaceCreate
// builds either a memory bitmap (windowed) or a set of DirectDraw surfaces with an optional 3D
// device; callers then lock, fill or draw through a device context, and ZelkorSurfaceDisplay shows
// the result. The display mode picks the branch throughout, so a surface record is only understood
// correctly under the mode it was built for. The objects hang off z->surface, while size, colour
// masks and palette sit on the context itself. DirectDraw failures leave their HRESULT in
// z->lastResult beside the returned code.
bool windowed(const _Zelkor* z) { return z->displayMode == ZELKOR_MODE_WINDOWED; }

// A width of 0 leaves the size out of the description, as a primary surface needs: it takes its
// size from the display mode. Only w is tested, so w and h must be given together.
DDSURFACEDESC2 desc_for(DWORD caps, int32_t w, int32_t h) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = caps;
  if (w > 0) {
    d.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
  }
  return d;
}

// Takes the pointer by reference and clears it, so a second release of the same field does
// nothing. The failure paths rely on this, because partly built records pass through here too.
template <class T>
void release_if(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Returns the width and stores the height through h. A null surface or a failed query gives 0 × 0,
// which centre_on turns into an offset of 0.
int surface_width(IDirectDrawSurface4* s, int* h) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (!s || FAILED(s->GetSurfaceDesc(&d))) {
    *h = 0;
    return 0;
  }
  *h = int(d.dwHeight);
  return int(d.dwWidth);
}

// Where a picture of the context's size stands centred on a surface (0 on
// an axis where the surface is not larger).
void centre_on(const _Zelkor* z, IDirectDrawSurface4* surface, int32_t* ox, int32_t* oy) {
  // An 800 × 600 surface with a 640 × 480 picture gives 80 and 60. If the size is unknown, (0 -
  // 640) / 2 is negative and max lifts it to 0.
  int h = 0, w = surface_width(surface, &h);
  *ox = std::max(0, (w - z->width) / 2);
  *oy = std::max(0, (h - z->height) / 2);
}

// Runs a call with the render target unlocked (a locked surface takes no
// blits), locking it again afterwards when it was locked.
template <class F>
HRESULT unlocked(_Zelkor* z, F call) {
  // The state is noted before the call because unlocking clears it. Locking again stores a new
  // s->pixels and pitch, so a pointer the caller got earlier may no longer match. The result
  // returned is that of the call itself, not of the unlock or the second lock.
  bool was_locked = z->surface->locked;
  if (was_locked) ZelkorSurfaceUnlock(z);
  HRESULT hr = call();
  if (was_locked) ZelkorSurfaceLock(z);
  return hr;
}

// The window bitmap's layout, for presenting it (x11::PixelBuffer) or
// drawing into it (ddraw::DcTarget): both describe pixels the same way.
template <class Layout>
Layout dib_layout(const _Zelkor* z) {
  // Both layout types must have these field names. The colour table is left to the callers, since
  // the two types name it differently (palette and colour_table).
  Layout l;
  l.pixels = static_cast<uint8_t*>(z->surface->dib);
  l.width = z->width;
  l.height = z->height;
  l.pitch = z->surface->pitch;
  l.bytes_per_pixel = z->bytesPerPixel;
  l.red_mask = z->redMask;
  l.green_mask = z->greenMask;
  l.blue_mask = z->blueMask;
  return l;
}

// Shows a rectangle of the window bitmap in a rectangle of the window (the
// layer copies equal sizes and stretches others). The request is sent, not
// waited for: the server draws it while the next frame is drawn here.
bool show_dib(const _Zelkor* z, const RECT& from, const RECT& to) {
  const ZelkorSurface* s = z->surface;
  auto buf = dib_layout<x11::PixelBuffer>(z);
  uint8_t pal[256][4];
  if (z->bytesPerPixel == 1) {
    // The colour table is blue, green, red; the layer takes red, green, blue.
    for (int i = 0; i < 256; ++i) {
      pal[i][0] = s->dibInfo.colours[i][2];
      pal[i][1] = s->dibInfo.colours[i][1];
      pal[i][2] = s->dibInfo.colours[i][0];
      pal[i][3] = 0;
    }
    buf.palette = &pal[0][0];
  }
  return x11::Present(z->window, buf, from, to, false);
}

// Releases everything a surface record holds (not the record itself).
void release_objects(_Zelkor* z, ZelkorSurface* s) {
  // The device context goes first, while the target it came from still exists. One made by
  // DcCreate is deleted; one lent by a DirectDraw surface has to go back to that surface.
  if (s->dc) {
    if (windowed(z) || !s->target)
      ddraw::DcDelete(s->dc);
    else
      s->target->ReleaseDC(s->dc);
    s->dc = 0;
  }
  // The viewport is detached from the device before its own reference is dropped, and the device
  // goes before the Direct3D object that created it.
  if (s->viewport) {
    if (s->device) s->device->DeleteViewport(s->viewport);
    release_if(s->viewport);
  }
  release_if(s->device);
  release_if(z->d3d);
  // Unlocks the surface directly instead of through ZelkorSurfaceUnlock, which looks at
  // z->surface: on the failure paths of ZelkorSurfaceCreate that pointer has already been cleared.
  if (s->target && s->locked && !windowed(z)) s->target->Unlock(nullptr);
  // In a flip chain, target and backBuffer may be the same surface. build_chain took an extra
  // reference for target, so releasing both is balanced.
  release_if(s->target);
  release_if(s->backBuffer);
  release_if(s->zbuffer);
  release_if(s->primary);
  if (s->dib) {
    BrevikMemFree(s->dib);
    s->dib = nullptr;
  }
  // The palette state hangs on the context but lives as long as the surface: it is allocated in
  // ZelkorSurfaceCreate for 8-bit pictures and ends here.
  if (z->palette) {
    release_if(z->palette->palette);
    BrevikMemFree(z->palette);
    z->palette = nullptr;
  }
}

// The windowed render target: a top-down DIB of width × height.
int32_t build_dib(_Zelkor* z, ZelkorSurface* s, int32_t w, int32_t h, int32_t bytes, const ZelkorPixelFormat& asked) {
  ZelkorBitmapInfo& bi = s->dibInfo;
  bi = ZelkorBitmapInfo{};
  bi.size = 40;
  bi.width = w;
  // A negative height marks the rows as running from top to bottom, so the first byte of the
  // bitmap is the top left pixel.
  bi.height = -h;
  bi.planes = 1;
  bi.bitCount = uint16_t(bytes * 8);
  uint32_t red = 0, green = 0, blue = 0;
  if (bytes == 1) {
    // A black colour table, and a black window palette realized for it.
    z->ownPalette = kBlackPalette;
  } else {
    x11::Desktop d = x11::GetDesktop(z->window);
    // Counts the colour bits of the desktop: masks of 5, 6 and 5 bits give 16, and three masks of
    // 8 bits give 24.
    int mask_bits = __builtin_popcount(d.red_mask) + __builtin_popcount(d.green_mask) +
                    __builtin_popcount(d.blue_mask);
    if (d.depth <= 8) z->ownPalette = kHalftonePalette;
    // Red alone decides whether the caller asked for a format. With a red mask of 0 the green and
    // blue that were asked for are ignored too, and a default is chosen by pixel size.
    if (asked.red == 0) {
      if (bytes == 2) {
        // A 16-bit picture copies the masks of a desktop with 9 to 16 colour bits, so a 5-5-5
        // desktop (15 bits) gets 5-5-5 pixels. A 24-bit desktop keeps ZelkorRGB565, and one of 8
        // bits or fewer gets ZelkorRGB555.
        const ZelkorPixelFormat& f = mask_bits <= 8 ? ZelkorRGB555 : ZelkorRGB565;
        red = f.red;
        green = f.green;
        blue = f.blue;
        if (mask_bits > 8 && mask_bits <= 16) {
          red = d.red_mask;
          green = d.green_mask;
          blue = d.blue_mask;
        }
      } else {
        red = ZelkorRGB888.red;
        green = ZelkorRGB888.green;
        blue = ZelkorRGB888.blue;
      }
    } else {
      red = asked.red;
      green = asked.green;
      blue = asked.blue;
    }
    bi.compression = 3;
    // Above 8 bits there is no colour table, so its first three entries carry the red, green and
    // blue masks as whole 32-bit values.
    std::memcpy(bi.colours[0], &red, 4);
    std::memcpy(bi.colours[1], &green, 4);
    std::memcpy(bi.colours[2], &blue, 4);
  }
  // The limits checked in ZelkorSurfaceCreate keep this in range: 8192 × 8192 × 4 is 268435456
  // bytes, which fits the 32-bit sizeImage.
  size_t size = size_t(w) * size_t(h) * size_t(bytes);
  bi.sizeImage = uint32_t(size);
  s->dib = BrevikMemAlloc(size);
  if (!s->dib) {
    Log("Zelkor: the %dx%d window bitmap cannot be made", w, h);
    return ZELKOR_ERR_DIB_CREATE;
  }
  // Rows are packed without padding: a width of 101 at 3 bytes gives a pitch of 303. Code that
  // walks the rows should use the pitch, since full-screen surfaces may have a longer one.
  s->pitch = w * bytes;
  z->alphaMask = 0;
  z->luminanceMask = 0;
  z->redMask = red;
  z->greenMask = green;
  z->blueMask = blue;
  return 0;
}

// Builds the 3D device on the render target, with one viewport covering w × h and a depth range of
// 0 to 1. The target, with its z-buffer attached if there is one, must exist before this call. On
// failure everything made here is released again and the step that failed is told apart by its
// code.
int32_t create_d3d(_Zelkor* z, ZelkorSurface* s, int32_t w, int32_t h) {
  HRESULT hr = z->ddraw->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&z->d3d));
  if (FAILED(hr) || !z->d3d) {
    z->d3d = nullptr;
    z->lastResult = hr;
    return ZELKOR_ERR_NO_D3D;
  }
  // Releases in the reverse order of creation and keeps the HRESULT of the step that failed. It
  // does not detach the viewport, so failures after AddViewport call DeleteViewport themselves
  // first.
  auto undo = [&](int32_t code, HRESULT r) {
    z->lastResult = r;
    release_if(s->viewport);
    release_if(s->device);
    release_if(z->d3d);
    return code;
  };
  hr = z->d3d->CreateDevice(z->device3D.guid, s->target, &s->device, nullptr);
  if (FAILED(hr)) return undo(ZELKOR_ERR_D3D_DEVICE, hr);
  hr = z->d3d->CreateViewport(&s->viewport, nullptr);
  if (FAILED(hr)) return undo(ZELKOR_ERR_VIEWPORT_CREATE, hr);
  hr = s->device->AddViewport(s->viewport);
  if (FAILED(hr)) return undo(ZELKOR_ERR_VIEWPORT_ADD, hr);
  D3DVIEWPORT2 vp{};
  vp.dwSize = sizeof vp;
  vp.dwWidth = DWORD(w);
  vp.dwHeight = DWORD(h);
  vp.dvClipX = 0;
  vp.dvClipY = 0;
  vp.dvClipWidth = float(w);
  vp.dvClipHeight = float(h);
  vp.dvMinZ = 0;
  vp.dvMaxZ = 1;
  hr = s->viewport->SetViewport2(&vp);
  if (FAILED(hr)) {
    s->device->DeleteViewport(s->viewport);
    return undo(ZELKOR_ERR_VIEWPORT_SET, hr);
  }
  hr = s->device->SetCurrentViewport(s->viewport);
  if (FAILED(hr)) {
    s->device->DeleteViewport(s->viewport);
    return undo(ZELKOR_ERR_VIEWPORT_CURRENT, hr);
  }
  return 0;
}

// The full-screen arrangement of surfaces for the asked types.
int32_t build_chain(_Zelkor* z, ZelkorSurface* s, int32_t w, int32_t h, ZelkorSurfaceTypes asked,
                    ZelkorSurfaceTypes* got) {
  IDirectDraw4* dd = z->ddraw;
  DDCAPS hw{}, hel{};
  hw.dwSize = hel.dwSize = sizeof(DDCAPS);
  HRESULT hr = dd->GetCaps(&hw, &hel);
  if (FAILED(hr)) {
    z->lastResult = hr;
    return ZELKOR_ERR_CAPS;
  }
  int32_t B = asked.buffers, S = asked.blitSurfaces, T = asked.systemTarget ? 1 : 0;
  // Without display hardware the plan is reduced: at most two buffers, one blit surface fewer, and
  // a render target in system memory. A request for {3, 0, 0} becomes two buffers with a system
  // target.
  if (hw.dwCaps & DDCAPS_NOHARDWARE) {
    if (S > 0) --S;
    B = std::min(B, 2);
    T = 1;
  }
  *got = ZelkorSurfaceTypes{0, 0, 0, 0};

  // The z-buffer, in the 3D device's format.
  bool hardware3d = (z->device3D.flags & ZELKOR_3D_HARDWARE) != 0;
  // A device that names no z-buffer depth gets no z-buffer, even when one is asked for.
  if ((asked.zbuffer & 1) && z->device3D.zbufferFormat.dwRGBBitCount) {
    got->zbuffer = hardware3d ? 3 : 1;
    // Hardware that removes hidden surfaces without a z-buffer gets no surface for it, yet
    // got->zbuffer still reports 3.
    bool hsr = hardware3d && (z->device3D.desc.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR);
    if (!hsr) {
      DDSURFACEDESC2 d = desc_for(DDSCAPS_ZBUFFER | (hardware3d ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY), w, h);
      d.dwFlags |= DDSD_PIXELFORMAT;
      d.ddpfPixelFormat = z->device3D.zbufferFormat;
      hr = dd->CreateSurface(&d, &s->zbuffer, nullptr);
      if (FAILED(hr)) {
        s->zbuffer = nullptr;
        z->lastResult = hr;
        // A missing z-buffer is reported but does not stop the build; got->zbuffer falls back to 0
        // so the caller can tell.
        Fail(z, ZELKOR_ERR_ZBUFFER_CREATE);
        got->zbuffer = 0;
      }
    }
  }

  // A flip chain, one buffer fewer at each refusal.
  bool chain = false;
  while (B >= 2 && !chain) {
    DDSURFACEDESC2 d = desc_for(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE |
                                    DDSCAPS_VIDEOMEMORY, 0, 0);
    d.dwFlags |= DDSD_BACKBUFFERCOUNT;
    // The count excludes the primary surface, so three buffers ask for two back buffers. If that
    // is refused, B drops to 2 and one back buffer is asked for; a second refusal ends the loop
    // without a chain.
    d.dwBackBufferCount = DWORD(B - 1);
    hr = dd->CreateSurface(&d, &s->primary, nullptr);
    if (FAILED(hr)) {
      s->primary = nullptr;
      z->lastResult = hr;
      --B;
      continue;
    }
    DDSCAPS2 back{DDSCAPS_BACKBUFFER, 0, 0, 0};
    hr = s->primary->GetAttachedSurface(&back, &s->backBuffer);
    if (FAILED(hr)) {
      s->backBuffer = nullptr;
      z->lastResult = hr;
      Fail(z, ZELKOR_ERR_BACK_BUFFER);
      release_if(s->primary);
      B = 0;
      break;
    }
    chain = true;
  }
  if (!chain) {
    // When a flip chain was wanted but none could be made, the fallback is a plain primary surface
    // with a render target in system memory, reported as {0, 1, 1}.
    if (asked.buffers >= 2) {
      S = 1;
      T = 1;
    }
    B = 0;
  } else {
    got->buffers = B;
    s->target = s->backBuffer;
    // The target gets its own reference to the back buffer, because release_objects releases both
    // pointers and the system memory case below releases the target alone.
    s->target->AddRef();
  }

  if (!chain && S > 0) {
    DDSURFACEDESC2 d = desc_for(DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE, 0, 0);
    hr = dd->CreateSurface(&d, &s->primary, nullptr);
    if (FAILED(hr)) {
      s->primary = nullptr;
      z->lastResult = hr;
      return ZELKOR_ERR_SURFACE;
    }
    got->blitSurfaces = 1;
    // Two blit surfaces mean a primary and an off-screen target in video memory. If video memory
    // refuses the second, the target moves to system memory and blitSurfaces stays 1.
    if (S == 2 && !T) {
      DDSURFACEDESC2 o = desc_for(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE, w, h);
      if (SUCCEEDED(dd->CreateSurface(&o, &s->target, nullptr)))
        got->blitSurfaces = 2;
      else {
        s->target = nullptr;
        T = 1;
      }
    }
  }
  if (!s->primary) {
    Log("Zelkor: surface types {%d, %d, %d} give no primary surface", asked.buffers, asked.blitSurfaces,
        asked.systemTarget);
    return ZELKOR_ERR_SURFACE;
  }

  if (T) {
    release_if(s->target);  // a chain's back buffer stays the flip target
    DDSURFACEDESC2 d = desc_for(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE, w, h);
    // The target takes the primary's pixel format where it can be read, because BltFast in present
    // copies pixels without converting them.
    DDPIXELFORMAT pf{};
    if (SUCCEEDED(s->primary->GetPixelFormat(&pf))) {
      d.dwFlags |= DDSD_PIXELFORMAT;
      d.ddpfPixelFormat = pf;
    }
    hr = dd->CreateSurface(&d, &s->target, nullptr);
    if (FAILED(hr)) {
      s->target = nullptr;
      z->lastResult = hr;
      return ZELKOR_ERR_SURFACE;
    }
    got->systemTarget = 1;
  }
  // A primary alone has no render target to draw into.
  if (!s->target) {
    Log("Zelkor: surface types {%d, %d, %d} give no render target", asked.buffers, asked.blitSurfaces,
        asked.systemTarget);
    return ZELKOR_ERR_SURFACE;
  }

  // Attached last, since the target may have been replaced above. A refusal drops the z-buffer and
  // the build still succeeds without it.
  if (s->zbuffer) {
    hr = s->target->AddAttachedSurface(s->zbuffer);
    if (FAILED(hr)) {
      z->lastResult = hr;
      Fail(z, ZELKOR_ERR_ZBUFFER_ATTACH);
      release_if(s->zbuffer);
      got->zbuffer = 0;
    }
  }
  return 0;
}

// Fills the render target (or a rectangle of it, in target coordinates).
int32_t fill_target(_Zelkor* z, uint32_t colour, const RECT* rect) {
  // The colour is a raw pixel value in the target's own format, not red, green and blue. A null
  // rectangle fills the whole target, which full screen may be larger than the picture.
  ZelkorSurface* s = z->surface;
  if (windowed(z)) {
    ddraw::FillPixels(static_cast<uint8_t*>(s->dib), s->pitch, z->bytesPerPixel,
                      rect ? *rect : RECT{0, 0, z->width, z->height}, colour);
    return 0;
  }
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = colour;
  HRESULT hr = unlocked(z, [&] {
    return Retry(z, [&] { return s->target->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx); });
  });
  if (FAILED(hr)) {
    z->lastResult = hr;
    return ZELKOR_ERR_SURFACE;
  }
  return 0;
}

// Shows the picture.
int32_t present(_Zelkor* z) {
  ZelkorSurface* s = z->surface;
  if (windowed(z)) {
    RECT all{0, 0, z->width, z->height};
    return show_dib(z, all, all) ? 0 : ZELKOR_ERR_GDI;
  }
  HRESULT hr = unlocked(z, [&] {
    // If drawing went straight into the back buffer, a flip is enough. Otherwise the target is
    // first copied to the back buffer, or to the primary when there is no chain, and only a chain
    // is flipped afterwards.
    if (s->backBuffer && s->target == s->backBuffer)
      return Retry(z, [&] { return s->primary->Flip(nullptr, DDFLIP_WAIT); });
    // A separate render target is copied centred into the buffer shown next.
    IDirectDrawSurface4* dst = s->backBuffer ? s->backBuffer : s->primary;
    int32_t ox, oy;
    centre_on(z, dst, &ox, &oy);
    HRESULT r = Retry(z, [&] { return dst->BltFast(DWORD(ox), DWORD(oy), s->target, nullptr, DDBLTFAST_WAIT); });
    if (SUCCEEDED(r) && s->backBuffer) r = Retry(z, [&] { return s->primary->Flip(nullptr, DDFLIP_WAIT); });
    return r;
  });
  if (FAILED(hr)) {
    z->lastResult = hr;
    return ZELKOR_ERR_SURFACE;
  }
  return 0;
}

}  // namespace

namespace zelkor {

// Restoring brings back the memory of a surface, not its contents, so the picture has to be drawn
// again. Without a surface, or in a window where these pointers are null, there is nothing to do
// and the result is 0.
int32_t RestoreAll(_Zelkor* z) {
  ZelkorSurface* s = z->surface;
  if (!s) return 0;
  // The primary comes first because the back buffer of a chain is restored along with it. The
  // target may be that same back buffer; by then it no longer counts as lost and is passed over.
  for (IDirectDrawSurface4* p : {s->primary, s->backBuffer, s->target, s->zbuffer}) {
    if (p && p->IsLost() == DDERR_SURFACELOST) {
      HRESULT hr = p->Restore();
      if (FAILED(hr)) {
        z->lastResult = hr;
        Log("Zelkor: a lost surface cannot be restored (0x%08X)", unsigned(hr));
        return Fail(z, ZELKOR_ERR_SURFACE);
      }
    }
  }
  return 0;
}

// Gives the place of the picture's top left corner on the render target. It differs from 0 when
// the target is larger than the picture, as a back buffer can be; an off-screen target made at the
// picture's size gives 0, and so does a window.
void TargetOffset(_Zelkor* z, int32_t* ox, int32_t* oy) {
  *ox = *oy = 0;
  ZelkorSurface* s = z->surface;
  if (!s || windowed(z) || !s->target) return;
  centre_on(z, s->target, ox, oy);
}

// Moves a rectangle from picture to target coordinates. With an offset of 80 and 60, {0, 0, 640,
// 480} becomes {80, 60, 720, 540}.
RECT OnTarget(_Zelkor* z, const RECT& r) {
  int32_t ox, oy;
  TargetOffset(z, &ox, &oy);
  return RECT{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
}

// Blackens the buffers, releases every object and frees the record, along with the palette state.
// Pointers from ZelkorSurfaceLock and the 3D device pointer must not be used afterwards.
int32_t DestroySurfaces(_Zelkor* z) {
  ZelkorSurface* s = z->surface;
  if (!s) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  // Leave every buffer black.
  if (z->displayMode == ZELKOR_MODE_FULLSCREEN || windowed(z)) {
    // One round more than the number of buffers, so three buffers get four. The first failure ends
    // the clearing but not the teardown below.
    int32_t rounds = std::max(z->types.buffers, 0) + 1;
    if (s->locked) ZelkorSurfaceUnlock(z);
    for (int32_t i = 0; i < rounds; ++i) {
      if (fill_target(z, 0, nullptr) != 0 || present(z) != 0) break;
    }
  }
  release_objects(z, s);
  BrevikMemFree(s);
  z->surface = nullptr;
  return 0;
}

}  // namespace zelkor

extern "C" int32_t ZelkorSurfaceCreate(_Zelkor* ctx, int32_t width, int32_t height, int32_t bytes,
                                       const ZelkorPixelFormat* format, const ZelkorSurfaceTypes* types) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->window) return Fail(z, ZELKOR_ERR_NO_WINDOW);
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || bytes < 1 || bytes > 4)
    return Fail(z, ZELKOR_ERR_RANGE);
  // The old surface goes before the remaining checks and allocations, so a failure from here on
  // leaves the context without any surface.
  if (z->surface) DestroySurfaces(z);
  if (z->displayMode == ZELKOR_MODE_NONE) return Fail(z, ZELKOR_ERR_NEEDS_MODE);
  if (z->displayMode == ZELKOR_MODE_FULLSCREEN && !z->ddraw) return Fail(z, ZELKOR_ERR_NO_DDRAW);
  ZelkorPixelFormat asked = format ? *format : ZelkorPixelFormatDefault;
  ZelkorSurfaceTypes want = types ? *types : ZelkorSurfaceTypes{3, 0, 0, 0};

  auto* s = static_cast<ZelkorSurface*>(BrevikMemAlloc(sizeof(ZelkorSurface)));
  if (!s) return Fail(z, ZELKOR_ERR_SURFACE);
  // release_objects tests pointers that may not have been set yet when a step fails, so the record
  // must start out zeroed.
  s->owner = z;
  if (bytes == 1) {
    z->palette = static_cast<ZelkorPaletteState*>(BrevikMemAlloc(sizeof(ZelkorPaletteState)));
    if (!z->palette) {
      BrevikMemFree(s);
      return Fail(z, ZELKOR_ERR_PALETTE);
    }
  }
  // Shared way out for failures once the record exists. The record is freed here, so any path that
  // has already stored it in z->surface must clear that pointer first.
  auto fail = [&](int32_t code) {
    release_objects(z, s);
    BrevikMemFree(s);
    return Fail(z, code);
  };

  if (windowed(z)) {
    if (int32_t rc = build_dib(z, s, width, height, bytes, asked); rc != 0) return fail(rc);
    // The client area becomes the picture's size; the window stays put.
    x11::SetWindowPos(z->window, 0, 0, width, height, false);
    z->types = want;
  } else {
    if (int32_t rc = SetFullScreenMode(z, width, height, bytes); rc != 0) return fail(rc);
    if (ZelkorModeChangesTheScreen(z) && ModeSettleTime()) Sleep(ModeSettleTime());
    z->surface = s;  // the restore path of the calls below needs it
    ZelkorSurfaceTypes got{};
    int32_t rc = build_chain(z, s, width, height, want, &got);
    if (rc != 0) {
      z->surface = nullptr;
      return fail(rc);
    }
    // Records what was really built rather than what was asked for, so ZelkorGetSurfaceTypes and
    // the clearing loops work with the true number of buffers.
    z->types = got;
    // One palette object is set on the primary, the target and the back buffer, so later changes
    // through SendPalette reach all of them.
    if (bytes == 1) {
      PALETTEENTRY black[256]{};
      HRESULT hr = z->ddraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, black, &z->palette->palette, nullptr);
      if (FAILED(hr) || FAILED(s->primary->SetPalette(z->palette->palette)) ||
          FAILED(s->target->SetPalette(z->palette->palette)) ||
          (s->backBuffer && FAILED(s->backBuffer->SetPalette(z->palette->palette)))) {
        z->lastResult = hr;
        z->surface = nullptr;
        return fail(ZELKOR_ERR_PALETTE);
      }
    }
    if (z->device3D.desc.dwSize || z->device3D.desc.dwFlags) {
      if (int32_t r3 = create_d3d(z, s, width, height); r3 != 0) {
        z->surface = nullptr;
        return fail(r3);
      }
    }
  }
  z->surface = s;
  z->width = width;
  z->height = height;
  z->bytesPerPixel = bytes;
  // A window is finished here: build_dib has already set the pitch and the colour masks that the
  // rest of this function reads from DirectDraw.
  if (windowed(z)) return 0;

  // Clear each further buffer of the chain.
  for (int32_t i = 1; i < z->types.buffers; ++i) {
    fill_target(z, 0, nullptr);
    present(z);
  }
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  // Locked just to learn the pitch, so that ZelkorGetBytesPerLine can answer before the caller's
  // first lock. A failure is tolerated, as ZelkorSurfaceLock sets the pitch again.
  HRESULT hr = Retry(z, [&] { return s->target->Lock(nullptr, &d, DDLOCK_WAIT, 0); });
  if (SUCCEEDED(hr)) {
    s->pitch = d.lPitch;
    s->target->Unlock(nullptr);
  }
  DDPIXELFORMAT pf{};
  s->primary->GetPixelFormat(&pf);
  z->alphaMask = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
  z->redMask = (pf.dwFlags & DDPF_RGB) ? pf.dwRBitMask : 0;
  z->greenMask = (pf.dwFlags & DDPF_RGB) ? pf.dwGBitMask : 0;
  z->blueMask = (pf.dwFlags & DDPF_RGB) ? pf.dwBBitMask : 0;
  z->luminanceMask = 0;
  return 0;
}

// Builds each row of the table in turn, times it with the caller's benchmark or a built-in loop of
// fills and displays, then creates the winning arrangement anew. Timing needs full screen, so the
// context is switched to it first. A table passed in ends with a row whose buffers is -1, and at
// most 64 rows are tried.
extern "C" int32_t ZelkorSurfaceCreateFastest(_Zelkor* ctx, int32_t width, int32_t height, int32_t bytes,
                                              const ZelkorPixelFormat* format, const ZelkorSurfaceTypes* table,
                                              ZelkorBenchmark benchmark) {
  static const ZelkorSurfaceTypes kBuiltIn[] = {
      {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 1, 0}, {0, 2, 0, 0}, {0, 1, 1, 0}, {-1, -1, -1, -1}};
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->window) return Fail(z, ZELKOR_ERR_NO_WINDOW);
  int32_t before = z->displayMode;
  if (z->displayMode != ZELKOR_MODE_FULLSCREEN)
    if (int32_t rc = ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN); rc != 0) return rc;
  if (z->surface) DestroySurfaces(z);
  const ZelkorSurfaceTypes* rows = table ? table : kBuiltIn;
  QuorinTimer* timer = QuorinCreate(0, 0);
  uint64_t best = 0;
  int32_t best_row = -1;
  for (int32_t i = 0; rows[i].buffers != -1 && i < 64; ++i) {
    const ZelkorSurfaceTypes& row = rows[i];
    // build_chain may settle for less than was asked, for example two buffers for a row of three.
    // Such a row is skipped, or its time would be credited to an arrangement that was not built.
    // The z-buffer is not compared.
    if (ZelkorSurfaceCreate(z, width, height, bytes, format, &row) == 0 && z->types.buffers == row.buffers &&
        z->types.blitSurfaces == row.blitSurfaces && z->types.systemTarget == row.systemTarget) {
      // Three untimed rounds, so the first frames after creation stay out of the measurement.
      for (int k = 0; k < 3; ++k) {
        ZelkorSurfaceFill(z, 0);
        ZelkorSurfaceDisplay(z);
      }
      QuorinStart(timer);
      int32_t rc = 0;
      if (benchmark) {
        rc = benchmark(z);
      } else {
        for (int k = 0; k < 20 && rc == 0; ++k) {
          rc = ZelkorSurfaceFill(z, 0);
          if (rc == 0) rc = ZelkorSurfaceDisplay(z);
        }
      }
      QuorinStop(timer);
      QuorinReset(timer);
      // A row whose benchmark failed cannot win, however quickly it returned.
      if (rc == 0 && QuorinCompare(timer, &best)) best_row = i;
    }
    if (z->surface) DestroySurfaces(z);
  }
  QuorinDestroy(timer);
  // If no row could be timed, the first one is created, and its error code, if any, becomes the
  // result.
  int32_t rc = ZelkorSurfaceCreate(z, width, height, bytes, format, &rows[best_row < 0 ? 0 : best_row]);
  if (before != ZELKOR_MODE_FULLSCREEN && rc == 0) ZelkorSetDisplayMode(z, before);
  return rc;
}

extern "C" int32_t ZelkorSurfaceDestroy(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  return DestroySurfaces(z);
}

// Returns the address of the picture's first pixel, or null on failure. Repeated calls do not
// nest: a second one returns the same pointer, and a single unlock ends them all.
extern "C" void* ZelkorSurfaceLock(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  if (!z) return nullptr;
  ZelkorSurface* s = z->surface;
  if (windowed(z)) {
    s->pixels = s->dib;
    s->locked = 1;
    return s->pixels;
  }
  if (s->locked) return s->pixels;
  // Locking just the picture's rectangle makes lpSurface point at its top left corner, so callers
  // need not know about centring. Rows are still a full surface pitch apart.
  RECT r = OnTarget(z, RECT{0, 0, z->width, z->height});
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  HRESULT hr = Retry(z, [&] { return s->target->Lock(&r, &d, DDLOCK_WAIT, 0); });
  if (FAILED(hr)) {
    z->lastResult = hr;
    Fail(z, ZELKOR_ERR_SURFACE);
    return nullptr;
  }
  s->pitch = d.lPitch;
  s->pixels = d.lpSurface;
  s->locked = 1;
  return s->pixels;
}

extern "C" int32_t ZelkorSurfaceUnlock(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  ZelkorSurface* s = z->surface;
  if (!s) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  if (windowed(z)) {
    s->locked = 0;
    return 0;
  }
  if (!s->locked) return 0;
  HRESULT hr = Retry(z, [&] { return s->target->Unlock(nullptr); });
  // The lock counts as gone even when Unlock fails, so the next ZelkorSurfaceLock asks DirectDraw
  // again instead of handing out an old pointer.
  s->locked = 0;
  s->pixels = nullptr;
  if (FAILED(hr)) {
    z->lastResult = hr;
    return Fail(z, ZELKOR_ERR_SURFACE);
  }
  return 0;
}

extern "C" int32_t ZelkorSurfaceFill(_Zelkor* ctx, uint32_t colour) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  int32_t rc = fill_target(z, colour, nullptr);
  return rc ? Fail(z, rc) : 0;
}

extern "C" int32_t ZelkorSurfaceFillRectangle(_Zelkor* ctx, uint32_t colour, const RECT* rect) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  if (!rect) return Fail(z, ZELKOR_ERR_NULL_ARGUMENT);
  // Rectangles wholly outside are errors, while one that merely touches an edge passes. At a width
  // of 640, left = 640 gets through, is clipped to nothing and returns 0; left = 641 is a range
  // error.
  if (rect->left > z->width || rect->top > z->height || rect->right < 0 || rect->bottom < 0)
    return Fail(z, ZELKOR_ERR_RANGE);
  RECT r{std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0), std::min<LONG>(rect->right, z->width),
         std::min<LONG>(rect->bottom, z->height)};
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  // Clipping is done in picture coordinates and the move to the target comes after, so a centred
  // picture's border stays untouched.
  r = OnTarget(z, r);
  int32_t rc = fill_target(z, colour, &r);
  return rc ? Fail(z, rc) : 0;
}

extern "C" int32_t ZelkorSurfaceDisplay(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  // The fade moves on before the picture is shown, so an asynchronous fade advances one step for
  // each call here. ZelkorSurfaceDisplayRectangle does not advance it.
  if (int32_t rc = FadeStep(z); rc != 0) return Fail(z, rc);
  int32_t rc = present(z);
  return rc ? Fail(z, rc) : 0;
}

extern "C" int32_t ZelkorSurfaceDisplayRectangle(_Zelkor* ctx, const RECT* source, const RECT* destination) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  ZelkorSurface* s = z->surface;
  if (!s) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  if (!destination || destination->left > z->width || destination->top > z->height || destination->right < 0 ||
      destination->bottom < 0)
    return Fail(z, ZELKOR_ERR_RANGE);
  RECT src = source ? *source : RECT{0, 0, z->width, z->height};
  // The source must lie wholly inside the picture and must not be empty; unlike the destination it
  // is refused rather than clipped.
  if (src.left < 0 || src.top < 0 || src.right > z->width || src.bottom > z->height || src.left >= src.right ||
      src.top >= src.bottom)
    return Fail(z, ZELKOR_ERR_RANGE);
  if (windowed(z)) return show_dib(z, src, *destination) ? 0 : Fail(z, ZELKOR_ERR_GDI);
  RECT from = OnTarget(z, src);
  int ph = 0, pw = surface_width(s->primary, &ph);
  RECT to = *destination;
  // Full screen the destination is in primary surface coordinates and is cut to that surface,
  // because Blt refuses rectangles that reach outside it.
  to.left = std::max<LONG>(to.left, 0);
  to.top = std::max<LONG>(to.top, 0);
  to.right = std::min<LONG>(to.right, pw);
  to.bottom = std::min<LONG>(to.bottom, ph);
  if (to.left >= to.right || to.top >= to.bottom) return 0;
  HRESULT hr =
      unlocked(z, [&] { return Retry(z, [&] { return s->primary->Blt(&to, s->target, &from, DDBLT_WAIT, nullptr); }); });
  if (FAILED(hr)) {
    z->lastResult = hr;
    return Fail(z, ZELKOR_ERR_SURFACE);
  }
  return 0;
}

extern "C" HDC ZelkorGetDC(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  if (!z) return 0;
  ZelkorSurface* s = z->surface;
  // One device context is kept at a time. An earlier one is released and reported as an error, but
  // the call goes on and can still return a new one, so the handle tells success, not the last
  // error.
  if (s->dc) {
    ZelkorReleaseDC(z, s->dc);
    Fail(z, ZELKOR_ERR_DC_OUTSTANDING);
  }
  if (windowed(z)) {
    auto t = dib_layout<ddraw::DcTarget>(z);
    if (z->bytesPerPixel == 1) t.colour_table = &s->dibInfo.colours[0][0];
    s->dc = ddraw::DcCreate(t);
    if (!s->dc) {
      Fail(z, ZELKOR_ERR_GDI);
      return 0;
    }
    return s->dc;
  }
  // A locked surface cannot give out a device context. The lock is not taken again on release, so
  // the caller must lock anew and drop the old pixel pointer.
  if (s->locked) ZelkorSurfaceUnlock(z);
  HDC dc = 0;
  HRESULT hr = Retry(z, [&] { return s->target->GetDC(&dc); });
  if (FAILED(hr)) {
    z->lastResult = hr;
    Fail(z, ZELKOR_ERR_DC);
    return 0;
  }
  int32_t ox, oy;
  TargetOffset(z, &ox, &oy);
  // Shifts the origin so that drawing at 0, 0 lands on the corner of the centred picture, matching
  // what ZelkorSurfaceLock returns.
  if (ox || oy) ddraw::DcSetViewportOrg(dc, ox, oy, nullptr);
  s->dc = dc;
  return dc;
}

extern "C" int32_t ZelkorReleaseDC(_Zelkor* ctx, HDC dc) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!dc) return Fail(z, ZELKOR_ERR_NULL_ARGUMENT);
  ZelkorSurface* s = z->surface;
  if (!s) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  if (windowed(z)) {
    // Only the context this library handed out is deleted.
    if (dc != s->dc || !ddraw::DcDelete(dc)) return Fail(z, ZELKOR_ERR_GDI);
    s->dc = 0;
    return 0;
  }
  // A missing target is treated as a handle that DirectDraw does not know. The stored handle is
  // cleared below even if the release fails, so it is not released a second time.
  HRESULT hr = s->target ? s->target->ReleaseDC(dc) : DDERR_NODC;
  if (s->dc == dc) s->dc = 0;
  if (FAILED(hr)) {
    z->lastResult = hr;
    return Fail(z, ZELKOR_ERR_DC);
  }
  return 0;
}

// Without any context the pitch answers 0, not an error code.
extern "C" int32_t ZelkorGetBytesPerLine(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  return z ? z->surface->pitch : 0;
}

extern "C" int32_t ZelkorGetPixelFormat(_Zelkor* ctx, ZelkorPixelFormat* out) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!out) return Fail(z, ZELKOR_ERR_NULL_ARGUMENT);
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  // An 8-bit picture holds palette indexes, so its masks are reported as 0 whatever the context
  // has stored.
  bool eight = z->bytesPerPixel == 1;
  out->alpha = eight ? 0 : z->alphaMask;
  out->red = eight ? 0 : z->redMask;
  out->green = eight ? 0 : z->greenMask;
  out->blue = eight ? 0 : z->blueMask;
  out->luminance = eight ? 0 : z->luminanceMask;
  return 0;
}

extern "C" int32_t ZelkorGetSurfaceTypes(_Zelkor* ctx, ZelkorSurfaceTypes* out) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (!out) return Fail(z, ZELKOR_ERR_NULL_ARGUMENT);
  if (!z->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  *out = z->types;
  return 0;
}

// Null in a window, where no 3D device is made, and full screen when no 3D device was chosen. No
// reference is added for the caller, so the pointer lasts only as long as the surface.
extern "C" IDirect3DDevice3* ZelkorGetD3DDevice(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  return z ? z->surface->device : nullptr;
}
