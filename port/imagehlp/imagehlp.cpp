/*
 * Turns fatal signals into exception records for a registered filter, and answers the module,
 * symbol and stack queries that a crash report needs. SetUnhandledExceptionFilter installs or
 * removes the signal handlers. On a fault, OnFatalSignal fills one static record and context,
 * calls the filter, then puts back the default action and raises the signal again, so the process
 * still ends by it. StackWalk uses the Rip of that context to find where the faulting code begins
 * in the trace. GuardedCall runs a function under temporary handlers that turn a fault into a
 * false return; its levels are process-wide, so it must not run on two threads at once.
 */
#include "port/imagehlp/imagehlp.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

TopLevelExceptionFilter g_filter = nullptr;
bool g_installed = false;
struct sigaction g_before[kSignalCount];

// The alternate stack the handler runs on, so that a stack overflow can
// still be reported. Static: nothing is allocated for it.
alignas(16) char g_altStack[128 * 1024];

EXCEPTION_RECORD g_record;
CONTEXT g_context;
EXCEPTION_POINTERS g_pointers = {&g_record, &g_context};

char g_programName[256];

// Copies text into out (room bytes, terminated), cut to fit.
void CopyCut(char* out, size_t room, const char* text) {
  // Null text is treated as empty, so out is terminated whenever it has any room.
  if (!out || room == 0) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n >= room) n = room - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

const char* AfterLastSlash(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The saved signal registers hold no DS or ES, so these two are read live, inside the handler.
uint16_t CurrentDs() {
  uint16_t value = 0;
  asm volatile("mov %%ds, %0" : "=r"(value));
  return value;
}

uint16_t CurrentEs() {
  uint16_t value = 0;
  asm volatile("mov %%es, %0" : "=r"(value));
  return value;
}

void FillContext(const ucontext_t* uc) {
  const greg_t* g = uc->uc_mcontext.gregs;
  g_context.Rax = uint64_t(g[REG_RAX]);
  g_context.Rbx = uint64_t(g[REG_RBX]);
  g_context.Rcx = uint64_t(g[REG_RCX]);
  g_context.Rdx = uint64_t(g[REG_RDX]);
  g_context.Rsi = uint64_t(g[REG_RSI]);
  g_context.Rdi = uint64_t(g[REG_RDI]);
  g_context.Rbp = uint64_t(g[REG_RBP]);
  g_context.Rsp = uint64_t(g[REG_RSP]);
  g_context.R8 = uint64_t(g[REG_R8]);
  g_context.R9 = uint64_t(g[REG_R9]);
  g_context.R10 = uint64_t(g[REG_R10]);
  g_context.R11 = uint64_t(g[REG_R11]);
  g_context.R12 = uint64_t(g[REG_R12]);
  g_context.R13 = uint64_t(g[REG_R13]);
  g_context.R14 = uint64_t(g[REG_R14]);
  g_context.R15 = uint64_t(g[REG_R15]);
  g_context.Rip = uint64_t(g[REG_RIP]);
  g_context.EFlags = uint32_t(g[REG_EFL]);
  // CS, GS, FS and (on current kernels) SS share one word, 16 bits each.
  const uint64_t segments = uint64_t(g[REG_CSGSFS]);
  g_context.SegCs = uint16_t(segments);
  g_context.SegGs = uint16_t(segments >> 16);
  g_context.SegFs = uint16_t(segments >> 32);
  g_context.SegSs = uint16_t(segments >> 48);
  g_context.SegDs = CurrentDs();
  g_context.SegEs = CurrentEs();
}

// Set while the filter runs: a fault of the filter itself (outside its own
// guards) goes straight to the system.
volatile sig_atomic_t g_inFilter = 0;

void OnFatalSignal(int signal, siginfo_t* info, void* ucv) {
  // SA_NODEFER leaves the signal unblocked during the handler, so this raise acts at once with the
  // default action instead of entering the filter again.
  if (g_inFilter) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    raise(signal);
    return;
  }
  g_inFilter = 1;
  // The context is cleared first so that a missing ucv leaves Rip and Rsp at zero. FillContext
  // must come before the record, which takes ExceptionAddress and the stack pointer from the
  // context.
  std::memset(&g_context, 0, sizeof g_context);
  if (ucv) FillContext(static_cast<const ucontext_t*>(ucv));
  g_record.Signal = signal;
  g_record.SignalCode = info ? info->si_code : 0;
  g_record.FaultAddress = info ? info->si_addr : nullptr;
  g_record.ExceptionAddress = reinterpret_cast<void*>(g_context.Rip);
  g_record.ExceptionFlags = 1;
  g_record.ExceptionCode = imagehlp::ExceptionCodeOf(signal, g_record.SignalCode,
                                                     reinterpret_cast<uint64_t>(g_record.FaultAddress), g_context.Rsp);
  // The filter's return value is not used: the default action follows whatever it answers.
  if (TopLevelExceptionFilter filter = g_filter) filter(&g_pointers);
  g_inFilter = 0;

  // The fault goes on to the system's own handling: the default action,
  // which ends the process by this signal.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t unblock;
  // A blocked signal would only stay pending after raise, so it is unblocked first.
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  // A fault raised by an instruction comes back when the handler returns,
  // now with the default action.
}

void InstallHandlers() {
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  // The alternate stack belongs to the calling thread alone, so it serves the thread that installs
  // the handlers.
  sigaltstack(&stack, nullptr);

  // The unwinder loads its helper library on first use; do that now, not
  // inside a fault.
  void* warm[2];
  backtrace(warm, 2);
  // Fills the cached name now, so a report can use it without reading the link during a fault.
  imagehlp::ProgramBaseName();

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFatalSignal;
  // NODEFER: a fault inside the report reaches the report's own guard.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // The earlier actions are kept in g_before, from which RemoveHandlers restores them.
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &action, &g_before[i]);
  g_installed = true;
}

void RemoveHandlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_before[i], nullptr);
  g_installed = false;
}

// The guard of GuardedCall.
constexpr int kGuardDepth = 8;
// SIGTRAP and SIGABRT are absent, so an abort inside a guarded function is not caught by the guard
// and goes to whatever handler is in place.
constexpr int kGuardSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kGuardCount = sizeof kGuardSignals / sizeof kGuardSignals[0];
sigjmp_buf g_guardJumps[kGuardDepth];
volatile int g_guardDepth = 0;
struct sigaction g_guardSaved[kGuardCount];

// Jumps to the innermost active level, which is why g_guardDepth must be raised before the guarded
// function starts.
void OnGuardedFault(int) { siglongjmp(g_guardJumps[g_guardDepth - 1], 1); }

// dl_iterate_phdr search for the module holding an address or having a base.
struct ModuleQuery {
  // A non-zero address takes precedence over base. With both zero nothing matches, and the search
  // simply counts the modules.
  uint64_t address;  // the address to find, or
  uint64_t base;     // the base to find
  uint64_t foundBase;
  const char* foundName;
  bool found;
  // Modules visited so far; the total only if no match ended the search.
  int count;
};

// The base is the load offset plus the lowest loadable segment address, rounded down to a
// 4096-byte page. A program linked at 0x400000 has offset 0 and gives 0x400000; a library whose
// lowest segment is at 0 gives its load offset. FindModule compares bases in this form, so a base
// to look up must come from here.
uint64_t ModuleBase(const dl_phdr_info* info) {
  uint64_t lowest = UINT64_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
  }
  if (lowest == UINT64_MAX) lowest = 0;
  return (info->dlpi_addr + lowest) & ~uint64_t(0xFFF);
}

int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<ModuleQuery*>(data);
  ++q->count;
  if (q->address) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD) continue;
      uint64_t start = info->dlpi_addr + ph.p_vaddr;
      // The end is exclusive, and p_memsz rather than the size in the file is used so that
      // zero-filled data counts as part of the module.
      if (q->address >= start && q->address < start + ph.p_memsz) {
        q->foundBase = ModuleBase(info);
        q->foundName = info->dlpi_name;
        q->found = true;
        // A non-zero return makes dl_iterate_phdr stop.
        return 1;
      }
    }
  } else if (q->base && ModuleBase(info) == q->base) {
    q->foundBase = q->base;
    q->foundName = info->dlpi_name;
    q->found = true;
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
  TopLevelExceptionFilter previous = g_filter;
  // The filter is stored before the handlers go in, so a fault arriving straight afterwards
  // already finds it. Replacing one filter by another leaves the handlers alone.
  g_filter = filter;
  if (filter && !g_installed) InstallHandlers();
  if (!filter && g_installed) RemoveHandlers();
  return previous;
}

}  // extern "C"

namespace imagehlp {

uint32_t ExceptionCodeOf(int signal, int code, uint64_t faultAddress, uint64_t stackPointer) {
  switch (signal) {
    case SIGSEGV: {
      // A fault next to the stack pointer is the stack running into its
      // guard area.
      uint64_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
      // The distance counts on both sides of the stack pointer, up to and including 65536 bytes.
      // With the stack pointer at 0x7ffc00010000, a fault at 0x7ffc0000fff8 is 8 bytes away and
      // reports a stack overflow. A fault at address 0 is an access violation.
      if (faultAddress && stackPointer && distance <= 65536) return EXCEPTION_STACK_OVERFLOW;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_SIGNAL_BASE + uint32_t(signal);
      }
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
      // Signals without a code of their own stay distinguishable: SIGABRT, which is 6 on Linux,
      // gives the base plus 6.
      return EXCEPTION_SIGNAL_BASE + uint32_t(signal);
  }
}

const char* ExceptionMessageText(const EXCEPTION_RECORD* record) {
  const char* text = record ? sigdescr_np(record->Signal) : nullptr;
  return text ? text : "Unknown exception";
}

bool SymInitialize() {
  void* warm[2];
  backtrace(warm, 2);
  return ModuleCount() > 0;
}

void SymCleanup() {}

int ModuleCount() {
  // The query is all zero, so FindModule never stops early and the count covers every listed
  // module.
  ModuleQuery q{};
  dl_iterate_phdr(FindModule, &q);
  return q.count;
}

uint64_t SymGetModuleBase(uint64_t address) {
  if (!address) return 0;
  ModuleQuery q{};
  q.address = address;
  dl_iterate_phdr(FindModule, &q);
  return q.found ? q.foundBase : 0;
}

const char* ProgramBaseName() {
  // An empty first byte means the name has not been looked up yet; the fallback text is cached as
  // well, so a failed lookup is not repeated.
  if (!g_programName[0]) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
      CopyCut(g_programName, sizeof g_programName, "<UNKNOWN>");
    } else {
      // readlink adds no terminator; the byte held back from its size leaves room for this one.
      path[n] = '\0';
      CopyCut(g_programName, sizeof g_programName, AfterLastSlash(path));
    }
  }
  return g_programName;
}

bool GetModuleBaseName(uint64_t base, char* out, size_t room) {
  if (!base) return false;
  ModuleQuery q{};
  q.base = base;
  dl_iterate_phdr(FindModule, &q);
  if (!q.found) return false;
  // The program itself is listed without a name.
  const char* name = q.foundName && *q.foundName ? AfterLastSlash(q.foundName) : ProgramBaseName();
  CopyCut(out, room, name);
  return true;
}

bool SymGetSymFromAddr(uint64_t address, uint64_t* displacement, char* name, size_t room) {
  Dl_info info;
  // dladdr can succeed with the module alone known, hence the separate tests of name and address.
  // On failure neither output is written.
  if (!address || !dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname || !info.dli_saddr) return false;
  if (displacement) *displacement = address - reinterpret_cast<uint64_t>(info.dli_saddr);
  CopyCut(name, room, info.dli_sname);
  return true;
}

// Gives one frame per call. The caller passes a frame with started false, then the same frame
// again until the result is false. The first call traces the current stack, so it must run on the
// faulting thread, inside the handler. If the trace is handler, trampoline, F, main and Rip lies
// in F, the first call gives F with return address main, the second main with 0, and the third
// returns false.
bool StackWalk(STACKFRAME* frame, const CONTEXT* context) {
  if (!frame || !context) return false;
  if (!frame->started) {
    frame->started = true;
    frame->count = backtrace(frame->frames, 64);
    // The walk starts at the faulting frame: the entries before it are the
    // signal handler's own.
    frame->next = frame->count;
    for (int i = 0; i < frame->count; ++i) {
      if (reinterpret_cast<uint64_t>(frame->frames[i]) == context->Rip) {
        frame->next = i;
        break;
      }
    }
    // These registers carry the first four integer arguments under the System V calling
    // convention, with the values they hold at the fault. Later frames have no saved registers, so
    // their Params are zeroed.
    frame->Params[0] = context->Rdi;
    frame->Params[1] = context->Rsi;
    frame->Params[2] = context->Rdx;
    frame->Params[3] = context->Rcx;
  } else {
    std::memset(frame->Params, 0, sizeof frame->Params);
  }
  if (frame->next >= frame->count) return false;
  frame->AddrPC = reinterpret_cast<uint64_t>(frame->frames[frame->next]);
  if (!frame->AddrPC) return false;
  ++frame->next;
  frame->AddrReturn = frame->next < frame->count ? reinterpret_cast<uint64_t>(frame->frames[frame->next]) : 0;
  return true;
}

// Calls may nest up to kGuardDepth levels; a deeper one returns false without running fn. Only the
// outermost level installs and restores the handlers. A fault leaves fn by a jump, so destructors
// in it do not run and locks it took stay held.
bool GuardedCall(void (*fn)(void*), void* arg) {
  if (!fn) return false;
  if (g_guardDepth >= kGuardDepth) return false;
  const int level = g_guardDepth;
  if (level == 0) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnGuardedFault;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kGuardCount; ++i) sigaction(kGuardSignals[i], &action, &g_guardSaved[i]);
  }
  g_guardDepth = level + 1;
  // Volatile because a plain local changed after sigsetjmp has no dependable value once siglongjmp
  // returns here.
  volatile bool ok = false;
  // The 1 saves the signal mask, which the jump out of the handler then restores.
  if (sigsetjmp(g_guardJumps[level], 1) == 0) {
    fn(arg);
    ok = true;
  }
  // Reached both after a normal return and after a fault, so the level is given back either way.
  g_guardDepth = level;
  if (level == 0) {
    for (int i = 0; i < kGuardCount; ++i) sigaction(kGuardSignals[i], &g_guardSaved[i], nullptr);
  }
  return ok;
}

}  // namespace imagehlp
