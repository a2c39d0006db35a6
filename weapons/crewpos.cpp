/*
 * Runs one crew station of a vehicle: its turret, the health of crew and station, the controls of
 * a flying station and the bail-out. A property list sets the station up, with Initialize finding
 * the vehicle and the turret's axes. From then on Update drives the guns, the load on the crew,
 * the controls and the turret. Crew condition, station condition and blackout state meet in
 * CanAct, which decides whether the station may act. The vehicle is reached through the g_ops
 * table, whose entries may be null and are tested before a call.
 */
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
#include "weapons/crewpos_internal.h"
#include "weapons/weapons_internal.h"
#include "weapons/instruments.h"

SM_IMPLEMENT_PERSIST(CCrewPos, CGameObject)

using namespace crewpos;

namespace {

// The station serials start again with each flight.
const ClassStaticsEntry g_statics("CCrewPos", nullptr, [] {
  CCrewPos::StaticTerm();
  g_stationCounter = 0;
  g_lastFeedbackG = 0;
});

}  // namespace

// A null argument installs an empty table. Without isVehicle in it, Vehicle finds nothing and
// Update ends after the base's part.
void SetCrewVehicleOps(const CrewVehicleOps* ops) { g_ops = ops ? *ops : CrewVehicleOps{}; }
const CrewVehicleOps& GetCrewVehicleOps() { return g_ops; }

CrewMovingAverage::CrewMovingAverage(int capacity, bool filled)
    : m_samples(size_t(std::max(1, capacity)), 0.0f), m_count(filled ? std::max(1, capacity) : 0) {}

// Keeps a ring of samples and a running sum. With capacity 3, pushing 1, 2, 3 and then 4 takes the
// 1 out of the sum of 6 and adds 4, giving 9. A non-finite sample becomes 0, because it would
// spoil the sum for good.
void CrewMovingAverage::Push(float sample) {
  if (!std::isfinite(sample)) sample = 0;
  const int capacity = int(m_samples.size());
  if (m_count < capacity) ++m_count;
  m_sum -= m_samples[size_t(m_index)];
  m_samples[size_t(m_index)] = sample;
  m_sum += sample;
  if (++m_index >= capacity) m_index = 0;
}

// The load factor is averaged over six seconds, 120 samples at 20 ticks a second. The two speeds
// are read in degrees a second and kept as turns per tick: 50 / 360 / 20 is about 0.0069.
CCrewPos::CCrewPos() : m_loadFactorAverage(6 * std::max(1, smGetFrameRate()), false) {
  const float tick = 1.0f / float(std::max(1, smGetFrameRate()));
  g_turretSpeed = prefReadFloat("TurretSpd", 50.0f, "Prefs") / 360.0f * tick;
  g_gunSpeed = prefReadFloat("GunSpd", 70.0f, "Prefs") / 360.0f * tick;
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

// With no local player the id is 0 and matches a station nobody controls, so callers that need a
// real person also test for 0.
bool CCrewPos::IsLocallyControlled() const { return m_controller == LocalPlayerID(); }

bool CCrewPos::IsFlyingStation() const {
  return m_crewType == kPilot || m_crewType == kCopilot || m_crewType == kBombardier;
}

// Resolved afresh on each call, as the vehicle may be gone. A handle that no longer leads to a
// vehicle is cleared and stays so until it is set again.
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

// Whether the base handles a property for the station: the object's DOFs
// ("dofRotate", "dofID" ...) and its damage stages ("obDamage"), which make
// the station damageable.
bool IsBaseProperty(int32_t name) {
  const char* text = SM_IDToStr(name);
  return text && (std::strncmp(text, "dof", 3) == 0 || std::strncmp(text, "DOF", 3) == 0 ||
                  std::strcmp(text, "obDamage") == 0);
}

// Base properties go to the base first, in a trimmed copy; then the list is walked in order for
// the station's own names. What is neither setup nor a gun property is a command, obeyed only
// under local control. Quick-view names that follow "obInitialize" in the list come too late for
// that run of Initialize.
void CCrewPos::ProcessCommands(CSmPropList* list) {
  if (!list) return;
  // The station's own turret axes and damage stages are taken as for any
  // object; nothing else of the list goes to the base.
  std::vector<int32_t> others;
  bool hasDOFs = false;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (IsBaseProperty(n->Name()))
      hasDOFs = true;
    else
      others.push_back(n->Name());
  }
  if (hasDOFs)
    if (CSmPropList* dofs = CSmPropList::Copy(list)) {
      // Names are removed from the copy, so the caller's list stays whole. The inner loop repeats
      // because a name can occur more than once.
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
      // New names are joined to those already stored, so several nodes add up. They wait in the
      // scene properties until Initialize turns them into handles.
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

// The resets must come before ScanTurret: TakeAxis leaves a range that is already set alone, and
// the rates are filled in only while they are 0.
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
    // Removed once resolved, so that a second Initialize does not add the same views again.
    props->RemoveProperty(strid_obQuickViews.GetID());
  }
  props->SetProperty(strid_obNoDamageChain.GetID(), SM_PROP_FLAG, SmPropValue::Id(strid_obNoDamageChain.GetID()));
}

// ---- turret ----

void CCrewPos::TakeAxis(CDOF* dof, bool pitch, bool* found) {
  // The first DOF with a non-zero range defines the axis, and later ones are ignored. Limits of
  // -30 and 60 give a range of 90 and a minimum of -30. The aim starts at the fraction of the
  // DOF's value 0.
  float& range = pitch ? m_pitchRange : m_yawRange;
  if (!dof || range != 0) return;
  range = dof->GetUpper() - dof->GetLower();
  (pitch ? m_pitchMin : m_yawMin) = dof->GetLower();
  (pitch ? m_pitchWraps : m_yawWraps) = range >= 360 ? 1 : 0;
  (pitch ? m_pitchFraction : m_yawFraction) = float(dof->ValueToFraction(0));
  *found = true;
}

// Initialize runs this with setup false, and CanAct once more with setup true. The part lists are
// rebuilt both times, but eye points and the occupant are taken in the first run alone, or the eye
// points would be doubled.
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
  const float speed = m_crewType == kSlewGunner ? g_gunSpeed : g_turretSpeed;
  if (m_pitchRate == 0) m_pitchRate = speed;
  if (m_yawRate == 0) m_yawRate = speed;
  // Turns per tick become fractions of the range per tick: 0.0069 turns on a range of 90 degrees
  // make 360 / 90 * 0.0069, about 0.028. The setup run converts only an axis it has just found,
  // since an earlier one is converted already.
  if (m_yawRange > 0 && (!setup || yawFound)) {
    m_yawRate = 360.0f / m_yawRange * m_yawRate;
    m_yawPerDegree = 1.0f / m_yawRange;
  }
  if (m_pitchRange > 0 && (!setup || pitchFound)) {
    m_pitchRate = 360.0f / m_pitchRange * m_pitchRate;
    m_pitchPerDegree = 1.0f / m_pitchRange;
  }
}

// The stored fractions hold the aim, and the DOFs are moved to them, so that parts sharing an axis
// stay in step.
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
  // A limited axis stops at its ends: 0.99 plus 0.028 gives 1. An axis of a full turn runs on past
  // them.
  if (!m_pitchWraps) m_pitchFraction = std::clamp(m_pitchFraction, 0.0f, 1.0f);
  m_yawFraction += m_yawSlew;
  if (!m_yawWraps) m_yawFraction = std::clamp(m_yawFraction, 0.0f, 1.0f);
  auto parts = [&](std::vector<CrewTurretPart>& list, bool pitch, bool yaw) {
    for (CrewTurretPart& p : list) {
      if (pitch) MoveDOF(p.pitch, &p.pitchOwner, m_pitchFraction);
      if (yaw) MoveDOF(p.yaw, &p.yawOwner, m_yawFraction);
    }
  };
  // Ball and slew gunners move the station's own DOFs. A gunner turns the station but pitches just
  // the gun and view parts. A remote gunner aims those parts on both axes and the turret parts in
  // yaw.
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
  // The demand lasts one tick and is used up even when CanAct refuses, so a turning turret needs
  // it set anew.
  m_pitchSlew = m_yawSlew = 0;
  m_slewPending = 0;
}

// ---- load factor and force feedback ----

double CCrewPos::LoadFactor() {
  // The force along the vehicle's up axis, per mass, in units of the gravity step. A force of 16
  // on a mass of 100 with a step of 0.08 gives 2. Missing or unusable values give 1, which adds no
  // strain.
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

// The six-second average a can kill the crew and drives the blackout, while the redout follows
// this tick's g. At a = 5.25 the blackout sample is 0.75 / 1.5 = 0.5; at g = -3.25 the redout
// sample is 0.5 too. The side not in play is fed 0 so that it fades.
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
  // The crew passes out at 1 and comes round at 0.8 or less. In between m_ready keeps its value,
  // which prevents flicker.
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
    // A change of more than 0.7 since the last call gives a kick: from 1 to 3 it is 2 * 0.4 = 0.8,
    // and a change of 2.5 reaches the limit of 1.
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
    // Steering runs opposite to the rudder: position 1 gives 0, 0 gives 0.5 and -1 gives 1. The
    // position is noted so that Update does not send it again.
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
  // This is more than a question. The first call with a vehicle rescans the turret and copies the
  // vehicle's side, and the answer is partly drawn by lot, so two calls in one tick may differ.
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
  // Crew condition 3 fails about one time in ten (6553 of 65536), and 2 half the time. Condition
  // 1, left by a bail-out, and 0 refuse outright.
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
  // The station rolls separately and both rolls must pass: crew at 3 and station at 2 act about
  // 0.9 * 0.9 = 0.81 of the time.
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
  // A slew asked for by the old controller must not carry on under the new one.
  m_pitchSlew = m_yawSlew = 0;
  m_slewPending = 1;
}

// Empties the station, with or without a jump. CanAct must be asked before the condition becomes
// 1, because from then on it refuses and the autopilot would not be switched off.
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

// Charges the local player the vehicle's points, turns the view to the occupant and bails out. The
// view comes first because BailOut clears m_occupant. Without an occupant, engine or local player
// the bail-out still goes ahead.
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
      // A float of 250 costs the player 250 points. The 2e9 limit keeps the conversion within an
      // int; other types than these two cost nothing.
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
  // This takes 300 points away, and just for a pilot or copilot station held by the local player.
  // Id 0 is turned away because it would match a station without a controller.
  if (m_crewType != kPilot && m_crewType != kCopilot) return;
  const int32_t player = LocalPlayerID();
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!player || m_controller != player || !engine) return;
  const char* key = engine->GetConfiguration().m_strSpare;
  engine->AddPlayerScore(player, SM_StrToID(key ? key : ""), -300);
}

uint8_t CCrewPos::Damage(float amount, int) {
  // Station and crew wear separately. Hits adding up to 60 put 30 on the station, leaving 30 / 60
  // = 0.5 and condition 2, and 12 on the crew, leaving 18 / 30 = 0.6 and condition 3.
  if (!IsDamageable()) return 0;
  // Conditions only ever fall: a light hit must not bring back a crew that
  // the load factor killed or that bailed out.
  m_stationDamage += amount * 0.5f;
  const float s = (60 - m_stationDamage) / 60;
  m_stationCondition = std::min(m_stationCondition, s >= 0.65f ? 3 : s >= 0.25f ? 2 : s >= 0.1f ? 1 : 0);
  // The person's own crew is spared; a station nobody holds is not the
  // person's even in a flight without a local player.
  if (m_controller == 0 || !IsLocallyControlled()) {
    m_crewDamage += amount * 0.2f;
    const float c = (30 - m_crewDamage) / 30;
    m_condition = std::min(m_condition, c >= 0.66f ? 4 : c >= 0.33f ? 3 : c >= 0.15f ? 2 : 0);
  }
  if (m_condition == 0)
    PlaySlot(kSndKilled, GetHandle());
  else if (m_condition == 2 || m_condition == 3)
    PlaySlot(kSndInjured, GetHandle());
  return 1;
}

// The order counts: the load factor is taken before the controls, so a blackout lets go of them in
// the same tick, and Slew comes last to carry out what was asked for earlier in the tick.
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
      // The deflection shrinks by a hundredth a tick, so about half of it is left after 69 ticks.
      if (g_ops.setAileron && g_ops.getAileron) g_ops.setAileron(vehicle, 0.99f * g_ops.getAileron(vehicle));
      if (g_ops.setElevator && g_ops.getElevator) g_ops.setElevator(vehicle, 0.99f * g_ops.getElevator(vehicle));
      m_hasElevatorDemand = 0;
    } else {
      HoldShortOfTheStall(vehicle);
    }
    if (PrefSteerRudder() && g_ops.getRudderPosition && g_ops.setSteering) {
      const float position = g_ops.getRudderPosition(vehicle);
      // Sent on a change alone; a move made by RudderStep in this tick is already noted there.
      if (position != m_steerPosition) {
        g_ops.setSteering(vehicle, (1 - position) * 0.5f);
        m_steerPosition = position;
      }
    }
  }
  Slew();
}
