#include "foundation/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "foundation/debug.h"
#include "foundation/platform.h"

namespace {

struct IdlerRecord {
  IdleFn routine;
  uintptr_t argument;
  uintptr_t extra;  // kept, not used
  uint16_t reserved;
};

constexpr int kSlots = 30;

struct CIdleManager {
  IdlerRecord* slots[kSlots] = {};
  uint16_t reserved = 0;
  int running = 0;         // IdleThings passes under way
  bool destroyed = false;  // destroyed by a routine: freed after the pass

  ~CIdleManager() {
    for (IdlerRecord*& r : slots) {
      delete r;
      r = nullptr;
    }
  }
};

CIdleManager* g_idle = nullptr;

// The descriptors IdleWait watches (engine thread only) and the wake-up
// counter that any thread may signal, made on first use and kept for the
// life of the process.
constexpr int kWaitDescriptors = 8;
int g_waitFds[kWaitDescriptors];
int g_waitCount = 0;
std::atomic<int> g_wakeFd{-2};  // -2 not made yet, -1 could not be made

int WakeDescriptor() {
  int fd = g_wakeFd.load(std::memory_order_acquire);
  if (fd != -2) return fd;
  const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made < 0) debug_message("IdleWait: no wake-up descriptor (%d); waits run to their time-out", errno);
  int expected = -2;
  if (!g_wakeFd.compare_exchange_strong(expected, made < 0 ? -1 : made)) {
    if (made >= 0) close(made);  // another thread made it first
    return expected;
  }
  return made < 0 ? -1 : made;
}

}  // namespace

extern "C" {

bool CreateIdleManager(void) {
  if (!g_idle) g_idle = new CIdleManager;
  return g_idle != nullptr;
}

void DestroyIdleManager(void) {
  CIdleManager* m = g_idle;
  g_idle = nullptr;
  if (!m) return;
  // A routine that destroys the manager from inside IdleThings must not pull
  // the table from under the running pass.
  if (m->running > 0)
    m->destroyed = true;
  else
    delete m;
}

bool IdleThings(uint32_t flags) {
  CIdleManager* m = g_idle;
  if (!m) return false;
  ++m->running;
  for (int i = 0; i < kSlots && !m->destroyed; ++i) {
    // The slot is read at the moment of the call, so a routine that removes
    // a later idler prevents its call.
    IdlerRecord* r = m->slots[i];
    if (r) r->routine(r->argument);
  }
  --m->running;
  if (m->destroyed) {
    if (m->running == 0) delete m;
    return true;
  }
  if (!(flags & kIdleNoPump) && CPlatform::s_pPlatform) CPlatform::s_pPlatform->PumpMessages();
  return true;
}

bool AddIdler(IdleFn routine, uintptr_t argument, uintptr_t extra) {
  if (!g_idle || !routine) return false;  // a null routine would be called
  for (IdlerRecord*& slot : g_idle->slots) {
    if (!slot) {
      slot = new IdlerRecord{routine, argument, extra, 0};
      return true;
    }
  }
  return false;
}

bool IdleAddWaitDescriptor(int fd) {
  if (fd < 0) return false;
  for (int i = 0; i < g_waitCount; ++i)
    if (g_waitFds[i] == fd) return true;
  if (g_waitCount >= kWaitDescriptors) return false;
  g_waitFds[g_waitCount++] = fd;
  return true;
}

bool IdleRemoveWaitDescriptor(int fd) {
  for (int i = 0; i < g_waitCount; ++i) {
    if (g_waitFds[i] != fd) continue;
    g_waitFds[i] = g_waitFds[--g_waitCount];
    return true;
  }
  return false;
}

void IdleWake(void) {
  const int fd = WakeDescriptor();
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // a full counter already wakes the wait
}

bool IdleWait(uint32_t microseconds) {
  pollfd fds[kWaitDescriptors + 1];
  nfds_t n = 0;
  const int wake = WakeDescriptor();
  if (wake >= 0) fds[n++] = pollfd{wake, POLLIN, 0};
  for (int i = 0; i < g_waitCount; ++i) fds[n++] = pollfd{g_waitFds[i], POLLIN, 0};
  timespec timeout{time_t(microseconds / 1000000u), long(microseconds % 1000000u) * 1000L};
  const int ready = ppoll(fds, n, &timeout, nullptr);
  if (ready <= 0) return false;  // time-out, or a signal: the caller's loop goes on
  if (wake >= 0 && (fds[0].revents & POLLIN)) {
    uint64_t count = 0;
    ssize_t r = read(wake, &count, sizeof count);
    (void)r;
  }
  for (nfds_t i = 0; i < n; ++i) {
    // A descriptor that has closed or failed would end every wait at once:
    // it is no longer watched.
    if (fds[i].revents & (POLLNVAL | POLLERR | POLLHUP)) {
      if (fds[i].fd != wake) {
        debug_message("IdleWait: descriptor %d failed; no longer waited on", fds[i].fd);
        IdleRemoveWaitDescriptor(fds[i].fd);
      }
    }
  }
  return true;
}

bool RemoveIdler(IdleFn routine) {
  if (!g_idle) return false;
  bool removed = false;
  for (IdlerRecord*& slot : g_idle->slots) {
    if (slot && slot->routine == routine) {
      delete slot;
      slot = nullptr;
      removed = true;
    }
  }
  return removed;
}

}  // extern "C"
