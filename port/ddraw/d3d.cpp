// The Direct3D objects of the DirectDraw model: textures over texture
// surfaces, viewports, devices and the Direct3D object with its device and
// texture-format enumeration.
#include <cmath>

#include "port/ddraw/ddraw_internal.h"
#include "port/softgpu/softgpu.h"

namespace ddraw {
namespace detail {

// A texture is a second face of a surface: it holds a reference so that the pixels outlive it, and
// passes interface queries on to the surface.
class TextureObj final : public Counted<TextureObj, IDirect3DTexture2> {
 public:
  SurfaceObj* surface;
  explicit TextureObj(SurfaceObj* s) : surface(s) { surface->AddRef(); }
  ~TextureObj() { surface->Release(); }
  HRESULT QueryInterface(const GUID& iid, void** out) override { return surface->QueryInterface(iid, out); }
  HRESULT GetHandle(IDirect3DDevice3* device, DWORD* handle) override {
    Hold h(g_lock);
    if (!device || !handle) return DDERR_INVALIDPARAMS;
    // The handle is drawn from a shared counter on first request and kept on the surface, so
    // several texture objects over one surface report the same number. Zero means none was given
    // yet.
    if (!surface->texture_handle) surface->texture_handle = g_texture_handles++;
    *handle = surface->texture_handle;
    return DD_OK;
  }
};

class DeviceObj;

// Holds a rectangle and depth range for a device. Clearing is limited to the rectangle, while
// primitives arrive in target pixels and are drawn without consulting it.
class ViewportObj final : public Counted<ViewportObj, IDirect3DViewport3> {
 public:
  D3DVIEWPORT2 vp{};
  // Until SetViewport2 has succeeded once, the viewport cannot be read back, made current or
  // cleared.
  bool set = false;
  DeviceObj* device = nullptr;  // the device it was added to (not held)
  HRESULT Clear2(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
  HRESULT SetViewport2(const D3DVIEWPORT2* v) override {
    Hold h(g_lock);
    // An empty rectangle or a reversed depth range is refused and the previous values stay; equal
    // depths are accepted.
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

// Fills in just one of the two descriptions, chosen by the hardware_3d setting. The other stays
// zero except for its size, so a caller can tell from the empty flags which kind is on offer.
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

// The softgpu format of a 16-bit surface, by its masks; false for others.
bool SoftFormat(const SurfaceObj& s, softgpu::Format* out) {
  if (s.bytes != 2) return false;
  const DDPIXELFORMAT& pf = s.pf;
  const bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
  // The order matters: 0x7C00 with an alpha bit has to be tried before plain 555, which would
  // match it too. When nothing matches, out is left unchanged.
  if (pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0) *out = softgpu::Format::kRGB565;
  else if (pf.dwRBitMask == 0x7C00 && alpha && pf.dwRGBAlphaBitMask == 0x8000) *out = softgpu::Format::kARGB1555;
  else if (pf.dwRBitMask == 0x7C00) *out = softgpu::Format::kRGB555;
  else if (pf.dwRBitMask == 0x0F00 && alpha) *out = softgpu::Format::kARGB4444;
  else return false;
  return true;
}

// Collects state and vertices and draws through softgpu. The calls go BeginScene, then Begin,
// Vertex and End for a primitive, then EndScene; calls out of order are refused. The interface
// methods take g_lock, while the lower-case helpers such as draw and clear rely on their caller
// holding it.
class DeviceObj final : public Counted<DeviceObj, IDirect3DDevice3> {
 public:
  SurfaceObj* target;
  std::vector<ViewportObj*> viewports;
  // Points to one of the viewports above without a reference of its own, so it must be cleared
  // when that viewport is removed.
  ViewportObj* current = nullptr;
  int scenes = 0;
  bool in_scene = false;
  // Indexed directly by the render state's number; SetRenderState and GetRenderState refuse
  // numbers from 64 up.
  DWORD states[64] = {};
  TextureObj* texture = nullptr;  // held
  // The primitive being given.
  bool in_primitive = false;
  DWORD primitive = 0;
  std::vector<D3DTLVERTEX> vertices;
  // A depth buffer of our own when the attached z-buffer is not 16 bits.
  std::vector<uint16_t> own_depth;
  bool recording = false;
  std::vector<DeviceCall> calls;

  explicit DeviceObj(SurfaceObj* t) : target(t) {
    target->AddRef();
    states[D3DRENDERSTATE_TEXTUREADDRESS] = D3DTADDRESS_WRAP;
    states[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
    // Depth testing starts switched on only when the target already has a z-buffer at this moment.
    states[D3DRENDERSTATE_ZENABLE] = target->zbuffer ? 1 : 0;
    states[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    states[D3DRENDERSTATE_ZWRITEENABLE] = 1;
    states[D3DRENDERSTATE_TEXTUREMAG] = D3DFILTER_NEAREST;
    states[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
    states[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    states[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    states[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
    states[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    states[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    states[D3DRENDERSTATE_DITHERENABLE] = 0;
  }
  ~DeviceObj() {
    for (ViewportObj* v : viewports) {
      // The program may still hold the viewport after the device is gone; with the pointer
      // cleared, Clear2 refuses instead of reaching a destroyed device.
      v->device = nullptr;
      v->Release();
    }
    if (texture) texture->Release();
    target->Release();
  }
  // The rasteriser's vertices of the primitive being drawn, kept from one
  // primitive to the next so that drawing allocates nothing.
  std::vector<softgpu::Vertex> soft;

  void record(DeviceCall::Kind kind, DWORD a, DWORD b, const std::vector<D3DTLVERTEX>* v = nullptr) {
    // The vertices are copied, because End empties the list right after recording it.
    if (recording) calls.push_back(DeviceCall{kind, a, b, v ? *v : std::vector<D3DTLVERTEX>{}});
  }

  // The 16-bit depth buffer drawing uses (null without a z-buffer), sized to
  // the target.
  uint8_t* depth_buffer(ptrdiff_t* pitch) {
    SurfaceObj* z = target->zbuffer;
    if (!z) return nullptr;
    // The attached z-buffer's memory is used only when it has 16-bit values and covers the whole
    // target.
    if (z->bytes == 2 && z->width >= target->width && z->height >= target->height && !z->mem.empty()) {
      *pitch = z->pitch;
      return z->mem.data();
    }
    const size_t n = size_t(target->width) * size_t(target->height);
    // Filled with the farthest depth only when the size changes, so depths last from one primitive
    // to the next. A 640 x 480 target gets 307200 values and a pitch of 1280 bytes.
    if (own_depth.size() != n) own_depth.assign(n, 0xFFFF);
    *pitch = ptrdiff_t(target->width) * 2;
    return reinterpret_cast<uint8_t*>(own_depth.data());
  }

  // False when the target has no memory or no format softgpu knows; draw then leaves the target
  // untouched.
  bool soft_target(softgpu::Target* t) {
    if (target->mem.empty() || !SoftFormat(*target, &t->format)) return false;
    t->colour = target->mem.data();
    t->colourPitch = target->pitch;
    t->width = target->width;
    t->height = target->height;
    t->depth = depth_buffer(&t->depthPitch);
    t->bottomUp = false;
    return true;
  }

  // Turns the render states and the collected vertices into softgpu's terms, then splits the
  // primitive into points, lines or triangles.
  void draw() {
    softgpu::Target t;
    if (vertices.empty() || target->lost || !soft_target(&t)) return;
    softgpu::State s;
    s.depthMode = states[D3DRENDERSTATE_ZENABLE] && t.depth ? softgpu::DepthMode::kZ : softgpu::DepthMode::kOff;
    const DWORD func = states[D3DRENDERSTATE_ZFUNC];
    // Direct3D numbers its comparisons from 1 and softgpu from 0: less-or-equal, 4, becomes 3. A
    // value outside 1 to 8 becomes 7, the same as D3DCMP_ALWAYS.
    s.depthCompare = softgpu::Compare(func >= 1 && func <= 8 ? func - 1 : 7);
    s.depthWrite = states[D3DRENDERSTATE_ZWRITEENABLE] != 0;
    s.flat = states[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
    s.fillRule = true;
    s.dither = states[D3DRENDERSTATE_DITHERENABLE] != 0;
    s.fog = states[D3DRENDERSTATE_FOGENABLE] != 0;
    s.fogColour = states[D3DRENDERSTATE_FOGCOLOR] & 0xFFFFFF;
    // Blending is done only for the source-alpha and inverse-source-alpha pair; with other factors
    // the primitive is drawn unblended.
    s.alphaBlend = states[D3DRENDERSTATE_ALPHABLENDENABLE] && states[D3DRENDERSTATE_SRCBLEND] == D3DBLEND_SRCALPHA &&
                   states[D3DRENDERSTATE_DESTBLEND] == D3DBLEND_INVSRCALPHA;
    softgpu::Texture tex;
    SurfaceObj* ts = texture ? texture->surface : nullptr;
    // A lost, empty or unsupported texture surface leaves s.texture unset and the primitive is
    // drawn without it. The pitch must be even because the stride counts 16-bit texels.
    if (ts && !ts->lost && !ts->mem.empty() && SoftFormat(*ts, &tex.format) && ts->pitch % 2 == 0) {
      tex.texels = reinterpret_cast<const uint16_t*>(ts->mem.data());
      tex.width = ts->width;
      tex.height = ts->height;
      tex.stride = ts->pitch / 2;
      tex.clamp = states[D3DRENDERSTATE_TEXTUREADDRESS] == D3DTADDRESS_CLAMP;
      tex.bilinear = states[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR;
      s.texture = &tex;
      switch (states[D3DRENDERSTATE_TEXTUREMAPBLEND]) {
        case D3DTBLEND_DECAL: s.blend = softgpu::TextureBlend::kDecal; break;
        case D3DTBLEND_MODULATEALPHA: s.blend = softgpu::TextureBlend::kModulateAlpha; break;
        default: s.blend = softgpu::TextureBlend::kModulate; break;
      }
    }
    std::vector<softgpu::Vertex>& v = soft;
    v.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
      const D3DTLVERTEX& d = vertices[i];
      softgpu::Vertex& o = v[i];
      o = softgpu::Vertex{};
      o.x = d.sx;
      o.y = d.sy;
      o.z = d.sz;
      o.oow = d.rhw;
      o.a = float(d.color >> 24);
      o.r = float((d.color >> 16) & 255);
      o.g = float((d.color >> 8) & 255);
      o.b = float(d.color & 255);
      // The top byte of specular carries the fog factor, where 255 means no fog; softgpu's value
      // runs the other way, so 255 gives 0 and 0 gives 1.
      o.fog = 1.0f - float(d.specular >> 24) / 255.0f;
      // Texture coordinates are scaled to texels and multiplied by 1/w, so that they can be
      // interpolated linearly on the screen. With a width of 256, tu 0.5 and rhw 0.25 this is 32,
      // and dividing by the 0.25 kept in st[0][2] gives texel 128 back.
      o.st[0][0] = d.tu * float(tex.width) * d.rhw;
      o.st[0][1] = d.tv * float(tex.height) * d.rhw;
      o.st[0][2] = d.rhw;
    }
    const DWORD cull = states[D3DRENDERSTATE_CULLMODE];
    auto tri = [&](size_t a, size_t b, size_t c) {
      // Twice the signed area: (0,0), (10,0), (0,10) gives 10 * 10 - 0 * 0 = 100, clockwise, which
      // the default counter-clockwise culling keeps.
      const float area = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
      // y runs downward: a positive area winds clockwise on the screen.
      if ((cull == D3DCULL_CW && area > 0) || (cull == D3DCULL_CCW && area < 0)) return;
      softgpu::Triangle(t, s, v[a], v[b], v[c]);
    };
    const size_t n = v.size();
    switch (primitive) {
      case D3DPT_POINTLIST:
        for (const softgpu::Vertex& p : v) softgpu::Point(t, s, p);
        break;
      case D3DPT_LINELIST:
        for (size_t i = 0; i + 1 < n; i += 2) softgpu::Line(t, s, v[i], v[i + 1]);
        break;
      case D3DPT_LINESTRIP:
        for (size_t i = 0; i + 1 < n; ++i) softgpu::Line(t, s, v[i], v[i + 1]);
        break;
      case D3DPT_TRIANGLELIST:
        // Vertices that do not complete a triangle are ignored: seven of them make two triangles.
        for (size_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2);
        break;
      case D3DPT_TRIANGLESTRIP:
        // Winding alternates along a strip, so odd triangles swap their first two vertices. The
        // second one is drawn as 2, 1, 3; without the swap culling would drop every other
        // triangle.
        for (size_t i = 0; i + 2 < n; ++i) i % 2 ? tri(i + 1, i, i + 2) : tri(i, i + 1, i + 2);
        break;
      // Begin lets through nothing beyond a triangle fan, so this case is the fan. Five vertices
      // give 0-1-2, 0-2-3 and 0-3-4.
      default:
        for (size_t i = 2; i < n; ++i) tri(0, i - 1, i);
        break;
    }
  }

  // Fills the given rectangles, cut to the viewport and the target. A count of 0 is accepted and
  // fills nothing.
  HRESULT clear(const ViewportObj& vp, DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z) {
    if (!rects && count) return DDERR_INVALIDPARAMS;
    // Recorded before the lost check, so a clear refused for a lost surface still appears in the
    // list.
    record(DeviceCall::kClear, flags, colour);
    if (target->lost) return DDERR_SURFACELOST;
    ptrdiff_t dpitch = 0;
    uint8_t* depth = (flags & D3DCLEAR_ZBUFFER) ? depth_buffer(&dpitch) : nullptr;
    // Asking for a depth clear without a z-buffer fails before any colour is written.
    if ((flags & D3DCLEAR_ZBUFFER) && !depth) return DDERR_INVALIDPARAMS;
    // Infinities and NaN become 1, the farthest depth; other values are clamped. A z of 0.5
    // becomes 32768 in 16 bits.
    const float zc = std::isfinite(z) ? std::clamp(z, 0.0f, 1.0f) : 1.0f;
    const uint16_t zv = uint16_t(std::lround(zc * 65535.0f));
    uint32_t pixel = 0;
    if (flags & D3DCLEAR_TARGET) {
      softgpu::Format f;
      if (SoftFormat(*target, &f)) {
        pixel = softgpu::Pack({float((colour >> 16) & 255), float((colour >> 8) & 255), float(colour & 255),
                               float(colour >> 24)}, f);
      } else {
        // A surface whose layout SoftFormat does not know takes the colour value as it stands.
        pixel = colour;
      }
    }
    const LONG vx0 = LONG(vp.vp.dwX), vy0 = LONG(vp.vp.dwY);
    const LONG vx1 = std::min<LONG>(LONG(vp.vp.dwX + vp.vp.dwWidth), target->width);
    const LONG vy1 = std::min<LONG>(LONG(vp.vp.dwY + vp.vp.dwHeight), target->height);
    for (DWORD i = 0; i < count; ++i) {
      // The overlap of rectangle and viewport: columns 0 to 640 in a viewport from 100 to 300
      // leave 100 to 300. An empty overlap is skipped.
      RECT r{std::max(rects[i].x1, vx0), std::max(rects[i].y1, vy0), std::min(rects[i].x2, vx1),
             std::min(rects[i].y2, vy1)};
      if (r.left >= r.right || r.top >= r.bottom) continue;
      if (flags & D3DCLEAR_TARGET) FillPixels(target->mem.data(), target->pitch, target->bytes, r, pixel);
      if (depth) FillPixels(depth, dpitch, 2, r, zv);
    }
    // A primary surface is what the screen shows, so the result is presented at once rather than
    // at EndScene.
    if (target->primary()) target->present();
    return DD_OK;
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
    // A viewport belongs to one device at a time; it has to be deleted from its device before
    // another can take it.
    if (!v || v->device || std::find(viewports.begin(), viewports.end(), v) != viewports.end())
      return DDERR_INVALIDPARAMS;
    v->AddRef();
    v->device = this;
    viewports.push_back(v);
    return DD_OK;
  }
  HRESULT DeleteViewport(IDirect3DViewport3* v_if) override {
    Hold h(g_lock);
    auto* v = static_cast<ViewportObj*>(v_if);
    auto it = std::find(viewports.begin(), viewports.end(), v);
    if (it == viewports.end()) return DDERR_INVALIDPARAMS;
    viewports.erase(it);
    // This must come before the Release below, which may destroy the viewport.
    if (current == v) current = nullptr;
    v->device = nullptr;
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
    // The caller gets null along with this error; on success it receives a reference that it must
    // release.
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
    record(DeviceCall::kBeginScene, 0, 0);
    return DD_OK;
  }
  HRESULT EndScene() override {
    Hold h(g_lock);
    // A scene cannot end while a primitive is open, so End has to come first.
    if (!in_scene || in_primitive) return DDERR_GENERIC;
    in_scene = false;
    ++scenes;
    record(DeviceCall::kEndScene, 0, 0);
    if (target->primary()) target->present();
    return DD_OK;
  }
  HRESULT SetRenderState(DWORD state, DWORD value) override {
    Hold h(g_lock);
    if (state >= 64) return DDERR_INVALIDPARAMS;
    states[state] = value;
    record(DeviceCall::kRenderState, state, value);
    return DD_OK;
  }
  HRESULT GetRenderState(DWORD state, DWORD* value) override {
    Hold h(g_lock);
    if (state >= 64 || !value) return DDERR_INVALIDPARAMS;
    *value = states[state];
    return DD_OK;
  }
  HRESULT SetTexture(DWORD stage, IDirect3DTexture2* t_if) override {
    Hold h(g_lock);
    if (stage != 0) return DDERR_INVALIDPARAMS;
    auto* t = static_cast<TextureObj*>(t_if);
    // The new texture is referenced before the old one is released, so setting the same texture
    // again cannot destroy it in between.
    if (t) t->AddRef();
    if (texture) texture->Release();
    texture = t;
    // Records the surface's handle, which is 0 if GetHandle was never called for it.
    record(DeviceCall::kTexture, t ? 1 : 0, t ? DWORD(t->surface->texture_handle) : 0);
    return DD_OK;
  }
  HRESULT Begin(DWORD type, DWORD format, DWORD) override {
    Hold h(g_lock);
    // Makes the next fail_begin calls fail, one count each. It comes before the argument checks,
    // so a call that would be refused anyway uses up a count too.
    if (g_settings.fail_begin > 0) {
      --g_settings.fail_begin;
      return DDERR_GENERIC;
    }
    if (!in_scene || in_primitive || format != D3DFVF_TLVERTEX || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN)
      return DDERR_INVALIDPARAMS;
    in_primitive = true;
    primitive = type;
    vertices.clear();
    return DD_OK;
  }
  HRESULT Vertex(const void* v) override {
    Hold h(g_lock);
    if (!in_primitive || !v) return DDERR_INVALIDPARAMS;
    // The same limit that describe_device reports as the largest vertex count.
    if (vertices.size() >= 65535) return DDERR_INVALIDPARAMS;
    D3DTLVERTEX d;
    // The vertex is copied, so the caller may reuse its memory for the next one.
    std::memcpy(&d, v, sizeof d);
    vertices.push_back(d);
    return DD_OK;
  }
  HRESULT End(DWORD) override {
    Hold h(g_lock);
    if (!in_primitive) return DDERR_INVALIDPARAMS;
    in_primitive = false;
    draw();
    // Recorded even when draw returned early, for a lost target for example, and before the
    // vertices are cleared.
    record(DeviceCall::kPrimitive, primitive, DWORD(vertices.size()), &vertices);
    vertices.clear();
    return DD_OK;
  }
};

// Defined here because it needs the complete DeviceObj. The stencil value is ignored.
HRESULT ViewportObj::Clear2(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD) {
  Hold h(g_lock);
  if (!device || !set) return DDERR_INVALIDPARAMS;
  return device->clear(*this, count, rects, flags, colour, z);
}

// Another face of the DirectDraw object: it holds a reference on it and passes interface queries
// to it.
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
    // The surface must have been made for 3-D use and have at least two bytes a pixel.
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
    // A copy of the list, so a callback that changes the settings does not disturb the loop.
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
      // Shifting a 32-bit value by 32 is undefined, hence the separate case; 16 bits give 0xFFFF.
      pf.dwRBitMask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
      if (callback(&pf, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }
};

IDirect3DTexture2* NewTexture(SurfaceObj* surface) { return new (std::nothrow) TextureObj(surface); }

IDirect3D3* NewDirect3D(DirectDrawObj* dd) { return new (std::nothrow) Direct3DObj(dd); }

// Counts finished scenes, since the number goes up in EndScene.
int DeviceScenes(IDirect3DDevice3* device) { return static_cast<DeviceObj*>(device)->scenes; }

}  // namespace detail

// Switching on starts with an empty list, even if recording was already on. Switching off keeps
// what was recorded, so it can still be read with DeviceCalls.
void RecordDeviceCalls(IDirect3DDevice3* device, bool on) {
  detail::Hold h(detail::g_lock);
  if (!device) return;
  auto* d = static_cast<detail::DeviceObj*>(device);
  d->recording = on;
  if (on) d->calls.clear();
}

std::vector<DeviceCall> DeviceCalls(IDirect3DDevice3* device) {
  detail::Hold h(detail::g_lock);
  if (!device) return {};
  // Returns a copy made under the lock, which later drawing does not change.
  return static_cast<detail::DeviceObj*>(device)->calls;
}

}  // namespace ddraw
