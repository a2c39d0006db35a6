#include "foundation/idle.h"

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
