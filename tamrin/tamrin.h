// Tamrin: printf-style debug text sent to any mix of four outputs: the
// monochrome adapter's text screen, the debugger, a message box owned by a
// chosen window, and a text file opened for appending at every message.
//
// A caller keeps its settings in a TamrinContext (in its own memory or one
// allocated by TamrinCreate) or passes null to use the library's own default
// record. The functions keep no locks: callers sharing a record (the default
// one in particular) must not use it from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/win32/win32.h"

#if defined(TAMRIN_BUILD)
#define TAMRIN_API __attribute__((visibility("default")))
#else
#define TAMRIN_API
#endif

extern "C" {

// Output bits of TamrinContext::mode.
enum : uint32_t {
  TAMRIN_MODE_SCREEN = 0x1,    // monochrome text screen, scrolling at the bottom line
  TAMRIN_MODE_DEBUGGER = 0x2,  // OutputDebugStringA
  TAMRIN_MODE_MESSAGEBOX = 0x4,  // MessageBoxA, only while an owner window is set
  TAMRIN_MODE_FILE = 0x8,      // appended to fileName
  TAMRIN_MODE_ALL = 0xF,
};

// Result codes of every function but TamrinCreate and TamrinDestroy.
enum : int32_t {
  TAMRIN_OK = 0,
  TAMRIN_BAD_MASK = 2,   // mask empty in its low four bits, or with bits above them
  TAMRIN_NO_OUTPUT = 3,  // TamrinPrintf with no output bit on
  TAMRIN_BAD_ROW = 4,    // TamrinMonoFastNumber row outside 0..24
};

// Values of TamrinContext::ownerFlag.
enum : uint32_t {
  TAMRIN_OWNER_ALLOCATED = 0,  // made by TamrinCreate(null); TamrinDestroy frees it
  TAMRIN_OWNER_CALLER = 1,     // lies in the caller's memory
  TAMRIN_OWNER_DEFAULT = 2,    // the library's default record
};

enum : uint32_t {
  TAMRIN_FILE_NAME_SIZE = 256,  // at most 255 characters and the terminator
  TAMRIN_CAPTION_SIZE = 80,     // at most 79 characters and the terminator
  TAMRIN_MESSAGE_SIZE = 256,    // a message is cut to 255 characters
};

// 356 bytes; callers may place it in their own memory and hand it to
// TamrinCreate to initialise it.
struct TamrinContext {
  uint32_t ownerFlag;
  uint32_t mode;
  uint32_t reserved;  // kept 0
  char fileName[TAMRIN_FILE_NAME_SIZE];  // default "debug.txt"
  HWND ownerWindow;   // default 0: no message box
  uint32_t style;     // low 16 bits of the message-box style; default MB_ICONINFORMATION
  char caption[TAMRIN_CAPTION_SIZE];  // default "DEBUG Message"
};

static_assert(sizeof(TamrinContext) == 356, "TamrinContext keeps its 356-byte layout");
static_assert(offsetof(TamrinContext, fileName) == 12);
static_assert(offsetof(TamrinContext, ownerWindow) == 268);
static_assert(offsetof(TamrinContext, style) == 272);
static_assert(offsetof(TamrinContext, caption) == 276);

// With a context: initialises it in place (owner flag 1) and returns it.
// With null: allocates a new record (owner flag 0); null when that fails.
TAMRIN_API TamrinContext* TamrinCreate(TamrinContext* ctx);
// Null resets the default record; a record from TamrinCreate(null) is freed;
// any other record is reset to the defaults, keeping its owner flag.
TAMRIN_API void TamrinDestroy(TamrinContext* ctx);
// Clear or set output bits; TAMRIN_BAD_MASK (nothing changed) for a mask
// empty in its low four bits or with bits above 0xF.
TAMRIN_API int32_t TamrinModeOff(TamrinContext* ctx, uint32_t mask);
TAMRIN_API int32_t TamrinModeOn(TamrinContext* ctx, uint32_t mask);
// Writes value as eight lower-case hex digits into columns 72-79 of a line
// of the text screen (attributes untouched), whatever any record's mode.
TAMRIN_API int32_t TamrinMonoFastNumber(uint32_t value, int32_t row);
// Keeps at most 255 characters; the file is opened again for each message.
TAMRIN_API int32_t TamrinSetFileName(TamrinContext* ctx, const char* name);
// 0 switches message boxes off.
TAMRIN_API int32_t TamrinSetWindowHandle(TamrinContext* ctx, HWND window);
// Keeps the low 16 bits.
TAMRIN_API int32_t TamrinSetWindowStyle(TamrinContext* ctx, uint32_t style);
// Formats a message (at most 255 characters) and sends it to the outputs in
// the order screen, debugger, file, message box. TAMRIN_NO_OUTPUT when the
// mode is 0.
TAMRIN_API int32_t TamrinPrintf(TamrinContext* ctx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Formats the message-box caption (at most 79 characters).
TAMRIN_API int32_t TamrinSetWindowTitle(TamrinContext* ctx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The exports by ordinal: entry n is the function of ordinal n (1 to 10),
// entry 0 is null. Entries are stored as one generic function pointer type;
// cast back to the function's own type before calling.
using TamrinProc = void (*)(void);
enum : uint32_t { TAMRIN_ORDINAL_COUNT = 11 };
TAMRIN_API extern const TamrinProc TamrinOrdinals[TAMRIN_ORDINAL_COUNT];
// The number of entries of TamrinOrdinals, entry 0 included.
TAMRIN_API extern const uint32_t TamrinOrdinalCount;

}  // extern "C"
