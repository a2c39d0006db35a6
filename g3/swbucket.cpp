// Face records and the face buckets of the software device.
//
// A polygon piece in clip space becomes one G3SwFace (depth and texture
// planes in pixel coordinates) and one G3Edge per side that crosses a scan
// line. Pixel coordinates: X = x/w * sx + 0.5, Y = y/w * sy + 0.5; the scan
// line of a point is Y truncated, and Y = 1 is the centre of scan line 0.
#include <cmath>
#include <cstring>

#include "g3/swpath_internal.h"
#include "g3/swtables.h"

namespace {

constexpr int kMaxVertices = 64;

struct Projected {
  double X, Y, G, R, U, V, S;
  int line;
};

// The sums over a piece's edges from which its planes come.
struct EdgeSums {
  double a2 = 0, sxR = 0, syR = 0, sxG = 0, syG = 0, sxU = 0, syU = 0, sxV = 0, syV = 0;
  double sxS = 0, syS = 0, wsum = 0, lightsum = 0;
  double gn = -1.0, un = 0.0, vn = 0.0;  // the nearest vertex's G, U and V
  int ymin = 1 << 30, ymax = -(1 << 30);
  int nedges = 0;  // sides that cross a scan line
};

// Plane of f from its sums, anchored at the pixel reference point of the
// last vertex (one column further left when the face is read shifted).
G3Plane MakePlane(double sx, double sy, double a2, double fl, double Xl, double Yl,
                  bool shifted, double scale) {
  const double dx = -sx / a2 * scale, dy = -sy / a2 * scale;
  const double base = fl * scale - (dx * (shifted ? Xl : Xl - 1.0) + dy * (Yl - 1.0));
  return G3Plane{static_cast<float>(base), static_cast<float>(dx), static_cast<float>(dy)};
}

// Texture and colour: the face's colour without a texture, or its texture
// record (the shade ramp for an intensity without one) and what its head
// asks for. The texture record, or null; its bucket id through *texid.
TexCacheEntry* FaceTexture(G3SwFace* f, TexCacheEntry* tex, int* texid) {
  *texid = 0;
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
    *texid = g3swtextureid(tex);
    f->texture = tex;
    if (tex->head[TEXHEAD_BILINEAR] & 1) f->flags |= kG3FaceBilinear;
    if (tex->head[TEXHEAD_SHADED] & 1) f->flags |= kG3FaceFogCopies;
    f->translucent = (tex->head[TEXHEAD_ALPHA] || tex->head[TEXHEAD_ALPHAONLY]) ? 1 : 0;
    if (tex->head[TEXHEAD_ALPHAONLY]) {
      f->transColour = g3rgbtoindex(g3.color2d[0], g3.color2d[1], g3.color2d[2]);
      g3getblendmap(f->transColour);  // made on demand for the tint
    }
  }
  return tex;
}

// Projects the vertices and accumulates the sums over the edges; false for
// a piece that cannot be drawn (a vertex off any sane range, no side across
// a scan line, no area).
bool ProjectPiece(int count, G3ClipVertex* const* v, int lightsource, Projected* p, EdgeSums* s) {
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
        !std::isfinite(q.S) || std::fabs(q.Y) > 1e6 || std::fabs(q.X) > 1e6)
      return false;
    q.line = static_cast<int>(q.Y);
    if (q.line < s->ymin) s->ymin = q.line;
    if (q.line > s->ymax) s->ymax = q.line;
    s->wsum += c.w;
    s->lightsum += c.light;
    if (G > s->gn) {
      s->gn = G;
      s->un = q.U;
      s->vn = q.V;
    }
  }
  for (int k = 0; k < count; ++k) {
    const Projected& c = p[k];
    const Projected& q = p[k == 0 ? count - 1 : k - 1];
    s->a2 += (c.Y + q.Y) * (c.X - q.X);
    const double dy = c.Y - q.Y, sx = c.X + q.X;
    s->sxR += (c.R + q.R) * dy;
    s->syR += sx * (c.R - q.R);
    s->sxG += (c.G + q.G) * dy;
    s->syG += sx * (c.G - q.G);
    s->sxU += (c.U + q.U) * dy;
    s->syU += sx * (c.U - q.U);
    s->sxV += (c.V + q.V) * dy;
    s->syV += sx * (c.V - q.V);
    s->sxS += (c.S + q.S) * dy;
    s->syS += sx * (c.S - q.S);
    if (c.line != q.line) ++s->nedges;
  }
  return s->nedges != 0 && s->a2 != 0.0 && std::isfinite(s->a2);
}

// Edges: all of them or none, so a full arena never leaves a face with one
// side only in the edge table. False when the arena has no room.
bool MakeEdges(G3SwFace* f, const Projected* p, int count, int nedges, int lines) {
  G3Edge* edges = static_cast<G3Edge*>(g3arenaalloc(sizeof(G3Edge) * size_t(nedges)));
  if (!edges) return false;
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
  return true;
}

// Size class: the texture's own, its level-of-detail class or the class
// this face's texel density asks for, then the nearest level that is
// resident (a missing one is prefetched).
int SizeClass(TexCacheEntry* tex, const EdgeSums& s, double area) {
  const int top = TexTopClass(tex);
  int cls = top;
  double priority = std::fabs(area);
  if (tex->head[TEXHEAD_LODMODE] == 1) {
    cls = g3texlodclass(tex);
  } else if (tex->head[TEXHEAD_LODMODE] == 2) {
    cls = g3perfaceclass(s.sxG, s.syG, s.sxU, s.syU, s.sxV, s.syV, s.gn, s.un, s.vn, area);
    if (cls < top) cls = top;
  }
  if (!tex->levels[cls]) {
    if (g3.texcache) g3.texcache->Prefetch(tex, cls, priority);
    cls = TexNearestLevel(tex, cls);
  }
  return cls;
}

// Planes: depth (1/w), texture u and v at the class's size, and shade.
void SetPlanes(G3SwFace* f, const Projected* p, int count, const EdgeSums& s, int cls) {
  int tw = 0, th = 0;
  g3gettexsize(cls, &tw, &th);
  const double dGdX = -s.sxG / s.a2;
  if (dGdX < 0.0) f->flags |= kG3FaceShiftX;
  const bool shifted = (f->flags & kG3FaceShiftX) != 0;
  const Projected& l = p[count - 1];
  f->zPlane = MakePlane(s.sxG, s.syG, s.a2, l.G, l.X, l.Y, shifted, 1.0);
  f->uPlane = MakePlane(s.sxU, s.syU, s.a2, l.U, l.X, l.Y, shifted, tw * 65535.0);
  f->vPlane = MakePlane(s.sxV, s.syV, s.a2, l.V, l.X, l.Y, shifted, th * 65535.0);
  f->fogPlane = MakePlane(s.sxS, s.syS, s.a2, l.S, l.X, l.Y, shifted, 1.0);
}

// Constant shade word: the row of the shade table.
void SetShadeWord(G3SwFace* f, const TexCacheEntry* tex, int lightsource, double lightsum, int count) {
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
}

}  // namespace

G3SwFace* g3bucketfaces(int band, int count, G3ClipVertex* const* v, int /*side*/,
                        TexCacheEntry* tex, double area, int lightsource) {
  if (count < 3 || count > kMaxVertices || !v) return nullptr;
  const int lines = g3swtablelines();
  if (lines <= 0) return nullptr;

  // Room for the face and as many edges as it has sides, first.
  if (!g3swarenaroom(sizeof(G3SwFace) + sizeof(G3Edge) * size_t(count))) return nullptr;
  G3SwFace* f = static_cast<G3SwFace*>(g3arenaalloc(sizeof(G3SwFace)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);

  int texid = 0;
  tex = FaceTexture(f, tex, &texid);

  Projected p[kMaxVertices];
  EdgeSums s;
  if (!ProjectPiece(count, v, lightsource, p, &s) || !MakeEdges(f, p, count, s.nedges, lines)) {
    g3arenarelease(f);
    return nullptr;
  }

  f->depthSumX = s.sxR;
  f->depthSumY = s.syR;
  f->area2 = s.a2;
  f->lineBound = s.ymax > lines ? lines : s.ymax;
  f->dRdX = -s.sxR / s.a2;
  f->depthKey = static_cast<float>(s.wsum * g3.reciprocals[count]);

  if (band > g3.highestbands) g3.highestbands = band < G3_MAX_BANDS ? band : G3_MAX_BANDS - 1;
  G3SwFace** bank = g3.swbuckets[g3swbank(band)];
  if (!tex) {
    f->next = bank[0];
    bank[0] = f;
    return f;
  }

  const int cls = SizeClass(tex, s, area);
  G3SwFace** list = &bank[texid * 5 + cls];
  f->next = *list;
  *list = f;
  SetPlanes(f, p, count, s, cls);
  SetShadeWord(f, tex, lightsource, s.lightsum, count);
  return f;
}
