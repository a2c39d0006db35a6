// Used only inside g3/raster/: the textured face set-up and the span
// templates.
//
// A set-up walks each face's visible spans, computes perspective-correct
// texture coordinates (and a fog level) at the ends of short pieces of the
// span in single precision, writes one span list and calls its span, which
// steps the coordinates linearly in 16.16 and forms the pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "g3/raster/sw_records.h"

namespace g3raster {

// What a set-up interpolates and where it takes its tables from.
enum class SetupKind {
  Plain,    // u, v; opaque lines; shade row of the face
  Fog,      // u, v, fog; opaque lines; shade row of the face
  Trans,    // u, v; translucent lines; blend table of the face's colour
  Keyed,    // u, v, fog; translucent lines; shade row; skips keyed faces
  FogCopy,  // u, v, fog; opaque lines; fog-copy offsets of the 64 class
};

// How a span forms a pixel from its texel.
enum class PixelRule {
  Texel,    // the texel itself
  FogMap,   // the texel through the colour map of fog level and cell
  Blend,    // the frame pixel through the blend map of opacity and cell
  Key,      // the texel unless it is the colour key
  FogCopy,  // the texel of the copy that fog level and cell select
};

constexpr bool FogLayout(SetupKind k) {
  return k == SetupKind::Fog || k == SetupKind::Keyed || k == SetupKind::FogCopy;
}
constexpr bool FogLayout(PixelRule p) {
  return p == PixelRule::FogMap || p == PixelRule::Key || p == PixelRule::FogCopy;
}

// The one process-wide hand-over record and the bound context.
extern G3SpanParams g_params;
extern G3RasterContext g_ctx;
extern bool g_bound;

// Skip counters (see g3rasterskips).
struct SkipCounts {
  uint32_t noTexels, noBlendTable, badShade, badSpans, noContext;
};
extern SkipCounts g_skips;
void NoteSkip(uint32_t SkipCounts::*which, const char* what);

// 1/k for k = 0..1279 (entry 0 is 0), as single-precision floats.
struct ReciprocalTable {
  float v[kG3MaxLines];
  constexpr ReciprocalTable() : v() {
    for (int k = 1; k < kG3MaxLines; ++k) v[k] = 1.0f / float(k);
  }
};
inline constexpr ReciprocalTable kReciprocals{};

// Texel-coordinate dither D[r][c], row-major.
struct UVDitherTable {
  int32_t v[16];
  constexpr UVDitherTable() : v() {
    for (int i = 0; i < 16; ++i) v[i] = g3uvdither(i / 4, i % 4);
  }
};
inline constexpr UVDitherTable kUVDither{};

// Round to the nearest integer, ties to even, as a 32-bit result; values
// outside the 32-bit range give 0x80000000 like the processor's own
// conversion.
inline uint32_t Nearest(float x) {
#if defined(__SSE__) || defined(__x86_64__)
  // The SSE conversion rounds by the current mode (to nearest, ties to
  // even) and gives 0x80000000 itself for NaN and out-of-range values.
  return uint32_t(_mm_cvtss_si32(_mm_set_ss(x)));
#else
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return 0x80000000u;
  return uint32_t(int32_t(lrintf(x)));
#endif
}

// Span list words: addresses take kG3AddrWords words.
inline int32_t* PutAddr(int32_t* w, const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  std::memcpy(w, &v, sizeof v);
  return w + kG3AddrWords;
}
template <typename T>
inline T* GetAddr(const int32_t*& w) {
  uintptr_t v;
  std::memcpy(&v, w, sizeof v);
  w += kG3AddrWords;
  return reinterpret_cast<T*>(v);
}

// Plane values of one scan line at column 0.
struct LineValues {
  float a, b, c, d;  // u, v, 1/w, fog
};

// The planes' gradients per column, as the face holds them.
struct Gradients {
  float a, b, c, d;
};

// Builds the span list for the pixels [start, end) of one line, whose first
// column is x0 and last column x1 - 1. Returns the end of what was written
// and the block length chosen.
template <bool FOG>
int32_t* BuildSpanList(const Gradients& g, const LineValues& lv, uint8_t* start, uint8_t* end,
                       int32_t x0, int32_t x1, int32_t* out, int32_t* blockLength) {
  const int32_t n = int32_t(end - start);
  const float xf = float(x0);
  float as = (xf * g.a + lv.a) * 0.0625f;
  float bs = (xf * g.b + lv.b) * 0.0625f;
  float cs = (xf * g.c + lv.c) * 0.0625f;
  float ds = FOG ? (xf * g.d + lv.d) * 0.0625f : 0.0f;
  float m = 0.0625f;

  // Block length: 32 pixels when 1/w changes slowly over the span, judged
  // where 1/w is smallest.
  float wmin = xf * g.c + lv.c;
  float slope = g.c;
  if (g.c < 0.0f) {
    wmin = wmin + float(n - 1) * g.c;
    slope = -g.c;
  }
  int32_t L = 16;
  if (wmin > 206.76f * slope) {
    L = 32;
    as *= 0.5f;
    bs *= 0.5f;
    cs *= 0.5f;
    ds *= 0.5f;
    m = 1.0f / 32.0f;
  }
  const float invL = L == 32 ? 1.0f / 32.0f : 1.0f / 16.0f;
  *blockLength = L;

  float r = 1.0f / cs;
  uint32_t u = Nearest(as * r);
  uint32_t v = Nearest(bs * r);
  uint32_t f = FOG ? Nearest(ds * r) : 0;

  int32_t* w = PutAddr(out, start);
  *w++ = 0;
  *w++ = int32_t(u);
  *w++ = int32_t(v);
  if (FOG) {
    *w++ = 0;
    *w++ = int32_t(f);
  }
  int32_t* tailWord = w;
  w += kG3AddrWords;
  int32_t* head = w;
  constexpr int kSegWords = FOG ? 5 : 3;
  constexpr int kBlockWords = FOG ? 4 : 2;

  // First piece: a whole block from an aligned start, or the head up to the
  // first aligned address, or the whole of a short span.
  const bool aligned = (reinterpret_cast<uintptr_t>(start) & 3) == 0;
  uint8_t* q;
  int32_t nb;
  if (aligned && start + L < end) {
    q = start + L;
    nb = n / L;
    as += g.a;
    bs += g.b;
    cs += g.c;
    ds += g.d;
  } else {
    uint8_t* a = start + ((4 - (reinterpret_cast<uintptr_t>(start) & 3)) & 3);
    int32_t k;
    if (aligned) {
      q = end;
      k = n - 1;
      nb = n / L;
    } else if (a >= end) {
      q = end;
      k = n - 1;
      nb = 0;
    } else {
      q = a;
      k = int32_t(a - start);
      nb = int32_t(end - a) / L;
    }
    if (k > 0) {
      m = kReciprocals.v[k];
      const float t = float(k) * invL;
      as = as + t * g.a;
      bs = bs + t * g.b;
      cs = cs + t * g.c;
      if (FOG) ds = ds + t * g.d;
    }
  }
  r = 1.0f / cs;
  PutAddr(tailWord, head + kSegWords + nb * kBlockWords);
  if (aligned) {
    for (int i = 0; i < kSegWords; ++i) *w++ = 0;
  }

  // Piece loop: each piece's steps take the integer values at its start to
  // the exact values at its end point.
  auto step = [m_ = &m, r_ = &r](float scaled, uint32_t prev) {
    const float diff = float(double(scaled * *r_) - double(int32_t(prev)));
    return Nearest(diff * *m_);
  };
  const float xl = float(x1 - 1);
  uint8_t* p = start;
  int32_t lastLen = 0;
  uint8_t* lastStart = start;
  while (p < end) {
    const uint32_t du = step(as, u);
    const uint32_t dv = step(bs, v);
    const uint32_t df = FOG ? step(ds, f) : 0;
    uint8_t* next = nullptr;
    if (q + L < end) {
      as += g.a;
      bs += g.b;
      cs += g.c;
      ds += g.d;
      m = invL;
      next = q + L;
      r = 1.0f / cs;
    } else if (q < end) {
      as = xl * g.a + lv.a;
      bs = xl * g.b + lv.b;
      cs = xl * g.c + lv.c;
      if (FOG) ds = xl * g.d + lv.d;
      if (q < end - 1) m = kReciprocals.v[end - q - 1];
      r = 1.0f / cs;
      next = end;
    }
    const int32_t len = int32_t(q - p);
    if (len < L) {
      *w++ = len;
      if (q != end) {
        u += uint32_t(len) * du;
        v += uint32_t(len) * dv;
        f += uint32_t(len) * df;
      }
    } else {
      u += uint32_t(L) * du;
      v += uint32_t(L) * dv;
      f += uint32_t(L) * df;
    }
    *w++ = int32_t(du);
    *w++ = int32_t(dv);
    if (FOG) {
      *w++ = 0;
      *w++ = int32_t(df);
    }
    lastLen = len;
    lastStart = p;
    p = q;
    q = next;
  }
  if (lastLen == L || (reinterpret_cast<uintptr_t>(lastStart) & 3) != 0) {
    for (int i = 0; i < kSegWords; ++i) *w++ = 0;
  }
  return w;
}

// ---------------------------------------------------------------------------
// Spans

template <int LOG2N, PixelRule P, bool BILINEAR>
struct SpanPixel {
  static constexpr uint32_t kMask = (1u << LOG2N) - 1;

  const uint8_t* texels;
  const void* row;        // shade, blend or offset row of the line
  const int32_t* dither;  // texel dither row of the line
  uint32_t copyLimit;     // largest fog-copy offset that stays inside the level

  // The pixel at p, which lies in cell c of its line (its address modulo 4),
  // from texels t through table row r.
  __attribute__((always_inline)) static inline void Put(uint8_t* p, uint32_t c, uint32_t u, uint32_t v, uint32_t f, const uint8_t* t,
                         const void* r, uint32_t limit) {
    const uint32_t idx = (((v >> 16) & kMask) << LOG2N) | ((u >> 16) & kMask);
    if constexpr (P == PixelRule::Texel) {
      *p = t[idx];
    } else if constexpr (P == PixelRule::FogMap) {
      uint32_t level = (f >> 16) & 0xFF;
      if (level >= uint32_t(kG3FogLevels)) level = kG3FogLevels - 1;
      const uint8_t* map = static_cast<const uint8_t* const*>(r)[level * 16 + c];
      *p = map[t[idx]];
    } else if constexpr (P == PixelRule::Blend) {
      uint32_t level = t[idx];
      if (level >= uint32_t(kG3OpacityLevels)) level = kG3OpacityLevels - 1;
      const uint8_t* map = static_cast<const uint8_t* const*>(r)[level * 16 + c];
      *p = map[*p];
    } else if constexpr (P == PixelRule::Key) {
      const uint8_t texel = t[idx];
      if (texel != kG3ColourKey) *p = texel;
    } else {
      uint32_t off = uint32_t(static_cast<const int32_t*>(r)[((f >> 16) & 127) * 16 + c]);
      if (off > limit) off = limit;
      *p = t[off + idx];
    }
  }

  // count pixels from p one by one, the coordinates stepping by du, dv, df.
  // The coordinates and the cursor are stepped in locals, so that they stay
  // in registers when this is not inlined.
  __attribute__((always_inline)) inline void Run(uint8_t*& pixel, int32_t count, uint32_t& uRef, uint32_t& vRef,
                                                 uint32_t& fRef, uint32_t du, uint32_t dv, uint32_t df) const {
    uint8_t* p = pixel;
    uint32_t u = uRef, v = vRef, f = fRef;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t c = uint32_t(reinterpret_cast<uintptr_t>(p) & 3);
      Put(p, c, BILINEAR ? u + uint32_t(dither[3 - c]) : u, BILINEAR ? v + uint32_t(dither[c]) : v, f, texels, row,
          copyLimit);
      ++p;
      u += du;
      v += dv;
      if (FogLayout(P)) f += df;
    }
    pixel = p;
    uRef = u;
    vRef = v;
    fRef = f;
  }

  // The same for a block, which starts on a cell 0 and covers whole groups
  // of four: each group takes its cells as constants, and what the pixels
  // need is held in locals, as byte stores could alias the members.
  // Anything else goes one by one.
  __attribute__((always_inline)) inline void RunBlock(uint8_t*& pixel, int32_t count, uint32_t& uRef,
                                                      uint32_t& vRef, uint32_t& fRef, uint32_t du, uint32_t dv,
                                                      uint32_t df) const {
    if ((reinterpret_cast<uintptr_t>(pixel) & 3) != 0 || (count & 3) != 0) {
      Run(pixel, count, uRef, vRef, fRef, du, dv, df);
      return;
    }
    constexpr bool kFog = FogLayout(P);
    const uint8_t* const t = texels;
    const void* const r = row;
    const uint32_t limit = copyLimit;
    const int32_t* const d = dither;
    const uint32_t u0 = BILINEAR ? uint32_t(d[3]) : 0, u1 = BILINEAR ? uint32_t(d[2]) : 0;
    const uint32_t u2 = BILINEAR ? uint32_t(d[1]) : 0, u3 = BILINEAR ? uint32_t(d[0]) : 0;
    const uint32_t v0 = BILINEAR ? uint32_t(d[0]) : 0, v1 = BILINEAR ? uint32_t(d[1]) : 0;
    const uint32_t v2 = BILINEAR ? uint32_t(d[2]) : 0, v3 = BILINEAR ? uint32_t(d[3]) : 0;
    uint8_t* p = pixel;
    uint32_t u = uRef, v = vRef, f = fRef;
    for (uint8_t* const end = p + count; p < end; p += 4) {
      Put(p, 0, u + u0, v + v0, f, t, r, limit);
      Put(p + 1, 1, u + du + u1, v + dv + v1, kFog ? f + df : f, t, r, limit);
      Put(p + 2, 2, u + 2 * du + u2, v + 2 * dv + v2, kFog ? f + 2 * df : f, t, r, limit);
      Put(p + 3, 3, u + 3 * du + u3, v + 3 * dv + v3, kFog ? f + 3 * df : f, t, r, limit);
      u += 4 * du;
      v += 4 * dv;
      if (kFog) f += 4 * df;
    }
    pixel = p;
    uRef = u;
    vRef = v;
    fRef = f;
  }
};

// Draws one span list from the read cursor and leaves the cursor after it.
template <int LOG2N, PixelRule P, bool BILINEAR>
void DrawSpan(const G3SwFace*, const G3VisibleSpan*, const uint8_t* texels) {
  constexpr bool FOG = FogLayout(P);
  const G3SpanParams& sp = g_params;
  const SpanPixel<LOG2N, P, BILINEAR> px{texels, sp.shadeRow, sp.uvDitherRow,
                                         P == PixelRule::FogCopy ? (kG3FogCopies - 1) << (2 * LOG2N) : 0u};

  const int32_t* w = sp.cursor;
  uint8_t* p = GetAddr<uint8_t>(w);
  ++w;
  uint32_t u = uint32_t(*w++);
  uint32_t v = uint32_t(*w++);
  uint32_t f = 0;
  if (FOG) {
    ++w;
    f = uint32_t(*w++);
  }
  const int32_t* tail = GetAddr<const int32_t>(w);

  auto segment = [&](bool counted) __attribute__((always_inline)) {
    int32_t count = counted ? *w++ : sp.blockLength;
    uint32_t du = uint32_t(*w++);
    uint32_t dv = uint32_t(*w++);
    uint32_t df = 0;
    if (FOG) {
      ++w;
      df = uint32_t(*w++);
    }
    if (counted)
      px.Run(p, count, u, v, f, du, dv, df);
    else
      px.RunBlock(p, count, u, v, f, du, dv, df);
  };
  segment(true);             // head
  while (w < tail) segment(false);  // blocks
  segment(true);             // tail
  g_params.cursor = w;
}

using SpanFn = void (*)(const G3SwFace*, const G3VisibleSpan*, const uint8_t*);

}  // namespace g3raster
