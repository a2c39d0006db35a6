/*
 * Emulates a named mutex with flock on a lock file, and starts child programs with posix_spawn.
 * CreateMutexA turns the name into a path, opens that file and records the descriptor in a slot of
 * one process-wide table; ReleaseMutex and CloseHandle find the slot again from the handle number.
 * The table is shared by all threads and is used under g_slotLock, while the last error is kept
 * per thread. StartProcess uses none of this state.
 */
#include "port/win32/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

// Successful ReleaseMutex and CloseHandle calls leave this value alone, but CreateMutexA sets it
// even on success, so a caller must read it before the next create on the same thread.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// The mutex handles: a small table, handle = slot + base.
constexpr HANDLE kHandleBase = 0x4D00;
constexpr int kMaxMutexes = 16;
struct MutexSlot {
  int fd = -1;
  bool owned = false;
};
MutexSlot g_slots[kMaxMutexes];
std::mutex g_slotLock;

// The caller must hold g_slotLock. Valid numbers run from 0x4D00 to 0x4D0F; a number in that range
// whose slot is closed also gives null.
MutexSlot* SlotOf(HANDLE handle) {
  if (handle < kHandleBase || handle >= kHandleBase + kMaxMutexes) return nullptr;
  MutexSlot* slot = &g_slots[handle - kHandleBase];
  return slot->fd >= 0 ? slot : nullptr;
}

}  // namespace

extern "C" {

DWORD GetLastError(void) { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

HANDLE CreateMutexA(const void*, BOOL initialOwner, const char* name) {
  if (!name || !*name) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const std::string path = win32::MutexLockPath(name);
  // The lock belongs to the open file, so a child that inherited the descriptor would keep it
  // alive; O_CLOEXEC prevents that. O_NOFOLLOW makes the open fail when the path ends in a
  // symbolic link.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_slotLock);
  int index = 0;
  while (index < kMaxMutexes && g_slots[index].fd >= 0) ++index;
  if (index == kMaxMutexes) {
    close(fd);
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  // Whether the name exists is whether someone holds its lock; a handle made
  // without ownership only looks and lets go again.
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  bool owned = free && initialOwner;
  if (free && !owned) flock(fd, LOCK_UN);
  g_slots[index].fd = fd;
  g_slots[index].owned = owned;
  t_lastError = free ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  return kHandleBase + HANDLE(index);
}

BOOL ReleaseMutex(HANDLE mutex) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  MutexSlot* slot = SlotOf(mutex);
  if (!slot || !slot->owned) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  flock(slot->fd, LOCK_UN);
  slot->owned = false;
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  MutexSlot* slot = SlotOf(handle);
  if (!slot) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  close(slot->fd);  // drops the lock with the descriptor
  slot->fd = -1;
  slot->owned = false;
  return 1;
}

}  // extern "C"

namespace win32 {

std::string MutexLockPath(const char* name) {
  std::string safe;
  // Each byte is judged alone: "My App/1" gives "My_App_1".
  for (const char* p = name ? name : ""; *p; ++p) {
    char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.';
    safe += plain ? c : '_';
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::string(runtime) + "/" + safe + ".lock";
  }
  return "/tmp/" + safe + "-" + std::to_string(unsigned(getuid())) + ".lock";
}

bool StartProcess(const char* file, const std::vector<std::string>& args, const char* directory, int* pid) {
  if (!file || !*file || args.empty()) return false;
  std::vector<char*> argv;
  // argv only borrows the strings of args, which stay alive until posix_spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No handles are inherited: everything above standard error is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child changes directory before it runs the program, so a relative file path is looked up
  // from the new directory.
  if (directory && *directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
  pid_t child = 0;
  int rc = posix_spawn(&child, file, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "StartProcess: cannot start %s: %s\n", file, std::strerror(rc));
    return false;
  }
  if (pid) *pid = int(child);
  return true;
}

}  // namespace win32
