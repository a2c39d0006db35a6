// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// One collision pass: moving objects with four collision points flying
// over a ground model of 10,000 faces among 200 static box models, each
// mover on its own circle at its own height (2 to 40 units above ground).
// The second argument 0 scans the ground face by face instead of through
// its face index, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smcollide_internal.h"
#include "scene/smfaceindex.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

struct Poly {
  std::array<float, 3> n;
  std::vector<std::array<float, 3>> v;
};

CSmModel* buildModel(const std::vector<Poly>& polys) {
  size_t verts = 0;
  for (const Poly& p : polys) verts += p.v.size();
  std::vector<double> block((sizeof(SmPolyList) + polys.size() * sizeof(SmFace) + verts * sizeof(SmVertex)) / 8 + 1);
  auto* list = reinterpret_cast<SmPolyList*>(block.data());
  list->farBound = 1e12f;
  list->faceCount = uint16_t(polys.size());
  list->nearBound = -1.0f;
  auto* v = reinterpret_cast<SmVertex*>(list->Faces() + polys.size());
  for (size_t i = 0; i < polys.size(); ++i) {
    SmFace& f = list->Faces()[i];
    int axis = 0;
    for (int a = 0; a < 3; ++a) {
      f.normal[a] = polys[i].n[a];
      if (std::fabs(polys[i].n[a]) > std::fabs(polys[i].n[axis])) axis = a;
    }
    f.flags = uint8_t(axis << SMFACE_AXIS_SHIFT);
    f.vertexCount = uint8_t(polys[i].v.size());
    f.vertices = v;
    for (const auto& c : polys[i].v) *v++ = SmVertex{c[0], c[1], c[2], {0, 0, 0}, 0, 0};
  }
  SmPolyList* levels[5] = {list, nullptr, nullptr, nullptr, nullptr};
  return smNewModel(0, levels);
}

CSmModel* ground() {
  std::vector<Poly> p;
  const float s = 20, x0 = -1000, y0 = -1000;
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 100; ++i) {
      float x = x0 + i * s, y = y0 + j * s;
      p.push_back({{0, 0, 1}, {{x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}}});
    }
  return buildModel(p);
}

CSmModel* box(float h) {
  const float a = 3;
  return buildModel({{{0, 0, 1}, {{-a, -a, h}, {a, -a, h}, {a, a, h}, {-a, a, h}}},
                     {{1, 0, 0}, {{a, -a, 0}, {a, a, 0}, {a, a, h}, {a, -a, h}}},
                     {{-1, 0, 0}, {{-a, -a, 0}, {-a, -a, h}, {-a, a, h}, {-a, a, 0}}},
                     {{0, 1, 0}, {{-a, a, 0}, {-a, a, h}, {a, a, h}, {a, a, 0}}},
                     {{0, -1, 0}, {{-a, -a, 0}, {a, -a, 0}, {a, -a, h}, {-a, -a, h}}}});
}

struct Flyer {
  CSmMovingObject* o;
  double cx, cy, r, z, phase;
  SmHandle handle = 0;
};

// A fixed pseudo-random sequence for placing things.
double spread(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return double(s >> 8) / double(1u << 24);
}

// A flyer's pose in a frame: about 15 units a second round its circle at
// 20 frames a second.
SmMatrix circlePose(const Flyer& f, int frame) {
  const double a = f.phase + frame * 0.75 / f.r;
  SmMatrix m;
  smTranslate(f.cx + f.r * std::cos(a), f.cy + f.r * std::sin(a), f.z, &m);
  return m;
}

void BM_CollisionPass(benchmark::State& state) {
  const int movers = int(state.range(0));
  const bool indexed = state.range(1) != 0;
  const int previousMinFaces = smSetFaceIndexMinFaces(indexed ? SM_FACE_INDEX_MIN_FACES : INT32_MAX);
  state.SetLabel(indexed ? "face index" : "every face");
  smInit(1);
  CSmObject* g = smResolve(smNewObjRaw(nullptr));
  g->SetModel(ground());
  g->MakeLive();
  uint32_t seed = 7;
  CSmModel* boxes[4] = {box(5), box(10), box(15), box(20)};
  for (int i = 0; i < 200; ++i) {
    SmMatrix m;
    smTranslate(spread(seed) * 1800 - 900, spread(seed) * 1800 - 900, 0, &m);
    CSmObject* o = smResolve(smNewObjRaw(&m));
    o->SetModel(boxes[i % 4]);
    o->MakeLive();
  }
  SmCollisionPoint feet[4]{};
  const double fp[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    feet[k].position[0] = fp[k][0];
    feet[k].position[1] = fp[k][1];
    feet[k].position[2] = -0.5;
    feet[k].low = -0.1f;
    feet[k].high = 1.0f;
  }
  std::vector<Flyer> flyers;
  for (int i = 0; i < movers; ++i) {
    Flyer f{nullptr, spread(seed) * 1600 - 800, spread(seed) * 1600 - 800, 20 + spread(seed) * 60,
            2 + spread(seed) * 38, spread(seed) * 6.28};
    SmMatrix m;
    smTranslate(f.cx + f.r, f.cy, f.z, &m);
    f.o = smMakeObjDynamic(smNewObjRaw(&m));
    f.o->SetCollisionPoints(4, feet);
    f.o->MakeLive();
    f.handle = f.o->handle;
    flyers.push_back(f);
  }
  int frame = 0;
  for (auto _ : state) {
    smBeginFrame();
    for (Flyer& f : flyers) {
      SmMatrix m = circlePose(f, frame);
      f.o->MoveMatrix(&m);
    }
    smEndFrame();
    ++frame;
  }
  int alive = 0;
  for (const Flyer& f : flyers)
    if (smResolve(f.handle)) ++alive;
  state.counters["movers"] = movers;
  state.counters["pairs"] = smCollisionPairCount();
  state.counters["alive"] = alive;
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // Seconds per frame, shown with its SI prefix (us).
  state.counters["time_per_frame"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(int64_t(state.iterations()) * movers);
  smExit();
  smSetFaceIndexMinFaces(previousMinFaces);
}

// A ground of n by n squares of side s centred on the origin.
CSmModel* groundOf(int n, float s) {
  std::vector<Poly> p;
  const float x0 = -0.5f * float(n) * s;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      float x = x0 + float(i) * s, y = x0 + float(j) * s;
      p.push_back({{0, 0, 1}, {{x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}}});
    }
  return buildModel(p);
}

// Crowds at a steady density (one object per 30 by 30 units, up to a field
// of 1,800 units): gliders (argument 1 = 0) with four feet flying their
// circles 2 to 40 units up, boxes (1) with four feet resting on the
// ground, or gliders (2) that also carry a height probe each, moved every
// other frame from 2 units above the glider to 50,000 units below the
// ground, as an aircraft moves its own. With argument 2 = 1 the crowd
// stands on a ring about the origin (900 units, or wider for a spacing of
// 30 units), so that every object lies at the same distance from it. The
// ground is wide enough for the whole crowd (ring or not), so every object
// meets it. The time per object should not grow with the crowd; each row
// reports the pair records and the objects still alive at the end, and
// the first two frames (pair records made, probes placed) apart.
void BM_CollisionCrowd(benchmark::State& state) {
  const int count = int(state.range(0));
  const int kind = int(state.range(1));
  const bool boxes = kind == 1;
  const bool probed = kind == 2;
  const bool ring = state.range(2) != 0;
  state.SetLabel(std::string(boxes ? "resting boxes" : probed ? "gliders with ground probes" : "gliders") +
                 (ring ? " on a ring" : ""));
  smInit(1);
  const double ringRadius = std::max(900.0, 30.0 * count / 6.283185);
  // 100 by 100 squares: 20 units a side off the ring, wider under a ring.
  const float square = ring ? float(std::ceil(2.0 * (ringRadius + 100.0) / 100.0)) : 20.0f;
  CSmObject* g = smResolve(smNewObjRaw(nullptr));
  g->SetModel(groundOf(100, square));
  g->MakeLive();
  CSmModel* shape = box(2);
  SmCollisionPoint feet[4]{};
  const double fp[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    feet[k].position[0] = fp[k][0];
    feet[k].position[1] = fp[k][1];
    feet[k].position[2] = boxes ? 0.0 : -0.5;
    feet[k].low = -0.1f;
    feet[k].high = 1.0f;
  }
  const double side = std::min(1800.0, 30.0 * std::sqrt(double(count)));
  uint32_t seed = 5;
  std::vector<Flyer> flyers;
  std::vector<SmHandle> handles;
  std::vector<CSmSegment*> probes;
  for (int i = 0; i < count; ++i) {
    Flyer f{nullptr, (spread(seed) - 0.5) * side, (spread(seed) - 0.5) * side, 10 + spread(seed) * 30,
            boxes ? 0.05 : 2 + spread(seed) * 38, spread(seed) * 6.28};
    if (ring) {
      const double a = 6.283185 * double(i) / double(count);
      f.cx = ringRadius * std::cos(a);
      f.cy = ringRadius * std::sin(a);
      f.r = boxes ? 0.0 : 3.0;
    }
    SmMatrix m;
    smTranslate(f.cx, f.cy, f.z, &m);
    f.o = smMakeObjDynamic(smNewObjRaw(&m));
    f.o->SetModel(shape);
    f.o->SetCollisionPoints(4, feet);
    f.o->MakeLive();
    flyers.push_back(f);
    handles.push_back(f.o->handle);
    if (probed) probes.push_back(smNewSegment());
  }
  int frame = 0;
  int64_t probeHits = 0, probeMoves = 0;
  auto tick = [&] {
    smBeginFrame();
    if (!boxes)
      for (size_t i = 0; i < flyers.size(); ++i) {
        Flyer& f = flyers[i];
        SmMatrix m = circlePose(f, frame);
        f.o->MoveMatrix(&m);
        if (probed && frame % 2 == 1) {
          const double top[3] = {m.t[0], m.t[1], m.t[2] + 2}, bottom[3] = {m.t[0], m.t[1], -50000};
          ++probeMoves;
          if (smSetSegment(probes[i], top, bottom)) ++probeHits;
        }
      }
    smEndFrame();
    ++frame;
  };
  // The first two frames make every pair record and place every probe
  // (each probe's first move searches the list for the static objects
  // near it): timed apart from the steady frames.
  const auto warm = std::chrono::steady_clock::now();
  tick();
  tick();
  const double firstFrames = std::chrono::duration<double>(std::chrono::steady_clock::now() - warm).count();
  probeHits = probeMoves = 0;
  const int64_t placesBefore = smSegmentPlaces();
  for (auto _ : state) tick();
  int alive = 0;
  for (SmHandle h : handles)
    if (smResolve(h)) ++alive;
  state.counters["pairs"] = smCollisionPairCount();
  state.counters["alive"] = alive;
  state.counters["first_two_frames_ms"] = firstFrames * 1e3;
  if (probed) {
    state.counters["probe_hit_share"] = probeMoves ? double(probeHits) / double(probeMoves) : 0.0;
    state.counters["probe_searches_per_move"] =
        probeMoves ? double(smSegmentPlaces() - placesBefore) / double(probeMoves) : 0.0;
  }
  state.counters["time_per_frame"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["time_per_object"] = benchmark::Counter(double(state.iterations()) * count,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (CSmSegment* p : probes) smDeleteSegment(p);
  smExit();
}

// 50 gliders over a ground of 62,500 faces, each with a height probe moved
// every frame from its centre to 100 units below; the slowest frame is
// reported as well as the mean, and the slowest after the first (the
// ground's face index is built with its model, before the first frame).
void BM_ProbesOverLargeGround(benchmark::State& state) {
  smInit(1);
  CSmObject* g = smResolve(smNewObjRaw(nullptr));
  g->SetModel(groundOf(250, 8));
  g->MakeLive();
  uint32_t seed = 9;
  std::vector<Flyer> flyers;
  std::vector<CSmSegment*> probes;
  for (int i = 0; i < 50; ++i) {
    Flyer f{nullptr, (spread(seed) - 0.5) * 1600, (spread(seed) - 0.5) * 1600, 20 + spread(seed) * 60,
            2 + spread(seed) * 38, spread(seed) * 6.28};
    SmMatrix m;
    smTranslate(f.cx + f.r, f.cy, f.z, &m);
    f.o = smMakeObjDynamic(smNewObjRaw(&m));
    f.o->MakeLive();
    f.handle = f.o->handle;
    flyers.push_back(f);
    probes.push_back(smNewSegment());
  }
  int frame = 0;
  double slowest = 0, slowestLater = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    smBeginFrame();
    for (size_t i = 0; i < flyers.size(); ++i) {
      Flyer& f = flyers[i];
      SmMatrix m = circlePose(f, frame);
      f.o->MoveMatrix(&m);
      const double below[3] = {m.t[0], m.t[1], m.t[2] - 100};
      smSetSegment(probes[i], m.t, below);
    }
    smEndFrame();
    ++frame;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    slowest = std::max(slowest, took);
    if (frame > 1) slowestLater = std::max(slowestLater, took);
  }
  int alive = 0;
  for (const Flyer& f : flyers)
    if (smResolve(f.handle)) ++alive;
  state.counters["pairs"] = smCollisionPairCount();
  state.counters["alive"] = alive;
  state.counters["slowest_frame_ms"] = slowest * 1e3;
  state.counters["slowest_later_frame_ms"] = slowestLater * 1e3;
  state.counters["time_per_frame"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (CSmSegment* p : probes) smDeleteSegment(p);
  smExit();
}

// Building the face index of a ground of 62,500 faces (made when a model
// of that many collision faces is made).
void BM_FaceIndexBuild(benchmark::State& state) {
  smInit(1);
  CSmModel* model = groundOf(250, 8);
  int count = 0;
  CSmObject* g = smResolve(smNewObjRaw(nullptr));
  g->SetModel(model);
  const SmPolyList* list = smObjCollisionGeometry(g, &count);
  for (auto _ : state) {
    SmFaceIndex index(list, count);
    benchmark::DoNotOptimize(index.Count());
  }
  state.counters["faces"] = count;
  smExit();
}

}  // namespace

BENCHMARK(BM_CollisionPass)->ArgsProduct({{50, 100, 200}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionCrowd)->ArgsProduct({{10, 100, 1000, 4000}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbesOverLargeGround)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
