#include "foundation/stringid.h"

#include <cstdlib>
#include <cstring>

#include "foundation/debug.h"

CSmStringData smStrings;

SM_DEFINE_STRID(langFrench);
SM_DEFINE_STRID(langGerman);
SM_DEFINE_STRID(langItalian);

namespace {

inline unsigned char FoldLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Equal without regard to case over n bytes (both of length n).
inline bool SameNoCase(const unsigned char* a, const unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i] && FoldLower(a[i]) != FoldLower(b[i])) return false;
  return true;
}

}  // namespace

uint32_t CSmStringBucket::Find(const char* name, size_t length) const {
  if (!block) return 0;
  const auto* key = reinterpret_cast<const unsigned char*>(name);
  uint32_t pos = 0;
  while (pos + 2 <= used) {
    size_t n = static_cast<size_t>(block[pos]) | (static_cast<size_t>(block[pos + 1]) << 8);
    if (n == length && SameNoCase(block + pos + 2, key, n)) return pos + 2;
    pos += static_cast<uint32_t>(n) + 3;
  }
  return 0;
}

uint32_t CSmStringBucket::Insert(const char* name, size_t length) {
  if (length > kSmMaxNameLength) {
    debug_message("String pool: a name of %zu characters is longer than %zu; refused",
                  length, kSmMaxNameLength);
    return 0;
  }
  uint32_t need = static_cast<uint32_t>(length) + 3;
  if (used + need > kSmMaxBucketBytes) {
    debug_message("String pool: the bucket of names starting with byte 0x%02X is full; "
                  "a name of %zu characters refused",
                  static_cast<unsigned char>(name[0]), length);
    return 0;
  }
  if (used + need >= size) {
    uint32_t grown = size;
    while (used + need >= grown) grown += 100;
    auto* b = static_cast<uint8_t*>(std::realloc(block, grown));
    if (!b) {
      debug_message("String pool: out of memory for %u bytes", grown);
      return 0;
    }
    block = b;
    size = grown;
  }
  uint8_t* e = block + used;
  e[0] = static_cast<uint8_t>(length & 0xFF);
  e[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(e + 2, name, length);
  e[2 + length] = 0;
  uint32_t offset = used + 2;
  used += need;
  return offset;
}

uint32_t CSmStringBucket::FindOrInsert(const char* name, size_t length) {
  uint32_t off = Find(name, length);
  return off ? off : Insert(name, length);
}

int32_t CSmStringData::FindOrInsert(const char* name, size_t length) {
  if (!name || length == 0 || name[0] == '\0') return 0;
  auto first = static_cast<unsigned char>(name[0]);
  uint32_t off = buckets[first].FindOrInsert(name, length);
  return off ? static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | off) : 0;
}

int32_t CSmStringData::FindOrInsert(const char* name) {
  if (!name || name[0] == '\0') return 0;
  return FindOrInsert(name, std::strlen(name));
}

int32_t CSmStringData::Find(const char* name, size_t length) const {
  if (!name || length == 0 || name[0] == '\0') return 0;
  auto first = static_cast<unsigned char>(name[0]);
  uint32_t off = buckets[first].Find(name, length);
  return off ? static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | off) : 0;
}

const char* CSmStringData::IDToStr(int32_t id) const {
  if (id == 0) return nullptr;
  auto u = static_cast<uint32_t>(id);
  const CSmStringBucket& b = buckets[(u >> 16) & 0xFF];
  uint32_t off = u & 0xFFFF;
  if (!b.block || off < 2 || off >= b.used) return nullptr;
  return reinterpret_cast<const char*>(b.block + off);
}

int32_t CSmStrID::GetID() {
  if (identifier != -1) return identifier;
  identifier = smStrings.FindOrInsert(name);
  return identifier;
}

extern "C" {

int32_t SM_StrToID(const char* name) { return smStrings.FindOrInsert(name); }

const char* SM_IDToStr(int32_t id) { return smStrings.IDToStr(id); }

int32_t SM_GetStrID(CSmStrID* holder) { return holder ? holder->GetID() : 0; }

int smStringInit(void) {
  if (!smStrings.initialised) smStrings.initialised = 1;
  return 1;
}

int smStringCleanup(void) {
  if (smStrings.initialised) {
    for (CSmStringBucket& b : smStrings.buckets) {
      std::free(b.block);
      b.block = nullptr;
      b.used = 0;
      b.size = 0;
    }
    smStrings.initialised = 0;
  }
  return 1;
}

}  // extern "C"
