// Display contexts: creation, modes, switching and the window hook.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <cstdarg>
#include <cstdio>

#include "port/brevik/brevik.h"
#include "zelkor/zelkor_internal.h"

extern "C" {
// Keeps the life of a display context: it is created on a window, switched between no mode,
// windowed and full screen, and destroyed, while a window hook feeds it messages. Calls given a
// null context mostly fall back to a shared default, the first one created while none is set.
// Drivers are listed separately, and creation copies the chosen entry. A mode switch saves picture
// and palette, tears down the surfaces, changes the window and the screen mode, builds new
// surfaces and puts the picture back. Failures leave a code in lastError, and failed DirectDraw
// calls often their result in lastResult.
const ZelkorPixelFormat ZelkorPixelFormatDefault = {0, 0, 0, 0, 0, 0};
// The masks run alpha, red, green, blue, luminance. Here red takes the top five bits (0xF800),
// green the middle six (0x07E0) and blue the low five (0x001F).
const ZelkorPixelFormat ZelkorRGB565 = {0, 0xF800, 0x07E0, 0x001F, 0, 0};
const ZelkorPixelFormat ZelkorRGB555 = {0, 0x7C00, 0x03E0, 0x001F, 0, 0};
const ZelkorPixelFormat ZelkorARGB1555 = {0x8000, 0x7C00, 0x03E0, 0x001F, 0, 0};
const ZelkorPixelFormat ZelkorARGB4444 = {0xF000, 0x0F00, 0x00F0, 0x000F, 0, 0};
const ZelkorPixelFormat ZelkorRGB888 = {0, 0xFF0000, 0xFF00, 0xFF, 0, 0};
const ZelkorPixelFormat ZelkorARGB8888 = {0xFF000000, 0xFF0000, 0xFF00, 0xFF, 0, 0};
}

namespace zelkor {
namespace {

_Zelkor* g_default = nullptr;
// Holds the address of every context between the end of ZelkorCreate and ZelkorDestroy, so that a
// late window message can be matched against it.
std::set<const _Zelkor*> g_live;
uint32_t g_settle_ms = 1000;

}  // namespace

// Only null is replaced by the default; a non-null pointer is passed through without a check that
// it is still live. The result is null when there is no default.
_Zelkor* Resolve(_Zelkor* z) { return z ? z : g_default; }
// Compares the address only and never reads through it, so it can be asked about a context that
// has already been freed.
bool IsLive(const _Zelkor* z) { return z && g_live.count(z) != 0; }

// Hands the code back so that a caller can record and return it in one statement. lastResult is
// separate and has to be set by the caller.
int32_t Fail(_Zelkor* z, int32_t code) {
  if (z) z->lastError = code;
  return code;
}

// Resolves the context and also demands a surface. A context without one gets
// ZELKOR_ERR_NO_SURFACES recorded, so even a plain size query can change lastError.
_Zelkor* WithSurface(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return nullptr;
  if (!z->surface) {
    Fail(z, ZELKOR_ERR_NO_SURFACES);
    return nullptr;
  }
  return z;
}

void Log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // The limit of 1022 bytes leaves at most 1021 characters and the terminator, so the newline
  // added below always fits; longer messages are cut.
  std::vsnprintf(text, sizeof text - 2, format, args);
  va_end(args);
  std::strcat(text, "\n");
  OutputDebugStringA(text);
}

// One value for the whole process, in milliseconds, not one per context.
void SetModeSettleTime(uint32_t ms) { g_settle_ms = ms; }
uint32_t ModeSettleTime() { return g_settle_ms; }

}  // namespace zelkor

extern "C" int32_t ZelkorModeChangesTheScreen(_Zelkor* ctx) {
  _Zelkor* z = zelkor::Resolve(ctx);
  return z && z->ddraw && ddraw::ModeChangesTheScreen(z->ddraw) ? 1 : 0;
}

namespace zelkor {

// Tries the exact size first, then one substitute from the device's list. On success fullWidth and
// fullHeight hold the mode really set, which may be larger than the picture; on failure both are 0
// and displayMode is left alone. The cooperative level must already be exclusive, as
// ZelkorSetDisplayMode arranges.
int32_t SetFullScreenMode(_Zelkor* z, int32_t width, int32_t height, int32_t bytes) {
  if (!z->ddraw) return Fail(z, ZELKOR_ERR_NO_DDRAW);
  HRESULT hr = z->ddraw->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bytes * 8), 0, 0);
  int32_t mw = width, mh = height;
  if (FAILED(hr)) {
    // The narrowest 4:3 mode of this depth that covers the picture.
    ZelkorResolution* list = ZelkorGetResolutions(z, 0, 0, bytes, 0, 0, 0, 0, 0);
    int32_t best_w = 0, best_h = 0;
    // The list ends at the desktop entry, whose kind is 2, so the loop stops there.
    for (ZelkorResolution* r = list; r && r->kind == 1; ++r) {
      // The 4:3 test is height = width - width / 4: 640 gives 480 and 1024 gives 768, while
      // 1280x1024 fails because 960 is wanted. A 640x400 picture would thus get 640x480 if the
      // device lists it.
      if (r->width >= width && r->height >= height && r->height == r->width - r->width / 4 &&
          (best_w == 0 || r->width < best_w)) {
        best_w = r->width;
        best_h = r->height;
      }
    }
    if (best_w) hr = z->ddraw->SetDisplayMode(DWORD(best_w), DWORD(best_h), DWORD(bytes * 8), 0, 0);
    // Without a candidate, hr still holds the failure of the first attempt, and that is what gets
    // recorded.
    if (!best_w || FAILED(hr)) {
      z->lastResult = hr;
      z->ddraw->RestoreDisplayMode();
      z->fullWidth = z->fullHeight = 0;
      Log("Zelkor: no full-screen mode for %dx%d at %d bytes per pixel", width, height, bytes);
      return Fail(z, ZELKOR_ERR_NO_MODE);
    }
    mw = best_w;
    mh = best_h;
  }
  z->fullWidth = mw;
  z->fullHeight = mh;
  z->displayMode = ZELKOR_MODE_FULLSCREEN;
  return 0;
}

// Called once for each offered format, with kept carrying the best so far. A 16-bit format wins
// and is never replaced; until one comes, the deeper format wins. Offers of 24, 32, 16 and 24 bits
// leave 24, 32, 16 and 16 in turn.
void ChooseZBufferFormat(DDPIXELFORMAT* kept, bool* have, const DDPIXELFORMAT& offered) {
  if (!*have) {
    *kept = offered;
    *have = true;
    return;
  }
  if (kept->dwRGBBitCount != 16 &&
      (offered.dwRGBBitCount == 16 || offered.dwRGBBitCount > kept->dwRGBBitCount))
    *kept = offered;
}

}  // namespace zelkor

using namespace zelkor;

// --- Enumeration -------------------------------------------------------------

namespace {

// Carries the list head through DirectDraw's callback. The head is also the first device's entry,
// and its flags tell the callback which pass is running.
struct EnumState {
  ZelkorDevice* head;
};

// The IDirectDraw4 interface of a new DirectDraw object for the device (null:
// the primary display driver). 0, or ZELKOR_ERR_CREATE when the object cannot
// be made, or ZELKOR_ERR_NO_DDRAW4 when it lacks the interface; *hr is the
// failing call's result.
int32_t open_ddraw4(const GUID* guid, IDirectDraw4** out, HRESULT* hr) {
  *out = nullptr;
  IDirectDraw* first = nullptr;
  *hr = DirectDrawCreate(guid, &first, nullptr);
  if (FAILED(*hr) || !first) return ZELKOR_ERR_CREATE;
  *hr = first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(out));
  // The queried interface holds a reference of its own, so the first one is released whether or
  // not the query succeeded.
  first->Release();
  if (FAILED(*hr)) {
    *out = nullptr;
    return ZELKOR_ERR_NO_DDRAW4;
  }
  return 0;
}

// The product is formed in 64 bits and capped at 0xFFFFFFFF, so a huge surface cannot wrap round
// to a small size.
uint32_t surface_bytes(const DDSURFACEDESC2& d) {
  uint64_t size = (d.dwFlags & DDSD_PITCH) && d.lPitch > 0 ? uint64_t(d.dwHeight) * uint64_t(d.lPitch)
                                                          : uint64_t(d.dwHeight) * uint64_t(d.dwWidth);
  if ((d.dwFlags & DDSD_BACKBUFFERCOUNT) && d.dwBackBufferCount) size *= d.dwBackBufferCount;
  return uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

// The enumeration hands over a reference with each surface, so it is released even when the
// surface is not in local video memory and adds nothing.
HRESULT sum_local_surfaces(IDirectDrawSurface4* s, DDSURFACEDESC2* d, void* ctx) {
  if (d->ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM) *static_cast<uint64_t*>(ctx) += surface_bytes(*d);
  s->Release();
  return DDENUMRET_OK;
}

HRESULT count_mode(DDSURFACEDESC2*, void* ctx) {
  ++*static_cast<int32_t*>(ctx);
  return DDENUMRET_OK;
}

// An output array with its limit; filled is both the next index and, afterwards, the number of
// valid entries.
struct ModeFill {
  ZelkorResolution* out;
  int32_t capacity, filled;
};

HRESULT fill_mode(DDSURFACEDESC2* d, void* ctx) {
  auto* f = static_cast<ModeFill*>(ctx);
  // The modes are counted and filled in two separate enumerations, and the second may report more
  // than the first; the surplus is dropped here.
  if (f->filled >= f->capacity) return DDENUMRET_CANCEL;
  ZelkorResolution& r = f->out[f->filled++];
  r.kind = 1;
  r.width = int32_t(d->dwWidth);
  r.height = int32_t(d->dwHeight);
  // Rounds up to whole bytes: 15 and 16 bits both give 2, 24 gives 3 and 32 gives 4.
  r.bytesPerPixel = int32_t(d->ddpfPixelFormat.dwRGBBitCount + 7) / 8;
  r.format.red = d->ddpfPixelFormat.dwRBitMask;
  r.format.green = d->ddpfPixelFormat.dwGBitMask;
  r.format.blue = d->ddpfPixelFormat.dwBBitMask;
  return DDENUMRET_OK;
}

// Puts each 3D device at the front of the entry's list, so the list runs in reverse order of
// enumeration. Running out of memory ends the enumeration but keeps the devices already added.
HRESULT add_3d_device(GUID* guid, char* description, char* name, D3DDEVICEDESC* hw, D3DDEVICEDESC* sw, void* ctx) {
  auto* dev = static_cast<ZelkorDevice*>(ctx);
  auto* d = static_cast<Zelkor3DDevice*>(BrevikMemAlloc(sizeof(Zelkor3DDevice)));
  if (!d) return DDENUMRET_CANCEL;
  if (guid) d->guid = *guid;
  // Copying one byte less than the array leaves the last byte untouched, so the text is terminated
  // only because the block starts out zeroed.
  if (description) std::strncpy(d->description, description, sizeof d->description - 1);
  if (name) std::strncpy(d->name, name, sizeof d->name - 1);
  // A description with non-zero flags counts as present. Hardware is preferred, and only then is
  // the hardware flag set.
  if (hw && hw->dwFlags) {
    d->flags |= ZELKOR_3D_HARDWARE;
    d->desc = *hw;
  } else if (sw && sw->dwFlags) {
    d->desc = *sw;
  }
  d->next = dev->devices3D;
  dev->devices3D = d;
  return DDENUMRET_OK;
}

struct ZChoice {
  DDPIXELFORMAT kept{};
  bool have = false;
};

HRESULT offer_zformat(DDPIXELFORMAT* pf, void* ctx) {
  auto* c = static_cast<ZChoice*>(ctx);
  ChooseZBufferFormat(&c->kept, &c->have, *pf);
  return DDENUMRET_OK;
}

// Fills the blank entry at the end of the list and hangs a new blank one behind it, so the list
// always closes with an unused entry: two devices give three nodes. Returning 1 goes on to the
// next device, 0 stops.
BOOL enum_device(GUID* guid, char* description, char* name, void* ctx, uint32_t) {
  auto* st = static_cast<EnumState*>(ctx);
  ZelkorDevice* head = st->head;
  bool second = (head->flags & ZELKOR_DEVICE_SECOND_PASS) != 0;
  // The second pass can report the primary display again; it was listed in the first pass and is
  // recognised here by its description.
  if (second && description && std::strstr(description, "Primary")) return 1;
  ZelkorDevice* last = head;
  while (last->next) last = last->next;
  // Allocated before the current entry is touched, so a failure leaves the list still ending in a
  // blank entry.
  auto* blank = static_cast<ZelkorDevice*>(BrevikMemAlloc(sizeof(ZelkorDevice)));
  if (!blank) return 0;
  if (guid) last->guid = *guid;
  if (description) std::strncpy(last->description, description, sizeof last->description - 1);
  if (name) std::strncpy(last->driverName, name, sizeof last->driverName - 1);
  last->next = blank;

  IDirectDraw4* dd = nullptr;
  HRESULT hr = DD_OK;
  // A driver that cannot be opened stays in the list with its names but without capabilities,
  // modes or 3D devices.
  if (open_ddraw4(guid, &dd, &hr) != 0 || !dd) return 1;
  if (second) last->flags |= ZELKOR_DEVICE_NON_DISPLAY;
  // DirectDraw reads dwSize to learn which version of the structure it may fill, so both must be
  // set before GetCaps.
  last->hardwareCaps.dwSize = sizeof(DDCAPS);
  last->emulationCaps.dwSize = sizeof(DDCAPS);
  dd->GetCaps(&last->hardwareCaps, &last->emulationCaps);

  DDSCAPS2 primary_caps{DDSCAPS_PRIMARYSURFACE, 0, 0, 0};
  DWORD total = 0, free_mem = 0;
  dd->GetAvailableVidMem(&primary_caps, &total, &free_mem);
  uint64_t vid = total;
  // On a device shared with GDI the visible screen takes memory too, so the current mode's bytes
  // are added to the reported total.
  if (last->hardwareCaps.dwCaps & DDCAPS_GDI) {
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    if (SUCCEEDED(dd->GetDisplayMode(&mode))) vid += surface_bytes(mode);
  }
  dd->EnumSurfaces(DDENUMSURFACES_ALL | DDENUMSURFACES_DOESEXIST, nullptr, &vid, sum_local_surfaces);
  // Rounds to the nearest whole megabyte: 8,000,000 bytes become 8,388,608. The cap is the largest
  // whole megabyte that fits in 32 bits.
  last->videoMemory = uint32_t(std::min<uint64_t>((vid + 0x80000) & ~uint64_t(0xFFFFF), 0xFFF00000u));

  int32_t count = 0;
  dd->EnumDisplayModes(0, nullptr, &count, count_mode);
  if (count > 0) {
    last->modes = static_cast<ZelkorResolution*>(BrevikMemAlloc(sizeof(ZelkorResolution) * size_t(count)));
    if (last->modes) {
      ModeFill f{last->modes, count, 0};
      dd->EnumDisplayModes(0, nullptr, &f, fill_mode);
      last->modeCount = f.filled;
    }
  }

  IDirect3D3* d3d = nullptr;
  if (SUCCEEDED(dd->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d))) && d3d) {
    d3d->EnumDevices(add_3d_device, last);
    // Each 3D device keeps its own depth format, while a single device offering one is enough to
    // mark the whole entry as able to hold a depth buffer.
    for (Zelkor3DDevice* d = last->devices3D; d; d = d->next) {
      ZChoice c;
      d3d->EnumZBufferFormats(d->guid, offer_zformat, &c);
      if (c.have) {
        d->zbufferFormat = c.kept;
        last->surfaceCaps |= DDSCAPS_ZBUFFER;
      }
    }
    d3d->Release();
  }
  dd->Release();
  return 1;
}

}  // namespace

// Runs two passes over one list: display devices first, then those without a display. The flag set
// on the head in between is how the callback knows the second pass. The caller owns the list; null
// means that not even the head could be allocated.
extern "C" ZelkorDevice* ZelkorEnumerate(void) {
  auto* head = static_cast<ZelkorDevice*>(BrevikMemAlloc(sizeof(ZelkorDevice)));
  if (!head) return nullptr;
  EnumState st{head};
  DirectDrawEnumerateExA(enum_device, &st, DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES);
  head->flags |= ZELKOR_DEVICE_SECOND_PASS;
  DirectDrawEnumerateExA(enum_device, &st, DDENUM_NONDISPLAYDEVICES);
  return head;
}

// Returns the modes that match the filters, where 0 matches anything, followed by a closing entry
// of kind 2 that describes the desktop. The array belongs to the context and is reused or replaced
// by the next call, including the one inside SetFullScreenMode, so callers must not free or keep
// it.
extern "C" ZelkorResolution* ZelkorGetResolutions(_Zelkor* ctx, int32_t width, int32_t height, int32_t bytes,
                                                  uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue,
                                                  uint32_t luminance) {
  (void)alpha;
  (void)luminance;
  _Zelkor* z = Resolve(ctx);
  if (!z) return nullptr;
  // The modes are counted again on every call: the device's list may have
  // changed since the array was made (a display change).
  int32_t count = 0;
  if (z->ddraw) z->ddraw->EnumDisplayModes(0, nullptr, &count, count_mode);
  // One place more than the count is needed for the closing entry. The old array is freed only
  // once the new one exists.
  if (!z->modes || z->modeCapacity < count + 1) {
    auto* fresh = static_cast<ZelkorResolution*>(BrevikMemAlloc(sizeof(ZelkorResolution) * size_t(count + 1)));
    if (!fresh) return nullptr;
    BrevikMemFree(z->modes);
    z->modes = fresh;
    z->modeCapacity = count + 1;
  }
  // Filled into a separate list first, so that the matches can be packed at the front of the
  // context's array.
  std::vector<ZelkorResolution> all(static_cast<size_t>(count));
  ModeFill f{all.data(), count, 0};
  if (z->ddraw && count > 0) z->ddraw->EnumDisplayModes(0, nullptr, &f, fill_mode);
  int32_t n = 0;
  for (int32_t i = 0; i < f.filled; ++i) {
    const ZelkorResolution& r = all[size_t(i)];
    if (width && r.width != width) continue;
    if (height && r.height != height) continue;
    if (bytes && r.bytesPerPixel != bytes) continue;
    // A non-zero red mask switches on the comparison of all three masks; with red 0, green and
    // blue are ignored.
    if (red && (r.format.red != red || r.format.green != green || r.format.blue != blue)) continue;
    z->modes[n++] = r;
  }
  x11::Desktop d = x11::GetDesktop(z->window);
  ZelkorResolution& close = z->modes[n];
  close = ZelkorResolution{};
  close.kind = 2;
  close.width = d.width;
  close.height = d.height;
  close.bytesPerPixel = d.bits_per_pixel;
  close.format.red = d.red_mask;
  close.format.green = d.green_mask;
  close.format.blue = d.blue_mask;
  return z->modes;
}

// --- Contexts ------------------------------------------------------------------

namespace {

// The desktop's mode again, and the window back to normal cooperation.
void leave_full_screen(_Zelkor* z) {
  // Needs a DirectDraw object, which both callers check first. The surfaces are destroyed before
  // this is called.
  z->ddraw->RestoreDisplayMode();
  z->ddraw->SetCooperativeLevel(z->window, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES);
}

// Copies rows of row_bytes bytes between two pitches.
void copy_rows(uint8_t* to, ptrdiff_t to_pitch, const uint8_t* from, ptrdiff_t from_pitch, size_t row_bytes,
               int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) std::memcpy(to + y * to_pitch, from + y * from_pitch, row_bytes);
}

}  // namespace

// Returns null only when memory or the window registration fails. If DirectDraw cannot be opened,
// the context is still returned, with ddraw null and the reason in lastError, so callers must look
// there too.
extern "C" _Zelkor* ZelkorCreate(HWND window, const ZelkorDevice* device) {
  auto* z = static_cast<_Zelkor*>(BrevikMemAlloc(sizeof(_Zelkor)));
  if (!z) return nullptr;
  // The hook may be called from here on, but it ignores this context until it is entered in g_live
  // at the end.
  if (BrevikRegister(window, z, ZelkorWindowHook) != 0) {
    BrevikMemFree(z);
    return nullptr;
  }
  if (device) {
    z->device = *device;
    // The caller frees its list: keep no pointers into it.
    z->device.modes = nullptr;
    z->device.modeCount = 0;
    z->device.devices3D = nullptr;
    z->device.next = nullptr;
  }
  z->window = window;
  RECT client{};
  x11::GetClientRect(window, &client);
  z->width = client.right - client.left;
  z->height = client.bottom - client.top;
  x11::Desktop desk = x11::GetDesktop(window);
  z->bytesPerPixel = desk.bits_per_pixel / 8;
  z->types = ZelkorSurfaceTypes{3, 0, 0, 0};
  z->displayMode = ZELKOR_MODE_WINDOWED;
  // The window's style and place are noted now so that a later return from full screen can restore
  // them.
  z->style = x11::GetStyle(window);
  z->exStyle = x11::GetExStyle(window);
  x11::GetWindowRect(window, &z->windowRect);

  static const GUID zero{};
  // An entry enumerated without a GUID is turned back into a null pointer, which selects the
  // primary display driver.
  const GUID* guid = (device && !(device->guid == zero)) ? &device->guid : nullptr;
  HRESULT hr = DD_OK;
  if (int32_t rc = open_ddraw4(guid, &z->ddraw, &hr); rc != 0) {
    z->lastResult = hr;
    z->lastError = rc;
    if (rc == ZELKOR_ERR_CREATE) Log("Zelkor: DirectDrawCreate failed (0x%08X)", unsigned(hr));
  }
  z->modeChangeAllowed = 1;
  z->active = 0;
  // The value 3 means that the hook is registered; ZelkorSuspend and WM_DESTROY overwrite it when
  // they unregister.
  z->hookState = 3;
  g_live.insert(z);
  if (!g_default) g_default = z;
  return z;
}

// Takes things down in reverse order of dependence: hook, surfaces, Direct3D, then DirectDraw. If
// this was the default context, none takes its place until another is created.
extern "C" int32_t ZelkorDestroy(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (g_default == z) g_default = nullptr;
  if (z->hookState == 3) BrevikUnregister(z->window, z);
  if (z->surface) DestroySurfaces(z);
  if (z->d3d) z->d3d->Release();
  if (z->ddraw) {
    if (z->displayMode == ZELKOR_MODE_FULLSCREEN) leave_full_screen(z);
    z->ddraw->Release();
  }
  // The window's own palette is selected again; ours goes away with it.
  z->savedPalette = 0;
  z->ownPalette = 0;
  BrevikMemFree(z->modes);
  // Leaves the live set before the memory goes, so a late message with this address is turned away
  // by the hook.
  g_live.erase(z);
  BrevikMemFree(z);
  return 0;
}

extern "C" int32_t ZelkorGetDisplayMode(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  return z ? z->displayMode : 0;
}

// Saves the picture, leaves the old mode, enters the new one and builds surfaces of the same size
// and depth. Asking for the current mode does nothing and returns 0. All surfaces are replaced, so
// pointers from an earlier lock do not survive the call.
extern "C" int32_t ZelkorSetDisplayMode(_Zelkor* ctx, int32_t mode) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (mode == z->displayMode) return 0;
  // An unknown mode is refused before anything is torn down.
  if (mode != ZELKOR_MODE_NONE && mode != ZELKOR_MODE_FULLSCREEN && mode != ZELKOR_MODE_WINDOWED)
    return Fail(z, ZELKOR_ERR_BAD_DISPLAY_MODE);

  // Keep the picture (and the palette) across the switch.
  std::vector<uint8_t> picture;
  PALETTEENTRY saved[256]{};
  bool have_picture = false, have_palette = false;
  int32_t w = z->width, h = z->height, bpp = z->bytesPerPixel;
  if (z->displayMode != ZELKOR_MODE_NONE && z->surface) {
    ZelkorSurface* s = z->surface;
    size_t row = size_t(w) * size_t(bpp);
    // Stores the rows without padding, so the picture no longer depends on the pitch of a surface
    // about to be destroyed.
    auto take = [&](const uint8_t* pixels, int32_t pitch) {
      picture.resize(row * size_t(h));
      copy_rows(picture.data(), ptrdiff_t(row), pixels, pitch, row, h);
      have_picture = true;
    };
    if (z->displayMode == ZELKOR_MODE_FULLSCREEN && s->backBuffer && s->target == s->backBuffer) {
      // A flip chain's back buffer holds an older frame: keep what is shown.
      if (s->locked) ZelkorSurfaceUnlock(z);
      // The screen mode can be larger than the picture, so the picture's rectangle is first mapped
      // to where it lies on the primary surface.
      RECT r = OnTarget(z, RECT{0, 0, w, h});
      DDSURFACEDESC2 d{};
      d.dwSize = sizeof d;
      if (SUCCEEDED(Retry(z, [&] { return s->primary->Lock(&r, &d, DDLOCK_WAIT, 0); }))) {
        take(static_cast<const uint8_t*>(d.lpSurface), d.lPitch);
        s->primary->Unlock(nullptr);
      }
    } else if (auto* pixels = static_cast<uint8_t*>(ZelkorSurfaceLock(z))) {
      take(pixels, s->pitch);
      ZelkorSurfaceUnlock(z);
    }
    if (z->palette) {
      // Both palette calls come before any teardown, so an error here returns with the display
      // mode unchanged.
      if (int32_t rc = ZelkorPaletteGetEntries(z, 0, 256, reinterpret_cast<uint8_t*>(saved)); rc != 0) return rc;
      if (int32_t rc = ZelkorPaletteSetEntries(z, 0, 256, nullptr); rc != 0) return rc;
      have_palette = true;
    }
  }

  // Leave the current mode.
  if (z->displayMode == ZELKOR_MODE_FULLSCREEN) {
    if (z->surface) DestroySurfaces(z);
    if (z->ddraw) leave_full_screen(z);
  } else if (z->displayMode == ZELKOR_MODE_WINDOWED) {
    // Read while still windowed, because full screen replaces both styles and the window's place.
    z->style = x11::GetStyle(z->window);
    z->exStyle = x11::GetExStyle(z->window);
    x11::GetWindowRect(z->window, &z->windowRect);
    if (z->surface) DestroySurfaces(z);
  }
  // From here the old mode is gone. An error while entering full screen returns with the mode
  // still at none, and the caller has to choose a mode again, as the window hook does.
  z->displayMode = ZELKOR_MODE_NONE;

  // Enter the new one.
  if (mode == ZELKOR_MODE_NONE) return 0;
  if (mode == ZELKOR_MODE_WINDOWED) {
    x11::SetStyle(z->window, z->style | WS_VISIBLE_STYLE);
    x11::SetExStyle(z->window, z->exStyle);
    x11::SetWindowPos(z->window, z->windowRect.left, z->windowRect.top, z->windowRect.right - z->windowRect.left,
                      z->windowRect.bottom - z->windowRect.top, true);
    z->displayMode = ZELKOR_MODE_WINDOWED;
  } else {
    if (!z->ddraw) return Fail(z, ZELKOR_ERR_NO_DDRAW);
    // Goes back to the full-screen size used last time, if there was one, and otherwise asks for
    // the picture's own size.
    int32_t fw = z->fullWidth ? z->fullWidth : w, fh = z->fullHeight ? z->fullHeight : h;
    x11::SetExStyle(z->window, WS_EX_TOPMOST_STYLE);
    x11::SetStyle(z->window, WS_POPUP_STYLE | WS_VISIBLE_STYLE);
    // Exclusive access has to be granted before the display mode is changed.
    HRESULT hr = z->ddraw->SetCooperativeLevel(z->window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT);
    if (FAILED(hr)) {
      z->lastResult = hr;
      return Fail(z, ZELKOR_ERR_EXCLUSIVE);
    }
    if (int32_t rc = SetFullScreenMode(z, fw, fh, bpp); rc != 0) return rc;
  }

  ZelkorPixelFormat pf{z->alphaMask, z->redMask, z->greenMask, z->blueMask, z->luminanceMask, 0};
  ZelkorSurfaceTypes types = z->types;
  if (int32_t rc = ZelkorSurfaceCreate(z, w, h, bpp, &pf, &types); rc != 0) return rc;

  // The colours go in before the picture is shown, so that it does not appear with the wrong ones.
  if (have_palette) ZelkorPaletteSetEntries(z, 0, 256, reinterpret_cast<const uint8_t*>(saved));
  auto put_picture = [&] {
    if (auto* pixels = static_cast<uint8_t*>(ZelkorSurfaceLock(z))) {
      size_t row = size_t(w) * size_t(bpp);
      copy_rows(pixels, z->surface->pitch, picture.data(), ptrdiff_t(row), row, h);
      ZelkorSurfaceUnlock(z);
    }
  };
  if (have_picture) put_picture();
  int32_t rc = ZelkorSurfaceDisplay(z);
  // After a flip the render target holds an older buffer: give it the
  // picture too, so that drawing goes on from what is shown.
  if (rc == 0 && have_picture && z->surface && z->surface->backBuffer &&
      z->surface->target == z->surface->backBuffer)
    put_picture();
  return rc;
}

// Unregisters the hook and stores the display mode in hookState, whose only tested property is
// being 3 or not. A second call finds another value and does nothing.
extern "C" int32_t ZelkorSuspend(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (z->hookState == 3) {
    z->hookState = z->displayMode;
    BrevikUnregister(z->window, z);
  }
  return 0;
}

// Registers the hook again only if it was taken off, so repeated calls do not register it twice.
extern "C" int32_t ZelkorResume(_Zelkor* ctx) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (z->hookState != 3) {
    z->hookState = 3;
    BrevikRegister(z->window, z, ZelkorWindowHook);
  }
  return 0;
}

// Returns the earlier setting so that a caller can restore it. It governs only Alt+Enter in the
// window hook; ZelkorSetDisplayMode does not look at it. Without a context the answer is 0, the
// same as for a forbidden change.
extern "C" int32_t ZelkorAllowModeChange(_Zelkor* ctx, int32_t flag) {
  _Zelkor* z = Resolve(ctx);
  if (!z) return 0;
  int32_t old = z->modeChangeAllowed;
  z->modeChangeAllowed = flag;
  return old;
}

// Unlike most calls here, null is an error and does not mean the default context. The entry is
// copied and its link cut, since the list belongs to the caller; a null device clears the choice.
extern "C" int32_t ZelkorSet3DDevice(_Zelkor* z, const Zelkor3DDevice* device) {
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  if (device) {
    z->device3D = *device;
    z->device3D.next = nullptr;
  } else {
    z->device3D = Zelkor3DDevice{};
  }
  return 0;
}

// The context's error text is always empty; a caller's buffer receives that
// empty text rather than being left as it was.
extern "C" int32_t ZelkorGetLastError(_Zelkor* ctx, char* text) {
  if (text) text[0] = '\0';
  _Zelkor* z = Resolve(ctx);
  if (!z) return ZELKOR_ERR_NO_CONTEXT;
  // Reading the code does not clear it, so it may stem from an earlier call than the last one.
  return z->lastError;
}

// Answers 0 until a surface exists, even though ZelkorCreate has already noted the window's client
// width.
extern "C" int32_t ZelkorGetWidth(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  return z ? z->width : 0;
}

// Without any context the height and depth answer 0 like the width: an error
// code must not be mistaken for a dimension.
extern "C" int32_t ZelkorGetHeight(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  return z ? z->height : 0;
}

extern "C" int32_t ZelkorGetBytesPerPixel(_Zelkor* ctx) {
  _Zelkor* z = WithSurface(ctx);
  return z ? z->bytesPerPixel : 0;
}

// Returns 1 for every message, handled or not. The context arrives as a bare pointer, so it is
// checked against the live set before anything is read from it.
extern "C" int32_t ZelkorWindowHook(HWND window, UINT message, WPARAM wparam, LPARAM lparam, void* context) {
  auto* z = static_cast<_Zelkor*>(context);
  if (!IsLive(z)) return 1;
  switch (message) {
    case WM_DESTROY:
      // Unregistered here and marked in hookState, so that a later ZelkorDestroy does not
      // unregister a second time.
      BrevikUnregister(window, z);
      z->hookState = z->displayMode;
      if (z->surface) DestroySurfaces(z);
      break;
    case WM_ACTIVATEAPP: {
      int32_t now = wparam ? 1 : 0;
      // Repeated notices of the same state are dropped, so the screen mode is set once for each
      // real activation.
      if (now == z->active) break;
      z->active = now;
      if (now && z->displayMode == ZELKOR_MODE_FULLSCREEN && z->ddraw) {
        // Uses the size of the mode really set, which can be larger than the picture.
        HRESULT hr = z->ddraw->SetDisplayMode(DWORD(z->fullWidth), DWORD(z->fullHeight),
                                              DWORD(z->bytesPerPixel * 8), 0, 0);
        if (FAILED(hr)) {
          z->lastResult = hr;
          Fail(z, ZELKOR_ERR_DC);
        }
        if (z->palette) SendColours(z);
      }
      break;
    }
    case WM_WINDOWPOSCHANGED:
      // Keeps the place up to date only while windowed, so that full screen does not overwrite the
      // position to return to.
      if (z->displayMode == ZELKOR_MODE_WINDOWED) x11::GetWindowRect(z->window, &z->windowRect);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wparam == VK_RETURN && (uint32_t(lparam) & KEY_ALT_DOWN_BIT) && z->modeChangeAllowed &&
          (z->displayMode == ZELKOR_MODE_FULLSCREEN || z->displayMode == ZELKOR_MODE_WINDOWED)) {
        int32_t before = z->displayMode;
        int32_t next = before == ZELKOR_MODE_FULLSCREEN ? ZELKOR_MODE_WINDOWED : ZELKOR_MODE_FULLSCREEN;
        // If the switch fails part way, the former mode is entered again; if it failed before
        // anything changed, this second call returns at once.
        if (ZelkorSetDisplayMode(z, next) != 0) ZelkorSetDisplayMode(z, before);
      }
      break;
    case WM_PALETTECHANGED:
      // The message names the window that caused the change; reacting to our own would answer our
      // own palette change.
      if (HWND(wparam) == z->window) break;  // our own realization
      [[fallthrough]];
    case WM_DISPLAYCHANGE:
      if (z->displayMode == ZELKOR_MODE_WINDOWED) {
        if (z->palette)
          ZelkorPaletteSetEntries(z, 0, 0, nullptr);
        else if (!z->ownPalette)
          z->ownPalette = kHalftonePalette;
      }
      break;
    default:
      break;
  }
  return 1;
}
