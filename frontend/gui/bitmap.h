// GUI images: PNG art loaded by path through the file manager. Each path is
// decoded once into a master image kept in the asset registry; Load hands
// out images that share the master's pixels, and the last of them to go
// frees the master. A live-image counter finds leaks at exit.
#pragma once

#include <fx.h>
#include <FXPNGIcon.h>

#include <cstdint>

#include "foundation/assets.h"

class CGUIBitmap : public FXPNGIcon {
 public:
  enum : FXuint { kAlphaGuess = 1 };

  ~CGUIBitmap() override;

  // A new image sharing the decoded pixels of the file, or null when the
  // path is empty, the file is missing or cannot be decoded (nothing is
  // cached then). Flag kAlphaGuess takes effect when the file is decoded.
  static CGUIBitmap* Load(const char* path, FXuint flags);
  static CGUIBitmap* FromAsset(AssetRecord* record);
  // A private opaque white image, not counted.
  static CGUIBitmap* CreateBlank(FXint w, FXint h);
  // Logs "Bitmap leaks: N" when images are still alive.
  static void LeakReport();
  static int32_t LiveCount() { return s_live; }

  // A private copy of the rectangle, clipped to this image; null when
  // nothing of it lies inside.
  CGUIBitmap* CopyRect(FXint x, FXint y, FXint w, FXint h) const;
  // Resizes to trunc(width * factor) x trunc(height * factor) (at least
  // 1 x 1): quality 0 takes the nearest pixel, any other averages the
  // pixels covered. A shared image becomes private; the others keep theirs.
  virtual void Scale(float factor, FXint quality);
  virtual void AdjustBrightnessContrast(int brightness, int contrast);

  bool IsShared() const { return asset != nullptr; }
  const FXColor* Pixels() const { return getData(); }

  // The two tables of AdjustBrightnessContrast.
  static void BrightnessTable(int brightness, FXuchar table[256]);
  static void ContrastTable(int contrast, FXuchar table[256]);

 private:
  CGUIBitmap(FXApp* app, FXColor* pixels, FXuint options, FXint w, FXint h);
  void Count();
  void ReleaseAsset();

  AssetRecord* asset = nullptr;
  FXuint loadFlags = 0;
  uint32_t serial = 0;
  bool counted = false;

  static int32_t s_live;
  static uint32_t s_serial;
};
