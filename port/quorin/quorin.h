// The outside timer library: interval timers on the monotonic clock.
#pragma once

#include <cstdint>

#if defined(PORT_QUORIN_BUILD)
#define QUORIN_API __attribute__((visibility("default")))
#else
#define QUORIN_API
#endif

extern "C" {

struct QuorinTimer;

// A stopped timer with no interval measured yet. Both arguments are
// reserved (pass 0). Null when memory is exhausted.
QUORIN_API QuorinTimer* QuorinCreate(int32_t reserved1, int32_t reserved2);
QUORIN_API void QuorinDestroy(QuorinTimer* timer);

// Starts measuring an interval.
QUORIN_API void QuorinStart(QuorinTimer* timer);
// Ends the interval started last; it becomes the timer's measured interval.
QUORIN_API void QuorinStop(QuorinTimer* timer);
// Readies the timer for the next Start. The last measured interval is kept.
QUORIN_API void QuorinReset(QuorinTimer* timer);

// The last measured interval in nanoseconds (0 before the first Stop).
QUORIN_API uint64_t QuorinElapsed(const QuorinTimer* timer);
// Compares the last measured interval with *best (nanoseconds): when it is
// smaller, or *best is 0 (nothing measured yet), *best takes it and the
// answer is 1; otherwise 0. A timer that never measured answers 0.
QUORIN_API int QuorinCompare(const QuorinTimer* timer, uint64_t* best);

}  // extern "C"
