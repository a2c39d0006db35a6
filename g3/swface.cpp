// Face records, the scan-line edge table and the face buckets of the
// software device.
//
// A polygon piece in clip space becomes one G3SwFace (depth and texture
// planes in pixel coordinates) and one G3Edge per side that crosses a scan
// line. Pixel coordinates: X = x/w * sx + 0.5, Y = y/w * sy + 0.5; the scan
// line of a point is Y truncated, and Y = 1 is the centre of scan line 0.
#include <cmath>
#include <cstring>

#include "g3/swpath.h"
#include "g3/swtables.h"

namespace {

struct Projected {
  double X, Y, G, R, U, V, S;
  int line;
};

// Number of scan lines the edge table serves for the current viewport.
int TableLines() {
  int h = g3.vpheight;
  if (h > G3_LINES) h = G3_LINES;
  return h < 0 ? 0 : h;
}

// Plane of f from its sums, anchored at the pixel reference point of the
// last vertex (one column further left when the face is read shifted).
G3Plane MakePlane(double sx, double sy, double a2, double fl, double Xl, double Yl,
                  bool shifted, double scale) {
  const double dx = -sx / a2 * scale, dy = -sy / a2 * scale;
  const double base = fl * scale - (dx * (shifted ? Xl : Xl - 1.0) + dy * (Yl - 1.0));
  return G3Plane{static_cast<float>(base), static_cast<float>(dx), static_cast<float>(dy)};
}

}  // namespace

bool g3swarenaroom(size_t bytes) {
  if (!g3.arenastart) return false;
  const int lines = TableLines();
  const size_t reserve = 2 * size_t(lines) * G3SW_SPAN_BYTES_PER_LINE + 2 * sizeof(G3SwFace) + 64;
  const size_t room = size_t(g3.arenadown - g3.arenaup);
  if (room >= reserve && room - reserve >= bytes + 32) return true;
  g3reportlimit(G3OVER_ARENA, "frame arena full");
  return false;
}

void g3swinsertedge(int line, G3Edge* e) {
  if (!e || line < 0 || line >= G3_LINES) return;
  G3Edge** pp = &g3.lineedges[line];
  while (G3Edge* o = *pp) {
    if (o->x > e->x) break;
    if (o->x == e->x) {
      if (o->dx == e->dx && o->endLine == e->endLine && o->r == e->r && o->dr == e->dr &&
          o->face && e->face && o->face->translucent == e->face->translucent) {
        if (e->side == 1 && o->side == 0) {
          e->side = 2;  // leaves onto the face that enters here: goes first
          break;
        }
        if (o->side == 1 && e->side == 0) {
          o->side = 2;
          pp = &o->next;
          break;
        }
      }
      if (e->dx < o->dx) break;
    }
    pp = &o->next;
  }
  e->next = *pp;
  *pp = e;
  g3.linemarks[line] = 1;
}

G3SwFace* g3bucketfaces(int band, int count, G3ClipVertex* const* v, int /*side*/,
                        TexCacheEntry* tex, double area, int lightsource) {
  constexpr int kMaxVertices = 64;
  if (count < 3 || count > kMaxVertices || !v) return nullptr;
  const int lines = TableLines();
  if (lines <= 0) return nullptr;

  // Room for the face and as many edges as it has sides, first.
  if (!g3swarenaroom(sizeof(G3SwFace) + sizeof(G3Edge) * size_t(count))) return nullptr;
  G3SwFace* f = static_cast<G3SwFace*>(g3arenaalloc(sizeof(G3SwFace)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);

  // Texture and colour.
  int texid = 0;
  if (!tex) {
    if (g3.texture > 0 && g3.texture < G3_TEXTURE_SLOTS) {
      const uint8_t* c = g3.colors[g3.texture];
      f->transColour = g3rgbtoindex(c[0], c[1], c[2]);
    } else if (g3.intensity == 0 || !g3.textures[G3_SHADE_RAMP]) {
      f->transColour = g3rgbtoindex(g3.color2d[0], g3.color2d[1], g3.color2d[2]);
    } else {
      tex = g3.textures[G3_SHADE_RAMP];
    }
  }
  if (tex) {
    texid = g3swtextureid(tex);
    f->texture = tex;
    if (tex->head[TEXHEAD_BILINEAR] & 1) f->flags |= kG3FaceBilinear;
    if (tex->head[TEXHEAD_SHADED] & 1) f->flags |= kG3FaceFogCopies;
    f->translucent = (tex->head[TEXHEAD_ALPHA] || tex->head[TEXHEAD_ALPHAONLY]) ? 1 : 0;
    if (tex->head[TEXHEAD_ALPHAONLY]) {
      f->transColour = g3rgbtoindex(g3.color2d[0], g3.color2d[1], g3.color2d[2]);
      g3getblendmap(f->transColour);  // made on demand for the tint
    }
  }

  // Project the vertices and accumulate the sums over the edges.
  Projected p[kMaxVertices];
  double a2 = 0, sxR = 0, syR = 0, sxG = 0, syG = 0, sxU = 0, syU = 0, sxV = 0, syV = 0;
  double sxS = 0, syS = 0, wsum = 0, lightsum = 0;
  double gn = -1.0, un = 0.0, vn = 0.0;
  int ymin = 1 << 30, ymax = -(1 << 30);
  for (int k = 0; k < count; ++k) {
    const G3ClipVertex& c = *v[k];
    const double G = 1.0 / c.w;
    Projected& q = p[k];
    q.G = G;
    q.X = c.x * G * g3.sx + 0.5;
    q.Y = c.y * G * g3.sy + 0.5;
    q.R = 1.0 + g3.depthbias - c.z * G;
    q.U = c.s * G;
    q.V = c.t * G;
    q.S = (lightsource ? c.light : c.fog) * G * kG3SwShadeScale;
    if (!std::isfinite(q.X) || !std::isfinite(q.Y) || !std::isfinite(q.R) ||
        !std::isfinite(q.S) || std::fabs(q.Y) > 1e6 || std::fabs(q.X) > 1e6) {
      g3arenarelease(f);
      return nullptr;
    }
    q.line = static_cast<int>(q.Y);
    if (q.line < ymin) ymin = q.line;
    if (q.line > ymax) ymax = q.line;
    wsum += c.w;
    lightsum += c.light;
    if (G > gn) {
      gn = G;
      un = q.U;
      vn = q.V;
    }
  }
  int nedges = 0;
  for (int k = 0; k < count; ++k) {
    const Projected& c = p[k];
    const Projected& q = p[k == 0 ? count - 1 : k - 1];
    a2 += (c.Y + q.Y) * (c.X - q.X);
    const double dy = c.Y - q.Y, sx = c.X + q.X;
    sxR += (c.R + q.R) * dy;
    syR += sx * (c.R - q.R);
    sxG += (c.G + q.G) * dy;
    syG += sx * (c.G - q.G);
    sxU += (c.U + q.U) * dy;
    syU += sx * (c.U - q.U);
    sxV += (c.V + q.V) * dy;
    syV += sx * (c.V - q.V);
    sxS += (c.S + q.S) * dy;
    syS += sx * (c.S - q.S);
    if (c.line != q.line) ++nedges;
  }
  if (nedges == 0 || !(a2 != 0.0) || !std::isfinite(a2)) {
    g3arenarelease(f);
    return nullptr;
  }

  // Edges: all of them or none, so a full arena never leaves a face with
  // one side only in the edge table.
  G3Edge* edges = static_cast<G3Edge*>(g3arenaalloc(sizeof(G3Edge) * size_t(nedges)));
  if (!edges) {
    g3arenarelease(f);
    return nullptr;
  }
  int made = 0;
  for (int k = 0; k < count; ++k) {
    const Projected& c = p[k];
    const Projected& q = p[k == 0 ? count - 1 : k - 1];
    if (c.line == q.line) continue;
    const Projected& lo = c.Y < q.Y ? c : q;
    const Projected& hi = c.Y < q.Y ? q : c;
    G3Edge* e = &edges[made++];
    const double dY = hi.Y - lo.Y;
    e->face = f;
    e->dx = (hi.X - lo.X) / dY;
    e->dr = (hi.R - lo.R) / dY;
    const double step = 1.0 - (lo.Y - std::floor(lo.Y));
    e->x = lo.X + step * e->dx;
    e->r = lo.R + step * e->dr;
    int first = lo.line, end = hi.line;
    if (first < 0) {  // starts below the frame: move it to line 0
      e->x += -first * e->dx;
      e->r += -first * e->dr;
      first = 0;
    }
    if (end > lines) end = lines;
    e->endLine = static_cast<int16_t>(end);
    e->side = static_cast<int16_t>(c.Y > q.Y ? 1 : 0);
    e->next = nullptr;
    if (first < end) g3swinsertedge(first, e);
  }

  f->depthSumX = sxR;
  f->depthSumY = syR;
  f->area2 = a2;
  f->lineBound = ymax > lines ? lines : ymax;
  f->dRdX = -sxR / a2;
  f->depthKey = static_cast<float>(wsum * g3.reciprocals[count]);

  if (band > g3.highestbands) g3.highestbands = band < G3_MAX_BANDS ? band : G3_MAX_BANDS - 1;
  G3SwFace** bank = g3.swbuckets[g3swbank(band)];
  if (!tex) {
    f->next = bank[0];
    bank[0] = f;
    return f;
  }

  // Size class.
  const int top = TexTopClass(tex);
  int cls = top;
  double priority = std::fabs(area);
  if (tex->head[TEXHEAD_LODMODE] == 1) {
    cls = g3texlodclass(tex);
  } else if (tex->head[TEXHEAD_LODMODE] == 2) {
    cls = g3perfaceclass(sxG, syG, sxU, syU, sxV, syV, gn, un, vn, area);
    if (cls < top) cls = top;
  }
  if (!tex->levels[cls]) {
    if (g3.texcache) g3.texcache->Prefetch(tex, cls, priority);
    cls = TexNearestLevel(tex, cls);
  }
  G3SwFace** list = &bank[texid * 5 + cls];
  f->next = *list;
  *list = f;

  // Planes.
  int tw = 0, th = 0;
  g3gettexsize(cls, &tw, &th);
  const double dGdX = -sxG / a2;
  if (dGdX < 0.0) f->flags |= kG3FaceShiftX;
  const bool shifted = (f->flags & kG3FaceShiftX) != 0;
  const Projected& l = p[count - 1];
  f->zPlane = MakePlane(sxG, syG, a2, l.G, l.X, l.Y, shifted, 1.0);
  f->uPlane = MakePlane(sxU, syU, a2, l.U, l.X, l.Y, shifted, tw * 65535.0);
  f->vPlane = MakePlane(sxV, syV, a2, l.V, l.X, l.Y, shifted, th * 65535.0);
  f->fogPlane = MakePlane(sxS, syS, a2, l.S, l.X, l.Y, shifted, 1.0);

  // Constant shade word: the row of the shade table.
  if (tex->head[TEXHEAD_LIT]) {
    if (!lightsource && tex->head[TEXHEAD_FOG]) {
      double m = lightsum * g3.reciprocals[count] * 112.0;
      int row = std::isfinite(m) ? static_cast<int>(m) : 0;
      if (row < 0) row = 0;
      if (row > 112) row = 112;
      f->shadeOffset = row << 13;
    } else {
      f->shadeOffset = 113 << 13;
    }
  } else if (tex->head[TEXHEAD_FOG]) {
    f->shadeOffset = 111 << 13;
  } else {
    // Neither lit nor fogged: its texels are drawn as they are at every size
    // (the large classes would otherwise read the shade table's first row).
    f->flags |= kG3FaceUnshaded;
  }
  return f;
}

int g3swtextureid(const TexCacheEntry* t) {
  const int id = t->head[TEXHEAD_ID] | (t->head[TEXHEAD_ID + 1] << 8);
  if (id >= 1 && id < G3_TEXTURE_SLOTS) return id;
  if (g3.texture >= 1 && g3.texture < G3_TEXTURE_SLOTS && g3.textures[g3.texture] == t)
    return g3.texture;
  if (g3.textures[G3_SHADE_RAMP] == t) return G3_SHADE_RAMP;
  return g3.texture >= 1 && g3.texture < G3_TEXTURE_SLOTS ? g3.texture : G3_SHADE_RAMP;
}

uint32_t g3swtexflags(const TexCacheEntry* t) {
  if (!t) return 0;
  uint32_t f = 0;
  if (t->head[TEXHEAD_FOG]) f |= kG3TexFog;
  if (t->head[TEXHEAD_LIT]) f |= kG3TexShade;
  if (t->head[TEXHEAD_SHADED]) f |= kG3TexFogCopies;
  if (t->head[TEXHEAD_ALPHA]) f |= kG3TexColourKey;
  if (t->head[TEXHEAD_ALPHAONLY]) f |= kG3TexOpacity;
  if (t->head[TEXHEAD_BILINEAR]) f |= kG3TexBilinear;
  if (t->head[TEXHEAD_NOBILINEAR]) f |= kG3TexClamp;
  return f;
}

extern "C" {

uint8_t g3rgbtoindex(uint8_t red, uint8_t green, uint8_t blue) {
  return g3colourindex(red, green, blue);
}

}  // extern "C"
