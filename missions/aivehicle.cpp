// The vehicle AI: the five manoeuvre slots and their weights, the per-tick
// choice of the manoeuvre to fly, the orders every vehicle AI understands
// and its timed checks (alarms of the engine's alarm service armed for the
// vehicle, which offers them to its pilot).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "foundation/alarms.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "missions/aipilot_internal.h"
#include "missions/mission.h"
#include "missions/msnprops.h"
#include "environment/cloud.h"
#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"

SM_IMPLEMENT_PERSIST(CManeuver, CPersistObject)
SM_IMPLEMENT_PERSIST(CVehicleAI, CCommandProcessor)

namespace {

uint32_t Seconds(double s) {
  const int r = smGetFrameRate();
  return uint32_t(s * (r > 0 ? r : 20) + 0.5);
}

// A target the gunners may see: its visibility and the order it is
// offered in (visibility plus the object's primaryTarget value).
struct Candidate {
  double key;
  float visibility;
  SmHandle object;
};

float PrimaryTarget(SmHandle h) {
  CGameObject* g = CGameObject::FromHandle(h);
  CSmPropList* props = g ? g->GetSceneProps(false) : nullptr;
  SmPropValue v;
  return props && props->GetProperty(MSN_KEY(primaryTarget), &v) == SM_PROP_FLOAT ? v.f : 0.0f;
}


// The hostile objects of the classes that the vehicle sees this time (each
// with the chance of its visibility), highest key first.
std::vector<Candidate> SeenTargets(SmHandle vehicle, const std::vector<int32_t>& classes) {
  std::vector<Candidate> out;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return out;
  for (int32_t c : classes)
    for (uint32_t h : engine->GetClassObjects(c)) {
      if (!h || !CGameObject::FromHandle(h) || engine->GetAllegiance(vehicle, h) != 3) continue;
      const double v = engine->TargetVisibility(vehicle, h);
      if (v <= 0) continue;
      if (double(smRandom16()) < v * 65536) out.push_back({v + PrimaryTarget(h), float(v), h});
    }
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
  return out;
}

// The line of sight from the vehicle to the candidate: the probe, started
// outside the vehicle's own bounding sphere, hits nothing, or the
// candidate.
bool InSight(CSmSegment* probe, SmHandle vehicle, const double centre[3], SmHandle candidate) {
  double to[3];
  if (!probe || !aipilot::PositionOf(candidate, to)) return true;
  const double D[3] = {to[0] - centre[0], to[1] - centre[1], to[2] - centre[2]};
  const double d = aipilot::Length3(D);
  const double clear = aipilot::RadiusOf(vehicle) + 1;
  if (d <= clear) return true;
  const double from[3] = {centre[0] + D[0] / d * clear, centre[1] + D[1] / d * clear, centre[2] + D[2] / d * clear};
  const SmHitData* hit = smSetSegment(probe, from, to);
  if (!hit || !hit->other || hit->other == candidate) return true;
  CSmObject* other = smResolve(hit->other);
  CSmObject* root = other ? other->GetRoot() : nullptr;
  return root && root->handle == candidate;
}

bool InCloud(SmHandle h) {
  double p[3];
  if (!aipilot::PositionOf(h, p)) return false;
  SmHandle cloud = 0;
  CCloud::FindCloudAt(&cloud, p);
  return cloud != 0;
}

}  // namespace

// ---- manoeuvres ----

CVehicleAI* CManeuver::GetAI() const { return m_vehicle ? dynamic_cast<CVehicleAI*>(m_vehicle->GetPilot()) : nullptr; }

void CManeuver::Remove() {
  if (CVehicleAI* ai = GetAI()) ai->ReleaseSlot(this);
  delete this;
}

// ---- slots ----

CVehicleAI::~CVehicleAI() {
  for (Alarm& a : m_alarms)
    if (a.id && a.id != m_dispatching) CAlarm::Cancel(a.id);
  for (CManeuver** slot : {&m_reaction, &m_spareA, &m_order, &m_spareB, &m_command}) {
    CManeuver* m = *slot;
    *slot = nullptr;
    delete m;
  }
}

void CVehicleAI::Replace(CManeuver** slot, CManeuver* m) {
  CManeuver* old = *slot;
  *slot = m;
  if (old && old != m) delete old;
}

void CVehicleAI::SetCommandManeuver(CManeuver* m) {
  Replace(&m_command, m);
  if (m) m->SetWeight(0.8f);
}

bool CVehicleAI::ReleaseSlot(CManeuver* m) {
  for (CManeuver** slot : {&m_reaction, &m_spareA, &m_order, &m_spareB, &m_command})
    if (*slot == m) {
      *slot = nullptr;
      return true;
    }
  return false;
}

CManeuver* CVehicleAI::GetTopManeuver() const {
  CManeuver* best = m_order;
  float weight = m_order ? m_order->GetWeight() : -1.0f;
  for (CManeuver* m : {m_spareB, m_reaction, m_spareA, m_command})
    if (m && m->GetWeight() > weight) {
      best = m;
      weight = m->GetWeight();
    }
  return best;
}

// ---- the vehicle's calls ----

// An AI given to a vehicle that was set up before it (a squadron's pilot)
// starts (its orders' initialisation and its timed checks) the first time
// it flies the vehicle: a vehicle a person flies from the start draws
// nothing from the shared random numbers for its idle pilot.
void CVehicleAI::StartOnce() {
  if (m_initialised) return;
  m_initialised = true;
  CSmPropList init;
  init.AddProperty(MSN_KEY(obInitialize), SM_PROP_FLAG, SmPropValue::Id(MSN_KEY(obInitialize)));
  ProcessCommands(&init);
}

void CVehicleAI::OnPlayerCrewCondition(int32_t condition) { Track(condition); }

void CVehicleAI::OnCrewCondition(int32_t condition) {
  StartOnce();
  Execute(condition);
}

void CVehicleAI::OnIdleCrewCondition(int32_t condition) { Coast(condition); }

void CVehicleAI::Execute(int condition) {
  if (condition < 2) return;
  if (CManeuver* m = GetTopManeuver())
    m->Execute(condition);
  else
    Idle();
}

void CVehicleAI::Track(int condition) {
  if (condition > 1 && m_order) m_order->Track(condition);
}

void CVehicleAI::Idle() {
  if (m_vehicle) m_vehicle->SetBrake(0, 1.0f);
}

bool CVehicleAI::AcceptTarget(SmHandle) { return true; }

void CVehicleAI::RearmAlarm(float seconds) {
  // The check then keeps the delay as its period, as an alarm armed once
  // does; a check that answers true arms its own next delay anyway.
  const uint32_t delay = std::max<uint32_t>(1, Seconds(seconds));
  SetAlarm(kAiDamage, 0, 0);
  SetAlarm(kAiDamage, delay, delay);
}

// ---- the gunners' target search ----

bool CVehicleAI::ScanTargets() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!m_vehicle || !engine) return true;
  const SmHandle self = m_vehicle->GetHandle();
  CCrewPos* current = m_vehicle->GetCurrentCrewPos();
  if (current && current->GetRootObject() != m_vehicle) current = nullptr;
  // The gunners: the stations of this vehicle no person mans.
  std::vector<CCrewPos*> gunners;
  const int stations = m_vehicle->GetCrew().count;
  for (int i = 0; i < stations; ++i) {
    CCrewPos* station = m_vehicle->GetCrewPos(i);
    if (!station || station->GetRootObject() != m_vehicle || station->IsLocallyControlled()) continue;
    gunners.push_back(station);
    const SmHandle aim = station->GetAimTarget();
    if (aim && CGameObject::FromHandle(aim) && engine->TargetVisibility(self, aim) == 0) station->ResetAim();
  }
  if (!stations) return true;
  double from[3];
  if (!aipilot::PositionOf(self, from)) return true;
  CSmSegment* probe = nullptr;
  auto sight = [&](SmHandle candidate) {
    if (!probe) probe = smNewSegment();
    return InSight(probe, self, from, candidate);
  };
  const bool currentIsGunner =
      current && std::find(gunners.begin(), gunners.end(), current) != gunners.end();
  if (!m_targets.empty() && currentIsGunner) {
    for (const Candidate& c : SeenTargets(self, m_targets)) {
      const bool present = c.object == current->GetAimTarget();
      if (!present && !AcceptTarget(c.object)) continue;
      if (!sight(c.object)) continue;
      if (!present && InCloud(c.object)) continue;
      if (present) current->ClearAimPoint();
      if (!current->OfferTarget(c.object, c.visibility) && present) current->ResetAim();
    }
  }
  if (!(current && stations < 2)) {
    // The turret gunners look for aircraft of the patrol classes; each
    // candidate's line of sight is probed once for all of them.
    std::vector<CCrewPos*> turrets;
    for (CCrewPos* gunner : gunners) {
      const int type = gunner->m_crewType;
      if (type == CCrewPos::kGunner || type == CCrewPos::kRemoteGunner || type == CCrewPos::kBallGunner ||
          type == CCrewPos::kSlewGunner)
        turrets.push_back(gunner);
    }
    std::vector<int32_t> patrol;
    const int32_t set = MSN_KEY(cap_set);
    engine->ExpandIdList(1, &set, patrol);
    for (const Candidate& c : SeenTargets(self, patrol)) {
      if (turrets.empty()) continue;  // the visibility draws are made all the same
      const bool seen = sight(c.object);
      for (CCrewPos* gunner : turrets) {
        const bool present = c.object == gunner->GetAimTarget();
        if (seen && !present && InCloud(c.object)) continue;
        if (present) gunner->ClearAimPoint();
        if ((!seen || !gunner->OfferTarget(c.object, c.visibility)) && present) gunner->ResetAim();
      }
    }
  }
  if (probe) smDeleteSegment(probe);
  return true;
}

void CVehicleAI::IgnoreTarget(SmHandle target) {
  if (!m_vehicle || PrimaryTarget(target) != 0) return;
  if (CCrewPos* station = m_vehicle->GetCurrentCrewPos()) station->IgnoreTarget(target, 20);
}

// ---- stores ----

std::vector<CVehicleAI::StoreStation> CVehicleAI::StoreStations(bool baysFirst) const {
  std::vector<StoreStation> out;
  if (!m_vehicle) return out;
  auto add = [&](bool bay) {
    const int n = bay ? m_vehicle->GetBays().count : m_vehicle->GetPylons().count;
    for (int i = 0; i < n; ++i) {
      COrdPylon* station = bay ? m_vehicle->GetBay(i) : m_vehicle->GetPylon(i);
      if (station) out.push_back({station, bay, i});
    }
  };
  add(baysFirst);
  add(!baysFirst);
  return out;
}

COrdnance* CVehicleAI::FindWeaponFor(SmHandle target) {
  if (!m_vehicle) return nullptr;
  const SmHandle self = m_vehicle->GetHandle();
  double P[3], Q[3];
  if (!aipilot::PositionOf(self, P) || !aipilot::PositionOf(target, Q)) return nullptr;
  // Stores are not for aircraft in the air.
  if (CAircraft* other = aipilot::AircraftOf(target))
    if (other->GetHeightAboveGround() > 25) return nullptr;
  const double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
  const double d = aipilot::Length3(D);
  const bool baysFirst = aipilot::IsClass(self, "bomber") || aipilot::IsClass(self, "fighterbomber");
  const double radius = aipilot::RadiusOf(target);
  COrdnance* best = nullptr;
  double bestScore = 0;
  for (const StoreStation& s : StoreStations(baysFirst)) {
    const int32_t count = s.station->CountStores();
    COrdnance* store = count > 0 ? s.station->GetLoadedOrdnance() : nullptr;
    if (!store || d < store->m_minRange || d > store->m_maxRange) continue;
    if ((store->m_kind & 4) || s.station->m_weightFactor == 0) continue;
    const double score = radius / (double(s.station->m_weightFactor) * count * 5);
    if (!best || score < bestScore) {
      best = store;
      bestScore = score;
    }
  }
  return best;
}

COrdnance* CVehicleAI::GetChosenWeapon() const {
  return m_weapon ? dynamic_cast<COrdnance*>(CGameObject::FromHandle(m_weapon)) : nullptr;
}

void CVehicleAI::SetChosenWeapon(COrdnance* store) {
  m_weapon = store ? store->GetHandle() : 0;
  m_lastRelease = 0;
}

bool CVehicleAI::HasWeapon() {
  COrdnance* store = GetChosenWeapon();
  return store && store->m_salvo != 0;
}

void CVehicleAI::PredictImpact(double altitude, double out[3]) const {
  out[0] = out[1] = out[2] = 0;
  auto* aircraft = dynamic_cast<CAircraft*>(m_vehicle);
  double P[3];
  if (!aircraft || !aipilot::PositionOf(aircraft->GetHandle(), P)) return;
  double v[3];
  aircraft->GetVelocity(v);
  CInertia* body = aircraft->GetInertia();
  const double g = body ? body->GetGravityStep() : 0;
  const double h = altitude == 1e30 ? aircraft->GetHeightAboveGround() : P[2] - altitude;
  // The fall of a store that leaves with the aircraft's velocity: the time
  // at which it has dropped by h under gravity alone.
  double t = 0;
  if (g > 0) {
    const double root = std::sqrt(std::fabs(v[2] * v[2] + 2 * g * h));
    t = v[2] <= root ? (v[2] + root) / g : (v[2] - root) / g;
  }
  out[0] = P[0] + t * v[0];
  out[1] = P[1] + t * v[1];
  out[2] = P[2] - h;
}

bool CVehicleAI::ReleaseTest(SmHandle target, double cosine, double radius) {
  COrdnance* store = GetChosenWeapon();
  if (!store || !m_vehicle) return false;
  const uint32_t kind = store->m_kind;
  if ((kind & 8) && (kind & 0x20)) {
    if (cosine <= 0.98480225) return false;
    // Released once the quality has stopped rising: in the last tick it rose
    // by less than 0.0078125 a twentieth of a second.
    const double b = store->GetReleaseQuality();
    if (!(b < m_lastRelease + 0.0078125 * aipilot::TwentiethsPerTick() && b >= m_lastRelease && b > 0.5)) {
      m_lastRelease = float(b);
      return false;
    }
  } else if (kind & 0x20) {
    if (cosine < 0.996194698092) return false;
  } else {
    double T[3], I[3], v[3];
    if (!aipilot::PositionOf(target, T)) return false;
    PredictImpact(T[2], I);
    const double D[3] = {I[0] - T[0], I[1] - T[1], I[2] - T[2]};
    if (aipilot::Length3(D) > radius) return false;
    m_vehicle->GetVelocity(v);
    if (D[0] * v[0] + D[1] * v[1] + D[2] * v[2] < 0) return false;
  }
  return HasWeapon();
}

// ---- orders ----

void CVehicleAI::ProcessCommands(CSmPropList* list) {
  if (list) ProcessOrders(list->First());
}

void CVehicleAI::ProcessOrders(const CSmPropNode* n) {
  for (; n; n = n->Next()) {
    const int32_t name = n->Name();
    if (name == MSN_KEY(obInitialize)) {
      StartAlarms();
    } else if (name == MSN_KEY(aiTargets)) {
      std::vector<int32_t> ids;
      if (n->Type() == SM_PROP_STRING) {
        ids.push_back(n->Value().id);
      } else if (n->Type() == SM_PROP_LIST) {
        for (const CSmPropNode* e = n->First(); e; e = e->Next())
          if (e->Type() == SM_PROP_STRING) ids.push_back(e->Value().id);
      } else if (n->Type() == SM_PROP_STRINGARRAY && n->Value().array) {
        const SmPropArray* a = n->Value().array;
        for (int i = 0; i < a->count; ++i) ids.push_back(a->ids()[i]);
      } else {
        continue;
      }
      m_targets.clear();
      if (CGameEngine* engine = CGameEngine::m_geDefault)
        engine->ExpandIdList(int(ids.size()), ids.data(), m_targets);
      else
        m_targets = ids;
    }
  }
}

// ---- timed checks ----

// Each alarm keeps the delay it was armed with as its period.
void CVehicleAI::StartAlarms() {
  const uint32_t think = Seconds(2.5 + smRandom16() * 2.5 / 65536);
  SetAlarm(kAiThink, think, think);
  const uint32_t scan = Seconds(4 + smRandom16() / 32768.0);
  SetAlarm(kAiScan, scan, scan);
  const uint32_t damage = Seconds(7.5 + smRandom16() * 7.5 / 65536);
  SetAlarm(kAiDamage, damage, damage);
}

void CVehicleAI::SetAlarm(int alarm, uint32_t delay, uint32_t period) {
  if (alarm < 0 || alarm >= kAiAlarmCount) return;
  Alarm& a = m_alarms[alarm];
  if (delay == 0 && period == 0) {
    if (a.id && a.id != m_dispatching) CAlarm::Cancel(a.id);
    a = Alarm{};
    return;
  }
  delay = std::max<uint32_t>(1, delay);
  a.period = std::max<uint32_t>(1, period);
  if (a.id && a.id == m_dispatching) {
    // The check re-arms itself: its running alarm comes back after the
    // delay (OnVehicleAlarm requeues it).
    a.next = delay;
    return;
  }
  if (a.id) CAlarm::Cancel(a.id);
  a.next = 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  a.id = engine && m_vehicle ? engine->SetObjectAlarmTicks(delay, m_vehicle->GetHandle(), alarm) : 0;
}

void CVehicleAI::SetAlarmPeriod(int alarm, uint32_t period) {
  if (alarm >= 0 && alarm < kAiAlarmCount && m_alarms[alarm].id) m_alarms[alarm].period = std::max<uint32_t>(1, period);
}

bool CVehicleAI::IsAlarmRunning(int alarm) const {
  if (alarm < 0 || alarm >= kAiAlarmCount) return false;
  const int id = m_alarms[alarm].id;
  return id && (id == m_dispatching || CAlarm::GetInfo(id, nullptr));
}

bool CVehicleAI::OnVehicleAlarm(CAlarm* alarm) {
  if (!alarm || !alarm->GetID()) return false;
  int kind = 0;
  while (kind < kAiAlarmCount && m_alarms[kind].id != alarm->GetID()) ++kind;
  if (kind == kAiAlarmCount) return false;
  const int outer = m_dispatching;
  m_dispatching = alarm->GetID();
  const bool keep = OnAlarm(kind);
  m_dispatching = outer;
  Alarm& a = m_alarms[kind];
  // The check stopped its alarm, or armed a new one in its place.
  if (a.id != alarm->GetID()) return false;
  if (!keep) {
    a = Alarm{};
    return false;
  }
  // The running alarm is queued again after this many ticks.
  alarm->Reset(unsigned(a.next ? a.next : a.period));
  a.next = 0;
  return true;
}

bool CVehicleAI::OnAlarm(int alarm) {
  for (CManeuver* m : {m_command, m_order, m_reaction, m_spareA, m_spareB})
    if (m && m->OnAlarm(alarm)) return true;
  switch (alarm) {
    case kAiThink: return ScanTargets();
    case kAiScan: return Scan();
    case kAiDamage: return CheckDamage();
    default: return false;
  }
}

bool CVehicleAI::CheckDamage() {
  if (!m_vehicle) return false;
  float t = 1.0f;
  int squadron = -1, position = -1;
  CAircraftAI* self = dynamic_cast<CAircraftAI*>(this);
  CMission* mission = CMission::GetCurrent();
  int side = 0, count = 0, skill = 0, loyalty = 0, aggression = 0, morale = 0, sanity = 0;
  if (self && mission && self->FindSquadron(&squadron, &position) &&
      mission->GetSquadInfo(squadron, &side, &count, &skill, &loyalty, &aggression, &morale, &sanity))
    t = float(aggression) * 0.01f + 0.5f;
  const double d = m_vehicle->GetMeanDamage() + (m_vehicle->IsBroken() ? 2.0 : 0.0);
  if (d > 3 * t) {
    if (d < 9 && m_vehicle->IsAIControlled()) m_vehicle->BailOutCrew();
    else m_vehicle->AwardScore();
    return false;
  }
  const uint32_t next = Seconds(7.5 + smRandom16() * 7.5 / 65536);
  SetAlarm(kAiDamage, next, next);
  return true;
}
