// The tab books of the screens with pages. CGUITabBook is the toolkit tab
// book whose background is a brightness- and contrast-adjusted copy of the
// part of its screen's art it covers (its pages and tabs show that copy
// behind them) and which plays a sound when the shown tab changes.
// CGUITabItem is its tab: labelled from the string table, its text colour
// marking the current tab.
#pragma once

#include <fx.h>

#include <cstdint>

#include "foundation/str.h"
#include "frontend/gui/background.h"

class CGUIBitmap;
class CGUIScreen;
class CSmPropNode;

class CGUITabBook : public FX::FXTabBook, public CGUIBackgroundOwner {
  FXDECLARE(CGUITabBook)

 protected:
  CGUITabBook() = default;

 public:
  CGUITabBook(CGUIScreen* parent, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, int brightness, int contrast,
              const str& tabSound, float tabVolume, FX::FXuint options, FX::FXSelector id, FX::FXObject* target,
              FX::FXint padLeft, FX::FXint padRight, FX::FXint padTop, FX::FXint padBottom);
  ~CGUITabBook() override;

  // The adjusted copy of the screen's art behind the book (null when the
  // screen has no art): the area of a descendant at (xoff, yoff).
  bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
                           FX::FXint yoff) override;

  CGUIBitmap* GetBackgroundImage() const { return background; }
  bool IsFirstPaint() const { return firstPaint != 0; }
  FX::FXint GetLastShown() const { return lastShown; }
  const str& GetTabSound() const { return tabSound; }
  float GetTabVolume() const { return tabVolume; }

  // The pages and their controls show the book's art at their place in
  // the book: when the book lays them out anew, all of them repaint (a
  // window moved with its parent keeps its old picture otherwise).
  void layout() override;
  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  CGUIBitmap* background = nullptr;
  uint8_t firstPaint = 1;
  str tabSound;
  float tabVolume = 0;
  FX::FXint lastShown = 0;
};

class CGUITabItem : public FX::FXTabItem {
  FXDECLARE(CGUITabItem)

 protected:
  CGUITabItem() = default;

 public:
  // The text is the string-table text of the identifier; a font size of -1
  // is 12.
  CGUITabItem(FX::FXTabBar* book, int32_t textId, int fontSize, FX::FXIcon* icon, FX::FXuint options, FX::FXint x,
              FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint padLeft, FX::FXint padRight, FX::FXint padTop,
              FX::FXint padBottom);
  ~CGUITabItem() override;

  int GetFontSize() const { return fontSize; }
  void SetColors(FX::FXColor normal, FX::FXColor current) {
    normalColor = normal;
    currentColor = current;
  }

  long onUpdate(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);

  int fontSize = 12;
  FX::FXColor normalColor = 0;
  FX::FXColor currentColor = 0;
};

// The tab book a screen's layout entry describes: "parmLocation" (default
// the screen's whole area), "parmBrightness" (-140), "parmContrast" (-50)
// and the tab-change sound and volume (the GUI defaults'), with an inner
// spacing of 4 on every side. Its tabs' caption colour ("parmColor", the
// labels' colour by default, opaque) and font size ("parmFontSize", 12)
// go to the outputs.
CGUITabBook* CreateLayoutTabBook(CGUIScreen* screen, const CSmPropNode* entry, FX::FXColor& tabColor,
                                 int& tabFontSize);
// A tab of such a book, labelled from the string table, in the book's
// caption colour and the GUI's highlight colour while current.
CGUITabItem* AddLayoutTab(CGUITabBook* book, const char* labelKey, int fontSize, FX::FXColor color);
