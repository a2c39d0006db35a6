// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// The environment's per-tick work: the shadow manager's probes (one 2500 ft
// segment per free shadow over a loaded ground), the oscillators of spinning
// parts, and composing a chain of degrees of freedom into a part's matrix.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "environment/dof.h"
#include "environment/dofosc.h"
#include "environment/shadowmanager.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"
#include "tools/smwrite/smdesc.h"

namespace {

// A ground of 20 x 20 faces of 100 ft and a shadow model.
std::string GroundText() {
  std::string t = "object Ground\n lod 100000000\n";
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      const int x = -1000 + 100 * i, y = -1000 + 100 * j;
      t += " face 0 0 1\n";
      for (auto [dx, dy] : {std::pair{0, 0}, {100, 0}, {100, 100}, {0, 100}})
        t += "  v " + std::to_string(x + dx) + " " + std::to_string(y + dy) + " 0\n";
    }
  t += "endobject\ntranslate 9000 0 0\nobject Blob\n lod 40000\n box -4 -2 0 4 2 1\nendobject\n";
  return t;
}

void BM_ShadowProbes(benchmark::State& state) {
  const int casters = int(state.range(0));
  vtest::ScratchRoots scratch;
  if (!scratch.Start("envbench", vtest::ScratchRoots::kOneFolder)) {
    state.SkipWithError("no scratch roots");
    return;
  }
  smInit(1);
  smw::Writer w;
  std::string error;
  smw::ParseDescription(GroundText(), &w, &error);
  const std::vector<uint8_t> bytes = w.Bytes(&error);
  std::ofstream(scratch.rw + "ground.sm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  smLoadDB("ground.sm");
  smMakeObjLive(smFindObjByName(uint32_t(SM_StrToID("Ground")))->handle);
  {
    CShadowManager shadows;
    std::vector<CSmMovingObject*> movers;
    for (int i = 0; i < casters; ++i) {
      SmMatrix m;
      smTranslate(-900 + (i * 37) % 1800, -900 + (i * 53) % 1800, 20 + i % 200, &m);
      CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
      o->MakeLive();
      movers.push_back(o);
      shadows.AddObject(o->handle, SM_StrToID("Blob"), 0, nullptr);
    }
    int step = 0;
    for (auto _ : state) {
      // Every caster moves a little, so every probe is a new segment.
      ++step;
      for (CSmMovingObject* o : movers) {
        SmMatrix m = o->matrix;
        m.t[0] += (step & 1) ? 0.5 : -0.5;
        o->ResetMatrix(&m);
      }
      shadows.UpdateAll();
    }
    state.counters["probes/s"] = benchmark::Counter(double(casters) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  }
  smExit();
  scratch.Stop();
}
BENCHMARK(BM_ShadowProbes)->Arg(10)->Arg(100);

void BM_SpinningOscillators(benchmark::State& state) {
  const int parts = int(state.range(0));
  smInit(1);
  auto engine = std::make_unique<CGameEngine>();
  std::vector<std::unique_ptr<CDOF>> dofs;
  CSmPropList* list =
      CSmPropList::Parse("(dofRotate 0 0 0 0 1 0 0 360 dofID 'prop dofOsc (oscName 'prop oscRuntime 0.1 cmdRun))");
  for (int i = 0; i < parts; ++i) {
    dofs.push_back(std::make_unique<CDOF>());
    dofs.back()->ProcessCommands(list);
    dofs.back()->UpdateOscillator(nullptr);
  }
  SM_DeletePropList(list);
  for (auto _ : state) {
    engine->SimTick();
    for (auto& d : dofs) {
      uint8_t bytes[2] = {42, 42};
      d->GetUpdateFlags(&bytes[0], &bytes[1]);
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.counters["oscillator ticks/s"] =
      benchmark::Counter(double(parts) * double(state.iterations()), benchmark::Counter::kIsRate);
  dofs.clear();
  engine.reset();
  smExit();
}
BENCHMARK(BM_SpinningOscillators)->Arg(100);

void BM_ComposeChain(benchmark::State& state) {
  // An aileron hinge, a gear leg's strut and a steered, spinning wheel.
  const float hinge[8] = {0, -1, 0, 1, 0, 0, -20, 20};
  const float strut[5] = {0, 0, 1, -0.5f, 0.2f};
  const float steer[8] = {0, 0, 0, 0, 0, 1, -30, 30};
  const float spin[8] = {0, 0, 0.3f, 1, 0, 0, 0, 360};
  CDOF a, b, c, d;
  a.SetRotation(8, hinge);
  b.SetTranslation(5, strut);
  c.SetRotation(8, steer);
  d.SetRotation(8, spin);
  a.SetPosition(0.7, true);
  b.SetPosition(0.4, true);
  c.SetPosition(0.6, true);
  SmMatrix base;
  smTranslate(3, 1, -2, &base);
  float f = 0;
  for (auto _ : state) {
    f += 0.01f;
    if (f > 1) f = 0;
    d.SetPosition(f, true);
    SmMatrix m = base;
    a.ApplyToMatrix(&m, &m);
    b.ApplyToMatrix(&m, &m);
    c.ApplyToMatrix(&m, &m);
    d.ApplyToMatrix(&m, &m);
    benchmark::DoNotOptimize(m);
  }
  state.counters["compositions/s"] =
      benchmark::Counter(4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeChain);

}  // namespace
