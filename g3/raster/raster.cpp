// The rasteriser's entry points, the processor test, the flat fill and the
// textured face set-up, instantiated for every mode and size class.
#include "g3/raster/raster.h"

#include <cstddef>
#include <cstring>

#include "foundation/debug.h"
#include "g3/raster/raster_setup_internal.h"
#include "g3/raster/sw_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace g3raster {

G3SpanParams g_params;
G3RasterContext g_ctx;
bool g_bound = false;
SkipCounts g_skips;

namespace {

// The processor's features, tested once per process on the first call of
// any entry point. One portable build serves every processor, so the flags
// are only reported.
bool g_mmx = false;
bool g_family6 = false;

bool TestProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    g_mmx = (edx >> 23) & 1;
    g_family6 = (eax & 0xF00) == 0x600;
  }
#endif
  debug_message("g3raster: processor MMX %s, family 6 %s; drawing with the portable build\n",
                g_mmx ? "yes" : "no", g_family6 ? "yes" : "no");
  return true;
}

inline void Dispatch() {
  static const bool tested = TestProcessor();
  (void)tested;
}

}  // namespace

// Counts a skipped face (or list) for the per-frame report; the first of
// each cause in the process is also logged with its reason.
void NoteSkip(uint32_t SkipCounts::*which, const char* what) {
  static SkipCounts logged;
  ++(g_skips.*which);
  if (logged.*which == 0) {
    logged.*which = 1;
    debug_message("g3raster: %s; such faces are not drawn\n", what);
  }
}

// The line tables entry for line y is below a span's link address exactly
// when the span lies on line y or above; the walk moves down until it is.
struct SpanWalk {
  const void* const* lines;
  uint8_t* row0;
  int32_t pitch;
  int32_t y;
  uint8_t* row;

  // Starts a face's walk at its top line; false when the face lies wholly
  // below the frame.
  bool Start(const G3SwFace& face, int32_t height) {
    y = face.lineBound - 1;
    if (y > height - 1) y = height - 1;  // no visible span lies above the frame
    if (y < 0) return false;
    row = row0 - ptrdiff_t(y) * pitch;
    return true;
  }
  // Finds the line of span s; false when the tables put it below line 0.
  // *moved tells whether the line changed.
  bool Find(const G3VisibleSpan* s, bool* moved) {
    const uintptr_t link = g3spanlink(s);
    *moved = false;
    while (reinterpret_cast<uintptr_t>(lines[y]) >= link) {
      if (y == 0) return false;
      --y;
      row += pitch;
      *moved = true;
    }
    return true;
  }
};

inline void ClampColumns(const G3VisibleSpan* s, int32_t width, int32_t* x0, int32_t* x1) {
  *x0 = s->first < 0 ? 0 : (s->first > width ? width : s->first);
  *x1 = s->end < 0 ? 0 : (s->end > width ? width : s->end);
}

void FlatFill(G3SwFace* list) {
  if (!list) return;
  if (!g_bound) {
    NoteSkip(&SkipCounts::noContext, "a face list was drawn before a frame was bound");
    return;
  }
  const G3RasterContext& ctx = g_ctx;
  SpanWalk walk{ctx.opaqueLines, ctx.pixels + ptrdiff_t(ctx.height - 1) * ctx.pitch, ctx.pitch, 0,
                nullptr};
  for (G3SwFace* face = list; face; face = face->next) {
    __builtin_prefetch(face->next);
    if (!face->spans || !walk.Start(*face, ctx.height)) continue;
    for (const G3VisibleSpan* s = face->spans; s; s = s->next) {
      // The spans of a face lie far apart in the span block: fetch the next
      // one while this one is drawn.
      __builtin_prefetch(s->next);
      bool moved;
      if (!walk.Find(s, &moved)) {
        NoteSkip(&SkipCounts::badSpans, "a face's spans lie below the line tables");
        break;
      }
      int32_t x0, x1;
      ClampColumns(s, ctx.width, &x0, &x1);
      if (x0 < x1) std::memset(walk.row + x0, face->transColour, size_t(x1 - x0));
    }
  }
}

// The textured face set-up. K decides what is interpolated, which line table
// locates the spans and which table row the span reads; SC is the size
// class; SPAN forms the pixels. A fog-copy set-up draws faces whose texture
// holds a single copy through FALLBACK, the plain fogged span. A fogged
// set-up with an UNSHADED span draws faces of textures that are neither lit
// nor fogged through it, with the texels as they are.
template <SetupKind K, int SC, SpanFn SPAN, SpanFn FALLBACK = nullptr, SpanFn UNSHADED = nullptr>
void Setup(G3SwFace* list) {
  if (!list) return;
  if (!g_bound) {
    NoteSkip(&SkipCounts::noContext, "a face list was drawn before a frame was bound");
    return;
  }
  constexpr bool FOG = FogLayout(K);
  constexpr bool kTransLines = K == SetupKind::Trans || K == SetupKind::Keyed;
  constexpr size_t kTexels = size_t(g3texelsize(SC)) * size_t(g3texelsize(SC));
  const G3RasterContext& ctx = g_ctx;
  SpanWalk walk{kTransLines ? ctx.transLines : ctx.opaqueLines,
                ctx.pixels + ptrdiff_t(ctx.height - 1) * ctx.pitch, ctx.pitch, 0, nullptr};
  alignas(8) int32_t spanList[kG3SpanListBytes / 4];

  for (G3SwFace* face = list; face; face = face->next) {
    __builtin_prefetch(face->next);
    if (!face->spans) continue;
    G3TexelLevel level{nullptr, 0};
    if (face->texture && ctx.levelOf) level = ctx.levelOf(face->texture, SC);
    if (!level.texels || level.bytes < kTexels) {
      NoteSkip(&SkipCounts::noTexels, "a textured face has no texels for its size class");
      continue;
    }

    // The table row the span reads: the blend table of the face's colour,
    // the fog-copy offsets, or the face's row of the shade table.
    SpanFn span = SPAN;
    const void* const* tableBase = nullptr;
    const int32_t* offsetBase = nullptr;
    const bool raw = UNSHADED != nullptr && (face->flags & kG3FaceUnshaded) != 0;
    bool useShadeRow = K == SetupKind::Fog && !raw;
    if constexpr (K == SetupKind::Trans) {
      const G3TransTable* t = ctx.transTableOf ? ctx.transTableOf(face->transColour) : nullptr;
      if (!t) {
        NoteSkip(&SkipCounts::noBlendTable, "a translucent face's colour has no blend table");
        continue;
      }
      tableBase = reinterpret_cast<const void* const*>(t->cells);
    } else if constexpr (K == SetupKind::FogCopy) {
      if (ctx.fogCopyOffsets && level.bytes >= kTexels * kG3FogCopies) {
        offsetBase = ctx.fogCopyOffsets;
      } else {
        span = FALLBACK;
        useShadeRow = true;
      }
    }
    if (useShadeRow) {
      const int32_t off = face->shadeOffset;
      if (!ctx.shadeTable || off < 0 || off % kG3ShadeRowBytes != 0 ||
          off / kG3ShadeRowBytes >= kG3ShadeRows) {
        NoteSkip(&SkipCounts::badShade, "a face's shade offset lies outside the shade table");
        continue;
      }
      const size_t entry = size_t(off / kG3ShadeRowBytes) * kG3ShadeRowEntries;
      tableBase = reinterpret_cast<const void* const*>(&(*ctx.shadeTable)[entry]);
    }

    // Plane origins, one column further right when the face asks for it.
    Gradients g{face->uPlane.dx, face->vPlane.dx, face->zPlane.dx, face->fogPlane.dx};
    float a0 = face->uPlane.base, b0 = face->vPlane.base, c0 = face->zPlane.base,
          d0 = face->fogPlane.base;
    if (face->flags & kG3FaceShiftX) {
      a0 += g.a;
      b0 += g.b;
      c0 += g.c;
      d0 += g.d;
    }
    auto lineValues = [&](int32_t y) {
      const float yf = float(y);
      return LineValues{a0 + yf * face->uPlane.dy, b0 + yf * face->vPlane.dy,
                        c0 + yf * face->zPlane.dy, FOG ? d0 + yf * face->fogPlane.dy : 0.0f};
    };

    if (!walk.Start(*face, ctx.height)) continue;
    LineValues lv = lineValues(walk.y);
    for (const G3VisibleSpan* s = face->spans; s; s = s->next) {
      // The spans of a face lie far apart in the span block: fetch the next
      // one while this one is drawn.
      __builtin_prefetch(s->next);
      bool moved;
      if (!walk.Find(s, &moved)) {
        NoteSkip(&SkipCounts::badSpans, "a face's spans lie below the line tables");
        break;
      }
      if (moved) lv = lineValues(walk.y);
      const int32_t r = walk.y & 3;
      g_params.ditherRowOffset = r * 4;
      g_params.uvDitherRow = kUVDither.v + r * 4;
      if (offsetBase)
        g_params.shadeRow = offsetBase + r * 4;
      else
        g_params.shadeRow = tableBase ? tableBase + r * 4 : nullptr;

      int32_t x0, x1;
      ClampColumns(s, ctx.width, &x0, &x1);
      if (x0 >= x1) continue;
      if (raw) {
        if constexpr (UNSHADED != nullptr) {
          int32_t* end = BuildSpanList<false>(g, lv, walk.row + x0, walk.row + x1, x0, x1,
                                              spanList, &g_params.blockLength);
          g_params.cursor = spanList;
          while (g_params.cursor < end) UNSHADED(face, s, level.texels);
        }
        continue;
      }
      int32_t* end = BuildSpanList<FOG>(g, lv, walk.row + x0, walk.row + x1, x0, x1, spanList,
                                        &g_params.blockLength);
      g_params.cursor = spanList;
      while (g_params.cursor < end) span(face, s, level.texels);
    }
  }
}

}  // namespace g3raster

using namespace g3raster;

extern "C" {

// The flat fill's own name beside its entry point.
void g3raster_flat_fill(G3SwFace* faces) { FlatFill(faces); }
void g3raster_flat(G3SwFace* faces) {
  Dispatch();
  g3raster_flat_fill(faces);
}

// One mode: its span, its set-up and its entry point.
#define G3_MODE(size, log2n, sc, mode, kind, rule, bilinear)                                  \
  void g3raster##size##_##mode##_span(const G3SwFace* f, const G3VisibleSpan* s,              \
                                      const uint8_t* t) {                                     \
    DrawSpan<log2n, PixelRule::rule, bilinear>(f, s, t);                                      \
  }                                                                                           \
  void g3raster##size##_##mode##_setup(G3SwFace* faces) {                                     \
    Setup<SetupKind::kind, sc, g3raster##size##_##mode##_span>(faces);                        \
  }                                                                                           \
  void g3raster##size##_##mode(G3SwFace* faces) {                                             \
    Dispatch();                                                                               \
    g3raster##size##_##mode##_setup(faces);                                                   \
  }

// The six modes past the opaque ones, alike in every class.
#define G3_SHARED_MODES(size, log2n, sc)                                    \
  G3_MODE(size, log2n, sc, trans, Trans, Blend, false)                      \
  G3_MODE(size, log2n, sc, trans_flag40, Keyed, Key, false)                 \
  G3_MODE(size, log2n, sc, bilinear, Plain, Texel, true)                    \
  G3_MODE(size, log2n, sc, bilinear_fog, Fog, FogMap, true)                 \
  G3_MODE(size, log2n, sc, trans_bilinear, Trans, Blend, true)              \
  G3_MODE(size, log2n, sc, trans_bilinear_flag40, Keyed, Key, true)

// The 16, 32 and 64 classes: a plain and a fogged opaque mode.
#define G3_SMALL_MODES(size, log2n, sc)                                     \
  G3_MODE(size, log2n, sc, opaque, Plain, Texel, false)                     \
  G3_MODE(size, log2n, sc, opaque_fog, Fog, FogMap, false)                  \
  G3_SHARED_MODES(size, log2n, sc)

// The 128 and 256 classes: one opaque mode, through the colour maps for lit
// and fogged textures; the texels of other textures are written unshaded.
#define G3_LARGE_MODES(size, log2n, sc)                                                   \
  void g3raster##size##_opaque_span(const G3SwFace* f, const G3VisibleSpan* s,            \
                                    const uint8_t* t) {                                   \
    DrawSpan<log2n, PixelRule::FogMap, false>(f, s, t);                                   \
  }                                                                                       \
  void g3raster##size##_unshaded_span(const G3SwFace* f, const G3VisibleSpan* s,          \
                                      const uint8_t* t) {                                 \
    DrawSpan<log2n, PixelRule::Texel, false>(f, s, t);                                    \
  }                                                                                       \
  void g3raster##size##_opaque_setup(G3SwFace* faces) {                                   \
    Setup<SetupKind::Fog, sc, g3raster##size##_opaque_span, nullptr,                      \
          g3raster##size##_unshaded_span>(faces);                                         \
  }                                                                                       \
  void g3raster##size##_opaque(G3SwFace* faces) {                                         \
    Dispatch();                                                                           \
    g3raster##size##_opaque_setup(faces);                                                 \
  }                                                                                       \
  G3_SHARED_MODES(size, log2n, sc)

G3_SMALL_MODES(16, 4, 4)
G3_SMALL_MODES(32, 5, 3)
G3_SMALL_MODES(64, 6, 2)
G3_MODE(64, 6, 2, bilinear_facebit3, Plain, Texel, true)
G3_LARGE_MODES(128, 7, 1)
G3_LARGE_MODES(256, 8, 0)

// Faces with eight pre-shaded copies: the copy is chosen per pixel by fog
// level and cell; a texture with one copy is drawn as the plain fogged mode.
void g3raster64_bilinear_facebit3_fog_span(const G3SwFace* f, const G3VisibleSpan* s,
                                           const uint8_t* t) {
  DrawSpan<6, PixelRule::FogCopy, true>(f, s, t);
}
void g3raster64_bilinear_facebit3_fog_setup(G3SwFace* faces) {
  Setup<SetupKind::FogCopy, 2, g3raster64_bilinear_facebit3_fog_span,
        g3raster64_bilinear_fog_span>(faces);
}
void g3raster64_bilinear_facebit3_fog(G3SwFace* faces) {
  Dispatch();
  g3raster64_bilinear_facebit3_fog_setup(faces);
}

int g3rasterbind(const G3RasterContext* context) {
  g_bound = false;
  if (!context || !context->pixels || !context->opaqueLines || !context->transLines) {
    debug_message("g3rasterbind: the frame or its line tables are missing\n");
    return 0;
  }
  if (context->height <= 0 || context->height > kG3MaxLines || context->width <= 0 ||
      context->width > kG3MaxWidth || context->pitch < context->width) {
    debug_message("g3rasterbind: a frame of %d x %d (pitch %d) cannot be drawn; at most %d x %d\n",
                  context->width, context->height, context->pitch, kG3MaxWidth, kG3MaxLines);
    return 0;
  }
  g_ctx = *context;
  g_bound = true;
  return 1;
}

G3RasterSkips g3rasterskips() {
  return G3RasterSkips{g_skips.noTexels, g_skips.noBlendTable, g_skips.badShade, g_skips.badSpans,
                       g_skips.noContext};
}

void g3rasterreportskips() {
  const SkipCounts& s = g_skips;
  if (s.noTexels || s.noBlendTable || s.badShade || s.badSpans || s.noContext) {
    debug_message(
        "g3raster: faces not drawn: %u without texels, %u without blend table, %u with a bad "
        "shade offset, %u with bad spans; %u lists without a frame\n",
        s.noTexels, s.noBlendTable, s.badShade, s.badSpans, s.noContext);
  }
  g_skips = SkipCounts{};
}

}  // extern "C"

#define G3_ENTRY_NAME(name) name,
#define G3_ENTRY_TEXT(name) #name,
#define G3_ALL_ENTRIES(X)                                                                    \
  X(g3raster_flat)                                                                           \
  X(g3raster16_opaque) X(g3raster16_opaque_fog) X(g3raster16_trans)                          \
  X(g3raster16_trans_flag40) X(g3raster16_bilinear) X(g3raster16_bilinear_fog)               \
  X(g3raster16_trans_bilinear) X(g3raster16_trans_bilinear_flag40)                           \
  X(g3raster32_opaque) X(g3raster32_opaque_fog) X(g3raster32_trans)                          \
  X(g3raster32_trans_flag40) X(g3raster32_bilinear) X(g3raster32_bilinear_fog)               \
  X(g3raster32_trans_bilinear) X(g3raster32_trans_bilinear_flag40)                           \
  X(g3raster64_opaque) X(g3raster64_opaque_fog) X(g3raster64_trans)                          \
  X(g3raster64_trans_flag40) X(g3raster64_bilinear) X(g3raster64_bilinear_fog)               \
  X(g3raster64_trans_bilinear) X(g3raster64_trans_bilinear_flag40)                           \
  X(g3raster64_bilinear_facebit3) X(g3raster64_bilinear_facebit3_fog)                        \
  X(g3raster128_opaque) X(g3raster128_trans) X(g3raster128_trans_flag40)                     \
  X(g3raster128_bilinear) X(g3raster128_bilinear_fog) X(g3raster128_trans_bilinear)          \
  X(g3raster128_trans_bilinear_flag40)                                                       \
  X(g3raster256_opaque) X(g3raster256_trans) X(g3raster256_trans_flag40)                     \
  X(g3raster256_bilinear) X(g3raster256_bilinear_fog) X(g3raster256_trans_bilinear)          \
  X(g3raster256_trans_bilinear_flag40)

const G3RasterEntry g3rasterentries[kG3RasterModes] = {G3_ALL_ENTRIES(G3_ENTRY_NAME)};
const char* const g3rasternames[kG3RasterModes] = {G3_ALL_ENTRIES(G3_ENTRY_TEXT)};

namespace {
// Entry points of one size class, in the order of the eight (or seven) modes.
G3RasterEntry Mode(int sizeClass, int slot) {
  // Index of the first mode of each size class in g3rasterentries, and of
  // the slots opaque, opaque_fog, trans, trans_flag40, bilinear,
  // bilinear_fog, trans_bilinear, trans_bilinear_flag40 within it (the
  // large classes have no opaque_fog: their opaque mode serves both).
  static const int kFirst[kG3SizeClasses] = {34, 27, 17, 9, 1};
  static const int kLarge[8] = {0, 0, 1, 2, 3, 4, 5, 6};
  return g3rasterentries[kFirst[sizeClass] + (sizeClass <= 1 ? kLarge[slot] : slot)];
}
}  // namespace

G3RasterEntry g3rasteropaquemode(int sizeClass, uint32_t texFlags, uint8_t faceFlags,
                                 bool bandFog, bool bilinear) {
  if (sizeClass < 0 || sizeClass >= kG3SizeClasses) return nullptr;
  const bool fogged = bandFog && (texFlags & (kG3TexFog | kG3TexShade));
  bool filtered = bilinear && (faceFlags & kG3FaceBilinear);
  if (sizeClass >= 2 && (texFlags & kG3TexClamp)) filtered = false;
  if (sizeClass == 2 && filtered && (faceFlags & kG3FaceFogCopies))
    return fogged ? g3raster64_bilinear_facebit3_fog : g3raster64_bilinear_facebit3;
  if (filtered) return Mode(sizeClass, fogged ? 5 : 4);
  return Mode(sizeClass, fogged ? 1 : 0);
}

G3RasterEntry g3rastertransmode(int sizeClass, uint32_t texFlags, uint8_t faceFlags,
                                bool bilinear) {
  if (sizeClass < 0 || sizeClass >= kG3SizeClasses) return nullptr;
  const bool filtered = bilinear && (faceFlags & kG3FaceBilinear);
  const bool keyed = texFlags & kG3TexColourKey;
  return Mode(sizeClass, filtered ? (keyed ? 7 : 6) : (keyed ? 3 : 2));
}
