#include "g3/teximport.h"

#include <atomic>
#include <cstring>

#include "foundation/crc32.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/tif_morvane.h"
#include "port/heap/pool.h"

namespace {

std::atomic<uint32_t> g_decodes{0};

bool ValidId(int32_t id) { return id >= 1 && id <= 649; }

int ClassSide(int c) {
  if (c < 0) c = 0;
  if (c > 4) c = 4;
  int w = static_cast<int>(g3.sizeclasses[c][0]);
  return w > 0 ? w : 256 >> c;
}

// Vertical and horizontal weight triples by phase (x 4096). The rows of
// phases 0, 4, 8 and 12 are the bell-shaped weights of three taps around the
// sample point; the phases between are interpolated, and phase 16 would be
// phase 0 moved on by one tap.
struct WeightTable {
  int32_t w[256][9];
  WeightTable() {
    static const int32_t key[5][3] = {
        {2028, 2028, 36}, {1132, 2803, 155}, {486, 3120, 486}, {155, 2803, 1132}, {36, 2028, 2028}};
    int32_t tri[16][3];
    for (int p = 0; p < 16; ++p) {
      int a = p / 4, f = p % 4;
      for (int k = 0; k < 3; ++k) tri[p][k] = (key[a][k] * (4 - f) + key[a + 1][k] * f + 2) / 4;
    }
    // Each entry is the product of its row and column triples; the middle
    // weight takes up the rounding so that every entry sums to 4092.
    for (int px = 0; px < 16; ++px)
      for (int py = 0; py < 16; ++py) {
        int32_t* e = w[16 * px + py];
        int32_t sum = 0;
        for (int k = 0; k < 9; ++k) {
          e[k] = (tri[py][k / 3] * tri[px][k % 3] + 2048) / 4096;
          sum += e[k];
        }
        e[4] += 4092 - sum;
      }
  }
};
const WeightTable& Weights() {
  static const WeightTable t;
  return t;
}

// Filters one plane into one plane.
void FilterPlane(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, bool centre) {
  const WeightTable& t = Weights();
  const int64_t sx = (static_cast<int64_t>(sw) << 16) / dw;
  const int64_t sy = (static_cast<int64_t>(sh) << 16) / dh;
  for (int j = 0; j < dh; ++j) {
    int64_t y = (centre ? sy / 2 : 0) + j * sy;
    int py = static_cast<int>((y >> 12) & 15);
    int y0 = y < 65536 ? 0 : static_cast<int>(y >> 16) - 1;
    int rows[3];
    for (int r = 0; r < 3; ++r) rows[r] = y0 + r < sh - 1 ? y0 + r : sh - 1;
    for (int i = 0; i < dw; ++i) {
      int64_t x = (centre ? sx / 2 : 0) + i * sx;
      int px = static_cast<int>((x >> 12) & 15);
      int x0 = x < 65536 ? 0 : static_cast<int>(x >> 16) - 1;
      int cols[3];
      for (int c = 0; c < 3; ++c) cols[c] = x0 + c < sw - 1 ? x0 + c : sw - 1;
      const int32_t* w = t.w[16 * px + py];
      int32_t sum = 0;
      for (int k = 0; k < 9; ++k)
        sum += w[k] * src[static_cast<size_t>(rows[k / 3]) * sw + cols[k % 3]];
      int v = sum >> 12;
      dst[static_cast<size_t>(j) * dw + i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

uint8_t* NewPlanes(int w, int h, int planes) {
  return static_cast<uint8_t*>(HeapAlloc(nullptr, static_cast<size_t>(w) * h * planes));
}

}  // namespace

uint32_t g3texdecodecount() { return g_decodes.load(); }

const int32_t* g3resampleweights(int px, int py) { return Weights().w[16 * (px & 15) + (py & 15)]; }

extern "C" {

void _g3resampleRGBA(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                     int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const size_t sp = static_cast<size_t>(sw) * sh, dp = static_cast<size_t>(dw) * dh;
  for (int p = 0; p < 4; ++p) FilterPlane(src + p * sp, sw, sh, dst + p * dp, dw, dh, true);
}

void _g3resampleRGB(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                    int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const size_t sp = static_cast<size_t>(sw) * sh, dp = static_cast<size_t>(dw) * dh;
  for (int p = 0; p < 3; ++p) FilterPlane(src + p * sp, sw, sh, dst + p * dp, dw, dh, true);
  std::memset(dst + 3 * dp, 0, dp);
}

void g3resamplealpha(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                     int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const size_t dp = static_cast<size_t>(dw) * dh;
  std::memset(dst, 255, 3 * dp);
  FilterPlane(src, sw, sh, dst + 3 * dp, dw, dh, false);
}

uint8_t g3buildtexturelevels(int32_t id, int32_t sizeclass, int32_t width, int32_t height,
                             int32_t depth, uint8_t* pixels, uint32_t* loadflags, double real) {
  if (!pixels || !loadflags || width <= 0 || height <= 0) return 0;
  if (*loadflags & G3TEX_ALPHAONLY) *loadflags &= ~G3TEX_LIT;
  const uint32_t flags = *loadflags;

  // The target: never enlarge by two or more in both directions.
  int cls;
  if (g3.palettebuilding) {
    cls = 2;
  } else {
    cls = sizeclass < 0 ? 0 : sizeclass > 4 ? 4 : sizeclass;
    while (cls < 4 && width * 2 <= ClassSide(cls) && height * 2 <= ClassSide(cls)) ++cls;
  }
  const int tw = g3.palettebuilding ? 64 : ClassSide(cls);
  const int th = g3.palettebuilding ? 64 : static_cast<int>(g3.sizeclasses[cls][1]) > 0
                                              ? static_cast<int>(g3.sizeclasses[cls][1])
                                              : 256 >> cls;

  uint8_t* work = pixels;
  if (width == tw && height == th) {
    const size_t plane = static_cast<size_t>(tw) * th;
    if (flags & G3TEX_ALPHAONLY) {
      work = NewPlanes(tw, th, 4);
      if (!work) return 0;
      std::memset(work, 255, 3 * plane);
      std::memcpy(work + 3 * plane, pixels, plane);
    } else if (flags & G3TEX_COPY) {
      work = NewPlanes(tw, th, 4);
      if (!work) return 0;
      std::memcpy(work, pixels, 3 * plane);
      if (flags & G3TEX_ALPHA)
        std::memcpy(work + 3 * plane, pixels + 3 * plane, plane);
      else
        std::memset(work + 3 * plane, 255, plane);
    }
  } else {
    uint32_t local = flags;
    int cw = width, ch = height;
    while (cw != tw || ch != th) {
      int nw = tw * 2 < cw ? cw / 2 : tw;
      int nh = th * 2 < ch ? ch / 2 : th;
      uint8_t* next = NewPlanes(nw, nh, 4);
      if (!next) {
        if (work != pixels) HeapFree(work);
        return 0;
      }
      if (local & G3TEX_ALPHA) {
        _g3resampleRGBA(work, cw, ch, next, nw, nh);
      } else if (local & G3TEX_ALPHAONLY) {
        g3resamplealpha(work, cw, ch, next, nw, nh);
        local = (local & ~G3TEX_ALPHAONLY) | G3TEX_ALPHA;
      } else {
        _g3resampleRGB(work, cw, ch, next, nw, nh);
      }
      if (work != pixels) HeapFree(work);
      work = next;
      cw = nw;
      ch = nh;
    }
  }

  g3flushbatch();

  uint8_t ok = 0;
  if (!g3.palettebuilding) {
    if (g3.texcache) g3.texcache->ReleaseTextureID(id);
    G3Device* dev = g3.context ? g3.context->device : nullptr;
    if (dev && dev->createtexture && id >= 0 && id < G3_TEXTURE_SLOTS) {
      TexCacheEntry* rec = dev->createtexture(dev->user, cls, tw, th, depth, work, flags, real * real);
      if (rec) rec->device = dev;
      g3.textures[id] = rec;
      ok = rec != nullptr;
    }
  } else if (depth == 8) {
    g3clutaddpixels(work, tw, th, flags);
    ok = 1;
  }
  if (work != pixels) HeapFree(work);
  return ok;
}

}  // extern "C"

namespace {

// Decodes an open TIFF into planes and builds the texture; closes the TIFF.
// what names the source in the log lines.
uint8_t LoadOpenTiff(TIFF* tif, const char* what, int32_t id, int32_t sizeclass,
                     uint32_t loadflags, double real) {
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // Sizes are checked before anything is allocated: w x h x 4 must not wrap.
  if (w == 0 || h == 0 || w > G3TEX_MAX_SIDE || h > G3TEX_MAX_SIDE) {
    debug_message("g3loadtiff: image size %u x %u refused: sides of 1 to %u pixels are read\n", w,
                  h, unsigned(G3TEX_MAX_SIDE));
    TIFFClose(tif);
    return 0;
  }
  const size_t n = static_cast<size_t>(w) * h;
  uint32_t* raster = static_cast<uint32_t*>(HeapAlloc(nullptr, n * 4));
  // Stop at the first error: a file cut short is refused rather than
  // taken with part of its picture missing.
  if (!raster || !TIFFReadRGBAImage(tif, w, h, raster, 1)) {
    if (raster)
      debug_message("g3loadtiff: %s: the %u x %u picture could not be read whole (cut short or "
                    "damaged)\n",
                    what, w, h);
    HeapFree(raster);
    TIFFClose(tif);
    return 0;
  }
  uint8_t* planes = NewPlanes(static_cast<int>(w), static_cast<int>(h), 4);
  if (!planes) {
    HeapFree(raster);
    TIFFClose(tif);
    return 0;
  }
  bool coloured = false, translucent = false;
  for (size_t i = 0; i < n; ++i) {
    uint32_t p = raster[i];
    uint8_t r = static_cast<uint8_t>(p), g = static_cast<uint8_t>(p >> 8),
            b = static_cast<uint8_t>(p >> 16), a = static_cast<uint8_t>(p >> 24);
    planes[i] = r;
    planes[n + i] = g;
    planes[2 * n + i] = b;
    planes[3 * n + i] = a;
    coloured |= r != 255 || g != 255 || b != 255;
    translucent |= a < 255;
  }
  HeapFree(raster);
  ++g_decodes;
  uint8_t* pass = planes;
  int32_t cls = sizeclass;
  if (!coloured && translucent) {
    loadflags = (loadflags & ~(G3TEX_LIT | G3TEX_COPY | G3TEX_ALPHA)) | G3TEX_ALPHAONLY;
    cls = 2;
    pass = planes + 3 * n;
  }
  uint8_t ok = g3buildtexturelevels(id, cls, static_cast<int32_t>(w), static_cast<int32_t>(h), 8,
                                    pass, &loadflags, real);
  HeapFree(planes);
  TIFFClose(tif);
  return ok;
}

// Decodes an SGI image held whole in memory and builds the texture.
uint8_t LoadSgiBytes(const uint8_t* bytes, size_t length, int32_t id, int32_t sizeclass,
                     uint32_t loadflags, double real) {
  constexpr size_t kHead = 512;
  if (!bytes || length < kHead) return 0;
  auto be16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] << 8 | bytes[at + 1]); };
  const uint32_t storage = be16(2), w = be16(6), h = be16(8), channels = be16(10);
  if (storage != 1 || w < 16 || w > 256 || h < 16) return 0;
  // One channel defines nothing: no texture, so the definition fails.
  if (channels == 1) return 0;
  if (channels == 0) return 0;
  const size_t plane = static_cast<size_t>(w) * h;
  // Planes the build reads, and how many of them the file must hold: an
  // image without an alpha plane gets an opaque one when alpha is asked for.
  const uint32_t planesUsed = channels == 2 ? 2 : (loadflags & G3TEX_ALPHA) ? 4 : 3;
  const uint32_t inFile = channels < planesUsed ? channels : planesUsed;
  const size_t body = length - kHead;
  if (body < inFile * plane) {
    debug_message("g3loadsgi: %u x %u x %u needs %zu bytes of planes, the file has %zu", w, h,
                  channels, inFile * plane, body);
    return 0;
  }
  uint8_t* planes = NewPlanes(static_cast<int>(w), static_cast<int>(h), static_cast<int>(planesUsed));
  if (!planes) return 0;
  std::memcpy(planes, bytes + kHead, inFile * plane);
  if (inFile < planesUsed) std::memset(planes + inFile * plane, 255, (planesUsed - inFile) * plane);
  ++g_decodes;
  uint8_t* pass = planes;
  if (channels == 2) {
    loadflags = (loadflags & ~(G3TEX_LIT | G3TEX_COPY | G3TEX_ALPHA)) | G3TEX_ALPHAONLY;
    pass = planes + plane;
  }
  uint8_t ok = g3buildtexturelevels(id, sizeclass, static_cast<int32_t>(w),
                                    static_cast<int32_t>(h), 8, pass, &loadflags, real);
  HeapFree(planes);
  return ok;
}

bool LooksLikeTiff(const uint8_t* bytes, size_t length) {
  return length >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
}

}  // namespace

extern "C" {

uint8_t g3loadtiff(int32_t id, int32_t sizeclass, mfHandle file, uint32_t loadflags, double real) {
  if (!ValidId(id)) {
    mfClose(file);
    return 0;
  }
  mfSeek(file, 0, MF_SEEK_SET);
  TIFF* tif = KorvelTIFFFdOpen(file, "TIFFOpen", "r");
  if (!tif) {
    mfClose(file);
    return 0;
  }
  return LoadOpenTiff(tif, "the TIFF file", id, sizeclass, loadflags, real);
}

uint8_t g3loadsgi(int32_t id, int32_t sizeclass, mfHandle file, uint32_t loadflags, double real) {
  if (!ValidId(id)) return 0;
  mfSeek(file, 0, MF_SEEK_SET);
  const uint32_t length = mfGetLength(file);
  // The most the header can describe: four planes of 256 x 65535 after it.
  constexpr uint32_t kHead = 512, kMaxRead = kHead + 4u * 256u * 65535u;
  if (length < kHead) return 0;
  const uint32_t want = length < kMaxRead ? length : kMaxRead;
  uint8_t* bytes = static_cast<uint8_t*>(HeapAlloc(nullptr, want));
  if (!bytes) return 0;
  const uint32_t got = mfRead(file, bytes, want);
  uint8_t ok = got >= kHead ? LoadSgiBytes(bytes, got, id, sizeclass, loadflags, real) : 0;
  HeapFree(bytes);
  return ok;
}

uint8_t g3loadimagebytes(int32_t id, int32_t sizeclass, const char* name, const uint8_t* bytes,
                         uint32_t length, uint32_t loadflags, double real) {
  if (!ValidId(id) || !bytes || length == 0) return 0;
  const char* what = name ? name : "the bytes in memory";
  if (LooksLikeTiff(bytes, length)) {
    TIFF* tif = KorvelTIFFMemOpen(bytes, length, what);
    if (!tif) {
      debug_message("g3loadimagebytes: %s: %u bytes begin a TIFF but its header cannot be read "
                    "(cut short or damaged)\n",
                    what, length);
      return 0;
    }
    return LoadOpenTiff(tif, what, id, sizeclass, loadflags, real);
  }
  const uint8_t ok = LoadSgiBytes(bytes, length, id, sizeclass, loadflags, real);
  if (!ok) debug_message("g3loadimagebytes: %s: %u bytes are no TIFF or SGI image that can be read\n",
                         what, length);
  return ok;
}

uint32_t g3computetexkey(int32_t sizeclass, const char* name, uint32_t loadflags, double real) {
  if (!name) return 0;
  const uint32_t len = static_cast<uint32_t>(std::strlen(name));
  uint8_t f[4] = {static_cast<uint8_t>(loadflags), static_cast<uint8_t>(loadflags >> 8),
                  static_cast<uint8_t>(loadflags >> 16), static_cast<uint8_t>(loadflags >> 24)};
  if (loadflags & G3TEX_NAMEONLY) return crc32(crc32(0, name, len), f, 4);
  uint32_t check = 0;
  if (!TexCache::SourceCheck(name, &check)) return 0;
  uint32_t crc = crc32(check, name, len);
  uint8_t block[16];
  uint64_t bits;
  std::memcpy(&bits, &real, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    block[i] = f[i];
    block[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(sizeclass) >> (8 * i));
  }
  for (int i = 0; i < 8; ++i) block[8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  crc = crc32(crc, block, sizeof block);
  if (g3.clutkey) {
    uint32_t k = static_cast<uint32_t>(g3.clutkey);
    uint8_t kb[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                     static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
    crc = crc32(crc, kb, 4);
  }
  return crc;
}

uint8_t g3texdef(int32_t id, int32_t sizeclass, const char* name, uint32_t loadflags,
                 double real) {
  if (g3.palettebuilding) {
    // The palette build records the definition or feeds its histogram.
    return g3clutdefine(id, sizeclass, name, loadflags, real);
  }
  return g3.texcache ? g3.texcache->LoadTextureByID(id, sizeclass, name, loadflags, real) : 0;
}

uint8_t g3texdefbytes(int32_t id, int32_t sizeclass, const char* name, const uint8_t* bytes,
                      uint32_t length, uint32_t check, uint32_t loadflags, double real) {
  if (g3.palettebuilding) return g3clutdefine(id, sizeclass, name, loadflags, real);
  return g3.texcache ? g3.texcache->LoadTextureFromBytes(id, sizeclass, name, bytes, length, check,
                                                         loadflags, real)
                     : 0;
}

void g3texfree(int32_t id) {
  g3flushbatch();
  if (g3.texcache) g3.texcache->ReleaseTextureID(id);
}

}  // extern "C"
