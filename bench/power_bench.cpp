// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Power-plant speed: one tick of a model with a glow engine driving an
// eight-station propeller and three tyres standing on the ground (the
// engine's coupling, the propeller's four blade-element passes and its
// spin, the tyres' engine-target updates, contact geometry and wheel
// solver through the tyre points' contact response, the latches after the
// step). Reported in microseconds per tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "bench/source_tree.h"
#include "flight/enginemodels.h"
#include "flight/tyre.h"
#include "flight/tyrepoint.h"
#include "scene/smcollrec.h"
#include "tests/flight/power_rig.h"

namespace {

class Model : public power::Rig {
 public:
  bool Build() {
    if (!Start(BenchSourceTree())) return false;
    stand_ = StandRoot("Plane");
    const SmHandle ph = Attach(stand_, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
    prop_ = Game<CPropeller>(
        ph,
        "(propMM 1 propRadius 127 propBlades 2 airAR 3.08 propVariable 1 airSection 'ClarkY "
        "propElements 12.7 57.2 15.9 42.9 19.05 25.3 20.96 14.6 21.17 10.2 19.9 8.1 17.8 7.0 "
        "14.6 6.3 8.9 6.4 obInitialize 1)");
    const SmHandle eh = Attach(stand_, "Engine", nullptr, false);
    engine_ = Game<CRCEngineIC>(eh, "(engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
    engine_->SetRunning(true);
    engine_->SetThrottle(1.0f);
    for (int i = 0; i < 3; ++i) {
      const SmHandle th = Attach(stand_, i == 0 ? "Nose" : i == 1 ? "Left" : "Right",
                                 "(phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)", true);
      tyres_[i] = Game<CTire>(th, "(obInitialize 1)");
      std::unique_ptr<CSmPropList> list(CSmPropList::Parse("(ptTireRadius 0.15 ptTireWidth 0.08 ptMaterial 'rubber)"));
      points_[i].ProcessCommands(list.get());
      records_[i].point.low = points_[i].GetTireTop();
    }
    SmMatrix flat;
    smSetIdentity(&flat);
    ground_ = smNewObjRaw(&flat);
    Game<CGameObject>(ground_, nullptr);
    for (int t = 0; t < 100; ++t) Tick();
    return prop_->GetBlades().stationCount == 8;
  }

  // One tick, with the tyres' contacts against level ground 0.13 ft below
  // their hubs, resolved by their tyre points.
  void Step() {
    Tick();
    CInertia* body = PowerBody(stand_);
    for (int i = 0; i < 3; ++i) {
      const SmMatrix* M = smResolve(tyres_[i]->GetHandle())->GetMatrix();
      SmHitData entries[3] = {};
      SmHitData& e = entries[2];
      e.own = tyres_[i]->GetHandle();
      e.other = ground_;
      e.entry = &records_[i];
      e.point[0] = M->t[0];
      e.point[1] = M->t[1];
      e.point[2] = M->t[2] - 0.13;
      e.normal[2] = 1;
      e.distance = -0.13f;
      points_[i].HandleContacts(body, entries);
    }
    body->ClearForces();
  }
  void Finish() { Stop(); }

 private:
  SmHandle stand_ = 0;
  CPropeller* prop_ = nullptr;
  CRCEngineIC* engine_ = nullptr;
  CTire* tyres_[3] = {};
  CTirePt points_[3];
  SmCollisionEntry records_[3] = {};
  SmHandle ground_ = 0;
};

void BM_PowerTick(benchmark::State& state) {
  Model model;
  if (!model.Build()) {
    state.SkipWithError("the model did not build");
    return;
  }
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    model.Step();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_tick"] = benchmark::Counter(seconds * 1e6 / double(state.iterations()));
  model.Finish();
}
BENCHMARK(BM_PowerTick);

}  // namespace
