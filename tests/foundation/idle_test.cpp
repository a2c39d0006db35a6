#include "foundation/idle.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/winplatform.h"

namespace {

std::vector<uintptr_t> g_calls;
int g_pumps = 0;

void Record(uintptr_t arg) { g_calls.push_back(arg); }
void Other(uintptr_t arg) { g_calls.push_back(arg + 1000); }
void RemovesOther(uintptr_t arg) {
  g_calls.push_back(arg);
  RemoveIdler(Other);
}
void DestroysManager(uintptr_t arg) {
  g_calls.push_back(arg);
  DestroyIdleManager();
}
void Pump() { ++g_pumps; }

class Idle : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_pumps = 0;
    ASSERT_TRUE(CreateIdleManager());
  }
  void TearDown() override { DestroyIdleManager(); }
};

TEST_F(Idle, RoutinesRunInSlotOrder) {
  EXPECT_TRUE(AddIdler(Record, 1, 0));
  EXPECT_TRUE(AddIdler(Other, 2, 0));
  EXPECT_TRUE(AddIdler(Record, 3, 0));
  EXPECT_TRUE(IdleThings(15));
  EXPECT_EQ(g_calls, (std::vector<uintptr_t>{1, 1002, 3}));
}

TEST_F(Idle, ThirtySlotsAndTheFirstEmptyOneIsFilled) {
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(AddIdler(Record, uintptr_t(i), 0));
  EXPECT_FALSE(AddIdler(Other, 99, 0));
  IdleThings(0x10);
  EXPECT_EQ(g_calls.size(), 30u);
  EXPECT_TRUE(RemoveIdler(Record));  // every record of the routine goes
  EXPECT_FALSE(RemoveIdler(Record));
  EXPECT_TRUE(AddIdler(Other, 5, 0));
  EXPECT_TRUE(AddIdler(Record, 6, 0));
  g_calls.clear();
  IdleThings(0x10);
  EXPECT_EQ(g_calls, (std::vector<uintptr_t>{1005, 6}));
  EXPECT_TRUE(RemoveIdler(Other));   // slot 0
  EXPECT_TRUE(RemoveIdler(Record));  // slot 1 still found
}

TEST_F(Idle, RoutineCanRemoveALaterOne) {
  AddIdler(RemovesOther, 1, 0);
  AddIdler(Other, 2, 0);
  IdleThings(0x10);
  EXPECT_EQ(g_calls, (std::vector<uintptr_t>{1}));
}

TEST_F(Idle, RoutineCanDestroyTheManager) {
  AddIdler(DestroysManager, 1, 0);
  AddIdler(Record, 2, 0);
  EXPECT_TRUE(IdleThings(15));
  EXPECT_EQ(g_calls, (std::vector<uintptr_t>{1}));
  EXPECT_FALSE(IdleThings(15));
}

TEST_F(Idle, PumpsThroughThePlatformUnlessAskedNot) {
  AddIdler(Record, 1, 0);
  CWinPlatform::SetMessagePump(Pump);
  IdleThings(15);  // no platform object: routines only
  EXPECT_EQ(g_pumps, 0);
  {
    CWinPlatform platform;
    IdleThings(15);
    EXPECT_EQ(g_pumps, 1);
    IdleThings(31);  // the program's own loop pumps
    EXPECT_EQ(g_pumps, 1);
  }
  CWinPlatform::SetMessagePump(nullptr);
  EXPECT_EQ(g_calls.size(), 3u);
}

TEST(IdleManager, AbsentOrMadeTwice) {
  EXPECT_FALSE(IdleThings(15));
  EXPECT_FALSE(AddIdler(Record, 1, 0));
  EXPECT_FALSE(RemoveIdler(Record));
  EXPECT_TRUE(CreateIdleManager());
  EXPECT_TRUE(AddIdler(Record, 1, 0));
  EXPECT_TRUE(CreateIdleManager());  // the same manager
  EXPECT_TRUE(RemoveIdler(Record));
  EXPECT_FALSE(AddIdler(nullptr, 1, 0));
  DestroyIdleManager();
  DestroyIdleManager();
  EXPECT_FALSE(IdleThings(15));
}

}  // namespace
