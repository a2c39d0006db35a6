#include "frontend/gui/background.h"

#include <unordered_set>

namespace {

std::unordered_set<const FX::FXWindow*>& Transparent() {
  static std::unordered_set<const FX::FXWindow*> windows;
  return windows;
}

}  // namespace

namespace guibg {

void SetTransparent(const FX::FXWindow* window, bool transparent) {
  if (window == nullptr) return;
  if (transparent)
    Transparent().insert(window);
  else
    Transparent().erase(window);
}

bool IsTransparent(const FX::FXWindow* window) { return window != nullptr && Transparent().count(window) != 0; }

void Forget(const FX::FXWindow* window) { Transparent().erase(window); }

void DrawBackground(FX::FXWindow* window, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h) {
  if (window == nullptr) return;
  if (IsTransparent(window) && window->getParent() != nullptr) {
    DrawChildBackground(window->getParent(), dc, x, y, w, h, window->getX(), window->getY());
    return;
  }
  dc.fillRectangle(x, y, w, h);
}

void DrawChildBackground(FX::FXWindow* window, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                         FX::FXint xoff, FX::FXint yoff) {
  // Walk up as long as each window is transparent, adding positions; the
  // first window with art, or the first opaque one, answers.
  while (window != nullptr) {
    if (auto* owner = dynamic_cast<CGUIBackgroundOwner*>(window)) {
      if (owner->drawChildBackground(dc, x, y, w, h, xoff, yoff)) return;
    }
    if (!IsTransparent(window) || window->getParent() == nullptr) break;
    xoff += window->getX();
    yoff += window->getY();
    window = window->getParent();
  }
  dc.fillRectangle(x, y, w, h);
}

}  // namespace guibg

FXDEFMAP(CGUIFrame) CGUIFrameMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIFrame::onPaint),
};

FXIMPLEMENT(CGUIFrame, FX::FXHorizontalFrame, CGUIFrameMap, ARRAYNUMBER(CGUIFrameMap))

CGUIFrame::CGUIFrame(FX::FXComposite* parent, FX::FXuint opts, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                     FX::FXint pad, FX::FXint spacing)
    : FX::FXHorizontalFrame(parent, opts, x, y, w, h, pad, pad, pad, pad, spacing, spacing) {
  guibg::SetTransparent(this, true);
}

CGUIFrame::~CGUIFrame() { guibg::Forget(this); }

long CGUIFrame::onPaint(FX::FXObject*, FX::FXSelector, void* data) {
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  dc.setForeground(backColor);
  guibg::DrawBackground(this, dc, event->rect.x, event->rect.y, event->rect.w, event->rect.h);
  drawFrame(dc, 0, 0, width, height);
  return 1;
}
