// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Thermal speed: every wind question of an object asks which thermal holds
// its position, so one tick of 100 objects over a field of thermals walks
// the thermal set 100 times.
#include <benchmark/benchmark.h>

#include <vector>

#include "environment/thermal.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

void BM_ThermalLift100Objects(benchmark::State& state) {
  smInit(1);
  smSetFrameRate(20);
  CThermal::StaticInit();
  const int count = static_cast<int>(state.range(0));
  std::vector<CThermal*> thermals;
  for (int i = 0; i < count; ++i) {
    SmMatrix m;
    smTranslate(200.0 * (i % 10), 200.0 * (i / 10), 0, &m);
    const SmHandle h = smNewObjRaw(&m);
    auto* t = new CThermal();
    t->SetHandle(h);
    CSmObject::findAux(h)->userData = t;
    CSmPropList init;
    init.AddProperty(SM_StrToID("obInitialize"), SM_PROP_FLAG, SmPropValue::Id(SM_StrToID("obInitialize")));
    t->ProcessCommands(&init);
    thermals.push_back(t);
  }
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const double p[3] = {20.0 * i, 20.0 * i, 100.0};
      double lift[3] = {0, 0, 0};
      CThermal::AddLiftAt(p, lift);
      sum += lift[2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["queries/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  for (CThermal* t : thermals) {
    CSmObject::findAux(t->GetRawHandle())->userData = nullptr;
    delete t;
  }
  CThermal::StaticTerm();
  smExit();
}
BENCHMARK(BM_ThermalLift100Objects)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
