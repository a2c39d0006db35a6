// The screen interface: the display surface the engine draws into. Only the
// part the foundation needs is here so far: the default screen and its
// one-line notice.
#pragma once

#include "foundation/korvel_api.h"

class KORVEL_API CScreen {
 public:
  CScreen() = default;
  virtual ~CScreen();
  CScreen(const CScreen&) = delete;
  CScreen& operator=(const CScreen&) = delete;

  // The screen made default with SetDefaultScreen, or null.
  static CScreen* GetDefaultScreen();
  static void SetDefaultScreen(CScreen* screen);

  // Draws one line of text across the top of the screen (white on a black
  // band) and shows it; answers whether it was shown. A screen without a
  // drawing surface shows nothing.
  virtual bool DrawMessage(const char* text);
};
