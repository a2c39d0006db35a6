// The splash window: a small borderless window with a picture, shown while
// the program starts. It centres itself on the screen when shown, hides
// itself after a timeout and can stay above the other windows.
//
// (The toolkit has a splash window class of its own; this one is the
// program's.)
#pragma once

#include <fx.h>
#include <FXPNGIcon.h>

class CGUIApp;

// Option bit of the splash window: come back on top whenever another window
// takes the focus. Held by the window, not handed to the toolkit.
enum : FX::FXuint { SPLASH_STAY_ON_TOP = 1u << 24 };

class FXSplashScreen : public FX::FXTopWindow {
  FXDECLARE(FXSplashScreen)

 protected:
  FXSplashScreen() = default;

 public:
  FXSplashScreen(FX::FXApp* application, const FX::FXString& title, FX::FXuint opts, FX::FXint width,
                 FX::FXint height, FX::FXint hSpacing, FX::FXint vSpacing);
  ~FXSplashScreen() override;

  // Loads the picture from a PNG file relative to the current folder; the
  // window stays empty when the file does not open or does not decode.
  void SetImage(const char* fileName);

  // Centres the window (the first time), restarts the timeout and shows it.
  void show() override;

  long onTimeout(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFocusOut(FX::FXObject* sender, FX::FXSelector sel, void* data);

  bool HasImage() const { return image != nullptr; }
  bool IsTimeoutPending() const;

  FX::FXint timeout = 3000;  // milliseconds

 private:
  FX::FXuint stayOnTop = 0;
  FX::FXPNGIcon* image = nullptr;
};

// Makes, shows and paints the start-up splash window with the application's
// splash image.
FXSplashScreen* ShowSplash(CGUIApp* application);
