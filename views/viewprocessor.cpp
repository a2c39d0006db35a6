#include "views/viewprocessor.h"

#include <algorithm>
#include <cstring>

#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "environment/scenery.h"
#include "foundation/debug.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringtable.h"
#include "missions/rcstation.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smcollide.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/player.h"
#include "views/sceneviews.h"
#include "views/stationview.h"
#include "views/vehicleviews.h"
#include "views/viewcommands.h"
#include "views/vehiclelink.h"

SM_IMPLEMENT_PERSIST(CGameProcessor, CCommandProcessor)

namespace {
const str kPrefsSection("Prefs");
CSmStrID s_msnSquadron("msnSquadron");
}  // namespace

CViewProcessor::CViewProcessor(const char* name) {
  m_views[kCockpit] = new CCockpitView(name);
  m_views[kExternal] = new CExternalView(name);
  m_views[kCamPoint] = new CCamPointView(name);
  m_views[kSlew] = new CSlewView(name);
  m_views[kTower] = new CTowerView(name);
  m_views[kChase] = new CChaseView(name);
  m_views[kWeapon] = new CWeaponView(name);
  m_views[kDropCam] = new CDropCamView(name);
  m_views[kStation] = new CStationView(name);
  m_views[kStationTarget] = new CStationTargetView(name);
  m_views[kOrbit] = new COrbitView(name);
  m_current = m_previous = m_views[kSlew];
}

CViewProcessor::~CViewProcessor() {
  for (CCameraView*& view : m_views) {
    delete view;
    view = nullptr;
  }
  if (m_probe) smDeleteSegment(m_probe);
}

CStationView* CViewProcessor::GetStationView() const {
  return static_cast<CStationView*>(m_views[kStation]);
}

bool CViewProcessor::Live(SmHandle* handle) const {
  CSmObject* object = *handle ? CSmObject::findAux(*handle) : nullptr;
  if (object && object->userData) return true;
  *handle = 0;
  return false;
}

bool CViewProcessor::IsFixed(const CCameraView* view) const {
  return view == m_views[kTower] || view == m_views[kDropCam] || view == m_views[kStation];
}

void CViewProcessor::LeaveFixedView() {
  if (IsFixed(m_current)) std::swap(m_follow, m_lookAt);
}

bool CViewProcessor::SwitchTo(CCameraView* view) {
  view->SetChannel(m_channel);
  if (!view->SetObject(m_follow, m_cockpitMode)) return false;
  view->SetLookAtObject(m_lookAt);
  view->MarkChanged();
  m_current = view;
  return true;
}

void CViewProcessor::SetViewTarget(SmHandle object, int mode) {
  m_follow = object;
  m_lookAt = 0;
  m_cockpitMode = uint8_t(mode);
  if (vehiclelink::IsLiveVehicle(object) && !vehiclelink::HasCrewStations(object)) m_cockpitMode = 0;
  CCameraView* view = m_cockpitMode ? m_views[kCockpit] : m_views[kExternal];
  view->SetChannel(m_channel);
  view->SetObject(object, m_cockpitMode);
  view->MarkChanged();
  m_current = view;
}

void CViewProcessor::SetLookAtObject(SmHandle object) {
  m_lookAt = object;
  if (m_current) m_current->SetLookAtObject(object);
}

void CViewProcessor::SetChannel(CSmChannel* channel) {
  m_channel = channel;
  if (m_current) m_current->SetChannel(channel);
}

void CViewProcessor::SetViewIndex(int index) {
  for (CCameraView* v : m_views) v->SetViewIndex(index);
}

void CViewProcessor::MarkInsetViews() {
  for (CCameraView* v : m_views) v->SetInset(true);
}

void CViewProcessor::LoadViewTextures(double value) {
  for (CCameraView* v : m_views) v->LoadTextures(value);
}

void CViewProcessor::FreeViewTextures() {
  for (CCameraView* v : m_views) v->FreeTextures();
}

void CViewProcessor::PreDraw(double a, double b) {
  if (m_current) m_current->PreDraw(a, b);
}

void CViewProcessor::SetStationWalkPositions(StationWalkPositions* positions) {
  GetStationView()->SetWalkPositions(positions);
}

void CViewProcessor::LinkStationView(CFlightView* inset) {
  auto* other = dynamic_cast<CViewProcessor*>(inset);
  GetStationView()->SetChainedView(other ? other->GetStationView() : nullptr);
}

void CViewProcessor::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  if (m_current) m_current->ProcessCommands(commands);
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    if (!IsInteger(node)) continue;
    const int32_t name = node->Name();
    const bool slew = m_current == m_views[kSlew];
    if (name == strid_inpViewChase.GetID()) {
      if (!slew && m_current != m_views[kChase]) {
        LeaveFixedView();
        SwitchTo(m_views[kChase]);
      }
    } else if (name == strid_inpViewTower.GetID()) {
      SelectTowerView();
    } else if (name == strid_inpViewRCStation.GetID()) {
      SelectRCStationView();
    } else if (name == strid_inpViewExternal.GetID()) {
      if (!slew && m_current != m_views[kExternal]) {
        LeaveFixedView();
        SwitchTo(m_views[kExternal]);
      }
    } else if (name == strid_inpViewCockpit.GetID()) {
      SelectCockpitView();
    } else if (name == strid_inpViewCam.GetID()) {
      if (!slew && m_cockpitAllowed && m_current != m_views[kCamPoint]) {
        LeaveFixedView();
        SwitchTo(m_views[kCamPoint]);
      }
    } else if (name == strid_inpViewDropCam.GetID()) {
      if (m_current != m_views[kDropCam] && Live(&m_follow)) {
        LeaveFixedView();
        m_lookAt = m_follow;
        m_cockpitAllowed = 1;
        m_cockpitMode = 1;
        if (SwitchTo(m_views[kDropCam])) {
          static_cast<CDropCamView*>(m_views[kDropCam])->PlaceCamera();
          m_current->SetLookAtObject(m_lookAt);
          m_current->SetTracking(true);
        }
      }
    } else if (name == strid_inpViewWeapon.GetID()) {
      SelectWeaponView();
    } else if (name == strid_inpViewNextVehicle.GetID()) {
      NextVehicle();
    } else if (name == strid_inpViewPrevVehicle.GetID()) {
      PrevVehicle();
    } else if (name == strid_inpViewCmdVehicle.GetID()) {
      CommandVehicle();
    } else if (name == strid_inpViewUnCmdVehicle.GetID()) {
      if (Live(&m_follow))
        if (CGameEngine* engine = CGameEngine::m_geDefault)
          if (engine->GetPlayer()) engine->GetPlayer()->SetObject(0);
    } else if (name == strid_inpViewReturnToVehicle.GetID()) {
      ReturnToVehicle();
    }
  }
}

void CViewProcessor::SelectSlewView() {
  m_current = m_views[kSlew];
  m_cockpitAllowed = 1;
  m_current->SetChannel(m_channel);
  m_current->SetObject(m_follow, m_cockpitMode);
  m_current->MarkChanged();
}

void CViewProcessor::SelectExternalView() {
  if (m_current == m_views[kSlew]) return;
  LeaveFixedView();
  SwitchTo(m_views[kExternal]);
}

void CViewProcessor::SelectChaseView() {
  if (m_current == m_views[kSlew] || m_current == m_views[kChase]) return;
  LeaveFixedView();
  SwitchTo(m_views[kChase]);
}

void CViewProcessor::SelectCockpitView() {
  if (m_current == m_views[kSlew] || m_current == m_views[kCockpit] || !m_cockpitAllowed) return;
  LeaveFixedView();
  SwitchTo(m_views[kCockpit]);
}

void CViewProcessor::SelectTowerView() {
  if (!Live(&m_follow) || m_current == m_views[kTower]) return;
  // The model watched from the station or the drop camera is the one whose
  // nearest tower is looked for.
  SmHandle model = IsFixed(m_current) ? m_lookAt : m_follow;
  if (!Live(&model)) return;
  const double* p = CSmObject::findAux(model)->GetPrevMatrix()->t;
  SmHandle tower = 0;
  CTower::FindNearest(&tower, p[0], p[1], p[2]);
  // Without a tower the manager stays as it is: leaving the fixed view
  // first would leave the model in no view.
  if (!Live(&tower) || tower == model) return;
  const SmHandle oldFollow = m_follow, oldLookAt = m_lookAt;
  LeaveFixedView();
  m_lookAt = model;
  m_follow = tower;
  m_cockpitMode = 1;
  m_cockpitAllowed = 1;
  if (SwitchTo(m_views[kTower])) {
    m_current->SetLookAtObject(m_lookAt);
    m_current->SetTracking(true);
  } else {
    // Refused: the manager stays with the view it had.
    m_follow = oldFollow;
    m_lookAt = oldLookAt;
  }
}

void CViewProcessor::SelectTowerViewOnce() {
  if (m_current != m_views[kTower]) SelectTowerView();
}

void CViewProcessor::SelectRCStationView() {
  if (!Live(&m_follow)) return;
  if (m_current == m_views[kStation]) return;
  if (m_current == m_views[kTower] || m_current == m_views[kDropCam]) std::swap(m_follow, m_lookAt);
  CRCStation* station = CRCStation::GetStation(1);
  if (!station) return;
  m_lookAt = m_follow;
  m_follow = station->GetHandle();
  m_cockpitMode = 1;
  m_cockpitAllowed = 1;
  if (SwitchTo(m_views[kStation])) {
    m_current->SetTracking(true);
  } else {
    // The station was refused: the manager stays as it was.
    std::swap(m_follow, m_lookAt);
  }
}

CCameraView* CViewProcessor::EnsureRCStationView() {
  if (m_current != m_views[kStation]) SelectRCStationView();
  return m_current == m_views[kStation] ? m_current : nullptr;
}

bool CViewProcessor::IsRCStationViewCurrent() const { return m_current == m_views[kStation]; }

void CViewProcessor::SelectWeaponView() {
  if (m_current == m_views[kWeapon] || m_weapons.empty()) return;
  LeaveFixedView();
  while (!m_weapons.empty()) {
    SmHandle first = m_weapons.front();
    if (Live(&first)) break;
    m_weapons.pop_front();
  }
  if (m_weapons.empty()) return;
  m_currentWeapon = m_weapons.front();
  m_previous = m_current;
  m_current = m_views[kWeapon];
  m_current->SetChannel(m_channel);
  m_current->SetObject(m_currentWeapon, m_cockpitMode);
  m_current->MarkChanged();
  m_waitingForWeapon = 1;
}

void CViewProcessor::StepVehicle(bool next) {
  const bool fixed = IsFixed(m_current);
  SmHandle vehicle = vehiclelink::NextVehicle(fixed ? m_lookAt : m_follow, next);
  if (!Live(&vehicle)) return;
  if (!fixed) {
    m_follow = vehicle;
    SwitchTo(m_views[kExternal]);
    return;
  }
  if (m_current == m_views[kDropCam]) {
    m_lookAt = m_follow = vehicle;
    if (SwitchTo(m_views[kDropCam])) static_cast<CDropCamView*>(m_views[kDropCam])->PlaceCamera();
  } else {
    m_lookAt = vehicle;
    SwitchTo(m_views[kTower]);
  }
  m_current->SetLookAtObject(m_lookAt);
  m_current->SetTracking(true);
}

void CViewProcessor::NextVehicle() { StepVehicle(true); }
void CViewProcessor::PrevVehicle() { StepVehicle(false); }

void CViewProcessor::CommandVehicle() {
  SmHandle vehicle = IsFixed(m_current) ? m_lookAt : m_follow;
  if (!vehiclelink::IsLiveVehicle(vehicle)) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  if (!player) return;
  bool allowed = false;
  const CGameConfiguration* config = engine ? &engine->GetConfiguration() : nullptr;
  if (!config || !config->m_pNetContext || !config->m_pNetInfo) {
    CSmObject* object = CSmObject::findAux(vehicle);
    SmPropValue value;
    const bool sameSquadron = object && object->properties &&
                              SM_GetProperty(object->properties, s_msnSquadron.GetID(), &value) == SM_PROP_STRING &&
                              value.id == static_cast<CPlayer*>(player)->GetSquadName();
    const bool anySquadron = prefReadInt("AllowAnySquadron", 0, kPrefsSection) != 0;
    allowed = sameSquadron || anySquadron;
    if (sameSquadron && anySquadron) allowed = player->GetObjectID(true) == vehicle;
  }
  if (!allowed) {
    PlatformMessage(PlatformGetString(SM_StrToID("strCantControlVeh")), 64);
    return;
  }
  SetViewTarget(vehicle, 1);
  if (m_cockpitMode) {
    m_cockpitAllowed = 1;
    player->SetObject(vehicle);
    player->TakeControl();
  }
}

void CViewProcessor::ReturnToVehicle() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  if (!player) return;
  const SmHandle object = player->GetObjectID();
  if (!object) return;
  SetViewTarget(object, 1);
  if (m_cockpitMode) {
    m_cockpitAllowed = 1;
    player->SetObject(object);
    player->TakeControl();
  }
}

void CViewProcessor::AddWeaponView(SmHandle object) {
  m_weapons.push_back(object);
  if (m_currentWeapon) return;
  m_currentWeapon = m_weapons.front();
  if (m_waitingForWeapon) {
    m_previous = m_current;
    m_current = m_views[kWeapon];
    m_current->SetChannel(m_channel);
    m_current->SetObject(m_currentWeapon, m_cockpitMode);
    m_current->MarkChanged();
  }
}

void CViewProcessor::RemoveWeaponView(SmHandle object) {
  m_weapons.erase(std::remove(m_weapons.begin(), m_weapons.end(), object), m_weapons.end());
  if (m_currentWeapon == object) m_currentWeapon = m_weapons.empty() ? 0 : m_weapons.front();
}

void CViewProcessor::UpdateEye() {
  if (!m_current) return;
  m_current->Update(m_head);
  if (m_current == m_views[kSlew]) return;
  if (m_follow) {
    if (CSmObject* object = CSmObject::findAux(m_follow); object && object->userData) {
      std::memcpy(m_eyePosition, object->GetPrevMatrix()->t, sizeof m_eyePosition);
      return;
    }
    m_follow = 0;
  }
  if (m_current == m_views[kCockpit] && m_channel) {
    SmMatrix eye;
    smLookAt(m_eyePosition[0], m_eyePosition[1] - 500.0, m_eyePosition[2] + 1000.0, m_eyePosition[0],
             m_eyePosition[1], m_eyePosition[2], 0.0, &eye);
    smSetChanEyeMatrix(m_channel, &eye, true);
  }
}

const SmMatrix& CViewProcessor::GetEyeMatrix() {
  static SmMatrix identity;
  if (m_current) return m_current->GetEyeMatrix();
  smSetIdentity(&identity);
  return identity;
}

double CViewProcessor::GetZoom() const {
  return m_current ? m_current->GetZoom() * m_current->GetZoomFactor() : 1.0;
}

void CViewProcessor::TrackEyeVelocity(double x, double y, double z) {
  const double v[3] = {x, y, z};
  CGameEngine* engine = CGameEngine::m_geDefault;
  const uint32_t tick = engine ? engine->GetTickCounter() : 0;
  if (m_tracked) {
    const double R = smGetFrameRate();
    double a[3];
    for (int c = 0; c < 3; ++c) a[c] = (m_trackedVelocity[c] - v[c]) * R * R / 32.0;
    if (prefReadInt("HeadMotion", 1, kPrefsSection) != 0) {
      m_head[0] = std::clamp(a[0] * 0.0121, -0.11, 0.11);
      m_head[1] = std::clamp(a[1] * 0.0121, -0.11, 0.11);
      m_head[2] = std::clamp(a[2] * 0.00121, -0.11, 0.11);
    }
    m_verticalLoad = -a[2];
  }
  std::memcpy(m_trackedVelocity, v, sizeof v);
  m_trackedTick = tick;
  m_tracked = true;
}

void CViewProcessor::ResetEyeTracking() {
  m_trackedVelocity[0] = m_trackedVelocity[1] = m_trackedVelocity[2] = 0.0;
  m_trackedTick = 0;
  m_tracked = false;
  m_verticalLoad = 1.0;
}

void CViewProcessor::GetEyeVelocity(double out[3]) const {
  if (m_current == m_views[kSlew]) {
    static_cast<const CSlewView*>(m_views[kSlew])->GetVelocity(out);
  } else if (m_current == m_views[kTower] || m_current == m_views[kStation] ||
             m_current == m_views[kDropCam]) {
    out[0] = out[1] = out[2] = 0.0;
  } else {
    std::memcpy(out, m_trackedVelocity, sizeof m_trackedVelocity);
  }
}

void CViewProcessor::SetSlewPosition(const double position[3]) {
  static_cast<CSlewView*>(m_views[kSlew])->SetPosition(position);
}

void CViewProcessor::FaceSlewAlong(const double direction[3]) {
  static_cast<CSlewView*>(m_views[kSlew])->FaceAlong(direction);
}

void CViewProcessor::SetZoomIn(bool on) {
  if (m_current) m_current->SetZoomIn(on);
}

void CViewProcessor::SetZoomOut(bool on) {
  if (m_current) m_current->SetZoomOut(on);
}

void CViewProcessor::ResetView() {
  if (m_current) m_current->ResetView();
}
