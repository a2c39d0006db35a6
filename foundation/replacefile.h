// Writing a whole file of the read-write root without ever leaving it half
// written: the bytes go to a temporary file in the same folder, which is
// renamed over the target only once everything was written and flushed.
#pragma once

#include <cstdint>

// Replaces the file `name` (a name of the read-write root) with `length`
// bytes. On any failure the old file is left as it was, no temporary file is
// left behind, and a line naming `what` and the file is logged. Answers
// whether the file now holds the bytes.
bool mfReplaceFile(const char* name, const void* data, uint32_t length, const char* what);
