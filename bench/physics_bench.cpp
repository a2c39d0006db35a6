// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Rigid-body speed: one tick of 100 bodies standing on their corners
// (four contacts solved and applied per body, then the integration), and a
// rebuild of the mass data of a 40-part model; the world's physics step
// with 50 game objects resting on and sliding over a 10,000-face ground,
// its collision pass scanning the ground through the ground's face index
// (argument 1) or face by face (argument 0, for comparison).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bodypoints.h"
#include "engine/contacts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollide_internal.h"
#include "scene/smdbformat.h"
#include "scene/smintersect_internal.h"
#include "scene/smmodel.h"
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

// A ground of n x n upward squares of side s centred on the origin.
CSmModel* GroundModel(int n, float side) {
  const size_t faces = size_t(n) * size_t(n);
  const size_t bytes = sizeof(SmPolyList) + faces * sizeof(SmFace) + faces * 4 * sizeof(SmVertex);
  static std::vector<double> block;
  block.assign(bytes / sizeof(double) + 1, 0.0);
  auto* list = reinterpret_cast<SmPolyList*>(block.data());
  list->farBound = 1e12f;
  list->faceCount = uint16_t(faces);
  list->nearBound = -1.0f;
  auto* verts = reinterpret_cast<SmVertex*>(list->Faces() + faces);
  const float x0 = -0.5f * side * float(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      SmFace& f = list->Faces()[size_t(j) * size_t(n) + size_t(i)];
      f.normal[2] = 1.0f;
      f.flags = uint8_t(2 << SMFACE_AXIS_SHIFT);
      f.vertexCount = 4;
      f.vertices = verts;
      const float x = x0 + float(i) * side, y = x0 + float(j) * side;
      const float c[4][2] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
      for (const auto& v : c) {
        verts->x = v[0];
        verts->y = v[1];
        verts->z = 0.0f;
        ++verts;
      }
    }
  SmPolyList* levels[5] = {list, nullptr, nullptr, nullptr, nullptr};
  return smNewModel(0, levels);
}

// The loop's physics part of a tick: the updates that register contacts,
// the world step, the post-updates that integrate, the collision pass.
struct BenchEngine : CGameEngine {
  double stepSeconds = 0.0;
  double passSeconds = 0.0;
  void Tick() {
    smBeginFrame();
    RunObjectUpdates();
    const auto start = std::chrono::steady_clock::now();
    CInertia::StepWorld();
    stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ApplyPendingRemovals();
    RunPostUpdates();
    const auto pass = std::chrono::steady_clock::now();
    smEndFrame();
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - pass).count();
  }
};

// A world of unit boxes (32.2 lb, eight body points) over a 400 by 400 ft
// ground of 10,000 faces: the scene, the engine's hooks and the rigid
// bodies' statics, and its end.
BenchEngine* StartBoxWorld() {
  smStringInit();
  smInit(1);
  auto* engine = new BenchEngine();
  CGameEngine::InstallObjectHooks();
  InstallBodyPointServices();
  CInertia::StaticInit();
  SmMatrix m;
  smTranslate(0, 0, 0, &m);
  CSmPropList* props = SM_ParsePropList("(obProto \"CGameObject\")");
  CSmObject* ground = smResolve(smNewObj(&m, props));
  SM_DeletePropList(props);
  ground->SetModel(GroundModel(100, 4.0f));
  ground->MakeLive();
  return engine;
}
SmHandle NewBox(const SmMatrix& m) {
  CSmPropList* props = SM_ParsePropList(
      "(phyPounds 32.2 phyBoxInertia 1 1 1 obBodyPts (ptBelow 0.78 verts -0.5 -0.5 -0.5 0.5 -0.5 -0.5 "
      "0.5 0.5 -0.5 -0.5 0.5 -0.5 -0.5 -0.5 0.5 0.5 -0.5 0.5 0.5 0.5 0.5 -0.5 0.5 0.5))");
  const SmHandle h = smNewObj(&m, props);
  SM_DeletePropList(props);
  return h;
}

// Speed of the sliders (feet per tick along x, with a little along y).
constexpr double kSlide = 1.0;
void BM_WorldStepOf50BodiesOnAGround(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  const int previousMinFaces = smSetFaceIndexMinFaces(indexed ? SM_FACE_INDEX_MIN_FACES : INT32_MAX);
  state.SetLabel(indexed ? "face index" : "every face");
  auto* engine = StartBoxWorld();
  std::vector<SmHandle> boxes;
  for (int i = 0; i < 50; ++i) {
    SmMatrix m;
    smTranslate(-150.0 + 6.0 * i, 20.0 * (i % 5) - 40.0, 0.55, &m);
    boxes.push_back(NewBox(m));
  }
  // Let them settle, then push every other one into a slide.
  for (int t = 0; t < 200; ++t) engine->Tick();
  for (size_t i = 0; i < boxes.size(); i += 2)
    if (CGameObject* g = CGameObject::FromHandle(boxes[i])) {
      const double v[3] = {0.8 * kSlide, 0.3 * kSlide, 0};
      g->GetOwnInertia()->SetVelocity(v);
    }
  engine->stepSeconds = 0.0;
  engine->passSeconds = 0.0;
  double seconds = 0.0;
  int ticks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine->Tick();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keep the sliders sliding.
    if (++ticks % 20 == 0)
      for (size_t i = 0; i < boxes.size(); i += 2)
        if (CGameObject* g = CGameObject::FromHandle(boxes[i])) {
          const double v[3] = {(ticks % 40 ? 0.8 : -0.8) * kSlide, 0.3 * kSlide, 0};
          g->GetOwnInertia()->SetVelocity(v);
        }
  }
  state.counters["us_per_tick"] = seconds * 1e6 / double(state.iterations());
  state.counters["us_per_step"] = engine->stepSeconds * 1e6 / double(state.iterations());
  state.counters["us_per_collision_pass"] = engine->passSeconds * 1e6 / double(state.iterations());
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  CInertia::StaticTerm();
  CGameEngine::RemoveObjectHooks();
  smExit();
  smSetDelObjFunc(nullptr);
  delete engine;
  smSetFaceIndexMinFaces(previousMinFaces);
}
BENCHMARK(BM_WorldStepOf50BodiesOnAGround)->Arg(0)->Arg(1);

// Boxes dropped from half a foot onto a 400 by 400 ft ground of 10,000
// faces, 3 ft apart, and left for 30 simulated seconds; each iteration is
// one tick of the loop's physics part. At the end the row reports how many
// boxes are alive, how many rest on the ground upright (centre within a
// tenth of a foot of 0.5 ft, up axis within a degree of vertical, speed
// under 0.1 ft/s), the pair records and the time per box and tick.
void BM_BoxDrop(benchmark::State& state) {
  const int count = int(state.range(0));
  auto* engine = StartBoxWorld();
  const int row = int(std::ceil(std::sqrt(double(count))));
  std::vector<SmHandle> boxes;
  for (int i = 0; i < count; ++i) {
    SmMatrix m;
    smTranslate(3.0 * (i % row - 0.5 * row), 3.0 * (i / row - 0.5 * row), 1.0, &m);
    boxes.push_back(NewBox(m));
  }
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine->Tick();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int alive = 0, resting = 0;
  for (SmHandle h : boxes) {
    CGameObject* g = CGameObject::FromHandle(h);
    if (!g) continue;
    ++alive;
    const SmMatrix* m = smResolve(h)->GetMatrix();
    double v[3];
    g->GetOwnInertia()->GetVelocity(v);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (std::fabs(m->t[2] - 0.5) < 0.1 && m->L[2][2] > std::cos(3.14159265 / 180.0) && speed < 0.1) ++resting;
  }
  const double ticks = double(state.iterations());
  state.counters["boxes"] = count;
  state.counters["alive"] = alive;
  state.counters["resting"] = resting;
  state.counters["pairs"] = smCollisionPairCount();
  state.counters["ms_per_tick"] = seconds * 1e3 / ticks;
  state.counters["us_per_box_tick"] = seconds * 1e6 / (ticks * count);
  state.counters["us_per_collision_pass"] = engine->passSeconds * 1e6 / ticks;
  CInertia::StaticTerm();
  CGameEngine::RemoveObjectHooks();
  smExit();
  smSetDelObjFunc(nullptr);
  delete engine;
}
// 30 seconds at 20 ticks a second.
BENCHMARK(BM_BoxDrop)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
