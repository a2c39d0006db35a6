// The texture cache's read-ahead: levels a face will need are read on the
// file manager's worker, nearest first, and collected when they are done;
// requests that waited for more than a few frames are dropped.
#include <new>
#include <thread>

#include "foundation/debug.h"
#include "g3/texcache_internal.h"
#include "port/heap/pool.h"

using namespace g3texcache;

namespace g3texcache {

void OnReadComplete(mfReadRequest* r) {
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  static_cast<TexCacheRequest*>(r->user)->done = 1;
}

bool WaitForRead(TexCacheRequest* r) {
  uint32_t checks = 0;
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lk(g_texlock);
      if (r->done) return true;
    }
    if (!AsyncReader()) return false;
    if (++checks > kSpinReport) debug_message("TexCache::g3loadtexture  Near infinite loop waiting for texture!!");
    std::this_thread::yield();
  }
}

}  // namespace g3texcache

void TexCache::Prefetch(TexCacheEntry* e, int level, double priority) {
  State& s = *m_state;
  CollectRead();
  DropStaleRequests();
  if (!e || !e->device || level < 0 || level > 4) return;
  s.Stamp(e);
  if (Resident(e, level) || e->sizes[level] == 0 || e->levels[level]) return;
  if (!(e->flags & TEXFLAG_INFILES)) return;
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  if (s.inflight && s.inflight->entry == e && s.inflight->level == level) return;
  for (TexCacheRequest* r : s.queue)
    if (r->entry == e && r->level == level) {
      r->frame = e->device->frame;
      StartNextRead();
      return;
    }
  TexCacheRequest* r = new (std::nothrow) TexCacheRequest;
  if (!r) return;
  r->frame = e->device->frame;
  r->entry = e;
  r->device = e->device;
  r->level = level;
  r->priority = priority;
  r->read.completion = OnReadComplete;
  r->read.user = r;
  r->read.origin = MF_SEEK_SET;
  r->read.offset = static_cast<int32_t>(e->dataoffset + LowerLevels(e, level));
  s.queue.push_back(r);
  s.queueSorted = false;
  if (!s.queueSorted) {
    s.queue.sort([](const TexCacheRequest* a, const TexCacheRequest* b) { return a->priority < b->priority; });
    s.queueSorted = true;
  }
  StartNextRead();
}

void TexCache::CollectRead() {
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  State& s = *m_state;
  TexCacheRequest* r = s.inflight;
  if (!r || !r->started || !r->done) return;
  s.inflight = nullptr;
  // A short read is a failure: the level is read again when it is used.
  const bool full = r->read.count == r->length;
  if (!full) debug_message("texture cache: read-ahead of %u bytes delivered %u", r->length, r->read.count);
  TexCacheEntry* e = r->entry;
  if (full && e && !e->levels[r->level]) {
    e->levels[r->level] = r->buffer;
    s.held += r->length;
  } else {
    HeapFree(r->buffer);
  }
  delete r;
}

void TexCache::DropStaleRequests() {
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  State& s = *m_state;
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    TexCacheRequest* r = *it;
    if (r->device && r->device->frame - r->frame > kStaleFrames) {
      delete r;
      it = s.queue.erase(it);
    } else {
      ++it;
    }
  }
}

void TexCache::StartNextRead() {
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  State& s = *m_state;
  if (s.queue.empty() || s.inflight) return;
  TexCacheRequest* r = s.queue.front();
  s.queue.pop_front();
  const uint32_t size = r->entry ? r->entry->sizes[r->level] : 0;
  const mfHandle file = r->device ? r->device->datafile : 0;
  r->buffer = size ? static_cast<uint8_t*>(HeapAlloc(g3.texturepool, size)) : nullptr;
  r->length = size;
  s.inflight = r;
  if (r->buffer && file && mfReadAsync(file, r->buffer, size, &r->read)) {
    r->started = 1;
    return;
  }
  s.inflight = nullptr;
  HeapFree(r->buffer);
  delete r;
}

