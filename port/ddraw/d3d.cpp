// The Direct3D objects of the DirectDraw model: textures over texture
// surfaces, viewports, devices and the Direct3D object with its device and
// texture-format enumeration.
#include "port/ddraw/ddraw_internal.h"

namespace ddraw {
namespace detail {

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

IDirect3DTexture2* NewTexture(SurfaceObj* surface) { return new (std::nothrow) TextureObj(surface); }

IDirect3D3* NewDirect3D(DirectDrawObj* dd) { return new (std::nothrow) Direct3DObj(dd); }

int DeviceScenes(IDirect3DDevice3* device) { return static_cast<DeviceObj*>(device)->scenes; }

}  // namespace detail
}  // namespace ddraw
