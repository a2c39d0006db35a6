// Processes and the named single-instance mutex, carried onto Linux.
//
// A named mutex is a per-user lock file held with flock: the first process
// that creates the name owns it; a later CreateMutexA of the same name (in
// any process of the same user, or again in the same process) gets a handle
// with the last error ERROR_ALREADY_EXISTS while the owner holds it. The lock
// goes when the owner releases or closes its handle, or when it ends.
#pragma once

#include <string>
#include <vector>

#include "port/win32/win32.h"

enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_HANDLE = 6,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_ALREADY_EXISTS = 183,
};

extern "C" {

// Opens (creating it when needed) the lock file of the name. With
// initialOwner, the lock is taken when it is free; when another handle holds
// it the last error becomes ERROR_ALREADY_EXISTS and the handle does not own
// it. Answers 0 (and a last error) when the lock file cannot be opened or the
// name is empty. The attributes are ignored.
WIN32_API HANDLE CreateMutexA(const void* attributes, BOOL initialOwner, const char* name);
// Gives up ownership; FALSE when the handle does not own the mutex.
WIN32_API BOOL ReleaseMutex(HANDLE mutex);
// Closes a handle made here (releasing what it owns). FALSE for any other.
WIN32_API BOOL CloseHandle(HANDLE handle);

// The calling thread's last error, as the calls above set it.
WIN32_API DWORD GetLastError(void);
WIN32_API void SetLastError(DWORD code);

}  // extern "C"

namespace win32 {

// Where the lock file of a mutex name lives: $XDG_RUNTIME_DIR/<name>.lock
// when that folder exists, else /tmp/<name>-<uid>.lock. Characters other
// than letters, digits, '-', '_' and '.' in the name become '_'.
WIN32_API std::string MutexLockPath(const char* name);

// Starts a program (the file by its path, never through the search path)
// with the arguments (args[0] is the program's own name), this process's
// environment, the given current directory (null: this one) and no open
// descriptors besides standard input, output and error. The process id goes
// to *pid when given. False when the process could not be started; the
// reason is written to stderr.
WIN32_API bool StartProcess(const char* file, const std::vector<std::string>& args, const char* directory,
                            int* pid);

}  // namespace win32
