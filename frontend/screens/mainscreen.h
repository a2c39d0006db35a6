// The main menu: the first screen of the front end and the hub from which
// free flight, training, the options, the credits and the workshop are
// reached. On the very first run it shows the welcome message and sends the
// user to the options screen instead of making its buttons.
#pragma once

#include "frontend/gui/screen.h"

class CMainScreen : public CGUIScreen {
  FXDECLARE(CMainScreen)

 protected:
  CMainScreen() = default;

 public:
  enum {
    ID_FREEFLY = CGUIScreen::ID_LAST + 1,
    ID_TRAINING,
    ID_OPTIONS,
    ID_CREDITS,
    ID_WORKSHOP,
    ID_FIRSTRUN = CGUIScreen::ID_LAST + 9,  // the first-run timer
    ID_LAST
  };
  // The build's version, shown after the layout text of "lblVersion".
  static constexpr const char* kVersion = "1.0.0.376";

  explicit CMainScreen(FX::FXComposite* parent);

  void Init() override;
  int32_t GetScreenID() override;
  void OnLeave() override;

  // The buttons in the order free flight, training, credits, options,
  // quit, workshop (null when not made).
  CGUIButton* GetButton(int index) const { return index >= 0 && index < 6 ? buttons[index] : nullptr; }
  CGUILabel* GetVersionLabel() const { return versionLabel; }
  bool IsFirstRunPending() const;

  long onCmdSwitch(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onFirstRun(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  CGUIButton* buttons[6] = {};
  CGUILabel* versionLabel = nullptr;
};
