// The texture cache: every texture defined by name goes through it. It
// decides whether a texture is decoded from its source or taken from the
// cache files an earlier run wrote for the same engine signature, keeps the
// level buffers within the memory budget (least recently used first out),
// makes levels resident on the device, and reads levels ahead on the file
// manager's read worker.
//
// Cache files, per device, in the read-write root: "<base>.dir" (directory)
// and "<base>.tex" (level data), each starting with a 16-byte header {magic
// 0xCACE0012 little-endian, the 8-character engine signature, 4 zero bytes}.
// A directory entry is 108 bytes (big-endian numbers, the device head as the
// device wrote it), followed by the bytes of its kept levels; the data file
// holds each texture's levels 0..4 back to back from the entry's offset.
//
// Records and level buffers that a device's create-texture callback returns
// must come from the heap (HeapAlloc, the library's texture pool): the cache
// frees them with HeapFree.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "g3/g3.h"

// The per-directory-entry and header layout.
enum : uint32_t {
  TEXCACHE_MAGIC = 0xCACE0012u,
  TEXCACHE_HEADER = 16,
  TEXCACHE_ENTRY = 108,
  // Default of the preference "TextureCacheLimit" (bytes of the data file).
  TEXCACHE_LIMIT = 0x1F400000u,
};

extern "C" {

// Copies the slot's name into buffer (at least 256 bytes; longer names are
// cut); false when the slot has no name.
KORVEL_API uint8_t g3gettexname(int32_t id, char* buffer);
// Uploads to the device allowed (initially on).
KORVEL_API uint8_t g3settextureupload(uint8_t flag);
// The reset switch: once set, every later opening of cache files creates
// them anew (stays set until the library shuts down).
KORVEL_API uint8_t g3setcachedisabled(uint8_t flag);
KORVEL_API uint8_t g3getcachedisabled(void);

}  // extern "C"

// Observations for tests and benchmarks.
struct TexCacheStats {
  uint32_t held;        // bytes of level data in memory
  uint32_t counter;     // the use counter
  uint32_t records;     // records in the use list
  uint32_t queued;      // read-ahead requests waiting
  uint8_t inflight;     // a read-ahead is in flight
};
TexCacheStats TexCacheGetStats();
// Texture source files opened to find a name's file or its check value,
// since korvel was loaded.
uint32_t TexCacheSourceOpens();
// Sets the use counter (to test its wrap-around).
void TexCacheSetCounter(uint32_t value);
