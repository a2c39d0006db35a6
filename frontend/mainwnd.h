// The front end's one top-level window. All screens are its children; it
// owns the GUI's display screen (the Zelkor screen that the software
// renderer draws into), the sound manager and the input objects, and lends
// them to each flight.
#pragma once

#include <fx.h>

#include <cstdint>

#include "port/win32/win32.h"

class CGUIApp;
class CSndManager;
class CInputManager;
class CPCInput;
class CTarvexDriver;
namespace dinput {
class Device;
}
class CZelkorScreen;

// Replaces the toolkit's end of the program on a lost display connection
// (an abort) by a clean end that saves the settings.
void InstallDisplayLossHandler();

class CMainWnd : public FX::FXMainWindow {
  FXDECLARE(CMainWnd)

 protected:
  CMainWnd() = default;

 public:
  enum { ID_NOTHING = FX::FXMainWindow::ID_LAST, ID_TEST_FLIGHT, ID_LAST };

  // The window without decorations at (0, 0) with the size, and the
  // toolkit's tool-tip window.
  CMainWnd(CGUIApp* application, int width, int height);
  ~CMainWnd() override;

  // The toolkit's create, the GUI's display screen (made default, set to
  // the GUI's mode and activated on the window), then shows the window.
  void create() override;
  // Keeps the screens where they belong when the window's size changes.
  void layout() override;

  // Makes the sound manager, once in the life of the window; true only when
  // this call made it.
  bool InitSound();
  // Makes the input manager and device; true when they exist afterwards.
  bool InitInput();
  // Devices the input is built on instead of the system's (tests drive the
  // input with scripted ones; not owned; null: the system's).
  static void SetInputDevices(dinput::Device* device, CTarvexDriver* driver);
  // InitInput, then hides the mouse cursor, gives the shown window the
  // keyboard focus and acquires the devices; false (cursor untouched) when
  // the input could not be made.
  bool AcquireFlightInput();
  // Releases and deletes the input device and the input manager.
  void ReleaseInput();
  // The GUI after a flight: input dropped, cursor shown, the display screen
  // default, in the GUI's mode and active again.
  void ReturnFromSIM();

  CSndManager* GetSoundManager() const { return soundManager; }
  CInputManager* GetInputManager() const { return inputManager; }
  CZelkorScreen* GetGUIScreen() const { return guiScreen; }
  int32_t GetGUIModeIndex() const { return guiModeIndex; }
  bool IsCursorHidden() const { return cursorHidden; }
  // The window's handle in the platform layers (0 before create).
  HWND GetHandle() const { return windowHandle; }

  // The close request, command 0 and signal 0: hide and end the event loop.
  // During a flight the engine is asked to end the flight first.
  long onCmdQuit(FX::FXObject* sender, FX::FXSelector sel, void* data);
  // The test hook (only with the environment variable VELTARO_TEST_FLIGHT
  // set): Ctrl+F12 flies the mission of the launch options from the current
  // screen and comes back to it, as a flight started from a screen does.
  long onCmdTestFlight(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdNothing(FX::FXObject* sender, FX::FXSelector sel, void* data);
  // The window paints no background of its own: its screens cover it. Only
  // the margin around a screen smaller than the window is filled.
  long onPaint(FX::FXObject* sender, FX::FXSelector sel, void* data);
  // During a flight the input devices are acquired again when the window
  // gets the focus back.
  long onFocusIn(FX::FXObject* sender, FX::FXSelector sel, void* data);
  // Escape that no control took goes to the current screen's way back.
  long onKeyPress(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  void ShowCursor(bool show);

  CGUIApp* app = nullptr;
  CPCInput* input = nullptr;
  CInputManager* inputManager = nullptr;
  CZelkorScreen* guiScreen = nullptr;
  int32_t guiModeIndex = 0;
  uint8_t soundTried = 0;
  CSndManager* soundManager = nullptr;
  // Kept besides: the window handle of the platform layers, the blank
  // cursor of flights and whether it is shown.
  HWND windowHandle = 0;
  FX::FXCursor* blankCursor = nullptr;
  bool cursorHidden = false;
};
