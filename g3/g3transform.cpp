// Vertex transform with clip codes, lighting and fog; light records and
// their slots; fog and clear colour.
#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "g3/g3.h"
#include "g3/swtables.h"
#include "port/heap/pool.h"

void g3updatecombined(G3Context* c) {
  const double (*m)[4] = c->stack[c->stackdepth];
  const double (*p)[4] = c->projection;
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = m[i][0] * p[0][j] + m[i][1] * p[1][j] + m[i][2] * p[2][j] + m[i][3] * p[3][j];
  if (c->screentransformon) {
    const double (*s)[4] = c->screentransform;
    double q[4][4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        q[i][j] = r[i][0] * s[0][j] + r[i][1] * s[1][j] + r[i][2] * s[2][j] + r[i][3] * s[3][j];
    std::memcpy(r, q, sizeof r);
  }
  std::memcpy(c->combined, r, sizeof r);
}

namespace {

bool ValidLight(int32_t id) { return id > 0 && id < 64; }

// The first slot whose position holds the light, or -1.
int SlotOf(int32_t id) {
  for (int s = 0; s < 8; ++s) {
    int pos = g3.lightorder[s];
    if (pos >= 0 && pos < 8 && g3.lightids[pos] == id && g3.active[pos]) return s;
  }
  return -1;
}

void EmptySlot(int slot) {
  g3queuestate(G3OP_LIGHTID, 0);
  g3queuestate(G3OP_LIGHTSLOT, static_cast<uint16_t>(slot));
  g3flushbatch();
}

}  // namespace

extern "C" {

void g3transformdirection(const double* in, const double m[4][4], double* out) {
  double x = in[0], y = in[1], z = in[2];
  out[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
  out[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
  out[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
}

const uint8_t* g3transformvertices(G3Data* st, int32_t count, const G3Vertex* in,
                                   G3ClipVertex* out, int32_t c1count, const uint8_t* c1in,
                                   uint8_t* c1out) {
  G3Context* ctx = st->context;
  if (!ctx || count <= 0) return c1in;
  if (!st->matrixvalid) {
    g3updatecombined(ctx);
    st->matrixvalid = 1;
  }
  const double (*K)[4] = ctx->combined;
  const double (*M)[4] = ctx->stack[ctx->stackdepth];
  const double k00 = K[0][0], k01 = K[0][1], k02 = K[0][2], k03 = K[0][3];
  const double k10 = K[1][0], k11 = K[1][1], k12 = K[1][2], k13 = K[1][3];
  const double k20 = K[2][0], k21 = K[2][1], k22 = K[2][2], k23 = K[2][3];
  const double k30 = K[3][0], k31 = K[3][1], k32 = K[3][2], k33 = K[3][3];

  // Shading mode, chosen once for the batch by the bound texture record.
  const TexCacheEntry* tex = st->boundtexture;
  const bool fog = tex && tex->head[TEXHEAD_FOG];
  const bool lit = tex && tex->head[TEXHEAD_LIT] && st->active[0];
  const double fm2 = M[0][2], fm12 = M[1][2], fm22 = M[2][2];
  const double fogadd = M[3][2] + st->fognear + (st->fogfar - st->fognear);
  const double fogscale = st->fogrecip;

  for (int i = 0; i < count; ++i) {
    const G3Vertex& v = in[i];
    G3ClipVertex& o = out[i];
    const double x = v.x, y = v.y, z = v.z;
    o.x = x * k00 + y * k10 + z * k20 + k30;
    o.y = x * k01 + y * k11 + z * k21 + k31;
    o.z = x * k02 + y * k12 + z * k22 + k32;
    o.w = x * k03 + y * k13 + z * k23 + k33;
    if (tex) {
      double lightvalue = 0.0;
      if (lit) {
        const double nx = v.nx, ny = v.ny, nz = v.nz;
        const double ex = nx * M[0][0] + ny * M[1][0] + nz * M[2][0];
        const double ey = nx * M[0][1] + ny * M[1][1] + nz * M[2][1];
        const double ez = nx * M[0][2] + ny * M[1][2] + nz * M[2][2];
        const G3Light* L = st->active[0];
        double d = ex * L->eyedir[0] + ey * L->eyedir[1] + ez * L->eyedir[2];
        lightvalue = d >= 0.0 ? L->ambient + d : L->ambient;
        for (int l = 1; l < 8 && st->active[l]; ++l) {
          L = st->active[l];
          d = ex * L->eyedir[0] + ey * L->eyedir[1] + ez * L->eyedir[2];
          lightvalue += d >= 0.0 ? L->ambient + d : L->ambient;
          if (lightvalue > 1.0) lightvalue = 1.0;
        }
      }
      if (fog) {
        o.fog = (x * fm2 + y * fm12 + z * fm22 + fogadd) * fogscale;
        o.light = lit ? lightvalue : v.nx;
      } else if (lit) {
        // Both slots carry the light: the software path shades near bands
        // from the intensity slot and the farthest band from the other, and
        // neither may keep what an earlier batch left there.
        o.fog = lightvalue;
        o.light = lightvalue;
      } else {
        o.fog = 0.0;
        o.light = v.nx;
      }
    }
    if (c1count == 0) {
      o.s = v.s;
      o.t = v.t;
    }
    ClipCode code = 0;
    if (o.x < 0.0) code |= G3CLIP_XLO;
    if (o.x > o.w) code |= G3CLIP_XHI;
    if (o.y < 0.0) code |= G3CLIP_YLO;
    if (o.y > o.w) code |= G3CLIP_YHI;
    if (o.z < 0.0) code |= G3CLIP_ZLO;
    if (o.z > o.w) code |= G3CLIP_ZHI;
    o.code = code;
  }

  if (ctx->texturetransformoff) return c1in;
  const double (*T)[4] = ctx->texturetransform;
  if (c1count == 0) {
    for (int i = 0; i < count; ++i) {
      const double s = out[i].s, t = out[i].t;
      out[i].s = static_cast<float>(s * T[0][0] + t * T[1][0] + T[3][0]);
      out[i].t = static_cast<float>(s * T[0][1] + t * T[1][1] + T[3][1]);
    }
    return c1in;
  }
  for (int i = 0; i < c1count; ++i) {
    float w[3];
    std::memcpy(w, c1in + 12 * i, 12);
    const double s = w[1], t = w[2];
    w[1] = static_cast<float>(s * T[0][0] + t * T[1][0] + T[3][0]);
    w[2] = static_cast<float>(s * T[0][1] + t * T[1][1] + T[3][1]);
    std::memcpy(c1out + 12 * i, w, 12);
  }
  return c1out;
}

void g3bindlightslot(int32_t id, int32_t slot) {
  if (slot < 0 || slot > 7) return;
  int pos = g3.lightorder[slot];
  if (g3.active[pos]) {
    for (int p = pos; p < 7; ++p) {
      g3.lightids[p] = g3.lightids[p + 1];
      g3.active[p] = g3.active[p + 1];
    }
    for (int s = 0; s < 8; ++s)
      if (g3.lightorder[s] > pos) --g3.lightorder[s];
    g3.lightids[7] = 0;
    g3.active[7] = nullptr;
    g3.lightorder[slot] = 7;
    pos = 7;
  }
  int e = 0;
  while (e < 8 && g3.active[e]) ++e;
  if (e == 8) return;
  for (int s = 0; s < 8; ++s)
    if (s != slot && g3.lightorder[s] == e) {
      g3.lightorder[s] = g3.lightorder[slot];
      break;
    }
  g3.lightorder[slot] = e;
  G3Light* rec = ValidLight(id) ? g3.lights[id] : nullptr;
  g3.lightids[e] = rec ? id : 0;
  g3.active[e] = rec;
  g3.active[8] = nullptr;
  if (rec && g3.context)
    g3transformdirection(rec->dir, g3.context->stack[g3.context->stackdepth], rec->eyedir);
}

void g3lightdef(int32_t id, double ambient, double intensity, const double* dir) {
  g3flushbatch();
  if (!ValidLight(id) || !dir) {
    debug_message("g3lightdef: light %d refused", id);
    return;
  }
  int slot = SlotOf(id);
  if (slot >= 0) EmptySlot(slot);
  G3Light* L = g3.lights[id];
  if (!L) L = g3.lights[id] = static_cast<G3Light*>(HeapCalloc(nullptr, 1, sizeof(G3Light)));
  if (!L) return;
  L->ambient = ambient;
  L->intensity = intensity;
  for (int k = 0; k < 3; ++k) L->eyedir[k] = L->dir[k] = dir[k] * intensity;
}

void g3lightbind(int32_t id, int32_t slot) {
  if (slot < 0 || slot > 7) return;
  g3queuestate(G3OP_LIGHTID, static_cast<uint16_t>(ValidLight(id) ? id : 0));
  g3queuestate(G3OP_LIGHTSLOT, static_cast<uint16_t>(slot));
}

void g3lightunbind(int32_t id) {
  if (!ValidLight(id)) return;
  int slot = SlotOf(id);
  if (slot >= 0) EmptySlot(slot);
  else g3flushbatch();  // queued commands must not see the record go
  HeapFree(g3.lights[id]);
  g3.lights[id] = nullptr;
}

int32_t g3getlightbinding(int32_t slot) {
  g3flushbatch();
  if (slot < 0 || slot > 7) return 0;
  int pos = g3.lightorder[slot];
  return g3.active[pos] ? g3.lightids[pos] : 0;
}

void g3fog(double fognear, double fogfar, int32_t mode, uint8_t red, uint8_t green,
           uint8_t blue) {
  g3flushbatch();
  // The software colour maps depend on the fog colour and the fog mode: they
  // are rebuilt after both are stored, when either changed.
  const bool changed = g3.fogcolor[0] != red || g3.fogcolor[1] != green ||
                       g3.fogcolor[2] != blue || g3.fogmode != mode;
  g3.fogcolor[0] = red;
  g3.fogcolor[1] = green;
  g3.fogcolor[2] = blue;
  g3.fognear = fognear;
  g3.fogfar = fogfar;
  g3.fogrange = fogfar - fognear;
  g3.fogrecip = g3.fogrange != 0.0 ? 1.0 / g3.fogrange : 0.0;
  g3.fogmode = mode;
  if (changed && g3.inversecolormap) g3buildremaptables();
  g3updatestate();
}

void g3getfogrange(double* fognear, double* fogfar) {
  if (fognear) *fognear = g3.fognear;
  if (fogfar) *fogfar = g3.fogfar;
}

int32_t g3getfogmode(void) { return g3.fogmode; }

void g3getfogcolor(uint8_t* rgb) {
  if (rgb) std::memcpy(rgb, g3.fogcolor, 3);
}

void g3setclearcolor(uint8_t red, uint8_t green, uint8_t blue) {
  if (g3.clearcolor[0] == red && g3.clearcolor[1] == green && g3.clearcolor[2] == blue) return;
  g3.clearcolor[0] = red;
  g3.clearcolor[1] = green;
  g3.clearcolor[2] = blue;
  if (g3.inversecolormap) g3buildremaptables();
  g3updatestate();
}

int32_t g3computefogbands(int32_t count, double* distances) {
  if (!g3.context || count <= 0 || !distances) return 0;
  const double K = std::log(0.01) / (g3.fogfar - g3.fognear);
  for (int i = 0; i < count; ++i) {
    double t = static_cast<double>(count - i) / count;
    double g = 0.0;
    if (g3.fogmode == G3FOG_LINEAR) g = t;
    else if (g3.fogmode == G3FOG_EXP) g = (1.0 - std::pow(0.9, t)) / (1.0 - 0.9);
    distances[i] = g3.fognear + std::log(g) / K;
  }
  return count;
}

}  // extern "C"
