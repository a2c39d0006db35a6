#include "weapons/crewpos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/flightparts.h"
#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "environment/dof.h"
#include "foundation/classstatics.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "platform/input.h"
#include "foundation/stringid.h"
#include "flight/aircraft.h"
#include "g3/g3.h"
#include "missions/aipilot.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "views/soundprocessor.h"
#include "views/viewprocessor.h"
#include "weapons/crew.h"
#include "weapons/crewvehicleops.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/weapons_internal.h"
#include "weapons/instruments.h"

SM_IMPLEMENT_PERSIST(CCrewPos, CGameObject)

namespace {

CrewVehicleOps g_ops{};

CSmStrID strid_obViewPt("obViewPt");
CSmStrID strid_obViewPtList("obViewPtList");
CSmStrID strid_obQuickViews("obQuickViews");
CSmStrID strid_obCrewType("obCrewType");
CSmStrID strid_obInstrPanel("obInstrPanel");
CSmStrID strid_obSounds("obSounds");
CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_obNoDamageChain("obNoDamageChain");
CSmStrID strid_obSide("obSide");
CSmStrID strid_crewRadius("crewRadius");
CSmStrID strid_pilot("pilot");
CSmStrID strid_copilot("copilot");
CSmStrID strid_bomb("bomb");
CSmStrID strid_obs("obs");
CSmStrID strid_gunRemote("gunRemote");
CSmStrID strid_gunBall("gunBall");
CSmStrID strid_gunSlew("gunSlew");
CSmStrID strid_pitch("pitch");
CSmStrID strid_yaw("yaw");
CSmStrID strid_obScore("obScore");
CSmStrID strid_obName("obName");
CSmStrID strid_gunList("gunList");
CSmStrID strid_gunInit("gunInit");
CSmStrID strid_gunName("gunName");
CSmStrID strid_gunChainInit("gunChainInit");
CSmStrID strid_gunMV("gunMV");
CSmStrID strid_gunWeight("gunWeight");
CSmStrID strid_gunROF("gunROF");
CSmStrID strid_gunAmmo("gunAmmo");
CSmStrID strid_gunWarhead("gunWarhead");
CSmStrID strid_gunFlak("gunFlak");
CSmStrID strid_gunChain("gunChain");
CSmStrID strid_gunSound("gunSound");
CSmStrID strid_gunRange("gunRange");

// The load a gun claimed without gun properties starts with.
constexpr int32_t kDefaultRounds = 500;
// Store kind flags of a pylon's store.
constexpr uint32_t kBombStore = 0x10, kRocketStore = 0x20;

// Turret and gun slew speeds, degrees per second.
constexpr float kTurretSpeed = 50.0f;
constexpr float kGunSpeed = 70.0f;
// The load factor of the last force-feedback step (shared by every
// station: one stick).
double g_lastFeedbackG = 0;

bool PrefGEffects() {
  const CPreferences* p = CPreferences::GetDefault();
  return p ? p->GEffects != 0 : true;
}
float RandomPitchOffset() { return float(smRandom16() * 3.0517578125e-6 - 0.1); }
CInputManager* Relay() { return CGameEngine::GetInputManager(); }

// The preferences the controls read (their defaults without a file).
bool PrefNoStall() {
  const CPreferences* p = CPreferences::GetDefault();
  return p ? p->NoStall != 0 : true;
}
bool PrefSteerRudder() {
  const CPreferences* p = CPreferences::GetDefault();
  return p && p->SteerRudder != 0;
}
bool PrefCoupleRudder() {
  const CPreferences* p = CPreferences::GetDefault();
  return p && p->CoupleRudder != 0;
}

// A value of a node: floats only (flag nodes and others answer false).
bool FloatOf(const CSmPropNode* n, float* v) {
  if (n->Type() != SM_PROP_FLOAT) return false;
  *v = n->Value().f;
  return true;
}
// The values of a float-array node (count 0 for other types).
int ArrayOf(const CSmPropNode* n, const float** values) {
  if (n->Type() != SM_PROP_FLOATARRAY || !n->Value().array) return 0;
  *values = n->Value().array->floats();
  return n->Value().array->count;
}
bool IsFlag(const CSmPropNode* n) { return n->Type() == SM_PROP_FLAG; }
int Trunc(float v) {
  if (!std::isfinite(v)) return 0;
  return int(std::clamp(std::trunc(v), -2.0e9f, 2.0e9f));
}
float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// A stick or pedal axis held to -1..1 and squared with its sign: fine
// control about the centre, full travel at the ends.
float Squared(float v) {
  const float c = Clamp1(v);
  return c * std::fabs(c);
}
// An engine index of a command: 0 all, n the n-th; -1 for none (negative
// numbers name no engine).
int EngineIndex(float v) {
  const int e = Trunc(v);
  return e < 0 ? -1 : e;
}

int32_t CrewTypeOf(int32_t id) {
  if (id == strid_pilot.GetID()) return CCrewPos::kPilot;
  if (id == strid_copilot.GetID()) return CCrewPos::kCopilot;
  if (id == strid_bomb.GetID()) return CCrewPos::kBombardier;
  if (id == strid_obs.GetID()) return CCrewPos::kObserver;
  if (id == strid_gunRemote.GetID()) return CCrewPos::kRemoteGunner;
  if (id == strid_gunBall.GetID()) return CCrewPos::kBallGunner;
  if (id == strid_gunSlew.GetID()) return CCrewPos::kSlewGunner;
  return CCrewPos::kGunner;
}

int32_t g_stationCounter = 0;

// The station serials start again with each flight.
const ClassStaticsEntry g_statics("CCrewPos", nullptr, [] {
  CCrewPos::StaticTerm();
  g_stationCounter = 0;
  g_lastFeedbackG = 0;
});

CDOF* FirstDOFNamed(CGameObject* object, int32_t name) {
  if (!object) return nullptr;
  for (CDOF* d = object->GetDOFHead(); d; d = d->GetNext())
    if (d->GetNameID() == name) return d;
  return nullptr;
}

// Moves a DOF whose owner is still there; a gone owner is forgotten.
void MoveDOF(CDOF* dof, SmHandle* owner, float fraction) {
  if (!dof || !*owner) return;
  if (!CGameObject::FromHandle(*owner)) {
    *owner = 0;
    return;
  }
  dof->SetPosition(double(fraction), false);
}

}  // namespace

void SetCrewVehicleOps(const CrewVehicleOps* ops) { g_ops = ops ? *ops : CrewVehicleOps{}; }
const CrewVehicleOps& GetCrewVehicleOps() { return g_ops; }

CrewMovingAverage::CrewMovingAverage(int capacity, bool filled)
    : m_samples(size_t(std::max(1, capacity)), 0.0f), m_count(filled ? std::max(1, capacity) : 0) {}

void CrewMovingAverage::Push(float sample) {
  if (!std::isfinite(sample)) sample = 0;
  const int capacity = int(m_samples.size());
  if (m_count < capacity) ++m_count;
  m_sum -= m_samples[size_t(m_index)];
  m_samples[size_t(m_index)] = sample;
  m_sum += sample;
  if (++m_index >= capacity) m_index = 0;
}

CCrewPos::CCrewPos() : m_loadFactorAverage(6 * std::max(1, smGetFrameRate()), false) {
  // Two salvo groups: 0 on the machine-gun trigger, 1 on the cannon's.
  for (int g = 0; g < 2; ++g) {
    m_groups[size_t(g)].present = true;
    m_groups[size_t(g)].trigger = g;
    m_groups[size_t(g)].lastShotTick = 0;
  }
}
CCrewPos::~CCrewPos() = default;

int32_t CCrewPos::LocalPlayerID() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetLocalPlayerID() : 0;
}

bool CCrewPos::IsLocallyControlled() const { return m_controller == LocalPlayerID(); }

bool CCrewPos::IsFlyingStation() const {
  return m_crewType == kPilot || m_crewType == kCopilot || m_crewType == kBombardier;
}

CGameObject* CCrewPos::Vehicle() {
  if (!m_vehicle) return nullptr;
  CGameObject* v = CGameObject::FromHandle(m_vehicle);
  if (!v || !g_ops.isVehicle || !g_ops.isVehicle(v)) {
    m_vehicle = 0;
    return nullptr;
  }
  return v;
}

bool CCrewPos::AutopilotEngaged() {
  CGameObject* v = Vehicle();
  return v && m_isAircraft && g_ops.autopilotEngaged && g_ops.autopilotEngaged(v);
}

// ---- properties ----

// Whether a property belongs to the object's DOFs ("dofRotate", "dofID" ...).
bool IsDOFProperty(int32_t name) {
  const char* text = SM_IDToStr(name);
  return text && (std::strncmp(text, "dof", 3) == 0 || std::strncmp(text, "DOF", 3) == 0);
}

void CCrewPos::ProcessCommands(CSmPropList* list) {
  if (!list) return;
  // The station's own turret axes are made as for any object; nothing
  // else of the list goes to the base.
  std::vector<int32_t> others;
  bool hasDOFs = false;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (IsDOFProperty(n->Name()))
      hasDOFs = true;
    else
      others.push_back(n->Name());
  }
  if (hasDOFs)
    if (CSmPropList* dofs = CSmPropList::Copy(list)) {
      for (int32_t name : others)
        while (dofs->RemoveProperty(name)) {
        }
      CGameObject::ProcessCommands(dofs);
      SM_DeletePropList(dofs);
    }
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    const uint32_t type = n->Type();
    if (name == strid_obInitialize.GetID() && type == SM_PROP_FLAG) {
      Initialize();
    } else if (name == strid_obViewPt.GetID() && type == SM_PROP_FLOATARRAY) {
      const float* v = nullptr;
      const int count = ArrayOf(n, &v);
      for (int i = 0; i + 2 < count; i += 3) m_viewPoints.push_back({double(v[i]), double(v[i + 1]), double(v[i + 2])});
    } else if (name == strid_obViewPtList.GetID() && type == SM_PROP_LIST) {
      // The nested nodes, as if they stood here.
      CSmPropList* copy = CSmPropList::Copy(n);
      if (copy) {
        ProcessCommands(copy);
        SM_DeletePropList(copy);
      }
    } else if (name == strid_obQuickViews.GetID() && (type == SM_PROP_STRING || type == SM_PROP_STRINGARRAY)) {
      std::vector<int32_t> ids;
      CSmPropList* props = GetSceneProps();
      if (!props) continue;
      SmPropValue old;
      if (props->GetProperty(name, &old) == SM_PROP_STRINGARRAY && old.array)
        ids.assign(old.array->ids(), old.array->ids() + old.array->count);
      if (type == SM_PROP_STRING) {
        ids.push_back(n->Value().id);
      } else if (n->Value().array) {
        ids.insert(ids.end(), n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
      }
      SmPropArray* array = SmPropArray::Make(ids.data(), int32_t(ids.size()));
      props->SetProperty(name, SM_PROP_STRINGARRAY, SmPropValue::Array(array));
      SmPropArray::Free(array);
    } else if (name == strid_obCrewType.GetID() && type == SM_PROP_STRING) {
      m_crewType = CrewTypeOf(n->Value().id);
    } else if (name == strid_obInstrPanel.GetID() && type == SM_PROP_STRING) {
      if (CSmPropList* props = GetSceneProps()) props->SetProperty(name, SM_PROP_STRING, n->Value());
    } else if (name == strid_obSounds.GetID() && type == SM_PROP_LIST) {
      // The station's sound slots are not bound to definitions.
    } else if (name == strid_crewRadius.GetID() && type == SM_PROP_FLOAT) {
      if (n->Value().f != 0 && std::isfinite(n->Value().f)) m_crewRadius = std::fabs(n->Value().f);
    } else if (ProcessGunProperty(n)) {
    } else if (IsLocallyControlled()) {
      ProcessCommand(n);
    }
  }
}

void CCrewPos::Initialize() {
  CGameObject::Initialize();
  m_serial = g_stationCounter++;
  m_isAircraft = 0;
  m_vehicle = 0;
  CSmObject* own = GetSceneObject();
  CSmObject* root = own ? own->GetRoot() : nullptr;
  CGameObject* top = root ? CGameObject::FromHandle(root->handle) : nullptr;
  if (top && g_ops.isVehicle && g_ops.isVehicle(top)) {
    m_vehicle = top->GetHandle();
    m_isAircraft = (g_ops.isAircraft && g_ops.isAircraft(top)) ? 1 : 0;
  }
  // The turret starts centred on nothing: ranges and rates come from the
  // DOFs found below.
  m_pitchWraps = m_yawWraps = 0;
  m_pitchRange = m_yawRange = m_pitchMin = m_yawMin = 0;
  m_pitchRate = m_yawRate = 0;
  m_pitchPerDegree = m_yawPerDegree = 1;
  m_pitchFraction = m_yawFraction = 0;
  m_pitchDOF = m_yawDOF = nullptr;
  m_pitchOwner = m_yawOwner = 0;
  ScanTurret(false);
  // Quick views: sub-objects of the vehicle by name, the last name found
  // first.
  CSmPropList* props = GetSceneProps();
  if (!props) return;
  SmPropValue names;
  if (props->GetProperty(strid_obQuickViews.GetID(), &names) == SM_PROP_STRINGARRAY && names.array) {
    for (int i = 0; i < names.array->count; ++i) {
      CGameObject* found = top ? top->FindSubObject(names.array->ids()[i]) : nullptr;
      if (found && found->GetHandle()) m_quickViews.push_front(found->GetHandle());
    }
    props->RemoveProperty(strid_obQuickViews.GetID());
  }
  props->SetProperty(strid_obNoDamageChain.GetID(), SM_PROP_FLAG, SmPropValue::Id(strid_obNoDamageChain.GetID()));
}

// ---- turret ----

void CCrewPos::TakeAxis(CDOF* dof, bool pitch, bool* found) {
  float& range = pitch ? m_pitchRange : m_yawRange;
  if (!dof || range != 0) return;
  range = dof->GetUpper() - dof->GetLower();
  (pitch ? m_pitchMin : m_yawMin) = dof->GetLower();
  (pitch ? m_pitchWraps : m_yawWraps) = range >= 360 ? 1 : 0;
  (pitch ? m_pitchFraction : m_yawFraction) = float(dof->ValueToFraction(0));
  *found = true;
}

void CCrewPos::ScanTurret(bool setup) {
  bool pitchFound = false, yawFound = false;
  if (CDOF* d = FirstDOFNamed(this, strid_pitch.GetID())) {
    m_pitchDOF = d;
    m_pitchOwner = d->GetOwnerID();
    TakeAxis(d, true, &pitchFound);
  }
  if (CDOF* d = FirstDOFNamed(this, strid_yaw.GetID())) {
    m_yawDOF = d;
    m_yawOwner = d->GetOwnerID();
    TakeAxis(d, false, &yawFound);
  }
  m_viewParts.clear();
  m_gunParts.clear();
  m_turretParts.clear();
  CSmObject* own = GetSceneObject();
  std::deque<SmHandle> descendants;
  if (own) own->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    CSmObject* object = smResolve(h);
    if (!object) continue;
    CGameObject* game = CGameObject::FromHandle(h);
    CrewTurretPart part;
    part.part = h;
    if ((part.pitch = FirstDOFNamed(game, strid_pitch.GetID()))) {
      part.pitchOwner = part.pitch->GetOwnerID();
      TakeAxis(part.pitch, true, &pitchFound);
    }
    if ((part.yaw = FirstDOFNamed(game, strid_yaw.GetID()))) {
      part.yawOwner = part.yaw->GetOwnerID();
      TakeAxis(part.yaw, false, &yawFound);
    }
    const char* name = object->GetName();
    const bool moves = part.pitch || part.yaw;
    if (std::strncmp(name, "view", 4) == 0) m_viewParts.push_back(part);
    if (moves && std::strncmp(name, "gun", 3) == 0) m_gunParts.push_back(part);
    if (moves && std::strncmp(name, "turret", 6) == 0) m_turretParts.push_back(part);
    if (setup) continue;
    // A part's own eye points belong to the station.
    CSmPropList* partProps = game ? game->GetSceneProps(false) : nullptr;
    if (partProps)
      for (CSmPropNode* n = SM_FirstPropRef(partProps); n; n = SM_NextPropRef(n))
        if (n->Name() == strid_obViewPtList.GetID() && n->Type() == SM_PROP_LIST)
          if (CSmPropList* inner = CSmPropList::Copy(n)) {
            ProcessCommands(inner);
            SM_DeletePropList(inner);
          }
    if (!m_occupant && dynamic_cast<CCrew*>(game)) m_occupant = h;
  }
  // Slew rates: turns per tick, then fractions of the axis' range.
  const float tick = 1.0f / float(std::max(1, smGetFrameRate()));
  const float speed = (m_crewType == kSlewGunner ? kGunSpeed : kTurretSpeed) / 360.0f * tick;
  if (m_pitchRate == 0) m_pitchRate = speed;
  if (m_yawRate == 0) m_yawRate = speed;
  if (m_yawRange > 0 && (!setup || yawFound)) {
    m_yawRate = 360.0f / m_yawRange * m_yawRate;
    m_yawPerDegree = 1.0f / m_yawRange;
  }
  if (m_pitchRange > 0 && (!setup || pitchFound)) {
    m_pitchRate = 360.0f / m_pitchRange * m_pitchRate;
    m_pitchPerDegree = 1.0f / m_pitchRange;
  }
}

void CCrewPos::Slew() {
  if (!m_pitchDOF && !m_yawDOF && m_viewParts.empty() && m_gunParts.empty() && m_turretParts.empty()) return;
  CSoundHandle* turret = nullptr;
  if (m_sounds[kSndTurret] && CSoundProcessor::GetInstance())
    turret = CSoundProcessor::GetInstance()->FindHandle(m_sounds[kSndTurret]);
  if (m_pitchSlew == 0 && m_yawSlew == 0) {
    if (turret && turret->IsPlaying()) turret->Stop();
    return;
  }
  if (turret && IsLocallyControlled() && !turret->IsPlaying()) turret->Play(GetHandle());
  m_pitchFraction += m_pitchSlew;
  if (!m_pitchWraps) m_pitchFraction = std::clamp(m_pitchFraction, 0.0f, 1.0f);
  m_yawFraction += m_yawSlew;
  if (!m_yawWraps) m_yawFraction = std::clamp(m_yawFraction, 0.0f, 1.0f);
  auto parts = [&](std::vector<CrewTurretPart>& list, bool pitch, bool yaw) {
    for (CrewTurretPart& p : list) {
      if (pitch) MoveDOF(p.pitch, &p.pitchOwner, m_pitchFraction);
      if (yaw) MoveDOF(p.yaw, &p.yawOwner, m_yawFraction);
    }
  };
  switch (m_crewType) {
    case kBallGunner:
      if (!CanAct()) break;
      [[fallthrough]];
    case kSlewGunner:
      MoveDOF(m_pitchDOF, &m_pitchOwner, m_pitchFraction);
      MoveDOF(m_yawDOF, &m_yawOwner, m_yawFraction);
      break;
    case kGunner:
      MoveDOF(m_yawDOF, &m_yawOwner, m_yawFraction);
      parts(m_gunParts, true, false);
      parts(m_viewParts, true, false);
      break;
    case kRemoteGunner:
      if (!CanAct()) break;
      parts(m_gunParts, true, true);
      parts(m_viewParts, true, true);
      parts(m_turretParts, false, true);
      break;
    default:
      break;
  }
  m_pitchSlew = m_yawSlew = 0;
  m_slewPending = 0;
}

// ---- load factor and force feedback ----

double CCrewPos::LoadFactor() {
  CGameObject* vehicle = Vehicle();
  CInertia* body = vehicle ? vehicle->GetOwnInertia() : nullptr;
  const InertiaState* s = body ? body->GetState() : nullptr;
  CSmObject* object = vehicle ? vehicle->GetSceneObject() : nullptr;
  if (!s || !object || s->composite.mass <= 0 || body->GetGravityStep() <= 0) return 1.0;
  const SmMatrix* M = object->GetPrevMatrix();
  if (!M) return 1.0;
  // The up axis is the matrix' third row.
  double along = 0;
  for (int j = 0; j < 3; ++j) along += s->lastForceSum[j] * M->L[2][j];
  const double g = along / double(s->composite.mass) / double(body->GetGravityStep());
  return std::isfinite(g) ? g : 1.0;
}

void CCrewPos::TakeLoadFactor(float g) {
  const bool wasConscious = m_ready != 0;
  m_loadFactorAverage.Push(g);
  const float a = m_loadFactorAverage.Average();
  if (a > 12 || a < -6) {
    if (m_condition != 0) PlaySlot(kSndKilled, GetHandle());
    m_condition = 0;
  }
  if (a <= 4.5f) {
    m_redoutAverage.Push(g < -2.5f ? std::clamp((g + 2.5f) / (-4.0f + 2.5f), 0.0f, 1.0f) : 0.0f);
    m_blackoutAverage.Push(0);
  } else {
    m_redoutAverage.Push(0);
    m_blackoutAverage.Push(std::clamp((a - 4.5f) / (6.0f - 4.5f), 0.0f, 1.0f));
  }
  const float b = m_blackoutAverage.Average();
  if (b >= 1) {
    m_ready = 0;
    if (wasConscious) PlaySlot(kSndBlackout, GetHandle());
  } else if (b <= 0.8f) {
    m_ready = 1;
  }
  // The strain the flight controller reads to ease the elevator.
  m_meanGStrain = std::clamp(b, 0.0f, 1.0f);
}

void CCrewPos::UpdateForceFeedback() {
  if (!IsLocallyControlled() || !LocalPlayerID()) return;
  CInputManager* relay = Relay();
  if (!relay) return;
  CGameObject* vehicle = Vehicle();
  if (vehicle && m_isAircraft && IsFlyingStation() && !AutopilotEngaged()) {
    const CrewVehicleOps::Loads loads = g_ops.controlLoads ? g_ops.controlLoads(vehicle) : CrewVehicleOps::Loads{};
    relay->SetForceX(loads.roll);
    const double g = LoadFactor();
    if (std::fabs(g - g_lastFeedbackG) > 0.7)
      relay->SetConstantForceY(float(std::clamp((g - g_lastFeedbackG) * 0.4, -1.0, 1.0)));
    g_lastFeedbackG = g;
    relay->SetForceY(loads.pitch);
    relay->SetForceAux(loads.yaw);
    return;
  }
  relay->StartForceEffect1();
  relay->StartForceEffect2();
  relay->StartForceEffect3();
}

void CCrewPos::RudderStep() {
  if (m_rudderRate == 0) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !m_isAircraft || !IsFlyingStation() || AutopilotEngaged() || !g_ops.setRudder) return;
  m_rudderAccumulator = Clamp1(m_rudderAccumulator + m_rudderRate);
  g_ops.setRudder(vehicle, m_rudderAccumulator);
  if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
    const float r = g_ops.getRudderPosition(vehicle);
    g_ops.setSteering(vehicle, (1 - r) * 0.5f);
    m_steerPosition = r;
  }
}

void CCrewPos::PlaySlot(int slot, SmHandle from) {
  if (!m_sounds[slot] || !CSoundProcessor::GetInstance()) return;
  if (CSoundHandle* h = CSoundProcessor::GetInstance()->FindHandle(m_sounds[slot])) h->PlayAtPitch(from, RandomPitchOffset());
}

// ---- readiness, control, damage ----

bool CCrewPos::CanAct() {
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return false;
  if (!m_turretReady) {
    ScanTurret(true);
    m_turretReady = 1;
    SmPropValue side;
    CSmPropList* vehicleProps = vehicle->GetSceneProps(false);
    const int32_t sideId =
        (vehicleProps && vehicleProps->GetProperty(strid_obSide.GetID(), &side) == SM_PROP_STRING) ? side.id : 0;
    if (CSmPropList* props = GetSceneProps())
      props->SetProperty(strid_obSide.GetID(), SM_PROP_STRING, SmPropValue::Id(sideId));
  }
  if (!m_ready) return false;
  switch (m_condition) {
    case 4:
      break;
    case 3:
      if (smRandom16() < 6553) return false;
      break;
    case 2:
      if (!(smRandom16() & 0x8000)) return false;
      break;
    default:
      return false;
  }
  switch (m_stationCondition) {
    case 3:
      return true;
    case 2:
      return smRandom16() > 6552;
    case 1:
      return (smRandom16() & 0x8000) != 0;
    default:
      return false;
  }
}

void CCrewPos::SetController(int32_t player) {
  m_controller = player;
  m_autoGunner = 1;
  if (player == LocalPlayerID()) {
    m_autoGunner = 0;
    CGameObject* vehicle = Vehicle();
    if (vehicle && m_isAircraft && IsFlyingStation() && g_ops.setAutopilot) g_ops.setAutopilot(vehicle, false);
  } else {
    // The stick goes back to its plain springs.
    if (CInputManager* relay = Relay()) {
      relay->StartForceEffect1();
      relay->StartForceEffect2();
      relay->StartForceEffect3();
      relay->StopForceLoop();
      relay->StopForceLoop2();
    }
    if (m_sounds[kSndTurret] && CSoundProcessor::GetInstance())
      if (CSoundHandle* h = CSoundProcessor::GetInstance()->FindHandle(m_sounds[kSndTurret])) h->Stop();
  }
  m_pitchSlew = m_yawSlew = 0;
  m_slewPending = 1;
}

void CCrewPos::BailOut(bool jump) {
  CCrew* crew = m_occupant ? dynamic_cast<CCrew*>(CGameObject::FromHandle(m_occupant)) : nullptr;
  if (!crew) m_occupant = 0;
  if (crew && jump) {
    const SmHandle occupant = m_occupant;
    crew->Jump();
    PlaySlot(kSndEject, occupant);
  }
  if (CanAct()) {
    CGameObject* vehicle = Vehicle();
    if (vehicle && m_isAircraft && IsFlyingStation() && g_ops.setAutopilot) g_ops.setAutopilot(vehicle, false);
  }
  m_occupant = 0;
  m_condition = 1;
  m_controller = 0;
  if (m_crewType == kPilot || m_crewType == kCopilot)
    if (CGameObject* root = GetRootObject()) root->AwardScore();
}

void CCrewPos::EjectCrew() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!CanAct()) return;
  CGameObject* occupant = m_occupant ? CGameObject::FromHandle(m_occupant) : nullptr;
  if (!occupant) m_occupant = 0;
  const int32_t player = LocalPlayerID();
  if (occupant && engine && player) {
    if (CGameObject* vehicle = Vehicle()) {
      CSmPropList* props = vehicle->GetSceneProps(false);
      // The vehicle keeps its points as a whole number in a float.
      SmPropValue value;
      const uint32_t type = props ? props->GetProperty(strid_obScore.GetID(), &value) : 0;
      const int points = type == SM_PROP_FLOAT && std::isfinite(value.f) && std::fabs(value.f) < 2e9f ? int(value.f)
                         : type == SM_PROP_POINTER                                                  ? int32_t(value.u)
                                                                                                    : 0;
      SmPropValue name;
      int32_t key = 0;
      if (props && props->GetProperty(strid_obName.GetID(), &name) == SM_PROP_STRING)
        key = name.id;
      else if (CSmObject* own = GetSceneObject())
        key = int32_t(own->GetNameID());
      engine->AddPlayerScore(player, key, -points);
      vehicle->ForgetAttacker(player);
    }
    if (CFlightPlayer* person = engine->GetPlayer())
      if (CFlightView* view = person->GetView()) {
        view->SetViewTarget(m_occupant, 0);
        view->SelectExternalView();
      }
  }
  BailOut(true);
}

void CCrewPos::AwardScoreIfPlaying() {
  if (m_crewType != kPilot && m_crewType != kCopilot) return;
  const int32_t player = LocalPlayerID();
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!player || m_controller != player || !engine) return;
  const char* key = engine->GetConfiguration().m_strSpare;
  engine->AddPlayerScore(player, SM_StrToID(key ? key : ""), -300);
}

uint8_t CCrewPos::Damage(float amount, int) {
  if (!IsDamageable()) return 0;
  m_stationDamage += amount * 0.5f;
  const float s = (60 - m_stationDamage) / 60;
  m_stationCondition = s >= 0.65f ? 3 : s >= 0.25f ? 2 : s >= 0.1f ? 1 : 0;
  if (!IsLocallyControlled()) {
    m_crewDamage += amount * 0.2f;
    const float c = (30 - m_crewDamage) / 30;
    m_condition = c >= 0.66f ? 4 : c >= 0.33f ? 3 : c >= 0.15f ? 2 : 0;
  }
  if (m_condition == 0)
    PlaySlot(kSndKilled, GetHandle());
  else if (m_condition == 2 || m_condition == 3)
    PlaySlot(kSndInjured, GetHandle());
  return 1;
}

void CCrewPos::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *wantsPostUpdate = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  // The load factor, the stick's feedback and the turret are watched every
  // tick while the station has a vehicle.
  *staysActive = 1;
  ClaimVehicleGuns();
  const double interceptTicks = GunnerThink();
  if (m_hasGuns) FireGunChains(interceptTicks);
  RudderStep();
  UpdateForceFeedback();
  if (PrefGEffects() && m_isAircraft) TakeLoadFactor(float(LoadFactor()));
  if (m_isAircraft && IsFlyingStation()) {
    // A crew member who is out lets the stick go.
    if (!m_ready || m_condition < 1) {
      if (g_ops.setAileron && g_ops.getAileron) g_ops.setAileron(vehicle, 0.99f * g_ops.getAileron(vehicle));
      if (g_ops.setElevator && g_ops.getElevator) g_ops.setElevator(vehicle, 0.99f * g_ops.getElevator(vehicle));
    }
    if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
      const float position = g_ops.getRudderPosition(vehicle);
      if (position != m_steerPosition) {
        g_ops.setSteering(vehicle, (1 - position) * 0.5f);
        m_steerPosition = position;
      }
    }
  }
  Slew();
}

// ---- views ----

bool CCrewPos::GetViewPoint(int index, double out[3]) const {
  out[0] = out[1] = out[2] = 0;
  if (index < 0 || size_t(index) >= m_viewPoints.size()) return false;
  for (int c = 0; c < 3; ++c) out[c] = m_viewPoints[size_t(index)][c];
  return true;
}

SmHandle CCrewPos::GetQuickView(int n) const {
  if (n < 1 || size_t(n) > m_quickViews.size()) return 0;
  return m_quickViews[size_t(n) - 1];
}

SmHandle CCrewPos::GetViewObject() const {
  if ((m_crewType == kGunner || m_crewType == kObserver || m_crewType == kRemoteGunner) && !m_viewParts.empty())
    if (smResolve(m_viewParts.front().part)) return m_viewParts.front().part;
  return GetHandle();
}

void CCrewPos::GetEyeMatrix(SmMatrix* out) const {
  CSmObject* own = GetSceneObject();
  if (!own || !own->GetPrevMatrix()) {
    smSetIdentity(out);
    return;
  }
  *out = *own->GetPrevMatrix();
  if ((m_crewType != kGunner && m_crewType != kRemoteGunner) || m_viewParts.empty()) return;
  CSmObject* view = smResolve(m_viewParts.front().part);
  if (!view || !view->GetPrevLocalMatrix()) return;
  // The view part's pose, then the station's.
  const SmMatrix station = *out;
  smCompose(view->GetPrevLocalMatrix(), &station, out);
}

// ---- the input commands ----

void CCrewPos::AdjustGunSight(float value) {
  if (!m_gunSight) return;
  CGunSight* sight = dynamic_cast<CGunSight*>(CGameObject::FromHandle(m_gunSight));
  if (!sight) {
    m_gunSight = 0;
    return;
  }
  sight->Adjust(value);
}

void CCrewPos::OnStickX(float x) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  switch (m_crewType) {
    case kPilot:
    case kCopilot:
    case kBombardier: {
      if (!m_isAircraft || AutopilotEngaged()) return;
      const float s = Squared(x);
      const bool swap = g_ops.swapsAileronRudder && g_ops.swapsAileronRudder(vehicle);
      if (swap) {
        if (g_ops.setRudder) g_ops.setRudder(vehicle, s);
      } else if (g_ops.setAileron) {
        g_ops.setAileron(vehicle, s);
      }
      if (PrefCoupleRudder()) {
        if (g_ops.setRudder) g_ops.setRudder(vehicle, s);
        if (g_ops.setSteering) g_ops.setSteering(vehicle, (1 - s) * 0.5f);
      } else if (!PrefSteerRudder() && g_ops.setSteering) {
        g_ops.setSteering(vehicle, (1 - s) * 0.5f);
      }
      return;
    }
    case kRemoteGunner:
    case kBallGunner:
      if (!CanAct()) return;
      [[fallthrough]];
    case kGunner:
    case kSlewGunner:
      if (!m_autoGunner) {
        m_yawSlew = -m_yawRate * Clamp1(x);
        m_slewPending = 1;
      }
      return;
    default:
      return;
  }
}

void CCrewPos::OnStickY(float y) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  switch (m_crewType) {
    case kPilot:
    case kCopilot:
    case kBombardier: {
      if (!m_isAircraft || AutopilotEngaged()) return;
      float f = Squared(y);
      float margin = 0;
      if (PrefNoStall() && g_ops.stallMargin && g_ops.stallMargin(vehicle, &margin) && margin >= 0 && margin < 5) {
        if (f < -1)
          f = -1;
        else
          f = std::min(f, 0.2f * margin);
      }
      if (g_ops.setElevator) g_ops.setElevator(vehicle, f);
      return;
    }
    case kGunner:
    case kRemoteGunner:
    case kBallGunner:
      if (!CanAct()) return;
      [[fallthrough]];
    case kSlewGunner:
      if (!m_autoGunner) {
        m_pitchSlew = Clamp1(y) * m_pitchRate;
        m_slewPending = 1;
      }
      return;
    default:
      return;
  }
}

void CCrewPos::OnRudder(float x) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !m_isAircraft || !IsFlyingStation() || AutopilotEngaged() || PrefCoupleRudder()) return;
  const float s = Squared(x);
  const bool swap = g_ops.swapsAileronRudder && g_ops.swapsAileronRudder(vehicle);
  if (swap) {
    if (g_ops.setAileron) g_ops.setAileron(vehicle, s);
  } else if (g_ops.setRudder) {
    g_ops.setRudder(vehicle, s);
  }
  if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
    const float r = g_ops.getRudderPosition(vehicle);
    g_ops.setSteering(vehicle, (1 - r) * 0.5f);
    m_steerPosition = r;
  }
}

void CCrewPos::StepRudder(float v) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !g_ops.setRudder || !g_ops.getRudder) return;
  g_ops.setRudder(vehicle, Clamp1(v + g_ops.getRudder(vehicle)));
  if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
    const float r = g_ops.getRudderPosition(vehicle);
    g_ops.setSteering(vehicle, (1 - r) * 0.5f);
    m_steerPosition = r;
  }
}

void CCrewPos::ProcessCommand(const CSmPropNode* n) {
  const int32_t name = n->Name();
  float v = 0;
  const float* values = nullptr;

  // Commands that name no vehicle state.
  if (name == strid_inpAileronTrimAnalog.GetID() || name == strid_inpElevatorTrimAnalog.GetID() ||
      name == strid_inpRudderTrimAnalog.GetID())
    return;  // accepted; the trims move by the digital commands only
  if (name == strid_inpSelectMainWeapMG.GetID() || name == strid_inpSelectMainWeapCannon.GetID() ||
      name == strid_inpSelectMainWeapAllGuns.GetID()) {
    if (!IsFlag(n) || !CanAct()) return;
    m_mainWeapon = name == strid_inpSelectMainWeapMG.GetID()       ? 0
                   : name == strid_inpSelectMainWeapCannon.GetID() ? 1
                                                                   : 2;
    return;
  }
  // The triggers: a value that holds the trigger fires, another lets it go.
  if (name == strid_inpFireGuns.GetID() || name == strid_inpFireCannon.GetID() ||
      name == strid_inpFireGunsAnalog.GetID() || name == strid_inpFireCannonAnalog.GetID() ||
      name == strid_inpFireMainWeapon.GetID()) {
    if (!FloatOf(n, &v) || !CanAct()) return;
    ClaimVehicleGuns();
    if (!HasGuns()) return;
    const bool analog = name == strid_inpFireGunsAnalog.GetID() || name == strid_inpFireCannonAnalog.GetID();
    const bool held = analog ? v >= 0 : Trunc(v) != 0;
    const bool main = name == strid_inpFireMainWeapon.GetID();
    if (main && !held) {
      // The main weapon's trigger let go releases both, whichever it fired.
      TakeFireCannonRequest();
      TakeFireGunsRequest();
      return;
    }
    const bool cannon = main ? m_mainWeapon != 0
                             : (name == strid_inpFireCannon.GetID() || name == strid_inpFireCannonAnalog.GetID());
    const bool guns = main ? m_mainWeapon != 1 : !cannon;
    if (cannon) held ? FireCannon() : TakeFireCannonRequest();
    if (guns) held ? FireGuns() : TakeFireGunsRequest();
    return;
  }
  if (name == strid_inpWeaponsStationSelect.GetID()) {
    if (!CanAct()) return;
    const int count = ArrayOf(n, &values);
    if (FloatOf(n, &v))
      SelectWeaponStations(Trunc(v));
    else
      for (int i = 0; i < count; ++i) SelectWeaponStations(Trunc(values[i]));
    return;
  }
  if (IsFlag(n)) {
    if (name == strid_inpWeaponsRelease.GetID()) return ReleaseWeapons();
    if (name == strid_inpSelectBombs.GetID()) return SelectBombs();
    if (name == strid_inpSelectRockets.GetID()) return SelectRockets();
    if (name == strid_inpSelectBombBays.GetID()) return SelectBombBays();
    if (name == strid_inpSetRippleMode.GetID()) return SetRippleMode();
    if (name == strid_inpSetSingleFireMode.GetID()) return SetSingleFireMode();
  }
  if (name == strid_inpWeaponsReleaseAnalog.GetID()) {
    if (FloatOf(n, &v) && v > 0) ReleaseWeapons();
    return;
  }
  if (name == strid_inpCrewEject.GetID()) {
    if (IsFlag(n)) EjectCrew();
    return;
  }
  if (name == strid_inpWingBreak.GetID() || name == strid_inpWingForm.GetID() ||
      name == strid_inpWingDisengage.GetID() || name == strid_inpWingEngage.GetID() ||
      name == strid_inpWingRTB.GetID()) {
    if (!IsFlag(n)) return;
    if (name == strid_inpWingBreak.GetID()) WingBreak();
    else if (name == strid_inpWingEngage.GetID()) WingEngage();
    else if (name == strid_inpWingRTB.GetID()) WingReturnToBase();
    else WingForm();
    return;
  }
  if (IsFlag(n)) {
    if (name == strid_inpTargetNextHostile.GetID()) return TargetNextHostile();
    if (name == strid_inpTargetPreviousHostile.GetID()) return TargetPreviousHostile();
    if (name == strid_inpTargetNextFriendly.GetID()) return TargetNextFriendly();
    if (name == strid_inpTargetNearestHostile.GetID()) return TargetNearestHostile();
  }
  if (name == strid_inpGunsightCoarseAdjustX.GetID() || name == strid_inpGunsightFineAdjustX.GetID() ||
      name == strid_inpGunsightCoarseAdjustY.GetID() || name == strid_inpGunsightFineAdjustY.GetID()) {
    if (FloatOf(n, &v) && CanAct()) AdjustGunSight(v);
    return;
  }
  if (name == strid_inpToggleAutoGunner.GetID()) {
    if (!IsFlag(n) || !CanAct()) return;
    m_autoGunner = m_autoGunner ? 0 : 1;
    m_pitchSlew = m_yawSlew = 0;
    m_slewPending = 1;
    return;
  }
  if (name == strid_inpSetAutoGunner.GetID()) {
    if (!FloatOf(n, &v) || !CanAct()) return;
    m_autoGunner = Trunc(v) != 0 ? 1 : 0;
    m_pitchSlew = m_yawSlew = 0;
    m_slewPending = 1;
    return;
  }

  // Every other command of this table acts on the vehicle: the station
  // must be able to act, and its vehicle must be there.
  enum Need : unsigned { kF = 1, kA = 2, kP = 4, kNotEngagedAircraft = 8 };
  auto allowed = [&](unsigned need) -> CGameObject* {
    if (!CanAct()) return nullptr;
    CGameObject* vehicle = Vehicle();
    if (!vehicle) return nullptr;
    if ((need & kF) && !IsFlyingStation()) return nullptr;
    if ((need & kA) && !m_isAircraft) return nullptr;
    if ((need & (kP | kNotEngagedAircraft)) && AutopilotEngaged()) return nullptr;
    return vehicle;
  };
  const unsigned kFlight = kF | kA | kP;
  CGameObject* vehicle = nullptr;

  if (name == strid_inpMasterWeaponsArm.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(0))) {
      const int pylons = g_ops.pylonCount ? g_ops.pylonCount(vehicle) : 0;
      for (int i = 0; i < pylons && g_ops.armPylon; ++i) g_ops.armPylon(vehicle, i);
      const int bays = g_ops.bayCount ? g_ops.bayCount(vehicle) : 0;
      for (int i = 0; i < bays && g_ops.armBay; ++i) g_ops.armBay(vehicle, i);
    }
  } else if (name == strid_inpSetBombDoorsState.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(0)) && g_ops.setBayDoors) g_ops.setBayDoors(vehicle, false, Trunc(v) != 0);
  } else if (name == strid_inpToggleBombDoorsState.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(0)) && g_ops.setBayDoors) g_ops.setBayDoors(vehicle, true, false);
  } else if (name == strid_inpStickXAnalog.GetID()) {
    if (FloatOf(n, &v) && allowed(0)) OnStickX(v);
  } else if (name == strid_inpStickYAnalog.GetID()) {
    if (FloatOf(n, &v) && allowed(0)) OnStickY(v);
  } else if (name == strid_inpRudderAnalog.GetID()) {
    if (FloatOf(n, &v) && allowed(0)) OnRudder(v);
  } else if (name == strid_inpRudderRightDigital.GetID() || name == strid_inpRudderLeftDigital.GetID()) {
    if (FloatOf(n, &v) && allowed(kFlight)) StepRudder(v);
  } else if (name == strid_inpRudderCenterDigital.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(kFlight))) {
      if (g_ops.setRudder) g_ops.setRudder(vehicle, 0);
      if (PrefSteerRudder() && g_ops.setSteering) g_ops.setSteering(vehicle, 0.5f);
    }
  } else if (name == strid_inpFeatherProp.GetID()) {
    // Only the array form names the mode: (engine, mode).
    const int count = ArrayOf(n, &values);
    if (count >= 2 && (vehicle = allowed(kFlight))) {
      const int engine = EngineIndex(values[0]);
      if (engine >= 0 && g_ops.engineCount && engine <= g_ops.engineCount(vehicle) && g_ops.setPropFeather)
        g_ops.setPropFeather(vehicle, engine, Trunc(values[1]));
    }
  } else if (name == strid_inpFeatherPropToggle.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight))) {
      const int engine = EngineIndex(v);
      if (engine >= 0 && g_ops.engineCount && engine <= g_ops.engineCount(vehicle) && g_ops.setPropFeather)
        g_ops.setPropFeather(vehicle, engine, 2);
    }
  } else if (name == strid_inpFlapsUpDigital.GetID() || name == strid_inpFlapsDownDigital.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(kFlight)) && g_ops.stepFlaps)
      g_ops.stepFlaps(vehicle, name == strid_inpFlapsUpDigital.GetID() ? -1.0f : 1.0f);
  } else if (name == strid_inpFlapsAnalog.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight)) && g_ops.setFlaps)
      g_ops.setFlaps(vehicle, std::clamp((Clamp1(v) + 1) * 0.5f, 0.0f, 1.0f));
  } else if (name == strid_inpToggleAutopilot.GetID()) {
    if (IsFlag(n) && (vehicle = allowed(kF | kA)) && g_ops.setAutopilot)
      g_ops.setAutopilot(vehicle, !AutopilotEngaged());
  } else if (name == strid_inpSetAutopilot.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kF | kA)) && g_ops.setAutopilot)
      g_ops.setAutopilot(vehicle, Trunc(v) != 0);
  } else if (name == strid_inpSetBrakes.GetID()) {
    const int count = ArrayOf(n, &values);
    if ((n->Type() == SM_PROP_FLOAT || count >= 1) && (vehicle = allowed(kF)) && g_ops.setBrake) {
      if (n->Type() == SM_PROP_FLOAT)
        g_ops.setBrake(vehicle, 0, n->Value().f);
      else if (count == 1)
        g_ops.setBrake(vehicle, 0, values[0]);
      else
        g_ops.setBrake(vehicle, uint32_t(std::max(0, Trunc(values[0]))), values[1]);
    }
  } else if (name == strid_inpToggleBrakes.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kF | kNotEngagedAircraft)) && g_ops.setBrakeState)
      g_ops.setBrakeState(vehicle, uint32_t(std::max(0, Trunc(v))), 2);
  } else if (name == strid_inpToggleEngineState.GetID()) {
    if (FloatOf(n, &v) && EngineIndex(v) >= 0 && (vehicle = allowed(kF | kNotEngagedAircraft)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, EngineIndex(v), 2);
  } else if (name == strid_inpSetEngineState.GetID()) {
    // Only the array form names the state: (engine, state).
    if (ArrayOf(n, &values) >= 2 && EngineIndex(values[0]) >= 0 && (vehicle = allowed(kF)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, EngineIndex(values[0]), Trunc(values[1]));
  } else if (name == strid_inpSetAllEngineState.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kF)) && g_ops.setEngineState)
      g_ops.setEngineState(vehicle, 0, v >= 0 ? 1 : 0);
  } else if (name == strid_inpThrottleAnalog.GetID()) {
    // (engine, axis) sets one engine (0: all); a bare axis value, as a
    // keyboard binding or a single throttle axis sends it, sets all
    // engines. The axis runs -1..1, the throttle 0..1.
    const int count = ArrayOf(n, &values);
    if ((n->Type() == SM_PROP_FLOAT || count >= 2) && (vehicle = allowed(kF | kNotEngagedAircraft)) &&
        g_ops.setThrottle) {
      if (n->Type() == SM_PROP_FLOAT)
        g_ops.setThrottle(vehicle, 0, (Clamp1(n->Value().f) + 1) * 0.5f);
      else if (EngineIndex(values[0]) >= 0)
        g_ops.setThrottle(vehicle, EngineIndex(values[0]), (Clamp1(values[1]) + 1) * 0.5f);
    }
  } else if (name == strid_inpThrottleUpDigital.GetID() || name == strid_inpThrottleDownDigital.GetID()) {
    // (engine, percent) steps one engine (0: all); a bare percentage steps
    // all engines.
    const float sign = name == strid_inpThrottleUpDigital.GetID() ? 1.0f : -1.0f;
    const int count = ArrayOf(n, &values);
    if ((n->Type() == SM_PROP_FLOAT || count >= 2) && (vehicle = allowed(kF | kNotEngagedAircraft)) &&
        g_ops.adjustThrottle) {
      const int engine = n->Type() == SM_PROP_FLOAT ? 0 : EngineIndex(values[0]);
      const float step = n->Type() == SM_PROP_FLOAT ? n->Value().f : values[1];
      if (engine >= 0 && std::isfinite(step)) g_ops.adjustThrottle(vehicle, engine, sign * step * 0.01f);
    }
  } else if (name == strid_inpAileronTrimDownDigital.GetID() || name == strid_inpAileronTrimUpDigital.GetID() ||
             name == strid_inpElevatorTrimDownDigital.GetID() || name == strid_inpElevatorTrimUpDigital.GetID() ||
             name == strid_inpRudderTrimLeftDigital.GetID() || name == strid_inpRudderTrimRightDigital.GetID()) {
    const int axis =
        (name == strid_inpAileronTrimDownDigital.GetID() || name == strid_inpAileronTrimUpDigital.GetID())     ? 0
        : (name == strid_inpElevatorTrimDownDigital.GetID() || name == strid_inpElevatorTrimUpDigital.GetID()) ? 1
                                                                                                               : 2;
    if (FloatOf(n, &v) && std::isfinite(v) && (vehicle = allowed(kFlight)) && g_ops.setTrim && g_ops.getTrim)
      g_ops.setTrim(vehicle, axis, v + g_ops.getTrim(vehicle, axis));
  } else if (name == strid_inpAileronTrimReset.GetID() || name == strid_inpElevatorTrimReset.GetID() ||
             name == strid_inpRudderTrimReset.GetID()) {
    const int axis = name == strid_inpAileronTrimReset.GetID() ? 0 : name == strid_inpElevatorTrimReset.GetID() ? 1 : 2;
    if (IsFlag(n) && (vehicle = allowed(kFlight)) && g_ops.setTrim) g_ops.setTrim(vehicle, axis, 0);
  } else if (name == strid_inpSetGear.GetID()) {
    if (FloatOf(n, &v) && (vehicle = allowed(kFlight)) && g_ops.isGearUp && g_ops.moveGear) {
      const bool up = g_ops.isGearUp(vehicle);
      if (v > 0.5f && up)
        g_ops.moveGear(vehicle, true);
      else if (v <= 0.5f && !up)
        g_ops.moveGear(vehicle, false);
    }
  }
}

// ---- guns ----

bool CCrewPos::ProcessGunProperty(const CSmPropNode* n) {
  const int32_t name = n->Name();
  const uint32_t type = n->Type();
  if (name == strid_gunList.GetID()) {
    if (type == SM_PROP_STRING)
      m_gunNames.push_back(n->Value().id);
    else if (type == SM_PROP_STRINGARRAY && n->Value().array)
      m_gunNames.insert(m_gunNames.end(), n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
    return true;
  }
  if (name == strid_gunInit.GetID()) {
    if (type != SM_PROP_LIST) return true;
    CSmPropList* inner = CSmPropList::Copy(n);
    if (!inner) return true;
    SmPropValue gunName;
    if (inner->GetProperty(strid_gunName.GetID(), &gunName) == SM_PROP_STRING &&
        std::find(m_gunNames.begin(), m_gunNames.end(), gunName.id) != m_gunNames.end()) {
      CGameObject* root = GetRootObject();
      CGameObject* found = root ? root->FindSubObject(gunName.id) : nullptr;
      if (dynamic_cast<CGun*>(found))
        AddGun(found->GetHandle(), inner);
      else
        debug_message("CCrewPos: gun \"%s\" is no gun of this vehicle", SM_IDToStr(gunName.id));
    }
    SM_DeletePropList(inner);
    return true;
  }
  if (name == strid_gunChainInit.GetID()) {
    const float* values = nullptr;
    if (ArrayOf(n, &values) < 4) return true;
    const int g = Trunc(values[0]);
    if (g < 0 || g >= int(m_groups.size())) return true;
    CrewTriggerGroup& group = m_groups[size_t(g)];
    if (!group.present) ++m_triggerGroupCount;
    group.present = true;
    group.trigger = Trunc(values[1]);
    group.mode = uint8_t(Trunc(values[2]));
    group.interval = values[3] > 0 ? weapons::Rate() * 60.0 / values[3] : 0;
    group.cursor = -1;
    group.lastShotTick = -1;
    return true;
  }
  return false;
}

void CCrewPos::AddGun(SmHandle handle, const CSmPropList* props) {
  CGun* gun = dynamic_cast<CGun*>(weapons::Live(handle));
  if (!gun) return;
  auto record = std::find_if(m_guns.begin(), m_guns.end(), [&](const CrewGunRecord& r) { return r.gun == handle; });
  const bool added = record == m_guns.end();
  if (added) {
    m_guns.push_back(CrewGunRecord{handle});
    record = m_guns.end() - 1;
    ++m_gunCount;
  }
  gun->Mount();
  if (props)
    for (CSmPropNode* n = SM_FirstPropRef(const_cast<CSmPropList*>(props)); n; n = SM_NextPropRef(n)) {
      const int32_t name = n->Name();
      float v = 0;
      if (name == strid_gunMV.GetID() && FloatOf(n, &v))
        gun->SetMuzzleVelocity(v);
      else if (name == strid_gunWeight.GetID() && FloatOf(n, &v))
        gun->SetRoundWeight(v);
      else if (name == strid_gunROF.GetID() && FloatOf(n, &v))
        gun->SetRateOfFire(v);
      else if (name == strid_gunAmmo.GetID() && FloatOf(n, &v))
        gun->SetAmmo(Trunc(v));
      else if (name == strid_gunWarhead.GetID() && FloatOf(n, &v))
        gun->m_warhead = v;
      else if (name == strid_gunFlak.GetID() && IsFlag(n))
        gun->SetFlak();
      else if (name == strid_gunChain.GetID() && weapons::FloatOf(n, &v))
        record->chain = Trunc(v);
      else if (name == strid_gunSound.GetID() && n->Type() == SM_PROP_STRING)
        gun->SetSound(n->Value().id);
      else if (name == strid_gunRange.GetID() && weapons::FloatOf(n, &v))
        gun->m_range = v;
    }
  if (added) m_muzzleVelocitySum += gun->m_muzzleVelocity;
}

void CCrewPos::ClaimVehicleGuns() {
  if (m_gunsClaimed || !m_gunNames.empty() || !m_guns.empty()) return;
  CGameObject* vehicle = Vehicle();
  CSmObject* root = vehicle ? vehicle->GetSceneObject() : nullptr;
  if (!root) return;
  m_gunsClaimed = 1;
  std::deque<SmHandle> parts;
  root->GetDescendants(parts);
  for (SmHandle h : parts) {
    CGun* gun = dynamic_cast<CGun*>(CGameObject::FromHandle(h));
    if (!gun || !gun->m_unmounted) continue;
    AddGun(h, nullptr);
    if (gun->m_ammo <= 0) gun->SetAmmo(kDefaultRounds);
  }
}

float CCrewPos::GetMeanMuzzleVelocity() {
  if (!m_muzzleVelocityIsMean && m_gunCount > 0) {
    m_muzzleVelocitySum /= m_gunCount;
    m_muzzleVelocityIsMean = 1;
  }
  return float(m_muzzleVelocitySum);
}

void CCrewPos::FireGuns() {
  if (!m_hasGuns) return;
  if (IsLocallyControlled() && !m_autoGunner)
    m_gunsFiring = 1;
  else
    RequestFire(0);
}

void CCrewPos::FireCannon() {
  if (!m_hasGuns) return;
  if (IsLocallyControlled() && !m_autoGunner)
    m_cannonFiring = 1;
  else
    RequestFire(1);
}

void CCrewPos::RequestFire(int trigger) {
  if (weapons::Now() % 4 != 0) return;
  uint8_t& latch = trigger == 0 ? m_gunsFiring : m_cannonFiring;
  latch = 1;
  if (FriendInLineOfFire()) latch = 0;
}

void CCrewPos::FireGunChains(double interceptTicks) {
  bool fired = false;
  if (CanAct()) {
    if (m_gunCount == 0) {
      m_hasGuns = 0;
      return;
    }
    GetMeanMuzzleVelocity();
    CGameObject* vehicle = Vehicle();
    const SmHandle root = weapons::RootHandle(GetSceneObject());
    int32_t shooter = vehicle && g_ops.playerId ? g_ops.playerId(vehicle) : 0;
    if (!shooter) shooter = m_controller;
    // No smoke in front of the person's own cockpit view.
    bool smoke = true;
    if (IsLocallyControlled())
      if (CGameEngine* engine = CGameEngine::m_geDefault)
        if (CFlightPlayer* person = engine->GetPlayer())
          if (auto* views = dynamic_cast<CViewProcessor*>(person->GetView()))
            smoke = views->GetCurrentView() != views->GetView(CViewProcessor::kCockpit);
    const int32_t now = int32_t(weapons::Now());
    // One gun of a chain: fires when it is still this vehicle's.
    auto fire = [&](CrewGunRecord& r) {
      CGun* gun = dynamic_cast<CGun*>(weapons::Live(r.gun));
      if (!gun || weapons::RootHandle(gun->GetSceneObject()) != root) {
        r.gun = 0;
        return false;
      }
      r.working = gun->Fire(smoke, m_aimTarget, interceptTicks, shooter) ? 1 : 0;
      return r.working != 0;
    };
    for (size_t g = 0; g < m_groups.size(); ++g) {
      CrewTriggerGroup& group = m_groups[g];
      if (!group.present || !(group.trigger == 0 ? m_gunsFiring : m_cannonFiring)) continue;
      if (group.mode == 0) {
        for (CrewGunRecord& r : m_guns)
          if (r.chain == int32_t(g) && fire(r)) fired = true;
      } else if (group.lastShotTick + group.interval <= now && !m_guns.empty()) {
        const int count = int(m_guns.size());
        for (int k = 1; k <= count; ++k) {
          const int i = ((group.cursor < 0 ? -1 : group.cursor) + k) % count;
          CrewGunRecord& r = m_guns[size_t(i)];
          if (r.chain != int32_t(g) || !fire(r)) continue;
          group.cursor = i;
          group.lastShotTick = now;
          fired = true;
          break;
        }
      }
    }
    if (fired) {
      m_lastShotTick = now;
      if (IsLocallyControlled() && Relay()) {
        if (m_crewType == kPilot || m_crewType == kCopilot)
          Relay()->StartForceLoop1();
        else if (m_crewType == kGunner || m_crewType >= kRemoteGunner)
          Relay()->StartForceLoop2();
      }
      return;
    }
  }
  if (IsLocallyControlled() && Relay()) {
    Relay()->StopForceLoop();
    Relay()->StopForceLoop2();
  }
}

// ---- store stations ----

void CCrewPos::SelectWeaponStations(int32_t index) {
  if (!m_selectedStations) m_selectedStations.emplace();
  m_selectedStations->push_back(index);
}

void CCrewPos::SelectPylonsWith(uint32_t storeFlag) {
  m_selectedStations.reset();
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  const int pylons = g_ops.pylonCount ? g_ops.pylonCount(vehicle) : 0;
  std::vector<int32_t> picked;
  for (int i = 0; i < pylons; ++i) {
    if (storeFlag == kBombStore && !(g_ops.getPylon && g_ops.getPylon(vehicle, i))) continue;
    if (g_ops.pylonStoreFlags && (g_ops.pylonStoreFlags(vehicle, i) & storeFlag)) picked.push_back(i);
  }
  if (!picked.empty()) m_selectedStations = std::move(picked);
}

void CCrewPos::SelectRockets() {
  if (!CanAct() || !Vehicle()) return;
  SelectPylonsWith(kRocketStore);
  m_storesKind = 0;
}

void CCrewPos::SelectBombs() {
  if (!CanAct() || !Vehicle()) return;
  SelectPylonsWith(kBombStore);
  m_storesKind = 1;
}

void CCrewPos::SelectBombBays() {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  m_selectedStations.reset();
  m_storesKind = 2;
  const int bays = g_ops.bayCount ? g_ops.bayCount(vehicle) : 0;
  std::vector<int32_t> picked;
  for (int i = 0; i < bays; ++i)
    if (g_ops.getBay && g_ops.getBay(vehicle, i)) picked.push_back(i);
  if (!picked.empty()) m_selectedStations = std::move(picked);
}

bool CCrewPos::EnsureSelection() {
  if (!m_selectedStations) {
    const int32_t kind = m_storesKind;
    if (kind == 0)
      SelectRockets();
    else if (kind == 1)
      SelectBombs();
    else if (kind == 2)
      SelectBombBays();
  }
  return m_selectedStations.has_value();
}

void CCrewPos::ReleaseWeapons() {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !EnsureSelection()) return;
  for (int32_t i : *m_selectedStations) {
    if (m_storesKind == 2) {
      if (g_ops.releaseBay) g_ops.releaseBay(vehicle, i);
    } else if (g_ops.releasePylon) {
      g_ops.releasePylon(vehicle, i);
    }
  }
}

void CCrewPos::SetSingleRelease(uint8_t single) {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !EnsureSelection()) return;
  for (int32_t i : *m_selectedStations) {
    COrdPylon* station = nullptr;
    if (m_storesKind == 2)
      station = g_ops.getBay ? g_ops.getBay(vehicle, i) : nullptr;
    else
      station = g_ops.getPylon ? g_ops.getPylon(vehicle, i) : nullptr;
    if (station) station->m_singleRelease = single;
  }
}

// ---- targets ----

namespace {

CSmStrID strid_primaryTarget("primaryTarget");
CSmStrID strid_aircraft_set("aircraft_set");

// Targets a station refuses until a tick: by station serial, the target
// and the tick its refusal ends.
std::map<int32_t, std::vector<std::pair<SmHandle, int32_t>>> g_ignored;
// The object classes of the aircraft the line-of-fire test looks at.
std::vector<int32_t> g_aircraftClasses;
bool g_aircraftClassesRead = false;

// The cone ahead of a gun that a friendly aircraft blocks: the cosine of
// the half angle and the range it holds to (feet).
struct BlockingCone {
  double cosine;
  double range;
};
constexpr BlockingCone kBlockingCones[] = {{0.996194698092, 1e30},  // 5 degrees, any range
                                           {0.984807753012, 1147},   // 10 degrees
                                           {0.939692620786, 575},    // 20 degrees
                                           {0.866025403784, 292},    // 30 degrees
                                           {0.0, 20}};
constexpr double kLineOfFireRange = 15840;    // 3 miles
constexpr double kAimCosine = 0.9998779296875;  // about 0.9 degrees

float FloatProperty(SmHandle object, int32_t name) {
  CGameObject* g = weapons::Live(object);
  CSmPropList* props = g ? g->GetSceneProps(false) : nullptr;
  SmPropValue v;
  return props && props->GetProperty(name, &v) == SM_PROP_FLOAT && std::isfinite(v.f) ? v.f : 0.0f;
}

bool WorldPosition(SmHandle h, double out[3]) {
  CSmObject* o = h ? smResolve(h) : nullptr;
  const SmMatrix* M = o ? o->GetPrevMatrix() : nullptr;
  if (!M) return false;
  for (int i = 0; i < 3; ++i) out[i] = M->t[i];
  return true;
}

double Distance(const double a[3], const double b[3]) {
  return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
}

void ReadAircraftClasses() {
  if (g_aircraftClassesRead) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  g_aircraftClassesRead = true;
  const int32_t set = strid_aircraft_set.GetID();
  engine->ExpandIdList(1, &set, g_aircraftClasses);
}

bool NetworkFreeForAll() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine && engine->GetConfiguration().m_pNetHooks && weapons::Pref(&CPreferences::NetFreeForAll, uint8_t(0));
}
bool PrefInfinitePadlock() { return weapons::Pref(&CPreferences::InfinitePadlock, uint8_t(1)) != 0; }

}  // namespace

void CCrewPos::StaticTerm() {
  g_ignored.clear();
  g_aircraftClasses.clear();
  g_aircraftClassesRead = false;
}

float CCrewPos::TargetScore(SmHandle object, float base) {
  CGameObject* g = weapons::Live(object);
  if (!g || (g->m_obFlags & (kDeleted | kScoreAwarded | kCrippled))) return 0;
  const float f = 1.0f - 0.1f * float(g->GetDamageLevel());
  const float p = FloatProperty(object, strid_primaryTarget.GetID());
  const float score = f + 2 * p;
  if (dynamic_cast<CAircraft*>(g)) return base * score;
  return p != 0 ? score : f * base;
}

void CCrewPos::DropAim() {
  if (IsLocallyControlled()) return;
  m_aimTarget = 0;
  m_aimScore = 0;
  m_aimPointMode = 0;
  m_gunsFiring = m_cannonFiring = 0;
}

void CCrewPos::ResetAim() { DropAim(); }

void CCrewPos::SetAimTarget(SmHandle target, float score) {
  m_aimTarget = target;
  m_aimScore = score;
  m_aimTick = int32_t(weapons::Now());
  m_aimPointMode = 0;
}

bool CCrewPos::OfferTarget(SmHandle candidate, float base) {
  if (m_condition <= 2) return false;
  const float score = TargetScore(candidate, base);
  if (score == 0) return false;
  if (m_aimTarget && weapons::Live(m_aimTarget)) {
    if (m_aimTarget == candidate) {
      m_aimScore = score;
      return true;
    }
    if (score * 0.5f < m_aimScore) return false;
  } else if (score < m_aimScore) {
    return false;
  }
  if (!IsFlyingStation()) {
    CSmObject* object = smResolve(candidate);
    if (!object || object->GetRadius() > 200 || ComputeAim(candidate, false).cosine == 0) return false;
  }
  const int32_t now = int32_t(weapons::Now());
  auto entry = g_ignored.find(m_serial);
  if (entry != g_ignored.end()) {
    auto& pairs = entry->second;
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
      if (it->first != candidate) continue;
      if (now < it->second) return false;
      pairs.erase(it);
      break;
    }
    if (pairs.empty()) g_ignored.erase(entry);
  }
  SetAimTarget(candidate, score);
  return true;
}

bool CCrewPos::GetTargetPosition(double out[3]) {
  if (m_aimPointMode) {
    const double elapsed = double(int32_t(weapons::Now()) - m_aimPointTick);
    for (int i = 0; i < 3; ++i) out[i] = m_aimPoint[i] + m_aimPointVelocity[i] * elapsed;
    return true;
  }
  return m_aimTarget && WorldPosition(m_aimTarget, out);
}

void CCrewPos::IgnoreTargetTicks(SmHandle target, int32_t ticks) {
  if (target && target == m_aimTarget) DropAim();
  if (NetworkFreeForAll()) return;
  const int32_t until = int32_t(weapons::Now()) + ticks;
  auto& pairs = g_ignored[m_serial];
  for (auto& pair : pairs)
    if (pair.first == target) {
      pair.second = std::max(pair.second, until);
      return;
    }
  pairs.emplace_back(target, until);
}

void CCrewPos::IgnoreTarget(SmHandle target, float seconds) {
  IgnoreTargetTicks(target, int32_t(std::trunc(double(seconds) * weapons::Rate())));
}

bool CCrewPos::FriendInLineOfFire() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmObject* own = GetSceneObject();
  const SmMatrix* M = own ? own->GetPrevMatrix() : nullptr;
  if (!engine || !M) return false;
  ReadAircraftClasses();
  const SmHandle root = m_vehicle ? m_vehicle : weapons::RootHandle(own);
  for (int32_t c : g_aircraftClasses)
    for (uint32_t h : engine->GetClassObjects(c)) {
      double Q[3];
      if (!h || h == root || !weapons::Live(h) || !WorldPosition(h, Q)) continue;
      if (engine->GetAllegiance(root, h) == 3) continue;
      const double D[3] = {Q[0] - M->t[0], Q[1] - M->t[1], Q[2] - M->t[2]};
      const double A = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
      if (A >= kLineOfFireRange) continue;
      const double B = A == 0 ? 1.0 : (D[0] * M->L[1][0] + D[1] * M->L[1][1] + D[2] * M->L[1][2]) / A;
      for (const BlockingCone& cone : kBlockingCones)
        if (B > cone.cosine && A < cone.range) return true;
    }
  return false;
}

CCrewPos::Aim CCrewPos::ComputeAim(SmHandle target, bool drive) {
  Aim result;
  CDOF* pitchDOF = m_pitchDOF;
  CDOF* yawDOF = m_yawDOF;
  double maxRange = 52800;
  const SmHandle root = weapons::RootHandle(GetSceneObject());
  CGun* firstGun = nullptr;
  if (!m_guns.empty()) {
    firstGun = dynamic_cast<CGun*>(weapons::Live(m_guns.front().gun));
    if (firstGun && weapons::RootHandle(firstGun->GetSceneObject()) != root) {
      m_guns.front().gun = 0;
      firstGun = nullptr;
    }
    if (firstGun) maxRange = firstGun->m_range;
  }
  // The muzzle: a turret's view and gun parts, else the first gun.
  const SmMatrix* muzzle = nullptr;
  SmHandle muzzleObject = 0;
  if (m_crewType == kGunner || m_crewType == kRemoteGunner) {
    for (CrewTurretPart& part : m_viewParts) {
      CSmObject* o = smResolve(part.part);
      if (!o || !o->GetPrevMatrix()) continue;
      muzzle = o->GetPrevMatrix();
      muzzleObject = part.part;
      if (!pitchDOF) pitchDOF = part.pitch;
      if (!yawDOF) yawDOF = part.yaw;
    }
    for (CrewTurretPart& part : m_gunParts) {
      CSmObject* o = smResolve(part.part);
      if (!o || !o->GetPrevMatrix()) continue;
      muzzle = o->GetPrevMatrix();
      muzzleObject = part.part;
      if (part.pitch) pitchDOF = part.pitch;
      if (part.yaw) yawDOF = part.yaw;
    }
    if (!muzzle && GetSceneObject()) {
      muzzle = GetSceneObject()->GetPrevMatrix();
      muzzleObject = GetHandle();
    }
  } else if (firstGun && firstGun->GetSceneObject()) {
    muzzle = firstGun->GetSceneObject()->GetPrevMatrix();
    muzzleObject = firstGun->GetHandle();
  }
  double P[3];
  if (!muzzle) return result;
  if (m_aimPointMode) {
    GetTargetPosition(P);
  } else if (!WorldPosition(target, P)) {
    return result;
  }
  const double D = Distance(muzzle->t, P);
  // The aircraft's lead time and gun offset are not modelled: both 0.
  const float extra = 0;
  const double headingOffset = 0;
  double vS[3] = {0, 0, 0}, vT[3] = {0, 0, 0};
  if (CGameObject* g = weapons::Live(muzzleObject)) g->GetVelocity(vS);
  if (CGameObject* g = weapons::Live(target)) g->GetVelocity(vT);
  const AiIntercept intercept =
      CalcInterceptPoint(GetMeanMuzzleVelocity(), P, 0, muzzle->t, vS, muzzle->L[1], vT, extra);
  result.cosine = intercept.cosine;
  result.time = intercept.time;
  // The lead point in the muzzle's axes.
  const double O[3] = {P[0] - muzzle->t[0], P[1] - muzzle->t[1], P[2] - muzzle->t[2]};
  double local[3];
  for (int i = 0; i < 3; ++i) local[i] = O[0] * muzzle->L[i][0] + O[1] * muzzle->L[i][1] + O[2] * muzzle->L[i][2];
  double pitch = 0, heading = 0;
  smAngles3D(0, 0, 0, local[0], local[1], local[2], &pitch, &heading);
  heading += headingOffset;
  if (!drive) return result;
  if (pitchDOF) {
    m_pitchSlew = std::clamp(float(m_pitchPerDegree * pitch), -m_pitchRate, m_pitchRate);
    m_slewPending = 1;
  }
  if (yawDOF) {
    m_yawSlew = std::clamp(float(m_yawPerDegree * heading), -m_yawRate, m_yawRate);
    m_slewPending = 1;
  }
  // Bursts: a second of fire, a second of pause, while the aim holds.
  if (result.cosine < kAimCosine || D > maxRange) {
    m_gunsFiring = 0;
    return result;
  }
  const int32_t now = int32_t(weapons::Now());
  const int32_t e = now - m_burstStartTick;
  const int32_t rate = weapons::Rate();
  if ((e > 2 * rate || e <= rate) && HasGuns()) {
    if (!m_autoGunner && IsLocallyControlled())
      m_gunsFiring = 1;
    else
      RequestFire(0);
  } else if (e > rate && e <= 2 * rate) {
    m_gunsFiring = 0;
  }
  if (e > 2 * rate) m_burstStartTick = now;
  return result;
}

double CCrewPos::GunnerThink() {
  if (!m_aimTarget || !CanAct()) return 0;
  CGameObject* target = weapons::Live(m_aimTarget);
  if (!target) {
    m_aimTarget = 0;
    DropAim();
    return 0;
  }
  if (target->m_obFlags & kScoreAwarded) {
    DropAim();
    return 0;
  }
  const int32_t now = int32_t(weapons::Now());
  const int32_t rate = weapons::Rate();
  if (now % 32 == 0 && now - m_aimTick > 120 * rate) {
    if (IsFlyingStation()) {
      double P[3], Q[3];
      if (WorldPosition(GetHandle(), P) && WorldPosition(m_aimTarget, Q) && Distance(P, Q) > kLineOfFireRange)
        m_lastShotTick = now;
      // The aircraft's keep-target flag is not modelled: always clear.
      if (now - m_lastShotTick > 120 * rate) {
        IgnoreTarget(m_aimTarget, 60);
        DropAim();
      }
    } else {
      IgnoreTarget(m_aimTarget, 20);
      DropAim();
    }
  }
  if (IsFlyingStation() || !m_aimTarget || !m_autoGunner) return 0;
  const Aim aim = ComputeAim(m_aimTarget, true);
  if (aim.cosine == 0) DropAim();
  return aim.time;
}

bool CCrewPos::WithinPadlockRange(SmHandle vehicle, SmHandle object) const {
  if (PrefInfinitePadlock()) return true;
  double fogNear = 0, fogFar = 0;
  g3getfogrange(&fogNear, &fogFar);
  double P[3], Q[3];
  return WorldPosition(vehicle, P) && WorldPosition(object, Q) && Distance(P, Q) < fogFar;
}

void CCrewPos::TakeSteppedTarget(SmHandle target) {
  if (target != m_aimTarget) {
    m_aimTarget = target;
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (engine && weapons::Pref(&CPreferences::AutoTargetInfo, uint8_t(0)))
      if (auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet())) overlays->ShowGunSight(true);
    if (engine && engine->GetPlayer())
      if (auto* views = dynamic_cast<CViewProcessor*>(engine->GetPlayer()->GetView())) views->SetLookAtObject(target);
  }
  m_aimScore = 10.0f;
}

void CCrewPos::StepTarget(int direction, int allegiance) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !CanAct() || !Vehicle()) return;
  const SmHandle vehicle = m_vehicle;
  SmHandle at = m_aimTarget;
  for (int step = 0; step < engine->GetVehicleCount(); ++step) {
    at = direction > 0 ? engine->GetNextVehicle(at) : engine->GetPrevVehicle(at);
    if (!at || !weapons::Live(at)) continue;
    if (allegiance == 1 && at == vehicle) continue;
    if (engine->GetAllegiance(vehicle, at) != allegiance || !WithinPadlockRange(vehicle, at)) continue;
    TakeSteppedTarget(at);
    return;
  }
}

void CCrewPos::TargetNearestHostile() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !CanAct() || !Vehicle()) return;
  const SmHandle vehicle = m_vehicle;
  double P[3];
  if (!WorldPosition(vehicle, P)) return;
  const bool anyRange = PrefInfinitePadlock();
  double fogNear = 0, fogFar = 0;
  g3getfogrange(&fogNear, &fogFar);
  double best = 1e30;
  SmHandle nearest = 0, at = m_aimTarget;
  for (int step = 0; step < engine->GetVehicleCount(); ++step) {
    at = engine->GetNextVehicle(at);
    double Q[3];
    if (!at || at == vehicle || !weapons::Live(at) || !WorldPosition(at, Q)) continue;
    if (engine->GetAllegiance(vehicle, at) != 3) continue;
    const double d = Distance(P, Q);
    if ((anyRange || d < fogFar) && d < best) {
      best = d;
      nearest = at;
    }
  }
  if (nearest) TakeSteppedTarget(nearest);
}
