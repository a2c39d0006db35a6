// Sphere queries over the sorted list compared with a scan of every object.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

// Every live root object touching the sphere, by a scan of all objects.
std::vector<SmHandle> TouchingByScan(const double c[3], double r) {
  std::vector<SmHandle> out;
  smStartObjIteration();
  for (SmHandle h = smNextObj(); h; h = smNextObj()) {
    CSmObject* o = smResolve(h);
    if (!o || !(o->flags & SMOBJ_LIVE) || o->IsAttached()) continue;
    const double* t = o->GetMatrix()->t;
    const double d2 = (t[0] - c[0]) * (t[0] - c[0]) + (t[1] - c[1]) * (t[1] - c[1]) + (t[2] - c[2]) * (t[2] - c[2]);
    const double reach = r + double(o->radius);
    if (reach * reach > d2) out.push_back(h);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<SmHandle> TouchingByQuery(const double c[3], double r) {
  std::vector<SmHandle> out;
  smStartSphereQuery(c, r);
  for (SmHandle h = smNextSphereQuery(); h; h = smNextSphereQuery()) out.push_back(h);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A row of 200 small static pads (radius about 1.4) along x, and movers
// that each move a different distance in one frame, from 0 to far more
// than any object's radius, to a place among the pads. A query about each
// mover's new place (and its old one) finds what a scan of every object
// finds, the mover included, however far it moved.
TEST_F(Scene, SphereQueryFindsWhatAScanFindsAfterLongMoves) {
  CSmModel* pad = BuildModel(Grid(1, 1, 2, -1, -1));
  for (int i = 0; i < 200; ++i) Static(pad, double(i), 3.0, 0.0);
  struct Move {
    double from, to;
  } moves[] = {{50, 50}, {61, 60}, {75, 70.5}, {300, 120.5}, {900, 150.5}, {20, 180.5}};
  std::vector<CSmMovingObject*> movers;
  for (const Move& m : moves) movers.push_back(Mover(m.from, 0, 0, {}, pad));
  Frame();  // builds the start index with the movers at their old places
  smBeginFrame();
  for (size_t i = 0; i < movers.size(); ++i) {
    SmMatrix to = At(moves[i].to, 0, 0);
    movers[i]->MoveMatrix(&to);
  }
  smEndFrame();
  ASSERT_GT(sm.startIndex ? sm.startIndex->size() : 0u, 4u);
  for (size_t i = 0; i < movers.size(); ++i) {
    for (double x : {moves[i].to, moves[i].from}) {
      SCOPED_TRACE(testing::Message() << "mover " << i << " query at x " << x);
      const double c[3] = {x, 0.5, 0};
      const std::vector<SmHandle> scan = TouchingByScan(c, 1.0);
      EXPECT_EQ(TouchingByQuery(c, 1.0), scan);
      if (x == moves[i].to) {
        EXPECT_TRUE(std::find(scan.begin(), scan.end(), movers[i]->handle) != scan.end());
      }
    }
  }
}
