// The small widgets every screen uses: CGUIButton, a push button drawn from
// art with rollover and click sounds and a text colour that changes under
// the pointer; CGUICheckBox, a check box drawn with two shared art images;
// CGUIBitmapControl, a window that shows one image at its natural size.
#pragma once

#include <fx.h>

#include <cstdint>

#include "foundation/str.h"

class CGUIBitmap;

class CGUIButton : public FX::FXButton {
  FXDECLARE(CGUIButton)

 protected:
  CGUIButton() = default;

 public:
  CGUIButton(const char* text, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, int fontSize,
             FX::FXComposite* parent, FX::FXObject* target, const char* rolloverSound, float rolloverVolume,
             const char* clickSound, float clickVolume, const char* artName, FX::FXColor normalColor,
             FX::FXColor rolloverColor);
  ~CGUIButton() override;

  // Replaces the art and the icon; the previous image is not released and
  // the pressed-state art stays.
  void SetArt(CGUIBitmap* image);

  CGUIBitmap* GetArt() const { return art; }
  CGUIBitmap* GetDownArt() const { return downArt; }
  bool IsHover() const { return hover != 0; }
  uint32_t GetRolloverHandle() const { return rolloverHandle; }
  FX::FXColor GetNormalColor() const { return normalColor; }
  FX::FXColor GetRolloverColor() const { return rolloverColor; }

  // The pressed-state art name of an art name: "/" + title + "Down." +
  // extension, the title being the part after the last backslash without
  // its extension.
  static str DownArtName(const char* artName);

  // The handles that a flush of every sound made stale: a button made before
  // the flush leaves its rollover handle alone from then on.
  static void SoundsFlushed();

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onUpdate(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onEnter(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onLeave(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onLeftBtnRelease(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onClicked(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  CGUIBitmap* art = nullptr;
  CGUIBitmap* downArt = nullptr;
  uint8_t hover = 0;
  str rolloverSound;
  float rolloverVolume = 0;
  uint32_t rolloverHandle = 0;
  str clickSound;
  float clickVolume = 0;
  FX::FXColor normalColor = 0, rolloverColor = 0;
  // The flush generation the rollover handle belongs to.
  uint32_t handleGeneration = 0;

  static uint32_t s_flushGeneration;
};

class CGUICheckBox : public FX::FXCheckButton {
  FXDECLARE(CGUICheckBox)

 protected:
  CGUICheckBox() = default;

 public:
  CGUICheckBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
               const char* text, FX::FXuint options1, FX::FXObject* target, FX::FXuint options2);
  ~CGUICheckBox() override;

  static CGUIBitmap* GetCheckedArt() { return s_checkedArt; }
  static CGUIBitmap* GetUncheckedArt() { return s_uncheckedArt; }
  // Releases the shared images (at the end of the program).
  static void FreeSharedArt();

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  static CGUIBitmap* s_checkedArt;
  static CGUIBitmap* s_uncheckedArt;
};

class CGUIBitmapControl : public FX::FXWindow {
  FXDECLARE(CGUIBitmapControl)

 protected:
  CGUIBitmapControl() = default;

 public:
  // A control of the image at (x, y) (a negative coordinate is left to the
  // control) with the image's size; null when the image cannot be loaded.
  // An empty name gives a control without image, 0 by 0.
  static CGUIBitmapControl* Create(FX::FXComposite* parent, const char* imageName, FX::FXint x, FX::FXint y);
  ~CGUIBitmapControl() override;

  CGUIBitmap* GetImage() const { return image; }

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  explicit CGUIBitmapControl(FX::FXComposite* parent);
  CGUIBitmap* image = nullptr;
};
