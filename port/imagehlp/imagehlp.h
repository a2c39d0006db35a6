// The exception filter, stack walk, module list and symbols of the crash
// report, carried onto Linux.
//
// A fault is a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP). The
// installed filter gets it as an exception record with the matching
// exception code and an x86-64 register set taken from the signal context;
// it runs on an alternate stack (so a stack overflow is reported too), and
// afterwards the signal is raised again with its default action, so the
// process ends by that signal. The stack comes from backtrace(), modules
// from dl_iterate_phdr() and symbols from dladdr() (exported symbols only;
// no source lines). Nothing here allocates once the filter is installed.
//
// Not safe for two threads faulting at once: one record and one frame are
// shared, as the crash report expects.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PORT_IMAGEHLP_BUILD)
#define IMAGEHLP_API __attribute__((visibility("default")))
#else
#define IMAGEHLP_API
#endif

// Exception codes: the standard values of the names.
enum : uint32_t {
  EXCEPTION_GUARD_PAGE = 0x80000001u,
  EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,
  EXCEPTION_BREAKPOINT = 0x80000003u,
  EXCEPTION_SINGLE_STEP = 0x80000004u,
  EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
  EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
  EXCEPTION_INVALID_HANDLE = 0xC0000008u,
  EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
  EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u,
  EXCEPTION_INVALID_DISPOSITION = 0xC0000026u,
  EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
  EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
  EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
  EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
  EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
  EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
  EXCEPTION_FLT_STACK_CHECK = 0xC0000092u,
  EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
  EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
  EXCEPTION_INT_OVERFLOW = 0xC0000095u,
  EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,
  EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
  // A signal without a matching exception: this base plus the signal number.
  EXCEPTION_SIGNAL_BASE = 0xE0000000u,
};

// What the filter answers; the process ends by its signal either way.
enum : long { EXCEPTION_CONTINUE_SEARCH = 0, EXCEPTION_EXECUTE_HANDLER = 1 };

struct EXCEPTION_RECORD {
  uint32_t ExceptionCode;
  uint32_t ExceptionFlags;  // always 1: a fault is never continued
  void* ExceptionAddress;   // the instruction that faulted
  int Signal;               // the Linux signal and its si_code
  int SignalCode;
  void* FaultAddress;       // the address whose access failed (si_addr)
};

// The x86-64 registers of the faulting thread. DS and ES are not saved in a
// 64-bit signal context; they hold the selectors in use (the same for every
// thread of the process).
struct CONTEXT {
  uint64_t Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
  uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
  uint64_t Rip;
  uint32_t EFlags;
  uint16_t SegCs, SegDs, SegSs, SegEs, SegFs, SegGs;
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
};

typedef long (*TopLevelExceptionFilter)(EXCEPTION_POINTERS* pointers);

// One frame of a stack walk. Clear it (all zero) before the first
// StackWalk; keep it between calls.
struct STACKFRAME {
  uint64_t AddrPC;      // the frame's code address (the fault's for the first frame)
  uint64_t AddrReturn;  // where the frame returns to; 0 for the outermost
  uint64_t Params[4];   // first frame: the argument registers RDI, RSI, RDX, RCX; others 0
  // The walk's own state.
  void* frames[64];
  int count;
  int next;
  bool started;
};

extern "C" {

// Makes the filter the handler of the fatal signals (on an alternate stack
// of this thread) and answers the previous filter. Null puts back the signal
// actions that were there before the first installation.
IMAGEHLP_API TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

}  // extern "C"

namespace imagehlp {

// The exception code of a fatal signal and its si_code (the fault address
// and stack pointer tell a stack overflow from another access violation).
IMAGEHLP_API uint32_t ExceptionCodeOf(int signal, int code, uint64_t faultAddress, uint64_t stackPointer);
// The system's text for a code without a name of its own: the description
// of the record's signal. Never null.
IMAGEHLP_API const char* ExceptionMessageText(const EXCEPTION_RECORD* record);

// Readies the module list and the unwinder; false when no module is listed.
IMAGEHLP_API bool SymInitialize();
IMAGEHLP_API void SymCleanup();
// The load base of the module that holds the address; 0 when none does.
IMAGEHLP_API uint64_t SymGetModuleBase(uint64_t address);
// The file name (without folders) of the module at the base, cut to the
// room; false when no module has that base.
IMAGEHLP_API bool GetModuleBaseName(uint64_t base, char* out, size_t room);
// The running program's file name without folders.
IMAGEHLP_API const char* ProgramBaseName();
// The exported symbol that holds the address: its name (cut to the room) and
// the address's distance from its start. False when none is found.
IMAGEHLP_API bool SymGetSymFromAddr(uint64_t address, uint64_t* displacement, char* name, size_t room);
// Advances the walk by one frame from the context's instruction pointer
// outward; false at the end of the stack.
IMAGEHLP_API bool StackWalk(STACKFRAME* frame, const CONTEXT* context);
// How many modules the process has loaded.
IMAGEHLP_API int ModuleCount();

// Runs fn(arg); a fault inside it (SIGSEGV, SIGBUS, SIGFPE, SIGILL) ends fn
// at once and the answer is false. Calls may nest (up to 8 deep). One thread
// at a time.
IMAGEHLP_API bool GuardedCall(void (*fn)(void*), void* arg);

}  // namespace imagehlp
