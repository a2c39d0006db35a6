/*
 * Puts a picture window on the screen during start-up and lets a timer take it down. ShowSplash
 * prepares the window, shows it and handles the waiting events so that it is painted before
 * start-up continues. The timer only hides the window; the object lives on, and its pointer goes
 * to the caller of ShowSplash.
 */
#include "frontend/splash.h"

#include "foundation/debug.h"
#include "frontend/guiapp.h"

namespace {
// The timeout's message identifier.
constexpr FX::FXSelector kTimeoutId = 0;
}  // namespace

// The timeout row's identifier has to equal kTimeoutId, or the timer's message would not reach
// onTimeout.
FXDEFMAP(FXSplashScreen) FXSplashScreenMap[] = {
    FXMAPFUNC(FX::SEL_TIMEOUT, 0, FXSplashScreen::onTimeout),
    FXMAPFUNC(FX::SEL_FOCUSOUT, 0, FXSplashScreen::onFocusOut),
};

FXIMPLEMENT(FXSplashScreen, FX::FXTopWindow, FXSplashScreenMap, ARRAYNUMBER(FXSplashScreenMap))

FXSplashScreen::FXSplashScreen(FX::FXApp* application, const FX::FXString& title, FX::FXuint opts, FX::FXint width,
                               FX::FXint height, FX::FXint hSpacing, FX::FXint vSpacing)
    : FX::FXTopWindow(application, title, nullptr, nullptr, opts & ~FX::FXuint(SPLASH_STAY_ON_TOP), 0, 0, width,
                      height, 0, 0, 0, 0, hSpacing, vSpacing),
      stayOnTop(opts & SPLASH_STAY_ON_TOP) {}

FXSplashScreen::~FXSplashScreen() {
  // A timer still running would send its message to the destroyed window.
  if (getApp()) getApp()->removeTimeout(this, kTimeoutId);
  // The label that shows the icon does not own it, so the window deletes it.
  delete image;
  image = nullptr;
}

void FXSplashScreen::SetImage(const char* fileName) {
  auto* icon = new FX::FXPNGIcon(getApp(), nullptr, FX::FXColor(0xFFFFFFFFu), FX::IMAGE_OPAQUE, 1, 1);
  FX::FXFileStream stream;
  if (!fileName || !stream.open(fileName, FX::FXStreamLoad)) {
    delete icon;
    return;
  }
  const bool loaded = icon->loadPixels(stream);
  stream.close();
  if (!loaded) {
    debug_message("FXSplashScreen::SetImage(): %s is not a readable PNG picture", fileName);
    delete icon;
    return;
  }
  icon->create();
  // The label becomes a child of this window, which deletes it along with itself.
  new FX::FXLabel(this, "", icon, FX::JUSTIFY_LEFT, 0, 0, 0, 0, 0, 0, 0, 0);
  // Set only after a successful load, so HasImage stays false on the early returns.
  image = icon;
}

void FXSplashScreen::show() {
  // A window already on the screen keeps its place. On a 1024 by 768 screen a window of 394 by 98
  // goes to 315, 335.
  if (!shown()) {
    FX::FXWindow* root = getRoot();
    const FX::FXint w = getWidth(), h = getHeight();
    position((root->getWidth() - w) / 2, (root->getHeight() - h) / 2, w, h);
  }
  getApp()->removeTimeout(this, kTimeoutId);
  getApp()->addTimeout(this, kTimeoutId, FX::FXuint(timeout));
  FX::FXTopWindow::show();
}

bool FXSplashScreen::IsTimeoutPending() const { return getApp()->hasTimeout(const_cast<FXSplashScreen*>(this), kTimeoutId); }

long FXSplashScreen::onTimeout(FX::FXObject*, FX::FXSelector, void*) {
  hide();
  return 1;
}

long FXSplashScreen::onFocusOut(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  FX::FXTopWindow::onFocusOut(sender, sel, data);
  if (!stayOnTop) return 0;
  raise();  // back on top, without taking the focus
  return 1;
}

FXSplashScreen* ShowSplash(CGUIApp* application) {
  auto* splash = new FXSplashScreen(application, "", SPLASH_STAY_ON_TOP, 394, 98, 4, 4);
  // Set before show(), which reads the value when it starts the timer.
  splash->timeout = 10000;
  splash->SetImage(application->GetSplashImage());
  splash->create();
  splash->show();
  application->forceRefresh();
  // Let the window appear and paint before start-up goes on.
  application->flush(true);
  application->runWhileEvents();
  application->repaint();
  return splash;
}
