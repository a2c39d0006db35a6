// The texture cache's residency: textures defined by name found in the
// device's directory or decoded and written to the cache files, the level
// buffers kept within the memory budget (least recently used first out),
// levels made resident on the device, and the cache's counters and flags.
#include "g3/texcache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/asyncreader.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/str.h"
#include "g3/teximport.h"
#include "g3/texcache_internal.h"
#include "port/heap/pool.h"

using namespace g3texcache;

namespace g3texcache {

std::recursive_mutex g_texlock;

bool UsesPalette(G3Device* dev) {
  uint32_t code = 0;
  return dev->texformat && dev->texformat(dev->user, &code);
}

TexDirRecord* FindRecord(G3Device* dev, uint32_t key) {
  if (UsesPalette(dev)) return dev->FindDirRecord(key, static_cast<uint32_t>(g3.clutkey));
  auto it = dev->directory.find(key);
  return it == dev->directory.end() ? nullptr : it->second;
}

void SetName(int id, const char* name) {
  delete g3.names[id];
  g3.names[id] = new (std::nothrow) str(name);
}

}  // namespace g3texcache

TexCache::TexCache() : m_state(new State) {}

TexCache::~TexCache() {
  State& s = *m_state;
  for (TexCacheEntry* e : s.uses) {
    for (int l = 0; l < 5; ++l) {
      if (!e->levels[l]) continue;
      if (Resident(e, l) && e->device && e->device->freelevel) e->device->freelevel(e->device->user, e, l);
      HeapFree(e->levels[l]);
    }
    if (e->dirlink) e->dirlink->live = nullptr;
    for (int i = 0; i < G3_TEXTURE_SLOTS; ++i)
      if (g3.textures[i] == e) g3.textures[i] = nullptr;
    HeapFree(e);
  }
  s.uses.clear();
  if (TexCacheRequest* r = s.inflight) {
    if (r->started) WaitForRead(r);
    HeapFree(r->buffer);
    delete r;
  }
  for (TexCacheRequest* r : s.queue) delete r;
  for (auto& n : g3.names) {
    delete n;
    n = nullptr;
  }
  g3.boundtexture = nullptr;
  delete m_state;
}

namespace {

std::atomic<uint32_t> g_sourceOpens{0};

// What each texture name resolved to, as of one file-manager change count.
struct SourceMemo {
  std::mutex lock;
  uint32_t changes = 0;
  bool valid = false;
  struct Found {
    bool opened;
    uint32_t check;
  };
  std::unordered_map<std::string, Found> names;

  // What was found goes stale once the file manager reports a change
  // (held under the lock).
  void ForgetIfFilesChanged() {
    const uint32_t now = mfChangeCount();
    if (valid && changes == now) return;
    names.clear();
    changes = now;
    valid = true;
  }
};
SourceMemo g_sources;

}  // namespace

uint32_t TexCacheSourceOpens() { return g_sourceOpens.load(); }

bool TexCache::SourceCheck(const char* name, uint32_t* check) {
  if (!name) return false;
  std::lock_guard<std::mutex> lk(g_sources.lock);
  g_sources.ForgetIfFilesChanged();
  auto it = g_sources.names.find(name);
  if (it == g_sources.names.end()) {
    SourceMemo::Found found{false, 0};
    if (mfHandle h = OpenTextureSource(name, MF_READ)) {
      found = {true, mfGetFileCRCQuickh(h)};
      mfClose(h);
    }
    it = g_sources.names.emplace(name, found).first;
  }
  *check = it->second.check;
  return it->second.opened;
}

void TexCache::NoteSourceCheck(const char* name, uint32_t check) {
  if (!name) return;
  std::lock_guard<std::mutex> lk(g_sources.lock);
  g_sources.ForgetIfFilesChanged();
  g_sources.names[name] = SourceMemo::Found{true, check};
}

uint32_t TexCache::OpenTextureSource(const char* name, uint32_t mode) {
  if (!name) return 0;
  g_sourceOpens.fetch_add(1);
  const size_t len = std::strlen(name);
  if (len == 0 || len > 255) return 0;
  std::string n(name);
  size_t sep = n.find_last_of("/\\");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = n.rfind('.');
  bool ext = dot != std::string::npos && dot > start;
  std::string base = ext ? n.substr(0, dot) : n;
  std::vector<std::string> tries;
  if (!ext) tries.push_back(n + ".tif");
  tries.push_back(n);
  tries.push_back(base + ".tif");
  tries.push_back(base + ".rgb");
  for (const std::string& t : tries)
    if (mfHandle h = mfOpenFile(t.c_str(), mode)) return h;
  return 0;
}

void TexCache::AddTexture(int id) {
  if (id < 0 || id >= G3_TEXTURE_SLOTS) return;
  TexCacheEntry* e = g3.textures[id];
  if (!e) return;
  State& s = *m_state;
  for (int l = 0; l < 5; ++l)
    if (e->levels[l]) s.held += e->sizes[l];
  ++e->refcount;
  e->head[TEXHEAD_ID] = uint8_t(id);
  e->head[TEXHEAD_ID + 1] = uint8_t(id >> 8);
  if (s.held >= g3.texbudget) Evict(s.held - g3.texbudget);
  if (std::find(s.uses.begin(), s.uses.end(), e) == s.uses.end()) s.uses.push_back(e);
  s.usesSorted = false;
  for (int l = 0; l < 5; ++l)
    if (Kept(e, l)) g3loadtexture(e, l);
}

void TexCache::ReleaseTextureID(int id) {
  if (id < 1 || id > 649) return;
  TexCacheEntry* e = g3.textures[id];
  if (e && e->refcount) --e->refcount;
  g3.textures[id] = nullptr;
  delete g3.names[id];
  g3.names[id] = nullptr;
}

bool TexCache::LoadTextureByID(int id, int sizeclass, const char* name, uint32_t loadflags,
                               double real) {
  return Define(id, sizeclass, name, nullptr, 0, loadflags, real);
}

bool TexCache::LoadTextureFromBytes(int id, int sizeclass, const char* name, const uint8_t* bytes,
                                    uint32_t length, uint32_t check, uint32_t loadflags,
                                    double real) {
  if (!name || !bytes || length == 0) return false;
  NoteSourceCheck(name, check);
  return Define(id, sizeclass, name, bytes, length, loadflags, real);
}

bool TexCache::Define(int id, int sizeclass, const char* name, const uint8_t* bytes,
                      uint32_t length, uint32_t loadflags, double real) {
  State& s = *m_state;
  if (s.held >= g3.texbudget) Evict(s.held - g3.texbudget);
  Poll();
  if (id < 1 || id > 649 || !name) return false;

  if ((loadflags & G3TEX_NAMEONLY) && !g3.palettebuilding) {
    ReleaseTextureID(id);
    SetName(id, name);
    return true;
  }
  if (g3.textures[id] && g3.names[id] && std::strcmp(g3.names[id]->c_str(), name) == 0) return true;

  const uint32_t key = g3computetexkey(sizeclass, name, loadflags, real);
  if (!key) return false;
  G3Device* dev = g3.context ? g3.context->device : nullptr;
  if (dev && !dev->datafile) OpenCacheFiles(dev);

  if (TexDirRecord* d = dev ? FindRecord(dev, key) : nullptr) {
    if (d->live) {
      ReleaseTextureID(id);
      g3.textures[id] = d->live;
      ++d->live->refcount;
      SetName(id, name);
      return true;
    }
    TexCacheEntry* e = static_cast<TexCacheEntry*>(HeapCalloc(g3.texturepool, 1, sizeof(TexCacheEntry)));
    if (!e) return false;
    DecodeImage(d->image, e);
    e->dataoffset = d->dataoffset;
    ReleaseTextureID(id);
    g3.textures[id] = e;
    SetName(id, name);
    e->flags |= TEXFLAG_INFILES;
    e->device = dev;
    e->dirlink = d;
    d->live = e;
    AddTexture(id);
    return true;
  }

  bool ok = false;
  if (bytes) {
    ok = g3loadimagebytes(id, sizeclass, name, bytes, length, loadflags, real);
  } else if (mfHandle h = OpenTextureSource(name, MF_READ)) {
    ok = g3loadtiff(id, sizeclass, h, loadflags, real);
  }
  if (!ok && !bytes) {
    if (mfHandle h = OpenTextureSource(name, MF_READ)) {
      ok = g3loadsgi(id, sizeclass, h, loadflags, real);
      mfClose(h);
    }
  }
  if (!ok || !g3.textures[id]) {
    debug_message("couldn't load %s\n", name);
    return false;
  }
  SetName(id, name);
  WriteToCache(g3.textures[id], key, static_cast<uint32_t>(g3.clutkey));
  AddTexture(id);
  return true;
}

bool TexCache::DefineFromPixels(int id, int sizeclass, int width, int height, int depth,
                                uint8_t* pixels, uint32_t loadflags, double real) {
  uint32_t flags = loadflags;
  bool ok = g3buildtexturelevels(id, sizeclass, width, height, depth, pixels, &flags, real);
  if (!g3.palettebuilding) AddTexture(id);
  return ok;
}

void TexCache::g3loadtexture(TexCacheEntry* e, int level) {
  if (!e || !e->device || level < 0 || level > 4) return;
  State& s = *m_state;
  s.Stamp(e);
  if (!Resident(e, level)) {
    if (e->sizes[level] == 0) {
      debug_message("TexCache::g3loadtexture  DON'T KNOW TEX SIZE!");
      return;
    }
    if (!e->levels[level]) {
      if (!(e->flags & TEXFLAG_INFILES) && !(e->dirlink && e->dirlink->kept[level]))
        debug_message("TexCache::g3loadtexture  CACHE FILE UNAVAILABLE!");
      TexCacheRequest* wait = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lk(g_texlock);
        if (s.inflight && s.inflight->entry == e && s.inflight->level == level && s.inflight->started)
          wait = s.inflight;
        else
          for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
            if ((*it)->entry == e && (*it)->level == level) {
              delete *it;
              s.queue.erase(it);
              break;
            }
      }
      if (wait) {
        WaitForRead(wait);
        CollectRead();
      }
      if (!e->levels[level]) ReadLevel(e->device->datafile, e, level);
    }
    if (e->levels[level]) MakeResident(e, level);
  }
  Poll();
}

bool TexCache::MakeResident(TexCacheEntry* e, int level) {
  if (!g3.uploads || !e || !e->device) return false;
  G3Device* dev = e->device;
  const uint16_t bit = uint16_t(TEXFLAG_RESIDENT0 << level);
  if (!dev->loadlevel || dev->loadlevel(dev->user, e, level)) {
    e->flags |= bit;
    return true;
  }
  // Make room: release the oldest resident levels that are not kept,
  // smallest first, until the device takes the level.
  State& s = *m_state;
  s.SortUses();
  for (TexCacheEntry* r : s.uses) {
    for (int l = 4; l >= 0; --l) {
      if (!Resident(r, l) || Kept(r, l) || (r == e && l == level)) continue;
      if (r->device && r->device->freelevel) r->device->freelevel(r->device->user, r, l);
      r->flags &= uint16_t(~(TEXFLAG_RESIDENT0 << l));
      if (dev->loadlevel(dev->user, e, level)) {
        e->flags |= bit;
        return true;
      }
    }
  }
  // The device still refuses: the level stays non-resident and is drawn
  // from a level that is.
  return false;
}

void TexCache::Evict(uint32_t bytes) {
  State& s = *m_state;
  if (!bytes) return;
  s.SortUses();
  uint32_t counted = 0;
  std::vector<TexCacheEntry*> victims;
  for (TexCacheEntry* r : s.uses) {
    if (!s.held || counted >= bytes) break;
    if (!(r->flags & TEXFLAG_INFILES)) continue;
    bool victim = false;
    for (int l = 0; l < 5 && counted < bytes; ++l)
      if (r->levels[l] && !Kept(r, l)) {
        counted += r->sizes[l];
        victim = true;
      }
    if (victim) victims.push_back(r);
  }
  for (TexCacheEntry* v : victims) ReleaseLevels(v);
}

void TexCache::ReleaseLevels(TexCacheEntry* e) {
  if (!e || !(e->flags & TEXFLAG_INFILES)) return;
  State& s = *m_state;
  for (int l = 0; l < 5; ++l) {
    if (!e->levels[l] || Kept(e, l)) continue;
    if (Resident(e, l)) {
      if (e->device && e->device->freelevel) e->device->freelevel(e->device->user, e, l);
      e->flags &= uint16_t(~(TEXFLAG_RESIDENT0 << l));
    }
    HeapFree(e->levels[l]);
    e->levels[l] = nullptr;
    s.held -= std::min(s.held, e->sizes[l]);
  }
  if (e->refcount == 0 && !(e->flags & kKeptMask)) {
    s.uses.remove(e);
    if (e->dirlink) e->dirlink->live = nullptr;
    {
      // No read-ahead may outlive its record.
      std::lock_guard<std::recursive_mutex> lk(g_texlock);
      for (auto it = s.queue.begin(); it != s.queue.end();)
        if ((*it)->entry == e) {
          delete *it;
          it = s.queue.erase(it);
        } else {
          ++it;
        }
      if (s.inflight && s.inflight->entry == e) s.inflight->entry = nullptr;
    }
    if (g3.boundtexture == e) g3.boundtexture = nullptr;
    HeapFree(e);
  }
}

TexCacheStats TexCacheGetStats() {
  TexCacheStats st{};
  if (!g3.texcache || !g3.texcache->state()) return st;
  TexCache::State& s = *g3.texcache->state();
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  st.held = s.held;
  st.counter = s.counter;
  st.records = static_cast<uint32_t>(s.uses.size());
  st.queued = static_cast<uint32_t>(s.queue.size());
  st.inflight = s.inflight != nullptr;
  return st;
}

void TexCacheSetCounter(uint32_t value) {
  if (g3.texcache && g3.texcache->state()) g3.texcache->state()->counter = value;
}

extern "C" {

uint8_t g3gettexname(int32_t id, char* buffer) {
  if (id < 0 || id >= G3_TEXTURE_SLOTS || !g3.names[id] || !buffer) return 0;
  std::strncpy(buffer, g3.names[id]->c_str(), 255);
  buffer[255] = '\0';
  return 1;
}

uint8_t g3settextureupload(uint8_t flag) {
  uint8_t old = g3.uploads;
  g3.uploads = flag;
  return old;
}

uint8_t g3setcachedisabled(uint8_t flag) {
  uint8_t old = g3.cachereset;
  g3.cachereset = flag;
  return old;
}

uint8_t g3getcachedisabled(void) { return g3.cachereset; }

}  // extern "C"
