// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Motion queries of game objects: the velocity of a point on a wheel that
// spins on its axle and rides a sliding strut of a moving, turning body
// (the body's motion, the wheel's own DOF and the strut's DOF through the
// wheel's "dofParents"), as airfoil elements, tyres and contact points ask
// it many times per tick; and the same point on a part without DOFs.
#include <benchmark/benchmark.h>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

CGameObject* Bind(SmHandle h, const char* props) {
  auto* game = new CGameObject();
  game->SetHandle(h);
  smResolve(h)->userData = game;
  if (props) {
    CSmPropList list(props);
    game->ProcessCommands(&list);
  }
  return game;
}

SmHandle Below(SmHandle parent, double x, double y, double z) {
  SmMatrix m;
  smTranslate(x, y, z, &m);
  SmMatrix world;
  smCompose(&m, smResolve(parent)->GetMatrix(), &world);
  CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
  smResolve(parent)->AttachChild(a, true);
  return a->handle;
}

struct Rig {
  CGameEngine engine;
  CGameObject* root = nullptr;
  CGameObject* strut = nullptr;
  CGameObject* wheel = nullptr;
  CGameObject* plain = nullptr;

  Rig() {
    SmMatrix m;
    smTranslate(0, 0, 100, &m);
    const SmHandle r = smNewObjRaw(&m);
    root = Bind(r, "(phyPounds 32.2 phyBoxInertia 4 4 1)");
    root->GetOwnInertia()->Build();
    const double v[3] = {1, 2, 0}, w[3] = {0, 0, 0.01};
    root->GetOwnInertia()->SetVelocity(v);
    root->GetOwnInertia()->SetAngularVelocity(w);
    strut = Bind(Below(r, 1, 0, -1), "(dofTranslate 0 0 1 0 1)");
    wheel = Bind(Below(strut->GetHandle(), 0, 0, -0.5), "(dofRotate 0 0 0 1 0 0 0 360)");
    plain = Bind(Below(r, -1, 0, 0), nullptr);
    const SmHandle s = strut->GetHandle();
    wheel->AppendIdList(SM_StrToID("dofParents"), 1, &s);
    // One tick of motion for both DOFs.
    GetGameObjectServices().setPosition(strut->GetDOFHead(), 0.2f);
    GetGameObjectServices().setPosition(wheel->GetDOFHead(), 0.1f);
    strut->ApplyDOFs();
    wheel->ApplyDOFs();
  }
};

void RunQueries(benchmark::State& state, bool withDOFs) {
  smStringInit();
  smInit(1);
  CInertia::StaticInit();
  {
    Rig rig;
    CGameObject* part = withDOFs ? rig.wheel : rig.plain;
    CInertia* body = part->GetInertia();
    const double* at = part->GetSceneObject()->GetMatrix()->t;
    double p[3] = {at[0], at[1] + 0.3, at[2] - 0.2};
    double out[3];
    double sum = 0;
    for (auto _ : state) {
      for (int i = 0; i < 1000; ++i) {
        p[0] += 1e-6;
        part->GetPointVelocity(body, p, out);
        sum += out[0];
      }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
  }
  CInertia::StaticTerm();
  smExit();
}

void BM_PointVelocityThroughTwoDOFs(benchmark::State& state) { RunQueries(state, true); }
void BM_PointVelocityWithoutDOFs(benchmark::State& state) { RunQueries(state, false); }

BENCHMARK(BM_PointVelocityThroughTwoDOFs);
BENCHMARK(BM_PointVelocityWithoutDOFs);

}  // namespace
