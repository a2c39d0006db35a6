// The two plain functions through which korvel and the plug-ins report.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

extern "C" {

// Formats printf-style in the C locale (at most 8191 characters; longer
// output is cut) and writes the text to the log only (flag 0x20).
KORVEL_API void debug_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a text with message flags through the platform object
// (CPlatform::Message: 0x20 = log only, 0x40 = also draw it on the default
// screen when no hook is called) and answers its result. Without a platform
// object the text goes to stderr and the answer is 32.
KORVEL_API uint8_t PlatformMessage(const char* text, uint32_t flags);

}  // extern "C"
