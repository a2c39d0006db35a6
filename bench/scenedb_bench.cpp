// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Scene database loading: a database of 50,000 faces in 200 objects (each
// with two levels of detail, inside groups of ten), read and turned into
// models and objects. Texture decoding is not part of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "tools/smwrite/smwriter.h"

namespace {

std::vector<uint8_t> bigField() {
  smw::Writer w;
  w.Texture(1, "grass.tif", 64, 64);
  for (int g = 0; g < 20; ++g) {
    w.Translate(float(g * 100), 0, 0);
    w.BeginGroup();
    for (int o = 0; o < 10; ++o) {
      smw::Lod near, far;
      near.farBound = 10000;
      far.farBound = 250000;
      // 200 quads near, 50 far: 250 faces an object.
      for (int i = 0; i < 250; ++i) {
        smw::Face f;
        f.texture = uint16_t(i % 2);
        for (int k = 0; k < 4; ++k) {
          smw::Vertex v;
          v.x = float(i % 20 + (k == 1 || k == 2));
          v.y = float(i / 20 + (k >= 2));
          v.z = float(o);
          f.vertices.push_back(v);
        }
        (i < 200 ? near : far).faces.push_back(f);
      }
      w.Translate(0, float(o * 30), 0);
      w.Props("(obClass \"Building\")");
      w.Object("b" + std::to_string(g * 10 + o), {far, near});
    }
    w.End();
  }
  std::string error;
  return w.Bytes(&error);
}

void BM_LoadDatabase(benchmark::State& state) {
  char tmpl[] = "/tmp/veltaro-smbench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string dir = std::string(tmpl) + "/";
  std::vector<uint8_t> bytes = bigField();
  {
    std::ofstream out(dir + "big.sm", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  mfCreateManager();
  mfSetRWRoot(dir.c_str());
  mfSetRORoot(dir.c_str());
  double ms = 0;
  int64_t loads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    smInit(1);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    int ok = smLoadDB("big.sm");
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (!ok || sm.models.count != 200) state.SkipWithError("the database did not load");
    smExit();
    state.ResumeTiming();
    ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++loads;
  }
  state.counters["ms_per_load"] = loads ? ms / double(loads) : 0.0;
  state.SetItemsProcessed(state.iterations() * 50000);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
  mfDestroyManager();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);
