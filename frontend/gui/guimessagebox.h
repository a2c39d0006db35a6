// The front end's own questions, in its own art: CGUIMessageBox shows a
// wrapped message with one or two buttons, CGUIInputBox asks for one line of
// text with OK and Cancel. Both are borderless modal dialogs painted with
// "Gui/Art/MessageBox.png"; the screen base creates one, runs it modally
// over its owner, reads the result and deletes it.
#pragma once

#include <fx.h>

#include "foundation/str.h"
#include "frontend/gui/background.h"

class CGUIBitmap;
class CGUIButton;
class CGUILabel;
class CGUITextField;

// The message box's styles and the codes it returns.
enum : int {
  kMsgStyleOK = 1,
  kMsgStyleYes = 2,
  kMsgStyleOKCancel = 24,
  kMsgStyleYesNo = 32,
};
enum : int { kMsgCodeOK = 1, kMsgCodeYes = 2, kMsgCodeNo = 4, kMsgCodeCancel = 8 };
enum : int { kInputCodeOK = 1, kInputCodeCancel = 2 };

// The size the boxes take when their art is missing.
constexpr int kMessageBoxFallbackWidth = 400;
constexpr int kMessageBoxFallbackHeight = 200;

class CGUIMessageBox : public FX::FXDialogBox, public CGUIBackgroundOwner {
  FXDECLARE(CGUIMessageBox)

 protected:
  CGUIMessageBox() = default;

 public:
  enum {
    ID_YES = FX::FXDialogBox::ID_LAST,  // code 2
    ID_NO,                              // code 4
    ID_OK,                              // code 1
    ID_CANCEL_BUTTON,                   // code 8
    ID_LAST
  };
  static constexpr const char* kArt = "Gui/Art/MessageBox.png";

  CGUIMessageBox(const char* text, FX::FXWindow* owner, int style, const char* rolloverSound,
                 float rolloverVolume, const char* clickedSound, float clickedVolume, int fontSize);
  ~CGUIMessageBox() override;

  void create() override;
  bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
                           FX::FXint yoff) override;

  int GetStyle() const { return style; }
  CGUILabel* GetMessageLabel() const { return messageLabel; }
  CGUIButton* GetButton(int index) const { return index >= 0 && index < 2 ? buttons[index] : nullptr; }
  bool HasArt() const { return art != nullptr; }
  // The code a button command gives (0 for other ids).
  static int CodeOf(FX::FXSelector id);

  long onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdButton(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  void Stop(int code);

  str text;
  int fontSize = 14;
  CGUIBitmap* art = nullptr;
  int style = 0;
  CGUILabel* messageLabel = nullptr;
  CGUIButton* buttons[2] = {nullptr, nullptr};
};

class CGUIInputBox : public FX::FXDialogBox, public CGUIBackgroundOwner {
  FXDECLARE(CGUIInputBox)

 protected:
  CGUIInputBox() = default;

 public:
  enum {
    ID_INPUT_OK = FX::FXDialogBox::ID_LAST + 1,  // code 1
    ID_INPUT_CANCEL,                             // code 2
    ID_FIELD,                                    // the text field's keys
    ID_LAST
  };

  CGUIInputBox(const char* prompt, const char* initialText, FX::FXWindow* owner, const char* rolloverSound,
               float rolloverVolume, const char* clickedSound, float clickedVolume, int fontSize);
  ~CGUIInputBox() override;

  void create() override;
  bool drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
                           FX::FXint yoff) override;

  // The result: the field's text at OK, else the initial text, else empty.
  str GetText() const { return result; }
  CGUITextField* GetField() const { return field; }
  // Stops the modal loop with command - ID_INPUT_OK + 1 and hides the box;
  // OK takes the field's text.
  void Close(FX::FXSelector command);

  long onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFieldKey(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFieldCommand(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdClose(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  str prompt;
  int fontSize = 14;
  CGUIBitmap* art = nullptr;
  str result;
  CGUITextField* field = nullptr;
};
