// LIBS: veltaro_static
// The front end's data lists as start-up and a flight meet them: one scan of
// an aircraft folder of N sub-folders (every file listed and parsed once),
// and one look-up of the last aircraft by its file name (every item before
// it is opened on the way). Counters: files scanned per second, look-ups per
// second. The data are small generated aircraft files in a scratch folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "frontend/appdata.h"

namespace {

namespace fs = std::filesystem;

// A scratch tree of n aircraft under "aircraft/", with the file manager on
// it for the life of the object.
struct Tree {
  explicit Tree(int n) {
    char tmpl[] = "/tmp/veltaro-datalists-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    top = tmpl;
    fs::create_directories(top + "/rw");
    for (int i = 0; i < n; ++i) {
      const std::string name = "plane" + std::to_string(1000 + i);
      fs::create_directories(top + "/ro/aircraft/" + name);
      std::ofstream(top + "/ro/aircraft/" + name + "/" + name + ".mpf")
          << "Morvane Property File\n( Name \"" << name << "\" SMFile \"aircraft/" << name << "/" << name
          << ".sm\" CurrentTexture \"yellow.tif\" Weight 3.5 MaxFuel 0.06\n"
          << "  Engine1 ( Type \"engines/glow40.mpf\" Prop \"propellers/p10x6.mpf\" RightThrust 2 DownThrust 2 )\n"
          << "  MainWing ( Airfoil 'ClarkY Incidence 1.5 RangeUp 12 RangeDown 12 ControlSpeed 0.25 ) )\n";
      last = "aircraft/" + name + "/" + name + ".mpf";
    }
    smStringInit();
    ok = mfCreateManager() && mfSetRWRoot((top + "/rw/").c_str()) && mfSetRORoot((top + "/ro/").c_str());
  }
  ~Tree() {
    mfDestroyManager();
    smStringCleanup();
    if (!top.empty()) fs::remove_all(top);
  }
  std::string top, last;
  bool ok = false;
};

void BM_ScanAircraft(benchmark::State& state) {
  Tree tree(int(state.range(0)));
  if (!tree.ok) {
    state.SkipWithError("no scratch tree");
    return;
  }
  int64_t files = 0;
  for (auto _ : state) {
    CDataDirectory list;
    list.Scan("aircraft", true);
    files += list.GetCount();
    benchmark::DoNotOptimize(list.GetNames().data());
  }
  state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanAircraft)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_LookupLastAircraft(benchmark::State& state) {
  Tree tree(int(state.range(0)));
  if (!tree.ok) {
    state.SkipWithError("no scratch tree");
    return;
  }
  CDataDirectory list;
  list.Scan("aircraft", true);
  for (auto _ : state) {
    list.GetEntry(0);  // start from the first item, as after another look-up
    benchmark::DoNotOptimize(list.Find(tree.last.c_str()));
  }
  state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LookupLastAircraft)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
