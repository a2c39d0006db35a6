// Stand-ins for the parts of the 3D library that are built elsewhere: the
// software device's face path and textures, and the disk texture cache.
// Each definition is weak, so the real one replaces it at link time.
#include "g3/g3.h"

#define G3_INTERIM __attribute__((weak))

extern "C" {

// The software face path: without it the software device draws nothing.
G3_INTERIM void g3swclippolygon(int32_t, ClipCode, G3ClipVertex**, int32_t) {}
G3_INTERIM void g3swpoints(int32_t, G3ClipVertex**) {}
G3_INTERIM void g3swdrawlists(void*, G3BandLists*) {}
G3_INTERIM TexCacheEntry* g3swcreatetexture(void*, int, int, int, int, uint8_t*, uint32_t,
                                            double) {
  return nullptr;
}

// The software device stores palette indices: format code 11.
G3_INTERIM uint8_t g3swtextureformat(void*, uint32_t* code) {
  if (code) *code = 11;
  return 1;
}

}  // extern "C"

// The texture cache: levels already in memory are made resident on the
// device; nothing is read ahead.
G3_INTERIM TexCache::TexCache() {}
G3_INTERIM TexCache::~TexCache() {}

G3_INTERIM void TexCache::g3loadtexture(TexCacheEntry* entry, int level) {
  if (!entry || level < 0 || level > 4 || !entry->device) return;
  if (entry->flags & (TEXFLAG_RESIDENT0 << level)) return;
  if (!entry->levels[level] || !g3.uploads) return;
  G3Device* d = entry->device;
  if (d->loadlevel && d->loadlevel(d->user, entry, level))
    entry->flags = static_cast<uint16_t>(entry->flags | (TEXFLAG_RESIDENT0 << level));
}

G3_INTERIM void TexCache::Prefetch(TexCacheEntry*, int, double) {}
G3_INTERIM void TexCache::CollectRead() {}
G3_INTERIM void TexCache::DropStaleRequests() {}
G3_INTERIM void TexCache::StartNextRead() {}
