// The rasteriser's internals, shared by the source files that compile its
// span paths: pixel formats, texture sampling, the per-primitive pipeline,
// the scalar and vector spans and the choice of span for a state.
#pragma once

#include "port/softgpu/softgpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <emmintrin.h>

namespace softgpu {
namespace detail {

// A value of 0 ... 2^31 rounded to the nearest integer, halves upward, as
// std::lround does for such values, without the library call.
inline int RoundHalfUp(float v) {
  const int i = int(v);
  return i + int(v - float(i) >= 0.5f);
}

// floor for values well inside the int range.
inline int FloorInt(float v) {
  const int i = int(v);
  return float(i) > v ? i - 1 : i;
}

// Channel values of 1, 4, 5, 6 and 8 bits on the 0 ... 255 scale, as floats
// and rounded to integers.
struct Channels {
  float f4[16], f5[32], f6[64], f8[256];
  int i4[16], i5[32], i6[64];
  Channels() {
    for (int v = 0; v < 16; ++v) {
      f4[v] = float(v) * 17;
      i4[v] = v * 17;
    }
    for (int v = 0; v < 32; ++v) {
      f5[v] = float(v) * 255 / 31;
      i5[v] = (v * 255 + 15) / 31;
    }
    for (int v = 0; v < 64; ++v) {
      f6[v] = float(v) * 255 / 63;
      i6[v] = (v * 255 + 31) / 63;
    }
    for (int v = 0; v < 256; ++v) f8[v] = float(v);
  }
};
const Channels kCh;

template <Format F>
inline Rgba UnpackAs(uint16_t t) {
  if constexpr (F == Format::kARGB1555)
    return {kCh.f5[(t >> 10) & 31], kCh.f5[(t >> 5) & 31], kCh.f5[t & 31], (t & 0x8000) ? 255.0f : 0.0f};
  else if constexpr (F == Format::kRGB555)
    return {kCh.f5[(t >> 10) & 31], kCh.f5[(t >> 5) & 31], kCh.f5[t & 31], 255.0f};
  else if constexpr (F == Format::kARGB4444)
    return {kCh.f4[(t >> 8) & 15], kCh.f4[(t >> 4) & 15], kCh.f4[t & 15], kCh.f4[t >> 12]};
  else if constexpr (F == Format::kAI88)
    return {kCh.f8[t & 255], kCh.f8[t & 255], kCh.f8[t & 255], kCh.f8[t >> 8]};
  else
    return {kCh.f5[t >> 11], kCh.f6[(t >> 5) & 63], kCh.f5[t & 31], 255.0f};
}

// The channels of a texel as integers 0 ... 255 (r, g, b, a).
template <Format F>
inline void UnpackInt(uint16_t t, int c[4]) {
  if constexpr (F == Format::kARGB1555 || F == Format::kRGB555) {
    c[0] = kCh.i5[(t >> 10) & 31];
    c[1] = kCh.i5[(t >> 5) & 31];
    c[2] = kCh.i5[t & 31];
    c[3] = F == Format::kRGB555 || (t & 0x8000) ? 255 : 0;
  } else if constexpr (F == Format::kARGB4444) {
    c[0] = kCh.i4[(t >> 8) & 15];
    c[1] = kCh.i4[(t >> 4) & 15];
    c[2] = kCh.i4[t & 15];
    c[3] = kCh.i4[t >> 12];
  } else if constexpr (F == Format::kAI88) {
    c[0] = c[1] = c[2] = t & 255;
    c[3] = t >> 8;
  } else {
    c[0] = kCh.i5[t >> 11];
    c[1] = kCh.i6[(t >> 5) & 63];
    c[2] = kCh.i5[t & 31];
    c[3] = 255;
  }
}

inline Rgba UnpackPixel(uint16_t t, Format f) {
  switch (f) {
    case Format::kARGB1555: return UnpackAs<Format::kARGB1555>(t);
    case Format::kRGB555: return UnpackAs<Format::kRGB555>(t);
    case Format::kARGB4444: return UnpackAs<Format::kARGB4444>(t);
    case Format::kAI88: return UnpackAs<Format::kAI88>(t);
    default: return UnpackAs<Format::kRGB565>(t);
  }
}

// A channel of 0 ... 255 to `bits` bits, rounded to the nearest step.
template <int kBits>
inline unsigned Quantise(float v) {
  constexpr float kScale = float((1 << kBits) - 1) / 255.0f;
  return unsigned(int(std::min(std::max(v, 0.0f), 255.0f) * kScale + 0.5f));
}

inline bool HasAlpha(Format f) { return f == Format::kARGB1555 || f == Format::kARGB4444 || f == Format::kAI88; }

template <Format F>
inline uint16_t PackAs(const Rgba& c) {
  if constexpr (F == Format::kRGB555)
    return uint16_t(Quantise<5>(c.r) << 10 | Quantise<5>(c.g) << 5 | Quantise<5>(c.b));
  else if constexpr (F == Format::kARGB1555)
    return uint16_t((c.a >= 127.5f ? 0x8000u : 0u) | Quantise<5>(c.r) << 10 | Quantise<5>(c.g) << 5 |
                    Quantise<5>(c.b));
  else if constexpr (F == Format::kARGB4444)
    return uint16_t(Quantise<4>(c.a) << 12 | Quantise<4>(c.r) << 8 | Quantise<4>(c.g) << 4 | Quantise<4>(c.b));
  else if constexpr (F == Format::kAI88)
    return uint16_t(Quantise<8>(c.a) << 8 | Quantise<8>((c.r + c.g + c.b) / 3));
  else
    return uint16_t(Quantise<5>(c.r) << 11 | Quantise<6>(c.g) << 5 | Quantise<5>(c.b));
}

inline uint16_t PackPixel(const Rgba& c, Format f) {
  switch (f) {
    case Format::kRGB555: return PackAs<Format::kRGB555>(c);
    case Format::kARGB1555: return PackAs<Format::kARGB1555>(c);
    case Format::kARGB4444: return PackAs<Format::kARGB4444>(c);
    case Format::kAI88: return PackAs<Format::kAI88>(c);
    default: return PackAs<Format::kRGB565>(c);
  }
}

// A texture level as the samplers read it, set up once per primitive.
struct TexView {
  const uint16_t* texels = nullptr;
  int w = 0, h = 0;
  size_t stride = 0;
  enum Wrap { kClamp, kMask, kModulo } wrap = kClamp;
};

inline TexView ViewOf(const Texture& u) {
  TexView v;
  v.texels = u.texels;
  v.w = u.width;
  v.h = u.height;
  v.stride = size_t(u.stride > 0 ? u.stride : u.width);
  const bool masks = (v.w & (v.w - 1)) == 0 && (v.h & (v.h - 1)) == 0;  // sizes of powers of two wrap by a mask
  v.wrap = u.clamp ? TexView::kClamp : masks ? TexView::kMask : TexView::kModulo;
  return v;
}

inline uint16_t Fetch(const TexView& u, int tx, int ty) {
  if (u.wrap == TexView::kClamp) {
    tx = std::clamp(tx, 0, u.w - 1);
    ty = std::clamp(ty, 0, u.h - 1);
  } else if (u.wrap == TexView::kMask) {
    tx &= u.w - 1;
    ty &= u.h - 1;
  } else {
    tx = ((tx % u.w) + u.w) % u.w;
    ty = ((ty % u.h) + u.h) % u.h;
  }
  return u.texels[size_t(ty) * u.stride + size_t(tx)];
}

// Four 565 texels' channels widened to 0 ... 255 (rounded to nearest): red
// and green of a b c d in the eight 16-bit lanes of rg, blue in the low
// four of b.
struct Quad565 {
  __m128i rg, b;
};

// t: the texels a b c d in its low four 16-bit lanes and again in the high
// four.
__attribute__((always_inline)) inline Quad565 Widen565(__m128i t) {
  // Lanes 0-3 red, 4-7 green of the four texels; then blue.
  const __m128i r5 = _mm_srli_epi16(t, 11);
  const __m128i g6 = _mm_and_si128(_mm_srli_epi16(t, 5), _mm_set1_epi16(63));
  const __m128i b5 = _mm_and_si128(t, _mm_set1_epi16(31));
  // v * 255 / 31 and v * 255 / 63 rounded, by multiplying with reciprocals
  // that are exact over these ranges.
  auto widen = [](__m128i v, int half, int mul, int shift) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(255)), _mm_set1_epi16(short(half)));
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(mul))), shift);
  };
  const __m128i r8 = widen(r5, 15, 8457, 2), g8 = widen(g6, 31, 16645, 4), b8 = widen(b5, 15, 8457, 2);
  return {_mm_unpacklo_epi64(r8, g8), b8};
}

// A quad's channels mixed by weights of 1/256 across (wx) and down (wy), in
// lanes red, green, blue (alpha 255): each row's pair mixed across in 32-bit
// integer lanes, then the two rows down in float. Every product and sum is
// a whole number below 2^24 (255 x 256 x 256 at most), so float holds it
// exactly and the result is exact.
__attribute__((always_inline)) inline __m128 Mix565V(const Quad565& q, int wx, int wy) {
  const short ix = short(256 - wx), w = short(wx);
  const __m128i across = _mm_set_epi16(w, ix, w, ix, w, ix, w, ix);
  // Red top, red bottom, green top, green bottom; blue top, blue bottom.
  const __m128 h1 = _mm_cvtepi32_ps(_mm_madd_epi16(q.rg, across));
  const __m128 h2 = _mm_cvtepi32_ps(_mm_madd_epi16(q.b, across));
  const __m128 down = _mm_setr_ps(float(256 - wy), float(wy), float(256 - wy), float(wy));
  const __m128 m1 = _mm_mul_ps(h1, down), m2 = _mm_mul_ps(h2, down);
  const __m128 top = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 bottom = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 sum = _mm_mul_ps(_mm_add_ps(top, bottom), _mm_set1_ps(1.0f / 65536.0f));
  const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return _mm_or_ps(_mm_and_ps(rgb, sum), _mm_setr_ps(0.0f, 0.0f, 0.0f, 255.0f));
}

inline Rgba ToRgba(__m128 v) {
  alignas(16) float o[4];
  _mm_store_ps(o, v);
  return {o[0], o[1], o[2], o[3]};
}

inline __m128 Vec(const Rgba& c) { return _mm_setr_ps(c.r, c.g, c.b, c.a); }

// A sampler's result as the caller takes it: an Rgba or the lanes of one
// register.
template <class Out>
inline Out As(const Rgba& c) {
  if constexpr (std::is_same_v<Out, Rgba>) return c;
  else return Vec(c);
}
template <class Out>
inline Out As(__m128 v) {
  if constexpr (std::is_same_v<Out, Rgba>) return ToRgba(v);
  else return v;
}

// The quad last widened along a span, kept while successive pixels fall
// between the same four texels (as they do where a texture is magnified).
struct QuadCache {
  int x0 = 0x7FFFFFFF, y0 = 0;
  Quad565 quad{_mm_setzero_si128(), _mm_setzero_si128()};
};

// The colour at texel position (x, y) of a level with texels, nearest or
// bilinear (weights in 1/256ths, channels mixed as integers).
// The bilinear colour at a position in 1/256ths of a texel (px, py: the
// texel position minus half a texel, rounded).
template <Format F, class Out>
__attribute__((always_inline)) inline Out BilinearAt(const TexView u, int px, int py, QuadCache* cache) {
  {
    const int x0 = px >> 8, y0 = py >> 8;
    const uint64_t wx = uint64_t(px & 255), wy = uint64_t(py & 255);
    if constexpr (F == Format::kRGB565) {
      if (cache && cache->x0 == x0 && cache->y0 == y0) return As<Out>(Mix565V(cache->quad, int(wx), int(wy)));
    }
    // The two columns and rows, wrapped or clamped once.
    int tx[2] = {x0, x0 + 1}, ty[2] = {y0, y0 + 1};
    if (u.wrap == TexView::kMask) {
      const int mx = u.w - 1, my = u.h - 1;
      tx[0] &= mx, tx[1] &= mx, ty[0] &= my, ty[1] &= my;
    } else {
      for (int k = 0; k < 2; ++k) {
        if (u.wrap == TexView::kClamp) {
          tx[k] = std::clamp(tx[k], 0, u.w - 1);
          ty[k] = std::clamp(ty[k], 0, u.h - 1);
        } else {
          tx[k] = ((tx[k] % u.w) + u.w) % u.w;
          ty[k] = ((ty[k] % u.h) + u.h) % u.h;
        }
      }
    }
    const uint16_t* row0 = u.texels + size_t(ty[0]) * u.stride;
    const uint16_t* row1 = u.texels + size_t(ty[1]) * u.stride;
    if constexpr (F == Format::kRGB565) {
      __m128i t;
      if (tx[1] == tx[0] + 1) {
        // The two columns side by side: each row's pair in one load.
        uint32_t top, bottom;
        std::memcpy(&top, row0 + tx[0], 4);
        std::memcpy(&bottom, row1 + tx[0], 4);
        t = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(top)), _mm_cvtsi32_si128(int(bottom)));
        t = _mm_unpacklo_epi64(t, t);
      } else {
        const short a = short(row0[tx[0]]), b = short(row0[tx[1]]), c = short(row1[tx[0]]), d = short(row1[tx[1]]);
        t = _mm_set_epi16(d, c, b, a, d, c, b, a);
      }
      const Quad565 q = Widen565(t);
      if (cache) {
        cache->x0 = x0;
        cache->y0 = y0;
        cache->quad = q;
      }
      return As<Out>(Mix565V(q, int(wx), int(wy)));
    } else if constexpr (F == Format::kARGB4444 || F == Format::kAI88) {
      // Each row's pair in the eight 16-bit lanes as red, green, blue and
      // alpha of its two texels (each channel brought to the top of its
      // lane by a multiply and down by a shift, then widened), mixed across
      // by one multiply-add per channel and down in float, where every
      // product and sum is a whole number below 2^24: exact.
      auto pair = [&](const uint16_t* row) {
        uint32_t v;
        if (tx[1] == tx[0] + 1) std::memcpy(&v, row + tx[0], 4);
        else v = uint32_t(row[tx[0]]) | uint32_t(row[tx[1]]) << 16;
        return _mm_set1_epi32(int(v));
      };
      constexpr bool k4 = F == Format::kARGB4444;
      const __m128i lift = k4 ? _mm_setr_epi16(16, 16, 256, 256, 4096, 4096, 1, 1)
                              : _mm_setr_epi16(256, 256, 256, 256, 256, 256, 1, 1);
      auto channels = [&](__m128i t) {
        const __m128i c = _mm_srli_epi16(_mm_mullo_epi16(t, lift), k4 ? 12 : 8);
        return k4 ? _mm_mullo_epi16(c, _mm_set1_epi16(17)) : c;
      };
      const short ix = short(256 - wx), w = short(wx);
      const __m128i across = _mm_set_epi16(w, ix, w, ix, w, ix, w, ix);
      const __m128 top = _mm_cvtepi32_ps(_mm_madd_epi16(channels(pair(row0)), across));
      const __m128 bottom = _mm_cvtepi32_ps(_mm_madd_epi16(channels(pair(row1)), across));
      const __m128 sum = _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(float(256 - wy))), _mm_mul_ps(bottom, _mm_set1_ps(float(wy))));
      return As<Out>(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 65536.0f)));
    } else {
    // Each texel's channels in two words of two 32-bit lanes (red and blue,
      // green and alpha), mixed by integer weights of 1/256 in every lane at
      // once; no lane overflows (255 x 256 x 256 < 2^32).
      auto lanes = [](uint16_t t, uint64_t* rb, uint64_t* ga) {
        int c[4];
        UnpackInt<F>(t, c);
        *rb = uint64_t(c[0]) << 32 | uint64_t(c[2]);
        *ga = uint64_t(c[1]) << 32 | uint64_t(c[3]);
      };
      uint64_t arb, aga, brb, bga, crb, cga, drb, dga;
      lanes(row0[tx[0]], &arb, &aga);
      lanes(row0[tx[1]], &brb, &bga);
      lanes(row1[tx[0]], &crb, &cga);
      lanes(row1[tx[1]], &drb, &dga);
      const uint64_t ix = 256 - wx, iy = 256 - wy;
      const uint64_t rb = (arb * ix + brb * wx) * iy + (crb * ix + drb * wx) * wy;
      const uint64_t ga = (aga * ix + bga * wx) * iy + (cga * ix + dga * wx) * wy;
      constexpr float k = 1.0f / 65536.0f;
      return As<Out>(Rgba{float(uint32_t(rb >> 32)) * k, float(uint32_t(ga >> 32)) * k, float(uint32_t(rb)) * k,
                          float(uint32_t(ga)) * k});
    }
  }
}

template <Format F, bool kBilinear, class Out = Rgba>
__attribute__((always_inline)) inline Out SampleAs(const TexView u, float x, float y, QuadCache* cache = nullptr) {
  if (!(std::fabs(x) < 1e6f && std::fabs(y) < 1e6f)) {
    if (!std::isfinite(x) || !std::isfinite(y)) return As<Out>(UnpackAs<F>(Fetch(u, 0, 0)));
    // Far outside the level a wrapped position is the same as a near one.
    x = std::clamp(x, -1e6f, 1e6f);
    y = std::clamp(y, -1e6f, 1e6f);
  }
  if constexpr (!kBilinear) {
    return As<Out>(UnpackAs<F>(Fetch(u, FloorInt(x), FloorInt(y))));
  } else {
    // Positions in 1/256ths of a texel, rounded (multiplying by 256 is
    // exact): the whole texel and the weight of the next one.
    const int px = FloorInt((x - 0.5f) * 256.0f + 0.5f), py = FloorInt((y - 0.5f) * 256.0f + 0.5f);
    return BilinearAt<F, Out>(u, px, py, cache);
  }
}


using SampleFn = Rgba (*)(TexView, float, float);

template <Format F, bool kBilinear>
Rgba SampleAt(TexView u, float x, float y) {
  return SampleAs<F, kBilinear>(u, x, y);
}

template <bool kBilinear>
SampleFn SamplerFor(Format f) {
  switch (f) {
    case Format::kARGB1555: return SampleAt<Format::kARGB1555, kBilinear>;
    case Format::kRGB555: return SampleAt<Format::kRGB555, kBilinear>;
    case Format::kARGB4444: return SampleAt<Format::kARGB4444, kBilinear>;
    case Format::kAI88: return SampleAt<Format::kAI88, kBilinear>;
    default: return SampleAt<Format::kRGB565, kBilinear>;
  }
}

// The sampler of a texture; null for one without texels (it reads white).
inline SampleFn SamplerOf(const Texture& u) {
  if (!u.texels || u.width <= 0 || u.height <= 0) return nullptr;
  return u.bilinear ? SamplerFor<true>(u.format) : SamplerFor<false>(u.format);
}

inline Rgba SampleTexture(const Texture& u, float x, float y) {
  const SampleFn fn = SamplerOf(u);
  if (!fn) return {255, 255, 255, 255};
  return fn(ViewOf(u), x, y);
}

inline uint16_t DepthW(float oow) {
  const float w = oow > 0 ? 1.0f / oow : 65535.0f;
  return uint16_t(std::clamp(w, 0.0f, 65535.0f));
}

inline uint16_t DepthZ(float zv) {
  const float z = std::isfinite(zv) ? std::clamp(zv, 0.0f, 1.0f) : 1.0f;
  return uint16_t(RoundHalfUp(z * 65535.0f));
}

inline uint16_t Depth(DepthMode mode, const Fragment& f) { return mode == DepthMode::kZ ? DepthZ(f.z) : DepthW(f.oow); }

inline bool Passes(Compare c, int d, int stored) {
  switch (c) {
    case Compare::kNever: return false;
    case Compare::kLess: return d < stored;
    case Compare::kEqual: return d == stored;
    case Compare::kLessEqual: return d <= stored;
    case Compare::kGreater: return d > stored;
    case Compare::kNotEqual: return d != stored;
    case Compare::kGreaterEqual: return d >= stored;
    default: return true;
  }
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// What a primitive's pixels go through, decided once per primitive.
// It holds copies of the target and state, so that the compiler knows the
// pixels written do not change them.
struct Pipeline {
  Target t;
  State s;
  bool depthOn = false;
  DepthMode depthMode = DepthMode::kOff;
  enum Colour { kDiffuse, kShader, kDecal, kModulateAlpha, kModulate } colour = kDiffuse;
  bool texHasAlpha = false;
  SampleFn sample = nullptr;  // null: the texture reads white
  TexView view;
  int texUnit = 0;
  unsigned units = 0;  // texture units whose coordinates are interpolated
  float fogR = 0, fogG = 0, fogB = 0;
};

inline Pipeline MakePipeline(const Target& t, const State& s) {
  Pipeline p;
  p.t = t;
  p.s = s;
  p.depthOn = s.depthMode != DepthMode::kOff && t.depth;
  p.depthMode = s.depthMode;
  if (s.blend == TextureBlend::kShader) {
    p.colour = s.shader ? Pipeline::kShader : Pipeline::kDiffuse;
    p.units = s.shader ? s.shaderUnits & 3 : 0;
    if (s.shader && s.shaderTexel) {
      p.texUnit = std::clamp(s.textureUnit, 0, 1);
      p.units |= 1u << p.texUnit;
    }
  } else if (s.blend != TextureBlend::kNone && s.texture) {
    p.colour = s.blend == TextureBlend::kDecal           ? Pipeline::kDecal
               : s.blend == TextureBlend::kModulateAlpha ? Pipeline::kModulateAlpha
                                                         : Pipeline::kModulate;
    p.units = 1;
  }
  if (s.texture) {
    p.sample = SamplerOf(*s.texture);
    p.view = ViewOf(*s.texture);
    p.texHasAlpha = HasAlpha(s.texture->format);
  }
  p.fogR = float((s.fogColour >> 16) & 255);
  p.fogG = float((s.fogColour >> 8) & 255);
  p.fogB = float(s.fogColour & 255);
  return p;
}

constexpr float kInv255 = 1.0f / 255.0f;

inline Rgba Texel(const Pipeline& p, float x, float y) {
  return p.sample ? p.sample(p.view, x, y) : Rgba{255, 255, 255, 255};
}

// The 4 x 4 ordered dither: each pixel's offset in steps of the target's
// channels, -15/32 ... 15/32, added before the channels are rounded.
constexpr float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

template <Format TF>
inline void Dither(Rgba* c, int x, int y) {
  const float d = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
  constexpr bool k4 = TF == Format::kARGB4444;
  const float five = d * (255.0f / (k4 ? 15.0f : 31.0f));
  const float green = TF == Format::kRGB565 ? d * (255.0f / 63.0f) : five;
  if constexpr (TF == Format::kAI88) return;
  c->r += five;
  c->g += green;
  c->b += five;
}

// Which texel reader a pixel path uses: the sampler chosen at run time, or
// one of a format and filter compiled into the path.
struct TexelBy {
  bool inlined;
  Format format;
  bool bilinear;
};
constexpr TexelBy kTexelAtRunTime{false, Format::kRGB565, false};

template <TexelBy kT>
__attribute__((always_inline)) inline Rgba TexelK(const Pipeline& p, float x, float y, QuadCache* cache) {
  if constexpr (kT.inlined)
    return SampleAs<kT.format, kT.bilinear>(p.view, x, y, cache);
  else
    return Texel(p, x, y);
}

// Depth paths: decided at run time, off, z, w.
enum DepthPath { kDepthAtRunTime = -1, kDepthOff = 0, kDepthZ = 1, kDepthW = 2 };
// Colour paths: decided at run time, else one of Pipeline::Colour.
constexpr int kColourAtRunTime = -1;

// The depth test, colour stage, fog, alpha blend and packing of one pixel
// inside the target (cp and dp: its colour and depth words). The template
// arguments fix the state's choices for a whole primitive; those left "at
// run time" are read from the pipeline.
template <Format TF, int kCol, TexelBy kT, int kDepth, int kBlend, int kFog>
__attribute__((always_inline)) inline void PixelK(const Pipeline& p, uint8_t* cp, uint8_t* dp, Fragment& f, int x,
                                                  int y, QuadCache* cache = nullptr) {
  const State& s = p.s;
  const bool depthOn = kDepth == kDepthAtRunTime ? p.depthOn : kDepth != kDepthOff;
  if (depthOn) {
    const bool zMode = kDepth == kDepthAtRunTime ? p.depthMode == DepthMode::kZ : kDepth == kDepthZ;
    const int raw = zMode ? DepthZ(f.z) : DepthW(f.oow);
    const int d = std::clamp(raw + s.depthBias, 0, 0xFFFF);
    if (!Passes(s.depthCompare, d, Load16(dp))) return;
    if (s.depthWrite) Store16(dp, uint16_t(d));
  }
  if (!s.colourWrite) return;
  Rgba c;
  const int colour = kCol == kColourAtRunTime ? int(p.colour) : kCol;
  switch (colour) {
    case Pipeline::kDiffuse:
      c = {f.r, f.g, f.b, f.a};
      break;
    case Pipeline::kShader:
      if (s.shaderTexel) f.texel = TexelK<kT>(p, f.st[p.texUnit][0], f.st[p.texUnit][1], cache);
      c = s.shader(f, s.shaderContext);
      break;
    case Pipeline::kDecal:
      c = TexelK<kT>(p, f.st[0][0], f.st[0][1], cache);
      break;
    case Pipeline::kModulateAlpha: {
      const Rgba tx = TexelK<kT>(p, f.st[0][0], f.st[0][1], cache);
      c = {tx.r * f.r * kInv255, tx.g * f.g * kInv255, tx.b * f.b * kInv255, tx.a * f.a * kInv255};
      break;
    }
    default: {
      const Rgba tx = TexelK<kT>(p, f.st[0][0], f.st[0][1], cache);
      c = {tx.r * f.r * kInv255, tx.g * f.g * kInv255, tx.b * f.b * kInv255, p.texHasAlpha ? tx.a : f.a};
      break;
    }
  }
  if (s.alphaTest && !(c.a > s.alphaReference)) return;
  if (kFog == 1 || (kFog < 0 && s.fog)) {
    const float fog = std::clamp(f.fog, 0.0f, 1.0f);
    c.r += (p.fogR - c.r) * fog;
    c.g += (p.fogG - c.g) * fog;
    c.b += (p.fogB - c.b) * fog;
  }
  if (kBlend == 1 || (kBlend < 0 && s.alphaBlend)) {
    const Rgba dst = UnpackAs<TF>(Load16(cp));
    const float a = std::clamp(c.a, 0.0f, 255.0f);
    const float sa = a * kInv255, da = 1 - sa;
    c.r = c.r * sa + dst.r * da;
    c.g = c.g * sa + dst.g * da;
    c.b = c.b * sa + dst.b * da;
  }
  if (s.dither) Dither<TF>(&c, x, y);
  Store16(cp, PackAs<TF>(c));
}

template <Format TF>
inline void Pixel(const Pipeline& p, int x, int row, Fragment& f) {
  const Target& t = p.t;
  uint8_t* dp = t.depth ? t.depth + ptrdiff_t(row) * t.depthPitch + ptrdiff_t(x) * 2 : nullptr;
  uint8_t* cp = t.colour + ptrdiff_t(row) * t.colourPitch + ptrdiff_t(x) * 2;
  PixelK<TF, kColourAtRunTime, kTexelAtRunTime, kDepthAtRunTime, -1, -1>(p, cp, dp, f, x, row);
}

inline void PixelAnyFormat(const Pipeline& p, int x, int row, Fragment& f) {
  switch (p.t.format) {
    case Format::kRGB555: return Pixel<Format::kRGB555>(p, x, row, f);
    case Format::kARGB1555: return Pixel<Format::kARGB1555>(p, x, row, f);
    case Format::kARGB4444: return Pixel<Format::kARGB4444>(p, x, row, f);
    case Format::kAI88: return Pixel<Format::kAI88>(p, x, row, f);
    default: return Pixel<Format::kRGB565>(p, x, row, f);
  }
}

inline void Plot(const Pipeline& p, int x, int y, Fragment f) {
  const Target& t = p.t;
  if (!t.colour || x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  PixelAnyFormat(p, x, t.bottomUp ? t.height - 1 - y : y, f);
}

inline Fragment FromVertex(const Vertex& v) {
  Fragment f{v.r, v.g, v.b, v.a, v.oow, v.z, v.fog, {}, {255, 255, 255, 255}};
  for (int u = 0; u < 2; ++u) {
    const float q = v.st[u][2];
    f.st[u][0] = q != 0 ? v.st[u][0] / q : 0;
    f.st[u][1] = q != 0 ? v.st[u][1] / q : 0;
  }
  return f;
}

// The interpolated values of a vertex: colour, alpha, 1/w, z, fog, then
// s, t, q of unit 0 and of unit 1.
constexpr int kValues = 13;

inline void ValuesOf(const Vertex& v, float* o) {
  const float w[kValues] = {v.r,        v.g,        v.b,        v.a,        v.oow,      v.z,       v.fog,
                            v.st[0][0], v.st[0][1], v.st[0][2], v.st[1][0], v.st[1][1], v.st[1][2]};
  std::memcpy(o, w, sizeof w);
}

// One row of a triangle: the covered pixels lie between xs and xe, each
// still tested against the three edges; the values at xs and their steps
// across.
struct Row {
  int xs, xe;
  int y;            // the row in the target's memory
  uint8_t* colour;  // the row's first pixel in the target
  uint8_t* depth;   // null without a depth buffer
  float ax, ay, bx, by, cx, cy, sign;
  float A0, B0, A1, B1, A2, B2;
  bool owns[3];
  // Every pixel between the first and the last covered one is covered too
  // (the edge values' rounding cannot flip a pixel inside), so only the
  // ends are tested; else every pixel is.
  bool contiguous;
  float row[kValues];
  float ddx[kValues];
};

using SpanFn = void (*)(const Pipeline&, const Row&, Fragment&);

// A row's three edge tests, copied out of the row so that the pixels
// written (through byte pointers) cannot be taken to change them.
struct RowEdges {
  float ax, bx, cx, sign;
  float A0, B0, A1, B1, A2, B2;
  bool owns0, owns1, owns2, fillRule;
  RowEdges(const Row& r, bool rule)
      : ax(r.ax), bx(r.bx), cx(r.cx), sign(r.sign), A0(r.A0), B0(r.B0), A1(r.A1), B1(r.B1), A2(r.A2), B2(r.B2),
        owns0(r.owns[0]), owns1(r.owns[1]), owns2(r.owns[2]), fillRule(rule) {}
  // Whether the centre of pixel x lies inside (on an edge: one the rule
  // gives this triangle).
  bool Covers(int x) const {
    const float px = float(x) + 0.5f;
    const float l0 = sign * ((bx - px) * A0 - B0 * (cx - px));
    const float l1 = sign * ((cx - px) * A1 - B1 * (ax - px));
    const float l2 = sign * ((ax - px) * A2 - B2 * (bx - px));
    if (l0 < 0 || l1 < 0 || l2 < 0) return false;
    return !(fillRule && ((l0 == 0 && !owns0) || (l1 == 0 && !owns1) || (l2 == 0 && !owns2)));
  }
  // [*xs, *xe] narrowed to its first and last covered pixels.
  void Trim(int* xs, int* xe) const {
    while (*xs <= *xe && !Covers(*xs)) ++*xs;
    while (*xe > *xs && !Covers(*xe)) --*xe;
  }
};

// What a span takes from its row: local copies of the values, their steps
// and the edge tests (the pixels are written through byte pointers, which
// could otherwise alias them and force them to be read again after every
// pixel), and the pixels from the first to the last covered one where the
// row's covered pixels run unbroken.
struct SpanStart {
  float row[kValues], ddx[kValues];
  RowEdges edges;
  int xs, xe;
  // trim: narrow an unbroken row to its covered pixels here (else the span
  // does so itself).
  SpanStart(const Row& r, const State& s, bool trim = true) : edges(r, s.fillRule), xs(r.xs), xe(r.xe) {
    std::memcpy(row, r.row, sizeof row);
    std::memcpy(ddx, r.ddx, sizeof ddx);
    if (trim && r.contiguous) edges.Trim(&xs, &xe);
  }
};

template <Format TF, int kCol, TexelBy kT, int kDepth, int kBlend, int kFog>
void SpanK(const Pipeline& pipeline, const Row& r, Fragment& fragment) {
  const Pipeline p = pipeline;
  Fragment f = fragment;
  const State& s = p.s;
  const SpanStart start(r, s);
  const float *const row = start.row, *const ddx = start.ddx;
  uint8_t *const colourRow = r.colour, *const depthRow = r.depth;
  const bool flat = s.flat, contiguous = r.contiguous;
  const int xs = start.xs, xe = start.xe;
  auto covered = [&](int x) { return start.edges.Covers(x); };
  const unsigned units = p.units;
  QuadCache cache;
  for (int x = xs; x <= xe; ++x) {
    if (!contiguous && !covered(x)) continue;
    const float i = float(x - r.xs);
    if (!flat) {
      f.r = row[0] + ddx[0] * i;
      f.g = row[1] + ddx[1] * i;
      f.b = row[2] + ddx[2] * i;
      f.a = row[3] + ddx[3] * i;
      f.fog = row[6] + ddx[6] * i;
    }
    f.oow = row[4] + ddx[4] * i;
    f.z = row[5] + ddx[5] * i;
    if (units & 1) {
      const float q = row[9] + ddx[9] * i;
      const float inv = q != 0 ? 1.0f / q : 0.0f;
      f.st[0][0] = (row[7] + ddx[7] * i) * inv;
      f.st[0][1] = (row[8] + ddx[8] * i) * inv;
    }
    if (units & 2) {
      const float q = row[12] + ddx[12] * i;
      const float inv = q != 0 ? 1.0f / q : 0.0f;
      f.st[1][0] = (row[10] + ddx[10] * i) * inv;
      f.st[1][1] = (row[11] + ddx[11] * i) * inv;
    }
    PixelK<TF, kCol, kT, kDepth, kBlend, kFog>(p, colourRow + ptrdiff_t(x) * 2,
                                                depthRow ? depthRow + ptrdiff_t(x) * 2 : nullptr, f, x, r.y, &cache);
  }
  fragment = f;
}

// The dither offsets of a 565 target (red and blue, green) as Dither adds
// them, for four pixels of a row from a column phase on: lane k holds those
// of column phase + k (modulo 4).
struct Dither565Rows {
  struct Offsets {
    __m128 five, green;
  };
  Offsets at[4][4];
  Dither565Rows() {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        alignas(16) float five[4], green[4];
        for (int k = 0; k < 4; ++k) {
          const float d = (kBayer[y][(x + k) & 3] + 0.5f) / 16.0f - 0.5f;
          five[k] = d * (255.0f / 31.0f);
          green[k] = d * (255.0f / 63.0f);
        }
        at[y][x] = {_mm_load_ps(five), _mm_load_ps(green)};
      }
  }
};
const Dither565Rows kDither565Rows;


// Four 16-bit words at p, of which the first `count` (1 ... 4) are read, in
// the low four 16-bit lanes.
__attribute__((always_inline)) inline __m128i Load4x16(const uint8_t* p, int count) {
  if (count == 4) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  alignas(16) uint16_t w[8] = {};
  for (int k = 0; k < count; ++k) w[k] = Load16(p + 2 * k);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}

// Which 16-bit lanes of four a mask's bits name, as lane masks.
struct LaneMasks16 {
  __m128i at[16];
  LaneMasks16() {
    for (int m = 0; m < 16; ++m)
      at[m] = _mm_setr_epi16(short(m & 1 ? -1 : 0), short(m & 2 ? -1 : 0), short(m & 4 ? -1 : 0),
                             short(m & 8 ? -1 : 0), 0, 0, 0, 0);
  }
};
const LaneMasks16 kLaneMasks16;

// The low four 16-bit lanes of v written to those of the first `count`
// words at p that mask names.
__attribute__((always_inline)) inline void Store4x16(uint8_t* p, int count, unsigned mask, __m128i v) {
  if (count == 4) {
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i keep = kLaneMasks16.at[mask];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, old)));
    return;
  }
  alignas(16) uint16_t w[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), v);
  for (int k = 0; k < count; ++k)
    if ((mask >> k) & 1) Store16(p + 2 * k, w[k]);
}

// Four 32-bit lanes of 0 ... 65535 as the low four 16-bit lanes.
__attribute__((always_inline)) inline __m128i Narrow16(__m128i v) {
  const __m128i shifted = _mm_sub_epi32(v, _mm_set1_epi32(32768));
  return _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(short(0x8000)));
}

// The lanes (bits) of four depth values d that pass the test against the
// stored ones, both as 32-bit lanes, as Passes decides each.
__attribute__((always_inline)) inline unsigned DepthPasses(Compare c, __m128i d, __m128i stored) {
  auto bits = [](__m128i m) { return unsigned(_mm_movemask_ps(_mm_castsi128_ps(m))); };
  switch (c) {
    case Compare::kNever: return 0;
    case Compare::kLess: return bits(_mm_cmplt_epi32(d, stored));
    case Compare::kEqual: return bits(_mm_cmpeq_epi32(d, stored));
    case Compare::kLessEqual: return ~bits(_mm_cmpgt_epi32(d, stored)) & 15;
    case Compare::kGreater: return bits(_mm_cmpgt_epi32(d, stored));
    case Compare::kNotEqual: return ~bits(_mm_cmpeq_epi32(d, stored)) & 15;
    case Compare::kGreaterEqual: return ~bits(_mm_cmplt_epi32(d, stored)) & 15;
    default: return 15;
  }
}

// The red, green and blue channels of four pixels packed as 565 pixels in
// the low four 16-bit lanes, each channel rounded as Quantise rounds it.
__attribute__((always_inline)) inline __m128i Pack565x4(__m128 r, __m128 g, __m128 b) {
  auto quantise = [](__m128 v, float scale) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(scale)), _mm_set1_ps(0.5f)));
  };
  const __m128i pixels = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(quantise(r, 31.0f / 255.0f), 11),
                                                   _mm_slli_epi32(quantise(g, 63.0f / 255.0f), 5)),
                                      quantise(b, 31.0f / 255.0f));
  return Narrow16(pixels);
}

// The texel pairs of four bilinear quads at positions in 1/256ths of a
// texel: each pixel's left and right texels of a row as one 32-bit lane
// (left low), top row in *top, bottom row in *bottom, wrapped or clamped as
// BilinearAt does. The four pixels' pairs are made one by one in registers
// (not in memory, which the vector load could not take from the smaller
// stores without waiting for them).
__attribute__((always_inline)) inline void GatherPairs4(const TexView& u, const int* pxs, const int* pys,
                                                        __m128i* top, __m128i* bottom) {
  const bool masks = u.wrap == TexView::kMask;
  auto pairs = [&](int k, int* t0, int* d0) __attribute__((always_inline)) {
    int tx0 = pxs[k] >> 8, ty0 = pys[k] >> 8, tx1 = tx0 + 1, ty1 = ty0 + 1;
    if (masks) {
      const int mx = u.w - 1, my = u.h - 1;
      tx0 &= mx, tx1 &= mx, ty0 &= my, ty1 &= my;
    } else if (u.wrap == TexView::kClamp) {
      tx0 = std::clamp(tx0, 0, u.w - 1), tx1 = std::clamp(tx1, 0, u.w - 1);
      ty0 = std::clamp(ty0, 0, u.h - 1), ty1 = std::clamp(ty1, 0, u.h - 1);
    } else {
      tx0 = ((tx0 % u.w) + u.w) % u.w, tx1 = ((tx1 % u.w) + u.w) % u.w;
      ty0 = ((ty0 % u.h) + u.h) % u.h, ty1 = ((ty1 % u.h) + u.h) % u.h;
    }
    const uint16_t* row0 = u.texels + size_t(ty0) * u.stride;
    const uint16_t* row1 = u.texels + size_t(ty1) * u.stride;
    uint32_t t, d;
    if (tx1 == tx0 + 1) {
      // The two columns side by side: each row's pair in one load.
      std::memcpy(&t, row0 + tx0, 4);
      std::memcpy(&d, row1 + tx0, 4);
    } else {
      t = uint32_t(row0[tx0]) | uint32_t(row0[tx1]) << 16;
      d = uint32_t(row1[tx0]) | uint32_t(row1[tx1]) << 16;
    }
    *t0 = int(t);
    *d0 = int(d);
  };
  int t0, t1, t2, t3, d0, d1, d2, d3;
  pairs(0, &t0, &d0);
  pairs(1, &t1, &d1);
  pairs(2, &t2, &d2);
  pairs(3, &t3, &d3);
  *top = _mm_setr_epi32(t0, t1, t2, t3);
  *bottom = _mm_setr_epi32(d0, d1, d2, d3);
}

// The bilinear colours of a level at four positions in 1/256ths of a texel
// (each as BilinearAt mixes it), a channel to a register: each pixel's quad
// gathered, the texels' channels widened to 0 ... 255 as the format's
// unpacking gives them, each row's pair mixed across in 32-bit integer
// lanes and the rows down in float, every product and sum a whole number
// below 2^24 (exact).
template <Format F>
__attribute__((always_inline)) inline void BilinearX4(const TexView& u, const int* pxs, const int* pys, __m128* r,
                                                      __m128* g, __m128* b, __m128* a) {
  __m128i t, d;
  GatherPairs4(u, pxs, pys, &t, &d);
  // v x 255 / 31 (or 63) rounded to the nearest: (v x 527 + 23) / 64 and
  // (v x 259 + 33) / 64 give exactly that for every 5-bit (6-bit) v.
  auto widenBy = [](__m128i v, int mul, int add) __attribute__((always_inline)) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(short(mul))), _mm_set1_epi16(short(add))), 6);
  };
  auto widen5 = [&](__m128i v) __attribute__((always_inline)) { return widenBy(v, 527, 23); };
  auto widen6 = [&](__m128i v) __attribute__((always_inline)) { return widenBy(v, 259, 33); };
  auto times17 = [](__m128i v) __attribute__((always_inline)) { return _mm_mullo_epi16(v, _mm_set1_epi16(17)); };
  const __m128i px = _mm_load_si128(reinterpret_cast<const __m128i*>(pxs));
  const __m128i py = _mm_load_si128(reinterpret_cast<const __m128i*>(pys));
  const __m128i wx = _mm_and_si128(px, _mm_set1_epi32(255));
  const __m128 wy = _mm_cvtepi32_ps(_mm_and_si128(py, _mm_set1_epi32(255)));
  const __m128 iy = _mm_sub_ps(_mm_set1_ps(256.0f), wy);
  // Each 32-bit lane: the left texel's weight low, the right one's high.
  const __m128i across = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), wx), _mm_slli_epi32(wx, 16));
  // A channel (field: the texels' 16-bit lanes to that channel's 0 ... 255)
  // of both rows mixed across and down.
  auto channel = [&](auto field) __attribute__((always_inline)) {
    const __m128 h0 = _mm_cvtepi32_ps(_mm_madd_epi16(field(t), across));
    const __m128 h1 = _mm_cvtepi32_ps(_mm_madd_epi16(field(d), across));
    return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(h0, iy), _mm_mul_ps(h1, wy)), _mm_set1_ps(1.0f / 65536.0f));
  };
  auto bits = [](__m128i v, int shift, int mask) __attribute__((always_inline)) {
    return _mm_and_si128(_mm_srli_epi16(v, shift), _mm_set1_epi16(short(mask)));
  };
  if constexpr (F == Format::kRGB565) {
    *r = channel([&](__m128i v) { return widen5(_mm_srli_epi16(v, 11)); });
    *g = channel([&](__m128i v) { return widen6(bits(v, 5, 63)); });
    *b = channel([&](__m128i v) { return widen5(_mm_and_si128(v, _mm_set1_epi16(31))); });
    *a = _mm_set1_ps(255.0f);
  } else if constexpr (F == Format::kARGB1555) {
    *r = channel([&](__m128i v) { return widen5(bits(v, 10, 31)); });
    *g = channel([&](__m128i v) { return widen5(bits(v, 5, 31)); });
    *b = channel([&](__m128i v) { return widen5(_mm_and_si128(v, _mm_set1_epi16(31))); });
    *a = channel([](__m128i v) { return _mm_and_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(255)); });
  } else if constexpr (F == Format::kARGB4444) {
    *r = channel([&](__m128i v) { return times17(bits(v, 8, 15)); });
    *g = channel([&](__m128i v) { return times17(bits(v, 4, 15)); });
    *b = channel([&](__m128i v) { return times17(_mm_and_si128(v, _mm_set1_epi16(15))); });
    *a = channel([&](__m128i v) { return times17(_mm_srli_epi16(v, 12)); });
  } else {
    static_assert(F == Format::kAI88, "a texture format the spans read");
    *r = channel([](__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(255)); });
    *g = *b = *r;
    *a = channel([](__m128i v) { return _mm_srli_epi16(v, 8); });
  }
}

// The span of a 565 target whose colour stage is the interpolated colour or
// a texture stage (no shader): the same steps as SpanK and PixelK, with the
// four channels of a colour in the lanes of one register.
template <int kCol, TexelBy kT, int kDepth, int kBlend, int kFog>
__attribute__((always_inline)) inline void SpanVBody(const Pipeline& pipeline, const Row& r, Fragment& fragment) {
  // Local copies of what the pixels read from the pipeline and the row
  // (the pixels are written through byte pointers, which could otherwise
  // alias them and force them to be read again after every store).
  const Pipeline& p = pipeline;
  const State& s = p.s;
  const TexView view = p.view;
  const bool texHasAlpha = p.texHasAlpha;
  const float fogR = p.fogR, fogG = p.fogG, fogB = p.fogB;
  Rgba (*const shader)(const Fragment&, void*) = s.shader;
  void* const shaderContext = s.shaderContext;
  const int rxs = r.xs, ry = r.y;
  const SpanStart start(r, s);
  const float *const row = start.row, *const ddx = start.ddx;
  uint8_t *const colourRow = r.colour, *const depthRow = r.depth;
  const bool flat = s.flat, contiguous = r.contiguous;
  const int xs = start.xs, xe = start.xe;
  auto covered = [&](int x) { return start.edges.Covers(x); };
  QuadCache cache;
  const __m128 rgba0 = flat ? _mm_setr_ps(fragment.r, fragment.g, fragment.b, fragment.a) : _mm_loadu_ps(row);
  const __m128 drgba = flat ? _mm_setzero_ps() : _mm_loadu_ps(ddx);
  alignas(16) float rgba0Of[4], drgbaOf[4];
  _mm_store_ps(rgba0Of, rgba0);
  _mm_store_ps(drgbaOf, drgba);
  const float fog0 = flat ? fragment.fog : row[6], dfog = flat ? 0.0f : ddx[6];
  // Where the texture's divisor is the same plane as 1/w (as the boards
  // give it), one division serves both.
  // The texture unit whose coordinates are read: the first, or the one a
  // shader's texel comes from.
  const int st0 = 7 + 3 * (kCol == Pipeline::kShader ? p.texUnit : 0);
  const bool sharedQ = row[st0 + 2] == row[4] && ddx[st0 + 2] == ddx[4];
  constexpr bool kTextured = kCol != Pipeline::kDiffuse;
  constexpr bool kShaded = kCol == Pipeline::kShader;
  Fragment f = fragment;
  const int unit = p.texUnit;
  const bool depthOn = kDepth != kDepthOff;
  const Compare compare = s.depthCompare;
  const int bias = s.depthBias;
  const bool depthWrite = s.depthWrite, colourWrite = s.colourWrite, alphaTest = s.alphaTest, dither = s.dither;
  const float alphaReference = s.alphaReference;
  const __m128 inv255 = _mm_set1_ps(kInv255);
  // The values that need no other pixel's, for four pixels at once: the
  // texture coordinates and the depth values.
  alignas(16) float us[4], vs[4], oows[4], zs[4];
  // For a bilinear texture, the positions in 1/256ths of a texel too, as
  // the sampler rounds them, where they are near the level (near: bit set).
  alignas(16) int pxs[4], pys[4];
  __m128i ds = _mm_setzero_si128();  // the depth values tested and stored, bias added
  int near = 0;
  constexpr bool kPositions = kCol != Pipeline::kDiffuse && kT.inlined && kT.bilinear;
  const __m128 lanes = _mm_setr_ps(0, 1, 2, 3);
  // The divisions of a group (1/q for the texture, 1/w for the w buffer)
  // are made one group ahead, so that each runs while the group before is
  // finished rather than holding up its own.
  const bool wDivides = kDepth == kDepthW && !(kTextured && sharedQ);
  auto reciprocals = [&](int x4, __m128* inv, __m128* w) __attribute__((always_inline)) {
    const __m128 iv = _mm_add_ps(_mm_set1_ps(float(x4 - rxs)), lanes);
    auto plane = [&](int k) { return _mm_add_ps(_mm_set1_ps(row[k]), _mm_mul_ps(_mm_set1_ps(ddx[k]), iv)); };
    const __m128 oow4 = plane(4);
    if (kTextured) {
      const __m128 q4 = sharedQ ? oow4 : plane(st0 + 2);
      *inv = _mm_and_ps(_mm_cmpneq_ps(q4, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), q4));
    }
    if (wDivides) *w = _mm_div_ps(_mm_set1_ps(1.0f), oow4);
  };
  __m128 invNext = _mm_setzero_ps(), wNext = _mm_setzero_ps();
  reciprocals(xs, &invNext, &wNext);
  for (int x4 = xs; x4 <= xe; x4 += 4) {
    {
      const __m128 iv = _mm_add_ps(_mm_set1_ps(float(x4 - rxs)), lanes);
      auto plane = [&](int k) { return _mm_add_ps(_mm_set1_ps(row[k]), _mm_mul_ps(_mm_set1_ps(ddx[k]), iv)); };
      const __m128 oow4 = plane(4);
      if (kShaded) {
        _mm_store_ps(oows, oow4);
        _mm_store_ps(zs, plane(5));
      }
      const __m128 inv4 = invNext, wDiv4 = wNext;
      if (x4 + 4 <= xe) reciprocals(x4 + 4, &invNext, &wNext);
      if (kTextured) {
        const __m128 u4 = _mm_mul_ps(plane(st0), inv4), v4 = _mm_mul_ps(plane(st0 + 1), inv4);
        _mm_store_ps(us, u4);
        _mm_store_ps(vs, v4);
        if constexpr (kPositions) {
          const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), limit = _mm_set1_ps(1e6f);
          near = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(u4, abs), limit),
                                            _mm_cmplt_ps(_mm_and_ps(v4, abs), limit)));
          // floor((u - 0.5) x 256 + 0.5) as FloorInt takes it.
          auto position = [](__m128 w) {
            const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(w, _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f)),
                                        _mm_set1_ps(0.5f));
            const __m128i i = _mm_cvttps_epi32(f);
            return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), f)));
          };
          _mm_store_si128(reinterpret_cast<__m128i*>(pxs), position(u4));
          _mm_store_si128(reinterpret_cast<__m128i*>(pys), position(v4));
        }
      }
    if (depthOn) {
      // As DepthZ and DepthW take them, lane by lane.
      const __m128 zero = _mm_setzero_ps();
      __m128i raw;
      if (kDepth == kDepthZ) {
        const __m128 z = plane(5);
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(z), _mm_set1_epi32(0x7F800000));
        const __m128 finite = _mm_castsi128_ps(
            _mm_xor_si128(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000)), _mm_set1_epi32(-1)));
        const __m128 zc = _mm_min_ps(_mm_max_ps(z, zero), _mm_set1_ps(1.0f));
        const __m128 zv = _mm_or_ps(_mm_and_ps(finite, zc), _mm_andnot_ps(finite, _mm_set1_ps(1.0f)));
        const __m128 v = _mm_mul_ps(zv, _mm_set1_ps(65535.0f));
        const __m128i whole = _mm_cvttps_epi32(v);
        const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
        raw = _mm_sub_epi32(whole, _mm_castps_si128(up));
      } else {
        const __m128 w = kTextured && sharedQ ? inv4 : wDiv4;
        const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(oow4, zero));
        const __m128i wi = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(w, zero), _mm_set1_ps(65535.0f)));
        raw = _mm_or_si128(_mm_and_si128(positive, wi), _mm_andnot_si128(positive, _mm_set1_epi32(65535)));
      }
      __m128i d = _mm_add_epi32(raw, _mm_set1_epi32(bias));
      d = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), d), d);
      const __m128i big = _mm_cmpgt_epi32(d, _mm_set1_epi32(0xFFFF));
      d = _mm_or_si128(_mm_and_si128(big, _mm_set1_epi32(0xFFFF)), _mm_andnot_si128(big, d));
      ds = d;
    }
    }
    // The lanes of this group inside the row and covered (bit per lane).
    const int count = std::min(xe - x4 + 1, 4);
    unsigned mask = (1u << count) - 1;
    if (!contiguous)
      for (int lane = 0; lane < count; ++lane)
        if (!covered(x4 + lane)) mask &= ~(1u << lane);
    if (depthOn && mask) {
      uint8_t* const dp = depthRow + ptrdiff_t(x4) * 2;
      const __m128i stored = _mm_unpacklo_epi16(Load4x16(dp, count), _mm_setzero_si128());
      mask &= DepthPasses(compare, ds, stored);
      if (depthWrite && mask) Store4x16(dp, count, mask, Narrow16(ds));
    }
    if (!colourWrite || !mask) continue;
    // Each lane's texel (or a shader's colour), then the colour stage, alpha
    // test, fog, blend, dither and packing of the four pixels at once, one
    // channel to a register.
    __m128 cs[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    __m128 cr, cg, cb, ca;
    // A bilinear 565 texture whose four positions all lie near the level:
    // the four quads gathered and mixed a channel to a register.
    bool mixed = false, gathered = false;
    // For a shader, the four texels gathered so, lane by lane.
    alignas(16) float texR[4], texG[4], texB[4], texA[4];
    if constexpr (kPositions) {
      if ((near & mask) == mask) {
        BilinearX4<kT.format>(view, pxs, pys, &cr, &cg, &cb, &ca);
        gathered = true;
        if constexpr (kShaded) {
          _mm_store_ps(texR, cr);
          _mm_store_ps(texG, cg);
          _mm_store_ps(texB, cb);
          _mm_store_ps(texA, ca);
        } else {
          mixed = true;
        }
      }
    }
    if (kTextured && !mixed) {
      for (int lane = 0; lane < count; ++lane) {
        if (!((mask >> lane) & 1)) continue;
        const float u = us[lane], v = vs[lane];
        __m128 tx;
        if constexpr (kPositions) {
          if (kShaded && gathered) tx = _mm_setr_ps(texR[lane], texG[lane], texB[lane], texA[lane]);
          else
            tx = (near >> lane) & 1 ? BilinearAt<kT.format, __m128>(view, pxs[lane], pys[lane], &cache)
                                    : SampleAs<kT.format, kT.bilinear, __m128>(view, u, v, &cache);
        } else if constexpr (kT.inlined) tx = SampleAs<kT.format, kT.bilinear, __m128>(view, u, v, &cache);
        else tx = Vec(Texel(p, u, v));
        if constexpr (kShaded) {
          const float i = float(x4 + lane - rxs);
          const Rgba d = ToRgba(_mm_add_ps(rgba0, _mm_mul_ps(drgba, _mm_set1_ps(i))));
          if (!flat) {
            f.r = d.r, f.g = d.g, f.b = d.b, f.a = d.a;
            f.fog = row[6] + ddx[6] * i;
          }
          f.oow = oows[lane];
          f.z = zs[lane];
          f.st[unit][0] = u;
          f.st[unit][1] = v;
          f.texel = ToRgba(tx);
          tx = Vec(shader(f, shaderContext));
        }
        cs[lane] = tx;
      }
      cr = cs[0], cg = cs[1], cb = cs[2], ca = cs[3];
      _MM_TRANSPOSE4_PS(cr, cg, cb, ca);
    }
    const __m128 iv = _mm_add_ps(_mm_set1_ps(float(x4 - rxs)), lanes);
    // The interpolated colour's channels of the four pixels, as rgba0 +
    // drgba x i gives each.
    auto diffuse = [&](int k) {
      return _mm_add_ps(_mm_set1_ps(rgba0Of[k]), _mm_mul_ps(_mm_set1_ps(drgbaOf[k]), iv));
    };
    if constexpr (!kTextured) {
      cr = diffuse(0), cg = diffuse(1), cb = diffuse(2), ca = diffuse(3);
    } else {
      if constexpr (kCol == Pipeline::kModulate || kCol == Pipeline::kModulateAlpha) {
        cr = _mm_mul_ps(_mm_mul_ps(cr, diffuse(0)), inv255);
        cg = _mm_mul_ps(_mm_mul_ps(cg, diffuse(1)), inv255);
        cb = _mm_mul_ps(_mm_mul_ps(cb, diffuse(2)), inv255);
        // Alpha: the texture's where it has some (modulated for
        // ModulateAlpha), else the diffuse.
        if (kCol == Pipeline::kModulateAlpha) ca = _mm_mul_ps(_mm_mul_ps(ca, diffuse(3)), inv255);
        else if (!texHasAlpha) ca = diffuse(3);
      }
    }
    if (alphaTest) {
      mask &= unsigned(_mm_movemask_ps(_mm_cmpgt_ps(ca, _mm_set1_ps(alphaReference))));
      if (!mask) continue;
    }
    // std::clamp's order of comparisons (a NaN stays NaN).
    auto clampTo = [](__m128 v, float lo, float hi) { return _mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), v)); };
    if (kFog == 1) {
      const __m128 k = clampTo(_mm_add_ps(_mm_set1_ps(fog0), _mm_mul_ps(_mm_set1_ps(dfog), iv)), 0.0f, 1.0f);
      cr = _mm_add_ps(cr, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(fogR), cr), k));
      cg = _mm_add_ps(cg, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(fogG), cg), k));
      cb = _mm_add_ps(cb, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(fogB), cb), k));
      // Alpha gains (0 - a) x 0: itself where it is finite.
      ca = _mm_add_ps(ca, _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), ca), _mm_setzero_ps()));
    }
    if (kBlend == 1) {
      const __m128i t = _mm_unpacklo_epi16(Load4x16(colourRow + ptrdiff_t(x4) * 2, count), _mm_setzero_si128());
      // Each channel widened as the channel tables hold it: v x 255 / 31
      // (or 63) in float.
      auto widen = [](__m128i v, float steps) {
        return _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(255.0f)), _mm_set1_ps(steps));
      };
      const __m128 dr = widen(_mm_srli_epi32(t, 11), 31.0f);
      const __m128 dg = widen(_mm_and_si128(_mm_srli_epi32(t, 5), _mm_set1_epi32(63)), 63.0f);
      const __m128 db = widen(_mm_and_si128(t, _mm_set1_epi32(31)), 31.0f);
      const __m128 sa = _mm_mul_ps(clampTo(ca, 0.0f, 255.0f), inv255);
      const __m128 da = _mm_sub_ps(_mm_set1_ps(1.0f), sa);
      cr = _mm_add_ps(_mm_mul_ps(cr, sa), _mm_mul_ps(dr, da));
      cg = _mm_add_ps(_mm_mul_ps(cg, sa), _mm_mul_ps(dg, da));
      cb = _mm_add_ps(_mm_mul_ps(cb, sa), _mm_mul_ps(db, da));
    }
    if (dither) {
      const Dither565Rows::Offsets& o = kDither565Rows.at[ry & 3][x4 & 3];
      cr = _mm_add_ps(cr, o.five);
      cg = _mm_add_ps(cg, o.green);
      cb = _mm_add_ps(cb, o.five);
    }
    Store4x16(colourRow + ptrdiff_t(x4) * 2, count, mask, Pack565x4(cr, cg, cb));
  }
}

template <int kCol, TexelBy kT, int kDepth, int kBlend, int kFog>
void SpanV(const Pipeline& pipeline, const Row& r, Fragment& fragment) {
  SpanVBody<kCol, kT, kDepth, kBlend, kFog>(pipeline, r, fragment);
}

template <int kCol, TexelBy kT, int kDepth, int kBlend, int kFog>
SpanFn SpanVFor() {
  return SpanV<kCol, kT, kDepth, kBlend, kFog>;
}

// The span paths compiled for the common states: a 565 target, textures of
// 565, 1555, 4444 or AI88 texels read nearest or bilinear by each colour stage,
// each depth mode, with or without blending and fog. Every other state takes
// the path that decides per pixel.
template <int kCol, TexelBy kT, int kDepth>
SpanFn SpanBlendFog(const Pipeline& p) {
  constexpr Format F = Format::kRGB565;
  // A shader whose texel and coordinates come from one unit, sampled by a
  // compiled reader, runs in the vector span too.
  if constexpr (kCol != Pipeline::kShader || kT.inlined) {
    if (kCol == Pipeline::kShader && !(p.s.shaderTexel && p.units == 1u << p.texUnit))
      return p.s.alphaBlend ? (p.s.fog ? SpanK<F, kCol, kT, kDepth, 1, 1> : SpanK<F, kCol, kT, kDepth, 1, 0>)
                            : (p.s.fog ? SpanK<F, kCol, kT, kDepth, 0, 1> : SpanK<F, kCol, kT, kDepth, 0, 0>);
    if (p.s.alphaBlend)
      return p.s.fog ? SpanVFor<kCol, kT, kDepth, 1, 1>() : SpanVFor<kCol, kT, kDepth, 1, 0>();
    return p.s.fog ? SpanVFor<kCol, kT, kDepth, 0, 1>() : SpanVFor<kCol, kT, kDepth, 0, 0>();
  }
  if (p.s.alphaBlend)
    return p.s.fog ? SpanK<F, kCol, kT, kDepth, 1, 1> : SpanK<F, kCol, kT, kDepth, 1, 0>;
  return p.s.fog ? SpanK<F, kCol, kT, kDepth, 0, 1> : SpanK<F, kCol, kT, kDepth, 0, 0>;
}

template <int kCol, TexelBy kT>
SpanFn SpanDepth(const Pipeline& p) {
  if (!p.depthOn) return SpanBlendFog<kCol, kT, kDepthOff>(p);
  return p.depthMode == DepthMode::kZ ? SpanBlendFog<kCol, kT, kDepthZ>(p) : SpanBlendFog<kCol, kT, kDepthW>(p);
}

template <int kCol, Format XF>
SpanFn SpanFilter(const Pipeline& p) {
  return p.s.texture->bilinear ? SpanDepth<kCol, TexelBy{true, XF, true}>(p)
                               : SpanDepth<kCol, TexelBy{true, XF, false}>(p);
}

template <int kCol>
SpanFn SpanTexel(const Pipeline& p) {
  switch (p.s.texture->format) {
    case Format::kRGB565: return SpanFilter<kCol, Format::kRGB565>(p);
    case Format::kARGB1555: return SpanFilter<kCol, Format::kARGB1555>(p);
    case Format::kARGB4444: return SpanFilter<kCol, Format::kARGB4444>(p);
    case Format::kAI88: return SpanFilter<kCol, Format::kAI88>(p);
    default: return nullptr;
  }
}

// The texel-reading spans of each colour stage, each compiled in a source
// file of its own so that their many instances build side by side.
SpanFn SpanTexelShader(const Pipeline& p);
SpanFn SpanTexelDecal(const Pipeline& p);
SpanFn SpanTexelModulateAlpha(const Pipeline& p);
SpanFn SpanTexelModulate(const Pipeline& p);

// The eight-pixel (AVX2) spans of each colour stage, null where a state has
// none (softgpu_wide.h); only called where the processor has AVX2.
SpanFn WideSpanShader(const Pipeline& p);
SpanFn WideSpanDecal(const Pipeline& p);
SpanFn WideSpanModulateAlpha(const Pipeline& p);
SpanFn WideSpanModulate(const Pipeline& p);

template <Format TF>
SpanFn SpanFor(const Pipeline& p) {
  constexpr SpanFn kAnyState = SpanK<TF, kColourAtRunTime, kTexelAtRunTime, kDepthAtRunTime, -1, -1>;
  if constexpr (TF != Format::kRGB565) {
    return kAnyState;
  } else {
    SpanFn fn = nullptr;
    const bool texel = p.sample != nullptr;
    switch (p.colour) {
      case Pipeline::kDiffuse: fn = SpanDepth<Pipeline::kDiffuse, kTexelAtRunTime>(p); break;
      case Pipeline::kShader:
        if (!p.s.shaderTexel) fn = SpanDepth<Pipeline::kShader, kTexelAtRunTime>(p);
        else if (texel) fn = SpanTexelShader(p);
        break;
      case Pipeline::kDecal: if (texel) fn = SpanTexelDecal(p); break;
      case Pipeline::kModulateAlpha: if (texel) fn = SpanTexelModulateAlpha(p); break;
      case Pipeline::kModulate: if (texel) fn = SpanTexelModulate(p); break;
    }
    return fn ? fn : kAnyState;
  }
}

}  // namespace detail
}  // namespace softgpu
