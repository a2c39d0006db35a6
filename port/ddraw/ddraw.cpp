// The DirectDraw model's entry points and its DirectDraw object: display
// modes and the cooperative level, surface creation, the settings and the
// checks that tests use.
#include "port/ddraw/ddraw.h"

#include "port/ddraw/ddraw_internal.h"

extern "C" {
// Interfaces are matched by comparing whole GUIDs, so these values must stay distinct from one
// another.
const GUID IID_IDirectDraw = {0x7a1d0001, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectDraw4 = {0x7a1d0004, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 0, 4}};
const GUID IID_IDirectDrawSurface4 = {0x7a1d0104, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 1, 4}};
const GUID IID_IDirect3D3 = {0x7a1d0303, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 3, 3}};
const GUID IID_IDirect3DTexture2 = {0x7a1d0402, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 4, 2}};
const GUID IID_IDirect3DRGBDevice = {0x7a1d0501, 0x5e1a, 0x4d00, {0x9a, 0x01, 0, 0, 0, 0, 5, 1}};
}

namespace ddraw {
namespace detail {

// Recursive, so a thread that already holds it can enter another locking function.
std::recursive_mutex g_lock;  // one lock for the whole object model
Settings g_settings;
int g_still_drawing = 0;
// ResetSettings leaves this count alone, so a test should compare it before and after.
uint64_t g_primary_presents = 0;
// Starts at 1 because 0 is never a texture handle.
std::atomic<uint32_t> g_texture_handles{1};

// Settles size and format, then the kind of memory, then the length of the flip chain, and
// allocates only after these checks have passed. c keeps the flags the caller asked for, while
// caps is the completed set the surfaces receive.
HRESULT DirectDrawObj::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown*) {
  Hold h(g_lock);
  if (!desc || !out || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DDSCAPS2 caps = desc->ddsCaps;
  DWORD c = caps.dwCaps;
  int w, hgt;
  DDPIXELFORMAT pf;
  // A primary surface takes its size and format from the shown mode; any given in the description
  // are ignored.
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
      // A z-buffer cannot fall back on the display format, so it has to bring its own.
      return DDERR_INVALIDPARAMS;
    } else {
      pf = mode_format(shown().bytes_per_pixel);
    }
  }
  if (!(c & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY))) {
    // A caller that names no memory kind gets system memory when there is no hardware. The refusal
    // below therefore hits only those who asked for video memory explicitly.
    caps.dwCaps |= no_hardware ? DDSCAPS_SYSTEMMEMORY : (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  }
  // Without hardware only the primary (emulated) lives in "video memory".
  if ((caps.dwCaps & DDSCAPS_VIDEOMEMORY) && no_hardware && !(c & DDSCAPS_PRIMARYSURFACE)) return DDERR_OUTOFMEMORY;
  // Counts the buffers behind the front one, hence backs + 1 in the memory check. It stays 0 for
  // surfaces other than the primary, even with DDSCAPS_FLIP set.
  int backs = 0;
  if ((c & DDSCAPS_PRIMARYSURFACE) && (c & DDSCAPS_FLIP)) {
    if (!(c & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) || desc->dwBackBufferCount < 1)
      return DDERR_INVALIDPARAMS;
    if (desc->dwBackBufferCount + 1 > DWORD(max_flip_buffers)) return DDERR_OUTOFMEMORY;
    backs = int(desc->dwBackBufferCount);
  }
  // Room in video memory for the whole chain.
  if ((caps.dwCaps & DDSCAPS_VIDEOMEMORY) && !no_hardware) {
    // For 640 x 480 at 2 bytes with two back buffers, this is 1280 * 480 * 3 = 1843200 bytes if
    // line_pitch adds no padding. Checking the total first means a refusal leaves no half-built
    // chain.
    uint64_t need = uint64_t(line_pitch(w, pixel_bytes(pf))) * uint64_t(hgt) * uint64_t(backs + 1);
    if (need + used_video_memory() > video_memory) return DDERR_OUTOFMEMORY;
  }
  SurfaceObj* s = new (std::nothrow) SurfaceObj(this, caps, w, hgt, pf);
  if (!s) return DDERR_OUTOFMEMORY;
  if (backs) s->caps.dwCaps |= DDSCAPS_FRONTBUFFER;
  surfaces.push_back(s);
  for (int i = 0; i < backs; ++i) {
    DDSCAPS2 bc = caps;
    // Each back buffer starts from the shared flags, so it keeps DDSCAPS_FLIP and DDSCAPS_COMPLEX
    // but must not pass for the primary or the front. The first in the chain is then marked as the
    // back buffer.
    bc.dwCaps &= ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER);
    if (i == 0) bc.dwCaps |= DDSCAPS_BACKBUFFER;
    SurfaceObj* b = new (std::nothrow) SurfaceObj(this, bc, w, hgt, pf);
    if (!b) {
      // *out is still null here, so the caller never sees the partly built chain.
      s->Release();
      return DDERR_OUTOFMEMORY;
    }
    surfaces.push_back(b);
    s->chain.push_back(b);
  }
  *out = s;
  return DD_OK;
}

HRESULT DirectDrawObj::QueryInterface(const GUID& iid, void** out) {
  Hold h(g_lock);
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The object has two interface bases, each with its own IUnknown part. The cast picks the
  // matching one before the pointer becomes void*; storing this directly could hand out the wrong
  // method table. Each pointer handed out counts as one more reference.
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
    // Direct3D is a separate object made by NewDirect3D, so this branch does not raise refs
    // itself.
    IDirect3D3* d = NewDirect3D(this);
    if (!d) return DDERR_OUTOFMEMORY;
    *out = d;
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

// An unchecked downcast: the pointer must come from this object model.
DirectDrawObj* impl(IDirectDraw4* dd) { return static_cast<DirectDrawObj*>(dd); }

}  // namespace detail

using namespace detail;

Settings& GetSettings() { return g_settings; }

void ResetSettings() {
  Hold h(g_lock);
  // Assigns in place, so references obtained from GetSettings stay valid and see the defaults.
  g_settings = Settings{};
  g_still_drawing = 0;
}

// Lists the eight fixed sizes at 1 byte per pixel, then at 2, then at 4, adding the desktop size
// to each group if it is not among them. A 1024 x 768 desktop gives 24 modes, 1920 x 1080 gives
// 27, and a zero or negative size adds nothing.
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
  // A negative count is taken as 0.
  g_still_drawing = std::max(n, 0);
}

uint64_t PrimaryPresentCount() {
  Hold h(g_lock);
  return g_primary_presents;
}

bool ModeChangesTheScreen(IDirectDraw4* dd) {
  Hold h(g_lock);
  // The setting is shared by all objects; dd is only tested for null.
  return dd && g_settings.changes_screen_mode;
}

Mode CurrentMode(IDirectDraw4* dd) {
  Hold h(g_lock);
  return dd ? impl(dd)->current : Mode{0, 0, 0};
}

int SceneCount(IDirect3DDevice3* device) {
  Hold h(g_lock);
  return device ? DeviceScenes(device) : 0;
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
  // A null pointer and an all-zero GUID both select the one display device; any other GUID is
  // refused.
  if (device && !(*device == zero)) return DDERR_INVALIDPARAMS;
  auto* dd = new (std::nothrow) DirectDrawObj;
  if (!dd) return DDERR_OUTOFMEMORY;
  *out = static_cast<IDirectDraw*>(dd);
  return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD) {
  if (!callback) return DDERR_INVALIDPARAMS;
  // Local arrays because the callback takes non-const strings; they last only for the call, so a
  // callback must copy what it wants to keep. Its answer is ignored, as there is no second device
  // to list.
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
