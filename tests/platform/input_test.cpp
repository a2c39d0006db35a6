// The input interface's events and the input manager's queue and forwards.
#include "platform/input.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

// Checks CInputManager through a CInput double that counts the calls reaching it and returns
// values unlike the neutral ones, so a forwarded call can be told from the manager's own answer.
// Tests create a manager, attach the double where one is needed, and end with DestroyManager,
// which leaves the input alone. The last test skips the manager and uses the base class directly:
// PostEvent builds up a list that TakeEvents hands over. Property lists are deleted by the tests,
// also after the manager has processed them.
class FakeInput : public CInput {
 public:
  int handled = 0, resets = 0, effects = 0;
  unsigned char ReleaseDevices() override { return 1; }
  void ResetInput() override { ++resets; }
  void UnacquireInput() override {}
  unsigned char ReacquireInput() override { return 1; }
  CSmPropList* Poll() override { return TakeEvents(); }
  void HandleCommands(CSmPropList*) override { ++handled; }
  unsigned char IsJoystickInstalled() override { return 1; }
  unsigned char IsJoystickConnected() override { return 1; }
  // The answer depends on the argument, so a lost or altered channel number shows: channel 3 must
  // come back as 30.
  long GetTarvexAxis(long channel) override { return channel * 10; }
  void StartForceEffect1() override { ++effects; }
};

TEST(InputManager, WithoutInputAnswersNeutrally) {
  CInputManager* m = CInputManager::CreateManager();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->IsJoystickInstalled(), 0);
  EXPECT_EQ(m->IsJoystickConnected(), 0);
  EXPECT_EQ(m->RunControlPanel(), 0);
  EXPECT_EQ(m->IsTarvexDriver(), 0);
  EXPECT_EQ(m->GetTarvexChannelExists(1), 0);
  EXPECT_EQ(m->GetTarvexAxis(1), 0);
  EXPECT_EQ(m->GetTarvexCalibratedAxis(1), 0);
  EXPECT_EQ(m->GetTarvexAssignment(1), 0);
  EXPECT_EQ(m->GetTarvexReverse(1), 0);
  long a = 7, b = 8, c = 9;
  m->GetTarvexCalibration(1, &a, &b, &c);
  // Starting from 7, 8 and 9 the sum is 24; zeros written as a neutral answer would change it.
  EXPECT_EQ(a + b + c, 24);  // nothing written
  str name("x");
  EXPECT_EQ(m->GetBindingName(&name, 5), &name);
  EXPECT_TRUE(name.empty());
  m->ResetInput();
  m->SetForceX(1);
  m->StartForceEffect1();
  CSmPropList* list = CSmPropList::Parse("(inpChar 65)");
  m->ProcessCommands(list);
  SM_DeletePropList(list);
  EXPECT_EQ(CInputManager::DestroyManager(m), 1);
  EXPECT_EQ(m, nullptr);
  // DestroyManager has set m to null through its reference, and a null manager still counts as
  // success.
  EXPECT_EQ(CInputManager::DestroyManager(m), 1);
}

TEST(InputManager, ForwardsToItsInputAndSkipsEmptyLists) {
  CInputManager* m = CInputManager::CreateManager();
  FakeInput input;
  m->SetInput(&input);
  EXPECT_EQ(m->IsJoystickInstalled(), 1);
  EXPECT_EQ(m->GetTarvexAxis(3), 30);
  m->StartForceEffect1();
  m->ResetInput();
  EXPECT_EQ(input.effects, 1);
  EXPECT_EQ(input.resets, 1);
  // Empty but not null: this and the null list below must both be stopped before HandleCommands.
  CSmPropList* empty = SM_NewPropList();
  m->ProcessCommands(empty);
  m->ProcessCommands(nullptr);
  EXPECT_EQ(input.handled, 0);
  CSmPropList* list = CSmPropList::Parse("(inpChar 65)");
  m->ProcessCommands(list);
  EXPECT_EQ(input.handled, 1);
  SM_DeletePropList(list);
  SM_DeletePropList(empty);
  CInputManager::DestroyManager(m);  // the input is not deleted
  EXPECT_EQ(input.handled, 1);
}

TEST(InputManager, QueueIsFirstInFirstOut) {
  CInputManager* m = CInputManager::CreateManager();
  CSmPropList* lists[3] = {SM_NewPropList(), SM_NewPropList(), SM_NewPropList()};
  // These lists are empty too, yet the queue keeps them, so only ProcessCommands filters. They are
  // told apart by address.
  for (CSmPropList* l : lists) m->QueueEvents(l);
  for (CSmPropList* l : lists) {
    ASSERT_FALSE(m->QueueEmpty());
    EXPECT_EQ(m->NextQueuedEvents(), l);
    SM_DeletePropList(l);
  }
  EXPECT_TRUE(m->QueueEmpty());
  EXPECT_EQ(m->NextQueuedEvents(), nullptr);
  CInputManager::DestroyManager(m);
}

TEST(InputManager, IsRegisteredByName) {
  // Other tests of this binary destroy platform objects, which take the
  // class map with them.
  CPersistInfo::RestoreClassMap();
  CPersistObject* made = CPersistInfo::CreateInstanceOf("CInputManager");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(&CInputManager::s_persistInfo));
  EXPECT_TRUE(made->IsKindOf(&CCommandProcessor::s_persistInfo));
  delete made;
}

TEST(Input, EventsBecomeFlagsNumbersOrArrays) {
  FakeInput input;
  EXPECT_EQ(input.TakeEvents(), nullptr);
  const float one[1] = {0.5f};
  const float three[3] = {1, 2, 3};
  // The value count picks the property type: 0 gives a flag, 1 a plain float, 3 an array.
  input.PostEvent(SM_StrToID("sysPauseGame"), nullptr, 0);
  input.PostEvent(SM_StrToID("inpThrottleAnalog"), one, 1);
  input.PostEvent(SM_StrToID("inpStickXAnalog"), three, 3);
  CSmPropList* list = input.TakeEvents();
  ASSERT_NE(list, nullptr);
  // Taking the events leaves nothing pending, so the same events cannot be delivered twice.
  EXPECT_EQ(input.TakeEvents(), nullptr);
  ASSERT_EQ(SM_GetPropCount(list), 3);
  CSmPropNode* n = SM_FirstPropRef(list);
  EXPECT_EQ(n->Type(), SM_PROP_FLAG);
  EXPECT_EQ(n->Name(), SM_StrToID("sysPauseGame"));
  n = n->Next();
  EXPECT_EQ(n->Type(), SM_PROP_FLOAT);
  // 0.5 and the small whole numbers are exact in binary, which is why plain equality works here.
  EXPECT_EQ(n->Value().f, 0.5f);
  n = n->Next();
  ASSERT_EQ(n->Type(), SM_PROP_FLOATARRAY);
  ASSERT_EQ(n->Value().array->count, 3);
  EXPECT_EQ(n->Value().array->floats()[0], 1.0f);
  EXPECT_EQ(n->Value().array->floats()[2], 3.0f);
  SM_DeletePropList(list);
}

}  // namespace
