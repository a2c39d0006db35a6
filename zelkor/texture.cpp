// Direct3D textures: managed texture surfaces in a Zelkor pixel format.
#include "port/brevik/brevik.h"
#include "zelkor/zelkor_internal.h"

using namespace zelkor;

namespace {

// A texture restores only its own surface when it was lost.
auto restorer(ZelkorTexture* t) {
  // The pointer is captured by value and its surface is read at each call. A failed Restore yields
  // false, which makes RetryRestoring stop and hand back DDERR_SURFACELOST.
  return [t] { return SUCCEEDED(t->surface->Restore()); };
}

}  // namespace

extern "C" void ZelkorToDDPixelFormat(const ZelkorPixelFormat* f, int32_t bytes, DDSURFACEDESC2* desc) {
  if (!desc) return;
  ZelkorPixelFormat z = f ? *f : ZelkorPixelFormatDefault;
  DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
  pf = DDPIXELFORMAT{};
  // Or-ed in, so flags the caller set earlier survive; ZelkorTextureCreate assigns its own before
  // calling here.
  desc->dwFlags |= DDSD_PIXELFORMAT;
  pf.dwSize = sizeof(DDPIXELFORMAT);
  pf.dwRGBBitCount = DWORD(bytes * 8);
  bool rgb = z.red || z.green || z.blue;
  if (rgb && !z.luminance) {
    // One-byte colour pixels are palette indices, so the masks only select this branch and are not
    // copied.
    if (bytes == 1) {
      pf.dwFlags = DDPF_PALETTEINDEXED8;
      return;
    }
    pf.dwFlags = DDPF_RGB;
    pf.dwRBitMask = z.red;
    pf.dwGBitMask = z.green;
    pf.dwBBitMask = z.blue;
    if (z.alpha) {
      pf.dwFlags |= DDPF_ALPHAPIXELS;
      pf.dwRGBAlphaBitMask = z.alpha;
    }
  } else if (!rgb && z.alpha && !z.luminance) {
    pf.dwFlags = DDPF_ALPHA;
    pf.dwRGBAlphaBitMask = z.alpha;
  } else if (!rgb && z.luminance && !z.alpha) {
    pf.dwFlags = DDPF_LUMINANCE;
    // DDPIXELFORMAT keeps the luminance mask in the same storage as the red one.
    pf.dwRBitMask = z.luminance;
  } else if (!rgb && z.luminance && z.alpha) {
    pf.dwFlags = DDPF_LUMINANCE | DDPF_ALPHAPIXELS;
    pf.dwRBitMask = z.luminance;
    pf.dwRGBAlphaBitMask = z.alpha;
  }
}

extern "C" ZelkorTexture* ZelkorTextureCreate(_Zelkor* ctx, int32_t width, int32_t height, int32_t bytes,
                                              const ZelkorPixelFormat* format) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return nullptr;
  if (!z->ddraw) {
    Fail(z, ZELKOR_ERR_NO_DDRAW);
    return nullptr;
  }
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || bytes < 1 || bytes > 4) {
    Fail(z, ZELKOR_ERR_RANGE);
    return nullptr;
  }
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = DWORD(width);
  d.dwHeight = DWORD(height);
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  // Lets Direct3D move the texture between system and video memory as needed.
  d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  ZelkorToDDPixelFormat(format, bytes, &d);
  IDirectDrawSurface4* surface = nullptr;
  HRESULT hr = z->ddraw->CreateSurface(&d, &surface, nullptr);
  if (FAILED(hr) || !surface) {
    z->lastResult = hr;
    Fail(z, ZELKOR_ERR_SURFACE);
    return nullptr;
  }
  IDirect3DTexture2* texture = nullptr;
  // A successful query adds a reference of its own, so from here on both interfaces need a
  // Release.
  hr = surface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture));
  if (FAILED(hr) || !texture) {
    z->lastResult = hr;
    surface->Release();
    Fail(z, ZELKOR_ERR_SURFACE);
    return nullptr;
  }
  auto* t = static_cast<ZelkorTexture*>(BrevikMemAlloc(sizeof(ZelkorTexture)));
  if (!t) {
    texture->Release();
    surface->Release();
    return nullptr;
  }
  ZelkorPixelFormat f = format ? *format : ZelkorPixelFormatDefault;
  t->owner = z;
  t->width = width;
  t->height = height;
  t->bytesPerPixel = bytes;
  t->alphaMask = f.alpha;
  t->redMask = f.red;
  t->greenMask = f.green;
  t->blueMask = f.blue;
  t->luminanceMask = f.luminance;
  t->surface = surface;
  t->texture = texture;
  return t;
}

// The owner is never read, so a texture can still be freed after its context is gone.
extern "C" int32_t ZelkorTextureDestroy(ZelkorTexture* t) {
  if (!t) return ZELKOR_ERR_NULL_ARGUMENT;
  // The texture interface holds the surface too: both are let go.
  if (t->texture) t->texture->Release();
  if (t->surface) t->surface->Release();
  BrevikMemFree(t);
  return 0;
}

extern "C" void* ZelkorTextureLock(ZelkorTexture* t) {
  // The owner is a plain pointer that may outlive its context, so it is checked before anything is
  // read through it.
  if (!t || !IsLive(t->owner)) return nullptr;
  _Zelkor* z = t->owner;
  if (!z->ddraw) {
    Fail(z, ZELKOR_ERR_NO_DDRAW);
    return nullptr;
  }
  if (!t->surface) {
    Fail(z, ZELKOR_ERR_NO_SURFACES);
    return nullptr;
  }
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  // The null rectangle locks the whole surface. A lost surface is restored and the lock tried
  // again, within RetryRestoring's limit of 1000 calls.
  HRESULT hr = RetryRestoring(restorer(t), [&] { return t->surface->Lock(nullptr, &d, DDLOCK_WAIT, 0); });
  if (FAILED(hr)) {
    z->lastResult = hr;
    Fail(z, ZELKOR_ERR_SURFACE);
    return nullptr;
  }
  // Rows are this many bytes apart, which can exceed width times bytesPerPixel: a row of 100
  // two-byte pixels needs 200 bytes but may be padded.
  t->pitch = d.lPitch;
  t->pixels = d.lpSurface;
  return t->pixels;
}

extern "C" int32_t ZelkorTextureUnlock(ZelkorTexture* t) {
  if (!t) return ZELKOR_ERR_NULL_ARGUMENT;
  if (!IsLive(t->owner)) return ZELKOR_ERR_NO_CONTEXT;
  _Zelkor* z = t->owner;
  if (!z->ddraw) return Fail(z, ZELKOR_ERR_NO_DDRAW);
  if (!t->surface) return Fail(z, ZELKOR_ERR_NO_SURFACES);
  HRESULT hr = RetryRestoring(restorer(t), [&] { return t->surface->Unlock(nullptr); });
  // Cleared even when the unlock failed, so the texture no longer offers the old address; the
  // early returns above leave it untouched.
  t->pixels = nullptr;
  if (FAILED(hr)) {
    z->lastResult = hr;
    return Fail(z, ZELKOR_ERR_SURFACE);
  }
  return 0;
}
