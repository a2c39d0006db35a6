#include "frontend/screens/planeeditor.h"

#include <strings.h>

#include <string>

#include "engine/filelist.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

const char* kPrefs = "Prefs";
// Fluid ounces in a US gallon, and feet in an inch as the file stores it.
constexpr float kOuncesPerGallon = 128.0f;
constexpr float kGallonsPerOunce = 0.0078125f;
constexpr float kFeetPerInch = 0.0833333358f;

CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }


float SpinValue(const CGUIRealSpinner* spinner) { return spinner != nullptr ? float(spinner->getValue()) : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- general page

FXDEFMAP(CWorkShopPlaneGenScreen) CWorkShopPlaneGenScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneGenScreen::ID_TEXTURE, CWorkShopPlaneGenScreen::onCmdTexture),
    FXMAPFUNC(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_DESCRIPTION, CWorkShopPlaneGenScreen::onChanged),
    FXMAPFUNCS(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_WEIGHT, CWorkShopPlaneGenScreen::ID_FUEL,
               CWorkShopPlaneGenScreen::onChanged),
    FXMAPFUNCS(FX::SEL_COMMAND, CWorkShopPlaneGenScreen::ID_WEIGHT, CWorkShopPlaneGenScreen::ID_FUEL,
               CWorkShopPlaneGenScreen::onChanged),
    FXMAPFUNCS(FX::SEL_CHANGED, CWorkShopPlaneGenScreen::ID_CGRIGHT, CWorkShopPlaneGenScreen::ID_CGFORWARD,
               CWorkShopPlaneGenScreen::onChanged),
    FXMAPFUNCS(FX::SEL_COMMAND, CWorkShopPlaneGenScreen::ID_CGRIGHT, CWorkShopPlaneGenScreen::ID_RETRACTS,
               CWorkShopPlaneGenScreen::onChanged),
};
FXIMPLEMENT(CWorkShopPlaneGenScreen, CGUIScreen, CWorkShopPlaneGenScreenMap, ARRAYNUMBER(CWorkShopPlaneGenScreenMap))

CWorkShopPlaneGenScreen::CWorkShopPlaneGenScreen(FX::FXComposite* parent, CPropertyReader* aircraft)
    : CGUIScreen(parent, kPageOptions), aircraft(aircraft) {}

CWorkShopPlaneGenScreen::~CWorkShopPlaneGenScreen() {
  DeleteButtonArt(texturePreview);
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{description, weight, fuel, textures, texturePreview,
                                                             cgRight, cgUp, cgForward, retracts})
    delete w;
}

int32_t CWorkShopPlaneGenScreen::GetScreenID() { return SM_StrToID("GUIWorkShopPlaneGenScreen"); }

void CWorkShopPlaneGenScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopPlaneGenScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  weight = MakeRealSpinner(this, section, "spinnerWeight", ID_WEIGHT, 0, 20, 1, 0.5f);
  fuel = MakeRealSpinner(this, section, "spinnerFuel", ID_FUEL, 0, 200, 1, 0.5f);
  textures = CreateComboBox(section, "comboTexture", ID_TEXTURE, this, this, 14);
  texturePreview = CreateImageButton(section, "imgTexturePreview", ID_TEXTUREPREVIEW, this, this);
  cgRight = MakeRealSpinner(this, section, "spinnerCGRight", ID_CGRIGHT, -100, 100, 2, 0.1f);
  cgUp = MakeRealSpinner(this, section, "spinnerCGUp", ID_CGUP, -100, 100, 2, 0.1f);
  cgForward = MakeRealSpinner(this, section, "spinnerCGForward", ID_CGFORWARD, -100, 100, 2, 0.1f);
  retracts = CreateCheckBox(section, "chkRetracts", ID_RETRACTS, this, this, 14);
  Load();
}

void CWorkShopPlaneGenScreen::Load() {
  if (aircraft == nullptr) return;
  const char* text = aircraft->GetString("Description");
  if (description != nullptr) description->SetText(text != nullptr ? text : "");
  if (weight != nullptr) weight->setValue(aircraft->GetFloat("Weight"));
  if (fuel != nullptr) fuel->setValue(aircraft->GetFloat("MaxFuel") * kOuncesPerGallon);
  FillTextureList();
  ShowTexturePreview();
  if (cgRight != nullptr) cgRight->setValue(aircraft->GetFloat("CGRight") * 12.0f);
  if (cgUp != nullptr) cgUp->setValue(aircraft->GetFloat("CGUp") * 12.0f);
  if (cgForward != nullptr) cgForward->setValue(aircraft->GetFloat("CGForward") * 12.0f);
  if (retracts != nullptr) retracts->setCheck(int(aircraft->GetFloat("Retracts")) != 0 ? TRUE : FALSE);
  changed = false;
}

str CWorkShopPlaneGenScreen::SkinsFolder() const {
  const char* scene = aircraft != nullptr ? aircraft->GetString("SMFile") : nullptr;
  const std::string path = scene != nullptr ? scene : "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return (path.substr(0, slash) + "/skins/").c_str();
}

void CWorkShopPlaneGenScreen::FillTextureList() {
  if (textures == nullptr) return;
  MakeReadOnly(textures);
  textures->ClearItems();
  const str folder = SkinsFolder();
  if (folder.empty()) return;
  CFileList files;
  files.Find(folder.c_str(), "*.png", 0);
  const char* current = aircraft != nullptr ? aircraft->GetString("CurrentTexture") : nullptr;
  int choice = 0;
  for (int i = 0; i < files.GetCount(); ++i) {
    const std::string path = files.GetPath(i) != nullptr ? files.GetPath(i) : "";
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const int entry = textures->AppendItem(name.c_str(), nullptr);
    if (current != nullptr && strcasecmp(name.c_str(), current) == 0) choice = entry;
  }
  if (textures->GetEntryCount() > 0) textures->setCurrentItem(choice);
}

void CWorkShopPlaneGenScreen::ShowTexturePreview() {
  if (texturePreview == nullptr) return;
  std::string path = std::string(SkinsFolder().c_str()) +
                     (textures != nullptr && textures->GetEntryCount() > 0
                          ? textures->GetItemText(textures->GetCurrentEntry()).text()
                          : "");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path = path.substr(0, dot) + ".png";
  ShowButtonArt(texturePreview, CGUIBitmap::Load(path.c_str(), 0));
}

long CWorkShopPlaneGenScreen::onCmdTexture(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  ShowTexturePreview();
  return 1;
}

long CWorkShopPlaneGenScreen::onChanged(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  return 1;
}

void CWorkShopPlaneGenScreen::Apply() {
  if (!changed || aircraft == nullptr) return;
  if (description != nullptr) aircraft->SetString("Description", description->GetText().c_str());
  aircraft->SetFloat("Weight", SpinValue(weight));
  aircraft->SetFloat("MaxFuel", SpinValue(fuel) * kGallonsPerOunce);
  if (textures != nullptr && textures->GetEntryCount() > 0)
    aircraft->SetString("CurrentTexture", textures->GetItemText(textures->GetCurrentEntry()).text());
  aircraft->SetFloat("CGRight", SpinValue(cgRight) * kFeetPerInch);
  aircraft->SetFloat("CGUp", SpinValue(cgUp) * kFeetPerInch);
  aircraft->SetFloat("CGForward", SpinValue(cgForward) * kFeetPerInch);
  if (retracts != nullptr) aircraft->SetFloat("Retracts", retracts->getCheck() == TRUE ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- the editor

FXDEFMAP(CWorkShopPlaneScreen) CWorkShopPlaneScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK, CWorkShopPlaneScreen::onCmdOK),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_BACK, CWorkShopPlaneScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_CHORE, CWorkShopPlaneScreen::ID_BACK, CWorkShopPlaneScreen::onGoMain),
};
FXIMPLEMENT(CWorkShopPlaneScreen, CGUIScreen, CWorkShopPlaneScreenMap, ARRAYNUMBER(CWorkShopPlaneScreenMap))

CWorkShopPlaneScreen::CWorkShopPlaneScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CWorkShopPlaneScreen::~CWorkShopPlaneScreen() {
  getApp()->removeChore(this, ID_BACK);
  DeleteButtonArt(preview);
  delete preview;
  delete okButton;
  delete backButton;
  delete tabBook;  // with its tab and page
}

int32_t CWorkShopPlaneScreen::GetScreenID() { return SM_StrToID("GUIWorkShopPlaneScreen"); }

void CWorkShopPlaneScreen::create() {
  CGUIScreen::create();
  if (tabBook != nullptr) tabBook->show();
}

void CWorkShopPlaneScreen::Init() {
  CGUIScreen::Init();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopPlaneScreen");
  if (section == nullptr) {
    debug_message("CWorkShopPlaneScreen::Init(): no layout section GUIWorkShopPlaneScreen");
    getApp()->addChore(this, ID_BACK);
    return;
  }
  const CSmPropNode* entry = CGUILayout::GetEntry(section, "tabbookWorkshopPlane");
  if (entry == nullptr) return;
  LoadSectionArt(section);
  str wanted;
  if (CScreenParam* param = GetScreenParam()) {
    wanted = param->GetText();
    ClearScreenParam();
  } else {
    wanted = prefReadString("WorkshopLastPlane", "0", kPrefs);
  }
  CVeltaroApp* app = App();
  if (app != nullptr && app->GetAircraft().GetCount() > 0) {
    CDataDirectory& list = app->GetAircraft();
    for (int i = 0; i < list.GetCount(); ++i) {
      CPropertyReader* candidate = list.GetEntry(i);
      const char* path = list.GetPath(i);
      if (path != nullptr && wanted == path) {
        aircraft = candidate;
        planeIndex = i;
        break;
      }
    }
    if (aircraft == nullptr) {
      aircraft = list.GetEntry(0);
      planeIndex = 0;
      debug_message("WorkShopPlaneScreen::Init Couldn't find the proper plane name");
    }
  }
  preview = CreateImageButton(section, "imgPlanePreview", ID_PREVIEW, this, this);
  planeName = CreateLabel(section, "lblPlaneName", 14, nullptr);
  const char* name = aircraft != nullptr ? aircraft->GetString("Name") : nullptr;
  if (planeName != nullptr) planeName->SetText(name != nullptr ? name : "");
  // The editor shows the aircraft's skin picture.
  const str picture = aircraft != nullptr && aircraft->IsOpen() ? CVeltaroApp::GetSkinPicture(aircraft) : str("");
  if (!picture.empty()) ShowButtonArt(preview, CGUIBitmap::Load(picture.c_str(), 0));

  FX::FXColor color = 0;
  int fontSize = 12;
  tabBook = CreateLayoutTabBook(this, entry, color, fontSize);
  generalTab = AddLayoutTab(tabBook, "strWorkShopPlaneGenScreen", fontSize, color);
  generalPage = new CWorkShopPlaneGenScreen(tabBook, aircraft);
  generalPage->Init();
  okButton = CreateButton(section, "btnOK", ID_OK, 14);
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
}

long CWorkShopPlaneScreen::onCmdOK(FX::FXObject*, FX::FXSelector, void*) {
  if (generalPage != nullptr) generalPage->Apply();
  CVeltaroApp* app = App();
  const char* path = app != nullptr && planeIndex >= 0 ? app->GetAircraft().GetPath(planeIndex) : nullptr;
  if (!GoBack(new CScreenParam(path != nullptr ? path : ""))) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long CWorkShopPlaneScreen::onCmdBack(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  return onCmdOK(sender, sel, data);
}

long CWorkShopPlaneScreen::onGoMain(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}
