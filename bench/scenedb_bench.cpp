// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Scene database loading: a database of 50,000 faces in 200 objects (each
// with two levels of detail, inside groups of ten), read and turned into
// models and objects. Texture decoding is not part of it. And one channel's
// frame: the cull of 2,000 live objects and the submission of the visible
// ones' faces to the 3D library, on a device that takes the band lists and
// does nothing with them. The tests in tests/g3/channel run the same scenes
// at a small size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/g3/channel/channel_scene.h"

namespace {

using namespace chantest;

constexpr int kGroups = 20;

void BM_LoadDatabase(benchmark::State& state) {
  DatabaseFolder folder(kGroups);
  if (!folder.ok()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  double ms = 0;
  int64_t loads = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = DatabaseFolder::LoadOnce(kGroups);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("the database did not load");
    ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++loads;
  }
  state.counters["ms_per_load"] = loads ? ms / double(loads) : 0.0;
  state.SetItemsProcessed(state.iterations() * 50000);
  state.SetBytesProcessed(state.iterations() * int64_t(folder.size()));
}

void BM_ChannelFrame(benchmark::State& state) {
  ChannelRig rig(2000);
  double us = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rig.Frame();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_frame"] = state.iterations() ? us / double(state.iterations()) : 0.0;
  state.SetItemsProcessed(state.iterations() * 2000);
}

}  // namespace

BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelFrame)->Unit(benchmark::kMicrosecond);
