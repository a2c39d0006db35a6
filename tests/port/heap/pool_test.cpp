/*
 * Exercises the pool allocator: block alignment and size records, reuse in fixed-size pools,
 * reallocation, overflow and release from a second thread. A block knows its own pool, so HeapFree
 * and HeapRealloc take just the pointer, and HeapPoolCount tells how many blocks are still out.
 */
#include "port/heap/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

TEST(HeapPool, BlocksAreAlignedSizedAndCounted) {
  HeapPool* pool = HeapPoolCreate(0, 0);
  ASSERT_NE(pool, nullptr);
  std::vector<void*> blocks;
  // Size 0 must give a real block too, with a recorded size of 0.
  for (size_t size : {0, 1, 15, 16, 162, 4096, 1 << 20}) {
    void* p = HeapAlloc(pool, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(HeapBlockSize(p), size);
    EXPECT_EQ(HeapBlockPool(p), pool);
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  EXPECT_EQ(HeapPoolCount(pool), blocks.size());
  HeapFree(blocks[2]);
  EXPECT_EQ(HeapPoolCount(pool), blocks.size() - 1);
  // Destroying the pool releases the rest (ASan reports a leak otherwise).
  HeapPoolDestroy(pool);
}

TEST(HeapPool, FixedSizePoolReusesReleasedBlocks) {
  HeapPool* pool = HeapPoolCreate(HEAP_POOL_PRIVATE, 162);
  void* a = HeapAlloc(pool, 162);
  HeapFree(a);
  void* b = HeapAlloc(pool, 100);
  // The released block is handed out again for a smaller request, and its recorded size is the 100
  // bytes asked for, not the 162 it has room for.
  EXPECT_EQ(a, b);
  EXPECT_EQ(HeapBlockSize(b), 100u);
  // Growing within the fixed size keeps the block; beyond it moves it.
  EXPECT_EQ(HeapRealloc(b, 162), b);
  std::memset(b, 7, 162);
  void* c = HeapRealloc(b, 1000);
  ASSERT_NE(c, nullptr);
  // Byte 161 is the last of the old contents, so the move copied all of them.
  EXPECT_EQ(static_cast<unsigned char*>(c)[161], 7);
  EXPECT_EQ(HeapPoolCount(pool), 1u);
  HeapPoolDestroy(pool);
}

TEST(HeapPool, CallocZeroesAndRefusesOverflow) {
  auto* p = static_cast<unsigned char*>(HeapCalloc(nullptr, 10, 10));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  HeapFree(p);
  // The product does not fit in size_t and must be refused, not wrapped.
  EXPECT_EQ(HeapCalloc(nullptr, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(HeapAlloc(nullptr, SIZE_MAX), nullptr);
}

TEST(HeapPool, ReallocOfNullAllocatesFromDefaultPool) {
  void* p = HeapRealloc(nullptr, 32);
  EXPECT_EQ(HeapBlockPool(p), HeapDefaultPool());
  HeapFree(p);
  HeapFree(nullptr);  // ignored
}

TEST(HeapPool, BlocksMayBeReleasedFromAnotherThread) {
  HeapPool* pool = HeapPoolCreate(0, 64);
  std::vector<void*> blocks(1000);
  for (auto& b : blocks) b = HeapAlloc(pool, 48);
  std::thread t([&] {
    for (size_t i = 0; i < blocks.size(); i += 2) HeapFree(blocks[i]);
  });
  // Runs alongside the thread: it releases the even blocks and this loop the odd ones. The count
  // is read after the join, when both are finished.
  for (size_t i = 1; i < blocks.size(); i += 2) HeapFree(blocks[i]);
  t.join();
  EXPECT_EQ(HeapPoolCount(pool), 0u);
  HeapPoolDestroy(pool);
}
