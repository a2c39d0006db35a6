#include "frontend/screens/genericscreen.h"

#include <cstring>

#include "foundation/stringid.h"
#include "frontend/gui/button.h"
#include "frontend/gui/layout.h"

namespace {

SM_DECLARE_STRID_CLASS(GUIMainScreen);
SM_DEFINE_STRID(GUIMainScreen);

// The section's own button entries besides Next and Back: Quit is the
// screen base's, made from the GUI defaults.
bool IsOtherButton(const char* name) {
  return name != nullptr && std::strncmp(name, "btn", 3) == 0 && std::strcmp(name, "btnNext") != 0 &&
         std::strcmp(name, "btnBack") != 0 && std::strcmp(name, "btnQuit") != 0;
}

}  // namespace

FXDEFMAP(CGenericScreen) CGenericScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CGenericScreen::ID_NEXT, CGenericScreen::onCmdNext),
    FXMAPFUNC(FX::SEL_COMMAND, CGenericScreen::ID_BACK, CGenericScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_COMMAND, CGenericScreen::ID_OTHER, CGenericScreen::onCmdOther),
};

FXIMPLEMENT(CGenericScreen, CGUIScreen, CGenericScreenMap, ARRAYNUMBER(CGenericScreenMap))

CGenericScreen::CGenericScreen(FX::FXComposite* parent, int32_t id)
    : CGUIScreen(parent, kScreenOptions), screenId(id) {}

CGenericScreen::~CGenericScreen() {
  for (Button& b : buttons) delete b.button;
  buttons.clear();
}

void CGenericScreen::Init() {
  CGUIScreen::Init();
  const char* name = SM_IDToStr(screenId);
  const CSmPropNode* section = GetLayoutSection(name ? name : "");
  LoadSectionArt(section);
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "btnNext"))
    nextScreen = CGUILayout::GetIdentifier(entry, "parmScreen");
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "btnBack"))
    backScreen = CGUILayout::GetIdentifier(entry, "parmScreen");
  nextButton = CreateButton(section, "btnNext", ID_NEXT, 14);
  if (nextButton) buttons.push_back({nextButton, nextScreen, false});
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
  if (backButton) buttons.push_back({backButton, backScreen, false});
  if (section == nullptr) return;
  for (const CSmPropNode* entry = section->First(); entry != nullptr; entry = entry->Next()) {
    const char* entryName = SM_IDToStr(entry->Name());
    if (entry->Type() != SM_PROP_LIST || !IsOtherButton(entryName)) continue;
    CGUIButton* button = CreateButton(section, entryName, ID_OTHER, 14);
    if (button == nullptr) continue;
    const int32_t target = CGUILayout::GetIdentifier(entry, "parmScreen");
    buttons.push_back({button, target, target == 0});
  }
}

void CGenericScreen::Follow(const Button& button) {
  if (!button.back) {
    SwitchScreen(button.screen, nullptr, true);
    return;
  }
  if (!GoBack(nullptr)) SwitchScreen(SM_GetStrID(&strid_GUIMainScreen), nullptr, true);
}

void CGenericScreen::OnEscape() {
  // The way back the section gives: Back, else the first button that goes
  // back (Cancel), else the screen before.
  if (backButton != nullptr) {
    Follow({backButton, backScreen, false});
    return;
  }
  for (const Button& b : buttons) {
    if (b.back) {
      Follow(b);
      return;
    }
  }
  Follow({nullptr, 0, true});
}

long CGenericScreen::onCmdNext(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(nextScreen, nullptr, true);
  return 1;
}

long CGenericScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(backScreen, nullptr, true);
  return 1;
}

long CGenericScreen::onCmdOther(FX::FXObject* sender, FX::FXSelector, void*) {
  for (const Button& b : buttons) {
    if (b.button == sender) {
      // The button goes with this screen: leave with a copy.
      const Button chosen = b;
      Follow(chosen);
      return 1;
    }
  }
  return 1;
}
