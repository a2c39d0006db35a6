// The idle manager: a table of 30 routines that run on the engine thread
// whenever IdleThings is called (once per pass of the game loop, during long
// loads, and from the program's idle chore), followed by a pump of the
// thread's window messages through the platform object.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

// An idle routine; its argument is the value given to AddIdler (wide enough
// for a pointer).
typedef void (*IdleFn)(uintptr_t argument);

enum : uint32_t { kIdleNoPump = 0x10 };  // IdleThings flag: run the routines only

extern "C" {

// Makes the idle manager when there is none; answers whether one exists.
KORVEL_API bool CreateIdleManager(void);
// Deletes the idle manager, if any.
KORVEL_API void DestroyIdleManager(void);
// Runs every routine in slot order, then (unless flags has 0x10 and when a
// platform object exists) pumps the window messages. False without an idle
// manager.
KORVEL_API bool IdleThings(uint32_t flags);
// Stores the routine in the lowest empty slot; false when all 30 are taken
// or there is no idle manager.
KORVEL_API bool AddIdler(IdleFn routine, uintptr_t argument, uintptr_t extra);
// Empties every slot holding the routine; true when at least one was removed.
KORVEL_API bool RemoveIdler(IdleFn routine);

// Waiting for work. The engine thread sleeps in IdleWait between passes of
// its loop until the time-out, until a descriptor added here is readable
// (the display connection), or until another thread calls IdleWake (the
// sound thread). The descriptors and the wake-up do not depend on the idle
// manager.
//
// Adds a descriptor to wait on (at most 8; false when full or negative).
KORVEL_API bool IdleAddWaitDescriptor(int fd);
// Takes a descriptor out again; false when it was not there.
KORVEL_API bool IdleRemoveWaitDescriptor(int fd);
// Ends the current or the next IdleWait early; safe from any thread.
KORVEL_API void IdleWake(void);
// Sleeps up to `microseconds`; true when an event ended the wait early.
KORVEL_API bool IdleWait(uint32_t microseconds);

}  // extern "C"
