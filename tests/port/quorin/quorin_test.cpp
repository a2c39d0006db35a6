#include "port/quorin/quorin.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {
void Spin(long ns) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  do clock_gettime(CLOCK_MONOTONIC, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < ns);
}
}  // namespace

TEST(Quorin, IntervalSurvivesResetAndTheSmallerWins) {
  QuorinTimer* t = QuorinCreate(0, 0);
  ASSERT_NE(t, nullptr);
  uint64_t best = 0;
  EXPECT_EQ(QuorinCompare(t, &best), 0);  // nothing measured yet
  QuorinStart(t);
  Spin(3000000);
  QuorinStop(t);
  QuorinReset(t);
  EXPECT_GE(QuorinElapsed(t), 3000000u);
  EXPECT_EQ(QuorinCompare(t, &best), 1);  // the first measurement is the best
  EXPECT_EQ(best, QuorinElapsed(t));
  // Slower than the first whatever the first took on a busy machine.
  const long slower = long(QuorinElapsed(t)) * 2 + 1000000;
  QuorinStart(t);
  Spin(slower);
  QuorinStop(t);
  QuorinReset(t);
  EXPECT_EQ(QuorinCompare(t, &best), 0);  // slower
  QuorinStart(t);
  QuorinStop(t);
  EXPECT_EQ(QuorinCompare(t, &best), 1);  // faster
  QuorinStop(t);                          // not running: keeps the interval
  EXPECT_EQ(best, QuorinElapsed(t) ? QuorinElapsed(t) : 1u);
  QuorinDestroy(t);
  QuorinDestroy(nullptr);
}
