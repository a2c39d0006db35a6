/*
 * Shows the platform layer's message boxes as modal FOX dialogs. ConnectMessageBoxes registers
 * ShowBox together with the application, which ShowBox gets back as its untyped user pointer.
 * ShowBox takes the button set from the style's low four bits and the dialog kind from the next
 * four, then turns the clicked button into a MessageBoxA answer.
 */
#include "frontend/messagebox.h"

#include "port/win32/win32.h"

namespace {

// The toolkit's buttons for a style's button set; sets the toolkit has no
// match for get the nearest (retry as OK, abort and ignore as yes and no).
FX::FXuint ButtonsOf(UINT style) {
  switch (style & 0xF) {
    case MB_OKCANCEL: return FX::MBOX_OK_CANCEL;
    case MB_ABORTRETRYIGNORE: return FX::MBOX_YES_NO_CANCEL;
    case MB_YESNOCANCEL: return FX::MBOX_YES_NO_CANCEL;
    case MB_YESNO: return FX::MBOX_YES_NO;
    case MB_RETRYCANCEL: return FX::MBOX_OK_CANCEL;
    default: return FX::MBOX_OK;
  }
}

// The style is needed again to undo the substitutions of ButtonsOf: under MB_ABORTRETRYIGNORE a
// click on No means IDRETRY and Cancel means IDIGNORE. An unlisted result counts as IDCANCEL.
int AnswerOf(UINT style, FX::FXuint clicked) {
  const UINT set = style & 0xF;
  switch (clicked) {
    case FX::MBOX_CLICKED_OK: return set == MB_RETRYCANCEL ? IDRETRY : IDOK;
    case FX::MBOX_CLICKED_YES: return set == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
    case FX::MBOX_CLICKED_NO: return set == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
    case FX::MBOX_CLICKED_CANCEL: return set == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    default: return IDCANCEL;
  }
}

int ShowBox(HWND, const char* text, const char* caption, UINT style, void* user) {
  auto* app = static_cast<FX::FXApp*>(user);
  const FX::FXuint buttons = ButtonsOf(style);
  FX::FXuint clicked;
  switch (style & 0xF0) {
    // The text is passed through "%s" because these calls take a printf format; a percent sign in
    // the text would otherwise be read as a conversion.
    case MB_ICONERROR: clicked = FX::FXMessageBox::error(app, buttons, caption, "%s", text); break;
    case MB_ICONQUESTION: clicked = FX::FXMessageBox::question(app, buttons, caption, "%s", text); break;
    case MB_ICONWARNING: clicked = FX::FXMessageBox::warning(app, buttons, caption, "%s", text); break;
    case MB_ICONINFORMATION: clicked = FX::FXMessageBox::information(app, buttons, caption, "%s", text); break;
    default: {
      FX::FXMessageBox box(app, caption, text, nullptr, buttons | FX::DECOR_TITLE | FX::DECOR_BORDER);
      clicked = box.execute(FX::PLACEMENT_SCREEN);
      break;
    }
  }
  return AnswerOf(style, clicked);
}

}  // namespace

void ConnectMessageBoxes(FX::FXApp* application) {
  // A null application leaves the current sink in place.
  if (application) win32::SetMessageBoxSink(ShowBox, application);
}

void DisconnectMessageBoxes() { win32::SetMessageBoxSink(nullptr, nullptr); }
