// Textures, 2-D items, screenshots and the loading image of the OpenGL renderer.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "g3/g3.h"
#include "g3/g3_texture.h"
#include "g3/teximport.h"
#include "g3/tif_morvane.h"
#include "platform/dib.h"
#include "platform/loadpicture.h"
#include "plugins/opengl/glrender.h"
#include "plugins/opengl/glscreen.h"
#include "port/heap/pool.h"

using plenmor::Packing;

namespace {

// Bytes of the entry's head that CreateTexture fills in and LoadTextureLevel reads back. Keeping
// the packing with the entry means an upload describes the texels as they were built, whatever
// GetPacking returns by then.
constexpr int kHeadClamp = 16;
constexpr int kHeadPacking = 17;
// A level's buffer starts with four bytes for its OpenGL texture name and four for the offset of
// the texels, which is this value. An RGB level 0 in byte packing therefore takes 8 + 65536 * 3 =
// 196616 bytes.
constexpr size_t kLevelHeader = 8;
constexpr uint32_t kLevelTexels[5] = {65536, 16384, 4096, 1024, 256};

// Intensity-alpha is tested first because it is stored as two bytes under any packing.
// CreateTexture sizes its buffers with this and LoadTextureLevel checks them with it, so both must
// pass the same three values.
int BytesPerTexel(Packing p, bool alpha, bool intensityAlpha) {
  if (p != Packing::kBytes || intensityAlpha) return 2;
  return alpha ? 4 : 3;
}

// The plug-in's own holders of the loading-screen keys.
CSmStrID s_loadScreen640("strLoadScreen640");
CSmStrID s_loadScreen800("strLoadScreen800");
CSmStrID s_loadScreen1024("strLoadScreen1024");
CSmStrID s_loadScreen512("strLoadScreen512");

// Hands out a reference because SaveNumbered is given the address of the counter; the number lasts
// for the life of the process and starts at 1.
int32_t& CaptureCounter() {
  static int32_t counter = 1;
  return counter;
}

}  // namespace

// Zero means that the level is absent or not uploaded, which works because glGenTextures does not
// hand out the name 0.
uint32_t COpenGLRender::LevelName(const TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return 0;
  uint32_t name;
  std::memcpy(&name, t->levels[level], sizeof name);
  return name;
}

// Builds the texel buffers in main memory only; no OpenGL call is made until LoadTextureLevel. The
// pixels come as separate planes, R then G then B and, for the alpha kinds, A, each width * height
// bytes. They are read and never freed here.
TexCacheEntry* COpenGLRender::CreateTexture(int start, int width, int height, int,
                                            unsigned char* pixels, int flags, double param) {
  if (start < 0 || start > 4 || !pixels || width <= 0 || height <= 0) {
    debug_message("COpenGLRender::CreateTexture: refused a %dx%d image at level %d", width, height,
                  start);
    return nullptr;
  }
  auto* t = static_cast<TexCacheEntry*>(HeapCalloc(nullptr, 1, sizeof(TexCacheEntry)));
  if (!t) return nullptr;
  const uint32_t f = static_cast<uint32_t>(flags);
  const bool alpha = f & 0x40, ia = f & 0x80;
  t->head[TEXHEAD_TOPCLASS] = uint8_t(start);
  t->head[TEXHEAD_FOG] = f & 0x1 ? 1 : 0;
  t->head[TEXHEAD_LIT] = f & 0x2 ? 1 : 0;
  t->head[TEXHEAD_ALPHA] = alpha ? 1 : 0;
  t->head[TEXHEAD_ALPHAONLY] = ia ? 1 : 0;
  t->head[TEXHEAD_BILINEAR] = f & 0x200 ? 1 : 0;
  t->head[kHeadClamp] = f & 0x400 ? 1 : 0;
  // When both bits are given 0x20000 wins. A mode other than 0 makes the loop below build all
  // levels from start to 4, and mode 1 also stores param as the measure.
  const uint8_t mode = (f & 0x20000) ? 1 : ((f & 0x10000) ? 2 : 0);
  t->head[TEXHEAD_LODMODE] = mode;
  if (mode == 1) TexSetMeasure(t, float(param));
  const Packing packing = GetPacking();
  t->head[kHeadPacking] = uint8_t(packing);
  const int bpt = BytesPerTexel(packing, alpha, ia);

  const unsigned char* src = pixels;
  unsigned char* owned = nullptr;
  int sw = width, sh = height;
  for (int L = start; L <= 4; ++L) {
    // Bits 19 to 23 ask for levels 0 to 4 one by one: level 2 is 0x80000 << 2 = 0x200000. Without
    // a mode, just the start level and the levels asked for this way are built.
    const bool forced = f & (0x80000u << L);
    if (forced) t->flags = uint16_t(t->flags | (TEXFLAG_KEPT0 << L));
    if (!(L == start || mode != 0 || forced)) continue;
    int w, h;
    g3gettexsize(L, &w, &h);
    // A lower level is reduced from the last one built, not from the caller's image. The old
    // working copy may be freed only after the resampling, since src still points into it; the
    // caller's pixels are never in owned.
    if (L != start) {
      auto* next = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
      if (!next) break;
      if (alpha || ia)
        _g3resampleRGBA(src, sw, sh, next, w, h);
      else
        _g3resampleRGB(src, sw, sh, next, w, h);
      std::free(owned);
      owned = next;
      src = next;
      sw = w;
      sh = h;
    } else if (sw != w || sh != h) {
      // The library hands the start level already at its size class.
      w = sw;
      h = sh;
    }
    // From here w and h equal the size of the image in src, so n is also the distance from one
    // colour plane to the next.
    const size_t n = size_t(w) * h;
    const size_t size = kLevelHeader + n * bpt;
    auto* buf = static_cast<uint8_t*>(HeapCalloc(nullptr, 1, size));
    if (!buf) break;
    t->levels[L] = buf;
    t->sizes[L] = uint32_t(size);
    const uint32_t offset = kLevelHeader;
    std::memcpy(buf + 4, &offset, 4);
    uint8_t* out = buf + kLevelHeader;
    const uint8_t *R = src, *G = src + n, *B = src + 2 * n, *A = src + 3 * n;
    // The red plane serves as the intensity, and green and blue are dropped.
    if (ia) {
      for (size_t i = 0; i < n; ++i) {
        out[2 * i] = R[i];
        out[2 * i + 1] = A[i];
      }
    } else if (alpha) {
      // Both 16-bit packings store alpha textures as 4-4-4-4; the choice between 565 and 5551
      // matters only to textures without alpha.
      if (packing != Packing::kBytes) {
        for (size_t i = 0; i < n; ++i) {
          const uint16_t p = plenmor::Pack4444(R[i], G[i], B[i], A[i]);
          std::memcpy(out + 2 * i, &p, 2);
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          out[4 * i] = R[i];
          out[4 * i + 1] = G[i];
          out[4 * i + 2] = B[i];
          out[4 * i + 3] = A[i];
        }
      }
    } else if (packing == Packing::k565) {
      plenmor::DitherToRGB565(reinterpret_cast<uint16_t*>(out), w, h, src);
    } else if (packing == Packing::k5551) {
      plenmor::DitherToRGBA5551(reinterpret_cast<uint16_t*>(out), w, h, src);
    } else {
      for (size_t i = 0; i < n; ++i) {
        out[3 * i] = R[i];
        out[3 * i + 1] = G[i];
        out[3 * i + 2] = B[i];
      }
    }
  }
  std::free(owned);
  return t;
}

// Uploads one level as a texture object of its own, at OpenGL's mipmap level 0, and writes its
// name into the buffer's header. A current context is needed. False means that the level has no
// name to bind, except when the size check refuses it, which leaves the header untouched.
bool COpenGLRender::LoadTextureLevel(TexCacheEntry* t, int level) {
  if (!t || level < 0 || level > 4 || !t->levels[level]) return false;
  uint8_t* buf = t->levels[level];
  const Packing packing = Packing(t->head[kHeadPacking]);
  const bool alpha = t->head[TEXHEAD_ALPHA], ia = t->head[TEXHEAD_ALPHAONLY];
  const int bpt = BytesPerTexel(packing, alpha, ia);
  int w, h;
  g3gettexsize(level, &w, &h);
  // glTexImage2D reads w * h texels without knowing where the buffer ends, so a short buffer has
  // to be refused before it.
  if (t->sizes[level] < kLevelHeader + size_t(w) * h * bpt) {
    debug_message("COpenGLRender::LoadTextureLevel: level %d holds %u bytes, too few for %dx%d",
                  level, t->sizes[level], w, h);
    return false;
  }
  glEnable(GL_TEXTURE_2D);
  // Rows are stored without padding, and OpenGL's default alignment of 4 would skip bytes after a
  // row whose length is not a multiple of 4. The row length is reset so that a value set for
  // another image cannot apply.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLint internal;
  GLenum format, type;
  if (ia) {
    internal = 2, format = GL_LUMINANCE_ALPHA, type = GL_UNSIGNED_BYTE;
  } else if (alpha) {
    if (packing != Packing::kBytes)
      internal = GL_RGBA, format = GL_RGBA, type = GL_UNSIGNED_SHORT_4_4_4_4;
    else
      internal = 4, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
  } else if (packing == Packing::k565) {
    internal = GL_RGB, format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
  } else if (packing == Packing::k5551) {
    internal = GL_RGBA, format = GL_RGBA, type = GL_UNSIGNED_SHORT_5_5_5_1;
  } else {
    internal = 3, format = GL_RGB, type = GL_UNSIGNED_BYTE;
  }
  const uint32_t offset = kLevelHeader;
  std::memcpy(buf + 4, &offset, 4);
  // A level uploaded again gives its old name back first.
  GLuint name = LevelName(t, level);
  if (name) m_pfnDeleteTextures(1, &name);
  name = 0;
  // Empties the error flags first, so that an error left by earlier drawing is not taken for a
  // failure of this upload.
  while (glGetError() != GL_NO_ERROR) {
  }
  m_pfnGenTextures(1, &name);
  std::memcpy(buf, &name, 4);
  m_pfnBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, buf + kLevelHeader);
  const GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    debug_message("COpenGLRender::LoadTextureLevel: OpenGL error %d uploading level %d", int(err),
                  level);
    m_pfnDeleteTextures(1, &name);
    // With the name cleared LevelName reports the level as not uploaded, so the deleted name is
    // not bound or deleted again.
    std::memset(buf, 0, 4);
    return false;
  }
  // Wrapping and filters belong to the texture object bound above, so they must be set after the
  // bind.
  const GLint wrap = t->head[kHeadClamp] ? GL_CLAMP : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                  t->head[TEXHEAD_BILINEAR] ? GL_LINEAR : GL_NEAREST);
  // The object has a single image, and OpenGL's default minifying filter expects mipmaps; without
  // this line the texture would be incomplete and would not be applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  m_levelsResident[level] += 1;
  // Counts texels by the level's full square, without the header: an RGB level 1 in byte packing
  // adds 3 * 16384 = 49152.
  m_bytesResident += uint32_t(bpt) * kLevelTexels[level];
  return true;
}

// Gives back the OpenGL name but keeps the texel buffer, so LoadTextureLevel can upload the level
// again. A level without a name is left alone.
void COpenGLRender::FreeTextureLevel(TexCacheEntry* t, int level) {
  GLuint name = LevelName(t, level);
  if (!name) return;
  m_pfnDeleteTextures(1, &name);
  std::memset(t->levels[level], 0, 4);
}

// The kind decides which structure the item is read as, so the two must agree. Unknown kinds are
// skipped.
void COpenGLRender::DrawItem2D(const G3Item2D* it) {
  switch (it->kind) {
    case 0x4000: {
      const auto* c = reinterpret_cast<const G3Item2DColor*>(it);
      // A colour item draws nothing; it stays in force for the lines, rectangles and sprites that
      // follow, until the next colour item.
      m_colour2D[0] = c->red;
      m_colour2D[1] = c->green;
      m_colour2D[2] = c->blue;
      m_colour2D[3] = c->intensity;
      break;
    }
    case 0x4002: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(it);
      // The stored intensity runs against OpenGL's alpha: 0 gives 255, opaque, and 255 gives 0.
      glColor4ub(m_colour2D[0], m_colour2D[1], m_colour2D[2], uint8_t(255 - m_colour2D[3]));
      glBegin(GL_LINES);
      glVertex4f(s->x0, s->y0, s->z0, s->w0);
      glVertex4f(s->x1, s->y1, s->z1, s->w1);
      glEnd();
      break;
    }
    case 0x4003: {
      const auto* s = reinterpret_cast<const G3Item2DSegment*>(it);
      glColor4ub(m_colour2D[0], m_colour2D[1], m_colour2D[2], uint8_t(255 - m_colour2D[3]));
      glRectf(s->x0, s->y0, s->x1, s->y1);
      break;
    }
    case 0x4004: {
      const auto* s = reinterpret_cast<const G3Item2DSprite*>(it);
      if (!s->bits || s->width <= 0 || s->height <= 0 || s->pitch <= 0) break;
      // The colour must come before glRasterPos4f, because glBitmap draws in the colour that was
      // current when the raster position was set.
      glColor4ub(m_colour2D[0], m_colour2D[1], m_colour2D[2], uint8_t(255 - m_colour2D[3]));
      glRasterPos4f(s->x, s->y, s->z, s->w);
      // The pitch is in bytes, while OpenGL counts the row length of a bitmap in pixels, one bit
      // each: a pitch of 4 is 32. It goes back to 0 afterwards so that later uploads are not
      // skewed.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, s->pitch * 8);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glBitmap(s->width, s->height, float(s->hotx), float(s->hoty), 0, 0, s->bits);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      break;
    }
    default:
      break;
  }
}

int32_t COpenGLRender::GetCaptureCounter() const { return CaptureCounter(); }

unsigned char COpenGLRender::CaptureScreen() {
  const int W = m_resolution.width, H = m_resolution.height;
  if (W <= 0 || H <= 0) return 0;
  // Rows of a DIB are padded to four bytes: a width of 641 needs 1282 bytes and gets 1284.
  const size_t row = (size_t(2) * W + 3) & ~size_t(3);
  BITMAPINFO* info = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFO)));
  auto* pixels = static_cast<unsigned char*>(std::calloc(row, size_t(H)));
  auto* rgb = static_cast<unsigned char*>(std::malloc(size_t(W) * H * 3));
  unsigned char ok = 0;
  if (info && pixels && rgb) {
    BITMAPINFOHEADER& bh = info->bmiHeader;
    bh.biSize = 40;
    bh.biWidth = W;
    // A positive height means that the bottom row comes first, which is also the order OpenGL
    // reads in, so the rows are copied without flipping.
    bh.biHeight = H;
    bh.biPlanes = 1;
    bh.biBitCount = 16;
    bh.biCompression = 3;
    // A 16-bit DIB without masks is taken as 5-5-5; these declare the 5-6-5 layout of the pixels.
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info->bmiColors, masks, sizeof masks);
    // The front buffer is the window's picture; without a window it is
    // read from OpenGL.
    if (!OpenGLScreen() || !OpenGLScreen()->ReadFront(W, H, rgb)) {
      glReadBuffer(GL_FRONT);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned char* p = rgb + (size_t(y) * W + x) * 3;
        const uint16_t v = plenmor::Pack565(p[0], p[1], p[2]);
        std::memcpy(pixels + y * row + 2 * size_t(x), &v, 2);
      }
    ok = 1;
    CDIB dib;
    if (dib.Create(info, pixels)) {
      // The next free number of the read-write root, where the file is
      // written; a name in use is skipped, never replaced.
      dib.SaveNumbered(m_capturePrefix.c_str(), &CaptureCounter(), "COpenGLRender::CaptureScreen");
    } else {
      debug_message("COpenGLRender::CaptureScreen: no bitmap for the frame");
    }
  }
  std::free(rgb);
  std::free(pixels);
  std::free(info);
  return ok;
}

void COpenGLRender::ShowLoadingImage() {
  ClearLoadingImage();
  const int32_t W = m_resolution.width, H = m_resolution.height;
  CSmStrID* key;
  int dw, dh;
  // Widths of 1024 and more share one key and an 800 x 600 area, and a width not listed falls back
  // to 512 x 384.
  switch (W) {
    case 640: key = &s_loadScreen640; dw = 640; dh = 480; break;
    case 800: key = &s_loadScreen800; dw = 800; dh = 600; break;
    case 1024:
    case 1280:
    case 1600: key = &s_loadScreen1024; dw = 800; dh = 600; break;
    default: key = &s_loadScreen512; dw = 512; dh = 384; break;
  }
  uint32_t w, h;
  uint32_t* raster = ReadLoadingPicture(key, dw, dh, &w, &h);
  if (!raster) return;
  const size_t n = size_t(w) * h;
  auto* image = static_cast<uint8_t*>(std::malloc(n * 4));
  if (image)
    for (size_t i = 0; i < n; ++i) {
      image[4 * i] = uint8_t(TIFFGetR(raster[i]));
      image[4 * i + 1] = uint8_t(TIFFGetG(raster[i]));
      image[4 * i + 2] = uint8_t(TIFFGetB(raster[i]));
      image[4 * i + 3] = 255;
    }
  std::free(raster);
  if (!image) return;
  // The member keeps the buffer after the return, so it is not freed here.
  m_loadingImage[0] = image;
  // Centred with signed arithmetic; a window smaller than the display size
  // shows the middle of the picture, clipped to the window.
  int x = (W - dw) / 2, y = (H - dh) / 2;
  int skipX = 0, skipY = 0, showW = dw, showH = dh;
  if (x < 0) skipX = -x, showW = W, x = 0;
  if (y < 0) skipY = -y, showH = H, y = 0;
  // When the picture is larger than its display area, the surplus is split evenly between both
  // sides.
  skipX += int(w - dw) / 2;
  skipY += int(h - dh) / 2;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glRasterPos2d(x, y);
  // The rows in memory are w pixels long even when fewer are shown, so OpenGL must step by the
  // full width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, int(w));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDrawPixels(showW, showH, GL_RGBA, GL_UNSIGNED_BYTE,
               image + (size_t(skipY) * w + size_t(skipX)) * 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glEnable(GL_DEPTH_TEST);
  ShowFrame();
}
