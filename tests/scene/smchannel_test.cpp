// Channels: the view test at its edges, camera poses across frames, attach
// modes, and the draw of visible objects, their children and objects that
// appear during the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/scene/smdraw_fixture.h"

using smdrawtest::Level;
using smdrawtest::MakeLevel;
using smdrawtest::MakeModel;

namespace {

class Channels : public smdrawtest::SceneDraw {
 protected:
  void SetUp() override {
    SceneDraw::SetUp();
    chan = smNewChan();
    ASSERT_NE(chan, nullptr);
    smSetChanG3Context(chan, ctx);
    // 90 degrees across: slope 1 in x, 0.75 in y, far 1000.
    g3frustum(-1, 1, -0.75, 0.75, 1, 1000);
  }
  void TearDown() override {
    smDeleteChan(chan);
    SceneDraw::TearDown();
  }
  // A live root object at (x, y, z) with a radius and a squared range.
  static SmHandle Place(double x, double y, double z, float radius, float range2) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    SmHandle h = smNewObjRaw(&m);
    CSmObject* o = smResolve(h);
    o->radius = radius;
    o->rangeSquared = range2;
    o->flags &= ~SMOBJ_NOT_DRAWABLE;
    smMakeObjLive(h);
    return h;
  }
  CSmChannel* chan = nullptr;
};

}  // namespace

TEST_F(Channels, ViewTestEdges) {
  // The camera at the origin looks along +Y.
  struct Case {
    const char* what;
    double x, y, z;
    float r, R2;
    bool visible;
    double dist;  // expected squared distance (-1: not checked)
  } cases[] = {
      {"ahead", 0, 10, 0, 1, 1e6f, true, 100},
      {"range equals distance", 0, 10, 0, 1, 100, true, 100},
      {"out of range", 0, 10, 0, 1, 99, false, -1},
      {"eye inside the sphere", 0, -2, 0, 3, 1e6f, true, 4},
      {"behind, within r*s", 0, -2, 0, 1.9f, 1e6f, true, 4},
      {"behind, past r*s", 0, -2.6, 0, 1.4f, 1e6f, false, 2.6 * 2.6},
      {"outside the cone", 30, 10, 0, 1, 1e6f, false, 100},
      {"beyond the far plane", 0, 1100, 0, 1, 1e9f, false, 1100.0 * 1100.0},
      {"reaching over the far plane", 0, 1005, 0, 10, 1e9f, true, 1005.0 * 1005.0},
  };
  for (const Case& c : cases) {
    SmHandle h = Place(c.x, c.y, c.z, c.r, c.R2);
    double d = -1;
    EXPECT_EQ(smIsObjInChanView(chan, h, &d), c.visible) << c.what;
    if (c.dist >= 0) {
      EXPECT_NEAR(d, c.dist, 1e-6) << c.what;
    }
    smDeleteObj(h);
  }
  SmHandle hidden = Place(0, 10, 0, 1, 1e6f);
  smResolve(hidden)->flags |= SMOBJ_HIDDEN;
  EXPECT_FALSE(smIsObjInChanView(chan, hidden, nullptr));
  EXPECT_FALSE(smIsObjInChanView(chan, 0x5555, nullptr));
  EXPECT_FALSE(smIsObjInChanView(nullptr, hidden, nullptr));
}

TEST_F(Channels, PosesInterpolateWithinAFrame) {
  SmMatrix a, b, c, v;
  smTranslate(10, 0, 0, &a);
  smTranslate(20, 0, 0, &b);
  smTranslate(30, 0, 0, &c);
  // The first set ever gives no interpolation.
  smSetChanMatrix(chan, &a, false);
  chan->GetViewMatrixAt(0.0, &v);
  EXPECT_DOUBLE_EQ(v.t[0], 10);
  ++sm.frameCounter;
  // Two sets in one frame: the start is the pose of the frame before.
  smSetChanMatrix(chan, &b, false);
  smSetChanMatrix(chan, &c, false);
  chan->GetViewMatrixAt(0.0, &v);
  EXPECT_DOUBLE_EQ(v.t[0], 10);
  chan->GetViewMatrixAt(0.5, &v);
  EXPECT_DOUBLE_EQ(v.t[0], 20);
  smSetChanMatrix(chan, &b, true);
  chan->GetViewMatrixAt(0.0, &v);
  EXPECT_DOUBLE_EQ(v.t[0], 20);
}

TEST_F(Channels, AttachModes) {
  SmMatrix m;
  smRotZ(30, &m);
  SmMatrix tilt;
  smRotX(20, &tilt);
  smCompose(&tilt, &m, &m);
  m.t[0] = 5;
  m.t[1] = 6;
  m.t[2] = 7;
  SmHandle h = smNewObjRaw(&m);
  smMakeObjDynamic(h);
  SmMatrix out;
  smSetChanObj(chan, h, SM_CHAN_POSITION);
  smGetChanMatrix(chan, &out);
  EXPECT_EQ(out.L[0][0], 1.0f);
  EXPECT_EQ(out.L[2][2], 1.0f);
  EXPECT_DOUBLE_EQ(out.t[2], 7);
  smSetChanObj(chan, h, SM_CHAN_HEADING);
  smGetChanMatrix(chan, &out);
  // Turned about Z only, by the object's heading.
  EXPECT_FLOAT_EQ(out.L[2][2], 1.0f);
  EXPECT_NEAR(out.L[1][0], m.L[1][0] / std::hypot(m.L[1][0], m.L[1][1]), 1e-6);
  EXPECT_DOUBLE_EQ(out.t[0], 5);
  // A stale handle falls back to the base matrix.
  smDeleteObj(h);
  smGetChanMatrix(chan, &out);
  EXPECT_DOUBLE_EQ(out.t[0], 0);
}

namespace {

SmHandle gLate;
void MakeLateObjectLive(double, CSmChannel*, const SmMatrix*, uintptr_t) { smMakeObjLive(gLate); }

}  // namespace

TEST_F(Channels, DrawsVisibleObjectsAndTheirChildren) {
  std::vector<Level> tri, quad, pent;
  tri.push_back(MakeLevel(1e6f, -1, 3));
  quad.push_back(MakeLevel(1e6f, -1, 4));
  pent.push_back(MakeLevel(100, -1, 5));  // drawn only within 10
  CSmModel* mt = MakeModel(tri, "tri");
  CSmModel* mq = MakeModel(quad, "quad");
  CSmModel* mp = MakeModel(pent, "pent");

  SmHandle parent = Place(0, 50, 0, 1, 1e6f);
  smResolve(parent)->SetModel(mt);
  SmMatrix at;
  smTranslate(2, 50, 0, &at);
  SmHandle kid = smNewObjRaw(&at);
  smResolve(kid)->SetModel(mq);
  smResolve(parent)->AttachChild(smMakeObjAttachable(kid), true);
  SmHandle behind = Place(0, -50, 0, 1, 1e6f);
  smResolve(behind)->SetModel(mt);
  // Appears only during the draw, from the pre-draw callback.
  smTranslate(0, 40, 0, &at);
  gLate = smNewObjRaw(&at);
  smResolve(gLate)->SetModel(mq);
  smSetChanPreDrawFunc(chan, MakeLateObjectLive);

  BeginFrame();
  g3frustum(-1, 1, -0.75, 0.75, 1, 1000);
  ASSERT_EQ(smChanDraw(chan), 1);
  std::vector<int> faces = EndFrame();
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<int>{3, 4, 4}));
  EXPECT_EQ(smDrawingChannel(), nullptr);
  EXPECT_EQ(sm.frameCounter, 1);

  // A child out of its range in the far form hides the siblings after it:
  // the parent's radius is small against its distance, so its children are
  // walked in the far form.
  SmHandle far = Place(0, 500, 0, 1, 1e6f);
  smResolve(far)->SetModel(mt);
  smTranslate(0, 500, 1, &at);
  SmHandle near1 = smNewObjRaw(&at);
  smResolve(near1)->SetModel(mq);
  SmHandle near2 = smNewObjRaw(&at);
  smResolve(near2)->SetModel(mp);
  CSmObject* f = smResolve(far);
  f->AttachChild(smMakeObjAttachable(near1), true);
  f->AttachChild(smMakeObjAttachable(near2), true);
  // Children are kept largest range first: the pentagon (range 100) after the quad.
  smSetChanPreDrawFunc(chan, nullptr);
  smResolve(parent)->flags |= SMOBJ_HIDDEN;
  smResolve(gLate)->flags |= SMOBJ_HIDDEN;
  BeginFrame();
  g3frustum(-1, 1, -0.75, 0.75, 1, 1000);
  ASSERT_EQ(smChanDraw(chan), 1);
  faces = EndFrame();
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<int>{3, 4}));

  // Without a context nothing is drawn and the counter is restored.
  smSetChanG3Context(chan, nullptr);
  EXPECT_EQ(smChanDraw(chan), 0);
  EXPECT_EQ(sm.frameCounter, 1);
  EXPECT_EQ(smChanDraw(nullptr), 0);
}

TEST_F(Channels, VisibilityStampWraps) {
  SmHandle h = Place(0, 10, 0, 1, 1e6f);
  smResolve(h)->visibilityStamp = 65535;
  smChanVisStamp = 65535;
  chan->UpdateFrustum();
  EXPECT_EQ(smChanVisStamp, 1);
  EXPECT_EQ(smResolve(h)->visibilityStamp, 0);
}
