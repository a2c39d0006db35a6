// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Scene manager speed: handle resolution, sphere queries over the sorted
// list and keeping 2,000 moving objects sorted frame after frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/smobject.h"

namespace {

double coordinate(double span) { return smRandom16() / 65535.0 * span - span / 2; }

// A scene of n live moving objects spread over a square of the given span.
std::vector<CSmMovingObject*> makeScene(int n, double span) {
  std::vector<CSmMovingObject*> objs;
  for (int i = 0; i < n; ++i) {
    SmMatrix m;
    smTranslate(coordinate(span), coordinate(span), coordinate(50), &m);
    CSmMovingObject* o = smMakeObjDynamic((new CSmObject(&m))->handle);
    o->UpdateRadius(float(1 + smRandom16() % 5));
    smMakeObjLive(o->handle);
    objs.push_back(o);
  }
  smBeginFrame();
  smEndFrame();
  return objs;
}

void BM_ResolveHandle(benchmark::State& state) {
  smInit(1);
  std::vector<SmHandle> handles;
  for (CSmMovingObject* o : makeScene(2000, 1000)) handles.push_back(o->handle);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CSmObject::findAux(handles[i]));
    if (++i == handles.size()) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["resolves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  smExit();
}
BENCHMARK(BM_ResolveHandle);

void BM_SphereQuery2000(benchmark::State& state) {
  smInit(2);
  makeScene(2000, 1000);
  std::vector<double> centres;
  for (int i = 0; i < 256 * 3; ++i) centres.push_back(coordinate(i % 3 == 2 ? 50 : 1000));
  size_t i = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    smStartSphereQuery(&centres[i], 20.0);
    while (smNextSphereQuery()) ++hits;
    i = (i + 3) % centres.size();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["queries_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hits_per_query"] = double(hits) / double(state.iterations());
  smExit();
}
BENCHMARK(BM_SphereQuery2000);

void BM_MoveAndResort2000(benchmark::State& state) {
  smInit(3);
  std::vector<CSmMovingObject*> objs = makeScene(2000, 1000);
  // Each object flies in a straight line at its own velocity.
  std::vector<double> velocity;
  for (size_t i = 0; i < objs.size() * 3; ++i) velocity.push_back(coordinate(4));
  for (auto _ : state) {
    smBeginFrame();
    for (size_t k = 0; k < objs.size(); ++k) {
      SmMatrix m = objs[k]->matrix;
      m.t[0] += velocity[3 * k];
      m.t[1] += velocity[3 * k + 1];
      m.t[2] += velocity[3 * k + 2];
      objs[k]->MoveMatrix(&m);
    }
    smEndFrame();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(objs.size()));
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ms_per_frame"] =
      benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  smExit();
}
BENCHMARK(BM_MoveAndResort2000);

}  // namespace
