// Pair records over many moves and removals: a probe among many static
// objects, probes made anew every move beside an aircraft-like mover, and
// the purge of records nobody uses any more.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

// A wall across the x axis: one face at the object's origin whose normal
// points back along -x, so a segment running along +x crosses it from its
// front to its back.
CSmModel* Wall() {
  return BuildModel({{{-1, 0, 0}, {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}}});
}

// The nearest wall a segment along the x axis from x0 hits, or null.
struct Seen {
  SmHandle other = 0;
  double x = 0;
};
Seen Cast(CSmSegment* s, double x0, double x1, double y = 0) {
  const double a[3] = {x0, y, 0}, b[3] = {x1, y, 0};
  const SmHitData* hit = smSetSegment(s, a, b);
  if (!hit) return {};
  return {hit->other, hit->point[0]};
}

}  // namespace

// Forty walls 2 apart along the x axis and a probe along it (made before
// the walls or after them, so that its handle is the smaller or the larger
// of each pair): the probe meets every wall (more records than a probe
// finds through its own chain, so they go into the table as well) and
// reports the nearest one, move after move, small moves and large,
// forwards and back; walls taken away take their records with them and the
// next wall becomes the nearest; the probe's records go with the probe.
TEST_F(Scene, AProbeAmongManyWallsKeepsFindingTheNearestThroughMovesAndRemovals) {
  constexpr int kWalls = 40;
  CSmModel* wall = Wall();
  for (bool probeFirst : {false, true}) {
    SCOPED_TRACE(probeFirst ? "probe made first" : "walls made first");
    CSmSegment* s = probeFirst ? smNewSegment() : nullptr;
    std::vector<CSmObject*> walls;
    for (int i = 0; i < kWalls; ++i) walls.push_back(Static(wall, 2.0 + 2.0 * i, 0, 0));
    if (!probeFirst) s = smNewSegment();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Object()->handle < walls[0]->handle, probeFirst);
    smBeginFrame();
    Seen first = Cast(s, 0.5, 100);
    EXPECT_EQ(first.other, walls[0]->handle);
    EXPECT_DOUBLE_EQ(first.x, 2.0);
    EXPECT_EQ(smCollisionPairCount(), kWalls);
    // Small moves re-test the records already made; a move back finds the
    // same wall at the same place, and no record is made twice.
    for (int step = 0; step < 20; ++step) {
      SCOPED_TRACE(step);
      const double y = 0.01 * (step % 5);
      const Seen seen = Cast(s, 0.5, 100, y);
      EXPECT_EQ(seen.other, walls[0]->handle);
      EXPECT_DOUBLE_EQ(seen.x, 2.0);
      EXPECT_EQ(smCollisionPairCount(), kWalls);
    }
    smEndFrame();
    // Starting past the first walls, then back again.
    smBeginFrame();
    EXPECT_EQ(Cast(s, 11, 100).other, walls[5]->handle);
    EXPECT_EQ(Cast(s, 0.5, 100).other, walls[0]->handle);
    EXPECT_EQ(smCollisionPairCount(), kWalls);
    smEndFrame();
    // Walls taken away, the nearest first: each time the next one is found,
    // and the records held are those of the walls left.
    for (int gone = 1; gone <= 30; ++gone) {
      SCOPED_TRACE(gone);
      smDeleteObj(walls[size_t(gone - 1)]->handle);
      EXPECT_EQ(smCollisionPairCount(), kWalls - gone);
      smBeginFrame();
      const Seen seen = Cast(s, 0.5, 100);
      EXPECT_EQ(seen.other, walls[size_t(gone)]->handle);
      EXPECT_DOUBLE_EQ(seen.x, 2.0 + 2.0 * gone);
      EXPECT_EQ(smCollisionPairCount(), kWalls - gone);
      smEndFrame();
    }
    // A wall put back in front is not searched for while the probe moves
    // within its clearance; after a move away and back it is found, through
    // a new record.
    CSmObject* back = Static(wall, 3, 0, 0);
    smBeginFrame();
    EXPECT_EQ(Cast(s, 0.5, 100, 0.01).other, walls[30]->handle);
    EXPECT_EQ(Cast(s, 2000.5, 2100).other, 0u);
    EXPECT_EQ(Cast(s, 0.5, 100).other, back->handle);
    EXPECT_EQ(smCollisionPairCount(), kWalls - 30 + 1);
    smEndFrame();
    EXPECT_EQ(smDeleteSegment(s), 1);
    EXPECT_EQ(smCollisionPairCount(), 0);
    smDeleteObj(back->handle);
    for (int i = 30; i < kWalls; ++i) smDeleteObj(walls[size_t(i)]->handle);
  }
}

// A mover with parts (a root with a wall part and four further wall parts
// on that one) and two probes through it, one of them made anew every
// frame as a pilot's look-ahead is: each frame the pass pairs both probes
// with the root and every part their segments reach, and each probe's next
// move lets go of those records, so the records held stay the same frame
// after frame; the probes keep finding the ground below, and the mover's
// parts keep their contact with it.
TEST_F(Scene, ProbesMadeAnewBesideAMoverWithPartsHoldTheSameRecordsEveryFrame) {
  CSmObject* ground = Static(BuildModel(Grid(20, 20, 10, -100, -100)), 0, 0, 0);
  CSmMovingObject* root = Mover(0, 0, 5, {}, Wall());
  const SmHandle rootHandle = root->handle;
  SmMatrix at = At(0, 0, 5);
  CSmObject* mid = smResolve(smNewObjRaw(&at));
  mid->SetModel(Wall());
  const SmHandle midHandle = mid->handle;
  smResolve(rootHandle)->AttachChild(smMakeObjAttachable(midHandle), true);
  for (int k = 0; k < 4; ++k) {
    SmMatrix pa = At(0.2 * k, 0, 5);
    CSmObject* part = smResolve(smNewObjRaw(&pa));
    part->SetModel(Wall());
    part->SetCollisionPoints(1, std::vector<SmCollisionPoint>{Point(0, 0, -5.5, -1, 1)}.data());
    const SmHandle ph = part->handle;
    smResolve(midHandle)->AttachChild(smMakeObjAttachable(ph), true);
  }
  CSmSegment* down = smNewSegment();
  CSmSegment* ahead = nullptr;
  std::vector<int> heldAfterPass;
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    smBeginFrame();
    const double x = 0.5 * frame;
    SmMatrix m = At(x, 0, 5);
    static_cast<CSmMovingObject*>(smResolve(rootHandle))->MoveMatrix(&m);
    const double top[3] = {x, 0, 7}, bottom[3] = {x, 0, -100};
    const SmHitData* below = smSetSegment(down, top, bottom);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->other, ground->handle);
    // The look-ahead runs from the root forward and down to the ground.
    if (ahead) smDeleteSegment(ahead);
    ahead = smNewSegment();
    const double from[3] = {x - 1, 0, 5}, to[3] = {x + 4, 0, -1};
    const SmHitData* front = smSetSegment(ahead, from, to);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->other, ground->handle);
    EXPECT_NEAR(front->point[0], x + 4 - 5.0 / 6.0, 1e-9);
    smEndFrame();
    heldAfterPass.push_back(smCollisionPairCount());
  }
  // Every frame ends holding the ground's records with the root and its
  // five parts, and each probe's with the ground, the root and its parts.
  for (size_t i = 0; i < heldAfterPass.size(); ++i) EXPECT_EQ(heldAfterPass[i], 6 + 2 * 7) << i;
  smDeleteSegment(ahead);
  smDeleteSegment(down);
  smDeleteObj(rootHandle);
  EXPECT_EQ(smCollisionPairCount(), 0);
}

// The purge lets go of a probe's records as of any other once they have
// gone unused for more than a frame while the table is large and poorly
// used, and the probe finds what it met again on its next move.
TEST_F(Scene, ThePurgeLetsGoOfAProbesUnusedRecords) {
  CSmModel* wall = Wall();
  std::vector<CSmObject*> walls;
  for (int i = 0; i < 3; ++i) walls.push_back(Static(wall, 2.0 + 2.0 * i, 0, 0));
  std::vector<CSmObject*> others;
  for (int i = 0; i <= 40; ++i) others.push_back(smResolve(smNewObjRaw(nullptr)));
  for (int i = 1; i <= 40; ++i) smLookupCollisionPair(others[0], others[size_t(i)]);
  CSmSegment* s = smNewSegment();
  smBeginFrame();
  EXPECT_EQ(Cast(s, 0.5, 100).other, walls[0]->handle);
  smEndFrame();
  EXPECT_EQ(smCollisionPairCount(), 43);
  Frame();
  EXPECT_EQ(smCollisionPairCount(), 43);
  // Twenty of the other records used in the last frame: every record not
  // used for two frames goes, the probe's three too.
  smBeginFrame();
  for (int i = 1; i <= 20; ++i) smLookupCollisionPair(others[0], others[size_t(i)]);
  smEndFrame();
  EXPECT_EQ(smCollisionPairCount(), 20);
  smBeginFrame();
  EXPECT_EQ(Cast(s, 0.5, 100).other, walls[0]->handle);
  smEndFrame();
  EXPECT_EQ(smCollisionPairCount(), 23);
  smDeleteSegment(s);
  EXPECT_EQ(smCollisionPairCount(), 20);
}

// Two probes move along the x axis among walls, each move shorter than the
// clearance the last search gave them, so each trusts that it meets nothing
// it does not hold a record of. On a miss one is let go, made anew and moved
// again; the other forgets what it held and is moved again. Both see the
// same wall at the same place move after move, each wall on every move it
// is in reach, a wall put up in front of them too, which the trusting first
// try alone misses.
TEST_F(Scene, AProbeThatForgetsAfterAMissSeesWhatANewProbeSees) {
  CSmModel* wall = Wall();
  std::vector<CSmObject*> walls;
  for (double x : {12.0, 30.0, 47.5}) walls.push_back(Static(wall, x, 0, 0));
  CSmSegment* anew = smNewSegment();
  CSmSegment* forgets = smNewSegment();
  ASSERT_NE(anew, nullptr);
  ASSERT_NE(forgets, nullptr);
  int missedFirst = 0, hits = 0;
  double lastStart = 0;
  // Forwards in steps long and short, then back past the walls.
  std::vector<double> starts = {7, 11, 25};
  for (int k = 0; k < 120; ++k) starts.push_back(0.25 * k);
  for (int k = 0; k < 100; ++k) starts.push_back(30 + 0.25 * k);
  for (int k = 0; k < 100; ++k) starts.push_back(50 - 0.3 * k);
  for (size_t move = 0; move < starts.size(); ++move) {
    SCOPED_TRACE(move);
    const double x = starts[move];
    // A wall put up just ahead of both probes between two moves.
    if (move == 60) walls.push_back(Static(wall, x + 3, 0, 0));
    smBeginFrame();
    const double y = 0.01 * double(move % 7);
    Seen a = Cast(anew, x, x + 6, y);
    if (!a.other) {
      EXPECT_EQ(smDeleteSegment(anew), 1);
      anew = smNewSegment();
      a = Cast(anew, x, x + 6, y);
    }
    Seen f = Cast(forgets, x, x + 6, y);
    if (!f.other) {
      smResetSegment(forgets);
      f = Cast(forgets, x, x + 6, y);
      if (f.other) ++missedFirst;
    }
    EXPECT_EQ(f.other, a.other);
    EXPECT_EQ(f.x, a.x);
    // A wall well within the segment's reach is seen, one well beyond it
    // is not (the ends touching a wall are left to the face test).
    bool inReach = false, beyond = true;
    for (CSmObject* w : walls) {
      const double wx = w->GetMatrix()->t[0];
      inReach = inReach || (wx > x + 0.01 && wx < x + 5.99);
      beyond = beyond && (wx < x - 0.01 || wx > x + 6.01);
    }
    if (inReach) {
      EXPECT_NE(f.other, 0u);
    }
    if (beyond) {
      EXPECT_EQ(f.other, 0u);
    }
    if (f.other) ++hits;
    lastStart = x;
    smEndFrame();
  }
  EXPECT_GT(lastStart, 0);
  EXPECT_GT(hits, 50);
  // The first try alone missed walls the second one saw.
  EXPECT_GT(missedFirst, 0);
  EXPECT_EQ(smDeleteSegment(anew), 1);
  EXPECT_EQ(smDeleteSegment(forgets), 1);
  EXPECT_EQ(smCollisionPairCount(), 0);
  for (CSmObject* w : walls) smDeleteObj(w->handle);
}
