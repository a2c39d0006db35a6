#include "foundation/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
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

// The wait between passes of the engine's loop: it runs to its time-out when
// nothing happens, and ends early for a readable descriptor or a wake-up
// from another thread; a descriptor that failed stops being watched.
double WaitMs(uint32_t us, bool* woken) {
  const auto start = std::chrono::steady_clock::now();
  *woken = IdleWait(us);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(IdleWaitTest, EndsEarlyOnlyForAnEvent) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_TRUE(IdleAddWaitDescriptor(pipeFds[0]));
  bool woken = true;
  EXPECT_GE(WaitMs(30000, &woken), 29.0);  // nothing: the whole 30 ms
  EXPECT_FALSE(woken);

  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  EXPECT_LT(WaitMs(2000000, &woken), 1000.0);
  EXPECT_TRUE(woken);
  char c = 0;
  ASSERT_EQ(read(pipeFds[0], &c, 1), 1);

  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    IdleWake();
  });
  const double ms = WaitMs(2000000, &woken);
  other.join();
  EXPECT_TRUE(woken);
  EXPECT_GE(ms, 15.0);
  EXPECT_LT(ms, 1000.0);
  // The wake-up was taken: the next wait runs to its time-out again.
  EXPECT_GE(WaitMs(30000, &woken), 29.0);
  EXPECT_FALSE(woken);

  // A wake-up that came before the wait still ends it.
  IdleWake();
  EXPECT_LT(WaitMs(2000000, &woken), 1000.0);
  EXPECT_TRUE(woken);

  // The writing end closed: the descriptor reports a hang-up once and is
  // then no longer watched.
  close(pipeFds[1]);
  WaitMs(2000000, &woken);
  EXPECT_TRUE(woken);
  EXPECT_FALSE(IdleRemoveWaitDescriptor(pipeFds[0]));
  EXPECT_GE(WaitMs(30000, &woken), 29.0);
  close(pipeFds[0]);
}

TEST(IdleWaitTest, DescriptorsAreCountedOnceAndLimited) {
  EXPECT_FALSE(IdleAddWaitDescriptor(-1));
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fds.insert(fds.end(), {p[0], p[1]});
    EXPECT_TRUE(IdleAddWaitDescriptor(p[0])) << i;
    EXPECT_TRUE(IdleAddWaitDescriptor(p[0])) << i;  // already there
  }
  int extra[2];
  ASSERT_EQ(pipe(extra), 0);
  EXPECT_FALSE(IdleAddWaitDescriptor(extra[0]));
  for (size_t i = 0; i < fds.size(); i += 2) {
    EXPECT_TRUE(IdleRemoveWaitDescriptor(fds[i]));
    EXPECT_FALSE(IdleRemoveWaitDescriptor(fds[i]));
  }
  for (int fd : fds) close(fd);
  close(extra[0]);
  close(extra[1]);
}

}  // namespace
