// The standard CRC-32 (ISO 3309 / ITU-T V.42, reflected polynomial
// 0xEDB88320), in the chainable form: crc32(0, ...) starts a new value and
// crc32(crc32(0, a), b) is the CRC of a followed by b.
//
// The function has C++ linkage on purpose: zlib exports a C function of the
// same name, and the two must not interpose each other.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

// Folds length bytes at data into the running value crc. A null data pointer
// answers 0 whatever the running value.
KORVEL_API uint32_t crc32(uint32_t crc, const void* data, uint32_t length);
