/*
 * Lets the player browse the aircraft property files and copy, rename, delete or open one for
 * editing. Init builds the widgets and passes a wanted file path to FillList, which fills the
 * combo box and ends in SelectPlane, where the description, picture and statistics are set. The
 * handlers share `selected`, an index into the application's aircraft list. A new scan can shift
 * those indexes, so copy, rename and delete keep a path, scan again and let FillList find the
 * entry by that path. Paths are also what goes into the preferences and to the next screen.
 */
#include "frontend/screens/workshopscreen.h"

#include <strings.h>

#include <cctype>

#include <cstdio>
#include <string>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/button.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/textwidgets.h"
#include "frontend/screens/screenparts.h"
#include "frontend/veltaroapp.h"

namespace {

const char* kPrefs = "Prefs";

// Null when the application is absent or of another class, so callers test the result before they
// use a list.
CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }

// The display name of the entry of a directory whose file path is `path`
// (without regard to case); the path itself when no entry has it.
std::string DisplayNameOf(CDataDirectory& list, const char* path) {
  // strcasecmp needs a real string, so a null path is searched for as an empty one.
  const std::string wanted = path != nullptr ? path : "";
  for (int i = 0; i < list.GetCount(); ++i) {
    const char* p = list.GetPath(i);
    if (p == nullptr || strcasecmp(p, wanted.c_str()) != 0) continue;
    CPropertyReader* entry = list.GetEntry(i);
    const char* name = entry != nullptr ? entry->GetString("Name") : nullptr;
    // An entry that matches but has no Name gives an empty text; the path comes back only when
    // nothing matches.
    return name != nullptr ? name : "";
  }
  return wanted;
}

}  // namespace

// ID_BACK appears twice and the message type tells the rows apart: the button's command runs
// onCmdBack, the chore queued by Init runs onGoMain. A click on the preview is accepted and does
// nothing.
FXDEFMAP(CWorkShopScreen) CWorkShopScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_PLANE, CWorkShopScreen::onCmdPlane),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_PREVIEW, CWorkShopScreen::onCmdHandled),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_EDIT, CWorkShopScreen::onCmdEdit),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_EDITENGINE, CWorkShopScreen::onCmdEditEngine),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_OK, CWorkShopScreen::onCmdOK),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_BACK, CWorkShopScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_COPY, CWorkShopScreen::onCmdCopy),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_RENAME, CWorkShopScreen::onCmdRename),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopScreen::ID_DELETE, CWorkShopScreen::onCmdDelete),
    FXMAPFUNC(FX::SEL_CHORE, CWorkShopScreen::ID_BACK, CWorkShopScreen::onGoMain),
};
FXIMPLEMENT(CWorkShopScreen, CGUIScreen, CWorkShopScreenMap, ARRAYNUMBER(CWorkShopScreenMap))

CWorkShopScreen::CWorkShopScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CWorkShopScreen::~CWorkShopScreen() {
  // A chore still queued by Init would otherwise send its message to a destroyed screen.
  getApp()->removeChore(this, ID_BACK);
  SaveLastPlane();
  // The art is released through the button, so this has to come before the button itself is
  // deleted below.
  DeleteButtonArt(preview);
  // After an Init that found no layout section these pointers are still null, which delete
  // accepts.
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{combo, description, preview, stats, editButton,
                                                             editEngineButton, okButton, backButton, renameButton,
                                                             copyButton, deleteButton})
    delete w;
}

int32_t CWorkShopScreen::GetScreenID() { return SM_StrToID("GUIWorkShopScreen"); }

void CWorkShopScreen::Init() {
  CGUIScreen::Init();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopScreen");
  if (section == nullptr) {
    debug_message("CWorkShopScreen::Init(): no layout section GUIWorkShopScreen");
    // The switch to the main screen is left to a chore, which runs from the event loop once Init
    // has returned, so the screen is not replaced in the middle of its own set-up.
    getApp()->addChore(this, ID_BACK);
    return;
  }
  LoadSectionArt(section);
  combo = CreateComboBox(section, "comboName", ID_PLANE, this, this, 14);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  preview = CreateImageButton(section, "imgPlanePreview", ID_PREVIEW, this, this);
  stats = CreateTextBox(section, "textStats", ID_STATS, this, this, 14);
  editButton = CreateButton(section, "btnEdit", ID_EDIT, 14);
  editEngineButton = CreateButton(section, "btnEditEngine", ID_EDITENGINE, 14);
  okButton = CreateButton(section, "btnOK", ID_OK, 14);
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
  renameButton = CreateButton(section, "btnRename", ID_RENAME, 14);
  copyButton = CreateButton(section, "btnCopy", ID_COPY, 14);
  deleteButton = CreateButton(section, "btnDelete", ID_DELETE, 14);
  if (description != nullptr) description->setEditable(FALSE);
  if (stats != nullptr) stats->setEditable(FALSE);
  str wanted;
  // A path handed over by the calling screen wins over the stored one. Its text is read before the
  // parameter is cleared.
  if (CScreenParam* param = GetScreenParam()) {
    wanted = param->GetText();
    ClearScreenParam();
  } else {
    // With nothing stored, the default "0" is searched for like any path. When no file is called
    // that, FillList stays with its first entry.
    wanted = prefReadString("WorkshopLastPlane", "0", kPrefs);
  }
  FillList(wanted.c_str());
}

// Rebuilds the combo box from the aircraft list and selects the entry whose path is `wanted`,
// without regard to case. It can be called repeatedly, since the old items are cleared first.
void CWorkShopScreen::FillList(const char* wanted) {
  CVeltaroApp* app = App();
  if (combo == nullptr || app == nullptr) return;
  MakeReadOnly(combo);
  combo->ClearItems();
  CDataDirectory& list = app->GetAircraft();
  // Entry 0 is the fallback for a null path or one that is no longer in the list, such as a stored
  // aircraft whose file is gone.
  int choice = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyReader* entry = list.GetEntry(i);
    const char* path = list.GetPath(i);
    if (path != nullptr && wanted != nullptr && strcasecmp(path, wanted) == 0) choice = i;
    const char* name = entry != nullptr ? entry->GetString("Name") : nullptr;
    // An entry without a reader or a name still gets an item, with empty text, so that items are
    // appended one for one with the list's indexes.
    const int item = combo->AppendItem(name != nullptr ? name : "", nullptr);
    if (entry != nullptr && entry->IsOpen()) SetHalfIcon(combo, item, CVeltaroApp::GetSkinPicture(entry).c_str());
  }
  // Sorting waits until the items and their icons are in place. `choice` remains an index into the
  // aircraft list, which is what SelectPlane expects.
  combo->SortItems(list);
  if (list.GetCount() > 0) SelectPlane(choice);
}

str CWorkShopScreen::StatsText(const CPropertyReader& aircraft) {
  CVeltaroApp* app = App();
  // The engine section holds the file paths of the engine and the propeller. They are turned into
  // display names below by searching the two lists.
  const CSmPropNode* engine = aircraft.GetList("Engine1");
  const char* type = CPropertyReader::ListGetString(engine, "Type");
  const char* prop = CPropertyReader::ListGetString(engine, "Prop");
  std::string text = "Plane Statistics:\n\n";
  char line[512];
  // snprintf cuts a text longer than the buffer and still terminates it, so a very long name is
  // shortened rather than written past the end.
  std::snprintf(line, sizeof line, "Weight: %g lbs\n", double(aircraft.GetFloat("Weight")));
  text += line;
  // Without the application there are no lists to search, and the stored path is shown instead of
  // a name.
  const std::string engineName = app != nullptr ? DisplayNameOf(app->GetEngines(), type) : (type ? type : "");
  const std::string propName = app != nullptr ? DisplayNameOf(app->GetPropellers(), prop) : (prop ? prop : "");
  std::snprintf(line, sizeof line, "Engine: %s\n", engineName.c_str());
  text += line;
  std::snprintf(line, sizeof line, "Prop: %s\n", propName.c_str());
  text += line;
  // MaxFuel is multiplied by 128 to give ounces: a value of 0.125 is shown as "16 oz", since %g
  // drops trailing zeros.
  std::snprintf(line, sizeof line, "Fuel Capacity: %g oz", double(aircraft.GetFloat("MaxFuel") * 128.0f));
  text += line;
  return text.c_str();
}

// Makes an entry of the aircraft list the current one and shows its details. FillList and
// onCmdPlane both come through here, so `selected` and the widgets change together.
void CWorkShopScreen::SelectPlane(int entry) {
  CVeltaroApp* app = App();
  // An index outside the list leaves the present selection as it is.
  if (app == nullptr || entry < 0 || entry >= app->GetAircraft().GetCount()) return;
  // Set before the entry is read, because GetPlaneFile and the command handlers depend on this
  // index alone.
  selected = entry;
  if (combo != nullptr) combo->setCurrentItem(entry);
  CDataDirectory& list = app->GetAircraft();
  CPropertyReader* aircraft = list.GetEntry(entry);
  if (aircraft == nullptr) return;
  const char* text = aircraft->GetString("Description");
  if (description != nullptr) description->SetText(text != nullptr ? text : "");
  // The picture's path is built from the file's properties, so it is asked for only when the file
  // is open; otherwise the empty path skips the loading.
  const str picture = aircraft->IsOpen() ? CVeltaroApp::GetSkinPicture(aircraft) : str("");
  // A picture that does not load leaves the one shown before.
  if (CGUIBitmap* image = picture.empty() || preview == nullptr ? nullptr : CGUIBitmap::Load(picture.c_str(), 0))
    ShowButtonArt(preview, image);
  // The statistics read the engines and propellers lists, which leave the
  // aircraft list's open entry alone.
  const str statsText = StatsText(*aircraft);
  if (stats != nullptr) stats->SetText(statsText.c_str());
  // Being enabled does not mean that the aircraft may be changed: onCmdRename and onCmdDelete test
  // "Editable" themselves and answer with a message.
  for (CGUIButton* b : {renameButton, deleteButton, editButton})
    if (b != nullptr) b->enable();
}

// The result is also empty when the application is absent or the list has no path for the entry,
// so callers need no null test.
str CWorkShopScreen::GetPlaneFile() const {
  CVeltaroApp* app = App();
  const char* path = app != nullptr && selected >= 0 ? app->GetAircraft().GetPath(selected) : nullptr;
  return path != nullptr ? path : "";
}

// Before a selection nothing is written, so a screen that failed in Init leaves the stored choice
// intact when its destructor calls this.
void CWorkShopScreen::SaveLastPlane() {
  if (selected >= 0) prefWriteString("WorkshopLastPlane", GetPlaneFile(), kPrefs);
}

long CWorkShopScreen::onCmdPlane(FX::FXObject*, FX::FXSelector, void*) {
  // The combo box has been sorted for display, so it is asked for the entry index that SelectPlane
  // uses with the aircraft list.
  if (combo != nullptr) SelectPlane(combo->GetCurrentEntry());
  return 1;
}

long CWorkShopScreen::onCmdOK(FX::FXObject*, FX::FXSelector, void*) {
  SaveLastPlane();
  // GoBack reports false when it could not return to an earlier screen; the main screen is then
  // the way out.
  if (!GoBack(new CScreenParam(GetPlaneFile().c_str()))) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

// Back remembers the aircraft too, so the workshop opens on it next time although the calling
// screen receives no path. OnEscape calls this with null arguments, so the handler must not start
// using them.
long CWorkShopScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  SaveLastPlane();
  if (!GoBack(nullptr)) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long CWorkShopScreen::onGoMain(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

long CWorkShopScreen::onCmdEdit(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIWorkShopPlaneScreen"), new CScreenParam(GetPlaneFile().c_str()), true);
  return 1;
}

// Passes on the engine file named in the aircraft's "Engine1" section, not the aircraft's own
// path. Without a selection or an engine type the parameter is an empty text.
long CWorkShopScreen::onCmdEditEngine(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  CPropertyReader* aircraft = app != nullptr && selected >= 0 ? app->GetAircraft().GetEntry(selected) : nullptr;
  const char* type = aircraft != nullptr ? CPropertyReader::ListGetString(aircraft->GetList("Engine1"), "Type") : nullptr;
  SwitchScreen(SM_StrToID("GUIWorkShopEnginesScreen"), new CScreenParam(type != nullptr ? type : ""), true);
  return 1;
}

// ---------------------------------------------------------------- copy and rename

namespace {

// A file name made of the name's letters and digits (lower case), others
// as '_'.
std::string FileStem(const char* name) {
  // "P-51 Mk2" becomes "p_51_mk2". The casts to unsigned char are needed because the character
  // functions are undefined for negative values, which a plain char can hold for letters beyond
  // ASCII.
  std::string stem;
  for (const char* c = name; c != nullptr && *c != '\0'; ++c)
    stem += std::isalnum(static_cast<unsigned char>(*c)) ? char(std::tolower(static_cast<unsigned char>(*c))) : '_';
  // Only a null or empty name gets here with an empty stem; a name of symbols alone, such as "!!",
  // gives "__".
  return stem.empty() ? "aircraft" : stem;
}

// The slash stays on the result so that a file name can be appended directly:
// "aircraft/cub/cub.mpf" gives "aircraft/cub/", and a path without a slash gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool CWorkShopScreen::NameTaken(const char* name, int except) {
  CVeltaroApp* app = App();
  if (app == nullptr || name == nullptr) return false;
  CDataDirectory& list = app->GetAircraft();
  for (int i = 0; i < list.GetCount(); ++i) {
    // The entry being renamed is skipped so that it does not collide with itself. An `except` of
    // -1 equals no index, so every entry is compared.
    const char* other = i != except ? SM_IDToStr(list.GetName(i)) : nullptr;
    if (other != nullptr && strcasecmp(other, name) == 0) return true;
  }
  return false;
}

// `name` is written only on success, so callers can leave at once on false.
bool CWorkShopScreen::AskNewName(const char* initial, int except, str& name) {
  str answer;
  if (AskText(SM_StrToID("strPlaneNameTo"), initial, answer, 14) != kInputCodeOK) return false;
  std::string text = answer.c_str();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
  // An answer that is blank after trimming or contains a double quote is refused without a
  // message, unlike a duplicate name.
  if (text.empty() || text.find('"') != std::string::npos) return false;
  // The trimmed text is compared, so " Cub " is refused when there is already a "cub".
  if (NameTaken(text.c_str(), except)) {
    ShowMessage(SM_StrToID("strDuplicateNameError"), kMsgStyleOK, 14);
    return false;
  }
  name = text.c_str();
  return true;
}

// Makes the copy in the order ask, choose a free path, copy the file, set the name, save. The
// aircraft list is scanned again only after all of that succeeded.
long CWorkShopScreen::onCmdCopy(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  if (app == nullptr || selected < 0) return 1;
  CDataDirectory& list = app->GetAircraft();
  const std::string original = GetPlaneFile().c_str();
  const char* oldName = SM_IDToStr(list.GetName(selected));
  str name;
  // Suggests the old name with " 2" added, so "Cub" offers "Cub 2". The -1 exempts no entry, so
  // the original's own name is refused for the copy.
  if (!AskNewName((std::string(oldName != nullptr ? oldName : "") + " 2").c_str(), -1, name)) return 1;
  // A file of its own beside the original, whose name no file has yet.
  const std::string folder = FolderOf(original), stem = FileStem(name.c_str());
  // The name "Cub 2" gives cub_2.mpf; if that exists, cub_2_2.mpf is tried, then cub_2_3.mpf,
  // until a path is free.
  std::string path = folder + stem + ".mpf";
  for (int n = 2; mfFileExists(path.c_str()); ++n) path = folder + stem + "_" + std::to_string(n) + ".mpf";
  // The file is copied, then given its name; a copy that cannot be named
  // is taken away again.
  CPropertyReader copy;
  // Each step runs only if the one before it succeeded, so a file that was not copied is neither
  // opened nor saved.
  if (!mfCopyFile(original.c_str(), path.c_str()) || !copy.Open(path.c_str()) ||
      !copy.SetString("Name", name.c_str()) || !SaveModelFile(copy)) {
    debug_message("CWorkShopScreen: the copy \"%s\" of \"%s\" could not be written", path.c_str(), original.c_str());
    // The loop above chose a path where no file existed, so this removes the failed copy and not
    // another aircraft.
    mfDeleteFile(path.c_str());
    ShowMessage(SM_StrToID("strPlaneSaveError"), kMsgStyleOK, 14);
    return 1;
  }
  list.Scan("aircraft", true);
  // The new file may have moved the indexes, so the copy is selected by its path.
  FillList(path.c_str());
  return 1;
}

// Changes the Name property inside the file while the file keeps its path, so stored choices and
// other references by path still hold.
long CWorkShopScreen::onCmdRename(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  if (app == nullptr || selected < 0) return 1;
  CDataDirectory& list = app->GetAircraft();
  const std::string path = GetPlaneFile().c_str();
  CPropertyReader* aircraft = list.GetEntry(selected);
  // A file without an "Editable" value counts as not editable, because the default is 0.
  if (aircraft == nullptr || aircraft->GetInt("Editable", 0) == 0) {
    ShowMessage(SM_StrToID("strPlaneNoRename"), kMsgStyleOK, 14);
    return 1;
  }
  const std::string oldName = aircraft->GetString("Name") != nullptr ? aircraft->GetString("Name") : "";
  str name;
  // The selected entry is exempt from the duplicate test, so keeping the name or changing only its
  // case is accepted.
  if (!AskNewName(oldName.c_str(), selected, name)) return 1;
  // The name dialog has run since the entry was first read, so it is fetched again instead of
  // relying on the earlier pointer.
  aircraft = list.GetEntry(selected);
  if (aircraft == nullptr || !aircraft->SetString("Name", name.c_str()) || !SaveModelFile(*aircraft)) {
    ShowMessage(SM_StrToID("strPlaneSaveError"), kMsgStyleOK, 14);
    list.Scan("aircraft", true);  // forgets the name given in memory
    FillList(path.c_str());
    return 1;
  }
  list.Scan("aircraft", true);
  FillList(path.c_str());
  return 1;
}

// ---------------------------------------------------------------- delete

namespace {

// Whether "Training/Training.mpf" offers the aircraft file for the lessons.
bool IsTrainer(const char* path) {
  CPropertyReader training;
  // When the training file cannot be opened no aircraft counts as a trainer, and this test then
  // holds back no deletion.
  if (path == nullptr || !training.Open("Training/Training.mpf")) return false;
  const SmPropArray* planes = CPropertyReader::ListGetIDList(training.GetList("TrainingPlanes"), "");
  // A missing list is handled by the loop condition: the loop does not start and the answer is
  // false.
  for (int i = 0; planes != nullptr && i < int(planes->count); ++i) {
    const char* plane = SM_IDToStr(planes->ids()[i]);
    if (plane != nullptr && strcasecmp(plane, path) == 0) return true;
  }
  return false;
}

}  // namespace

long CWorkShopScreen::onCmdDelete(FX::FXObject*, FX::FXSelector, void*) {
  CVeltaroApp* app = App();
  if (app == nullptr || selected < 0 || combo == nullptr) return 1;
  CDataDirectory& list = app->GetAircraft();
  const std::string path = GetPlaneFile().c_str();
  CPropertyReader* aircraft = list.GetEntry(selected);
  const bool editable = aircraft != nullptr && aircraft->GetInt("Editable", 0) != 0;
  // IsTrainer comes last because it opens and reads a file, which the two cheaper tests can spare.
  if (!editable || list.GetCount() < 2 || IsTrainer(path.c_str())) {
    debug_message("CWorkShopScreen: \"%s\" is kept (%s)", path.c_str(),
                  !editable ? "not editable" : list.GetCount() < 2 ? "the only aircraft" : "a lesson's aircraft");
    ShowMessage(SM_StrToID("strPlaneNoDelete"), kMsgStyleOK, 14);
    return 1;
  }
  if (ShowMessage(SM_StrToID("strVerifyPlaneDelete"), kMsgStyleYesNo, 14) != kMsgCodeYes) return 1;
  // The aircraft the list shows after the deleted one (before it when it
  // was the last) is shown next.
  const int nextEntry = NeighbourEntry(combo, selected);
  // The neighbour is looked up while the deleted aircraft is still listed, and kept as a path
  // because the scan below may renumber the entries.
  const std::string next = list.GetPath(nextEntry) != nullptr ? list.GetPath(nextEntry) : "";
  // A failed deletion returns before the preferences and the list are touched, so everything still
  // names the existing file.
  if (!DeleteModelFile(path.c_str())) {
    ShowMessage(SM_StrToID("strPlaneDeleteError"), kMsgStyleOK, 14);
    return 1;
  }
  // No stored choice is left naming a file that is gone.
  for (const char* key : {"FreeFlyPlane", "TrainingPlane", "WorkshopLastPlane"})
    if (strcasecmp(prefReadString(key, "", kPrefs).c_str(), path.c_str()) == 0) prefWriteString(key, next.c_str(), kPrefs);
  list.Scan("aircraft", true);
  // The old index could now mean a different aircraft, so there is no selection until FillList
  // sets one.
  selected = -1;
  FillList(next.c_str());
  return 1;
}
