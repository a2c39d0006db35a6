/*
 * Times intervals as the difference of two monotonic clock readings, kept in a timer the caller
 * creates and destroys; a Stop counts only after a Start, and each new interval replaces the last.
 */
#include "port/quorin/quorin.h"

#include <ctime>
#include <new>

struct QuorinTimer {
  uint64_t started = 0;
  uint64_t last = 0;
  bool running = false;
  bool measured = false;
};

namespace {

uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

extern "C" {

QuorinTimer* QuorinCreate(int32_t, int32_t) { return new (std::nothrow) QuorinTimer; }

void QuorinDestroy(QuorinTimer* timer) { delete timer; }

void QuorinStart(QuorinTimer* timer) {
  if (!timer) return;
  timer->started = now_ns();
  timer->running = true;
}

void QuorinStop(QuorinTimer* timer) {
  if (!timer || !timer->running) return;
  timer->last = now_ns() - timer->started;
  timer->running = false;
  timer->measured = true;
}

// Drops an interval under way, so a Stop before the next Start does nothing.
void QuorinReset(QuorinTimer* timer) {
  if (!timer) return;
  timer->running = false;
  timer->started = 0;
}

uint64_t QuorinElapsed(const QuorinTimer* timer) { return timer ? timer->last : 0; }

int QuorinCompare(const QuorinTimer* timer, uint64_t* best) {
  if (!timer || !best || !timer->measured) return 0;
  // Zero in *best means no record yet, so an interval of 0 ns is stored as 1.
  if (*best == 0 || timer->last < *best) {
    *best = timer->last == 0 ? 1 : timer->last;
    return 1;
  }
  return 0;
}

}  // extern "C"
