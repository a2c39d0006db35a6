// The software device's draw-lists callback: on the first band of a frame
// it runs the visibility pass, then draws each band's buckets through the
// span rasteriser, the band's translucent faces farthest first and, with
// band 0, the 2-D overlay.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "g3/raster/raster.h"
#include "g3/swpath_internal.h"
#include "g3/swtables.h"

namespace {

G3SwTimes g_times{};
// The colour index of the 2-D items; it carries over from frame to frame.
uint8_t g_colour2d = 0;

uint64_t Now() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

G3TexelLevel LevelOf(const TexCacheEntry* t, int c) {
  if (!t || c < 0 || c > 4 || !t->levels[c]) return {nullptr, 0};
  return {t->levels[c], t->sizes[c]};
}

// A tint's blend table, made again when it was recycled for another colour
// since the face was bucketed.
const G3TransTable* TransTableOf(uint8_t colour) { return g3getblendmap(colour); }

// The frame the rasteriser draws into: the viewport of the current context,
// whose line 0 is the bottom row. False when it does not fit the buffer.
bool FrameOf(const G3Context* c, G3RasterContext* out) {
  const int x0 = c->viewport[0], x1 = c->viewport[1];
  const int y0 = c->viewport[2], y1 = c->viewport[3];
  if (!c->pixels || x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || x1 > c->width ||
      y1 > c->height || y1 - y0 > G3_LINES) {
    g3reportlimit(G3OVER_SWVIEWPORT, "software viewport lies outside its frame buffer");
    return false;
  }
  out->pixels = c->pixels + std::ptrdiff_t(c->height - y1) * c->pitch + x0;
  out->pitch = c->pitch;
  out->width = x1 - x0;
  out->height = y1 - y0;
  out->opaqueLines = const_cast<const void* const*>(g3.opaqueruns);
  out->transLines = const_cast<const void* const*>(g3.translucentruns);
  out->shadeTable = reinterpret_cast<const G3ShadeTable*>(g3.colormapindex);
  out->transTableOf = TransTableOf;
  out->levelOf = LevelOf;
  out->fogCopyOffsets = g3leveloffsets(2);
  return true;
}

struct TransItem {
  G3SwFace* face;
  int sizeClass;
  double key;
  int order;  // position in the bucket walk
};

// Translucent faces of one band, sorted farthest first (largest key); equal
// keys keep the order of the bucket walk. (A plain sort with the order as
// the last key: the stable sort would take a buffer from the heap.)
bool FartherFirst(const TransItem& a, const TransItem& b) {
  const double d = a.key - b.key;
  if (d > 0.0) return true;
  if (d < 0.0) return false;
  return a.order < b.order;
}

// ---------------------------------------------------------------------------
// The 2-D overlay

struct Frame2D {
  uint8_t* pixels;  // top row
  int32_t pitch, width, height;
  void Put(int x, int y, uint8_t c) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[std::ptrdiff_t(height - 1 - y) * pitch + x] = c;
  }
};

inline double Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // NaN too
  return v > hi ? hi : v;
}

bool EndPoint(float x, float y, float w, const Frame2D& fr, double* ox, double* oy) {
  if (!(w != 0.0f)) return false;
  *ox = Clamp(double(x) / w, 0.0, fr.width - 1);
  *oy = Clamp(double(y) / w, 0.0, fr.height - 1);
  return true;
}

void DrawSegment(const G3Item2DSegment& s, const Frame2D& fr, uint8_t colour) {
  double ax, ay, bx, by;
  if (!EndPoint(s.x0, s.y0, s.w0, fr, &ax, &ay) || !EndPoint(s.x1, s.y1, s.w1, fr, &bx, &by))
    return;
  const int x0 = int(std::lrint(ax)), y0 = int(std::lrint(ay));
  const int x1 = int(std::lrint(bx)), y1 = int(std::lrint(by));
  fr.Put(x0, y0, colour);
  fr.Put(x1, y1, colour);
  const int dx = x1 - x0, dy = y1 - y0;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int n = adx > ady ? adx : ady;
  if (n < 2) return;
  // Along the longer axis one pixel per step, the other in 16.16.
  if (adx >= ady) {
    const int step = dx < 0 ? -1 : 1;
    int32_t f = (y0 << 16) + 0x8000;
    const int32_t df = int32_t((int64_t(dy) << 16) / n);
    for (int i = 1, x = x0; i < n; ++i) {
      x += step;
      f += df;
      fr.Put(x, f >> 16, colour);
    }
  } else {
    const int step = dy < 0 ? -1 : 1;
    int32_t f = (x0 << 16) + 0x8000;
    const int32_t df = int32_t((int64_t(dx) << 16) / n);
    for (int i = 1, y = y0; i < n; ++i) {
      y += step;
      f += df;
      fr.Put(f >> 16, y, colour);
    }
  }
}

void DrawRectangle(const G3Item2DSegment& s, const Frame2D& fr, uint8_t colour) {
  double ax, ay, bx, by;
  if (!EndPoint(s.x0, s.y0, s.w0, fr, &ax, &ay) || !EndPoint(s.x1, s.y1, s.w1, fr, &bx, &by))
    return;
  if (bx < ax) std::swap(ax, bx);
  if (by < ay) std::swap(ay, by);
  int r0 = int(ay), r1 = int(by);
  int c0 = int(std::lrint(ax)), c1 = int(std::lrint(bx));
  if (r0 < 0) r0 = 0;
  if (r1 > fr.height) r1 = fr.height;
  if (c0 < 0) c0 = 0;
  if (c1 > fr.width) c1 = fr.width;
  for (int y = r0; y < r1; ++y)
    if (c1 > c0)
      std::memset(fr.pixels + std::ptrdiff_t(fr.height - 1 - y) * fr.pitch + c0, colour,
                  size_t(c1 - c0));
}

void DrawSprite(const G3Item2DSprite& s, const Frame2D& fr, uint8_t colour) {
  double ax, ay;
  if (!EndPoint(s.x, s.y, s.w, fr, &ax, &ay) || !s.bits) return;
  if (s.width <= 0 || s.height <= 0 || s.pitch <= 0 || s.width > 4096 || s.height > 4096 ||
      s.pitch < (s.width + 7) / 8)
    return;
  // In 64 bits: the hot spot is the caller's and may be anything.
  const int64_t left = std::lrint(ax) - int64_t(s.hotx);
  const int64_t lower = std::lrint(ay) - int64_t(s.hoty);
  for (int r = 0; r < s.height; ++r) {
    const int64_t y = lower + r;
    if (y < 0 || y >= fr.height) continue;
    const uint8_t* row = s.bits + std::ptrdiff_t(r) * s.pitch;
    for (int i = 0; i < s.width; ++i) {
      const int64_t x = left + i;
      if (x >= 0 && x < fr.width && (row[i >> 3] & (0x80 >> (i & 7))))
        fr.Put(int(x), int(y), colour);
    }
  }
}

void Draw2D(G3Item2D* items, const Frame2D& fr) {
  for (G3Item2D* it = items; it; it = it->next) {
    switch (it->kind) {
      case G3OP_COLOR_RG: {
        const auto* c = reinterpret_cast<const G3Item2DColor*>(it);
        g3.color2d[0] = c->red;
        g3.color2d[1] = c->green;
        g3.color2d[2] = c->blue;
        g_colour2d = g3rgbtoindex(c->red, c->green, c->blue);
        break;
      }
      case G3OP_POLYLINE2D:
        DrawSegment(*reinterpret_cast<const G3Item2DSegment*>(it), fr, g_colour2d);
        break;
      case G3OP_RECT2D:
        DrawRectangle(*reinterpret_cast<const G3Item2DSegment*>(it), fr, g_colour2d);
        break;
      case G3OP_SPRITE2D:
        DrawSprite(*reinterpret_cast<const G3Item2DSprite*>(it), fr, g_colour2d);
        break;
      default: break;
    }
  }
}

G3RasterContext g_frame{};
bool g_frameok = false;

}  // namespace

void g3swdrawbands(int band, int count, G3SwFace** lists, TexCacheEntry** /*textures*/,
                   G3Item2D* items) {
  const G3Context* ctx = g3.context;
  if (!ctx || !lists) return;
  const bool fog = ctx->bandfog && band != 0;
  const bool bilinear = g3.bilinear != 0;
  if (count > G3_TEXTURE_SLOTS) count = G3_TEXTURE_SLOTS;

  static TransItem buffer[G3SW_TRANS_BUFFER];
  int ntrans = 0;
  for (int t = 1; t < count; ++t) {
    for (int c = 0; c < 5; ++c) {
      G3SwFace*& head = lists[t * 5 + c];
      G3SwFace* list = head;
      if (!list) continue;
      if (list->translucent) {
        for (G3SwFace* f = list; f;) {
          G3SwFace* next = f->next;
          f->next = nullptr;
          // A key that is not a number would break the sort's ordering.
          const double key = std::isnan(f->depthKey) ? 0.0 : double(f->depthKey);
          if (ntrans < G3SW_TRANS_BUFFER) {
            buffer[ntrans] = TransItem{f, c, key, ntrans};
            ++ntrans;
          } else {
            g3reportlimit(G3OVER_SWTRANSBUF, "more than 2048 translucent faces in one band");
          }
          f = next;
        }
        head = nullptr;
        continue;
      }
      TexCacheEntry* tex = list->texture;
      if (!tex) continue;
      g3loadtexture(tex, c);
      G3RasterEntry mode = g3rasteropaquemode(c, g3swtexflags(tex), list->flags, fog, bilinear);
      if (mode) mode(list);
    }
  }
  for (int c = 0; c < 5; ++c)
    if (lists[c]) g3raster_flat(lists[c]);

  std::sort(buffer, buffer + ntrans, FartherFirst);
  for (int i = 0; i < ntrans; ++i) {
    G3SwFace* f = buffer[i].face;
    if (!f->texture) continue;
    g3loadtexture(f->texture, buffer[i].sizeClass);
    G3RasterEntry mode =
        g3rastertransmode(buffer[i].sizeClass, g3swtexflags(f->texture), f->flags, bilinear);
    if (mode) mode(f);
  }

  if (items && g_frameok) {
    Frame2D fr{g_frame.pixels, g_frame.pitch, g_frame.width, g_frame.height};
    Draw2D(items, fr);
  }
}

G3SwTimes g3swtimes(void) { return g_times; }
void g3swresettimes(void) { g_times = G3SwTimes{}; }

extern "C" {

void g3swdrawlists(void* /*user*/, G3BandLists* bl) {
  G3Context* ctx = g3.context;
  if (!ctx || !bl) return;
  const uint64_t t0 = Now();
  if (!g3.visibilitydone) {
    g3.visibilitydone = 1;
    ++g_times.frames;
    g_frameok = FrameOf(ctx, &g_frame);
    G3SwFace* bg = nullptr;
    G3SwSpanBlocks blocks{};
    size_t bytes = 0;
    if (g_frameok) {
      // Two span blocks of 200 runs per line; when the faces left less
      // room in the arena, the blocks share what is left and the pass drops
      // the runs that do not fit (reported).
      bytes = size_t(g_frame.height) * G3SW_SPAN_BYTES_PER_LINE;
      bg = static_cast<G3SwFace*>(g3arenaalloc(sizeof(G3SwFace)));
      const size_t room = g3.arenastart ? size_t(g3.arenadown - g3.arenaup) : 0;
      if (room < 2 * bytes + 64) {
        g3reportlimit(G3OVER_SWSPANS, "software frame has more visible runs than its span blocks");
        bytes = room > 64 ? ((room - 64) / 2) & ~size_t(15) : 0;
      }
      if (bytes >= sizeof(G3VisibleSpan)) {
        blocks.opaque = static_cast<G3VisibleSpan*>(g3arenaalloc(bytes));
        blocks.translucent = static_cast<G3VisibleSpan*>(g3arenaalloc(bytes));
      }
      if (!bg || !blocks.opaque || !blocks.translucent) g_frameok = false;
    }
    if (g_frameok) {
      blocks.opaqueCount = blocks.translucentCount = bytes / sizeof(G3VisibleSpan);
      std::memset(bg, 0, sizeof *bg);
      bg->transColour =
          g3rgbtoindex(ctx->background[0], ctx->background[1], ctx->background[2]);
      g3visibilitypass(&blocks, bg, g_frame.width, g_frame.height);
      if (bl->lists) {
        G3SwFace** head = reinterpret_cast<G3SwFace**>(bl->lists);
        bg->next = head[0];
        head[0] = bg;
      }
      g_frameok = g3rasterbind(&g_frame) != 0;
    } else {
      // Nothing can be drawn this frame; the edge table still goes.
      g3visibilitypass(nullptr, nullptr, 0, 0);
    }
  }
  const uint64_t t1 = Now();
  if (g_frameok && ctx->depth == 8)
    g3swdrawbands(bl->band, bl->count, reinterpret_cast<G3SwFace**>(bl->lists), bl->textures,
                  bl->items2d);
  if (bl->band == 0) g3rasterreportskips();
  const uint64_t t2 = Now();
  g_times.visibility += t1 - t0;
  g_times.drawing += t2 - t1;
}

}  // extern "C"
