// The monochrome adapter's text screen: 25 lines of 80 cells of two bytes
// (character, attribute). One buffer per process, optionally mirrored to a
// file after every change so it can be watched from outside.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PORT_MONO_BUILD)
#define MONO_API __attribute__((visibility("default")))
#else
#define MONO_API
#endif

extern "C" {

enum : uint32_t {
  MONO_COLUMNS = 80,
  MONO_LINES = 25,
  MONO_LINE_BYTES = 160,
  MONO_BYTES = 4000,
};

// The 4000-byte text buffer; cell (line l, column c) is at 160 * l + 2 * c.
MONO_API uint8_t* MonoTextBuffer(void);
// Fills every character byte with 0 and every attribute byte with 0x07.
MONO_API void MonoClear(void);
// Mirrors the buffer to a file (null stops mirroring). Returns 0 on success.
MONO_API int MonoMirrorToFile(const char* path);
// Writers call this after changing the buffer, to refresh the mirror.
MONO_API void MonoChanged(void);

}  // extern "C"
