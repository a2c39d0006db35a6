#include "missions/eventfreefly.h"

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "foundation/stopwatch.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "missions/mission.h"
#include "views/overlayset.h"

SM_IMPLEMENT_PERSIST(CEventFreeFlyAI, CEventAI)

namespace {

SM_DECLARE_STRID(strFreeFlyWelcome);
SM_DEFINE_STRID(strFreeFlyWelcome);
SM_DECLARE_STRID(strFreeFlyStart);
SM_DEFINE_STRID(strFreeFlyStart);
SM_DECLARE_STRID(strTapEngine1);
SM_DEFINE_STRID(strTapEngine1);
SM_DECLARE_STRID(strTapEngine2);
SM_DEFINE_STRID(strTapEngine2);
SM_DECLARE_STRID(strRespawning);
SM_DEFINE_STRID(strRespawning);
SM_DECLARE_STRID(strPlaneBroken);
SM_DEFINE_STRID(strPlaneBroken);
SM_DECLARE_STRID(strNoFlyZone);
SM_DEFINE_STRID(strNoFlyZone);
SM_DECLARE_STRID(strAcknowledgeDisqualified);
SM_DEFINE_STRID(strAcknowledgeDisqualified);
SM_DECLARE_STRID(inpToggleEngineState);
SM_DEFINE_STRID(inpToggleEngineState);

GenericTunable s_respawnAlarmTime("respawnalarmtime", 5.0f);

bool AutoRespawn() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->AutoRespawn != 0 : true;
}

bool Disqualifications() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->Disqualifications != 0 : true;
}

// The row fill of the empty panel a checkout puts its rows into.
bool NoRowText(void*, char* text, size_t size, uint8_t*, float*) {
  if (text && size) text[0] = '\0';
  return false;
}

COverlaySet* Overlays() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr;
}

int EngineCountOf(CGameObject* vehicle) {
  const EventVehicleOps& ops = GetEventVehicleOps();
  return vehicle && ops.engineCount ? ops.engineCount(vehicle) : 0;
}

}  // namespace

CEventFreeFlyAI::~CEventFreeFlyAI() {
  DeleteStopwatches();
  CancelRespawnAlarm();
  EndCheckout();
}

void CEventFreeFlyAI::Setup(CMission* mission) {
  CEventAI::Setup(mission);
  m_engineOn = mission ? mission->GetEngineOn() : 0;
}

void CEventFreeFlyAI::DeleteStopwatch(int* id) {
  if (!*id) return;
  delete CStopwatch::FindByID(*id);
  *id = 0;
}

void CEventFreeFlyAI::DeleteStopwatches() {
  DeleteStopwatch(&m_startWatch);
  DeleteStopwatch(&m_engineWatch);
}

bool CEventFreeFlyAI::OnRespawnAlarm(void* data, CAlarm*) {
  AlarmRecord* record = static_cast<AlarmRecord*>(data);
  if (!record) return false;
  if (!record->cancelled) {
    auto* referee = static_cast<CEventFreeFlyAI*>(record->referee);
    // Dispatched, so no longer queued: the record is freed here.
    referee->m_respawnAlarm = 0;
    referee->RespawnNow();
  }
  delete record;
  return false;
}

void CEventFreeFlyAI::RespawnNow() {
  CancelRespawnAlarm();
  SetInfoText(GetKeyText(strid_strRespawning.GetID()));
  if (CGameEngine* engine = CGameEngine::m_geDefault) engine->RemovePlayerVehicle();
}

void CEventFreeFlyAI::Update() {
  if (IsRespawnPending()) m_state = kRespawned;
  switch (m_state) {
    case kWelcome:
      // An aircraft placed in the air starts with its engines running (so
      // that one flown by the AI keeps flying); with the event's engine
      // switch off the player's is stopped before the flight begins.
      if (!m_engineOn) CutEngines(false);
      PlayEventSound("FreeFlyWelcome.wav");
      SetInfoText(GetKeyText(strid_strFreeFlyWelcome.GetID()));
      if (WantsCheckout()) {
        FreezePlayer();
        ShowTapKeyPrompt();
        m_state = kWaitCheckout;
      } else {
        m_state = kStartFlying;
      }
      break;
    case kWaitCheckout:
      CutEngines(false);
      if (Tapped()) {
        if (WantsCheckout()) {
          if (COverlaySet* overlays = Overlays()) overlays->AddListPanel(&NoRowText);
          StartCheckout(0.5f, 0.99f);
          m_state = kCheckoutRunning;
        } else {
          ReleasePlayer();
          EndCheckout();
          m_state = kStartFlying;
        }
      }
      break;
    case kCheckoutRunning:
      if (!GetCheckout()) {
        // No checkout could be made: flown as if none was wanted.
        ReleasePlayer();
        m_state = kStartFlying;
      } else if (GetCheckout()->IsDone()) {
        EndCheckout();
        ReleasePlayer();
        SetInfoText("");
        m_state = kStartFlying;
      } else if (GetCheckout()->HasFailed()) {
        EndCheckout();
        SetInfoText("");
        m_state = kCheckoutFailed;
      } else {
        GetCheckout()->Update();
      }
      break;
    case kCheckoutFailed:
      CutEngines(false);
      m_state = kWaitCheckout;
      break;
    case kStartFlying:
      PlayEventSound("FreeFlyStart.wav");
      AddInfoText(GetKeyText(strid_strFreeFlyStart.GetID()));
      DeleteStopwatches();
      CancelRespawnAlarm();
      CancelPauseAlarm();
      ReleasePlayer();
      m_state = kFlyingSetup;
      break;
    case kFlyingSetup: {
      if (m_engineOn) StartEngines();
      RefillBays(500);
      m_startWatch = (new CStopwatch())->GetID();
      if (EngineCountOf(GetPlayerVehicle()) > 0) m_engineWatch = (new CStopwatch())->GetID();
      m_state = kFlying;
      break;
    }
    case kFlying:
      Flying();
      break;
    case kDisqualified:
      DeleteStopwatches();
      AddInfoText(GetKeyText(strid_strAcknowledgeDisqualified.GetID()));
      ShowTapKeyPrompt();
      m_state = kWaitRespawn;
      break;
    case kWaitRespawn:
      if (Tapped()) {
        SetInfoText(GetKeyText(strid_strRespawning.GetID()));
        if (CGameEngine* engine = CGameEngine::m_geDefault) engine->RemovePlayerVehicle();
      }
      break;
    case kDestroyed:
      PlayEventSound("EventPlaneBroke.wav");
      SetInfoText(GetKeyText(strid_strPlaneBroken.GetID()));
      if (AutoRespawn() && !m_respawnAlarm)
        m_respawnAlarm = ArmAlarm(&CEventFreeFlyAI::OnRespawnAlarm, s_respawnAlarmTime.Get());
      if (Disqualifications())
        m_state = kDisqualified;
      else if (AutoRespawn())
        m_state = kWaitRespawn;
      break;
    case kOutOfBounds:
      PlayEventSound("EventOutOfBounds.wav");
      SetInfoText(GetKeyText(strid_strNoFlyZone.GetID()));
      ArmPauseAlarm();
      if (Disqualifications()) m_state = kDisqualified;
      break;
    case kRespawned:
      m_respawnPending = 0;
      DeleteStopwatches();
      CancelRespawnAlarm();
      m_state = kStartFlying;
      break;
    default:
      break;
  }
}

void CEventFreeFlyAI::Flying() {
  if (m_startWatch) {
    CStopwatch* watch = CStopwatch::FindByID(m_startWatch);
    if (!watch) {
      m_startWatch = 0;
    } else if (watch->GetElapsed() > 5.0) {
      SetInfoText("");
      DeleteStopwatch(&m_startWatch);
    }
  }
  if (m_engineWatch) {
    if (IsAnyEngineRunning()) {
      DeleteStopwatch(&m_engineWatch);
      if (!m_startWatch) SetInfoText("");
    } else if (CStopwatch* watch = CStopwatch::FindByID(m_engineWatch)) {
      if (watch->GetElapsed() > 5.0) {
        str text(GetKeyText(strid_strTapEngine1.GetID()));
        text << PromptKey(strid_inpToggleEngineState.GetID()) << GetKeyText(strid_strTapEngine2.GetID());
        SetInfoText(text);
      }
    }
  }
  CGameObject* vehicle = GetPlayerVehicle();
  if (!vehicle || (vehicle->m_obFlags & CGameObject::kScoreAwarded)) {
    if (AutoRespawn()) m_state = kDestroyed;
    return;
  }
  if (IsOutOfBounds() && Disqualifications()) m_state = kOutOfBounds;
}
