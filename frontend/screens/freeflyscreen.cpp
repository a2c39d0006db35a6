#include "frontend/screens/freeflyscreen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/ini.h"
#include "foundation/persist.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/tabbook.h"
#include "frontend/propwriter.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

constexpr const char* kMissionName = "_temp.mis";

struct TabSpec {
  const char* label;
};
const TabSpec kTabs[5] = {{"strFreeFlyPlane"}, {"strFreeFlyField"}, {"strFreeFlyWeather"}, {"strFreeFlyEvent"},
                          {"strFreeFlyOptions"}};
// Tab of each preview: event, field, aircraft, weather.
const int kPreviewTab[4] = {3, 1, 0, 2};

float ListNumber(const CSmPropNode* list, const char* key) {
  return list != nullptr ? CPropertyReader::ListGetFloat(list, key, 0.0f) : 0.0f;
}

}  // namespace

int CFreeFlyScreen::s_lastTab = 0;

bool IsFreeFlyScreenID(int32_t id) {
  for (const char* name : {"GUIFreeFlyScreen", "GUIFreeFlyEventScreen", "GUIFreeFlyFieldScreen",
                           "GUIFreeFlyWeatherScreen", "GUIFreeFlyOptionsScreen", "GUIFreeFlyPlaneScreen"})
    if (id == SM_StrToID(name)) return true;
  return false;
}

FXDEFMAP(CFreeFlyScreen) CFreeFlyScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyScreen::ID_BACK, CFreeFlyScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_CHORE, CFreeFlyScreen::ID_BACK, CFreeFlyScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyScreen::ID_WORKSHOP, CFreeFlyScreen::onCmdWorkshop),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyScreen::ID_OPTIONS, CFreeFlyScreen::onCmdOptions),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyScreen::ID_FLY, CFreeFlyScreen::onCmdFly),
    FXMAPFUNCS(FX::SEL_UPDATE, CFreeFlyScreen::ID_EVENTPREVIEW, CFreeFlyScreen::ID_WEATHERPREVIEW,
               CFreeFlyScreen::onUpdPreview),
    FXMAPFUNCS(FX::SEL_COMMAND, CFreeFlyScreen::ID_EVENTPREVIEW, CFreeFlyScreen::ID_WEATHERPREVIEW,
               CFreeFlyScreen::onCmdPreview),
};
FXIMPLEMENT(CFreeFlyScreen, CGUIScreen, CFreeFlyScreenMap, ARRAYNUMBER(CFreeFlyScreenMap))

CFreeFlyScreen::CFreeFlyScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CFreeFlyScreen::~CFreeFlyScreen() {
  getApp()->removeChore(this, ID_BACK);
  SaveAll();
  if (tabBook != nullptr) s_lastTab = tabBook->getCurrent();
  for (CGUIButton* b : previews) {
    if (b == nullptr) continue;
    CGUIBitmap* art = b->GetArt();
    b->SetArt(nullptr);
    delete art;
    delete b;
  }
  delete backButton;
  delete workshopButton;
  delete optionsButton;
  delete flyButton;
  delete tabBook;  // with its tabs and pages
}

int32_t CFreeFlyScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyScreen"); }

void CFreeFlyScreen::Init() {
  CGUIScreen::Init();
  const CPreferences* prefs = CPreferences::GetDefault();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyScreen");
  if (section == nullptr) {
    // Not from inside the switch that is building this screen: the main
    // menu takes over once that switch has finished.
    debug_message("CFreeFlyScreen::Init(): no layout section GUIFreeFlyScreen");
    getApp()->addChore(this, ID_BACK);
    return;
  }
  const CSmPropNode* entry = CGUILayout::GetEntry(section, "tabbookFreeFly");
  if (entry == nullptr) return;
  LoadSectionArt(section);

  FX::FXColor color = 0;
  int fontSize = 12;
  tabBook = CreateLayoutTabBook(this, entry, color, fontSize);
  const int tabCount = prefs != nullptr && prefs->ShowFFOptions ? 5 : 4;
  for (int t = 0; t < tabCount; ++t) {
    tabs[t] = AddLayoutTab(tabBook, kTabs[t].label, fontSize, color);
    CGUIScreen* page = nullptr;
    switch (t) {
      case 0: page = planePage = new CFreeFlyPlaneScreen(tabBook); break;
      case 1: page = fieldPage = new CFreeFlyFieldScreen(tabBook); break;
      case 2: page = weatherPage = new CFreeFlyWeatherScreen(tabBook); break;
      case 3: page = eventPage = new CFreeFlyEventScreen(tabBook); break;
      default: page = optionsPage = new CFreeFlyOptionsScreen(tabBook); break;
    }
    page->Init();
  }
  // A remembered tab that is no longer shown gives the first.
  tabBook->setCurrent(s_lastTab >= 0 && s_lastTab < tabCount ? s_lastTab : 0);

  const char* const previewNames[4] = {"imgEventPreview", "imgFieldPreview", "imgPlanePreview", "imgWeatherPreview"};
  const char* const labelNames[4] = {"lblEventName", "lblFieldName", "lblPlaneName", "lblWeatherName"};
  for (int i = 0; i < 4; ++i) {
    previews[i] = CreateImageButton(section, previewNames[i], FX::FXSelector(ID_EVENTPREVIEW + i), this, this);
    names[i] = CreateLabel(section, labelNames[i], 14, nullptr);
  }
  backButton = CreateButton(section, "btnCancel", ID_BACK, 14);
  workshopButton = CreateButton(section, "btnWorkshop", ID_WORKSHOP, 14);
  optionsButton = CreateButton(section, "btnOptions", ID_OPTIONS, 14);
  flyButton = CreateButton(section, "btnFly", ID_FLY, 14);
}

void CFreeFlyScreen::SaveAll() {
  // The pages' settings and the preferences record reach the file in one
  // write, when the last of them is stored.
  ini::HoldWrites hold;
  if (eventPage) eventPage->Save();
  if (fieldPage) fieldPage->Save();
  if (planePage) planePage->Save();
  if (weatherPage) weatherPage->Save();
  if (optionsPage) optionsPage->Save();
  if (CPreferences* prefs = CPreferences::GetDefault()) prefs->Save();
}

long CFreeFlyScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  SaveAll();
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long CFreeFlyScreen::onCmdWorkshop(FX::FXObject*, FX::FXSelector, void*) {
  SaveAll();
  const str plane = planePage != nullptr ? planePage->GetPlaneFile() : str("");
  SwitchScreen(SM_StrToID("GUIWorkShopScreen"), new CScreenParam(plane.c_str()), true);
  return 1;
}

long CFreeFlyScreen::onCmdOptions(FX::FXObject*, FX::FXSelector, void*) {
  SaveAll();
  SwitchScreen(SM_StrToID("GUIOptionScreen"), nullptr, true);
  return 1;
}

long CFreeFlyScreen::onCmdPreview(FX::FXObject*, FX::FXSelector sel, void*) {
  const int i = int(FXSELID(sel)) - ID_EVENTPREVIEW;
  if (tabBook != nullptr && i >= 0 && i < 4)
    tabBook->handle(this, FXSEL(FX::SEL_COMMAND, FX::FXTabBar::ID_OPEN_FIRST + kPreviewTab[i]), nullptr);
  return 1;
}

long CFreeFlyScreen::onUpdPreview(FX::FXObject*, FX::FXSelector sel, void*) {
  const int i = int(FXSELID(sel)) - ID_EVENTPREVIEW;
  if (i < 0 || i >= 4 || previews[i] == nullptr) return 0;
  uint8_t* changed = nullptr;
  str picture, itemName;
  switch (i) {
    case 0:
      if (eventPage) changed = &eventPage->changed, picture = eventPage->GetPicture(), itemName = eventPage->GetEventName();
      break;
    case 1:
      if (fieldPage) changed = &fieldPage->changed, picture = fieldPage->GetPicture(), itemName = fieldPage->GetFieldName();
      break;
    case 2:
      if (planePage) changed = &planePage->changed, picture = planePage->GetPicture(), itemName = planePage->GetPlaneName();
      break;
    default:
      if (weatherPage)
        changed = &weatherPage->changed, picture = weatherPage->GetPicture(), itemName = weatherPage->GetWeatherName();
      break;
  }
  if (changed == nullptr || *changed == 0) return 1;
  CGUIBitmap* image = picture.empty() ? nullptr : CGUIBitmap::Load(picture.c_str(), 0);
  // The aircraft preview keeps its picture when the new one does not load.
  if (image != nullptr || i != 2) {
    CGUIBitmap* old = previews[i]->GetArt();
    if (image != nullptr && previews[i]->id()) image->create();
    previews[i]->SetArt(image);
    delete old;
  }
  if (names[i] != nullptr) names[i]->SetText(itemName.c_str());
  *changed = 0;
  previews[i]->update();
  return 1;
}

void CFreeFlyScreen::WriteEventBlock(CPropertyWriter& writer) {
  const str key = eventPage ? eventPage->GetEventKey() : str("");
  const str className = eventPage ? eventPage->GetClassName() : str("");
  // The event is written as chosen; an engine without its referee flies it
  // as a free flight, and the log says so.
  if (!className.empty() && CPersistInfo::Find(className.c_str()) == nullptr)
    debug_message("Event %s: no referee %s in this build, flown as a free flight", key.c_str(), className.c_str());
  WriteFreeFlyEventBlock(writer, key.c_str(), className.c_str(),
                         eventPage ? eventPage->GetValues() : CFreeFlyEventValues());
}

bool CFreeFlyMissionWriter::WriteEvent(void* source, CPropertyWriter& writer) {
  auto* screen = static_cast<CFreeFlyScreen*>(source);
  if (screen == nullptr) return WriteFreeFlyEventBlock(writer, "", "", CFreeFlyEventValues());
  screen->WriteEventBlock(writer);
  return !writer.Failed();
}

bool FillFieldPart(CMissionWriter& m, CPropertyReader* field) {
  if (field == nullptr) return false;
  m.musicTrack = field->GetInt("MusicTrack", 0);
  const char* scene = field->GetString("MainFile");
  m.sceneFile = scene ? scene : "";
  const CSmPropNode* origin = field->GetList("EquipmentOrigin");
  m.originX = ListNumber(origin, "x");
  m.originY = ListNumber(origin, "y");
  m.originZ = ListNumber(origin, "z");
  char posName[16];
  std::snprintf(posName, sizeof posName, "Pos%1d", int(m.startPosition));
  const CSmPropNode* pos = CPropertyReader::ListGetList(field->GetList("Positions"), posName);
  m.positionX = ListNumber(pos, "x");
  m.positionY = ListNumber(pos, "y");
  m.positionZ = ListNumber(pos, "z");
  return true;
}

bool CFreeFlyScreen::FillMission(CMissionWriter& m) {
  auto* app = dynamic_cast<CVeltaroApp*>(GetApplication());
  const str fieldFile = fieldPage ? fieldPage->GetFieldFile() : str("");
  const str planeFile = planePage ? planePage->GetPlaneFile() : str("");
  const str weatherKey = weatherPage ? weatherPage->GetWeatherKey() : str("");
  CPropertyReader* field = app != nullptr && !fieldFile.empty() ? app->GetFields().Find(fieldFile.c_str()) : nullptr;
  if (!FillFieldPart(m, field)) {
    debug_message("CFreeFlyScreen::onCmdFly(): no flying field \"%s\" in the fields list", fieldFile.c_str());
    return false;
  }
  if (app != nullptr) app->GetOptions().mission = m.missionName;

  m.cloud = (std::string("str") + weatherKey.c_str()).c_str();
  m.weatherFile = weatherPage ? weatherPage->GetWeatherFile() : str("");
  m.windVelocity = weatherPage ? weatherPage->GetWindSpeed() : 0;
  m.windDirection = weatherPage ? weatherPage->GetWindDirection() : 0;
  m.gustVelocity = weatherPage ? weatherPage->GetGustSpeed() : 0;
  m.engineOn = eventPage && eventPage->GetEngineOn() ? 1 : 0;
  m.squadronName = "PrimaryFlight";
  m.aircraftFile = planeFile;
  if (eventPage && eventPage->GetStartInAir()) {
    CPropertyReader* aircraft = CVeltaroApp::LookupAircraft(planeFile.c_str());
    if (aircraft == nullptr) {
      debug_message("CFreeFlyScreen::onCmdFly(): no aircraft \"%s\" in the aircraft list", planeFile.c_str());
      return false;
    }
    m.velocity = aircraft->GetInt("StartInAirSpeed", 30);
    m.altitudeOffset = 50.0f;
  }
  // The AI aircraft the options page asks for fly beside the player.
  m.aiCount = optionsPage ? optionsPage->GetNumAIPlanes() : 0;
  return true;
}

long CFreeFlyScreen::onCmdFly(FX::FXObject*, FX::FXSelector, void*) {
  CFreeFlyMissionWriter mission(kMissionName);
  SaveAll();
  if (!FillMission(mission)) {
    ShowMessage("The flight cannot start: the chosen flying field or aircraft is not installed.", kMsgStyleOK, 14);
    return 0;
  }
  if (!mission.Write(this)) {
    // The engine would otherwise fly an older "_temp.mis" of the roots.
    debug_message("CFreeFlyScreen::onCmdFly(): %s could not be written; no flight", kMissionName);
    ShowMessage("The flight cannot start: the mission file could not be written.", kMsgStyleOK, 14);
    return 0;
  }
  if (eventPage != nullptr && !eventPage->HasReferee()) {
    const std::string note = std::string(eventPage->GetEventName().c_str()) +
                             " has no referee yet: the flight is a free flight, without a score.";
    ShowMessage(note.c_str(), kMsgStyleOK, 14);
    // The window was closed while the box showed: no flight.
    if (IsEnding()) return 0;
  }
  CGUIApp* app = GetApplication();
  // The launch deletes this screen: nothing of it is touched afterwards.
  if (app != nullptr) app->LaunchSIM(GetScreenID());
  return 0;
}
