// Reports of the file manager and its archives. While a thread is inside the
// manager (holding its lock) reports are kept and written to the log only
// when it leaves: the log itself writes through the manager, and writing it
// under the manager's lock could deadlock against another thread that logs.
#pragma once

namespace mfReport {

// Marks entering and leaving the manager on this thread (nestable); the
// outermost Leave writes the kept reports.
void Enter();
void Leave();
// A printf-style report, written now or kept until Leave.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mfReport
