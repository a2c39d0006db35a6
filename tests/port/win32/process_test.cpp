/*
 * Checks named mutexes, which are backed by lock files, and the starting of child processes. The
 * mutex tests point XDG_RUNTIME_DIR at a fresh folder, so their locks cannot meet those of a
 * running program. They try a name twice within one process and again from a forked one, reading
 * GetLastError straight after each creation, as a later call may replace it.
 */
#include "port/win32/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Lock files go into a scratch runtime folder.
class MutexTest : public testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the template is a writable array. The old value is
  // copied before setenv, which may invalidate the pointer from getenv; hadRuntime_ tells an unset
  // variable from an empty one.
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-mutex.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = getenv("XDG_RUNTIME_DIR");
    oldRuntime_ = old ? old : "";
    hadRuntime_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, oldRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(MutexTest, LockFileIsPerUserInTheRuntimeFolder) {
  EXPECT_EQ(win32::MutexLockPath("VeltaroMutex"), dir_ + "/VeltaroMutex.lock");
  // The backslash, slash and space each become an underscore, so a name cannot lead into a
  // subfolder.
  EXPECT_EQ(win32::MutexLockPath("Global\\a/b c"), dir_ + "/Global_a_b_c.lock");
  // Without a runtime folder the path falls back to the shared /tmp, where the user id keeps users
  // apart. TearDown restores the variable.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(win32::MutexLockPath("VeltaroMutex"), "/tmp/VeltaroMutex-" + std::to_string(getuid()) + ".lock");
}

TEST_F(MutexTest, SecondCreationSeesTheFirst) {
  HANDLE first = CreateMutexA(nullptr, 1, "TestMutex");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  HANDLE second = CreateMutexA(nullptr, 1, "TestMutex");
  // An existing name still yields a valid handle; only the last error tells the two cases apart.
  ASSERT_NE(second, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(ReleaseMutex(second));  // it does not own the mutex
  EXPECT_TRUE(CloseHandle(second));

  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  HANDLE again = CreateMutexA(nullptr, 1, "TestMutex");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(MutexTest, AnotherProcessSeesTheOwner) {
  HANDLE mine = CreateMutexA(nullptr, 1, "TestMutex");
  ASSERT_NE(mine, 0u);
  pid_t child = fork();
  if (child == 0) {
    HANDLE theirs = CreateMutexA(nullptr, 1, "TestMutex");
    // The exit status carries the child's verdict. _exit leaves without running the test runner's
    // exit handlers in the forked copy.
    _exit(theirs && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1);
  }
  int status = 0;
  // Waiting here keeps the mutex owned until the child has looked.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(CloseHandle(mine));

  // Closed: the name is free again for the other process.
  child = fork();
  if (child == 0) {
    HANDLE theirs = CreateMutexA(nullptr, 1, "TestMutex");
    _exit(theirs && GetLastError() == ERROR_SUCCESS ? 0 : 1);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(MutexTest, WithoutOwnershipTheNameStaysFree) {
  HANDLE look = CreateMutexA(nullptr, 0, "TestMutex");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // The open handle in look does not count as an earlier owner, so this creation reports success.
  HANDLE own = CreateMutexA(nullptr, 1, "TestMutex");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(own);
  CloseHandle(look);
}

TEST_F(MutexTest, EmptyNameIsRefused) {
  EXPECT_EQ(CreateMutexA(nullptr, 1, ""), 0u);
  EXPECT_EQ(CreateMutexA(nullptr, 1, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(StartProcess, RunsTheFileInTheFolder) {
  int pid = 0;
  // The list includes argv[0]. The shell exits with 0 only if its working folder is /tmp, and the
  // caller must reap the pid.
  ASSERT_TRUE(win32::StartProcess("/bin/sh", {"sh", "-c", "test \"$(pwd)\" = /tmp"}, "/tmp", &pid));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A program that cannot be run is reported by the call itself, not through a child's exit
  // status.
  EXPECT_FALSE(win32::StartProcess("/nonexistent/program", {"program"}, nullptr, &pid));
  EXPECT_FALSE(win32::StartProcess("/bin/sh", {}, nullptr, &pid));
}

}  // namespace
