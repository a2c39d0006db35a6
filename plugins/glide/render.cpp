/*
 * Draws the 3D library's band lists, 2-D items, fade and gradient on a 3dfx board through Glide,
 * and builds the 16-bit texture levels and font sheets that the texture cache selects.
 * ConstructRender records the window and hardware description, NewContext opens the display and
 * the cache, and after that DrawLists fills the frame and ShowFrame swaps it. A texture level is a
 * heap block headed by a four-byte cache id: CreateTexture builds it, LoadTextureLevel puts the id
 * in and DrawLists selects by that id. Much of the drawing state is file-level, so it serves one
 * renderer at a time.
 */
#include "plugins/glide/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "g3/dither.h"
#include "g3/g3_texture.h"
#include "g3/teximport.h"
#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/winplatform.h"
#include "g3/tif_morvane.h"
#include "platform/dib.h"
#include "platform/loadpicture.h"
#include "port/heap/pool.h"

namespace {

CGlideRender* s_render = nullptr;
// Holds the texture descriptors, their levels and the font copies. It must outlive the renderer,
// whose destructor still returns font blocks to the heap.
HeapPool* s_pool = nullptr;
HWND s_window = 0;
GrHwConfiguration s_hardware{};
// Gates DrawLists, ShowFrame and ClearBuffers: while it is false they return without touching
// Glide. NewContext sets it, and the window procedure clears and sets it with the activation.
bool s_active = false;
HWND s_hooked = 0;  // the window the renderer subclassed (0: none)

// Per call of DrawLists.
int s_band = 0, s_bandCount = 0;
// Added to each face vertex by SetupVertex. The 2-D items, the fade and the gradient are placed in
// whole-screen coordinates and do not use it.
float s_originX = 0, s_originY = 0;
const G3FogState* s_fog = nullptr;
int s_fogIndex = -1;
double s_near = 0, s_depthScale = 1;
bool s_ascending = true;  // inverted at the start of every call: the first call descends
// The combine setting TexCombine made last, -1 when unknown. Reset it wherever the setting must be
// made afresh, or TexCombine skips a call that is needed.
int s_tmu0Combine = -1;
GrVertex s_scratch[32];
// Untextured faces with a depth bias, held back until the others are drawn. It is emptied within
// the same call, because the face pointers belong to that call's lists.
std::vector<const G3DeviceFace*> s_deferred;
uint8_t s_colour2D[4] = {0, 0, 0, 0};

// Added to window coordinates to cut their fraction. Between 524288 and 1048576 a float has steps
// of 1/16, so 10.3 becomes 786442.3125, which is 10.3125 past the constant. Coordinates that share
// an edge therefore land on the same sixteenth of a pixel.
constexpr float kSnap = 786432.0f;
// Indexed by the low two bits of the first vertex's shade. DrawFace skips entry 0, as those faces
// are drawn without a bias.
constexpr int16_t kBias[4] = {0, -18, -35, -52};
// Bytes of a square 16-bit level: 256 x 256 x 2 is 0x20000, and each further level has half the
// edge and so a quarter of the bytes, down to 16 x 16 x 2 = 0x200.
constexpr uint32_t kLevelBytes[5] = {0x20000, 0x8000, 0x2000, 0x800, 0x200};
// Stands in a level's first four bytes until the cache has given it an id. Read as a signed number
// it is -1.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
constexpr uint32_t kTextMagic = 0x12345678u;  // a text record for the glyph sets

int BoardType() { return s_hardware.SSTs[0].type; }

// The frame-buffer memory in megabytes by which the modes are chosen.
int MemoryFigure() {
  const auto& b = s_hardware.SSTs[0];
  switch (b.type) {
    case GR_SSTTYPE_VOODOO:
    case GR_SSTTYPE_Voodoo2:
      // Two linked boards count double: fbRam 4 with sliDetect set gives 8, which is enough for
      // GetResolutions to offer 1024 x 768.
      return b.sstBoard.VoodooConfig.sliDetect ? b.sstBoard.VoodooConfig.fbRam * 2 : b.sstBoard.VoodooConfig.fbRam;
    case GR_SSTTYPE_SST96:
      return b.sstBoard.SST96Config.fbRam;
    default:
      return 0;
  }
}

uint32_t CardId(const uint8_t* level) {
  uint32_t id;
  std::memcpy(&id, level, 4);
  return id;
}

// The texel format a descriptor's levels are built in.
GrTextureFormat_t FormatOf(const TexCacheEntry* t) {
  // Alpha-only is tested first, so it wins when both flags are set. CreateTexture and
  // LoadTextureLevel each ask for the format, so the head flags must not change between the two or
  // the texels would be read in the wrong layout.
  if (t->head[TEXHEAD_ALPHAONLY]) return GR_TEXFMT_ALPHA_INTENSITY_88;
  if (t->head[TEXHEAD_ALPHA]) return GR_TEXFMT_ARGB_4444;
  return GR_TEXFMT_RGB_565;
}

constexpr int kHeadClamp = 16;

// These helpers each set one combine or blend unit outright, so for a given unit the last call
// wins. AlpTexVert after AlpTex, for example, replaces it.
void ColConst() { grColorCombine(1, 0, 1, 2, 0); }
void ColTex() { grColorCombine(3, 8, 1, 1, 0); }
void ColTexVert() { guColorCombineFunction(6); }
void ColText() { grColorCombine(3, 1, 0, 1, 0); }
void ColVert() { grColorCombine(1, 0, 0, 2, 0); }
void AlpConst() { grAlphaCombine(1, 0, 1, 2, 0); }
void AlpLine() { grAlphaCombine(3, 8, 1, 2, 0); }
void AlpTex() { grAlphaCombine(3, 8, 1, 1, 0); }
void AlpVert() { grAlphaCombine(1, 0, 0, 2, 0); }
void AlpTexVert() { guAlphaSource(3); }
void BlendOff() { grAlphaBlendFunction(4, 0, 4, 0); }
void BlendAlpha() { grAlphaBlendFunction(1, 5, 0, 0); }
void Tmu1Rgb() { grTexCombine(1, 1, 0, 0, 0, 0, 0); }
void Tmu1Rgba() { grTexCombine(1, 1, 0, 1, 0, 0, 0); }

// Packs alpha into the top byte and blue into the lowest: (255, 1, 2, 3) gives 0xFF010203. The
// library's colours, as SetFadeColor takes them, have red lowest instead.
uint32_t Constant(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A vertex of the screen's plane (z and oow 1) in the colour red, green,
// blue, alpha.
void FlatVertex(float x, float y, const uint8_t c[4], GrVertex* v) {
  std::memset(v, 0, sizeof *v);
  v->x = x + kSnap;
  v->y = y + kSnap;
  v->z = 1;
  v->oow = 1;
  v->r = c[0], v->g = c[1], v->b = c[2], v->a = c[3];
}

// Fills the table from its far end down. Entries with w above 65535, if there are any, get full
// fog; j then finds the last entry with w of 100 or less, and the fog thins out from i towards j.
// What remains nearer than that is clear.
void BuildFogTable() {
  uint8_t table[64] = {};
  int i = 63;
  while (i >= 0 && guFogTableIndexToW(i) > 65535.0f) table[i--] = 255;
  int j = i;
  while (j >= 0 && guFogTableIndexToW(j) > 100.0f) --j;
  int v = 255;
  if (i - j >= 5) {
    while (i >= j && i >= 0 && v > 0) {
      table[i--] = uint8_t(v);
      // Falls in steps of 63 while half the value is above 63, then by halves: 255, 192, 129, 66,
      // 33, 16, 8, 4, 2, 1. It ends at entry j even if the value has not reached zero.
      v = v / 2 > 63 ? v - 63 : v / 2;
    }
  } else {
    // With fewer than five entries to fade over, j is ignored and the steps stay at 63: 255, 192,
    // 129, 66, 3, and then the value is negative and the loop ends.
    while (i >= 0 && v > 0) {
      table[i--] = uint8_t(v);
      v -= 63;
    }
  }
  for (; i >= 0; --i) table[i] = 0;
  grFogTable(table);
}

}  // namespace

// A second call takes over the new window and hardware description but hands back the same
// renderer. The result is the board revision, or -1 for the other types, and says nothing about
// success: when the allocation fails the caller sees it as a null in *renderer.
extern "C" int32_t ConstructRender(HWND window, const GrHwConfiguration* hardware, CRender** renderer) {
  debug_message("make 3dfx memory pool");
  // One pool for the plug-in's load: a second construction keeps the pool
  // the live renderer's blocks sit in.
  if (!s_pool) s_pool = HeapPoolCreate(HEAP_POOL_PRIVATE, 0);
  if (!s_render) s_render = new (std::nothrow) CGlideRender;
  s_window = window;
  if (renderer) *renderer = s_render;
  if (hardware)
    std::memcpy(&s_hardware, hardware, sizeof s_hardware);
  else
    s_hardware = GrHwConfiguration{};
  // Read before the type is looked at, but used only in the two Voodoo cases, where this member of
  // the board data applies.
  const int32_t revision = s_hardware.SSTs[0].sstBoard.VoodooConfig.fbiRev;
  switch (BoardType()) {
    case GR_SSTTYPE_VOODOO:
      debug_message("CGlideRender::ConstructRender(): Voodoo rev=%Xh", unsigned(revision));
      return revision;
    case GR_SSTTYPE_Voodoo2:
      debug_message("CGlideRender::ConstructRender(): Voodoo2 rev=%Xh", unsigned(revision));
      return revision;
    case GR_SSTTYPE_SST96:
      debug_message("CGlideRender::ConstructRender(): SST96 (rush)");
      return -1;
    case GR_SSTTYPE_AT3D:
      debug_message("CGlideRender::ConstructRender(): AT3D (?]");
      return -1;
    default:
      debug_message("CGlideRender::ConstructRender(): Unknown");
      return -1;
  }
}

// The renderer goes before the pool, because its destructor releases the font blocks that were
// taken from the pool. Textures made by CreateTexture must not be used after this.
extern "C" void DestroyRender() {
  delete s_render;
  s_render = nullptr;
  debug_message("free 3dfx memory pool");
  if (s_pool) HeapPoolDestroy(s_pool);
  s_pool = nullptr;
}

namespace {

// The procedure the host window had before the renderer subclassed it, and
// whether a context is open (activation messages before it, or after a
// window that did not open, have no Glide to wake).
WNDPROC s_previousProc = nullptr;
bool s_contextOpen = false;

// The host window's procedure while a context is made: losing the
// activation suspends the Glide display, regaining it resumes it. Every
// message then goes on to the previous procedure.
LRESULT GlideWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && s_contextOpen) {
    // The low word tells how the activation changed; the high word carries the minimised state and
    // has to be masked off.
    if ((wParam & 0xFFFF) == WA_INACTIVE) {
      s_active = false;
      grSstControl(2);
    } else if (!s_active) {
      // The test of s_active keeps a second activation message in a row from resuming a display
      // that is already running.
      grSstControl(1);
      s_active = true;
    }
  }
  // A procedure obtained from SetWindowLongPtr may be a handle and not a plain address, so it has
  // to be called through CallWindowProc.
  return CallWindowProcA(s_previousProc, window, message, wParam, lParam);
}

}  // namespace

// The cache object exists from here on, but it is set up by TexCacheInit in NewContext once the
// display is open.
CGlideRender::CGlideRender() {
  s_colour2D[0] = s_colour2D[1] = s_colour2D[2] = s_colour2D[3] = 0;
  if (m_device) {
    g3setenginesignature(m_device, "glide2x");
    g3setzbuffering(m_device, 0);
  }
  m_cache = new CGlideTexCache;
}

// The order matters: drawing is stopped first, the display is closed and the window gets its own
// procedure back before Glide shuts down, and the fonts go before the cache because
// ReleaseFontTable takes their ids out of it.
CGlideRender::~CGlideRender() {
  s_active = false;
  ClearLoadingImage();
  debug_message("grsstwinclose");
  grSstWinClose();
  s_contextOpen = false;
  debug_message("wndproc unhook");
  if (s_hooked) {
    SetWindowLongPtrA(s_hooked, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(s_previousProc));
    s_previousProc = nullptr;
    s_hooked = 0;
  }
  debug_message("grglideshutdown");
  grGlideShutdown();
  debug_message("delete fonts");
  ReleaseFontTable();
  debug_message("delete cache");
  delete m_cache;
  m_cache = nullptr;
  // The gradient comes from calloc and not from the pool, so it is released with free.
  std::free(m_gradient);
}

// Returns the number of modes and also fills modes unless it is null, so a caller can ask for the
// count first. The array must have room for six entries.
long CGlideRender::GetResolutions(CScreenMode* modes) {
  CScreenMode list[6];
  int n = 0;
  list[n++] = {512, 384, 16};
  list[n++] = {640, 480, 16};
  const int type = BoardType();
  if (type == 0 || type == 1 || type == 3) {
    // The steps add up: a figure of 8 gives four modes, up to 1024 x 768, and 12 gives five.
    const int m = MemoryFigure();
    if (m >= 4) list[n++] = {800, 600, 16};
    if (m >= 8) list[n++] = {1024, 768, 16};
    if (m >= 12) list[n++] = {1280, 1024, 16};
    if (m >= 16) list[n++] = {1600, 1200, 16};
  }
  if (modes)
    for (int i = 0; i < n; ++i) modes[i] = list[i];
  debug_message("We think Glide can support %X resolutions", unsigned(n));
  return n;
}

// Opens the display for the mode and returns the library's context as a number, or 0 when the
// window could not be opened. The other methods read m_resolution, so the mode is stored before
// anything else.
long CGlideRender::NewContext(const CScreenMode& mode) {
  m_resolution = mode;
  debug_message("CGlideRender::NewContext(): grGlideInit()");
  const int m = MemoryFigure();
  int code;
  switch (mode.width) {
    case 512: code = 0x3; break;
    case 640: code = 0x7; break;
    case 800: code = 0x8; break;
    // From here the thresholds match those of GetResolutions, so a mode from its list gets its own
    // code. Otherwise the next lower code is taken: 1600 with a figure of 12 opens with 0xD, the
    // code of 1280.
    case 1024: code = m >= 8 ? 0xC : 0x8; break;
    case 1280: code = m >= 12 ? 0xD : 0xC; break;
    case 1600: code = m >= 16 ? 0xE : 0xD; break;
    default: code = 0x7; break;
  }
  int tmus;
  const auto& b = s_hardware.SSTs[0];
  switch (b.type) {
    case GR_SSTTYPE_VOODOO:
      tmus = b.sstBoard.VoodooConfig.nTexelfx;
      debug_message("CGlideRender::NewContext(): Voodoo, nTMU=%Xh", unsigned(tmus));
      break;
    case GR_SSTTYPE_Voodoo2:
      tmus = b.sstBoard.VoodooConfig.nTexelfx;
      debug_message("CGlideRender::NewContext(): Voodoo2, nTMU=%Xh", unsigned(tmus));
      break;
    case GR_SSTTYPE_SST96:
      tmus = b.sstBoard.SST96Config.nTexelfx;
      debug_message("CGlideRender::NewContext(): SST96, nTMU=%Xh", unsigned(tmus));
      break;
    case GR_SSTTYPE_AT3D:
      tmus = 0;
      debug_message("CGlideRender::NewContext(): AT3D");
      break;
    default:
      tmus = 0;
      debug_message("CGlideRender::NewContext(): SST96");
      break;
  }
  grGlideInit();
  // A second context on the same window keeps the procedure it replaced.
  if (!s_hooked && s_window) {
    s_previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(s_window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&GlideWindowProc)));
    s_hooked = s_window;
  }
  debug_message("Running at %X resolution", unsigned(code));
  grSstSelect(0);
  // On failure Glide is shut down again and the cache is left as it was. The window keeps the new
  // procedure, which merely passes messages on as long as no context has been opened.
  if (!grSstWinOpen(FxU32(s_window), code, 0, 0, 1, 2, 1)) {
    grGlideShutdown();
    debug_message("CGlideRender::NewContext(): grSstWinOpen() failed");
    return 0;
  }
  m_cache->TexCacheInit(tmus, 0, "3dfxtexcache");
  debug_message("CGlideRender::NewContext(): returned from TexCacheInit()");
  debug_message("CGlideRender::NewContext(): g3getfogcolor()");
  debug_message("CGlideRender::NewContext(): g3newcontext()");
  const long context =
      reinterpret_cast<long>(g3newcontext(m_device, nullptr, 0, mode.width, mode.height, 16, 16, 0));
  debug_message("CGlideRender::NewContext(): done.");
  // Set last, so that neither drawing nor the activation messages reach Glide before the display,
  // the cache and the library's context are made.
  s_active = true;
  s_contextOpen = true;
  return context;
}

int CGlideRender::ShowFrame() {
  if (!s_active) return 0;
  grBufferSwap(0);
  // The swap is only queued. Waiting until at most two are pending keeps the picture from falling
  // ever further behind the program.
  while (grBufferNumPending() > 2) {
  }
  return 0;
}

// Clears the depth for flag 0x100 and the colour for 0x4000; black is used when rgb is null.
// Glide's clear writes whatever the masks let through, so the masks select the buffers and are
// both opened again afterwards. With 0x4000 alone the depth values survive.
int CGlideRender::ClearBuffers(int flags, const unsigned char* rgb) {
  if (!s_active) return 0;
  static const unsigned char kBlack[3] = {0, 0, 0};
  if (!rgb) rgb = kBlack;
  grDepthMask((flags & 0x100) != 0);
  grColorMask((flags & 0x4000) != 0, 0);
  BlendOff();
  grDepthBufferMode(2);
  // 0xFFFF is the far end of the depth range: SetupVertex maps the far plane to 65535.
  grBufferClear(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2], 0, 0xFFFF);
  grColorMask(1, 0);
  grDepthMask(1);
  return 0;
}

// The colour table number is ignored and the gamma is held between 1 and 20, so 0.5 is applied,
// and remembered, as 1.
void CGlideRender::SetGamma(int, float gamma) {
  m_gamma = std::clamp(gamma, 1.0f, 20.0f);
  grGammaCorrectionValue(m_gamma);
}

// Red is the lowest byte and the top byte is a transparency, stored inverted as an opacity:
// 0x40FF8000 gives red 0, green 128, blue 255 and opacity 191. A top byte of 255 switches the fade
// off in DrawLists, while a colour of plain 0 covers the picture in opaque black.
void CGlideRender::SetFadeColor(int, uint32_t colour) {
  m_fade[0] = uint8_t(colour);
  m_fade[1] = uint8_t(colour >> 8);
  m_fade[2] = uint8_t(colour >> 16);
  m_fade[3] = uint8_t(255 - uint8_t(colour >> 24));
}

// Takes five colours, for the four corners and the centre, and keeps them as a ready vertex list
// for DrawLists. The positions come from the current resolution, so a gradient has to be set again
// after a mode change.
void CGlideRender::SetGradient(unsigned char on, const uint32_t* colours) {
  if (!on || !colours) {
    m_gradientOn = false;
    return;
  }
  std::free(m_gradient);
  m_gradient = static_cast<GrVertex*>(std::calloc(12, sizeof(GrVertex)));
  if (!m_gradient) {
    m_gradientOn = false;
    return;
  }
  const int W = m_resolution.width, H = m_resolution.height;
  const float pos[5][2] = {{0, float(H)}, {float(W), float(H)}, {float(W / 2), float(H / 2)}, {0, 0}, {float(W), 0}};
  // Four triangles around the centre, point 2: towards the edges 0-1, 1-4, 4-3 and 3-0. Each
  // corner appears in two of them with the same colour, so the shading meets without a seam.
  const int order[12] = {2, 0, 1, 2, 1, 4, 2, 4, 3, 2, 3, 0};
  bool any = false;
  for (int i = 0; i < 12; ++i) {
    const uint32_t c = colours[order[i]];
    GrVertex& v = m_gradient[i];
    v.x = pos[order[i]][0] + kSnap;
    v.y = pos[order[i]][1] + kSnap;
    v.z = 1;
    v.oow = 1;
    v.r = float(uint8_t(c));
    v.g = float(uint8_t(c >> 8));
    v.b = float(uint8_t(c >> 16));
    v.a = float(255 - uint8_t(c >> 24));
  }
  // The gradient is switched on only if at least one of the five colours is not fully transparent.
  for (int k = 0; k < 5; ++k) any |= uint8_t(colours[k] >> 24) != 255;
  if (any) m_gradientOn = true;
}

// The renderer's copy of the font block: its glyph sheets, each one's
// 16-bit texels and texture id in the cache.
struct CGlideRender::FontCopy {
  FontTables table;
  // Entry i of the texels and ids belongs to sheet i of the table. The texels are pool blocks that
  // the cache's entries point at, so an entry is removed before its texels are freed.
  uint16_t* texels[3];
  int32_t ids[3];
};

// --- Drawing ------------------------------------------------------------------

void CGlideRender::SelectFog(const G3FogState* states, int index) {
  // Fog state is changed only when a face's state index differs from the last one. DrawLists
  // resets the remembered index, because the same number may mean another state in the next call.
  if (!states || index == s_fogIndex) return;
  s_fogIndex = index;
  s_fog = &states[index];
  s_near = s_fog->projnear;
  const double range = s_fog->projfar - s_fog->projnear;
  // Stretches the range from the near to the far plane over 65534 steps; an empty range uses 1 to
  // avoid a division by zero.
  s_depthScale = range != 0 ? 65534.0 / range : 1.0;
  // Only the last band is fogged, and only when the mode is not 1. Other faces switch the fog off,
  // but still take their near plane and depth scale from the state.
  if (s_fog->fogmode != 1 && s_band + 1 == s_bandCount) {
    grFogMode(2);
    BuildFogTable();
    grFogColorValue(Constant(0, s_fog->fogcolor[0], s_fog->fogcolor[1], s_fog->fogcolor[2]));
  } else {
    grFogMode(0);
  }
}

// Turns a library vertex into a Glide vertex for the given texture unit. The colour is left at
// zero and must be filled in by the caller.
void CGlideRender::SetupVertex(const G3DeviceVertex& v, int tmu, GrVertex* out) const {
  std::memset(out, 0, sizeof *out);
  out->x = float(v.x) + s_originX + kSnap;
  out->y = float(v.y) + s_originY + kSnap;
  // Near maps to 1 and far to 65535. With near 100 and far 32867 the scale is 2, so q = 1100 gives
  // 2001. Where the result is not positive, oow falls back to 1, the nearest depth.
  const double d = (v.q - s_near) * s_depthScale + 1.0;
  out->oow = float(d > 0 ? 1.0 / d : 1.0);
  out->z = 1;
  const int t = std::clamp(tmu, 0, GLIDE_NUM_TMU - 1);
  // Glide interpolates the coordinates already divided by depth, so they are multiplied by the
  // same oow that is stored beside them. A u of 1 stands for 255 before that division.
  out->tmuvtx[t].sow = v.u * 255.0f * out->oow;
  out->tmuvtx[t].tow = v.v * 255.0f * out->oow;
  out->tmuvtx[t].oow = out->oow;
}

// Selects a texture id on the card, counting a download against the level;
// the unit it was selected on (-1: nothing selected).
int CGlideRender::SelectLevel(int32_t id, int level) {
  int outcome = 0;
  const int tmu = m_cache->SelectTexture(id, &outcome);
  // Counts only real downloads of levels 0 to 4. DrawLists can pass 5 when it falls back on the
  // font sheet; that selects the texture without counting it.
  if (tmu >= 0 && outcome == CGlideTexCache::kDownloaded && level >= 0 && level < 5) {
    ++m_levelsResident[level];
    m_bytesResident += kLevelBytes[level];
  }
  return tmu;
}

// Programs unit 0 for a texture that sits on unit 0 or on the other one; unit 1 itself is set by
// the Tmu1 helpers. The unit and the alpha choice make up the remembered value, so unit 1 with
// alpha is 3, and a repeated choice costs nothing.
void CGlideRender::TexCombine(int tmu, bool alpha) {
  const int setting = (tmu == 0 ? 0 : 1) | (alpha ? 2 : 0);
  if (setting == s_tmu0Combine) return;
  s_tmu0Combine = setting;
  if (tmu == 0)
    grTexCombine(0, 1, 0, alpha ? 1 : 0, 0, 0, 0);
  else if (alpha)
    grTexCombine(0, 3, 8, 3, 8, 0, 0);
  else
    grTexCombine(0, 3, 8, 0, 0, 0, 0);
}

void CGlideRender::DrawFace(const G3DeviceFace* f, int tmu, bool points, uint8_t r, uint8_t g, uint8_t b,
                            uint8_t a) {
  // The first vertex decides the bias for the whole face. It is set back to 0 at the end so that
  // it does not carry over to the next face.
  const int bias = G3FaceVertices(f)[0].shade & 3;
  if (bias) grDepthBiasLevel(kBias[bias]);
  // The scratch holds 32 vertices; a longer face is drawn as a fan of parts.
  const G3DeviceVertex* vs = G3FaceVertices(f);
  const int count = f->count;
  if (points) {
    for (int j = 0; j < count; ++j) {
      SetupVertex(vs[j], tmu, &s_scratch[0]);
      s_scratch[0].r = r, s_scratch[0].g = g, s_scratch[0].b = b, s_scratch[0].a = a;
      grDrawPoint(&s_scratch[0]);
    }
  } else {
    int n = 0;
    for (int j = 0; j < count; ++j) {
      // Keeps the fan's first vertex and the last one sent, then goes on. A face of 40 vertices is
      // drawn as 32, then as vertices 0 and 31 with the 8 left, which makes 10. The flush waits
      // for a further vertex, so the last part always has at least three.
      if (n == 32) {
        grDrawPolygonVertexList(n, s_scratch);
        s_scratch[1] = s_scratch[n - 1];
        n = 2;
      }
      SetupVertex(vs[j], tmu, &s_scratch[n]);
      s_scratch[n].r = r, s_scratch[n].g = g, s_scratch[n].b = b, s_scratch[n].a = a;
      ++n;
    }
    if (n >= 3) grDrawPolygonVertexList(n, s_scratch);
  }
  if (bias) grDepthBiasLevel(0);
}

// Expects ColConst to be in force: the face's colour is passed as Glide's constant colour, and is
// also put in the vertices.
void CGlideRender::DrawUntextured(const G3DeviceFace* f, const G3FogState* states) {
  SelectFog(states, f->state);
  grConstantColorValue(Constant(255, f->color[0], f->color[1], f->color[2]));
  DrawFace(f, 0, f->flags & G3FACE_POINTS, f->color[0], f->color[1], f->color[2], 255);
}

// Draws one band, in an order that matters: opaque faces first with depth writes on, then
// translucent ones over them, the 2-D items, the fade and last the gradient. It returns 0 whether
// or not anything was drawn.
int CGlideRender::DrawLists(G3BandLists* L) {
  if (!s_active || !L) return 0;
  s_band = L->band;
  s_bandCount = g3.bandcount;
  // The whole screen when no context is current.
  int32_t x0 = 0, x1 = int32_t(m_resolution.width), y0 = 0, y1 = int32_t(m_resolution.height);
  g3getviewport(&x0, &x1, &y0, &y1);
  // Faces come in the viewport's own pixels, rows counted up from its
  // bottom edge. The library counts the viewport's rows from the top of the
  // picture (the inset's is the lower-right quarter) while the board's
  // window origin is its lower-left corner, so the viewport's bottom edge
  // lies height - y1 rows up.
  s_originX = float(x0);
  // With a height of 480, a viewport whose y1 is 480 starts at row 0, and one that ends at 240
  // starts at row 240.
  s_originY = float(int32_t(m_resolution.height) - y1);
  s_ascending = !s_ascending;
  s_fogIndex = -1;
  s_tmu0Combine = -1;
  // Effects such as blending and fog may still be on from the previous call, so they are cleared
  // before the opaque faces set what they need.
  grDisableAllEffects();
  grCullMode(0);
  grDepthMask(1);
  grDepthBufferMode(2);
  grDepthBufferFunction(3);
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(L->lists);

  // Untextured opaque faces; those with a depth bias after the others.
  if (heads && heads[0]) {
    ColConst();
    for (const G3DeviceFace* f = heads[0]; f; f = f->next) {
      if (G3FaceVertices(f)[0].shade & 3)
        s_deferred.push_back(f);
      else
        DrawUntextured(f, L->states);
    }
  }
  if (!s_deferred.empty()) {
    ColConst();
    for (const G3DeviceFace* f : s_deferred) DrawUntextured(f, L->states);
    s_deferred.clear();
  }

  // Opaque textured lists, visited in alternating order.
  Tmu1Rgb();
  // Neither 0 nor 1, so the first texture always sets both modes; later ones set them only on a
  // change.
  int clamp = -1, filter = -1;
  const int count = L->count;
  for (int k = 1; heads && k < count; ++k) {
    // With four lists one call visits 1, 2, 3 and the next 3, 2, 1, so the textures used last are
    // asked for first. List 0 holds the untextured faces and is left out either way.
    const int i = s_ascending ? k : count - k;
    const G3DeviceFace* first = heads[i];
    TexCacheEntry* T = L->textures ? L->textures[i] : nullptr;
    if (!first || !T) continue;
    const int wantClamp = T->head[kHeadClamp] ? 1 : 0;
    if (wantClamp != clamp) {
      clamp = wantClamp;
      grTexClampMode(0, clamp, clamp);
      grTexClampMode(1, clamp, clamp);
    }
    const int wantFilter = T->head[TEXHEAD_BILINEAR] ? 1 : 0;
    if (wantFilter != filter) {
      filter = wantFilter;
      grTexFilterMode(0, filter, filter);
      grTexFilterMode(1, filter, filter);
    }
    const bool fogFlag = T->head[TEXHEAD_FOG], shadeFlag = T->head[TEXHEAD_LIT];
    if (!fogFlag || shadeFlag)
      ColTexVert();
    else
      ColTex();
    // The lowest level number met so far in this list. Later faces stay on it even if their own
    // class is higher: classes 3, 1, 4 are drawn with levels 3, 1, 1, which spares a switch of
    // texture. 5 means that none has been found yet.
    int cursor = 5;
    for (const G3DeviceFace* f = first; f; f = f->next) {
      const int l = G3FaceClass(f);
      if (l < cursor) cursor = l;
      if (l < 5) {
        if (!T->levels[l]) g3loadtexture(T, l);
        // Covers a level whose block exists but has no usable id yet, as well as one the call
        // above could not provide.
        if (!T->levels[l] || CardId(T->levels[l]) == 0 || CardId(T->levels[l]) == kNoId) g3loadtexture(T, l);
      }
      uint32_t id = cursor < 5 && T->levels[cursor] ? CardId(T->levels[cursor]) : kNoId;
      if (id == 0 || id == kNoId) {
        // Drawn with the first glyph sheet's texture; without a font table
        // there is nothing to fall back on and the face is not drawn.
        debug_message("CGlideRender::Checksize - COULDN'T LOAD TEX!");
        if (FontSheetCount() == 0) continue;
        id = uint32_t(FontTextureId(0));
      }
      const int tmu = SelectLevel(int32_t(id), cursor);
      // The cache could not put the texture on a unit, so this face is left out and the rest go
      // on.
      if (tmu < 0) continue;
      TexCombine(tmu, false);
      SelectFog(L->states, f->state);
      const bool points = f->flags & G3FACE_POINTS;
      if (!fogFlag) {
        // The first vertex's light shades the whole face as a grey: it is held to 0 to 1 and
        // scaled, so 0.5 gives 127 and anything above 1 gives 255.
        const uint8_t v = uint8_t(std::clamp(G3FaceVertices(f)[0].light, 0.0, 1.0) * 255);
        DrawFace(f, tmu, false, v, v, v, 255);
      } else if (shadeFlag) {
        const uint8_t v = uint8_t(std::clamp(G3FaceVertices(f)[0].light, 0.0, 1.0) * 255);
        DrawFace(f, tmu, false, v, v, v, 255);
      } else {
        grConstantColorValue(Constant(255, f->color[0], f->color[1], f->color[2]));
        DrawFace(f, tmu, points, f->color[0], f->color[1], f->color[2], 255);
      }
    }
  }

  // Translucent faces, in the order the library sorts them.
  if (L->translucent) {
    // The opaque lists left a setting without alpha, so the first textured face here must set its
    // own.
    s_tmu0Combine = -1;
    // Sorting may put another face at the head, so the result is stored back in the lists.
    L->translucent = g3sortalphafaces(L->translucent);
    grTexClampMode(0, 0, 0);
    grTexClampMode(1, 0, 0);
    BlendAlpha();
    // Translucent faces do not write depth, so one of them cannot hide another that is drawn after
    // it. The next call opens the mask again.
    grDepthMask(0);
    Tmu1Rgba();
    for (const G3DeviceFace* f = L->translucent; f; f = f->next) {
      const uint8_t alpha = f->intensity;
      TexCacheEntry* T = f->texture;
      if (!T) {
        ColConst();
        AlpConst();
        BlendAlpha();
        SelectFog(L->states, f->state);
        grConstantColorValue(Constant(alpha, f->color[0], f->color[1], f->color[2]));
        DrawFace(f, 0, false, f->color[0], f->color[1], f->color[2], alpha);
        continue;
      }
      // A textured face's translucency is its texture's alpha.
      const uint8_t opaque = 255;
      const int l = G3FaceClass(f);
      // Levels 0 to 4 exist; a face of a higher class has no texture level and is not drawn.
      if (l >= 5) continue;
      g3loadtexture(T, l);
      const uint32_t id = T->levels[l] ? CardId(T->levels[l]) : kNoId;
      if (id == 0 || id == kNoId) continue;
      const int tmu = SelectLevel(int32_t(id), l);
      if (tmu < 0) continue;
      TexCombine(tmu, true);
      AlpTex();
      const int filtered = (f->flags & G3FACE_BILINEAR) ? 1 : 0;
      // The filter follows the face's own flag here, not the texture's head as in the opaque
      // lists.
      grTexFilterMode(tmu, filtered, filtered);
      SelectFog(L->states, f->state);
      const bool fogFlag = T->head[TEXHEAD_FOG], shadeFlag = T->head[TEXHEAD_LIT];
      if (T->head[TEXHEAD_ALPHAONLY]) {
        // Takes the place of the AlpTex set above. With ColConst the face's colour fills the shape
        // and the texture contributes its alpha alone.
        AlpTexVert();
        ColConst();
        grConstantColorValue(Constant(opaque, f->color[0], f->color[1], f->color[2]));
        DrawFace(f, tmu, false, f->color[0], f->color[1], f->color[2], opaque);
      } else if (!fogFlag) {
        ColTex();
        const uint8_t v = uint8_t(std::clamp(G3FaceVertices(f)[0].light, 0.0, 1.0) * 255);
        DrawFace(f, tmu, false, v, v, v, 255);
      } else if (shadeFlag) {
        ColTex();
        grConstantColorValue(Constant(opaque, f->color[0], f->color[1], f->color[2]));
        DrawFace(f, tmu, false, f->color[0], f->color[1], f->color[2], opaque);
      } else {
        ColTex();
        AlpTexVert();
        DrawFace(f, tmu, f->flags & G3FACE_POINTS, f->color[0], f->color[1], f->color[2], opaque);
      }
    }
  }

  if (L->items2d) {
    grDepthBufferFunction(7);
    // The items do not write depth and are drawn in list order, later ones over earlier ones.
    grDepthMask(0);
    for (const G3Item2D* it = L->items2d; it; it = it->next) DrawItem2D(it);
  }

  // A full-screen quad over everything drawn so far, 2-D items and text included. Opacity 0 skips
  // it.
  if (m_fade[3] != 0) {
    grDepthMask(0);
    Tmu1Rgba();
    ColConst();
    AlpVert();
    BlendAlpha();
    grConstantColorValue(Constant(m_fade[3], m_fade[0], m_fade[1], m_fade[2]));
    const float W = float(m_resolution.width), H = float(m_resolution.height);
    GrVertex quad[4];
    FlatVertex(0, 0, m_fade, &quad[0]);
    FlatVertex(0, H, m_fade, &quad[1]);
    FlatVertex(W, H, m_fade, &quad[2]);
    FlatVertex(W, 0, m_fade, &quad[3]);
    grDrawPolygonVertexList(4, quad);
  }
  if (m_gradientOn && m_gradient) {
    grDepthMask(0);
    Tmu1Rgba();
    // The colour is taken from the vertices here, which lets the five colours run into each other
    // across the triangles.
    ColVert();
    AlpVert();
    BlendAlpha();
    for (int t = 0; t < 4; ++t) grDrawTriangle(&m_gradient[3 * t], &m_gradient[3 * t + 1], &m_gradient[3 * t + 2]);
  }
  return 0;
}

// Draws one item or takes over a colour. A 0x4000 item draws nothing but sets the colour for the
// items after it, so the list must be walked in order. The colour outlasts the call until another
// item or NewFontTable changes it; unknown kinds are passed over.
void CGlideRender::DrawItem2D(const G3Item2D* item) {
  // The segment's coordinates are multiplied by w, so they are divided again: x = 640 with w = 2
  // is column 320. A w of 0 counts as 1.
  auto corner = [](float x, float y, float w, GrVertex* v) {
    std::memset(v, 0, sizeof *v);
    const float oow = w != 0 ? 1.0f / w : 1.0f;
    v->x = x * oow + kSnap;
    v->y = y * oow + kSnap;
    v->oow = oow;
    v->z = 1;
  };
  const uint8_t* c = s_colour2D;
  switch (item->kind) {
    case 0x4000: {
      const auto* k = reinterpret_cast<const G3Item2DColor*>(item);
      // The library's fourth byte is a transparency; kept as an opacity.
      s_colour2D[0] = k->red, s_colour2D[1] = k->green, s_colour2D[2] = k->blue;
      s_colour2D[3] = uint8_t(255 - k->intensity);
      break;
    }
    case 0x4002: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(item);
      ColConst();
      AlpLine();
      BlendOff();
      grConstantColorValue(Constant(255, c[0], c[1], c[2]));
      GrVertex a, b;
      corner(s->x0, s->y0, s->w0, &a);
      corner(s->x1, s->y1, s->w1, &b);
      grDrawLine(&a, &b);
      break;
    }
    case 0x4003: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(item);
      ColConst();
      AlpConst();
      BlendAlpha();
      grConstantColorValue(Constant(c[3], c[0], c[1], c[2]));
      GrVertex a, b;
      corner(s->x0, s->y0, s->w0, &a);
      corner(s->x1, s->y1, s->w1, &b);
      // The ends may be any two opposite corners of the box; sorting them gives the same four
      // corners in either case.
      const float X0 = std::min(a.x, b.x), X1 = std::max(a.x, b.x), Y0 = std::min(a.y, b.y), Y1 = std::max(a.y, b.y);
      // All four corners start as copies of the first end, so the whole box lies at that end's
      // depth.
      GrVertex v[4] = {a, a, a, a};
      v[0].x = X0, v[0].y = Y1;  // (x0, y1)
      v[1].x = X1, v[1].y = Y1;  // (x1, y1)
      v[2].x = X1, v[2].y = Y0;  // (x1, y0)
      v[3].x = X0, v[3].y = Y0;  // (x0, y0)
      grDrawTriangle(&v[0], &v[1], &v[2]);
      grDrawTriangle(&v[0], &v[2], &v[3]);
      // The two lines run along the left edge, x = X0, and along the edge y = Y0, on top of the
      // filled triangles.
      grDrawLine(&v[0], &v[3]);
      grDrawLine(&v[3], &v[2]);
      break;
    }
    case 0x4004: {
      const auto* sp = reinterpret_cast<const G3Item2DSprite*>(item);
      if (!sp->bits) break;
      uint32_t magic;
      std::memcpy(&magic, sp->bits, 4);
      // Only text records are drawn: the overlays send their texts to this
      // renderer as records, never as one-bit images.
      if (magic == kTextMagic) DrawText(sp);
      break;
    }
    default:
      break;
  }
}

// The item's position: the library's 2-D positions carry the screen scale
// but are not divided by w.
static void ItemPosition(const G3Item2DSprite* sp, float* x, float* y) {
  const float w = sp->w != 0 ? sp->w : 1.0f;
  *x = sp->x / w;
  *y = sp->y / w;
}

// A text record {magic, font id, text}: one textured quad per character from
// the glyph set of that font id, the pen moving right by each glyph's width.
void CGlideRender::DrawText(const G3Item2DSprite* sp) {
  const uint8_t* c = s_colour2D;
  ColText();
  AlpTex();
  BlendAlpha();
  Tmu1Rgba();
  grConstantColorValue(Constant(c[3], c[0], c[1], c[2]));
  int32_t fontId;
  // The record holds the magic in bytes 0 to 3, the font id in 4 to 7 and the text from byte 8.
  std::memcpy(&fontId, sp->bits + 4, 4);
  const GlyphSheet* sheet = nullptr;
  int32_t textureId = -1;
  // The id is compared with each sheet's size field. If no sheet has it, the text is not drawn.
  for (int i = 0; i < FontSheetCount(); ++i)
    if (int32_t(m_font->table.sheets[i].size) == fontId) {
      sheet = &m_font->table.sheets[i];
      textureId = m_font->ids[i];
      break;
    }
  if (!sheet) return;
  const int tmu = SelectLevel(textureId, 0);
  if (tmu < 0) return;
  // Always set here: the faces' cached setting is not consulted.
  s_tmu0Combine = -1;
  TexCombine(tmu, true);
  float fx, fy;
  ItemPosition(sp, &fx, &fy);
  // The start is rounded to a whole pixel, so that the sheet's texels fall one to one on the
  // screen's pixels.
  float penX = std::nearbyint(fx);
  const float penY = std::nearbyint(fy);
  // The box of character 0 gives the height for every glyph; only the widths differ.
  const float h = float(sheet->boxes[0].height);
  auto corner = [&](float x, float y, float s, float t, GrVertex* v) {
    FlatVertex(x, y, c, v);
    v->tmuvtx[tmu].sow = s;
    v->tmuvtx[tmu].tow = t;
    v->tmuvtx[tmu].oow = 1;
  };
  // The record holds at most 128 characters and their terminator.
  const unsigned char* text = sp->bits + 8;
  for (const unsigned char* p = text; *p && p < text + 128; ++p) {
    const GlyphBox& g = sheet->boxes[*p];
    const float gx = float(g.x), gy = float(g.y), gw = float(g.width);
    GrVertex quad[4];
    // The window's rows go up and the sheet's go down, so the lower edge takes the later row. With
    // penY 100, h 16 and gy 32, row 100 of the window gets row 48 of the sheet and row 116 gets
    // row 32.
    corner(penX, penY, gx, gy + h, &quad[0]);
    corner(penX + gw, penY, gx + gw, gy + h, &quad[1]);
    corner(penX + gw, penY + h, gx + gw, gy, &quad[2]);
    corner(penX, penY + h, gx, gy, &quad[3]);
    grDrawPolygonVertexList(4, quad);
    penX += gw;
  }
}

// --- Textures -------------------------------------------------------------------

TexCacheEntry* CGlideRender::CreateTexture(int start, int width, int height, int, unsigned char* pixels, int flags,
                                           double param) {
  // Builds a descriptor and its 16-bit levels from an image stored as separate planes. The caller
  // keeps its pixels: they are read here and never freed. A refused image or a failed descriptor
  // gives null.
  if (start < 0 || start > 4 || !pixels || width <= 0 || height <= 0) {
    debug_message("CGlideRender::CreateTexture: refused a %dx%d image at level %d", width, height, start);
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
  // Bit 0x20000 wins over 0x10000 when both are set, and only mode 1 uses param.
  const uint8_t mode = (f & 0x20000) ? 1 : ((f & 0x10000) ? 2 : 0);
  t->head[TEXHEAD_LODMODE] = mode;
  if (mode == 1) TexSetMeasure(t, float(param));
  const GrTextureFormat_t format = FormatOf(t);
  const unsigned char* src = pixels;
  unsigned char* owned = nullptr;
  int sw = width, sh = height;
  for (int L = start; L <= 4; ++L) {
    const bool forced = f & (0x80000u << L);
    if (forced) t->flags = uint16_t(t->flags | (TEXFLAG_KEPT0 << L));
    // The start level is always built, the smaller ones only with a level mode or their own bit.
    // Start 1, mode 0 and bit 0x80000 << 3 give levels 1 and 3, with 3 resampled straight from 1.
    if (!(L == start || mode != 0 || forced)) continue;
    int w = sw, h = sh;
    if (L != start) {
      g3gettexsize(L, &w, &h);
      auto* next = static_cast<unsigned char*>(HeapAlloc(s_pool, size_t(w) * h * 4));
      // When memory runs out the loop ends, and the texture is returned with the levels finished
      // so far.
      if (!next) break;
      if (f & 0xC0)
        _g3resampleRGBA(src, sw, sh, next, w, h);
      else
        _g3resampleRGB(src, sw, sh, next, w, h);
      // The previous image can go only now, as it was the source of the resampling. On the first
      // pass owned is null, so the caller's pixels are not touched.
      HeapFree(owned);
      owned = next;
      src = next;
      sw = w;
      sh = h;
    }
    const size_t n = size_t(w) * h;
    // Four bytes for the cache id and two for each texel: a 256 x 256 level takes 131076 bytes.
    auto* buf = static_cast<uint8_t*>(HeapCalloc(s_pool, 1, 4 + 2 * n));
    if (!buf) break;
    std::memcpy(buf, &kNoId, 4);
    t->levels[L] = buf;
    t->sizes[L] = uint32_t(4 + 2 * n);
    uint16_t* out = reinterpret_cast<uint16_t*>(buf + 4);
    // The planes follow each other, n bytes each. A is read only for the two alpha formats, so an
    // image without alpha needs just three planes.
    const uint8_t *R = src, *G = src + n, *B = src + 2 * n, *A = src + 3 * n;
    if (format == GR_TEXFMT_ALPHA_INTENSITY_88) {
      // Alpha goes in the high byte and red serves as the intensity; green and blue are not used.
      // Alpha 0x80 with red 0xFF gives 0x80FF.
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t(A[i] << 8 | R[i]);
    } else if (format == GR_TEXFMT_ARGB_4444) {
      // Keeps the top four bits of each channel: alpha 0x7F, red 0xFF, green 0x80 and blue 0x10
      // give 0x7F81.
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((A[i] >> 4) << 12 | (R[i] >> 4) << 8 | (G[i] >> 4) << 4 | B[i] >> 4);
    } else {
      _g3fastdither16_565(out, w, h, src, nullptr);
    }
  }
  HeapFree(owned);
  return t;
}

// Enters a level in the cache and writes the id it gets over the block's first four bytes, where
// DrawLists looks for it. Returns false for a level that was never built.
bool CGlideRender::LoadTextureLevel(TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return false;
  // Handed to the cache and not freed here. It points at the texels inside the level's block, just
  // past the id.
  auto* info = static_cast<GrTexInfo*>(std::malloc(sizeof(GrTexInfo)));
  if (!info) return false;
  *info = GrTexInfo{level, level, 3, FormatOf(t), t->levels[level] + 4};
  const int32_t id = m_cache->AddTexture(info);
  std::memcpy(t->levels[level], &id, 4);
  return true;
}

void CGlideRender::FreeTextureLevel(TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return;
  // Only the cache's entry is removed; the block with the texels stays in the descriptor, so the
  // level can be loaded again.
  m_cache->RemoveTexture(int32_t(CardId(t->levels[level])));
}

// --- Screenshots ------------------------------------------------------------------

namespace {
// Passed to SaveNumbered by address and kept outside the renderer, so it is not reset between
// captures.
int32_t s_captureCounter = 1;
}

unsigned char CGlideRender::CaptureScreen() {
  const int W = m_resolution.width, H = m_resolution.height;
  if (W <= 0 || H <= 0) return 0;
  // Bitmap rows are padded to a multiple of four bytes: 511 pixels need 1022 bytes and take 1024.
  const size_t stride = (size_t(2) * W + 3) & ~size_t(3);
  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO)));
  if (!info) return 0;
  auto* pixels = static_cast<uint8_t*>(std::calloc(stride, size_t(H)));
  if (!pixels) {
    std::free(info);
    return 0;
  }
  BITMAPINFOHEADER& bh = info->bmiHeader;
  bh.biSize = 40;
  bh.biWidth = W;
  // A positive height means that the bitmap's first row is the bottom one, which is why the rows
  // are copied in reverse below.
  bh.biHeight = H;
  bh.biPlanes = 1;
  bh.biBitCount = 16;
  bh.biCompression = 3;
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(info->bmiColors, masks, sizeof masks);
  unsigned char written = 0;
  GrLfbInfo_t lfb{};
  lfb.size = sizeof lfb;
  if (grLfbLock(0, 1, 0, 0, 1, &lfb)) {
    // The back buffer's rows from the top; the bitmap's from the bottom.
    const int rows = std::min(H, int(grSstScreenHeight()));
    const size_t bytes = std::min(size_t(2) * W, size_t(2) * size_t(grSstScreenWidth()));
    for (int r = 0; r < rows; ++r)
      std::memcpy(pixels + size_t(H - 1 - r) * stride, static_cast<const uint8_t*>(lfb.lfbPtr) + size_t(r) * lfb.strideInBytes,
                  bytes);
    // Unlocked before the file is written, so the frame buffer is not held during the disk work.
    grLfbUnlock(0, 1);
    CDIB dib;
    if (dib.Create(info, pixels)) {
      written = dib.SaveNumbered(m_capturePrefix.c_str(), &s_captureCounter, "CGlideRender::CaptureScreen") ? 1 : 0;
    } else {
      debug_message("CGlideRender::CaptureScreen: no bitmap for the frame");
    }
  } else {
    debug_message("CGlideRender::CaptureScreen: the frame buffer could not be locked");
  }
  std::free(pixels);
  std::free(info);
  return written;
}

// --- Font -----------------------------------------------------------------------

int CGlideRender::FontSheetCount() const { return m_font ? std::min<int>(m_font->table.count, 3) : 0; }
int32_t CGlideRender::FontTextureId(int sheet) const {
  return sheet >= 0 && sheet < FontSheetCount() ? m_font->ids[sheet] : -1;
}
const uint16_t* CGlideRender::FontTexels(int sheet) const {
  return sheet >= 0 && sheet < FontSheetCount() ? m_font->texels[sheet] : nullptr;
}

// Turns the one-bit glyph sheets into 16-bit textures and enters them in the cache. The result is
// 1 in every case. If there is no memory for the copy, the old font stays in use.
unsigned char CGlideRender::NewFontTable(FontTables* tables) {
  if (!tables) return 1;
  FontCopy* previous = m_font;
  // The copy is exactly the block's size, sheet records and all.
  auto* copy = static_cast<FontCopy*>(HeapCalloc(s_pool, 1, sizeof(FontCopy)));
  if (!copy) return 1;
  std::memcpy(&copy->table, tables, sizeof(FontTables));
  const int n = std::min<int>(copy->table.count, 3);
  for (int i = 0; i < n; ++i) {
    GlyphSheet& sheet = copy->table.sheets[i];
    const int size = sheet.edge == 128 ? 128 : 256;  // the engine always sends 256
    auto* texels = static_cast<uint16_t*>(HeapAlloc(s_pool, size_t(size) * size * 2));
    auto* info = static_cast<GrTexInfo*>(std::malloc(sizeof(GrTexInfo)));
    if (!texels || !info) {
      HeapFree(texels);
      std::free(info);
      // Cuts the count to the sheets already finished, so that drawing and ReleaseFontTable do not
      // reach the missing ones.
      copy->table.count = uint8_t(i);
      break;
    }
    s_colour2D[0] = s_colour2D[1] = s_colour2D[2] = 255;
    const int rowBytes = (size + 7) / 8;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // The highest bit is the leftmost pixel: x = 10 is found in byte 1 of the row under mask
        // 0x20. A sheet without bits comes out blank.
        const bool ink = sheet.bits && (sheet.bits[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] & (0x80 >> (x & 7)));
        // The two values differ only in the top bit, the alpha. Blank texels are white too, so
        // blending at a glyph's edge brings in no dark fringe.
        texels[size_t(y) * size + size_t(x)] = ink ? 0xFFFF : 0x7FFF;
      }
    sheet.bits = nullptr;  // the copy's sheet is its texels
    *info = GrTexInfo{size == 128 ? 1 : 0, size == 128 ? 1 : 0, 3, GR_TEXFMT_ARGB_1555, texels};
    copy->texels[i] = texels;
    copy->ids[i] = m_cache->AddTexture(info);
  }
  m_font = copy;
  if (previous) {
    // ReleaseFontTable works on m_font, so the old copy is put back there for the call while
    // previous holds the new one. It leaves m_font null, and the next line puts the new copy in
    // place.
    std::swap(m_font, previous);
    ReleaseFontTable();
    m_font = previous;
  }
  return 1;
}

// Needs a live cache, since each sheet is taken out of it before its texels are freed. Does
// nothing when there is no font.
void CGlideRender::ReleaseFontTable() {
  if (!m_font) return;
  for (int i = 0; i < FontSheetCount(); ++i) {
    m_cache->RemoveTexture(m_font->ids[i]);
    HeapFree(m_font->texels[i]);
  }
  HeapFree(m_font);
  m_font = nullptr;
}

// --- Loading image ------------------------------------------------------------------

namespace {
CSmStrID s_loadScreen640("strLoadScreen640");
CSmStrID s_loadScreen800("strLoadScreen800");
CSmStrID s_loadScreen1024("strLoadScreen1024");
CSmStrID s_loadScreen512("strLoadScreen512");
}  // namespace

// Writes the loading picture straight into the frame buffer, without textures or triangles, so it
// needs an open display. If the picture cannot be read or converted, the screen is left as it is.
void CGlideRender::ShowLoadingImage() {
  ClearLoadingImage();
  const int W = m_resolution.width, H = m_resolution.height;
  CSmStrID* key;
  int nw, nh;
  switch (W) {
    case 640: key = &s_loadScreen640; nw = 640; nh = 480; break;
    case 800: key = &s_loadScreen800; nw = 800; nh = 600; break;
    case 1024:
    case 1280:
    // The two larger widths share the 1024 x 768 picture, which is centred below. Unknown widths
    // take the smallest one.
    case 1600: key = &s_loadScreen1024; nw = 1024; nh = 768; break;
    default: key = &s_loadScreen512; nw = 512; nh = 384; break;
  }
  uint32_t w, h;
  uint32_t* raster = ReadLoadingPicture(key, nw, nh, &w, &h);
  if (!raster) return;
  const size_t stride = (size_t(2) * w + 3) & ~size_t(3);
  auto* image = static_cast<uint8_t*>(std::calloc(stride, h));
  if (image)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t p = raster[size_t(y) * w + x];
        // Packs five bits of red, six of green and five of blue: red 0xFF, green 0x80 and blue
        // 0x08 give 0xFC01.
        const uint16_t v = uint16_t((TIFFGetR(p) & 0xF8) << 8 | (TIFFGetG(p) & 0xFC) << 3 | TIFFGetB(p) >> 3);
        std::memcpy(image + size_t(y) * stride + 2 * size_t(x), &v, 2);
      }
  std::free(raster);
  if (!image) return;
  // The image is kept after it has been shown. ClearLoadingImage is called before the next picture
  // and in the destructor.
  m_loadingImage[0] = image;
  // A picture as wide as the screen starts at the corner. On 1280 x 1024 the 1024 x 768 one is
  // placed at 128, 128.
  const int x = W == nw ? 0 : (W - nw) / 2, y = W == nw ? 0 : (H - nh) / 2;
  // The rows come bottom first: the top row of the shown part is the last
  // but the skipped ones, and the rows are walked backwards.
  const uint32_t skipX = (w - uint32_t(nw)) / 2, skipY = (h - uint32_t(nh)) / 2;
  // With a 640 x 480 picture and nothing skipped this is row 479, and the negative stride leads
  // back to row 0. The picture must be at least nw by nh, because the skip is computed without a
  // sign.
  const uint8_t* top = image + size_t(h - 1 - skipY) * stride + 2 * size_t(skipX);
  // On a screen smaller than the picture the centred offset is negative, and it is held at 0
  // before it becomes unsigned.
  grLfbWriteRegion(0, FxU32(std::max(x, 0)), FxU32(std::max(y, 0)), 0, FxU32(nw), FxU32(nh), -FxI32(stride), top);
}
