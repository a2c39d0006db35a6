// A screen made entirely from its layout section: the labels, images, group
// boxes and background the section names, and a button for every button
// entry ("btn...") of the section. Next and Back switch to the screens the
// layout names under "parmScreen"; any other button switches to the screen
// it names there, or, naming none, goes back to the screen before (Cancel,
// Save: a screen without settings of its own has nothing to keep). Escape
// does what the section's way back does. One class serves any number of
// such screens, each with the identifier it was made for.
#pragma once

#include <vector>

#include "frontend/gui/screen.h"

class CGenericScreen : public CGUIScreen {
  FXDECLARE(CGenericScreen)

 protected:
  CGenericScreen() = default;

 public:
  enum { ID_NEXT = CGUIScreen::ID_LAST, ID_BACK, ID_OTHER, ID_LAST };

  CGenericScreen(FX::FXComposite* parent, int32_t screenId);
  ~CGenericScreen() override;

  void Init() override;
  int32_t GetScreenID() override { return screenId; }
  void OnEscape() override;

  CGUIButton* GetNextButton() const { return nextButton; }
  CGUIButton* GetBackButton() const { return backButton; }
  int32_t GetNextScreen() const { return nextScreen; }
  int32_t GetBackScreen() const { return backScreen; }
  // Every button of the section, Next and Back included, in the order made.
  size_t GetButtonCount() const { return buttons.size(); }
  CGUIButton* GetButton(size_t index) const { return index < buttons.size() ? buttons[index].button : nullptr; }

  long onCmdNext(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdBack(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdOther(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  struct Button {
    CGUIButton* button;
    int32_t screen;  // where it leads; 0 with `back` set: the screen before
    bool back;
  };
  // Leaves as the button's entry says.
  static void Follow(const Button& button);

  int32_t screenId = 0;
  CGUIButton* nextButton = nullptr;
  CGUIButton* backButton = nullptr;
  int32_t nextScreen = 0, backScreen = 0;
  std::vector<Button> buttons;
};
