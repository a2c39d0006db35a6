/*
 * Shows one aircraft's settings on three tabbed pages and writes the user's edits back to its
 * file. The editor picks the aircraft and hands the same reader to the three pages, which fill
 * their controls from it and then record what each control shows. A page writes into the reader
 * only the controls whose shown state has since moved, so untouched values keep the file's own
 * numbers. The wings and power pages also write when another surface or engine is picked. The file
 * is saved on OK, or before the engine editor opens; Back reads it again to drop the rest.
 */
#include "frontend/screens/planeeditor.h"

#include <strings.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "engine/filelist.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/gui/bitmap.h"
#include "frontend/gui/guimessagebox.h"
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
// Exactly 1/128, a power of two, so the factor itself adds no rounding: 0.125 gallons shows as 16
// ounces and 16 * 0.0078125 gives 0.125 again.
constexpr float kGallonsPerOunce = 0.0078125f;
// 1/12 has no exact float, so a length taken to inches and back can differ in its last digits.
// Apply avoids this for untouched fields by writing only the moved ones.
constexpr float kFeetPerInch = 0.0833333358f;

// Null when the running application is not a CVeltaroApp; each caller tests for that before it
// uses the data lists.
CVeltaroApp* App() { return dynamic_cast<CVeltaroApp*>(CGUIScreen::GetApplication()); }


float SpinValue(const CGUIRealSpinner* spinner) { return spinner != nullptr ? float(spinner->getValue()) : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- shown values

std::string CWorkShopShown::Now(const FX::FXWindow* control) {
  // Turns the state of a control into a text, so that one map can hold spinners, check boxes,
  // combos and text boxes alike. Seventeen significant digits are enough to tell any two different
  // doubles apart, so even the smallest step of a spinner gives a new text.
  char buf[64];
  if (const auto* spinner = dynamic_cast<const CGUIRealSpinner*>(control)) {
    std::snprintf(buf, sizeof buf, "%.17g", spinner->getValue());
    return buf;
  }
  if (const auto* check = dynamic_cast<const CGUICheckBox*>(control)) return check->getCheck() == TRUE ? "1" : "0";
  // The entry number goes in with the text, as in "3:Name", so choosing another entry with the
  // same text still counts as a move.
  if (const auto* combo = dynamic_cast<const CGUIComboBox*>(control))
    return std::to_string(combo->getCurrentItem()) + ":" + combo->getText().text();
  if (const auto* text = dynamic_cast<const CGUITextBox*>(control)) return text->GetText().c_str();
  // A null control or one of another type gives an empty text; once kept, such a control never
  // counts as moved.
  return "";
}

// The control's address is the key, so keeping a control again replaces its earlier text. Clear
// the map before filling it for another surface or engine.
void CWorkShopShown::Keep(const FX::FXWindow* control) {
  if (control != nullptr) shown[control] = Now(control);
}

// Compares with the text last kept, not with a history of edits: a spinner taken from 5 to 6 and
// back to 5 has not moved. A control that was never kept counts as moved, so one left out of the
// Keep list would be written whenever its page has changed.
bool CWorkShopShown::Moved(const FX::FXWindow* control) const {
  if (control == nullptr) return false;
  const auto it = shown.find(control);
  return it == shown.end() || it->second != Now(control);
}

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
// The FXMAPFUNCS entries cover whole id ranges, ends included, so they rest on the order of the
// ids in the enum. An id placed between ID_CGRIGHT and ID_RETRACTS would send its commands to
// onChanged too.
FXIMPLEMENT(CWorkShopPlaneGenScreen, CGUIScreen, CWorkShopPlaneGenScreenMap, ARRAYNUMBER(CWorkShopPlaneGenScreenMap))

CWorkShopPlaneGenScreen::CWorkShopPlaneGenScreen(FX::FXComposite* parent, CPropertyReader* aircraft)
    : CGUIScreen(parent, kPageOptions), aircraft(aircraft) {}

// The preview's picture goes before the button that shows it. The aircraft is only borrowed from
// the application's list and is not deleted here.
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
  // Without its section the page stays empty and all its control pointers remain null, which is
  // why Load and Apply test them.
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
  // The file holds gallons and the spinner shows ounces: a MaxFuel of 0.125 becomes 0.125 * 128 =
  // 16.
  if (fuel != nullptr) fuel->setValue(aircraft->GetFloat("MaxFuel") * kOuncesPerGallon);
  FillTextureList();
  ShowTexturePreview();
  // The three centre of gravity values are feet in the file and inches on the page: 0.25 becomes
  // 3.
  if (cgRight != nullptr) cgRight->setValue(aircraft->GetFloat("CGRight") * 12.0f);
  if (cgUp != nullptr) cgUp->setValue(aircraft->GetFloat("CGUp") * 12.0f);
  if (cgForward != nullptr) cgForward->setValue(aircraft->GetFloat("CGForward") * 12.0f);
  // The file keeps the switch as a number; any value but zero ticks the box, and Apply writes back
  // 1 or 0.
  if (retracts != nullptr) retracts->setCheck(aircraft->GetFloat("Retracts") != 0.0f ? TRUE : FALSE);
  // The snapshot must come after every control is filled, or the filling itself would look like an
  // edit. It takes what the control shows and not what the file says, so a value the spinner had
  // to round or limit is not written back unless the user moves it.
  loaded.Clear();
  for (const FX::FXWindow* w : std::initializer_list<const FX::FXWindow*>{description, weight, fuel, textures, cgRight,
                                                                         cgUp, cgForward, retracts})
    loaded.Keep(w);
  // Cleared last, so that whatever set the flag while the controls were being filled does not
  // count as the user's change.
  changed = false;
}

// Derives the folder from the model's scene file: "planes/cub/cub.sm" gives "planes/cub/skins/". A
// missing SMFile, or one without a slash, gives an empty text, which FillTextureList takes as no
// folder.
str CWorkShopPlaneGenScreen::SkinsFolder() const {
  const char* scene = aircraft != nullptr ? aircraft->GetString("SMFile") : nullptr;
  const std::string path = scene != nullptr ? scene : "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return (path.substr(0, slash) + "/skins/").c_str();
}

// Lists the skins by file name without their folder, the form that CurrentTexture has. With no
// folder the list stays empty, and Apply then leaves CurrentTexture as it is.
void CWorkShopPlaneGenScreen::FillTextureList() {
  if (textures == nullptr) return;
  MakeReadOnly(textures);
  textures->ClearItems();
  const str folder = SkinsFolder();
  if (folder.empty()) return;
  // The textures a flight can draw the model with (the .png files beside
  // them are their pictures).
  const char* current = aircraft != nullptr ? aircraft->GetString("CurrentTexture") : nullptr;
  int choice = -1;
  for (const char* pattern : {"*.tif", "*.rgb"}) {
    CFileList files;
    files.Find(folder.c_str(), pattern, 0);
    for (int i = 0; i < files.GetCount(); ++i) {
      const std::string path = files.GetPath(i) != nullptr ? files.GetPath(i) : "";
      const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      const int entry = textures->AppendItem(name.c_str(), nullptr);
      // Case is ignored when the file's texture is looked up, so "Red.TIF" in the aircraft finds
      // "red.tif" in the folder. With several matches the last one stands.
      if (current != nullptr && strcasecmp(name.c_str(), current) == 0) choice = entry;
    }
  }
  // A skin the folder does not list is still the model's own: it is kept.
  if (choice < 0 && current != nullptr && *current != '\0') choice = textures->AppendItem(current, nullptr);
  // With no texture named in the aircraft the first entry is shown. Load takes its snapshot after
  // this, so that default is not written unless the user picks another entry.
  if (textures->GetEntryCount() > 0) textures->setCurrentItem(choice < 0 ? 0 : choice);
}

// Finds the picture of the chosen skin by swapping the extension: "planes/cub/skins/red.tif" is
// shown from "planes/cub/skins/red.png". FillTextureList must have run first, as the name comes
// from the current entry.
void CWorkShopPlaneGenScreen::ShowTexturePreview() {
  if (texturePreview == nullptr) return;
  std::string path = std::string(SkinsFolder().c_str()) +
                     (textures != nullptr && textures->GetEntryCount() > 0
                          ? textures->GetItemText(textures->GetCurrentEntry()).text()
                          : "");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path = path.substr(0, dot) + ".png";
  // The skin's picture made the preview's size: drawn as it is, a picture
  // larger than the preview shows only a corner and leaves the rest of the
  // preview unpainted.
  CGUIBitmap* picture = CGUIBitmap::Load(path.c_str(), 0);
  // While the preview has no width or height the picture is left at its own size, since there is
  // nothing to scale it to.
  if (picture != nullptr && texturePreview->getWidth() > 0 && texturePreview->getHeight() > 0 &&
      (picture->getWidth() != texturePreview->getWidth() || picture->getHeight() != texturePreview->getHeight())) {
    picture->scale(texturePreview->getWidth(), texturePreview->getHeight(), 1);
    picture->render();
  }
  ShowButtonArt(texturePreview, picture);
}

long CWorkShopPlaneGenScreen::onCmdTexture(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  ShowTexturePreview();
  return 1;
}

// The flag only says that some control was touched. Which values get written is decided in Apply
// by comparing with the snapshot.
long CWorkShopPlaneGenScreen::onChanged(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  return 1;
}

// Writes the page into the aircraft in memory. The description goes first because it alone can be
// refused: on false none of this page's values has been written, and onCmdOK stays in the editor.
// The changed flag is left set on success.
bool CWorkShopPlaneGenScreen::Apply() {
  if (!changed || aircraft == nullptr) return true;
  if (description != nullptr && loaded.Moved(description)) {
    if (!aircraft->SetString("Description", description->GetText().c_str())) {
      ShowMessage(SM_StrToID("strTextNoQuotes"), kMsgStyleOK, 14);
      return false;
    }
  }
  if (loaded.Moved(weight)) aircraft->SetFloat("Weight", SpinValue(weight));
  // Back from ounces to gallons: 16 * 0.0078125 = 0.125.
  if (loaded.Moved(fuel)) aircraft->SetFloat("MaxFuel", SpinValue(fuel) * kGallonsPerOunce);
  // An empty list has no entry to read a name from, so the aircraft keeps its texture.
  if (textures != nullptr && textures->GetEntryCount() > 0 && loaded.Moved(textures))
    aircraft->SetString("CurrentTexture", textures->GetItemText(textures->GetCurrentEntry()).text());
  if (loaded.Moved(cgRight)) aircraft->SetFloat("CGRight", SpinValue(cgRight) * kFeetPerInch);
  if (loaded.Moved(cgUp)) aircraft->SetFloat("CGUp", SpinValue(cgUp) * kFeetPerInch);
  if (loaded.Moved(cgForward)) aircraft->SetFloat("CGForward", SpinValue(cgForward) * kFeetPerInch);
  if (retracts != nullptr && loaded.Moved(retracts))
    aircraft->SetFloat("Retracts", retracts->getCheck() == TRUE ? 1.0f : 0.0f);
  return true;
}

// ---------------------------------------------------------------- wings page

namespace {

// The lists of the aircraft file that the surface entries edit, in entry
// order, with the string-table keys of their entries' texts.
const char* const kSurfaceLists[] = {"MainWing", "Rudder", "Elevator"};
// Runs in step with kSurfaceLists, because the combo's entry number is used as the index there:
// entry 1 shows strRudder and edits "Rudder". A new surface needs a line at the same place in
// both, and the combo must stay unsorted.
const char* const kSurfaceKeys[] = {"strMainWing", "strRudder", "strElevator"};

// Building a std::string from a null pointer is undefined, so texts that may be absent pass
// through here and become empty.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The display name that a data list's Scan found for item i.
std::string DisplayName(const CDataDirectory& list, int i) {
  // Scan leaves the name as a string id; zero stands for no name and gives an empty text.
  const int32_t id = list.GetName(i);
  return id != 0 ? Text(SM_IDToStr(id)) : "";
}

// The text the combo's field shows.
std::string FieldText(const CGUIComboBox* combo) { return combo != nullptr ? combo->getText().text() : ""; }

}  // namespace

// FOX sends SEL_UPDATE to a control's target while the interface is idle, and the airfoil picture
// is loaded from there. The two ranges need the ids of all five spinners to lie between
// ID_INCIDENCE and ID_WASH.
FXDEFMAP(CWorkShopPlaneWingsScreen) CWorkShopPlaneWingsScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneWingsScreen::ID_SURFACE, CWorkShopPlaneWingsScreen::onCmdSurface),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneWingsScreen::ID_AIRFOIL, CWorkShopPlaneWingsScreen::onCmdAirfoil),
    FXMAPFUNC(FX::SEL_UPDATE, CWorkShopPlaneWingsScreen::ID_AIRFOILPREVIEW,
              CWorkShopPlaneWingsScreen::onUpdAirfoilPreview),
    FXMAPFUNCS(FX::SEL_CHANGED, CWorkShopPlaneWingsScreen::ID_INCIDENCE, CWorkShopPlaneWingsScreen::ID_WASH,
               CWorkShopPlaneWingsScreen::onChanged),
    FXMAPFUNCS(FX::SEL_COMMAND, CWorkShopPlaneWingsScreen::ID_INCIDENCE, CWorkShopPlaneWingsScreen::ID_WASH,
               CWorkShopPlaneWingsScreen::onChanged),
};
FXIMPLEMENT(CWorkShopPlaneWingsScreen, CGUIScreen, CWorkShopPlaneWingsScreenMap,
            ARRAYNUMBER(CWorkShopPlaneWingsScreenMap))

CWorkShopPlaneWingsScreen::CWorkShopPlaneWingsScreen(FX::FXComposite* parent, CPropertyReader* aircraft)
    : CGUIScreen(parent, kPageOptions), aircraft(aircraft) {}

// As on the general page, the art is released while its button still exists, and the borrowed
// aircraft is left alone.
CWorkShopPlaneWingsScreen::~CWorkShopPlaneWingsScreen() {
  DeleteButtonArt(airfoilPreview);
  for (FX::FXWindow* w : std::initializer_list<FX::FXWindow*>{surfaces, airfoilPreview, airfoils, incidence, rangeUp,
                                                             rangeDown, controlSpeed, wash})
    delete w;
}

int32_t CWorkShopPlaneWingsScreen::GetScreenID() { return SM_StrToID("GUIWorkShopPlaneWingsScreen"); }

void CWorkShopPlaneWingsScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopPlaneWingsScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  surfaces = CreateComboBox(section, "comboWing", ID_SURFACE, this, this, 14);
  airfoilPreview = CreateImageButton(section, "imgAirfoilPreview", ID_AIRFOILPREVIEW, this, this);
  airfoils = CreateComboBox(section, "comboAirfoil", ID_AIRFOIL, this, this, 14);
  incidence = MakeRealSpinner(this, section, "spinnerIncidence", ID_INCIDENCE, -20, 20, 1, 0.1f);
  rangeUp = MakeRealSpinner(this, section, "spinnerCtrlRangeUp", ID_RANGEUP, 0, 60, 1, 0.1f);
  rangeDown = MakeRealSpinner(this, section, "spinnerCtrlRangeDown", ID_RANGEDOWN, 0, 60, 1, 0.1f);
  controlSpeed = MakeRealSpinner(this, section, "spinnerCtrlSpeed", ID_CTRLSPEED, 0, 5, 3, 0.1f);
  wash = MakeRealSpinner(this, section, "spinnerPropWash", ID_WASH, -100, 100, 1, 1.0f);
  // Both lists must be filled before LoadSurface, which looks for the surface's airfoil among the
  // combo's entries.
  FillSurfaceList();
  FillAirfoilList();
  LoadSurface();
}

void CWorkShopPlaneWingsScreen::FillSurfaceList() {
  if (surfaces == nullptr) return;
  MakeReadOnly(surfaces);
  surfaces->ClearItems();
  for (const char* key : kSurfaceKeys) surfaces->AppendItem(PlatformGetString(SM_StrToID(key)), nullptr);
  surfaces->setCurrentItem(0);
}

void CWorkShopPlaneWingsScreen::FillAirfoilList() {
  CVeltaroApp* app = App();
  if (airfoils == nullptr || app == nullptr) return;
  MakeReadOnly(airfoils);
  airfoils->ClearItems();
  CDataDirectory& list = app->GetAirfoils();
  for (int i = 0; i < list.GetCount(); ++i) airfoils->AppendItem(DisplayName(list, i).c_str(), nullptr);
  if (airfoils->GetEntryCount() > 0) airfoils->setCurrentItem(0);
  // Sorting can move the entries away from their directory order, so an entry number must not be
  // used as an index into the airfoil directory. LoadSurface and ChosenAirfoil go by name instead.
  airfoils->SortItems(list);
}

// The list of the surface being edited, inside the aircraft itself, so that writing to it changes
// the aircraft. Null without an aircraft or when surface is out of range, such as -1 from a combo
// with nothing chosen.
CSmPropNode* CWorkShopPlaneWingsScreen::SurfaceList() const {
  if (aircraft == nullptr || surface < 0 || surface >= int(std::size(kSurfaceLists))) return nullptr;
  return aircraft->GetList(kSurfaceLists[surface]);
}

// Only notes the path and asks for a repaint; onUpdAirfoilPreview loads the file later. The name
// is the one the aircraft stores, not the one shown: "foil1" gives "airfoils/foil1.png".
void CWorkShopPlaneWingsScreen::WantPicture(const std::string& engineName) {
  wantedPicture = ("airfoils/" + engineName + ".png").c_str();
  if (airfoilPreview != nullptr) airfoilPreview->update();
}

// Fills the page from the list of the current surface. The aircraft stores an airfoil by its
// EngineName while the combo shows display names, so the directory is searched for the matching
// Name first and the combo for that text second.
void CWorkShopPlaneWingsScreen::LoadSurface() {
  FX::FXApp* fox = getApp();
  fox->beginWaitCursor();
  const CSmPropNode* list = SurfaceList();
  const std::string airfoil = Text(CPropertyReader::ListGetString(list, "Airfoil"));
  std::string shownName;
  CVeltaroApp* app = App();
  if (app != nullptr) {
    CDataDirectory& foils = app->GetAirfoils();
    for (int i = 0; i < foils.GetCount(); ++i) {
      CPropertyReader* entry = foils.GetEntry(i);
      const char* engineName = entry != nullptr ? entry->GetString("EngineName") : nullptr;
      if (engineName != nullptr && strcasecmp(engineName, airfoil.c_str()) == 0)
        shownName = Text(entry->GetString("Name"));
    }
  }
  WantPicture(airfoil);
  if (airfoils != nullptr) {
    int current = -1;
    // This comparison is exact, unlike the search by EngineName above, so the entry's Name must
    // agree letter for letter with the text FillAirfoilList gave the combo.
    for (int i = 0; i < airfoils->GetEntryCount() && current < 0; ++i)
      if (!shownName.empty() && shownName == airfoils->GetItemText(i).text()) current = i;
    // Stays -1 when the airfoil is not known, which leaves the combo without a current entry
    // instead of showing a wrong one.
    airfoils->setCurrentItem(current);
  }
  const std::pair<CGUIRealSpinner*, const char*> values[] = {{incidence, "Incidence"},
                                                             {rangeUp, "RangeUp"},
                                                             {rangeDown, "RangeDown"},
                                                             {controlSpeed, "ControlSpeed"},
                                                             {wash, "Wash"}};
  for (const auto& [spinner, key] : values)
    if (spinner != nullptr) spinner->setValue(CPropertyReader::ListGetFloat(list, key, 0.0f));
  // The snapshot now belongs to this surface alone. The changed flag is not cleared, because an
  // edit made to an earlier surface still has to reach the file. The surface combo is left out, as
  // it selects what is edited and is not itself stored.
  loaded.Clear();
  for (const FX::FXWindow* w : std::initializer_list<const FX::FXWindow*>{airfoils, incidence, rangeUp, rangeDown,
                                                                         controlSpeed, wash})
    loaded.Keep(w);
  fox->endWaitCursor();
}

// The way back from LoadSurface: takes the shown display name and returns the EngineName of the
// first airfoil with that Name, ignoring case. Empty when nothing matches, which CommitSurface
// takes as nothing to store.
str CWorkShopPlaneWingsScreen::ChosenAirfoil() const {
  CVeltaroApp* app = App();
  const std::string text = FieldText(airfoils);
  if (app == nullptr) return "";
  CDataDirectory& foils = app->GetAirfoils();
  for (int i = 0; i < foils.GetCount(); ++i) {
    CPropertyReader* entry = foils.GetEntry(i);
    const char* name = entry != nullptr ? entry->GetString("Name") : nullptr;
    if (name != nullptr && strcasecmp(name, text.c_str()) == 0) return Text(entry->GetString("EngineName")).c_str();
  }
  return "";
}

// The order matters: the controls still show the old surface, so they are committed before surface
// changes. Going from entry 0 to entry 2 writes "MainWing" first and then loads "Elevator"; with
// the index changed first, the wing's numbers would land in the elevator's list.
long CWorkShopPlaneWingsScreen::onCmdSurface(FX::FXObject*, FX::FXSelector, void*) {
  CommitSurface();
  if (surfaces != nullptr) surface = surfaces->GetCurrentEntry();
  LoadSurface();
  return 1;
}

long CWorkShopPlaneWingsScreen::onCmdAirfoil(FX::FXObject*, FX::FXSelector, void*) {
  getApp()->beginWaitCursor();
  changed = true;
  WantPicture(ChosenAirfoil().c_str());
  getApp()->endWaitCursor();
  return 1;
}

long CWorkShopPlaneWingsScreen::onUpdAirfoilPreview(FX::FXObject*, FX::FXSelector, void*) {
  // This runs again and again while the program is idle, so the file is read only when the wanted
  // path differs from the one last handled.
  if (airfoilPreview == nullptr || wantedPicture == shownPicture) return 1;
  CGUIBitmap* image = CGUIBitmap::Load(wantedPicture.c_str(), 0);
  if (image == nullptr) image = CGUIBitmap::Load("airfoils/unknown.png", 0);
  ShowButtonArt(airfoilPreview, image);
  // Records the wanted path even when the unknown picture took its place; otherwise a missing file
  // would be tried again at each update.
  shownPicture = wantedPicture;
  return 1;
}

long CWorkShopPlaneWingsScreen::onChanged(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  return 1;
}

// Writes the moved controls into the current surface's list, in memory only. The flag may have
// been set on another surface, so each control is still checked against this surface's snapshot.
// An airfoil that cannot be resolved to an EngineName leaves the stored one in place.
void CWorkShopPlaneWingsScreen::CommitSurface() {
  CSmPropNode* list = SurfaceList();
  if (!changed || list == nullptr) return;
  const str airfoil = ChosenAirfoil();
  if (loaded.Moved(airfoils) && !airfoil.empty()) CPropertyReader::ListSetString(list, "Airfoil", airfoil.c_str());
  const std::pair<CGUIRealSpinner*, const char*> values[] = {{incidence, "Incidence"},
                                                             {rangeUp, "RangeUp"},
                                                             {rangeDown, "RangeDown"},
                                                             {controlSpeed, "ControlSpeed"},
                                                             {wash, "Wash"}};
  for (const auto& [spinner, key] : values)
    if (loaded.Moved(spinner)) CPropertyReader::ListSetFloat(list, key, SpinValue(spinner));
}

// ---------------------------------------------------------------- power page

FXDEFMAP(CWorkShopPlanePowerScreen) CWorkShopPlanePowerScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_PLANEENGINE, CWorkShopPlanePowerScreen::onCmdPlaneEngine),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_ENGINE, CWorkShopPlanePowerScreen::onCmdEngine),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_EDITENGINE, CWorkShopPlanePowerScreen::onCmdEditEngine),
    FXMAPFUNCS(FX::SEL_COMMAND, CWorkShopPlanePowerScreen::ID_PROP, CWorkShopPlanePowerScreen::ID_DOWNTHRUST,
               CWorkShopPlanePowerScreen::onCmdChanged),
};
// The range in the map takes the propeller and both thrust spinners to onCmdChanged, so their ids
// must lie from ID_PROP to ID_DOWNTHRUST. ID_ENGINE has to stay outside it, since its choice is
// checked in onCmdEngine.
FXIMPLEMENT(CWorkShopPlanePowerScreen, CGUIScreen, CWorkShopPlanePowerScreenMap,
            ARRAYNUMBER(CWorkShopPlanePowerScreenMap))

CWorkShopPlanePowerScreen::CWorkShopPlanePowerScreen(FX::FXComposite* parent, CPropertyReader* aircraft)
    : CGUIScreen(parent, kPageOptions), aircraft(aircraft) {}

// The records behind the engine and propeller entries were made with new by the fill methods and
// are freed here, while the combos can still hand them out. Each pointer is then set to null so
// that no entry refers to a freed record.
CWorkShopPlanePowerScreen::~CWorkShopPlanePowerScreen() {
  for (CGUIComboBox* combo : {engines, props}) {
    if (combo == nullptr) continue;
    for (int i = 0; i < combo->GetEntryCount(); ++i) {
      delete static_cast<CWorkShopItemData*>(combo->GetItemData(i));
      combo->SetItemData(i, nullptr);
    }
  }
  for (FX::FXWindow* w :
       std::initializer_list<FX::FXWindow*>{planeEngines, engines, editEngine, props, rightThrust, downThrust})
    delete w;
}

int32_t CWorkShopPlanePowerScreen::GetScreenID() { return SM_StrToID("GUIWorkShopPlanePowerScreen"); }

void CWorkShopPlanePowerScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIWorkShopPlanePowerScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  planeEngines = CreateComboBox(section, "comboPlaneEngine", ID_PLANEENGINE, this, this, 14);
  engines = CreateComboBox(section, "comboEngineList", ID_ENGINE, this, this, 14);
  editEngine = CreateButton(section, "btnEditEngine", ID_EDITENGINE, 14, this, this);
  props = CreateComboBox(section, "comboProps", ID_PROP, this, this, 14);
  rightThrust = MakeRealSpinner(this, section, "spinnerRightThrust", ID_RIGHTTHRUST, -10, 10, 2, 0.1f);
  downThrust = MakeRealSpinner(this, section, "spinnerDownThrust", ID_DOWNTHRUST, -10, 10, 2, 0.1f);
  FillPlaneEngines();
  FillEngineList();
  FillPropList();
  // Agrees with the one entry of planeEngines, whose number is shown as 1; LoadEngine builds its
  // key from this value.
  engineNumber = 1;
  LoadEngine();
}

void CWorkShopPlanePowerScreen::FillPlaneEngines() {
  if (planeEngines == nullptr) return;
  MakeReadOnly(planeEngines);
  planeEngines->ClearItems();
  char text[256];
  // The string table's text is the format here, so strEngineNum must take exactly one int. A
  // result longer than 255 characters is cut.
  std::snprintf(text, sizeof text, PlatformGetString(SM_StrToID("strEngineNum")), 1);
  planeEngines->AppendItem(text, nullptr);
  planeEngines->setCurrentItem(0);
}

void CWorkShopPlanePowerScreen::FillEngineList() {
  CVeltaroApp* app = App();
  if (engines == nullptr || app == nullptr) return;
  MakeReadOnly(engines);
  engines->ClearItems();
  CDataDirectory& list = app->GetEngines();
  for (int i = 0; i < list.GetCount(); ++i) {
    CPropertyReader* entry = list.GetEntry(i);
    const char* type = entry != nullptr ? entry->GetString("Type") : nullptr;
    const int item = engines->AppendItem(DisplayName(list, i).c_str(), nullptr);
    SetHalfIcon(engines, item, app->GetEngineInfo().GetTypePicture(type).c_str());
    // The record keeps the engine's file path and type with the entry. LoadEngine finds an entry
    // by its path and onCmdEngine compares types, so neither needs the entry number to match the
    // directory index after the sort.
    engines->SetItemData(item, new CWorkShopItemData{Text(list.GetPath(i)).c_str(), Text(type).c_str()});
  }
  engines->SortItems(list);
}

void CWorkShopPlanePowerScreen::FillPropList() {
  CVeltaroApp* app = App();
  if (props == nullptr || app == nullptr) return;
  MakeReadOnly(props);
  props->ClearItems();
  CDataDirectory& list = app->GetPropellers();
  for (int i = 0; i < list.GetCount(); ++i) {
    const int item = props->AppendItem(DisplayName(list, i).c_str(), nullptr);
    // Propellers carry no type: any of them may be chosen, and only the path is used, by
    // LoadEngine.
    props->SetItemData(item, new CWorkShopItemData{Text(list.GetPath(i)).c_str(), ""});
  }
}

// Null for a missing combo or an entry outside the list, including -1 for no choice, so callers
// must test the result.
const CWorkShopItemData* CWorkShopPlanePowerScreen::Record(const CGUIComboBox* combo, int entry) {
  if (combo == nullptr || entry < 0 || entry >= combo->GetEntryCount()) return nullptr;
  return static_cast<const CWorkShopItemData*>(combo->GetItemData(entry));
}

// Engine numbers start at 1, so the first engine's list is "Engine1".
CSmPropNode* CWorkShopPlanePowerScreen::EngineList() const {
  if (aircraft == nullptr) return nullptr;
  char key[32];
  std::snprintf(key, sizeof key, "Engine%d", engineNumber);
  return aircraft->GetList(key);
}

void CWorkShopPlanePowerScreen::LoadEngine() {
  const CSmPropNode* list = EngineList();
  // The first entry whose file is the one the aircraft names, else entry 0.
  auto find = [](const CGUIComboBox* combo, const char* path) {
    for (int i = 0; combo != nullptr && path != nullptr && i < combo->GetEntryCount(); ++i) {
      const CWorkShopItemData* record = Record(combo, i);
      if (record != nullptr && strcasecmp(record->path.c_str(), path) == 0) return i;
    }
    return 0;
  };
  // The engine list's "Type" is the path of an engine file, not the kind of engine that a record's
  // type holds. When no entry has that path, entry 0 is shown; the snapshot below is taken with
  // it, so the stored path survives unless the user picks another engine.
  shownEngine = find(engines, CPropertyReader::ListGetString(list, "Type"));
  if (engines != nullptr && engines->GetEntryCount() > 0) engines->setCurrentItem(shownEngine);
  if (props != nullptr && props->GetEntryCount() > 0)
    props->setCurrentItem(find(props, CPropertyReader::ListGetString(list, "Prop")));
  if (rightThrust != nullptr) rightThrust->setValue(CPropertyReader::ListGetFloat(list, "RightThrust", 0.0f));
  if (downThrust != nullptr) downThrust->setValue(CPropertyReader::ListGetFloat(list, "DownThrust", 0.0f));
  loaded.Clear();
  for (const FX::FXWindow* w : std::initializer_list<const FX::FXWindow*>{engines, props, rightThrust, downThrust})
    loaded.Keep(w);
}

long CWorkShopPlanePowerScreen::onCmdPlaneEngine(FX::FXObject*, FX::FXSelector, void*) {
  // As with the surfaces, the shown values go to the old engine before the number changes; entry 0
  // stands for engine 1.
  CommitEngine();
  if (planeEngines != nullptr) engineNumber = planeEngines->GetCurrentEntry() + 1;
  LoadEngine();
  return 1;
}

// Accepts a new engine only when its type equals, apart from case, that of the engine last
// accepted. Otherwise, or when either entry has no record, the message appears and the combo
// returns to shownEngine, which moves only on success.
long CWorkShopPlanePowerScreen::onCmdEngine(FX::FXObject*, FX::FXSelector, void*) {
  if (engines == nullptr) return 1;
  const int chosen = engines->GetCurrentEntry();
  const CWorkShopItemData* now = Record(engines, chosen);
  const CWorkShopItemData* before = Record(engines, shownEngine);
  if (now != nullptr && before != nullptr && strcasecmp(now->type.c_str(), before->type.c_str()) == 0) {
    changed = true;
    shownEngine = chosen;
    return 1;
  }
  ShowMessage(SM_StrToID("strWrongEngType"), kMsgStyleOK, 14);
  engines->setCurrentItem(shownEngine);
  return 1;
}

long CWorkShopPlanePowerScreen::onCmdChanged(FX::FXObject*, FX::FXSelector, void*) {
  changed = true;
  return 1;
}

// Finds the file paths again from the texts the two combos show, then writes the moved controls
// into the engine's list in memory. The engine's name must match exactly and the first match
// counts; for the propeller case is ignored and the last match counts. A name without a path
// changes nothing.
void CWorkShopPlanePowerScreen::CommitEngine() {
  CSmPropNode* list = EngineList();
  CVeltaroApp* app = App();
  if (!changed || list == nullptr || app == nullptr) return;
  const std::string engineText = FieldText(engines);
  std::string enginePath;
  CDataDirectory& engineDir = app->GetEngines();
  for (int i = 0; i < engineDir.GetCount() && enginePath.empty(); ++i)
    if (DisplayName(engineDir, i) == engineText) enginePath = Text(engineDir.GetPath(i));
  const std::string propText = FieldText(props);
  std::string propPath;
  CDataDirectory& propDir = app->GetPropellers();
  for (int i = 0; i < propDir.GetCount(); ++i)
    if (strcasecmp(DisplayName(propDir, i).c_str(), propText.c_str()) == 0) propPath = Text(propDir.GetPath(i));
  if (loaded.Moved(engines) && !enginePath.empty()) CPropertyReader::ListSetString(list, "Type", enginePath.c_str());
  if (loaded.Moved(props) && !propPath.empty()) CPropertyReader::ListSetString(list, "Prop", propPath.c_str());
  if (loaded.Moved(rightThrust)) CPropertyReader::ListSetFloat(list, "RightThrust", SpinValue(rightThrust));
  if (loaded.Moved(downThrust)) CPropertyReader::ListSetFloat(list, "DownThrust", SpinValue(downThrust));
}

long CWorkShopPlanePowerScreen::onCmdEditEngine(FX::FXObject*, FX::FXSelector, void*) {
  CommitEngine();
  // The plane editor that the engine editor's return builds reads the
  // aircraft from its file again: what this page wrote is saved first.
  if (changed && aircraft != nullptr && !SaveModelFile(*aircraft))
    ShowMessage(SM_StrToID("strPlaneSaveError"), kMsgStyleOK, 14);
  // Read after CommitEngine, so the engine editor opens on the engine just chosen and not on the
  // one stored before.
  CSmPropNode* first = aircraft != nullptr ? aircraft->GetList("Engine1") : nullptr;
  const std::string type = Text(CPropertyReader::ListGetString(first, "Type"));
  SwitchScreen(SM_StrToID("GUIWorkShopEnginesScreen"), new CScreenParam(type.c_str()), true);
  return 1;
}

// ---------------------------------------------------------------- the editor

FXDEFMAP(CWorkShopPlaneScreen) CWorkShopPlaneScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_OK, CWorkShopPlaneScreen::onCmdOK),
    FXMAPFUNC(FX::SEL_COMMAND, CWorkShopPlaneScreen::ID_BACK, CWorkShopPlaneScreen::onCmdBack),
    FXMAPFUNC(FX::SEL_CHORE, CWorkShopPlaneScreen::ID_BACK, CWorkShopPlaneScreen::onGoMain),
};
// ID_BACK serves twice: as a button's command it runs onCmdBack, as a chore it runs onGoMain. The
// message type keeps the two apart.
FXIMPLEMENT(CWorkShopPlaneScreen, CGUIScreen, CWorkShopPlaneScreenMap, ARRAYNUMBER(CWorkShopPlaneScreenMap))

CWorkShopPlaneScreen::CWorkShopPlaneScreen(FX::FXComposite* parent) : CGUIScreen(parent, kScreenOptions) {}

CWorkShopPlaneScreen::~CWorkShopPlaneScreen() {
  // A chore still waiting would call this screen after it is gone, so it is withdrawn first.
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
    // The chore runs from the event loop once this call has returned, so the screen is not
    // switched while it is still being set up.
    getApp()->addChore(this, ID_BACK);
    return;
  }
  const CSmPropNode* entry = CGUILayout::GetEntry(section, "tabbookWorkshopPlane");
  if (entry == nullptr) return;
  LoadSectionArt(section);
  str wanted;
  // A parameter, the path of the aircraft to edit, goes before the remembered one. Its text is
  // read before ClearScreenParam and the pointer is not used after that.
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
    // Also reached when the path matched but the directory had no reader for it. The default "0"
    // of the preference normally matches no path and so ends here as well, with the first
    // aircraft. planeIndex is set along with the reader because OK and Back use it to find the
    // path they hand on.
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
  // A FOX tab book takes its children in pairs, a tab and then its page, so each page must be
  // created straight after its tab. All three pages get the same reader, which lets a single save
  // cover their edits.
  generalTab = AddLayoutTab(tabBook, "strWorkShopPlaneGenScreen", fontSize, color);
  generalPage = new CWorkShopPlaneGenScreen(tabBook, aircraft);
  generalPage->Init();
  powerTab = AddLayoutTab(tabBook, "strWorkShopPlanePowerScreen", fontSize, color);
  powerPage = new CWorkShopPlanePowerScreen(tabBook, aircraft);
  powerPage->Init();
  wingsTab = AddLayoutTab(tabBook, "strWorkShopPlaneWingsScreen", fontSize, color);
  wingsPage = new CWorkShopPlaneWingsScreen(tabBook, aircraft);
  wingsPage->Init();
  okButton = CreateButton(section, "btnOK", ID_OK, 14);
  backButton = CreateButton(section, "btnBack", ID_BACK, 14);
}

long CWorkShopPlaneScreen::onCmdOK(FX::FXObject*, FX::FXSelector, void*) {
  // A text that cannot be stored keeps the editor open, with its message.
  if (generalPage != nullptr && !generalPage->Apply()) return 1;
  // Reached only once the general page has accepted its text, so a refusal there comes before
  // these two pages write what they still show.
  if (wingsPage != nullptr) wingsPage->Apply();
  if (powerPage != nullptr) powerPage->Apply();
  // The edits reach the aircraft's file, so that the next flight and the
  // workshop, which read the file again, see them.
  const bool changed = (generalPage != nullptr && generalPage->IsChanged()) ||
                       (wingsPage != nullptr && wingsPage->IsChanged()) ||
                       (powerPage != nullptr && powerPage->IsChanged());
  // One flag is enough, since the whole aircraft is saved. A failed save shows its message, and
  // the screen is left all the same.
  if (changed && aircraft != nullptr && !SaveModelFile(*aircraft))
    ShowMessage(SM_StrToID("strPlaneSaveError"), kMsgStyleOK, 14);
  CVeltaroApp* app = App();
  const char* path = app != nullptr && planeIndex >= 0 ? app->GetAircraft().GetPath(planeIndex) : nullptr;
  // The aircraft's path goes back as the parameter for the screen before this one. When GoBack
  // returns false, the main screen opens instead.
  if (!GoBack(new CScreenParam(path != nullptr ? path : ""))) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

// The edits to forget are those CommitSurface and CommitEngine wrote when another surface or
// engine was picked. What onCmdEditEngine saved earlier is already in the file and therefore
// stays.
long CWorkShopPlaneScreen::onCmdBack(FX::FXObject*, FX::FXSelector, void*) {
  // Back leaves without saving: what the pages wrote into the aircraft's
  // lists is forgotten by reading its file again.
  if (aircraft != nullptr && aircraft->IsOpen()) aircraft->Open(aircraft->FileName());
  CVeltaroApp* app = App();
  const char* path = app != nullptr && planeIndex >= 0 ? app->GetAircraft().GetPath(planeIndex) : nullptr;
  if (!GoBack(new CScreenParam(path != nullptr ? path : ""))) SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}

// Runs from the chore that Init queues when the layout section is missing. No aircraft has been
// chosen by then, so no parameter is passed.
long CWorkShopPlaneScreen::onGoMain(FX::FXObject*, FX::FXSelector, void*) {
  SwitchScreen(SM_StrToID("GUIMainScreen"), nullptr, true);
  return 1;
}
