// The environment's entries of the game objects' services: a game object
// that reads a rotation with an oscillator from its properties gets a
// degree of freedom of ours, binds the oscillator at its initialisation and
// turns it in the engine's ticks through its own update.
#include <gtest/gtest.h>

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

}  // namespace
