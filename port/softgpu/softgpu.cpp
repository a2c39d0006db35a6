#include "port/softgpu/softgpu_spans.h"

#include <atomic>
#include <cstdlib>

namespace softgpu {

namespace detail {

// (Asked while the library's static objects are made, before the
// processor model may have been read: hence the init.)
static bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

static std::atomic<bool> wideSpans{[] {
  const char* narrow = std::getenv("VELTARO_SOFTGPU_NARROW");
  return HasAvx2() && !(narrow && std::strcmp(narrow, "1") == 0);
}()};

// The eight-pixel span for a 565 target's state, null where there is none
// or the processor lacks AVX2 (or it is turned off).
SpanFn WideSpanFor(const Pipeline& p) {
  if (!wideSpans.load(std::memory_order_relaxed)) return nullptr;
  switch (p.colour) {
    case Pipeline::kShader: return WideSpanShader(p);
    case Pipeline::kDecal: return WideSpanDecal(p);
    case Pipeline::kModulateAlpha: return WideSpanModulateAlpha(p);
    case Pipeline::kModulate: return WideSpanModulate(p);
    default: return nullptr;
  }
}

template <Format TF>
void TriangleAs(const Target& t, const State& s, const Vertex& a, const Vertex& b, const Vertex& c) {
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0 || !std::isfinite(area)) return;
  const float lowX = std::min({ax, bx, cx}), highX = std::max({ax, bx, cx});
  const float lowY = std::min({ay, by, cy}), highY = std::max({ay, by, cy});
  if (highX < 0 || highY < 0 || lowX > float(t.width) || lowY > float(t.height)) return;
  if (!t.colour) return;
  const int x0 = std::max(0, int(std::floor(std::max(lowX, -1.0f))));
  const int x1 = std::min(t.width - 1, int(std::ceil(std::min(highX, float(t.width) + 1))));
  const int y0 = std::max(0, int(std::floor(std::max(lowY, -1.0f))));
  const int y1 = std::min(t.height - 1, int(std::ceil(std::min(highY, float(t.height) + 1))));
  if (x0 > x1 || y0 > y1) return;
  const Vertex* v[3] = {&a, &b, &c};
  const float sign = area > 0 ? 1.0f : -1.0f;
  // Which edges own the pixel centres on them: those running one way
  // round the triangle (edge i lies opposite vertex i). Without the rule
  // every edge does.
  bool owns[3] = {true, true, true};
  if (s.fillRule) {
    for (int i = 0; i < 3; ++i) {
      const Vertex& p = *v[(i + 1) % 3];
      const Vertex& q = *v[(i + 2) % 3];
      const float dx = (q.x - p.x) * sign, dy = (q.y - p.y) * sign;
      owns[i] = dy < 0 || (dy == 0 && dx > 0);
    }
  }
  const Pipeline p = MakePipeline(t, s);

  // Each value as a plane over the screen: its value at vertex a plus its
  // steps across and down.
  float va[kValues], vb[kValues], vc[kValues], ddx[kValues], ddy[kValues];
  ValuesOf(a, va);
  ValuesOf(b, vb);
  ValuesOf(c, vc);
  const int n = (p.units & 2) ? 13 : (p.units & 1) ? 10 : 7;
  for (int k = 0; k < n; ++k) {
    const float d1 = vb[k] - va[k], d2 = vc[k] - va[k];
    ddx[k] = (d1 * (cy - ay) - d2 * (by - ay)) / area;
    ddy[k] = (d2 * (bx - ax) - d1 * (cx - ax)) / area;
  }

  // A row's covered pixels lie between the crossings of its edges, found
  // from each edge's value and step with a margin for rounding; every pixel
  // in between is still tested exactly.
  const float slope[3] = {sign * (by - cy), sign * (cy - ay), sign * (ay - by)};
  float reach = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by), std::fabs(cx), std::fabs(cy),
                          float(x1) + 1, float(y1) + 1});
  const float rounding = 1e-6f * reach * reach;
  float margin[3];
  for (int i = 0; i < 3; ++i) margin[i] = slope[i] != 0 ? rounding / std::fabs(slope[i]) + 1 : 0;
  // A row's computed edge value can only break the run of covered pixels
  // where it lies within the rounding of zero at two pixel centres: an
  // edge whose rounding band is a pixel wide or more, or one running along
  // the row close to its centres.
  bool bandsNarrow = true;
  // (The bound is taken four times as wide here, to be safe.)
  const float band = 4 * rounding;
  for (int i = 0; i < 3; ++i) bandsNarrow = bandsNarrow && (slope[i] == 0 || band < 0.5f * std::fabs(slope[i]));

  const Vertex& first = a;
  Fragment f{first.r, first.g, first.b, first.a, 0, 0, first.fog, {}, {255, 255, 255, 255}};
  Row r;
  float* row = r.row;
  std::memcpy(r.ddx, ddx, sizeof ddx);
  r.ax = ax, r.ay = ay, r.bx = bx, r.by = by, r.cx = cx, r.cy = cy;
  r.sign = sign;
  for (int i = 0; i < 3; ++i) r.owns[i] = owns[i];
  SpanFn span = nullptr;
  if constexpr (TF == Format::kRGB565) span = WideSpanFor(p);
  if (!span) span = SpanFor<TF>(p);
  for (int y = y0; y <= y1; ++y) {
    const float py = float(y) + 0.5f;
    const float A0 = cy - py, B0 = by - py, A1 = ay - py, B1 = cy - py, A2 = by - py, B2 = ay - py;
    auto e0 = [&](float px) { return (bx - px) * A0 - B0 * (cx - px); };
    auto e1 = [&](float px) { return (cx - px) * A1 - B1 * (ax - px); };
    auto e2 = [&](float px) { return (ax - px) * A2 - B2 * (bx - px); };
    int xs = x0, xe = x1;
    bool contiguous = bandsNarrow;
    {
      const float px0 = float(x0) + 0.5f;
      const float at[3] = {sign * e0(px0), sign * e1(px0), sign * e2(px0)};
      for (int i = 0; i < 3; ++i) {
        if (slope[i] == 0 && std::fabs(at[i]) <= 2 * band) contiguous = false;
        if (slope[i] == 0 || margin[i] > float(x1 - x0 + 2)) continue;
        const float cross = float(x0) - at[i] / slope[i];
        if (!(cross == cross)) continue;
        if (slope[i] > 0) {
          const float from = std::clamp(cross - margin[i], float(x0) - 1, float(x1) + 1);
          xs = std::max(xs, int(std::ceil(from)));
        } else {
          const float to = std::clamp(cross + margin[i], float(x0) - 1, float(x1) + 1);
          xe = std::min(xe, int(std::floor(to)));
        }
      }
    }
    if (xs > xe) continue;
    const float ox = float(xs) + 0.5f - ax, oy = py - ay;
    for (int k = 0; k < n; ++k) row[k] = va[k] + ddx[k] * ox + ddy[k] * oy;
    r.xs = xs;
    r.xe = xe;
    r.contiguous = contiguous;
    r.A0 = A0, r.B0 = B0, r.A1 = A1, r.B1 = B1, r.A2 = A2, r.B2 = B2;
    const int prow = t.bottomUp ? t.height - 1 - y : y;
    r.y = prow;
    r.colour = t.colour + ptrdiff_t(prow) * t.colourPitch;
    r.depth = t.depth ? t.depth + ptrdiff_t(prow) * t.depthPitch : nullptr;
    span(p, r, f);
  }
}

}  // namespace detail

using namespace detail;

Rgba Unpack(uint16_t pixel, Format format) { return UnpackPixel(pixel, format); }
uint16_t Pack(const Rgba& colour, Format format) { return PackPixel(colour, format); }
Rgba Sample(const Texture& texture, float x, float y) { return SampleTexture(texture, x, y); }
uint16_t DepthValue(DepthMode mode, const Fragment& f) { return Depth(mode, f); }

void Triangle(const Target& t, const State& s, const Vertex& a, const Vertex& b, const Vertex& c) {
  switch (t.format) {
    case Format::kRGB555: return TriangleAs<Format::kRGB555>(t, s, a, b, c);
    case Format::kARGB1555: return TriangleAs<Format::kARGB1555>(t, s, a, b, c);
    case Format::kARGB4444: return TriangleAs<Format::kARGB4444>(t, s, a, b, c);
    case Format::kAI88: return TriangleAs<Format::kAI88>(t, s, a, b, c);
    default: return TriangleAs<Format::kRGB565>(t, s, a, b, c);
  }
}

void Point(const Target& t, const State& s, const Vertex& v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > 1e6f || std::fabs(v.y) > 1e6f) return;
  const Pipeline p = MakePipeline(t, s);
  Plot(p, int(std::floor(v.x)), int(std::floor(v.y)), FromVertex(v));
}

void Line(const Target& t, const State& s, const Vertex& a, const Vertex& b) {
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y;
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
  const int steps = std::min(4096, int(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)))) + 1);
  const Fragment fa = FromVertex(a), fb = FromVertex(b);
  const Pipeline p = MakePipeline(t, s);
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
    Plot(p, int(std::floor(ax + (bx - ax) * k)), int(std::floor(ay + (by - ay) * k)), f);
  }
}

bool SetWideSpans(bool on) {
  wideSpans.store(on && HasAvx2(), std::memory_order_relaxed);
  return wideSpans.load(std::memory_order_relaxed);
}

void Fill16(uint8_t* p, size_t count, uint16_t value) {
  if ((value >> 8) == (value & 255)) {
    std::memset(p, value & 255, 2 * count);
    return;
  }
  const __m128i w = _mm_set1_epi16(short(value));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), w);
  for (; i < count; ++i) std::memcpy(p + 2 * i, &value, 2);
}

void Fan(const Target& t, const State& s, const Vertex* v, int count) {
  if (!v) return;
  for (int i = 2; i < count; ++i) Triangle(t, s, v[0], v[i - 1], v[i]);
}

}  // namespace softgpu
