// Used only inside g3/: "CLUT.CAC", the palette cache in the read-write
// root: a sequence of 1168-byte records without a header, numbers
// big-endian:
//   0 format flags, 4 build key, 8 number of colours built,
//   12 256 entries (red, green, blue, spare), 1036 number of fixed colours n,
//   1040 32 fixed colours (the n used, the rest zero).
// The file only grows: a new palette is appended after the last whole
// record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clutcache {

constexpr size_t kRecordBytes = 1168;
constexpr const char* kFileName = "CLUT.CAC";

struct Record {
  uint32_t format = 0;
  uint32_t key = 0;
  uint32_t count = 0;          // colours built, 1..256
  uint8_t entries[256][4] = {};
  uint32_t fixedcount = 0;     // 0..32
  uint8_t fixed[32][4] = {};
};

// Field by field, big-endian.
void Encode(const Record& r, uint8_t out[kRecordBytes]);
// False (nothing usable) when a count in the bytes is out of range.
bool Decode(const uint8_t in[kRecordBytes], Record* r);

// Whether a stored record serves a build that wants `want` colours.
bool Matches(const Record& stored, const Record& wanted, uint32_t want);

// Looks for a record serving `wanted` (its format, key and fixed colours)
// with at least `want` colours. Records that lie about their counts and a
// cut record at the end are refused with a log line and skipped. Answers
// true with the record in *found.
bool Find(const Record& wanted, uint32_t want, Record* found);

// Appends the record after the last whole record of the file, creating it
// when missing. False (logged) when it cannot be written.
bool Append(const Record& r);

}  // namespace clutcache
