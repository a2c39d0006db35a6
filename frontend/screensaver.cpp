/*
 * Asks the X server, through its screen saver extension, to suspend or resume blanking for the
 * application's display.
 */
#include "frontend/screensaver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

void SuspendScreenSaver(FX::FXApp* application, bool suspend) {
  Display* display = application ? static_cast<Display*>(application->getDisplay()) : nullptr;
  if (!display) return;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(display, &event, &error)) return;
  // The server counts suspensions per client, so each one needs its own resume.
  XScreenSaverSuspend(display, suspend ? True : False);
  XFlush(display);
}
