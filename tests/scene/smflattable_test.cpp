// The collision pass's flat hash table keeps what a map keeps through any
// mix of inserts, erases and fits, keys that crowd one part of the array
// among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>

#include "scene/smflattable.h"

namespace {

TEST(SmFlatTable, HoldsWhatAMapHoldsThroughInsertsErasesAndFits) {
  SmFlatTable<int> table;
  std::map<uint64_t, int> expected;
  uint32_t seed = 3;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 40000; ++round) {
    // Pair keys of few handles (many share their low or high half), so
    // that runs of occupied slots form and erases shift entries back.
    const uint64_t key = (uint64_t(next() % 64) << 32) | uint64_t(next() % 512);
    const uint32_t what = next() % 10;
    if (what < 5) {
      table.Insert(key) = round;
      expected[key] = round;
    } else if (what < 9) {
      table.Erase(key);
      expected.erase(key);
    } else if (round % 97 == 0) {
      table.Fit();
    }
    if (round % 1000 == 0 || round > 39900) {
      ASSERT_EQ(table.Size(), expected.size()) << "round " << round;
      for (const auto& [k, v] : expected) {
        const int* found = table.Find(k);
        ASSERT_NE(found, nullptr) << "key " << k << " round " << round;
        ASSERT_EQ(*found, v);
      }
      size_t seen = 0;
      table.ForEach([&](uint64_t k, int v) {
        ++seen;
        auto it = expected.find(k);
        ASSERT_NE(it, expected.end()) << "key " << k << " left behind";
        EXPECT_EQ(it->second, v);
      });
      ASSERT_EQ(seen, expected.size());
    }
  }
  // Erased down to a few, the array gives its room back and keeps them.
  for (auto it = expected.begin(); it != expected.end();) {
    if (std::next(it) == expected.end()) break;
    table.Erase(it->first);
    it = expected.erase(it);
  }
  table.Fit();
  ASSERT_EQ(table.Size(), 1u);
  EXPECT_NE(table.Find(expected.begin()->first), nullptr);
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(expected.begin()->first), nullptr);
}

}  // namespace
