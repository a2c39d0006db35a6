// The crash report: when the program faults, a description of the fault goes
// into the engine's log "Error.log": the program and module with the
// exception's name and the faulting address and symbol, the processor
// registers, and one line per frame of the call stack. Then the fault goes on
// to the system, which ends the process by its signal.
//
// Every text is made in one preallocated buffer and written straight to the
// log file with write(); nothing is allocated while reporting.
#pragma once

#include <cstdint>

#include "port/imagehlp/imagehlp.h"

// What the crash filter calls with the fault; answers the filter's result.
typedef long (*CrashCallback)(EXCEPTION_POINTERS* pointers);

// With a callback: remembers it and, the first time, installs the crash
// filter for the process. With null: puts the earlier filter back and
// forgets the callback. True.
bool InstallCrashFilter(CrashCallback callback);

class CrashReport {
 public:
  // Options of the stack lines.
  enum : uint32_t { kParams = 1, kModule = 2, kSymbol = 4, kLine = 8, kAll = 15 };

  // Writes the fault text, the register text and every stack line (all
  // options) to the log; texts that could not be made are skipped. Answers
  // EXCEPTION_CONTINUE_SEARCH.
  static long WriteReport(EXCEPTION_POINTERS* pointers);

  // Each returns the shared buffer with its text, or null when the pointers
  // cannot be read, the walk has ended, or a fault happened inside.
  static const char* FaultText(EXCEPTION_POINTERS* pointers);
  static const char* RegisterText(EXCEPTION_POINTERS* pointers);
  static const char* FirstStackLine(EXCEPTION_POINTERS* pointers, uint32_t options);
  static const char* NextStackLine(EXCEPTION_POINTERS* pointers, uint32_t options);

  // The folder whose "Error.log" the report is written to (the read-write
  // root, as an absolute path). Until one is given, or when the log cannot
  // be opened, the report goes to standard error.
  static void SetLogFolder(const char* folder);

  // The text buffer's size.
  static constexpr int kTextSize = 1024;
};
