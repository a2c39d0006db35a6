#include "port/glide/glide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/softgpu/softgpu.h"
#include "port/x11/x11.h"

namespace {

struct Board {
  GrHwConfiguration hw{};
  int tmuCount = 0;
  uint32_t tmuBytes = 0;
};

// The board the environment describes (see glide.h).
Board DescribedBoard() {
  Board b;
  int type = 3, fb = 12, tmus = 2, tmuram = 4, rev = 2, sli = 0;
  const char* text = std::getenv("VELTARO_GLIDE_BOARD");
  if (text && std::strcmp(text, "none") == 0) return b;
  if (text) {
    std::string s = text;
    size_t pos = 0;
    while (pos < s.size()) {
      size_t end = s.find(',', pos);
      if (end == std::string::npos) end = s.size();
      const std::string item = s.substr(pos, end - pos);
      const size_t eq = item.find('=');
      if (eq != std::string::npos) {
        const std::string key = item.substr(0, eq);
        const int value = int(std::strtol(item.c_str() + eq + 1, nullptr, 0));
        if (key == "type") type = value;
        else if (key == "fb") fb = value;
        else if (key == "tmus") tmus = value;
        else if (key == "tmuram") tmuram = value;
        else if (key == "rev") rev = value;
        else if (key == "sli") sli = value;
      }
      pos = end + 1;
    }
  }
  tmus = std::clamp(tmus, 0, 2);
  tmuram = std::clamp(tmuram, 1, 16);
  b.hw.num_sst = 1;
  b.hw.SSTs[0].type = GrSstType(type);
  if (type == GR_SSTTYPE_SST96) {
    b.hw.SSTs[0].sstBoard.SST96Config.fbRam = fb;
    b.hw.SSTs[0].sstBoard.SST96Config.nTexelfx = tmus;
    b.hw.SSTs[0].sstBoard.SST96Config.tmuConfig.tmuRam = tmuram;
  } else if (type == GR_SSTTYPE_AT3D) {
    b.hw.SSTs[0].sstBoard.AT3DConfig.rev = rev;
    tmus = 0;
  } else {
    GrVoodooConfig_t& c = b.hw.SSTs[0].sstBoard.VoodooConfig;
    c.fbRam = fb;
    c.fbiRev = rev;
    c.nTexelfx = tmus;
    c.sliDetect = sli;
    for (int i = 0; i < tmus; ++i) c.tmuConfig[i] = GrTMUConfig_t{1, tmuram};
  }
  b.tmuCount = tmus;
  b.tmuBytes = uint32_t(tmuram) << 20;
  return b;
}

struct Combine {
  int func = 1, factor = 0, local = 0, other = 0, invert = 0;
};

struct TmuState {
  std::vector<uint8_t> memory;
  uint32_t sourceStart = 0;
  GrTexInfo source{};
  bool hasSource = false;
  int rgbFunc = 1, rgbFactor = 0, alphaFunc = 1, alphaFactor = 0;
  bool clamp = false;
  bool bilinear = false;
};

struct Glide {
  Board board;
  glide::BoardState state;
  HWND window = 0;
  // The window's size and the picture's place when the window around the
  // picture was last painted black (-1: not since the window was opened).
  long borderKey[4] = {-1, -1, -1, -1};
  std::vector<uint16_t> colour[2];
  std::vector<uint16_t> depth;
  TmuState tmu[2];
  Combine colourCombine, alphaCombine;
  int blendSrc = 4, blendDst = 0;
  uint32_t constant = 0;
  uint32_t fogColour = 0;
  bool depthWrite = true;
  int depthMode = 0, depthFunc = 1;
  bool colourWrite = true;
  bool failWinOpen = false;
  bool restoreWindow = false;
  RECT previousClient{};
};

Glide g;

int LevelSize(GrLOD_t lod) { return 256 >> std::clamp(lod, 0, 8); }

int TexelBytes(GrTextureFormat_t f) { return f < 8 ? 1 : 2; }

uint32_t LevelBytes(GrLOD_t lod, GrTextureFormat_t f) {
  const uint32_t n = uint32_t(LevelSize(lod));
  return n * n * uint32_t(TexelBytes(f));
}

using softgpu::Rgba;

softgpu::Format TexelFormat(GrTextureFormat_t f) {
  switch (f) {
    case GR_TEXFMT_ARGB_1555: return softgpu::Format::kARGB1555;
    case GR_TEXFMT_ARGB_4444: return softgpu::Format::kARGB4444;
    case GR_TEXFMT_ALPHA_INTENSITY_88: return softgpu::Format::kAI88;
    default: return softgpu::Format::kRGB565;
  }
}

// The texture a TMU's source names, with its texel scale (texels across the
// level per 256 units of s and t); false when the TMU has no source inside
// its memory (it then reads white).
bool SourceTexture(const TmuState& u, softgpu::Texture* texture, float* scale) {
  if (!u.hasSource) return false;
  const int n = LevelSize(u.source.largeLod);
  const uint32_t bytes = LevelBytes(u.source.largeLod, u.source.format);
  if (u.sourceStart + bytes > u.memory.size()) return false;
  texture->texels = reinterpret_cast<const uint16_t*>(u.memory.data() + u.sourceStart);
  texture->width = texture->height = n;
  texture->format = TexelFormat(u.source.format);
  texture->clamp = u.clamp;
  texture->bilinear = u.bilinear;
  *scale = float(n) / 256.0f;
  return true;
}

Rgba ConstantColour() {
  return {float((g.constant >> 16) & 255), float((g.constant >> 8) & 255), float(g.constant & 255),
          float(g.constant >> 24)};
}

// One combine unit (colour or alpha), per the Glide function, factor, local
// and other selections.
inline float CombineOne(const Combine& cb, float iterated, float constant, float texture, float localAlpha,
                        float otherAlpha, float textureAlpha) {
  const float local = cb.local == 1 ? constant : iterated;
  const float other = cb.other == 1 ? texture : cb.other == 2 ? constant : iterated;
  constexpr float kInv255 = 1.0f / 255.0f;
  float factor;
  switch (cb.factor) {
    case 0: factor = 0; break;
    case 1: factor = local * kInv255; break;
    case 2: factor = otherAlpha * kInv255; break;
    case 3: factor = localAlpha * kInv255; break;
    case 4: factor = textureAlpha * kInv255; break;
    default: factor = 1; break;
  }
  float v;
  switch (cb.func) {
    case 0: v = 0; break;
    case 1: v = local; break;
    case 2: v = localAlpha; break;
    case 4: v = factor * other + local; break;
    default: v = factor * other; break;
  }
  if (cb.invert) v = 255 - v;
  return std::clamp(v, 0.0f, 255.0f);
}

// The W of each fog table entry, and the inverse of each step to the next.
struct FogW {
  float w[64], step[64] = {};
  FogW() {
    for (int i = 0; i < 64; ++i) w[i] = guFogTableIndexToW(i);
    for (int i = 0; i < 63; ++i) step[i] = 1.0f / (w[i + 1] - w[i]);
  }
};

// What the combine units and the fog read, taken from the board once per
// primitive.
struct ShadeContext {
  Combine cc, ac;
  Rgba k;
  bool alphaZero = false;  // TMU 0's alpha function gives 0
  bool fog = false;
  float fogTable[64];
  float fogR = 0, fogG = 0, fogB = 0;
};

float FogBlend(const ShadeContext& s, float w) {
  static const FogW kW;
  // The fog table is indexed by W; entries between table points are interpolated.
  // The last entry at or below w: entry 4e is 2^e, so the float's exponent
  // gives the octave and at most three comparisons the entry within it.
  int i = 0;
  if (w >= kW.w[1]) {
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    i = std::min(63, 4 * (int(bits >> 23) - 127));
    while (i < 63 && kW.w[i + 1] <= w) ++i;
  }
  constexpr float kInv255 = 1.0f / 255.0f;
  if (i >= 63) return s.fogTable[63] * kInv255;
  const float w0 = kW.w[i];
  const float t = w <= w0 ? 0.0f : (w - w0) * kW.step[i];
  return (s.fogTable[i] * (1 - t) + s.fogTable[i + 1] * t) * kInv255;
}

// The colour and alpha combine units, then table fog by the pixel's W.
Rgba Shade(const softgpu::Fragment& f, void* context) {
  const ShadeContext& s = *static_cast<const ShadeContext*>(context);
  Rgba tex = f.texel;
  if (s.alphaZero) tex.a = 0;
  const Rgba& k = s.k;
  const Combine& cc = s.cc;
  const Combine& ac = s.ac;
  const float localA = ac.local == 1 ? k.a : f.a;
  const float otherA = ac.other == 1 ? tex.a : ac.other == 2 ? k.a : f.a;
  const float a = CombineOne(ac, f.a, k.a, tex.a, localA, otherA, tex.a);
  const float cLocalA = cc.local == 1 ? k.a : f.a;
  const float cOtherA = cc.other == 1 ? tex.a : cc.other == 2 ? k.a : f.a;
  float r = CombineOne(cc, f.r, k.r, tex.r, cLocalA, cOtherA, tex.a);
  float gr = CombineOne(cc, f.g, k.g, tex.g, cLocalA, cOtherA, tex.a);
  float b = CombineOne(cc, f.b, k.b, tex.b, cLocalA, cOtherA, tex.a);
  if (s.fog) {
    const float fog = FogBlend(s, f.oow > 0 ? 1.0f / f.oow : 65535.0f);
    r += (s.fogR - r) * fog;
    gr += (s.fogG - gr) * fog;
    b += (s.fogB - b) * fog;
  }
  return {r, gr, b, a};
}

// The combine settings the renderer uses most, each with the arithmetic the
// general combine does for it; kAny is the general combine.
enum ColourKind { kColourAny, kColourTexVert, kColourTex, kColourConst, kColourVert };
enum AlphaKind { kAlphaAny, kAlphaUnused, kAlphaConst, kAlphaTex, kAlphaVert, kAlphaTexVert };

bool Is(const Combine& c, int func, int factor, int local, int other) {
  return c.func == func && c.factor == factor && c.local == local && c.other == other && !c.invert;
}

ColourKind ColourKindOf(const Combine& c) {
  if (Is(c, 3, 1, 0, 1)) return kColourTexVert;
  if (c.func == 3 && c.factor == 8 && c.other == 1 && !c.invert) return kColourTex;
  if (c.func == 1 && c.local == 1 && !c.invert) return kColourConst;
  if (c.func == 1 && c.local == 0 && !c.invert) return kColourVert;
  return kColourAny;
}

// Alpha reaches the picture only through blending (the colour buffer has
// none).
AlphaKind AlphaKindOf(const Combine& c, bool blended) {
  if (!blended) return kAlphaUnused;
  if (c.func == 1 && c.local == 1 && !c.invert) return kAlphaConst;
  if (c.func == 3 && c.factor == 8 && c.other == 2 && !c.invert) return kAlphaConst;
  if (c.func == 3 && c.factor == 8 && c.other == 1 && !c.invert) return kAlphaTex;
  if (c.func == 1 && c.local == 0 && !c.invert) return kAlphaVert;
  if (Is(c, 3, 1, 0, 1)) return kAlphaTexVert;
  return kAlphaAny;
}

template <ColourKind kC, AlphaKind kA, bool kFog>
Rgba ShadeK(const softgpu::Fragment& f, void* context) {
  const ShadeContext& s = *static_cast<const ShadeContext*>(context);
  if constexpr (kC == kColourAny || kA == kAlphaAny) {
    return Shade(f, context);
  } else {
    constexpr float kInv255 = 1.0f / 255.0f;
    auto clamp = [](float v) { return std::min(std::max(v, 0.0f), 255.0f); };
    const Rgba& tex = f.texel;
    const Rgba& k = s.k;
    float a = 0;
    if constexpr (kA == kAlphaConst) a = clamp(k.a);
    else if constexpr (kA == kAlphaTex) a = s.alphaZero ? 0.0f : clamp(tex.a);
    else if constexpr (kA == kAlphaVert) a = clamp(f.a);
    else if constexpr (kA == kAlphaTexVert) a = clamp(f.a * kInv255 * (s.alphaZero ? 0.0f : tex.a));
    float r, gr, b;
    if constexpr (kC == kColourTexVert) {
      r = clamp(f.r * kInv255 * tex.r);
      gr = clamp(f.g * kInv255 * tex.g);
      b = clamp(f.b * kInv255 * tex.b);
    } else if constexpr (kC == kColourTex) {
      r = clamp(tex.r), gr = clamp(tex.g), b = clamp(tex.b);
    } else if constexpr (kC == kColourConst) {
      r = clamp(k.r), gr = clamp(k.g), b = clamp(k.b);
    } else {
      r = clamp(f.r), gr = clamp(f.g), b = clamp(f.b);
    }
    if constexpr (kFog) {
      const float fog = FogBlend(s, f.oow > 0 ? 1.0f / f.oow : 65535.0f);
      r += (s.fogR - r) * fog;
      gr += (s.fogG - gr) * fog;
      b += (s.fogB - b) * fog;
    }
    return {r, gr, b, a};
  }
}

using ShadeFn = Rgba (*)(const softgpu::Fragment&, void*);

template <ColourKind kC, AlphaKind kA>
ShadeFn ShadeWithFog(bool fog) {
  return fog ? ShadeK<kC, kA, true> : ShadeK<kC, kA, false>;
}

template <ColourKind kC>
ShadeFn ShadeWithAlpha(AlphaKind a, bool fog) {
  switch (a) {
    case kAlphaUnused: return ShadeWithFog<kC, kAlphaUnused>(fog);
    case kAlphaConst: return ShadeWithFog<kC, kAlphaConst>(fog);
    case kAlphaTex: return ShadeWithFog<kC, kAlphaTex>(fog);
    case kAlphaVert: return ShadeWithFog<kC, kAlphaVert>(fog);
    case kAlphaTexVert: return ShadeWithFog<kC, kAlphaTexVert>(fog);
    default: return Shade;
  }
}

// The combine of the board's settings, chosen once per primitive.
ShadeFn ShaderFor(const ShadeContext& c, bool blended) {
  const AlphaKind a = AlphaKindOf(c.ac, blended);
  switch (ColourKindOf(c.cc)) {
    case kColourTexVert: return ShadeWithAlpha<kColourTexVert>(a, c.fog);
    case kColourTex: return ShadeWithAlpha<kColourTex>(a, c.fog);
    case kColourConst: return ShadeWithAlpha<kColourConst>(a, c.fog);
    case kColourVert: return ShadeWithAlpha<kColourVert>(a, c.fog);
    default: return Shade;
  }
}

// The back buffer with the board's pipeline state, for the rasteriser.
softgpu::Target BackBuffer() {
  softgpu::Target t;
  t.colour = reinterpret_cast<uint8_t*>(g.colour[1].data());
  t.colourPitch = ptrdiff_t(g.state.width) * 2;
  t.depth = reinterpret_cast<uint8_t*>(g.depth.data());
  t.depthPitch = ptrdiff_t(g.state.width) * 2;
  t.width = g.state.width;
  t.height = g.state.height;
  t.format = softgpu::Format::kRGB565;
  t.bottomUp = true;  // the window origin is the lower left corner
  return t;
}

// The board's pipeline state for the rasteriser, with the shading context
// and texture it points at, and the scale of the texture coordinates.
struct Pipeline {
  softgpu::State state;
  ShadeContext shade;
  softgpu::Texture texture;
  int unit = 0;        // the TMU whose coordinates index the texture
  float scale = 1.0f;  // texels per 256 units of s and t
  bool swapUnits = false;  // TMU 1's coordinates go to the rasteriser's first unit
};

void SetUp(Pipeline* p) {
  softgpu::State& s = p->state;
  s.depthMode = g.depthMode != 0 ? softgpu::DepthMode::kW : softgpu::DepthMode::kOff;
  s.depthCompare = softgpu::Compare(std::clamp(g.depthFunc, 0, 7));
  s.depthWrite = g.depthWrite;
  s.depthBias = g.state.depthBias;
  s.colourWrite = g.colourWrite;
  s.blend = softgpu::TextureBlend::kShader;
  s.shader = Shade;
  s.shaderContext = &p->shade;
  s.shaderUnits = 0;
  s.alphaBlend = g.blendSrc == 1 && g.blendDst == 5;
  // As a board does: a pixel on the edge two triangles of one polygon
  // share is drawn once, so a translucent quad is not blended twice along
  // its diagonal.
  s.fillRule = true;
  // The texture colour that reaches the pixel: TMU 0's own, or TMU 1's
  // passed on.
  const TmuState& t0 = g.tmu[0];
  p->unit = t0.rgbFunc == 3 && g.board.tmuCount > 1 ? 1 : 0;
  s.shaderTexel = true;
  s.textureUnit = p->unit;
  s.texture = SourceTexture(g.tmu[p->unit], &p->texture, &p->scale) ? &p->texture : nullptr;
  ShadeContext& c = p->shade;
  c.cc = g.colourCombine;
  c.ac = g.alphaCombine;
  c.k = ConstantColour();
  c.alphaZero = t0.alphaFunc == 0;
  c.fog = g.state.fogMode != 0;
  for (int i = 0; i < 64; ++i) c.fogTable[i] = float(g.state.fogTable[i]);
  c.fogR = float((g.fogColour >> 16) & 255);
  c.fogG = float((g.fogColour >> 8) & 255);
  c.fogB = float(g.fogColour & 255);
  s.shader = ShaderFor(c, s.alphaBlend);
  // Without blending or fog, a texture times the iterated colour, or the
  // texture alone, is the rasteriser's own modulate or decal stage, which
  // it runs without a call per pixel (on the first unit's coordinates).
  const ColourKind kind = ColourKindOf(c.cc);
  if (!s.alphaBlend && !c.fog && s.texture && (kind == kColourTexVert || kind == kColourTex)) {
    s.blend = kind == kColourTex ? softgpu::TextureBlend::kDecal : softgpu::TextureBlend::kModulate;
    s.shader = nullptr;
    s.shaderTexel = false;
    p->swapUnits = p->unit == 1;
  }
}

// Vertex positions carry the snapping offset of 3 * 2^18 that callers add.
constexpr float kSnap = 786432.0f;

// A vertex for the rasteriser; the texture coordinates of the pipeline's
// unit scaled to texels (by a power of two, so exactly).
softgpu::Vertex ToSoft(const GrVertex& v, const Pipeline& p) {
  softgpu::Vertex s;
  s.x = v.x - kSnap;
  s.y = v.y - kSnap;
  s.oow = v.oow;
  s.r = v.r;
  s.g = v.g;
  s.b = v.b;
  s.a = v.a;
  for (int t = 0; t < 2; ++t) {
    const float k = t == p.unit ? p.scale : 1.0f;
    s.st[t][0] = v.tmuvtx[t].sow * k;
    s.st[t][1] = v.tmuvtx[t].tow * k;
    s.st[t][2] = v.tmuvtx[t].oow != 0 ? v.tmuvtx[t].oow : v.oow;
  }
  if (p.swapUnits) std::swap(s.st[0], s.st[1]);
  return s;
}

bool Drawing() { return g.state.open && g.state.active; }

void Triangle(const softgpu::Target& t, const Pipeline& p, const GrVertex& a, const GrVertex& b,
              const GrVertex& c) {
  softgpu::Triangle(t, p.state, ToSoft(a, p), ToSoft(b, p), ToSoft(c, p));
}

void Present() {
  if (!g.window || !g.state.open) return;
  x11::PixelBuffer src;
  src.pixels = g.colour[0].data();
  src.width = g.state.width;
  src.height = g.state.height;
  src.pitch = g.state.width * 2;
  src.bytes_per_pixel = 2;
  src.red_mask = 0xF800;
  src.green_mask = 0x07E0;
  src.blue_mask = 0x001F;
  const RECT r{0, 0, g.state.width, g.state.height};
  // In the middle of a window larger than the picture (a full-screen one).
  RECT client{};
  RECT d = r;
  if (x11::GetClientRect(g.window, &client)) {
    const int x = std::max(0, int(client.right - g.state.width) / 2);
    const int y = std::max(0, int(client.bottom - g.state.height) / 2);
    d = RECT{x, y, x + g.state.width, y + g.state.height};
    // The window around the picture is black, painted again whenever the
    // window's size or the picture's place changes (a window resized by
    // hand would otherwise keep the picture it showed before there).
    const long key[4] = {long(client.right), long(client.bottom), long(x), long(y)};
    if (!std::equal(key, key + 4, g.borderKey) && x11::FillOutside(g.window, d)) std::copy(key, key + 4, g.borderKey);
  }
  x11::Present(g.window, src, r, d);
}

}  // namespace

extern "C" {

void grGlideInit() {
  g.board = DescribedBoard();
  g.state = glide::BoardState{};
  g.state.initialised = true;
  for (int i = 0; i < 2; ++i) {
    g.tmu[i] = TmuState{};
    if (i < g.board.tmuCount) g.tmu[i].memory.assign(g.board.tmuBytes, 0);
  }
}

void grGlideShutdown() {
  grSstWinClose();
  g.state.initialised = false;
  for (TmuState& t : g.tmu) t = TmuState{};
}

FxBool grSstQueryBoards(GrHwConfiguration* hw) {
  if (!hw) return 0;
  hw->num_sst = DescribedBoard().hw.num_sst;
  return 1;
}

FxBool grSstQueryHardware(GrHwConfiguration* hw) {
  if (!hw) return 0;
  const Board b = DescribedBoard();
  *hw = b.hw;
  return b.hw.num_sst > 0;
}

void grSstSelect(int) {}

FxBool grSstWinOpen(FxU32 hwnd, FxI32 resolution, FxI32, FxI32, FxI32, int, int) {
  if (!g.state.initialised || g.board.hw.num_sst == 0 || g.failWinOpen) return 0;
  static const int kSizes[][3] = {{0x3, 512, 384}, {0x7, 640, 480}, {0x8, 800, 600},
                                  {0xC, 1024, 768}, {0xD, 1280, 1024}, {0xE, 1600, 1200}};
  int w = 640, h = 480;
  for (const auto& s : kSizes)
    if (s[0] == resolution) {
      w = s[1];
      h = s[2];
    }
  g.window = HWND(hwnd);
  for (long& k : g.borderKey) k = -1;
  // The board's picture fills the host window, which takes the opened
  // resolution's size while the board owns it.
  // A full-screen host window keeps covering the screen (the board's mode is
  // not the screen's): the picture is shown in its middle.
  g.restoreWindow = g.window && !x11::IsFullScreen(g.window) && x11::GetClientRect(g.window, &g.previousClient);
  if (g.restoreWindow) x11::SetWindowPos(g.window, 0, 0, w, h, false);
  g.state.open = true;
  g.state.active = true;
  g.state.width = w;
  g.state.height = h;
  g.state.resolution = resolution;
  for (auto& c : g.colour) c.assign(size_t(w) * size_t(h), 0);
  g.depth.assign(size_t(w) * size_t(h), 0xFFFF);
  return 1;
}

void grSstWinClose() {
  if (g.state.open && g.restoreWindow && x11::IsWindow(g.window))
    x11::SetWindowPos(g.window, 0, 0, g.previousClient.right - g.previousClient.left,
                      g.previousClient.bottom - g.previousClient.top, false);
  g.restoreWindow = false;
  g.state.open = false;
  g.state.width = g.state.height = 0;
  g.window = 0;
  for (auto& c : g.colour) c.clear();
  g.depth.clear();
}

FxBool grSstControl(FxU32 code) {
  ++g.state.controlCalls;
  if (code == 1) g.state.active = true;
  if (code == 2) g.state.active = false;
  return 1;
}

FxU32 grSstScreenWidth() { return FxU32(g.state.width); }
FxU32 grSstScreenHeight() { return FxU32(g.state.height); }

FxU32 grTexMinAddress(GrChipID_t) { return 0; }

FxU32 grTexMaxAddress(GrChipID_t tmu) {
  if (tmu < 0 || tmu >= g.board.tmuCount) return 0;
  return g.board.tmuBytes;
}

FxU32 grTexCalcMemRequired(GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t, GrTextureFormat_t format) {
  uint32_t bytes = 0;
  for (GrLOD_t l = std::min(smallLod, largeLod); l <= std::max(smallLod, largeLod); ++l)
    bytes += LevelBytes(l, format);
  return (bytes + 7) & ~7u;
}

void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start, FxU32, GrTexInfo* info) {
  if (tmu < 0 || tmu >= g.board.tmuCount || !info || !info->data) return;
  std::vector<uint8_t>& mem = g.tmu[tmu].memory;
  const uint8_t* src = static_cast<const uint8_t*>(info->data);
  for (GrLOD_t l = info->largeLod; l <= info->smallLod; ++l) {
    const uint32_t n = LevelBytes(l, info->format);
    if (start + n > mem.size()) return;  // past the end of the unit's memory
    std::memcpy(mem.data() + start, src, n);
    start += n;
    src += n;
  }
}

void grTexSource(GrChipID_t tmu, FxU32 start, FxU32, GrTexInfo* info) {
  if (tmu < 0 || tmu >= 2 || !info) return;
  g.tmu[tmu].sourceStart = start;
  g.tmu[tmu].source = *info;
  g.tmu[tmu].hasSource = true;
}

void grTexCombine(GrChipID_t tmu, FxI32 rgbFunc, FxI32 rgbFactor, FxI32 alphaFunc, FxI32 alphaFactor, FxBool,
                  FxBool) {
  if (tmu < 0 || tmu >= 2) return;
  g.tmu[tmu].rgbFunc = rgbFunc;
  g.tmu[tmu].rgbFactor = rgbFactor;
  g.tmu[tmu].alphaFunc = alphaFunc;
  g.tmu[tmu].alphaFactor = alphaFactor;
}

void grTexClampMode(GrChipID_t tmu, FxI32 s, FxI32) {
  if (tmu >= 0 && tmu < 2) g.tmu[tmu].clamp = s != 0;
}

void grTexFilterMode(GrChipID_t tmu, FxI32 minify, FxI32) {
  if (tmu >= 0 && tmu < 2) g.tmu[tmu].bilinear = minify != 0;
}

void grColorCombine(FxI32 func, FxI32 factor, FxI32 local, FxI32 other, FxBool invert) {
  g.colourCombine = Combine{func, factor, local, other, invert};
}

void grAlphaCombine(FxI32 func, FxI32 factor, FxI32 local, FxI32 other, FxBool invert) {
  g.alphaCombine = Combine{func, factor, local, other, invert};
}

void guColorCombineFunction(FxI32 function) {
  switch (function) {
    case 1: grColorCombine(1, 0, 1, 0, 0); break;  // constant colour
    case 2: grColorCombine(1, 0, 0, 0, 0); break;  // iterated colour
    case 4: grColorCombine(3, 8, 0, 1, 0); break;  // texture
    case 5: grColorCombine(3, 1, 1, 1, 0); break;  // texture x constant
    case 6: grColorCombine(3, 1, 0, 1, 0); break;  // texture x iterated
    default: grColorCombine(0, 0, 0, 0, 0); break;
  }
}

void guAlphaSource(FxI32 source) {
  switch (source) {
    case 0: grAlphaCombine(1, 0, 1, 0, 0); break;  // constant
    case 1: grAlphaCombine(3, 8, 0, 1, 0); break;  // texture
    case 2: grAlphaCombine(1, 0, 0, 0, 0); break;  // iterated
    default: grAlphaCombine(3, 1, 0, 1, 0); break;  // texture x iterated
  }
}

void grAlphaBlendFunction(FxI32 rgbSrc, FxI32 rgbDst, FxI32, FxI32) {
  g.blendSrc = rgbSrc;
  g.blendDst = rgbDst;
}

void grConstantColorValue(GrColor_t colour) { g.constant = colour; }

void grFogMode(FxI32 mode) { g.state.fogMode = mode; }
void grFogTable(const GrFog_t table[64]) {
  if (table) std::memcpy(g.state.fogTable, table, 64);
}
void grFogColorValue(GrColor_t colour) { g.fogColour = colour; }

float guFogTableIndexToW(int i) {
  return float(std::pow(2.0, 3.0 + double(i >> 2)) / double(8 - (i & 3)));
}

void grDepthBiasLevel(FxI16 level) { g.state.depthBias = level; }
void grDepthMask(FxBool on) { g.depthWrite = on != 0; }
void grDepthBufferMode(FxI32 mode) { g.depthMode = mode; }
void grDepthBufferFunction(FxI32 func) { g.depthFunc = func; }
void grColorMask(FxBool rgb, FxBool) { g.colourWrite = rgb != 0; }

void grBufferClear(GrColor_t colour, GrAlpha_t, FxU16 depth) {
  if (!g.state.open) return;
  if (g.colourWrite) {
    const uint16_t c = uint16_t(((colour >> 16) & 0xF8) << 8 | ((colour >> 8) & 0xFC) << 3 | (colour & 0xFF) >> 3);
    softgpu::Fill16(reinterpret_cast<uint8_t*>(g.colour[1].data()), g.colour[1].size(), c);
  }
  if (g.depthWrite) softgpu::Fill16(reinterpret_cast<uint8_t*>(g.depth.data()), g.depth.size(), depth);
}

void grBufferSwap(int) {
  if (!g.state.open) return;
  std::swap(g.colour[0], g.colour[1]);
  ++g.state.swaps;
  Present();
}

int grBufferNumPending() { return 0; }

void grDisableAllEffects() {
  g.blendSrc = 4;
  g.blendDst = 0;
  g.state.fogMode = 0;
  g.depthMode = 0;
}

void grCullMode(FxI32) {}
void grGammaCorrectionValue(float gamma) { g.state.gamma = gamma; }

void grDrawPoint(const GrVertex* v) {
  if (!v || !Drawing()) return;
  Pipeline p;
  SetUp(&p);
  softgpu::Point(BackBuffer(), p.state, ToSoft(*v, p));
}

void grDrawLine(const GrVertex* a, const GrVertex* b) {
  if (!a || !b || !Drawing()) return;
  Pipeline p;
  SetUp(&p);
  softgpu::Line(BackBuffer(), p.state, ToSoft(*a, p), ToSoft(*b, p));
}

void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
  if (!a || !b || !c || !Drawing()) return;
  Pipeline p;
  SetUp(&p);
  Triangle(BackBuffer(), p, *a, *b, *c);
}

void grDrawPolygonVertexList(int count, const GrVertex* v) {
  if (!v || count < 3 || !Drawing()) return;
  Pipeline p;
  SetUp(&p);
  const softgpu::Target t = BackBuffer();
  for (int i = 2; i < count; ++i) Triangle(t, p, v[0], v[i - 1], v[i]);
}

FxBool grLfbLock(FxI32, FxI32 buffer, FxI32, FxI32 origin, FxBool, GrLfbInfo_t* info) {
  if (!info || !g.state.open || buffer < 0 || buffer > 1 || origin != 0) return 0;
  info->lfbPtr = g.colour[buffer].data();
  info->strideInBytes = FxU32(g.state.width * 2);
  info->writeMode = 0;
  info->origin = origin;
  return 1;
}

FxBool grLfbUnlock(FxI32, FxI32 buffer) { return buffer >= 0 && buffer <= 1; }

// Rows are written from the top down, starting at row y from the top of the
// window, each row stride bytes after the one before (negative: backwards).
FxBool grLfbWriteRegion(FxI32 buffer, FxU32 x, FxU32 y, FxI32, FxU32 width, FxU32 height, FxI32 stride,
                        const void* data) {
  if (!g.state.open || !data || buffer < 0 || buffer > 1) return 0;
  const uint8_t* row = static_cast<const uint8_t*>(data);
  for (FxU32 r = 0; r < height; ++r, row += stride) {
    const FxU32 dy = y + r;
    if (dy >= FxU32(g.state.height)) break;
    const uint16_t* src = reinterpret_cast<const uint16_t*>(row);
    for (FxU32 c = 0; c < width; ++c) {
      const FxU32 dx = x + c;
      if (dx < FxU32(g.state.width)) g.colour[buffer][size_t(dy) * size_t(g.state.width) + dx] = src[c];
    }
  }
  if (buffer == 0) Present();
  return 1;
}

}  // extern "C"

namespace glide {
const BoardState& State() { return g.state; }
const uint16_t* ColourBuffer(int buffer) {
  if (!g.state.open || buffer < 0 || buffer > 1) return nullptr;
  return g.colour[buffer].data();
}
const uint16_t* DepthBuffer() { return g.state.open ? g.depth.data() : nullptr; }
const uint8_t* TextureMemory(int tmu, uint32_t* bytes) {
  if (tmu < 0 || tmu >= 2 || g.tmu[tmu].memory.empty()) {
    if (bytes) *bytes = 0;
    return nullptr;
  }
  if (bytes) *bytes = uint32_t(g.tmu[tmu].memory.size());
  return g.tmu[tmu].memory.data();
}
void FailNextWinOpen(bool fail) { g.failWinOpen = fail; }
}  // namespace glide
