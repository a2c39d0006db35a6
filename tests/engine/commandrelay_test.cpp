// The command relay over the input manager.
#include "engine/commandrelay.h"

#include <gtest/gtest.h>

#include "foundation/proplist.h"
#include "platform/input.h"

namespace {

// Checks that a command relay passes its calls through the input manager to the device set there,
// and what it does when the device or the manager is absent. The fake device counts polls, handled
// lists, force settings and effect calls, so a test can tell which forwards arrived. Lists waiting
// in the manager's queue are handed out before the device is polled, and the tests free the lists
// themselves.
class CountingInput : public CInput {
 public:
  int polls = 0, handled = 0, effects = 0, forces = 0;
  unsigned char ReleaseDevices() override { return 1; }
  void ResetInput() override {}
  void UnacquireInput() override {}
  unsigned char ReacquireInput() override { return 1; }
  CSmPropList* Poll() override {
    ++polls;
    // Each poll parses a new list, which the caller has to free, as the queue test does with
    // `polled`.
    return CSmPropList::Parse("(inpChar 66)");
  }
  void HandleCommands(CSmPropList*) override { ++handled; }
  unsigned char IsJoystickInstalled() override { return 0; }
  unsigned char IsJoystickConnected() override { return 0; }
  void SetForceX(float) override { ++forces; }
  void SetForceAux(float) override { ++forces; }
  void StartForceEffect2() override { ++effects; }
  void StopForceLoop2() override { ++effects; }
};

TEST(CommandRelay, WithoutDeviceNothingComesAndEffectsDoNothing) {
  CInputManager* manager = CInputManager::CreateManager();
  CCommandRelay relay(manager);
  manager->QueueEvents(SM_NewPropList());
  EXPECT_EQ(relay.GetInputEvents(), nullptr);  // no device: not even the queue
  relay.StartForceEffect1();
  relay.StopForceLoop();
  relay.SetForceY(0.5f);
  // The relay left the list in the queue, so it is taken out and freed here before the manager
  // goes.
  SM_DeletePropList(manager->NextQueuedEvents());
  CInputManager::DestroyManager(manager);
}

TEST(CommandRelay, QueuedListsComeFirstOldestFirstThenThePoll) {
  CInputManager* manager = CInputManager::CreateManager();
  CountingInput input;
  manager->SetInput(&input);
  CCommandRelay relay(manager);
  CSmPropList* first = SM_NewPropList();
  CSmPropList* second = SM_NewPropList();
  manager->QueueEvents(first);
  manager->QueueEvents(second);
  EXPECT_EQ(relay.GetInputEvents(), first);
  EXPECT_EQ(relay.GetInputEvents(), second);
  // Two queued lists answered two calls without a poll; the third call finds the queue empty and
  // polls once.
  EXPECT_EQ(input.polls, 0);
  CSmPropList* polled = relay.GetInputEvents();
  ASSERT_NE(polled, nullptr);
  EXPECT_EQ(input.polls, 1);
  relay.ProcessCommands(polled);
  EXPECT_EQ(input.handled, 1);
  relay.SetForceX(1);
  relay.SetForceAux(1);
  relay.StartForceEffect2();
  relay.StopForceLoop2();
  // Both force setters share one counter, and so do the start and the stop, so one call of each
  // gives 2.
  EXPECT_EQ(input.forces, 2);
  EXPECT_EQ(input.effects, 2);
  SM_DeletePropList(first);
  SM_DeletePropList(second);
  SM_DeletePropList(polled);
  CInputManager::DestroyManager(manager);
}

TEST(CommandRelay, WithoutHeldObjectEveryForwardIsSafe) {
  CCommandRelay relay(nullptr);
  CSmPropList* list = CSmPropList::Parse("(inpChar 66)");
  // With no manager to forward to, the list stays the test's own and is freed at the end.
  relay.ProcessCommands(list);
  EXPECT_EQ(relay.GetInputEvents(), nullptr);
  relay.SetForceX(1);
  relay.SetForceY(1);
  relay.SetConstantForceY(1);
  relay.SetForceAux(1);
  relay.StartForceEffect1();
  relay.StartForceLoop1();
  relay.StopForceLoop2();
  SM_DeletePropList(list);
}

}  // namespace
