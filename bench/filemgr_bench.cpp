// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Opening a file that lies in the lowest-numbered of 32 archives: the disk
// look-up misses, 31 archives are asked in vain, the last one has it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "tools/zpkpack/zpkwriter.h"

namespace {

void BM_OpenInLowestArchive(benchmark::State& state) {
  char tmpl[] = "/tmp/veltaro-mfbench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string top = tmpl;
  const std::string root = top + "/media/";
  std::filesystem::create_directories(root);
  for (int n = 1; n <= 32; ++n) {
    std::vector<zpk::Member> members;
    for (int i = 0; i < 200; ++i) {
      zpk::Member m;
      m.name = "textures/archive" + std::to_string(n) + "/tex" + std::to_string(i) + ".tif";
      m.data.assign(64, static_cast<unsigned char>(i));
      members.push_back(std::move(m));
    }
    if (n == 1) {
      zpk::Member m;
      m.name = "fields/grass/field.mpf";
      m.data.assign(512, 'f');
      members.push_back(std::move(m));
    }
    std::vector<unsigned char> bytes;
    std::string error;
    if (!zpk::Build(std::move(members), bytes, error) ||
        !zpk::WriteFile(root + "data" + std::to_string(n) + ".zpk", bytes, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  mfCreateManager();
  mfSetRWRoot((top + "/cache").c_str());
  mfSetRORoot(root.c_str());
  mfSetROAltRoot(root.c_str());
  mfClose(mfOpenFile("fields/grass/field.mpf", MF_READ));  // builds the archive list

  for (auto _ : state) {
    mfHandle h = mfOpenFile("fields/grass/field.mpf", MF_READ);
    if (!h) {
      state.SkipWithError("member not found");
      break;
    }
    benchmark::DoNotOptimize(h);
    mfClose(h);
  }
  state.SetItemsProcessed(state.iterations());
  // Seconds per open scaled to microseconds.
  state.counters["us_per_open"] =
      benchmark::Counter(double(state.iterations()) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

  mfDestroyManager();
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}
BENCHMARK(BM_OpenInLowestArchive);

}  // namespace
