// The text widgets of the front end. CGUITextField is the toolkit text field
// that passes Return, keypad Enter and Escape to its target as a command
// (with the key event as data) and, given an icon, becomes a read-only
// display of the icon and its text (the combo boxes show their chosen item
// that way). CGUITextBox is a word-wrapping multi-line text that takes and
// gives the engine's CR LF line ends.
#pragma once

#include <fx.h>

#include "foundation/str.h"

class CGUIBitmap;

class CGUITextField : public FX::FXTextField {
  FXDECLARE(CGUITextField)

 protected:
  CGUITextField() = default;

 public:
  CGUITextField(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr, FX::FXSelector id = 0,
                FX::FXuint options = FX::TEXTFIELD_NORMAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
                FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
                FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);

  // The icon shown before the text (not owned); null paints the toolkit
  // field as usual.
  void SetIcon(CGUIBitmap* image) { icon = image; }
  CGUIBitmap* GetIcon() const { return icon; }

  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  CGUIBitmap* icon = nullptr;
};

class CGUITextBox : public FX::FXText {
  FXDECLARE(CGUITextBox)

 protected:
  CGUITextBox() = default;

 public:
  CGUITextBox(FX::FXComposite* parent, FX::FXSelector id, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
              FX::FXObject* target, FX::FXuint options);

  // Empties the box for an empty text; otherwise the text without its
  // carriage returns.
  void SetText(const char* text);
  // The text with every line feed written as carriage return and line feed.
  str GetText() const;
};
