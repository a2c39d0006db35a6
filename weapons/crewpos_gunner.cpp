// The crew station's gunner: its targets, aim and the AI's fire.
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

using namespace crewpos;

// ---- targets ----

namespace {

// TargetScore reads this as a float property of the target and adds twice its value to the score.
CSmStrID strid_primaryTarget("primaryTarget");
CSmStrID strid_aircraft_set("aircraft_set");

// Targets a station refuses until a tick: by station serial, the target
// and the tick its refusal ends.
std::map<int32_t, std::vector<std::pair<SmHandle, int32_t>>> g_ignored;
// The object classes of the aircraft the line-of-fire test looks at.
std::vector<int32_t> g_aircraftClasses;
// Set once an engine has been found, so a call made before then leaves the list to be read by a
// later one.
bool g_aircraftClassesRead = false;

// The cone ahead of a gun that a friendly aircraft blocks: the cosine of
// the half angle and the range it holds to (feet).
struct BlockingCone {
  double cosine;
  double range;
};
// The cones widen as the range shortens, and one match is enough to block. An aircraft 8 degrees
// off at 1000 feet (cosine 0.990) misses the first row but falls in the second. One 25 degrees off
// at 400 feet (cosine 0.906) clears the first three by angle and the fourth by range. The last row
// takes in the whole forward half within 20 feet.
constexpr BlockingCone kBlockingCones[] = {{0.996194698092, 1e30},  // 5 degrees, any range
                                           {0.984807753012, 1147},   // 10 degrees
                                           {0.939692620786, 575},    // 20 degrees
                                           {0.866025403784, 292},    // 30 degrees
                                           {0.0, 20}};
// FriendInLineOfFire skips aircraft at or beyond this range, which caps the first cone.
// GunnerThink uses the same distance to decide whether a flying station is still closing on its
// target.
constexpr double kLineOfFireRange = 15840;    // 3 miles
constexpr double kAimCosine = 0.9998779296875;  // about 0.9 degrees

// A dead object, a missing property, another type and a non-finite value all come back as 0, so a
// caller can't tell them from a real 0.
float FloatProperty(SmHandle object, int32_t name) {
  CGameObject* g = weapons::Live(object);
  CSmPropList* props = g ? g->GetSceneProps(false) : nullptr;
  SmPropValue v;
  return props && props->GetProperty(name, &v) == SM_PROP_FLOAT && std::isfinite(v.f) ? v.f : 0.0f;
}

// On failure out is left untouched, so callers must test the result before they use the position.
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

// Expands the set into class ids once and keeps them until StaticTerm.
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

// The flag has to be cleared along with the list. Otherwise ReadAircraftClasses would return early
// and the line-of-fire test would run over an empty list.
void CCrewPos::StaticTerm() {
  g_ignored.clear();
  g_aircraftClasses.clear();
  g_aircraftClassesRead = false;
}

// A score of 0 means "not a target", and OfferTarget refuses it. With damage level 3, f is 0.7;
// with a primaryTarget of 0.5 and a base of 2, an aircraft scores 2 * (0.7 + 1.0) = 3.4. Another
// object scores 1.7, since the base is left out once the property is set, or 0.7 * 2 = 1.4 without
// it.
float CCrewPos::TargetScore(SmHandle object, float base) {
  CGameObject* g = weapons::Live(object);
  if (!g || (g->m_obFlags & (kDeleted | kScoreAwarded | kCrippled))) return 0;
  const float f = 1.0f - 0.1f * float(g->GetDamageLevel());
  const float p = FloatProperty(object, strid_primaryTarget.GetID());
  const float score = f + 2 * p;
  if (dynamic_cast<CAircraft*>(g)) return base * score;
  return p != 0 ? score : f * base;
}

// Does nothing at a locally controlled station, so the person's target and triggers survive. Code
// that must lose the target there has to clear m_aimTarget itself.
void CCrewPos::DropAim() {
  if (IsLocallyControlled()) return;
  m_aimTarget = 0;
  m_aimScore = 0;
  m_aimPointMode = 0;
  m_gunsFiring = m_cannonFiring = 0;
}

void CCrewPos::ResetAim() { DropAim(); }

// Stamping m_aimTick starts the 120 second term that GunnerThink checks. Leaving aim point mode
// makes GetTargetPosition follow the object again.
void CCrewPos::SetAimTarget(SmHandle target, float score) {
  m_aimTarget = target;
  m_aimScore = score;
  m_aimTick = int32_t(weapons::Now());
  m_aimPointMode = 0;
}

// Returns true when the candidate is the station's target afterwards, whether newly taken or
// already held. The cheap score tests come first and the aim solution later.
bool CCrewPos::OfferTarget(SmHandle candidate, float base) {
  if (m_condition <= 2) return false;
  const float score = TargetScore(candidate, base);
  if (score == 0) return false;
  // A live target is given up only for one that scores at least twice as much, which keeps the
  // gunner from flitting between near equals. Against a held score of 1.0, a candidate at 1.8 is
  // refused (0.9 < 1.0) and one at 2.0 goes on to the next tests. Offering the held target again
  // refreshes its score but not m_aimTick, so its term runs on.
  if (m_aimTarget && weapons::Live(m_aimTarget)) {
    if (m_aimTarget == candidate) {
      m_aimScore = score;
      return true;
    }
    if (score * 0.5f < m_aimScore) return false;
  } else if (score < m_aimScore) {
    return false;
  }
  // A station that isn't flying also needs a target with a radius of at most 200 and an aim
  // solution. Passing false for drive keeps this trial from slewing the turret or pulling the
  // trigger.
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
      // The refusal still holds on the ticks before its end; from the end tick on, the entry is
      // erased and the target may be taken.
      if (now < it->second) return false;
      // The erase invalidates the iterator, so the loop has to be left at once.
      pairs.erase(it);
      break;
    }
    if (pairs.empty()) g_ignored.erase(entry);
  }
  SetAimTarget(candidate, score);
  return true;
}

// In aim point mode the point is carried forward by its velocity per tick: a coordinate of 1000
// with a velocity of 2 gives 1060 after 30 ticks. Otherwise the position is that of the target
// object, and the call fails without one.
bool CCrewPos::GetTargetPosition(double out[3]) {
  if (m_aimPointMode) {
    const double elapsed = double(int32_t(weapons::Now()) - m_aimPointTick);
    for (int i = 0; i < 3; ++i) out[i] = m_aimPoint[i] + m_aimPointVelocity[i] * elapsed;
    return true;
  }
  return m_aimTarget && WorldPosition(m_aimTarget, out);
}

// The aim is dropped before the free-for-all test, so in such a game the station still lets go of
// the target but records no refusal.
void CCrewPos::IgnoreTargetTicks(SmHandle target, int32_t ticks) {
  if (target && target == m_aimTarget) DropAim();
  if (NetworkFreeForAll()) return;
  const int32_t until = int32_t(weapons::Now()) + ticks;
  auto& pairs = g_ignored[m_serial];
  for (auto& pair : pairs)
    if (pair.first == target) {
      // A repeated refusal can only lengthen the term: if the entry ends at tick 900 and the new
      // one at 700, 900 stays.
      pair.second = std::max(pair.second, until);
      return;
    }
  pairs.emplace_back(target, until);
}

// The fraction of a tick is cut off: 2.5 seconds at 15 ticks a second is 37.5, kept as 37.
void CCrewPos::IgnoreTarget(SmHandle target, float seconds) {
  IgnoreTargetTicks(target, int32_t(std::trunc(double(seconds) * weapons::Rate())));
}

// Measures from the station's own object along its L[1] axis, not along a turret's gun. An
// allegiance of 3, the one TargetNearestHostile picks, is passed over; an aircraft with another
// value blocks the shot, friend or not.
bool CCrewPos::FriendInLineOfFire() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmObject* own = GetSceneObject();
  const SmMatrix* M = own ? own->GetPrevMatrix() : nullptr;
  if (!engine || !M) return false;
  ReadAircraftClasses();
  // The station's own vehicle is left out, or it would block its own guns.
  const SmHandle root = m_vehicle ? m_vehicle : weapons::RootHandle(own);
  for (int32_t c : g_aircraftClasses)
    for (uint32_t h : engine->GetClassObjects(c)) {
      double Q[3];
      if (!h || h == root || !weapons::Live(h) || !WorldPosition(h, Q)) continue;
      if (engine->GetAllegiance(root, h) == 3) continue;
      const double D[3] = {Q[0] - M->t[0], Q[1] - M->t[1], Q[2] - M->t[2]};
      const double A = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
      if (A >= kLineOfFireRange) continue;
      // B is the cosine of the angle off the axis. At zero distance there is no direction to
      // divide out, so the aircraft counts as dead ahead and blocks.
      const double B = A == 0 ? 1.0 : (D[0] * M->L[1][0] + D[1] * M->L[1][1] + D[2] * M->L[1][2]) / A;
      for (const BlockingCone& cone : kBlockingCones)
        if (B > cone.cosine && A < cone.range) return true;
    }
  return false;
}

// Finds the muzzle, solves the intercept and, with drive set, turns the joints and works the
// trigger in bursts. Without a muzzle or a target position the untouched result is returned. Both
// callers here take a cosine of 0 as no solution.
CCrewPos::Aim CCrewPos::ComputeAim(SmHandle target, bool drive) {
  Aim result;
  CDOF* pitchDOF = m_pitchDOF;
  CDOF* yawDOF = m_yawDOF;
  // Ten miles in feet, used when the first gun can't give its own range.
  double maxRange = 52800;
  const SmHandle root = weapons::RootHandle(GetSceneObject());
  CGun* firstGun = nullptr;
  if (!m_guns.empty()) {
    firstGun = dynamic_cast<CGun*>(weapons::Live(m_guns.front().gun));
    if (firstGun && weapons::RootHandle(firstGun->GetSceneObject()) != root) {
      // A gun that now hangs under another root is no longer this vehicle's. Its handle is zeroed
      // but its record stays in the list.
      m_guns.front().gun = 0;
      firstGun = nullptr;
    }
    if (firstGun) maxRange = firstGun->m_range;
  }
  // The muzzle: a turret's view and gun parts, else the first gun.
  const SmMatrix* muzzle = nullptr;
  SmHandle muzzleObject = 0;
  if (m_crewType == kGunner || m_crewType == kRemoteGunner) {
    // Gun parts are walked after view parts and so win: the last one with a matrix becomes the
    // muzzle, and its joints replace those found before. A view part's joint only fills a gap.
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
  // Taken before the intercept is solved; this is the distance the range limit below is tested
  // against.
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
  // Each component is the dot product of the offset with one axis of the muzzle, which turns a
  // world offset into angles relative to the gun.
  for (int i = 0; i < 3; ++i) local[i] = O[0] * muzzle->L[i][0] + O[1] * muzzle->L[i][1] + O[2] * muzzle->L[i][2];
  double pitch = 0, heading = 0;
  smAngles3D(0, 0, 0, local[0], local[1], local[2], &pitch, &heading);
  heading += headingOffset;
  if (!drive) return result;
  if (pitchDOF) {
    // The slew grows with the error until the joint's rate caps it: 10 degrees at 2 per degree
    // asks for 20, and a rate of 15 cuts that to 15. The rate must not be negative, as std::clamp
    // needs its low bound no higher than its high one.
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
  // With 60 ticks a second, ticks 0 to 60 after the start fire and 61 to 120 pause. Tick 121 fires
  // again and becomes the new start.
  const int32_t e = now - m_burstStartTick;
  const int32_t rate = weapons::Rate();
  if ((e > 2 * rate || e <= rate) && HasGuns()) {
    // Only a person's station without the automatic gunner sets the trigger directly; the rest go
    // through RequestFire and its line-of-fire test.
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

// Checks that the target is still worth keeping, then aims at it. The result is the intercept
// time, or 0 when nothing was aimed.
double CCrewPos::GunnerThink() {
  if (!m_aimTarget || !CanAct()) return 0;
  CGameObject* target = weapons::Live(m_aimTarget);
  if (!target) {
    // Cleared by hand because DropAim leaves a locally controlled station alone.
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
  // Looked at on every 32nd tick only, once the target has been held for over 120 seconds.
  if (now % 32 == 0 && now - m_aimTick > 120 * rate) {
    if (IsFlyingStation()) {
      double P[3], Q[3];
      // While the target is over 3 miles off, the last shot is moved up to now, so the idle test
      // below can't expire during the chase. Within that range, 120 seconds without a shot get the
      // target refused for 60.
      if (WorldPosition(GetHandle(), P) && WorldPosition(m_aimTarget, Q) && Distance(P, Q) > kLineOfFireRange)
        m_lastShotTick = now;
      // The aircraft's keep-target flag is not modelled: always clear.
      if (now - m_lastShotTick > 120 * rate) {
        IgnoreTarget(m_aimTarget, 60);
        DropAim();
      }
    } else {
      // Other stations give the target up after its term even if they have been firing, and may
      // take it again after 20 seconds.
      IgnoreTarget(m_aimTarget, 20);
      DropAim();
    }
  }
  // The target is tested again because the steps above may have dropped it. Only the automatic
  // gunner goes on to drive the turret.
  if (IsFlyingStation() || !m_aimTarget || !m_autoGunner) return 0;
  const Aim aim = ComputeAim(m_aimTarget, true);
  if (aim.cosine == 0) DropAim();
  return aim.time;
}

// With infinite padlock on, positions aren't looked at, so an object without one passes too.
bool CCrewPos::WithinPadlockRange(SmHandle vehicle, SmHandle object) const {
  if (PrefInfinitePadlock()) return true;
  double fogNear = 0, fogFar = 0;
  g3getfogrange(&fogNear, &fogFar);
  double P[3], Q[3];
  return WorldPosition(vehicle, P) && WorldPosition(object, Q) && Distance(P, Q) < fogFar;
}

void CCrewPos::TakeSteppedTarget(SmHandle target) {
  // Gun sight and view are touched only on a change, so picking the same target again doesn't
  // disturb them.
  if (target != m_aimTarget) {
    m_aimTarget = target;
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (engine && weapons::Pref(&CPreferences::AutoTargetInfo, uint8_t(0)))
      if (auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet())) overlays->ShowGunSight(true);
    if (engine && engine->GetPlayer())
      if (auto* views = dynamic_cast<CViewProcessor*>(engine->GetPlayer()->GetView())) views->SetLookAtObject(target);
  }
  // A high score protects the person's choice: while the target lives, OfferTarget needs a
  // candidate of at least 20 to replace it.
  m_aimScore = 10.0f;
}

// Walks the vehicle list from the current target and takes the first match. The vehicle count
// bounds the walk, and if nothing fits the old target stays.
void CCrewPos::StepTarget(int direction, int allegiance) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || !CanAct() || !Vehicle()) return;
  const SmHandle vehicle = m_vehicle;
  SmHandle at = m_aimTarget;
  for (int step = 0; step < engine->GetVehicleCount(); ++step) {
    at = direction > 0 ? engine->GetNextVehicle(at) : engine->GetPrevVehicle(at);
    if (!at || !weapons::Live(at)) continue;
    // The own vehicle could match this allegiance, and stepping must not select it.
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
  // Preference and fog range are read once before the loop, where WithinPadlockRange would fetch
  // them for each candidate.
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
    // The strict comparison lets the first vehicle met win a tie.
    if ((anyRange || d < fogFar) && d < best) {
      best = d;
      nearest = at;
    }
  }
  if (nearest) TakeSteppedTarget(nearest);
}
