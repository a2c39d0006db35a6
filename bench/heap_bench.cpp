// LIBS: port_heap
// Allocation speed of the pools behind the engine's objects.
#include "port/heap/pool.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_FixedPoolAllocFree(benchmark::State& state) {
  HeapPool* pool = HeapPoolCreate(0, 162);
  std::vector<void*> blocks(size_t(state.range(0)));
  for (auto _ : state) {
    for (auto& b : blocks) b = HeapAlloc(pool, 162);
    for (auto* b : blocks) HeapFree(b);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  HeapPoolDestroy(pool);
}
BENCHMARK(BM_FixedPoolAllocFree)->Arg(1000);

static void BM_DefaultPoolAllocFree(benchmark::State& state) {
  std::vector<void*> blocks(size_t(state.range(0)));
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = HeapAlloc(nullptr, 16 + (i % 7) * 24);
    for (auto* b : blocks) HeapFree(b);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DefaultPoolAllocFree)->Arg(1000);
