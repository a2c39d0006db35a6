#include "frontend/screens/genericscreen.h"

#include "foundation/stringid.h"
#include "frontend/gui/button.h"
#include "frontend/gui/layout.h"

FXDEFMAP(CGenericScreen) CGenericScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CGenericScreen::ID_NEXT, CGenericScreen::onCmdNext),
    FXMAPFUNC(FX::SEL_COMMAND, CGenericScreen::ID_BACK, CGenericScreen::onCmdBack),
};

FXIMPLEMENT(CGenericScreen, CGUIScreen, CGenericScreenMap, ARRAYNUMBER(CGenericScreenMap))

CGenericScreen::CGenericScreen(FX::FXComposite* parent, int32_t id)
    : CGUIScreen(parent, kScreenOptions), screenId(id) {}

CGenericScreen::~CGenericScreen() {
  delete nextButton;
  delete backButton;
}

void CGenericScreen::Init() {
  CGUIScreen::Init();
  const char* name = SM_IDToStr(screenId);
  const CSmPropNode* section = GetLayoutSection(name ? name : "");
  LoadSectionArt(section);
  nextButton = CreateButton(section, "btnNext", ID_NEXT, 14);
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "btnNext"))
    nextScreen = CGUILayout::GetIdentifier(entry, "parmScreen");
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "btnBack"))
    backScreen = CGUILayout::GetIdentifier(entry, "parmScreen");
}

long CGenericScreen::onCmdNext(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(nextScreen, nullptr, true);
  return 1;
}

long CGenericScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(backScreen, nullptr, true);
  return 1;
}
