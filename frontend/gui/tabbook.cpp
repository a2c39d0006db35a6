#include "frontend/gui/tabbook.h"

#include <algorithm>

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "platform/sndmanager.h"

namespace {

float GUISfxVolume() {
  CPreferences* prefs = CPreferences::GetDefault();
  return prefs ? prefs->GUISfxVolume : 1.0f;
}

// A copy of the rectangle of the art, w by h whatever part of it lies
// outside the art: that part takes the fill colour.
CGUIBitmap* CopyOf(const CGUIBitmap* art, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXColor fill) {
  if (art == nullptr || art->Pixels() == nullptr || w <= 0 || h <= 0) return nullptr;
  if (x >= 0 && y >= 0 && FX::FXlong(x) + w <= art->getWidth() && FX::FXlong(y) + h <= art->getHeight())
    return art->CopyRect(x, y, w, h);
  CGUIBitmap* copy = CGUIBitmap::CreateBlank(w, h);
  if (copy == nullptr) return nullptr;
  FX::FXColor* out = copy->getData();
  for (FX::FXint row = 0; row < h; ++row) {
    for (FX::FXint col = 0; col < w; ++col) {
      const FX::FXint sx = x + col, sy = y + row;
      const bool inside = sx >= 0 && sy >= 0 && sx < art->getWidth() && sy < art->getHeight();
      out[size_t(row) * w + col] = inside ? art->Pixels()[size_t(sy) * art->getWidth() + sx] : fill;
    }
  }
  copy->render();
  return copy;
}

}  // namespace

// --------------------------------------------------------------- CGUITabBook

FXDEFMAP(CGUITabBook) CGUITabBookMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUITabBook::onPaint),
};

FXIMPLEMENT(CGUITabBook, FX::FXTabBook, CGUITabBookMap, ARRAYNUMBER(CGUITabBookMap))

CGUITabBook::CGUITabBook(CGUIScreen* parent, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, int brightness,
                         int contrast, const str& sound, float volume, FX::FXuint options, FX::FXSelector id,
                         FX::FXObject* target, FX::FXint pl, FX::FXint pr, FX::FXint pt, FX::FXint pb)
    : FX::FXTabBook(parent, target, id, options, x, y, w, h, pl, pr, pt, pb), tabSound(sound), tabVolume(volume) {
  guibg::SetTransparent(this, true);
  if (parent != nullptr) background = CopyOf(parent->GetBackground(), x, y, w, h, backColor);
  if (background != nullptr) background->AdjustBrightnessContrast(brightness, contrast);
}

CGUITabBook::~CGUITabBook() {
  guibg::Forget(this);
  delete background;
  background = nullptr;
}

bool CGUITabBook::drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                      FX::FXint xoff, FX::FXint yoff) {
  if (background == nullptr) return false;
  dc.drawArea(background, x + xoff, y + yoff, w, h, x, y);
  return true;
}

namespace {

void UpdateAll(FX::FXWindow* window) {
  for (FX::FXWindow* child = window->getFirst(); child != nullptr; child = child->getNext()) {
    child->update();
    UpdateAll(child);
  }
}

}  // namespace

void CGUITabBook::layout() {
  FX::FXTabBook::layout();
  UpdateAll(this);
}

// A change of the shown tab sounds when the book repaints; the tab a screen
// chose before the first paint does not.
long CGUITabBook::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (firstPaint) {
    firstPaint = 0;
  } else if (getCurrent() != lastShown) {
    CGUIApp* app = CGUIApp::GetApp();
    CSndManager* sounds = app ? app->GetSoundManager() : nullptr;
    if (sounds != nullptr && tabVolume != 0 && !tabSound.empty())
      sounds->Play(tabSound, 0, GUISfxVolume() * tabVolume, 0, 0, 0, 1.0f);
  }
  lastShown = getCurrent();
  if (background == nullptr) return FX::FXTabBook::onPaint(sender, sel, data);
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  dc.drawArea(background, event->rect.x, event->rect.y, event->rect.w, event->rect.h, event->rect.x,
              event->rect.y);
  return 1;
}

// --------------------------------------------------------------- CGUITabItem

FXDEFMAP(CGUITabItem) CGUITabItemMap[] = {
    FXMAPFUNC(FX::SEL_UPDATE, 0, CGUITabItem::onUpdate),
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUITabItem::onPaint),
};

FXIMPLEMENT(CGUITabItem, FX::FXTabItem, CGUITabItemMap, ARRAYNUMBER(CGUITabItemMap))

CGUITabItem::CGUITabItem(FX::FXTabBar* book, int32_t textId, int size, FX::FXIcon* image, FX::FXuint options,
                         FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint pl, FX::FXint pr,
                         FX::FXint pt, FX::FXint pb)
    : FX::FXTabItem(book, FX::FXString(), image, options, x, y, w, h, pl, pr, pt, pb) {
  guibg::SetTransparent(this, true);
  const char* text = PlatformGetString(textId);
  setText(text != nullptr ? text : "");
  fontSize = size == -1 ? 12 : size;
  if (FX::FXFont* f = CGUIScreen::GetFont(fontSize)) setFont(f);
}

CGUITabItem::~CGUITabItem() { guibg::Forget(this); }

long CGUITabItem::onUpdate(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  FX::FXTabItem::onUpdate(sender, sel, data);
  auto* book = dynamic_cast<FX::FXTabBar*>(getParent());
  if (book == nullptr) return 1;
  // Tabs and pages alternate among the book's children.
  const bool isCurrent = book->indexOfChild(this) / 2 == book->getCurrent();
  const FX::FXColor wanted = isCurrent ? currentColor : normalColor;
  if (textColor != wanted) setTextColor(wanted);
  return 1;
}

// The tab over what lies behind it: the background through the front end's
// protocol, the tab's top and side edges, its icon and its text.
long CGUITabItem::onPaint(FX::FXObject*, FX::FXSelector, void* data) {
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  dc.setForeground(backColor);
  guibg::DrawBackground(this, dc, event->rect.x, event->rect.y, event->rect.w, event->rect.h);
  dc.setForeground(hiliteColor);
  dc.drawLine(0, 2, 0, height - 1);
  dc.drawLine(0, 2, 2, 0);
  dc.drawLine(2, 0, width - 3, 0);
  dc.setForeground(shadowColor);
  dc.drawLine(width - 2, 1, width - 2, height - 1);
  dc.setForeground(borderColor);
  dc.drawLine(width - 2, 1, width - 1, 2);
  dc.drawLine(width - 1, 2, width - 1, height - 1);
  FX::FXint tw = 0, th = 0, iw = 0, ih = 0, tx, ty, ix, iy;
  if (!label.empty()) {
    tw = labelWidth(label);
    th = labelHeight(label);
  }
  if (icon != nullptr) {
    iw = icon->getWidth();
    ih = icon->getHeight();
  }
  just_x(tx, ix, tw, iw);
  just_y(ty, iy, th, ih);
  if (icon != nullptr) dc.drawIcon(icon, ix, iy);
  if (!label.empty()) {
    dc.setFont(font);
    dc.setForeground(isEnabled() ? textColor : shadowColor);
    drawLabel(dc, label, hotoff, tx, ty, tw, th);
  }
  return 1;
}

CGUITabBook* CreateLayoutTabBook(CGUIScreen* screen, const CSmPropNode* entry, FX::FXColor& tabColor,
                                 int& tabFontSize) {
  int x = 0, y = 0, w = screen->getWidth(), h = screen->getHeight();
  CGUILayout::GetLocation(entry, x, y, w, h);
  GUIColor color = CGUILayout::GetLabelColor();
  CGUILayout::GetColor(entry, "parmColor", color);
  tabColor = color.Packed();
  tabFontSize = CGUILayout::GetFontSize(entry, 12);
  const std::string sound =
      CGUILayout::GetString(entry, "parmTabChangeSoundPath", CGUILayout::GetTabChangeSoundPath());
  const float volume =
      CGUILayout::GetFloat(entry, "parmTabChangeSoundVolume", CGUILayout::GetTabChangeSoundVolume());
  return new CGUITabBook(screen, x, y, w, h, CGUILayout::GetBrightness(entry, -140),
                         CGUILayout::GetContrast(entry, -50), sound.c_str(), volume, FX::LAYOUT_EXPLICIT, 0, nullptr,
                         4, 4, 4, 4);
}

CGUITabItem* AddLayoutTab(CGUITabBook* book, const char* labelKey, int fontSize, FX::FXColor color) {
  auto* tab = new CGUITabItem(book, SM_StrToID(labelKey), fontSize, nullptr, FX::TAB_TOP_NORMAL, 0, 0, 0, 0, 2, 2, 2,
                              2);
  tab->SetColors(color, CGUILayout::GetLabelHighlightColor().Packed());
  return tab;
}
