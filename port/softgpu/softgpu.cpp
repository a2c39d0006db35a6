#include "port/softgpu/softgpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace softgpu {

namespace {

// The calls inside the library use these, which the compiler may inline
// (the exported functions of a shared library it may not).
inline Rgba UnpackPixel(uint16_t t, Format f) {
  switch (f) {
    case Format::kARGB1555:
      return {float((t >> 10) & 31) * 255 / 31, float((t >> 5) & 31) * 255 / 31, float(t & 31) * 255 / 31,
              (t & 0x8000) ? 255.0f : 0.0f};
    case Format::kRGB555:
      return {float((t >> 10) & 31) * 255 / 31, float((t >> 5) & 31) * 255 / 31, float(t & 31) * 255 / 31, 255.0f};
    case Format::kARGB4444:
      return {float((t >> 8) & 15) * 17, float((t >> 4) & 15) * 17, float(t & 15) * 17, float(t >> 12) * 17};
    case Format::kAI88:
      return {float(t & 255), float(t & 255), float(t & 255), float(t >> 8)};
    default:
      return {float(t >> 11) * 255 / 31, float((t >> 5) & 63) * 255 / 63, float(t & 31) * 255 / 31, 255.0f};
  }
}

unsigned Quantise(float v, int bits) {
  return unsigned(std::lround(std::clamp(v, 0.0f, 255.0f) * float((1 << bits) - 1) / 255));
}

bool HasAlpha(Format f) { return f == Format::kARGB1555 || f == Format::kARGB4444 || f == Format::kAI88; }

inline uint16_t PackPixel(const Rgba& c, Format f) {
  switch (f) {
    case Format::kRGB555:
      return uint16_t(Quantise(c.r, 5) << 10 | Quantise(c.g, 5) << 5 | Quantise(c.b, 5));
    case Format::kARGB1555:
      return uint16_t((c.a >= 127.5f ? 0x8000u : 0u) | Quantise(c.r, 5) << 10 | Quantise(c.g, 5) << 5 |
                      Quantise(c.b, 5));
    case Format::kARGB4444:
      return uint16_t(Quantise(c.a, 4) << 12 | Quantise(c.r, 4) << 8 | Quantise(c.g, 4) << 4 | Quantise(c.b, 4));
    case Format::kAI88:
      return uint16_t(Quantise(c.a, 8) << 8 | Quantise((c.r + c.g + c.b) / 3, 8));
    default:
      return uint16_t(Quantise(c.r, 5) << 11 | Quantise(c.g, 6) << 5 | Quantise(c.b, 5));
  }
}

inline Rgba SampleTexture(const Texture& u, float x, float y) {
  if (!u.texels || u.width <= 0 || u.height <= 0) return {255, 255, 255, 255};
  const int w = u.width, h = u.height;
  const bool masks = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;  // sizes of powers of two wrap by a mask
  auto texel = [&](int tx, int ty) {
    if (u.clamp) {
      tx = std::clamp(tx, 0, w - 1);
      ty = std::clamp(ty, 0, h - 1);
    } else if (masks) {
      tx &= w - 1;
      ty &= h - 1;
    } else {
      tx = ((tx % w) + w) % w;
      ty = ((ty % h) + h) % h;
    }
    return UnpackPixel(u.texels[size_t(ty) * size_t(u.stride > 0 ? u.stride : w) + size_t(tx)], u.format);
  };
  if (!std::isfinite(x) || !std::isfinite(y)) return texel(0, 0);
  // Far outside the level a wrapped position is the same as a near one.
  x = std::clamp(x, -1e6f, 1e6f);
  y = std::clamp(y, -1e6f, 1e6f);
  if (!u.bilinear) return texel(int(std::floor(x)), int(std::floor(y)));
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float ax = fx - float(x0), ay = fy - float(y0);
  const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  auto mix = [&](float p, float q, float r, float s) {
    return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

inline uint16_t Depth(DepthMode mode, const Fragment& f) {
  if (mode == DepthMode::kZ) {
    const float z = std::isfinite(f.z) ? std::clamp(f.z, 0.0f, 1.0f) : 1.0f;
    return uint16_t(std::lround(z * 65535.0f));
  }
  const float w = f.oow > 0 ? 1.0f / f.oow : 65535.0f;
  return uint16_t(std::clamp(w, 0.0f, 65535.0f));
}

bool Passes(Compare c, int d, int stored) {
  switch (c) {
    case Compare::kNever: return false;
    case Compare::kLess: return d < stored;
    case Compare::kEqual: return d == stored;
    case Compare::kLessEqual: return d <= stored;
    case Compare::kGreater: return d > stored;
    case Compare::kNotEqual: return d != stored;
    case Compare::kGreaterEqual: return d >= stored;
    default: return true;
  }
}

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

Rgba Colour(const State& s, const Fragment& f) {
  const Rgba diffuse{f.r, f.g, f.b, f.a};
  if (s.blend == TextureBlend::kShader) return s.shader ? s.shader(f, s.shaderContext) : diffuse;
  if (s.blend == TextureBlend::kNone || !s.texture) return diffuse;
  const Rgba t = SampleTexture(*s.texture, f.st[0][0], f.st[0][1]);
  switch (s.blend) {
    case TextureBlend::kDecal:
      return t;
    case TextureBlend::kModulateAlpha:
      return {t.r * f.r / 255, t.g * f.g / 255, t.b * f.b / 255, t.a * f.a / 255};
    default:
      return {t.r * f.r / 255, t.g * f.g / 255, t.b * f.b / 255, HasAlpha(s.texture->format) ? t.a : f.a};
  }
}

void Plot(const Target& t, const State& s, int x, int y, const Fragment& f) {
  if (!t.colour || x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  const int row = t.bottomUp ? t.height - 1 - y : y;
  if (s.depthMode != DepthMode::kOff && t.depth) {
    uint8_t* dp = t.depth + ptrdiff_t(row) * t.depthPitch + ptrdiff_t(x) * 2;
    const int d = std::clamp(int(Depth(s.depthMode, f)) + s.depthBias, 0, 0xFFFF);
    if (!Passes(s.depthCompare, d, Load16(dp))) return;
    if (s.depthWrite) Store16(dp, uint16_t(d));
  }
  if (!s.colourWrite) return;
  Rgba c = Colour(s, f);
  if (s.alphaTest && !(c.a > s.alphaReference)) return;
  if (s.fog) {
    const float fog = std::clamp(f.fog, 0.0f, 1.0f);
    c.r += (float((s.fogColour >> 16) & 255) - c.r) * fog;
    c.g += (float((s.fogColour >> 8) & 255) - c.g) * fog;
    c.b += (float(s.fogColour & 255) - c.b) * fog;
  }
  uint8_t* cp = t.colour + ptrdiff_t(row) * t.colourPitch + ptrdiff_t(x) * 2;
  if (s.alphaBlend) {
    const Rgba dst = UnpackPixel(Load16(cp), t.format);
    const float a = std::clamp(c.a, 0.0f, 255.0f);
    const float sa = a / 255, da = 1 - sa;
    c.r = c.r * sa + dst.r * da;
    c.g = c.g * sa + dst.g * da;
    c.b = c.b * sa + dst.b * da;
  }
  Store16(cp, PackPixel(c, t.format));
}

Fragment FromVertex(const Vertex& v) {
  Fragment f{v.r, v.g, v.b, v.a, v.oow, v.z, v.fog, {}};
  for (int u = 0; u < 2; ++u) {
    const float q = v.st[u][2];
    f.st[u][0] = q != 0 ? v.st[u][0] / q : 0;
    f.st[u][1] = q != 0 ? v.st[u][1] / q : 0;
  }
  return f;
}

}  // namespace

Rgba Unpack(uint16_t pixel, Format format) { return UnpackPixel(pixel, format); }
uint16_t Pack(const Rgba& colour, Format format) { return PackPixel(colour, format); }
Rgba Sample(const Texture& texture, float x, float y) { return SampleTexture(texture, x, y); }
uint16_t DepthValue(DepthMode mode, const Fragment& f) { return Depth(mode, f); }

void Triangle(const Target& t, const State& s, const Vertex& a, const Vertex& b, const Vertex& c) {
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0 || !std::isfinite(area)) return;
  const float lowX = std::min({ax, bx, cx}), highX = std::max({ax, bx, cx});
  const float lowY = std::min({ay, by, cy}), highY = std::max({ay, by, cy});
  if (highX < 0 || highY < 0 || lowX > float(t.width) || lowY > float(t.height)) return;
  const int x0 = std::max(0, int(std::floor(std::max(lowX, -1.0f))));
  const int x1 = std::min(t.width - 1, int(std::ceil(std::min(highX, float(t.width) + 1))));
  const int y0 = std::max(0, int(std::floor(std::max(lowY, -1.0f))));
  const int y1 = std::min(t.height - 1, int(std::ceil(std::min(highY, float(t.height) + 1))));
  const Vertex* v[3] = {&a, &b, &c};
  // Which edges own the pixel centres on them: those running one way
  // round the triangle (edge i lies opposite vertex i).
  bool owns[3] = {true, true, true};
  if (s.fillRule) {
    const float sign = area > 0 ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i) {
      const Vertex& p = *v[(i + 1) % 3];
      const Vertex& q = *v[(i + 2) % 3];
      const float dx = (q.x - p.x) * sign, dy = (q.y - p.y) * sign;
      owns[i] = dy < 0 || (dy == 0 && dx > 0);
    }
  }
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float l0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
      float l1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
      float l2 = 1 - l0 - l1;
      if (s.fillRule) {
        // The third edge tested by its own edge function, so that a centre
        // on an edge two triangles share is exactly on it for both.
        const float e2 = ((ax - px) * (by - py) - (ay - py) * (bx - px)) / area;
        if (l0 < 0 || l1 < 0 || e2 < 0) continue;
        if ((l0 == 0 && !owns[0]) || (l1 == 0 && !owns[1]) || (e2 == 0 && !owns[2])) continue;
      } else if (l0 < 0 || l1 < 0 || l2 < 0) {
        continue;
      }
      const float l[3] = {l0, l1, l2};
      Fragment f{0, 0, 0, 0, 0, 0, 0, {}};
      float sw[2][2] = {}, ow[2] = {};
      for (int i = 0; i < 3; ++i) {
        f.r += l[i] * v[i]->r;
        f.g += l[i] * v[i]->g;
        f.b += l[i] * v[i]->b;
        f.a += l[i] * v[i]->a;
        f.oow += l[i] * v[i]->oow;
        f.z += l[i] * v[i]->z;
        f.fog += l[i] * v[i]->fog;
        for (int u = 0; u < 2; ++u) {
          sw[u][0] += l[i] * v[i]->st[u][0];
          sw[u][1] += l[i] * v[i]->st[u][1];
          ow[u] += l[i] * v[i]->st[u][2];
        }
      }
      for (int u = 0; u < 2; ++u) {
        f.st[u][0] = ow[u] != 0 ? sw[u][0] / ow[u] : 0;
        f.st[u][1] = ow[u] != 0 ? sw[u][1] / ow[u] : 0;
      }
      if (s.flat) {
        f.r = a.r;
        f.g = a.g;
        f.b = a.b;
        f.a = a.a;
        f.fog = a.fog;
      }
      Plot(t, s, x, y, f);
    }
}

void Point(const Target& t, const State& s, const Vertex& v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > 1e6f || std::fabs(v.y) > 1e6f) return;
  Plot(t, s, int(std::floor(v.x)), int(std::floor(v.y)), FromVertex(v));
}

void Line(const Target& t, const State& s, const Vertex& a, const Vertex& b) {
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y;
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
  const int steps = std::min(4096, int(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)))) + 1);
  const Fragment fa = FromVertex(a), fb = FromVertex(b);
  for (int i = 0; i < steps; ++i) {
    const float k = steps > 1 ? float(i) / float(steps - 1) : 0;
    Fragment f = fa;
    f.r += (fb.r - fa.r) * k;
    f.g += (fb.g - fa.g) * k;
    f.b += (fb.b - fa.b) * k;
    f.a += (fb.a - fa.a) * k;
    f.oow += (fb.oow - fa.oow) * k;
    f.z += (fb.z - fa.z) * k;
    f.fog += (fb.fog - fa.fog) * k;
    if (s.flat) f = fa;
    Plot(t, s, int(std::floor(ax + (bx - ax) * k)), int(std::floor(ay + (by - ay) * k)), f);
  }
}

void Fan(const Target& t, const State& s, const Vertex* v, int count) {
  if (!v) return;
  for (int i = 2; i < count; ++i) Triangle(t, s, v[0], v[i - 1], v[i]);
}

}  // namespace softgpu
