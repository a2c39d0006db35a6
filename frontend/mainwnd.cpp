/*
 * Owns the front end's X window and what hangs on it: the GUI's display screen, the sound manager
 * and the input objects. create() registers the window and activates the display screen in the
 * GUI's mode. A flight then borrows input through AcquireFlightInput, and ReturnFromSIM drops it
 * and reactivates the display screen in the remembered mode. Close requests and signals meet in
 * one quit handler, and the destructor takes down whatever is left.
 */
#include "frontend/mainwnd.h"

#include <fxkeys.h>

#include <dlfcn.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/gameengine.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/gui/screen.h"
#include "frontend/guiapp.h"
#include "frontend/launcher.h"
#include "platform/input.h"
#include "platform/pcinput.h"
#include "platform/snddsound.h"
#include "platform/sndmanager.h"
#include "platform/zelkorscreen.h"
#include "port/x11/x11.h"

#include <X11/Xlib.h>

namespace {
SM_DECLARE_STRID_CLASS(GUINoScreen);
SM_DEFINE_STRID(GUINoScreen);
}  // namespace

// The selector's second part is the target identifier. The signals are registered with identifier
// 0, so they reach onCmdQuit just as a close does. The test flight has two entries because its
// command re-sends itself as a timeout.
FXDEFMAP(CMainWnd) CMainWndMap[] = {
    FXMAPFUNC(FX::SEL_CLOSE, 0, CMainWnd::onCmdQuit),
    FXMAPFUNC(FX::SEL_COMMAND, 0, CMainWnd::onCmdQuit),
    FXMAPFUNC(FX::SEL_SIGNAL, 0, CMainWnd::onCmdQuit),
    FXMAPFUNC(FX::SEL_COMMAND, CMainWnd::ID_NOTHING, CMainWnd::onCmdNothing),
    FXMAPFUNC(FX::SEL_COMMAND, CMainWnd::ID_TEST_FLIGHT, CMainWnd::onCmdTestFlight),
    FXMAPFUNC(FX::SEL_TIMEOUT, CMainWnd::ID_TEST_FLIGHT, CMainWnd::onCmdTestFlight),
    FXMAPFUNC(FX::SEL_PAINT, 0, CMainWnd::onPaint),
    FXMAPFUNC(FX::SEL_FOCUSIN, 0, CMainWnd::onFocusIn),
    FXMAPFUNC(FX::SEL_KEYPRESS, 0, CMainWnd::onKeyPress),
};

FXIMPLEMENT(CMainWnd, FX::FXMainWindow, CMainWndMap, ARRAYNUMBER(CMainWndMap))

CMainWnd::CMainWnd(CGUIApp* application, int width, int height)
    : FX::FXMainWindow(application, "", nullptr, nullptr, FX::DECOR_ALL, 0, 0, width, height), app(application) {
  auto* tips = new FX::FXToolTip(application);
  // A tool tip made after the application's create must be created now.
  if (getApp()->getRootWindow() != nullptr && getApp()->getRootWindow()->id() != 0) tips->create();
}

CMainWnd::~CMainWnd() {
  // The screens go first: their buttons still reach the sound manager. A
  // manager whose screens live in this window cannot go on without it.
  if (CGUIScreen::GetCurrentScreen() != nullptr && CGUIScreen::GetCurrentScreen()->getParent() == this)
    CGUIScreen::SwitchScreen(SM_GetStrID(&strid_GUINoScreen), nullptr, false);
  // Only the window that is the GUI's parent shuts the GUI down.
  if (CGUIScreen::GetParentWindow() == this) CGUIScreen::ShutdownGUI();
  ReleaseInput();
  debug_message("uninit sound manager");
  if (soundManager != nullptr) {
    soundManager->DeInit();
    CSndManager::DestroyManager(soundManager);
  }
  // The default screen is cleared before the delete, so that it does not point at a destroyed
  // object.
  if (CScreen::GetDefaultScreen() == guiScreen) CScreen::SetDefaultScreen(nullptr);
  delete guiScreen;
  guiScreen = nullptr;
  if (windowHandle != 0) {
    if (CZelkorScreen::GetApplicationWindow() == windowHandle) CZelkorScreen::SetApplicationWindow(0);
    x11::UnregisterWindow(windowHandle);
    windowHandle = 0;
  }
  delete blankCursor;
  blankCursor = nullptr;
  hide();
  if (getApp()) {
    // The application outlives this window, so a signal arriving later must not be sent to it.
    getApp()->removeSignal(SIGTERM);
    getApp()->removeSignal(SIGINT);
  }
}

void CMainWnd::create() {
  FX::FXMainWindow::create();
  // No caption bar and no sizing border.
  setDecorations(FX::DECOR_NONE);
  // A request to end the process (SIGTERM, or ^C in a terminal) ends the
  // program as its close request does: with a full shut-down.
  getApp()->addSignal(SIGTERM, this, 0);
  getApp()->addSignal(SIGINT, this, 0);
  InstallDisplayLossHandler();

  // The Ctrl+F12 test flight exists only when the environment variable is set and not empty.
  if (const char* hook = std::getenv("VELTARO_TEST_FLIGHT"); hook && *hook && getAccelTable())
    getAccelTable()->addAccel(MKUINT(KEY_F12, FX::CONTROLMASK), this, FXSEL(FX::SEL_COMMAND, ID_TEST_FLIGHT));

  // Must follow the base class's create, since id() has no X window to name before that. The
  // handle made here is what the display screen, sound and input are given.
  windowHandle = x11::RegisterWindow(static_cast<Display*>(getApp()->getDisplay()), id());
  CZelkorScreen::SetApplicationWindow(windowHandle);

  guiScreen = new CZelkorScreen;
  guiScreen->SetWindow(windowHandle);
  guiScreen->SetRenderer(str(""));
  if (guiScreen->Create()) {
    CScreen::SetDefaultScreen(guiScreen);
    const CScreenMode wanted = app ? app->GetGUIMode() : CScreenMode{800, 600, 16};
    const std::vector<CScreenMode*> modes = guiScreen->GetModes();
    for (size_t i = 0; i < modes.size(); ++i) {
      const CScreenMode* m = modes[i];
      // Width, height and depth must all match. If 800x600x16 is found at index 3, guiModeIndex
      // becomes 3 and ReturnFromSIM sets that mode again; without a match no mode is set here and
      // the index keeps its earlier value.
      if (m->width == wanted.width && m->height == wanted.height && m->depth == wanted.depth) {
        guiScreen->SetMode(static_cast<unsigned char>(i));
        guiModeIndex = int32_t(i);
        break;
      }
    }
    const bool windowed = app && app->GetOptions().windowed;
    if (!guiScreen->Activate(reinterpret_cast<void*>(uintptr_t(windowHandle)), windowed)) {
      debug_message("CMainWnd::create(): the GUI's display screen could not be activated");
      // A failed activation leaves guiScreen null. The window is still shown, and ReturnFromSIM
      // then restores only the input and the cursor.
      CScreen::SetDefaultScreen(nullptr);
      delete guiScreen;
      guiScreen = nullptr;
    }
  } else {
    debug_message("CMainWnd::create(): the GUI's display screen could not be made");
    delete guiScreen;
    guiScreen = nullptr;
  }
  show();
}

void CMainWnd::layout() {
  FX::FXMainWindow::layout();
  // A screen of the GUI's size sits in the middle of a larger window.
  const CScreenMode mode = app ? app->GetGUIMode() : CScreenMode{0, 0, 0};
  // Runs after the base layout and overrides its placing of GUI screens. In a 1024x768 window an
  // 800x600 screen goes to (112, 84); in a 640x480 window it is cut to 640x480 at (0, 0). Without
  // a known mode the base layout stands.
  for (FX::FXWindow* child = getFirst(); child != nullptr; child = child->getNext()) {
    if (dynamic_cast<CGUIScreen*>(child) == nullptr || mode.width <= 0) continue;
    const FX::FXint w = width > mode.width ? mode.width : width;
    const FX::FXint h = height > mode.height ? mode.height : height;
    child->position((width - w) / 2, (height - h) / 2, w, h);
  }
}

// Blackens the border that layout() leaves around a centred screen, as four bands: above, below,
// left and right. For 800x600 in 1024x768 the upper band is 84 high, the lower starts at 684, and
// the side bands are 112 wide. Nothing is drawn when no screen of this window is shown.
long CMainWnd::onPaint(FX::FXObject*, FX::FXSelector, void* data) {
  CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
  if (screen == nullptr || screen->getParent() != this || !screen->shown()) return 1;
  FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(data));
  dc.setForeground(FXRGB(0, 0, 0));
  const FX::FXint x = screen->getX(), y = screen->getY(), w = screen->getWidth(), h = screen->getHeight();
  dc.fillRectangle(0, 0, width, y);
  dc.fillRectangle(0, y + h, width, height - y - h);
  dc.fillRectangle(0, y, x, h);
  dc.fillRectangle(x + w, y, width - x - w, h);
  return 1;
}

namespace {

// The sound library's complaints about a machine without a sound device go
// into the log, not onto the terminal.
void OnAlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format ? format : "", arguments);
  va_end(arguments);
  debug_message("sound device: %s (%s:%d %s)", text, file ? file : "", line, function ? function : "");
}

// Looks the library up at run time, so a machine without it simply skips this. The attempt is made
// once, even if it fails, and the library is left open because it holds a pointer to OnAlsaError.
void QuietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) set(OnAlsaError);
}

}  // namespace

// One attempt per window: soundTried is set before any work, so later calls return false even when
// the sound is running. False therefore means "not made by this call"; GetSoundManager tells
// whether there is one.
bool CMainWnd::InitSound() {
  if (soundTried) return false;
  soundTried = 1;
  QuietAlsa();
  if (soundManager) return false;
  soundManager = CSndManager::CreateManager();
  CSndDirectSound* hardware = soundManager ? CSndDirectSound::CreateDSSound() : nullptr;
  if (hardware == nullptr) {
    if (soundManager) CSndManager::DestroyManager(soundManager);
    return false;
  }
  HWND window = windowHandle;
  if (window == 0) debug_message("bad hwnd");
  if (hardware->Init(window)) {
    // On success the hardware object stays with the manager; the failing paths below destroy both
    // here.
    if (soundManager->Init(hardware)) return true;
  } else {
    debug_message("Sound HW Initialization failed");
  }
  CSndManager::DestroyManager(soundManager);
  CSndDirectSound::DestroyDSSound(hardware);
  debug_message("Sound Initialization failed");
  return false;
}

namespace {
dinput::Device* g_inputDevice = nullptr;
CTarvexDriver* g_tarvexDriver = nullptr;
}  // namespace

// Stores devices for the next InitInput; an input that already exists keeps what it has. Null
// leaves the input without a replacement device.
void CMainWnd::SetInputDevices(dinput::Device* device, CTarvexDriver* driver) {
  g_inputDevice = device;
  g_tarvexDriver = driver;
}

// Returns true at once when input already exists. Otherwise each failing step undoes the earlier
// ones, input before manager, so a later call can start afresh.
bool CMainWnd::InitInput() {
  if (inputManager) return true;
  inputManager = CInputManager::CreateManager();
  if (inputManager == nullptr) return false;
  input = CPCInput::CreateInput();
  if (input == nullptr) {
    CInputManager::DestroyManager(inputManager);
    return false;
  }
  // Replacement devices are handed over before Init, which is the step that sets the input up.
  if (g_inputDevice) input->SetDevice(g_inputDevice);
  if (g_tarvexDriver) input->SetTarvexDriver(g_tarvexDriver);
  std::string bindings = app ? app->GetProgramDirectory().c_str() : "";
  CPreferences* prefs = CPreferences::GetDefault();
  bindings += "/";
  bindings += prefs ? prefs->InputMap.c_str() : "";
  if (!input->Init(0, windowHandle, str(bindings.c_str()))) {
    CPCInput::DestroyInput(input);
    CInputManager::DestroyManager(inputManager);
    return false;
  }
  // The manager gets the input only after Init has succeeded.
  inputManager->SetInput(input);
  return true;
}

void CMainWnd::ShowCursor(bool show) {
  // Nothing to do when the cursor is already in the wanted state, so repeated calls are harmless.
  if (show == !cursorHidden) return;
  if (!show) {
    if (blankCursor == nullptr) {
      // One bit per pixel makes 32 * 32 / 8 = 128 bytes. With no mask bit set, no pixel is drawn,
      // which hides the cursor. It is made on first use and kept until the destructor.
      static const FX::FXuchar kNothing[32 * 32 / 8] = {};
      blankCursor = new FX::FXCursor(getApp(), kNothing, kNothing, 32, 32, 0, 0);
      blankCursor->create();
    }
    setDefaultCursor(blankCursor);
  } else {
    setDefaultCursor(getApp()->getDefaultCursor(FX::DEF_ARROW_CURSOR));
  }
  cursorHidden = !show;
}

bool CMainWnd::AcquireFlightInput() {
  if (!InitInput()) return false;
  ShowCursor(false);
  // The flight's keyboard and mouse follow the focus: the shown window takes
  // it, and the devices are acquired now (and again whenever the window gets
  // the focus back during the flight).
  auto* display = static_cast<Display*>(getApp()->getDisplay());
  XWindowAttributes attributes{};
  // X answers a focus request for a window that is not viewable with an error, so the map state is
  // asked first. XSync then waits until the server has handled the request, before the devices are
  // acquired.
  if (display && id() && XGetWindowAttributes(display, id(), &attributes) && attributes.map_state == IsViewable) {
    XSetInputFocus(display, id(), RevertToParent, CurrentTime);
    XSync(display, False);
  }
  // A failed acquisition is logged but does not fail the call, because onFocusIn tries again.
  if (input && !input->ReacquireInput()) debug_message("CMainWnd::AcquireFlightInput(): the window lacks the focus");
  return true;
}

long CMainWnd::onFocusIn(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  const long handled = FX::FXMainWindow::onFocusIn(sender, sel, data);
  // cursorHidden serves as the sign that a flight has the input; with the cursor shown, gaining
  // the focus acquires nothing.
  if (input && cursorHidden) input->ReacquireInput();
  return handled;
}

long CMainWnd::onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  // The base class goes first, so a control that uses the key keeps it; only an Escape left over
  // reaches the screen's OnEscape. Returning 0 reports the key as unhandled.
  if (FX::FXMainWindow::onKeyPress(sender, sel, data)) return 1;
  const auto* event = static_cast<const FX::FXEvent*>(data);
  if (event == nullptr || event->code != KEY_Escape) return 0;
  // Not during a flight: the engine reads the keys itself.
  if (app && app->GetLauncher()) return 0;
  CGUIScreen* screen = CGUIScreen::GetCurrentScreen();
  if (screen == nullptr || screen->getParent() != this) return 0;
  screen->OnEscape();
  return 1;
}

// Gives up the devices before the objects that use them, the input before its manager. Each is
// checked on its own, so this also serves when no input was made.
void CMainWnd::ReleaseInput() {
  if (input != nullptr) {
    input->UnacquireInput();
    input->ReleaseDevices();
    CPCInput::DestroyInput(input);
  }
  if (inputManager != nullptr) CInputManager::DestroyManager(inputManager);
}

void CMainWnd::ReturnFromSIM() {
  debug_message("CMainWnd::ReturnFromSIM(): uninit input");
  ReleaseInput();
  ShowCursor(true);
  debug_message("CMainWnd::ReturnFromSIM(): showing screen");
  if (guiScreen != nullptr) {
    debug_message("CMainWnd::ReturnFromSIM(): setting default");
    CScreen::SetDefaultScreen(guiScreen);
    debug_message("CMainWnd::ReturnFromSIM(): allow alt-enter");
    guiScreen->AllowModeChange(1);
    debug_message("CMainWnd::ReturnFromSIM() setmode %d", guiModeIndex);
    // The same order as in create(): default screen, then mode, then activation.
    guiScreen->SetMode(static_cast<unsigned char>(guiModeIndex));
    debug_message("CMainWnd::ReturnFromSIM(): activate");
    guiScreen->Activate(reinterpret_cast<void*>(uintptr_t(windowHandle)), app && app->GetOptions().windowed);
  }
}

long CMainWnd::onCmdQuit(FX::FXObject*, FX::FXSelector, void*) {
  // A request to end the program during a flight (the engine pumps the
  // window's messages) ends the flight first; the program ends after it.
  if (app && app->GetLauncher() && app->GetLauncher()->GetEngine()) app->GetLauncher()->GetEngine()->RequestQuit();
  // No screen is built any more: not the one a flight was started from, nor
  // the one a box (closed by this) would have led to.
  CGUIScreen::SetEnding();
  hide();
  if (app) app->GUIQuit();
  return 1;
}

// Handles two messages in turn: the key's command only sets a timeout of 0, and that timeout
// starts the flight. Either is ignored while a launcher exists, and no flight starts without a
// current screen, whose identifier is 0.
long CMainWnd::onCmdTestFlight(FX::FXObject*, FX::FXSelector sel, void*) {
  if (!app || app->GetLauncher()) return 1;
  if (FXSELTYPE(sel) == FX::SEL_COMMAND) {
    // The key's own dispatch ends first: the flight leaves the screen it was
    // started from.
    getApp()->addTimeout(this, ID_TEST_FLIGHT, 0);
    return 1;
  }
  const int32_t screen = CGUIScreen::GetCurrentScreenID();
  if (screen == 0) return 1;
  debug_message("CMainWnd: test flight of %s", app->GetOptions().mission.c_str());
  app->LaunchSIM(screen);
  return 1;
}

// Returning 1 marks the command as handled, so ID_NOTHING can be sent without any effect.
long CMainWnd::onCmdNothing(FX::FXObject*, FX::FXSelector, void*) { return 1; }
