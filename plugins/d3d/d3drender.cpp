/*
 * Turns the 3D library's face lists, 2D items and text into Direct3D calls on the device of the
 * default screen's Zelkor context, and manages the textures they need. An image becomes 16-bit
 * level buffers in CreateTexture; LoadTextureLevel copies one into a device texture and writes its
 * handle into the buffer's first four bytes, where drawing finds it again. NewContext must run
 * before drawing, because it records the mode and the screen height used to flip y. DrawLists then
 * sets the viewport origin, depth mapping and fog in file-level variables that the drawing helpers
 * read, so the helpers depend on that call and drawing is not re-entrant. Screenshots and the
 * loading picture bypass Direct3D and copy rows to or from the locked surface.
 */
#include "plugins/d3d/d3drender.h"

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "foundation/winplatform.h"
#include "g3/dither.h"
#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "g3/g3_texture.h"
#include "g3/teximport.h"
#include "platform/dib.h"
#include "platform/loadpicture.h"
#include "platform/screen.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"
#include "port/heap/pool.h"

namespace {

CD3DRender* s_render = nullptr;
// Created by the first constructor and destroyed in DestroyRender, so it outlives the renderer
// whose gradient block and texture records come from it.
HeapPool* s_pool = nullptr;
int s_zDepth = 16;
// Multipliers indexed by the low two bits of a vertex's shade; a higher index gives a slightly
// smaller depth, which wins against a coplanar face.
float s_zBias[4] = {1, 1, 1, 1};

// Drawing state kept between calls.
bool s_ascending = true;  // flipped at the start of every call: the first call descends
// Points into the states array given to DrawLists; it is not a copy.
const G3FogState* s_fog = nullptr;
// Depth at which fog begins, and fog steps (of 255) per unit of depth beyond it.
double s_fogStart = 0, s_fogScale = 0;
// Set by 0x4000 items and used by the segments and text that follow, until the next such item.
uint32_t s_colour2D = 0;
// Of the current call.
int s_fogIndex = -1;
float s_x0 = 0, s_y0 = 0;
// Depth mapping of the current band: (value - s_zmin) * s_zscale, times the bias.
double s_zmin = 0, s_zscale = 1;
// True when the viewport's left edge is not 0; it selects both the depth range in DrawLists and
// the matching depth source in Place.
bool s_originSet = false;

int32_t s_captureCounter = 1;
int s_loadingWaitMs = 500;

// Level buffers carry a 32-bit handle: an index (plus one) into this table.
std::vector<ZelkorTexture*> s_textures;

// Direct3D neither clips these vertices nor tracks their extents, so they must arrive transformed
// and already clipped.
constexpr DWORD kFlags = D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS;
// Bytes of a square 16-bit texture at each level: 256 x 256 x 2 = 131072, then a quarter of that
// at each step.
constexpr uint32_t kLevelBytes[5] = {131072, 32768, 8192, 2048, 512};

// The handle occupies the first four bytes of a level buffer; the pixels start at offset 4.
uint32_t HandleOf(const uint8_t* level) {
  uint32_t h;
  std::memcpy(&h, level, 4);
  return h;
}

void SetHandle(uint8_t* level, uint32_t h) { std::memcpy(level, &h, 4); }

// Reuses the first empty slot before growing the table. The result is index plus one, so 0 can
// mean "no texture" in a zeroed buffer: slot 2 gives handle 3.
uint32_t AddTexture(ZelkorTexture* t) {
  for (size_t i = 0; i < s_textures.size(); ++i)
    if (!s_textures[i]) {
      s_textures[i] = t;
      return uint32_t(i + 1);
    }
  s_textures.push_back(t);
  return uint32_t(s_textures.size());
}

// Handle 0, a handle past the end and an emptied slot all give null.
ZelkorTexture* TextureOf(uint32_t h) { return h && h <= s_textures.size() ? s_textures[h - 1] : nullptr; }

// Decides the device format in LoadTextureLevel, so it must agree with the packing chosen in
// CreateTexture.
bool AlphaTexture(const TexCacheEntry* t) { return t->head[TEXHEAD_ALPHA] || t->head[TEXHEAD_ALPHAONLY]; }

constexpr int kHeadClamp = 16;

void State(IDirect3DDevice3* d, DWORD state, DWORD value) { d->SetRenderState(state, value); }

void BlendAlpha(IDirect3DDevice3* d) {
  State(d, D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  State(d, D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  State(d, D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Copies rows of 2 x width bytes into a locked texture, row by row with the
// texture's own pitch.
void CopyRows(ZelkorTexture* t, void* pixels, const uint8_t* src, int width, int height) {
  // A reported pitch shorter than a row is replaced by the row size, so rows cannot overlap.
  const int pitch = t->pitch >= 2 * width ? t->pitch : 2 * width;
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch), src + size_t(y) * 2 * size_t(width),
                size_t(2) * size_t(width));
}

// A vertex already in screen coordinates, with y growing downwards, at depth 0 and without
// perspective (rhw 1).
D3DTLVERTEX Flat(float x, float y, uint32_t colour) { return D3DTLVERTEX{x, y, 0, 1, colour, 0, 0, 0}; }

// Despite the name it sends any primitive type; the 2D lines pass a line list. False means Begin
// failed and nothing was sent.
bool Fan(IDirect3DDevice3* d, const D3DTLVERTEX* v, int n, DWORD type = D3DPT_TRIANGLEFAN) {
  if (FAILED(d->Begin(type, D3DFVF_TLVERTEX, kFlags))) return false;
  for (int i = 0; i < n; ++i) d->Vertex(&v[i]);
  d->End(0);
  return true;
}

}  // namespace

// At most one renderer exists: later calls return the same one. The screen is only checked for
// null; the constructor takes its context from the default screen.
extern "C" CRender* ConstructRender(CZelkorScreen* screen) {
  if (!screen) return nullptr;
  if (!s_render) s_render = new (std::nothrow) CD3DRender;
  return s_render;
}

// The renderer goes first because its destructor still frees a block of the pool. Texture records
// made by CreateTexture die with the pool, so no pointer to one may be used afterwards.
extern "C" void DestroyRender() {
  if (!s_render) return;
  delete s_render;
  s_render = nullptr;
  // Levels still on the device when the 3D library let the renderer go;
  // the display context outlives the renderer.
  for (ZelkorTexture*& t : s_textures)
    if (t) {
      ZelkorTextureDestroy(t);
      t = nullptr;
    }
  s_textures.clear();
  // Nothing of the renderer's pool is in use any more: its texture records
  // and levels went with the render device and the textures above.
  if (s_pool) HeapPoolDestroy(s_pool);
  // Null lets a later constructor create a fresh pool.
  s_pool = nullptr;
}

const float* CD3DRender::ZBiasTable() { return s_zBias; }
int CD3DRender::ZBufferDepth() { return s_zDepth; }
void CD3DRender::SetLoadingWait(int ms) { s_loadingWaitMs = std::max(0, ms); }

namespace {
// Null when there is no default screen or it is not a CZelkorScreen. NewContext and DrawLists ask
// again each time instead of relying on the pointer taken at construction.
_Zelkor* DefaultZelkor() {
  auto* screen = dynamic_cast<CZelkorScreen*>(CScreen::GetDefaultScreen());
  return screen ? screen->GetZelkor() : nullptr;
}
}  // namespace

CD3DRender::CD3DRender() {
  if (!s_pool) s_pool = HeapPoolCreate(HEAP_POOL_PRIVATE, 0);
  s_colour2D = 0;
  // A one-vertex placeholder; the twelve vertices the overlay reads exist only after SetGradient
  // has succeeded.
  m_gradient = static_cast<D3DTLVERTEX*>(HeapCalloc(s_pool, 1, sizeof(D3DTLVERTEX)));
  m_zelkor = DefaultZelkor();
  int d = m_zelkor ? int(m_zelkor->device3D.zbufferFormat.dwRGBBitCount) : 0;
  debug_message("D3D zbuffer depth = %d", d);
  // A depth of 0 (no z-buffer format reported) is taken as 16 bits; the
  // largest depth value is computed in double, so 32 bits do not wrap.
  if (d <= 0 || d > 32) d = 16;
  s_zDepth = d;
  const double m = std::ldexp(1.0, d) - 1.0;
  // Each power pulls a far depth about 1.55 buffer steps nearer. With 16 bits m is 65535 and c
  // about 0.999976, so the table is roughly 1, 0.999976, 0.999953, 0.999929.
  const double c = (m - 1.55) / m;
  for (int i = 0; i < 4; ++i) s_zBias[i] = float(std::pow(c, i));
  if (m_device) {
    g3setenginesignature(m_device, "Direct3D");
    g3setzbuffering(m_device, 1);
  }
}

CD3DRender::~CD3DRender() {
  ReleaseFont();
  ClearLoadingImage();
  // The block belongs to s_pool, so the renderer must be destroyed before the pool.
  HeapFree(m_gradient);
  m_gradient = nullptr;
}

// With null modes it only counts, so a caller can size its array first and fill it with a second
// call. The list ends at the first entry whose kind is not 1; only modes of two bytes per pixel
// are reported.
long CD3DRender::GetResolutions(CScreenMode* modes) {
  ZelkorResolution* list = ZelkorGetResolutions(m_zelkor, 0, 0, 0, 0, 0, 0, 0, 0);
  long n = 0;
  for (const ZelkorResolution* r = list; r && r->kind == 1; ++r) {
    if (r->bytesPerPixel != 2) continue;
    if (modes) modes[n] = CScreenMode{r->width, r->height, 16};
    ++n;
  }
  return n;
}

long CD3DRender::NewContext(const CScreenMode& mode) {
  m_zelkor = DefaultZelkor();
  m_d3d = m_zelkor ? ZelkorGetD3DDevice(m_zelkor) : nullptr;
  if (!m_d3d) {
    debug_message("Direct3D Ren Device initialization failed.");
    return 0;
  }
  // Later code relies on these two: the height flips y in every drawing path, and the resolution
  // sizes the overlays, screenshots and loading picture.
  m_resolution = mode;
  m_screenHeight = float(mode.height);
  return reinterpret_cast<long>(g3newcontext(m_device, nullptr, 0, mode.width, mode.height, 16, s_zDepth, 0));
}

int CD3DRender::ShowFrame() {
  CScreen* screen = CScreen::GetDefaultScreen();
  if (screen) screen->Render(nullptr, 0);
  return 0;
}

// Clears the area of the current viewport, in the buffers that flags names. Null rgb means black.
// It returns 0 without a device, otherwise the result of the last Direct3D call made.
int CD3DRender::ClearBuffers(int flags, const unsigned char* rgb) {
  static const unsigned char kBlack[3] = {0, 0, 0};
  if (!rgb) rgb = kBlack;
  // Red goes to bits 16 to 23: {255, 128, 0} becomes 0x00FF8000.
  const DWORD colour = DWORD(rgb[0]) << 16 | DWORD(rgb[1]) << 8 | rgb[2];
  m_d3d = m_zelkor ? ZelkorGetD3DDevice(m_zelkor) : nullptr;
  if (!m_d3d) return 0;
  IDirect3DViewport3* vp = nullptr;
  HRESULT hr = m_d3d->GetCurrentViewport(&vp);
  if (FAILED(hr) || !vp) return hr;
  D3DVIEWPORT2 data{};
  data.dwSize = sizeof data;
  hr = vp->GetViewport2(&data);
  if (FAILED(hr)) {
    // GetCurrentViewport added a reference, so each path after it has to release the viewport.
    vp->Release();
    return hr;
  }
  const D3DRECT rect{LONG(data.dwX), LONG(data.dwY), LONG(data.dwX + data.dwWidth), LONG(data.dwY + data.dwHeight)};
  DWORD clear = 0;
  if (flags & G3CLEAR_DEPTH) {
    // DrawLists ends with the depth test off, and with depth writes off too when it drew
    // translucent faces, so both are switched back on here.
    State(m_d3d, D3DRENDERSTATE_ZENABLE, 1);
    State(m_d3d, D3DRENDERSTATE_ZWRITEENABLE, 1);
    clear |= D3DCLEAR_ZBUFFER;
  }
  if (flags & G3CLEAR_COLOR) clear |= D3DCLEAR_TARGET;
  // Depth is cleared to 1.0, the far end; DrawLists scales its depths to stay below that.
  hr = vp->Clear2(1, &rect, clear, colour, 1.0f, 0);
  vp->Release();
  return hr;
}

// Red arrives in the low byte and transparency in the top byte, stored as opacity: 0x40 on top
// becomes 191. A top byte of 255 gives opacity 0, for which DrawLists draws no fade. The first
// parameter is ignored.
void CD3DRender::SetFadeColor(int, uint32_t colour) {
  m_fade[0] = uint8_t(colour);
  m_fade[1] = uint8_t(colour >> 8);
  m_fade[2] = uint8_t(colour >> 16);
  m_fade[3] = uint8_t(255 - uint8_t(colour >> 24));
}

void CD3DRender::SetGradient(unsigned char on, const uint32_t* colours) {
  if (!on || !colours) {
    m_gradientOn = false;
    return;
  }
  // Allocated before the old block is freed, so a failure leaves m_gradient valid with the overlay
  // switched off.
  auto* block = static_cast<D3DTLVERTEX*>(HeapCalloc(s_pool, 12, sizeof(D3DTLVERTEX)));
  if (!block) {
    m_gradientOn = false;
    return;
  }
  HeapFree(m_gradient);
  m_gradient = block;
  const uint32_t W = uint32_t(m_resolution.width), H = uint32_t(m_resolution.height);
  // Colours: 0 bottom left, 1 bottom right, 2 centre, 3 top left, 4 top right.
  const float pos[5][2] = {{0, float(H)}, {float(W), float(H)}, {float(W / 2), float(H / 2)}, {0, 0}, {float(W), 0}};
  // Four triangles sharing the centre: bottom, right, top and left. DrawLists draws them as four
  // groups of three consecutive vertices.
  const int order[12] = {2, 0, 1, 2, 1, 4, 2, 4, 3, 2, 3, 0};
  for (int i = 0; i < 12; ++i) {
    const uint32_t c = colours[order[i]];
    m_gradient[i] = Flat(pos[order[i]][0], pos[order[i]][1],
                         Argb(uint8_t(255 - uint8_t(c >> 24)), uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)));
  }
  // One colour that is not fully transparent is enough to switch the overlay on.
  for (int k = 0; k < 5; ++k)
    if (uint8_t(colours[k] >> 24) < 255) m_gradientOn = true;
}

// --- Drawing ------------------------------------------------------------------

void CD3DRender::SelectFog(const G3FogState* states, int index) {
  // Faces sharing a state cost nothing here. DrawLists resets the index to -1, because the same
  // index may mean another state in the next call's array.
  if (!states || index == s_fogIndex) return;
  s_fogIndex = index;
  s_fog = &states[index];
  // Mode 1 is the one FogOn reports as off; the start and scale keep their earlier values.
  if (s_fog->fogmode == 1) {
    State(m_d3d, D3DRENDERSTATE_FOGCOLOR, 0x00C80000);
    return;
  }
  s_fogStart = s_fog->fognear;
  const double range = s_fog->fogfar - s_fog->fognear;
  // An empty or reversed range becomes a hard edge: the huge scale sends any depth beyond the
  // start straight to full fog.
  s_fogScale = range > 0 ? 255.0 / range : 1e300;
  State(m_d3d, D3DRENDERSTATE_FOGCOLOR, Argb(0, s_fog->fogcolor[0], s_fog->fogcolor[1], s_fog->fogcolor[2]));
}

// Fog counts as on while no state has been selected.
bool CD3DRender::FogOn() const { return !(s_fog && s_fog->fogmode == 1); }

// The handle is read only for a level that has a buffer and is flagged resident; otherwise the
// result is null and the caller draws untextured.
ZelkorTexture* CD3DRender::LevelTexture(const TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return nullptr;
  if (!(t->flags & (TEXFLAG_RESIDENT0 << level))) return nullptr;
  return TextureOf(HandleOf(t->levels[level]));
}

// The level must be 0 to 4, since it indexes the counters. They count binds, not distinct
// textures: a level bound for two lists is added twice.
void CD3DRender::BindLevel(TexCacheEntry* t, int level, bool count) {
  g3loadtexture(t, level);
  if (count) {
    m_bytesResident += kLevelBytes[level];
    ++m_levelsResident[level];
  }
  // Looked up after g3loadtexture, since loading can change the handle and the resident flag.
  ZelkorTexture* z = LevelTexture(t, level);
  m_d3d->SetTexture(0, z ? z->texture : nullptr);
}

namespace {

// Returns 255 for no fog and 0 for full fog. With fog from 100 to 355 the scale is 1, so depth 200
// gives 155. Clamping comes before the narrowing, so far depths stay at 0 instead of wrapping.
uint8_t FogFactor(double depth) {
  if (depth < s_fogStart) return 255;
  const double f = 255.0 - std::trunc((depth - s_fogStart) * s_fogScale);
  return uint8_t(std::clamp(f, 0.0, 255.0));
}

// Fills position x, depth, rhw and texture coordinates; DrawFace adds y, colour and fog.
D3DTLVERTEX Place(const G3DeviceVertex& v) {
  D3DTLVERTEX o{};
  const int k = int(v.shade & 3);
  o.sx = float(double(s_x0) + v.x);
  o.rhw = float(v.q);
  // Both branches apply the same mapping and differ in its input: raw depth here, depth times q
  // below. The input must match the range DrawLists chose. With zmin -0.05 and zmax 1 the scale is
  // about 0.943, so a projected 0.5 at bias 1 lands near 0.519.
  if (s_originSet)
    o.sz = float(double(s_zBias[k]) * (v.depth - s_zmin) * s_zscale);
  else
    o.sz = float((v.q * v.depth - s_zmin) * double(s_zBias[k]) * s_zscale);
  o.tu = v.u;
  o.tv = v.v;
  return o;
}

}  // namespace

void CD3DRender::DrawFace(const G3DeviceFace* f, uint32_t primitive, bool fogged,
                          uint32_t (*colour)(const G3DeviceFace*, const G3DeviceVertex&)) {
  // A failed Begin skips this face and the list goes on.
  if (FAILED(m_d3d->Begin(primitive, D3DFVF_TLVERTEX, kFlags))) return;
  const G3DeviceVertex* vs = G3FaceVertices(f);
  for (int j = 0; j < f->count; ++j) {
    D3DTLVERTEX o = Place(vs[j]);
    // The library's y grows upwards and Direct3D's downwards: on a 480-line screen with origin 0,
    // y 100 becomes 380.
    o.sy = m_screenHeight - float(double(s_y0) + vs[j].y);
    o.color = colour(f, vs[j]);
    // Direct3D takes the fog factor of transformed vertices from the alpha byte of the specular
    // colour. A fogged face needs its state selected first.
    o.specular = fogged ? DWORD(FogFactor(vs[j].depth)) << 24 : 0;
    m_d3d->Vertex(&o);
  }
  m_d3d->End(0);
}

namespace {

uint32_t FaceColour(const G3DeviceFace* f, const G3DeviceVertex&) {
  return Argb(255, f->color[0], f->color[1], f->color[2]);
}
// Here the face's intensity is the opacity, for translucent faces that have no texture to supply
// one.
uint32_t FaceColourAlpha(const G3DeviceFace* f, const G3DeviceVertex&) {
  return Argb(f->intensity, f->color[0], f->color[1], f->color[2]);
}
// Turns light into a grey that modulates the texture: 0.5 becomes 127, and values outside 0 to 1
// are clamped before the conversion.
uint32_t Grey(const G3DeviceFace*, const G3DeviceVertex& v) {
  const uint8_t l = uint8_t(std::trunc(std::clamp(v.light, 0.0, 1.0) * 255.0));
  return Argb(255, l, l, l);
}

}  // namespace

int CD3DRender::DrawLists(G3BandLists* L) {
  // Flips even when the call returns early below.
  s_ascending = !s_ascending;
  m_zelkor = DefaultZelkor();
  m_d3d = m_zelkor ? ZelkorGetD3DDevice(m_zelkor) : nullptr;
  if (!m_d3d || !L) return 0;
  IDirect3DDevice3* d = m_d3d;

  int32_t vx0 = 0, vx1 = 0, vy0 = 0, vy1 = 0;
  g3getviewport(&vx0, &vx1, &vy0, &vy1);
  s_x0 = float(int16_t(vx0));
  s_y0 = float(int16_t(vy0));
  // Clamped because it indexes the band arrays; the overlay test near the end uses the caller's
  // value.
  const int b = std::clamp(L->band, 0, G3_MAX_BANDS - 1);
  double zmin, zmax;
  s_originSet = s_x0 != 0;
  if (s_originSet) {
    // This range is in raw depth units, as Place uses raw depth when the origin is set.
    zmin = g3.bandnear[b] - 0.25;
    zmax = g3.bandfar[b] + 5.0;
  } else if (g3.banddepthclear) {
    // With a depth clear between bands, each band can spread over the whole buffer. For band 2
    // with ratios 0.4 and 0.7 before and at it, zmin is 0.35 and zmax 0.7.
    zmin = (b == 0 ? 0.0 : g3.bandratio[b - 1]) - 0.05;
    zmax = b < g3.validbands ? g3.bandratio[b] : 1.0;
  } else {
    // The depth buffer is not cleared between bands: every band keeps its
    // place in one range, so a nearer band's faces stay in front.
    zmin = -0.05;
    zmax = 1.0;
  }
  s_zmin = zmin;
  // The farthest value maps to 0.99, so it still passes a strict comparison with a buffer cleared
  // to 1.0. An empty range falls back to scale 1 to avoid dividing by zero.
  s_zscale = zmax - zmin != 0 ? 0.99 / (zmax - zmin) : 1.0;

  // Once this succeeds nothing may return before EndScene at the bottom.
  const HRESULT begun = d->BeginScene();
  if (FAILED(begun)) return begun;
  State(d, D3DRENDERSTATE_ZENABLE, 1);
  // The comparison changes with the direction so that the same textured list wins at equal depth
  // in every call. With lists 2 and 5, ascending order draws 5 last and equality lets it replace
  // 2; descending order draws 5 first and the strict test keeps it.
  State(d, D3DRENDERSTATE_ZFUNC, s_ascending ? D3DCMP_LESSEQUAL : D3DCMP_LESS);
  State(d, D3DRENDERSTATE_ZWRITEENABLE, 1);
  State(d, D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  State(d, D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  s_fogIndex = -1;
  // Entry 0 holds the untextured faces; entry i from 1 upwards belongs to textures[i].
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(L->lists);

  // Untextured faces, flat and unfogged.
  if (heads && heads[0]) {
    d->SetTexture(0, nullptr);
    State(d, D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    for (const G3DeviceFace* f = heads[0]; f; f = f->next) {
      SelectFog(L->states, f->state);
      DrawFace(f, D3DPT_TRIANGLEFAN, false, FaceColour);
    }
  }
  State(d, D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
  State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
  State(d, D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  State(d, D3DRENDERSTATE_DITHERENABLE, 1);

  // Opaque textured lists, in alternating order.
  const int count = L->count;
  for (int k = 1; heads && k < count; ++k) {
    // With a count of 4 this visits 1, 2, 3 or 3, 2, 1, never entry 0.
    const int i = s_ascending ? k : count - k;
    const G3DeviceFace* first = heads[i];
    TexCacheEntry* T = L->textures ? L->textures[i] : nullptr;
    if (!first || !T) continue;
    // Until a face asks for a real level the list draws untextured, never
    // with the texture another list left bound.
    int bound = 5;
    d->SetTexture(0, nullptr);
    if (G3FaceClass(first) < 5) {
      bound = G3FaceClass(first);
      BindLevel(T, bound, true);
    }
    State(d, D3DRENDERSTATE_TEXTUREADDRESS, T->head[kHeadClamp] ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
    const DWORD filter = T->head[TEXHEAD_BILINEAR] ? D3DFILTER_LINEAR : D3DFILTER_NEAREST;
    State(d, D3DRENDERSTATE_TEXTUREMAG, filter);
    State(d, D3DRENDERSTATE_TEXTUREMIN, filter);
    const bool fogFlag = T->head[TEXHEAD_FOG] != 0, shadeFlag = T->head[TEXHEAD_LIT] != 0;
    const bool fog = fogFlag && FogOn();
    if (fogFlag) {
      // Decal keeps the texture's own colour instead of multiplying it by the face colour;
      // modulate is restored after the list.
      if (!shadeFlag) State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL);
      State(d, D3DRENDERSTATE_FOGENABLE, fog ? 1 : 0);
    }
    for (const G3DeviceFace* f = first; f; f = f->next) {
      const int l = G3FaceClass(f);
      // Lower numbers are larger textures, and a list only ever moves towards them. Faces of class
      // 3, 2, 3 bind level 3, then 2, and the third face keeps 2, which saves a texture change.
      if (l < bound) {
        bound = l;
        BindLevel(T, l, true);
      }
      SelectFog(L->states, f->state);
      if (fogFlag && shadeFlag)
        DrawFace(f, D3DPT_TRIANGLEFAN, true, Grey);
      else if (fogFlag)
        DrawFace(f, (f->flags & G3FACE_POINTS) ? D3DPT_POINTLIST : D3DPT_TRIANGLEFAN, true, FaceColour);
      else
        DrawFace(f, D3DPT_TRIANGLEFAN, false, Grey);
    }
    if (fogFlag) {
      if (!shadeFlag) State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
      State(d, D3DRENDERSTATE_FOGENABLE, 0);
    }
  }

  // Translucent faces, farthest first.
  if (L->translucent) L->translucent = g3sortalphafaces(L->translucent);
  if (L->translucent) {
    State(d, D3DRENDERSTATE_DITHERENABLE, 0);
    // Translucent faces are still hidden by nearer opaque ones but leave no depth of their own, so
    // they cannot hide each other; this is why they need sorting.
    State(d, D3DRENDERSTATE_ZWRITEENABLE, 0);
    BlendAlpha(d);
    for (const G3DeviceFace* f = L->translucent; f; f = f->next) {
      TexCacheEntry* T = f->texture;
      if (!T) {
        d->SetTexture(0, nullptr);
        State(d, D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
        SelectFog(L->states, f->state);
        DrawFace(f, D3DPT_TRIANGLEFAN, false, FaceColourAlpha);
        continue;
      }
      const int l = G3FaceClass(f);
      if (l < 5) g3loadtexture(T, l);  // which also stamps the texture's use for the cache
      State(d, D3DRENDERSTATE_TEXTUREADDRESS, T->head[kHeadClamp] ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
      ZelkorTexture* z = l < 5 ? LevelTexture(T, l) : nullptr;
      d->SetTexture(0, z ? z->texture : nullptr);
      // Filtering follows the face's flag here, whereas the opaque lists follow the texture's.
      const DWORD filter = (f->flags & G3FACE_BILINEAR) ? D3DFILTER_LINEAR : D3DFILTER_NEAREST;
      State(d, D3DRENDERSTATE_TEXTUREMAG, filter);
      State(d, D3DRENDERSTATE_TEXTUREMIN, filter);
      const bool fogFlag = T->head[TEXHEAD_FOG] != 0;
      // The texture's alpha carries a textured face's translucency.
      if (T->head[TEXHEAD_ALPHAONLY]) {
        // Colour and alpha are both products of texture and vertex; the vertex alpha is 255, so
        // the texture's alpha passes unchanged.
        State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA);
        State(d, D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
        if (fogFlag) State(d, D3DRENDERSTATE_FOGENABLE, FogOn() ? 1 : 0);
        SelectFog(L->states, f->state);
        DrawFace(f, D3DPT_TRIANGLEFAN, fogFlag, FaceColour);
        if (fogFlag) State(d, D3DRENDERSTATE_FOGENABLE, 0);
      } else {
        State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL);
        if (fogFlag) {
          State(d, D3DRENDERSTATE_FOGENABLE, FogOn() ? 1 : 0);
          SelectFog(L->states, f->state);
          const bool points = !T->head[TEXHEAD_LIT] && (f->flags & G3FACE_POINTS);
          DrawFace(f, points ? D3DPT_POINTLIST : D3DPT_TRIANGLEFAN, true, FaceColour);
          State(d, D3DRENDERSTATE_FOGENABLE, 0);
        } else {
          SelectFog(L->states, f->state);
          DrawFace(f, D3DPT_TRIANGLEFAN, false, Grey);
        }
        State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
      }
    }
  }
  // 2D items and overlays cover the scene in the order they are drawn, whatever their depth.
  State(d, D3DRENDERSTATE_ZENABLE, 0);
  State(d, D3DRENDERSTATE_FOGENABLE, 0);

  if (L->items2d) {
    State(d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
    State(d, D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST);
    State(d, D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST);
    // Kind of the last item that set drawing state; 0 matches none, so the first item sets its
    // own.
    uint32_t last = 0;
    for (const G3Item2D* it = L->items2d; it; it = it->next) DrawItem2D(it, &last);
  }

  if (L->band == 0) {
    const float W = float(m_resolution.width), H = m_screenHeight;
    // Both overlays blend by source alpha, also in frames before anything
    // else has set the blend factors.
    if (m_fade[3] != 0) {
      // Only the call for band 0 gets here, so the other bands' calls do not tint the picture
      // again.
      BlendAlpha(d);
      d->SetTexture(0, nullptr);
      const uint32_t c = Argb(m_fade[3], m_fade[0], m_fade[1], m_fade[2]);
      const D3DTLVERTEX quad[4] = {Flat(0, H, c), Flat(W, H, c), Flat(W, 0, c), Flat(0, 0, c)};
      Fan(d, quad, 4);
    }
    if (m_gradientOn && m_gradient) {
      State(d, D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
      BlendAlpha(d);
      State(d, D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
      State(d, D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_LINEAR);
      d->SetTexture(0, nullptr);
      State(d, D3DRENDERSTATE_DITHERENABLE, 1);
      for (int t = 0; t < 4; ++t) Fan(d, m_gradient + 3 * t, 3);
    }
  }
  return d->EndScene();
}

void CD3DRender::DrawItem2D(const G3Item2D* item, uint32_t* last) {
  IDirect3DDevice3* d = m_d3d;
  const float H = m_screenHeight;
  switch (item->kind) {
    case 0x4000: {
      // Leaves *last alone, so changing colour between two lines does not set the line state
      // again.
      const auto* k = reinterpret_cast<const G3Item2DColor*>(item);
      // The library's fourth byte is a transparency; drawn as an opacity.
      s_colour2D = Argb(uint8_t(255 - k->intensity), k->red, k->green, k->blue);
      break;
    }
    case 0x4002: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(item);
      if (*last != 0x4002) {
        // Lines are drawn opaque: with blending off the alpha in s_colour2D has no effect.
        State(d, D3DRENDERSTATE_ALPHABLENDENABLE, 0);
        d->SetTexture(0, nullptr);
      }
      *last = 0x4002;
      auto point = [&](float x, float y, float z, float w) {
        // Coordinates are homogeneous: x 320 with w 2 lands at 160. A w of 0 is taken as 1.
        const float rhw = w != 0 ? 1.0f / w : 1.0f;
        return D3DTLVERTEX{rhw * x, H - rhw * y, rhw * z, rhw, s_colour2D, 0, 0, 0};
      };
      const D3DTLVERTEX v[2] = {point(s->x0, s->y0, s->z0, s->w0), point(s->x1, s->y1, s->z1, s->w1)};
      Fan(d, v, 2, D3DPT_LINELIST);
      break;
    }
    case 0x4003: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(item);
      if (*last != 0x4003) {
        BlendAlpha(d);
        d->SetTexture(0, nullptr);
      }
      *last = 0x4003;
      // A filled rectangle between two opposite corners; the first corner's w and z serve all four
      // vertices.
      const float rhw = s->w0 != 0 ? 1.0f / s->w0 : 1.0f;
      const float x0 = rhw * s->x0, x1 = rhw * s->x1, y0 = H - rhw * s->y0, y1 = H - rhw * s->y1, z = rhw * s->z0;
      const D3DTLVERTEX v[4] = {{x0, y0, z, rhw, s_colour2D, 0, 0, 0},
                                {x1, y0, z, rhw, s_colour2D, 0, 0, 0},
                                {x1, y1, z, rhw, s_colour2D, 0, 0, 0},
                                {x0, y1, z, rhw, s_colour2D, 0, 0, 0}};
      Fan(d, v, 4);
      break;
    }
    case 0x4004: {
      const auto* sp = reinterpret_cast<const G3Item2DSprite*>(item);
      // The texture is not set here because DrawText binds a font sheet. That sheet stays bound,
      // which is why lines and rectangles unbind it when the kind changes.
      if (*last != 0x4004) BlendAlpha(d);
      *last = 0x4004;
      uint32_t magic = 0;
      // Without bits the marker stays 0 and fails the test below, so DrawText can rely on the
      // pointer.
      if (sp->bits) std::memcpy(&magic, sp->bits, 4);
      // A sprite that is not text draws nothing.
      if (magic == 0x12345678u) DrawText(sp);
      break;
    }
    default:
      break;
  }
}

// --- Font -----------------------------------------------------------------------

struct CD3DRender::Font {
  // The block comes from calloc and is filled by memcpy, so both members must remain plain data.
  FontTables table;
  // Entry i is the texture of table.sheets[i], null until created.
  ZelkorTexture* textures[3];
};

ZelkorTexture* CD3DRender::FontTexture(int sheet) const {
  if (!m_font || sheet < 0 || sheet >= std::min<int>(m_font->table.count, 3)) return nullptr;
  return m_font->textures[sheet];
}

void CD3DRender::ReleaseFont() {
  if (!m_font) return;
  for (ZelkorTexture*& t : m_font->textures)
    if (t) {
      ZelkorTextureDestroy(t);
      t = nullptr;
    }
  std::free(m_font);
  m_font = nullptr;
}

// The old font is released first, even if the new one then fails. Null tables just release it and
// count as success. A failure partway returns 0 and keeps the sheets already made, which DrawText
// can use and ReleaseFont frees.
unsigned char CD3DRender::NewFontTable(FontTables* tables) {
  ReleaseFont();
  if (!tables) return 1;
  // The copy is exactly the block's size.
  m_font = static_cast<Font*>(std::calloc(1, sizeof(Font)));
  if (!m_font) return 0;
  std::memcpy(&m_font->table, tables, sizeof(FontTables));
  const int n = std::min<int>(m_font->table.count, 3);
  for (int i = 0; i < n; ++i) {
    GlyphSheet& sheet = m_font->table.sheets[i];
    // An edge of 0 stands for 256 pixels, and larger edges are cut to 256.
    const int size = sheet.edge == 0 ? 256 : std::min<int>(sheet.edge, 256);
    ZelkorTexture* t = ZelkorTextureCreate(m_zelkor, size, size, 2, &ZelkorARGB1555);
    if (!t) {
      debug_message("CD3DRender::NewFontTable: no texture for glyph sheet %d", i);
      return 0;
    }
    void* pixels = ZelkorTextureLock(t);
    if (!pixels) {
      debug_message("CD3DRender::NewFontTable: the texture of glyph sheet %d could not be locked", i);
      ZelkorTextureDestroy(t);
      return 0;
    }
    const int pitch = std::max<int>(t->pitch, 2 * size);
    const int rowBytes = size / 8;
    for (int y = 0; y < size; ++y) {
      auto* row = reinterpret_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch);
      for (int x = 0; x < size; ++x) {
        // One bit per pixel, leftmost in the top bit: x 10 is byte 1, mask 0x20. A sheet without
        // bits becomes fully transparent.
        const bool ink = sheet.bits && (sheet.bits[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] & (0x80 >> (x & 7)));
        // Ink is opaque white and the rest transparent, so modulating with s_colour2D gives text
        // in that colour.
        const uint16_t v = ink ? 0xFFFF : 0x0000;
        std::memcpy(row + 2 * size_t(x), &v, 2);
      }
    }
    ZelkorTextureUnlock(t);
    sheet.bits = nullptr;  // the copy's sheet is its texture
    m_font->textures[i] = t;
  }
  return 1;
}

void CD3DRender::DrawText(const G3Item2DSprite* sp) {
  // The record: magic, font id, the text.
  uint32_t id = 0;
  std::memcpy(&id, sp->bits + 4, 4);
  if (!m_font) return;
  int sheet = -1;
  // The record's font id is compared with each sheet's size field, and the first match wins.
  for (int i = 0; i < std::min<int>(m_font->table.count, 3); ++i)
    if (m_font->table.sheets[i].size == id) {
      sheet = i;
      break;
    }
  if (sheet < 0 || !m_font->textures[sheet]) return;
  const GlyphSheet& gs = m_font->table.sheets[sheet];
  if (FAILED(m_d3d->SetTexture(0, m_font->textures[sheet]->texture))) return;
  const int size = m_font->textures[sheet]->width;
  // Counted at two bytes per pixel, as in kLevelBytes: a 256-pixel sheet adds 131072 each time a
  // text is drawn.
  m_bytesResident += uint32_t(2 * size * size);
  const int cls = size >= 256 ? 0 : size >= 128 ? 1 : size >= 64 ? 2 : size >= 32 ? 3 : 4;
  ++m_levelsResident[cls];
  State(m_d3d, D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
  State(m_d3d, D3DRENDERSTATE_DITHERENABLE, 1);
  State(m_d3d, D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP);
  // The height of box 0 serves for every glyph.
  const float H = m_screenHeight, h = float(gs.boxes[0].height);
  const float y = sp->y;
  float pen = sp->x;
  const char* text = reinterpret_cast<const char*>(sp->bits + 8);
  // Text ends at a zero byte or after 128 characters, whichever comes first.
  for (size_t i = 0; i < 128 && text[i]; ++i) {
    // The cast keeps characters above 127 from becoming negative indices.
    const GlyphBox& g = gs.boxes[uint8_t(text[i])];
    const float gx = float(g.x), gy = float(g.y), gw = float(g.width);
    // The item's y is the bottom edge of the text, in upward coordinates; the glyph's top is h
    // above it.
    const D3DTLVERTEX v[4] = {{pen, H - y, 0, 1, s_colour2D, 0, gx / 255, (gy + h) / 255},
                              {pen + gw, H - y, 0, 1, s_colour2D, 0, (gx + gw) / 255, (gy + h) / 255},
                              {pen + gw, H - (y + h), 0, 1, s_colour2D, 0, (gx + gw) / 255, gy / 255},
                              {pen, H - (y + h), 0, 1, s_colour2D, 0, gx / 255, gy / 255}};
    Fan(m_d3d, v, 4);
    pen += gw;
  }
}

// --- Textures -------------------------------------------------------------------

TexCacheEntry* CD3DRender::CreateTexture(int start, int width, int height, int, unsigned char* pixels, int flags,
                                         double param) {
  // The limits keep the size sums small: 4096 x 4096 at four bytes is 67108864. The returned
  // record holds memory buffers only; device textures come from LoadTextureLevel.
  if (start < 0 || start > 4 || !pixels || width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    debug_message("CD3DRender::CreateTexture: refused a %dx%d image at level %d", width, height, start);
    return nullptr;
  }
  auto* t = static_cast<TexCacheEntry*>(HeapCalloc(s_pool, 1, sizeof(TexCacheEntry)));
  if (!t) return nullptr;
  const uint32_t f = uint32_t(flags);
  t->head[TEXHEAD_TOPCLASS] = uint8_t(start);
  t->head[TEXHEAD_FOG] = f & 0x1 ? 1 : 0;
  t->head[TEXHEAD_LIT] = f & 0x2 ? 1 : 0;
  t->head[TEXHEAD_ALPHA] = f & 0x40 ? 1 : 0;
  t->head[TEXHEAD_ALPHAONLY] = f & 0x80 ? 1 : 0;
  t->head[TEXHEAD_BILINEAR] = f & 0x200 ? 1 : 0;
  t->head[kHeadClamp] = f & 0x400 ? 1 : 0;
  // Bit 0x20000 wins when both mode bits are set.
  const uint8_t mode = (f & 0x20000) ? 1 : ((f & 0x10000) ? 2 : 0);
  t->head[TEXHEAD_LODMODE] = mode;
  if (mode == 1) TexSetMeasure(t, float(param));
  const unsigned char* src = pixels;
  unsigned char* owned = nullptr;
  int sw = width, sh = height;
  for (int L = start; L <= 4; ++L) {
    // Each level has its own bit from 0x80000 up: level 2 is 0x200000.
    const bool forced = f & (0x80000u << L);
    if (forced) t->flags = uint16_t(t->flags | (TEXFLAG_KEPT0 << L));
    // The start level is always built, smaller ones only when a mode is set or their own bit asks.
    // If level 1 is the start and only level 3 is forced, level 2 is skipped and 3 is resampled
    // directly from 1.
    if (!(L == start || mode != 0 || forced)) continue;
    int w = sw, h = sh;
    if (L != start) {
      g3gettexsize(L, &w, &h);
      auto* next = static_cast<unsigned char*>(HeapAlloc(s_pool, size_t(w) * h * 4));
      // Running out of memory ends the loop, and the record is returned with the levels built so
      // far.
      if (!next) break;
      if (f & 0xC0)
        _g3resampleRGBA(src, sw, sh, next, w, h);
      else
        _g3resampleRGB(src, sw, sh, next, w, h);
      // Freed only after resampling, since it was the source. It starts null, so the caller's
      // pixels are never freed.
      HeapFree(owned);
      owned = next;
      src = next;
      sw = w;
      sh = h;
    }
    const size_t n = size_t(w) * h;
    // Zeroed, so the handle in front starts as "no texture".
    auto* buf = static_cast<uint8_t*>(HeapCalloc(s_pool, 1, 4 + 2 * n));
    if (!buf) break;
    t->levels[L] = buf;
    t->sizes[L] = uint32_t(4 + 2 * n);
    uint16_t* out = reinterpret_cast<uint16_t*>(buf + 4);
    // Pixels come as whole planes, red, green, blue, then alpha. The alpha plane is read only for
    // the two alpha kinds, so opaque images need three planes.
    const uint8_t *R = src, *G = src + n, *B = src + 2 * n, *A = src + 3 * n;
    if (t->head[TEXHEAD_ALPHAONLY]) {
      // Red alone supplies the grey: alpha 0x80 and red 0xF0 pack to 0x8FFF.
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((A[i] >> 4) << 12 | (R[i] >> 4) * 0x111);
    } else if (t->head[TEXHEAD_ALPHA]) {
      // Four bits per channel: alpha 0x80, red 0xFF, green 0x40, blue 0x10 pack to 0x8F41.
      for (size_t i = 0; i < n; ++i)
        out[i] = uint16_t((A[i] >> 4) << 12 | (R[i] >> 4) << 8 | (G[i] >> 4) << 4 | B[i] >> 4);
    } else {
      _g3fastdither16_565(out, w, h, src, nullptr);
    }
  }
  HeapFree(owned);
  return t;
}

bool CD3DRender::LoadTextureLevel(TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return false;
  int w = 0, h = 0;
  g3gettexsize(level, &w, &h);
  // Refuses a buffer smaller than the level's nominal size, which the copy below would read past;
  // a start level keeps its image's own size, so this can happen.
  if (t->sizes[level] < uint32_t(4 + 2 * w * h)) return false;
  const ZelkorPixelFormat* format = AlphaTexture(t) ? &ZelkorARGB4444 : &ZelkorRGB565;
  ZelkorTexture* z = ZelkorTextureCreate(m_zelkor, w, h, 2, format);
  if (!z) return false;
  void* pixels = ZelkorTextureLock(z);
  if (!pixels) {
    debug_message("CD3DRender::LoadTextureLevel: the level %d texture could not be locked", level);
    ZelkorTextureDestroy(z);
    return false;
  }
  CopyRows(z, pixels, t->levels[level] + 4, w, h);
  ZelkorTextureUnlock(z);
  // Replaces any handle already there without destroying its texture, so a loaded level must be
  // freed before it is loaded again.
  SetHandle(t->levels[level], AddTexture(z));
  return true;
}

void CD3DRender::FreeTextureLevel(TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return;
  const uint32_t h = HandleOf(t->levels[level]);
  ZelkorTexture* z = TextureOf(h);
  // The slot and handle are cleared only when the destroy call returns 0; otherwise both remain
  // for another attempt. The pixels stay in memory, so the level can be loaded again.
  if (z && ZelkorTextureDestroy(z) == 0) {
    s_textures[h - 1] = nullptr;
    SetHandle(t->levels[level], 0);
  }
}

// --- Screenshots ------------------------------------------------------------------

unsigned char CD3DRender::CaptureScreen() {
  const int W = m_resolution.width, H = m_resolution.height;
  if (W <= 0 || H <= 0 || W > 8192 || H > 8192) return 0;
  // Bitmap rows are padded to four bytes: a width of 641 needs 1282 bytes and gets 1284.
  const size_t stride = (size_t(2) * W + 3) & ~size_t(3);
  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO)));
  auto* block = static_cast<uint8_t*>(std::calloc(stride, size_t(H)));
  if (!info || !block) {
    std::free(info);
    std::free(block);
    return 0;
  }
  BITMAPINFOHEADER& bh = info->bmiHeader;
  bh.biSize = 40;
  bh.biWidth = W;
  bh.biHeight = H;
  bh.biPlanes = 1;
  bh.biBitCount = 16;
  // 3 is BI_BITFIELDS: the channel masks copied below describe the pixels, so 565 and 555 surfaces
  // both work without conversion.
  bh.biCompression = 3;
  ZelkorPixelFormat pf{};
  ZelkorGetPixelFormat(m_zelkor, &pf);
  const uint32_t masks[3] = {pf.red, pf.green, pf.blue};
  std::memcpy(info->bmiColors, masks, sizeof masks);
  unsigned char written = 0;
  const auto* surface = static_cast<const uint8_t*>(ZelkorSurfaceLock(m_zelkor));
  if (surface) {
    const int pitch = ZelkorGetBytesPerLine(m_zelkor);
    const int rows = std::min(H, ZelkorGetHeight(m_zelkor));
    // The smaller of mode and surface is copied; anything beyond stays zero.
    const size_t bytes = std::min(size_t(2) * W, size_t(2) * size_t(std::max(0, ZelkorGetWidth(m_zelkor))));
    // A positive bitmap height means bottom-up rows, so the surface's top row goes last.
    for (int r = 0; r < rows; ++r)
      std::memcpy(block + size_t(H - 1 - r) * stride, surface + size_t(r) * size_t(pitch), bytes);
    ZelkorSurfaceUnlock(m_zelkor);
    CDIB dib;
    if (dib.Create(info, block)) {
      written = dib.SaveNumbered(m_capturePrefix.c_str(), &s_captureCounter, "CD3DRender::CaptureScreen") ? 1 : 0;
    } else {
      debug_message("CD3DRender::CaptureScreen: no bitmap for the frame");
    }
  } else {
    debug_message("CD3DRender::CaptureScreen: the surface could not be locked");
  }
  std::free(block);
  std::free(info);
  return written;
}

// --- Loading image ------------------------------------------------------------------

namespace {
CSmStrID s_loadScreen640("strLoadScreen640");
CSmStrID s_loadScreen800("strLoadScreen800");
CSmStrID s_loadScreen1024("strLoadScreen1024");
CSmStrID s_loadScreen512("strLoadScreen512");
}  // namespace

void CD3DRender::ShowLoadingImage() {
  debug_message("clearing image");
  ClearLoadingImage();
  debug_message("getting pixel format");
  ZelkorPixelFormat pf{};
  ZelkorGetPixelFormat(m_zelkor, &pf);
  debug_message("got pixel format");
  // Six green bits mean 565 pixels; anything else is treated as 555.
  const bool green6 = __builtin_popcount(pf.green) == 6;
  const int W = m_resolution.width, H = m_resolution.height;
  CSmStrID* key;
  int nw, nh;
  // Widths 1280 and 1600 share the 1024 picture and centre it: at 1280 it starts at x 128.
  // Unlisted widths get the 512 x 384 one.
  switch (W) {
    case 640: key = &s_loadScreen640; nw = 640; nh = 480; break;
    case 800: key = &s_loadScreen800; nw = 800; nh = 600; break;
    case 1024:
    case 1280:
    case 1600: key = &s_loadScreen1024; nw = 1024; nh = 768; break;
    default: key = &s_loadScreen512; nw = 512; nh = 384; break;
  }
  // The picture must cover its nominal size; a larger one is cropped to its
  // centre, so the copy never reads outside the picture held.
  uint32_t w = 0, h = 0;
  uint32_t* raster = ReadLoadingPicture(key, nw, nh, &w, &h);
  const size_t stride = (size_t(2) * w + 3) & ~size_t(3);
  uint8_t* image = nullptr;
  if (raster) {
    image = static_cast<uint8_t*>(std::calloc(stride, h));
    if (image)
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t p = raster[size_t(y) * w + x];
          const uint32_t R = TIFFGetR(p), G = TIFFGetG(p), B = TIFFGetB(p);
          // Red 255, green 128, blue 64 become 0xFC08 in 565 and 0x7E08 in 555.
          const uint16_t v = green6 ? uint16_t((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3)
                                    : uint16_t((R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3);
          std::memcpy(image + size_t(y) * stride + 2 * size_t(x), &v, 2);
        }
    std::free(raster);
  }
  m_loadingImage[0] = image;
  const int x = W > nw ? (W - nw) / 2 : 0, y = H > nh ? (H - nh) / 2 : 0;
  debug_message("locking surface");
  // A display that has just changed its mode is given time before the
  // surface is locked; one whose mode is only recorded needs none.
  if (s_loadingWaitMs > 0 && ZelkorModeChangesTheScreen(m_zelkor))
    std::this_thread::sleep_for(std::chrono::milliseconds(s_loadingWaitMs));
  auto* surface = static_cast<uint8_t*>(ZelkorSurfaceLock(m_zelkor));
  debug_message("locked surface");
  if (surface) {
    if (image) {
      debug_message("getting surface height and width");
      const int sw = ZelkorGetWidth(m_zelkor), sh = ZelkorGetHeight(m_zelkor), pitch = ZelkorGetBytesPerLine(m_zelkor);
      // Clipped to the surface, which may be smaller than the picture; a negative result becomes
      // 0.
      const int cols = std::max(0, std::min(nw, sw - x)), rows = std::max(0, std::min(nh, sh - y));
      debug_message("got height and width");
      debug_message("copying bits");
      // Half the surplus is skipped on each side: a 700 x 500 picture for 640 x 480 skips 30
      // columns and 10 rows.
      const uint32_t skipX = (w - uint32_t(nw)) / 2, skipY = (h - uint32_t(nh)) / 2;
      for (int r = 0; r < rows; ++r) {
        // The picture's last row is its top, so rows are read backwards: in that example the first
        // row shown is 489.
        const uint8_t* src = image + size_t(h - 1 - skipY - uint32_t(r)) * stride + 2 * size_t(skipX);
        std::memcpy(surface + size_t(y + r) * size_t(pitch) + 2 * size_t(x), src, 2 * size_t(cols));
      }
    }
    debug_message("unlocking surface");
    ZelkorSurfaceUnlock(m_zelkor);
  }
  debug_message("zelkorsurfacedisplay");
  // Runs even when there was no picture or the lock failed.
  ZelkorSurfaceDisplay(m_zelkor);
}
