// The environment's entries of the game objects' services: a game object
// that reads a rotation with an oscillator from its properties gets a
// degree of freedom of ours, binds the oscillator at its initialisation and
// turns it in the engine's ticks through its own update.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objectservices.h"
#include "env_fixture.h"

namespace {

using envtest::Scene;

TEST(Services, EnvironmentEntriesAreInstalled) {
  const GameObjectServices& s = GetGameObjectServices();
  EXPECT_NE(s.newDOF, nullptr);
  EXPECT_NE(s.deleteDOF, nullptr);
  EXPECT_NE(s.dofUpdateFlags, nullptr);
  EXPECT_NE(s.bindOscillator, nullptr);
  EXPECT_NE(s.hasSpring, nullptr);
  EXPECT_NE(s.addShadow, nullptr);
  EXPECT_NE(s.forgetShadow, nullptr);
  EXPECT_NE(s.shadowAttached, nullptr);
  EXPECT_NE(s.shadowDetached, nullptr);
  EXPECT_NE(s.adoptDOFChain, nullptr);
  EXPECT_NE(s.updateDOFSpring, nullptr);
  EXPECT_NE(s.composeDOFs, nullptr);
  EXPECT_NE(s.dofRate, nullptr);
  EXPECT_NE(s.dofPointVelocity, nullptr);
  EXPECT_NE(s.dofOpposesMotion, nullptr);
  EXPECT_NE(s.dofTickMatrix, nullptr);
  EXPECT_NE(s.dofBaseMatrix, nullptr);
  EXPECT_NE(s.dofTestBreak, nullptr);
  EXPECT_NE(s.dofResolveLoad, nullptr);
  EXPECT_NE(s.dofName, nullptr);
  EXPECT_NE(s.unlinkListener, nullptr);
}

TEST_F(Scene, GameObjectSpinsItsPropellerThroughTheServices) {
  // A propeller attached to its aircraft: degrees of freedom move parts.
  SmMatrix m;
  smTranslate(0, 0, 5, &m);
  const SmHandle plane = smNewObjRaw(&m);
  auto* body = new CGameObject();
  body->SetHandle(plane);
  CSmObject::findAux(plane)->userData = body;
  smTranslate(0, -2, 5, &m);
  const SmHandle h = smNewObjRaw(&m);
  CSmObject::findAux(plane)->AttachChild(smMakeObjAttachable(h), false);
  auto* game = new CGameObject();
  game->SetHandle(h);
  CSmObject::findAux(h)->userData = game;
  CSmPropList* props = CSmPropList::Parse(
      "(dofRotate 0 0 0 0 1 0 0 360 dofID 'prop dofOsc (oscName 'prop oscRuntime 1 cmdRun))");
  game->ProcessCommands(props);
  SM_DeletePropList(props);
  CDOF* dof = game->GetDOFHead();
  ASSERT_NE(dof, nullptr);
  EXPECT_EQ(dof->GetOwner(), game);
  EXPECT_EQ(dof->GetNameID(), SM_StrToID("prop"));
  EXPECT_FALSE(GetGameObjectServices().hasSpring(dof));
  ASSERT_NE(dof->GetOscillators(), nullptr);
  game->Initialize();
  ASSERT_EQ(game->GetDOFHead(), dof);
  EXPECT_EQ(dof->GetOscillators()->GetDOF(), dof);
  EXPECT_TRUE(dof->GetOscillators()->IsContinuous());
  engine->ActivateObject(game);
  RunUntil(250);
  EXPECT_NEAR(dof->m_position, 0.25f, 1e-5);
  EXPECT_TRUE(engine->GetActiveSet().count(h));
  float position = 0;
  ASSERT_TRUE(GetGameObjectServices().getPosition(dof, &position));
  EXPECT_EQ(position, dof->m_position);
  GetGameObjectServices().resetDOF(dof);
  EXPECT_EQ(dof->m_position, 0.0f);
  EXPECT_EQ(dof->m_prevPosition, 0.0f);
}

TEST_F(Scene, ApplyDOFsComposesTheChainFromThePartsRestPose) {
  // A hinge (the first DOF) and a slide (the second, now the head): a point
  // of the part is turned by the hinge, then slid along x, then placed at
  // the rest pose.
  SmMatrix rest;
  smTranslate(1, 2, 3, &rest);
  const SmHandle h = smNewObjRaw(&rest);
  auto* game = new CGameObject();
  game->SetHandle(h);
  CSmObject::findAux(h)->userData = game;
  CSmPropList* props = CSmPropList::Parse("(dofRotate 0 0 0 0 0 1 0 90 dofTranslate 1 0 0 0 4)");
  game->ProcessCommands(props);
  SM_DeletePropList(props);
  ASSERT_EQ(game->GetDOFs().size(), 2u);
  CDOF* slide = game->GetDOFs()[0];
  CDOF* hinge = game->GetDOFs()[1];
  ASSERT_NE(slide->GetBaseMatrix(), nullptr);  // only the head keeps the rest pose
  EXPECT_EQ(hinge->GetBaseMatrix(), nullptr);
  EXPECT_EQ(slide->GetNext(), hinge);

  // Nothing moved in this tick: the matrix stays.
  engine->SimTick();
  EXPECT_EQ(game->ApplyDOFs(), 0);
  EXPECT_EQ(CSmObject::findAux(h)->GetLocalMatrix()->t[0], 1.0);

  struct Case {
    float hinge, slide;
    double x, y;       // where the part's point (1, 0, 0) lands
  };
  const Case cases[] = {
      {1.0f, 0.0f, 1.0, 3.0},   // turned 90 degrees: (0, 1, 0) + rest
      {1.0f, 0.5f, 3.0, 3.0},   // turned, then slid 2 along x
      {0.0f, 0.25f, 3.0, 2.0},  // slid 1, not turned
      {0.0f, 0.25f, 3.0, 2.0},  // the same again does not pile up
  };
  for (const Case& c : cases) {
    engine->SimTick();
    hinge->SetPosition(c.hinge, true);
    slide->SetPosition(c.slide, true);
    game->ApplyDOFs();
    const SmMatrix* m = CSmObject::findAux(h)->GetLocalMatrix();
    const double p[3] = {1, 0, 0};
    double world[3];
    for (int j = 0; j < 3; ++j) world[j] = p[0] * m->L[0][j] + p[1] * m->L[1][j] + p[2] * m->L[2][j] + m->t[j];
    EXPECT_NEAR(world[0], c.x, 1e-5) << c.hinge << " " << c.slide;
    EXPECT_NEAR(world[1], c.y, 1e-5) << c.hinge << " " << c.slide;
    EXPECT_NEAR(world[2], 3.0, 1e-5);
  }
  CSmObject::findAux(h)->userData = nullptr;
  delete game;
  smDeleteObj(h);
}

TEST_F(Scene, AnOscillatorStopsWhenThePartCarryingItIsLost) {
  // A propeller's oscillator listens on its aircraft for its command.
  SmMatrix m;
  smTranslate(0, 0, 5, &m);
  const SmHandle plane = smNewObjRaw(&m);
  CSmObject::findAux(plane)->name = uint32_t(SM_StrToID("Plane"));
  auto* body = new CGameObject();
  body->SetHandle(plane);
  CSmObject::findAux(plane)->userData = body;
  const SmHandle h = smNewObjRaw(&m);
  CSmObject::findAux(plane)->AttachChild(smMakeObjAttachable(h), false);
  auto* prop = new CGameObject();
  prop->SetHandle(h);
  CSmObject::findAux(h)->userData = prop;
  const SmHandle o = smNewObjRaw(&m);
  auto* other = new CGameObject();
  other->SetHandle(o);
  CSmObject::findAux(o)->userData = other;
  CSmPropList* props = CSmPropList::Parse(
      "(dofRotate 0 0 0 0 1 0 0 360 dofID 'prop dofOsc (oscName 'prop oscParent 'Plane oscCmd 'cmdStartProp oscRuntime 1))");
  prop->ProcessCommands(props);
  SM_DeletePropList(props);
  prop->Initialize();
  CDOFosc* osc = prop->GetDOFHead()->GetOscillators();
  ASSERT_NE(osc, nullptr);
  ASSERT_EQ(body->GetCommandListeners().size(), 1u);
  ASSERT_TRUE(osc->IsEnabled());
  // Another object's loss leaves it running; the loss of its part stops it.
  body->UnlinkObject(other);
  EXPECT_TRUE(osc->IsEnabled());
  body->UnlinkObject(prop);
  EXPECT_FALSE(osc->IsEnabled());
  for (SmHandle x : {h, plane, o}) CSmObject::findAux(x)->userData = nullptr;
  delete prop;
  delete body;
  delete other;
  smDeleteObjTree(plane);
  smDeleteObj(o);
}

TEST_F(Scene, APartTurningOnItsHingeAddsTheHingesMotionToItsPointVelocity) {
  // A flap 3 feet ahead of its aircraft's origin, hinged about its own z
  // axis through 0 to 90 degrees; the aircraft's body is at rest.
  SmMatrix m;
  smSetIdentity(&m);
  const SmHandle plane = smNewObjRaw(&m);
  auto* body = new CGameObject();
  body->SetHandle(plane);
  CSmObject::findAux(plane)->userData = body;
  body->CreateInertia();
  smTranslate(0, 3, 0, &m);
  const SmHandle h = smNewObjRaw(&m);
  CSmObject::findAux(plane)->AttachChild(smMakeObjAttachable(h), true);
  auto* flap = new CGameObject();
  flap->SetHandle(h);
  CSmObject::findAux(h)->userData = flap;
  CSmPropList* props = CSmPropList::Parse("(dofRotate 0 0 0 0 0 1 0 90)");
  flap->ProcessCommands(props);
  SM_DeletePropList(props);
  CDOF* hinge = flap->GetDOFHead();
  ASSERT_NE(hinge, nullptr);
  const double point[3] = {2, 3, 0};  // 2 feet out along the flap's x axis
  double v[3];

  // At rest the point moves with the body: not at all.
  engine->SimTick();
  flap->GetPointVelocity(flap->GetInertia(), point, v);
  EXPECT_EQ(smLength3(v), 0.0);

  // One tick turns the hinge by a tenth of its travel, 9 degrees:
  // w = 9 pi / 180 radians per tick about z, and the point 2 feet from the
  // hinge moves w x r, 0.314159 feet per tick along y.
  engine->SimTick();
  hinge->SetPosition(0.1, true);
  flap->ApplyDOFs();
  flap->GetPointVelocity(flap->GetInertia(), point, v);
  const double w = 9.0 * SM_PI / 180.0;
  EXPECT_NEAR(v[0], 0.0, 1e-6);
  EXPECT_NEAR(v[1], 2.0 * w, 1e-6);
  EXPECT_NEAR(v[2], 0.0, 1e-9);
  EXPECT_NEAR(smLength3(v), 2.0 * w, 1e-6);
  // The same sense as the point's actual move over the next tick.
  const SmMatrix before = *CSmObject::findAux(h)->GetMatrix();
  double local[3];
  const double d[3] = {point[0] - before.t[0], point[1] - before.t[1], point[2] - before.t[2]};
  for (int j = 0; j < 3; ++j) local[j] = d[0] * before.L[j][0] + d[1] * before.L[j][1] + d[2] * before.L[j][2];
  engine->SimTick();
  hinge->SetPosition(0.2, true);
  flap->ApplyDOFs();
  double after[3];
  smTransformPoint(CSmObject::findAux(h)->GetMatrix(), local, after);
  const double chord[3] = {after[0] - point[0], after[1] - point[1], after[2] - point[2]};
  EXPECT_GT(chord[0] * v[0] + chord[1] * v[1] + chord[2] * v[2], 0.0);

  CSmObject::findAux(h)->userData = nullptr;
  CSmObject::findAux(plane)->userData = nullptr;
  delete flap;
  delete body;
  smDeleteObjTree(plane);
}

}  // namespace
