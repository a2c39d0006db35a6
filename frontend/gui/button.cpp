#include "frontend/gui/button.h"

#include <cstring>
#include <string>

#include "foundation/preferences.h"
#include "frontend/gui/background.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "platform/snddsound.h"
#include "platform/sndmanager.h"

namespace {

float GUISfxVolume() {
  CPreferences* prefs = CPreferences::GetDefault();
  return prefs ? prefs->GUISfxVolume : 1.0f;
}

CSndManager* SoundManager() {
  CGUIApp* app = CGUIApp::GetApp();
  return app ? app->GetSoundManager() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CGUIButton

uint32_t CGUIButton::s_flushGeneration = 0;

FXDEFMAP(CGUIButton) CGUIButtonMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIButton::onPaint),
    FXMAPFUNC(FX::SEL_UPDATE, 0, CGUIButton::onUpdate),
    FXMAPFUNC(FX::SEL_ENTER, 0, CGUIButton::onEnter),
    FXMAPFUNC(FX::SEL_LEAVE, 0, CGUIButton::onLeave),
    FXMAPFUNC(FX::SEL_LEFTBUTTONRELEASE, 0, CGUIButton::onLeftBtnRelease),
    FXMAPFUNC(FX::SEL_CLICKED, 0, CGUIButton::onClicked),
};

FXIMPLEMENT(CGUIButton, FX::FXButton, CGUIButtonMap, ARRAYNUMBER(CGUIButtonMap))

CGUIButton::CGUIButton(const char* text, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                       int fontSize, FX::FXComposite* parent, FX::FXObject* target, const char* rollover,
                       float rolloverVol, const char* click, float clickVol, const char* artName,
                       FX::FXColor normal, FX::FXColor rolloverCol)
    : FX::FXButton(parent, text ? text : "", nullptr, target, id, FX::LAYOUT_EXPLICIT, x, y, w, h, 2, 2, 2, 2) {
  if (artName != nullptr && *artName != '\0') {
    art = CGUIBitmap::Load(artName, CGUIBitmap::kAlphaGuess);
    downArt = CGUIBitmap::Load(DownArtName(artName), CGUIBitmap::kAlphaGuess);
    setIcon(art);
  }
  rolloverSound = rollover ? rollover : "";
  rolloverVolume = rolloverVol;
  clickSound = click ? click : "";
  clickVolume = clickVol;
  guibg::SetTransparent(this, true);
  if (CGUIFont* f = CGUIScreen::GetFont(fontSize)) setFont(f);
  setTextColor(normal);
  normalColor = normal;
  rolloverColor = rolloverCol;
}

CGUIButton::~CGUIButton() {
  guibg::Forget(this);
  // The toolkit label must not paint the icon being deleted.
  icon = nullptr;
  delete art;
  delete downArt;
  art = downArt = nullptr;
  // A handle from before the last flush of every sound is no longer the
  // manager's (it may even name another sound by now): leave it alone.
  CSndManager* sounds = SoundManager();
  if (sounds != nullptr && rolloverHandle != 0 && handleGeneration == s_flushGeneration) {
    if (CSndHardware* hw = sounds->GetHardware()) hw->Stop(rolloverHandle);
    sounds->Destroy(rolloverHandle);
  }
  rolloverHandle = 0;
}

void CGUIButton::SoundsFlushed() { ++s_flushGeneration; }

str CGUIButton::DownArtName(const char* artName) {
  std::string name = artName ? artName : "";
  const size_t backslash = name.rfind('\\');
  std::string last = backslash == std::string::npos ? name : name.substr(backslash + 1);
  const size_t dot = last.rfind('.');
  const std::string title = dot == std::string::npos ? last : last.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : last.substr(dot + 1);
  const std::string down = "/" + title + "Down." + extension;
  return str(down.c_str());
}

void CGUIButton::SetArt(CGUIBitmap* image) {
  art = image;
  setIcon(image);
}

long CGUIButton::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (icon == nullptr) return FX::FXButton::onPaint(sender, sel, data);
  auto* event = static_cast<FX::FXEvent*>(data);
  CGUIBitmap* canvas = CGUIBitmap::CreateBlank(width, height);
  if (canvas == nullptr) return 1;
  FX::FXint tw = 0, th = 0, tx, ty, ix, iy;
  {
    FX::FXDCWindow dc(canvas);
    dc.setForeground((isEnabled() && state == FX::STATE_ENGAGED) ? hiliteColor : backColor);
    guibg::DrawBackground(this, dc, 0, 0, width, height);
    if (!label.empty()) {
      tw = labelWidth(label);
      th = labelHeight(label);
    }
    just_x(tx, ix, tw, icon->getWidth());
    just_y(ty, iy, th, icon->getHeight());
    if (state != FX::STATE_UP && (options & (FX::FRAME_RAISED | FX::FRAME_SUNKEN))) {
      ++tx, ++ty, ++ix, ++iy;
    }
    dc.drawIcon(icon, 0, 0);
    if (!label.empty()) {
      dc.setFont(font);
      if (isEnabled()) {
        dc.setForeground(textColor);
        drawLabel(dc, label, hotoff, tx, ty, tw, th);
      } else {
        dc.setForeground(hiliteColor);
        drawLabel(dc, label, hotoff, tx + 1, ty + 1, tw, th);
        dc.setForeground(shadowColor);
        drawLabel(dc, label, hotoff, tx, ty, tw, th);
      }
    }
  }
  {
    FX::FXDCWindow dc(this, event);
    dc.drawImage(canvas, ix, iy);
  }
  delete canvas;
  return 1;
}

long CGUIButton::onUpdate(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  FX::FXButton::onUpdate(sender, sel, data);
  FX::FXIcon* wanted = (downArt != nullptr && state == FX::STATE_DOWN) ? downArt : art;
  if (wanted != nullptr && icon != wanted) setIcon(wanted);
  const FX::FXColor colour = hover ? rolloverColor : normalColor;
  if (textColor != colour) setTextColor(colour);
  return 1;
}

long CGUIButton::onEnter(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  FX::FXButton::onEnter(sender, sel, data);
  if (!hover) {
    CSndManager* sounds = SoundManager();
    if (sounds != nullptr && rolloverVolume != 0 && !rolloverSound.empty()) {
      if (rolloverHandle != 0 && handleGeneration != s_flushGeneration) rolloverHandle = 0;
      if (rolloverHandle == 0) {
        rolloverHandle = sounds->Play(rolloverSound, 0, GUISfxVolume() * rolloverVolume, 0, 0, 0, 1.0f);
        handleGeneration = s_flushGeneration;
      } else if (CSndHardware* hw = sounds->GetHardware()) {
        hw->Restart(rolloverHandle);
      }
    }
  }
  hover = 1;
  return 1;
}

long CGUIButton::onLeave(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  FX::FXButton::onLeave(sender, sel, data);
  hover = 0;
  return 1;
}

// The toolkit sends no click message of its own: a release after a press
// on the button is a click, sent to the target before the command that the
// toolkit sends when the pointer is still over the button.
long CGUIButton::onLeftBtnRelease(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (isEnabled() && (flags & FX::FXWindow::FLAG_PRESSED)) handle(this, FXSEL(FX::SEL_CLICKED, 0), data);
  return FX::FXButton::onLeftBtnRelease(sender, sel, data);
}

long CGUIButton::onClicked(FX::FXObject*, FX::FXSelector, void* data) {
  if (target) target->tryHandle(this, FXSEL(FX::SEL_CLICKED, message), data);
  CSndManager* sounds = SoundManager();
  if (sounds != nullptr && clickVolume != 0 && !clickSound.empty())
    sounds->Play(clickSound, 0, GUISfxVolume() * clickVolume, 0, 0, 0, 1.0f);
  return 1;
}

// -------------------------------------------------------------- CGUICheckBox

CGUIBitmap* CGUICheckBox::s_checkedArt = nullptr;
CGUIBitmap* CGUICheckBox::s_uncheckedArt = nullptr;

FXDEFMAP(CGUICheckBox) CGUICheckBoxMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUICheckBox::onPaint),
};

FXIMPLEMENT(CGUICheckBox, FX::FXCheckButton, CGUICheckBoxMap, ARRAYNUMBER(CGUICheckBoxMap))

CGUICheckBox::CGUICheckBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w,
                           FX::FXint h, const char* text, FX::FXuint options1, FX::FXObject* target,
                           FX::FXuint options2)
    : FX::FXCheckButton(parent, text ? text : "", target, id, options1 | options2, x, y, w, h, 2, 2, 2, 2) {
  if (s_checkedArt == nullptr) s_checkedArt = CGUIBitmap::Load("GUI/Art/Checked.png", CGUIBitmap::kAlphaGuess);
  if (s_uncheckedArt == nullptr)
    s_uncheckedArt = CGUIBitmap::Load("GUI/Art/UnChecked.png", CGUIBitmap::kAlphaGuess);
}

CGUICheckBox::~CGUICheckBox() { guibg::Forget(this); }

void CGUICheckBox::FreeSharedArt() {
  delete s_checkedArt;
  delete s_uncheckedArt;
  s_checkedArt = s_uncheckedArt = nullptr;
}

long CGUICheckBox::onPaint(FX::FXObject*, FX::FXSelector, void* data) {
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  dc.setForeground(backColor);
  guibg::DrawBackground(this, dc, event->rect.x, event->rect.y, event->rect.w, event->rect.h);
  drawFrame(dc, 0, 0, width, height);
  FX::FXint tw = 0, th = 0, tx, ty, ix, iy;
  if (!label.empty()) {
    tw = labelWidth(label);
    th = labelHeight(label);
  }
  CGUIBitmap* mark = getCheck() != FALSE ? s_checkedArt : s_uncheckedArt;
  const FX::FXint iw = mark ? mark->getWidth() : 0, ih = mark ? mark->getHeight() : 0;
  just_x(tx, ix, tw, iw);
  just_y(ty, iy, th, ih);
  if (mark != nullptr) dc.drawImage(mark, ix, iy);
  if (!label.empty()) {
    dc.setFont(font);
    if (isEnabled()) {
      dc.setForeground(textColor);
      drawLabel(dc, label, hotoff, tx, ty, tw, th);
    } else {
      dc.setForeground(hiliteColor);
      drawLabel(dc, label, hotoff, tx + 1, ty + 1, tw, th);
      dc.setForeground(shadowColor);
      drawLabel(dc, label, hotoff, tx, ty, tw, th);
    }
    if (hasFocus()) dc.drawFocusRectangle(tx - 1, ty - 1, tw + 2, th + 2);
  }
  return 1;
}

// --------------------------------------------------------- CGUIBitmapControl

FXDEFMAP(CGUIBitmapControl) CGUIBitmapControlMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIBitmapControl::onPaint),
};

FXIMPLEMENT(CGUIBitmapControl, FX::FXWindow, CGUIBitmapControlMap, ARRAYNUMBER(CGUIBitmapControlMap))

CGUIBitmapControl::CGUIBitmapControl(FX::FXComposite* parent)
    : FX::FXWindow(parent, FX::LAYOUT_EXPLICIT, 0, 0, 0, 0) {}

CGUIBitmapControl* CGUIBitmapControl::Create(FX::FXComposite* parent, const char* imageName, FX::FXint x,
                                             FX::FXint y) {
  if (parent == nullptr) return nullptr;
  auto* control = new CGUIBitmapControl(parent);
  if (imageName != nullptr && *imageName != '\0') {
    control->image = CGUIBitmap::Load(imageName, 0);
    if (control->image == nullptr) {
      delete control;
      return nullptr;
    }
    FX::FXint nx = control->getX(), ny = control->getY();
    if (x > -1) nx = x;
    if (y > -1) ny = y;
    control->position(nx, ny, control->image->getWidth(), control->image->getHeight());
  }
  return control;
}

CGUIBitmapControl::~CGUIBitmapControl() {
  delete image;
  image = nullptr;
}

long CGUIBitmapControl::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (image == nullptr) return FX::FXWindow::onPaint(sender, sel, data);
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  dc.drawIcon(image, 0, 0);
  return 1;
}
