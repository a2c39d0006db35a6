/*
 * Routes each message by its flag bits to the installed presenters; 0x0F is tested before 0x40, so
 * flags 0x4F close a message instead of showing a notice.
 */
#include "engine/messagehook.h"

#include "foundation/idle.h"

namespace {
EngineMessagePresenters g_presenters;
}

void SetEngineMessagePresenters(const EngineMessagePresenters& presenters) { g_presenters = presenters; }

int EngineAskModalPresenter(const char* text, uint32_t flags) {
  return g_presenters.modal ? g_presenters.modal(text ? text : "", flags) : 0;
}

uint8_t EngineMessageHook(const char* text, uint32_t flags) {
  if ((flags & 0x0F) == 0x0F) {
    if (g_presenters.notice) g_presenters.notice(nullptr, false);
    return 32;
  }
  if (flags & 0x40) {
    if (g_presenters.notice) g_presenters.notice(text ? text : "", (flags & 0x80) != 0);
    return 20;
  }
  if (!g_presenters.modal) return 1;
  for (;;) {
    // The presenter is read afresh each pass, so one installed during IdleThings takes over.
    int choice = g_presenters.modal(text ? text : "", flags);
    if (choice != 0) return uint8_t(choice);
    IdleThings(15);
  }
}
