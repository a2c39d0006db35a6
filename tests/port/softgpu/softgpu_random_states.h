// Random primitives over random rasteriser states, the same for a seed on
// every run and machine: every texture format, size, wrap and filter, every
// colour stage (a shader reading the texel and every fragment value
// included), depth mode, comparison, bias and write, alpha test, fog, blend,
// dither, fill rule and flat colour, over colour and depth buffers filled
// with noise, with triangles inside the canvas, across its edges and far
// outside it. For comparing two ways of drawing pixel for pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "port/softgpu/softgpu.h"

namespace softgpu_random {

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t Bits() { return uint32_t(engine_()); }
  int Int(int lo, int hi) { return lo + int(Bits() % uint32_t(hi - lo + 1)); }  // lo ... hi
  float Real(float lo, float hi) { return lo + (hi - lo) * float(Bits() >> 8) * (1.0f / 16777216.0f); }
  bool Chance(int percent) { return Int(0, 99) < percent; }

 private:
  std::mt19937 engine_;
};

// A shader whose colour depends on the texel and on every value of the
// fragment it is given.
inline softgpu::Rgba MixingShader(const softgpu::Fragment& f, void*) {
  return {f.texel.r * f.r * (1.0f / 255.0f) + f.fog * 40.0f, f.texel.g * 0.75f + f.z * 60.0f + f.st[0][0] * 0.5f,
          f.texel.b * 0.5f + f.oow * 20.0f + f.st[1][1] * 0.25f, f.texel.a * f.a * (1.0f / 255.0f)};
}

struct Scene {
  static constexpr int kW = 61, kH = 43;  // rows that end mid-group
  std::vector<uint16_t> colour, depth, texels;
  softgpu::Target target;
  softgpu::Texture texture;
  softgpu::State state;
  softgpu::Vertex v[3];
  bool drawTexture = false;
};

// The index-th scene of a seed.
inline void Make(uint32_t seed, uint32_t index, Scene* out) {
  Random rnd(seed * 2654435761u + index);
  Scene& sc = *out;
  sc.colour.assign(size_t(Scene::kW) * Scene::kH, 0);
  sc.depth.assign(sc.colour.size(), 0);
  for (uint16_t& c : sc.colour) c = uint16_t(rnd.Bits());
  const int depthKind = rnd.Int(0, 2);
  for (uint16_t& d : sc.depth)
    d = depthKind == 0 ? 0xFFFF : depthKind == 1 ? uint16_t(rnd.Bits()) : uint16_t(rnd.Int(30000, 36000));
  softgpu::Target& t = sc.target;
  t.colour = reinterpret_cast<uint8_t*>(sc.colour.data());
  t.colourPitch = Scene::kW * 2;
  t.depth = rnd.Chance(90) ? reinterpret_cast<uint8_t*>(sc.depth.data()) : nullptr;
  t.depthPitch = Scene::kW * 2;
  t.width = Scene::kW;
  t.height = Scene::kH;
  t.format = rnd.Chance(85) ? softgpu::Format::kRGB565 : softgpu::Format(rnd.Int(0, 4));
  t.bottomUp = rnd.Chance(30);

  softgpu::Texture& x = sc.texture;
  const int sizes[] = {1, 2, 4, 8, 16, 32, 64, 3, 5, 12, 48};
  x.width = sizes[rnd.Int(0, 10)];
  x.height = sizes[rnd.Int(0, 10)];
  x.stride = rnd.Chance(20) ? x.width + rnd.Int(1, 7) : 0;
  const int stride = x.stride ? x.stride : x.width;
  sc.texels.resize(size_t(stride) * size_t(x.height));
  for (uint16_t& c : sc.texels) c = uint16_t(rnd.Bits());
  x.texels = sc.texels.data();
  x.format = softgpu::Format(rnd.Int(0, 4));
  x.clamp = rnd.Chance(30);
  x.bilinear = rnd.Chance(75);

  softgpu::State& s = sc.state;
  s = softgpu::State{};
  s.depthMode = softgpu::DepthMode(rnd.Int(0, 2));
  s.depthCompare = softgpu::Compare(rnd.Int(0, 7));
  s.depthWrite = rnd.Chance(80);
  s.depthBias = rnd.Chance(70) ? 0 : rnd.Int(-70000, 70000);
  s.colourWrite = rnd.Chance(95);
  s.blend = softgpu::TextureBlend(rnd.Int(0, 4));
  s.texture = rnd.Chance(95) ? &x : nullptr;
  if (s.blend == softgpu::TextureBlend::kShader) {
    s.shader = MixingShader;
    s.shaderTexel = rnd.Chance(85);
    s.textureUnit = rnd.Int(0, 1);
    s.shaderUnits = rnd.Chance(60) ? 0u : unsigned(rnd.Int(0, 3));
  }
  s.flat = rnd.Chance(10);
  s.fog = rnd.Chance(40);
  s.fogColour = rnd.Bits() & 0xFFFFFF;
  s.alphaBlend = rnd.Chance(40);
  s.fillRule = rnd.Chance(60);
  s.dither = rnd.Chance(50);
  s.alphaTest = rnd.Chance(20);
  s.alphaReference = rnd.Real(0, 255);

  // Positions: mostly over the canvas, some across and far outside it.
  const float reach = rnd.Chance(80) ? 1.2f : rnd.Chance(50) ? 4.0f : 400.0f;
  const bool sharedQ = rnd.Chance(60);
  const float texScale = rnd.Chance(50) ? float(x.width) * rnd.Real(0.1f, 3.0f) : rnd.Real(-200.0f, 200.0f);
  // Corners on the half-pixel grid: edges through pixel centres, along rows
  // and columns among them.
  const bool grid = rnd.Chance(30);
  for (softgpu::Vertex& p : sc.v) {
    p.x = rnd.Real(-0.2f, reach) * Scene::kW;
    p.y = rnd.Real(-0.2f, reach) * Scene::kH;
    if (grid) {
      p.x = std::floor(p.x * 2) * 0.5f;
      p.y = std::floor(p.y * 2) * 0.5f;
      if (rnd.Chance(30)) p.y = sc.v[0].y;
    }
    if (rnd.Chance(20)) p.x = std::floor(p.x) + (rnd.Chance(50) ? 0.5f : 0.0f);
    if (rnd.Chance(20)) p.y = std::floor(p.y) + (rnd.Chance(50) ? 0.5f : 0.0f);
    p.z = rnd.Chance(95) ? rnd.Real(-0.1f, 1.1f) : rnd.Real(-100.0f, 100.0f);
    p.oow = rnd.Chance(90) ? rnd.Real(0.00002f, 1.0f) : rnd.Real(-0.1f, 0.1f);
    p.r = rnd.Real(-10, 270), p.g = rnd.Real(-10, 270), p.b = rnd.Real(-10, 270), p.a = rnd.Real(-10, 270);
    p.fog = rnd.Real(-0.2f, 1.2f);
    for (int u = 0; u < 2; ++u) {
      const float q = sharedQ ? p.oow : rnd.Chance(95) ? rnd.Real(0.01f, 2.0f) : 0.0f;
      p.st[u][0] = rnd.Real(-1.0f, 1.0f) * texScale * q;
      p.st[u][1] = rnd.Real(-1.0f, 1.0f) * texScale * q;
      p.st[u][2] = q;
      if (rnd.Chance(2)) p.st[u][0] = 3e7f * q;  // far outside the level
    }
  }
}

inline void Draw(Scene* sc) { softgpu::Triangle(sc->target, sc->state, sc->v[0], sc->v[1], sc->v[2]); }

}  // namespace softgpu_random
