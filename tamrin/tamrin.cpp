#include "tamrin/tamrin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/mono/mono.h"

namespace {

constexpr char kDefaultFileName[] = "debug.txt";
constexpr char kDefaultCaption[] = "DEBUG Message";
constexpr uint32_t kDefaultStyle = MB_ICONINFORMATION;
constexpr uint32_t kBottomLine = MONO_LINES - 1;

TamrinContext g_default = [] {
  TamrinContext c{};
  c.ownerFlag = TAMRIN_OWNER_DEFAULT;
  std::memcpy(c.fileName, kDefaultFileName, sizeof kDefaultFileName);
  c.style = kDefaultStyle;
  std::memcpy(c.caption, kDefaultCaption, sizeof kDefaultCaption);
  return c;
}();

TamrinContext* Resolve(TamrinContext* ctx) { return ctx ? ctx : &g_default; }

// Everything but the owner flag back to the defaults.
void ResetToDefaults(TamrinContext* c) {
  c->mode = 0;
  c->reserved = 0;
  std::memset(c->fileName, 0, sizeof c->fileName);
  std::memcpy(c->fileName, kDefaultFileName, sizeof kDefaultFileName);
  c->ownerWindow = 0;
  c->style = kDefaultStyle;
  std::memset(c->caption, 0, sizeof c->caption);
  std::memcpy(c->caption, kDefaultCaption, sizeof kDefaultCaption);
}

bool MaskIsValid(uint32_t mask) {
  return (mask & TAMRIN_MODE_ALL) != 0 && (mask & ~uint32_t(TAMRIN_MODE_ALL)) == 0;
}

// A record may lie in the caller's memory, so its strings are copied out
// with their terminator guaranteed before anything reads them.
template <size_t N>
void CopyTerminated(char (&dst)[N], const char* src, size_t src_size) {
  size_t n = strnlen(src, src_size < N ? src_size : N - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Scrolls the text screen up one line per stretch of 80 characters and
// writes each stretch into the cleared bottom line; every byte of the
// message, control characters included, becomes an ordinary cell.
void WriteToScreen(const char* text, size_t length) {
  if (length == 0) return;
  uint8_t* screen = MonoTextBuffer();
  uint8_t* bottom = screen + MONO_LINE_BYTES * kBottomLine;
  for (size_t start = 0; start < length; start += MONO_COLUMNS) {
    std::memmove(screen, screen + MONO_LINE_BYTES, MONO_LINE_BYTES * kBottomLine);
    for (uint32_t c = 0; c < MONO_COLUMNS; ++c) bottom[2 * c] = 0;
    const size_t count = std::min<size_t>(length - start, MONO_COLUMNS);
    for (size_t c = 0; c < count; ++c) bottom[2 * c] = uint8_t(text[start + c]);
  }
  MonoChanged();
}

// Appends the message exactly as given: no line end is added and, as this
// system's text mode does no translation, every byte lands unchanged. A file
// that cannot be opened skips this output.
void WriteToFile(const char* name, const char* text, size_t length) {
  if (name[0] == '\0') return;
  FILE* f = std::fopen(name, "a");
  if (!f) return;
  if (length) std::fwrite(text, 1, length, f);
  std::fflush(f);
  std::fclose(f);
}

}  // namespace

extern "C" {

TamrinContext* TamrinCreate(TamrinContext* ctx) {
  TamrinContext* c = ctx;
  if (!c) {
    c = static_cast<TamrinContext*>(std::malloc(sizeof(TamrinContext)));
    if (!c) return nullptr;
  }
  c->ownerFlag = ctx ? TAMRIN_OWNER_CALLER : TAMRIN_OWNER_ALLOCATED;
  ResetToDefaults(c);
  return c;
}

void TamrinDestroy(TamrinContext* ctx) {
  if (!ctx) {
    ResetToDefaults(&g_default);
    return;
  }
  if (ctx->ownerFlag == TAMRIN_OWNER_ALLOCATED) {
    std::free(ctx);
    return;
  }
  ResetToDefaults(ctx);
}

int32_t TamrinModeOff(TamrinContext* ctx, uint32_t mask) {
  if (!MaskIsValid(mask)) return TAMRIN_BAD_MASK;
  Resolve(ctx)->mode &= ~mask;
  return TAMRIN_OK;
}

int32_t TamrinModeOn(TamrinContext* ctx, uint32_t mask) {
  if (!MaskIsValid(mask)) return TAMRIN_BAD_MASK;
  Resolve(ctx)->mode |= mask;
  return TAMRIN_OK;
}

// The row is signed: a negative row is as far outside the screen as one
// below the bottom line, and must not reach memory before the buffer.
int32_t TamrinMonoFastNumber(uint32_t value, int32_t row) {
  if (row < 0 || row > int32_t(kBottomLine)) return TAMRIN_BAD_ROW;
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t* line = MonoTextBuffer() + MONO_LINE_BYTES * uint32_t(row);
  for (int column = MONO_COLUMNS - 1; column >= int(MONO_COLUMNS) - 8; --column) {
    line[2 * column] = uint8_t(kDigits[value & 0xF]);
    value >>= 4;
  }
  MonoChanged();
  return TAMRIN_OK;
}

int32_t TamrinSetFileName(TamrinContext* ctx, const char* name) {
  TamrinContext* c = Resolve(ctx);
  if (!name) name = "";
  size_t n = strnlen(name, TAMRIN_FILE_NAME_SIZE - 1);
  std::memcpy(c->fileName, name, n);
  c->fileName[n] = '\0';
  return TAMRIN_OK;
}

int32_t TamrinSetWindowHandle(TamrinContext* ctx, HWND window) {
  Resolve(ctx)->ownerWindow = window;
  return TAMRIN_OK;
}

int32_t TamrinSetWindowStyle(TamrinContext* ctx, uint32_t style) {
  Resolve(ctx)->style = style & 0xFFFFu;
  return TAMRIN_OK;
}

int32_t TamrinPrintf(TamrinContext* ctx, const char* format, ...) {
  TamrinContext* c = Resolve(ctx);
  char message[TAMRIN_MESSAGE_SIZE] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  const uint32_t mode = c->mode;
  if (mode == 0) return TAMRIN_NO_OUTPUT;
  const size_t length = std::strlen(message);

  if (mode & TAMRIN_MODE_SCREEN) WriteToScreen(message, length);
  if (mode & TAMRIN_MODE_DEBUGGER) OutputDebugStringA(message);
  if (mode & TAMRIN_MODE_FILE) {
    char name[TAMRIN_FILE_NAME_SIZE];
    CopyTerminated(name, c->fileName, sizeof c->fileName);
    WriteToFile(name, message, length);
  }
  if ((mode & TAMRIN_MODE_MESSAGEBOX) && c->ownerWindow != 0) {
    char caption[TAMRIN_CAPTION_SIZE];
    CopyTerminated(caption, c->caption, sizeof c->caption);
    MessageBoxA(c->ownerWindow, message, caption, c->style & 0xFFFFu);
  }
  return TAMRIN_OK;
}

int32_t TamrinSetWindowTitle(TamrinContext* ctx, const char* format, ...) {
  TamrinContext* c = Resolve(ctx);
  char caption[TAMRIN_CAPTION_SIZE] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(caption, sizeof caption, format, args);
    va_end(args);
  }
  std::memcpy(c->caption, caption, sizeof caption);
  return TAMRIN_OK;
}

const TamrinProc TamrinOrdinals[TAMRIN_ORDINAL_COUNT] = {
    nullptr,
    reinterpret_cast<TamrinProc>(&TamrinCreate),
    reinterpret_cast<TamrinProc>(&TamrinDestroy),
    reinterpret_cast<TamrinProc>(&TamrinModeOff),
    reinterpret_cast<TamrinProc>(&TamrinModeOn),
    reinterpret_cast<TamrinProc>(&TamrinMonoFastNumber),
    reinterpret_cast<TamrinProc>(&TamrinSetFileName),
    reinterpret_cast<TamrinProc>(&TamrinSetWindowHandle),
    reinterpret_cast<TamrinProc>(&TamrinSetWindowStyle),
    reinterpret_cast<TamrinProc>(&TamrinPrintf),
    reinterpret_cast<TamrinProc>(&TamrinSetWindowTitle),
};

const uint32_t TamrinOrdinalCount = TAMRIN_ORDINAL_COUNT;

}  // extern "C"
