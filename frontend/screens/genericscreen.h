// A screen made entirely from its layout section: the labels, images, group
// boxes and background the section names, plus a Next and a Back button
// that switch to the screens the layout names under "parmScreen". One class
// serves any number of such screens, each with the identifier it was made
// for.
#pragma once

#include "frontend/gui/screen.h"

class CGenericScreen : public CGUIScreen {
  FXDECLARE(CGenericScreen)

 protected:
  CGenericScreen() = default;

 public:
  enum { ID_NEXT = CGUIScreen::ID_LAST, ID_BACK, ID_LAST };

  CGenericScreen(FX::FXComposite* parent, int32_t screenId);
  ~CGenericScreen() override;

  void Init() override;
  int32_t GetScreenID() override { return screenId; }

  CGUIButton* GetNextButton() const { return nextButton; }
  CGUIButton* GetBackButton() const { return backButton; }
  int32_t GetNextScreen() const { return nextScreen; }
  int32_t GetBackScreen() const { return backScreen; }

  long onCmdNext(FX::FXObject* sender, FX::FXSelector sel, void* data);
  long onCmdBack(FX::FXObject* sender, FX::FXSelector sel, void* data);

 private:
  int32_t screenId = 0;
  CGUIButton* nextButton = nullptr;
  CGUIButton* backButton = nullptr;
  int32_t nextScreen = 0, backScreen = 0;
};
