// The collision-points test scanned through a model's face index gives the
// same hits, point contacts, hook calls and face caches as the scan of every
// face in order, frame by frame, on a table of grounds and motions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "scene/smfaceindex.h"
#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

// A pose: heading about z, then pitch about x, at (x, y, z).
SmMatrix Pose(double x, double y, double z, double heading = 0, double pitch = 0) {
  SmMatrix h, p, m;
  smRotZ(heading, &h);
  smRotX(pitch, &p);
  smCompose(&p, &h, &m);
  m.t[0] = x;
  m.t[1] = y;
  m.t[2] = z;
  m.kind = SM_MATRIX_GENERAL;
  return m;
}

std::array<float, 3> Normal(const std::array<float, 3>& a, const std::array<float, 3>& b,
                            const std::array<float, 3>& c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  return {float(n[0] / l), float(n[1] / l), float(n[2] / l)};
}

// Triangles of a height field over n by n squares of side s from (x0, y0).
std::vector<Poly> Terrain(int n, float s, float x0, float y0, const std::function<float(float, float)>& h) {
  std::vector<Poly> out;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = x0 + float(i) * s, y = y0 + float(j) * s;
      const std::array<float, 3> a{x, y, h(x, y)}, b{x + s, y, h(x + s, y)}, c{x + s, y + s, h(x + s, y + s)},
          d{x, y + s, h(x, y + s)};
      out.push_back({Normal(a, b, c), {a, b, c}});
      out.push_back({Normal(a, c, d), {a, c, d}});
    }
  return out;
}

// Walls across the x and y directions (normals along x and y) standing on
// the ground: faces whose projections are not the ground's.
std::vector<Poly> Walls(int n, float s, float x0, float y0, float height) {
  std::vector<Poly> out;
  for (int k = 0; k < n; ++k) {
    const float y = y0 + float(k) * s, x = x0 + float(k) * s;
    out.push_back({{-1, 0, 0}, {{x0, y, 0}, {x0, y + s, 0}, {x0, y + s, height}, {x0, y, height}}});
    out.push_back({{0, -1, 0}, {{x, y0, 0}, {x, y0, height}, {x + s, y0, height}, {x + s, y0, 0}}});
  }
  return out;
}

// Eight corners of a box of half-size h, the lower four measured along the
// face's axis; the band reaches 0.1 in front and 1 behind.
std::vector<SmCollisionPoint> BoxCorners(double h) {
  std::vector<SmCollisionPoint> p;
  for (int k = 0; k < 8; ++k) {
    SmCollisionPoint c = Point(k & 1 ? h : -h, k & 2 ? h : -h, k & 4 ? h : -h, -0.1f, 1.0f);
    if (!(k & 4)) c.flags = 1;
    p.push_back(c);
  }
  return p;
}

struct Body {
  std::vector<SmCollisionPoint> points;
  // The pose in frame f (f = 0 places it).
  std::function<SmMatrix(int)> pose;
};

struct Case {
  const char* name;
  std::function<std::vector<Poly>()> ground;
  // The ground's pose in frame f; a ground that changes pose is of the
  // moving kind.
  std::function<SmMatrix(int)> groundPose;
  bool groundMoves;
  uint32_t groundFlags;
  std::vector<Body> bodies;
  int frames;
};

std::string Hex(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%a", v);
  return b;
}

std::string Vec(const double v[3]) { return Hex(v[0]) + "," + Hex(v[1]) + "," + Hex(v[2]); }

std::vector<std::string>* gLog;
void LogContact(SmHandle h, void* slot) {
  const SmHitData* d = static_cast<const SmHitData*>(slot);
  if (gLog) gLog->push_back("hook " + std::to_string(h) + " " + Vec(d->point) + " " + Hex(d->distance));
}

struct Record {
  std::vector<std::string> lines;
  int contacts = 0;
  int hits = 0;
  bool indexed = false;
  size_t indexBytes = 0;
};

std::string Describe(const SmHitData& d, const SmFace* faces, const SmCollisionRecord* r) {
  std::string s = std::to_string(d.own) + " " + std::to_string(d.other) + " " + Vec(d.point) + " " +
                  Hex(d.distance) + " " + Vec(d.normal) + " face " + std::to_string(d.face ? d.face - faces : -1);
  if (d.entry && r) s += " point " + std::to_string(d.entry - r->Entries());
  return s;
}

void Side(std::vector<std::string>& out, const char* name, const SmPairSide& s) {
  std::string l = std::string(name) + " kind " + std::to_string(s.kind) + " faces";
  for (uint16_t f : s.faces) l += " " + std::to_string(f);
  l += " a " + Vec(s.a) + " b " + Vec(s.b) + " c " + Hex(s.clearance) + " r " + Hex(s.cacheRadius);
  out.push_back(l);
}

Record Simulate(const Case& c, bool indexed) {
  Record run;
  EXPECT_EQ(smInit(1), 1);
  const int previous = smSetFaceIndexMinFaces(indexed ? SM_CACHE_MIN_FACES : INT_MAX);
  gLog = &run.lines;
  sm.hooks.pointContact = LogContact;
  CSmModel* model = BuildModel(c.ground());
  SmMatrix g0 = c.groundPose(0);
  CSmObject* ground = smResolve(smNewObjRaw(&g0));
  ground->SetModel(model);
  CSmMovingObject* movingGround = nullptr;
  if (c.groundMoves) movingGround = smMakeObjDynamic(ground->handle);
  ground = smResolve(movingGround ? movingGround->handle : ground->handle);
  ground->SetFlags((ground->flags & 0xfffu) | c.groundFlags);
  ground->MakeLive();
  std::vector<CSmMovingObject*> bodies;
  for (const Body& b : c.bodies) {
    SmMatrix m = b.pose(0);
    CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
    o->SetCollisionPoints(int(b.points.size()), b.points.data());
    o->MakeLive();
    bodies.push_back(static_cast<CSmMovingObject*>(smResolve(o->handle)));
  }
  const SmFace* faces = smObjCollisionGeometry(ground)->Faces();
  for (int f = 1; f <= c.frames; ++f) {
    run.lines.push_back("frame " + std::to_string(f));
    smBeginFrame();
    if (movingGround) {
      SmMatrix m = c.groundPose(f);
      movingGround->MoveMatrix(&m);
    }
    for (size_t k = 0; k < bodies.size(); ++k) {
      SmMatrix m = c.bodies[k].pose(f);
      bodies[k]->MoveMatrix(&m);
    }
    smEndFrame();
    smStartCollisionQuery();
    while (const SmHitData* h = smNextCollisionRecord()) run.lines.push_back("report " + std::to_string(h->own));
    for (size_t k = 0; k < bodies.size(); ++k) {
      CSmMovingObject* o = bodies[k];
      const SmCollisionRecord* r = o->collision;
      if (const SmHitData* h = LastHit(o)) {
        ++run.hits;
        run.lines.push_back("hit " + Describe(*h, faces, r));
      }
      for (int i = 0; r && i < r->pointCount; ++i) {
        const SmHitData* slots = o->GetPointContact(i);
        if (!slots) continue;
        for (int j = 0; j < 3; ++j) {
          if (slots[j].own == 0) continue;
          ++run.contacts;
          run.lines.push_back("contact " + std::to_string(k) + "." + std::to_string(i) + "." + std::to_string(j) +
                              " " + Describe(slots[j], faces, o->collision));
        }
      }
      SmCollisionPair* pair = smLookupCollisionPair(ground, o);
      Side(run.lines, "A", pair->sideA);
      Side(run.lines, "B", pair->sideB);
    }
  }
  run.indexed = model->faceIndex != nullptr;
  if (model->faceIndex) run.indexBytes = model->faceIndex->Bytes();
  gLog = nullptr;
  smSetFaceIndexMinFaces(previous);
  smExit();
  return run;
}

// A body that rests at height z with a little sway, from (x, y).
Body Resting(double x, double y, double z, double h = 0.5) {
  return {BoxCorners(h), [=](int f) { return Pose(x + 0.001 * (f % 3), y, z - 0.002 * (f % 2), 2.0 * f); }};
}
// A body that slides from (x, y) by (dx, dy) a frame at height z, turning.
Body Sliding(double x, double y, double z, double dx, double dy, double h = 0.5) {
  return {BoxCorners(h), [=](int f) { return Pose(x + dx * f, y + dy * f, z, 7.0 * f, 3.0 * std::sin(f)); }};
}
// A body dropped from height z0 at v a frame.
Body Falling(double x, double y, double z0, double v, double h = 0.5) {
  return {BoxCorners(h), [=](int f) { return Pose(x, y, z0 - v * f, 11.0 * f); }};
}
// A body with its four lower corners exactly at (x, y) and the other
// corners 2 apart, moving by (dx, dy) a frame: its points lie on face edges
// and vertices of a grid of squares of 2 from an even corner.
Body OnVertices(double x, double y, double dx, double dy) {
  std::vector<SmCollisionPoint> p = {Point(-1, -1, -0.45, -0.1f, 1.0f), Point(1, -1, -0.45, -0.1f, 1.0f),
                                     Point(1, 1, -0.45, -0.1f, 1.0f), Point(-1, 1, -0.45, -0.1f, 1.0f),
                                     Point(0, 0, -0.45, -0.1f, 1.0f), Point(1, 0, -0.45, -0.1f, 1.0f)};
  return {p, [=](int f) { return Pose(x + dx * f, y + dy * f, 0.4); }};
}
// A body that crosses the ground far from where it ends: (dx, dy) a frame
// across, dz down.
Body Skimming(double x, double y, double z0, double dx, double dy, double dz) {
  return {BoxCorners(0.5), [=](int f) { return Pose(x + dx * f, y + dy * f, z0 - dz * f, 13.0 * f); }};
}
// A body drawn twelve times its size: its points lie beyond its extent.
Body Scaled(double x, double y, double z, double dx) {
  return {BoxCorners(0.5), [=](int f) {
            SmMatrix m = Pose(x + dx * f, y, z, 9.0 * f);
            for (auto& row : m.L)
              for (float& c : row) c *= 12.0f;
            return m;
          }};
}
SmMatrix Still(int) { return Pose(0, 0, 0); }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto flat = [] { return Grid(60, 60, 4, -120, -120); };
  cases.push_back({"flat ground", flat, Still, false, 0,
                   {Resting(3.1, 5.2, 0.45), Resting(-40.0, 17.5, 0.52), Sliding(-50, -50, 0.47, 0.9, 0.35),
                    Sliding(30, -20, 0.45, -1.7, 0.2), Falling(10.3, 10.7, 6.0, 0.55), Falling(-70, 60, 3.0, 1.3),
                    Sliding(-100, 90, 30.0, 2.0, -0.5), Resting(118.0, -118.0, 0.45),
                    Skimming(-100, 3, 8, 17, 5, 1.1), Skimming(90, 90, 3, -11, -14, 0.7), Scaled(20, 40, 5.95, 0.3)},
                   40});
  cases.push_back({"flat ground, deep points", flat, Still, false, SMOBJ_DEEP_POINTS,
                   {Resting(3.1, 5.2, 0.2), Sliding(-50, -50, 0.3, 0.9, 0.35), Falling(10.3, 10.7, 4.0, 0.35)},
                   25});
  auto hills = [] {
    return Terrain(40, 3, -60, -60, [](float x, float y) {
      return 4.0f * std::sin(0.11f * x) * std::cos(0.07f * y) + 0.05f * x;
    });
  };
  auto height = [](double x, double y) { return 4.0 * std::sin(0.11 * x) * std::cos(0.07 * y) + 0.05 * x; };
  Body follow{BoxCorners(0.5), [=](int f) {
                const double x = -40 + 1.1 * f, y = 10 - 0.6 * f;
                return Pose(x, y, height(x, y) + 0.4, 5.0 * f, 2.0);
              }};
  cases.push_back({"terrain", hills, Still, false, 0,
                   {follow, Falling(5, 5, height(5, 5) + 5, 0.6), Sliding(-20, 30, height(-20, 30) + 0.3, 0.3, 0.1),
                    Skimming(-50, -50, 9, 7, 6, 1.0)},
                   30});
  auto steep = [] {
    return Terrain(24, 2, -24, -24, [](float x, float y) { return 0.9f * std::fabs(x) + 0.2f * y; });
  };
  Body slope{BoxCorners(0.5), [](int f) {
               const double x = -20 + 1.3 * f, y = -3 + 0.2 * f;
               return Pose(x, y, 0.9 * std::fabs(x) + 0.2 * y + 0.3, 3.0 * f);
             }};
  cases.push_back({"steep valley", steep, Still, false, 0, {slope, Falling(0.5, 0.5, 4, 0.5)}, 30});
  cases.push_back({"points on edges and vertices", [] { return Grid(30, 30, 2, -30, -30); }, Still, false, 0,
                   {OnVertices(0, 0, 0, 0), OnVertices(-10, 4, 2, 0), OnVertices(6, -8, 0, 1), OnVertices(-2, -2, 1, 1)},
                   12});
  // Cell borders: the index of this ground has cells of 5 from its corner
  // at -75; bodies step in quarters of a cell, just either side of them.
  auto fives = [] { return Grid(30, 30, 5, -75, -75); };
  const double eps = 1e-12;
  cases.push_back({"cell borders", fives, Still, false, 0,
                   {{BoxCorners(2.5), [=](int f) { return Pose(-75 + 1.25 * f + eps, 0, 2.45); }},
                    {BoxCorners(2.5), [=](int f) { return Pose(10 - eps, -75 + 1.25 * f - eps, 2.47); }},
                    {BoxCorners(1.0), [=](int f) { return Pose(5.0 * (f % 7) - 15, 5.0 * (f % 5), 0.95); }}},
                   24});
  cases.push_back({"turned and tilted ground", flat, [](int) { return Pose(7, -3, 1.5, 33, 8); }, false, 0,
                   {Resting(3.1, 5.2, 1.5 + 0.45), Sliding(-30, -30, 0.0, 0.8, 0.3), Falling(12, 2, 8, 0.6)}, 30});
  cases.push_back({"moving ground",
                   flat,
                   [](int f) { return Pose(0.3 * f, -0.2 * f, 0.05 * std::sin(0.3 * f), 0.5 * f, 0.2 * f); },
                   true,
                   0,
                   {Resting(3.1, 5.2, 0.45), Sliding(-20, -10, 0.4, 0.9, 0.1), Falling(2, 2, 4, 0.4)},
                   30});
  auto mixed = [] {
    // Two large triangles, a patch of tiny squares, a few long strips, a
    // wall, and faces the tests skip (no dominant axis, no vertices).
    std::vector<Poly> p;
    p.push_back({{0, 0, 1}, {{-500, -500, 0}, {500, -500, 0}, {500, 500, 0}}});
    p.push_back({{0, 0, 1}, {{-500, -500, 0}, {500, 500, 0}, {-500, 500, 0}}});
    for (const Poly& q : Grid(40, 40, 0.25f, 0, 0, 0.2f)) p.push_back(q);
    for (int k = 0; k < 6; ++k) {
      const float y = -30.0f + 2.0f * float(k);
      p.push_back({{0, 0, 1}, {{-200, y, 0.1f}, {200, y, 0.1f}, {200, y + 1, 0.1f}, {-200, y + 1, 0.1f}}});
    }
    for (const Poly& q : Walls(8, 1, -4, -4, 3)) p.push_back(q);
    p.push_back({{0, 0, 1}, {{1, 1, 0.3f}, {2, 1, 0.3f}, {2, 2, 0.3f}}});
    p.push_back({{0, 0, 1}, {}});
    return p;
  };
  cases.push_back({"large and small faces", mixed, Still, false, 0,
                   {Sliding(-3, 5, 0.6, 0.5, -0.3, 0.3), Resting(5, 5, 0.65, 0.5), Falling(1.5, 1.5, 3, 0.3, 0.2),
                    Sliding(-3.5, -8, 0.5, 0.0, 0.4), Sliding(100, -29.5, 0.55, -3, 0.1), Resting(300, 300, 0.45)},
                   30});
  cases.push_back({"large bodies on a fine ground", [] { return Grid(80, 80, 1, -40, -40); }, Still, false, 0,
                   {Resting(0.3, 0.2, 2.45, 2.5), Sliding(-30, -20, 2.47, 1.3, 0.9, 2.5), Falling(10, -10, 6, 0.5, 2.5)},
                   20});
  return cases;
}

class FaceIndexScan : public ::testing::TestWithParam<int> {};

TEST_P(FaceIndexScan, SameRecordsAsEveryFace) {
  const Case c = Cases()[size_t(GetParam())];
  SCOPED_TRACE(c.name);
  const Record plain = Simulate(c, false);
  const Record indexed = Simulate(c, true);
  EXPECT_FALSE(plain.indexed);
  EXPECT_TRUE(indexed.indexed);
  EXPECT_GT(plain.contacts, 0);
  ASSERT_EQ(plain.lines.size(), indexed.lines.size());
  for (size_t i = 0; i < plain.lines.size(); ++i) ASSERT_EQ(plain.lines[i], indexed.lines[i]) << "line " << i;
  EXPECT_EQ(plain.contacts, indexed.contacts);
  EXPECT_EQ(plain.hits, indexed.hits);
}

INSTANTIATE_TEST_SUITE_P(Grounds, FaceIndexScan, ::testing::Range(0, 10));

// The index of a large ground is made once, with the model, so that the
// first frame that meets the ground does not pay for it; it holds a few
// dozen bytes a face. A small model is scanned face by face and has none.
TEST_F(Scene, FaceIndexIsBuiltOnceAndBounded) {
  CSmModel* small = BuildModel(Grid(7, 9, 4, -14, -18));
  EXPECT_EQ(small->faceIndex, nullptr);
  CSmModel* model = BuildModel(Grid(100, 100, 4, -200, -200));
  ASSERT_NE(model->faceIndex, nullptr);
  const SmFaceIndex* first = model->faceIndex;
  Static(model, 0, 0, 0);
  CSmMovingObject* m = Mover(1, 1, 0.45, BoxCorners(0.5));
  Frame({{m, Pose(1.5, 1, 0.45)}});
  EXPECT_EQ(model->faceIndex, first);
  EXPECT_EQ(first->Count(), 10000);
  EXPECT_LT(first->Bytes(), size_t(10000) * 64);
  for (int f = 0; f < 5; ++f) Frame({{m, Pose(1.5 + f, 1, 0.45)}});
  EXPECT_EQ(model->faceIndex, first);
}

}  // namespace

namespace {

// Segment probes moved over each ground of the table: what each move
// returns and the probe's face cache, frame by frame.
std::vector<std::string> FlyProbes(const Case& c, bool indexed) {
  std::vector<std::string> lines;
  EXPECT_EQ(smInit(1), 1);
  const int previous = smSetFaceIndexMinFaces(indexed ? SM_CACHE_MIN_FACES : INT_MAX);
  CSmModel* model = BuildModel(c.ground());
  SmMatrix g0 = c.groundPose(0);
  CSmObject* ground = smResolve(smNewObjRaw(&g0));
  ground->SetModel(model);
  ground->MakeLive();
  const SmFace* faces = smObjCollisionGeometry(ground)->Faces();
  // Start, end and motion per frame of each probe: straight down through
  // the ground, up through it, level above it, a long slant, a short one
  // that moves in small steps, and one far off the ground.
  struct Path {
    double s[3], e[3], v[3];
  };
  const Path paths[] = {
      {{0.3, 0.2, 5}, {0.3, 0.2, -5}, {0.37, 0.21, 0}},
      {{-2.1, 1.3, -4}, {-2.1, 1.3, 4}, {0.5, -0.3, 0}},
      {{-6, -1, 1.5}, {6, 1, 1.5}, {0.2, 0.45, 0.05}},
      {{-9, -7, 12}, {8, 9, -3}, {0.9, -0.2, -0.1}},
      {{1.1, -1.7, 0.8}, {1.3, -1.6, -0.4}, {0.01, 0.015, 0}},
      {{500, 500, 3}, {500, 500, -3}, {1, 0, 0}},
  };
  std::vector<CSmSegment*> probes;
  for (size_t k = 0; k < std::size(paths); ++k) probes.push_back(smNewSegment());
  for (int f = 1; f <= c.frames; ++f) {
    smBeginFrame();
    for (size_t k = 0; k < probes.size(); ++k) {
      const Path& p = paths[k];
      double s[3], e[3];
      for (int i = 0; i < 3; ++i) {
        s[i] = p.s[i] + f * p.v[i];
        e[i] = p.e[i] + f * p.v[i];
      }
      const SmHitData* h = smSetSegment(probes[k], s, e);
      lines.push_back("frame " + std::to_string(f) + " probe " + std::to_string(k) + " " +
                      (h ? Describe(*h, faces, nullptr) : std::string("none")));
      CSmObject* o = probes[k]->Object();
      SmCollisionPair* pair = smLookupCollisionPair(ground, o);
      Side(lines, "A", pair->sideA);
      Side(lines, "B", pair->sideB);
    }
    smEndFrame();
  }
  for (CSmSegment* p : probes) smDeleteSegment(p);
  smSetFaceIndexMinFaces(previous);
  smExit();
  return lines;
}

}  // namespace

TEST_P(FaceIndexScan, ProbesFindTheSameHitsAndFacesAsEveryFace) {
  const Case c = Cases()[size_t(GetParam())];
  SCOPED_TRACE(c.name);
  if (c.groundMoves) GTEST_SKIP() << "probes meet only grounds that stand still";
  const std::vector<std::string> plain = FlyProbes(c, false);
  const std::vector<std::string> indexed = FlyProbes(c, true);
  size_t hits = 0;
  for (const std::string& l : plain) hits += l.find(" none") == std::string::npos && l.rfind("frame", 0) == 0;
  EXPECT_GT(hits, 0u);
  ASSERT_EQ(plain.size(), indexed.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], indexed[i]) << "line " << i;
}

namespace {

// Objects of the moving kind without collision points flown over a ground
// (itself of the moving kind when it changes pose):
// the ground's test of each against its faces gives the hit of each frame
// and the face cache of the pair, frame by frame.
std::vector<std::string> FlyMovers(const std::function<std::vector<Poly>()>& groundFaces,
                                   const std::function<SmMatrix(int)>& groundPose, bool groundMoves,
                                   const std::vector<std::function<SmMatrix(int)>>& paths, int frames, bool indexed,
                                   bool* usedIndex) {
  std::vector<std::string> lines;
  EXPECT_EQ(smInit(1), 1);
  const int previous = smSetFaceIndexMinFaces(indexed ? SM_CACHE_MIN_FACES : INT_MAX);
  CSmModel* model = BuildModel(groundFaces());
  SmMatrix g0 = groundPose(0);
  CSmObject* ground = smResolve(smNewObjRaw(&g0));
  ground->SetModel(model);
  CSmMovingObject* movingGround = groundMoves ? smMakeObjDynamic(ground->handle) : nullptr;
  if (movingGround) ground = movingGround;
  ground->MakeLive();
  const SmFace* faces = smObjCollisionGeometry(ground)->Faces();
  std::vector<CSmMovingObject*> movers;
  for (const auto& path : paths) {
    SmMatrix m = path(0);
    CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
    o->UpdateRadius(0.5f);
    o->MakeLive();
    movers.push_back(static_cast<CSmMovingObject*>(smResolve(o->handle)));
  }
  for (int f = 1; f <= frames; ++f) {
    smBeginFrame();
    if (movingGround) {
      SmMatrix m = groundPose(f);
      movingGround->MoveMatrix(&m);
    }
    for (size_t k = 0; k < movers.size(); ++k) {
      SmMatrix m = paths[k](f);
      movers[k]->MoveMatrix(&m);
    }
    smEndFrame();
    for (size_t k = 0; k < movers.size(); ++k) {
      const SmHitData* h = LastHit(movers[k]);
      lines.push_back("frame " + std::to_string(f) + " mover " + std::to_string(k) + " " +
                      (h ? Describe(*h, faces, nullptr) : std::string("none")));
      SmCollisionPair* pair = smLookupCollisionPair(ground, movers[k]);
      Side(lines, "A", pair->sideA);
      Side(lines, "B", pair->sideB);
    }
  }
  *usedIndex = model->faceIndex != nullptr;
  smSetFaceIndexMinFaces(previous);
  smExit();
  return lines;
}

void ExpectSameMoverRecords(const std::function<std::vector<Poly>()>& groundFaces,
                            const std::function<SmMatrix(int)>& groundPose, bool groundMoves,
                            const std::vector<std::function<SmMatrix(int)>>& paths, int frames) {
  bool plainIndexed = true, indexedIndexed = false;
  const std::vector<std::string> plain = FlyMovers(groundFaces, groundPose, groundMoves, paths, frames, false, &plainIndexed);
  const std::vector<std::string> indexed = FlyMovers(groundFaces, groundPose, groundMoves, paths, frames, true, &indexedIndexed);
  EXPECT_FALSE(plainIndexed);
  EXPECT_TRUE(indexedIndexed);
  size_t hits = 0;
  for (const std::string& l : plain) hits += l.rfind("frame", 0) == 0 && l.find(" none") == std::string::npos;
  EXPECT_GT(hits, 0u);
  ASSERT_EQ(plain.size(), indexed.size());
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], indexed[i]) << "line " << i;
}

// Paths through, along and above a ground about the origin of half-size w:
// level flights at several heights, dives through it, climbs up through it
// (no hit: it is crossed from behind), slow sinks, and one far off it.
std::vector<std::function<SmMatrix(int)>> MoverPaths(double w) {
  std::vector<std::function<SmMatrix(int)>> p;
  uint32_t seed = 3;
  auto spread = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  for (int k = 0; k < 24; ++k) {
    const double x = (spread() - 0.5) * w, y = (spread() - 0.5) * w, h = 0.3 + spread() * 12;
    const double vx = (spread() - 0.5) * 3, vy = (spread() - 0.5) * 3, vz = (spread() - 0.6) * 1.5;
    p.push_back([=](int f) { return Pose(x + vx * f, y + vy * f, h + vz * f, 5.0 * f); });
  }
  p.push_back([=](int f) { return Pose(0.5, 0.25, 6 - 0.75 * f); });
  p.push_back([=](int f) { return Pose(-3.1, 2.2, -4 + 0.6 * f); });
  p.push_back([=](int f) { return Pose(0.3 * w, -0.2 * w, 0.45 - 0.01 * f); });
  p.push_back([=](int f) { return Pose(10 * w, 10 * w, 3 - f); });
  return p;
}

}  // namespace

// Every ground of the table, with moving objects that carry no points.
TEST_P(FaceIndexScan, MoversFindTheSameHitsAndFacesAsEveryFace) {
  const Case c = Cases()[size_t(GetParam())];
  SCOPED_TRACE(c.name);
  ExpectSameMoverRecords(c.ground, c.groundPose, c.groundMoves, MoverPaths(100), 30);
}

// A large field of 62,500 squares, level and rolling.
TEST(FaceIndexMovers, LargeFieldsGiveTheSameHitsAndFacesAsEveryFace) {
  ExpectSameMoverRecords([] { return Grid(250, 250, 8, -1000, -1000); }, Still, false, MoverPaths(1800), 40);
  ExpectSameMoverRecords(
      [] {
        return Terrain(120, 12, -720, -720, [](float x, float y) {
          return 6.0f * std::sin(0.013f * x) * std::cos(0.021f * y) + 0.004f * x;
        });
      },
      Still, false, MoverPaths(1400), 40);
}
