/*
 * Checks the crash report from two sides. Two tests let a child process fault for real and then
 * read the Error.log that the crash filter left in a scratch folder. The others hand made-up
 * exception records to the text functions and compare the wording, or pass unreadable ones and
 * expect null. The log folder and the installed filter are process-wide settings, so the tests
 * that change them in the parent process put them back to null.
 */
#include "frontend/crashreport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/platform.h"
#include "foundation/winplatform.h"

namespace {

class CrashReportTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/veltaro-crash.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Splits the log at line feeds and drops the carriage return before them. A log that does not
  // exist gives an empty list.
  std::vector<std::string> LogLines() {
    std::ifstream in(dir_ + "/Error.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  std::string dir_;
};

// An integer division by zero the compiler cannot see (and a sanitizer
// cannot intercept): the processor faults.
[[gnu::noinline]] int DivideByZero(int numerator) {
  int quotient, zero = 0;
  // cltd extends the numerator from EAX into EDX, as idivl divides the pair EDX:EAX. The faulting
  // instruction leaves EAX unchanged, which is why the report can show the numerator in RAX.
  asm volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(numerator), "r"(zero) : "edx", "cc");
  return quotient;
}

// The child starts the log as the program does (file manager, platform,
// one message), installs the crash filter and divides by zero.
void CrashingChild(const std::string& dir) {
  mfCreateManager();
  mfSetRWRoot((dir + "/").c_str());
  mfSetRORoot((dir + "/").c_str());
  // The platform object is not deleted, since the process ends in the division below.
  new CWinPlatform(-1);
  debug_message("child: before the fault");
  CrashReport::SetLogFolder(dir.c_str());
  InstallCrashFilter(CrashReport::WriteReport);
  // Should this return, the child would not die by a signal and the EXPECT_EXIT around it would
  // fail.
  DivideByZero(7);
}

bool Contains(const std::vector<std::string>& lines, const std::string& piece) {
  for (const std::string& l : lines) {
    if (l.find(piece) != std::string::npos) return true;
  }
  return false;
}

TEST_F(CrashReportTest, DivisionByZeroIsReportedAndEndsTheProcessBySignal) {
  // The fault happens in the child, so the parent survives to read the file. The signal must still
  // end the child after the report is written; a filter that swallowed it would fail here.
  EXPECT_EXIT(CrashingChild(dir_), testing::KilledBySignal(SIGFPE), "");
  const std::vector<std::string> lines = LogLines();
  // Ten is the least a full report needs: session header, child message, fault line, six register
  // lines and one stack line.
  ASSERT_GE(lines.size(), 10u);
  EXPECT_NE(lines[0].find("**** NEW SESSION AT"), std::string::npos);
  EXPECT_TRUE(Contains(lines, "child: before the fault"));

  // The fault text: program, exception, module and address.
  const std::string fault = "Message:         test_frontend caused a EXCEPTION_INT_DIVIDE_BY_ZERO in module test_frontend at ";
  // Looks for the first line that starts with the fault text; rfind with position 0 matches at the
  // start of a line only.
  size_t at = 0;
  while (at < lines.size() && lines[at].rfind(fault, 0) != 0) ++at;
  ASSERT_LT(at, lines.size()) << "no fault line";
  // The rest of the line is exactly four segment digits, a colon and sixteen address digits, so no
  // symbol name follows.
  EXPECT_EQ(lines[at].size(), fault.size() + 4 + 1 + 16);
  // The register lines follow, one log line each.
  ASSERT_GE(lines.size(), at + 7);
  EXPECT_EQ(lines[at + 1].rfind("Message:         RAX=", 0), 0u);
  EXPECT_EQ(lines[at + 2].rfind("Message:         RSI=", 0), 0u);
  EXPECT_EQ(lines[at + 3].rfind("Message:         R8 =", 0), 0u);
  EXPECT_EQ(lines[at + 4].rfind("Message:         R12=", 0), 0u);
  EXPECT_EQ(lines[at + 5].rfind("Message:         RIP=", 0), 0u);
  EXPECT_EQ(lines[at + 6].rfind("Message:         CS=0033", 0), 0u);
  // RAX held the numerator when the division faulted.
  EXPECT_NE(lines[at + 1].find("RAX=0000000000000007"), std::string::npos);
  // Then the stack: at least the faulting frame, in the test program.
  ASSERT_GE(lines.size(), at + 8);
  EXPECT_EQ(lines[at + 7].rfind("Message:         0033:", 0), 0u);
  EXPECT_NE(lines[at + 7].find(" test_frontend"), std::string::npos);
}

// Here the child starts neither the file manager nor the platform, so the report has to reach the
// log with nothing but the folder set.
TEST_F(CrashReportTest, AccessViolationIsNamed) {
  EXPECT_EXIT(
      {
        CrashReport::SetLogFolder(dir_.c_str());
        InstallCrashFilter(CrashReport::WriteReport);
        // A page that cannot be touched.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(Contains(LogLines(), "test_frontend caused a EXCEPTION_ACCESS_VIOLATION in module test_frontend"));
}

// A record made by hand: the address of an exported function of the engine.
struct HandMade {
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  // These pointers refer to members of the same object, so a copied HandMade would still point
  // into the one it was copied from.
  EXCEPTION_POINTERS pointers{&record, &context};
  HandMade(uint32_t code, void* address) {
    record.ExceptionCode = code;
    record.ExceptionAddress = address;
    // This is the signal UnnamedCodeTakesTheSystemsText relies on; the other tests set an
    // exception code that has a name of its own.
    record.Signal = SIGUSR1;
    context.SegCs = 0x33;
    context.Rax = 0x1122334455667788ull;
    context.Rip = reinterpret_cast<uint64_t>(address);
    context.EFlags = 0x10246;
    context.SegSs = 0x2b;
  }
};

// At the exact start of a function the text ends with the bare symbol and a space. Three bytes
// further in, the symbol gets parentheses and the byte offset.
TEST_F(CrashReportTest, FaultTextNamesModuleAndSymbol) {
  void* address = reinterpret_cast<void*>(&debug_message);
  HandMade fault(EXCEPTION_INT_DIVIDE_BY_ZERO, address);
  const char* text = CrashReport::FaultText(&fault.pointers);
  ASSERT_NE(text, nullptr);
  char hex[32];
  // Sixteen upper-case digits with leading zeros, the form in which the report writes addresses.
  std::snprintf(hex, sizeof hex, "%016lX", reinterpret_cast<unsigned long>(address));
  EXPECT_EQ(std::string(text), std::string("test_frontend caused a EXCEPTION_INT_DIVIDE_BY_ZERO in module libkorvel.so at 0033:") +
                                   hex + ", debug_message ");

  HandMade inside(EXCEPTION_ACCESS_VIOLATION, static_cast<char*>(address) + 3);
  text = CrashReport::FaultText(&inside.pointers);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find(", debug_message()+3 byte(s)"), std::string::npos) << text;
}

TEST_F(CrashReportTest, UnnamedCodeTakesTheSystemsText) {
  // A code built from the signal base has no exception name, so the system's description of the
  // signal takes its place. The null address lies in no module, which gives <UNKNOWN>.
  HandMade fault(EXCEPTION_SIGNAL_BASE + SIGUSR1, nullptr);
  const char* text = CrashReport::FaultText(&fault.pointers);
  ASSERT_NE(text, nullptr);
  // Finding the text at position 0 means it is a prefix; what follows the segment is left open.
  EXPECT_EQ(std::string(text).find("test_frontend caused a User defined signal 1 in module <UNKNOWN> at 0033:"), 0u)
      << text;
}

// General registers take sixteen digits, the flags eight and segments four. The lines are parted
// by CR LF and the last one has no line end, which matters because the log writes them as separate
// lines.
TEST_F(CrashReportTest, RegisterTextHasSixLines) {
  HandMade fault(EXCEPTION_BREAKPOINT, nullptr);
  const char* text = CrashReport::RegisterText(&fault.pointers);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text),
            "RAX=1122334455667788  RBX=0000000000000000  RCX=0000000000000000  RDX=0000000000000000\r\n"
            "RSI=0000000000000000  RDI=0000000000000000  RBP=0000000000000000  RSP=0000000000000000\r\n"
            "R8 =0000000000000000  R9 =0000000000000000  R10=0000000000000000  R11=0000000000000000\r\n"
            "R12=0000000000000000  R13=0000000000000000  R14=0000000000000000  R15=0000000000000000\r\n"
            "RIP=0000000000000000  FLG=00010246\r\n"
            "CS=0033   DS=0000  SS=002B  ES=0000   FS=0000  GS=0000");
}

TEST_F(CrashReportTest, UnreadablePointersGiveNoText) {
  EXPECT_EQ(CrashReport::FaultText(nullptr), nullptr);
  EXPECT_EQ(CrashReport::RegisterText(nullptr), nullptr);
  EXPECT_EQ(CrashReport::FirstStackLine(nullptr, CrashReport::kAll), nullptr);

  // Valid outer pointer, but null record and context.
  EXCEPTION_POINTERS empty{nullptr, nullptr};
  EXPECT_EQ(CrashReport::FaultText(&empty), nullptr);

  // Records in memory that cannot be read: the fault inside is swallowed.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  ASSERT_NE(page, MAP_FAILED);
  EXCEPTION_POINTERS bad{static_cast<EXCEPTION_RECORD*>(page), static_cast<CONTEXT*>(page)};
  EXPECT_EQ(CrashReport::FaultText(&bad), nullptr);
  EXPECT_EQ(CrashReport::RegisterText(&bad), nullptr);
  EXPECT_EQ(CrashReport::FirstStackLine(&bad, CrashReport::kAll), nullptr);

  // The report leaves out the texts it could not make and writes nothing.
  CrashReport::SetLogFolder(dir_.c_str());
  // Even with nothing to report the filter lets the search for a handler go on, so the process
  // would still end by its signal.
  EXPECT_EQ(CrashReport::WriteReport(&bad), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Error.log"));
  // Cleared because TearDown deletes the folder.
  CrashReport::SetLogFolder(nullptr);
  munmap(page, 4096);
}

// With a made-up context there is no faulting frame to start from, so the first call yields
// nothing and the following one has nothing to continue.
TEST_F(CrashReportTest, StackWalkOutsideAFaultFindsNoFrame) {
  HandMade fault(EXCEPTION_BREAKPOINT, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(CrashReport::FirstStackLine(&fault.pointers, CrashReport::kAll), nullptr);
  EXPECT_EQ(CrashReport::NextStackLine(&fault.pointers, CrashReport::kAll), nullptr);
}

// A null filter removes the installed one. Removing twice also answers true, so callers need not
// know whether a filter is in place.
TEST_F(CrashReportTest, InstallAndRemoveAnswerTrue) {
  EXPECT_TRUE(InstallCrashFilter(CrashReport::WriteReport));
  EXPECT_TRUE(InstallCrashFilter(nullptr));
  EXPECT_TRUE(InstallCrashFilter(nullptr));
}

}  // namespace
