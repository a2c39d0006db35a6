// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Object speed: creating and activating 1,000 game objects from a scene
// database (each with a class, a random choice, body points and a part
// initialised with its root), and one tick of wind and density questions for
// 100 objects that each keep their own wind state.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "foundation/filemgr.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tools/smwrite/smdesc.h"

namespace {

// 500 roots with one part each: 1,000 objects.
std::string Description() {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    text += "translate " + std::to_string(i % 25 * 10) + " " + std::to_string(i / 25 * 10) + " 1\n";
    text += "group\n container P" + n + "\n";
    text += "  props (obClass \"Part\" obSide \"Axis\")\n";
    text += "  object Wheel" + n + "\n   lod 100\n   box 0 0 0 1 1 1\n  endobject\n end\n";
    text += " props (obClass \"Cart\" obProb (50 (obSide \"A\") 50 (obSide \"B\")) obBodyPts (verts 0 0 -1 1 0 -1))\n";
    text += " object Cart" + n + " children P" + n + "\n  lod 100\n  box 0 0 0 2 2 2\n endobject\nend\n";
  }
  return text;
}

void BM_CreateAndActivate1000Objects(benchmark::State& state) {
  smStringInit();
  char folder[] = "/tmp/veltaro-objbench.XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string root = std::string(folder) + "/";
  smw::Writer writer;
  std::string error;
  if (!smw::ParseDescription(Description(), &writer, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<uint8_t> bytes = writer.Bytes(&error);
  std::ofstream(root + "carts.sm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  mfCreateManager();
  mfSetRWRoot(root.c_str());
  mfSetRORoot(root.c_str());
  size_t active = 0;
  for (auto _ : state) {
    state.PauseTiming();
    smInit(1);
    auto* engine = new CGameEngine();
    CGameEngine::InstallObjectHooks();
    state.ResumeTiming();
    smLoadDB("carts.sm");
    state.PauseTiming();
    active = engine->GetActiveSet().size();
    CGameEngine::RemoveObjectHooks();
    smExit();
    smSetDelObjFunc(nullptr);
    delete engine;
    state.ResumeTiming();
  }
  mfDestroyManager();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (active != 1000) state.SkipWithError("not every object was activated");
  state.counters["us/object"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000 * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateAndActivate1000Objects)->Unit(benchmark::kMillisecond);

void BM_WindAndDensityAt100Objects(benchmark::State& state) {
  smStringInit();
  smInit(1);
  smSetFrameRate(20);
  CGenericData::Clear();
  CGameWorld::StaticInit();
  CGameWorld world;
  world.SetWindSpeed(1.0);
  world.SetWindDirection(45.0);
  world.SetGustSpeed(0.5);
  std::vector<SmHandle> objects;
  for (int i = 0; i < 100; ++i) {
    SmMatrix m;
    smTranslate(i * 10.0, 0, 50.0 + i, &m);
    auto* object = new CSmObject(&m);
    object->properties = SM_ParsePropList("(obClass \"Cart\" obSide \"Axis\" obName \"Cart\")");
    objects.push_back(object->handle);
  }
  uint32_t tick = 1;
  double sum = 0;
  for (auto _ : state) {
    world.SetCurrentTick(tick++);
    for (SmHandle h : objects) {
      double out[3];
      sum += world.GetWind(h, out, 0, true);
      sum += world.GetWind(h, out, 0, true);  // the second question of the tick is cached
      sum += CGameWorld::GetAirDensity(smResolve(h)->matrix.t[2]);
    }
    benchmark::DoNotOptimize(sum);
  }
  smExit();
  state.counters["us/tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindAndDensityAt100Objects);

}  // namespace
