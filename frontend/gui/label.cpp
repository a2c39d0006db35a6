#include "frontend/gui/label.h"

#include <cstring>

#include "frontend/gui/background.h"
#include "frontend/gui/screen.h"

FXDEFMAP(CGUILabel) CGUILabelMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUILabel::onPaint),
};

FXIMPLEMENT(CGUILabel, FX::FXLabel, CGUILabelMap, ARRAYNUMBER(CGUILabelMap))

CGUILabel::CGUILabel(FX::FXComposite* parent, const char* text, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                     FX::FXIcon* icon, FX::FXuint options)
    : FX::FXLabel(parent, "", icon, options, x, y, w, h, 2, 2, 2, 2) {
  SetText(text);
  guibg::SetTransparent(this, true);
}

CGUILabel::~CGUILabel() {
  guibg::Forget(this);
  // The label owns its icon (an image of the GUI art).
  FX::FXIcon* own = icon;
  icon = nullptr;
  delete own;
}

void CGUILabel::SetText(const char* text) {
  std::string all = text ? text : "";
  const size_t tab1 = all.find('\t');
  if (tab1 != std::string::npos) {
    const size_t tab2 = all.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      tip = all.substr(tab1 + 1).c_str();
    } else {
      tip = all.substr(tab1 + 1, tab2 - tab1 - 1).c_str();
      help = all.substr(tab2 + 1).c_str();
    }
    all.erase(tab1);
  }
  setText(all.c_str());
  WrapText();
}

namespace {

int MeasureWithFont(const char* text, int n, void* user) {
  return static_cast<FX::FXFont*>(user)->getTextWidth(text, FX::FXuint(n));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool WrapCaption(const std::string& caption, int limit, int (*measure)(const char*, int, void*), void* user,
                 std::string& out) {
  out.clear();
  bool changed = false;
  size_t start = 0;  // the current line's first character
  size_t i = 0;      // the position in the current line
  while (start + i < caption.size()) {
    const char* line = caption.c_str() + start;
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      out.append(line, i);
      out += '\n';
      start += i + ((c == '\r' && start + i + 1 < caption.size()) ? 2 : 1);
      i = 0;
      continue;
    }
    if (c == '\\' && line[i + 1] == 'n') {
      out.append(line, i);
      out += '\n';
      start += i + 2;
      i = 0;
      changed = true;
      continue;
    }
    if (i > 0 && measure(line, int(i), user) >= limit) {
      changed = true;
      size_t j = i - 1;
      bool found = false;
      for (;; --j) {
        if (IsSpace(line[j])) {
          found = true;
          break;
        }
        if (j == 0) break;
      }
      if (found) {
        out.append(line, j);
        out += '\n';
        start += j + 1;
      } else {
        out.append(line, i);
        out += '\n';
        start += i;
      }
      // Scanning goes on in the new line from its second character.
      i = 1;
      continue;
    }
    ++i;
  }
  if (start < caption.size()) out.append(caption, start, std::string::npos);
  return changed;
}

void CGUILabel::WrapText() {
  const std::string caption = label.text();
  if (caption.empty()) return;
  bool anySpace = false;
  for (char c : caption) anySpace = anySpace || IsSpace(c);
  if (!anySpace || font == nullptr) return;
  const int limit = int(double(width) * 0.9);
  std::string out;
  if (WrapCaption(caption, limit, MeasureWithFont, font, out)) FX::FXLabel::setText(out.c_str());
}

long CGUILabel::onPaint(FX::FXObject*, FX::FXSelector, void* data) {
  auto* event = static_cast<FX::FXEvent*>(data);
  FX::FXDCWindow dc(this, event);
  FX::FXint tw = 0, th = 0, iw = 0, ih = 0, tx, ty, ix, iy;
  dc.setForeground(backColor);
  guibg::DrawBackground(this, dc, 0, 0, width, height);
  if (!label.empty()) {
    tw = labelWidth(label);
    th = labelHeight(label);
  }
  if (icon) {
    iw = icon->getWidth();
    ih = icon->getHeight();
  }
  just_x(tx, ix, tw, iw);
  just_y(ty, iy, th, ih);
  if (icon) {
    if (isEnabled())
      dc.drawIcon(icon, ix, iy);
    else
      dc.drawIconSunken(icon, ix, iy);
  }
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
  drawFrame(dc, 0, 0, width, height);
  return 1;
}

CGUIGroupBox::CGUIGroupBox(FX::FXComposite* parentWindow, const char* text, int x, int y, int w, int h,
                           int fontSize, FX::FXColor color, FX::FXuint)
    : left(x), top(y), right(x + w), bottom(y + h), parent(parentWindow) {
  FX::FXApp* app = parentWindow ? parentWindow->getApp() : FX::FXApp::instance();
  hilite = app ? app->getHiliteColor() : FXRGB(255, 255, 255);
  shadow = app ? app->getShadowColor() : FXRGB(128, 128, 128);
  FX::FXFont* font = CGUIScreen::GetFont(fontSize == -1 ? 14 : fontSize);
  if (text != nullptr && *text != '\0' && parentWindow != nullptr && font != nullptr) {
    const int ascent = font->getFontAscent();
    caption = new CGUILabel(parentWindow, "", x + 8, y, font->getTextWidth(text, FX::FXuint(std::strlen(text))) + 4,
                            ascent, nullptr, FX::LAYOUT_EXPLICIT);
    if (fontSize != -1) caption->setFont(font);
    caption->setTextColor(color);
    caption->setJustify(0);
    caption->SetText(text);
    top = y + ascent / 2 + 2;
  }
}

CGUIGroupBox::~CGUIGroupBox() { delete caption; }

void CGUIGroupBox::Draw(FX::FXDC& dc) {
  dc.setForeground(shadow);
  dc.drawLine(left, top, right, top);
  dc.drawLine(right - 1, top + 1, right - 1, bottom - 1);
  dc.drawLine(left + 1, bottom - 1, right - 1, bottom - 1);
  dc.drawLine(left, top, left, bottom);
  dc.setForeground(hilite);
  dc.drawLine(left + 1, top + 1, right - 1, top + 1);
  dc.drawLine(right, top + 1, right, bottom);
  dc.drawLine(left + 1, bottom, right, bottom);
  dc.drawLine(left + 1, top + 1, left + 1, bottom - 1);
}
