// The two plain functions through which korvel and the plug-ins report.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

extern "C" {

// Formats printf-style (at most 8191 characters) and writes the text to the
// log only.
KORVEL_API void debug_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a text with message flags (0x20 = log only, 0x40 = also draw it on
// the default screen when no hook is called); answers the hook's result.
KORVEL_API uint8_t PlatformMessage(const char* text, uint32_t flags);

}  // extern "C"
