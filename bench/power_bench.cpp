// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Power-plant speed: one tick of a model with a glow engine driving an
// eight-station propeller and three tyres standing on the ground (the
// engine's coupling, the propeller's four blade-element passes and its
// spin, the tyres' engine-target updates, contact geometry and wheel
// solver, the latches after the step). Reported in microseconds per tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "engine/contacts.h"
#include "flight/enginemodels.h"
#include "flight/tyre.h"
#include "flight/tyrelaw.h"
#include "tests/flight/power_rig.h"

namespace {

// The source tree: VELTARO_SOURCE_DIR, else two folders above the binary
// (build/bench/).
std::string SourceTree() {
  if (const char* env = std::getenv("VELTARO_SOURCE_DIR")) return env;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, size_t(n));
  for (int i = 0; i < 3; ++i) exe = exe.substr(0, exe.rfind('/'));
  return exe;
}

class Model : public power::Rig {
 public:
  bool Build() {
    if (!Start(SourceTree())) return false;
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
    }
    for (int t = 0; t < 100; ++t) Tick();
    return prop_->GetBlades().stationCount == 8;
  }

  // One tick, with the tyres' contacts against level ground.
  void Step() {
    Tick();
    CInertia* body = PowerBody(stand_);
    const double n[3] = {0, 0, 1};
    for (CTire* t : tyres_) {
      const SmMatrix* M = smResolve(t->GetHandle())->GetMatrix();
      const double pos[3] = {M->t[0], M->t[1], M->t[2] - 0.15};
      const TireContact c = TireContactPoint(*M, pos, n, 0.02, 0.5f, 0.15f, TireTopForRadius(0.15f), false);
      double tr[3], ts[3];
      if (!TireAxes(*M, n, tr, ts)) continue;
      double v[3], rA[3], rW[3];
      body->GetPointVelocity(c.P, v);
      body->GetCGOffset(c.P, rA);
      PowerBody(t->GetHandle())->GetCGOffset(c.P, rW);
      float drive, brake;
      bool over;
      t->GetDriveShare(&drive, &brake, &over);
      const double k = TireCompression(c.p, 1.0, 0.0, body->GetGravityStep(), 1.0);
      double j1, j2, x;
      SolveTireContact(drive, brake, 1.0, 0.8, k * 0.01, ts, tr, v, true, body,
                       PowerBody(t->GetHandle()), rA, rW, &j1, &j2, &x);
      t->ConsumeShare(1.0f);
    }
    body->ClearForces();
  }
  void Finish() { Stop(); }

 private:
  SmHandle stand_ = 0;
  CPropeller* prop_ = nullptr;
  CRCEngineIC* engine_ = nullptr;
  CTire* tyres_[3] = {};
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
