#include "g3/tif_morvane.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/filemgr.h"

namespace {

// Largest TIFF file read into memory.
constexpr uint32_t kMaxFile = 256u * 1024u * 1024u;

// What libtiff's procedures work on: the handle and, for reading, the file's
// bytes.
struct Client {
  mfHandle handle = 0;
  bool memory = false;
  // The bytes are the caller's (KorvelTIFFMemOpen): not freed here.
  bool borrowed = false;
  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  Client* c = static_cast<Client*>(h);
  if (size <= 0) return 0;
  if (!c->memory) return static_cast<tmsize_t>(mfRead(c->handle, buf, static_cast<uint32_t>(size)));
  uint64_t left = c->pos < c->size ? c->size - c->pos : 0;
  uint64_t n = static_cast<uint64_t>(size) < left ? static_cast<uint64_t>(size) : left;
  if (n) std::memcpy(buf, c->data + c->pos, n);
  c->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  Client* c = static_cast<Client*>(h);
  if (c->memory || size <= 0) return 0;
  return static_cast<tmsize_t>(mfWrite(c->handle, buf, static_cast<uint32_t>(size)));
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  Client* c = static_cast<Client*>(h);
  if (c->memory) {
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(c->pos)
                   : whence == SEEK_END ? static_cast<int64_t>(c->size)
                                        : 0;
    int64_t p = base + static_cast<int64_t>(off);
    if (p < 0) return static_cast<toff_t>(-1);
    c->pos = static_cast<uint64_t>(p);
    return c->pos;
  }
  uint32_t origin = whence == SEEK_CUR ? MF_SEEK_CUR : whence == SEEK_END ? MF_SEEK_END : MF_SEEK_SET;
  return mfSeek(c->handle, static_cast<int32_t>(off), origin);
}

int CloseProc(thandle_t h) {
  Client* c = static_cast<Client*>(h);
  if (c->handle) mfClose(c->handle);
  if (!c->borrowed) std::free(c->data);
  delete c;
  return 0;
}

toff_t SizeProc(thandle_t h) {
  Client* c = static_cast<Client*>(h);
  return c->memory ? c->size : mfGetLength(c->handle);
}

int MapProc(thandle_t h, void** base, toff_t* size) {
  Client* c = static_cast<Client*>(h);
  if (!c->memory || !c->data) return 0;
  *base = c->data;
  *size = c->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

void Quiet() {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

// libtiff's mode letters: r, w, a, optionally followed by '+'.
bool ParseMode(const char* mode, uint32_t* mf) {
  if (!mode) return false;
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': *mf = plus ? MF_READ | MF_UPDATE : MF_READ; return true;
    case 'w': *mf = MF_CREATE; return true;
    case 'a': *mf = MF_READ | MF_UPDATE; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

TIFF* KorvelTIFFFdOpen(mfHandle handle, const char* name, const char* mode) {
  Quiet();
  if (!handle || !mode) return nullptr;
  Client* c = new (std::nothrow) Client;
  if (!c) return nullptr;
  c->handle = handle;
  if (mode[0] == 'r' && !std::strchr(mode, '+')) {
    // Read the whole file from its start into memory.
    uint32_t len = mfGetLength(handle);
    if (len == 0 || len > kMaxFile) {
      delete c;
      return nullptr;
    }
    c->data = static_cast<uint8_t*>(std::malloc(len));
    if (!c->data) {
      delete c;
      return nullptr;
    }
    mfSeek(handle, 0, MF_SEEK_SET);
    if (mfRead(handle, c->data, len) != len) {
      std::free(c->data);
      delete c;
      return nullptr;
    }
    c->memory = true;
    c->size = len;
  }
  TIFF* tif = TIFFClientOpen(name ? name : "TIFFOpen", mode, c, ReadProc, WriteProc, SeekProc,
                             CloseProc, SizeProc, MapProc, UnmapProc);
  if (!tif) {
    // libtiff does not call the close procedure when the open fails; the
    // handle stays the caller's.
    std::free(c->data);
    delete c;
    return nullptr;
  }
  TIFFSetFileno(tif, static_cast<int>(handle));
  return tif;
}

TIFF* KorvelTIFFMemOpen(const void* data, uint64_t size, const char* name) {
  Quiet();
  if (!data || size == 0 || size > kMaxFile) return nullptr;
  Client* c = new (std::nothrow) Client;
  if (!c) return nullptr;
  c->memory = true;
  c->borrowed = true;
  c->data = static_cast<uint8_t*>(const_cast<void*>(data));
  c->size = size;
  TIFF* tif = TIFFClientOpen(name ? name : "TIFFMemOpen", "r", c, ReadProc, WriteProc, SeekProc,
                             CloseProc, SizeProc, MapProc, UnmapProc);
  if (!tif) delete c;
  return tif;
}

TIFF* KorvelTIFFOpen(const char* name, const char* mode) {
  Quiet();
  uint32_t mf = 0;
  if (!name || !ParseMode(mode, &mf)) return nullptr;
  mfHandle h = mfOpenFile(name, mf);
  if (!h) return nullptr;
  TIFF* tif = KorvelTIFFFdOpen(h, "TIFFOpen", mode);
  if (!tif) mfClose(h);
  return tif;
}

}  // extern "C"
