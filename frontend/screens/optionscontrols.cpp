// The controls page of the options screen and its controller presets.
#include <cstdio>
#include <string>

#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "frontend/calibratebox.h"
#include "frontend/gui/button.h"
#include "frontend/gui/guimessagebox.h"
#include "frontend/gui/label.h"
#include "frontend/gui/layout.h"
#include "frontend/gui/listwidgets.h"
#include "frontend/gui/spinners.h"
#include "frontend/guiapp.h"
#include "frontend/propreader.h"
#include "frontend/screens/optionsscreen.h"
#include "platform/input.h"
#include "port/dinput/joypanel.h"

#include <X11/Xlib.h>

namespace {

constexpr const char* kPrefs = "Prefs";
constexpr const char* kUseDirectInput = "UseDirectInput";
constexpr const char* kControllerKey = "OptionControlsController";
constexpr const char* kPresetFile = "Tarvex.mpf";

const char* Text(const char* key) {
  const char* text = PlatformGetString(SM_StrToID(key));
  return text ? text : key;
}

// The channel functions in combo order: the entry is the function number.
const char* const kFunctionLabels[COptionControlsScreen::kFunctions] = {
    "strIgnore", "strAileron", "strElevator", "strThrottle", "strRudder",
    "strEngine", "strGear",    "strFlaps",    "strGuns",     "strBomb"};
// The functions a flight cannot do without, in the order the check names
// a missing one.
const int kPrimaryFunctions[4] = {1, 2, 3, 4};

// The settings this page writes at once go to the file only when they
// change what it says: a visit that changes nothing leaves the file as it
// was.
void WriteSetting(const char* key, int value, int defaultValue) {
  if (prefReadInt(key, defaultValue, kPrefs) != value) prefWriteInt(key, value, kPrefs);
}
void WriteSetting(const char* key, const str& value) {
  if (std::string(prefReadString(key, "", kPrefs).c_str()) != value.c_str()) prefWriteString(key, value, kPrefs);
}

}  // namespace

int COptionControlsScreen::s_joystickMax = 1024;
COptionControlsScreen* COptionControlsScreen::s_channelTimer = nullptr;

FXDEFMAP(COptionControlsScreen) COptionControlsScreenMap[] = {
    FXMAPFUNC(FX::SEL_COMMAND, COptionControlsScreen::ID_CONTROLLER, COptionControlsScreen::onCmdController),
    FXMAPFUNC(FX::SEL_COMMAND, COptionControlsScreen::ID_DIRECTINPUT, COptionControlsScreen::onCmdDirectInput),
    FXMAPFUNC(FX::SEL_COMMAND, COptionControlsScreen::ID_CONTROLLERS, COptionControlsScreen::onCmdControllers),
    FXMAPFUNCS(FX::SEL_COMMAND, COptionControlsScreen::ID_CHANNEL_FIRST, COptionControlsScreen::ID_CHANNEL_LAST,
               COptionControlsScreen::onCmdChannel),
    FXMAPFUNCS(FX::SEL_COMMAND, COptionControlsScreen::ID_REVERSE_FIRST, COptionControlsScreen::ID_REVERSE_LAST,
               COptionControlsScreen::onCmdReverse),
    FXMAPFUNC(FX::SEL_COMMAND, COptionControlsScreen::ID_CALIBRATE, COptionControlsScreen::onCmdCalibrate),
    FXMAPFUNC(FX::SEL_TIMEOUT, COptionControlsScreen::ID_TIMER, COptionControlsScreen::onTimer),
};
FXIMPLEMENT(COptionControlsScreen, CGUIScreen, COptionControlsScreenMap, ARRAYNUMBER(COptionControlsScreenMap))

COptionControlsScreen::COptionControlsScreen(FX::FXComposite* parent) : CGUIScreen(parent, kPageOptions) {}

int32_t COptionControlsScreen::GetScreenID() { return SM_StrToID("GUIOptionControlsScreen"); }

COptionControlsScreen::~COptionControlsScreen() {
  WriteSetting(kUseDirectInput, int(savedDirectInput), 1);
  WriteSetting(kControllerKey, ControllerIdentifier(savedController));
  if (CInputManager* input = snapshot.empty() ? nullptr : Input()) {
    for (size_t i = 0; i < snapshot.size(); ++i) {
      const ChannelState& s = snapshot[i];
      input->SetTarvexAssignment(long(i), s.function);
      input->SetTarvexReverse(long(i), s.reverse);
      input->SetTarvexCalibration(long(i), s.min, s.max, s.centre);
    }
  }
  for (CControllerPreset* preset : presets) delete preset;
  presets.clear();
  StopTimer();
  // The next use builds the input from the settings put back.
  if (CGUIApp* app = GetApplication()) app->ReleaseInput();
}

CInputManager* COptionControlsScreen::Input() {
  CGUIApp* app = GetApplication();
  return app != nullptr ? app->GetInputManager() : nullptr;
}

bool COptionControlsScreen::TransmitterActive() {
  CInputManager* input = Input();
  return input != nullptr && input->IsTarvexDriver();
}

bool COptionControlsScreen::IsTimerPending() { return s_channelTimer != nullptr; }

void COptionControlsScreen::ArmTimer() {
  if (s_channelTimer != nullptr) return;
  s_channelTimer = this;
  getApp()->addTimeout(this, ID_TIMER, kTimerMs);
}

void COptionControlsScreen::StopTimer() {
  if (s_channelTimer == nullptr) return;
  s_channelTimer->getApp()->removeTimeout(s_channelTimer, ID_TIMER);
  s_channelTimer = nullptr;
}

void COptionControlsScreen::Init() {
  GetLayout();
  s_joystickMax = int(prefReadInt("TarvexJoystickMax", 1024, kPrefs));
  const CSmPropNode* section = GetLayoutSection("GUIOptionControlsScreen");
  if (section == nullptr) return;
  LoadSectionArt(section);
  NumberChannelLabels(section);
  directInput = CreateCheckBox(section, "chkDX", ID_DIRECTINPUT, this, this, 14);
  controller = CreateComboBox(section, "comboController", ID_CONTROLLER, this, this, 14);
  controllersButton = CreateButton(section, "btnControllers", ID_CONTROLLERS, 14, this, this);
  calibrateButton = CreateButton(section, "btnCalibrate", ID_CALIBRATE, 14, this, this);
  for (int row = 1; row <= kChannels; ++row) AddChannelRow(section, row);
  LoadControllers();
  const bool ticked = prefReadInt(kUseDirectInput, 1, kPrefs) != 0;
  if (directInput != nullptr) directInput->setCheck(ticked ? TRUE : FALSE);
  savedDirectInput = ticked ? 1 : 0;
  SetDirectInput(ticked, false);
}

void COptionControlsScreen::NumberChannelLabels(const CSmPropNode* section) {
  // Each row's caption carries its channel's number, counted from 1.
  const std::vector<std::string> names = CGUILayout::GetLabelList(section);
  if (names.size() != GetLabelCount()) return;
  for (size_t i = 0; i < names.size(); ++i) {
    int row = 0;
    if (std::sscanf(names[i].c_str(), "lblChannel%d", &row) != 1 || row < 1 || row > kChannels) continue;
    char text[128];
    std::snprintf(text, sizeof text, "%s %d", Text("strChannel"), row);
    if (CGUILabel* label = GetLabel(i)) label->SetText(text);
  }
}

void COptionControlsScreen::AddChannelRow(const CSmPropNode* section, int row) {
  const size_t i = size_t(row - 1);
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", "comboChannel", row);
  channelCombos[i] = CreateComboBox(section, name, FX::FXSelector(ID_CHANNEL_FIRST + row - 1), this, this, 14);
  FillChannelCombo(row - 1);
  std::snprintf(name, sizeof name, "%s%d", "chkReverse", row);
  reverseBoxes[i] = CreateCheckBox(section, name, FX::FXSelector(ID_REVERSE_FIRST + row - 1), this, this, 14);
  std::snprintf(name, sizeof name, "%s%d", "sliderChannel", row);
  channelSliders[i] = CreateSlider(section, name, FX::FXSelector(ID_SLIDER_FIRST + row - 1), 0, s_joystickMax, this,
                                   this);
  if (channelSliders[i] != nullptr) channelSliders[i]->setHeadSize(5);
}

void COptionControlsScreen::FillChannelCombo(int channel) {
  CGUIComboBox* combo = channelCombos[size_t(channel)];
  if (combo == nullptr) return;
  combo->ClearItems();
  for (const char* label : kFunctionLabels) combo->AppendItem(Text(label), nullptr);
}

// ---- presets

const CControllerPreset* COptionControlsScreen::GetPreset(int entry) const {
  return entry >= 0 && size_t(entry) < presets.size() ? presets[size_t(entry)] : nullptr;
}

bool COptionControlsScreen::CustomCurrent() const {
  return controller == nullptr || GetPreset(controller->GetCurrentEntry()) == nullptr;
}

str COptionControlsScreen::ControllerIdentifier(int entry) const {
  const CControllerPreset* preset = GetPreset(entry);
  return preset != nullptr ? preset->identifier : str("");
}

void COptionControlsScreen::LoadControllers() {
  for (CControllerPreset* preset : presets) delete preset;
  presets.clear();
  if (controller != nullptr) controller->ClearItems();
  const std::string stored = prefReadString(kControllerKey, "", kPrefs).c_str();
  int chosen = -1;
  CPropertyReader reader;
  const SmPropArray* ids = nullptr;
  if (reader.Open(kPresetFile)) ids = CPropertyReader::ListGetIDList(reader.GetList("Controllers"), "");
  else debug_message("COptionControlsScreen: no %s; only the Custom controller", kPresetFile);
  for (int32_t i = 0; ids != nullptr && i < ids->count; ++i) {
    const char* identifier = SM_IDToStr(ids->ids()[i]);
    if (identifier == nullptr) continue;
    if (stored == identifier) chosen = int(presets.size());
    const CSmPropNode* list = reader.GetList(identifier);
    const char* name = CPropertyReader::ListGetString(list, "Name");
    auto* preset = new CControllerPreset(identifier);
    const SmPropArray* controls = CPropertyReader::ListGetFloatArray(list, "Controls");
    const SmPropArray* reverse = CPropertyReader::ListGetFloatArray(list, "Reverse");
    if (controls != nullptr && reverse != nullptr) {
      for (int c = 0; c < CControllerPreset::kChannels; ++c) {
        // Whole numbers held within the int range (a hand-edited figure
        // beyond it is held at its end); a reverse is on or off.
        if (c < controls->count) preset->functions[size_t(c)] = SmTruncateToInt(controls->floats()[c]);
        if (c < reverse->count) preset->reverse[size_t(c)] = SmTruncateToInt(reverse->floats()[c]) != 0 ? 1 : 0;
      }
    }
    presets.push_back(preset);
    if (controller != nullptr) controller->AppendItem(name != nullptr ? name : identifier, preset);
  }
  presets.push_back(nullptr);  // Custom
  if (controller != nullptr) controller->AppendItem(Text("strCustom"), nullptr);
  if (chosen < 0) chosen = int(presets.size()) - 1;
  if (controller != nullptr) controller->setCurrentItem(chosen);
  ApplyController(chosen);
  savedController = chosen;
}

void COptionControlsScreen::ApplyController(int entry) {
  UpdateEnables();
  const CControllerPreset* preset = GetPreset(entry);
  const bool active = TransmitterActive();
  if (preset == nullptr) {
    if (active)
      for (int c = 0; c < kChannels; ++c) RefreshChannel(c);
    return;
  }
  CInputManager* input = active ? Input() : nullptr;
  for (int c = 0; c < kChannels; ++c) {
    AssignChannel(c, preset->functions[size_t(c)]);
    if (input != nullptr) input->SetTarvexReverse(c, preset->reverse[size_t(c)]);
    RefreshChannel(c);
  }
}

// ---- input choice and rows

void COptionControlsScreen::SetDirectInput(bool ticked, bool fromUser) {
  getApp()->beginWaitCursor();
  WriteSetting(kUseDirectInput, ticked ? 1 : 0, 1);
  UpdateEnables();
  StopTimer();
  CGUIApp* app = GetApplication();
  if (app != nullptr) app->ReleaseInput();
  if (!ticked) {
    if (!TransmitterActive()) {
      getApp()->endWaitCursor();
      if (fromUser) ShowMessage(SM_StrToID("strOptionTarvexMissing"), kMsgStyleOK, 14);
      getApp()->beginWaitCursor();
      if (directInput != nullptr) directInput->setCheck(TRUE);
      WriteSetting(kUseDirectInput, 1, 1);
      UpdateEnables();
      if (app != nullptr) app->ReleaseInput();
    } else {
      TakeSnapshot();
      for (int c = 0; c < kChannels; ++c) RefreshChannel(c);
      ArmTimer();
    }
  }
  getApp()->endWaitCursor();
}

void COptionControlsScreen::UpdateEnables() {
  const bool dx = directInput == nullptr || directInput->getCheck() == TRUE;
  auto enable = [](FX::FXWindow* w, bool on) {
    if (w == nullptr) return;
    if (on) w->enable();
    else w->disable();
  };
  enable(controller, !dx);
  enable(calibrateButton, !dx);
  const bool custom = CustomCurrent();
  CInputManager* input = !dx && custom ? Input() : nullptr;
  for (int c = 0; c < kChannels; ++c) {
    const size_t i = size_t(c);
    if (dx) {
      enable(channelCombos[i], false);
      enable(reverseBoxes[i], false);
      enable(channelSliders[i], false);
    } else if (custom) {
      const bool exists = input != nullptr && input->GetTarvexChannelExists(c);
      enable(channelCombos[i], exists);
      enable(reverseBoxes[i], exists);
      enable(channelSliders[i], exists);
    } else {
      enable(channelCombos[i], false);
      enable(reverseBoxes[i], false);
      enable(channelSliders[i], true);
    }
  }
}

void COptionControlsScreen::RefreshChannel(int channel) {
  if (!TransmitterActive()) return;
  CInputManager* input = Input();
  CGUIComboBox* combo = channelCombos[size_t(channel)];
  CGUICheckBox* reverse = reverseBoxes[size_t(channel)];
  if (input->GetTarvexChannelExists(channel)) {
    if (combo != nullptr) {
      if (combo->getNumItems() < 2) FillChannelCombo(channel);
      combo->setCurrentItem(int(input->GetTarvexAssignment(channel)));
      combo->setTipText("");
    }
    if (reverse != nullptr) reverse->setCheck(input->GetTarvexReverse(channel) ? TRUE : FALSE);
    return;
  }
  if (combo != nullptr) {
    combo->ClearItems();
    combo->AppendItem(Text("strTarvexChannelDoesntExist"), nullptr);
    combo->setCurrentItem(0);
    combo->setTipText(Text("strTarvexChannelDoesntExistTipText"));
    combo->disable();
  }
  if (reverse != nullptr) reverse->disable();
}

void COptionControlsScreen::AssignChannel(int channel, int function) {
  const bool active = TransmitterActive();
  CInputManager* input = active ? Input() : nullptr;
  if (input != nullptr) input->SetTarvexAssignment(channel, function);
  if (function == 0) return;
  for (int other = 0; other < kChannels; ++other) {
    CGUIComboBox* combo = channelCombos[size_t(other)];
    if (other == channel || combo == nullptr || combo->getNumItems() < 2) continue;
    if (combo->GetCurrentEntry() != function) continue;
    combo->setCurrentItem(0);
    if (input != nullptr) input->SetTarvexAssignment(other, 0);
  }
}

void COptionControlsScreen::TakeSnapshot() {
  if (snapshotTaken) return;
  snapshot.clear();
  CInputManager* input = Input();
  if (input == nullptr) return;
  for (int c = 0; c < kChannels; ++c) {
    ChannelState s{};
    s.function = input->GetTarvexAssignment(c);
    s.reverse = input->GetTarvexReverse(c);
    input->GetTarvexCalibration(c, &s.min, &s.max, &s.centre);
    snapshot.push_back(s);
  }
  snapshotTaken = 1;
}

// ---- saving

void COptionControlsScreen::Save() {
  const bool ticked = directInput == nullptr || directInput->getCheck() == TRUE;
  const int entry = controller != nullptr ? controller->GetCurrentEntry() : int(presets.size()) - 1;
  WriteSetting(kUseDirectInput, ticked ? 1 : 0, 1);
  WriteSetting(kControllerKey, ControllerIdentifier(entry));
  savedDirectInput = ticked ? 1 : 0;
  savedController = entry;
  snapshotTaken = 0;
  TakeSnapshot();
}

bool COptionControlsScreen::CheckChannels() {
  if (directInput == nullptr || directInput->getCheck() == TRUE || !CustomCurrent()) return true;
  CInputManager* input = Input();
  if (input == nullptr) return true;
  int channels = 0;
  bool assigned[COptionControlsScreen::kFunctions] = {};
  for (int c = 0; c < kChannels; ++c) {
    if (!input->GetTarvexChannelExists(c)) continue;
    ++channels;
    const long f = input->GetTarvexAssignment(c);
    if (f >= 0 && f < kFunctions) assigned[f] = true;
  }
  if (channels < 4) return true;
  const char* missing = nullptr;
  for (int f : kPrimaryFunctions) {
    if (!assigned[f]) {
      missing = Text(kFunctionLabels[f]);
      break;
    }
  }
  if (missing == nullptr) return true;
  const std::string question =
      std::string(Text("strAreChannelsCorrect1")) + missing + Text("strAreChannelsCorrect2");
  return ShowMessage(question.c_str(), kMsgStyleYesNo, 14) == kMsgCodeNo;
}

// ---- handlers

long COptionControlsScreen::onCmdController(FX::FXObject*, FX::FXSelector, void*) {
  if (controller != nullptr) ApplyController(controller->GetCurrentEntry());
  return 0;
}

long COptionControlsScreen::onCmdDirectInput(FX::FXObject*, FX::FXSelector, void*) {
  SetDirectInput(directInput != nullptr && directInput->getCheck() == TRUE, true);
  return 0;
}

long COptionControlsScreen::onCmdControllers(FX::FXObject*, FX::FXSelector, void*) {
  RunJoystickControlPanel();
  return 0;
}

void COptionControlsScreen::RunJoystickControlPanel() {
  // The input's own joystick first; without one, the panel of every
  // controller the system has (which may show none).
  CInputManager* input = Input();
  CInput* device = input != nullptr ? input->GetInput() : nullptr;
  if (device != nullptr && device->RunControlPanel()) return;
  dinput::PanelCalibration calibration;
  const char* zones[6] = {"JoyDeadZone", "JoyDeadZone", "ZDeadZone", "RXDeadZone", "RYDeadZone", "RudDeadZone"};
  const char* sensitivities[6] = {"JoySensitivity", "JoySensitivity", "ZSensitivity",
                                  "RXSensitivity",  "RYSensitivity",  "RudSensitivity"};
  for (int a = 0; a < 6; ++a) {
    calibration.deadZone[a] = prefReadFloat(zones[a], calibration.deadZone[a], kPrefs);
    calibration.sensitivity[a] = prefReadFloat(sensitivities[a], 0.0f, kPrefs);
  }
  auto* display = static_cast<Display*>(getApp()->getDisplay());
  FX::FXWindow* shell = getShell();
  if (display == nullptr ||
      !dinput::RunControlPanel(DisplayString(display), shell != nullptr ? shell->id() : 0, calibration, -1))
    debug_message("COptionControlsScreen: the game controller panel could not be opened");
}

long COptionControlsScreen::onCmdChannel(FX::FXObject*, FX::FXSelector sel, void*) {
  const int channel = int(FXSELID(sel)) - ID_CHANNEL_FIRST;
  CGUIComboBox* combo = channelCombos[size_t(channel)];
  if (combo != nullptr) AssignChannel(channel, combo->GetCurrentEntry());
  return 0;
}

long COptionControlsScreen::onCmdReverse(FX::FXObject*, FX::FXSelector sel, void*) {
  const int channel = int(FXSELID(sel)) - ID_REVERSE_FIRST;
  CGUICheckBox* box = reverseBoxes[size_t(channel)];
  if (box != nullptr && TransmitterActive()) Input()->SetTarvexReverse(channel, box->getCheck() == TRUE ? 1 : 0);
  return 0;
}

long COptionControlsScreen::onCmdCalibrate(FX::FXObject*, FX::FXSelector, void*) {
  Calibrate();
  return 0;
}

void COptionControlsScreen::Calibrate() {
  StopTimer();
  auto* box = new CCalibrateBox(this, GetLayout(), CGUILayout::GetRolloverSoundPath(),
                                CGUILayout::GetRolloverSoundVolume(), CGUILayout::GetClickedSoundPath(),
                                CGUILayout::GetClickedSoundVolume(), 12);
  box->execute(FX::PLACEMENT_OWNER);
  delete box;
  if (TransmitterActive()) ArmTimer();
}

long COptionControlsScreen::onTimer(FX::FXObject*, FX::FXSelector, void*) {
  s_channelTimer = nullptr;
  CInputManager* input = Input();
  if (input == nullptr) return 0;
  input->PollTarvexDriver();
  for (int c = 0; c < kChannels; ++c)
    if (CGUISlider* slider = channelSliders[size_t(c)]) slider->setValue(int(input->GetTarvexCalibratedAxis(c)));
  if (input->IsTarvexDriver()) ArmTimer();
  return 0;
}
