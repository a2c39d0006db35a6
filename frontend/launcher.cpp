#include "frontend/launcher.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/glideprobe.h"
#include "frontend/guiapp.h"
#include "frontend/mainwnd.h"
#include "platform/input.h"
#include "platform/pcinput.h"
#include "platform/render.h"
#include "platform/sndmanager.h"
#include "platform/swrender.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"
#include "port/x11/x11.h"

namespace {

SM_DECLARE_STRID_CLASS(strErrDDraw);
SM_DEFINE_STRID(strErrDDraw);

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

// The main window lends the flight its sound manager and input objects.
// Where the window does not make the flight's input objects itself, they are
// made here for the flight (the key bindings beside the program, as the
// preference InputMap names them) and dropped after it. The mouse cursor is
// hidden over the window while the flight has the input.
class CMainWndFlightHost : public CFlightHost {
 public:
  CMainWndFlightHost(CGUIApp* application, CMainWnd* window) : app(application), mainWindow(window) {}
  ~CMainWndFlightHost() override {
    ShowCursorAgain();
    DropOwnInput();
    if (registeredWindow) x11::UnregisterWindow(registeredWindow);
  }

  bool InitSound() override { return mainWindow && mainWindow->InitSound(); }
  CSndManager* GetSoundManager() override { return mainWindow ? mainWindow->GetSoundManager() : nullptr; }

  bool AcquireFlightInput() override {
    if (!MakeInput()) return false;
    HideCursor();
    return true;
  }

  CInputManager* GetInputManager() override {
    if (mainWindow && mainWindow->GetInputManager()) return mainWindow->GetInputManager();
    return ownManager;
  }

  void ReturnFromSIM() override {
    if (mainWindow) mainWindow->ReleaseInput();
    DropOwnInput();
    ShowCursorAgain();
  }

  HWND GetWindowHandle() override {
    if (HWND window = CZelkorScreen::GetApplicationWindow()) return window;
    if (!registeredWindow && mainWindow && mainWindow->id() && app->getDisplay()) {
      registeredWindow = x11::RegisterWindow(static_cast<Display*>(app->getDisplay()), mainWindow->id());
    }
    return registeredWindow;
  }

 private:
  bool MakeInput() {
    if (mainWindow && mainWindow->InitInput()) return true;
    if (ownManager) return true;
    ownManager = CInputManager::CreateManager();
    if (!ownManager) return false;
    ownInput = CPCInput::CreateInput();
    if (!ownInput) {
      CInputManager::DestroyManager(ownManager);
      return false;
    }
    const CPreferences* preferences = CPreferences::GetDefault();
    str bindings = app->GetProgramDirectory();
    bindings << "/" << (preferences ? preferences->InputMap : str("keyboard.inp"));
    if (!ownInput->Init(0, GetWindowHandle(), bindings)) {
      CPCInput::DestroyInput(ownInput);
      CInputManager::DestroyManager(ownManager);
      return false;
    }
    ownManager->SetInput(ownInput);
    return true;
  }

  // A cursor of transparent pixels only, in place of the window's own.
  void HideCursor() {
    if (!mainWindow || !mainWindow->id() || blankCursor) return;
    static const FX::FXuchar kNoPixels[32 * 32 / 8] = {};
    blankCursor = new FX::FXCursor(app, kNoPixels, kNoPixels, 32, 32, 0, 0);
    blankCursor->create();
    savedCursor = mainWindow->getDefaultCursor();
    mainWindow->setDefaultCursor(blankCursor);
  }

  void ShowCursorAgain() {
    if (!blankCursor) return;
    if (mainWindow) mainWindow->setDefaultCursor(savedCursor);
    delete blankCursor;
    blankCursor = nullptr;
  }

  void DropOwnInput() {
    if (ownInput) {
      ownInput->UnacquireInput();
      ownInput->ReleaseDevices();
      CPCInput::DestroyInput(ownInput);
    }
    if (ownManager) CInputManager::DestroyManager(ownManager);
  }

  CGUIApp* app;
  CMainWnd* mainWindow;
  CInputManager* ownManager = nullptr;
  CPCInput* ownInput = nullptr;
  HWND registeredWindow = 0;
  FX::FXCursor* blankCursor = nullptr;
  FX::FXCursor* savedCursor = nullptr;
};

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
  bool ready = true;
  if (!host->GetSoundManager() && !host->InitSound()) {
    // A machine without a sound device flies silently.
    debug_message("CLauncher::Launch(): no sound manager: the flight is silent");
  }
  config->m_pSoundManager = host->GetSoundManager();
  if (config->m_pSoundManager) config->m_pSoundManager->FlushAllSounds();

  if (!host->AcquireFlightInput()) {
    debug_message("CLauncher::Launch(): the flight's input could not be made");
    ready = false;
  }
  if (ready) {
    config->m_pInputManager = host->GetInputManager();
    debug_message("CLauncher::Launch(): CGameEngineConstruct()");
    engine = CGameEngineConstruct();
    ready = engine != nullptr;
  }
  if (ready) {
    debug_message("CLauncher::Launch(): setup renderer");
    ready = SetupRenderer();
  }
  if (ready) {
    config->m_pRender = renderer;
    config->m_pG3Context = reinterpret_cast<G3Context*>(context);
    ready = app->PrepareLaunch(&result);
  }
  if (ready) {
    debug_message("CLauncher::Launch(): CGameEngine->RunGame()");
    engine->RunGame(nullptr, *config);
    debug_message("CLauncher::Launch(): Returned from CGameEngine->RunGame()");
    app->AfterLaunch(result);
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
}

void* CLauncher::LoadPlugin(RendererKind kind) {
  const str path = PluginPathOf(app->GetProgramDirectory(), kind);
  if (path.empty()) {
    debug_message("CLauncher::SetupRenderer(): the program's folder is not known: no plug-in is loaded");
    return nullptr;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    debug_message("CLauncher::SetupRenderer(): can't load [%s]: %s", path.c_str(), error ? error : "");
    return nullptr;
  }
  // A plug-in must offer both entry points: a renderer it could not destroy
  // would outlive the library.
  if (!dlsym(library, "ConstructRender") || !dlsym(library, "DestroyRender")) {
    debug_message("CLauncher::SetupRenderer(): [%s] lacks ConstructRender or DestroyRender", path.c_str());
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
