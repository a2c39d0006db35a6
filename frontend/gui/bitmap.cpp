#include "frontend/gui/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "frontend/gui/enginestream.h"

int32_t CGUIBitmap::s_live = 0;
uint32_t CGUIBitmap::s_serial = 0;

CGUIBitmap::CGUIBitmap(FXApp* app, FXColor* pixels, FXuint options, FXint w, FXint h)
    : FXPNGIcon(app, nullptr, 0, options, w, h) {
  if (pixels != nullptr) setData(pixels, options, w, h);
}

CGUIBitmap::~CGUIBitmap() {
  if (counted) --s_live;
  ReleaseAsset();
}

void CGUIBitmap::Count() {
  serial = ++s_serial;
  counted = true;
  ++s_live;
}

// Drops the share of the master; the last user deletes it.
void CGUIBitmap::ReleaseAsset() {
  if (asset == nullptr) return;
  auto* master = static_cast<CGUIBitmap*>(asset->object);
  if (DoneWithAsset(&asset) == 0) delete master;
  asset = nullptr;
}

CGUIBitmap* CGUIBitmap::Load(const char* path, FXuint flags) {
  if (path == nullptr || *path == '\0') return nullptr;
  AssetRecord* record = nullptr;
  if (GetAssetPtr(path, &record)) return FromAsset(record);
  FXApp* app = FXApp::instance();
  if (app == nullptr) return nullptr;
  CEngineFileStream stream;
  if (!stream.Open(path, MF_READ)) return nullptr;
  FXuint options = IMAGE_KEEP | IMAGE_OWNED;
  if (flags & kAlphaGuess) options |= IMAGE_ALPHAGUESS;
  auto* master = new CGUIBitmap(app, nullptr, options, 1, 1);
  master->loadFlags = flags;
  const bool decoded = master->loadPixels(stream) && master->getData() != nullptr && master->getWidth() > 0 &&
                       master->getHeight() > 0;
  stream.Close();
  if (!decoded) {
    debug_message("CGUIBitmap::Load(): %s is not a readable PNG image", path);
    delete master;
    return nullptr;
  }
  master->create();
  master->Count();
  InsertAssetPtr(path, master);
  if (!GetAssetPtr(path, &record)) {
    delete master;
    return nullptr;
  }
  return FromAsset(record);
}

CGUIBitmap* CGUIBitmap::FromAsset(AssetRecord* record) {
  if (record == nullptr || record->object == nullptr) return nullptr;
  auto* master = static_cast<CGUIBitmap*>(record->object);
  auto* image = new CGUIBitmap(master->getApp(), nullptr, IMAGE_KEEP, master->getWidth(), master->getHeight());
  image->create();
  image->setData(master->getData(), IMAGE_KEEP, master->getWidth(), master->getHeight());
  image->render();
  image->asset = record;
  image->Count();
  return image;
}

CGUIBitmap* CGUIBitmap::CreateBlank(FXint w, FXint h) {
  FXApp* app = FXApp::instance();
  if (app == nullptr || w <= 0 || h <= 0) return nullptr;
  FXColor* pixels = nullptr;
  FXMALLOC(&pixels, FXColor, size_t(w) * size_t(h));
  std::memset(pixels, 0xFF, size_t(w) * size_t(h) * sizeof(FXColor));
  auto* image = new CGUIBitmap(app, pixels, IMAGE_KEEP | IMAGE_OWNED | IMAGE_OPAQUE, w, h);
  image->create();
  image->render();
  return image;
}

void CGUIBitmap::LeakReport() {
  if (s_live != 0) debug_message("Bitmap leaks: %d", s_live);
}

CGUIBitmap* CGUIBitmap::CopyRect(FXint x, FXint y, FXint w, FXint h) const {
  const FXint x0 = std::max(x, 0), y0 = std::max(y, 0);
  const FXint x1 = std::min<FXlong>(FXlong(x) + w, getWidth()), y1 = std::min<FXlong>(FXlong(y) + h, getHeight());
  if (getData() == nullptr || x1 <= x0 || y1 <= y0) return nullptr;
  const FXint cw = x1 - x0, ch = y1 - y0;
  FXColor* pixels = nullptr;
  FXMALLOC(&pixels, FXColor, size_t(cw) * size_t(ch));
  for (FXint i = 0; i < ch; ++i)
    std::memcpy(pixels + size_t(i) * cw, getData() + size_t(y0 + i) * getWidth() + x0, size_t(cw) * sizeof(FXColor));
  auto* image = new CGUIBitmap(getApp(), pixels, IMAGE_KEEP | IMAGE_OWNED, cw, ch);
  image->create();
  image->render();
  image->Count();
  return image;
}

namespace {

// Resamples w0 x h0 pixels to w x h: nearest pixel for quality 0, otherwise
// the average of the source pixels that each target pixel covers (at least
// the nearest one), per channel.
void Resample(const FXColor* src, FXint w0, FXint h0, FXColor* dst, FXint w, FXint h, FXint quality) {
  for (FXint y = 0; y < h; ++y) {
    for (FXint x = 0; x < w; ++x) {
      FXint sx0 = FXint(FXlong(x) * w0 / w), sy0 = FXint(FXlong(y) * h0 / h);
      if (quality == 0) {
        dst[size_t(y) * w + x] = src[size_t(sy0) * w0 + sx0];
        continue;
      }
      const FXint sx1 = std::max(sx0 + 1, FXint(FXlong(x + 1) * w0 / w));
      const FXint sy1 = std::max(sy0 + 1, FXint(FXlong(y + 1) * h0 / h));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (FXint sy = sy0; sy < sy1; ++sy)
        for (FXint sx = sx0; sx < sx1; ++sx) {
          const FXColor c = src[size_t(sy) * w0 + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
        }
      const uint64_t count = uint64_t(sx1 - sx0) * uint64_t(sy1 - sy0);
      FXColor c = 0;
      for (int k = 0; k < 4; ++k) c |= FXColor(sum[k] / count) << (8 * k);
      dst[size_t(y) * w + x] = c;
    }
  }
}

}  // namespace

// The scaled pixels go into a new buffer that this image then owns, so a
// shared image becomes private without touching the master. A borrowed
// buffer is detached first: the toolkit's resize would otherwise allocate a
// buffer of its own for it, which the new one then replaces.
void CGUIBitmap::Scale(float factor, FXint quality) {
  if (getData() == nullptr) return;
  const FXint w = std::max(1, FXint(getWidth() * factor)), h = std::max(1, FXint(getHeight() * factor));
  FXColor* pixels = nullptr;
  FXMALLOC(&pixels, FXColor, size_t(w) * size_t(h));
  Resample(getData(), getWidth(), getHeight(), pixels, w, h, quality);
  if (getOptions() & IMAGE_OWNED) {
    setData(pixels, IMAGE_KEEP | IMAGE_OWNED, w, h);  // frees the old buffer
  } else {
    data = nullptr;  // the master's buffer: forget it without freeing it
    ReleaseAsset();
    setData(pixels, IMAGE_KEEP | IMAGE_OWNED, w, h);
  }
  destroy();
  create();
  render();
}

void CGUIBitmap::BrightnessTable(int brightness, FXuchar table[256]) {
  for (int i = 0; i < 256; ++i)
    table[i] = FXuchar(brightness < 0 ? i * (255 + brightness) / 255 : i + brightness * (255 - i) / 255);
}

void CGUIBitmap::ContrastTable(int contrast, FXuchar table[256]) {
  double d;
  if (contrast < 0) d = (contrast + 127) / 127.0;
  else d = contrast == 127 ? 127.0 : 127.0 / (127 - contrast);
  for (int i = 0; i < 256; ++i) {
    int v = i < 128 ? i : 255 - i;
    if (contrast < 0 && v == 0) v = 1;
    const int r = std::clamp(int(127.0 * std::pow(v / 127.0, d)), 0, 255);
    table[i] = FXuchar(i < 128 ? r : 255 - r);
  }
}

void CGUIBitmap::AdjustBrightnessContrast(int brightness, int contrast) {
  FXColor* pixels = getData();
  if (pixels == nullptr) return;
  FXuchar t1[256], t2[256];
  BrightnessTable(brightness, t1);
  ContrastTable(contrast, t2);
  const size_t n = size_t(getWidth()) * size_t(getHeight());
  for (size_t i = 0; i < n; ++i) {
    const FXColor c = pixels[i];
    const FXColor r = t2[t1[c & 0xFF]], g = t2[t1[(c >> 8) & 0xFF]], b = t2[t1[(c >> 16) & 0xFF]];
    pixels[i] = (c & 0xFF000000u) | r | (g << 8) | (b << 16);
  }
  render();
}
