/*
 * Holds the shared services of a referee that watches the player's aircraft during an event or a
 * training lesson. Commands leave a key tap and a stick value behind, DoTick counts and calls
 * Update, and the other methods let a referee query the aircraft, cut its engines, freeze and
 * release it, run a checkout and put up texts and sounds. The aircraft is reached through a table
 * of functions set from outside, and each use tolerates a missing entry. The referee owns its
 * checkout, its sound handle and the record of its pause alarm, and its destructor gives up all
 * three.
 */
#include "missions/eventai.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "foundation/alarms.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "foundation/tunables.h"
#include "platform/input.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/radio.h"
#include "views/soundhandle.h"
#include "views/soundprocessor.h"

SM_IMPLEMENT_PERSIST(CEventAI, CCommandProcessor)

CEventAI* CEventAI::s_current = nullptr;

namespace {

// sysAnyKey and inpStickXAnalog are compared with command names, NoFlyZone names a global property
// list, and the str... ids are keys into the string table.
SM_DECLARE_STRID(sysAnyKey);
SM_DEFINE_STRID(sysAnyKey);
SM_DECLARE_STRID(sysEndMission);
SM_DEFINE_STRID(sysEndMission);
SM_DECLARE_STRID(inpStickXAnalog);
SM_DEFINE_STRID(inpStickXAnalog);
SM_DECLARE_STRID(NoFlyZone);
SM_DEFINE_STRID(NoFlyZone);
SM_DECLARE_STRID(strTrainingSetThrottle1);
SM_DEFINE_STRID(strTrainingSetThrottle1);
SM_DECLARE_STRID(strTrainingSetThrottle2);
SM_DEFINE_STRID(strTrainingSetThrottle2);
SM_DECLARE_STRID(strTrainingSetThrottle3);
SM_DEFINE_STRID(strTrainingSetThrottle3);
SM_DECLARE_STRID(strTrainingSetThrottle4);
SM_DEFINE_STRID(strTrainingSetThrottle4);
SM_DECLARE_STRID(strTapKey1);
SM_DEFINE_STRID(strTapKey1);
SM_DECLARE_STRID(strTapKey2);
SM_DEFINE_STRID(strTapKey2);
SM_DECLARE_STRID(strNoKeyBound);
SM_DEFINE_STRID(strNoKeyBound);
SM_DECLARE_STRID(strTapToQuit1);
SM_DEFINE_STRID(strTapToQuit1);
SM_DECLARE_STRID(strTapToQuit2);
SM_DEFINE_STRID(strTapToQuit2);
SM_DECLARE_STRID(strTapToRestart1);
SM_DEFINE_STRID(strTapToRestart1);
SM_DECLARE_STRID(strTapToRestart2);
SM_DEFINE_STRID(strTapToRestart2);
SM_DECLARE_STRID(strTrainingPaused);
SM_DEFINE_STRID(strTrainingPaused);
SM_DECLARE_STRID(strTrainingUnpaused);
SM_DEFINE_STRID(strTrainingUnpaused);

// In seconds, the delay ArmPauseAlarm gives its alarm.
GenericTunable s_pauseTimeout("pausetimeout", 0.75f);
// ArmSkipTicks cuts this to a whole number. SkipTick lowers the count before it tests it, so 5
// makes four calls answer true and the fifth false.
GenericTunable s_skipFrameCount("skipframecount", 5.0f);
GenericTunable s_infoTextSize("infotextsize", 0.045f);
GenericTunable s_infoLargeTextSize("infolargetextsize", 0.07f);
GenericTunable s_targetDropReloadTime("targetdropreloadtime", 3.0f);

constexpr uint32_t kRed = 255;

// These three belong to the program and not to one referee, so they outlast any CEventAI. Entries
// of the table may be null, which is why the helpers below test an entry before they call it.
EventVehicleOps g_vehicleOps{};
EventCheckoutMaker g_checkoutMaker = nullptr;
bool g_checkoutPassed = false;

// Null without an engine or when its overlay set is of another class; the text methods then do
// nothing.
COverlaySet* Overlays() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr;
}

// Goes from the vehicle's handle to its scene object and from there to the owner of the inertia
// body. Callers must expect null.
CInertia* BodyOf(CGameObject* vehicle) {
  CSmObject* object = vehicle ? CSmObject::findAux(vehicle->GetHandle()) : nullptr;
  CInertiaOwner* owner = InertiaOwnerOf(object);
  return owner ? owner->InertiaBody() : nullptr;
}

int EngineCount(CGameObject* vehicle) {
  return vehicle && g_vehicleOps.engineCount ? g_vehicleOps.engineCount(vehicle) : 0;
}

// Does not test the vehicle, unlike its neighbours. Callers loop up to EngineCount, which is 0 for
// a null vehicle, so keep that bound on any new call.
float Throttle(CGameObject* vehicle, int i) {
  return g_vehicleOps.getThrottle ? g_vehicleOps.getThrottle(vehicle, i) : 0.0f;
}

void SetEngineState(CGameObject* vehicle, bool on) {
  if (vehicle && g_vehicleOps.setEngineState) g_vehicleOps.setEngineState(vehicle, 0, on);
}

void SetThrottle(CGameObject* vehicle, float value) {
  if (vehicle && g_vehicleOps.setThrottle) g_vehicleOps.setThrottle(vehicle, 0, value);
}

bool HasElectricEngine(CGameObject* vehicle) {
  return vehicle && g_vehicleOps.hasElectricEngine && g_vehicleOps.hasElectricEngine(vehicle);
}

void ResetEngineInput() {
  if (CInputManager* input = CGameEngine::GetInputManager()) input->ResetInput();
}

// Without preferences, disqualifications count as switched on.
bool PrefDisqualifications() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->Disqualifications != 0 : true;
}

}  // namespace

CEventCheckout::~CEventCheckout() = default;

void SetEventCheckoutMaker(EventCheckoutMaker maker) { g_checkoutMaker = maker; }
EventCheckoutMaker GetEventCheckoutMaker() { return g_checkoutMaker; }
// The flag stays set when one referee replaces another, so a checkout once passed is not asked for
// again until this is called with false.
void SetCheckoutPassed(bool passed) { g_checkoutPassed = passed; }
bool IsCheckoutPassed() { return g_checkoutPassed; }

// The table is copied, so the caller's own need not outlive the call. Null empties every entry.
void SetEventVehicleOps(const EventVehicleOps* ops) { g_vehicleOps = ops ? *ops : EventVehicleOps{}; }
const EventVehicleOps& GetEventVehicleOps() { return g_vehicleOps; }

// The player's aircraft, also while the player looks through the slew
// camera: the aircraft flies on, and looking around must not read as
// having lost it (the referees would call it broken and disqualify).
CGameObject* GetPlayerVehicle() {
  CPlayer* player = EnginePlayer();
  const SmHandle id = player ? player->GetObjectID(true) : 0;
  CSmObject* object = id ? CSmObject::findAux(id) : nullptr;
  // The cast is unchecked: it relies on the userData of the player's scene object being a
  // CGameObject.
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

// ---- construction ----

CEventAI::CEventAI() {
  s_current = this;
  ReadNoFlyZone();
}

// The pause alarm must go with the referee, because its record holds a plain pointer back to this
// object that OnPauseAlarm would follow.
CEventAI::~CEventAI() {
  if (CSoundProcessor* sounds = CSoundProcessor::GetInstance()) {
    if (m_soundHandle && sounds->FindHandle(m_soundHandle)) sounds->DestroyHandle(m_soundHandle);
  }
  m_soundHandle = 0;
  CancelPauseAlarm();
  EndCheckout();
  // A newer referee may have been constructed before this one is destroyed; its claim to s_current
  // is then left alone.
  if (s_current == this) s_current = nullptr;
}

void CEventAI::Setup(CMission* mission) { m_mission = mission; }

// Both inputs are latched: the tap stays until TakeKeyTap or a prompt clears it, and the stick
// keeps its last value while no new one comes. A running checkout gets the whole list too,
// including the nodes already used here.
void CEventAI::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    if (node->Name() == strid_sysAnyKey.GetID() && node->Type() == SM_PROP_FLAG) {
      m_keyTapped = 1;
    } else if (node->Name() == strid_inpStickXAnalog.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_stickValue = node->Value().f;
    }
  }
  if (m_checkout) m_checkout->ProcessCommands(commands);
}

// The count goes up first, so Update sees the number of the tick it is running in.
void CEventAI::DoTick() {
  ++m_ticks;
  Update();
}

void CEventAI::Update() {}

// A running checkout deals with the new aircraft itself; without one the change is kept in
// m_respawnPending.
void CEventAI::OnPlayerReplaced() {
  if (m_checkout)
    m_checkout->OnPlayerReplaced();
  else
    m_respawnPending = 1;
}

// Reading the tap uses it up, and several taps between two calls count as one.
bool CEventAI::TakeKeyTap() {
  const bool tapped = m_keyTapped != 0;
  m_keyTapped = 0;
  return tapped;
}

// Expects a list whose first node is an unnamed list that starts with an array of at least 12
// floats. They fill four rows of three, so float 7 lands in row 2, column 1. Nothing is written
// until every check has passed, so a malformed list leaves the zone as it was.
void CEventAI::ReadNoFlyZone() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmPropList* list = nullptr;
  if (!engine || !engine->GetGlobalPropList(&list, strid_NoFlyZone.GetID()) || !list) return;
  CSmPropNode* first = SM_FirstPropRef(list);
  if (!first || first->Type() != SM_PROP_LIST || first->Name() != 0) return;
  CSmPropNode* inner = SM_FirstPropRef(first);
  if (!inner || inner->Type() != SM_PROP_FLOATARRAY || !inner->Value().array) return;
  const SmPropArray* array = inner->Value().array;
  if (array->count < 12) return;
  for (int i = 0; i < 12; ++i) m_noFlyZone[i / 3][i % 3] = array->floats()[i];
}

// ---- the aircraft ----

bool CEventAI::IsAnyEngineRunning() {
  CGameObject* vehicle = GetPlayerVehicle();
  if (!vehicle) return false;
  // An electric engine counts as running whatever its state, so the answer stays true even after
  // CutEngines.
  if (HasElectricEngine(vehicle)) return true;
  const int n = EngineCount(vehicle);
  for (int i = 0; i < n; ++i)
    if (g_vehicleOps.isEngineRunning && g_vehicleOps.isEngineRunning(vehicle, i)) return true;
  return false;
}

// A throttle up to 0.11 counts as closed. With no aircraft or no engines the loop has nothing to
// refuse, and the answer is true.
bool CEventAI::IsThrottleClosed() {
  CGameObject* vehicle = GetPlayerVehicle();
  const int n = EngineCount(vehicle);
  for (int i = 0; i < n; ++i)
    if (Throttle(vehicle, i) > 0.11f) return false;
  return true;
}

// With disqualifications off, damage matters in training alone. A missing aircraft counts as
// broken, but one whose table has no isBroken entry does not.
bool CEventAI::IsPlaneBroken() {
  if (!PrefDisqualifications() && !IsTraining()) return false;
  CGameObject* vehicle = GetPlayerVehicle();
  if (!vehicle) return true;
  return g_vehicleOps.isBroken && g_vehicleOps.isBroken(vehicle);
}

void CEventAI::CutEngines(bool armSkip) {
  CGameObject* vehicle = GetPlayerVehicle();
  if (vehicle && (HasElectricEngine(vehicle) || IsAnyEngineRunning())) {
    SetEngineState(vehicle, false);
    SetThrottle(vehicle, 0.0f);
  }
  // Armed even if there was no engine to cut.
  if (armSkip) ArmSkipTicks();
}

void CEventAI::StartEngines() {
  if (CGameObject* vehicle = GetPlayerVehicle()) SetEngineState(vehicle, true);
}

void CEventAI::ArmSkipTicks() {
  m_skipCount = static_cast<int>(s_skipFrameCount.Get());
  ResetEngineInput();
}

bool CEventAI::SkipTick() {
  if (m_skipCount > 0) --m_skipCount;
  return m_skipCount != 0;
}

// Stops the aircraft in place and keeps what ReleasePlayer needs to set it going again: the speed
// and whether an engine ran.
void CEventAI::FreezePlayer() {
  CGameObject* vehicle = GetPlayerVehicle();
  if (!vehicle) return;
  CInertia* body = BodyOf(vehicle);
  // An aircraft already frozen is left alone; a second pass would overwrite the saved speed and
  // engine state with those of the halted aircraft.
  if (!body || (body->GetFlags() & CInertia::kFrozen)) return;
  ShowRadioText(GetKeyText(strid_strTrainingPaused.GetID()));
  m_savedSpeed = static_cast<float>(vehicle->GetSpeedMPH());
  m_enginesWereRunning = IsAnyEngineRunning() ? 1 : 0;
  if (m_enginesWereRunning) {
    SetEngineState(vehicle, false);
    SetThrottle(vehicle, 0.0f);
  }
  body->SetFrozen(true);
}

void CEventAI::ReleasePlayer() {
  CGameObject* vehicle = GetPlayerVehicle();
  if (!vehicle) return;
  CInertia* body = BodyOf(vehicle);
  if (body && (body->GetFlags() & CInertia::kFrozen)) {
    if (m_enginesWereRunning) SetEngineState(vehicle, true);
    // The order matters: the body is unfrozen and its motion reset before the saved speed is set,
    // since a later reset would undo that speed. The throttle stays where FreezePlayer put it, at
    // 0.
    body->SetFrozen(false);
    body->ResetMotion();
    body->SetForwardSpeedMPH(m_savedSpeed);
    ShowRadioText(GetKeyText(strid_strTrainingUnpaused.GetID()));
  }
  ResetEngineInput();
}

// Recognises the stick value going low, high and low again, one stage per call: 0.05, then 0.9,
// then 0.05 answers true on the third call. Values between 0.1 and 0.8 neither advance the gesture
// nor break it off.
bool CEventAI::DetectThrottleBlip() {
  if (!m_blipLow) {
    if (m_stickValue < 0.1f) m_blipLow = 1;
    return false;
  }
  if (!m_blipHigh) {
    m_blipHigh = m_stickValue > 0.8f ? 1 : 0;
    return false;
  }
  if (m_stickValue < 0.1f) {
    ClearThrottleBlip();
    return true;
  }
  return false;
}

// The record passes to the alarm and is freed in one of two places: by the callback when the alarm
// fires, or by CancelAlarmRecord before that. A new callback must free it as OnPauseAlarm does.
int CEventAI::ArmAlarm(bool (*callback)(void*, CAlarm*), float seconds) {
  AlarmRecord* record = new (std::nothrow) AlarmRecord{this, 0};
  if (!record) return 0;
  CAlarm alarm(callback, seconds, record);
  return alarm.GetID();
}

void CEventAI::CancelAlarmRecord(int* alarmId) {
  if (!*alarmId) return;
  CAlarm info;
  // The record can be reached only through the alarm's data, so it is fetched and freed before the
  // alarm is cancelled.
  if (CAlarm::GetInfo(*alarmId, &info)) {
    delete static_cast<AlarmRecord*>(info.GetData());
    CAlarm::Cancel(*alarmId);
  }
  *alarmId = 0;
}

void CEventAI::ArmPauseAlarm() {
  // A pending alarm keeps its time, so calling this on every tick does not push the pause back.
  if (m_pauseAlarm) return;
  m_pauseAlarm = ArmAlarm(&CEventAI::OnPauseAlarm, s_pauseTimeout.Get());
}

bool CEventAI::OnPauseAlarm(void* data, CAlarm*) {
  AlarmRecord* record = static_cast<AlarmRecord*>(data);
  if (!record || record->cancelled) return false;
  // Copied out because the record is deleted before the referee is used for the last time.
  CEventAI* referee = record->referee;
  // The alarm is being dispatched: it is no longer queued, so the record
  // is freed here rather than by the cancel.
  referee->m_pauseAlarm = 0;
  delete record;
  referee->FreezePlayer();
  return false;
}

void CEventAI::CancelPauseAlarm() { CancelAlarmRecord(&m_pauseAlarm); }

// Takes the position from the object's previous matrix, not its current one. The result is the
// origin when there is no aircraft.
void CEventAI::GetPlayerPosition(double out[3]) {
  out[0] = out[1] = out[2] = 0;
  CGameObject* vehicle = GetPlayerVehicle();
  CSmObject* object = vehicle ? CSmObject::findAux(vehicle->GetHandle()) : nullptr;
  const SmMatrix* m = object ? object->GetPrevMatrix() : nullptr;
  if (!m) return;
  for (int i = 0; i < 3; ++i) out[i] = m->t[i];
}

void CEventAI::RefillBays(int count) {
  CGameObject* vehicle = GetPlayerVehicle();
  if (vehicle && g_vehicleOps.refillBays) g_vehicleOps.refillBays(vehicle, count, s_targetDropReloadTime.Get());
}

// Writes minutes and seconds and answers true only when they differ from the pair last shown;
// otherwise the buffer is left untouched. The pair is kept per referee, so two clocks on one
// referee would disturb each other. 75.3 gives 01:15; rounded up, 59.5 becomes 60.49 and gives
// 01:00.
bool CEventAI::FormatClock(double seconds, char* out, size_t size, bool roundUp) {
  if (roundUp) seconds += 0.99;
  const long whole = static_cast<long>(seconds);
  const int minutes = static_cast<int>(seconds / 60.0);
  const int secs = static_cast<int>(whole % 60);
  if (minutes == m_shownMinutes && secs == m_shownSeconds) return false;
  if (out && size > 0) {
    std::snprintf(out, size, "%2d:%2d", minutes, secs);
    for (char* c = out; *c; ++c)
      if (*c == ' ') *c = '0';
  }
  m_shownMinutes = minutes;
  m_shownSeconds = secs;
  return true;
}

// ---- the checkout ----

bool CEventAI::WantsCheckout() {
  if (g_checkoutPassed || !g_checkoutMaker) return false;
  CPreferences* p = CPreferences::GetDefault();
  if (!p) return false;
  return (IsTraining() ? p->TrainingPreflightCheckout : p->ActivityPreflightCheckout) != 0;
}

// Any earlier checkout is deleted first. The referee owns what the maker returns, and without a
// maker it is left with none.
void CEventAI::StartCheckout(float minFinalThrottle, float maxFinalThrottle) {
  EndCheckout();
  if (g_checkoutMaker) m_checkout = g_checkoutMaker(minFinalThrottle, maxFinalThrottle);
}

void CEventAI::EndCheckout() {
  delete m_checkout;
  m_checkout = nullptr;
}

// ---- texts and sounds ----

const char* CEventAI::GetKeyText(int32_t key) {
  const char* text = SM_IDToStr(PlatformGetStringID(key));
  return text ? text : "";
}

void CEventAI::SetInfoText(const str& text) { SetInfoTextSized(text, s_infoTextSize.Get(), kRed); }

void CEventAI::AddInfoText(const str& text) { AddInfoTextSized(text, s_infoTextSize.Get(), kRed); }

void CEventAI::SetInfoTextLarge(const str& text, uint32_t colour) {
  SetInfoTextSized(text, s_infoLargeTextSize.Get(), colour);
}

void CEventAI::SetInfoTextSized(const str& text, float size, uint32_t colour) {
  if (COverlaySet* overlays = Overlays()) overlays->GetInfoPanel()->SetText(text.c_str(), size, colour);
}

void CEventAI::AddInfoTextSized(const str& text, float size, uint32_t colour) {
  if (COverlaySet* overlays = Overlays()) overlays->GetInfoPanel()->AddText(text.c_str(), size, colour);
}

void CEventAI::ShowRadioText(const str& text) {
  COverlaySet* overlays = Overlays();
  if (CRadio* radio = overlays ? overlays->GetRadio() : nullptr) radio->AddMessage(text.c_str(), nullptr);
}

void CEventAI::PlayEventSound(const str& fileName) { PlaySoundOn(&m_soundHandle, fileName); }

// The caller's slot holds one sound at a time: the old one is stopped and destroyed before a new
// handle is stored. The slot is both read and written, so it must start at 0 or at a valid handle.
void CEventAI::PlaySoundOn(int32_t* soundHandle, const str& fileName) {
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  if (!sounds) return;
  if (*soundHandle) {
    if (CSoundHandle* old = sounds->FindHandle(*soundHandle)) old->Stop();
    sounds->DestroyHandle(*soundHandle);
    *soundHandle = 0;
  }
  CPlayer* player = EnginePlayer();
  const SmHandle owner = player ? player->GetObjectID(true) : 0;
  *soundHandle = CreateSoundHandle(owner);
  CSoundHandle* handle = *soundHandle ? sounds->FindHandle(*soundHandle) : nullptr;
  if (!handle) return;
  handle->SetPanDoppler(false);
  handle->SetDistanceLevel(false);
  // An empty file name is passed on as token 0 instead of being turned into an id.
  const int32_t token = fileName.c_str()[0] ? SM_StrToID(fileName.c_str()) : 0;
  handle->LoadDefinition(nullptr, token, true);
  handle->Play(owner);
}

str CEventAI::BindingName(int32_t command) {
  str name;
  if (CInputManager* input = CGameEngine::GetInputManager()) input->GetBindingName(&name, command);
  return name;
}

// Gives the name of the bound key, in quotes if asked, or else a phrase that tells the player
// which command needs a key and in which file.
str CEventAI::PromptKey(int32_t command, bool quoted) {
  const str name = BindingName(command);
  if (name.c_str()[0]) {
    str text;
    if (quoted) text << "\"";
    text << name;
    if (quoted) text << "\"";
    return text;
  }
  // The table's text takes the command's name and then the key file's in
  // place of its two "%s"; it is data, so it is never used as a format.
  // Without the table, a text is its key's own name.
  const char* wording = GetKeyText(strid_strNoKeyBound.GetID());
  const bool worded = wording[0] && std::strcmp(wording, "strNoKeyBound") != 0;
  std::string words = worded ? wording : "a key bound to %s in %s";
  const char* commandName = SM_IDToStr(command);
  CPreferences* prefs = CPreferences::GetDefault();
  const char* keyFile = prefs && prefs->InputMap.c_str()[0] ? prefs->InputMap.c_str() : "the key file";
  size_t from = 0;
  for (const char* value : {commandName ? commandName : "", keyFile}) {
    const size_t at = words.find("%s", from);
    if (at == std::string::npos) break;
    words.replace(at, 2, value);
    // The search goes on behind the inserted value, so a "%s" inside a command's name is not taken
    // for the second placeholder.
    from = at + std::strlen(value);
  }
  return str(words.c_str());
}

str CEventAI::TapKeyText() {
  str text(GetKeyText(strid_strTapKey1.GetID()));
  text << PromptKey(strid_sysAnyKey.GetID());
  text << GetKeyText(strid_strTapKey2.GetID());
  return text;
}

void CEventAI::ShowTapKeyPrompt() {
  AddInfoText(TapKeyText());
  // A tap or blip made before the prompt appeared must not answer it, so both are cleared.
  m_keyTapped = 0;
  ClearThrottleBlip();
}

void CEventAI::ShowQuitRestartPrompt() {
  str text(GetKeyText(strid_strTapToQuit1.GetID()));
  text << PromptKey(strid_sysEndMission.GetID());
  text << GetKeyText(strid_strTapToQuit2.GetID());
  text << "\n";
  text << GetKeyText(strid_strTapToRestart1.GetID());
  text << PromptKey(strid_sysAnyKey.GetID());
  text << GetKeyText(strid_strTapToRestart2.GetID());
  SetInfoText(text);
  m_keyTapped = 0;
  ClearThrottleBlip();
}

// Compares the mean throttle of all engines with the window, both ends excluded: for 0.2 to 0.4, a
// mean of 0.3 is inside and exactly 0.2 is not. The readout is rounded, so 0.404 shows as 40% yet
// lies outside. Without engines the mean is 0.
void CEventAI::FormatThrottleWindow(str& line, str& readout, bool& inWindow, float min, float max) {
  CGameObject* vehicle = GetPlayerVehicle();
  const int n = EngineCount(vehicle);
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += Throttle(vehicle, i);
  const float average = n > 0 ? sum / static_cast<float>(n) : 0.0f;
  inWindow = min < average && average < max;
  // The table's texts are passed as arguments and not as the format, so a percent sign in them is
  // harmless.
  line = makestr("%s%3.0f%s%3.0f%s", GetKeyText(strid_strTrainingSetThrottle1.GetID()), min * 100.0,
                 GetKeyText(strid_strTrainingSetThrottle2.GetID()), max * 100.0,
                 GetKeyText(strid_strTrainingSetThrottle3.GetID()));
  readout = makestr("%s%3.0f%%\n", GetKeyText(strid_strTrainingSetThrottle4.GetID()), average * 100.0);
}
