// The eight-pixel (AVX2) spans of a 565 target with a bilinear texture read
// by a texture stage or a shader: the same steps as SpanVBody, each lane's
// arithmetic the same operations in the same order, so that every pixel
// comes out as the four-pixel path draws it. Only the source files compiled
// for AVX2 include this header. A row's last group that the row does not
// fill lies over the pixels before it (or, at the target's right edge, over
// those after it), its lanes outside the row's still-to-draw pixels masked:
// loads and stores stay inside the target's row.
//
// Only the functions below are compiled for AVX2 (by the target pragma, not
// by a flag for the whole file): what softgpu_spans.h defines, its tables'
// initialisation run when the library loads included, stays code for every
// processor, whichever file's copy of an inline function the linker keeps.
#pragma once

#include "port/softgpu/softgpu_spans.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")
// The helpers below pass AVX vectors only to each other, inlined: no calling
// convention between separately compiled code is at stake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace softgpu::detail::wide {

// Eight 16-bit words at p as 32-bit lanes.
__attribute__((always_inline)) inline __m256i Load8x16(const uint8_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit lanes of 0 ... 65535 as eight 16-bit words.
__attribute__((always_inline)) inline __m128i Narrow16x8(__m256i v) {
  const __m256i packed = _mm256_packus_epi32(v, v);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

// The eight words v written to those at p that mask names (bit per word).
__attribute__((always_inline)) inline void Store8x16(uint8_t* p, unsigned mask, __m128i v) {
  __m128i* const q = reinterpret_cast<__m128i*>(p);
  if (mask == 0xFF) {
    _mm_storeu_si128(q, v);
    return;
  }
  const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  const __m128i keep = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(short(mask)), bits), bits);
  _mm_storeu_si128(q, _mm_blendv_epi8(_mm_loadu_si128(q), v, keep));
}

// The lanes (bits) of eight depth values that pass the test against the
// stored ones, as Passes decides each.
__attribute__((always_inline)) inline unsigned DepthPasses8(Compare c, __m256i d, __m256i stored) {
  auto bits = [](__m256i m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m))); };
  switch (c) {
    case Compare::kNever: return 0;
    case Compare::kLess: return bits(_mm256_cmpgt_epi32(stored, d));
    case Compare::kEqual: return bits(_mm256_cmpeq_epi32(d, stored));
    case Compare::kLessEqual: return ~bits(_mm256_cmpgt_epi32(d, stored)) & 0xFF;
    case Compare::kGreater: return bits(_mm256_cmpgt_epi32(d, stored));
    case Compare::kNotEqual: return ~bits(_mm256_cmpeq_epi32(d, stored)) & 0xFF;
    case Compare::kGreaterEqual: return ~bits(_mm256_cmpgt_epi32(stored, d)) & 0xFF;
    default: return 0xFF;
  }
}

// The channels of eight pixels packed as 565 words, rounded as Quantise
// rounds them.
__attribute__((always_inline)) inline __m128i Pack565x8(__m256 r, __m256 g, __m256 b) {
  auto quantise = [](__m256 v, float scale) __attribute__((always_inline)) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(scale)), _mm256_set1_ps(0.5f)));
  };
  const __m256i pixels = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(quantise(r, 31.0f / 255.0f), 11),
                                                         _mm256_slli_epi32(quantise(g, 63.0f / 255.0f), 5)),
                                         quantise(b, 31.0f / 255.0f));
  return Narrow16x8(pixels);
}

// The lanes (bits) of the eight pixels from x whose centres the row's edges
// cover, as RowEdges::Covers decides each.
__attribute__((always_inline)) inline unsigned Covered8(const RowEdges& e, int x) {
  const __m256 px = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x),
                                                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                  _mm256_set1_ps(0.5f));
  auto edge = [&](float p, float a, float b, float q) __attribute__((always_inline)) {
    // sign x ((p - px) x a - b x (q - px))
    const __m256 l = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(p), px), _mm256_set1_ps(a)),
                                   _mm256_mul_ps(_mm256_set1_ps(b), _mm256_sub_ps(_mm256_set1_ps(q), px)));
    return _mm256_mul_ps(_mm256_set1_ps(e.sign), l);
  };
  const __m256 l0 = edge(e.bx, e.A0, e.B0, e.cx), l1 = edge(e.cx, e.A1, e.B1, e.ax), l2 = edge(e.ax, e.A2, e.B2, e.bx);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 outside = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(l0, zero, _CMP_LT_OQ), _mm256_cmp_ps(l1, zero, _CMP_LT_OQ)),
                                      _mm256_cmp_ps(l2, zero, _CMP_LT_OQ));
  unsigned out = unsigned(_mm256_movemask_ps(outside));
  if (e.fillRule) {
    // On an edge the rule gives the other triangle.
    const __m256 none = _mm256_setzero_ps();
    auto on = [&](__m256 l, bool owns) __attribute__((always_inline)) {
      return owns ? none : _mm256_cmp_ps(l, zero, _CMP_EQ_OQ);
    };
    out |= unsigned(_mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(on(l0, e.owns0), on(l1, e.owns1)), on(l2, e.owns2))));
  }
  return ~out & 0xFF;
}

// [*xs, *xe] narrowed to its first and last covered pixels, as
// RowEdges::Trim narrows it, eight pixels at a time.
__attribute__((always_inline)) inline void Trim8(const RowEdges& e, int* xs, int* xe) {
  // The lanes of the group from x inside [*xs, *xe].
  auto inside = [&](int x) __attribute__((always_inline)) {
    const unsigned from = unsigned(std::max(*xs - x, 0)), to = unsigned(std::min(*xe - x, 7));
    return (0xFFu >> (7 - to)) & (0xFFu << from);
  };
  for (int x = *xs;; x += 8) {
    if (x > *xe) {
      *xs = *xe + 1;
      return;
    }
    const unsigned m = Covered8(e, x) & inside(x);
    if (m) {
      *xs = x + __builtin_ctz(m);
      break;
    }
  }
  // The first pixel is covered: the last one lies at or after it.
  for (int x = *xe - 7;; x -= 8) {
    const unsigned m = Covered8(e, x) & inside(x);
    if (m) {
      *xe = x + 31 - __builtin_clz(m);
      return;
    }
  }
}

// The texel pairs of eight bilinear quads (as GatherPairs4 makes them: each
// row's left and right texel in one 32-bit lane, left low) at positions in
// 1/256ths of a texel, for a level that wraps by a mask or clamps.
__attribute__((always_inline)) inline void GatherPairs8(const TexView& u, __m256i px, __m256i py, __m256i* top,
                                                        __m256i* bottom) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i x0 = _mm256_srai_epi32(px, 8), y0 = _mm256_srai_epi32(py, 8);
  __m256i tx0, tx1, ty0, ty1;
  if (u.wrap == TexView::kMask) {
    const __m256i mx = _mm256_set1_epi32(u.w - 1), my = _mm256_set1_epi32(u.h - 1);
    tx0 = _mm256_and_si256(x0, mx), tx1 = _mm256_and_si256(_mm256_add_epi32(x0, one), mx);
    ty0 = _mm256_and_si256(y0, my), ty1 = _mm256_and_si256(_mm256_add_epi32(y0, one), my);
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i mx = _mm256_set1_epi32(u.w - 1), my = _mm256_set1_epi32(u.h - 1);
    auto clamp = [&](__m256i v, __m256i hi) { return _mm256_min_epi32(_mm256_max_epi32(v, zero), hi); };
    tx0 = clamp(x0, mx), tx1 = clamp(_mm256_add_epi32(x0, one), mx);
    ty0 = clamp(y0, my), ty1 = clamp(_mm256_add_epi32(y0, one), my);
  }
  const __m256i stride = _mm256_set1_epi32(int(u.stride));
  const __m256i row0 = _mm256_mullo_epi32(ty0, stride), row1 = _mm256_mullo_epi32(ty1, stride);
  const int* const base = reinterpret_cast<const int*>(u.texels);
  const __m256i adjacent = _mm256_cmpeq_epi32(tx1, _mm256_add_epi32(tx0, one));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(adjacent)) == 0xFF) {
    // Every pixel's two columns side by side: each row's pair in one load.
    *top = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, tx0), 2);
    *bottom = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, tx0), 2);
    return;
  }
  alignas(32) int r0[8], r1[8], c0[8], c1[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(r0), row0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(r1), row1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c0), tx0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c1), tx1);
  alignas(32) uint32_t t[8], d[8];
  for (int k = 0; k < 8; ++k) {
    t[k] = uint32_t(u.texels[r0[k] + c0[k]]) | uint32_t(u.texels[r0[k] + c1[k]]) << 16;
    d[k] = uint32_t(u.texels[r1[k] + c0[k]]) | uint32_t(u.texels[r1[k] + c1[k]]) << 16;
  }
  *top = _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
  *bottom = _mm256_load_si256(reinterpret_cast<const __m256i*>(d));
}

// The bilinear colours of a level at eight positions, a channel to a
// register, as BilinearX4 mixes each.
template <Format F>
__attribute__((always_inline)) inline void BilinearX8(const TexView& u, __m256i px, __m256i py, __m256* r, __m256* g,
                                                      __m256* b, __m256* a) {
  __m256i t, d;
  GatherPairs8(u, px, py, &t, &d);
  auto widenBy = [](__m256i v, int mul, int add) __attribute__((always_inline)) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(short(mul))), _mm256_set1_epi16(short(add))), 6);
  };
  auto widen5 = [&](__m256i v) __attribute__((always_inline)) { return widenBy(v, 527, 23); };
  auto widen6 = [&](__m256i v) __attribute__((always_inline)) { return widenBy(v, 259, 33); };
  auto times17 = [](__m256i v) __attribute__((always_inline)) { return _mm256_mullo_epi16(v, _mm256_set1_epi16(17)); };
  const __m256i wx = _mm256_and_si256(px, _mm256_set1_epi32(255));
  const __m256 wy = _mm256_cvtepi32_ps(_mm256_and_si256(py, _mm256_set1_epi32(255)));
  const __m256 iy = _mm256_sub_ps(_mm256_set1_ps(256.0f), wy);
  const __m256i across = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), wx), _mm256_slli_epi32(wx, 16));
  auto channel = [&](auto field) __attribute__((always_inline)) {
    const __m256 h0 = _mm256_cvtepi32_ps(_mm256_madd_epi16(field(t), across));
    const __m256 h1 = _mm256_cvtepi32_ps(_mm256_madd_epi16(field(d), across));
    return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(h0, iy), _mm256_mul_ps(h1, wy)), _mm256_set1_ps(1.0f / 65536.0f));
  };
  auto bits = [](__m256i v, int shift, int mask) __attribute__((always_inline)) {
    return _mm256_and_si256(_mm256_srli_epi16(v, shift), _mm256_set1_epi16(short(mask)));
  };
  if constexpr (F == Format::kRGB565) {
    *r = channel([&](__m256i v) { return widen5(_mm256_srli_epi16(v, 11)); });
    *g = channel([&](__m256i v) { return widen6(bits(v, 5, 63)); });
    *b = channel([&](__m256i v) { return widen5(_mm256_and_si256(v, _mm256_set1_epi16(31))); });
    *a = _mm256_set1_ps(255.0f);
  } else if constexpr (F == Format::kARGB1555) {
    *r = channel([&](__m256i v) { return widen5(bits(v, 10, 31)); });
    *g = channel([&](__m256i v) { return widen5(bits(v, 5, 31)); });
    *b = channel([&](__m256i v) { return widen5(_mm256_and_si256(v, _mm256_set1_epi16(31))); });
    *a = channel([](__m256i v) { return _mm256_and_si256(_mm256_srai_epi16(v, 15), _mm256_set1_epi16(255)); });
  } else if constexpr (F == Format::kARGB4444) {
    *r = channel([&](__m256i v) { return times17(bits(v, 8, 15)); });
    *g = channel([&](__m256i v) { return times17(bits(v, 4, 15)); });
    *b = channel([&](__m256i v) { return times17(_mm256_and_si256(v, _mm256_set1_epi16(15))); });
    *a = channel([&](__m256i v) { return times17(_mm256_srli_epi16(v, 12)); });
  } else {
    static_assert(F == Format::kAI88, "a texture format the spans read");
    *r = channel([](__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(255)); });
    *g = *b = *r;
    *a = channel([](__m256i v) { return _mm256_srli_epi16(v, 8); });
  }
}

template <int kCol, Format XF, int kDepth, int kBlend, int kFog>
void SpanW(const Pipeline& pipeline, const Row& r, Fragment& fragment) {
  const Pipeline& p = pipeline;
  const State& s = p.s;
  const TexView view = p.view;
  const bool texHasAlpha = p.texHasAlpha;
  const float fogR = p.fogR, fogG = p.fogG, fogB = p.fogB;
  Rgba (*const shader)(const Fragment&, void*) = s.shader;
  void* const shaderContext = s.shaderContext;
  const int rxs = r.xs, ry = r.y;
  const SpanStart start(r, s, false);
  const float *const row = start.row, *const ddx = start.ddx;
  uint8_t *const colourRow = r.colour, *const depthRow = r.depth;
  const bool flat = s.flat, contiguous = r.contiguous;
  int xs = start.xs, xe = start.xe;
  if (contiguous) Trim8(start.edges, &xs, &xe);
  QuadCache cache;
  const __m128 rgba0 = flat ? _mm_setr_ps(fragment.r, fragment.g, fragment.b, fragment.a) : _mm_loadu_ps(row);
  const __m128 drgba = flat ? _mm_setzero_ps() : _mm_loadu_ps(ddx);
  alignas(16) float rgba0Of[4], drgbaOf[4];
  _mm_store_ps(rgba0Of, rgba0);
  _mm_store_ps(drgbaOf, drgba);
  const float fog0 = flat ? fragment.fog : row[6], dfog = flat ? 0.0f : ddx[6];
  constexpr bool kShaded = kCol == Pipeline::kShader;
  const int st0 = 7 + 3 * (kShaded ? p.texUnit : 0);
  const bool sharedQ = row[st0 + 2] == row[4] && ddx[st0 + 2] == ddx[4];
  Fragment f = fragment;
  const int unit = p.texUnit;
  constexpr bool depthOn = kDepth != kDepthOff;
  const Compare compare = s.depthCompare;
  const int bias = s.depthBias;
  const bool depthWrite = s.depthWrite, colourWrite = s.colourWrite, alphaTest = s.alphaTest, dither = s.dither;
  const float alphaReference = s.alphaReference;
  const __m256 inv255 = _mm256_set1_ps(kInv255);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const bool wDivides = kDepth == kDepthW && !sharedQ;
  alignas(32) float us[8], vs[8], oows[8], zs[8];
  alignas(32) int pxs[8], pys[8];
  const int width = p.t.width;
  for (int next = xs; next <= xe; next += 8) {
    // The group's first pixel and the lanes of the row's pixels still to
    // draw (bit per lane).
    int x8 = next;
    unsigned mask = 0xFF;
    if (next + 7 > xe) {
      x8 = std::min(next, width - 8);
      mask = ((1u << (xe - next + 1)) - 1) << (next - x8);
    }
    const __m256 iv = _mm256_add_ps(_mm256_set1_ps(float(x8 - rxs)), lanes);
    auto plane = [&](int k) __attribute__((always_inline)) {
      return _mm256_add_ps(_mm256_set1_ps(row[k]), _mm256_mul_ps(_mm256_set1_ps(ddx[k]), iv));
    };
    // Those covered.
    if (!contiguous) mask &= Covered8(start.edges, x8);
    const __m256 oow8 = plane(4);
    const __m256 q8 = sharedQ ? oow8 : plane(st0 + 2);
    const __m256 inv8 = _mm256_and_ps(_mm256_cmp_ps(q8, _mm256_setzero_ps(), _CMP_NEQ_UQ),
                                      _mm256_div_ps(_mm256_set1_ps(1.0f), q8));
    if (depthOn && mask) {
      const __m256 zero = _mm256_setzero_ps();
      __m256i raw;
      if constexpr (kDepth == kDepthZ) {
        const __m256 z = plane(5);
        const __m256i exponent = _mm256_and_si256(_mm256_castps_si256(z), _mm256_set1_epi32(0x7F800000));
        const __m256 infinite = _mm256_castsi256_ps(_mm256_cmpeq_epi32(exponent, _mm256_set1_epi32(0x7F800000)));
        const __m256 zc = _mm256_min_ps(_mm256_max_ps(z, zero), _mm256_set1_ps(1.0f));
        const __m256 zv = _mm256_or_ps(_mm256_andnot_ps(infinite, zc), _mm256_and_ps(infinite, _mm256_set1_ps(1.0f)));
        const __m256 v = _mm256_mul_ps(zv, _mm256_set1_ps(65535.0f));
        const __m256i whole = _mm256_cvttps_epi32(v);
        const __m256 up =
            _mm256_cmp_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
        raw = _mm256_sub_epi32(whole, _mm256_castps_si256(up));
      } else {
        const __m256 w = sharedQ ? inv8 : _mm256_div_ps(_mm256_set1_ps(1.0f), oow8);
        const __m256i positive = _mm256_castps_si256(_mm256_cmp_ps(oow8, zero, _CMP_GT_OQ));
        const __m256i wi = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(w, zero), _mm256_set1_ps(65535.0f)));
        raw = _mm256_or_si256(_mm256_and_si256(positive, wi), _mm256_andnot_si256(positive, _mm256_set1_epi32(65535)));
      }
      (void)wDivides;
      __m256i d = _mm256_add_epi32(raw, _mm256_set1_epi32(bias));
      d = _mm256_max_epi32(d, _mm256_setzero_si256());
      d = _mm256_min_epi32(d, _mm256_set1_epi32(0xFFFF));
      uint8_t* const dp = depthRow + ptrdiff_t(x8) * 2;
      mask &= DepthPasses8(compare, d, Load8x16(dp));
      if (depthWrite && mask) Store8x16(dp, mask, Narrow16x8(d));
    }
    if (!colourWrite || !mask) continue;
    const __m256 u8 = _mm256_mul_ps(plane(st0), inv8), v8 = _mm256_mul_ps(plane(st0 + 1), inv8);
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), limit = _mm256_set1_ps(1e6f);
    const unsigned near = unsigned(_mm256_movemask_ps(_mm256_and_ps(
        _mm256_cmp_ps(_mm256_and_ps(u8, abs), limit, _CMP_LT_OQ), _mm256_cmp_ps(_mm256_and_ps(v8, abs), limit, _CMP_LT_OQ))));
    auto position = [](__m256 w) __attribute__((always_inline)) {
      const __m256 f = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(w, _mm256_set1_ps(0.5f)), _mm256_set1_ps(256.0f)),
                                     _mm256_set1_ps(0.5f));
      const __m256i i = _mm256_cvttps_epi32(f);
      return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), f, _CMP_GT_OQ)));
    };
    const __m256i px8 = position(u8), py8 = position(v8);
    __m256 cr, cg, cb, ca;
    const bool gathered = (near & mask) == mask;
    if (gathered) BilinearX8<XF>(view, px8, py8, &cr, &cg, &cb, &ca);
    if (kShaded || !gathered) {
      alignas(32) float texR[8], texG[8], texB[8], texA[8];
      if (gathered) {
        _mm256_store_ps(texR, cr);
        _mm256_store_ps(texG, cg);
        _mm256_store_ps(texB, cb);
        _mm256_store_ps(texA, ca);
      }
      _mm256_store_ps(us, u8);
      _mm256_store_ps(vs, v8);
      _mm256_store_si256(reinterpret_cast<__m256i*>(pxs), px8);
      _mm256_store_si256(reinterpret_cast<__m256i*>(pys), py8);
      if (kShaded) {
        _mm256_store_ps(oows, oow8);
        _mm256_store_ps(zs, plane(5));
      }
      alignas(32) float outR[8] = {}, outG[8] = {}, outB[8] = {}, outA[8] = {};
      for (int lane = 0; lane < 8; ++lane) {
        if (!((mask >> lane) & 1)) continue;
        const float u = us[lane], v = vs[lane];
        __m128 tx;
        if (gathered) tx = _mm_setr_ps(texR[lane], texG[lane], texB[lane], texA[lane]);
        else
          tx = (near >> lane) & 1 ? BilinearAt<XF, __m128>(view, pxs[lane], pys[lane], &cache)
                                  : SampleAs<XF, true, __m128>(view, u, v, &cache);
        if constexpr (kShaded) {
          const float i = float(x8 + lane - rxs);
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
        const Rgba c = ToRgba(tx);
        outR[lane] = c.r, outG[lane] = c.g, outB[lane] = c.b, outA[lane] = c.a;
      }
      cr = _mm256_load_ps(outR), cg = _mm256_load_ps(outG), cb = _mm256_load_ps(outB), ca = _mm256_load_ps(outA);
    }
    auto diffuse = [&](int k) __attribute__((always_inline)) {
      return _mm256_add_ps(_mm256_set1_ps(rgba0Of[k]), _mm256_mul_ps(_mm256_set1_ps(drgbaOf[k]), iv));
    };
    if constexpr (kCol == Pipeline::kModulate || kCol == Pipeline::kModulateAlpha) {
      cr = _mm256_mul_ps(_mm256_mul_ps(cr, diffuse(0)), inv255);
      cg = _mm256_mul_ps(_mm256_mul_ps(cg, diffuse(1)), inv255);
      cb = _mm256_mul_ps(_mm256_mul_ps(cb, diffuse(2)), inv255);
      if (kCol == Pipeline::kModulateAlpha) ca = _mm256_mul_ps(_mm256_mul_ps(ca, diffuse(3)), inv255);
      else if (!texHasAlpha) ca = diffuse(3);
    }
    if (alphaTest) {
      mask &= unsigned(_mm256_movemask_ps(_mm256_cmp_ps(ca, _mm256_set1_ps(alphaReference), _CMP_GT_OQ)));
      if (!mask) continue;
    }
    auto clampTo = [](__m256 v, float lo, float hi) __attribute__((always_inline)) {
      return _mm256_min_ps(_mm256_set1_ps(hi), _mm256_max_ps(_mm256_set1_ps(lo), v));
    };
    if constexpr (kFog == 1) {
      const __m256 k = clampTo(_mm256_add_ps(_mm256_set1_ps(fog0), _mm256_mul_ps(_mm256_set1_ps(dfog), iv)), 0.0f, 1.0f);
      cr = _mm256_add_ps(cr, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(fogR), cr), k));
      cg = _mm256_add_ps(cg, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(fogG), cg), k));
      cb = _mm256_add_ps(cb, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(fogB), cb), k));
      ca = _mm256_add_ps(ca, _mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), ca), _mm256_setzero_ps()));
    }
    if constexpr (kBlend == 1) {
      const __m256i t = Load8x16(colourRow + ptrdiff_t(x8) * 2);
      auto widen = [](__m256i v, float steps) __attribute__((always_inline)) {
        return _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(steps));
      };
      const __m256 dr = widen(_mm256_srli_epi32(t, 11), 31.0f);
      const __m256 dg = widen(_mm256_and_si256(_mm256_srli_epi32(t, 5), _mm256_set1_epi32(63)), 63.0f);
      const __m256 db = widen(_mm256_and_si256(t, _mm256_set1_epi32(31)), 31.0f);
      const __m256 sa = _mm256_mul_ps(clampTo(ca, 0.0f, 255.0f), inv255);
      const __m256 da = _mm256_sub_ps(_mm256_set1_ps(1.0f), sa);
      cr = _mm256_add_ps(_mm256_mul_ps(cr, sa), _mm256_mul_ps(dr, da));
      cg = _mm256_add_ps(_mm256_mul_ps(cg, sa), _mm256_mul_ps(dg, da));
      cb = _mm256_add_ps(_mm256_mul_ps(cb, sa), _mm256_mul_ps(db, da));
    }
    if (dither) {
      // Columns x and x + 4 share their offsets.
      const Dither565Rows::Offsets& o = kDither565Rows.at[ry & 3][x8 & 3];
      const __m256 five = _mm256_set_m128(o.five, o.five), green = _mm256_set_m128(o.green, o.green);
      cr = _mm256_add_ps(cr, five);
      cg = _mm256_add_ps(cg, green);
      cb = _mm256_add_ps(cb, five);
    }
    Store8x16(colourRow + ptrdiff_t(x8) * 2, mask, Pack565x8(cr, cg, cb));
  }
}

template <int kCol, Format XF, int kDepth>
SpanFn WideBlendFog(const Pipeline& p) {
  if (p.s.alphaBlend) return p.s.fog ? SpanW<kCol, XF, kDepth, 1, 1> : SpanW<kCol, XF, kDepth, 1, 0>;
  return p.s.fog ? SpanW<kCol, XF, kDepth, 0, 1> : SpanW<kCol, XF, kDepth, 0, 0>;
}

// The eight-pixel span of a texture stage (or a shader given the texel of
// the unit whose coordinates it reads) for a state the four-pixel span
// draws with a bilinear texture of texels; null for every other state.
// It draws whole rows.
template <int kCol>
SpanFn WideFor(const Pipeline& p) {
  if (!p.sample || !p.s.texture || !p.s.texture->bilinear) return nullptr;
  if (kCol == Pipeline::kShader && !(p.s.shaderTexel && p.units == 1u << p.texUnit)) return nullptr;
  // Rows of eight pixels at least; texel indices in 32-bit lanes; clamped or
  // mask-wrapped levels.
  if (p.t.width < 8 || p.view.wrap == TexView::kModulo || double(p.view.h) * double(p.view.stride) >= double(1 << 30)) return nullptr;
  auto depth = [&]<Format XF>() -> SpanFn {
    if (!p.depthOn) return WideBlendFog<kCol, XF, kDepthOff>(p);
    return p.depthMode == DepthMode::kZ ? WideBlendFog<kCol, XF, kDepthZ>(p) : WideBlendFog<kCol, XF, kDepthW>(p);
  };
  switch (p.s.texture->format) {
    case Format::kRGB565: return depth.template operator()<Format::kRGB565>();
    case Format::kARGB1555: return depth.template operator()<Format::kARGB1555>();
    case Format::kARGB4444: return depth.template operator()<Format::kARGB4444>();
    case Format::kAI88: return depth.template operator()<Format::kAI88>();
    default: return nullptr;
  }
}

}  // namespace softgpu::detail::wide

#pragma GCC diagnostic pop
#pragma GCC pop_options
