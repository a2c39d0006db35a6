// A software frame allocates nothing once the library is warm: its working
// storage lives in the frame arena or is kept from frame to frame. Counted
// by replacing the global allocation functions in this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "swpath_scene.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace swtest;

TEST(SoftwareFrameStorage, DenseFrameAllocatesNothingOnceWarm) {
  SoftwareRig rig;
  AddSceneTextures(rig);
  DrawDenseScene(2000);  // the first frames may grow what is kept
  DrawDenseScene(2000);
  g_allocations = 0;
  g_counting = true;
  DrawDenseScene(2000);
  DrawTestScene();
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
