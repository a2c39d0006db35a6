// The screen factory of the front end: the screen object for a screen
// identifier.
#pragma once

#include <fx.h>

#include <cstdint>

class CGUIApp;
class CGUIScreen;

// A new screen for the identifier, a child of parent: the main menu for
// "GUIMainScreen" and for 0, the credits for "GUICreditScreen", a screen
// made from its layout section for any other identifier; null for
// "GUINoScreen", and for "GUIQuit" after asking the application to end.
CGUIScreen* CreateFrontEndScreen(CGUIApp* app, FX::FXComposite* parent, int32_t screenId);
