#include "missions/trainingpreflight.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/gameengine.h"
#include "flight/aircraft.h"
#include "flight/vehicle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stopwatch.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "views/overlaypanel.h"
#include "views/overlayset.h"
#include "views/soundprocessor.h"

SM_IMPLEMENT_PERSIST(CTrainingPreflightAI, CPersistObject)

namespace {

// A fraction as a whole percentage for a "%4.0f" line: rounded as printf
// rounds, and a stick a hair below centre reads 0, not -0.
double Percent(double fraction) { return std::nearbyint(fraction * 100.0) + 0.0; }

SM_DECLARE_STRID(sysAnyKey);
SM_DEFINE_STRID(sysAnyKey);
SM_DECLARE_STRID(inpToggleEngineState);
SM_DEFINE_STRID(inpToggleEngineState);

#define CHECKOUT_KEYS(X)                                                                       \
  X(strPreflightChecklistFrequencyBoard) X(strPreflightChecklistTxBatteryCheck)                \
  X(strPreflightChecklistRxBatteryCheck) X(strPreflightChecklistFuelLevelCheck)                \
  X(strPreflightChecklistFuelLeakCheck) X(strPreflightChecklistAileronServoCheck)              \
  X(strPreflightChecklistElevatorServoCheck) X(strPreflightChecklistRudderServoCheck)          \
  X(strPreflightChecklistThrottleServoCheck) X(strPreflightChecklistRangeCheck)                \
  X(strPreflightChecklistHolderReady) X(strPreflightChecklistThrottleToStart)                  \
  X(strPreflightChecklistStartEngine) X(strPreflightChecklistStartStopwatch)                   \
  X(strPreflightChecklistFullThrottle) X(strPreflightChecklistLetWarmup)                       \
  X(strPreflightChecklistAdjustMixture) X(strPreflightChecklistRemoveBattery)                  \
  X(strPreflightChecklistPositionOnRunway) X(strPreflightChecklistCallForTakeoff)              \
  X(strPreflightChecklistWaitForClear) X(strPreflightChecklistFinalThrottle)                   \
  X(strPreflightTitle) X(strPreflightFrequencyBoard) X(strPreflightPreServo)                   \
  X(strPreflightAileronServoCheck) X(strPreflightElevatorServoCheck)                           \
  X(strPreflightRudderServoCheck) X(strPreflightThrottleServoCheck)                            \
  X(strPreflightAileronsNotChecked) X(strPreflightElevatorsNotChecked)                         \
  X(strPreflightRudderNotChecked) X(strPreflightThrottleNotChecked) X(strPreflightPreEngine)   \
  X(strPreflightThrottleToStart1) X(strPreflightThrottleToStart2)                              \
  X(strPreflightThrottleToStart3) X(strPreflightThrottleTooHigh) X(strPreflightStartEngine1)   \
  X(strPreflightStartEngine2) X(strPreflightEngineNotStarted) X(strPreflightStartStopwatch)    \
  X(strPreflightFullThrottle1) X(strPreflightFullThrottle2) X(strPreflightLetWarmup1)          \
  X(strPreflightLetWarmup2) X(strPreflightNeedMoreWarmup) X(strPreflightFinishUp)              \
  X(strPreflightEngineTooSoon) X(strPreflightNeedEngineOn) X(strMin) X(strCurrent) X(strMax)

#define CHECKOUT_DECLARE_KEY(name) \
  SM_DECLARE_STRID(name);          \
  SM_DEFINE_STRID(name);
CHECKOUT_KEYS(CHECKOUT_DECLARE_KEY)
#undef CHECKOUT_DECLARE_KEY

GenericTunable s_doCheckout("trainingdocheckout", 1.0f);
GenericTunable s_infoTextSize("preflightinfotextsize", 0.035f);
GenericTunable s_listTextSize("preflightlisttextsize", 0.025f);
GenericTunable s_textAdjustment("preflighttextadjustment", 0.005f);
GenericTunable s_warmupTime("preflightwarmup", 5.0f);

constexpr uint32_t kRed = 255, kYellow = 0xFFFF, kGreen = 0xFF00;
constexpr float kTravel = 0.75f;
constexpr float kThrottleLow = kTravel / 2, kThrottleHigh = 1 - kTravel / 2;
constexpr float kStartLow = 0.4f, kStartHigh = 0.6f;
constexpr float kFullThrottle = 1 - (1 - kTravel) / 2;

// Each checklist row's text and the state in which it is current.
struct RowEntry {
  CSmStrID* key;
  int state;
};
const RowEntry kRowTable[CTrainingPreflightAI::kRows] = {
    {&strid_strPreflightChecklistFrequencyBoard, 1},   {&strid_strPreflightChecklistTxBatteryCheck, 2},
    {&strid_strPreflightChecklistRxBatteryCheck, 2},   {&strid_strPreflightChecklistFuelLevelCheck, 2},
    {&strid_strPreflightChecklistFuelLeakCheck, 2},    {&strid_strPreflightChecklistAileronServoCheck, 3},
    {&strid_strPreflightChecklistElevatorServoCheck, 4}, {&strid_strPreflightChecklistRudderServoCheck, 5},
    {&strid_strPreflightChecklistThrottleServoCheck, 6}, {&strid_strPreflightChecklistRangeCheck, 7},
    {&strid_strPreflightChecklistHolderReady, 7},      {&strid_strPreflightChecklistThrottleToStart, 8},
    {&strid_strPreflightChecklistStartEngine, 9},      {&strid_strPreflightChecklistStartStopwatch, 10},
    {&strid_strPreflightChecklistFullThrottle, 11},    {&strid_strPreflightChecklistLetWarmup, 12},
    {&strid_strPreflightChecklistAdjustMixture, 13},   {&strid_strPreflightChecklistRemoveBattery, 13},
    {&strid_strPreflightChecklistPositionOnRunway, 13}, {&strid_strPreflightChecklistCallForTakeoff, 13},
    {&strid_strPreflightChecklistWaitForClear, 13},    {&strid_strPreflightChecklistFinalThrottle, 14},
};

CAircraft* AsAircraft(CGameObject* o) { return dynamic_cast<CAircraft*>(o); }

const CheckoutControlOps kAircraftControls{
    [](CGameObject* o) {
      CAircraft* a = AsAircraft(o);
      return a ? a->GetAileron() : 0.0f;
    },
    [](CGameObject* o) {
      CAircraft* a = AsAircraft(o);
      return a ? a->GetElevator() : 0.0f;
    },
    [](CGameObject* o) {
      CAircraft* a = AsAircraft(o);
      return a ? a->GetRudder() : 0.0f;
    },
    [](CGameObject* o) {
      CAircraft* a = AsAircraft(o);
      return a && (a->m_swapFlags & 1) != 0;
    },
};
CheckoutControlOps g_controls = kAircraftControls;

float Reading(float (*read)(CGameObject*), CGameObject* vehicle) {
  return vehicle && read ? read(vehicle) : 0.0f;
}

const char* KeyText(CSmStrID& key) { return CEventAI::GetKeyText(key.GetID()); }

CListPanel* ChecklistPanel() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  auto* overlays = engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr;
  return overlays ? overlays->GetFirstListPanel() : nullptr;
}

CEventCheckout* MakeCheckout(float finalMin, float finalMax) {
  return new (std::nothrow) CTrainingPreflightAI(finalMin, finalMax);
}

const bool g_installed = [] {
  SetEventCheckoutMaker(&MakeCheckout);
  return true;
}();

}  // namespace

void SetCheckoutControlOps(const CheckoutControlOps* ops) { g_controls = ops ? *ops : kAircraftControls; }

CTrainingPreflightAI::CTrainingPreflightAI() = default;

CTrainingPreflightAI::CTrainingPreflightAI(float finalMin, float finalMax)
    : m_finalMin(finalMin), m_finalMax(finalMax) {
  if (CListPanel* panel = ChecklistPanel()) {
    for (int row = 1; row <= kRows; ++row) {
      RowRecord* record = new (std::nothrow) RowRecord{this, row};
      if (!record) break;
      m_records.push_back(record);
      m_rowIds.push_back(panel->AddRow(record, &CTrainingPreflightAI::ChecklistRowText));
    }
  }
  m_autoContinue = prefReadInt("PreflightAutoContinue", 0, "Prefs") != 0 ? 1 : 0;
  m_warmupTime = s_warmupTime.Get();
}

CTrainingPreflightAI::~CTrainingPreflightAI() {
  DeleteWarmupWatch();
  if (CListPanel* panel = ChecklistPanel())
    for (int id : m_rowIds) panel->RemoveRow(id);
  for (RowRecord* record : m_records) delete record;
  if (CSoundProcessor* sounds = CSoundProcessor::GetInstance())
    if (m_soundHandle && sounds->FindHandle(m_soundHandle)) sounds->DestroyHandle(m_soundHandle);
}

void CTrainingPreflightAI::DeleteWarmupWatch() {
  if (m_warmupWatch) delete CStopwatch::FindByID(m_warmupWatch);
  m_warmupWatch = 0;
}

void CTrainingPreflightAI::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next())
    if (node->Name() == strid_sysAnyKey.GetID() && node->Type() == SM_PROP_FLAG) m_keyTapped = 1;
}

// ---- the checklist rows ----

int CTrainingPreflightAI::RowState(int row) { return row >= 1 && row <= kRows ? kRowTable[row - 1].state : 0; }

bool CTrainingPreflightAI::RowText(int row, str* text, uint32_t* colour, float* size) const {
  *colour = kRed;
  *size = s_listTextSize.Get();
  if (row < 0 || row > kRows + 1) return false;
  *text = "";
  if (m_state >= kSuccessful || row < 1 || row > kRows) return true;
  const int s = RowState(row);
  const char* rowText = KeyText(*kRowTable[row - 1].key);
  if (s < m_state) {
    *text = makestr("X %s", rowText);
    *colour = kGreen;
  } else if (s == m_state) {
    *text = makestr("> %s", rowText);
    *colour = kYellow;
    *size += s_textAdjustment.Get();
  } else {
    *text = makestr("    %s", rowText);
  }
  return true;
}

bool CTrainingPreflightAI::ChecklistRowText(void* owner, char* text, size_t size, uint8_t* colour,
                                            float* textSize) {
  const RowRecord* record = static_cast<const RowRecord*>(owner);
  if (!record || !record->checkout) return false;
  str line;
  uint32_t c = kRed;
  const bool ok = record->checkout->RowText(record->row, &line, &c, textSize);
  colour[0] = uint8_t(c & 0xFF);
  colour[1] = uint8_t((c >> 8) & 0xFF);
  colour[2] = uint8_t((c >> 16) & 0xFF);
  if (ok && size > 0) std::snprintf(text, size, "%s", line.c_str());
  return ok;
}

// ---- display ----

void CTrainingPreflightAI::ShowTitle() {
  if (CEventAI* referee = CEventAI::GetCurrent())
    referee->SetInfoTextSized(KeyText(strid_strPreflightTitle), s_infoTextSize.Get(), kRed);
}

void CTrainingPreflightAI::AddLine(const str& text, uint32_t colour) {
  if (CEventAI* referee = CEventAI::GetCurrent()) referee->AddInfoTextSized(text, s_infoTextSize.Get(), colour);
}

void CTrainingPreflightAI::AddKeyLine(int32_t key, uint32_t colour) {
  AddLine(CEventAI::GetKeyText(key), colour);
}

void CTrainingPreflightAI::ShowFailure(const str& text) {
  if (CEventAI* referee = CEventAI::GetCurrent()) referee->SetInfoText(text);
}

void CTrainingPreflightAI::AddPrompt() {
  if (m_autoContinue && m_state != kDidNotFinishCheckout) return;
  if (CEventAI* referee = CEventAI::GetCurrent()) referee->AddInfoText(CEventAI::TapKeyText());
}

void CTrainingPreflightAI::AddTravelLine(float min, float current, float max, bool ok) {
  AddLine(makestr("%s %4.0f - %s %4.0f - %s %4.0f", KeyText(strid_strMin), Percent(min), KeyText(strid_strCurrent),
                  Percent(current), KeyText(strid_strMax), Percent(max)),
          ok ? kGreen : kYellow);
}

void CTrainingPreflightAI::PlayCheckoutSound(const char* name) {
  if (CEventAI::GetCurrent()) CEventAI::PlaySoundOn(&m_soundHandle, name);
}

bool CTrainingPreflightAI::IsEngineOn() {
  CEventAI* referee = CEventAI::GetCurrent();
  return referee && GetPlayerVehicle() && referee->IsAnyEngineRunning();
}

// ---- the steps ----

bool CTrainingPreflightAI::GoesOn() {
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  return tapped || m_autoContinue;
}

void CTrainingPreflightAI::Fail(int32_t key) {
  PlayCheckoutSound("CheckoutFailed.wav");
  ShowFailure(CEventAI::GetKeyText(key));
  m_state = kDidNotFinishCheckout;
}

void CTrainingPreflightAI::TravelCheck(float reading, float* min, float* max, bool throttle) {
  static CSmStrID* const kCheckKeys[] = {&strid_strPreflightAileronServoCheck,
                                               &strid_strPreflightElevatorServoCheck,
                                               &strid_strPreflightRudderServoCheck,
                                               &strid_strPreflightThrottleServoCheck};
  static CSmStrID* const kFailKeys[] = {&strid_strPreflightAileronsNotChecked,
                                              &strid_strPreflightElevatorsNotChecked,
                                              &strid_strPreflightRudderNotChecked,
                                              &strid_strPreflightThrottleNotChecked};
  const int i = m_state - kAileronServoCheck;
  if (reading < *min) *min = reading;
  if (reading > *max) *max = reading;
  ShowTitle();
  AddKeyLine(kCheckKeys[i]->GetID(), kYellow);
  const bool ok = throttle ? (*min < kThrottleLow && *max > kThrottleHigh) : (*min < -kTravel && *max > kTravel);
  AddTravelLine(*min, reading, *max, ok);
  AddPrompt();
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  if (!tapped && !(ok && m_autoContinue)) return;
  if (!ok) {
    Fail(kFailKeys[i]->GetID());
    return;
  }
  PlayOkay();
  switch (m_state) {
    case kAileronServoCheck:
      m_elevatorMin = 1.0f, m_elevatorMax = 0.0f;
      m_state = kElevatorServoCheck;
      break;
    case kElevatorServoCheck:
      m_rudderMin = 1.0f, m_rudderMax = 0.0f;
      m_state = kRudderServoCheck;
      break;
    case kRudderServoCheck: {
      m_throttleMin = 1.0f, m_throttleMax = 0.0f;
      CGameObject* vehicle = GetPlayerVehicle();
      const EventVehicleOps& ops = GetEventVehicleOps();
      const int engines = vehicle && ops.engineCount ? ops.engineCount(vehicle) : 0;
      m_state = engines > 0 ? kThrottleServoCheck : kSuccessful;
      break;
    }
    default:
      ShowTitle();
      AddKeyLine(strid_strPreflightPreEngine.GetID(), kYellow);
      AddPrompt();
      m_state = kPreEngine;
      break;
  }
}

namespace {
float Throttle0() {
  CGameObject* vehicle = GetPlayerVehicle();
  const EventVehicleOps& ops = GetEventVehicleOps();
  return vehicle && ops.getThrottle ? ops.getThrottle(vehicle, 0) : 0.0f;
}
}  // namespace

void CTrainingPreflightAI::StartThrottle() {
  const float t = Throttle0();
  const bool in = kStartLow <= t && t <= kStartHigh;
  ShowTitle();
  AddLine(makestr("%s%4.0f%s%4.0f%s", KeyText(strid_strPreflightThrottleToStart1), 40.0,
                  KeyText(strid_strPreflightThrottleToStart2), 60.0, KeyText(strid_strPreflightThrottleToStart3)),
          kYellow);
  AddLine(makestr("%4.0f%%", Percent(t)), in ? kGreen : kYellow);
  AddPrompt();
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  if (!tapped && !(in && m_autoContinue)) return;
  if (!in) {
    Fail(strid_strPreflightThrottleTooHigh.GetID());
    return;
  }
  PlayOkay();
  if (m_autoContinue) {
    if (CEventAI* referee = CEventAI::GetCurrent()) referee->StartEngines();
  } else {
    ShowTitle();
    str line(KeyText(strid_strPreflightStartEngine1));
    line << CEventAI::PromptKey(strid_inpToggleEngineState.GetID(), false);
    line << KeyText(strid_strPreflightStartEngine2);
    AddLine(line, kYellow);
    AddPrompt();
  }
  m_state = kStartEngine;
}

void CTrainingPreflightAI::StartEngine() {
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  const bool on = IsEngineOn();
  if (!tapped && !(m_autoContinue && on)) return;
  if (!on) {
    Fail(strid_strPreflightEngineNotStarted.GetID());
    return;
  }
  if (!m_autoContinue) PlayOkay();
  ShowTitle();
  AddKeyLine(strid_strPreflightStartStopwatch.GetID(), kYellow);
  AddPrompt();
  m_state = kStartStopwatch;
}

void CTrainingPreflightAI::FullThrottle() {
  const float t = Throttle0();
  const bool full = t >= kFullThrottle;
  ShowTitle();
  AddLine(makestr("%s %3.0f%s", KeyText(strid_strPreflightFullThrottle1), 87.5,
                  KeyText(strid_strPreflightFullThrottle2)),
          kYellow);
  AddLine(makestr("%4.0f%%", Percent(t)), full ? kGreen : kYellow);
  AddPrompt();
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  if (!tapped && !(full && m_autoContinue)) return;
  PlayOkay();
  DeleteWarmupWatch();
  if (CStopwatch* watch = new (std::nothrow) CStopwatch()) m_warmupWatch = watch->GetID();
  m_state = kWarmup;
}

void CTrainingPreflightAI::Warmup() {
  CStopwatch* watch = m_warmupWatch ? CStopwatch::FindByID(m_warmupWatch) : nullptr;
  const double elapsed = watch ? watch->GetElapsed() : 0.0;
  const bool done = elapsed >= m_warmupTime;
  ShowTitle();
  AddLine(makestr("%s%1.0f%s", KeyText(strid_strPreflightLetWarmup1), double(m_warmupTime),
                  KeyText(strid_strPreflightLetWarmup2)),
          kYellow);
  const long whole = long(elapsed);
  char clock[48];  // room for any two longs
  std::snprintf(clock, sizeof clock, "%2ld:%2ld", whole / 60, whole % 60);
  for (char* c = clock; *c; ++c)
    if (*c == ' ') *c = '0';
  AddLine(clock, done ? kGreen : kYellow);
  AddPrompt();
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  if (!tapped && !(done && m_autoContinue)) return;
  if (!done) {
    Fail(strid_strPreflightNeedMoreWarmup.GetID());
    return;
  }
  PlayOkay();
  ShowTitle();
  AddKeyLine(strid_strPreflightFinishUp.GetID(), kYellow);
  AddPrompt();
  m_state = kFinishUp;
}

void CTrainingPreflightAI::FinalThrottle() {
  str line, readout;
  bool in = false;
  CEventAI::FormatThrottleWindow(line, readout, in, m_finalMin, m_finalMax);
  ShowTitle();
  AddKeyLine(strid_strPreflightChecklistFinalThrottle.GetID(), kYellow);
  AddLine(line, kYellow);
  AddLine(readout, in ? kGreen : kYellow);
  AddPrompt();
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  if (!in || !(tapped || m_autoContinue)) return;
  PlayOkay();
  SetCheckoutPassed(true);
  m_state = kSuccessful;
}

void CTrainingPreflightAI::Update() {
  if (int(s_doCheckout.Get()) == 0) m_state = kSuccessful;
  s_infoTextSize.Get();
  s_listTextSize.Get();
  s_textAdjustment.Get();
  if (m_respawned) m_state = kPlaneRespawned;
  CEventAI* referee = CEventAI::GetCurrent();
  CGameObject* vehicle = GetPlayerVehicle();
  if (vehicle) {
    const EventVehicleOps& ops = GetEventVehicleOps();
    const bool electric = ops.hasElectricEngine && ops.hasElectricEngine(vehicle);
    if (m_state < kStartEngine && !electric && IsEngineOn()) {
      ShowFailure(KeyText(strid_strPreflightEngineTooSoon));
      m_state = kDidNotFinishCheckout;
    } else if (m_state >= kStartStopwatch && m_state <= kThrottleToFinal && !IsEngineOn()) {
      ShowFailure(KeyText(strid_strPreflightNeedEngineOn));
      m_state = kDidNotFinishCheckout;
    }
  }
  switch (m_state) {
    case kStart:
      if (referee) {
        referee->FreezePlayer();
        referee->ArmSkipTicks();
      }
      ShowTitle();
      AddKeyLine(strid_strPreflightFrequencyBoard.GetID(), kYellow);
      AddPrompt();
      m_state = kFrequencyBoard;
      break;
    case kFrequencyBoard:
      if (!GoesOn()) break;
      PlayOkay();
      ShowTitle();
      AddKeyLine(strid_strPreflightPreServo.GetID(), kYellow);
      AddPrompt();
      m_state = kPreServo;
      break;
    case kPreServo:
      if (!GoesOn()) break;
      if (!m_autoContinue) PlayOkay();
      m_aileronMin = 1.0f, m_aileronMax = 0.0f;
      m_state = kAileronServoCheck;
      break;
    case kAileronServoCheck:
      if (vehicle && g_controls.ailRudSwapped && g_controls.ailRudSwapped(vehicle)) {
        m_elevatorMin = 1.0f, m_elevatorMax = 0.0f;
        m_state = kElevatorServoCheck;
        break;
      }
      TravelCheck(Reading(g_controls.aileron, vehicle), &m_aileronMin, &m_aileronMax, false);
      break;
    case kElevatorServoCheck:
      TravelCheck(Reading(g_controls.elevator, vehicle), &m_elevatorMin, &m_elevatorMax, false);
      break;
    case kRudderServoCheck:
      TravelCheck(Reading(g_controls.rudder, vehicle), &m_rudderMin, &m_rudderMax, false);
      break;
    case kThrottleServoCheck:
      TravelCheck(Throttle0(), &m_throttleMin, &m_throttleMax, true);
      break;
    case kPreEngine:
    case kStartStopwatch:
    case kFinishUp:
      if (!GoesOn()) break;
      if (!m_autoContinue) PlayOkay();
      m_state = m_state + 1;
      break;
    case kThrottleToStart:
      StartThrottle();
      break;
    case kStartEngine:
      StartEngine();
      break;
    case kThrottleToFull:
      FullThrottle();
      break;
    case kWarmup:
      Warmup();
      break;
    case kThrottleToFinal:
      FinalThrottle();
      break;
    case kSuccessful:
      if (referee) referee->ReleasePlayer();
      break;
    case kPlaneRespawned:
      m_respawned = 0;
      m_state = kStart;
      break;
    case kDidNotFinishCheckout:
      DeleteWarmupWatch();
      AddPrompt();
      m_state = kAcknowledgeMistake;
      break;
    case kAcknowledgeMistake:
      if (m_keyTapped) {
        m_keyTapped = 0;
        ShowFailure("");
        m_state = kUnsuccessful;
      }
      break;
    case kUnsuccessful:
      if (IsEngineOn()) {
        const EventVehicleOps& ops = GetEventVehicleOps();
        if (vehicle && ops.setEngineState) ops.setEngineState(vehicle, 0, false);
      }
      if (referee) referee->ReleasePlayer();
      break;
    default:
      break;
  }
}
