#include "frontend/screens/mainscreen.h"

#include <clocale>
#include <cstdio>

#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"

namespace {

SM_DECLARE_STRID_CLASS(GUIMainScreen);
SM_DECLARE_STRID_CLASS(GUIFreeFlyScreen);
SM_DECLARE_STRID_CLASS(GUITrainingScreen);
SM_DECLARE_STRID_CLASS(GUIOptionScreen);
SM_DECLARE_STRID_CLASS(GUICreditScreen);
SM_DECLARE_STRID_CLASS(GUIWorkShopScreen);
SM_DECLARE_STRID_CLASS(strFirstTime);
SM_DEFINE_STRID(GUIMainScreen);
SM_DEFINE_STRID(GUIFreeFlyScreen);
SM_DEFINE_STRID(GUITrainingScreen);
SM_DEFINE_STRID(GUIOptionScreen);
SM_DEFINE_STRID(GUICreditScreen);
SM_DEFINE_STRID(GUIWorkShopScreen);
SM_DEFINE_STRID(strFirstTime);

}  // namespace

FXDEFMAP(CMainScreen) CMainScreenMap[] = {
    FXMAPFUNCS(FX::SEL_COMMAND, CMainScreen::ID_FREEFLY, CMainScreen::ID_WORKSHOP, CMainScreen::onCmdSwitch),
    FXMAPFUNC(FX::SEL_TIMEOUT, CMainScreen::ID_FIRSTRUN, CMainScreen::onFirstRun),
};

FXIMPLEMENT(CMainScreen, CGUIScreen, CMainScreenMap, ARRAYNUMBER(CMainScreenMap))

CMainScreen::CMainScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

int32_t CMainScreen::GetScreenID() { return SM_GetStrID(&strid_GUIMainScreen); }

bool CMainScreen::IsFirstRunPending() const { return getApp()->hasTimeout(const_cast<CMainScreen*>(this), ID_FIRSTRUN); }

void CMainScreen::Init() {
  CGUIScreen::Init();
  const int32_t language = PlatformGetLangID();
  const bool otherLanguage = language != PlatformGetDefaultLangID();
  if (otherLanguage) {
    // "langGerman" names the locale German (where the system has one).
    const char* name = SM_IDToStr(language);
    if (name != nullptr && std::char_traits<char>::length(name) > 4) std::setlocale(LC_CTYPE, name + 4);
  }
  const int fontSize = language == SM_GetStrID(&strid_langFrench) ? 11 : 14;

  const CSmPropNode* section = GetLayoutSection("GUIMainScreen");
  LoadLabels(section, nullptr);
  LoadImages(section);
  LoadGroupBoxes(section);
  LoadBackground(section);

  if (prefReadInt("BeenRunBefore", 0, "Prefs") == 0) {
    if (!IsFirstRunPending()) getApp()->addTimeout(this, ID_FIRSTRUN, 50);
    prefWriteInt("BeenRunBefore", 1, "Prefs");
  } else {
    const struct {
      const char* name;
      FX::FXSelector id;
    } kButtons[6] = {{"btnFreeFly", ID_FREEFLY}, {"btnTraining", ID_TRAINING}, {"btnCredits", ID_CREDITS},
                     {"btnOptions", ID_OPTIONS}, {"btnQuit", ID_QUIT},         {"btnWorkshop", ID_WORKSHOP}};
    for (int i = 0; i < 6; ++i) buttons[i] = CreateButton(section, kButtons[i].name, kButtons[i].id, fontSize);
    versionLabel = CreateLabel(section, "lblVersion", 14, nullptr);
    if (versionLabel != nullptr) {
      char text[2048];
      std::snprintf(text, sizeof text, "%.1023s%.1023s", CGUILayout::GetLabelText(CGUILayout::GetEntry(section, "lblVersion")).c_str(),
                    kVersion);
      versionLabel->SetText(text);
    }
    if (otherLanguage) std::setlocale(LC_CTYPE, "C");
  }
  update();
}

void CMainScreen::OnLeave() {
  for (CGUIButton*& button : buttons) {
    delete button;
    button = nullptr;
  }
  getApp()->removeTimeout(this, ID_FIRSTRUN);
}

long CMainScreen::onCmdSwitch(FX::FXObject*, FX::FXSelector sel, void*) {
  int32_t target = 0;
  switch (FXSELID(sel)) {
    case ID_FREEFLY: target = SM_GetStrID(&strid_GUIFreeFlyScreen); break;
    case ID_TRAINING: target = SM_GetStrID(&strid_GUITrainingScreen); break;
    case ID_OPTIONS: target = SM_GetStrID(&strid_GUIOptionScreen); break;
    case ID_CREDITS: target = SM_GetStrID(&strid_GUICreditScreen); break;
    case ID_WORKSHOP: target = SM_GetStrID(&strid_GUIWorkShopScreen); break;
    default: return 0;
  }
  // The switch deletes this screen: nothing of it is touched afterwards.
  SwitchScreen(target, nullptr, true);
  return 1;
}

long CMainScreen::onFirstRun(FX::FXObject*, FX::FXSelector, void*) {
  getApp()->removeTimeout(this, ID_FIRSTRUN);
  ShowMessage(SM_GetStrID(&strid_strFirstTime), kMsgStyleOK, 14);
  SwitchScreen(SM_GetStrID(&strid_GUIOptionScreen), nullptr, true);
  return 1;
}
