// Oscillators driven by the engine's ticks: the lead, run and trailing
// timeline, a reversal half-way, zero times, a spinning part, a finished run
// started again, the command map and its one level of actions, parts hidden
// and switched off at the ends, and the parent that receives commands.
#include <gtest/gtest.h>

#include <string>

#include "env_fixture.h"
#include "environment/dofowner_internal.h"
#include "environment/dofosc.h"

namespace {

using envtest::DofOwner;
using envtest::Scene;

CSmPropList* List(const char* text) { return CSmPropList::Parse(text); }

void Send(CDOFosc* osc, const char* text) {
  CSmPropList* l = List(text);
  osc->ProcessCommands(l);
  SM_DeletePropList(l);
}

class Oscillator : public Scene {
 protected:
  // A gear leg: lead 1 s, run 2 s, trailing 1 s, over 0..90 degrees.
  CDOFosc* Gear(const char* extra = "") {
    owner = NewOwner();
    std::string text = std::string("(dofRotate 0 0 0 1 0 0 0 90 dofID 'leg dofOsc (oscName 'leg oscDelayBgn 1 "
                                   "oscRuntime 2 oscDelayEnd 1") + extra + "))";
    dof = owner->AddDOF(text.c_str());
    ::testing::internal::CaptureStderr();
    owner->Initialize();
    log = ::testing::internal::GetCapturedStderr();
    return dof->GetOscillators();
  }
  DofOwner* owner = nullptr;
  CDOF* dof = nullptr;
  std::string log;
};

TEST_F(Oscillator, WaitsRunsAndWaitsOnItsTimeline) {
  CDOFosc* osc = Gear();
  ASSERT_NE(osc, nullptr);
  EXPECT_EQ(osc->GetDOF(), dof);
  EXPECT_FLOAT_EQ(osc->GetTotalTime(), 4.0f);
  EXPECT_TRUE(owner->m_obFlags & CGameObject::kActive);  // the oscillator activated its owner
  Send(osc, "(cmdRun)");
  struct Step {
    uint32_t ms;
    float position;
    bool running;
  };
  const Step steps[] = {{500, 0, true},    {1000, 0, true},  {1500, 0.25f, true}, {2000, 0.5f, true},
                        {3000, 1, true},   {3500, 1, true},  {4000, 1, false},    {5000, 1, false}};
  for (const Step& s : steps) {
    RunUntil(s.ms);
    EXPECT_NEAR(dof->m_position, s.position, 1e-5) << s.ms << " ms";
    EXPECT_EQ(osc->IsRunning(), s.running) << s.ms << " ms";
  }
  // The owner leaves the active set with its oscillator idle.
  EXPECT_TRUE(engine->GetActiveSet().count(owner->GetHandle()));
}

TEST_F(Oscillator, ReversedHalfWayRunsBackFromWhereItWas) {
  CDOFosc* osc = Gear();
  Send(osc, "(cmdRun)");
  RunUntil(2000);
  EXPECT_NEAR(dof->m_position, 0.5f, 1e-5);
  Send(osc, "(cmdReverse)");
  EXPECT_EQ(osc->GetDirection(), -1);
  EXPECT_FLOAT_EQ(osc->GetElapsed(), 2.0f);  // 4 - 2
  RunUntil(2500);
  EXPECT_NEAR(dof->m_position, 0.25f, 1e-5);
  RunUntil(3000);
  EXPECT_NEAR(dof->m_position, 0.0f, 1e-5);
  EXPECT_TRUE(osc->IsRunning());
  RunUntil(4000);
  EXPECT_NEAR(dof->m_position, 0.0f, 1e-5);
  EXPECT_FALSE(osc->IsRunning());
}

TEST_F(Oscillator, ZeroTimesJumpToTheEndAtTheFirstTick) {
  owner = NewOwner();
  dof = owner->AddDOF("(dofTranslate 0 0 1 0 1 dofID 'door dofOsc (oscName 'door))");
  owner->Initialize();
  CDOFosc* osc = dof->GetOscillators();
  EXPECT_FLOAT_EQ(osc->GetTotalTime(), 0.01f);
  Send(osc, "(cmdRun)");
  engine->SimTick();
  EXPECT_EQ(dof->m_position, 1.0f);
  EXPECT_FALSE(osc->IsRunning());
}

TEST_F(Oscillator, FullTurnSpinsWithoutStopping) {
  owner = NewOwner();
  dof = owner->AddDOF("(dofRotate 0 0 0 0 1 0 0 360 dofID 'prop dofOsc (oscName 'prop oscRuntime 0.5 cmdRun))");
  owner->Initialize();
  CDOFosc* osc = dof->GetOscillators();
  EXPECT_TRUE(osc->IsContinuous());
  EXPECT_TRUE(osc->IsRunning());
  RunUntil(250);
  EXPECT_NEAR(dof->m_position, 0.5f, 1e-5);
  RunUntil(500);  // the cycle ends: back to the start of the turn
  EXPECT_EQ(dof->m_position, 0.0f);
  RunUntil(600);
  EXPECT_NEAR(dof->m_position, 0.2f, 1e-5);  // 100 ms of a 500 ms turn
  RunUntil(5000);
  EXPECT_TRUE(osc->IsRunning());
}

TEST_F(Oscillator, LoopingRunsBackAndForth) {
  CDOFosc* osc = Gear(" oscLooping");
  Send(osc, "(cmdRun)");
  RunUntil(4000);
  EXPECT_EQ(osc->GetDirection(), -1);
  EXPECT_TRUE(osc->IsRunning());
  RunUntil(6000);  // lead 1 s (the trailing delay), half the run
  EXPECT_NEAR(dof->m_position, 0.5f, 1e-5);
}

TEST_F(Oscillator, RunAfterAFinishedRunEndsAgainWithoutMoving) {
  CDOFosc* osc = Gear();
  Send(osc, "(cmdRun)");
  RunUntil(4000);
  ASSERT_FALSE(osc->IsRunning());
  Send(osc, "(cmdRun)");
  engine->SimTick();
  EXPECT_FALSE(osc->IsRunning());
  EXPECT_EQ(dof->m_position, 1.0f);
  // A new direction runs it back.
  Send(osc, "(cmdRunBackward)");
  RunUntil(Now() + 2000);
  EXPECT_NEAR(dof->m_position, 0.5f, 1e-5);
}

TEST_F(Oscillator, StopAndToggleHoldWhereItStands) {
  CDOFosc* osc = Gear();
  Send(osc, "(cmdToggle)");
  EXPECT_TRUE(osc->IsRunning());
  RunUntil(2000);
  Send(osc, "(cmdToggle)");
  EXPECT_FALSE(osc->IsRunning());
  RunUntil(3000);
  EXPECT_NEAR(dof->m_position, 0.5f, 1e-5);
  Send(osc, "(cmdToggle)");  // on again from where it was, not counting the pause
  RunUntil(3500);
  EXPECT_NEAR(dof->m_position, 0.75f, 1e-5);
  Send(osc, "(cmdStop)");
  RunUntil(4000);
  EXPECT_NEAR(dof->m_position, 0.75f, 1e-5);
}

struct MapCase {
  const char* text;
  const char* command;
  const char* action;
};

TEST(OscillatorMap, CommandForms) {
  const MapCase cases[] = {
      {"(oscCmd 'cmdGearUp)", "cmdGearUp", "cmdToggle"},
      {"(oscCmd 'cmdGearUp 'cmdRunForward)", "cmdGearUp", "cmdRunForward"},
      {"(oscCmd 'cmdGearUp)", "cmdGearDown", nullptr},
      {"(oscCmd (cmdFlaps cmdRunReverse))", "cmdFlaps", "cmdRunReverse"},
      {"(oscCmd 'a 'cmdRun 'b)", "b", "cmdToggle"},
  };
  for (const MapCase& c : cases) {
    CDOFosc osc;
    CSmPropList* l = CSmPropList::Parse(c.text);
    osc.ProcessCommands(l);
    SM_DeletePropList(l);
    EXPECT_EQ(osc.MappedAction(SM_StrToID(c.command)), c.action ? SM_StrToID(c.action) : 0) << c.text;
  }
}

TEST(OscillatorMap, MappedCommandIssuesItsActionOnce) {
  CDOFosc osc;
  CSmPropList* l = CSmPropList::Parse("(oscCmd 'cmdGearUp oscCmd (a b b a))");
  osc.ProcessCommands(l);
  SM_DeletePropList(l);
  l = CSmPropList::Parse("(cmdGearUp)");
  osc.ProcessCommands(l);
  EXPECT_TRUE(osc.IsRunning());
  osc.ProcessCommands(l);
  EXPECT_FALSE(osc.IsRunning());
  SM_DeletePropList(l);
  // A map that points back at itself ends after one level.
  l = CSmPropList::Parse("(a)");
  osc.ProcessCommands(l);
  SM_DeletePropList(l);
  EXPECT_FALSE(osc.IsRunning());
}

TEST_F(Scene, ParentForwardsItsCommandsAndHiddenPartsFollowTheEnds) {
  ASSERT_NO_FATAL_FAILURE(LoadScene("plane.sm", R"(
container Parts
  translate 0 0 -1
  object Leg
    lod 1000
    box -0.1 -0.1 -1 0.1 0.1 0
  endobject
  object Door
    lod 1000
    box -0.5 -0.1 -0.1 0.5 0.1 0.1
  endobject
end
object Plane children Parts
  lod 1000
  box -1 -1 -1 1 1 1
endobject
)"));
  CSmObject* plane = smFindObjByName(uint32_t(SM_StrToID("Plane")));
  CSmObject* leg = smFindObjByName(uint32_t(SM_StrToID("Leg")));
  CSmObject* door = smFindObjByName(uint32_t(SM_StrToID("Door")));
  ASSERT_TRUE(plane && leg && door);
  ASSERT_TRUE(leg->IsAttached());
  // The leg's game object owns the degree of freedom.
  delete static_cast<CGameObject*>(leg->userData);
  auto* owner = new DofOwner();
  owner->SetHandle(leg->handle);
  leg->userData = owner;
  CDOF* dof = owner->AddDOF(
      "(dofRotate 0 0 0 1 0 0 0 90 dofID 'leg dofOsc (oscName 'leg oscParent 'Plane oscCmd 'cmdGearUp "
      "oscRuntime 1 oscEndHidden 'Door oscBeginDisabled 'Door))");
  owner->Initialize();
  CDOFosc* osc = dof->GetOscillators();
  EXPECT_EQ(osc->GetParent(), plane->handle);
  EXPECT_EQ(envowner::CountCommandTargets(plane->handle), 1);
  owner->Initialize();  // resolved again: filed once all the same
  EXPECT_EQ(envowner::CountCommandTargets(plane->handle), 1);
  // At rest at 0 the door is switched off.
  EXPECT_TRUE(osc->ObjectsDisabled());
  EXPECT_FALSE(door->flags & SMOBJ_HIDDEN);

  CSmPropList* up = CSmPropList::Parse("(cmdGearUp)");
  EXPECT_EQ(envowner::ForwardCommands(plane->handle, up), 1);
  SM_DeletePropList(up);
  EXPECT_TRUE(osc->IsRunning());
  engine->SimTick();  // the run switches the door on again
  EXPECT_FALSE(osc->ObjectsDisabled());
  RunUntil(1050);
  EXPECT_EQ(dof->m_position, 1.0f);
  EXPECT_FALSE(osc->IsRunning());
  EXPECT_TRUE(door->flags & SMOBJ_HIDDEN);  // hidden at the end
  EXPECT_TRUE(door->flags & SMOBJ_NO_COLLIDE_PASS);

  // Once the leg has left the model its oscillator no longer advances.
  osc->EnableByParent(leg->handle, false);
  EXPECT_FALSE(osc->IsEnabled());
  Send(osc, "(cmdRunBackward)");
  RunUntil(Now() + 1000);
  EXPECT_EQ(dof->m_position, 1.0f);

  // Deleting the oscillators unfiles them from the parent.
  delete owner;
  leg->userData = nullptr;
  EXPECT_EQ(envowner::CountCommandTargets(plane->handle), 0);
}

TEST_F(Oscillator, WithoutParentItSaysSo) {
  Gear(" oscParent 'Nowhere");
  EXPECT_NE(log.find("DOFOSC with no parent on"), std::string::npos) << log;
  EXPECT_NE(log.find("Make sure the user can't issue commands to this object"), std::string::npos);
}

TEST_F(Oscillator, SetDirectionPutsThePartAtItsEnd) {
  CDOFosc* osc = Gear();
  osc->SetDirection(1);
  EXPECT_EQ(dof->m_position, 1.0f);
  EXPECT_EQ(osc->GetDirection(), 1);
  EXPECT_FLOAT_EQ(osc->GetElapsed(), 4.0f);
  osc->SetDirection(0);
  EXPECT_EQ(dof->m_position, 0.0f);
  EXPECT_EQ(osc->GetDirection(), -1);
}

}  // namespace
