// Point-in-face, face crossings, the point band and the face cache.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/smintersect_internal.h"
#include "smcollide_fixture.h"

using namespace smcoll;

namespace {

const std::vector<Poly> kUnitSquare = {{{0, 0, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}};

// The even-odd rule is half-open: the left and bottom edges belong to the
// square, the right and top ones do not; of the corners only (0, 0) does.
struct PointCase {
  double u, v;
  bool inside;
};
const PointCase kSquareCases[] = {
    {0.5, 0.5, true},  {0.0, 0.5, true},   {1.0, 0.5, false}, {0.5, 0.0, true},
    {0.5, 1.0, false}, {0.0, 0.0, true},   {1.0, 0.0, false}, {1.0, 1.0, false},
    {0.0, 1.0, false}, {1.5, 0.5, false},  {-0.5, 0.5, false}, {0.5, -1e-9, false},
    {0.999999, 0.999999, true},
};

}  // namespace

TEST_F(Scene, EvenOddRuleOnEdgesAndCornersInEachProjection) {
  CSmModel* model = BuildModel(kUnitSquare);
  // The same square seen along x (kept y, z) and along y (kept x, z).
  CSmModel* alongX = BuildModel({{{1, 0, 0}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}}});
  CSmModel* alongY = BuildModel({{{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}});
  const SmFace* xy = &model->summaryList->Faces()[0];
  const SmFace* yz = &alongX->summaryList->Faces()[0];
  const SmFace* xz = &alongY->summaryList->Faces()[0];
  for (const PointCase& c : kSquareCases) {
    SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ")");
    const double pXY[3] = {c.u, c.v, 7}, pYZ[3] = {7, c.u, c.v}, pXZ[3] = {c.u, 7, c.v};
    EXPECT_EQ(smPointInFace(pXY, xy), c.inside);
    EXPECT_EQ(smPointInFace(pYZ, yz), c.inside);
    EXPECT_EQ(smPointInFace(pXZ, xz), c.inside);
  }
}

TEST_F(Scene, NearTestMeasuresTheBoundaryAndAxisCodeThreeFails) {
  CSmModel* model = BuildModel(kUnitSquare);
  SmFace* f = &model->summaryList->Faces()[0];
  double best = 1e30;
  const double outside[3] = {2, 0.5, 0}, corner[3] = {2, 2, 0};
  EXPECT_FALSE(smPointInFaceNear(outside, f, &best));
  EXPECT_DOUBLE_EQ(best, 1.0);
  EXPECT_FALSE(smPointInFaceNear(corner, f, &best));
  EXPECT_DOUBLE_EQ(best, 1.0);  // only ever lowered
  best = 1e30;
  EXPECT_FALSE(smPointInFaceNear(corner, f, &best));
  EXPECT_DOUBLE_EQ(best, 2.0);
  const double centre[3] = {0.5, 0.5, 0};
  f->flags |= SMFACE_AXIS_MASK;
  EXPECT_FALSE(smPointInFace(centre, f));
  EXPECT_DOUBLE_EQ(smAxisDistance(f, centre), 0.0);
}

TEST_F(Scene, RaysThroughEdgesAndCornersOfAFace) {
  CSmModel* model = BuildModel(kUnitSquare);
  CSmObject* face = Static(model, 0, 0, 0);
  for (const PointCase& c : kSquareCases) {
    SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ")");
    CSmSegment* s = smNewSegment();
    ASSERT_NE(s, nullptr);
    const double a[3] = {c.u, c.v, 1}, b[3] = {c.u, c.v, -3};
    const SmHitData* hit = smSetSegment(s, a, b);
    ASSERT_EQ(hit != nullptr, c.inside);
    if (hit) {
      EXPECT_EQ(hit->other, face->handle);
      EXPECT_FLOAT_EQ(hit->distance, 0.25f);
      EXPECT_DOUBLE_EQ(hit->point[2], 0.0);
      EXPECT_EQ(hit->face, &model->summaryList->Faces()[0]);
    }
    // Upwards through the back of the face: nothing.
    EXPECT_EQ(smSetSegment(s, b, a), nullptr);
    smDeleteSegment(s);
  }
}

// A plain mover (no collision points) against a face under it.
struct MoveCase {
  const char* what;
  double z0, z1;
  bool hit;
  float parameter;
};

TEST_F(Scene, MoverCrossingsOnlyFromFrontToBack) {
  const MoveCase cases[] = {
      {"front to back", 1, -1, true, 0.5f},
      {"back to front", -1, 1, false, 0},
      {"starts on the plane", 0, -1, false, 0},
      {"ends on the plane", 1, 0, false, 0},
      {"stays in front", 2, 1, false, 0},
  };
  CSmModel* model = BuildModel({{{0, 0, 1}, {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}}});
  CSmObject* ground = Static(model, 0, 0, 0);
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    CSmMovingObject* m = Mover(0.5, 0.25, c.z0);
    Frame({{m, At(0.5, 0.25, c.z1)}});
    const SmHitData* hit = LastHit(m);
    ASSERT_EQ(hit != nullptr, c.hit);
    if (hit) {
      EXPECT_EQ(hit->other, ground->handle);
      EXPECT_FLOAT_EQ(hit->distance, c.parameter);
      EXPECT_DOUBLE_EQ(hit->normal[2], 1.0);
    }
    smDeleteObj(m->handle);
  }
}

TEST_F(Scene, TwoCrossingsKeepTheSmallerParameter) {
  // The lower face comes first, so the nearer crossing arrives second.
  CSmModel* model = BuildModel({{{0, 0, 1}, {{-2, -2, -0.5f}, {2, -2, -0.5f}, {2, 2, -0.5f}, {-2, 2, -0.5f}}},
                                {{0, 0, 1}, {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}}});
  Static(model, 0, 0, 0);
  CSmMovingObject* m = Mover(0, 0.5, 1);
  Frame({{m, At(0, 0.5, -1)}});
  ASSERT_NE(LastHit(m), nullptr);
  EXPECT_FLOAT_EQ(LastHit(m)->distance, 0.5f);
  EXPECT_DOUBLE_EQ(LastHit(m)->point[2], 0.0);
}

// A point exactly on either bound of its band gives no contact.
TEST_F(Scene, PointBandBoundsAreStrict) {
  struct BandCase {
    double offset;  // the point below the centre, which stands at z = 0.5
    float low, high;
    bool contact;
    double depth;
  };
  const BandCase cases[] = {
      {-0.25, -0.25f, 1.0f, false, 0},   // depth -0.25 = low
      {-0.75, -0.25f, 0.25f, false, 0},  // depth 0.25 = high
      {-0.5, -0.25f, 0.25f, true, 0.0},
      {-0.625, -0.25f, 0.25f, true, 0.125},
  };
  CSmModel* model = BuildModel({{{0, 0, 1}, {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}}});
  CSmObject* ground = Static(model, 0, 0, 0);
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.offset);
    CSmMovingObject* m = Mover(0, 0, 0.5, {Point(0.5, 0, c.offset, c.low, c.high)});
    Frame();
    const SmHitData* slots = m->GetPointContact(0);
    ASSERT_EQ(slots != nullptr, c.contact);
    if (slots) {
      EXPECT_EQ(slots[2].own, m->handle);
      EXPECT_EQ(slots[2].other, ground->handle);
      EXPECT_FLOAT_EQ(slots[2].distance, float(c.depth));
      EXPECT_DOUBLE_EQ(slots[2].point[0], 0.5);
      EXPECT_DOUBLE_EQ(slots[2].point[2], 0.0);
      EXPECT_EQ(slots[0].own, 0u);
    }
    smDeleteObj(m->handle);
  }
}

// Sixteen faces are all tested each frame; from seventeen the pair keeps
// the four nearest.
TEST_F(Scene, FaceCacheFromSeventeenFaces) {
  for (int faces : {16, 17}) {
    SCOPED_TRACE(faces);
    CSmModel* model = BuildModel(Grid(faces, 1, 1, -0.5f, -0.5f));
    CSmObject* ground = Static(model, 0, 0, 0);
    CSmMovingObject* m = Mover(0, 0, 5);
    Frame({{m, At(0, 0, 4)}});
    SmCollisionPair* p = smLookupCollisionPair(ground, m);
    ASSERT_NE(p, nullptr);
    SmPairSide& side = ground->handle < m->handle ? p->sideB : p->sideA;
    EXPECT_EQ(side.kind, SM_SIDE_MOVER);
    EXPECT_DOUBLE_EQ(side.clearance, 4.0);
    if (faces < 17) {
      EXPECT_EQ(side.faces[0], SM_NO_FACE);
    } else {
      // Coplanar faces tie: the earliest four are kept.
      EXPECT_EQ(side.faces[0], 0);
      EXPECT_EQ(side.faces[3], 3);
      EXPECT_DOUBLE_EQ(side.cacheRadius, 4.0);
    }
    smDeleteObj(m->handle);
    smDeleteObj(ground->handle);
  }
}
