// The palette cache file: record coding, look-up and append.
#include "g3/clutcache_internal.h"

#include <cstring>

#include "foundation/debug.h"
#include "foundation/filemgr.h"

namespace clutcache {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

void Encode(const Record& r, uint8_t out[kRecordBytes]) {
  std::memset(out, 0, kRecordBytes);
  Put32(out + 0, r.format);
  Put32(out + 4, r.key);
  Put32(out + 8, r.count);
  for (uint32_t i = 0; i < 256 && i < r.count; ++i)
    for (int c = 0; c < 4; ++c) out[12 + 4 * i + c] = r.entries[i][c];
  Put32(out + 1036, r.fixedcount);
  for (uint32_t i = 0; i < 32 && i < r.fixedcount; ++i)
    for (int c = 0; c < 4; ++c) out[1040 + 4 * i + c] = r.fixed[i][c];
}

bool Decode(const uint8_t in[kRecordBytes], Record* r) {
  r->format = Get32(in + 0);
  r->key = Get32(in + 4);
  r->count = Get32(in + 8);
  r->fixedcount = Get32(in + 1036);
  if (r->count < 1 || r->count > 256 || r->fixedcount > 32) return false;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) r->entries[i][c] = in[12 + 4 * i + c];
  std::memset(r->fixed, 0, sizeof r->fixed);
  for (uint32_t i = 0; i < r->fixedcount; ++i)
    for (int c = 0; c < 4; ++c) r->fixed[i][c] = in[1040 + 4 * i + c];
  return true;
}

bool Matches(const Record& stored, const Record& wanted, uint32_t want) {
  return stored.count >= want && stored.format == wanted.format && stored.key == wanted.key &&
         stored.fixedcount == wanted.fixedcount &&
         std::memcmp(stored.fixed, wanted.fixed, 4 * size_t(wanted.fixedcount)) == 0;
}

bool Find(const Record& wanted, uint32_t want, Record* found) {
  const mfHandle h = mfOpenFile(kFileName, MF_UPDATE);
  if (!h) return false;
  const uint32_t length = mfGetLength(h);
  const uint32_t whole = length / kRecordBytes;
  if (length % kRecordBytes)
    debug_message("CLUT.CAC: %u bytes after the last whole record are ignored",
                  unsigned(length % kRecordBytes));
  uint8_t bytes[kRecordBytes];
  bool hit = false;
  mfSeek(h, 0, MF_SEEK_SET);
  for (uint32_t n = 0; n < whole && !hit; ++n) {
    if (mfRead(h, bytes, kRecordBytes) != kRecordBytes) {
      debug_message("CLUT.CAC: record %u could not be read", unsigned(n));
      break;
    }
    Record r;
    if (!Decode(bytes, &r)) {
      debug_message("CLUT.CAC: record %u has impossible counts and is skipped", unsigned(n));
      continue;
    }
    if (Matches(r, wanted, want)) {
      *found = r;
      hit = true;
    }
  }
  mfClose(h);
  return hit;
}

bool Append(const Record& r) {
  mfHandle h = mfOpenFile(kFileName, MF_UPDATE);
  if (!h) h = mfOpenFile(kFileName, MF_CREATE);
  if (!h) {
    debug_message("CLUT.CAC: cannot be created; the palette is not kept");
    return false;
  }
  // A cut record at the end is overwritten, so that every record stays on
  // its 1168-byte boundary.
  const uint32_t end = mfGetLength(h) / kRecordBytes * kRecordBytes;
  uint8_t bytes[kRecordBytes];
  Encode(r, bytes);
  bool ok = mfSeek(h, int32_t(end), MF_SEEK_SET) == end &&
            mfWrite(h, bytes, kRecordBytes) == kRecordBytes;
  ok = mfFlush(h) == 0 && ok;
  ok = mfClose(h) && ok;
  if (!ok) debug_message("CLUT.CAC: the palette record could not be written");
  return ok;
}

}  // namespace clutcache
