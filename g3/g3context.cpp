// Contexts, frames, depth bands and the fog/colour states.
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "port/heap/pool.h"

namespace {

void ComputeExtents() {
  G3Context* c = g3.context;
  if (!c) return;
  g3.vpwidth = c->viewport[1] - c->viewport[0];
  g3.vpheight = c->viewport[3] - c->viewport[2];
  g3.sx = g3.vpwidth - kG3EdgeInset;
  g3.sy = g3.vpheight - kG3EdgeInset;
}

void SaveState(G3Context* c) {
  std::memcpy(c->color2d, g3.color2d, 3);
  c->intensity = g3.intensity;
  std::memcpy(c->attrs, g3.attrs, sizeof c->attrs);
  c->texture = g3.texture;
  for (int j = 0; j < 8; ++j) {
    int pos = g3.lightorder[j];
    c->lights[j] = (pos >= 0 && pos < 8) ? g3.lightids[pos] : 0;
  }
  c->clut = g3.clut;
  c->lit = g3.lit;
  c->flag11 = g3.flag11;
  c->bilinear = g3.bilinear;
  c->linewidth = g3.linewidth;
  c->blendmode = g3.blendmode;
  c->shadeindex = g3.shadeindex;
}

bool SameState(const G3FogState& s) {
  return s.fogcolor[0] == g3.fogcolor[0] && s.fogcolor[1] == g3.fogcolor[1] &&
         s.fogcolor[2] == g3.fogcolor[2] && s.fognear == g3.fognear && s.fogfar == g3.fogfar &&
         s.fogmode == g3.fogmode && s.projnear == g3.projnear && s.projfar == g3.projfar;
}

// Widest software context the scan-line tables can serve.
constexpr int32_t kMaxSoftwareSide = G3_LINES;

}  // namespace

extern "C" {

G3Context* g3newcontext(G3Device* dev, uint8_t* pixels, int32_t pitch, int32_t width,
                        int32_t height, int32_t depth, uint8_t depthbits, uint8_t flag) {
  if (width < 0 || height < 0 || width > 32767 || height > 32767) {
    debug_message("g3newcontext: size %d x %d refused", width, height);
    return nullptr;
  }
  if (dev && dev->software && (width > kMaxSoftwareSide || height > kMaxSoftwareSide)) {
    debug_message("g3newcontext: a software context of %d x %d exceeds %d lines", width,
                  height, kMaxSoftwareSide);
    return nullptr;
  }
  G3Context* c = static_cast<G3Context*>(HeapCalloc(nullptr, 1, sizeof(G3Context)));
  if (!c) return nullptr;
  c->pixels = pixels;
  c->pitch = pitch;
  c->width = width;
  c->height = height;
  c->depth = depth;
  c->device = dev;
  c->depthbits = depthbits;
  c->creationflag = flag;
  c->linewidth = 1;
  c->blendmode = 1;
  c->bandfog = 1;
  c->texturetransformoff = 1;
  static const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::memcpy(c->stack[0], id, sizeof id);
  std::memcpy(c->projection, id, sizeof id);
  std::memcpy(c->texturetransform, id, sizeof id);
  std::memcpy(c->combined, id, sizeof id);
  c->viewport[0] = 0;
  c->viewport[1] = static_cast<int16_t>(width);
  c->viewport[2] = 0;
  c->viewport[3] = static_cast<int16_t>(height);
  return c;
}

G3Context* g3newcontextbuffer(G3Device* dev, int32_t width, int32_t height, int32_t depth) {
  if (depth <= 0 || width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    debug_message("g3newcontextbuffer: %d x %d x %d refused", width, height, depth);
    return nullptr;
  }
  int32_t k = depth <= 8 ? 8 / depth : depth / 8;
  size_t pitch = 4 * ((static_cast<size_t>(k) * (width + 8)) / 4) + 4;
  size_t bytes = pitch * static_cast<size_t>(height + 8);
  uint8_t* block = static_cast<uint8_t*>(HeapAlloc(nullptr, bytes));
  if (!block) return nullptr;
  std::memset(block, 6, bytes);
  G3Context* c = g3newcontext(dev, block + 4 * pitch + 4, static_cast<int32_t>(pitch), width,
                              height, depth, 32, 0);
  if (!c) {
    HeapFree(block);
    return nullptr;
  }
  c->ownbuffer = block;
  return c;
}

void g3disposecontext(G3Context* ctx) {
  if (!ctx) return;
  if (ctx->device && ctx->device->contextdisposed)
    ctx->device->contextdisposed(ctx->device->user, ctx);
  if (g3.context == ctx) {
    g3.context = nullptr;
    g3resetbatch();  // the pending batch is discarded, not drawn
    g3.software = 1;
  }
  HeapFree(ctx->ownbuffer);
  HeapFree(ctx);
}

G3Context* g3setcontext(G3Context* n) {
  G3Context* old = g3.context;
  if (n == old) return old;
  if (old) {
    g3flushbatch();
    SaveState(old);
    // The context keeps its combined matrix: bring it up to date now, since
    // it counts as valid when the context becomes current again.
    if (!g3.matrixvalid) {
      g3updatecombined(old);
      g3.matrixvalid = 1;
    }
  }
  if (!n) {
    // No context: no texture tables either, so nothing stays current.
    g3selectdevice(nullptr);
    g3.context = nullptr;
    g3.software = 1;
    return old;
  }
  g3.context = n;
  g3selectdevice(n->device);
  // Anything still queued was submitted without a context: it is dropped.
  g3resetbatch();
  g3.software = n->device ? n->device->software : 1;
  g3.matrixvalid = 1;
  g3.group2d = 0;
  ComputeExtents();

  std::memcpy(g3.color2d, n->color2d, 3);
  g3.intensity = n->intensity;
  std::memcpy(g3.attrs, n->attrs, sizeof g3.attrs);
  g3texbind(n->texture);
  for (int i = 0; i < 8; ++i) g3lightbind(n->lights[i], i);
  g3.clut = -1;
  g3clutbind(n->clut);
  g3.lit = n->lit;
  g3.flag11 = n->flag11;
  g3.bilinear = n->bilinear;
  g3.linewidth = static_cast<uint8_t>(n->linewidth);
  g3.blendmode = n->blendmode;
  g3.shadeindex = n->shadeindex;

  if (n->device && n->device->software)
    for (int a = 0; a < 4; ++a)
      g3.depthbiastable[a] = a * 2.0 * std::pow(2.0, 1.05 - n->depthbits);
  g3.depthbias = g3.depthbiastable[n->shadeindex & 3];

  // The restored bindings were queued above; run them now, with the new
  // context current, so that they take effect (and are never recorded).
  if (g3.cmdptr != g3.commands)
    g3executebatch(static_cast<int32_t>(g3.cmdptr - g3.commands), g3.commands,
                   static_cast<int32_t>(g3.vtxptr - g3.vertices), g3.vertices, 0, g3.c1records[0]);
  g3resetbatch();
  ComputeExtents();

  if (n->device && n->device->contextcurrent) n->device->contextcurrent(n->device->user);
  g3.statecount = 0;
  g3updatestate();
  return old;
}

G3Context* g3getcontext(void) { return g3.context; }

void g3setcontextbuffer(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                        int32_t depth) {
  G3Context* c = g3.context;
  if (!c) return;
  c->pixels = pixels;
  c->pitch = pitch;
  c->width = width;
  c->height = height;
  c->depth = depth;
}

void g3setbandfog(uint8_t on) {
  if (g3.context) g3.context->bandfog = on;
}

uint8_t g3issoftwaredevice(void) { return g3.software; }

void g3updatestate(void) {
  if (g3.context && g3.context->device && g3.context->device->statechanged)
    g3.context->device->statechanged(g3.context->device->user);
  for (int i = 0; i < g3.statecount; ++i) {
    if (SameState(g3.states[i])) {
      g3.stateindex = i;
      return;
    }
  }
  if (g3.statecount >= G3_MAX_STATES) return;
  G3FogState& s = g3.states[g3.statecount];
  std::memset(&s, 0, sizeof s);
  s.projnear = g3.projnear;
  s.projfar = g3.projfar;
  std::memcpy(s.fogcolor, g3.fogcolor, 3);
  s.fognear = g3.fognear;
  s.fogfar = g3.fogfar;
  s.fogmode = g3.fogmode;
  std::memcpy(s.clearcolor, g3.clearcolor, 3);
  g3.stateindex = g3.statecount++;
}

void g3setclipbands(int32_t count, const double* distances) {
  if (count < 0 || !distances) count = 0;
  if (count > G3_MAX_BANDS) count = G3_MAX_BANDS;
  for (int i = 0; i < count; ++i) g3.banddist[i] = distances[i];
  g3.bandcount = count;
  g3computebandratios();
}

void g3computebandratios(void) {
  int n = 0;
  if (g3.context) {
    const double (*P)[4] = g3.context->projection;
    for (int i = 0; i < g3.bandcount; ++i) {
      double z = -g3.banddist[i];
      double a = z * P[2][2] + P[3][2];
      double w = z * P[2][3] + P[3][3];
      if (w != 0.0 && z <= 0.0 && w - a >= 0.0) {
        // The band tables hold 16 bands: at most 15 band planes.
        if (n >= G3_MAX_BANDS - 1) {
          g3reportlimit(G3OVER_BANDS, "more than 15 band planes");
          break;
        }
        g3.bandratio[n++] = a / w;
      }
    }
  }
  g3.validbands = n;
  if (n > g3.highestbands) {
    g3.highestbands = n;
    bool hardware = g3.context && g3.context->device && !g3.context->device->software;
    if (hardware)
      for (int b = 0; b <= n; ++b)
        if (!g3.bandtables[b])
          g3.bandtables[b] = static_cast<G3DeviceFace**>(
              HeapCalloc(nullptr, G3_BAND_TABLE_SIZE, sizeof(G3DeviceFace*)));
  }
}

void g3setbanddepthclear(uint8_t on) { g3queuestate(G3OP_BANDDEPTHCLEAR, on); }

int32_t g3setlodthreshold(double threshold) {
  g3flushbatch();
  g3.lodthreshold = static_cast<float>(threshold);
  g3.lodepoch += 2;
  return g3.lodepoch;
}

void g3setlodscale(double scale) {
  g3flushbatch();
  g3.lodscale = static_cast<float>(scale);
}

void g3beginframe(void) {
  for (int i = 0; i < G3_MAX_BANDS; ++i) {
    g3.bandnear[i] = 1000000.0;
    g3.bandfar[i] = -1.0;
  }
  G3Device* d = g3.context ? g3.context->device : nullptr;
  if (d && d->beginframe) d->beginframe(d->user);
}

void g3clear(uint32_t flags) {
  g3flushbatch();
  G3Device* d = g3.context ? g3.context->device : nullptr;
  if (d && d->clear) d->clear(d->user, flags, g3.clearcolor);
}

void g3drawframe(void) {
  g3flushbatch();
  if (g3.texcache) g3.texcache->Poll();
  G3Device* d = g3.context ? g3.context->device : nullptr;
  if (d && !d->software) {
    int top = g3.highestbands;
    if (g3.head2d && top < 0) top = 0;
    for (int b = top; b >= 0; --b) {
      G3DeviceFace** table = g3.bandtables[b];
      bool any = false;
      if (table)
        for (int i = 0; i < G3_BAND_TABLE_SIZE && !any; ++i) any = table[i] != nullptr;
      if (b == 0 && g3.head2d) any = true;
      if (any) {
        if (g3.banddepthclear && d->clear) d->clear(d->user, G3CLEAR_DEPTH, g3.clearcolor);
        static G3DeviceFace* empty[G3_BAND_TABLE_SIZE];
        G3BandLists bl;
        bl.band = b;
        bl.states = g3.states;
        bl.count = G3_TEXTURE_SLOTS;
        bl.lists = reinterpret_cast<void**>(table ? table : empty);
        bl.textures = g3.textures;
        bl.translucent = table ? table[G3_TRANSLUCENT_LIST] : nullptr;
        bl.items2d = b == 0 ? g3.head2d : nullptr;
        if (d->drawlists) d->drawlists(d->user, &bl);
      }
      HeapFree(table);
      g3.bandtables[b] = nullptr;
    }
  } else if (d) {
    // A frame of 2-D items only still hands band 0 over, as on hardware.
    int top = g3.highestbands;
    if (g3.head2d && top < 0) top = 0;
    for (int b = top; b >= 0; --b) {
      G3BandLists bl;
      bl.band = b;
      bl.states = g3.states;
      bl.count = G3_TEXTURE_SLOTS;
      bl.lists = reinterpret_cast<void**>(g3.swbuckets[b]);
      bl.textures = g3.textures;
      bl.translucent = nullptr;
      bl.items2d = b == 0 ? g3.head2d : nullptr;
      if (d->drawlists) d->drawlists(d->user, &bl);
      std::memset(g3.swbuckets[b], 0, sizeof g3.swbuckets[b]);
    }
  }
  // Band tables left by faces queued for another device this frame point
  // into the arena that is reset below: they go too.
  for (auto& t : g3.bandtables) {
    HeapFree(t);
    t = nullptr;
  }
  g3.arenaup = g3.arenastart;
  g3.arenadown = g3.arenaend;
  g3.head2d = g3.tail2d = nullptr;
  g3.group2d = 0;
  g3.statecount = 0;
  g3updatestate();
  g3.validbands = 0;
  g3.highestbands = -1;
  // The edge table points into the arena just reset. The visibility pass
  // empties it; when it did not run this frame (nothing handed over, or a
  // draw-lists callback other than the software one took the bands), the
  // table is emptied here, or the next frame's edges, taken from the same
  // memory, would be linked into stale lists.
  if (!g3.visibilitydone) {
    std::memset(g3.lineedges, 0, sizeof g3.lineedges);
    std::memset(g3.linemarks, 0, sizeof g3.linemarks);
  }
  g3.visibilitydone = 0;
  g3.overflowreported = 0;
}

void g3showframe(void) {
  G3Device* d = g3.context ? g3.context->device : nullptr;
  if (!d) return;
  ++d->frame;
  if (d->showframe) d->showframe(d->user);
}

void g3endframe(void) {
  G3Device* d = g3.context ? g3.context->device : nullptr;
  if (d && d->endframe) d->endframe(d->user);
}

}  // extern "C"
