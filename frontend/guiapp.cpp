#include "frontend/guiapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "foundation/winplatform.h"
#include "frontend/crashreport.h"
#include "frontend/glideprobe.h"
#include "frontend/gui/screen.h"
#include "frontend/launcher.h"
#include "frontend/mainwnd.h"
#include "frontend/messagebox.h"
#include "frontend/screens/screenfactory.h"
#include "frontend/screensaver.h"
#include "port/win32/process.h"

#include <X11/Xlib.h>

namespace {

SM_DECLARE_STRID_CLASS(strProductTitle);
SM_DECLARE_STRID_CLASS(strErrInsertCD);
SM_DECLARE_STRID_CLASS(GUIMainScreen);
SM_DECLARE_STRID_CLASS(GUINoScreen);
SM_DEFINE_STRID(strProductTitle);
SM_DEFINE_STRID(strErrInsertCD);
SM_DEFINE_STRID(GUIMainScreen);
SM_DEFINE_STRID(GUINoScreen);

// The toolkit message the idle chore is registered with.
constexpr FX::FXSelector kIdleChoreMessage = 58;

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  return std::string(buffer.data(), size_t(n));
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (!getcwd(buffer.data(), buffer.size())) return std::string();
  return std::string(buffer.data());
}

// A data root made absolute against the current folder.
std::string AbsoluteFolder(const char* root) {
  std::string path = root ? root : "";
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty()) return path;  // an empty root stays unset
  if (path[0] != '/') path = CurrentDirectory() + "/" + path;
  return path;
}

void PumpToolkitEvents() {
  if (CGUIApp* app = CGUIApp::GetApp(); app && app->getDisplay()) app->runWhileEvents();
}

}  // namespace

FXIMPLEMENT(CGUIApp, FX::FXApp, nullptr, 0)

CGUIApp* CGUIApp::s_app = nullptr;
HANDLE CGUIApp::s_instanceMutex = 0;
CIdleChore CIdleChore::s_chore;

CGUIApp::CGUIApp(const char* appName, const char* vendorName, const char* splashImageName)
    : FX::FXApp(appName, vendorName),
      restartScreen(0),
      splashImage(splashImageName),
      guiMode{800, 600, 16},
      simMode{640, 480, 16},
      mainWindow(nullptr),
      preferences(nullptr),
      platform(nullptr),
      launcher(nullptr),
      restartRequested(0),
      servicesStarted(false) {
  s_app = this;
}

CGUIApp::~CGUIApp() {
  if (s_app == this) s_app = nullptr;
}

void CGUIApp::create() { LoadSettings(); }

void CGUIApp::detach() { Shutdown(); }

void CGUIApp::LoadSettings() {
  FX::FXApp::create();

  const std::string exe = ExecutablePath();
  programPath = exe.c_str();
  programDirectory = FolderOf(exe.c_str());
  startDirectory = CurrentDirectory().c_str();
  settingsFile = SettingsFileFor(exe.c_str());

  // A missing or damaged settings file is made again from the template the
  // build puts beside it; the person is told once the dialogs are connected.
  const std::string repaired = PrepareSettingsFile(settingsFile, (std::string(settingsFile) + ".template").c_str());
  preferences = new CPreferences(settingsFile);
  long width = simMode.width, height = simMode.height;
  if (preferences) {
    preferences->Load();
    options.renderer = preferences->Renderer;
    width = prefReadInt("ScreenWidth", simMode.width, "Prefs");
    height = prefReadInt("ScreenHeight", simMode.height, "Prefs");
    simMode.depth = uint8_t(prefReadInt("ScreenBPP", simMode.depth, "Prefs"));
  }

  mediaPath = prefReadString("Media", "Media/", "Paths");
  cdMediaPath = prefReadString("CDMedia", "Media/", "Paths");
  cachePath = prefReadString("Cache", mediaPath, "Paths");

  smStringInit();
  platform = new CWinPlatform(preferences ? SM_StrToID(preferences->Language) : -1);
  CreateIdleManager();
  mfCreateManager();
  // The roots are taken as they are found from the start folder: a flight
  // makes the program's folder current, and the data stay where they were.
  const std::string cacheRoot = AbsoluteFolder(cachePath), mediaRoot = AbsoluteFolder(mediaPath);
  // A data folder that does not exist is not made (the log would make it,
  // and every later start would find an empty data folder): without it the
  // read-write root that follows it stays unset, and the check of the data
  // says what is wrong.
  struct stat folderStat;
  mediaMissing = ::stat(mediaRoot.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode);
  if (!mediaMissing || cacheRoot != mediaRoot) mfSetRWRoot(cacheRoot.c_str());
  mfSetRORoot(AbsoluteFolder(mediaPath).c_str());
  mfSetROAltRoot(AbsoluteFolder(cdMediaPath).c_str());
  servicesStarted = true;

  // The sizes are checked now that the log can take the reasons.
  SetSimWidth(width, "the setting ScreenWidth");
  SetSimHeight(height, "the setting ScreenHeight");

  // The crash report writes straight into the log of the read-write root.
  CrashReport::SetLogFolder(cacheRoot.c_str());
  // Message boxes become toolkit dialogs, and neither the screen saver nor
  // the display's power saving starts while the program runs.
  ConnectMessageBoxes(this);
  SuspendScreenSaver(this, true);
  if (!repaired.empty()) {
    debug_message("CGUIApp::LoadSettings(): %s", repaired.c_str());
    MessageBoxA(0, repaired.c_str(), getAppName().text(), MB_OK | MB_ICONWARNING);
  }
}

bool CGUIApp::CheckData() {
  const char* caption = getAppName().text();
  if (!mfFileExists("Strings.mpf")) {
    const std::string folder = AbsoluteFolder(mediaPath);
    const std::string why = (mediaMissing ? "The data folder " + folder + " does not exist"
                                          : "The data folder " + folder + " holds no Strings.mpf") +
                            " (the setting Media of [Paths] in " + settingsFile.c_str() + ").";
    debug_message("CGUIApp::CheckData(): %s", why.c_str());
    // Without a data folder there is no log: the reason goes to the
    // standard error output as well.
    std::fprintf(stderr, "veltaro: %s\n", why.c_str());
    // A data folder that is not there is named in the box too: the setting,
    // not the installation, is then what to mend.
    const std::string text = std::string("Invalid installation.  Please re-install.") + (mediaMissing ? "\n\n" + why : "");
    MessageBoxA(0, text.c_str(), caption, MB_OK | MB_ICONERROR);
    return false;
  }
  CStringTable::LoadGlobalTable("Strings.mpf");
  for (;;) {
    if (mfFileExists("ObjClasses.mpf") && mfFileExists("Preload.mpf") && mfFileExists("SoundInfo.mpf") &&
        mfFileExists("Whodunnit.mpf")) {
      return true;
    }
    if (MessageBoxA(0, PlatformGetString(SM_GetStrID(&strid_strErrInsertCD)), caption, MB_OKCANCEL) == IDCANCEL) {
      return false;
    }
  }
}

void CGUIApp::InitData(int& argc, char** argv) {
  CLaunchOptions::Parse(options, this, argc, argv);
  setenv("FX_GLIDE_NO_SPLASH", "1", 1);
  CGenericData::LoadData("data.txt");
}

bool CGUIApp::CheckSystem() { return true; }

bool CGUIApp::CheckHardware() { return false; }

void CGUIApp::Start() {
  // The toolkit's main window: the first main window among the top-level
  // windows.
  mainWindow = nullptr;
  for (FX::FXWindow* w = getRootWindow() ? getRootWindow()->getFirst() : nullptr; w; w = w->getNext()) {
    if (auto* window = dynamic_cast<CMainWnd*>(w)) {
      mainWindow = window;
      break;
    }
  }
  ProbeGlide();
  if (options.renderer.empty() && !CheckHardware()) return;
  addChore(&CIdleChore::s_chore, kIdleChoreMessage);
  if (mainWindow) mainWindow->setTitle(PlatformGetString(SM_GetStrID(&strid_strProductTitle)));
  if (mainWindow && !mainWindow->GetSoundManager()) mainWindow->InitSound();
  if (options.autoStart) {
    LaunchSIM(0);
    return;
  }
  CGUIScreen::InitGUI(mainWindow, this);
  CGUIScreen::SwitchScreen(options.firstScreen ? options.firstScreen : SM_GetStrID(&strid_GUIMainScreen), nullptr,
                           true);
}

void CGUIApp::LaunchSIM(int returnScreen) {
  CGUIScreen::SwitchScreen(SM_GetStrID(&strid_GUINoScreen), nullptr, true);
  if (preferences) preferences->Save();
  const std::string before = CurrentDirectory();
  if (!programDirectory.empty() && chdir(programDirectory) != 0) {
    debug_message("CGUIApp::LaunchSIM(): cannot make %s current: %s", programDirectory.c_str(), std::strerror(errno));
  }
  // During the flight the engine pumps the window messages once per frame:
  // the toolkit's pending events.
  CWinPlatform::SetMessagePump(PumpToolkitEvents);
  // Between passes the engine sleeps until the display connection has
  // something for the toolkit (or the next frame is due).
  const int displayFd = getDisplay() ? XConnectionNumber(static_cast<Display*>(getDisplay())) : -1;
  IdleAddWaitDescriptor(displayFd);
  launcher = new CLauncher(this);
  launcher->Launch();
  IdleRemoveWaitDescriptor(displayFd);
  CWinPlatform::SetMessagePump(nullptr);
  debug_message("CGUIApp::LaunchSIM(): Deleting launcher");
  delete launcher;
  launcher = nullptr;
  if (!before.empty() && chdir(before.c_str()) != 0) {
    debug_message("CGUIApp::LaunchSIM(): cannot make %s current again: %s", before.c_str(), std::strerror(errno));
  }
  if (returnScreen == 0) {
    GUIQuit();
    return;
  }
  debug_message("CGUIApp::LaunchSIM(): showing last screen");
  CGUIScreen::GoBack(nullptr);
  if (mainWindow) mainWindow->update();
}

void CGUIApp::GUIQuit() { exit(0); }

void CGUIApp::Restart(int screen) {
  restartRequested = 1;
  CGUIScreen::SwitchScreen(SM_GetStrID(&strid_GUINoScreen), nullptr, true);
  restartScreen = screen;
  GUIQuit();
}

void CGUIApp::Shutdown() {
  if (!servicesStarted) return;
  servicesStarted = false;
  const bool spawn = preferences && preferences->Spawn;
  CGUIScreen::ShutdownGUI();
  CGenericData::SaveData("data.txt");
  if (preferences) {
    preferences->Save();
    delete preferences;
    preferences = nullptr;
  }
  CStringTable::FreeGlobalTable();
  mfDestroyManager();
  DestroyIdleManager();
  delete platform;
  platform = nullptr;
  smStringCleanup();
  SuspendScreenSaver(this, false);
  DisconnectMessageBoxes();

  if (ShouldRestart(restartRequested != 0, spawn, restartScreen)) {
    if (s_instanceMutex) {
      ReleaseMutex(s_instanceMutex);
      CloseHandle(s_instanceMutex);
      s_instanceMutex = 0;
    }
    // The program starts again in this process once main has taken
    // everything down (ReplaceWithProgram).
    PendingRestart& restart = GetPendingRestart();
    restart.pending = true;
    restart.program = programPath.c_str();
    restart.folder = startDirectory.c_str();
    restart.windowed = options.windowed != 0;
  }
}

CGUIScreen* CGUIApp::CreateScreen(int32_t screenId) {
  return CreateFrontEndScreen(this, CGUIScreen::GetParentWindow(), screenId);
}

CSndManager* CGUIApp::GetSoundManager() { return mainWindow ? mainWindow->GetSoundManager() : nullptr; }

CInputManager* CGUIApp::GetInputManager() {
  if (!mainWindow) return nullptr;
  if (!mainWindow->GetInputManager()) mainWindow->InitInput();
  return mainWindow->GetInputManager();
}

void CGUIApp::ReleaseInput() {
  if (mainWindow && mainWindow->GetInputManager()) mainWindow->ReleaseInput();
}

bool CGUIApp::PreLaunch() { return true; }
bool CGUIApp::PrepareLaunch(int*) { return true; }
void CGUIApp::AfterLaunch(int) {}
void CGUIApp::AfterCleanup() {}

void CGUIApp::GetDataLookups(DataLookupFn lookups[4]) {
  for (int i = 0; i < 4; ++i) lookups[i] = nullptr;
}

void CGUIApp::SetSimWidth(long width, const char* source) {
  if (width <= 0) {
    debug_message("CGUIApp: %s asks a flight width of %ld; the width stays %d", source, width, int(simMode.width));
    return;
  }
  if (width > kMaxSimWidth) {
    debug_message("CGUIApp: %s asks a flight width of %ld; cut to %d", source, width, int(kMaxSimWidth));
    width = kMaxSimWidth;
  }
  simMode.width = int32_t(width);
}

void CGUIApp::SetSimHeight(long height, const char* source) {
  if (height <= 0) {
    debug_message("CGUIApp: %s asks a flight height of %ld; the height stays %d", source, height,
                  int(simMode.height));
    return;
  }
  if (height > kMaxSimHeight) {
    debug_message("CGUIApp: %s asks a flight height of %ld; cut to %d", source, height, int(kMaxSimHeight));
    height = kMaxSimHeight;
  }
  simMode.height = int32_t(height);
}

long CIdleChore::handle(FX::FXObject*, FX::FXSelector, void*) {
  IdleThings(0x1F);
  return 1;
}

str SettingsFileFor(const char* programPath) {
  std::string path = programPath ? programPath : "";
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot >= nameStart) path.erase(dot);
  path += ".ini";
  return str(path.c_str());
}

str FolderOf(const char* programPath) {
  std::string path = programPath ? programPath : "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return str();
  return str(path.substr(0, slash).c_str());
}

bool ShouldRestart(bool restartRequested, bool spawn, int32_t restartScreen) {
  return (restartRequested || spawn) && restartScreen != 0;
}

bool StartProgramAgain(const char* programFile, const char* startDirectory, bool windowed, int* pid) {
  if (!programFile || !*programFile) return false;
  const char* slash = std::strrchr(programFile, '/');
  std::vector<std::string> args{slash ? slash + 1 : programFile};
  if (windowed) args.emplace_back("-w");
  const bool started = win32::StartProcess(programFile, args, startDirectory, pid);
  if (!started) debug_message("CGUIApp::Shutdown(): the program could not be started again");
  return started;
}

PendingRestart& GetPendingRestart() {
  static PendingRestart restart;
  return restart;
}

bool ReplaceWithProgram(const char* programFile, const char* startDirectory, bool windowed) {
  if (!programFile || !*programFile) return false;
  const char* slash = std::strrchr(programFile, '/');
  std::vector<std::string> args{slash ? slash + 1 : programFile};
  if (windowed) args.emplace_back("-w");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (startDirectory && *startDirectory && chdir(startDirectory) != 0)
    debug_message("CGUIApp: the start folder %s cannot be entered (%s)", startDirectory, std::strerror(errno));
  closefrom(3);
  execv(programFile, argv.data());
  const int error = errno;
  std::fprintf(stderr, "veltaro: the program %s could not be started again (%s)\n", programFile, std::strerror(error));
  return false;
}
