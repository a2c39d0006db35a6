#include "views/vehicleviews.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "flight/vehicle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/mission.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/mapmarks.h"
#include "views/viewcommands.h"
#include "weapons/crewpos.h"

namespace {

uint32_t Tick() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetTickCounter() : 0;
}

double Wrap360(double a) {
  a = std::fmod(a, 360.0);
  return a < 0.0 ? a + 360.0 : a;
}

// The held look, shift and zoom keys of a command list into a flag word,
// through a table of command and bit.
struct KeyBit {
  CSmStrID& command;
  uint32_t bit;
};

template <size_t N>
void HeldKeys(const CSmPropNode* node, const KeyBit (&table)[N], uint32_t* flags) {
  for (const KeyBit& k : table)
    if (node->Name() == k.command.GetID()) *flags = CameraFlagBit(*flags, k.bit, viewcmd::Held(node));
}

// The external and weapon views look at the object from behind whichever
// way it turns: their attach modes 1 and 2 both follow its position and
// heading (0 its whole matrix).
int ChannelMode(int attachMode) { return attachMode == 0 ? 0 : 2; }

// The external view's eye sits a little above the object's tail, so that
// the tail surfaces are seen from above.
constexpr double kTilt = -10.0;

CVehicle* VehicleOf(SmHandle handle) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  return object ? dynamic_cast<CVehicle*>(static_cast<CGameObject*>(object->userData)) : nullptr;
}

}  // namespace

// ---- CCockpitView -----------------------------------------------------------

double CCockpitView::s_maxFov = 2.0, CCockpitView::s_minFov = 0.2, CCockpitView::s_minInstrFov = 0.35;
uint32_t CCockpitView::s_previousFlags = 0;

CCockpitView::CCockpitView(const char* name) : CCameraView(name) {
  s_maxFov = ReadPrefFloat("MaxFOV", 2.0f);
  s_minFov = ReadPrefFloat("MinFOV", 0.2f);
  s_minInstrFov = ReadPrefFloat("MinInstrFOV", 0.35f);
  m_zoom = ReadPrefFloat("CurFOV", 1.0f);
  m_padFov = ReadPrefFloat("CurPadFOV", float(s_minFov));
}

CCockpitView::~CCockpitView() {
  WritePrefFloat("CurFOV", float(m_zoom));
  WritePrefFloat("CurPadFOV", float(m_padFov));
  HideMap();
}

CCrewPos* CCockpitView::ViewCrew() {
  CVehicle* vehicle = VehicleOf(m_object);
  if (!vehicle) return nullptr;
  const int index = vehicle->GetCurrentCrewIndex();
  CCrewPos* crew = vehicle->GetCrewPos(index >= 0 ? index : 0);
  return crew && crew->GetViewObject() && CSmObject::findAux(crew->GetViewObject()) ? crew : nullptr;
}

bool CCockpitView::SetObject(SmHandle object, int) {
  if (!VehicleOf(object)) return false;
  m_object = object;
  m_quickOn = 0;
  m_quickObject = 0;
  m_mapViewOn = 0;
  // The eye sits at the viewed crew station's view point, not at the
  // vehicle's origin inside the model.
  SmHandle attachTo = object;
  m_viewOffset[0] = m_viewOffset[1] = m_viewOffset[2] = 0.0;
  if (CCrewPos* crew = ViewCrew()) {
    attachTo = crew->GetViewObject();
    crew->GetViewPoint(0, m_viewOffset);
  }
  if (m_channel) {
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanEyeMatrix(m_channel, &identity, true);
  }
  CameraAttachChannel(m_channel, attachTo, 0);
  return true;
}

void CCockpitView::SetZoomIn(bool on) { m_flags = CameraFlagBit(m_flags, kZoomIn, on); }
void CCockpitView::SetZoomOut(bool on) { m_flags = CameraFlagBit(m_flags, kZoomOut, on); }

void CCockpitView::Centre() {
  m_pitch = m_heading = 0.0;
  m_shift[0] = m_shift[1] = m_shift[2] = 0.0;
  m_zoom = 1.0;
  m_freeLook = m_lookingUp = m_lookingDown = 0;
  m_pan.Step(false, 0);
  m_changed = 1;
}

void CCockpitView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  static const KeyBit kKeys[] = {
      {strid_inpViewForward, kForward},        {strid_inpViewLeft, kLeft},
      {strid_inpViewRight, kRight},            {strid_inpViewAft, kAft},
      {strid_inpViewUp, kUp},                  {strid_inpViewDown, kDown},
      {strid_inpViewPanLeftDigital, kPanLeft}, {strid_inpViewPanRightDigital, kPanRight},
      {strid_inpViewPanUpDigital, kPanUp},     {strid_inpViewPanDownDigital, kPanDown},
      {strid_inpViewZoomIn, kZoomIn},          {strid_inpViewZoomOut, kZoomOut},
      {strid_inpViewShiftLeft, kShiftLeft},    {strid_inpViewShiftRight, kShiftRight},
      {strid_inpViewShiftDown, kShiftDown},    {strid_inpViewShiftUp, kShiftUp},
      {strid_inpViewShiftFore, kShiftFore},    {strid_inpViewShiftAft, kShiftAft},
  };
  CSmStrID* quick[4] = {&strid_inpViewQuick1, &strid_inpViewQuick2, &strid_inpViewQuick3,
                        &strid_inpViewQuick4};
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == strid_inpViewMap.GetID() || name == strid_inpViewMapCurrentLocation.GetID()) {
      // A tap (a bare command) or a held key; the release of a held key
      // does nothing.
      if (!IsInteger(node) && !(IsFloat(node) && Held(node))) continue;
      if (name == strid_inpViewMap.GetID()) ShowMap(true);
      else ShowMapAtCurrentLocation(true);
      continue;
    }
    if (IsInteger(node)) {
      if (name == strid_inpViewCenter.GetID()) Centre();
      continue;
    }
    if (!IsFloat(node)) continue;
    const double v = double(node->Value().f);
    if (name == strid_inpViewPOV.GetID()) {
      if (v < 0.0 || v > 1.0) {
        m_flags &= ~kUp;
        m_hatActive = 0;
      } else if (!m_tracking && (v == 0.0 || v == 1.0)) {
        m_flags |= kUp;
      } else {
        m_flags &= ~kUp;
        m_hatActive = 1;
        m_heading = v * -360.0;
      }
    } else if (name == strid_inpViewPanXAnalog.GetID()) {
      m_changed = 1;
      m_freeLook = 1;
      if (std::fabs(v) > 1.0) m_heading = 0.0, m_freeLook = 0;
      m_heading = v * -360.0;
    } else if (name == strid_inpViewPanYAnalog.GetID()) {
      m_changed = 1;
      m_freeLook = 1;
      if (std::fabs(v) > 1.0) m_pitch = 0.0, m_freeLook = 0;
      else m_pitch = v > 0.0 ? v * 90.0 : v * 45.0;
    } else {
      bool matched = false;
      for (int n = 0; n < 4; ++n) {
        if (name != quick[n]->GetID()) continue;
        matched = true;
        m_changed = 1;
        if (!Held(node)) {
          m_quickOn = 0;
        } else {
          CCrewPos* crew = ViewCrew();
          m_quickObject = crew ? crew->GetQuickView(n + 1) : 0;
          m_quickOn = m_quickObject ? 1 : 0;
        }
      }
      if (!matched) HeldKeys(node, kKeys, &m_flags);
    }
  }
}

void CCockpitView::Step() {
  if (!m_freeLook) {
    m_pitch = 0.0;
    if (!m_hatActive) m_heading = 0.0;
  }
  if (m_flags != s_previousFlags) m_changed = 1;
  m_lookingUp = m_lookingDown = 0;
  if (m_flags & kUp) {
    if (!m_freeLook) m_pitch = 90.0;
    m_lookingUp = 1;
  }
  if (m_flags & kDown) {
    if (!m_freeLook) m_pitch = 315.0;
    m_lookingDown = 1;
  }
  // A fixed direction: the pitch levels when the key is new, or looks up
  // 45 degrees with the up key.
  auto fixedPitch = [this](uint32_t bit) {
    if (!(s_previousFlags & bit)) m_pitch = 0.0;
    if (m_lookingUp) m_pitch = 45.0;
  };
  if (m_flags & kForward) {
    m_heading = 0.0;
    fixedPitch(kForward);
  }
  if (m_flags & kAft) {
    m_heading = 180.0;
    m_freeLook = 0;
    fixedPitch(kAft);
  }
  if (m_flags & kRight) {
    m_freeLook = 0;
    fixedPitch(kRight);
    m_heading = (m_flags & kAft) ? 225.0 : (m_flags & kForward) ? 315.0 : 270.0;
  }
  if (m_flags & kLeft) {
    m_freeLook = 0;
    fixedPitch(kLeft);
    m_heading = (m_flags & kAft) ? 135.0 : (m_flags & kForward) ? 45.0 : 90.0;
  }
  const bool panning = m_flags & (kPanLeft | kPanRight | kPanUp | kPanDown);
  const double rate = m_pan.Step(panning, Tick());
  if (panning) {
    if (m_flags & kPanLeft) m_heading = m_heading + rate > 360.0 ? m_heading + rate - 360.0 : m_heading + rate;
    if (m_flags & kPanRight) m_heading = m_heading - rate < 0.0 ? m_heading - rate + 360.0 : m_heading - rate;
    if (m_flags & kPanUp) m_pitch = std::min(m_pitch + rate, 90.0);
    if (m_flags & kPanDown) m_pitch = std::max(m_pitch - rate, -45.0);
    m_freeLook = 1;
    m_changed = 1;
  }
  struct Shift {
    uint32_t bit;
    int axis;
    double sign;
  };
  static const Shift kShifts[] = {{kShiftUp, 2, 1},    {kShiftDown, 2, -1}, {kShiftLeft, 0, -1},
                                  {kShiftRight, 0, 1}, {kShiftFore, 1, -1}, {kShiftAft, 1, 1}};
  for (const Shift& s : kShifts)
    if (m_flags & s.bit) {
      m_shift[s.axis] = std::clamp(m_shift[s.axis] + s.sign * 0.025, -0.11, 0.11);
      m_changed = 1;
    }
  double zoom = m_tracking ? m_padFov : m_zoom;
  if (m_flags & kZoomIn) zoom = std::max(zoom * 0.985, s_minFov);
  if (m_flags & kZoomOut) zoom = std::min(zoom * 1.015, s_maxFov);
  if (m_flags & (kZoomIn | kZoomOut)) {
    m_zoom = zoom;
    m_changed = 1;
  }
  if (m_tracking) m_padFov = zoom;
  else m_zoom = zoom;
  s_previousFlags = m_flags;
}

void CCockpitView::Update(const double* headOffset) {
  smSetIdentity(&m_eye);
  Step();
  CCrewPos* crew = ViewCrew();
  if (!crew && !VehicleOf(m_object)) m_object = 0;
  SmMatrix B;
  smSetIdentity(&B);
  CSmObject* seat = crew ? CSmObject::findAux(crew->GetViewObject()) : nullptr;
  // The eye's base is the station's own eye (a gunner's turns with its
  // view part; an observer's stays with the seat).
  if (seat) crew->GetEyeMatrix(&B);
  double p[3];
  for (int c = 0; c < 3; ++c) p[c] = (headOffset ? headOffset[c] : 0.0) + m_shift[c] + m_viewOffset[c];
  bool reset = true;
  CSmObject* quick = m_quickOn && m_quickObject ? CSmObject::findAux(m_quickObject) : nullptr;
  if (m_quickOn && !quick) m_quickObject = 0, m_quickOn = 0;
  const bool headView = !m_tracking || m_hatActive || (m_flags & (kForward | kLeft | kRight | kAft | kUp | kDown));
  CSmObject* mapView = !quick && m_mapViewOn && m_mapViewObject ? CSmObject::findAux(m_mapViewObject) : nullptr;
  if (!quick && m_mapViewOn && !mapView) m_mapViewObject = 0;
  if (quick && seat) {
    if (m_changed) m_zoom = s_minInstrFov;
    CameraAimMatrix(B, B.t, quick->GetPrevMatrix()->t, p, &m_eye);
  } else if (mapView && seat) {
    if (m_changed) m_zoom = m_mapFov;
    SmMatrix at;
    if (mapView->IsMoving()) static_cast<CSmMovingObject*>(mapView)->GetMatrixAt(&at, 1.0);
    else at = *mapView->GetMatrix();
    CameraAimMatrix(B, B.t, at.t, p, &m_eye);
  } else if (headView) {
    const double extra = m_freeLook && m_lookingUp ? 45.0 : m_freeLook && m_lookingDown ? -45.0 : 0.0;
    SmMatrix turn;
    smSetIdentity(&turn);
    if (m_pitch + extra != 0.0) smRotX(m_pitch + extra, &turn);
    if (m_heading != 0.0) {
      SmMatrix z, both;
      smRotZ(m_heading, &z);
      smCompose(&turn, &z, &both);
      turn = both;
    }
    m_eye = turn;
    for (int c = 0; c < 3; ++c) m_eye.t[c] = p[c];
    smSetMatrixKind(&m_eye);
    // The head sits on the station's eye; the channel follows the view
    // object, so the eye is given in that object's frame.
    if (seat && seat->GetPrevMatrix()) {
      SmMatrix toSeat, onEye, local;
      smInvert(seat->GetPrevMatrix(), &toSeat);
      smCompose(&m_eye, &B, &onEye);
      smCompose(&onEye, &toSeat, &local);
      m_eye = local;
    }
  } else {
    // Padlock: the eye follows the look-at object, led by its velocity.
    reset = false;
    double aim[3] = {m_angles[0], m_angles[1], m_angles[2]};
    SmHandle target = m_lookAt;
    if (CSmObject* o = ResolveGame(&target); o && !(o->flags & SMOBJ_HIDDEN)) {
      double v[3] = {0, 0, 0};
      static_cast<CGameObject*>(o->userData)->GetVelocity(v);
      for (int c = 0; c < 3; ++c) aim[c] = o->GetPrevMatrix()->t[c] + v[c] * 1.25;
    }
    m_lookAt = target;
    CameraAimMatrix(B, B.t, aim, p, &m_eye);
    const double dy = double(m_eye.L[1][1]);
    m_zoom = std::max(std::min(s_minFov + 2.0 * (s_maxFov - s_minFov) * (1.0 - dy), s_maxFov), m_padFov);
  }
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, reset);
  m_changed = 0;
}

// ---- the folding map ---------------------------------------------------------

namespace {

// One foot of map for 40 miles of world.
constexpr double kMapScale = 4.734848484848485e-6;

void DeleteMarker(SmHandle* handle) {
  if (*handle && CSmObject::findAux(*handle)) smDeleteObj(*handle);
  *handle = 0;
}

// The heading an object answers (qryHeading), 0 without an answer.
double HeadingOf(CGameObject* object) {
  static CSmPropList* query = CSmPropList::Parse("(qryHeading)");
  float h = 0.0f;
  return object && query && object->Query(query, &h) ? double(h) : 0.0;
}

}  // namespace

void CCockpitView::HideMap() {
  if (CSmObject* map = m_mapObject ? CSmObject::findAux(m_mapObject) : nullptr) {
    map->SetFlags((map->flags & 0xfff) | SMOBJ_HIDDEN);
    for (SmHandle& h : m_wayMarkers) DeleteMarker(&h);
    for (SmHandle& h : m_otherMarkers) DeleteMarker(&h);
    DeleteMarker(&m_ownMarker);
    DeleteMarker(&m_mapObject);
  }
  m_wayMarkers.clear();
  m_otherMarkers.clear();
  m_ownMarker = m_mapObject = 0;
  m_mapViewOn = 0;
  m_mapViewObject = 0;
  m_changed = 1;
}

SmHandle CCockpitView::AddMarker(const char* name, double x, double y, double heading) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmObject* map = m_mapObject ? CSmObject::findAux(m_mapObject) : nullptr;
  if (!engine || !map) return 0;
  SmMatrix at;
  smSetIdentity(&at);
  const SmHandle marker = engine->CreateFromCloset(SM_StrToID(name), &at, nullptr);
  CSmAttachedObject* attachable = marker ? smMakeObjAttachable(marker) : nullptr;
  if (!attachable) return 0;
  map->AttachChild(attachable, true);
  SmMatrix local;
  if (heading != 0.0) smRotZ(-heading, &local);
  else smSetIdentity(&local);
  local.t[0] = x * kMapScale;
  local.t[1] = y * kMapScale;
  local.t[2] = 0.0;
  smSetMatrixKind(&local);
  attachable->SetMatrix(&local);
  return marker;
}

void CCockpitView::ShowMap(bool flag) {
  if (!flag || m_mapObject) {
    HideMap();
    return;
  }
  CVehicle* vehicle = VehicleOf(m_object);
  CCrewPos* crew = ViewCrew();
  CSmObject* seat = crew ? CSmObject::findAux(crew->GetViewObject()) : nullptr;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!vehicle || !seat || !engine) return;
  // Only stations that look out in view modes 0, 1 and 3 hold the map.
  const int mode = crew->GetViewMode();
  if (mode != 0 && mode != 1 && mode != 3) return;
  SmMatrix at;
  smSetIdentity(&at);
  m_mapObject = engine->CreateFromCloset(SM_StrToID("TerrainMap"), &at, nullptr);
  CSmAttachedObject* map = m_mapObject ? smMakeObjAttachable(m_mapObject) : nullptr;
  if (!map) {
    m_mapObject = 0;
    return;
  }
  seat->AttachChild(map, true);
  SmMatrix placed;
  if (mode == 3) {
    // Upright, 1.5 ft straight ahead of the seat.
    smSetIdentity(&placed);
    placed.t[1] = 1.5;
    smSetMatrixKind(&placed);
  } else {
    // Tilted towards the crew, in front of and below the eye.
    SmMatrix held, tilt;
    smRotX(-10.0, &held);
    held.t[0] = 0.0, held.t[1] = 1.35, held.t[2] = 0.0;
    smSetMatrixKind(&held);
    smRotX(-45.0, &tilt);
    smCompose(&held, &tilt, &placed);
  }
  map->SetMatrix(&placed);

  int squadron = -1, position = 0;
  if (!MissionFindAircraft(vehicle, &squadron, &position)) squadron = -1;
  if (CMission* mission = squadron >= 0 ? CMission::GetCurrent() : nullptr) {
    for (int j = 0, n = mission->GetSquadNumWayPoints(squadron); j < n; ++j) {
      double x = 0, y = 0, altitude = 0;
      if (!mission->GetSquadWayPoint(squadron, j, &x, &y, &altitude)) continue;
      const std::string name = "WayPoint" + std::to_string(j % 10);
      if (SmHandle m = AddMarker(name.c_str(), x, y, 0.0)) m_wayMarkers.push_back(m);
    }
  }
  if (squadron >= 0)
    mapmarks::ForEachEnemyTarget(squadron, [this](const double* where, bool destroyed) {
      if (destroyed) return;
      if (SmHandle m = AddMarker("Objective", where[0], where[1], 0.0)) m_otherMarkers.push_back(m);
    });
  struct Set {
    const char* list;
    const char* friendly;
    const char* enemy;
    bool turned;
  };
  const bool enemyPlanes = prefReadInt("ShowEnemyPlanes", 0, "Prefs") != 0;
  const Set sets[] = {{"landcraft_set", "FriendlyVehicle", "EnemyVehicle", false},
                      {"seacraft_set", "FriendlyBoat", "EnemyBoat", false},
                      {"aircraft_set", "FriendlyPlane", enemyPlanes ? "EnemyPlane" : nullptr, true}};
  for (const Set& set : sets)
    mapmarks::ForEachClassMember(engine, set.list, [&](SmHandle h) {
      CGameObject* other = h != m_object ? CGameObject::FromHandle(h) : nullptr;
      CSmObject* o = other ? other->GetSceneObject() : nullptr;
      if (!o || (other->m_obFlags & CGameObject::kDeleted)) return;
      const char* name = engine->GetAllegiance(m_object, h) == 1 ? set.friendly : set.enemy;
      if (!name) return;
      const double* t = o->GetPrevMatrix()->t;
      if (SmHandle m = AddMarker(name, t[0], t[1], set.turned ? HeadingOf(other) : 0.0)) m_otherMarkers.push_back(m);
    });
  const double* t = seat->GetRoot()->GetPrevMatrix()->t;
  m_ownMarker = AddMarker("MyPlane", t[0], t[1], HeadingOf(vehicle));

  if (CSmObject* shown = CSmObject::findAux(m_mapObject)) shown->SetFlags(shown->flags & 0xfff & ~SMOBJ_HIDDEN);
  m_mapViewOn = 1;
  m_mapViewObject = m_mapObject;
  m_mapFov = 0.95;
  m_changed = 1;
}

void CCockpitView::ShowMapAtCurrentLocation(bool flag) {
  ShowMap(flag);
  if (!flag || !m_mapObject) return;
  m_mapViewObject = m_ownMarker;
  m_mapFov = s_minInstrFov;
}

// ---- CExternalView ----------------------------------------------------------

CExternalView::CExternalView(const char* name) : CCameraView(name) {
  m_distance = ReadPrefFloat("CurExtZoom", 15.0f);
  m_mode = int(ReadPrefInt("CurExtMode", 1));
}

CExternalView::~CExternalView() {
  if (!m_keepsPrefs) return;
  WritePrefFloat("CurExtZoom", float(m_distance));
  WritePrefInt("CurExtMode", m_mode);
}

bool CExternalView::SetObject(SmHandle object, int) {
  m_object = object;
  m_lookAt = 0;
  m_tracking = 0;
  SmHandle h = object;
  CameraAttachChannel(m_channel, ResolveGame(&h) ? object : 0, ChannelMode(m_mode));
  m_zoom = 1.0;
  m_changed = 1;
  return true;
}

void CExternalView::SetZoomIn(bool on) { m_flags = CameraFlagBit(m_flags, kZoomIn, on); }
void CExternalView::SetZoomOut(bool on) { m_flags = CameraFlagBit(m_flags, kZoomOut, on); }

void CExternalView::ResetView() {
  m_pitch = m_heading = 0.0;
  m_distance = 15.0;
  m_zoom = 1.0;
  m_pan.Step(false, 0);
  m_zoomSpeed = 1.0;
  m_changed = 1;
}

void CExternalView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) ProcessCommand(node);
}

void CExternalView::ProcessCommand(CSmPropNode* node) {
  using namespace viewcmd;
  static const KeyBit kKeys[] = {
      {strid_inpViewForward, kForward}, {strid_inpViewLeft, kLeft},     {strid_inpViewRight, kRight},
      {strid_inpViewAft, kAft},         {strid_inpViewZoomIn, kZoomIn}, {strid_inpViewZoomOut, kZoomOut},
  };
  const int32_t name = node->Name();
  if (IsInteger(node)) {
    if (name == strid_inpViewCenter.GetID()) ResetView();
    return;
  }
  if (!IsFloat(node)) return;
  const double v = double(node->Value().f);
  if (name == strid_inpViewPOV.GetID()) {
    m_flags = PovToFlags(v, m_flags, kForward, kAft, kLeft, kRight);
  } else if (name == strid_inpViewUp.GetID()) {
    if (Held(node)) m_flags |= kNextMode;
  } else if (name == strid_inpViewPanXAnalog.GetID()) {
    m_changed = 1;
    m_heading = std::fabs(v) <= 1.0 ? v * -360.0 : 0.0;
  } else if (name == strid_inpViewPanYAnalog.GetID()) {
    m_changed = 1;
    m_pitch = 0.0;
  } else {
    HeldKeys(node, kKeys, &m_flags);
  }
}

bool CExternalView::StepFlags() {
  const bool panning = m_flags & (kForward | kLeft | kRight | kAft);
  const double rate = m_pan.Step(panning, Tick());
  if (m_flags & kForward) m_pitch = Wrap360(m_pitch - rate);
  if (m_flags & kAft) m_pitch = Wrap360(m_pitch + rate);
  if (m_flags & kLeft) m_heading = Wrap360(m_heading - rate);
  if (m_flags & kRight) m_heading = Wrap360(m_heading + rate);
  bool moved = panning;
  if (m_flags & kNextMode) {
    m_flags &= ~kNextMode;
    m_mode = (m_mode + 1) % 3;
    SmHandle h = m_object;
    CameraAttachChannel(m_channel, ResolveGame(&h) ? m_object : 0, ChannelMode(m_mode));
    m_zoom = 1.0;
    m_pan.Step(false, 0);
    moved = true;
  }
  return moved;
}

void CExternalView::StepZoomSpeed() {
  if (!(m_flags & (kZoomIn | kZoomOut))) {
    m_zooming = false;
    m_zoomSpeed = 1.0;
    return;
  }
  const uint32_t tick = Tick();
  if (!m_zooming) {
    m_zooming = true;
    m_zoomStart = tick;
  } else if ((tick - m_zoomStart) % 10 == 0 && m_zoomSpeed < 32.0) {
    m_zoomSpeed += 1.0;
  }
}

void CExternalView::Update(const double*) {
  StepFlags();
  SmHandle h = m_object;
  CSmObject* object = ResolveGame(&h);
  const double step = ((m_distance - 1.0) / 199.0 + 0.1) * m_zoomSpeed;
  if (m_flags & kZoomIn) m_distance = std::max(m_distance - step, object ? object->GetRadius() : 1.0);
  if (m_flags & kZoomOut) m_distance = std::min(m_distance + step, 200.0);
  StepZoomSpeed();
  CameraOrbitMatrix(m_heading, m_pitch + kTilt, m_distance, &m_eye);
  if (object) {
    auto* game = static_cast<CGameObject*>(object->userData);
    if (!(game->m_obFlags & (CGameObject::kDeleted | CGameObject::kScoreAwarded))) m_base = *object->GetPrevMatrix();
  }
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  m_changed = 0;
}

// ---- CWeaponView ------------------------------------------------------------

void CWeaponView::Centre() {
  m_pitch = m_heading = 0.0;
  m_zoom = 1.0;
  m_distance = 60.0;
  m_pan.Step(false, 0);
  m_zoomSpeed = 1.0;
  m_panning = false;
  m_changed = 1;
}

void CWeaponView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsInteger(node) && name == strid_inpViewCenter.GetID()) {
      Centre();
    } else if (IsFloat(node) && name == strid_inpViewPanXAnalog.GetID()) {
      const double v = double(node->Value().f);
      m_heading = v * -360.0;
      m_panning = std::fabs(v) <= 1.0;
      m_changed = 1;
    } else if (IsFloat(node) && name == strid_inpViewPanYAnalog.GetID()) {
      const double v = double(node->Value().f);
      m_panning = std::fabs(v) <= 1.0;
      m_pitch = !m_panning ? 0.0 : v > 0 ? v * 90.0 : v * 45.0;
      m_changed = 1;
    } else {
      // The look, attach-mode and zoom keys act as in the external view.
      ProcessCommand(node);
    }
  }
}

void CWeaponView::Update(const double*) {
  if (StepFlags()) m_changed = 1;
  if (m_flags & kZoomIn) m_distance = std::max(m_distance - m_zoomSpeed, 0.0), m_changed = 1;
  if (m_flags & kZoomOut) m_distance = std::min(m_distance + m_zoomSpeed, 1000.0), m_changed = 1;
  StepZoomSpeed();
  if (m_changed) CameraOrbitMatrix(m_heading, m_pitch, m_distance, &m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  m_changed = 0;
}

// ---- CChaseView -------------------------------------------------------------

int CChaseView::s_delay = 1;

namespace {

double Rate() { return double(std::max(1, smGetFrameRate())); }
int LeastDelay() { return int(Rate() * 0.05); }

// The object's velocity (feet per tick) and its speed in feet per second.
double SpeedOf(CSmObject* object, double v[3]) {
  v[0] = v[1] = v[2] = 0.0;
  static_cast<CGameObject*>(object->userData)->GetVelocity(v);
  return smLength3(v) * Rate();
}

}  // namespace

CChaseView::CChaseView(const char* name) : CCameraView(name) {
  s_delay = int(Rate() * double(ReadPrefFloat("CinemaDelay", 0.05f)));
  m_delay = std::max(s_delay, LeastDelay());
}

CChaseView::~CChaseView() = default;

void CChaseView::SetZoomIn(bool on) { m_flags = CameraFlagBit(m_flags, 0x400, on); }
void CChaseView::SetZoomOut(bool on) { m_flags = CameraFlagBit(m_flags, 0x800, on); }

bool CChaseView::SetObject(SmHandle object, int) {
  SmHandle h = object;
  CSmObject* o = ResolveGame(&h);
  if (!o) return false;
  m_object = object;
  m_lookAt = 0;
  m_trail.clear();
  Point first;
  for (int c = 0; c < 3; ++c) first.p[c] = o->GetPrevMatrix()->t[c];
  m_trail.push_back(first);
  Reset();
  m_changed = 1;
  return true;
}

void CChaseView::Reset() {
  CSmObject* o = ResolveGame(&m_object);
  if (!o) return;
  CameraAttachChannel(m_channel, 0, 0);
  const SmMatrix* M = o->GetPrevMatrix();
  const double r = o->GetRadius();
  double v[3];
  if (SpeedOf(o, v) <= 4.4) {
    for (int c = 0; c < 3; ++c) m_camera[c] = M->t[c] - (r + 1.0) * double(M->L[1][c]);
    m_camera[2] = std::max(m_camera[2], GroundHeightBelow(m_camera) + 2.0);
    for (int c = 0; c < 3; ++c) m_fallback[c] = m_camera[c];
  } else {
    const double n = smLength3(v);
    for (int c = 0; c < 3; ++c) {
      m_camera[c] = M->t[c] - (r + 1.0) * v[c] / n;
      m_fallback[c] = M->t[c] - r * v[c] / n;
    }
    m_camera[2] = std::max(m_camera[2], GroundHeightBelow(m_camera) + 6.0);
    m_fallback[2] = std::max(m_fallback[2], GroundHeightBelow(m_fallback) + 6.0);
  }
  if (!m_trail.empty()) m_trail.pop_front();
  m_zoom = 1.0;
}

void CChaseView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsFloat(node)) {
      if (name == strid_inpViewZoomIn.GetID()) SetZoomIn(Held(node));
      else if (name == strid_inpViewZoomOut.GetID()) SetZoomOut(Held(node));
    } else if (IsInteger(node) && name == strid_inpViewCenter.GetID()) {
      m_zoom = 1.0;
      m_delay = s_delay;
      m_changed = 1;
    }
  }
}

void CChaseView::KeepClear(const double P[3], const float back[3], double least) {
  // Along the ground: a camera that rose along its line of sight would end
  // up above the model looking down on it.
  double d[2] = {m_camera[0] - P[0], m_camera[1] - P[1]};
  double n = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (n >= least) return;
  if (n < 1e-3) {
    d[0] = -double(back[0]), d[1] = -double(back[1]);
    n = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (n < 1e-3) return;
  }
  for (int c = 0; c < 2; ++c) m_camera[c] = P[c] + d[c] * least / n;
  m_camera[2] = std::max(m_camera[2], GroundHeightBelow(m_camera) + 2.0);
}

void CChaseView::Update(const double*) {
  const int step = LeastDelay();
  if (m_flags & (0x400 | 0x800)) {
    if (m_flags & 0x400) m_delay = std::max(m_delay - step, step);
    if (m_flags & 0x800) m_delay = std::min(m_delay + step, int(Rate()));
    while (!m_trail.empty() && size_t(m_delay + 1) < m_trail.size()) m_trail.pop_front();
    if (!m_trail.empty())
      for (int c = 0; c < 3; ++c) m_camera[c] = m_trail.front().p[c];
  }
  CSmObject* o = ResolveGame(&m_object);
  double P[3] = {m_fallback[0], m_fallback[1], m_fallback[2]};
  if (o) {
    for (int c = 0; c < 3; ++c) P[c] = o->GetPrevMatrix()->t[c];
    if (size_t(m_delay) < m_trail.size()) {
      for (int c = 0; c < 3; ++c) m_camera[c] = m_trail.front().p[c];
      m_trail.pop_front();
    }
  }
  double v[3];
  const bool moving = o && SpeedOf(o, v) > 4.4;
  // A model at rest may still creep (it settles on its gear, the wind
  // pushes it back after a respawn): a camera it creeps towards would end
  // up inside it. The camera gives way, so it stays at least the model's
  // radius and one foot from the model's centre along the ground.
  if (o && !moving) KeepClear(P, o->GetPrevMatrix()->L[1], o->GetRadius() + 1.0);
  smLookAt(0, 0, 0, P[0] - m_camera[0], P[1] - m_camera[1], P[2] - m_camera[2], 0.0, &m_eye);
  for (int c = 0; c < 3; ++c) m_eye.t[c] = m_camera[c];
  smSetMatrixKind(&m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  if (moving) {
    const double n = smLength3(v), r = o->GetRadius();
    Point next;
    for (int c = 0; c < 3; ++c) next.p[c] = P[c] - r * v[c] / n;
    next.p[2] = std::max(next.p[2], GroundHeightBelow(next.p) + 0.5);
    m_trail.push_back(next);
    if (m_delay < s_delay) ++m_delay;
  } else if (m_delay > 0) {
    --m_delay;
  }
  m_changed = 0;
}
