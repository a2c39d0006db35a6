// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Rigid-body speed: one tick of 100 bodies standing on their corners
// (four contacts solved and applied per body, then the integration), and a
// rebuild of the mass data of a 40-part model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts.h"
#include "engine/inertia.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

struct Owner : CInertiaOwner {
  SmHandle handle = 0;
  std::unique_ptr<CInertia> body = std::make_unique<CInertia>();
  SmHandle InertiaHandle() const override { return handle; }
  CInertia* InertiaBody() const override { return body.get(); }
  void InertiaActivate() override {}
  bool InertiaWeightPending() const override { return false; }
  bool InertiaGetDOFPosition(float*) const override { return false; }
  void InertiaSetDOFPosition(float) override {}
  void InertiaResetDOF() override {}
};

CInertiaOwner* OwnerOf(CSmObject* o) { return static_cast<Owner*>(o->userData); }

std::unique_ptr<Owner> MakeOwner(const SmMatrix& world, const char* props, CSmObject* parent) {
  auto o = std::make_unique<Owner>();
  SmHandle h = smNewObjRaw(&world);
  if (parent) {
    CSmAttachedObject* a = smMakeObjAttachable(h);
    parent->AttachChild(a, true);
  }
  o->handle = h;
  smResolve(h)->userData = o.get();
  o->body->SetOwner(o.get());
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse(props));
  o->body->ProcessCommands(list.get());
  if (parent) o->body->MergeIntoParent();
  return o;
}

void BM_TickOf100BodiesWithContacts(benchmark::State& state) {
  smInit(1);
  SetInertiaOwnerLookup(&OwnerOf);
  CInertia::StaticInit();
  std::vector<std::unique_ptr<Owner>> bodies;
  for (int i = 0; i < 100; ++i) {
    SmMatrix m;
    smRotZ(i * 7.0, &m);
    m.t[0] = (i % 10) * 5.0;
    m.t[1] = (i / 10) * 5.0;
    m.t[2] = 0.5;
    m.kind = SM_MATRIX_GENERAL;
    bodies.push_back(MakeOwner(m, "(phyPounds 20 phyBoxInertia 1 2 1 phyCG 0 0.1 0)", nullptr));
    const double w[3] = {0.01 * (i % 3), 0.0, 0.02};
    bodies.back()->body->SetAngularVelocity(w);
  }
  const double d1[3] = {1, 0, 0}, d2[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  const double corners[4][3] = {{-0.5, -1, -0.5}, {0.5, -1, -0.5}, {-0.5, 1, -0.5}, {0.5, 1, -0.5}};
  int64_t contacts = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    smBeginFrame();
    const auto start = std::chrono::steady_clock::now();
    for (auto& o : bodies) {
      CInertia* b = o->body.get();
      const SmMatrix& M = *smResolve(o->handle)->GetPrevMatrix();
      for (const auto& c : corners) {
        double p[3];
        smTransformPoint(&M, c, p);
        double r[3], v[3], J[3];
        b->GetCGOffset(p, r);
        b->GetPointVelocity(p, v);
        if (v[2] >= 0.0) continue;
        SolveContact(0.2, 0.8, 0.6, d1, d2, n, v, b, r, J);
        const double j[3] = {J[0], J[1], J[2]};
        b->ApplyImpulseAtPoint(j, p);
        ++contacts;
      }
      b->Integrate();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    smEndFrame();
  }
  const double bodyTicks = double(state.iterations()) * 100.0;
  state.counters["us_per_body_tick"] = seconds * 1e6 / bodyTicks;
  state.counters["contacts_per_body_tick"] = double(contacts) / bodyTicks;
  bodies.clear();
  SetInertiaOwnerLookup(nullptr);
  smExit();
}
BENCHMARK(BM_TickOf100BodiesWithContacts);

// A model of 40 parts in three levels, each part with its own shaped
// weight, turned and placed about the root; every rebuild consolidates the
// chains and composes every part into the root's frame.
void BM_MassRebuildOf40Parts(benchmark::State& state) {
  smInit(1);
  SetInertiaOwnerLookup(&OwnerOf);
  std::vector<std::unique_ptr<Owner>> parts;
  SmMatrix m;
  smSetIdentity(&m);
  parts.push_back(MakeOwner(m, "(phyPounds 4 phyBoxInertia 0.5 3 0.5 plus (phyPounds 1 phyCG 0 1 0 phyBoxInertia 0.3 0.3 0.3))", nullptr));
  const char* shapes[4] = {
      "(phyPounds 0.5 phyBoxInertia 2 0.5 0.1)",
      "(phyPounds 0.3 phyCylZInertia 0.4 0.4 0.1)",
      "(phyPounds 0.2 phyConeYInertia 0.3 0.6 0.3 0.02)",
      "(phyPounds 0.1 phySphereInertia 0.2 0.2 0.2)",
  };
  for (int i = 1; i < 40; ++i) {
    CSmObject* parent = smResolve(parts[i < 8 ? 0 : (i % 7) + 1]->handle);
    SmMatrix local, world;
    smRotZ(i * 11.0, &local);
    local.t[0] = (i % 5) - 2.0;
    local.t[1] = (i % 3) - 1.0;
    local.t[2] = (i % 2) * 0.25;
    local.kind = SM_MATRIX_GENERAL;
    smCompose(&local, parent->GetMatrix(), &world);
    parts.push_back(MakeOwner(world, shapes[i % 4], parent));
  }
  CInertia* root = parts[0]->body.get();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    root->MarkDirty();
    root->Build();
    benchmark::DoNotOptimize(root->GetState()->composite.mass);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["rebuilds_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["us_per_rebuild"] = seconds * 1e6 / double(state.iterations());
  parts.clear();
  SetInertiaOwnerLookup(nullptr);
  smExit();
}
BENCHMARK(BM_MassRebuildOf40Parts);

}  // namespace

