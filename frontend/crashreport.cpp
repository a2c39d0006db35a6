/*
 * Turns a fault's exception record and CPU context into text, writes it to the log file, and
 * manages the process-wide filter that calls a crash callback. WriteReport asks for the fault
 * text, the registers and the stack lines in turn; each goes through Run, which builds it in the
 * one buffer g_text under a fault guard. A returned text therefore lasts until the next one is
 * made and must be used before that. CrashFilter runs the callback under the same kind of guard.
 */
#include "frontend/crashreport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/platform.h"

namespace {

// ---- the shared text buffer and its writer (no allocation, no stdio) ----

char g_text[CrashReport::kTextSize];
int g_length = 0;

void Begin() {
  g_length = 0;
  g_text[0] = '\0';
}

// Text that does not fit is dropped without notice; the buffer stays terminated.
void Append(const char* text) {
  if (!text) return;
  while (*text && g_length < CrashReport::kTextSize - 1) g_text[g_length++] = *text++;
  g_text[g_length] = '\0';
}

// Fills from the right and keeps the low digits: 0x33 with 4 digits gives 0033. The room in
// digitsText limits digits to 16.
void AppendHex(uint64_t value, int digits) {
  char digitsText[17];
  for (int i = digits - 1; i >= 0; --i) {
    digitsText[i] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  }
  digitsText[digits] = '\0';
  Append(digitsText);
}

// Digits come out lowest first and are then reversed; the do loop makes 0 print as "0". The
// largest 64-bit value has 20 digits, so the limit of 23 cuts nothing.
void AppendDecimal(uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value && n < 23);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  Append(text);
}

// ---- the log file ----

char g_logPath[4096];

// write may take just part of the data, so it is repeated with the rest; an error drops what
// remains.
void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n <= 0) return;
    data += n;
    length -= size_t(n);
  }
}

// Writes a text as log message lines, one per line of the text.
void WriteText(const char* text) {
  if (!text) return;  // a text that could not be made is left out
  int fd = -1;
  // Opened anew for each text in append mode, so earlier lines stay. Without a path, or when
  // opening fails, the lines go to standard error (descriptor 2).
  if (g_logPath[0]) fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const int out = fd >= 0 ? fd : 2;
  char line[CPlatform::kLineSize];
  char piece[CPlatform::kLineSize];
  const char* p = text;
  for (;;) {
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    size_t n = size_t(end - p);
    if (n >= sizeof piece) n = sizeof piece - 1;
    std::memcpy(piece, p, n);
    piece[n] = '\0';
    const size_t length = CPlatform::FormatLine(CPlatform::kMessage, piece, line);
    WriteAll(out, line, length);
    if (!*end) break;
    p = end;
    // A CR LF pair counts as one line end: A, two pairs and B give A, an empty line and B, while a
    // line end that closes the text adds no line.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    if (!*p) break;
  }
  if (fd >= 0) close(fd);
}

// ---- symbols ----

constexpr int kSymbolRoom = 488;
char g_symbol[kSymbolRoom + 1];
char g_module[256];
// Where the stack walk stands; kept between calls so that NextStackLine goes on from the frame
// before.
STACKFRAME g_frame;

// Appends ", " and the symbol of the address; the fault text puts a blank
// after a symbol without displacement, the stack lines do not. False when
// the address has no symbol.
bool AppendSymbol(uint64_t address, bool blankAfter) {
  uint64_t displacement = 0;
  if (!imagehlp::SymGetSymFromAddr(address, &displacement, g_symbol, sizeof g_symbol)) return false;
  Append(", ");
  const int room = 1004 - g_length;
  if (int(std::strlen(g_symbol)) > room) {
    // A name too long for the buffer is cut to what fits and ends the text.
    Append(g_symbol);
    return true;
  }
  Append(g_symbol);
  // An address 18 bytes into Foo reads ", Foo()+18 byte(s)"; one at its very start reads ", Foo".
  if (displacement == 0) {
    if (blankAfter) Append(" ");
  } else {
    Append("()+");
    AppendDecimal(displacement);
    Append(" byte(s)");
  }
  return true;
}

void AppendModuleOf(uint64_t address) {
  const uint64_t base = imagehlp::SymGetModuleBase(address);
  if (base && imagehlp::GetModuleBaseName(base, g_module, sizeof g_module)) {
    Append(g_module);
  } else {
    Append("<UNKNOWN>");
  }
}

// Null for a code not in the list; MakeFaultText then asks ExceptionMessageText.
const char* ExceptionName(uint32_t code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_SINGLE_STEP: return "EXCEPTION_SINGLE_STEP";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_STACK_CHECK: return "EXCEPTION_FLT_STACK_CHECK";
    case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_INVALID_DISPOSITION: return "EXCEPTION_INVALID_DISPOSITION";
    case EXCEPTION_GUARD_PAGE: return "EXCEPTION_GUARD_PAGE";
    case EXCEPTION_INVALID_HANDLE: return "EXCEPTION_INVALID_HANDLE";
    default: return nullptr;
  }
}

// ---- the text operations, each run under the fault guard ----

struct TextCall {
  EXCEPTION_POINTERS* pointers;
  uint32_t options;
  bool first;
  // Set as the last step, so a text broken off by a fault, or a walk with no frame left, is not
  // returned.
  bool made;
};

// Gives, for example, "prog caused a EXCEPTION_ACCESS_VIOLATION in module lib.so at
// 0033:00007F0000001234, Foo()+18 byte(s)".
void MakeFaultText(void* arg) {
  auto* call = static_cast<TextCall*>(arg);
  const EXCEPTION_RECORD* record = call->pointers->ExceptionRecord;
  const CONTEXT* context = call->pointers->ContextRecord;
  const uint32_t code = record->ExceptionCode;
  const uint64_t address = reinterpret_cast<uint64_t>(record->ExceptionAddress);
  Begin();
  Append(imagehlp::ProgramBaseName());
  Append(" caused a ");
  const char* name = ExceptionName(code);
  Append(name ? name : imagehlp::ExceptionMessageText(record));
  Append(" in module ");
  AppendModuleOf(address);
  Append(" at ");
  AppendHex(context->SegCs, 4);
  Append(":");
  AppendHex(address, 16);
  AppendSymbol(address, true);
  // No source lines are available on this system.
  call->made = true;
}

// Makes six lines parted by CR LF, which WriteText turns into six log lines; the last has no line
// end.
void MakeRegisterText(void* arg) {
  auto* call = static_cast<TextCall*>(arg);
  const CONTEXT* c = call->pointers->ContextRecord;
  struct Reg {
    const char* label;
    uint64_t value;
  };
  const Reg lines[4][4] = {
      {{"RAX=", c->Rax}, {"  RBX=", c->Rbx}, {"  RCX=", c->Rcx}, {"  RDX=", c->Rdx}},
      {{"RSI=", c->Rsi}, {"  RDI=", c->Rdi}, {"  RBP=", c->Rbp}, {"  RSP=", c->Rsp}},
      {{"R8 =", c->R8}, {"  R9 =", c->R9}, {"  R10=", c->R10}, {"  R11=", c->R11}},
      {{"R12=", c->R12}, {"  R13=", c->R13}, {"  R14=", c->R14}, {"  R15=", c->R15}},
  };
  Begin();
  for (const auto& line : lines) {
    for (const Reg& r : line) {
      Append(r.label);
      AppendHex(r.value, 16);
    }
    Append("\r\n");
  }
  Append("RIP=");
  AppendHex(c->Rip, 16);
  Append("  FLG=");
  AppendHex(c->EFlags, 8);
  Append("\r\n");
  Append("CS=");
  AppendHex(c->SegCs, 4);
  Append("   DS=");
  AppendHex(c->SegDs, 4);
  Append("  SS=");
  AppendHex(c->SegSs, 4);
  Append("  ES=");
  AppendHex(c->SegEs, 4);
  Append("   FS=");
  AppendHex(c->SegFs, 4);
  Append("  GS=");
  AppendHex(c->SegGs, 4);
  call->made = true;
}

void MakeStackLine(void* arg) {
  auto* call = static_cast<TextCall*>(arg);
  const CONTEXT* context = call->pointers->ContextRecord;
  // A zeroed frame marks the start of a new walk; later calls pass the frame as the last call left
  // it.
  if (call->first) std::memset(&g_frame, 0, sizeof g_frame);
  imagehlp::SymInitialize();
  if (!imagehlp::StackWalk(&g_frame, context)) return;
  Begin();
  AppendHex(context->SegCs, 4);
  Append(":");
  AppendHex(g_frame.AddrReturn, 16);
  if (call->options & CrashReport::kParams) {
    Append(" (");
    for (int i = 0; i < 4; ++i) {
      Append(i ? " 0x" : "0x");
      AppendHex(g_frame.Params[i], 16);
    }
    Append(")");
  }
  if (call->options & CrashReport::kModule) {
    Append(" ");
    AppendModuleOf(g_frame.AddrPC);
  }
  if (call->options & CrashReport::kSymbol) {
    // Without a symbol nothing more is added, not even the source line.
    if (!AppendSymbol(g_frame.AddrPC, false)) {
      call->made = true;
      return;
    }
  }
  // (kLine: no source lines are available on this system.)
  call->made = true;
}

// Runs one text maker and returns g_text, or null when there is nothing to read, a fault occurred
// or the maker did not finish. Of the two guarded calls, the first checks that both pointers are
// set, so the makers need no null tests; the second covers the reads of what they point to.
const char* Run(void (*make)(void*), EXCEPTION_POINTERS* pointers, uint32_t options, bool first) {
  if (!pointers) return nullptr;
  TextCall call{pointers, options, first, false};
  // The record and the context are read inside the guard: pointers that
  // cannot be read give no text instead of a second fault.
  if (!imagehlp::GuardedCall(
          [](void* arg) {
            auto* c = static_cast<TextCall*>(arg);
            if (!c->pointers->ExceptionRecord || !c->pointers->ContextRecord) c->pointers = nullptr;
          },
          &call) ||
      !call.pointers) {
    return nullptr;
  }
  if (!imagehlp::GuardedCall(make, &call) || !call.made) return nullptr;
  return g_text;
}

// ---- the crash filter ----

CrashCallback g_callback = nullptr;
bool g_filterInstalled = false;
TopLevelExceptionFilter g_previousFilter = nullptr;
bool g_symbolsReady = false;

struct FilterCall {
  EXCEPTION_POINTERS* pointers;
  long result;
};

void RunFilter(void* arg) {
  auto* call = static_cast<FilterCall*>(arg);
  if (!g_symbolsReady) g_symbolsReady = imagehlp::SymInitialize();
  Dl_info info;
  CrashCallback callback = g_callback;
  // dladdr finds the callback's address only in a loaded module: once its library is unloaded, the
  // call is skipped and result keeps EXCEPTION_CONTINUE_SEARCH.
  if (callback && dladdr(reinterpret_cast<void*>(callback), &info)) call->result = callback(call->pointers);
}

long CrashFilter(EXCEPTION_POINTERS* pointers) {
  if (!g_callback) return EXCEPTION_CONTINUE_SEARCH;
  FilterCall call{pointers, EXCEPTION_CONTINUE_SEARCH};
  if (!imagehlp::GuardedCall(RunFilter, &call)) call.result = EXCEPTION_CONTINUE_SEARCH;
  // Done after a faulted callback too; clearing the flag makes the next crash initialise the
  // symbols again.
  if (g_symbolsReady) {
    imagehlp::SymCleanup();
    g_symbolsReady = false;
  }
  return call.result;
}

// At the end of the process the earlier filter is put back.
struct RestoreAtExit {
  RestoreAtExit() {
    std::atexit([] { InstallCrashFilter(nullptr); });
  }
} g_restoreAtExit;

}  // namespace

bool InstallCrashFilter(CrashCallback callback) {
  if (callback) {
    g_callback = callback;
    // A second callback just replaces the first. Installing again would return CrashFilter itself
    // as the previous filter, and the real one would be lost.
    if (!g_filterInstalled) {
      g_previousFilter = SetUnhandledExceptionFilter(CrashFilter);
      g_filterInstalled = true;
    }
  } else {
    // The filter is taken out before the callback is cleared; a second removal finds the flag
    // false and changes no filter.
    if (g_filterInstalled) {
      SetUnhandledExceptionFilter(g_previousFilter);
      g_filterInstalled = false;
    }
    g_callback = nullptr;
  }
  return true;
}

long CrashReport::WriteReport(EXCEPTION_POINTERS* pointers) {
  WriteText(FaultText(pointers));
  WriteText(RegisterText(pointers));
  int frames = 0;
  // At most 64 frames, so a damaged stack that keeps yielding frames still ends. Each line is
  // written before the next overwrites g_text.
  for (const char* line = FirstStackLine(pointers, kAll); line && frames < 64;
       line = NextStackLine(pointers, kAll), ++frames) {
    WriteText(line);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

const char* CrashReport::FaultText(EXCEPTION_POINTERS* pointers) { return Run(MakeFaultText, pointers, 0, false); }

const char* CrashReport::RegisterText(EXCEPTION_POINTERS* pointers) {
  return Run(MakeRegisterText, pointers, 0, false);
}

const char* CrashReport::FirstStackLine(EXCEPTION_POINTERS* pointers, uint32_t options) {
  return Run(MakeStackLine, pointers, options, true);
}

// Needs a FirstStackLine call for the same fault before it. Fault and register texts may be made
// in between: they overwrite g_text but not g_frame.
const char* CrashReport::NextStackLine(EXCEPTION_POINTERS* pointers, uint32_t options) {
  return Run(MakeStackLine, pointers, options, false);
}

// Clears the path first, so a null, empty or too long folder sends the log to standard error.
void CrashReport::SetLogFolder(const char* folder) {
  g_logPath[0] = '\0';
  if (!folder || !*folder) return;
  const size_t n = std::strlen(folder);
  const char* name = CPlatform::kLogName;
  const bool slash = folder[n - 1] == '/';
  // Counts a slash and the terminating zero: "/tmp" puts the slash at 4 and the name from 5 on.
  // With a slash already there, one byte stays spare.
  if (n + 1 + std::strlen(name) + 1 > sizeof g_logPath) return;
  std::memcpy(g_logPath, folder, n);
  size_t at = n;
  if (!slash) g_logPath[at++] = '/';
  std::strcpy(g_logPath + at, name);
}
