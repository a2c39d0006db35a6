// The broad phase of the collision pass finds exactly the pairs a check of
// every pair finds, and the pass tests them in the order of the list walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene/smcollide_grid.h"
#include "smcollide_fixture.h"

namespace smcoll {
namespace {

// A square box of half side a and height h, standing on its base.
CSmModel* Box(float a, float h) {
  return BuildModel({{{0, 0, 1}, {{-a, -a, h}, {a, -a, h}, {a, a, h}, {-a, a, h}}},
                     {{1, 0, 0}, {{a, -a, 0}, {a, a, 0}, {a, a, h}, {a, -a, h}}},
                     {{-1, 0, 0}, {{-a, -a, 0}, {-a, -a, h}, {-a, a, h}, {-a, a, 0}}}});
}

uint32_t gSeed;
double Spread() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return double(gSeed >> 8) / double(1u << 24);
}

struct Layout {
  const char* name;
  int movers, statics;
  double span;      // positions within +-span on x and y
  double snap;      // positions rounded to multiples of this (0: none)
  int huge;         // objects of a model hundreds of times larger
  int coincident;   // objects placed on the first object's centre
  double cell;      // the grid's cell side (0: its own choice)
};

const Layout kLayouts[] = {
    {"sparse", 60, 60, 250, 0, 0, 0, 0},
    {"crowded", 150, 100, 40, 0, 0, 0, 0},
    {"on cell borders", 80, 80, 60, 2.0, 0, 0, 0},
    {"centres on the borders of given cells", 80, 80, 60, 2.0, 0, 0, 2.0},
    {"cells smaller than the objects", 80, 80, 60, 0, 1, 0, 0.37},
    {"huge objects", 80, 60, 300, 0, 3, 0, 0},
    {"coincident", 40, 40, 100, 0, 1, 12, 0},
    {"one line", 120, 0, 500, 1.0, 0, 0, 0},
};

struct Placed {
  std::vector<CSmObject*> all;
  std::vector<CSmMovingObject*> movers;
};

double Pick(const Layout& l) {
  double v = (Spread() * 2 - 1) * l.span;
  if (l.snap > 0) v = std::round(v / l.snap) * l.snap;
  return v;
}

// Boxes of three sizes, moving and static, and a huge static ground.
Placed Place(const Layout& l) {
  gSeed = 11;
  CSmModel* sizes[3] = {Box(0.5f, 1), Box(1, 2), Box(3, 4)};
  CSmModel* huge = BuildModel(Grid(4, 4, 100, -200, -200));
  Placed p;
  for (int i = 0; i < l.huge; ++i) p.all.push_back(Static(huge, Pick(l), Pick(l), 0));
  for (int i = 0; i < l.statics; ++i) p.all.push_back(Static(sizes[i % 3], Pick(l), Pick(l), 0));
  for (int i = 0; i < l.movers; ++i) {
    const bool line = l.statics == 0;
    CSmMovingObject* m = Mover(Pick(l), line ? 0.0 : Pick(l), 1 + Spread() * 3, {}, sizes[i % 3]);
    p.movers.push_back(m);
    p.all.push_back(m);
  }
  for (int i = 0; i < l.coincident; ++i) {
    const double* t = p.all[0]->GetMatrix()->t;
    CSmMovingObject* m = Mover(t[0], t[1], t[2], {}, sizes[i % 3]);
    p.movers.push_back(m);
    p.all.push_back(m);
  }
  return p;
}

std::vector<std::pair<uint32_t, uint32_t>> gAsked;
int recordHook(SmHandle a, SmHandle b) {
  gAsked.push_back({a, b});
  return 2;
}

// The pairs the pass must test, in its order: the walk over the whole list
// in which a moving object meets every object before it whose key lies
// below its reach, and a static object every moving object met before it
// whose key lies below its own reach, most recent first.
std::vector<std::pair<uint32_t, uint32_t>> WalkEveryPair() {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  std::vector<CSmObject*> movers;
  const uint32_t usable = SMOBJ_COLLIDABLE | SMOBJ_NO_COLLIDE_PASS;
  for (CSmObject* o = sm.head->next; o != sm.tail; o = o->next) {
    if ((o->flags & usable) != SMOBJ_COLLIDABLE) continue;
    if (o->IsMoving()) {
      const double reach = double(o->key) + 2.0 * o->GetRadius();
      for (CSmObject* p = o->prev; p != sm.head && double(p->key) < reach; p = p->prev)
        if ((p->flags & usable) == SMOBJ_COLLIDABLE && smPairMayMeet(o, p)) out.push_back({o->handle, p->handle});
      movers.push_back(o);
    } else {
      const double reach = double(o->key) + 2.0 * double(o->radius);
      for (size_t k = movers.size(); k-- > 0 && double(movers[k]->key) < reach;)
        if (smPairMayMeet(movers[k], o)) out.push_back({movers[k]->handle, o->handle});
    }
  }
  return out;
}

// Runs the check on a grid over each layout's objects.
template <typename Check>
void ForEachLayoutsGrid(Check check) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    Placed p = Place(l);
    SmBroadPhase grid;
    grid.Build(p.all, l.cell);
    check(grid);
    for (CSmObject* o : p.all) smDeleteObj(o->handle);
  }
}

TEST_F(Scene, BroadPhaseFindsThePairsOfABruteForceCheck) {
  ForEachLayoutsGrid([](const SmBroadPhase& grid) {
    const auto expected = smBroadPhasePairsBruteForce(grid);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(smBroadPhasePairs(grid), expected);
  });
}

// Each entry's own query answers what a query at its centre answers (found
// for every entry at once when the grid is built), and a query from
// elsewhere is answered as asked.
TEST_F(Scene, EachEntrysOwnQueryFindsWhatAQueryFinds) {
  ForEachLayoutsGrid([](const SmBroadPhase& grid) {
    auto sorted = [](std::vector<int> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    size_t found = 0;
    for (int k = 0; k < grid.Size(); ++k) {
      const SmBroadPhase::Entry& e = grid.At(k);
      for (double dx : {0.0, 1.5}) {
        std::vector<int> own, asked;
        grid.NearOf(k, e.x + dx, e.y, e.reach, &own);
        grid.Near(e.x + dx, e.y, e.reach, &asked);
        ASSERT_EQ(sorted(own), sorted(asked)) << "entry " << k << " moved by " << dx;
        found += own.size();
      }
    }
    EXPECT_GT(found, size_t(2 * grid.Size()));
  });
}

TEST_F(Scene, ThePassTestsThePairsOfTheListWalkInItsOrder) {
  smSetCollideFunc(recordHook);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    Placed p = Place(l);
    for (CSmObject* o : p.all) o->SetFlags(SMOBJ_ASK_COLLIDE);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      smBeginFrame();
      for (CSmMovingObject* m : p.movers) {
        const double* t = m->GetMatrix()->t;
        SmMatrix to = At(t[0] + (Spread() - 0.5) * 4, t[1] + (Spread() - 0.5) * 4, t[2]);
        m->MoveMatrix(&to);
      }
      const auto expected = WalkEveryPair();
      gAsked.clear();
      smEndFrame();
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(gAsked, expected);
    }
    for (CSmObject* o : p.all) smDeleteObj(o->handle);
  }
  smSetCollideFunc(nullptr);
}

}  // namespace
}  // namespace smcoll

namespace smcoll {
namespace {

// Hundreds of objects on one ground: every pair has its own record, found
// again by both handles, and a drop releases exactly the records of its
// handle, however many handles share their low bits.
TEST_F(Scene, EachPairKeepsItsOwnRecord) {
  CSmObject* ground = Static(BuildModel(Grid(10, 10, 100, -500, -500)), 0, 0, 0);
  const std::vector<SmCollisionPoint> feet = {Point(-0.5, -0.5, -0.2, -0.1f, 1.0f), Point(0.5, 0.5, -0.2, -0.1f, 1.0f)};
  std::vector<CSmMovingObject*> movers;
  for (int i = 0; i < 600; ++i) movers.push_back(Mover(-360 + 30 * (i % 25), -360 + 30 * (i / 25), 0.5, feet));
  std::vector<std::pair<CSmMovingObject*, SmMatrix>> still;
  for (CSmMovingObject* m : movers) still.push_back({m, *m->GetMatrix()});
  Frame(still);
  ASSERT_EQ(smCollisionPairCount(), 600);
  for (CSmMovingObject* m : movers) {
    SmCollisionPair* p = smLookupCollisionPair(ground, m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->smaller, std::min(ground->handle, m->handle));
    EXPECT_EQ(p->larger, std::max(ground->handle, m->handle));
  }
  EXPECT_EQ(smCollisionPairCount(), 600);
  for (size_t k = 0; k < movers.size(); k += 7) smDropCollisionPairs(movers[k]->handle);
  EXPECT_EQ(smCollisionPairCount(), 600 - 86);
  for (size_t k = 1; k < movers.size(); k += 7) {
    SmCollisionPair* p = smLookupCollisionPair(movers[k], ground);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->larger, std::max(ground->handle, movers[k]->handle));
  }
  EXPECT_EQ(smCollisionPairCount(), 600 - 86);
  smDropCollisionPairs(ground->handle);
  EXPECT_EQ(smCollisionPairCount(), 0);
}

}  // namespace
}  // namespace smcoll
