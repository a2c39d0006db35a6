#include "frontend/mainwnd.h"

#include <csignal>

#include "frontend/guiapp.h"

FXDEFMAP(CMainWnd) CMainWndMap[] = {
    FXMAPFUNC(FX::SEL_CLOSE, 0, CMainWnd::onCmdQuit),
    FXMAPFUNC(FX::SEL_COMMAND, 0, CMainWnd::onCmdQuit),
    FXMAPFUNC(FX::SEL_SIGNAL, 0, CMainWnd::onCmdQuit),
};

FXIMPLEMENT(CMainWnd, FX::FXMainWindow, CMainWndMap, ARRAYNUMBER(CMainWndMap))

CMainWnd::CMainWnd(CGUIApp* application, int width, int height)
    : FX::FXMainWindow(application, "", nullptr, nullptr, FX::DECOR_ALL, 0, 0, width, height), app(application) {
  new FX::FXToolTip(application);
}

CMainWnd::~CMainWnd() {
  ReleaseInput();
  if (getApp()) {
    getApp()->removeSignal(SIGTERM);
    getApp()->removeSignal(SIGINT);
  }
}

void CMainWnd::create() {
  FX::FXMainWindow::create();
  // A request to end the process (SIGTERM, or ^C in a terminal) ends the
  // program as its close request does: with a full shut-down.
  getApp()->addSignal(SIGTERM, this, 0);
  getApp()->addSignal(SIGINT, this, 0);
  show();
}

bool CMainWnd::InitSound() {
  if (soundTried) return false;
  soundTried = 1;
  if (soundManager) return false;
  return false;
}

bool CMainWnd::InitInput() { return inputManager != nullptr; }

void CMainWnd::ReleaseInput() {}

long CMainWnd::onCmdQuit(FX::FXObject*, FX::FXSelector, void*) {
  hide();
  if (app) app->GUIQuit();
  return 1;
}
