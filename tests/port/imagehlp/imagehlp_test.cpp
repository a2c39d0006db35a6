/*
 * Checks how signals become Windows-style exceptions, how addresses are traced to modules and
 * symbols, and how faults are caught. GuardedCall turns a fault inside a function into a false
 * answer, while a fault outside it goes to the installed filter and then ends the process. Tests
 * of that second path run in a child process and look for the text the filter writes to standard
 * error. The signal handlers and the filter belong to the whole process, so tests in this process
 * must leave them as they found them.
 */
#include "port/imagehlp/imagehlp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct CodeCase {
  int signal, code;
  uint32_t expected;
};

class ExceptionCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ExceptionCodes, SignalsMapToTheirExceptions) {
  const CodeCase& c = GetParam();
  // A fault far from the stack pointer.
  EXPECT_EQ(imagehlp::ExceptionCodeOf(c.signal, c.code, 0x1000, 0x7fff00000000ull), c.expected);
}

// The signal code decides within one signal: SIGFPE alone leads to eight exceptions. SIGABRT has
// no exception of its own here and is answered as EXCEPTION_SIGNAL_BASE plus its number.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionCodes,
    testing::Values(CodeCase{SIGSEGV, SEGV_MAPERR, EXCEPTION_ACCESS_VIOLATION},
                    CodeCase{SIGSEGV, SEGV_ACCERR, EXCEPTION_ACCESS_VIOLATION},
                    CodeCase{SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
                    CodeCase{SIGBUS, BUS_ADRERR, EXCEPTION_IN_PAGE_ERROR},
                    CodeCase{SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},
                    CodeCase{SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW},
                    CodeCase{SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
                    CodeCase{SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
                    CodeCase{SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW},
                    CodeCase{SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT},
                    CodeCase{SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION},
                    CodeCase{SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
                    CodeCase{SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
                    CodeCase{SIGILL, ILL_PRVREG, EXCEPTION_PRIV_INSTRUCTION},
                    CodeCase{SIGILL, ILL_ILLOPC, EXCEPTION_ILLEGAL_INSTRUCTION},
                    CodeCase{SIGTRAP, TRAP_BRKPT, EXCEPTION_BREAKPOINT},
                    CodeCase{SIGTRAP, TRAP_TRACE, EXCEPTION_SINGLE_STEP},
                    CodeCase{SIGABRT, 0, EXCEPTION_SIGNAL_BASE + SIGABRT}));

TEST(ExceptionCodes, FaultNextToTheStackPointerIsAStackOverflow) {
  // The fault lies 8 bytes below the stack pointer. With the same stack pointer, address 0 is far
  // away and stays an access violation, so it is the distance that decides.
  EXPECT_EQ(imagehlp::ExceptionCodeOf(SIGSEGV, SEGV_MAPERR, 0x7ffe0000fff8ull, 0x7ffe00010000ull),
            EXCEPTION_STACK_OVERFLOW);
  EXPECT_EQ(imagehlp::ExceptionCodeOf(SIGSEGV, SEGV_MAPERR, 0, 0x7ffe00010000ull), EXCEPTION_ACCESS_VIOLATION);
}

// The expected text is the C library's own description of the signal. A null record gets a fixed
// text instead of being read.
TEST(ExceptionMessageText, DescribesTheSignal) {
  EXCEPTION_RECORD record{};
  record.Signal = SIGUSR2;
  EXPECT_STREQ(imagehlp::ExceptionMessageText(&record), "User defined signal 2");
  EXPECT_STREQ(imagehlp::ExceptionMessageText(nullptr), "Unknown exception");
}

TEST(Modules, FunctionsAreFoundInTheirModules) {
  ASSERT_TRUE(imagehlp::SymInitialize());
  EXPECT_GT(imagehlp::ModuleCount(), 2);
  char name[256];
  const uint64_t libcBase = imagehlp::SymGetModuleBase(reinterpret_cast<uint64_t>(&getpid));
  ASSERT_NE(libcBase, 0u);
  ASSERT_TRUE(imagehlp::GetModuleBaseName(libcBase, name, sizeof name));
  EXPECT_STREQ(name, "libc.so.6");

  // The program itself is listed by its own file name.
  static int here = 0;
  // The variable is static so that its address lies in the program's own image; a local would be
  // on the stack, which belongs to no module.
  const uint64_t programBase = imagehlp::SymGetModuleBase(reinterpret_cast<uint64_t>(&here));
  ASSERT_TRUE(imagehlp::GetModuleBaseName(programBase, name, sizeof name));
  EXPECT_STREQ(name, "test_port_imagehlp");
  EXPECT_STREQ(imagehlp::ProgramBaseName(), "test_port_imagehlp");

  // Cut to the room.
  ASSERT_TRUE(imagehlp::GetModuleBaseName(libcBase, name, 5));
  // The room of 5 includes the terminating zero, so four characters of libc.so.6 remain.
  EXPECT_STREQ(name, "libc");

  // Addresses that lie in no module give base 0, and base 0 in turn has no name.
  EXPECT_EQ(imagehlp::SymGetModuleBase(0), 0u);
  EXPECT_EQ(imagehlp::SymGetModuleBase(16), 0u);
  EXPECT_FALSE(imagehlp::GetModuleBaseName(0, name, sizeof name));
}

TEST(Symbols, ExportedSymbolAndDisplacement) {
  char name[64];
  // Starts at a wrong value, so the 0 expected below must have been written by the call.
  uint64_t displacement = 99;
  const uint64_t address = reinterpret_cast<uint64_t>(&SetUnhandledExceptionFilter);
  ASSERT_TRUE(imagehlp::SymGetSymFromAddr(address, &displacement, name, sizeof name));
  EXPECT_STREQ(name, "SetUnhandledExceptionFilter");
  EXPECT_EQ(displacement, 0u);
  // An address inside the function is resolved to the symbol it follows, with the distance from
  // its start.
  ASSERT_TRUE(imagehlp::SymGetSymFromAddr(address + 2, &displacement, name, sizeof name));
  EXPECT_EQ(displacement, 2u);
  EXPECT_FALSE(imagehlp::SymGetSymFromAddr(16, &displacement, name, sizeof name));
}

// A store into a page that cannot be touched.
void Fault(void*) {
  // Static, so the page is mapped once however often this runs. PROT_NONE makes the store below
  // raise SIGSEGV, and volatile keeps the compiler from dropping that store.
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}
void Fine(void* arg) { *static_cast<int*>(arg) = 5; }
// Runs a guarded fault inside another guarded call and hands the inner answer out through arg. The
// inner guard has to take the fault and let the outer call finish normally.
void Nested(void* arg) {
  *static_cast<bool*>(arg) = imagehlp::GuardedCall(Fault, nullptr);
}

TEST(GuardedCall, FaultInsideIsSwallowed) {
  struct sigaction before;
  // Read before the first guarded call, to compare with the handler found at the end.
  sigaction(SIGSEGV, nullptr, &before);
  int value = 0;
  EXPECT_TRUE(imagehlp::GuardedCall(Fine, &value));
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(imagehlp::GuardedCall(Fault, nullptr));
  // Starts as true, so the false checked below can only come from the inner call.
  bool inner = true;
  EXPECT_TRUE(imagehlp::GuardedCall(Nested, &inner));
  EXPECT_FALSE(inner);
  EXPECT_FALSE(imagehlp::GuardedCall(nullptr, nullptr));
  // Afterwards the process's own handling of the signal is back.
  struct sigaction now;
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}

// The filter sees the fault with its registers; then the process dies by
// the signal.
long MarkingFilter(EXCEPTION_POINTERS* pointers) {
  const char* text = pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                             pointers->ContextRecord->SegCs == 0x33 && pointers->ContextRecord->Rip != 0
                         ? "filter saw an access violation\n"
                         : "filter saw something else\n";
  // Runs while the signal is being handled, so it uses write, which is allowed there, and not
  // stdio, which is not. Descriptor 2 is where the death test looks for the text.
  if (write(2, text, std::strlen(text)) < 0) return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_EXECUTE_HANDLER;
}

// The block runs in a child process, which must die by SIGSEGV itself: a normal exit after the
// filter has run would fail the test.
TEST(UnhandledExceptionFilter, FilterRunsThenTheSignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(MarkingFilter);
        Fault(nullptr);
      },
      testing::KilledBySignal(SIGSEGV), "filter saw an access violation");
}

// An abort (a failed assertion, a library's fatal error) is reported too.
long AbortFilter(EXCEPTION_POINTERS* pointers) {
  const char* text = pointers->ExceptionRecord->Signal == SIGABRT ? "filter saw the abort\n" : "filter saw something else\n";
  if (write(2, text, std::strlen(text)) < 0) return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_CONTINUE_SEARCH;
}

// This filter answers EXCEPTION_CONTINUE_SEARCH where MarkingFilter answers
// EXCEPTION_EXECUTE_HANDLER; the process ends by its signal in both cases.
TEST(UnhandledExceptionFilter, AbortReachesTheFilterThenEndsTheProcess) {
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(AbortFilter);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "filter saw the abort");
}

// Volatile, so the compiler cannot tell that the stop in Recurse is out of reach; depth counts up
// from 0 and does not meet -1 before the stack is used up.
volatile int g_never = -1;
// Each call takes more than 4096 bytes, so an 8 MiB stack is full before 2048 calls. Reading pad
// after the inner call keeps the compiler from turning the recursion into a loop.
[[gnu::noinline]] int Recurse(int depth) {
  if (depth == g_never) return 0;
  volatile char pad[4096];
  pad[0] = char(depth);
  return Recurse(depth + 1) + pad[0];
}

long OverflowFilter(EXCEPTION_POINTERS* pointers) {
  const char* text = pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW ? "stack overflow seen\n"
                                                                                         : "other fault seen\n";
  if (write(2, text, std::strlen(text)) < 0) return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_CONTINUE_SEARCH;
}

// The handler cannot run on the stack that has just overflowed, so the text appears only if it was
// given another one.
TEST(UnhandledExceptionFilter, StackOverflowIsReportedOnTheAlternateStack) {
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(OverflowFilter);
        Recurse(0);
      },
      testing::KilledBySignal(SIGSEGV), "stack overflow seen");
}

TEST(UnhandledExceptionFilter, InstallAnswersThePreviousFilter) {
  // Expects no filter yet. This holds because the tests above install theirs in child processes,
  // and the last call here removes the filter again.
  EXPECT_EQ(SetUnhandledExceptionFilter(MarkingFilter), nullptr);
  EXPECT_EQ(SetUnhandledExceptionFilter(OverflowFilter), &MarkingFilter);
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &OverflowFilter);
}

}  // namespace
