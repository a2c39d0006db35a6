// Writing a whole file without ever leaving it half written: the bytes go
// to a temporary file in the same folder, which is flushed to the disk and
// renamed over the target only once everything was written. The target
// keeps its permission bits, and a target reached through a symbolic link is
// replaced where it really lies, the link staying a link. A temporary file
// that a killed write left behind (the target's name, ".tmp-" and six more
// characters) is removed by the next replacement of that file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/korvel_api.h"

// The steps of one replacement, for tests that stop a write part-way.
enum class mfReplaceStep { kTempMade, kHalfWritten, kSynced, kRenamed };
KORVEL_API void mfSetReplaceStepHook(void (*hook)(mfReplaceStep step, const char* path));

// Replaces the file at an operating-system path with `length` bytes. A new
// file gets `newMode`. On any failure the old file is left as it was, no
// temporary file is left behind, and a line naming `what` and the file is
// logged. Answers whether the file now holds the bytes.
KORVEL_API bool mfReplaceDiskFile(const char* path, const void* data, size_t length, const char* what,
                                  unsigned newMode = 0644);

// As mfReplaceDiskFile, for the file `name` of the read-write root (missing
// folders are made). The file manager then reads the name from there.
KORVEL_API bool mfReplaceFile(const char* name, const void* data, uint32_t length, const char* what);
