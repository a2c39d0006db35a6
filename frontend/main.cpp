// The program veltaro: start-up, the GUI's event loop and shut-down.
#include <cstdio>
#include <new>

#include "frontend/crashreport.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"
#include "frontend/splash.h"
#include "frontend/veltaroapp.h"
#include "port/win32/process.h"

int main(int argc, char** argv) {
  FX::fxTraceLevel = 1;
  int code = kExitNormal;

  // One instance at a time: a second one says so and ends at once.
  HANDLE mutex = CreateMutexA(nullptr, 1, "VeltaroMutex");
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    std::fprintf(stderr,
                 "veltaro: the program is already running (one copy runs at a time); this one ends. "
                 "Use the window of the one that runs, or end it first.\n");
    return kExitNormal;
  }
  CGUIApp::s_instanceMutex = mutex;

  InstallCrashFilter(CrashReport::WriteReport);

  CVeltaroApp* app = new (std::nothrow) CVeltaroApp;
  if (!app) {
    code = kExitNoApplication;
  } else {
    app->init(argc, argv);  // the toolkit takes its own options
    app->create();          // LoadSettings
    FXSplashScreen* splash = nullptr;
    CMainWnd* window = nullptr;
    if (!app->CheckData()) {
      code = kExitDataCheck;
    } else {
      splash = ShowSplash(app);
      app->InitData(argc, argv);
      if (!app->CheckSystem()) {
        code = kExitSystemCheck;
      } else if (!(window = new (std::nothrow) CMainWnd(app, 800, 600))) {
        code = kExitNoMainWindow;
      } else {
        window->create();
        const bool direct = app->GetOptions().autoStart != 0;
        if (direct) {
          splash->hide();
          delete splash;
          splash = nullptr;
        }
        app->Start();
        if (direct && app->HasFlightFailed()) code = kExitFlightFailed;
        if (!direct) {
          window->show();
          splash->raise();
          app->forceRefresh();
          splash->hide();
          delete splash;
          splash = nullptr;
          app->run();
        }
      }
    }
    delete splash;
    // The window goes out of sight at once: taking the screens, the sound
    // and the settings down takes a moment, which the user should not watch
    // as a black window.
    if (window != nullptr && app->getDisplay() != nullptr) {
      window->hide();
      app->flush(true);
    }
    delete window;
    app->ClearMainWindow();
    FreeSharedGUIArt();
    app->Shutdown();
    delete app;
  }

  if (CGUIApp::s_instanceMutex) {
    ReleaseMutex(CGUIApp::s_instanceMutex);
    CloseHandle(CGUIApp::s_instanceMutex);
    CGUIApp::s_instanceMutex = 0;
  }
  // A restart (a new renderer saved on the options screen) runs the program
  // again in this process, so that a terminal waiting for it keeps waiting.
  if (const PendingRestart& restart = GetPendingRestart(); restart.pending) {
    ReplaceWithProgram(restart.program.c_str(), restart.folder.c_str(), restart.windowed);
    StartProgramAgain(restart.program.c_str(), restart.folder.c_str(), restart.windowed);
  }
  return code;
}
