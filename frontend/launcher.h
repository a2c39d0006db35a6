// The flight launcher: runs one flight for the application. It fills the
// engine's configuration from the launch options, readies sound and input on
// the main window, creates the engine and the renderer named by the renderer
// option (a renderer plug-in from the program's folder, or korvel's software
// renderer drawing into the GUI's display screen) with its drawing context,
// runs the engine until the flight ends and takes everything down again, in
// the same order whatever step failed. Every step is logged.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "frontend/screenmode.h"
#include "port/win32/win32.h"

class CGUIApp;
class CMainWnd;
class CGameEngine;
class CGameConfiguration;
class CRender;
class CScreen;
class CZelkorScreen;
class CSndManager;
class CInputManager;

// The renderer kinds, chosen by the beginning of the renderer name.
enum class RendererKind { kDirect3D, kGlide, kOpenGL, kSoftware };

// The kind of a renderer name: "Direct3D", "3Dfx Glide" and "OpenGL" (in
// this order, letter case counting) select a plug-in; any other text the
// software renderer.
RendererKind RendererKindOf(const char* rendererName);

// The plug-in's file name for a kind (null for the software renderer).
const char* PluginFileOf(RendererKind kind);

// The plug-in's path: the program's folder and the file name. Plug-ins are
// loaded only from there, never through the library search path: an empty
// or relative folder gives an empty path, which loads nothing.
str PluginPathOf(const char* programDirectory, RendererKind kind);

// The mode a flight asks of a renderer: the simulation mode, replaced by the
// last mode the renderer lists with the simulation's width and height and
// the given depth. Without such a mode the simulation mode is asked as it is.
CScreenMode ChooseFlightMode(CRender* renderer, const CScreenMode& simMode, uint8_t depth);

// Has the running flight say on screen (a radio line, once it runs) that it
// has no sound.
void TellSilenceInFlight(CGameEngine* engine);

// Why a mission file cannot be flown, as a user reads it (empty when it
// can): it must exist, read as a property file, name a field whose scene
// database exists and give the pilot an aircraft. Without these the engine
// would fly an empty sky.
str MissionProblemOf(const str& mission);

// What a flight borrows from the front end's main window: the sound manager,
// the input objects, the window and the return of the GUI afterwards.
class CFlightHost {
 public:
  virtual ~CFlightHost() = default;
  // Makes the sound manager; true only when this call made it.
  virtual bool InitSound() = 0;
  virtual CSndManager* GetSoundManager() = 0;
  // Makes the flight's input objects and hides the cursor; false (cursor
  // untouched) when the input could not be made.
  virtual bool AcquireFlightInput() = 0;
  virtual CInputManager* GetInputManager() = 0;
  // Drops the input, shows the cursor and gives the GUI its display back.
  virtual void ReturnFromSIM() = 0;
  // The window a renderer draws into (0 when there is none).
  virtual HWND GetWindowHandle() = 0;
};

class CLauncher {
 public:
  // The launcher of the application's next flight; without a host the
  // application's main window lends what the flight needs.
  explicit CLauncher(CGUIApp* application, CFlightHost* host = nullptr);
  virtual ~CLauncher();
  CLauncher(const CLauncher&) = delete;
  CLauncher& operator=(const CLauncher&) = delete;

  // Runs the flight of the application's launch options; returns when it
  // has ended or failed. The engine, the renderer and the plug-in are gone
  // afterwards.
  void Launch();

  // Creates the renderer and its context; false leaves whatever it made to
  // Cleanup.
  bool SetupRenderer();
  // Releases the renderer by its kind and restores the display screens.
  void Cleanup();

  // The engine of the running flight (null before and after).
  CGameEngine* GetEngine() const { return engine; }
  CRender* GetRenderer() const { return renderer; }
  long GetContext() const { return context; }
  // The mode the renderer's context was asked for.
  const CScreenMode& GetFlightMode() const { return flightMode; }
  // Why the last flight did not start ("The flight could not start: ...");
  // empty when it started. Launch logs it and tells the user: in the front
  // end's message box once the GUI is back on its screen, or on the standard
  // error output for a flight without the GUI.
  const str& GetFailure() const { return failure; }

 protected:
  CGUIApp* app = nullptr;
  CMainWnd* mainWindow = nullptr;
  CGameEngine* engine = nullptr;
  void* pluginLibrary = nullptr;
  CRender* renderer = nullptr;
  long context = 0;
  CScreen* savedScreen = nullptr;

 private:
  // Loads the kind's plug-in from the program's folder and finds its
  // ConstructRender; null (nothing kept loaded) when either is missing.
  void* LoadPlugin(RendererKind kind);
  // Calls the loaded plug-in's DestroyRender and unloads it.
  void ReleasePlugin();
  // Asks the renderer for a context in the flight mode.
  bool NewPluginContext();
  CScreen* GUIScreen() const;
  // Keeps the first reason of a failed start, logged.
  void Fail(const char* reason);
  void TellFailure();

  CFlightHost* host = nullptr;
  CFlightHost* ownHost = nullptr;
  CZelkorScreen* direct3DScreen = nullptr;
  CScreenMode flightMode{0, 0, 0};
  str failure;
  bool failureShown = false;
};
