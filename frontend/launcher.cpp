#include "frontend/launcher.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/propfile.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "g3/g3.h"
#include "frontend/flighttrace.h"
#include "frontend/glideprobe.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"
#include "frontend/propreader.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/sndmanager.h"
#include "platform/swrender.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"

namespace {

SM_DECLARE_STRID_CLASS(strErrDDraw);
SM_DECLARE_STRID_CLASS(strProductTitle);
SM_DEFINE_STRID(strErrDDraw);
SM_DEFINE_STRID(strProductTitle);

// The plug-ins' entry points; ConstructRender takes other arguments in
// each plug-in.
using ConstructDirect3DFn = CRender* (*)(CZelkorScreen* screen);
using ConstructGlideFn = int (*)(HWND window, GrHwConfiguration* hardware, CRender** renderer);
using ConstructOpenGLFn = CRender* (*)(HWND window, bool windowed);
using DestroyRenderFn = void (*)();

// The Glide board revisions' bits of the newer boards, which share the
// display with the desktop's driver.
constexpr int kVoodoo3Bit = 0x10000;
constexpr int kBansheeBit = 0x1000;

}  // namespace

namespace {

// Whether a property list holds any mission entry ("msn..." names).
bool HasMissionEntries(const CSmPropList* text) {
  for (const CSmPropNode* node = text->First(); node; node = node->Next()) {
    const char* name = SM_IDToStr(node->Name());
    if (name && std::strncmp(name, "msn", 3) == 0) return true;
  }
  return false;
}

}  // namespace

namespace {

// The engine and the key of the frame callback that says, once the flight
// runs, that it has no sound.
CGameEngine* g_silentEngine = nullptr;
uint16_t g_silentKey = 0;

void SaySilence(uint32_t) {
  PlatformMessage("No sound device: this flight is silent.", 0x40);
  if (CGameEngine* engine = g_silentEngine) {
    g_silentEngine = nullptr;
    engine->RemoveFrameCallback(g_silentKey);
  }
}

}  // namespace

void TellSilenceInFlight(CGameEngine* engine) {
  if (engine == nullptr) return;
  g_silentEngine = engine;
  g_silentKey = engine->AddFrameCallback(new FrameCallback{SaySilence, 0, nullptr});
}

namespace {

// How a message names a mission: by its file, except the one the front
// end's screens write for the flight chosen on them, whose file name means
// nothing to the person who chose it.
std::string MissionCalled(const std::string& name, bool file) {
  const size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (strcasecmp(base.c_str(), "_temp.mis") == 0) return "the chosen flight's mission";
  return std::string(file ? "the mission file \"" : "the mission \"") + name + "\"";
}

}  // namespace

str MissionProblemOf(const str& mission) {
  std::string why;
  const std::string name = mission.c_str();
  const std::string file = MissionCalled(name, true), called = MissionCalled(name, false);
  CSmPropList* text = nullptr;
  if (mission.empty() || !mfFileExists(mission)) {
    why = file + " can't be found";
  } else if ((text = ReadPropListFile(mission)) == nullptr || !HasMissionEntries(text)) {
    why = file + " is not a mission (it holds no mission entries)";
  } else if (const char* scene = CPropertyReader::ListGetString(text, "msnSMFileName"); !scene || !*scene) {
    why = called + " names no field (msnSMFileName)";
  } else if (!mfFileExists(scene)) {
    why = std::string("the field's scene database \"") + scene + "\" that " + called + " names can't be found";
  } else {
    // The pilot's aircraft: a unit list of the mission with its aircraft file.
    const char* aircraft = nullptr;
    for (const CSmPropNode* node = text->First(); node && !aircraft; node = node->Next()) {
      const char* file = node->Type() == SM_PROP_LIST ? CPropertyReader::ListGetString(node, "msnAircraft") : nullptr;
      if (file && *file) aircraft = file;
    }
    if (!aircraft)
      why = called + " gives the pilot no aircraft (msnAircraft)";
    else if (!mfFileExists(aircraft))
      why = std::string("the aircraft \"") + aircraft + "\" that " + called + " names can't be found";
  }
  SM_DeletePropList(text);
  return str(why.c_str());
}

namespace {

// The main window lends the flight its sound manager, its input objects and
// its window: the renderer draws into the front end's own window, the input
// goes to the flight while it runs (the cursor hidden), and the main window
// gives the GUI its display, cursor and screen back afterwards.
class CMainWndFlightHost : public CFlightHost {
 public:
  CMainWndFlightHost(CGUIApp* application, CMainWnd* window) : app(application), mainWindow(window) {}

  bool InitSound() override { return mainWindow && mainWindow->InitSound(); }
  CSndManager* GetSoundManager() override { return mainWindow ? mainWindow->GetSoundManager() : nullptr; }

  bool AcquireFlightInput() override {
    if (!mainWindow) return false;
    // The flight takes the window over: a screen still shown goes out of
    // sight, and the window is on the X server (mapped, every request sent)
    // before the input takes its focus and a renderer draws into it or
    // makes a child window of it.
    mainWindow->show();
    if (app && app->getDisplay()) app->flush(true);
    if (!mainWindow->AcquireFlightInput()) return false;
    CGUIScreen::ShowCurrentScreen(false);
    screenHidden = true;
    return true;
  }

  CInputManager* GetInputManager() override { return mainWindow ? mainWindow->GetInputManager() : nullptr; }

  void ReturnFromSIM() override {
    if (mainWindow) mainWindow->ReturnFromSIM();
    if (screenHidden) CGUIScreen::ShowCurrentScreen(true);
    screenHidden = false;
  }

  HWND GetWindowHandle() override {
    if (mainWindow && mainWindow->GetHandle()) return mainWindow->GetHandle();
    return CZelkorScreen::GetApplicationWindow();
  }

 private:
  CGUIApp* app;
  CMainWnd* mainWindow;
  bool screenHidden = false;
};

// Why the last flight did not start, told to the user once the GUI is back
// on its screen: the event loop runs this chore when it is next idle, after
// the application went back to the screen the flight was started from.
class CFlightFailureNotice : public FX::FXObject {
 public:
  long handle(FX::FXObject*, FX::FXSelector, void*) override {
    const std::string shown = std::move(text);
    text.clear();
    if (shown.empty()) return 1;
    if (CGUIScreen* screen = CGUIScreen::GetCurrentScreen())
      screen->ShowMessage(shown.c_str(), kMsgStyleOK, 14);
    else
      MessageBoxA(0, shown.c_str(), PlatformGetString(SM_GetStrID(&strid_strProductTitle)), MB_OK | MB_ICONERROR);
    return 1;
  }
  std::string text;
};
CFlightFailureNotice g_failureNotice;

bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

RendererKind RendererKindOf(const char* rendererName) {
  if (StartsWith(rendererName, "Direct3D")) return RendererKind::kDirect3D;
  if (StartsWith(rendererName, "3Dfx Glide")) return RendererKind::kGlide;
  if (StartsWith(rendererName, "OpenGL")) return RendererKind::kOpenGL;
  return RendererKind::kSoftware;
}

const char* PluginFileOf(RendererKind kind) {
  switch (kind) {
    case RendererKind::kDirect3D:
      return "plendex.so";
    case RendererKind::kGlide:
      return "plenvar.so";
    case RendererKind::kOpenGL:
      return "plenmor.so";
    case RendererKind::kSoftware:
      break;
  }
  return nullptr;
}

str PluginPathOf(const char* programDirectory, RendererKind kind) {
  const char* file = PluginFileOf(kind);
  if (!file || !programDirectory || programDirectory[0] != '/') return str();
  str path(programDirectory);
  if (path.c_str()[path.length() - 1] != '/') path << "/";
  path << file;
  return path;
}

CScreenMode ChooseFlightMode(CRender* renderer, const CScreenMode& simMode, uint8_t depth) {
  CScreenMode chosen = simMode;
  if (!renderer) return chosen;
  const long count = renderer->GetResolutions(nullptr);
  if (count <= 0) return chosen;
  std::vector<CScreenMode> modes(size_t(count), CScreenMode{640, 480, 8});
  long filled = renderer->GetResolutions(modes.data());
  if (filled < 0) filled = 0;
  if (filled > count) filled = count;
  for (long i = 0; i < filled; ++i) {
    const CScreenMode& m = modes[size_t(i)];
    if (m.width == simMode.width && m.height == simMode.height && m.depth == depth) chosen = m;
  }
  return chosen;
}

CLauncher::CLauncher(CGUIApp* application, CFlightHost* flightHost) : app(application), host(flightHost) {}

CLauncher::~CLauncher() { delete ownHost; }

CScreen* CLauncher::GUIScreen() const { return CScreen::GetDefaultScreen(); }

void CLauncher::Launch() {
  if (!app) app = CGUIApp::GetApp();
  if (!app) return;
  mainWindow = app->GetMainWindow();
  if (!host) host = ownHost = new CMainWndFlightHost(app, mainWindow);
  int result = 0;
  if (!app->PreLaunch()) return;

  CLaunchOptions& options = app->GetOptions();
  const CScreenMode& simMode = app->GetSimMode();
  CGameConfiguration* config = new CGameConfiguration(options.mission);
  DataLookupFn lookups[4] = {nullptr, nullptr, nullptr, nullptr};
  app->GetDataLookups(lookups);
  config->m_pfnFindAircraft = lookups[0];
  config->m_pfnFindEngine = lookups[1];
  config->m_pfnFindPropeller = lookups[2];
  config->m_pfnFindOther = lookups[3];
  config->m_nWidth = uint16_t(simMode.width);
  config->m_nHeight = uint16_t(simMode.height);
  config->m_nDepth = uint16_t(simMode.depth);
  config->m_bRealTime = options.realTime;
  config->m_strPlaybackFile = options.playFile;
  config->m_strRecordFile = options.recordFile;

  debug_message("CLauncher::Launch(): SetupNetwork()");
  debug_message("CLauncher::Launch(): SetupSound()");
  failure.clear();
  failureShown = false;
  bool ready = true;
  if (!host->GetSoundManager() && !host->InitSound()) {
    // A machine without a sound device flies silently.
    debug_message("CLauncher::Launch(): no sound manager: the flight is silent");
  }
  const bool silent = host->GetSoundManager() == nullptr;
  config->m_pSoundManager = host->GetSoundManager();
  if (config->m_pSoundManager) config->m_pSoundManager->FlushAllSounds();

  if (!host->AcquireFlightInput()) {
    debug_message("CLauncher::Launch(): the flight's input could not be made");
    Fail("the keyboard, joystick and transmitter input could not be made ready");
    ready = false;
  }
  if (ready) {
    config->m_pInputManager = host->GetInputManager();
    debug_message("CLauncher::Launch(): CGameEngineConstruct()");
    engine = CGameEngineConstruct();
    ready = engine != nullptr;
    if (!ready) Fail("the engine could not be made");
  }
  if (ready) {
    debug_message("CLauncher::Launch(): setup renderer");
    ready = SetupRenderer();
    if (!ready && failure.empty()) {
      std::string why = "the renderer \"";
      why += options.renderer.c_str();
      why += "\" could not be set up";
      // The display library lists its software Direct3D device only when
      // the settings ask for it: say which setting.
      if (RendererKindOf(options.renderer.c_str()) == RendererKind::kDirect3D &&
          prefReadInt("ShowDirect3DReferenceRasterizer", 0, "Prefs") == 0)
        why += " (the Direct3D renderer needs ShowDirect3DReferenceRasterizer=1 in the section [Prefs] of the "
               "settings file)";
      Fail(why.c_str());
    }
  }
  if (ready) {
    // A mission that cannot be flown is refused before the engine loads it.
    if (const str problem = MissionProblemOf(options.mission); !problem.empty()) {
      Fail(problem.c_str());
      ready = false;
    }
  }
  if (ready) {
    config->m_pRender = renderer;
    config->m_pG3Context = reinterpret_cast<G3Context*>(context);
    ready = app->PrepareLaunch(&result);
  }
  if (ready) {
    debug_message("CLauncher::Launch(): CGameEngine->RunGame()");
    StartFlightTrace(engine);
    if (silent) TellSilenceInFlight(engine);
    const bool flown = engine->RunGame(nullptr, *config) != 0;
    EndFlightTrace();
    debug_message("CLauncher::Launch(): Returned from CGameEngine->RunGame()");
    if (!flown) {
      // The engine writes its reasons into the log.
      std::string why = "the engine could not start " + MissionCalled(options.mission.c_str(), false);
      why += " (Error.log holds its reasons)";
      Fail(why.c_str());
    } else if (engine->RecordFailed() && failure.empty()) {
      // The flight went on without its record: the person who asked for
      // one is told, as of a flight that could not start.
      failure = "The flight record \"";
      failure << options.recordFile.c_str() << "\" could not be written (Error.log holds the reason); the flight "
              << "was flown without it.";
    }
    app->AfterLaunch(result);
  }
  // A drawing context that no flight took over (the start failed before the
  // engine, which disposes of it at its end, had it) goes before its
  // renderer: it names the renderer's device.
  if (config->m_pG3Context) {
    g3disposecontext(config->m_pG3Context);
    config->m_pG3Context = nullptr;
  }

  debug_message("CLauncher::Cleanup(): Cleaning up renderer");
  Cleanup();
  debug_message("CLauncher::Cleanup(): Cleaning up sound");
  if (CSndManager* sound = host->GetSoundManager()) sound->FlushAllSounds();
  debug_message("CLauncher::Cleanup(): Cleaning up network");
  debug_message("CLauncher::Cleanup(): calling ReturnFromSIM");
  host->ReturnFromSIM();
  debug_message("CLauncher::Cleanup(): Destroying game engin");
  CGameEngineDestroy(engine);
  engine = nullptr;
  app->AfterCleanup();
  delete config;
  if (!failure.empty()) TellFailure();
}

void CLauncher::Fail(const char* reason) {
  if (!failure.empty()) return;  // the first reason is the one that counts
  failure = "The flight could not start: ";
  failure << reason << ".";
}

void CLauncher::TellFailure() {
  // The reason follows the clean-up in the log.
  debug_message("CLauncher::Launch(): %s", failure.c_str());
  if (failureShown) return;
  // With the GUI running, the front end's message box comes up over the
  // screen the flight was started from, once the application is back on it.
  // A flight of the command line has no screen to come back to: the text
  // goes to the standard error output as well as into the log.
  if (CGUIScreen::IsInitialized() && app->getDisplay()) {
    g_failureNotice.text = failure.c_str();
    app->addChore(&g_failureNotice, 0);
  } else {
    std::fprintf(stderr, "veltaro: %s\n", failure.c_str());
    // The direct flight's program ends with an exit code that says so.
    app->NoteFlightFailure();
  }
}

void* CLauncher::LoadPlugin(RendererKind kind) {
  const str path = PluginPathOf(app->GetProgramDirectory(), kind);
  if (path.empty()) {
    debug_message("CLauncher::SetupRenderer(): the program's folder is not known: no plug-in is loaded");
    Fail("the program's folder, where the renderer plug-ins are, is not known");
    return nullptr;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    debug_message("CLauncher::SetupRenderer(): can't load [%s]: %s", path.c_str(), error ? error : "");
    std::string why = "the renderer plug-in \"";
    why += path.c_str();
    why += "\" can't be loaded";
    Fail(why.c_str());
    return nullptr;
  }
  // A plug-in must offer both entry points: a renderer it could not destroy
  // would outlive the library.
  if (!dlsym(library, "ConstructRender") || !dlsym(library, "DestroyRender")) {
    debug_message("CLauncher::SetupRenderer(): [%s] lacks ConstructRender or DestroyRender", path.c_str());
    std::string why = "the renderer plug-in \"";
    why += path.c_str();
    why += "\" lacks ConstructRender or DestroyRender";
    Fail(why.c_str());
    dlclose(library);
    return nullptr;
  }
  return library;
}

void CLauncher::ReleasePlugin() {
  if (!pluginLibrary) return;
  if (auto destroy = reinterpret_cast<DestroyRenderFn>(dlsym(pluginLibrary, "DestroyRender"))) destroy();
  renderer = nullptr;
  dlclose(pluginLibrary);
  pluginLibrary = nullptr;
}

bool CLauncher::NewPluginContext() {
  context = renderer->NewContext(flightMode);
  return context != 0;
}

bool CLauncher::SetupRenderer() {
  CLaunchOptions& options = app->GetOptions();
  const CScreenMode& simMode = app->GetSimMode();
  CScreen* gui = GUIScreen();
  switch (RendererKindOf(options.renderer.c_str())) {
    case RendererKind::kDirect3D: {
      debug_message("screen deactivate");
      if (gui) gui->Deactivate();
      savedScreen = gui;
      debug_message("create zelkorscreen");
      CZelkorScreen* screen = new CZelkorScreen();
      debug_message("Setting D3D Renderer [%s]", options.renderer.c_str());
      screen->SetRenderer(options.renderer);
      screen->SetWindow(host->GetWindowHandle());
      screen->SetRenderer(options.renderer);
      if (!screen->Create()) {
        const char* text = PlatformGetString(SM_GetStrID(&strid_strErrDDraw));
        MessageBoxA(0, text ? text : "", "bugbugCaption", MB_OK);
        Fail("the Direct3D display could not be opened");
        failureShown = true;  // the box above said so
        delete screen;
        return false;
      }
      debug_message("Setting default screen");
      direct3DScreen = screen;
      CScreen::SetDefaultScreen(screen);
      screen->AllowModeChange(0);
      debug_message("CLauncher::SetupRenderer(): Loading Direct3D Renderer");
      pluginLibrary = LoadPlugin(RendererKind::kDirect3D);
      if (!pluginLibrary) return false;
      debug_message("CLauncher::SetupRenderer(): Constructing Direct3D Renderer");
      auto construct = reinterpret_cast<ConstructDirect3DFn>(dlsym(pluginLibrary, "ConstructRender"));
      renderer = construct(screen);
      if (!renderer) return false;
      flightMode = ChooseFlightMode(renderer, simMode, 16);
      screen->SetMode(flightMode.width, flightMode.height, flightMode.depth);
      debug_message("Setting D3D Mode %d %d %d", int(flightMode.width), int(flightMode.height),
                    int(flightMode.depth));
      // A Direct3D flight always runs full screen.
      screen->ActivateEx(reinterpret_cast<void*>(uintptr_t(host->GetWindowHandle())), 0, 1);
      screen->Clear(0);
      screen->AllowModeChange(0);
      debug_message("CLauncher::SetupRenderer(): NewContext");
      return NewPluginContext();
    }
    case RendererKind::kGlide: {
      if (gui) gui->AllowModeChange(0);
      debug_message("CLauncher::SetupRenderer(): Loading Glide Renderer");
      pluginLibrary = LoadPlugin(RendererKind::kGlide);
      if (!pluginLibrary) return false;
      debug_message("CLauncher::SetupRenderer(): Constructing Glide Renderer");
      auto construct = reinterpret_cast<ConstructGlideFn>(dlsym(pluginLibrary, "ConstructRender"));
      const int revision = construct(host->GetWindowHandle(), &GlideProbeResult.hardware, &renderer);
      if (!renderer) return false;
      const bool voodoo3 = revision != -1 && (revision & kVoodoo3Bit);
      const bool banshee = (revision != -1 && (revision & kBansheeBit)) ||
                           (GlideProbeResult.hardware.num_sst > 0 &&
                            GlideProbeResult.hardware.SSTs[0].type == GR_SSTTYPE_SST96);
      if (voodoo3 || banshee) {
        // The Glide board takes the display: the GUI's screen becomes a
        // window and gives up its DirectDraw object until the flight ends.
        if (gui && !gui->SetFullScreen(0)) debug_message("SetFullScreen(FALSE) FAILED");
        debug_message(voodoo3 ? "Voodoo3 board" : "Banshee or Rush board");
        if (auto* zelkor = dynamic_cast<CZelkorScreen*>(gui); zelkor && zelkor->GetZelkor()) {
          _Zelkor* record = zelkor->GetZelkor();
          if (record->ddraw) record->ddraw->Release();
          record->ddraw = nullptr;
        }
      } else if (gui && gui->IsWindowed() && !options.windowed) {
        if (!gui->SetFullScreen(1)) debug_message("SetFullScreen(TRUE) FAILED");
      }
      flightMode = ChooseFlightMode(renderer, simMode, 16);
      debug_message("CLauncher::SetupRenderer(): NewContext");
      return NewPluginContext();
    }
    case RendererKind::kOpenGL: {
      if (gui) {
        gui->AllowModeChange(0);
        gui->Deactivate();
      }
      debug_message("CLauncher::SetupRenderer(): Loading OpenGL Renderer");
      pluginLibrary = LoadPlugin(RendererKind::kOpenGL);
      if (!pluginLibrary) return false;
      debug_message("CLauncher::SetupRenderer(): Constructing OpenGL Renderer");
      auto construct = reinterpret_cast<ConstructOpenGLFn>(dlsym(pluginLibrary, "ConstructRender"));
      renderer = construct(host->GetWindowHandle(), options.windowed != 0);
      if (!renderer) return false;
      flightMode = ChooseFlightMode(renderer, simMode, 16);
      debug_message("CLauncher::SetupRenderer(): NewContext");
      return NewPluginContext();
    }
    case RendererKind::kSoftware:
      break;
  }

  if (gui) gui->AllowModeChange(1);
  debug_message("CLauncher::SetupRenderer(): Constructing Software Renderer");
  auto* software = new CWin95SWRender();
  renderer = software;
  CZelkorScreen* screen = dynamic_cast<CZelkorScreen*>(gui);
  software->Init(screen);
  flightMode = ChooseFlightMode(renderer, simMode, 8);
  debug_message("CLauncher::SetupRenderer(): NewContext");
  context = software->NewContext(screen, flightMode, 0, options.windowed, 1);
  return context != 0;
}

void CLauncher::Cleanup() {
  CLaunchOptions& options = app->GetOptions();
  switch (RendererKindOf(options.renderer.c_str())) {
    case RendererKind::kDirect3D:
      debug_message("Direct3D");
      if (pluginLibrary) {
        debug_message("calling pDestroy");
        ReleasePlugin();
      }
      debug_message("restoring old screen");
      if (direct3DScreen) {
        CScreen::SetDefaultScreen(savedScreen);
        delete direct3DScreen;
        direct3DScreen = nullptr;
      }
      context = 0;
      break;
    case RendererKind::kGlide: {
      debug_message("Glide");
      if (pluginLibrary) {
        debug_message("calling pDestroy");
        ReleasePlugin();
      }
      debug_message("re-creating old screen");
      CScreen* gui = CScreen::GetDefaultScreen();
      if (auto* zelkor = dynamic_cast<CZelkorScreen*>(gui); zelkor && zelkor->GetZelkor()) {
        _Zelkor* record = zelkor->GetZelkor();
        IDirectDraw* first = nullptr;
        if (!record->ddraw && DirectDrawCreate(&record->device.guid, &first, nullptr) == DD_OK && first) {
          void* second = nullptr;
          if (first->QueryInterface(IID_IDirectDraw4, &second) != DD_OK) second = nullptr;
          record->ddraw = static_cast<IDirectDraw4*>(second);
          first->Release();
        }
      }
      if (!options.windowed && gui) {
        debug_message("setting window to full screen");
        if (!gui->SetFullScreen(1)) debug_message("SetFullScreen(TRUE) FAILED");
      }
      context = 0;
      break;
    }
    case RendererKind::kOpenGL:
      if (pluginLibrary) ReleasePlugin();
      debug_message("OpenGL");
      context = 0;
      break;
    case RendererKind::kSoftware:
      delete renderer;
      renderer = nullptr;
      context = 0;
      break;
  }
}
