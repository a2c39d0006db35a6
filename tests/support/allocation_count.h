// Counts a test program's allocations by replacing the global allocation
// functions with counting ones over malloc. Include it in exactly one
// source file of the program. Under the address sanitizer, which owns the
// allocation functions itself, nothing is replaced and
// VTEST_COUNTS_ALLOCATIONS is 0.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VTEST_COUNTS_ALLOCATIONS 0
#else
#define VTEST_COUNTS_ALLOCATIONS 1
#endif

namespace vtest {

// The allocations made so far by operator new and new[].
inline std::atomic<long> g_allocations{0};

}  // namespace vtest

#if VTEST_COUNTS_ALLOCATIONS
// The replacements pair malloc with free; the compiler cannot see that
// every operator new here is malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  vtest::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
