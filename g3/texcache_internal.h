// Used only inside g3/: what the texture cache's three files share (the
// cache-file format in texcachefile.cpp, residency in texcache.cpp and the
// read-ahead on the file manager's worker in texcacheread.cpp): the global
// lock, the limits, the record helpers, the read requests and the cache's
// state.
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/asyncreader.h"
#include "foundation/filemgr.h"
#include "g3/g3_texture.h"
#include "g3/texcache.h"

struct TexCacheRequest;

namespace g3texcache {

// The cache's global lock: the request queue, the request in flight and the
// done flags; the read worker's completion takes it too.
extern std::recursive_mutex g_texlock;

// Checks of a read in flight before every further check is reported.
constexpr uint32_t kSpinReport = 16777215;
// A level read back from the cache files is at most this many bytes per
// texel of its class (covers 32-bit texels with 8 pre-shaded copies).
constexpr uint64_t kBytesPerTexel = 32;
// Requests older than this many device frames are dropped.
constexpr uint32_t kStaleFrames = 10;

constexpr uint16_t kKeptMask = 0x1F00;

inline bool Resident(const TexCacheEntry* e, int l) { return e->flags & (TEXFLAG_RESIDENT0 << l); }
inline bool Kept(const TexCacheEntry* e, int l) { return e->flags & (TEXFLAG_KEPT0 << l); }

inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint64_t MaxLevelBytes(int l) {
  uint64_t side = 256u >> l;
  return side * side * kBytesPerTexel;
}

inline uint32_t LowerLevels(const TexCacheEntry* e, int l) {
  uint32_t off = 0;
  for (int k = 0; k < l; ++k) off += e->sizes[k];
  return off;
}

// The 88-byte image of a record as the directory stores it (entry bytes 16
// to 103): head, level sizes, kept flags and data offset; pointers are 0;
// and back into a record.
void EncodeImage(const TexCacheEntry* e, uint32_t offset, uint8_t out[88]);
void DecodeImage(const uint8_t in[88], TexCacheEntry* e);
// The device's directory record of a key (and, on a palette device, of the
// current palette); null when it has none.
TexDirRecord* FindRecord(G3Device* dev, uint32_t key);
// A slot's name.
void SetName(int id, const char* name);
// A cache file's name: the base name (default "cache") and the extension.
std::string CacheName(const char* ext);
// The 16-byte header of a device's cache files, and whether a file starts
// with it.
void Header(const G3Device* dev, uint8_t out[16]);
bool ReadHeader(mfHandle h, const uint8_t want[16]);

// One parsed directory entry of this device's signature.
struct Parsed {
  uint32_t key, clutkey, offset;
  uint8_t image[88];
  uint8_t* kept[5];
};
void FreeParsed(std::vector<Parsed>& v);
// Reads the directory after its header. False when an entry does not hold
// together (truncated, sizes beyond their class, data beyond the data file):
// the files are then made anew.
bool ParseDirectory(G3Device* dev, mfHandle dir, uint32_t datalen, std::vector<Parsed>* out);
// Drops the device's directory (the files are being made anew): live records
// keep their levels in memory and are no longer backed by the files.
void ForgetDirectory(G3Device* dev);

// The read worker's completion of a read-ahead.
void OnReadComplete(mfReadRequest* r);
// Waits for the read in flight; false when it can never end (no worker is
// left to serve it).
bool WaitForRead(::TexCacheRequest* r);

}  // namespace g3texcache

struct TexCacheRequest {
  uint32_t frame = 0;
  TexCacheEntry* entry = nullptr;  // null once the record went away
  G3Device* device = nullptr;
  int level = 0;
  double priority = 0;
  mfReadRequest read{};
  uint8_t started = 0;
  uint8_t done = 0;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
};

struct TexCache::State {
  uint32_t held = 0;
  uint32_t counter = 1;
  std::list<TexCacheEntry*> uses;
  bool usesSorted = true;
  std::list<TexCacheRequest*> queue;
  bool queueSorted = true;
  TexCacheRequest* inflight = nullptr;

  void SortUses() {
    if (usesSorted) return;
    uses.sort([](const TexCacheEntry* a, const TexCacheEntry* b) { return a->usestamp < b->usestamp; });
    usesSorted = true;
  }
  void Stamp(TexCacheEntry* e) {
    if (++counter == 0) {
      for (TexCacheEntry* r : uses) r->usestamp = 0;
      counter = 1;
    }
    e->usestamp = counter;
    usesSorted = false;
  }
};

