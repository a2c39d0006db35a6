#include "g3/texcache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/asyncreader.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/str.h"
#include "g3/teximport.h"
#include "port/heap/pool.h"

namespace {

// The cache's global lock: the request queue, the request in flight and the
// done flags; the read worker's completion takes it too.
std::recursive_mutex g_texlock;

// Checks of a read in flight before every further check is reported.
constexpr uint32_t kSpinReport = 16777215;
// A level read back from the cache files is at most this many bytes per
// texel of its class (covers 32-bit texels with 8 pre-shaded copies).
constexpr uint64_t kBytesPerTexel = 32;
// Requests older than this many device frames are dropped.
constexpr uint32_t kStaleFrames = 10;

constexpr uint16_t kKeptMask = 0x1F00;

bool Resident(const TexCacheEntry* e, int l) { return e->flags & (TEXFLAG_RESIDENT0 << l); }
bool Kept(const TexCacheEntry* e, int l) { return e->flags & (TEXFLAG_KEPT0 << l); }

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint64_t MaxLevelBytes(int l) {
  uint64_t side = 256u >> l;
  return side * side * kBytesPerTexel;
}

uint32_t LowerLevels(const TexCacheEntry* e, int l) {
  uint32_t off = 0;
  for (int k = 0; k < l; ++k) off += e->sizes[k];
  return off;
}

// The 88-byte image of a record as the directory stores it (entry bytes 16
// to 103): head, level sizes, kept flags and data offset; pointers are 0.
void EncodeImage(const TexCacheEntry* e, uint32_t offset, uint8_t out[88]) {
  std::memset(out, 0, 88);
  std::memcpy(out, e->head, 24);
  for (int l = 0; l < 5; ++l) PutBe32(out + 44 + 4 * l, e->sizes[l]);
  uint16_t f = e->flags & kKeptMask;
  out[68] = uint8_t(f >> 8);
  out[69] = uint8_t(f);
  PutBe32(out + 76, offset);
}

void DecodeImage(const uint8_t in[88], TexCacheEntry* e) {
  std::memcpy(e->head, in, 24);
  for (int l = 0; l < 5; ++l) e->sizes[l] = Be32(in + 44 + 4 * l);
  e->flags = uint16_t((in[68] << 8 | in[69]) & kKeptMask);
}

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

std::string CacheName(const char* ext) {
  std::string base = g3.cachename[0] ? g3.cachename : "cache";
  return base + ext;
}

void Header(const G3Device* dev, uint8_t out[16]) {
  std::memset(out, 0, 16);
  out[0] = 0x12;
  out[1] = 0x00;
  out[2] = 0xCE;
  out[3] = 0xCA;
  std::memcpy(out + 4, dev->signature, 8);
}

bool ReadHeader(mfHandle h, const uint8_t want[16]) {
  uint8_t got[16];
  mfSeek(h, 0, MF_SEEK_SET);
  return mfRead(h, got, 16) == 16 && std::memcmp(got, want, 16) == 0;
}

// One parsed directory entry of this device's signature.
struct Parsed {
  uint32_t key, clutkey, offset;
  uint8_t image[88];
  uint8_t* kept[5];
};

void FreeParsed(std::vector<Parsed>& v) {
  for (Parsed& p : v)
    for (uint8_t* k : p.kept) HeapFree(k);
  v.clear();
}

// Reads the directory after its header. False when an entry does not hold
// together (truncated, sizes beyond their class, data beyond the data file):
// the files are then made anew.
bool ParseDirectory(G3Device* dev, mfHandle dir, uint32_t datalen, std::vector<Parsed>* out) {
  const uint32_t dirlen = mfGetLength(dir);
  uint32_t pos = TEXCACHE_HEADER;
  mfSeek(dir, static_cast<int32_t>(pos), MF_SEEK_SET);
  while (pos < dirlen) {
    uint8_t e[TEXCACHE_ENTRY];
    if (dirlen - pos < TEXCACHE_ENTRY || mfRead(dir, e, TEXCACHE_ENTRY) != TEXCACHE_ENTRY) {
      debug_message("texture cache: directory entry at %u is cut short", pos);
      return false;
    }
    pos += TEXCACHE_ENTRY;
    const uint16_t flags = uint16_t((e[84] << 8 | e[85]) & kKeptMask);
    const uint32_t offset = Be32(e + 104);
    uint64_t total = 0, kept = 0;
    for (int l = 0; l < 5; ++l) {
      const uint32_t size = Be32(e + 60 + 4 * l);
      if (size > MaxLevelBytes(l)) {
        debug_message("texture cache: level %d of %u bytes is beyond its class", l, size);
        return false;
      }
      total += size;
      if (flags & (TEXFLAG_KEPT0 << l)) kept += size;
    }
    if (kept > dirlen - pos || offset < TEXCACHE_HEADER || offset + total > datalen) {
      debug_message("texture cache: directory entry at %u points outside the files",
                    pos - TEXCACHE_ENTRY);
      return false;
    }
    if (std::memcmp(e, dev->signature, 8) != 0) {
      debug_message("bad texture directory entry");
      pos += static_cast<uint32_t>(kept);
      mfSeek(dir, static_cast<int32_t>(pos), MF_SEEK_SET);
      continue;
    }
    Parsed p{};
    p.key = Be32(e + 8);
    p.clutkey = Be32(e + 12);
    p.offset = offset;
    std::memcpy(p.image, e + 16, 88);
    // Pointers, reference count and use stamp are not taken from the file.
    std::memset(p.image + 24, 0, 20);
    std::memset(p.image + 64, 0, 4);
    p.image[68] = uint8_t(flags >> 8);
    p.image[69] = uint8_t(flags);
    std::memset(p.image + 70, 0, 6);
    std::memset(p.image + 80, 0, 8);
    out->push_back(p);
    Parsed& q = out->back();
    for (int l = 0; l < 5; ++l) {
      const uint32_t size = Be32(e + 60 + 4 * l);
      if (!(flags & (TEXFLAG_KEPT0 << l)) || size == 0) continue;
      // The directory belongs to the device, which outlives the flight and
      // its texture pool: its kept levels come from the general heap.
      q.kept[l] = static_cast<uint8_t*>(HeapAlloc(nullptr, size));
      if (!q.kept[l] || mfRead(dir, q.kept[l], size) != size) return false;
      pos += size;
    }
  }
  return true;
}

// Drops the device's directory (the files are being made anew): live records
// keep their levels in memory and are no longer backed by the files.
void ForgetDirectory(G3Device* dev) {
  for (auto& kv : dev->directory) {
    TexDirRecord* r = kv.second;
    if (r->live) {
      r->live->dirlink = nullptr;
      r->live->flags &= ~TEXFLAG_INFILES;
    }
    for (auto& k : r->kept) HeapFree(k);
    delete r;
  }
  dev->directory.clear();
  dev->directorycount = 0;
}

}  // namespace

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

namespace {

void OnReadComplete(mfReadRequest* r) {
  std::lock_guard<std::recursive_mutex> lk(g_texlock);
  static_cast<TexCacheRequest*>(r->user)->done = 1;
}

// Waits for the read in flight; false when it can never end (no worker is
// left to serve it).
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

}  // namespace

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

uint32_t TexCache::OpenTextureSource(const char* name, uint32_t mode) {
  if (!name) return 0;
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

void TexCache::OpenCacheFiles(G3Device* dev) {
  if (!dev) return;
  const std::string dirname = CacheName(".dir"), datname = CacheName(".tex");
  uint8_t header[16];
  Header(dev, header);

  // The size limit looks at the data file of the read-write root, the one
  // the cache writes.
  if (!g3.cachereset) {
    if (mfHandle probe = mfOpenFile(datname.c_str(), MF_READ | MF_UPDATE)) {
      const uint64_t size = mfGetLength(probe);
      mfClose(probe);
      long limit = prefReadInt("TextureCacheLimit", long(TEXCACHE_LIMIT), "Prefs");
      if (limit < 0) limit = 0;
      if (size > static_cast<uint64_t>(limit)) {
        debug_message("texture cache: %s is above TextureCacheLimit, starting anew", datname.c_str());
        g3.cachereset = 1;
      }
    }
  }

  mfHandle dir = 0, dat = 0;
  if (!g3.cachereset) {
    dir = mfOpenFile(dirname.c_str(), MF_READ | MF_UPDATE);
    if (dir && !ReadHeader(dir, header)) {
      mfClose(dir);
      dir = 0;
    }
    if (dir) {
      dat = mfOpenFile(datname.c_str(), MF_READ | MF_UPDATE);
      if (dat && !ReadHeader(dat, header)) {
        mfClose(dat);
        dat = 0;
      }
    }
    if (dir && dat) {
      std::vector<Parsed> parsed;
      if (ParseDirectory(dev, dir, mfGetLength(dat), &parsed)) {
        for (Parsed& p : parsed) {
          TexDirRecord* r = dev->AddDirRecord(p.key, p.clutkey, p.offset, p.image);
          if (!r) continue;
          std::memcpy(r->kept, p.kept, sizeof r->kept);
          std::memset(p.kept, 0, sizeof p.kept);
        }
        FreeParsed(parsed);
      } else {
        FreeParsed(parsed);
        mfClose(dir);
        mfClose(dat);
        dir = dat = 0;
      }
    }
  }
  if (!dir || !dat) {
    if (dir) mfClose(dir);
    if (dat) mfClose(dat);
    dir = dat = 0;
    ForgetDirectory(dev);
    dir = mfOpenFile(dirname.c_str(), MF_CREATE);
    dat = mfOpenFile(datname.c_str(), MF_CREATE);
    bool ok = dir && dat && mfWrite(dir, header, 16) == 16 && mfWrite(dat, header, 16) == 16 &&
              mfFlush(dir) == 0 && mfFlush(dat) == 0;
    if (!ok) {
      debug_message("texture cache: cannot create %s and %s", dirname.c_str(), datname.c_str());
      if (dir) mfClose(dir);
      if (dat) mfClose(dat);
      dir = dat = 0;
    }
  }
  dev->dirfile = dir;
  dev->datafile = dat;
}

bool TexCache::WriteToCache(TexCacheEntry* e, uint32_t key, uint32_t clutkey) {
  if (!e || !e->device) return false;
  G3Device* dev = e->device;
  if (!dev->dirfile && !dev->datafile) OpenCacheFiles(dev);
  if (!dev->datafile) return false;
  // Every level the record has must be in memory, or the offsets of the
  // levels after it would be wrong.
  for (int l = 0; l < 5; ++l)
    if (e->sizes[l] && !e->levels[l]) return false;

  bool ok = true;
  const uint32_t offset = mfSeek(dev->datafile, 0, MF_SEEK_END);
  for (int l = 0; l < 5 && ok; ++l)
    if (e->levels[l]) ok = mfWrite(dev->datafile, e->levels[l], e->sizes[l]) == e->sizes[l];
  ok = ok && mfFlush(dev->datafile) == 0;
  uint8_t image[88];
  EncodeImage(e, offset, image);
  if (ok && dev->dirfile) {
    uint8_t entry[TEXCACHE_ENTRY] = {};
    std::memcpy(entry, dev->signature, 8);
    PutBe32(entry + 8, key);
    PutBe32(entry + 12, clutkey);
    std::memcpy(entry + 16, image, 88);
    PutBe32(entry + 104, offset);
    mfSeek(dev->dirfile, 0, MF_SEEK_END);
    ok = mfWrite(dev->dirfile, entry, sizeof entry) == sizeof entry;
    for (int l = 0; l < 5 && ok; ++l)
      if (Kept(e, l) && e->levels[l]) ok = mfWrite(dev->dirfile, e->levels[l], e->sizes[l]) == e->sizes[l];
    ok = ok && mfFlush(dev->dirfile) == 0;
  }
  // The record counts as backed by the files only once its bytes are
  // written and flushed; otherwise its levels stay in memory.
  if (!ok) {
    debug_message("texture cache: texture not written to the cache files");
    return false;
  }
  TexDirRecord* r = dev->AddDirRecord(key, clutkey, offset, image);
  if (!r) return false;
  r->live = e;
  e->dirlink = r;
  e->dataoffset = offset;
  e->flags |= TEXFLAG_INFILES;
  return true;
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
  if (mfHandle h = OpenTextureSource(name, MF_READ)) ok = g3loadtiff(id, sizeclass, h, loadflags, real);
  if (!ok) {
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

bool TexCache::ReadLevel(uint32_t file, TexCacheEntry* e, int level) {
  if (e->levels[level]) return true;
  const uint32_t size = e->sizes[level];
  if (e->dirlink && e->dirlink->kept[level]) {
    e->levels[level] = e->dirlink->kept[level];
    e->dirlink->kept[level] = nullptr;
    m_state->held += size;
    return true;
  }
  // Without its data in the files there is nothing valid to read.
  mfFile* f = (e->flags & TEXFLAG_INFILES) ? mfGetFile(file) : nullptr;
  if (!f || !size) return false;
  uint8_t* buf = static_cast<uint8_t*>(HeapAlloc(g3.texturepool, size));
  if (!buf) return false;
  const uint32_t at = e->dataoffset + LowerLevels(e, level);
  if (f->ReadAt(buf, size, static_cast<int32_t>(at), MF_SEEK_SET) != size) {
    debug_message("texture cache: level %d at %u could not be read", level, at);
    HeapFree(buf);
    return false;
  }
  e->levels[level] = buf;
  m_state->held += size;
  return true;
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
