// The command batch: immediate drawing calls, the executor, the 2-D overlay
// list and display lists.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "port/heap/pool.h"

static_assert(offsetof(G3Data, clipptrs) - offsetof(G3Data, vertices) >=
                  (G3_BATCH_VERTEX_LIMIT + 255) * sizeof(G3Vertex),
              "a primitive of 255 vertices written after the 64th must stay in scratch memory");

namespace {

struct ListBlock {
  ListBlock* next;
  G3Command* commands;
  uint8_t* records;
  int32_t ncommands;
  int32_t nvertices;
  int32_t nrecords;
};

inline size_t AlignUp(size_t n) { return (n + 15) & ~size_t(15); }

void Append(uint16_t op, uint16_t arg) {
  G3Command* c = g3.cmdptr++;
  c->opcode = op;
  c->arg = arg;
}

void AppendPrimitive(uint16_t op, uint16_t arg) {
  Append(op, arg);
  if (g3.cmdptr > g3.cmdlimit || g3.vtxptr > g3.vtxlimit) g3flushbatch();
}

// The vertices since the begin mark, or -1 (reported) when they cannot be a
// primitive: more than the primitive limit, or past the vertex buffer.
int PrimitiveCount() {
  ptrdiff_t n = g3.vtxptr - g3.beginmark;
  bool inside = g3.beginmark >= g3.vertices && g3.vtxptr <= g3.vertices + G3_BATCH_VERTICES;
  if (n < 0 || n > G3_MAX_PRIMITIVE || !inside) {
    if (!g3.primitivereported) {
      g3.primitivereported = 1;
      debug_message("g3: a primitive of %ld vertices exceeds the limit of 32 and is refused",
                    static_cast<long>(n));
    }
    bool markok = g3.beginmark >= g3.vertices && g3.beginmark <= g3.vertices + G3_BATCH_VERTICES;
    g3.vtxptr = markok ? g3.beginmark : g3.vertices;
    return -1;
  }
  return static_cast<int>(n);
}

void WriteVertex(double x, double y, double z) {
  G3Vertex* v = g3.vtxptr++;
  v->x = static_cast<float>(x);
  v->y = static_cast<float>(y);
  v->z = static_cast<float>(z);
  v->nx = g3.attrs[2];
  v->ny = g3.attrs[3];
  v->nz = g3.attrs[4];
  v->s = g3.attrs[0];
  v->t = g3.attrs[1];
}

// Room for n more vertices in the whole buffer.
bool VertexRoom(int n) { return g3.vtxptr + n <= g3.vertices + G3_BATCH_VERTICES; }

void Link2D(G3Item2D* item, uint32_t kind) {
  item->next = nullptr;
  item->kind = kind;
  if (g3.tail2d) g3.tail2d->next = item;
  else g3.head2d = item;
  g3.tail2d = item;
}

// A colour item opens every group of 2-D items after a colour change.
bool Open2DGroup() {
  if (g3.group2d) return true;
  G3Item2DColor* c = static_cast<G3Item2DColor*>(g3arenaalloc(sizeof(G3Item2DColor)));
  if (!c) return false;
  c->red = g3.color2d[0];
  c->green = g3.color2d[1];
  c->blue = g3.color2d[2];
  c->intensity = g3.intensity;
  Link2D(&c->head, G3OP_COLOR_RG);
  g3.group2d = 1;
  return true;
}

void AddSegment(uint32_t kind, const G3ClipVertex& a, const G3ClipVertex& b) {
  if (!Open2DGroup()) return;
  G3Item2DSegment* s = static_cast<G3Item2DSegment*>(g3arenaalloc(sizeof(G3Item2DSegment)));
  if (!s) return;
  s->x0 = static_cast<float>(a.x * g3.sx);
  s->y0 = static_cast<float>(a.y * g3.sy);
  s->z0 = static_cast<float>(a.z);
  s->w0 = static_cast<float>(a.w);
  s->x1 = static_cast<float>(b.x * g3.sx);
  s->y1 = static_cast<float>(b.y * g3.sy);
  s->z1 = static_cast<float>(b.z);
  s->w1 = static_cast<float>(b.w);
  Link2D(&s->head, kind);
}

void Clip2DPolyline(int count, ClipCode orcode, G3ClipVertex* const* v) {
  for (int i = 1; i < count; ++i) {
    const G3ClipVertex& a = *v[i - 1];
    const G3ClipVertex& b = *v[i];
    if (orcode == 0 || (a.code == 0 && b.code == 0)) {
      AddSegment(G3OP_POLYLINE2D, a, b);
      continue;
    }
    if (a.code & b.code) continue;
    double t0 = 0.0, t1 = 1.0;
    bool dropped = false;
    const ClipCode segcode = a.code | b.code;
    for (int p = 0; p < 6 && !dropped; ++p) {
      // Only the planes this segment crosses cut it: against a plane that
      // both endpoints are inside, t lies outside 0..1 and means nothing.
      if (!(segcode & (1u << p))) continue;
      double d0 = g3clipdistance(a, 1u << p), d1 = g3clipdistance(b, 1u << p);
      if (d0 - d1 == 0.0) continue;  // parallel to the plane
      double t = d0 / (d0 - d1);
      if (a.code & (1u << p)) t0 = t > t0 ? t : t0;
      else t1 = t < t1 ? t : t1;
      if (t1 < t0) dropped = true;
    }
    if (dropped) continue;
    AddSegment(G3OP_POLYLINE2D, g3clipmix(a, b, t0), g3clipmix(a, b, t1));
  }
}

uint32_t Word(const G3Command* c) {
  uint32_t w;
  std::memcpy(&w, c, 4);
  return w;
}

}  // namespace

void g3queuestate(uint16_t op, uint16_t arg) {
  Append(op, arg);
  if (g3.cmdptr > g3.cmdlimit) g3flushbatch();
}

extern "C" {

void g3flushbatch(void) {
  // A queue pointer outside the command array (the library not started, so
  // the batch was never reset) queues nothing.
  if (g3.cmdptr < g3.commands || g3.cmdptr > g3.commands + G3_BATCH_COMMANDS) return;
  int32_t nc = static_cast<int32_t>(g3.cmdptr - g3.commands);
  if (nc <= 0) return;
  int32_t nv = static_cast<int32_t>(g3.vtxptr - g3.vertices);
  if (nv < 0 || nv > G3_BATCH_VERTICES) nv = nv < 0 ? 0 : G3_BATCH_VERTICES;
  if (g3.recording) g3flushtolist(nc, g3.commands, nv, g3.vertices, 0, g3.c1records[0]);
  else g3executebatch(nc, g3.commands, nv, g3.vertices, 0, g3.c1records[0]);
}

void g3executebatch(int32_t ncommands, const G3Command* commands, int32_t nvertices,
                    const G3Vertex* vertices, int32_t nrecords, const uint8_t* records) {
  if (nvertices > G3_BATCH_VERTICES) nvertices = G3_BATCH_VERTICES;
  if (nvertices > 0)
    g3transformvertices(&g3, nvertices, vertices, g3.clipvertices, nrecords, records,
                        g3.c1records[0]);
  // Without a current context nothing was transformed: primitives are
  // consumed but not drawn.
  const bool draw = g3.context != nullptr;
  const bool software = g3.software != 0;
  const G3Device* dev = g3.context ? g3.context->device : nullptr;
  const bool zbuffer = dev && dev->zbuffer;
  G3ClipVertex** ptrs = g3.clipptrs;
  int k = 0;

  for (int i = 0; i < ncommands; ++i) {
    const G3Command& c = commands[i];
    switch (c.opcode) {
      case G3OP_POLYGON:
      case G3OP_POINTS:
      case G3OP_POLYLINE2D:
      case G3OP_RECT2D: {
        int n = c.opcode == G3OP_RECT2D ? 2 : c.arg;
        if (n > nvertices - k) {
          g3reportlimit(G3OVER_VERTICES, "primitive asks for more vertices than queued");
          n = nvertices - k;
        }
        if (n <= 0) break;
        G3ClipVertex** v = ptrs + k;
        k += n;
        ClipCode andc = ~0u, orc = 0;
        for (int j = 0; j < n; ++j) {
          andc &= v[j]->code;
          orc |= v[j]->code;
        }
        if (!draw) break;
        if (c.opcode == G3OP_POLYGON) {
          if (g3.flag11 || andc) break;
          if (software) g3swclippolygon(n, orc, v, 0);
          else if (zbuffer) g3clippolygonz(n, orc, v, 0);
          else g3clippolygonnoz(n, orc, v, 0);
        } else if (c.opcode == G3OP_POINTS) {
          if (software) g3swpoints(n, v);
          else g3clippoints(n, v);
        } else if (c.opcode == G3OP_POLYLINE2D) {
          if (!andc) Clip2DPolyline(n, orc, v);
        } else {
          if (!andc && n == 2) {
            G3ClipVertex a = *v[0], b = *v[1];
            AddSegment(G3OP_RECT2D, a, b);
          }
        }
        break;
      }
      case G3OP_SPRITE2D: {
        if (i + G3_SPRITE_WORDS >= ncommands) {
          g3reportlimit(G3OVER_VERTICES, "sprite command without its words");
          i = ncommands;
          break;
        }
        const G3Command* w = &commands[i + 1];
        i += G3_SPRITE_WORDS;
        if (k >= nvertices) break;
        const G3ClipVertex& a = *ptrs[k++];
        if (!draw || a.code != 0 || !Open2DGroup()) break;
        G3Item2DSprite* s = static_cast<G3Item2DSprite*>(g3arenaalloc(sizeof(G3Item2DSprite)));
        if (!s) break;
        s->x = static_cast<float>(a.x * g3.sx);
        s->y = static_cast<float>(a.y * g3.sy);
        s->z = static_cast<float>(a.z);
        s->w = static_cast<float>(a.w);
        s->hotx = static_cast<int32_t>(Word(w + 0));
        s->hoty = static_cast<int32_t>(Word(w + 1));
        s->width = static_cast<int32_t>(Word(w + 2));
        s->height = static_cast<int32_t>(Word(w + 3));
        s->pitch = static_cast<int32_t>(Word(w + 4));
        uint64_t bits = static_cast<uint64_t>(Word(w + 5)) |
                        (static_cast<uint64_t>(Word(w + 6)) << 32);
        s->bits = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(bits));
        Link2D(&s->head, G3OP_SPRITE2D);
        break;
      }
      case G3OP_INTENSITY:
        g3.intensity = software ? static_cast<uint8_t>(c.arg > 255 ? 255 : c.arg)
                                : static_cast<uint8_t>(c.arg >= 48 ? 255 : c.arg * 255 / 48);
        break;
      case G3OP_LINEWIDTH: g3.linewidth = static_cast<uint8_t>(c.arg); break;
      case G3OP_SHADEINDEX:
        g3.shadeindex = static_cast<uint8_t>(c.arg & 3);
        g3.depthbias = g3.depthbiastable[g3.shadeindex];
        break;
      case G3OP_TEXTURE:
        g3.texture = c.arg;
        g3.boundtexture = c.arg < G3_TEXTURE_SLOTS ? g3.textures[c.arg] : nullptr;
        break;
      case G3OP_LIGHTID: g3.lightid = c.arg; break;
      case G3OP_LIGHTSLOT: g3bindlightslot(g3.lightid, c.arg); break;
      case G3OP_FLAG11: g3.flag11 = static_cast<uint8_t>(c.arg); break;
      case G3OP_LIT: g3.lit = static_cast<uint8_t>(c.arg); break;
      case G3OP_BILINEAR: g3.bilinear = static_cast<uint8_t>(c.arg); break;
      case G3OP_BANDDEPTHCLEAR: g3.banddepthclear = static_cast<uint8_t>(c.arg); break;
      case G3OP_COLOR_RG:
        g3.color2d[0] = static_cast<uint8_t>(c.arg >> 8);
        g3.color2d[1] = static_cast<uint8_t>(c.arg & 0xFF);
        break;
      case G3OP_COLOR_B:
        g3.color2d[2] = static_cast<uint8_t>(c.arg);
        g3.group2d = 0;
        break;
      default: break;  // reserved and unknown opcodes are skipped
    }
  }
  // Only the live batch is reset; replayed display-list blocks leave it be.
  if (commands == g3.commands) g3resetbatch();
}

void g3flushtolist(int32_t ncommands, const G3Command* commands, int32_t nvertices,
                   const G3Vertex* vertices, int32_t nrecords, const uint8_t* records) {
  size_t bytes = AlignUp(sizeof(ListBlock)) + 32u * nvertices + 4u * ncommands + 12u * nrecords;
  ListBlock* b = g3.generalpool ? static_cast<ListBlock*>(HeapAlloc(g3.generalpool, bytes))
                                : nullptr;
  if (b) {
    uint8_t* p = reinterpret_cast<uint8_t*>(b) + AlignUp(sizeof(ListBlock));
    b->next = nullptr;
    b->nvertices = nvertices;
    b->ncommands = ncommands;
    b->nrecords = nrecords;
    std::memcpy(p, vertices, 32u * nvertices);
    p += 32u * nvertices;
    b->commands = reinterpret_cast<G3Command*>(p);
    std::memcpy(p, commands, 4u * ncommands);
    p += 4u * ncommands;
    b->records = p;
    if (nrecords) std::memcpy(p, records, 12u * nrecords);
    if (g3.listlink) *g3.listlink = b;
    g3.listlink = reinterpret_cast<void**>(&b->next);
  } else {
    debug_message("g3: no memory for a display-list block; drawn but not recorded");
  }
  g3executebatch(ncommands, commands, nvertices, vertices, nrecords, records);
}

void g3begin(void) { g3.beginmark = g3.vtxptr; }

void g3endpolygon(void) {
  int n = PrimitiveCount();
  if (n >= 0) AppendPrimitive(G3OP_POLYGON, static_cast<uint16_t>(n));
}

void g3endlines(void) {
  int n = PrimitiveCount();
  if (n >= 0) AppendPrimitive(G3OP_POINTS, static_cast<uint16_t>(n));
}

void g3end2dpolygon(void) {
  int n = PrimitiveCount();
  if (n >= 0) AppendPrimitive(G3OP_POLYLINE2D, static_cast<uint16_t>(n));
}

void g3draw2dline(double x1, double y1, double z1, double x2, double y2, double z2) {
  if (!VertexRoom(2)) g3flushbatch();
  g3.beginmark = g3.vtxptr;
  WriteVertex(x1, y1, z1);
  WriteVertex(x2, y2, z2);
  AppendPrimitive(G3OP_POLYLINE2D, 2);
}

void g3draw2dsegment(double x1, double y1, double z1, double x2, double y2, double z2) {
  if (!VertexRoom(2)) g3flushbatch();
  WriteVertex(x1, y1, z1);
  WriteVertex(x2, y2, z2);
  AppendPrimitive(G3OP_RECT2D, 2);
}

void g3draw2dsprite(double x, double y, double z, int32_t width, int32_t height, int32_t hotx,
                    int32_t hoty, int32_t pitch, const uint8_t* bits) {
  if (!VertexRoom(1) || g3.cmdptr + 1 + G3_SPRITE_WORDS > g3.commands + G3_BATCH_COMMANDS)
    g3flushbatch();
  WriteVertex(x, y, z);
  Append(G3OP_SPRITE2D, 1);
  uint64_t p = reinterpret_cast<uintptr_t>(bits);
  const uint32_t words[G3_SPRITE_WORDS] = {
      static_cast<uint32_t>(hotx),  static_cast<uint32_t>(hoty),
      static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      static_cast<uint32_t>(pitch), static_cast<uint32_t>(p),
      static_cast<uint32_t>(p >> 32)};
  for (uint32_t w : words) std::memcpy(g3.cmdptr++, &w, 4);
  if (g3.cmdptr > g3.cmdlimit || g3.vtxptr > g3.vtxlimit) g3flushbatch();
}

void g3setintensity(double v) {
  double level = v * 48.0;  // truncated toward zero; kept inside the argument's range
  if (!(level > 0.0)) level = 0.0;
  if (level > 65535.0) level = 65535.0;
  g3queuestate(G3OP_INTENSITY, static_cast<uint16_t>(level));
  float f = static_cast<float>(v);
  if (g3.boundtexture) {
    g3.attrs[2] = f;
  } else if (g3.texdevice && g3.texdevice->software) {
    g3.attrs[0] = f;
    g3.attrs[1] = 0.0f;
  }
}

void g3setintensitylevel(uint16_t level) {
  double i = ((level >> 12) & 15) * 17 * static_cast<double>(g3.reciprocals[255]);
  g3setintensity(i);
  g3color(static_cast<uint8_t>((level & 15) * 17), static_cast<uint8_t>(((level >> 4) & 15) * 17),
          static_cast<uint8_t>(((level >> 8) & 15) * 17));
}

void g3color(uint8_t red, uint8_t green, uint8_t blue) {
  if (g3.palettebuilding && g3.histogram) {
    g3.histogram[((red >> 2) << 12) | ((green >> 2) << 6) | (blue >> 2)] += 10;
    return;
  }
  g3queuestate(G3OP_COLOR_RG, static_cast<uint16_t>(red * 256 + green));
  g3queuestate(G3OP_COLOR_B, blue);
}

void g3setlinewidth(int32_t index) { g3queuestate(G3OP_LINEWIDTH, static_cast<uint16_t>(index)); }

void g3setshadeindex(int32_t index) {
  g3queuestate(G3OP_SHADEINDEX, static_cast<uint16_t>(index & 3));
}

void g3setlit(uint8_t on) { g3queuestate(G3OP_LIT, on); }

void g3bilinear(uint8_t on) { g3queuestate(G3OP_BILINEAR, on); }

void g3resetdrawstate(void) {
  g3setshadeindex(0);
  g3queuestate(G3OP_LIT, 1);
  g3queuestate(G3OP_FLAG11, 0);
  g3setintensity(0.0);
  g3setlinewidth(1);
  g3.attrs[2] = 0.0f;
  g3.attrs[3] = 1.0f;
  g3.attrs[4] = 0.0f;
}

void g3texbind(int32_t id) {
  if (id < 0 || id >= G3_TEXTURE_SLOTS) id = 0;
  TexCacheEntry* next = g3.textures[id];
  TexCacheEntry* cur = g3.boundtexture;
  bool now = (next == nullptr) != (cur == nullptr);
  if (!now && next && cur) {
    now = next->head[TEXHEAD_FOG] != cur->head[TEXHEAD_FOG] ||
          next->head[TEXHEAD_LIT] != cur->head[TEXHEAD_LIT] ||
          (cur->head[TEXHEAD_LIT] && next->head[TEXHEAD_SHADED] != cur->head[TEXHEAD_SHADED]);
  }
  Append(G3OP_TEXTURE, static_cast<uint16_t>(id));
  if (now || g3.cmdptr > g3.cmdlimit) g3flushbatch();
}

void g3newlist(void) {
  g3flushbatch();
  if (g3.recording) {
    // Nobody holds the abandoned list: give its blocks back at once.
    if (g3.listlink) *g3.listlink = nullptr;
    debug_message("g3newlist: the display list being recorded is abandoned");
    g3deletelist(g3.listhead);
  }
  g3.recording = 1;
  g3.listhead = nullptr;
  g3.listlink = &g3.listhead;
}

void* g3endlist(void) {
  g3flushbatch();
  if (!g3.recording) return nullptr;
  if (g3.listlink) *g3.listlink = nullptr;
  g3.recording = 0;
  g3.listlink = nullptr;
  void* head = g3.listhead;
  g3.listhead = nullptr;
  return head;
}

void g3calllist(void* list) {
  if (!list || list == reinterpret_cast<void*>(-1)) return;
  g3flushbatch();
  for (ListBlock* b = static_cast<ListBlock*>(list); b; b = b->next) {
    const G3Vertex* v = reinterpret_cast<const G3Vertex*>(
        reinterpret_cast<const uint8_t*>(b) + AlignUp(sizeof(ListBlock)));
    g3executebatch(b->ncommands, b->commands, b->nvertices, v, b->nrecords, b->records);
  }
}

void g3deletelist(void* list) {
  if (!list || list == reinterpret_cast<void*>(-1)) return;
  ListBlock* b = static_cast<ListBlock*>(list);
  while (b) {
    ListBlock* n = b->next;
    HeapFree(b);
    b = n;
  }
}

}  // extern "C"
