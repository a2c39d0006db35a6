// The event page of the free-flight screen and the option panels of its
// events.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/persist.h"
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

namespace {

// Under the description of an event whose referee this build lacks.
constexpr const char* kNoRefereeNote = "No referee for this event yet: it is flown as a free flight, without a score.";

const char* kPrefs = "Prefs";

// Decides which control BuildPanel makes for a row. kTime is a spinner like kSpin, but with the
// time format switched on and typing switched off.
enum Kind { kLabel, kSpin, kTime, kCheck, kSizeCombo };

// One control of an event's panel. The rows of an event have to name the same section, because
// BuildPanel looks the section up for the first row and uses it for the rest. The limits serve the
// spinners; a check box and the size list take just the default. A label uses neither id, limits
// nor preference.
struct OptionSpec {
  const char* event;
  const char* section;
  const char* name;
  Kind kind;
  // The offsets have to agree with the ids in the class and do not follow the row order: the
  // target drop number is 14 and its time 13. The limbo spinners reach their handlers in the
  // message map through 17 and 18.
  int id;  // offset from ID_STARTINAIR
  int minimum, maximum, defaultValue;
  const char* prefKey;
};

// The controls of every panel, in panel order.
const OptionSpec kOptions[] = {
    {"FreeForAll", "GUIEventFreeForAll", "chkStartInAir", kCheck, 0, 0, 1, 0, "FreeFlyStartInAir"},
    {"FreeForAll", "GUIEventFreeForAll", "chkEngineOn", kCheck, 1, 0, 1, 0, "FreeFlyEngineOn"},
    {"Glide", "GUIEventGlide", "lblClimbTimer", kLabel, 0, 0, 0, 0, nullptr},
    {"Glide", "GUIEventGlide", "spinClimbTimer", kTime, 2, 10, 120, 30, "FreeFlyGlideClimbTime"},
    {"Glide", "GUIEventGlide", "chkUserControlsEngine", kCheck, 3, 0, 1, 0, "FreeFlyGlideUserControlsEngine"},
    {"Glide", "GUIEventGlide", "chkMustLandOnRunway", kCheck, 4, 0, 1, 0, "FreeFlyGlideMustLandOnRunway"},
    {"TouchAndGo", "GUIEventTouchAndGo", "lblTimer", kLabel, 0, 0, 0, 0, nullptr},
    {"TouchAndGo", "GUIEventTouchAndGo", "spinTimer", kTime, 5, 60, 600, 90, "FreeFlyTNGTime"},
    {"TouchAndGo", "GUIEventTouchAndGo", "lblLength", kLabel, 0, 0, 0, 0, nullptr},
    {"TouchAndGo", "GUIEventTouchAndGo", "spinLength", kSpin, 6, 25, 600, 150, "FreeFlyTNGLength"},
    {"TouchAndGo", "GUIEventTouchAndGo", "lblAngle", kLabel, 0, 0, 0, 0, nullptr},
    {"TouchAndGo", "GUIEventTouchAndGo", "spinAngle", kSpin, 7, 5, 30, 30, "FreeFlyTNGAngle"},
    {"PylonRace", "GUIEventPylonRace", "lblNumPylons", kLabel, 0, 0, 0, 0, nullptr},
    {"PylonRace", "GUIEventPylonRace", "spinNumPylons", kSpin, 8, 2, 3, 3, "FreeFlyPylonNumPylons"},
    {"PylonRace", "GUIEventPylonRace", "lblLaps", kLabel, 0, 0, 0, 0, nullptr},
    {"PylonRace", "GUIEventPylonRace", "spinLaps", kSpin, 9, 3, 20, 3, "FreeFlyPylonLaps"},
    {"PylonRace", "GUIEventPylonRace", "chkTurnHint", kCheck, 10, 0, 1, 1, "FreeFlyPylonTurnHint"},
    {"BalloonPop", "GUIEventBalloonPop", "lblBalloonNumber", kLabel, 0, 0, 0, 0, nullptr},
    {"BalloonPop", "GUIEventBalloonPop", "spinBalloonNumber", kSpin, 11, 10, 20, 10, "FreeFlyBalloonNumber"},
    {"BalloonPop", "GUIEventBalloonPop", "lblBalloonTime", kLabel, 0, 0, 0, 0, nullptr},
    {"BalloonPop", "GUIEventBalloonPop", "spinBalloonTime", kTime, 12, 30, 300, 120, "FreeFlyBalloonTime"},
    {"TargetDrop", "GUIEventTargetDrop", "lblTargetDropNumber", kLabel, 0, 0, 0, 0, nullptr},
    {"TargetDrop", "GUIEventTargetDrop", "spinTargetDropNumber", kSpin, 14, 1, 10, 10, "FreeFlyTargetDropNumber"},
    {"TargetDrop", "GUIEventTargetDrop", "lblTargetDropTime", kLabel, 0, 0, 0, 0, nullptr},
    {"TargetDrop", "GUIEventTargetDrop", "spinTargetDropTime", kTime, 13, 30, 300, 150, "FreeFlyTargetDropTime"},
    {"TargetDrop", "GUIEventTargetDrop", "lblTargetDropSize", kLabel, 0, 0, 0, 0, nullptr},
    {"TargetDrop", "GUIEventTargetDrop", "comboTargetDropSize", kSizeCombo, 15, 0, 3, 3, "FreeFlyTargetDropSize"},
    {"Limbo", "GUIEventLimbo", "lblLimboTime", kLabel, 0, 0, 0, 0, nullptr},
    {"Limbo", "GUIEventLimbo", "spinLimboTime", kTime, 16, 30, 300, 120, "FreeFlyLimboTime"},
    {"Limbo", "GUIEventLimbo", "lblLimboTop", kLabel, 0, 0, 0, 0, nullptr},
    {"Limbo", "GUIEventLimbo", "spinLimboTop", kSpin, 17, 0, 30, 30, "FreeFlyLimboTop"},
    {"Limbo", "GUIEventLimbo", "lblLimboBottom", kLabel, 0, 0, 0, 0, nullptr},
    {"Limbo", "GUIEventLimbo", "spinLimboBottom", kSpin, 18, 0, 30, 5, "FreeFlyLimboBottom"},
    {"Limbo", "GUIEventLimbo", "lblLimboWidth", kLabel, 0, 0, 0, 0, nullptr},
    {"Limbo", "GUIEventLimbo", "spinLimboWidth", kSpin, 19, 5, 40, 40, "FreeFlyLimboWidth"},
};

// Looks a row up by control name alone, without the event, as GetControl does too. Names therefore
// have to stay unique across the panels.
const OptionSpec* FindSpec(const char* name) {
  for (const OptionSpec& s : kOptions)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// Runs parallel to the text keys below. The preference stores the index, while GetValues returns
// the size: index 3, the default, stands for 250.
const int kTargetSizes[4] = {100, 150, 200, 250};
const char* const kTargetSizeKeys[4] = {"strTargetDropSize100", "strTargetDropSize150", "strTargetDropSize200",
                                        "strTargetDropSize250"};

// The order the page saves its options in.
const char* const kSaveOrder[] = {
    "chkStartInAir",        "chkEngineOn",         "spinClimbTimer",       "chkUserControlsEngine",
    "chkMustLandOnRunway",  "spinTimer",           "spinLength",           "spinAngle",
    "spinNumPylons",        "spinLaps",            "chkTurnHint",          "spinBalloonNumber",
    "spinBalloonTime",      "spinTargetDropNumber", "spinTargetDropTime",  "comboTargetDropSize",
    "spinLimboTime",        "spinLimboTop",        "spinLimboBottom",      "spinLimboWidth"};


}  // namespace

// Just the event list and the two limbo spinners need a handler. The other options are read from
// their controls when GetValues or Save asks for them.
FXDEFMAP(CFreeFlyEventScreen) CFreeFlyEventScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyEventScreen::ID_EVENTS, CFreeFlyEventScreen::onCmdEvent),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyEventScreen::ID_LIMBOTOP, CFreeFlyEventScreen::onCmdLimboTop),
    FXMAPFUNC(FX::SEL_COMMAND, CFreeFlyEventScreen::ID_LIMBOBOTTOM, CFreeFlyEventScreen::onCmdLimboBottom),
};
FXIMPLEMENT(CFreeFlyEventScreen, CGUIScreen, CFreeFlyEventScreenMap, ARRAYNUMBER(CFreeFlyEventScreenMap))

CFreeFlyEventScreen::CFreeFlyEventScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}

// The controls go before the panels: a panel deletes the children it still has, so the reverse
// order would delete the controls twice. Labels are not in the controls list and go with their
// panel. The panels are the data of the combo box's items and are deleted here.
CFreeFlyEventScreen::~CFreeFlyEventScreen() {
  for (FX::FXWindow* control : controls) delete control;
  for (FX::FXComposite* panel : panels) delete panel;
  delete description;
  delete combo;
}

int32_t CFreeFlyEventScreen::GetScreenID() { return SM_StrToID("GUIFreeFlyEventScreen"); }

// The panels lie on the same rectangle, and SelectEvent hides just the one shown before. The
// others are hidden here, or they would cover the chosen panel.
void CFreeFlyEventScreen::create() {
  CGUIScreen::create();
  for (FX::FXComposite* panel : panels)
    if (panel != shownPanel) panel->hide();
}

void CFreeFlyEventScreen::Init() {
  GetLayout();
  const CSmPropNode* section = GetLayoutSection("GUIFreeFlyEventScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  description = CreateTextBox(section, "textDescription", ID_DESCRIPTION, this, this, 14);
  if (description != nullptr) description->setEditable(FALSE);
  // The options' rectangle if the layout has no frameEventOptions entry.
  int x = 10, y = 200, w = 100, h = 50;
  if (const CSmPropNode* entry = CGUILayout::GetEntry(section, "frameEventOptions"))
    CGUILayout::GetLocation(entry, x, y, w, h);
  combo = CreateComboBox(section, "comboEvents", ID_EVENTS, this, this, 14);
  FillList(x, y, w, h);
}

void CFreeFlyEventScreen::FillList(int x, int y, int w, int h) {
  if (combo == nullptr) return;
  if (combo->GetField() != nullptr) combo->GetField()->setEditable(FALSE);
  const str stored = prefReadString("FreeFlyEvent", "FreeForAll", kPrefs);
  // Without the events file there are no panels and no event is selected. The key then stays
  // empty, and Save leaves the preferences alone.
  if (!reader.Open("Events/Events.mpf")) {
    debug_message("CFreeFlyEventScreen: cannot read Events/Events.mpf");
    return;
  }
  // The order of this list is shared: the combo box gets its items in it, and SelectEvent uses the
  // combo box's entry as an index into the same list. Sorting the items on their own would pair
  // names with the wrong events.
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("Events"), "");
  if (keys == nullptr || keys->count == 0) return;
  // A remembered event that is no longer in the file falls back to the first one.
  int choice = 0;
  for (int i = 0; i < int(keys->count); ++i) {
    const char* k = SM_IDToStr(keys->ids()[i]);
    const str eventKey = k ? k : "";
    if (stored == eventKey.c_str()) choice = i;
    const CSmPropNode* list = reader.GetList(eventKey.c_str());
    // The panel shows the page's background (the tab book's art) behind
    // its controls.
    auto* frame = new CGUIFrame(this, FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y | FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT,
                                x, y, w, h, 4, 4);
    // The panel travels as the item's data, which is how SelectEvent finds the panel that belongs
    // to an entry.
    const int entry = combo->AppendItem(PropListText(list, "Name").c_str(), frame);
    const str picture = PropListText(list, "Picture");
    if (!picture.empty()) {
      if (CGUIBitmap* image = CGUIBitmap::Load(picture.c_str(), 0)) {
        image->Scale(0.5f, 0);
        combo->SetItemIcon(entry, image);
      }
    }
    panels.push_back(frame);
    BuildPanel(frame, eventKey.c_str());
  }
  combo->setCurrentItem(choice);
  SelectEvent(choice);
  changed = 1;
}

// Makes the controls of one event by walking through the rows that carry its key, and gives them
// their remembered or default values. An event without rows keeps an empty panel. The controls are
// children of the panel but send their messages to this screen.
void CFreeFlyEventScreen::BuildPanel(FX::FXComposite* frame, const char* eventKey) {
  const CSmPropNode* section = nullptr;
  bool looked = false;
  for (const OptionSpec& s : kOptions) {
    if (std::strcmp(s.event, eventKey) != 0) continue;
    if (!looked) {
      section = GetLayoutSection(s.section);
      looked = true;
    }
    if (section == nullptr) return;
    const FX::FXSelector id = FX::FXSelector(ID_STARTINAIR + s.id);
    FX::FXWindow* control = nullptr;
    switch (s.kind) {
      case kLabel: CreateLabel(section, s.name, 14, frame); continue;  // a child of the panel frame, deleted with it
      case kCheck: {
        CGUICheckBox* box = CreateCheckBox(section, s.name, id, frame, this, 14);
        if (box != nullptr) box->setCheck(prefReadInt(s.prefKey, s.defaultValue, kPrefs) != 0 ? TRUE : FALSE);
        control = box;
        break;
      }
      case kSpin:
      case kTime: {
        CGUISpinner* spin = CreateSpinner(section, s.name, id, s.minimum, s.maximum, frame, this, 14);
        if (spin != nullptr) {
          if (s.kind == kTime) {
            spin->timeFormat = 1;
            spin->SetEditable(false);
          }
          spin->setValue(int(prefReadInt(s.prefKey, s.defaultValue, kPrefs)));
        }
        control = spin;
        break;
      }
      case kSizeCombo: {
        CGUIComboBox* sizes = CreateComboBox(section, s.name, id, frame, this, 14);
        if (sizes != nullptr) {
          for (int i = 0; i < 4; ++i) {
            const char* text = PlatformGetString(SM_StrToID(kTargetSizeKeys[i]));
            // The item's data is the size itself, cast to a pointer, and no address: it must be
            // neither followed nor freed. If the text is missing from the string table, its key is
            // shown.
            sizes->AppendItem(text ? text : kTargetSizeKeys[i], reinterpret_cast<void*>(intptr_t(kTargetSizes[i])));
          }
          long index = prefReadInt(s.prefKey, s.defaultValue, kPrefs);
          // Out of range either way (a hand-edited file) gives the 200 item.
          if (index < 0 || index >= 4) index = 2;
          sizes->setCurrentItem(int(index));
        }
        control = sizes;
        break;
      }
    }
    // A control that the layout lacks is left out of both lists. GetControl then answers null for
    // it, GetValues keeps its default and Save does not touch its preference.
    if (control == nullptr) continue;
    // This list serves the destructor; the one below serves the lookup by name.
    controls.push_back(control);
    named.push_back({s.name, s.prefKey, control});
  }
  if (std::strcmp(eventKey, "Limbo") == 0) {
    auto* top = dynamic_cast<CGUISpinner*>(GetControl("spinLimboTop"));
    auto* bottom = dynamic_cast<CGUISpinner*>(GetControl("spinLimboBottom"));
    if (top != nullptr && bottom != nullptr) {
      // Bottom below top, and every range non-empty: the top at least 1,
      // the bottom at most 29.
      top->setRange(std::min(std::max(bottom->getValue(), 0) + 1, 30), 30);
      // Read after the top's range was set, since that may have moved the top's value. With the
      // defaults of 30 and 5 the top runs from 6 to 30 and the bottom from 0 to 29.
      bottom->setRange(0, std::max(top->getValue() - 1, 0));
    }
  }
}

// Searches the controls of every panel built, not just the one shown. Null means that the control
// was not made, and the callers have to expect that.
FX::FXWindow* CFreeFlyEventScreen::GetControl(const char* controlName) const {
  for (const Option& o : named)
    if (std::strcmp(o.name, controlName) == 0) return o.control;
  return nullptr;
}

// The fallback is returned when the control is missing or is not a spinner; the cast gives null in
// both cases.
int CFreeFlyEventScreen::SpinValue(const char* controlName, int fallback) const {
  if (auto* spin = dynamic_cast<CGUISpinner*>(GetControl(controlName))) return spin->getValue();
  return fallback;
}

int CFreeFlyEventScreen::CheckValue(const char* controlName, int fallback) const {
  // Compared with TRUE, so a box in the undecided third state counts as off.
  if (auto* box = dynamic_cast<CGUICheckBox*>(GetControl(controlName))) return box->getCheck() == TRUE ? 1 : 0;
  return fallback;
}

// Makes the event at index the current one: copies its texts from the events file into the
// members, swaps the panel and renews the description. FillList calls it for the first choice and
// onCmdEvent for later ones. An index outside the list, such as -1, changes nothing.
void CFreeFlyEventScreen::SelectEvent(int index) {
  const SmPropArray* keys = CPropertyReader::ListGetIDList(reader.GetList("Events"), "");
  if (keys == nullptr || index < 0 || index >= int(keys->count)) return;
  const char* k = SM_IDToStr(keys->ids()[index]);
  key = k ? k : "";
  const CSmPropNode* list = reader.GetList(key.c_str());
  name = PropListText(list, "Name");
  picture = PropListText(list, "Picture");
  descriptionText = PropListText(list, "Description");
  className = PropListText(list, "ClassName");
  if (shownPanel != nullptr) shownPanel->hide();
  // The previous panel was hidden just above, and on the first call there is none. The new one
  // needs a recalc because showing it changes the layout.
  shownPanel = static_cast<FX::FXComposite*>(combo->GetItemData(index));
  if (shownPanel != nullptr) {
    shownPanel->show();
    recalc();
  }
  if (description != nullptr) {
    std::string shown = descriptionText.c_str();
    // HasReferee looks at className, so the members have to be set before this point. The blank
    // line is put in just when there is a description to separate the note from.
    if (!HasReferee()) shown += std::string(shown.empty() ? "" : "\n\n") + kNoRefereeNote;
    description->SetText(shown.c_str());
  }
  changed = 1;
}

// An event that names no class needs no referee and counts as having one. Otherwise the class has
// to be known to the persistence registry under that name.
bool CFreeFlyEventScreen::HasReferee() const {
  return className.empty() || CPersistInfo::Find(className.c_str()) != nullptr;
}

// The panels of the other events keep their state while hidden, so the box may be ticked although
// another event is chosen. The key is tested for that reason, here and in GetEngineOn.
bool CFreeFlyEventScreen::GetStartInAir() const {
  return key == "FreeForAll" && CheckValue("chkStartInAir", 0) != 0;
}
bool CFreeFlyEventScreen::GetEngineOn() const { return key == "FreeForAll" && CheckValue("chkEngineOn", 0) != 0; }

// Collects the options of every panel, whichever event is chosen. Each value starts as the
// structure's own default and is passed as the fallback, so a control that was not made leaves the
// default in place.
CFreeFlyEventValues CFreeFlyEventScreen::GetValues() const {
  CFreeFlyEventValues v;
  v.glideClimbTime = SpinValue("spinClimbTimer", v.glideClimbTime);
  v.glideUserControlsEngine = CheckValue("chkUserControlsEngine", v.glideUserControlsEngine);
  v.glideMustLandOnRunway = CheckValue("chkMustLandOnRunway", v.glideMustLandOnRunway);
  v.tngTime = SpinValue("spinTimer", v.tngTime);
  v.tngLength = SpinValue("spinLength", v.tngLength);
  v.tngAngle = SpinValue("spinAngle", v.tngAngle);
  v.pylonNumPylons = SpinValue("spinNumPylons", v.pylonNumPylons);
  v.pylonLaps = SpinValue("spinLaps", v.pylonLaps);
  v.pylonTurnHint = CheckValue("chkTurnHint", v.pylonTurnHint);
  v.balloonNumber = SpinValue("spinBalloonNumber", v.balloonNumber);
  v.balloonTime = SpinValue("spinBalloonTime", v.balloonTime);
  v.targetDropNumber = SpinValue("spinTargetDropNumber", v.targetDropNumber);
  v.targetDropTime = SpinValue("spinTargetDropTime", v.targetDropTime);
  // Gives the size from the item's data and not its index, so the second item yields 150.
  if (auto* sizes = dynamic_cast<CGUIComboBox*>(GetControl("comboTargetDropSize")))
    v.targetDropSize = int(reinterpret_cast<intptr_t>(sizes->GetItemData(sizes->GetCurrentEntry())));
  v.limboTime = SpinValue("spinLimboTime", v.limboTime);
  v.limboTop = SpinValue("spinLimboTop", v.limboTop);
  v.limboBottom = SpinValue("spinLimboBottom", v.limboBottom);
  v.limboWidth = SpinValue("spinLimboWidth", v.limboWidth);
  return v;
}

// Stores the chosen event and the options of the panels that were built. The size list is
// recognised by its class and the check boxes by their kind; what remains are spinners, plain and
// timed alike.
void CFreeFlyEventScreen::Save() {
  if (combo == nullptr || key.empty()) return;
  prefWriteString("FreeFlyEvent", key, kPrefs);
  for (const char* controlName : kSaveOrder) {
    const OptionSpec* s = FindSpec(controlName);
    FX::FXWindow* control = GetControl(controlName);
    // A panel that was not built keeps what the settings file holds.
    if (s == nullptr || control == nullptr) continue;
    int value = 0;
    // This option and the next are saved as they take effect, not as their boxes stand: with Glide
    // chosen, both are written as 0.
    if (std::strcmp(controlName, "chkStartInAir") == 0) {
      value = GetStartInAir() ? 1 : 0;
    } else if (std::strcmp(controlName, "chkEngineOn") == 0) {
      value = GetEngineOn() ? 1 : 0;
    } else if (auto* sizes = dynamic_cast<CGUIComboBox*>(control)) {
      // The index is written here, since BuildPanel reads an index back: 250 is saved as 3.
      value = sizes->GetCurrentEntry();
    } else if (s->kind == kCheck) {
      value = CheckValue(controlName, 0);
    } else {
      value = SpinValue(controlName, 0);
    }
    prefWriteInt(s->prefKey, value, kPrefs);
  }
}

// Changes what is shown but writes no preference; that is left to Save.
long CFreeFlyEventScreen::onCmdEvent(FX::FXObject*, FX::FXSelector, void*) {
  SelectEvent(combo->GetCurrentEntry());
  return 1;
}

// Keeps the bottom below the top after the top was moved. With the top at 10 and the bottom at 5,
// the bottom may run from 0 to 9 and the top from 6 to 30.
long CFreeFlyEventScreen::onCmdLimboTop(FX::FXObject* sender, FX::FXSelector, void*) {
  auto* top = dynamic_cast<CGUISpinner*>(sender);
  auto* bottom = dynamic_cast<CGUISpinner*>(GetControl("spinLimboBottom"));
  if (top == nullptr || bottom == nullptr) return 1;
  bottom->setRange(0, std::max(top->getValue() - 1, 0));
  // Comes after the bottom's range, because that may have lowered the bottom's value, which sets
  // the top's lower limit.
  top->setRange(std::min(bottom->getValue() + 1, 30), 30);
  return 1;
}

// The mirror of onCmdLimboTop: the spinner that was moved sets the other's limit first and then
// gets its own. With the bottom at 12 and the top at 20, the top may run from 13 to 30 and the
// bottom from 0 to 19.
long CFreeFlyEventScreen::onCmdLimboBottom(FX::FXObject* sender, FX::FXSelector, void*) {
  auto* bottom = dynamic_cast<CGUISpinner*>(sender);
  auto* top = dynamic_cast<CGUISpinner*>(GetControl("spinLimboTop"));
  if (top == nullptr || bottom == nullptr) return 1;
  top->setRange(std::min(bottom->getValue() + 1, 30), 30);
  bottom->setRange(0, std::max(top->getValue() - 1, 0));
  return 1;
}
