// The platform services' answer to the foundation: a message for the screen
// goes to the default screen's one-line notice.
#include "foundation/upcalls.h"
#include "platform/screen.h"

namespace {

bool ScreenMessage(const char* text) {
  CScreen* screen = CScreen::GetDefaultScreen();
  return screen && screen->DrawMessage(text);
}

const bool g_installed = [] {
  GetFoundationUpcalls().screenMessage = &ScreenMessage;
  return true;
}();

}  // namespace
