#include "frontend/screens/trainingscreen.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/ini.h"
#include "foundation/persist.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/background.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/tabbook.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/propwriter.h"
#include "frontend/screens/freeflyscreen.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

const char* kPrefs = "Prefs";
const char* kTrainingFile = "Training/Training.mpf";
constexpr const char* kMissionName = "_temp.mis";
constexpr FX::FXuint kPanelOptions = FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y | FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT;

const char* const kStartKeys[5] = {"strTrainingAdvancedFlightsFromAir", "strTrainingAdvancedFlightsAway",
                                   "strTrainingAdvancedFlightsFromLeft", "strTrainingAdvancedFlightsFromRight",
                                   "strTrainingAdvancedFlightsToward"};

CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }

const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text != nullptr ? text : key;
}

// The entry's icon from its picture; a picture that does not load is named
// in the log and the entry is listed without one.
void SetIconOrSay(CGUIComboBox* combo, int entry, const str& picture, const char* what, const str& itemName) {
  SetHalfIcon(combo, entry, picture.c_str());
  if (!picture.empty() && combo->GetItemIcon(entry) == nullptr)
    debug_message("Training: the picture %s of the %s \"%s\" cannot be loaded; it is listed without one",
                  picture.c_str(), what, itemName.c_str());
}

}  // namespace

bool IsTrainingScreenID(int32_t id) {
  for (const char* name : {"GUITrainingScreen", "GUITrainingOptionsScreen", "GUITrainingTypeScreen"})
    if (id == SM_StrToID(name)) return true;
  return false;
}

// ---------------------------------------------------------------- type page

FXDEFMAP(CTrainingTypeScreen) CTrainingTypeScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingTypeScreen::ID_TYPE, CTrainingTypeScreen::onCmdType),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingTypeScreen::ID_THROWSLIDER, CTrainingTypeScreen::onCmdThrowSlider),
    FXMAPFUNC(FX::SEL_CHANGED, CTrainingTypeScreen::ID_THROWSLIDER, CTrainingTypeScreen::onCmdThrowSlider),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingTypeScreen::ID_THROWSPINNER, CTrainingTypeScreen::onCmdThrowSpinner),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingTypeScreen::ID_RANDOM, CTrainingTypeScreen::onCmdRandom),
};
FXIMPLEMENT(CTrainingTypeScreen, CGUIScreen, CTrainingTypeScreenMap, ARRAYNUMBER(CTrainingTypeScreenMap))

CTrainingTypeScreen::CTrainingTypeScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}

CTrainingTypeScreen::~CTrainingTypeScreen() {
  for (FX::FXComposite* panel : panels) delete panel;  // with their controls
  delete description;
  delete combo;
}

int32_t CTrainingTypeScreen::GetScreenID() { return SM_StrToID("GUITrainingTypeScreen"); }

void CTrainingTypeScreen::create() {
  CGUIScreen::create();
  for (FX::FXComposite* panel : panels)
    if (panel != shownPanel) panel->hide();
}

void CTrainingTypeScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUITrainingTypeScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  int x = 10, y = 200, w = 100, h = 50;
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "frameTypeOptions"))
    CGUILayout::GetLocation(entry, x, y, w, h);
  combo = CreateComboBox(section, "comboType", ID_TYPE, this, this, 14);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  FillList(x, y, w, h);
}

void CTrainingTypeScreen::FillList(int x, int y, int w, int h) {
  if (combo == nullptr) return;
  MakeReadOnly(combo);
  combo->ClearItems();
  const str stored = prefReadString("TrainingType", "Controls", kPrefs);
  if (!reader.Open(kTrainingFile)) {
    debug_message("CTrainingTypeScreen: cannot read %s", kTrainingFile);
    return;
  }
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("TrainingTypes"), "");
  if (keys == nullptr || keys->count == 0) return;
  int choice = 0;
  for (int i = 0; i < int(keys->count); ++i) {
    const char* k = SM_IDToStr(keys->ids()[i]);
    const str typeKey = k ? k : "";
    if (stored == typeKey.c_str()) choice = i;
    const CSmPropNode* list = reader.GetList(typeKey.c_str());
    auto* panel = new CGUIFrame(this, kPanelOptions, x, y, w, h, 4, 4);
    const str entryName = PropListText(list, "Name");
    const int entry = combo->AppendItem(entryName.c_str(), panel);
    SetIconOrSay(combo, entry, PropListText(list, "Picture"), "lesson", entryName);
    panels.push_back(panel);
    BuildTypeOptions(panel, typeKey.c_str());
  }
  combo->setCurrentItem(choice);
  SelectType(choice);
  changed = 1;
}

void CTrainingTypeScreen::BuildTypeOptions(FX::FXComposite* panel, const char* typeKey) {
  if (std::strcmp(typeKey, "AdvancedFlights") == 0) {
    BuildAdvancedFlightsOptions(panel);
  } else if (std::strcmp(typeKey, "Flying") == 0) {
    if (const CSmPropNode* section = GetLayoutSection("GUITrainingFlying")) {
      chkToward = CreateCheckBox(section, "chkToward", ID_TOWARD, panel, this, 14);
      if (chkToward != nullptr) chkToward->setCheck(prefReadInt("TrainingFlyingToward", 0, kPrefs) != 0 ? TRUE : FALSE);
    }
  } else if (std::strcmp(typeKey, "Landing") == 0) {
    GetLayoutSection("GUITrainingLanding");  // an empty panel
  }
}

void CTrainingTypeScreen::BuildAdvancedFlightsOptions(FX::FXComposite* panel) {
  const CSmPropNode* section = GetLayoutSection("GUITrainingAdvancedFlights");
  if (section == nullptr) return;
  CreateLabel(section, "lblThrow", 14, panel);
  const int throwValue = int(prefReadInt("TrainingAdvancedFlightsThrow", 100, kPrefs));
  sliderThrow = CreateSlider(section, "sliderThrow", ID_THROWSLIDER, 40, 100, panel, this);
  if (sliderThrow != nullptr) sliderThrow->setValue(throwValue);
  spinThrow = CreateSpinner(section, "spinThrow", ID_THROWSPINNER, 40, 100, panel, this, 14);
  if (spinThrow != nullptr) spinThrow->setValue(throwValue);
  CreateLabel(section, "lblStart", 14, panel);
  comboStart = CreateComboBox(section, "comboStart", ID_START, panel, this, 14);
  chkRandom = CreateCheckBox(section, "chkRandom", ID_RANDOM, panel, this, 14);
  if (chkRandom != nullptr)
    chkRandom->setCheck(prefReadInt("TrainingAdvancedFlightsRandom", 0, kPrefs) != 0 ? TRUE : FALSE);
  if (comboStart != nullptr) {
    MakeReadOnly(comboStart);
    for (const char* k : kStartKeys) comboStart->AppendItem(Text(k), nullptr);
    const int start = int(prefReadInt("TrainingAdvancedFlightsStart", 0, kPrefs));
    comboStart->setCurrentItem(start >= 0 && start < 5 ? start : 0);
    if (chkRandom != nullptr && chkRandom->getCheck() == TRUE) comboStart->disable();
  }
}

void CTrainingTypeScreen::SelectType(int index) {
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("TrainingTypes"), "");
  if (keys == nullptr || index < 0 || index >= int(keys->count)) return;
  const char* k = SM_IDToStr(keys->ids()[index]);
  key = k ? k : "";
  const CSmPropNode* list = reader.GetList(key.c_str());
  name = PropListText(list, "Name");
  picture = PropListText(list, "Picture");
  descriptionText = PropListText(list, "Description");
  className = PropListText(list, "ClassName");
  // Read as a whole number held within the int range (a figure beyond it is
  // logged and held at the end).
  musicTrack = list != nullptr ? CPropertyReader::ListGetInt(list, "MusicTrack", 99) : 99;
  if (shownPanel != nullptr) shownPanel->hide();
  shownPanel = static_cast<FX::FXComposite*>(combo->GetItemData(index));
  if (shownPanel != nullptr) {
    shownPanel->show();
    recalc();
  }
  ShowDescription();
  Save();
  changed = 1;
}

void CTrainingTypeScreen::ShowDescription() {
  if (description != nullptr) description->SetText(descriptionText.c_str());
}

int CTrainingTypeScreen::GetStartIndex() const {
  return comboStart != nullptr && comboStart->GetEntryCount() > 0 ? comboStart->GetCurrentEntry() : 0;
}
bool CTrainingTypeScreen::GetRandomStart() const { return chkRandom != nullptr && chkRandom->getCheck() == TRUE; }
bool CTrainingTypeScreen::GetFlyingToward() const { return chkToward != nullptr && chkToward->getCheck() == TRUE; }

void CTrainingTypeScreen::Save() {
  ini::HoldWrites hold;
  if (!key.empty()) prefWriteString("TrainingType", key, kPrefs);
  if (sliderThrow != nullptr) prefWriteInt("TrainingAdvancedFlightsThrow", sliderThrow->getValue(), kPrefs);
  if (comboStart != nullptr) prefWriteInt("TrainingAdvancedFlightsStart", GetStartIndex(), kPrefs);
  if (chkRandom != nullptr) prefWriteInt("TrainingAdvancedFlightsRandom", GetRandomStart() ? 1 : 0, kPrefs);
  if (chkToward != nullptr) prefWriteInt("TrainingFlyingToward", GetFlyingToward() ? 1 : 0, kPrefs);
  prefWriteInt("TrainingLandingTNG", 0, kPrefs);
}

long CTrainingTypeScreen::onCmdType(FX::FXObject*, FX::FXSelector, void*) {
  SelectType(combo->GetCurrentEntry());
  Save();
  return 1;
}

long CTrainingTypeScreen::onCmdThrowSlider(FX::FXObject*, FX::FXSelector, void*) {
  if (spinThrow != nullptr && sliderThrow != nullptr) spinThrow->setValue(sliderThrow->getValue());
  Save();
  return 1;
}

long CTrainingTypeScreen::onCmdThrowSpinner(FX::FXObject*, FX::FXSelector, void*) {
  if (spinThrow != nullptr && sliderThrow != nullptr) sliderThrow->setValue(spinThrow->getValue());
  Save();
  return 1;
}

long CTrainingTypeScreen::onCmdRandom(FX::FXObject*, FX::FXSelector, void*) {
  if (comboStart != nullptr) {
    if (GetRandomStart())
      comboStart->disable();
    else
      comboStart->enable();
  }
  Save();
  return 1;
}

// ---------------------------------------------------------------- aircraft page

FXDEFMAP(CTrainingPlaneScreen) CTrainingPlaneScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingPlaneScreen::ID_PLANE, CTrainingPlaneScreen::onCmdPlane),
};
FXIMPLEMENT(CTrainingPlaneScreen, CGUIScreen, CTrainingPlaneScreenMap, ARRAYNUMBER(CTrainingPlaneScreenMap))

CTrainingPlaneScreen::CTrainingPlaneScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}

CTrainingPlaneScreen::~CTrainingPlaneScreen() {
  delete combo;
  delete description;
  delete chkPreflight;
}

int32_t CTrainingPlaneScreen::GetScreenID() { return SM_StrToID("GUITrainingPlaneScreen"); }

void CTrainingPlaneScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUITrainingPlaneScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  combo = CreateComboBox(section, "comboPlane", ID_PLANE, this, this, 14);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  chkPreflight = CreateCheckBox(section, "chkPreflight", ID_PREFLIGHT, this, this, 14);
  const CPreferences* prefs = CPreferences::GetDefault();
  if (chkPreflight != nullptr)
    chkPreflight->setCheck(prefs != nullptr && prefs->TrainingPreflightCheckout != 0 ? TRUE : FALSE);
  FillList();
}

void CTrainingPlaneScreen::FillList() {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return;
  MakeReadOnly(combo);
  const bool all = prefReadInt("TrainingAllPlanes", 0, kPrefs) != 0;
  combo->ClearItems();
  const str wanted = prefReadString("TrainingPlane", "aircraft/trainer/trainer.mpf", kPrefs);
  if (!reader.Open(kTrainingFile)) {
    debug_message("CTrainingPlaneScreen: cannot read %s", kTrainingFile);
    return;
  }
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("TrainingPlanes"), "");
  if (keys == nullptr || keys->count == 0) return;
  CDataDirectory& list = app->GetAircraft();
  int choice = 0;
  for (int a = 0; a < list.GetCount(); ++a) {
    const char* path = list.GetPath(a);
    for (int k = 0; k < int(keys->count); ++k) {
      const char* trainer = SM_IDToStr(keys->ids()[k]);
      const bool add = all ? k == 0 : (path != nullptr && trainer != nullptr && strcasecmp(trainer, path) == 0);
      if (!add) continue;
      const char* itemName = SM_IDToStr(list.GetName(a));
      const int entry = combo->AppendItem(itemName ? itemName : "", reinterpret_cast<void*>(intptr_t(a)));
      if (path != nullptr && strcasecmp(path, wanted.c_str()) == 0) choice = entry;
      CPropertyReader* aircraft = list.GetEntry(a);
      if (aircraft != nullptr && aircraft->IsOpen())
        SetIconOrSay(combo, entry, CVeltaroApp::GetSkinPicture(aircraft), "aircraft", itemName ? itemName : "");
    }
  }
  if (combo->GetEntryCount() == 0) return;
  combo->setCurrentItem(choice);
  if (all) combo->SortItems(list);
  SelectPlane(combo->GetCurrentEntry());
  changed = 1;
}

void CTrainingPlaneScreen::SelectPlane(int entry) {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr || entry < 0 || entry >= combo->GetEntryCount()) return;
  CDataDirectory& list = app->GetAircraft();
  const int a = int(reinterpret_cast<intptr_t>(combo->GetItemData(entry)));
  const char* path = list.GetPath(a);
  file = path != nullptr ? path : "";
  const char* itemName = SM_IDToStr(list.GetName(a));
  name = itemName ? itemName : "";
  CPropertyReader* aircraft = list.GetEntry(a);
  const bool open = aircraft != nullptr && aircraft->IsOpen();
  picture = open ? CVeltaroApp::GetSkinPicture(aircraft) : str("");
  const char* text = open ? aircraft->GetString("Description") : nullptr;
  descriptionText = text ? text : "";
  combo->setCurrentItem(entry);
  if (description != nullptr) description->SetText(descriptionText.c_str());
  Save();
  changed = 1;
}

void CTrainingPlaneScreen::Save() {
  if (!file.empty()) prefWriteString("TrainingPlane", file, kPrefs);
  if (CPreferences* prefs = CPreferences::GetDefault(); prefs != nullptr && chkPreflight != nullptr)
    prefs->TrainingPreflightCheckout = chkPreflight->getCheck() == TRUE ? 1 : 0;
}

long CTrainingPlaneScreen::onCmdPlane(FX::FXObject*, FX::FXSelector, void*) {
  SelectPlane(combo->GetCurrentEntry());
  return 1;
}

// ---------------------------------------------------------------- the screen

FXDEFMAP(CTrainingScreen) CTrainingScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingScreen::ID_BACK, CTrainingScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_CHORE, CTrainingScreen::ID_BACK, CTrainingScreen::onGoMain),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingScreen::ID_OPTIONS, CTrainingScreen::onCmdOptions),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingScreen::ID_FLY, CTrainingScreen::onCmdFly),
    FXMAPFUNC(FX::SEL_UPDATE, CTrainingScreen::ID_PLANEPREVIEW, CTrainingScreen::onUpdPlanePreview),
    FXMAPFUNC(FX::SEL_UPDATE, CTrainingScreen::ID_TYPEPREVIEW, CTrainingScreen::onUpdTypePreview),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingScreen::ID_PLANEPREVIEW, CTrainingScreen::onCmdPlanePreview),
    FXMAPFUNC(FX::SEL_COMMAND, CTrainingScreen::ID_TYPEPREVIEW, CTrainingScreen::onCmdTypePreview),
};
FXIMPLEMENT(CTrainingScreen, CGUIScreen, CTrainingScreenMap, ARRAYNUMBER(CTrainingScreenMap))

CTrainingScreen::CTrainingScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CTrainingScreen::~CTrainingScreen() {
  getApp()->removeChore(this, ID_BACK);
  for (CGUIButton* b : {planePreview, typePreview}) {
    DeleteButtonArt(b);
    delete b;
  }
  delete backButton;
  delete optionsButton;
  delete flyButton;
  delete tabBook;  // with its tabs and pages
}

int32_t CTrainingScreen::GetScreenID() { return SM_StrToID("GUITrainingScreen"); }

void CTrainingScreen::Init() {
  CGUIScreen::Init();
  const CSmPropNode* section = GetLayoutSection("GUITrainingScreen");
  if (section == nullptr) {
    debug_message("CTrainingScreen::Init(): no layout section GUITrainingScreen");
    getApp()->addChore(this, ID_BACK);
    return;
  }
  const CSmPropNode* entry = CGUILayout::GetEntry(section, "tabbookTraining");
  if (entry == nullptr) return;
  LoadSectionArt(section);

  FX::FXColor color = 0;
  int fontSize = 12;
  tabBook = CreateLayoutTabBook(this, entry, color, fontSize);
  const char* const labels[2] = {"strTrainingTypeScreen", "strTrainingPlaneScreen"};
  for (int t = 0; t < 2; ++t) {
    tabs[t] = AddLayoutTab(tabBook, labels[t], fontSize, color);
    openTab[t] = int(FX::FXTabBar::ID_OPEN_FIRST) + t;
    CGUIScreen* page = nullptr;
    if (t == 0)
      page = typePage = new CTrainingTypeScreen(tabBook);
    else
      page = planePage = new CTrainingPlaneScreen(tabBook);
    page->Init();
  }
  tabBook->setCurrent(0);

  planePreview = CreateImageButton(section, "imgPlanePreview", ID_PLANEPREVIEW, this, this);
  typePreview = CreateImageButton(section, "imgTypePreview", ID_TYPEPREVIEW, this, this);
  planeName = CreateLabel(section, "lblPlaneName", 14, nullptr);
  typeName = CreateLabel(section, "lblTypeName", 14, nullptr);
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
  optionsButton = CreateButton(section, "btnOptions", ID_OPTIONS, 14);
  flyButton = CreateButton(section, "btnFly", ID_FLY, 14);
}

void CTrainingScreen::SaveAll() {
  ini::HoldWrites hold;
  if (typePage) typePage->Save();
  if (planePage) planePage->Save();
  if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Save();
}

long CTrainingScreen::onGoMain(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long CTrainingScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  SaveAll();
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 0;
}

long CTrainingScreen::onCmdOptions(FX::FXObject*, FX::FXSelector, void*) {
  SaveAll();
  SwitchScreen(SM_StrToID("GUIOptionScreen"), nullptr, true);
  return 0;
}

void CTrainingScreen::RefreshPreview(CGUIButton* preview, CGUILabel* label, uint8_t* changed, const str& picture,
                                     const str& itemName, bool keepOnFailure) {
  if (preview == nullptr || *changed == 0) return;
  CGUIBitmap* image = picture.empty() ? nullptr : CGUIBitmap::Load(picture.c_str(), 0);
  if (image != nullptr || !keepOnFailure) ShowButtonArt(preview, image);
  if (label != nullptr) label->SetText(itemName.c_str());
  *changed = 0;
}

long CTrainingScreen::onUpdPlanePreview(FX::FXObject*, FX::FXSelector, void*) {
  if (planePage != nullptr)
    RefreshPreview(planePreview, planeName, &planePage->changed, planePage->GetPicture(), planePage->GetName(), true);
  return 1;
}

long CTrainingScreen::onUpdTypePreview(FX::FXObject*, FX::FXSelector, void*) {
  if (typePage != nullptr)
    RefreshPreview(typePreview, typeName, &typePage->changed, typePage->GetPicture(), typePage->GetName(), false);
  return 1;
}

long CTrainingScreen::onCmdPlanePreview(FX::FXObject*, FX::FXSelector, void*) {
  if (tabBook != nullptr) tabBook->handle(this, FXSEL(FX::SEL_COMMAND, openTab[1]), nullptr);
  return 1;
}

long CTrainingScreen::onCmdTypePreview(FX::FXObject*, FX::FXSelector, void*) {
  if (tabBook != nullptr) tabBook->handle(this, FXSEL(FX::SEL_COMMAND, openTab[0]), nullptr);
  return 1;
}

namespace {

// The training flight's event block: the lesson's referee with the
// lesson's options, under the keys the mission reader reads for that
// referee: the first flights' start position, random start and advanced
// switch, the flying lesson's "toward", the landing lesson's touch-and-go.
class CTrainingMissionWriter : public CMissionWriter {
 public:
  using CMissionWriter::CMissionWriter;
  bool WriteEvent(void* source, CPropertyWriter& w) override {
    auto* page = static_cast<CTrainingTypeScreen*>(source);
    const str key = page != nullptr ? page->GetTypeKey() : str("");
    const str className = page != nullptr ? page->GetClassName() : str("");
    if (!className.empty() && CPersistInfo::Find(className.c_str()) == nullptr)
      debug_message("Training %s: no referee %s in this build, flown as a free flight", key.c_str(),
                    className.c_str());
    bool ok = w.WriteString("msnEvent", className.c_str()) && w.WriteString("msnEventClassName", className.c_str());
    ok = ok && w.BeginMsnList("EventOptions");
    debug_message("Event %s", key.c_str());
    const char* c = className.c_str();
    if (page != nullptr && strcasecmp(c, "CTrainingAIFirstFlights") == 0) {
      const bool advanced = key == "AdvancedFlights";
      ok = ok && w.WriteInt("msnStart", advanced ? page->GetStartIndex() : 0) &&
           w.WriteInt("msnRandom", advanced && page->GetRandomStart() ? 1 : 0) &&
           w.WriteInt("msnAdvanced", advanced ? 1 : 0);
    } else if (page != nullptr && strcasecmp(c, "CTrainingAIFlying") == 0) {
      ok = ok && w.WriteInt("msnToward", page->GetFlyingToward() ? 1 : 0);
    } else if (page != nullptr && strcasecmp(c, "CTrainingAILanding") == 0) {
      ok = ok && w.WriteInt("msnTNG", page->GetLandingTouchAndGo() ? 1 : 0);
    }
    return w.EndList() && ok;
  }
};

}  // namespace

bool CTrainingScreen::FillMission(CMissionWriter& m) {
  CVeltaroApp* app = App();
  const str planeFile = planePage != nullptr ? planePage->GetPlaneFile() : str("");
  if (app == nullptr || planeFile.empty() || CVeltaroApp::LookupAircraft(planeFile.c_str()) == nullptr) {
    debug_message("CTrainingScreen::onCmdFly(): no trainer aircraft \"%s\" in the aircraft list", planeFile.c_str());
    return false;
  }
  // Lessons are flown at the field chosen for free flights, else at the
  // first field of the list.
  const str fieldFile = prefReadString("FreeFlyField", "", kPrefs);
  CDataDirectory& fields = app->GetFields();
  CPropertyReader* field = fieldFile.empty() ? nullptr : fields.Find(fieldFile.c_str());
  if (field == nullptr && fields.GetCount() > 0) field = fields.GetEntry(0);
  if (!FillFieldPart(m, field)) {
    debug_message("CTrainingScreen::onCmdFly(): no flying field \"%s\" in the fields list", fieldFile.c_str());
    return false;
  }
  if (typePage != nullptr && typePage->GetMusicTrack() != 99) m.musicTrack = typePage->GetMusicTrack();
  // The advanced flights' throw (40 to 100 per cent) scales the trainer's
  // control throws.
  if (typePage != nullptr && typePage->GetTypeKey() == "AdvancedFlights" && typePage->GetThrowSlider() != nullptr)
    m.throwModifier = float(typePage->GetThrowSlider()->getValue()) / 100.0f;
  app->GetOptions().mission = m.missionName;
  // Lessons fly in clear, calm air.
  m.cloud = "strClear";
  m.weatherFile = "Weather/Clear.mpf";
  m.squadronName = "PrimaryFlight";
  m.aircraftFile = planeFile;
  return true;
}

bool CTrainingScreen::WriteLessonMission(const char* name) {
  CTrainingMissionWriter mission(name);
  return FillMission(mission) && mission.Write(typePage);
}

long CTrainingScreen::onCmdFly(FX::FXObject*, FX::FXSelector, void*) {
  CTrainingMissionWriter mission(kMissionName);
  SaveAll();
  if (!FillMission(mission)) {
    ShowMessage("The lesson cannot start: the trainer aircraft or the flying field is not installed.", kMsgStyleOK,
                14);
    return 0;
  }
  if (!mission.Write(typePage)) {
    debug_message("CTrainingScreen::onCmdFly(): %s could not be written; no flight", kMissionName);
    ShowMessage("The lesson cannot start: the mission file could not be written.", kMsgStyleOK, 14);
    return 0;
  }
  CGUIApp* app = GetApplication();
  // The launch deletes this screen: nothing of it is touched afterwards.
  if (app != nullptr) app->LaunchSIM(GetScreenID());
  return 0;
}
