// The texture record that render devices create and the texture cache keeps,
// and the part of the texture cache that the drawing paths call (the
// disk-backed cache itself is in g3/texcache.cpp).
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"

struct G3Device;
struct TexDirRecord;

// Bytes of the device head that the drawing paths read.
enum : int {
  TEXHEAD_TOPCLASS = 0,   // size class of the top level (0 = 256 .. 4 = 16)
  TEXHEAD_FOG = 1,        // fog variants
  TEXHEAD_LIT = 2,        // lit variants
  TEXHEAD_SHADED = 3,     // pre-shaded copies
  TEXHEAD_ALPHA = 4,      // translucent with an alpha plane
  TEXHEAD_ALPHAONLY = 5,  // alpha-only translucent, tinted with the 2-D colour
  TEXHEAD_BILINEAR = 6,   // bilinear filtering allowed
  TEXHEAD_NOBILINEAR = 7, // no bilinear filtering of opaque faces at classes 2..4
  TEXHEAD_ID = 8,         // 16-bit texture identifier (bytes 8..9)
  TEXHEAD_LODMODE = 10,   // 1 per texture, 2 per face, else fixed
  TEXHEAD_MEASURE = 12,   // float: size measure of the per-texture rule
};

// Flag bits of TexCacheEntry::flags.
enum : uint16_t {
  TEXFLAG_INFILES = 0x0002,        // level data is in the device's cache files
  TEXFLAG_RESIDENT0 = 0x0004,      // << level: resident on the device
  TEXFLAG_KEPT0 = 0x0100,          // << level: kept level
};

struct TexCacheEntry {
  uint8_t head[24];        // device head (see TEXHEAD_*)
  uint8_t* levels[5];      // level buffers by size class; null when not in memory
  uint32_t sizes[5];       // level sizes in bytes; 0 where the device built none
  G3Device* device;
  uint16_t flags;          // TEXFLAG_*
  uint8_t refcount;        // texture slots pointing at the record
  uint8_t lodclass;        // cached size class of the per-texture rule
  TexDirRecord* dirlink;
  uint32_t dataoffset;
  uint32_t usestamp;
  int32_t lodepoch;        // epoch of the cached size class
};

inline float TexMeasure(const TexCacheEntry* t) {
  float m;
  __builtin_memcpy(&m, t->head + TEXHEAD_MEASURE, sizeof m);
  return m;
}
inline void TexSetMeasure(TexCacheEntry* t, float m) {
  __builtin_memcpy(t->head + TEXHEAD_MEASURE, &m, sizeof m);
}

// The size class of the top level, at most 4 (16 texels).
inline int TexTopClass(const TexCacheEntry* t) {
  return t->head[TEXHEAD_TOPCLASS] > 4 ? 4 : t->head[TEXHEAD_TOPCLASS];
}

// The level in memory nearest to class c: finer ones first, then coarser,
// else the top.
inline int TexNearestLevel(const TexCacheEntry* t, int c) {
  for (int k = c - 1; k >= 0; --k)
    if (t->levels[k]) return k;
  for (int k = c + 1; k <= 4; ++k)
    if (t->levels[k]) return k;
  return TexTopClass(t);
}

// One cached texture of a device's directory.
struct TexDirRecord {
  uint32_t key;
  uint32_t clutkey;
  uint32_t dataoffset;
  uint8_t image[88];
  uint8_t* kept[5];
  TexCacheEntry* live;
};

// The texture cache, as the drawing paths see it.
class KORVEL_API TexCache {
 public:
  TexCache();
  ~TexCache();
  TexCache(const TexCache&) = delete;
  TexCache& operator=(const TexCache&) = delete;

  // Makes a level present and resident on its device.
  void g3loadtexture(TexCacheEntry* entry, int level);
  // Queues a read-ahead of a level not in memory (smaller priority first).
  void Prefetch(TexCacheEntry* entry, int level, double priority);
  // The polling trio, always called in this order; Poll runs all three.
  void CollectRead();
  void DropStaleRequests();
  void StartNextRead();
  void Poll() {
    CollectRead();
    DropStaleRequests();
    StartNextRead();
  }

  // Definitions by name (decoded from the source, or taken from the
  // device's cache files) and from pixels in memory; see g3/texcache.h.
  bool LoadTextureByID(int id, int sizeclass, const char* name, uint32_t loadflags,
                       double real);
  // The same with the source's whole file already in memory (g3texdefbytes):
  // the name's check value is taken as given and no file is opened.
  bool LoadTextureFromBytes(int id, int sizeclass, const char* name, const uint8_t* bytes,
                            uint32_t length, uint32_t check, uint32_t loadflags, double real);
  bool DefineFromPixels(int id, int sizeclass, int width, int height, int depth,
                        uint8_t* pixels, uint32_t loadflags, double real);
  void ReleaseTextureID(int id);
  // Opens a texture's source image by the extension rules; 0 when none.
  static uint32_t OpenTextureSource(const char* name, uint32_t mode);
  // The quick check value of the file a texture name opens (see
  // OpenTextureSource), remembered per name until the file manager reports a
  // change (mfChangeCount); false when no file opens.
  static bool SourceCheck(const char* name, uint32_t* check);
  // Records the check value of the file a name opens, found by its caller
  // on a handle it opened itself (kept until the next file-manager change).
  static void NoteSourceCheck(const char* name, uint32_t check);

  // The steps behind them: a definition from the named file, or from its
  // bytes when bytes is not null.
  bool Define(int id, int sizeclass, const char* name, const uint8_t* bytes, uint32_t length,
              uint32_t loadflags, double real);
  void OpenCacheFiles(G3Device* dev);
  bool WriteToCache(TexCacheEntry* entry, uint32_t key, uint32_t clutkey);
  void AddTexture(int id);
  void Evict(uint32_t bytes);
  void ReleaseLevels(TexCacheEntry* entry);
  bool MakeResident(TexCacheEntry* entry, int level);
  bool ReadLevel(uint32_t file, TexCacheEntry* entry, int level);

  struct State;
  State* state() { return m_state; }

 private:
  State* m_state = nullptr;
};
