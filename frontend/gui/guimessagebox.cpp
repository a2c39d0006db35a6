#include "frontend/gui/guimessagebox.h"

#include <fxkeys.h>

#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/screen.h"
#include "frontend/gui/textwidgets.h"

namespace {

constexpr const char* kButtonArt = "gui/art/button2.png";
constexpr FX::FXColor kBlack = FXRGB(0, 0, 0);
constexpr FX::FXColor kWhite = FXRGB(255, 255, 255);

const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text ? text : key;
}

// The art's size, or the fallback size when the art is missing.
void ArtSize(const CGUIBitmap* art, int& w, int& h) {
  w = art ? art->getWidth() : kMessageBoxFallbackWidth;
  h = art ? art->getHeight() : kMessageBoxFallbackHeight;
}

bool IsReturn(FX::FXuint code) { return code == KEY_Return || code == KEY_KP_Enter; }

// Copies the part of the art behind a descendant.
bool CopyArt(CGUIBitmap* art, FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h, FX::FXint xoff,
             FX::FXint yoff) {
  if (art == nullptr) return false;
  dc.drawArea(art, x + xoff, y + yoff, w, h, x, y);
  return true;
}

}  // namespace

// ------------------------------------------------------------ CGUIMessageBox

FXDEFMAP(CGUIMessageBox) CGUIMessageBoxMap[] = {
    FXMAPFUNC(FX::SEL_KEYPRESS, 0, CGUIMessageBox::onKeyPress),
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIMessageBox::onPaint),
    FXMAPFUNCS(FX::SEL_COMMAND, CGUIMessageBox::ID_YES, CGUIMessageBox::ID_CANCEL_BUTTON,
               CGUIMessageBox::onCmdButton),
};

FXIMPLEMENT(CGUIMessageBox, FX::FXDialogBox, CGUIMessageBoxMap, ARRAYNUMBER(CGUIMessageBoxMap))

CGUIMessageBox::CGUIMessageBox(const char* message, FX::FXWindow* owner, int boxStyle, const char* rolloverSound,
                               float rolloverVolume, const char* clickedSound, float clickedVolume, int size)
    : FX::FXDialogBox(owner, Text("strProductTitle"), FX::DECOR_NONE, 201, 151, 0, 0, 0, 0, 0, 0, 4, 4),
      text(message ? message : ""),
      fontSize(size) {
  art = CGUIBitmap::Load(kArt, 0);
  int W, H;
  ArtSize(art, W, H);
  auto* frame = new CGUIFrame(this, FX::LAYOUT_EXPLICIT, 0, 0, W, H - 55);
  messageLabel = new CGUILabel(frame, "", 20, 10, W - 40, H - 40, nullptr, FX::LAYOUT_EXPLICIT);
  if (CGUIFont* font = CGUIScreen::GetFont(fontSize)) messageLabel->setFont(font);
  messageLabel->SetText(text);
  style = boxStyle;
  struct ButtonDef {
    const char* key;
    FX::FXSelector id;
    int x;
  };
  ButtonDef specs[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
  switch (style) {
    case kMsgStyleOK: specs[0] = {"strOK", ID_OK, 130}; break;
    case kMsgStyleYes: specs[0] = {"strYes", ID_YES, 130}; break;
    case kMsgStyleOKCancel:
      specs[0] = {"strOK", ID_OK, 30};
      specs[1] = {"strCancel", ID_CANCEL_BUTTON, 220};
      break;
    case kMsgStyleYesNo:
      specs[0] = {"strYes", ID_YES, 30};
      specs[1] = {"strNo", ID_NO, 220};
      break;
    default: specs[0] = {"strYes", ID_OK, 130}; break;
  }
  for (int i = 0; i < 2; ++i) {
    if (specs[i].key == nullptr) continue;
    buttons[i] = new CGUIButton(Text(specs[i].key), specs[i].id, specs[i].x, H - 50, 140, 36, 14, this, this,
                                rolloverSound, rolloverVolume, clickedSound, clickedVolume, kButtonArt, kBlack,
                                kWhite);
  }
}

CGUIMessageBox::~CGUIMessageBox() {
  delete art;
  art = nullptr;
}

void CGUIMessageBox::create() {
  FX::FXDialogBox::create();
  int W, H;
  ArtSize(art, W, H);
  resize(W, H);
}

bool CGUIMessageBox::drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                         FX::FXint xoff, FX::FXint yoff) {
  return CopyArt(art, dc, x, y, w, h, xoff, yoff);
}

int CGUIMessageBox::CodeOf(FX::FXSelector id) {
  switch (id) {
    case ID_YES: return kMsgCodeYes;
    case ID_NO: return kMsgCodeNo;
    case ID_OK: return kMsgCodeOK;
    case ID_CANCEL_BUTTON: return kMsgCodeCancel;
    default: return 0;
  }
}

void CGUIMessageBox::Stop(int code) {
  getApp()->stopModal(this, code);
  hide();
}

long CGUIMessageBox::onCmdButton(FX::FXObject*, FX::FXSelector sel, void*) {
  Stop(CodeOf(FXSELID(sel)));
  return 1;
}

long CGUIMessageBox::onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const auto* event = static_cast<const FX::FXEvent*>(data);
  const bool okStyle = style == kMsgStyleOK || style == kMsgStyleOKCancel;
  const bool yesStyle = style == kMsgStyleYes || style == kMsgStyleYesNo;
  if (IsReturn(event->code)) {
    if (okStyle) Stop(kMsgCodeOK);
    if (yesStyle) Stop(kMsgCodeYes);
    return 1;
  }
  if (event->code == KEY_Escape) {
    if (okStyle) Stop(kMsgCodeCancel);
    if (yesStyle) Stop(kMsgCodeNo);
    return 0;
  }
  return FX::FXDialogBox::onKeyPress(sender, sel, data);
}

long CGUIMessageBox::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (art == nullptr) return FX::FXDialogBox::onPaint(sender, sel, data);
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  dc.drawImage(art, 0, 0);
  return 1;
}

// -------------------------------------------------------------- CGUIInputBox

FXDEFMAP(CGUIInputBox) CGUIInputBoxMap[] = {
    FXMAPFUNC(FX::SEL_KEYPRESS, 0, CGUIInputBox::onKeyPress),
    FXMAPFUNC(FX::SEL_KEYPRESS, CGUIInputBox::ID_FIELD, CGUIInputBox::onFieldKey),
    FXMAPFUNC(FX::SEL_COMMAND, CGUIInputBox::ID_FIELD, CGUIInputBox::onFieldCommand),
    FXMAPFUNC(FX::SEL_PAINT, 0, CGUIInputBox::onPaint),
    FXMAPFUNCS(FX::SEL_COMMAND, CGUIInputBox::ID_INPUT_OK, CGUIInputBox::ID_INPUT_CANCEL, CGUIInputBox::onCmdClose),
};

FXIMPLEMENT(CGUIInputBox, FX::FXDialogBox, CGUIInputBoxMap, ARRAYNUMBER(CGUIInputBoxMap))

CGUIInputBox::CGUIInputBox(const char* promptText, const char* initialText, FX::FXWindow* owner,
                           const char* rolloverSound, float rolloverVolume, const char* clickedSound,
                           float clickedVolume, int size)
    : FX::FXDialogBox(owner, Text("strProductTitle"), FX::DECOR_NONE, 201, 151, 0, 0, 0, 0, 0, 0, 4, 4),
      prompt(promptText ? promptText : ""),
      fontSize(size) {
  art = CGUIBitmap::Load(CGUIMessageBox::kArt, 0);
  int W, H;
  ArtSize(art, W, H);
  auto* frameA = new CGUIFrame(this, FX::LAYOUT_EXPLICIT, 0, 0, W, H / 3);
  auto* label = new CGUILabel(frameA, "", 25, 20, W - 50, 40, nullptr, FX::LAYOUT_EXPLICIT);
  CGUIFont* font = CGUIScreen::GetFont(fontSize);
  if (font) label->setFont(font);
  label->SetText(prompt);
  auto* frameB = new CGUIFrame(this, FX::LAYOUT_EXPLICIT, 20, H / 3 + 5, W - 40, 60);
  field = new CGUITextField(frameB, 40, this, ID_FIELD,
                              FX::FRAME_SUNKEN | FX::FRAME_THICK | FX::JUSTIFY_LEFT | FX::LAYOUT_FILL_X, 0, 0, 0, 0,
                              2, 2, 2, 2);
  if (font) field->setFont(font);
  field->setInitial(TRUE);  // the field has the keyboard when the box shows
  if (initialText != nullptr) {
    result = initialText;
    field->setText(initialText);
  }
  new CGUIButton(Text("strOK"), ID_INPUT_OK, 45, H - 50, 140, 36, 14, this, this, rolloverSound, rolloverVolume,
                 clickedSound, clickedVolume, kButtonArt, kBlack, kWhite);
  new CGUIButton(Text("strCancel"), ID_INPUT_CANCEL, 215, H - 50, 140, 36, 14, this, this, rolloverSound,
                 rolloverVolume, clickedSound, clickedVolume, kButtonArt, kBlack, kWhite);
}

CGUIInputBox::~CGUIInputBox() {
  delete art;
  art = nullptr;
}

void CGUIInputBox::create() {
  FX::FXDialogBox::create();
  int W, H;
  ArtSize(art, W, H);
  resize(W, H);
}

bool CGUIInputBox::drawChildBackground(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h,
                                       FX::FXint xoff, FX::FXint yoff) {
  return CopyArt(art, dc, x, y, w, h, xoff, yoff);
}

void CGUIInputBox::Close(FX::FXSelector command) {
  if (command == ID_INPUT_OK) result = field->getText().text();
  getApp()->stopModal(this, FX::FXint(command - FX::FXDialogBox::ID_LAST));
  hide();
}

long CGUIInputBox::onCmdClose(FX::FXObject*, FX::FXSelector sel, void*) {
  Close(FXSELID(sel));
  return 1;
}

long CGUIInputBox::onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (IsReturn(event->code)) {
    Close(ID_INPUT_OK);
    return 1;
  }
  if (event->code == KEY_Escape) {
    Close(ID_INPUT_CANCEL);
    return 1;
  }
  return FX::FXDialogBox::onKeyPress(sender, sel, data);
}

// The field's own key presses: Return, keypad Enter and Escape close the
// box; every other key is the field's.
long CGUIInputBox::onFieldKey(FX::FXObject*, FX::FXSelector, void* data) {
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (IsReturn(event->code)) {
    Close(ID_INPUT_OK);
    return 1;
  }
  if (event->code == KEY_Escape) {
    Close(ID_INPUT_CANCEL);
    return 1;
  }
  return 0;
}

// The field's command comes with the key that sent it: Return and keypad
// Enter close with OK, Escape with Cancel; any other key is ignored.
long CGUIInputBox::onFieldCommand(FX::FXObject*, FX::FXSelector, void* data) {
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (event == nullptr) return 1;
  if (IsReturn(event->code)) Close(ID_INPUT_OK);
  else if (event->code == KEY_Escape) Close(ID_INPUT_CANCEL);
  return 1;
}

long CGUIInputBox::onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (art == nullptr) return FX::FXDialogBox::onPaint(sender, sel, data);
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  dc.drawImage(art, 0, 0);
  return 1;
}
