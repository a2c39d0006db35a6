// The texture cache's files: the directory and data file formats, reading
// the directory back, and writing a texture's levels and its entry.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "g3/texcache_internal.h"
#include "port/heap/pool.h"

using namespace g3texcache;

namespace g3texcache {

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

void FreeParsed(std::vector<Parsed>& v) {
  for (Parsed& p : v)
    for (uint8_t* k : p.kept) HeapFree(k);
  v.clear();
}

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

}  // namespace g3texcache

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

