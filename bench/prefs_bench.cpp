// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// The settings file as the program uses it: the free-flight pages storing
// their 73 settings when Fly! is pressed, and a typed read of one key as the
// flight makes twice a tick. Each is measured as the program does it now and
// as it did before (one whole read, copy and synced rename per key; one read
// and parse of the file per look-up), on a settings file of 211 lines.
// "allocs" counts the heap allocations of one iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "foundation/ini.h"
#include "foundation/preferences.h"

// The counting operator new below pairs with the free of operator delete;
// the compiler cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A scratch folder holding a settings file of 211 lines (the roots, the
// record, transmitter calibration), named as the program's typed calls use.
class Settings {
 public:
  Settings() {
    char tmpl[] = "/tmp/veltaro-prefsbench.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    file_ = dir_ + "/veltaro.ini";
    std::ofstream out(file_);
    out << "[Paths]\nMedia=/opt/veltaro/media/\nCDMedia=/opt/veltaro/media/\nCache=/home/pilot/.veltaro/\n\n[Prefs]\n";
    int lines = 6;
    for (int i = 0; lines < 211; ++i, ++lines) out << "TarvexCalibration" << i << "=" << (i * 37) % 1024 << "\n";
    out.close();
    PreferencesFileName() = file_.c_str();
  }
  ~Settings() {
    PreferencesFileName() = "varhollow.ini";
    ini::Forget();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return !file_.empty(); }
  const std::string& file() const { return file_; }

 private:
  std::string dir_, file_;
};

// The keys the free-flight pages store.
std::vector<std::string> PageKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 73; ++i) keys.push_back("FreeFlyOption" + std::to_string(i));
  return keys;
}

void Report(benchmark::State& state, uint64_t allocations, uint64_t writes) {
  const double n = double(state.iterations());
  state.counters["allocs"] = benchmark::Counter(double(allocations) / n);
  state.counters["writes"] = benchmark::Counter(double(writes) / n);
}

// Now: the pages' writes are held and reach the file in one write.
void BM_FreeFlightPagesSave(benchmark::State& state) {
  Settings settings;
  if (!settings.ok()) return state.SkipWithError("no temporary folder");
  const std::vector<std::string> keys = PageKeys();
  const uint64_t allocs = g_allocations, writes = ini::WriteCount();
  int round = 0;
  for (auto _ : state) {
    ini::HoldWrites hold;
    for (const std::string& key : keys) prefWriteInt(key.c_str(), round, "Prefs");
    hold.Release();
    ++round;  // every value changes, so every round writes
  }
  Report(state, g_allocations - allocs, ini::WriteCount() - writes);
}
BENCHMARK(BM_FreeFlightPagesSave)->Unit(benchmark::kMillisecond);

// Before: every key read the whole file, copied it and renamed the copy.
void BM_FreeFlightPagesSaveOneWritePerKey(benchmark::State& state) {
  Settings settings;
  if (!settings.ok()) return state.SkipWithError("no temporary folder");
  const std::vector<std::string> keys = PageKeys();
  const uint64_t allocs = g_allocations;
  int round = 0, writes = 0;
  for (auto _ : state) {
    for (const std::string& key : keys) {
      ini::Document doc = ini::Load(settings.file().c_str());
      std::vector<std::string> lines;
      ini::ApplyWrite(doc, "Prefs", key, std::to_string(round), &lines);
      writes += ini::WriteFile(settings.file().c_str(), lines) ? 1 : 0;
    }
    ++round;
  }
  Report(state, g_allocations - allocs, uint64_t(writes));
}
BENCHMARK(BM_FreeFlightPagesSaveOneWritePerKey)->Unit(benchmark::kMillisecond);

// Now: a typed read answered from the settings kept in memory.
void BM_PrefReadInt(benchmark::State& state) {
  Settings settings;
  if (!settings.ok()) return state.SkipWithError("no temporary folder");
  const str key("TrackEyeVelocity"), section("Prefs");
  // A file changed moments ago is read again until its time stamp can be
  // trusted; the flight reads a file saved well before.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  prefReadInt(key, 0, section);
  const uint64_t allocs = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(prefReadInt(key, 0, section));
  Report(state, g_allocations - allocs, 0);
}
BENCHMARK(BM_PrefReadInt);

// Before: every look-up read and parsed the whole file.
void BM_PrefReadIntReparsing(benchmark::State& state) {
  Settings settings;
  if (!settings.ok()) return state.SkipWithError("no temporary folder");
  const uint64_t allocs = g_allocations;
  for (auto _ : state)
    benchmark::DoNotOptimize(ini::GetInt(ini::Load(settings.file().c_str()), "Prefs", "TrackEyeVelocity", 0));
  Report(state, g_allocations - allocs, 0);
}
BENCHMARK(BM_PrefReadIntReparsing);

}  // namespace

BENCHMARK_MAIN();
