// The plain report functions of korvel and the plug-ins: both end in the
// platform object's log. Before a platform object exists (or after it is
// gone) the text goes to stderr instead, so nothing reported is lost.
#include "foundation/debug.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/platform.h"
#include "foundation/str.h"

extern "C" {

void debug_message(const char* format, ...) {
  // At most 8191 characters; longer output is cut. The buffer is the
  // caller's own, so reports from another thread cannot mix.
  char text[8192];
  va_list args;
  va_start(args, format);
  int n = format ? FormatTextC(text, sizeof text, format, args) : -1;
  va_end(args);
  if (n < 0) text[0] = '\0';
  PlatformMessage(text, kMsgLogOnly);
}

uint8_t PlatformMessage(const char* text, uint32_t flags) {
  if (CPlatform* platform = CPlatform::s_pPlatform) return platform->Message(text, flags);
  std::fprintf(stderr, "%s\n", text ? text : "(null)");
  std::fflush(stderr);
  return 32;
}

}  // extern "C"
