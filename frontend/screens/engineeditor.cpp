/*
 * Shows the engine files of the engines list one at a time and writes changed values back to them.
 * Init builds the controls and calls FillList, which fills the combo box and hands one entry to
 * SelectEngine. SelectEngine first stores the edits of the engine shown before, then loads the new
 * one and keeps what its controls show in loaded. The change handlers merely collect control ids
 * in edited; StoreEngine uses that set, and loaded for the description and the numbers, to decide
 * what to write. The member current is an index into the engines list, so it has to be reset when
 * the list is scanned again.
 */
#include "frontend/screens/engineeditor.h"

#include <strings.h>

#include <string>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/appdata.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/button.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

const char* kPrefs = "Prefs";
// Fluid ounces a minute per horsepower from the file's pounds an hour.
constexpr double kSFCShown = 2.1333333333333333;

// Null when the running application is of another class; the methods here test for that before
// they touch its lists.
CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }


// Sets the text field itself instead of choosing an item, so a value from the file that matches
// none of the items is still shown.
void SetFieldText(CGUIComboBox* combo, const char* text) {
  if (combo != nullptr && combo->GetField() != nullptr) combo->GetField()->setText(text != nullptr ? text : "");
}

}  // namespace

// The two range entries cover the ids from ID_WEIGHT to ID_SFC, sound and direction included. An
// editable control added between them in the enum is tracked by onChanged without a new entry; one
// added elsewhere needs its own. Rename and Copy have no entry because their buttons stay
// disabled.
FXDEFMAP(CWorkShopEnginesScreen) CWorkShopEnginesScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_CLOSE, CWorkShopEnginesScreen::onCmdClose),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_OK, CWorkShopEnginesScreen::onCmdOK),
    FXMAPFUNC(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_DESCRIPTION, CWorkShopEnginesScreen::onChanged),
    FXMAPFUNCS(FX::SEL_CHANGED, CWorkShopEnginesScreen::ID_WEIGHT, CWorkShopEnginesScreen::ID_SFC,
               CWorkShopEnginesScreen::onChanged),
    FXMAPFUNCS(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_WEIGHT, CWorkShopEnginesScreen::ID_SFC,
               CWorkShopEnginesScreen::onChanged),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_DELETE, CWorkShopEnginesScreen::onCmdDelete),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_ENGINE, CWorkShopEnginesScreen::onCmdEngine),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_TYPE, CWorkShopEnginesScreen::onCmdType),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopEnginesScreen::ID_PREVIEW, CWorkShopEnginesScreen::onCmdHandled),
};
FXIMPLEMENT(CWorkShopEnginesScreen, CGUIScreen, CWorkShopEnginesScreenMap, ARRAYNUMBER(CWorkShopEnginesScreenMap))

CWorkShopEnginesScreen::CWorkShopEnginesScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CWorkShopEnginesScreen::~CWorkShopEnginesScreen() {
  // The preview's art and the strings behind the kind items are released first, since both are
  // reached through controls that the loop below deletes. Controls that were not created are null,
  // which delete accepts.
  DeleteButtonArt(preview);
  if (type != nullptr)
    for (int i = 0; i < type->GetEntryCount(); ++i) delete static_cast<std::string*>(type->GetItemData(i));
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{
           okButton, backButton, renameButton, copyButton, deleteButton, combo, description, preview, type, weight,
           gearRatio, sound, direction, maxRPM, maxHP, sfc})  // the label is the base's
    delete w;
}

int32_t CWorkShopEnginesScreen::GetScreenID() { return SM_StrToID("GUIWorkShopEnginesScreen"); }

void CWorkShopEnginesScreen::Init() {
  CGUIScreen::Init();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopEnginesScreen");
  // Without the layout section every control pointer stays null and no engine is selected, which
  // is why the methods below test their controls before use.
  if (section == nullptr) return;
  LoadSectionArt(section);
  okButton = CreateButton(section, "btnOK", ID_OK, 14);
  backButton = CreateButton(section, "btnBack", ID_CLOSE, 14);
  renameButton = CreateButton(section, "btnRename", ID_RENAME, 14);
  copyButton = CreateButton(section, "btnCopy", ID_COPY, 14);
  deleteButton = CreateButton(section, "btnDelete", ID_DELETE, 14);
  // Engines are copied and renamed nowhere: the two buttons are shown greyed.
  for (CGUIButton* idle : {renameButton, copyButton})
    if (idle != nullptr) idle->disable();
  combo = CreateComboBox(section, "comboName", ID_ENGINE, this, this, 14);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  preview = CreateImageButton(section, "imgEnginePreview", ID_PREVIEW, this, this);
  type = CreateComboBox(section, "comboType", ID_TYPE, this, this, 14);
  CVeltaroApp* app = App();
  if (type != nullptr && app != nullptr) {
    CEngineInfo& info = app->GetEngineInfo();
    const SmPropArray* kinds = CPropertyReader::ListGetIDList(info.GetList("Types"), "");
    for (int i = 0; kinds != nullptr && i < int(kinds->count); ++i) {
      const char* kind = SM_IDToStr(kinds->ids()[i]);
      const str name = info.GetTypeName(kind);
      // The item shows the kind's display name, while its data holds a heap copy of the key that
      // goes into the file. StoreEngine and onCmdType read that key, and the destructor frees it.
      type->AppendItem(name.c_str(), new std::string(kind != nullptr ? kind : ""));
    }
  }
  weight = MakeRealSpinner(this, section, "spinnerWeight", ID_WEIGHT, 0.01f, 10, 2, 0.1f);
  gearRatio = MakeRealSpinner(this, section, "spinnerGearRatio", ID_GEARRATIO, 0.1f, 5, 2, 0.1f);
  sound = CreateComboBox(section, "comboSound", ID_SOUND, this, this, 14);
  if (sound != nullptr)
    for (const char* item : {"Sound 1", "Sound 2", "Sound 3"}) sound->AppendItem(item, nullptr);
  direction = CreateComboBox(section, "comboDirection", ID_DIRECTION, this, this, 14);
  if (direction != nullptr)
    for (const char* item : {"Clockwise", "CClockwise"}) direction->AppendItem(item, nullptr);
  maxRPM = MakeRealSpinner(this, section, "spinnerMaxRPM", ID_MAXRPM, 7000, 30000, 0, 1);
  maxHP = MakeRealSpinner(this, section, "spinnerMaxHP", ID_MAXHP, 0.1f, 5, 2, 0.1f);
  sfcLabel = CreateLabel(section, "lblSFC", 14, nullptr);
  sfc = MakeRealSpinner(this, section, "spinnerSFC", ID_SFC, 0.1f, 50, 1, 0.5f);
  // An engine named by the caller goes before the one remembered in the preferences, and the
  // parameter is cleared once it has been read. The default "0" is compared as a path like the
  // others; when it matches none, FillList takes the first entry.
  str wanted;
  if (CScreenParam* param = GetScreenParam()) {
    wanted = param->GetText();
    ClearScreenParam();
  } else {
    wanted = prefReadString("WorkshopEngines", "0", kPrefs);
  }
  FillList(wanted.c_str());
}

// Fills the combo box from the engines list and shows the engine whose path equals wanted,
// ignoring case. Without a match entry 0 is shown; with an empty list nothing is selected.
void CWorkShopEnginesScreen::FillList(const char* wanted) {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return;
  MakeReadOnly(combo);
  combo->ClearItems();
  CDataDirectory& list = app->GetEngines();
  int choice = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyReader* entry = list.GetEntry(i);
    const char* path = list.GetPath(i);
    if (path != nullptr && wanted != nullptr && strcasecmp(path, wanted) == 0) choice = i;
    const char* name = SM_IDToStr(list.GetName(i));
    const int item = combo->AppendItem(name != nullptr ? name : "", nullptr);
    SetHalfIcon(combo, item,
                app->GetEngineInfo().GetTypePicture(entry != nullptr ? entry->GetString("Type") : nullptr).c_str());
  }
  // The choice was counted in the order of the engines list, not in the sorted order on display.
  // SelectEngine uses that same number for the list and for the combo box.
  combo->SortItems(list);
  if (list.GetCount() > 0) SelectEngine(choice);
}

// Reads the kind from the engine's data and not from the combo box, so a kind just chosen does not
// show here before it is stored. onCmdType looks its picture up itself for that reason.
str CWorkShopEnginesScreen::GetPicture() {
  CVeltaroApp* app = App();
  if (app == nullptr || current < 0) return "";
  CPropertyReader* engine = app->GetEngines().GetEntry(current);
  return app->GetEngineInfo().GetTypePicture(engine != nullptr ? engine->GetString("Type") : nullptr);
}

void CWorkShopEnginesScreen::SelectEngine(int entry) {
  CVeltaroApp* app = App();
  if (app == nullptr || entry < 0 || entry >= app->GetEngines().GetCount()) return;
  // Has to run while current still names the engine whose values are on the screen; after the
  // assignment below, the edits would go into the newly chosen engine's file.
  StoreEngine();
  edited.clear();
  current = entry;
  if (combo != nullptr) combo->setCurrentItem(entry);
  CPropertyReader* engine = app->GetEngines().GetEntry(entry);
  if (engine == nullptr) return;
  const char* text = engine->GetString("Description");
  if (description != nullptr) description->SetText(text != nullptr ? text : "");
  const str kindName = app->GetEngineInfo().GetTypeName(engine->GetString("Type"));
  if (type != nullptr) {
    // The items are compared by display name, ignoring case. An engine whose kind matches none of
    // them leaves the combo box untouched.
    int found = -1;
    for (int i = 0; i < type->GetEntryCount(); ++i)
      if (strcasecmp(type->GetItemText(i).text(), kindName.c_str()) == 0) found = i;
    if (found >= 0) type->setCurrentItem(found);
  }
  if (preview != nullptr) {
    const str picture = GetPicture();
    ShowButtonArt(preview, picture.empty() ? nullptr : CGUIBitmap::Load(picture.c_str(), 0));
  }
  if (weight != nullptr) weight->setValue(engine->GetFloat("Weight"));
  if (gearRatio != nullptr) gearRatio->setValue(engine->GetFloat("GearRatio"));
  SetFieldText(sound, engine->GetString("SoundFile"));
  SetFieldText(direction, engine->GetString("Direction"));
  // The fraction is cut off, so 12000.7 in the file is shown as 12000. StoreEngine writes that
  // whole number only if the user moves the spinner.
  if (maxRPM != nullptr) maxRPM->setValue(double(int(engine->GetFloat("MaxRPM"))));
  if (maxHP != nullptr) maxHP->setValue(engine->GetFloat("MaxHP"));
  // A value of 1.5 in the file is shown as 3.2; StoreEngine applies the inverse factor and gets
  // 1.5 back.
  if (sfc != nullptr) sfc->setValue(engine->GetFloat("SFC") * kSFCShown);
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{description, type, weight, gearRatio, sound, direction,
                                                             maxRPM, maxHP, sfc, deleteButton})
    if (w != nullptr) w->enable();
  // Taken after the controls are set, so it records what they show, which may differ from the file
  // where a spinner limits or rounds a value. The list has to hold the controls that StoreEngine
  // asks Moved about: the description and the five spinners.
  loaded.Clear();
  for (const FX::FXWindow* w : std::initializer_list<const FX::FXWindow*>{description, weight, gearRatio, maxRPM,
                                                                         maxHP, sfc})
    loaded.Keep(w);
}

// Remembers the path and not the index, because an index would point to another engine once files
// are added or removed. With no engine shown the stored preference stays as it was.
void CWorkShopEnginesScreen::SaveLastEngine() {
  CVeltaroApp* app = App();
  const char* path = app != nullptr && current >= 0 ? app->GetEngines().GetPath(current) : nullptr;
  if (path != nullptr) prefWriteString("WorkshopEngines", path, kPrefs);
}

long CWorkShopEnginesScreen::onCmdEngine(FX::FXObject*, FX::FXSelector, void*) {
  if (combo != nullptr) SelectEngine(combo->GetCurrentEntry());
  return 1;
}

// Shows the new kind's picture in the list and in the preview and marks the kind as edited. The
// engine's data does not change until StoreEngine runs.
long CWorkShopEnginesScreen::onCmdType(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  if (app == nullptr || type == nullptr || type->GetEntryCount() == 0) return 1;
  edited.insert(ID_TYPE);
  const auto* kind = static_cast<const std::string*>(type->GetItemData(type->GetCurrentEntry()));
  const str picture = app->GetEngineInfo().GetTypePicture(kind != nullptr ? kind->c_str() : nullptr);
  if (combo != nullptr && combo->GetEntryCount() > 0) SetHalfIcon(combo, combo->GetCurrentEntry(), picture.c_str());
  if (preview != nullptr) ShowButtonArt(preview, picture.empty() ? nullptr : CGUIBitmap::Load(picture.c_str(), 0));
  return 1;
}

long CWorkShopEnginesScreen::onChanged(FX::FXObject*, FX::FXSelector sel, void*) {
  // The bare control id is kept, without the message type, so a SEL_CHANGED and a SEL_COMMAND from
  // the same spinner count as one edit.
  edited.insert(FXSELID(sel));
  return 1;
}

// The description comes first because it is the value that can be refused: a refusal then returns
// before any other value of the engine has been set. The numbers, the kind with its Proto and the
// two choices follow, and one save at the end writes them together.
bool CWorkShopEnginesScreen::StoreEngine() {
  CVeltaroApp* app = App();
  if (edited.empty() || app == nullptr || current < 0) return true;
  CPropertyReader* engine = app->GetEngines().GetEntry(current);
  if (engine == nullptr || !engine->IsOpen()) return false;
  // Ties each spinner to its control id, its key in the file and the factor from the shown unit to
  // the file's. Just SFC needs a conversion: 3.2 on the screen becomes 1.5.
  const struct {
    unsigned id;
    CGUIRealSpinner* spinner;
    const char* key;
    double factor;
  } numbers[] = {{ID_WEIGHT, weight, "Weight", 1.0},   {ID_GEARRATIO, gearRatio, "GearRatio", 1.0},
                 {ID_MAXRPM, maxRPM, "MaxRPM", 1.0},  {ID_MAXHP, maxHP, "MaxHP", 1.0},
                 {ID_SFC, sfc, "SFC", 1.0 / kSFCShown}};
  // A text that cannot be stored as typed: nothing is written and the
  // edits stay on the screen.
  if (description != nullptr && edited.count(ID_DESCRIPTION) != 0 && loaded.Moved(description) &&
      !engine->SetString("Description", description->GetText().c_str())) {
    ShowMessage(SM_StrToID("strTextNoQuotes"), kMsgStyleOK, 14);
    return false;
  }
  // A number is written only when its spinner shows another value than it
  // showed for the file, so that an untouched value is not held to the
  // spinner's range.
  for (const auto& n : numbers)
    if (n.spinner != nullptr && edited.count(n.id) != 0 && loaded.Moved(n.spinner))
      engine->SetFloat(n.key, float(n.spinner->getValue() * n.factor));
  // A new kind brings its flight model: the engine class the flight makes
  // is the file's Proto, so the kind and Proto change together.
  if (type != nullptr && type->GetEntryCount() > 0 && edited.count(ID_TYPE) != 0)
    if (const auto* kind = static_cast<const std::string*>(type->GetItemData(type->GetCurrentEntry()))) {
      engine->SetString("Type", kind->c_str());
      const str proto = app->GetEngineInfo().GetTypeProto(kind->c_str());
      if (!proto.empty())
        engine->SetString("Proto", proto.c_str());
      else
        debug_message("CWorkShopEnginesScreen: the kind \"%s\" names no flight model; Proto stays", kind->c_str());
    }
  // The sound and the direction are one of their combo box's items; a text
  // typed into the field that is none of them is not stored.
  for (CGUIComboBox* choice : {sound, direction}) {
    // The selector is the id the combo box was created with, the same number that onChanged puts
    // into the set.
    if (choice == nullptr || edited.count(unsigned(choice->getSelector())) == 0) continue;
    // The comparison minds case: "Clockwise" is stored, while a typed "clockwise" equals no item
    // and leaves the engine's value alone.
    const FX::FXString text = choice->getText();
    for (int i = 0; i < choice->GetEntryCount(); ++i)
      if (choice->GetItemText(i) == text) engine->SetString(choice == sound ? "SoundFile" : "Direction", text.text());
  }
  edited.clear();
  if (SaveModelFile(*engine)) return true;
  ShowMessage(SM_StrToID("strEngineSaveError"), kMsgStyleOK, 14);
  return false;
}

// When the engine could not be stored the screen stays open, with the user's values still in the
// controls.
long CWorkShopEnginesScreen::onCmdOK(FX::FXObject* sender, FX::FXSelector sel, void* data) {
  if (!StoreEngine()) return 1;
  return onCmdClose(sender, sel, data);
}

// Does not store anything itself, so edits still pending are lost with the screen; onCmdOK stores
// them before it comes here. If there is no screen to go back to, the main screen is opened.
long CWorkShopEnginesScreen::onCmdClose(FX::FXObject*, FX::FXSelector, void*) {
  SaveLastEngine();
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

// Goes through the aircraft list and compares the Type in each plane's Engine1 list with the
// engine's path, ignoring case. The first match is returned, and a plane that cannot be read is
// passed over.
str CWorkShopEnginesScreen::AircraftFlying(const char* engineFile) {
  CVeltaroApp* app = App();
  if (app == nullptr || engineFile == nullptr) return "";
  CDataDirectory& planes = app->GetAircraft();
  for (int i = 0; i < planes.GetCount(); ++i) {
    // The entry the aircraft list holds open may carry an engine chosen in
    // the plane editor; the others are read on their own, so that the
    // list's open entry stays as it is.
    CPropertyReader own;
    const CPropertyReader* plane = nullptr;
    if (planes.GetCurrent() == i)
      plane = planes.GetEntry(i);
    else if (planes.GetPath(i) != nullptr && own.Open(planes.GetPath(i)))
      plane = &own;
    const char* used = plane != nullptr ? CPropertyReader::ListGetString(plane->GetList("Engine1"), "Type") : nullptr;
    if (used != nullptr && strcasecmp(used, engineFile) == 0) return planes.GetPath(i);
  }
  return "";
}

// Refuses an engine that is not marked editable, the last one in the list, or one that an aircraft
// uses. After the user agrees, the file is deleted, the list is scanned again and a neighbour of
// the deleted engine is shown.
long CWorkShopEnginesScreen::onCmdDelete(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  if (app == nullptr || current < 0 || combo == nullptr) return 1;
  CDataDirectory& list = app->GetEngines();
  // Copied because the path is still needed for the deletion and must not depend on the list's own
  // storage.
  const std::string path = list.GetPath(current) != nullptr ? list.GetPath(current) : "";
  CPropertyReader* engine = list.GetEntry(current);
  // An engine without the Editable key counts as not editable and is kept.
  const bool editable = engine != nullptr && engine->GetInt("Editable", 0) != 0;
  const str flownBy = AircraftFlying(path.c_str());
  if (!editable || list.GetCount() < 2 || !flownBy.empty()) {
    debug_message("CWorkShopEnginesScreen: \"%s\" is kept (%s%s)", path.c_str(),
                  !editable ? "not editable" : list.GetCount() < 2 ? "the only engine" : "the engine of ",
                  editable && list.GetCount() >= 2 ? flownBy.c_str() : "");
    ShowMessage(SM_StrToID("strEngineNoDelete"), kMsgStyleOK, 14);
    return 1;
  }
  if (ShowMessage(SM_StrToID("strVerifyEngDelete"), kMsgStyleYesNo, 14) != kMsgCodeYes) return 1;
  // Edits of the engine that goes are not written.
  edited.clear();
  // The neighbour has to be found while the engine is still in the combo box. Its path is copied,
  // since the scan renews the list and may give the neighbour another index.
  const int nextEntry = NeighbourEntry(combo, current);
  const std::string next = list.GetPath(nextEntry) != nullptr ? list.GetPath(nextEntry) : "";
  if (!DeleteModelFile(path.c_str())) {
    ShowMessage(SM_StrToID("strEngDeleteError"), kMsgStyleOK, 14);
    return 1;
  }
  list.Scan("engines", true);
  // The old index may now belong to another engine. With -1 the StoreEngine call inside
  // SelectEngine has nothing to write to.
  current = -1;
  FillList(next.c_str());
  // Otherwise the preference could go on naming the file that was just deleted.
  SaveLastEngine();
  return 1;
}
