// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// One frame of 10,000 textured, lit triangles through the 3D library: batched,
// transformed, clipped, cut at a band plane and handed to a device that
// draws nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "g3/g3.h"

namespace {

// Counts the faces handed over, so the report shows the work was done.
int64_t handed = 0;
void NullDraw(void*, G3BandLists* b) {
  G3DeviceFace** heads = reinterpret_cast<G3DeviceFace**>(b->lists);
  for (int t = 0; t < G3_BAND_TABLE_SIZE; ++t)
    for (G3DeviceFace* f = heads[t]; f; f = f->next) ++handed;
}

struct Scene {
  G3Device* dev = nullptr;
  G3Context* ctx = nullptr;
  TexCacheEntry tex{};
  uint8_t level[16] = {};

  Scene() {
    g3init(0, 0, nullptr);
    dev = g3newdevice();
    g3setsoftwaredevice(dev, 0);
    g3setzbuffering(dev, 1);
    g3setdrawlistscallback(dev, NullDraw);
    ctx = g3newcontext(dev, nullptr, 0, 1024, 768, 16, 16, 0);
    g3setcontext(ctx);
    tex.head[TEXHEAD_TOPCLASS] = 1;
    tex.head[TEXHEAD_FOG] = 1;
    tex.head[TEXHEAD_LIT] = 1;
    for (int c = 1; c <= 4; ++c) tex.levels[c] = level;
    tex.device = dev;
    g3.textures[3] = &tex;
  }
  ~Scene() {
    g3.textures[3] = nullptr;
    g3disposecontext(ctx);
    g3disposedevice(dev);
    g3exit();
  }
};

// A 100 x 100 grid of triangles in front of the eye, some of them beyond the
// view volume's sides so that clipping is part of the work.
void DrawGrid() {
  for (int j = 0; j < 100; ++j) {
    for (int i = 0; i < 100; ++i) {
      const float x = -11.0f + 0.22f * i, y = -11.0f + 0.22f * j, z = -10.0f - 0.05f * j;
      g3begin();
      G3Vertex* v = g3.vtxptr;
      v[0] = G3Vertex{x, y, z, 0, 0, 1, 0, 0};
      v[1] = G3Vertex{x + 0.2f, y, z, 0, 0, 1, 1, 0};
      v[2] = G3Vertex{x, y + 0.2f, z - 0.1f, 0, 0.2f, 0.98f, 0, 1};
      g3.vtxptr = v + 3;
      g3endpolygon();
    }
  }
}

void BM_TexturedLitScene(benchmark::State& state) {
  Scene scene;
  handed = 0;
  const double dir[3] = {0, 0.6, 0.8};
  const double bands[1] = {12};
  for (auto _ : state) {
    g3beginframe();
    g3frustum(-1, 1, -0.75, 0.75, 1, 1000);
    g3setclipbands(1, bands);
    g3fog(0, 500, G3FOG_LINEAR, 128, 128, 128);
    g3loadidentity();
    g3lightdef(1, 0.3, 0.7, dir);
    g3lightbind(1, 0);
    g3texbind(3);
    g3setintensity(1.0);
    DrawGrid();
    g3drawframe();
    g3showframe();
    g3endframe();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  state.counters["faces_per_frame"] = double(handed) / double(state.iterations());
  state.counters["frames"] = benchmark::Counter(double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TexturedLitScene)->Unit(benchmark::kMicrosecond);

}  // namespace
