// The pages of the free-flight screen: aircraft, field, weather, event (with
// the option panels of the events) and flight options.
#include <algorithm>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/screens/freeflyscreen.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

// Group name passed to every prefRead and prefWrite call on these pages. Reads and writes must use
// the same one, or a page would come up with its defaults instead of the stored choices.
const char* kPrefs = "Prefs";

// The cast gives null when there is no application object or it is of another class, so callers
// test the result before using the aircraft and field directories.
CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }

// A key without an entry in the string table is returned as its own text, so a check list item
// still gets a visible label. The returned pointer may therefore be the caller's own argument.
const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text != nullptr ? text : key;
}

}  // namespace

// ---------------------------------------------------------------- aircraft

FXDEFMAP(CFreeFlyPlaneScreen) CFreeFlyPlaneScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyPlaneScreen::ID_PLANES, CFreeFlyPlaneScreen::onCmdPlane),
};
// The map routes the combo box alone. The check list's ID_OPTIONS has no handler here, so its tick
// is picked up whenever Save runs.
FXIMPLEMENT(CFreeFlyPlaneScreen, CGUIScreen, CFreeFlyPlaneScreenMap, ARRAYNUMBER(CFreeFlyPlaneScreenMap))

CFreeFlyPlaneScreen::CFreeFlyPlaneScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
// The page owns its widgets. One that could not be created is null, and delete ignores null.
CFreeFlyPlaneScreen::~CFreeFlyPlaneScreen() {
  delete combo;
  delete description;
  delete options;
}
// The ID comes from the same name that Init uses to find the layout section, so the two strings
// belong together.
int32_t CFreeFlyPlaneScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyPlaneScreen"); }

// Builds the widgets from the layout section, then fills the list. FillList must come last: it
// shows a description and calls Save, so the text box must exist and the tick must already hold
// the stored GodMode, which Save then writes back unchanged.
void CFreeFlyPlaneScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyPlaneScreen");
  // Without the section no widget is created. The getters and Save test for a null combo and then
  // return an empty string or do nothing.
  if (section == nullptr) return;
  LoadSectionArt(section);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  options = CreateCheckList(section, "chklstOptions", ID_OPTIONS, this, this, 14);
  const CPreferences* prefs = CPreferences::GetDefault();
  // The item's text ("Unbreakable aircraft") names invulnerability itself,
  // so its tick is GodMode as it stands.
  if (options != nullptr) options->AddItem(Text("strInvulnerability"), prefs != nullptr && prefs->GodMode != 0);
  combo = CreateComboBox(section, "comboPlanes", ID_PLANES, this, this, 14);
  FillList();
}

// Adds one row per directory entry and selects the wanted aircraft. The wanted path comes from the
// screen parameter if one was passed, otherwise from the preferences.
void CFreeFlyPlaneScreen::FillList() {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return;
  MakeReadOnly(combo);
  str wanted;
  if (CScreenParam* param = GetScreenParam()) {
    wanted = param->GetText();
    // The parameter counts for one fill. Once it is cleared, a later fill goes back to the stored
    // choice, which by then is this aircraft if it was found.
    ClearScreenParam();
  } else {
    wanted = prefReadString("FreeFlyPlane", "Aircraft/cap232/cap232.mpf", kPrefs);
  }
  CDataDirectory& list = app->GetAircraft();
  // If no path matches, the first directory entry is chosen. The loop does not stop at a match, so
  // among equal paths the last one wins.
  int choice = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyReader* reader = list.GetEntry(i);
    const char* path = list.GetPath(i);
    // Upper and lower case are treated as equal here, so a path written as
    // "aircraft/Cap232/cap232.mpf" still finds its entry. The field page compares exactly.
    if (path != nullptr && strcasecmp(path, wanted.c_str()) == 0) choice = i;
    const char* itemName = SM_IDToStr(list.GetName(i));
    // An entry without a name still gets a row, with empty text. Skipping it would shift the entry
    // numbers that the getters use as directory indexes.
    const int entry = combo->AppendItem(itemName ? itemName : "", nullptr);
    if (reader != nullptr && reader->IsOpen()) SetHalfIcon(combo, entry, CVeltaroApp::GetSkinPicture(reader).c_str());
  }
  // Sorting waits until all rows are in. After it, the page still uses choice and GetCurrentEntry
  // as directory indexes, not as positions in the sorted display.
  combo->SortItems(list);
  // With an empty directory nothing is selected or saved, so the stored path survives for a time
  // when aircraft are found again.
  if (list.GetCount() == 0) return;
  combo->setCurrentItem(choice);
  ShowDescription();
  // Stores what was really selected. If the wanted path was not found, the first entry's path
  // replaces it in the preferences.
  Save();
  changed = 1;
}

// Gives the text shown in the combo box, or an empty string when there are no rows. For the file
// behind it, use GetPlaneFile.
str CFreeFlyPlaneScreen::GetPlaneName() const {
  if (combo == nullptr || combo->GetEntryCount() == 0) return "";
  return combo->GetItemText(combo->GetCurrentEntry()).text();
}
// Turns the current combo entry into a path through the application's directory, so it relies on
// that directory being unchanged since FillList ran.
str CFreeFlyPlaneScreen::GetPlaneFile() const {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return "";
  const char* path = app->GetAircraft().GetPath(combo->GetCurrentEntry());
  return path != nullptr ? path : "";
}
// An aircraft whose property file is not open has no picture and yields an empty string, the same
// test that decides on a row's icon in FillList.
str CFreeFlyPlaneScreen::GetPicture() const {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr || app->GetAircraft().GetCount() == 0) return "";
  CPropertyReader* reader = app->GetAircraft().GetEntry(combo->GetCurrentEntry());
  return reader != nullptr && reader->IsOpen() ? CVeltaroApp::GetSkinPicture(reader) : str("");
}
// Writes the path to the preferences and the tick to the preferences object. With no rows it
// returns before either, so GodMode also keeps its value.
void CFreeFlyPlaneScreen::Save() {
  if (combo == nullptr || combo->GetEntryCount() == 0) return;
  prefWriteString("FreeFlyPlane", GetPlaneFile(), kPrefs);
  // Item 0 is the invulnerability tick, the one item that Init adds. An item added before it would
  // change what is stored here.
  if (CPreferences* prefs = CPreferences::GetDefault(); prefs != nullptr && options != nullptr)
    prefs->GodMode = options->IsChecked(0) ? 1 : 0;
}
// Expects a combo box: FillList and onCmdPlane call it with one present. A missing description
// clears the box, so the text of the previous aircraft does not stay.
void CFreeFlyPlaneScreen::ShowDescription() {
  CVeltaroApp* app = App();
  if (description == nullptr || app == nullptr || app->GetAircraft().GetCount() == 0) return;
  CPropertyReader* reader = app->GetAircraft().GetEntry(combo->GetCurrentEntry());
  const char* text = reader != nullptr ? reader->GetString("Description") : nullptr;
  description->SetText(text ? text : "");
}
// The selection has already changed when this runs, so the description and the saved path both
// follow the new entry. Returning 1 tells FOX that the message was handled.
long CFreeFlyPlaneScreen::onCmdPlane(FX::FXObject*, FX::FXSelector, void*) {
  combo->setCurrentItem(combo->GetCurrentEntry());
  ShowDescription();
  Save();
  changed = 1;
  return 1;
}

// ---------------------------------------------------------------- field

FXDEFMAP(CFreeFlyFieldScreen) CFreeFlyFieldScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyFieldScreen::ID_FIELDS, CFreeFlyFieldScreen::onCmdField),
};
FXIMPLEMENT(CFreeFlyFieldScreen, CGUIScreen, CFreeFlyFieldScreenMap, ARRAYNUMBER(CFreeFlyFieldScreenMap))

CFreeFlyFieldScreen::CFreeFlyFieldScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
CFreeFlyFieldScreen::~CFreeFlyFieldScreen() {
  delete combo;
  delete description;
}
int32_t CFreeFlyFieldScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyFieldScreen"); }

// Same order as on the aircraft page: the description box has to exist before FillList selects a
// field and shows its text.
void CFreeFlyFieldScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyFieldScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  combo = CreateComboBox(section, "comboFields", ID_FIELDS, this, this, 14);
  FillList();
}

// Works like the aircraft list, but takes no screen parameter: the stored path alone decides the
// selection.
void CFreeFlyFieldScreen::FillList() {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return;
  MakeReadOnly(combo);
  const str stored = prefReadString("FreeFlyField", "fields/Podunk/Podunk.sm", kPrefs);
  CDataDirectory& list = app->GetFields();
  int choice = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyReader* reader = list.GetEntry(i);
    const char* path = list.GetPath(i);
    // An exact comparison, so a stored path that differs only in case does not match, and the
    // first field is selected instead.
    if (path != nullptr && std::strcmp(path, stored.c_str()) == 0) choice = i;
    const char* itemName = SM_IDToStr(list.GetName(i));
    const int entry = combo->AppendItem(itemName ? itemName : "", nullptr);
    if (reader != nullptr && reader->IsOpen()) SetHalfIcon(combo, entry, reader->GetString("Picture"));
  }
  combo->SortItems(list);
  if (list.GetCount() == 0) return;
  combo->setCurrentItem(choice);
  ShowDescription();
  // From here on the preferences name the selected field, even if the stored one was not in the
  // directory.
  Save();
  changed = 1;
}

str CFreeFlyFieldScreen::GetFieldName() const {
  if (combo == nullptr || combo->GetEntryCount() == 0) return "";
  return combo->GetItemText(combo->GetCurrentEntry()).text();
}
str CFreeFlyFieldScreen::GetFieldFile() const {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return "";
  const char* path = app->GetFields().GetPath(combo->GetCurrentEntry());
  return path != nullptr ? path : "";
}
// The field's picture is read directly from its "Picture" property, while an aircraft's goes
// through GetSkinPicture. A missing property gives an empty string.
str CFreeFlyFieldScreen::GetPicture() const {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr || app->GetFields().GetCount() == 0) return "";
  CPropertyReader* reader = app->GetFields().GetEntry(combo->GetCurrentEntry());
  const char* text = reader != nullptr ? reader->GetString("Picture") : nullptr;
  return text ? text : "";
}
// Does nothing without rows, so an empty field directory does not overwrite the stored path.
void CFreeFlyFieldScreen::Save() {
  if (combo == nullptr || combo->GetEntryCount() == 0) return;
  prefWriteString("FreeFlyField", GetFieldFile(), kPrefs);
}
void CFreeFlyFieldScreen::ShowDescription() {
  CVeltaroApp* app = App();
  if (description == nullptr || app == nullptr || app->GetFields().GetCount() == 0) return;
  CPropertyReader* reader = app->GetFields().GetEntry(combo->GetCurrentEntry());
  const char* text = reader != nullptr ? reader->GetString("Description") : nullptr;
  description->SetText(text ? text : "");
}
long CFreeFlyFieldScreen::onCmdField(FX::FXObject*, FX::FXSelector, void*) {
  combo->setCurrentItem(combo->GetCurrentEntry());
  ShowDescription();
  Save();
  changed = 1;
  return 1;
}

// ---------------------------------------------------------------- weather

void CWeatherGroup::ApplyEnableRule() {
  // A group without a check box counts as fixed. Comparing with TRUE also makes a half-set check
  // box count as off.
  const bool isRandom = random != nullptr && random->getCheck() == TRUE;
  // The fixed spinner and the minimum and maximum pair are enabled in turn, so the user can edit
  // just the values that the current mode uses.
  if (fixed != nullptr) isRandom ? fixed->disable() : fixed->enable();
  if (minimum != nullptr) isRandom ? minimum->enable() : minimum->disable();
  if (maximum != nullptr) isRandom ? maximum->enable() : maximum->disable();
}

// In random mode each call draws a new number, so a caller that needs one value for a whole flight
// must keep the result. If the check box or either limit spinner is missing, the fixed value is
// used, and without that spinner the fallback.
int CWeatherGroup::Value() const {
  if (random != nullptr && random->getCheck() == TRUE && minimum != nullptr && maximum != nullptr)
    return RandomInRange(minimum->getValue(), maximum->getValue(), CGUIScreen::Random());
  return fixed != nullptr ? fixed->getValue() : fallback;
}

FXDEFMAP(CFreeFlyWeatherScreen) CFreeFlyWeatherScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_WEATHER, CFreeFlyWeatherScreen::onCmdWeather),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_WINDSPEED, CFreeFlyWeatherScreen::onCmdValue),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_GUSTSPEED, CFreeFlyWeatherScreen::onCmdValue),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_WINDDIR, CFreeFlyWeatherScreen::onCmdValue),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_THERMAL, CFreeFlyWeatherScreen::onCmdValue),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_RANDOMWIND, CFreeFlyWeatherScreen::onCmdRandom),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_RANDOMGUSTS, CFreeFlyWeatherScreen::onCmdRandom),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_RANDOMDIR, CFreeFlyWeatherScreen::onCmdRandom),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MINWIND, CFreeFlyWeatherScreen::onCmdMinimum),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MINGUST, CFreeFlyWeatherScreen::onCmdMinimum),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MINDIR, CFreeFlyWeatherScreen::onCmdMinimum),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MAXWIND, CFreeFlyWeatherScreen::onCmdMaximum),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MAXGUST, CFreeFlyWeatherScreen::onCmdMaximum),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyWeatherScreen::ID_MAXDIR, CFreeFlyWeatherScreen::onCmdMaximum),
};
// The three groups share their handlers, which find the group from the selector. The thermal
// slider goes to onCmdValue too, because that handler just saves and needs no group.
FXIMPLEMENT(CFreeFlyWeatherScreen, CGUIScreen, CFreeFlyWeatherScreenMap, ARRAYNUMBER(CFreeFlyWeatherScreenMap))

namespace {

// Describes one wind group: four widget names in the layout, the four matching preference keys,
// then the numbers. The rows of kGroups are filled by position, so a new member needs a value at
// the same place in each row.
struct GroupSpec {
  const char *fixed, *random, *minimum, *maximum;
  const char *fixedKey, *randomKey, *minKey, *maxKey;
  // top is the highest value of the group. The defaults are used when a key is not stored, and
  // fixedDefault is also the group's fallback when it has no fixed spinner.
  int top, fixedDefault, minDefault, maxDefault;
};
// The order of the rows is the order of groups[] and of the selector blocks: wind speed, gust
// speed, direction. Moving a row here alone would tie its widgets to another group's IDs.
const GroupSpec kGroups[3] = {
    {"spinWindSpeed", "chkRandomWindSpeed", "spinMinRandomWindSpeed", "spinMaxRandomWindSpeed", "FreeFlyWindSpeed",
     "FreeFlyRandomWindSpeed", "FreeFlyMinRandomWindSpeed", "FreeFlyMaxRandomWindSpeed", 20, 3, 0, 20},
    {"spinGustSpeed", "chkRandomGusts", "spinMinRandomGustSpeed", "spinMaxRandomGustSpeed", "FreeFlyGustSpeed",
     "FreeFlyRandomGusts", "FreeFlyMinRandomGustSpeed", "FreeFlyMaxRandomGustSpeed", 20, 7, 0, 20},
    {"spinWindDirection", "chkRandomWindDirection", "spinMinRandomWindDirection", "spinMaxRandomWindDirection",
     "FreeFlyWindDirection", "FreeFlyRandomWindDirection", "FreeFlyMinRandomWindDirection",
     "FreeFlyMaxRandomWindDirection", 359, 90, 45, 135},
};

}  // namespace

// top and fallback are set here and not in Init, so CWeatherGroup::Value returns a usable default
// (3, 7 or 90) even if the layout section is missing.
CFreeFlyWeatherScreen::CFreeFlyWeatherScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {
  for (int g = 0; g < 3; ++g) {
    groups[g].top = kGroups[g].top;
    groups[g].fallback = kGroups[g].fixedDefault;
  }
}
CFreeFlyWeatherScreen::~CFreeFlyWeatherScreen() {
  delete combo;
  delete description;
  for (CWeatherGroup& g : groups) {
    delete g.fixed;
    delete g.random;
    delete g.minimum;
    delete g.maximum;
  }
  delete thermal;
  delete options;
}
int32_t CFreeFlyWeatherScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyWeatherScreen"); }

// Creates the widgets and loads the stored values, then fills the weather list last, since that
// writes into the description box.
void CFreeFlyWeatherScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyWeatherScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  combo = CreateComboBox(section, "comboWeather", ID_WEATHER, this, this, 14);
  for (int g = 0; g < 3; ++g) {
    const GroupSpec& s = kGroups[g];
    // Each group takes four consecutive IDs: fixed, random, minimum, maximum. For the direction, g
    // is 2, so they are ID_WINDSPEED + 8 to + 11. The handlers reverse this by dividing by 4, so
    // the enum must keep these IDs together and in this order.
    const FX::FXSelector base = FX::FXSelector(ID_WINDSPEED + 4 * g);
    CWeatherGroup& group = groups[g];
    group.fixed = CreateSpinner(section, s.fixed, base, 0, s.top, this, this, 14);
    group.random = CreateCheckBox(section, s.random, base + 1, this, this, 14);
    // The minimum stops one below top and the maximum starts at 1, which leaves room for a gap of
    // one between them. For wind speed the ranges are 0 to 19 and 1 to 20.
    group.minimum = CreateSpinner(section, s.minimum, base + 2, 0, s.top - 1, this, this, 14);
    group.maximum = CreateSpinner(section, s.maximum, base + 3, 1, s.top, this, this, 14);
    if (group.fixed) group.fixed->setValue(int(prefReadInt(s.fixedKey, s.fixedDefault, kPrefs)));
    if (group.random) group.random->setCheck(prefReadInt(s.randomKey, 0, kPrefs) != 0 ? TRUE : FALSE);
    if (group.minimum) group.minimum->setValue(int(prefReadInt(s.minKey, s.minDefault, kPrefs)));
    if (group.maximum) group.maximum->setValue(int(prefReadInt(s.maxKey, s.maxDefault, kPrefs)));
    // Must follow setCheck, because the rule reads the check box to decide which spinners are
    // enabled.
    group.ApplyEnableRule();
  }
  thermal = CreateSlider(section, "sliderThermal", ID_THERMAL, 0, 200, this, this);
  const CPreferences* prefs = CPreferences::GetDefault();
  // The slider works in hundredths of the strength: 1.0 is shown as 100, and the range ends at
  // 200, or 2.0. The cast drops any fraction, so 0.755 becomes 75.
  if (thermal != nullptr) thermal->setValue(int((prefs ? prefs->ThermalStrength : 1.0f) * 100.0f));
  options = CreateCheckList(section, "chklstOptions", ID_OPTIONS, this, this, 14);
  if (options != nullptr) options->AddItem(Text("strEnableClouds"), prefs == nullptr || prefs->Clouds != 0);
  FillList();
}

// Lists the entries of the "Weather" list in Weather/Weather.mpf. The reader is a member and stays
// open, because SelectWeather looks up each chosen entry in it later. Unlike the aircraft and
// field lists, this one does not save after selecting.
void CFreeFlyWeatherScreen::FillList() {
  if (combo == nullptr) return;
  MakeReadOnly(combo);
  const str stored = prefReadString("FreeFlyWeather", "", kPrefs);
  if (!reader.Open("Weather/Weather.mpf")) {
    debug_message("CFreeFlyWeatherScreen: cannot read Weather/Weather.mpf");
    return;
  }
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("Weather"), "");
  if (keys == nullptr || keys->count == 0) return;
  int choice = 0;
  for (int i = 0; i < int(keys->count); ++i) {
    const char* k = SM_IDToStr(keys->ids()[i]);
    // The stored value is the entry's key, not the name on screen, so changing a display name does
    // not lose the choice. With no match the first entry is taken.
    if (k != nullptr && stored == k) choice = i;
    const CSmPropNode* list = reader.GetList(k ? k : "");
    const int entry = combo->AppendItem(PropListText(list, "Name").c_str(), nullptr);
    SetHalfIcon(combo, entry, PropListText(list, "Picture").c_str());
  }
  // The rows are not sorted, so a row's number is also its place in the key list, which is what
  // SelectWeather expects.
  combo->setCurrentItem(choice);
  SelectWeather(choice);
  changed = 1;
}

// Copies the chosen entry's key and texts into members, where Save and others can use them without
// reading the file again. An index outside the key list changes nothing, so the previous weather
// stays selected.
void CFreeFlyWeatherScreen::SelectWeather(int index) {
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("Weather"), "");
  if (keys == nullptr || index < 0 || index >= int(keys->count)) return;
  const char* k = SM_IDToStr(keys->ids()[index]);
  key = k ? k : "";
  const CSmPropNode* list = reader.GetList(key.c_str());
  name = PropListText(list, "Name");
  picture = PropListText(list, "Picture");
  descriptionText = PropListText(list, "Description");
  mainFile = PropListText(list, "MainFile");
  if (description != nullptr) description->SetText(descriptionText.c_str());
  changed = 1;
}

// Stores the weather key and all group values. Both the fixed value and the random limits are
// written whatever the mode, so switching the check box back brings the earlier numbers back.
void CFreeFlyWeatherScreen::Save() {
  if (combo == nullptr) return;
  prefWriteString("FreeFlyWeather", key, kPrefs);
  for (int g = 0; g < 3; ++g) {
    const GroupSpec& s = kGroups[g];
    const CWeatherGroup& group = groups[g];
    // A widget that the layout did not supply leaves its key as it was, instead of storing a
    // made-up value.
    if (group.fixed) prefWriteInt(s.fixedKey, group.fixed->getValue(), kPrefs);
    if (group.random) prefWriteInt(s.randomKey, group.random->getCheck() == TRUE ? 1 : 0, kPrefs);
    if (group.minimum) prefWriteInt(s.minKey, group.minimum->getValue(), kPrefs);
    if (group.maximum) prefWriteInt(s.maxKey, group.maximum->getValue(), kPrefs);
  }
  // Clouds and thermal strength are kept in the preferences object and not as separate keys. Init
  // reads them from the same place.
  if (CPreferences* prefs = CPreferences::GetDefault()) {
    if (options != nullptr) prefs->Clouds = options->IsChecked(0) ? 1 : 0;
    // The reverse of the scaling in Init: a slider value of 150 is stored as 1.5.
    if (thermal != nullptr) prefs->ThermalStrength = float(thermal->getValue()) * 0.01f;
  }
}

// SelectWeather has to run first, since Save writes the key that it sets.
long CFreeFlyWeatherScreen::onCmdWeather(FX::FXObject*, FX::FXSelector, void*) {
  SelectWeather(combo->GetCurrentEntry());
  Save();
  return 1;
}
// Stores the new number without raising changed, which on this page is set when a weather entry is
// selected.
long CFreeFlyWeatherScreen::onCmdValue(FX::FXObject*, FX::FXSelector, void*) {
  Save();
  return 1;
}
long CFreeFlyWeatherScreen::onCmdRandom(FX::FXObject*, FX::FXSelector sel, void*) {
  // The integer division gives the group whichever of its four widgets sent the message. The
  // direction check box has offset 9, and 9 / 4 is 2, the third group.
  groups[(FXSELID(sel) - ID_WINDSPEED) / 4].ApplyEnableRule();
  Save();
  return 1;
}
long CFreeFlyWeatherScreen::onCmdMinimum(FX::FXObject*, FX::FXSelector sel, void*) {
  CWeatherGroup& g = groups[(FXSELID(sel) - ID_WINDSPEED) / 4];
  // Keeps the maximum at least one above the minimum: with a minimum of 5 and a top of 20 it may
  // run from 6 to 20. std::min stops the lower bound from passing top. Save follows, so it stores
  // the maximum as it stands after the new range.
  if (g.minimum && g.maximum) g.maximum->setRange(std::min(g.minimum->getValue() + 1, g.top), g.top);
  Save();
  return 1;
}
long CFreeFlyWeatherScreen::onCmdMaximum(FX::FXObject*, FX::FXSelector sel, void*) {
  CWeatherGroup& g = groups[(FXSELID(sel) - ID_WINDSPEED) / 4];
  // The counterpart of onCmdMinimum: a maximum of 8 limits the minimum to 0 to 7, and a maximum of
  // 1 leaves just 0. std::max keeps the upper bound from going negative.
  if (g.minimum && g.maximum) g.minimum->setRange(0, std::max(g.maximum->getValue() - 1, 0));
  Save();
  return 1;
}

// ---------------------------------------------------------------- options

FXDEFMAP(CFreeFlyOptionsScreen) CFreeFlyOptionsScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyOptionsScreen::ID_AIPLANES, CFreeFlyOptionsScreen::onCmdChanged),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyOptionsScreen::ID_OPTIONS, CFreeFlyOptionsScreen::onCmdChanged),
    FXMAPFUNC(SEL_CHECKTOGGLED, CFreeFlyOptionsScreen::ID_OPTIONS, CFreeFlyOptionsScreen::onCmdChanged),
};
// The check list is mapped for both SEL_COMMAND and SEL_CHECKTOGGLED, so a tick is saved whichever
// of the two messages reports it.
FXIMPLEMENT(CFreeFlyOptionsScreen, CGUIScreen, CFreeFlyOptionsScreenMap, ARRAYNUMBER(CFreeFlyOptionsScreenMap))

CFreeFlyOptionsScreen::CFreeFlyOptionsScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}
CFreeFlyOptionsScreen::~CFreeFlyOptionsScreen() {
  delete options;
  delete aiPlanes;
}
int32_t CFreeFlyOptionsScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyOptionsScreen"); }

// Fills the page from the preferences object, except for the number of AI planes, which has its
// own key. Nothing is saved here.
void CFreeFlyOptionsScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyOptionsScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  options = CreateCheckList(section, "chklstOptions", ID_OPTIONS, this, this, 14);
  const CPreferences* p = CPreferences::GetDefault();
  if (options != nullptr) {
    // The items are known by position alone: Save reads them back as 0 to 4 in this order. A new
    // item belongs at the end, or the indexes in Save must move with it. The value after each
    // colon applies when there is no preferences object.
    options->AddItem(Text("strPreflight"), p ? p->ActivityPreflightCheckout != 0 : false);
    options->AddItem(Text("strAutoContinue"), p ? p->PreflightAutoContinue != 0 : true);
    options->AddItem(Text("strInfFuel"), p ? p->UnlimitedFuel != 0 : false);
    options->AddItem(Text("strDisqualifications"), p ? p->Disqualifications != 0 : true);
    options->AddItem(Text("strAutoRespawn"), p ? p->AutoRespawn != 0 : true);
  }
  aiPlanes = CreateSpinner(section, "spinAIPlanes", ID_AIPLANES, 0, 4, this, this, 14);
  if (aiPlanes != nullptr) aiPlanes->setValue(int(prefReadInt("FreeFlyNumAIPlanes", 0, kPrefs)));
}

// Without the spinner there are no AI planes, which is also the default for the stored key.
int CFreeFlyOptionsScreen::GetNumAIPlanes() const { return aiPlanes != nullptr ? aiPlanes->getValue() : 0; }

// Needs both the check list and the preferences object. If either is missing nothing is stored,
// and that includes the number of AI planes.
void CFreeFlyOptionsScreen::Save() {
  CPreferences* p = CPreferences::GetDefault();
  if (options == nullptr || p == nullptr) return;
  p->ActivityPreflightCheckout = options->IsChecked(0) ? 1 : 0;
  p->PreflightAutoContinue = options->IsChecked(1) ? 1 : 0;
  if (aiPlanes != nullptr) prefWriteInt("FreeFlyNumAIPlanes", aiPlanes->getValue(), kPrefs);
  p->UnlimitedFuel = options->IsChecked(2) ? 1 : 0;
  p->Disqualifications = options->IsChecked(3) ? 1 : 0;
  // Through the preferences object: it writes its own value back before
  // every flight, so a key written beside it would never reach the flight.
  p->AutoRespawn = options->IsChecked(4) ? 1 : 0;
}

// Any change on the page rewrites all of its settings, so the handler does not need to know which
// widget sent the message.
long CFreeFlyOptionsScreen::onCmdChanged(FX::FXObject*, FX::FXSelector, void*) {
  Save();
  return 1;
}
