// The application's own handling of X events and of the display's loss: the
// window manager's close and a lost connection end the program cleanly at
// any moment.
#include <X11/Xlib.h>
#include <unistd.h>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"
#include "port/x11/x11.h"

bool CGUIApp::dispatchEvent(FX::FXRawEvent& event) {
  if (event.xany.type == ClientMessage && mainWindow != nullptr && getModality() != FX::MODAL_FOR_NONE &&
      event.xclient.window == Window(mainWindow->id()) && event.xclient.format == 32) {
    auto* display = static_cast<Display*>(getDisplay());
    static Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    static Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (event.xclient.message_type == protocols && Atom(event.xclient.data.l[0]) == deleteWindow) {
      // The toolkit would drop the close while a box of another window is
      // modal: the main window's close ends the box and the program.
      debug_message("CGUIApp: the window is closed while a box is shown: the program ends");
      mainWindow->handle(this, FXSEL(FX::SEL_CLOSE, 0), nullptr);
      return true;
    }
  }
  // The window layer hears of the windows it knows (focus, moves, the
  // screen's size, Alt+Return): the display library and a renderer that
  // took over the window's procedure follow the window's activation.
  x11::TranslateEvent(&event);
  return FX::FXApp::dispatchEvent(event);
}

namespace {

// The connection to the display is gone (the server ended, or the window
// manager killed the client): nothing can be drawn or asked any more. The
// settings are saved and the program ends at once; Xlib ends the process
// anyway when this returns.
int OnDisplayLost(Display*) {
  debug_message("CGUIApp: the connection to the display was lost: the program ends");
  if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Save();
  _exit(kExitNormal);
  return 0;
}

}  // namespace

void InstallDisplayLossHandler() { XSetIOErrorHandler(OnDisplayLost); }
