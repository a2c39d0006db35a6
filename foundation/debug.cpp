// Until the platform object and its log exist, reports go to stderr.
#include "foundation/debug.h"

#include <cstdarg>
#include <cstdio>

extern "C" {

void debug_message(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
}

uint8_t PlatformMessage(const char* text, uint32_t) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  return 32;
}

}  // extern "C"
