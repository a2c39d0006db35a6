// LIBS: port_softgpu port_glide
// Fill rate of the shared software rasteriser: a 640 x 480 frame of
// textured, depth-tested quads drawn directly (as the Direct3D device draws)
// and through the Glide board's combine units; the direct frame also four
// pixels at a time (the path of processors without AVX2).
#include <benchmark/benchmark.h>

#include <vector>

#include "port/glide/glide.h"
#include "port/softgpu/softgpu.h"

namespace {

constexpr int kW = 640, kH = 480;

void TexturedFrame(benchmark::State& state) {
  std::vector<uint16_t> colour(kW * kH), depth(kW * kH), texels(64 * 64);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
  softgpu::Target t;
  t.colour = reinterpret_cast<uint8_t*>(colour.data());
  t.colourPitch = kW * 2;
  t.depth = reinterpret_cast<uint8_t*>(depth.data());
  t.depthPitch = kW * 2;
  t.width = kW;
  t.height = kH;
  softgpu::Texture tex;
  tex.texels = texels.data();
  tex.width = tex.height = 64;
  tex.bilinear = state.range(0) != 0;
  softgpu::State s;
  s.depthMode = softgpu::DepthMode::kZ;
  s.depthCompare = softgpu::Compare::kLessEqual;
  s.blend = softgpu::TextureBlend::kModulate;
  s.texture = &tex;
  s.fillRule = true;
  auto corner = [](float x, float y, float u, float v) {
    softgpu::Vertex p;
    p.x = x;
    p.y = y;
    p.z = 0.5f;
    p.r = p.g = p.b = p.a = 200;
    p.st[0][0] = u * 64;
    p.st[0][1] = v * 64;
    p.st[0][2] = 1;
    return p;
  };
  const softgpu::Vertex quad[4] = {corner(0, 0, 0, 0), corner(kW, 0, 4, 0), corner(kW, kH, 4, 3),
                                   corner(0, kH, 0, 3)};
  for (auto _ : state) {
    std::fill(depth.begin(), depth.end(), 0xFFFF);
    softgpu::Fan(t, s, quad, 4);
    benchmark::DoNotOptimize(colour.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
void BM_SoftGpuTexturedFrame(benchmark::State& state) { TexturedFrame(state); }
BENCHMARK(BM_SoftGpuTexturedFrame)->Arg(0)->Arg(1);

void BM_SoftGpuTexturedFrameFourAtATime(benchmark::State& state) {
  softgpu::SetWideSpans(false);
  TexturedFrame(state);
  softgpu::SetWideSpans(true);
}
BENCHMARK(BM_SoftGpuTexturedFrameFourAtATime)->Arg(0)->Arg(1);

void BM_GlideTexturedFrame(benchmark::State& state) {
  grGlideInit();
  if (!grSstWinOpen(0, 0x7, 0, 0, 1, 2, 1)) {
    state.SkipWithError("no board");
    return;
  }
  std::vector<uint16_t> texels(64 * 64);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
  GrTexInfo info{2, 2, 3, GR_TEXFMT_RGB_565, texels.data()};
  grTexDownloadMipMap(0, 0, 3, &info);
  grTexSource(0, 0, 3, &info);
  grTexFilterMode(0, int(state.range(0)), int(state.range(0)));
  guColorCombineFunction(6);
  grDepthBufferMode(2);
  grDepthBufferFunction(3);
  constexpr float kSnap = 786432.0f;
  auto corner = [&](float x, float y, float s, float t) {
    GrVertex v{};
    v.x = x + kSnap;
    v.y = y + kSnap;
    v.oow = 1;
    v.r = v.g = v.b = v.a = 200;
    v.tmuvtx[0].sow = s;
    v.tmuvtx[0].tow = t;
    v.tmuvtx[0].oow = 1;
    return v;
  };
  const GrVertex quad[4] = {corner(0, 0, 0, 0), corner(kW, 0, 1020, 0), corner(kW, kH, 1020, 765),
                            corner(0, kH, 0, 765)};
  for (auto _ : state) {
    grBufferClear(0, 0, 0xFFFF);
    grDrawPolygonVertexList(4, quad);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  grGlideShutdown();
}
BENCHMARK(BM_GlideTexturedFrame)->Arg(0)->Arg(1);

}  // namespace
