// Texture conversion of the software device.
#include "g3/swtexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/debug.h"
#include "g3/diffusion_internal.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/raster/sw_records.h"
#include "g3/swtables.h"
#include "g3/teximport.h"
#include "port/heap/pool.h"

namespace {

enum : uint32_t {
  kFog = 0x1,
  kLit = 0x2,
  kNoDither = 0x4,
  kCopies = 0x8,
  kAlpha = 0x40,
  kAlphaOnly = 0x80,
  kBilinear = 0x200,
  kNoBilinear = 0x400,
  kLodFace = 0x10000,
  kLodTexture = 0x20000,
  kKept0 = 0x80000,
};

// Brings four-plane `src` to n x n four planes by the texture's kind.
std::vector<uint8_t> Resample(const uint8_t* src, int sw, int sh, int n, uint32_t flags) {
  std::vector<uint8_t> dst(size_t(n) * size_t(n) * 4);
  const size_t sn = size_t(sw) * size_t(sh);
  if (flags & kAlphaOnly) {
    g3resamplealpha(src + 3 * sn, sw, sh, dst.data(), n, n);
  } else if (flags & kAlpha) {
    _g3resampleRGBA(src, sw, sh, dst.data(), n, n);
  } else {
    _g3resampleRGB(src, sw, sh, dst.data(), n, n);
  }
  return dst;
}

using g3diffusion::Clamp;

void Convert(uint8_t* out, int32_t width, int32_t height, float a, float b, bool alpha,
             const uint8_t* planes, bool dither) {
  if (!out || !planes || width <= 0 || height <= 0) return;
  const size_t n = size_t(width) * size_t(height);
  const uint8_t* src[4] = {planes, planes + n, planes + 2 * n, alpha ? planes + 3 * n : nullptr};
  const int64_t K = int64_t(a * b * 65536.0f);
  const int64_t H = int64_t((1.0f - b) * 256.0f);
  int fogpart[3];
  for (int c = 0; c < 3; ++c) fogpart[c] = int((g3.fogcolor[c] * H) >> 8);
  const g3diffusion::Palette pal;
  const int channels = alpha ? 4 : 3;
  g3diffusion::ErrorRows rows(width);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      int v[4];
      for (int c = 0; c < 3; ++c) {
        int value = int((src[c][i] * K) >> 16) + fogpart[c];
        if (dither) value += rows.Carried(c, x);
        v[c] = Clamp(value, 0, 255);
      }
      if (alpha) {
        int value = src[3][i];
        if (dither) value += rows.Carried(3, x);
        v[3] = Clamp(value, 0, 255);
      }
      uint8_t index;
      if (alpha && v[3] < 129) {
        index = kG3ColourKey;
      } else {
        index = alpha ? pal.IndexOtherThanKey(v[0], v[1], v[2]) : pal.Index(v[0], v[1], v[2]);
      }
      out[i] = index;
      if (!dither) continue;
      for (int c = 0; c < channels; ++c) {
        int e;
        if (c < 3) e = v[c] - pal.Channel(index, c, v[c]);
        else e = v[3] - (index == kG3ColourKey ? 0 : 255);
        rows.Spread(c, x, e);
      }
    }
    rows.NextRow();
  }
}

}  // namespace

int g3swcopies(uint32_t flags) {
  const bool fog = flags & kFog, lit = flags & kLit;
  return (flags & kCopies) && fog != lit ? kG3FogCopies : 1;
}

extern "C" {

void g3swconvertlevel(uint8_t* out, int32_t width, int32_t height, float a, float b,
                      uint8_t alpha, const uint8_t* planes) {
  Convert(out, width, height, a, b, alpha != 0, planes, true);
}

void g3swconvertlevelplain(uint8_t* out, int32_t width, int32_t height, float a, float b,
                           uint8_t alpha, const uint8_t* planes) {
  Convert(out, width, height, a, b, alpha != 0, planes, false);
}

uint8_t g3swtextureformat(void*, uint32_t* code) {
  if (code) *code = 11;
  return 1;
}

TexCacheEntry* g3swcreatetexture(void*, int sizeclass, int width, int height, int bpp,
                                 uint8_t* pixels, uint32_t flags, double measure) {
  if (bpp != 8) return nullptr;
  if (sizeclass < 0 || sizeclass >= kG3SizeClasses || !pixels || width <= 0 || height <= 0 ||
      width > 4096 || height > 4096) {
    debug_message("g3swcreatetexture: refused a %dx%d image at size class %d", width, height,
                  sizeclass);
    return nullptr;
  }
  TexCacheEntry* t = static_cast<TexCacheEntry*>(HeapCalloc(nullptr, 1, sizeof(TexCacheEntry)));
  if (!t) return nullptr;
  t->head[TEXHEAD_TOPCLASS] = uint8_t(sizeclass);
  t->head[TEXHEAD_FOG] = (flags & kFog) ? 1 : 0;
  t->head[TEXHEAD_LIT] = (flags & kLit) ? 1 : 0;
  t->head[TEXHEAD_SHADED] = (flags & kCopies) ? 1 : 0;
  t->head[TEXHEAD_ALPHA] = (flags & kAlpha) ? 1 : 0;
  t->head[TEXHEAD_ALPHAONLY] = (flags & kAlphaOnly) ? 1 : 0;
  t->head[TEXHEAD_BILINEAR] = (flags & kBilinear) ? 1 : 0;
  t->head[TEXHEAD_NOBILINEAR] = (flags & kNoBilinear) ? 1 : 0;
  const uint8_t lod = (flags & kLodTexture) ? 1 : (flags & kLodFace) ? 2 : 0;
  t->head[TEXHEAD_LODMODE] = lod;
  TexSetMeasure(t, float(measure));

  bool wanted[kG3SizeClasses] = {};
  wanted[sizeclass] = true;
  for (int c = sizeclass; c < kG3SizeClasses; ++c) {
    if (lod) wanted[c] = true;
    if (flags & (kKept0 << c)) {
      wanted[c] = true;
      t->flags = uint16_t(t->flags | (TEXFLAG_KEPT0 << c));
    }
  }

  const int copies = g3swcopies(flags);
  const bool dither = !(flags & kNoDither);
  const bool alphaOnly = flags & kAlphaOnly;
  // Four planes at every level (alpha-only images arrive with white colour
  // planes and their alpha in the fourth).
  std::vector<uint8_t> planes;
  const uint8_t* level = pixels;
  int lw = width, lh = height;
  const bool fourPlanes = flags & (kAlpha | kAlphaOnly);
  for (int c = sizeclass; c < kG3SizeClasses; ++c) {
    if (!wanted[c]) continue;
    const int n = g3texelsize(c);
    if (lw != n || lh != n) {
      if (!fourPlanes && level == pixels) {
        // Three planes given: resample into four.
        std::vector<uint8_t> four(size_t(lw) * size_t(lh) * 4, 0);
        std::memcpy(four.data(), level, size_t(lw) * size_t(lh) * 3);
        planes = Resample(four.data(), lw, lh, n, flags);
      } else {
        planes = Resample(level, lw, lh, n, flags);
      }
      level = planes.data();
      lw = lh = n;
    }
    const size_t texels = size_t(n) * size_t(n);
    uint8_t* buf = static_cast<uint8_t*>(HeapAlloc(nullptr, texels * size_t(copies)));
    if (!buf) {
      debug_message("g3swcreatetexture: no memory for a level of size class %d", c);
      continue;
    }
    t->levels[c] = buf;
    t->sizes[c] = uint32_t(texels * size_t(copies));
    auto convert = dither ? g3swconvertlevel : g3swconvertlevelplain;
    for (int j = 0; j < copies; ++j) {
      uint8_t* out = buf + size_t(j) * texels;
      if (alphaOnly) {
        const uint8_t* a = level + 3 * texels;
        for (size_t i = 0; i < texels; ++i) out[i] = uint8_t(a[i] * 47 / 255);
      } else if (copies == 1) {
        convert(out, n, n, 1.0f, 1.0f, t->head[TEXHEAD_ALPHA], level);
      } else if (flags & kLit) {
        convert(out, n, n, float(7 - j) / 7.0f, 1.0f, 0, level);
      } else {
        convert(out, n, n, 1.0f, float(g3fogcurve(j, 8)), 0, level);
      }
    }
  }
  return t;
}

}  // extern "C"
