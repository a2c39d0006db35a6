#include "foundation/stringid.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ascii.h"
#include "foundation/debug.h"

CSmStringData smStrings;

SM_DEFINE_STRID(langFrench);
SM_DEFINE_STRID(langGerman);
SM_DEFINE_STRID(langItalian);

namespace {

// Equal without regard to case over n bytes (both of length n).
inline bool SameNoCase(const unsigned char* a, const unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// A hash index over every entry of the pool, beside the buckets, so that a
// look-up does not walk a long bucket. The buckets stay the authority: the
// index holds identifiers only and is rebuilt from nothing on cleanup. It is
// zero-initialised, so it is usable during static initialisation.
struct NameIndex {
  int32_t* slots;
  uint32_t mask;  // slot count - 1, or 0 when there are no slots
  uint32_t count;
};
NameIndex g_index;
// Set when an entry could not be added to the index (out of memory): the
// buckets are then searched directly.
bool g_indexBroken = false;

// Hash of the first byte exactly and the rest folded to lower case.
inline uint32_t HashName(const unsigned char* s, size_t n) {
  uint32_t h = 2166136261u;
  h = (h ^ s[0]) * 16777619u;
  for (size_t i = 1; i < n; ++i) h = (h ^ AsciiLower(s[i])) * 16777619u;
  return h ^ (h >> 15);
}

inline const uint8_t* EntryText(const CSmStringData& pool, int32_t id) {
  auto u = static_cast<uint32_t>(id);
  return pool.buckets[(u >> 16) & 0xFF].block + (u & 0xFFFF);
}
inline size_t EntryLength(const uint8_t* text) {
  return static_cast<size_t>(text[-2]) | (static_cast<size_t>(text[-1]) << 8);
}

void IndexAdd(const CSmStringData& pool, int32_t id, uint32_t hash);

void IndexGrow(const CSmStringData& pool) {
  uint32_t slots = g_index.mask ? (g_index.mask + 1) * 2 : 1024;
  int32_t* old = g_index.slots;
  if (slots > (1u << 24)) return;
  uint32_t oldSlots = g_index.mask ? g_index.mask + 1 : 0;
  auto* fresh = static_cast<int32_t*>(std::calloc(slots, sizeof(int32_t)));
  if (!fresh) return;  // the index stays as it is; buckets still answer
  g_index.slots = fresh;
  g_index.mask = slots - 1;
  g_index.count = 0;
  for (uint32_t i = 0; i < oldSlots; ++i) {
    if (!old[i]) continue;
    const uint8_t* t = EntryText(pool, old[i]);
    IndexAdd(pool, old[i], HashName(t, EntryLength(t)));
  }
  std::free(old);
}

void IndexAdd(const CSmStringData& pool, int32_t id, uint32_t hash) {
  if (!g_index.mask || (g_index.count + 1) * 2 > g_index.mask + 1) {
    IndexGrow(pool);
    if (!g_index.mask || (g_index.count + 1) * 2 > g_index.mask + 1) {
      g_indexBroken = true;
      return;
    }
  }
  uint32_t i = hash & g_index.mask;
  while (g_index.slots[i]) i = (i + 1) & g_index.mask;
  g_index.slots[i] = id;
  ++g_index.count;
}

void IndexClear() {
  std::free(g_index.slots);
  g_index = NameIndex{nullptr, 0, 0};
}

inline bool InPool(const CSmStringBucket* b) {
  return b >= smStrings.buckets && b < smStrings.buckets + 256;
}

// The identifier of a name through the index, in whichever bucket holds it;
// 0 when absent.
int32_t IndexFind(const unsigned char* key, size_t length) {
  if (!g_index.mask) return 0;
  uint32_t i = HashName(key, length) & g_index.mask;
  for (int32_t id; (id = g_index.slots[i]) != 0; i = (i + 1) & g_index.mask) {
    const uint8_t* t = EntryText(smStrings, id);
    if (t[0] == key[0] && EntryLength(t) == length && SameNoCase(t, key, length)) return id;
  }
  return 0;
}

}  // namespace

uint32_t CSmStringBucket::Find(const char* name, size_t length) const {
  if (!block) return 0;
  const auto* key = reinterpret_cast<const unsigned char*>(name);
  if (InPool(this) && !g_indexBroken) {
    const auto self = static_cast<uint32_t>(this - smStrings.buckets);
    int32_t id = IndexFind(key, length);
    return id && ((static_cast<uint32_t>(id) >> 16) & 0xFF) == self ? static_cast<uint32_t>(id) & 0xFFFF
                                                                    : 0;
  }
  uint32_t pos = 0;
  while (pos + 2 <= used) {
    size_t n = static_cast<size_t>(block[pos]) | (static_cast<size_t>(block[pos + 1]) << 8);
    if (n == length && block[pos + 2] == key[0] && SameNoCase(block + pos + 2, key, n))
      return pos + 2;
    pos += static_cast<uint32_t>(n) + 3;
  }
  return 0;
}

bool CSmStringBucket::HasRoom(size_t length) const {
  return length <= kSmMaxNameLength && used + static_cast<uint32_t>(length) + 3 <= kSmMaxBucketBytes;
}

uint32_t CSmStringBucket::FindExact(const char* text, size_t length) const {
  if (!block) return 0;
  uint32_t pos = 0;
  while (pos + 2 <= used) {
    size_t n = static_cast<size_t>(block[pos]) | (static_cast<size_t>(block[pos + 1]) << 8);
    if (n == length && std::memcmp(block + pos + 2, text, n) == 0) return pos + 2;
    pos += static_cast<uint32_t>(n) + 3;
  }
  return 0;
}

uint32_t CSmStringBucket::Insert(const char* name, size_t length, bool indexed) {
  if (length > kSmMaxNameLength) {
    debug_message("String pool: a name of %zu characters is longer than %zu; refused",
                  length, kSmMaxNameLength);
    return 0;
  }
  uint32_t need = static_cast<uint32_t>(length) + 3;
  if (!HasRoom(length)) {
    debug_message("String pool: the bucket of names starting with byte 0x%02X is full; "
                  "a name of %zu characters refused",
                  static_cast<unsigned char>(name[0]), length);
    return 0;
  }
  // The block is given the most a bucket may hold when its first name
  // arrives and never moves afterwards, so a text handed out by SM_IDToStr
  // stays where it is while other names are inserted (a caller may hold one
  // text while it looks up the next name). Only the pages written become
  // memory in use. `size` still counts the capacity in steps of 100 bytes.
  if (!block) {
    block = static_cast<uint8_t*>(std::malloc(kSmMaxBucketBytes));
    if (!block) {
      debug_message("String pool: out of memory for %u bytes", kSmMaxBucketBytes);
      return 0;
    }
  }
  while (used + need >= size) size += 100;
  uint8_t* e = block + used;
  e[0] = static_cast<uint8_t>(length & 0xFF);
  e[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(e + 2, name, length);
  e[2 + length] = 0;
  uint32_t offset = used + 2;
  used += need;
  if (indexed && InPool(this) && !g_indexBroken) {
    auto first = static_cast<uint32_t>(this - smStrings.buckets);
    IndexAdd(smStrings, static_cast<int32_t>((first << 16) | offset),
             HashName(reinterpret_cast<const unsigned char*>(name), length));
  }
  return offset;
}

uint32_t CSmStringBucket::FindOrInsert(const char* name, size_t length) {
  uint32_t off = Find(name, length);
  return off ? off : Insert(name, length);
}

namespace {

// Buckets that hold names of another first byte because that byte's own
// bucket was full (the identifier's bits 16-23 then name the host bucket).
bool g_hostsSpill[256];
// The host that took the last spilled name: tried first for the next one.
int g_spillHost = -1;

// A bucket with room for a name of `length` characters, other than `own`:
// the last host while it has room, else the emptiest bucket; -1 when every
// bucket is full.
int SpillHost(CSmStringData& pool, unsigned own, size_t length) {
  if (g_spillHost >= 0 && static_cast<unsigned>(g_spillHost) != own &&
      pool.buckets[g_spillHost].HasRoom(length))
    return g_spillHost;
  int best = -1;
  for (int b = 255; b > 0; --b) {
    if (static_cast<unsigned>(b) == own || !pool.buckets[b].HasRoom(length)) continue;
    if (best < 0 || pool.buckets[b].used < pool.buckets[best].used) best = b;
  }
  return best;
}

}  // namespace

int32_t CSmStringData::FindOrInsert(const char* name, size_t length) {
  if (!name || length == 0 || name[0] == '\0') return 0;
  if (int32_t id = Find(name, length)) return id;
  auto first = static_cast<unsigned char>(name[0]);
  if (length > kSmMaxNameLength || buckets[first].HasRoom(length)) {
    uint32_t off = buckets[first].Insert(name, length);
    return off ? static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | off) : 0;
  }
  // The name's own bucket is full: the name goes into a bucket with room,
  // and its identifier names that bucket. Look-ups go by the whole name, so
  // the pool keeps growing until every bucket is full.
  int host = SpillHost(*this, first, length);
  if (host < 0) {
    debug_message("String pool: every bucket is full; a name of %zu characters refused", length);
    return 0;
  }
  uint32_t off = buckets[host].Insert(name, length);
  if (!off) return 0;
  g_hostsSpill[host] = true;
  g_spillHost = host;
  return static_cast<int32_t>((static_cast<uint32_t>(host) << 16) | off);
}

int32_t CSmStringData::FindOrInsertText(const char* text, size_t length) {
  if (!text || length == 0 || text[0] == '\0') return 0;
  const int32_t id = Find(text, length);
  if (id == 0) return FindOrInsert(text, length);
  const char* kept = IDToStr(id);
  if (kept != nullptr && std::memcmp(kept, text, length) == 0) return id;
  // Another spelling of a stored name: its own entry, in the bucket of its
  // first byte or a bucket that took spilled names, found by its exact
  // characters only (the index keeps answering with the first spelling).
  auto first = static_cast<unsigned char>(text[0]);
  if (uint32_t off = buckets[first].FindExact(text, length))
    return static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | off);
  for (unsigned b = 0; b < 256; ++b) {
    if (!g_hostsSpill[b] || b == first) continue;
    if (uint32_t off = buckets[b].FindExact(text, length)) return static_cast<int32_t>((b << 16) | off);
  }
  int host = buckets[first].HasRoom(length) ? first : SpillHost(*this, first, length);
  if (host < 0) {
    debug_message("String pool: every bucket is full; a text of %zu characters refused", length);
    return 0;
  }
  uint32_t off = buckets[host].Insert(text, length, false);
  if (!off) return 0;
  if (host != first) {
    g_hostsSpill[host] = true;
    g_spillHost = host;
  }
  return static_cast<int32_t>((static_cast<uint32_t>(host) << 16) | off);
}

int32_t CSmStringData::FindOrInsert(const char* name) {
  if (!name || name[0] == '\0') return 0;
  return FindOrInsert(name, std::strlen(name));
}

int32_t CSmStringData::Find(const char* name, size_t length) const {
  if (!name || length == 0 || name[0] == '\0') return 0;
  auto first = static_cast<unsigned char>(name[0]);
  if (this == &smStrings && !g_indexBroken)
    return buckets[first].block ? IndexFind(reinterpret_cast<const unsigned char*>(name), length) : 0;
  if (uint32_t off = buckets[first].Find(name, length))
    return static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | off);
  for (unsigned b = 0; b < 256; ++b) {
    if (!g_hostsSpill[b] || b == first) continue;
    if (uint32_t off = buckets[b].Find(name, length))
      return static_cast<int32_t>((b << 16) | off);
  }
  return 0;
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

int32_t SM_TextToID(const char* text) {
  return text != nullptr && text[0] != '\0' ? smStrings.FindOrInsertText(text, std::strlen(text)) : 0;
}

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
    IndexClear();
    g_indexBroken = false;
    for (bool& h : g_hostsSpill) h = false;
    g_spillHost = -1;
  }
  return 1;
}

}  // extern "C"
