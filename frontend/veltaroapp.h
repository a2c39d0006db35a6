// The program's own application: the GUI application with this program's
// names, and its choice of a renderer.
//
// The data lists, the look-ups, the system check and the screen factory
// join it with the screens; until then it keeps the base's system check.
#pragma once

#include "frontend/guiapp.h"

class CVeltaroApp : public CGUIApp {
  FXDECLARE(CVeltaroApp)

 public:
  CVeltaroApp();
  ~CVeltaroApp() override;

  // Chooses a renderer when none is named: the software renderer by its
  // string-table name (no display device of this system has a 3-D device).
  // Always true.
  bool CheckHardware() override;
};
