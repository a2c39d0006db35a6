// The front end's one top-level window. All screens are its children; it
// owns the GUI's display screen, the sound manager and the input objects and
// lends them to each flight.
//
// So far it is the toolkit main window of the GUI's size that ends the
// program when closed (or when the process is asked to end). The display
// screen, sound and input join it with the platform services; until then
// InitSound and InitInput make nothing.
#pragma once

#include <fx.h>

#include <cstdint>

class CGUIApp;
class CSndManager;
class CInputManager;

class CMainWnd : public FX::FXMainWindow {
  FXDECLARE(CMainWnd)

 protected:
  CMainWnd() = default;

 public:
  CMainWnd(CGUIApp* application, int width, int height);
  ~CMainWnd() override;

  void create() override;

  // Makes the sound manager, once in the life of the window; true only when
  // this call made it.
  bool InitSound();
  // Makes the input manager and device; true when they exist afterwards.
  bool InitInput();
  void ReleaseInput();

  CSndManager* GetSoundManager() const { return soundManager; }
  CInputManager* GetInputManager() const { return inputManager; }

  // The close request, command 0 and signal 0: hide and end the event loop.
  long onCmdQuit(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  CGUIApp* app = nullptr;
  CInputManager* inputManager = nullptr;
  uint8_t soundTried = 0;
  CSndManager* soundManager = nullptr;
};
