// Keeps the screen saver and the display's power saving from starting while
// the program runs.
#pragma once

#include <fx.h>

// Suspends (true) or resumes (false) the X server's screen saver and power
// saving for the application's display; nothing without the extension.
void SuspendScreenSaver(FX::FXApp* application, bool suspend);
