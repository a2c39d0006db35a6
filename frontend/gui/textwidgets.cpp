#include "frontend/gui/textwidgets.h"

#include <fxkeys.h>

#include <string>

#include "frontend/gui/bitmap.h"

// ------------------------------------------------------------- CGUITextField

FXDEFMAP(CGUITextField) CGUITextFieldMap[] = {
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUITextField::onPaint),
    FXMAPFUNC(FX::SEL_KEYPRESS, 0, CGUITextField::onKeyPress),
};

FXIMPLEMENT(CGUITextField, FX::FXTextField, CGUITextFieldMap, ARRAYNUMBER(CGUITextFieldMap))

CGUITextField::CGUITextField(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target, FX::FXSelector id,
                             FX::FXuint options, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint pl,
                             FX::FXint pr, FX::FXint pt, FX::FXint pb)
    : FX::FXTextField(parent, columns, target, id, options, x, y, w, h, pl, pr, pt, pb) {}

// With an icon the field is a display: its background, the icon at 3 pixels
// from the left edge and centred, the text 4 pixels after it (greyed when
// disabled); no cursor and no selection.
long CGUITextField::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (icon == nullptr) return FX::FXTextField::onPaint(sender, sel, data);
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  dc.setForeground(backColor);
  dc.fillRectangle(0, 0, width, height);
  dc.drawIcon(icon, 3, (height - icon->getHeight()) / 2);
  if (!contents.empty()) {
    dc.setFont(font);
    dc.setForeground(isEnabled() ? textColor : FX::makeShadowColor(backColor));
    const FX::FXint y = (height - font->getFontHeight()) / 2 + font->getFontAscent();
    dc.drawText(7 + icon->getWidth(), y, contents.text(), contents.length());
  }
  return 1;
}

long CGUITextField::onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (!isEnabled()) return 0;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (event != nullptr &&
      (event->code == KEY_Return || event->code == KEY_KP_Enter || event->code == KEY_Escape)) {
    if (target != nullptr) target->tryHandle(this, FXSEL(FX::SEL_COMMAND, message), data);
    return 1;
  }
  return FX::FXTextField::onKeyPress(sender, sel, data);
}

// --------------------------------------------------------------- CGUITextBox

FXIMPLEMENT(CGUITextBox, FX::FXText, nullptr, 0)

CGUITextBox::CGUITextBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w,
                         FX::FXint h, FX::FXObject* target, FX::FXuint options)
    : FX::FXText(parent, target, id, options | FX::TEXT_WORDWRAP, x, y, w, h) {}

void CGUITextBox::SetText(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (s.empty()) {
    setText(FX::FXString());
    return;
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out += c;
  setText(out.c_str(), FX::FXint(out.size()));
}

str CGUITextBox::GetText() const {
  const FX::FXString text = getText();
  std::string out;
  for (FX::FXint i = 0; i < text.length(); ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return str(out.c_str());
}
