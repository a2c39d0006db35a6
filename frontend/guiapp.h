// The GUI application: the spine of the program. It owns the settings file
// and the engine services a host starts (string pool, platform object, idle
// manager, file manager with its three roots, string table, tunables,
// preferences), the start-up checks, the first screen, the running of one
// flight and the restart of the program.
#pragma once

#include <fx.h>

#include <cstdint>
#include <string>

#include "engine/gameconfig.h"
#include "foundation/str.h"
#include "frontend/launchoptions.h"
#include "frontend/screenmode.h"
#include "port/win32/win32.h"

class CMainWnd;
class CLauncher;
class CPreferences;
class CWinPlatform;
class CSndManager;
class CInputManager;
class CGUIScreen;

// The program's exit codes.
enum : int {
  kExitNormal = 0,        // also a second instance
  kExitNoApplication = 100,
  kExitNoMainWindow = 101,
  kExitSystemCheck = 102,
  kExitDataCheck = 103,
  kExitFlightFailed = 104,  // the direct flight (-msn) could not start
  kExitFatalError = 1,      // a fatal error of the start (a launch option without its value)
};

// The sizes a flight may ask for: the software path draws at most 1280
// lines, and its span lists hold spans of about 3200 pixels, so sizes from
// the command line or the settings are kept to these.
constexpr int32_t kMaxSimWidth = 2048;
constexpr int32_t kMaxSimHeight = 1280;

class CGUIApp : public FX::FXApp {
  FXDECLARE(CGUIApp)

 public:
  CGUIApp(const char* appName = "Application", const char* vendorName = "Default",
          const char* splashImage = "LoadSplashScreen.png");
  ~CGUIApp() override;

  // The process-wide application (the last one made), or null.
  static CGUIApp* GetApp() { return s_app; }

  // The toolkit's create: the toolkit's own, then the settings and the
  // engine services.
  void create() override;
  // The toolkit's detach: the shut-down (the toolkit's own is not run).
  void detach() override;

  void LoadSettings();
  bool CheckData();
  virtual void InitData(int& argc, char** argv);
  virtual void Start();
  virtual bool CheckSystem();
  virtual bool CheckHardware();
  void Shutdown();

  // Runs one flight. returnScreen 0 ends the program afterwards; any other
  // value brings the GUI back to the screen before the flight.
  void LaunchSIM(int returnScreen);
  // Ends the event loop with code 0.
  void GUIQuit();
  // Ends the event loop and asks for a restart that opens the screen.
  void Restart(int screen);

  // The toolkit's dispatch of one X event. The window manager's close of the
  // main window reaches the window also while a modal box of the toolkit
  // runs (the toolkit drops it then): the program ends from any box.
  bool dispatchEvent(FX::FXRawEvent& event) override;

  // A flight of the command line (the direct flight) that could not start:
  // the program then ends with kExitFlightFailed.
  void NoteFlightFailure() { flightFailed = true; }
  bool HasFlightFailed() const { return flightFailed; }

  // The screen factory: a new screen for a screen identifier, or null (no
  // screen, or the program ends). The screen manager calls it.
  virtual CGUIScreen* CreateScreen(int32_t screenId);

  CSndManager* GetSoundManager();
  CInputManager* GetInputManager();
  void ReleaseInput();

  // The launcher's hooks around a flight.
  virtual bool PreLaunch();
  virtual bool PrepareLaunch(int* result);
  virtual void AfterLaunch(int result);
  virtual void AfterCleanup();
  // The look-ups through which the engine reads the application's aircraft,
  // engine and propeller files during a flight, and a fourth one, in this
  // order; null where the application keeps no such list (the base keeps
  // none).
  virtual void GetDataLookups(DataLookupFn lookups[4]);

  // The flight mode's width and height, as the settings file and the command
  // line give them: a size of 0 or less is refused (the mode keeps its
  // value) and one beyond the flight limits is cut to the limit; both are
  // logged, naming the source.
  void SetSimWidth(long width, const char* source);
  void SetSimHeight(long height, const char* source);

  CLaunchOptions& GetOptions() { return options; }
  const CScreenMode& GetSimMode() const { return simMode; }
  const CScreenMode& GetGUIMode() const { return guiMode; }
  const str& GetProgramDirectory() const { return programDirectory; }
  const str& GetStartDirectory() const { return startDirectory; }
  const str& GetSplashImage() const { return splashImage; }
  const str& GetMediaPath() const { return mediaPath; }
  const str& GetCDMediaPath() const { return cdMediaPath; }
  const str& GetCachePath() const { return cachePath; }
  const str& GetSettingsFile() const { return settingsFile; }
  const str& GetProgramPath() const { return programPath; }
  CMainWnd* GetMainWindow() const { return mainWindow; }
  void ClearMainWindow() { mainWindow = nullptr; }
  CLauncher* GetLauncher() const { return launcher; }
  bool IsRestartRequested() const { return restartRequested != 0; }
  int GetRestartScreen() const { return restartScreen; }

  // The single-instance mutex of this process (0 when not held); Shutdown
  // releases and closes it before a restart.
  static HANDLE s_instanceMutex;

 protected:
  int32_t restartScreen;
  CLaunchOptions options;
  str splashImage;
  str startDirectory;
  // The data folder of the settings was missing at start-up.
  bool mediaMissing = false;
  str programDirectory;
  str mediaPath;
  str cdMediaPath;
  CScreenMode guiMode;
  CScreenMode simMode;
  CMainWnd* mainWindow;
  CPreferences* preferences;
  CWinPlatform* platform;
  CLauncher* launcher;
  uint8_t restartRequested;

  // Kept besides the members above: the read-write root and the settings
  // file's path, and whether the services of LoadSettings were started.
  str cachePath;
  str settingsFile;
  bool flightFailed = false;
  str programPath;
  bool servicesStarted;

 private:
  static CGUIApp* s_app;
};

// The idle chore: every message it gets runs the engine's idlers once.
class CIdleChore : public FX::FXObject {
 public:
  long handle(FX::FXObject* sender, FX::FXSelector sel, void* data) override;
  static CIdleChore s_chore;
};

// The settings file for a program path: the path with its extension (within
// the last path component only) replaced by ".ini".
str SettingsFileFor(const char* programPath);
// The folder part of a program path, without its trailing separator.
str FolderOf(const char* programPath);

// Whether shut-down starts the program again: on request or with the
// preference Spawn, and only with a screen to open.
bool ShouldRestart(bool restartRequested, bool spawn, int32_t restartScreen);
// Starts the program file again in the folder, its command line the
// program's name followed by "-w" when the program ran windowed. The process
// id goes to *pid when given; false when it could not be started.
bool StartProgramAgain(const char* programFile, const char* startDirectory, bool windowed, int* pid = nullptr);
// Replaces this process by the program started again in the start folder
// (with -w when windowed): the same process, so that whoever waits for it
// (a terminal, scripts/fly) keeps waiting. Descriptors other than the
// standard three are closed. Returns only when the program cannot be
// executed (false, logged).
bool ReplaceWithProgram(const char* programFile, const char* startDirectory, bool windowed);
// The restart that shut-down decided on, run by main once everything is
// taken down.
struct PendingRestart {
  bool pending = false;
  std::string program, folder;
  bool windowed = false;
};
PendingRestart& GetPendingRestart();
