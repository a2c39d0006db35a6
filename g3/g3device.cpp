// The device polygon and point paths: clipping against the view volume,
// cutting at the depth-band planes, projected face records linked into the
// per-band lists that g3drawframe hands to a hardware device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "port/heap/pool.h"

double g3clipdistance(const G3ClipVertex& v, ClipCode plane) {
  switch (plane) {
    case G3CLIP_XLO: return v.x;
    case G3CLIP_XHI: return v.w - v.x;
    case G3CLIP_YLO: return v.y;
    case G3CLIP_YHI: return v.w - v.y;
    case G3CLIP_ZLO: return v.z;
    default: return v.w - v.z;
  }
}

G3ClipVertex g3clipmix(const G3ClipVertex& o, const G3ClipVertex& i, double t) {
  G3ClipVertex r;
  r.x = o.x + t * (i.x - o.x);
  r.y = o.y + t * (i.y - o.y);
  r.z = o.z + t * (i.z - o.z);
  r.w = o.w + t * (i.w - o.w);
  r.fog = o.fog + t * (i.fog - o.fog);
  r.light = o.light + t * (i.light - o.light);
  r.s = static_cast<float>(o.s + t * (i.s - o.s));
  r.t = static_cast<float>(o.t + t * (i.t - o.t));
  r.code = 0;
  return r;
}

namespace {

// Working storage of one polygon: new vertices made by clipping and
// cutting, and two pointer lists used alternately by the stages.
constexpr int kNewVertices = 128;
constexpr int kListSize = 64;

struct ClipWork {
  G3ClipVertex made[kNewVertices];
  int nmade;
  G3ClipVertex* lists[2][kListSize];
};
ClipWork work;

G3ClipVertex* NewVertex() {
  if (work.nmade >= kNewVertices) return nullptr;
  return &work.made[work.nmade++];
}

// Planes in clipping order: near, x > 0, w - x, w - y, y > 0, w - z.
enum Plane { kNear, kXLo, kXHi, kYHi, kYLo, kZHi };
const ClipCode kPlaneBits[6] = {G3CLIP_ZLO, G3CLIP_XLO, G3CLIP_XHI,
                                G3CLIP_YHI, G3CLIP_YLO, G3CLIP_ZHI};

double Distance(const G3ClipVertex& v, int plane) { return g3clipdistance(v, kPlaneBits[plane]); }

void SetExact(G3ClipVertex& r, int plane) {
  switch (plane) {
    case kNear: r.z = 0.0; break;
    case kXLo: r.x = 0.0; break;
    case kYLo: r.y = 0.0; break;
    case kXHi: r.w = r.x; break;
    case kYHi: r.w = r.y; break;
    default: r.w = r.z; break;
  }
}

bool Overflow() {
  g3reportlimit(G3OVER_CLIP, "clipped polygon exceeds the clip storage");
  return false;
}

// One clipping stage; false when the storage would overflow.
bool ClipStage(int plane, G3ClipVertex* const* src, int n, G3ClipVertex** dst, int* nout) {
  int m = 0;
  const G3ClipVertex* p = src[n - 1];
  double dp = Distance(*p, plane);
  for (int k = 0; k < n; ++k) {
    G3ClipVertex* c = src[k];
    double dc = Distance(*c, plane);
    bool pin = dp > 0.0, cin = dc > 0.0;
    if (pin != cin) {
      const G3ClipVertex& o = pin ? *c : *p;
      const G3ClipVertex& in = pin ? *p : *c;
      double d0 = pin ? dc : dp, d1 = pin ? dp : dc;
      G3ClipVertex* r = NewVertex();
      if (!r || m >= kListSize) return Overflow();
      *r = g3clipmix(o, in, d0 / (d0 - d1));
      SetExact(*r, plane);
      dst[m++] = r;
    }
    if (cin) {
      if (m >= kListSize) return Overflow();
      dst[m++] = c;
    }
    p = c;
    dp = dc;
  }
  *nout = m;
  return true;
}

}  // namespace

// Clips, measures and cuts one polygon; each piece goes to `emit`.
void g3clipandcut(int32_t count, ClipCode orcode, G3ClipVertex** v, G3PieceFn emit) {
  if (count <= 0) return;
  if (count > kListSize) {
    Overflow();
    return;
  }
  work.nmade = 0;
  G3ClipVertex** src = v;
  int n = count;
  int which = 0;
  for (int plane = 0; plane < 6; ++plane) {
    if (!(orcode & kPlaneBits[plane])) continue;
    G3ClipVertex** dst = work.lists[which];
    int m = 0;
    if (!ClipStage(plane, src, n, dst, &m)) return;
    if (m == 0) return;
    src = dst;
    n = m;
    which ^= 1;
  }
  double area = g3polygonarea(n, src) * g3.sx * g3.sy;

  for (int b = 0; b < g3.validbands; ++b) {
    const double r = g3.bandratio[b];
    G3ClipVertex* nearl[kListSize];
    G3ClipVertex** farl = work.lists[which];
    int nn = 0, nf = 0;
    const G3ClipVertex* p = src[n - 1];
    double dp = r * p->w - p->z;
    for (int k = 0; k < n; ++k) {
      G3ClipVertex* c = src[k];
      double dc = r * c->w - c->z;
      bool pnear = dp > 0.0, cnear = dc > 0.0;
      if (pnear != cnear) {
        G3ClipVertex* x = NewVertex();
        if (!x || nn >= kListSize || nf >= kListSize) {
          Overflow();
          return;
        }
        *x = g3clipmix(*p, *c, dp / (dp - dc));
        nearl[nn++] = x;
        farl[nf++] = x;
      }
      if (cnear ? nn >= kListSize : nf >= kListSize) {
        Overflow();
        return;
      }
      if (cnear) nearl[nn++] = c;
      else farl[nf++] = c;
      p = c;
      dp = dc;
    }
    if (nn > 0) emit(b, nn, nearl, area, 1);
    if (nf == 0) return;
    src = farl;
    n = nf;
    which ^= 1;
  }
  emit(g3.validbands, n, src, area, 0);
}

namespace {

G3DeviceFace** BandTable(int band) {
  if (band < 0 || band >= G3_MAX_BANDS) return nullptr;
  if (!g3.bandtables[band]) {
    g3.bandtables[band] =
        static_cast<G3DeviceFace**>(HeapCalloc(nullptr, G3_BAND_TABLE_SIZE, sizeof(void*)));
    if (!g3.bandtables[band]) return nullptr;
  }
  if (band > g3.highestbands) g3.highestbands = band;
  return g3.bandtables[band];
}

bool InMemory(const TexCacheEntry* t, int c) { return t->levels[c] != nullptr; }


// Size class by the per-face rule, from the projected vertices.
int FaceClass(int count, G3ClipVertex* const* v, double* a2out) {
  double sxG = 0, syG = 0, sxU = 0, syU = 0, sxV = 0, syV = 0, a2 = 0;
  double gn = -1.0, un = 0, vn = 0;
  const G3ClipVertex* p = v[count - 1];
  double Gp = 1.0 / p->w, Xp = p->x * Gp * g3.sx, Yp = p->y * Gp * g3.sy;
  double Up = p->s * Gp, Vp = p->t * Gp;
  for (int k = 0; k < count; ++k) {
    const G3ClipVertex* c = v[k];
    double G = 1.0 / c->w, X = c->x * G * g3.sx, Y = c->y * G * g3.sy;
    double U = c->s * G, V = c->t * G;
    if (G > gn) {
      gn = G;
      un = U;
      vn = V;
    }
    a2 += (Y + Yp) * (X - Xp);
    sxG += (G + Gp) * (Y - Yp);
    syG += (X + Xp) * (G - Gp);
    sxU += (U + Up) * (Y - Yp);
    syU += (X + Xp) * (U - Up);
    sxV += (V + Vp) * (Y - Yp);
    syV += (X + Xp) * (V - Vp);
    Gp = G;
    Xp = X;
    Yp = Y;
    Up = U;
    Vp = V;
  }
  *a2out = a2;
  // The doubled area: a quarter of the software path's density.
  return g3perfaceclass(sxG, syG, sxU, syU, sxV, syV, gn, un, vn, a2);
}

void Prefetch(TexCacheEntry* t, int c, double priority) {
  if (g3.texcache) g3.texcache->Prefetch(t, c, priority);
}

// Builds one device face and links it into its band's lists. `forced` is a
// size class chosen by the caller, or -1 for the texture's own rule.
G3DeviceFace* QueueFace(int band, int count, G3ClipVertex* const* v, double area, bool zbuf,
                        int forced) {
  if (count <= 0) return nullptr;
  if (count > 255) count = 255;
  G3DeviceFace** table = BandTable(band);
  if (!table) return nullptr;
  G3DeviceFace* f = static_cast<G3DeviceFace*>(
      g3arenaalloc(sizeof(G3DeviceFace) + sizeof(G3DeviceVertex) * count));
  if (!f) return nullptr;
  f->intensity = 0;
  f->flags = 0;
  f->count = static_cast<uint8_t>(count);
  f->state = static_cast<uint8_t>(g3.stateindex);
  f->color[3] = 0;
  G3DeviceVertex* out = G3FaceVertices(f);
  double bnear = g3.bandnear[band], bfar = g3.bandfar[band];
  for (int k = 0; k < count; ++k) {
    const G3ClipVertex& c = *v[k];
    const double G = 1.0 / c.w;
    G3DeviceVertex& o = out[k];
    o.x = c.x * G * g3.sx;
    o.y = c.y * G * g3.sy;
    o.depth = zbuf ? c.z : -G;
    o.q = zbuf ? G : c.w;
    o.fog = c.fog;
    o.light = c.light;
    o.u = c.s;
    o.v = c.t;
    o.shade = g3.shadeindex;
    const double r = zbuf ? o.depth : o.q;
    if (r < bnear) bnear = r;
    if (r > bfar) bfar = r;
  }
  g3.bandnear[band] = bnear;
  g3.bandfar[band] = bfar;

  TexCacheEntry* tex = g3.boundtexture;
  int list = 0;
  if (!tex) {
    f->texture = nullptr;
    if (g3.texture > 0 && g3.texture < G3_TEXTURE_SLOTS) {
      std::memcpy(f->color, g3.colors[g3.texture], 3);
      list = 0;
    } else {
      std::memcpy(f->color, g3.color2d, 3);
      f->intensity = g3.intensity;
      list = g3.intensity ? G3_TRANSLUCENT_LIST : 0;
    }
  } else {
    int top = TexTopClass(tex);
    int c = top;
    double priority = std::fabs(area);
    if (forced >= 0) {
      c = forced;
    } else if (tex->head[TEXHEAD_LODMODE] == 1) {
      c = g3texlodclass(tex);
    } else if (tex->head[TEXHEAD_LODMODE] == 2) {
      double a2 = 0.0;
      c = FaceClass(count, v, &a2);
      if (c < top) c = top;
      priority = std::fabs(a2);
    }
    if (!InMemory(tex, c)) {
      Prefetch(tex, c, priority);
      c = TexNearestLevel(tex, c);
    }
    if (g3.bilinear && tex->head[TEXHEAD_BILINEAR]) f->flags |= G3FACE_BILINEAR;
    f->flags |= static_cast<uint8_t>(c << G3FACE_CLASS_SHIFT);
    std::memcpy(f->color, g3.color2d, 3);
    f->intensity = g3.intensity;
    if (tex->head[TEXHEAD_ALPHA] || tex->head[TEXHEAD_ALPHAONLY]) {
      f->texture = tex;
      list = G3_TRANSLUCENT_LIST;
    } else {
      f->texture = nullptr;
      list = g3.texture > 0 && g3.texture < G3_TEXTURE_SLOTS ? g3.texture : 0;
    }
  }
  f->next = table[list];
  table[list] = f;
  return f;
}

void EmitZ(int band, int count, G3ClipVertex** v, double area, int) {
  QueueFace(band, count, v, area, true, -1);
}
void EmitNoZ(int band, int count, G3ClipVertex** v, double area, int) {
  QueueFace(band, count, v, area, false, -1);
}

}  // namespace

int g3perfaceclass(double sxG, double syG, double sxU, double syU, double sxV, double syV,
                   double gn, double un, double vn, double area) {
  const double den = gn * gn * gn * gn * area * area;
  if (!(den > 0.0) || !std::isfinite(den)) return 4;
  const double au = sxG * un - sxU * gn, bu = syG * un - syU * gn;
  const double av = sxG * vn - sxV * gn, bv = syG * vn - syV * gn;
  const double du = (au * au + bu * bu) / den;
  const double dv = (av * av + bv * bv) / den;
  const double d = du < dv ? du : dv;
  const double s = g3.lodscale;
  if (d >= s * std::ldexp(1.0, -10)) return 4;
  if (d >= s * std::ldexp(1.0, -12)) return 3;
  if (d >= s * std::ldexp(1.0, -14)) return 2;
  if (d >= s * std::ldexp(1.0, -16)) return 1;
  return 0;
}

int g3texlodclass(TexCacheEntry* tex) {
  if (tex->lodepoch == g3.lodepoch) return tex->lodclass > 4 ? 4 : tex->lodclass;
  int c = TexTopClass(tex);
  double m = static_cast<double>(TexMeasure(tex)) * g3.lodscale * g3.lodscale;
  while (c < 4 && m < g3.lodthreshold) {
    m *= 4.0;
    ++c;
  }
  tex->lodclass = static_cast<uint8_t>(c);
  tex->lodepoch = g3.lodepoch;
  return c;
}

extern "C" {

double g3polygonarea(int32_t count, G3ClipVertex* const* v) {
  if (count <= 0) return 0.0;
  double sum = 0.0;
  const G3ClipVertex* p = v[count - 1];
  for (int k = 0; k < count; ++k) {
    const G3ClipVertex* c = v[k];
    sum += (p->y / p->w + c->y / c->w) * (c->x / c->w - p->x / p->w);
    p = c;
  }
  return std::fabs(0.5 * sum);
}

void g3clippolygonz(int32_t count, ClipCode orcode, G3ClipVertex** v, int32_t) {
  if (g3.flag11) return;
  g3clipandcut(count, orcode, v, EmitZ);
}

void g3clippolygonnoz(int32_t count, ClipCode orcode, G3ClipVertex** v, int32_t) {
  if (g3.flag11) return;
  g3clipandcut(count, orcode, v, EmitNoZ);
}

void g3clippoints(int32_t count, G3ClipVertex** v) {
  G3ClipVertex* kept[G3_MAX_PRIMITIVE];
  int n = 0;
  for (int k = 0; k < count; ++k) {
    if (v[k]->code != 0) continue;
    if (n >= G3_MAX_PRIMITIVE) {
      g3reportlimit(G3OVER_PRIMITIVE, "point set of more than 32 visible points cut");
      break;
    }
    kept[n++] = v[k];
  }
  if (n == 0) return;
  const G3Device* dev = g3.context ? g3.context->device : nullptr;
  G3DeviceFace* f;
  if (dev && dev->zbuffer) {
    int forced = -1;
    TexCacheEntry* tex = g3.boundtexture;
    if (tex) {
      int c = tex->head[TEXHEAD_LODMODE] == 1
                  ? g3texlodclass(tex)
                  : TexTopClass(tex);
      if (InMemory(tex, c)) {
        if (g3.texcache) g3.texcache->Poll();
      } else {
        Prefetch(tex, c, 1.0);
        c = TexNearestLevel(tex, c);
      }
      forced = c;
    }
    f = QueueFace(0, n, kept, 1.0, true, forced);
  } else {
    f = QueueFace(0, n, kept, 1.0, false, -1);
  }
  if (f) f->flags |= G3FACE_POINTS;
}

G3DeviceFace* g3sortalphafaces(G3DeviceFace* head) {
  if (!head || !g3.translucent) return head;
  int n = 0;
  for (G3DeviceFace* f = head; f; f = f->next) {
    if (n >= g3.translucentlimit) {
      g3reportlimit(G3OVER_TRANSLUCENT, "more translucent faces than the limit");
      break;
    }
    double sum = 0.0;
    const G3DeviceVertex* vv = G3FaceVertices(f);
    for (int k = 0; k < f->count; ++k) sum += vv[k].q;
    float key = static_cast<float>(sum * g3.reciprocals[f->count]);
    if (std::isnan(key)) key = -3.0e38f;  // keeps the ordering strict
    g3.translucent[n].face = f;
    g3.translucent[n].key = key;
    ++n;
  }
  std::sort(g3.translucent, g3.translucent + n,
            [](const G3AlphaEntry& a, const G3AlphaEntry& b) { return a.key - b.key > 0.0f; });
  for (int k = 0; k < n; ++k)
    g3.translucent[k].face->next = k + 1 < n ? g3.translucent[k + 1].face : nullptr;
  return g3.translucent[0].face;
}

}  // extern "C"
