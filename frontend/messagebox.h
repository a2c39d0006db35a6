// The system message boxes of the program (MessageBoxA) shown as toolkit
// dialogs once the toolkit is up.
#pragma once

#include <fx.h>

// Shows every MessageBoxA as a modal toolkit message box of the application
// from now on.
void ConnectMessageBoxes(FX::FXApp* application);
// Back to the layer's default (the text on stderr, the default answer).
void DisconnectMessageBoxes();
