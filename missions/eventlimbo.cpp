#include "missions/eventlimbo.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "missions/limbotape.h"
#include "missions/mission.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "views/overlaypanel.h"
#include "views/overlayset.h"

SM_IMPLEMENT_PERSIST(CEventLimboAI, CEventAI)

namespace {

#define LIMBO_KEY(n) \
  SM_DECLARE_STRID(n); \
  SM_DEFINE_STRID(n)
LIMBO_KEY(strLimboInstructions);
LIMBO_KEY(strLimboWelcome1);
LIMBO_KEY(strLimboWelcome2);
LIMBO_KEY(strLimboEventOver);
LIMBO_KEY(strPoint);
LIMBO_KEY(strPoints);
LIMBO_KEY(strLimboScore);
LIMBO_KEY(strInvertedLimboScore);
LIMBO_KEY(strEventRestartEngine);
LIMBO_KEY(strScore);
LIMBO_KEY(strCutThrottle);
LIMBO_KEY(strStartEngine);
LIMBO_KEY(strEventSayWhen);
LIMBO_KEY(strGoodLuck);
LIMBO_KEY(strGetReady);
LIMBO_KEY(strGo);
LIMBO_KEY(strCongratulations);
LIMBO_KEY(strPlayerScore);
LIMBO_KEY(strAcknowledgeDisqualified);
LIMBO_KEY(strThrottleDisqualify);
LIMBO_KEY(strPlaneBroken);
LIMBO_KEY(strNoFlyZone);
LIMBO_KEY(strRespawning);
LIMBO_KEY(limbopost);
LIMBO_KEY(limbotape);
#undef LIMBO_KEY

constexpr uint32_t kRed = 255;

bool Disqualifications() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->Disqualifications != 0 : true;
}

COverlaySet* Overlays() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr;
}

void DeleteObject(SmHandle* id) {
  if (*id && CSmObject::findAux(*id)) smDeleteObj(*id);
  *id = 0;
}

}  // namespace

CEventLimboAI::CEventLimboAI() {
  COverlaySet* overlays = Overlays();
  m_panel = overlays ? overlays->AddListPanel(&CEventLimboAI::LimboRowText) : nullptr;
  if (!m_panel) return;
  for (int row = 0; row < 2; ++row) {
    RowRecord* record = new (std::nothrow) RowRecord{this, row};
    if (!record) continue;
    m_rowRecords.push_back(record);
    m_rowIds.push_back(m_panel->AddRow(record, &CEventLimboAI::LimboRowText));
  }
}

CEventLimboAI::~CEventLimboAI() {
  CancelAlarms();
  EndCheckout();
  if (GetGameState() == kGameShuttingDown) {
    // The end of the flight takes every scene object away: only the hook
    // is let go.
    if (GetLimboTapeHookData() == m_hookRecord) SetLimboTapeHook(nullptr, nullptr);
    delete m_hookRecord;
    m_hookRecord = nullptr;
  } else {
    RemoveCourse();
  }
  // The panel belongs to the overlay set, which may already be gone at the
  // end of a flight; the rows are taken out only while it is there.
  if (m_panel && Overlays())
    for (int id : m_rowIds) m_panel->RemoveRow(id);
  for (RowRecord* record : m_rowRecords) delete record;
  m_rowRecords.clear();
  m_rowIds.clear();
}

void CEventLimboAI::Setup(CMission* mission) {
  CEventAI::Setup(mission);
  if (!mission) return;
  const MsnEventOptions& o = mission->GetEventOptions();
  float origin[3];
  mission->GetEquipmentOrigin(origin);
  const double o3[3] = {origin[0], origin[1], origin[2]};
  SetCourse(o.limboTime, o.limboTop, o.limboBottom, o.limboWidth, o3);
}

void CEventLimboAI::SetCourse(int eventTime, int top, int bottom, int width, const double origin[3]) {
  m_eventTime = eventTime;
  m_top = top;
  m_bottom = bottom;
  m_width = width;
  for (int i = 0; i < 3; ++i) m_origin[i] = origin[i];
  m_gate[0] = origin[0];
  m_gate[1] = origin[1] - 150.0;
  m_gate[2] = origin[2];
}

bool CEventLimboAI::LimboRowText(void* row, char* text, size_t size, uint8_t*, float*) {
  if (!text || size == 0) return false;
  text[0] = '\0';
  const RowRecord* record = static_cast<const RowRecord*>(row);
  if (!record || !record->referee) return false;
  CEventLimboAI* referee = record->referee;
  if (record->row == 0) {
    CAlarm info;
    if (referee->m_eventAlarm && CAlarm::GetInfo(referee->m_eventAlarm, &info))
      return referee->FormatClock(info.GetTimeLeft(), text, size, true);
    return true;
  }
  if (record->row == 1) {
    if (referee->m_state == kRunning)
      std::snprintf(text, size, "%s: %d", GetKeyText(strid_strScore.GetID()), referee->GetScore());
    return true;
  }
  return false;
}

bool CEventLimboAI::OnEventAlarm(void* data, CAlarm*) {
  auto* referee = static_cast<CEventLimboAI*>(data);
  if (!referee) return false;
  referee->m_eventAlarm = 0;
  if (referee->m_state == kCountdown)
    referee->m_state = kGo;
  else if (referee->m_state == kRunning)
    referee->m_state = kTimeUp;
  return false;
}

bool CEventLimboAI::OnPassTextAlarm(void* data, CAlarm*) {
  auto* referee = static_cast<CEventLimboAI*>(data);
  if (!referee) return false;
  referee->m_passTextAlarm = 0;
  referee->SetInfoText("");
  return false;
}

void CEventLimboAI::OnTapeCut(void* data, SmHandle) {
  CEventLimboAI* referee = data ? *static_cast<CEventLimboAI**>(data) : nullptr;
  if (!referee || GetGameState() == kGameShuttingDown || referee->m_removing) return;
  referee->PlayEventSound("LimboTapeCut.wav");
  if (referee->m_state == kRunning) referee->m_state = kTapeCut;
}

void CEventLimboAI::CancelAlarms() {
  if (m_eventAlarm) CAlarm::Cancel(m_eventAlarm);
  m_eventAlarm = 0;
  if (m_passTextAlarm) CAlarm::Cancel(m_passTextAlarm);
  m_passTextAlarm = 0;
}

SmHandle CEventLimboAI::PlaceTape(double z) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  SmMatrix identity;
  smSetIdentity(&identity);
  const SmHandle tape = engine ? engine->CreateFromCloset(strid_limbotape.GetID(), &identity, nullptr) : 0;
  CSmObject* object = tape ? CSmObject::findAux(tape) : nullptr;
  if (!object) return tape;
  const double r = object->GetRadius();
  SmMatrix m;
  if (r > 0) {
    const double s = m_width / (2.0 * r);
    smScale(1, s, 1, &m);
    smSetObjTextureMatrix(tape, &m);
    if (r * s <= 1e30) object->UpdateRadius(static_cast<float>(r * s));
  } else {
    // A tape model without extent cannot be stretched: it stays as it is.
    smSetIdentity(&m);
  }
  m.t[0] = m_gate[0];
  m.t[1] = m_gate[1];
  m.t[2] = m_gate[2] + z;
  smSetMatrixKind(&m);
  object->ResetMatrix(&m);
  return tape;
}

void CEventLimboAI::PlaceCourse() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine) {
    const double half = m_width / 2.0;
    const double y[2] = {m_gate[1] + half, m_gate[1] - half};
    SmHandle* posts[2] = {&m_post1, &m_post2};
    for (int i = 0; i < 2; ++i) {
      SmMatrix m;
      smSetIdentity(&m);
      *posts[i] = engine->CreateFromCloset(strid_limbopost.GetID(), &m, nullptr);
      if (CSmObject* object = *posts[i] ? CSmObject::findAux(*posts[i]) : nullptr) {
        smTranslate(m_gate[0], y[i], m_gate[2], &m);
        object->ResetMatrix(&m);
      }
    }
    m_topTape = PlaceTape(m_top);
    if (m_bottom != 0) m_bottomTape = PlaceTape(m_bottom);
  }
  delete m_hookRecord;
  m_hookRecord = new (std::nothrow) CEventLimboAI*(this);
  if (m_hookRecord) SetLimboTapeHook(&CEventLimboAI::OnTapeCut, m_hookRecord);
}

void CEventLimboAI::RemoveCourse() {
  m_removing = 1;
  if (GetLimboTapeHookData() == m_hookRecord) SetLimboTapeHook(nullptr, nullptr);
  delete m_hookRecord;
  m_hookRecord = nullptr;
  DeleteObject(&m_post1);
  DeleteObject(&m_post2);
  DeleteObject(&m_topTape);
  DeleteObject(&m_bottomTape);
  m_removing = 0;
}

void CEventLimboAI::JudgePass() {
  double p[3];
  GetPlayerPosition(p);
  const double* q = m_previous;
  const double gx = m_gate[0];
  const bool crossing = (p[0] < gx && q[0] > gx) || (p[0] > gx && q[0] < gx);
  const float yLow = static_cast<float>(m_gate[1] - m_width / 2.0);
  const float yHigh = static_cast<float>(m_gate[1] + m_width / 2.0);
  const float zLow = static_cast<float>(m_gate[2] + m_bottom);
  const float zHigh = static_cast<float>(m_gate[2] + m_top);
  if (crossing && yLow < p[1] && p[1] < yHigh && zLow < p[2] && p[2] < zHigh) {
    double roll = 0;
    CGameObject* vehicle = GetPlayerVehicle();
    CSmObject* object = vehicle ? CSmObject::findAux(vehicle->GetHandle()) : nullptr;
    if (const SmMatrix* m = object ? object->GetPrevMatrix() : nullptr) {
      double pitch, heading;
      smDecompose(m, &pitch, &roll, &heading);
      while (roll > 360) roll -= 360;
      while (roll < -360) roll += 360;
    }
    int32_t scoreKey, unitKey;
    int points;
    if (roll < -135 || roll > 135) {
      PlayEventSound("LimboInvertedPass.wav");
      ++m_invertedPasses;
      scoreKey = strid_strInvertedLimboScore.GetID();
      unitKey = strid_strPoints.GetID();
      points = 3;
    } else {
      PlayEventSound("LimboPass.wav");
      ++m_passes;
      scoreKey = strid_strLimboScore.GetID();
      unitKey = strid_strPoint.GetID();
      points = 1;
    }
    SetInfoText(makestr("%s\n%d %s", GetKeyText(scoreKey), points, GetKeyText(unitKey)));
    if (m_passTextAlarm) CAlarm::Cancel(m_passTextAlarm);
    m_passTextAlarm = CAlarm(&CEventLimboAI::OnPassTextAlarm, 2.0f, this).GetID();
    m_goTextShowing = 0;
    ShowRadioText(makestr("%d %s", points, GetKeyText(unitKey)));
  }
  for (int i = 0; i < 3; ++i) m_previous[i] = p[i];
}

void CEventLimboAI::Running() {
  if (IsPlaneBroken()) {
    if (Disqualifications()) m_state = kBroken;
    return;
  }
  if (IsOutOfBounds()) {
    if (Disqualifications()) m_state = kOutOfBounds;
    return;
  }
  if (m_goTextShowing) {
    CAlarm info;
    if (m_eventAlarm && CAlarm::GetInfo(m_eventAlarm, &info) &&
        static_cast<int>(info.GetTimeLeft()) + 3 < m_eventTime) {
      SetInfoText("");
      m_goTextShowing = 0;
    }
  }
  JudgePass();
}

void CEventLimboAI::Update() {
  if (SkipTick()) return;
  if (IsRespawnPending()) m_state = kRespawned;
  switch (m_state) {
    case kWelcome: {
      FreezePlayer();
      PlayEventSound("LimboWelcome.wav");
      char clock[32] = "";
      FormatClock(m_eventTime, clock, sizeof clock, true);
      SetInfoText(makestr("%s %s %s", GetKeyText(strid_strLimboWelcome1.GetID()), clock,
                          GetKeyText(strid_strLimboWelcome2.GetID())));
      AddTapKeyPrompt();
      m_state = kWaitBegin;
      break;
    }
    case kWaitBegin:
      CutEngines(false);
      if (Tapped()) {
        if (WantsCheckout()) {
          StartCheckout(0.0f, 0.15f);
          m_state = kCheckoutRunning;
        } else {
          EndCheckout();
          m_state = kStart;
        }
      }
      break;
    case kCheckoutRunning:
      if (!GetCheckout()) {
        // No checkout could be made: started as if none was wanted.
        ReleasePlayer();
        m_state = kStart;
      } else if (GetCheckout()->IsDone()) {
        EndCheckout();
        ReleasePlayer();
        m_state = kStart;
      } else if (GetCheckout()->HasFailed()) {
        EndCheckout();
        SetInfoText("");
        m_state = kCheckoutFailed;
      } else {
        GetCheckout()->Update();
      }
      break;
    case kCheckoutFailed:
      m_state = kWaitBegin;
      break;
    case kStart:
      FreezePlayer();
      PlayEventSound("LimboStart.wav");
      CancelAlarms();
      CancelPauseAlarm();
      RemoveCourse();
      PlaceCourse();
      m_passes = m_invertedPasses = 0;
      ArmSkipTicks();
      if (IsAnyEngineRunning() && IsThrottleClosed()) {
        ReleasePlayer();
        m_state = kSayWhen;
      } else {
        SetInfoText(GetKeyText(strid_strCutThrottle.GetID()));
        m_state = kCloseThrottle;
      }
      break;
    case kCloseThrottle:
      if (!GetPlayerVehicle()) break;
      if (IsThrottleClosed()) {
        int next = kStartEngine;
        if (IsAnyEngineRunning()) {
          ClearKeyTap();
          ClearThrottleBlip();
          next = kSayWhen;
        }
        ReleasePlayer();
        m_state = next;
      } else {
        SetInfoText(GetKeyText(strid_strCutThrottle.GetID()));
      }
      break;
    case kStartEngine:
      StartEngines();
      SetInfoText(IsAnyEngineRunning() ? "" : GetKeyText(strid_strStartEngine.GetID()));
      m_state = kWaitEngine;
      break;
    case kWaitEngine:
      if (IsAnyEngineRunning()) m_state = kSayWhen;
      break;
    case kSayWhen:
      SetInfoText(GetKeyText(strid_strEventSayWhen.GetID()));
      AddTapKeyPrompt();
      m_state = kWaitPilot;
      break;
    case kWaitPilot:
      if (!IsAnyEngineRunning()) {
        SetInfoText(GetKeyText(strid_strEventRestartEngine.GetID()));
        m_state = kWaitEngine;
        break;
      }
      if (!IsThrottleClosed() && Disqualifications()) m_state = kThrottleTooEarly;
      if (Tapped()) {
        m_countdownMinutes = m_countdownSeconds = 0;
        if (m_eventAlarm) CAlarm::Cancel(m_eventAlarm);
        m_eventAlarm = CAlarm(&CEventLimboAI::OnEventAlarm, 3.0f, this).GetID();
        ShowRadioText(GetKeyText(strid_strGoodLuck.GetID()));
        m_state = kCountdown;
      }
      break;
    case kCountdown: {
      if (!IsThrottleClosed() && Disqualifications()) {
        m_state = kThrottleTooEarly;
        break;
      }
      CAlarm info;
      if (m_eventAlarm && CAlarm::GetInfo(m_eventAlarm, &info)) {
        const double left = info.GetTimeLeft() + 0.99;
        const int minutes = static_cast<int>(left / 60.0);
        const int seconds = static_cast<int>(static_cast<long>(left) % 60);
        if (minutes != m_countdownMinutes || seconds != m_countdownSeconds) {
          PlayEventSound("EventCountdown.wav");
          m_countdownMinutes = minutes;
          m_countdownSeconds = seconds;
          SetInfoTextLarge(makestr("%1d...\n ", seconds), kRed);
          AddInfoText(GetKeyText(strid_strGetReady.GetID()));
        }
      }
      break;
    }
    case kGo:
      PlayEventSound("LimboGo.wav");
      CancelAlarms();
      m_countdownMinutes = m_countdownSeconds = 0;
      m_eventAlarm = CAlarm(&CEventLimboAI::OnEventAlarm, static_cast<float>(m_eventTime), this).GetID();
      m_goTextShowing = 1;
      GetPlayerPosition(m_previous);
      SetInfoTextLarge(GetKeyText(strid_strGo.GetID()), kRed);
      AddInfoText("\n");
      AddInfoText(GetKeyText(strid_strLimboInstructions.GetID()));
      m_state = kRunning;
      break;
    case kRunning:
      Running();
      break;
    case kTapeCut:
      CancelAlarms();
      SetInfoText(GetKeyText(strid_strLimboEventOver.GetID()));
      m_state = kEventOver;
      break;
    case kTimeUp:
      PlayEventSound("LimboSuccessful.wav");
      CancelAlarms();
      ArmPauseAlarm();
      SetInfoTextLarge(GetKeyText(strid_strCongratulations.GetID()), kRed);
      m_state = kResult;
      break;
    case kWaitResult:
      if (Tapped()) m_state = kOfferRestart;
      break;
    case kResult:
      AddInfoText(makestr("%s %d\n", GetKeyText(strid_strPlayerScore.GetID()), GetScore()));
      AddTapKeyPrompt();
      m_state = kWaitResult;
      break;
    case kEventOver:
      CancelAlarms();
      ArmPauseAlarm();
      AddInfoText(GetKeyText(strid_strAcknowledgeDisqualified.GetID()));
      AddTapKeyPrompt();
      m_state = kAcknowledge;
      break;
    case kAcknowledge:
      if (Tapped()) {
        SetInfoText("");
        m_state = kOfferRestart;
      }
      break;
    case kThrottleTooEarly:
      PlayEventSound("PowerTooEarly.wav");
      SetInfoText(GetKeyText(strid_strThrottleDisqualify.GetID()));
      if (Disqualifications()) m_state = kEventOver;
      break;
    case kBroken:
      PlayEventSound("EventPlaneBroke.wav");
      SetInfoText(GetKeyText(strid_strPlaneBroken.GetID()));
      if (Disqualifications()) m_state = kEventOver;
      break;
    case kOutOfBounds:
      PlayEventSound("EventOutOfBounds.wav");
      SetInfoText(GetKeyText(strid_strNoFlyZone.GetID()));
      if (Disqualifications()) m_state = kEventOver;
      break;
    case kRespawned:
      m_respawnPending = 0;
      m_state = kStart;
      break;
    case kOfferRestart:
      ShowQuitRestartPrompt();
      m_state = kWaitRestart;
      break;
    case kWaitRestart:
      if (Tapped()) {
        SetInfoText(GetKeyText(strid_strRespawning.GetID()));
        if (CGameEngine* engine = CGameEngine::m_geDefault) engine->RemovePlayerVehicle();
        m_state = kStart;
      }
      break;
    default:
      break;
  }
}
