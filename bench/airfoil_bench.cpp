// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Flight-model speed: one tick of an aircraft with 12 airfoil elements (two
// wing halves of four, a tail plane and a fin of two each): the aircraft's
// update, every airfoil's forces and the integration of its body; then the
// same tick for 20 such aircraft.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "flight/airfoil.h"
#include "flight/airfoilelement.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

// A thin section: lift 2 pi per radian to the stall at 12 degrees, then a
// flat plate; the deflected tables shift the lift by 0.4.
std::string Table(const char* name, double shift) {
  std::string text = std::string("(dataRowSize 7 dataRows ");
  char row[160];
  for (int a = -180; a <= 180; a += 2) {
    const double r = a * M_PI / 180;
    double cl = std::fabs(a) <= 12 ? 0.1 * a : 0.9 * std::sin(2 * r);
    if (std::fabs(a) <= 30) cl += shift;
    std::snprintf(row, sizeof row, "%d %f %f -0.05 0 0 0 ", a, cl, 0.02 + 1.98 * std::sin(r) * std::sin(r));
    text += row;
  }
  (void)name;
  return text + ")";
}

struct Model {
  SmHandle root = 0;
  std::unique_ptr<CAircraft> aircraft;
  std::vector<std::unique_ptr<CAirfoil>> airfoils;
};

std::unique_ptr<Model> MakeModel(double x) {
  auto m = std::make_unique<Model>();
  SmMatrix at;
  smTranslate(x, 0, 500, &at);
  m->root = smNewObjRaw(&at);
  CSmObject* root = smResolve(m->root);
  m->aircraft = std::make_unique<CAircraft>();
  m->aircraft->SetHandle(m->root);
  root->userData = static_cast<CGameObject*>(m->aircraft.get());
  CInertia* body = m->aircraft->GetOwnInertia();
  std::unique_ptr<CSmPropList> mass(CSmPropList::Parse("(phyPounds 4 phyBoxInertia 5 3 0.4)"));
  body->ProcessCommands(mass.get());
  body->MakeDynamic();
  struct Part {
    const char* name;
    double y;
    const char* props;
  } parts[] = {
      {"LWing", 0,
       "(airSection 'Bench airArea 0.5 airChord 0.8 airAR 7 airWing obAirfoil (airPt -3 0 0 airControl) obAirfoil "
       "(airPt -2 0 0) obAirfoil (airPt -1 0 0 airFlap) obAirfoil (airPt -0.3 0 0))"},
      {"RWing", 0,
       "(airSection 'Bench airArea 0.5 airChord 0.8 airAR 7 airWing obAirfoil (airPt 3 0 0 airControl) obAirfoil "
       "(airPt 2 0 0) obAirfoil (airPt 1 0 0 airFlap) obAirfoil (airPt 0.3 0 0))"},
      {"HStab", -3, "(airSection 'Bench airArea 0.3 airChord 0.4 airAR 4 airControl obAirfoil (airPt -0.5 0 0) "
                    "obAirfoil (airPt 0.5 0 0))"},
      {"VStab", -3, "(airSection 'Bench airArea 0.15 airChord 0.4 airAR 2 airControl obAirfoil (airPt 0 0 0.2) "
                    "obAirfoil (airPt 0 0 0.5))"},
  };
  for (const Part& p : parts) {
    SmMatrix local, world;
    smTranslate(0, p.y, 0, &local);
    smCompose(&local, root->GetMatrix(), &world);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
    root->AttachChild(a, true);
    a->name = uint32_t(SM_StrToID(p.name));
    auto foil = std::make_unique<CAirfoil>();
    foil->SetHandle(a->handle);
    a->userData = static_cast<CGameObject*>(foil.get());
    std::unique_ptr<CSmPropList> props(CSmPropList::Parse(p.props));
    foil->ProcessCommands(props.get());
    m->airfoils.push_back(std::move(foil));
  }
  std::unique_ptr<CSmPropList> props(CSmPropList::Parse(
      "(aircLeftWing 'LWing aircRightWing 'RWing aircHStab 'HStab aircVStab 'VStab aircWingspan 6)"));
  m->aircraft->ProcessCommands(props.get());
  std::unique_ptr<CSmPropList> init(CSmPropList::Parse("(obInitialize)"));
  m->aircraft->ProcessCommands(init.get());
  const double v[3] = {0, 30 * 1.6878098599999998 / smGetFrameRate(), 0};
  body->SetVelocity(v);
  m->aircraft->SetAileron(0.2f);
  return m;
}

void Tick(Model& m) {
  uint8_t post = 42, stay = 42;
  m.aircraft->Update(&post, &stay);
  for (auto& a : m.airfoils) {
    post = stay = 42;
    a->Update(&post, &stay);
  }
  m.aircraft->PostUpdate();
}

void RunTicks(benchmark::State& state, int aircraftCount) {
  smInit(1);
  CInertia::StaticInit();
  CAircraft::InitStatics();
  {
    CGameEngine engine;
    for (auto [name, shift] : {std::pair{"Bench", 0.0}, {"Benchdn", 0.4}, {"Benchup", -0.4}})
      engine.SetGlobalPropList(SM_StrToID(name), CSmPropList::Parse(Table(name, shift).c_str()));
    std::vector<std::unique_ptr<Model>> models;
    for (int i = 0; i < aircraftCount; ++i) models.push_back(MakeModel(i * 50.0));
    int elements = 0;
    for (auto& a : models[0]->airfoils) elements += a->GetElementCount();
    int ticks = 0;
    for (auto _ : state) {
      smBeginFrame();
      for (auto& m : models) Tick(*m);
      smEndFrame();
      // Every 10 seconds of flight the models are set back to their launch
      // speed and attitude rates, so that they stay in normal flight.
      if (++ticks % 200 == 0) {
        const double v[3] = {0, 30 * 1.6878098599999998 / smGetFrameRate(), 0};
        for (auto& m : models) {
          m->aircraft->GetOwnInertia()->SetVelocity(v);
          m->aircraft->GetOwnInertia()->StopRotation();
        }
      }
    }
    state.counters["elements_per_aircraft"] = elements;
    state.counters["us_per_tick"] =
        benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["aircraft_ticks_per_s"] =
        benchmark::Counter(double(state.iterations()) * aircraftCount, benchmark::Counter::kIsRate);
    models.clear();
    CAirfoilElement::FreeStatics();
  }
  CAircraft::FreeStatics();
  CInertia::StaticTerm();
  smExit();
}

void BM_AircraftTick(benchmark::State& state) { RunTicks(state, 1); }
void BM_TwentyAircraftTick(benchmark::State& state) { RunTicks(state, 20); }

BENCHMARK(BM_AircraftTick);
BENCHMARK(BM_TwentyAircraftTick);

}  // namespace
