// Ground shadows: the flattening matrix against the textbook planar
// projection, a shadow placed over flat ground and flattened onto it, hidden
// when the ground is out of the probe's reach, replaced by a second shadow
// of the same caster, and hung below the shadow of the object a part is
// attached to.
#include <gtest/gtest.h>

#include <cmath>

#include "env_fixture.h"
#include "environment/shadow.h"
#include "environment/shadowmanager.h"
#include "scene/smmodel.h"

namespace {

using envtest::Scene;

// p M for a row vector (x y z 1), divided by w.
void Project(const double M[16], const double p[3], double out[3]) {
  double r[4];
  for (int j = 0; j < 4; ++j) r[j] = p[0] * M[j] + p[1] * M[4 + j] + p[2] * M[8 + j] + M[12 + j];
  for (int j = 0; j < 3; ++j) out[j] = r[j] / r[3];
}

TEST(Shadow, FlatteningIsThePlanarProjection) {
  struct Case {
    double n[3], D, L[3];
  };
  const Case cases[] = {
      {{0, 0, 1}, 0, {0, 0, -1}},
      {{0, 0, 1}, -12, {0.3, -0.2, -0.93}},
      {{0.2, 0.1, 0.97}, 4, {0.5, 0.5, -0.70710678}},
  };
  for (const Case& c : cases) {
    double M[16];
    CShadow::FlatteningMatrix(c.n, c.D, c.L, M);
    // The textbook matrix for the plane (n, D) and the light at infinity
    // l = (L, 0), rows for row vectors: (P . l) I - P l^T. Ours is its
    // negative, the same projection after the division.
    const double P[4] = {c.n[0], c.n[1], c.n[2], c.D}, l[4] = {c.L[0], c.L[1], c.L[2], 0};
    const double dot = P[0] * l[0] + P[1] * l[1] + P[2] * l[2];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(M[i * 4 + j], -((i == j ? dot : 0) - P[i] * l[j]), 1e-12);
    const double points[3][3] = {{1, 2, 3}, {-40, 7, 120}, {0, 0, 0}};
    for (const auto& p : points) {
      double q[3];
      Project(M, p, q);
      const double n_p = c.n[0] * p[0] + c.n[1] * p[1] + c.n[2] * p[2] + c.D;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k] - c.L[k] * n_p / dot, 1e-9);
      EXPECT_NEAR(c.n[0] * q[0] + c.n[1] * q[1] + c.n[2] * q[2] + c.D, 0.0, 1e-9);  // on the plane
    }
  }
}

const char* const kGround = R"(
object Ground
  lod 100000000
  face 0 0 1
    v -5000 -5000 0
    v 5000 -5000 0
    v 5000 5000 0
    v -5000 5000 0
endobject
translate 9000 0 0
object Blob
  lod 40000
  box -4 -2 0 4 2 1
endobject
)";

class Shadows : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadScene("ground.sm", kGround));
    CSmObject* ground = smFindObjByName(uint32_t(SM_StrToID("Ground")));
    ASSERT_NE(ground, nullptr);
    smMakeObjLive(ground->handle);
  }
  // A moving caster at a point, turned by a heading.
  SmHandle Caster(double x, double y, double z, double heading = 0) {
    SmMatrix m;
    smRotZ(heading, &m);
    m.t[0] = x, m.t[1] = y, m.t[2] = z;
    smSetMatrixKind(&m);
    CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
    o->MakeLive();
    return o->handle;
  }
  static void MoveTo(SmHandle h, double z) {
    CSmObject* o = CSmObject::findAux(h);
    SmMatrix m = o->matrix;
    m.t[2] = z;
    o->ResetMatrix(&m);
  }
  static CShadow* ShadowOf(const ShadowRecord* r) {
    CSmObject* o = r ? CSmObject::findAux(r->shadow) : nullptr;
    return o ? static_cast<CShadow*>(static_cast<CGameObject*>(o->userData)) : nullptr;
  }
  CShadowManager shadows;
};

TEST_F(Shadows, OverFlatGroundTheShadowIsFlattenedBelowTheCaster) {
  const SmHandle plane = Caster(10, 20, 50, 30);
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  ASSERT_EQ(shadows.Count(), 1u);
  ShadowRecord* r = shadows.FindRecord(plane);
  ASSERT_NE(r, nullptr);
  CShadow* shadow = ShadowOf(r);
  ASSERT_NE(shadow, nullptr);
  ASSERT_NE(shadow->m_model, nullptr);
  shadows.UpdateAll();
  CSmObject* s = CSmObject::findAux(r->shadow);
  EXPECT_FALSE(s->flags & SMOBJ_HIDDEN);
  // At the ground point straight below, turned like the caster.
  EXPECT_DOUBLE_EQ(s->matrix.t[0], 10.0);
  EXPECT_DOUBLE_EQ(s->matrix.t[1], 20.0);
  EXPECT_DOUBLE_EQ(s->matrix.t[2], 0.0);
  const SmMatrix* W = CSmObject::findAux(plane)->GetMatrix();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(s->matrix.L[i][j], W->L[i][j]);
  EXPECT_EQ(shadow->m_planeNormal[2], 1.0);
  EXPECT_EQ(shadow->m_planePoint[2], 0.0);

  // Every vertex of the shadow model, placed and flattened, lies at z = 0.
  double M[16];
  const double D = 0;
  CShadow::FlatteningMatrix(shadow->m_planeNormal, D, shadows.m_lightDirection, M);
  const SmPolyList* level = shadow->m_model->levels[0];
  ASSERT_NE(level, nullptr);
  int vertices = 0;
  for (uint32_t f = 0; f < level->faceCount; ++f) {
    const SmFace& face = level->Faces()[f];
    for (int k = 0; k < face.vertexCount; ++k, ++vertices) {
      const double p[3] = {face.vertices[k].x, face.vertices[k].y, face.vertices[k].z};
      double w[3], q[3];
      smTransformPoint(&s->matrix, p, w);
      Project(M, w, q);
      EXPECT_NEAR(q[2], 0.0, 1e-9);
      EXPECT_NEAR(q[0], w[0], 1e-9);  // straight down
      EXPECT_NEAR(q[1], w[1], 1e-9);
    }
  }
  EXPECT_EQ(vertices, 24);
}

TEST_F(Shadows, HiddenBeyondTheProbeAndBackWhenItHits) {
  const SmHandle plane = Caster(0, 0, 2600);
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  ShadowRecord* r = shadows.FindRecord(plane);
  shadows.UpdateAll();
  EXPECT_TRUE(r->flags & ShadowRecord::kHidden);
  EXPECT_TRUE(CSmObject::findAux(r->shadow)->flags & SMOBJ_HIDDEN);
  MoveTo(plane, 2400);
  shadows.UpdateAll();
  EXPECT_FALSE(r->flags & ShadowRecord::kHidden);
  EXPECT_FALSE(CSmObject::findAux(r->shadow)->flags & SMOBJ_HIDDEN);
  EXPECT_DOUBLE_EQ(CSmObject::findAux(r->shadow)->matrix.t[2], 0.0);
}

TEST_F(Shadows, OffsetMatrixShiftsAndTurnsTheShadow) {
  const SmHandle plane = Caster(0, 0, 30);
  SmMatrix offset;
  smRotZ(90, &offset);
  offset.t[0] = 3, offset.t[1] = 0, offset.t[2] = 7;  // the height is dropped
  smSetMatrixKind(&offset);
  float values[16];
  smMatrixToFloat4x4(&offset, values);
  shadows.AddObject(plane, SM_StrToID("Blob"), 16, values);
  ShadowRecord* r = shadows.FindRecord(plane);
  EXPECT_NEAR(r->headingOffset, 90.0f, 1e-4);
  EXPECT_EQ(r->horizontalOffset[2], 0.0);
  shadows.UpdateAll();
  const SmMatrix& m = CSmObject::findAux(r->shadow)->matrix;
  EXPECT_NEAR(m.t[0], 3.0, 1e-9);
  EXPECT_NEAR(m.t[2], 0.0, 1e-9);
  EXPECT_NEAR(m.L[0][1], 1.0f, 1e-6);  // x turned onto y
}

TEST_F(Shadows, SecondShadowOfACasterReplacesTheFirst) {
  const SmHandle plane = Caster(0, 0, 30);
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  const SmHandle first = shadows.FindRecord(plane)->shadow;
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  EXPECT_EQ(shadows.Count(), 1u);
  EXPECT_EQ(CSmObject::findAux(first), nullptr);
  EXPECT_NE(shadows.FindRecord(plane)->shadow, first);
  shadows.RemoveObject(plane);
  EXPECT_EQ(shadows.Count(), 0u);
}

TEST_F(Shadows, AttachedPartHangsBelowTheShadowAboveIt) {
  const SmHandle plane = Caster(0, 0, 30);
  SmMatrix at;
  smTranslate(5, 0, 30, &at);
  const SmHandle tank = smNewObjRaw(&at);
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  shadows.AddObject(tank, SM_StrToID("Blob"), 0, nullptr);
  EXPECT_EQ(shadows.FreeRecords().size(), 2u);

  CSmAttachedObject* part = smMakeObjAttachable(tank);
  CSmObject::findAux(plane)->AttachChild(part, false);
  shadows.ObjectAttached(tank);
  ASSERT_EQ(shadows.AttachedRecords().count(tank), 1u);
  ShadowRecord* above = shadows.FindRecord(plane);
  ShadowRecord* below = shadows.FindRecord(tank);
  EXPECT_EQ(below->probe, nullptr);  // parked
  CSmObject* hung = CSmObject::findAux(below->shadow);
  ASSERT_TRUE(hung->IsAttached());
  EXPECT_EQ(hung->GetParent(), CSmObject::findAux(above->shadow));
  // It keeps its place beside the shadow above.
  EXPECT_NEAR(static_cast<CSmAttachedObject*>(hung)->localMatrix.t[0], 5.0, 1e-9);
  shadows.UpdateAll();
  EXPECT_NEAR(hung->GetMatrix()->t[0], 5.0, 1e-6);
  EXPECT_NEAR(hung->GetMatrix()->t[2], 0.0, 1e-6);

  CSmObject::findAux(plane)->DetachChild(part, false);
  uint8_t result = 1;
  shadows.ObjectDetached(tank, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shadows.FreeRecords().count(tank), 1u);
  EXPECT_NE(below->probe, nullptr);
  EXPECT_EQ(CSmObject::findAux(below->shadow)->GetParent(), nullptr);
}

TEST_F(Shadows, ObjectCarryingTheShadowNameIsLeftAlone) {
  const SmHandle plane = Caster(0, 0, 30);
  shadows.AddObject(plane, SM_StrToID("Blob"), 0, nullptr);
  const SmHandle shadow = shadows.FindRecord(plane)->shadow;
  // Its initialisation gives the shadow object the bare name and takes it
  // out of the collisions.
  CSmPropList* init = CSmPropList::Parse("(obInitialize)");
  static_cast<CGameObject*>(CSmObject::findAux(shadow)->userData)->ProcessCommands(init);
  SM_DeletePropList(init);
  CSmObject* s = CSmObject::findAux(shadow);
  EXPECT_TRUE(s->flags & SMOBJ_NO_COLLIDE_PASS);
  ASSERT_NE(s->properties, nullptr);
  EXPECT_NE(s->properties->Find(SM_StrToID("obShadow")), nullptr);
  uint8_t result = 1;
  shadows.ObjectDetached(shadow, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(Shadows, ShadowOfAGoneCasterGoesWithIt) {
  const SmHandle a = Caster(0, 0, 30), b = Caster(50, 0, 30);
  shadows.AddObject(a, SM_StrToID("Blob"), 0, nullptr);
  shadows.AddObject(b, SM_StrToID("Blob"), 0, nullptr);
  const SmHandle shadowOfA = shadows.FindRecord(a)->shadow;
  smDeleteObjTree(a);
  shadows.UpdateAll();
  EXPECT_EQ(shadows.Count(), 1u);
  EXPECT_EQ(CSmObject::findAux(shadowOfA), nullptr);
}

}  // namespace
