// The aircraft's AI pilot: the mission orders and way-point commands, the
// squadron check that gives the leader its path and the wingmen their
// formation slot, the low-fuel check, the autopilot when nothing is to be
// flown, the choice and start of an attack, the evasive breaks, and the
// interception point of the aircraft's guns.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/gameengine.h"
#include "foundation/classstatics.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "flight/powersupply.h"
#include "flight/waypointpath.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "missions/aipilot_internal.h"
#include "missions/mission.h"
#include "missions/msnprops.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"

using namespace aipilot;

SM_IMPLEMENT_PERSIST(CAircraftAI, CVehicleAI)

namespace {

std::vector<int32_t> g_aircraftClasses;

// Whether an order node names the key; the value's type is not asked
// (flags, floats and strings all count as an order).
bool Is(const CSmPropNode* n, int32_t key) { return n->Name() == key; }

bool Float(const CSmPropNode* n, float* out) {
  if (n->Type() != SM_PROP_FLOAT) return false;
  *out = n->Value().f;
  return true;
}

// The scene's aircraft of every aircraft class, or every live aircraft
// when no class list is known.
std::vector<SmHandle> AllAircraft() {
  std::vector<SmHandle> out;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return out;
  // Room for as many as last time, so the list is not grown step by step.
  static size_t s_lastCount = 0;
  out.reserve(s_lastCount);
  // Every aircraft of the classes in order, then each kept once, where it
  // was first met. A handle is seldom listed twice: a sorted copy tells,
  // and only then are the repeats taken out.
  static std::vector<SmHandle> some, sorted;
  for (int32_t c : g_aircraftClasses) {
    some.clear();
    engine->GetClassObjects(c, &some);
    for (SmHandle h : some)
      if (AircraftOf(h)) out.push_back(h);
  }
  s_lastCount = out.size();
  sorted.assign(out.begin(), out.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return out;
  std::vector<SmHandle> once;
  for (SmHandle h : out)
    if (std::find(once.begin(), once.end(), h) == once.end()) once.push_back(h);
  return once;
}

}  // namespace

CAircraftAI::CAircraftAI(CAircraft* aircraft) : CVehicleAI(aircraft) { m_mph = Mph(200); }

void CAircraftAI::InitStatics() {
  g_aircraftClasses.clear();
  CGameEngine* engine = CGameEngine::m_geDefault;
  const int32_t set = SM_StrToID("aircraft_set");
  if (engine) engine->ExpandIdList(1, &set, g_aircraftClasses);
}

void CAircraftAI::FreeStatics() { g_aircraftClasses.clear(); }

namespace {

// Each flight collects its own aircraft classes. The scene's aircraft set
// is known only once the flight's scene is loaded, after the set-up: the
// set-up empties the list and the first pilot attached collects it.
const ClassStaticsEntry g_aiStatics("CAircraftAI", &CAircraftAI::FreeStatics, &CAircraftAI::FreeStatics);

}  // namespace

CAircraft* CAircraftAI::GetAircraft() const { return dynamic_cast<CAircraft*>(m_vehicle); }

bool CAircraftAI::FindSquadron(int* squadron, int* position) const {
  *squadron = *position = -1;
  CMission* mission = CMission::GetCurrent();
  return m_vehicle && mission && mission->FindAircraft(m_vehicle, squadron, position);
}

bool CAircraftAI::IsSquadronLeader() const {
  int s, p;
  if (!FindSquadron(&s, &p)) return false;
  return CMission::GetCurrent()->GetSquadLeader(s) == m_vehicle->GetHandle();
}

void CAircraftAI::PassOn(CSmPropList* orders) {
  int s, p;
  if (!FindSquadron(&s, &p)) return;
  CMission* mission = CMission::GetCurrent();
  for (int k = 0; k < mission->GetSquadNumAircrafts(s); ++k) {
    const SmHandle h = mission->getAircraft(s, k);
    if (!h || h == m_vehicle->GetHandle()) continue;
    CAircraft* other = AircraftOf(h);
    if (CAircraftAI* ai = other ? AircraftPilotOf(other) : nullptr) ai->ProcessOrders(orders->First());
  }
}

// ---- orders ----

void CAircraftAI::ProcessOrders(const CSmPropNode* first) {
  CVehicleAI::ProcessOrders(first);
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return;
  const bool leader = IsSquadronLeader();
  auto passOn = [&](const CSmPropNode* n) {
    if (!leader) return;
    CSmPropList one;
    one.AddProperty(n->Name(), n->Type(), n->Value());
    PassOn(&one);
  };
  for (const CSmPropNode* n = first; n; n = n->Next()) {
    float f = 0;
    if (Is(n, MSN_KEY(obInitialize))) {
      m_mph = aircraft->m_va;
      double P[3];
      if (PositionOf(aircraft->GetHandle(), P)) m_altitude = float(P[2]);
      SetAlarm(kAiJoin, Ticks(3.5 + smRandom16() * 2.5 / 65536), TicksAt20(7));
      SetAlarm(kAiLanding, 0, 0);
    } else if (Is(n, MSN_KEY(aiPath)) && n->Type() == SM_PROP_LIST) {
      auto* nav = new CPathNav(aircraft, new WaypointPath(n));
      SetOrderManeuver(nav);
      nav->Advance();
    } else if (Is(n, MSN_KEY(aiNormal)) || Is(n, MSN_KEY(aiBomb)) || Is(n, MSN_KEY(aiSweep))) {
      m_currentOrder = n->Name();
    } else if (Is(n, MSN_KEY(aiCAP))) {
      if (auto* path = dynamic_cast<CPathNav*>(m_order)) {
        auto* cap = new CCAPNav(aircraft, path->GetPath());
        cap->SetSub(path);
        TakeOrderManeuver(cap);
      }
      m_currentOrder = n->Name();
    } else if (Is(n, MSN_KEY(aiTakeOff)) || Is(n, MSN_KEY(aiLand))) {
      const bool takeOff = Is(n, MSN_KEY(aiTakeOff));
      CAircraftNav* nav = takeOff ? static_cast<CAircraftNav*>(new CTakeOffNav(aircraft))
                                  : static_cast<CAircraftNav*>(new CLandNav(aircraft));
      nav->SetSub(dynamic_cast<CAircraftManeuver*>(m_order));
      if (m_order && !nav->GetSub()) delete m_order;
      TakeOrderManeuver(nav);
      m_currentOrder = n->Name();
      passOn(n);
    } else if (Is(n, MSN_KEY(aiTargets))) {
      passOn(n);
    } else if (Is(n, MSN_KEY(aiAltitude)) && Float(n, &f)) {
      passOn(n);
      m_altitude = f;
    } else if (Is(n, MSN_KEY(aiDuration)) && Float(n, &f)) {
      passOn(n);
      m_duration = float(f * Rate());
    } else if (Is(n, MSN_KEY(aiMPH)) && Float(n, &f)) {
      passOn(n);
      m_mph = std::max(Mph(f), aircraft->m_vmin);
    } else if (Is(n, MSN_KEY(aiWidth)) && Float(n, &f)) {
      passOn(n);
      m_width = f * 5280.0f;
    } else if (Is(n, MSN_KEY(wayReached)) && Float(n, &f)) {
      int s, p;
      if (leader && FindSquadron(&s, &p))
        CMission::GetCurrent()->SetSquadCurrentWayPoint(s, f == -1 ? -1 : int(f) + 1);
    }
  }
}

// ---- timed checks ----

bool CAircraftAI::OnAlarm(int alarm) {
  if (CVehicleAI::OnAlarm(alarm)) return true;
  if (alarm == kAiJoin) return JoinSquadron();
  if (alarm == kAiLanding) return CheckFuel();
  return false;
}

bool CAircraftAI::JoinSquadron() {
  CAircraft* aircraft = GetAircraft();
  CMission* mission = CMission::GetCurrent();
  int s, p;
  if (aircraft && FindSquadron(&s, &p)) {
    if (mission->GetSquadLeader(s) == aircraft->GetHandle()) {
      const int i = mission->GetSquadCurrentWayPoint(s);
      CSmPropList* list = (!m_order && i >= 0) ? mission->GetSquadWayPointList(s) : nullptr;
      if (list) {
        auto* nav = new CPathNav(aircraft, new WaypointPath(list));
        delete list;
        // The path is stored first, so that the start point's take-off
        // order wraps it; then it resumes at the squadron's way point.
        SetOrderManeuver(nav);
        nav->Advance();
        while (nav->GetPath() && nav->GetPath()->GetCursor() < i && nav->GetPath()->GetCursor() > 0) nav->Advance();
      }
    } else if (!m_order || m_order->GetWeight() <= 0) {
      SetOrderManeuver(new CFollowNav(aircraft));
    }
  }
  // The squadron and fuel checks come back every 0.35 s (7 ticks at 20 ticks
  // a second).
  if (!IsAlarmRunning(kAiLanding)) SetAlarm(kAiLanding, Ticks(3.5 + smRandom16() * 3.5 / 65536), TicksAt20(7));
  SetAlarmPeriod(kAiJoin, TicksAt20(7));
  return true;
}

bool CAircraftAI::CheckFuel() {
  CAircraft* aircraft = GetAircraft();
  if (aircraft && aircraft->IsAIControlled() && aircraft->GetHeightAboveGround() > 25 &&
      aircraft->GetSpeed() > Knots(50)) {
    // The endurance in seconds at the present flow; without a fuel system
    // there is nothing to run out of.
    if (PowerSupplies::GetEndurance(aircraft->GetHandle()) < 600) GoHome();
  }
  SetAlarmPeriod(kAiLanding, TicksAt20(7));
  return true;
}

void CAircraftAI::GoHome() {
  if (m_order && m_order->GetWeight() >= 0.784375f) return;
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return;
  if (IsSquadronLeader()) CMission::GetCurrent()->OnObjectDestroyed(aircraft->GetHandle());
  auto* land = new CLandNav(aircraft);
  land->SetWeight(0.784375f);
  SetOrderManeuver(land);
}

bool CAircraftAI::Holds(const CManeuver* m) const {
  if (!m) return false;
  if (m == m_reaction || m == m_command || m == m_spareA || m == m_spareB) return true;
  for (auto* n = dynamic_cast<CAircraftManeuver*>(m_order); n; n = n->GetSub())
    if (n == m) return true;
  return m == m_order;
}

void CAircraftAI::RemoveManeuver(CManeuver* m) {
  if (!m) return;
  auto* head = dynamic_cast<CAircraftManeuver*>(m_order);
  if (m_order == m) {
    CAircraftManeuver* sub = head ? head->GetSub() : nullptr;
    if (head) head->SetSub(nullptr);
    m_order = sub;
    delete m;
    return;
  }
  for (CAircraftManeuver* prev = head; prev; prev = prev->GetSub()) {
    CAircraftManeuver* next = prev->GetSub();
    if (next == m) {
      prev->SetSub(next->GetSub());
      next->SetSub(nullptr);
      delete next;
      return;
    }
  }
  if (m_command == m) SetCommandManeuver(nullptr);
  else if (m_reaction == m) SetReactionManeuver(nullptr);
}

// ---- flying ----

void CAircraftAI::Execute(int condition) {
  SteerClear();
  CVehicleAI::Execute(condition);
  m_lastExecute = Now();
}

void CAircraftAI::Track(int condition) { CVehicleAI::Track(condition); }

void CAircraftAI::SteerClear() {
  // The flight controller turns away from the mean position of the aircraft
  // the traffic scan listed (a stale entry adds nothing to the sum but still
  // counts in the mean).
  CAircraft* aircraft = GetAircraft();
  double P[3];
  if (m_avoid.empty() || !aircraft || !PositionOf(aircraft->GetHandle(), P)) return;
  double sum[2] = {0, 0};
  for (SmHandle h : m_avoid) {
    double Q[3];
    if (!PositionOf(h, Q)) continue;
    sum[0] += Q[0];
    sum[1] += Q[1];
  }
  if (m_avoid.size() >= 2) {
    sum[0] /= double(m_avoid.size());
    sum[1] /= double(m_avoid.size());
  }
  const double d[2] = {sum[0] - P[0], sum[1] - P[1]};
  const double l = std::hypot(d[0], d[1]);
  if (l != 0) aircraft->GetFlightController().SetAvoidance(float(d[0] / l), float(d[1] / l));
}

void CAircraftAI::Idle() {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return;
  SteerClear();
  CFlightController& fc = aircraft->GetFlightController();
  const double v = aircraft->GetSpeed();
  if (fc.IsEngaged()) {
    if (v < Knots(10)) fc.Disengage();
  } else if (v > Knots(10)) {
    fc.Engage();
  } else {
    fc.HoldSpeed(0, 1.0f);
    aircraft->SetBrake(0, 1.0f);
  }
}

double CAircraftAI::LegHeight() const {
  CAircraft* aircraft = GetAircraft();
  double P[3] = {0, 0, 0};
  if (!aircraft || !PositionOf(aircraft->GetHandle(), P)) return m_altitude;
  const double ground = P[2] - aircraft->GetHeightAboveGround();
  // At least 400 ft above the ground, or the model's own circuit height
  // where that is lower: a model flies its pattern in sight of the field.
  const double floor = std::min(400.0, CircuitHeight(aircraft));
  return m_altitude - ground < floor ? ground + floor : m_altitude;
}

bool CAircraftAI::FlyLeg(const double from[3], const double to[3]) {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return false;
  CFlightController& fc = aircraft->GetFlightController();
  const double h = LegHeight();
  const double Q[3] = {to[0], to[1], h};
  double d[3] = {from[0] - to[0], from[1] - to[1], 0};
  const double l = std::hypot(d[0], d[1]);
  if (l != 0) {
    d[0] /= l;
    d[1] /= l;
  }
  float along = 0, error = 0;
  if (fc.FollowLine(&along, &error, Q, d, aircraft->m_turnDistance, -200, 0.25f, true, 0.5f)) {
    fc.HoldSpeed(m_mph, 1.0f);
    return true;
  }
  double P[3] = {0, 0, 0};
  PositionOf(aircraft->GetHandle(), P);
  fc.FlyToPoint(Q, float(h - P[2]), CFlightController::ClimbStep6(), 0.25f, true, 0.25f);
  fc.HoldSpeed(m_mph, 1.0f);
  return false;
}

// ---- targets and attacks ----

bool CAircraftAI::AcceptTarget(SmHandle target) {
  if (auto* order = dynamic_cast<CAircraftManeuver*>(m_order))
    if (!order->AllowsTarget(target)) return false;
  CAircraft* aircraft = GetAircraft();
  CCrewPos* crew = aircraft ? aircraft->GetCurrentCrewPos() : nullptr;
  COrdnance* store = FindWeaponFor(target);
  if (!store && (!crew || !crew->HasGuns())) return false;
  if (CAircraft* other = AircraftOf(target))
    if (other->GetHeightAboveGround() > 25) {
      CCrewPos* theirs = other->GetCurrentCrewPos();
      if (!theirs || theirs->m_condition <= 1) return false;
    }
  return ChooseAttackMode(target, store) != 0;
}

bool CAircraftAI::CanReach(SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft || aircraft->GetSpeed() < Knots(10) || aircraft->m_va <= 0) return false;
  double P[3], Q[3];
  if (!PositionOf(aircraft->GetHandle(), P) || !PositionOf(target, Q)) return false;
  const double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
  const double d = Length3(D);
  const double t = d / aircraft->m_va;
  if (t < Rate() * 6) return false;
  if (t > Rate() * 15) return true;
  return d == 0 || CosineTo(MatrixOf(aircraft->GetHandle())->L[1], D) >= 0.9512329;
}

int CAircraftAI::ChooseAttackMode(SmHandle target, COrdnance* store) {
  if (store) {
    const uint32_t kind = store->m_kind;
    if (kind & 4) return CCombat::kPursuit;
    if (!(kind & 0x20) || (kind & 8)) return CanReach(target) ? CCombat::kRelease : 0;
    return CanReach(target) ? CCombat::kStrafe : 0;
  }
  CAircraft* other = AircraftOf(target);
  if (other && other->GetHeightAboveGround() > 25) return IsClass(target, "bomber") ? 0 : CCombat::kPursuit;
  if (CanReach(target) && !IsClass(target, "bomber") && m_currentOrder != MSN_KEY(aiBomb)) return CCombat::kStrafe;
  return 0;
}

void CAircraftAI::Engage(SmHandle target) {
  CAircraft* aircraft = GetAircraft();
  CCrewPos* crew = aircraft ? aircraft->GetCurrentCrewPos() : nullptr;
  COrdnance* store = FindWeaponFor(target);
  SetChosenWeapon(store);
  if (!store && (!crew || !crew->HasGuns())) return;
  auto* combat = new CCombat(aircraft);
  SetReactionManeuver(combat);
  switch (ChooseAttackMode(target, store)) {
    case CCombat::kPursuit: combat->StartPursuit(); break;
    case CCombat::kStrafe: combat->StartStrafe(); break;
    case CCombat::kRelease: combat->StartRun(target); break;
    default: break;
  }
}

bool CAircraftAI::ScanTargets() {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return true;
  if (dynamic_cast<CTakeOffNav*>(m_order) || dynamic_cast<CLandNav*>(m_order)) return true;
  if (aircraft->GetSpeed() < Knots(120) && aircraft->GetHeightAboveGround() < 300) return true;
  CCrewPos* crew = aircraft->GetCurrentCrewPos();
  const SmHandle before = crew ? crew->GetAimTarget() : 0;
  CVehicleAI::ScanTargets();
  crew = aircraft->GetCurrentCrewPos();
  if (!crew || crew->GetAimTarget() == before) return true;
  // A crew or radio command keeps the station on its target.
  if (m_command) crew->SetAimTarget(before, 1.0f);
  if (const SmHandle target = crew->GetAimTarget()) Engage(target);
  return true;
}

bool CAircraftAI::Scan() {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return true;
  double P[3], V[3];
  if (!PositionOf(aircraft->GetHandle(), P)) return true;
  VelocityOf(aircraft->GetHandle(), V);
  const double L = 4 * Rate();
  const double own = RadiusOf(aircraft->GetHandle());
  double m = 1e9;
  std::vector<SmHandle> avoid;
  const float* nose = MatrixOf(aircraft->GetHandle())->L[1];
  for (SmHandle h : AllAircraft()) {
    if (h == aircraft->GetHandle()) continue;
    double Q[3], W[3];
    if (!PositionOf(h, Q)) continue;
    VelocityOf(h, W);
    const double radius = 0.75 * (RadiusOf(h) + own);
    const double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    double c = Length3(D) - radius;
    if (c >= 10560) continue;
    // The closest approach of the two straight motions over the look-ahead.
    const double r[3] = {D[0], D[1], D[2]};
    const double w[3] = {(W[0] - V[0]) * L, (W[1] - V[1]) * L, (W[2] - V[2]) * L};
    const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    double u = ww > 0 ? -(r[0] * w[0] + r[1] * w[1] + r[2] * w[2]) / ww : 0;
    u = std::clamp(u, 0.0, 1.0);
    const double C[3] = {r[0] + u * w[0], r[1] + u * w[1], r[2] + u * w[2]};
    c = std::min(c, Length3(C) - radius);
    m = std::min(m, c);
    WatchTraffic(h, c, CosineTo(nose, D));
    // A person flying the other aircraft may be aiming at this one; who
    // flies it is asked only of an aim close enough to draw a reaction.
    if (c < 4000)
      if (const SmMatrix* theirs = MatrixOf(h)) {
        const double back[3] = {-D[0], -D[1], -D[2]};
        const double k = CosineTo(theirs->L[1], back);
        if (CAircraft* flown = AimCanDrawReaction(c, k) ? AircraftOf(h) : nullptr; flown && !flown->IsAIControlled())
          ReactToAimingPlayer(h, c, k);
      }
    if (c < 1000 && avoid.size() < 100) {
      CAircraft* other = AircraftOf(h);
      const double k = CosineTo(nose, D);
      const bool faster = other && aircraft->GetSpeed() > other->GetSpeed() + Knots(30);
      if (faster && c < 400 && k >= 0.93969262) avoid.push_back(h);
      if (c < 100 && (k >= 0.707106781187 || (c < 30 && k > -0.087155742748)) && avoid.size() < 100)
        avoid.push_back(h);
    }
  }
  if (!avoid.empty()) {
    // Traffic close by is looked at again every fifth of a second.
    m_avoid = avoid;
    SetAlarmPeriod(kAiScan, TicksAt20(4));
  } else {
    m_avoid.clear();
    const double R = Rate();
    SetAlarmPeriod(kAiScan, uint32_t(m < 1000 ? R : m < 5280 ? 2 * R : m < 10560 ? 4 * R
                                                              : (4 + smRandom16() / 16384.0) * R));
  }
  return true;
}

bool CAircraftAI::Evade() {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return false;
  const uint32_t now = Now();
  if (IsClass(aircraft->GetHandle(), "bomber")) {
    m_lastEvasion = now;
    return false;
  }
  auto* combat = dynamic_cast<CCombat*>(m_reaction);
  if (m_reaction) {
    if (combat && combat->GetActiveState() >= 64) return true;
    if (aircraft->GetFlightController().m_aggressive) return false;
  }
  if (m_lastEvasion && now - m_lastEvasion < Ticks(4)) return false;
  uint8_t state;
  if (aircraft->GetSpeed() <= 0.75 * aircraft->m_va || aircraft->m_gmax <= 3 * 32.2 / (Rate() * Rate()) ||
      smRandom16() > 0x3FFF)
    state = (smRandom16() & 0x8000) == 0 ? CCombat::kWeave : CCombat::kTurnAway;
  else
    state = CCombat::kBreakAway;
  if (!combat) {
    combat = new CCombat(aircraft);
    SetReactionManeuver(combat);
  }
  combat->StartBreak(state);
  m_lastEvasion = now;
  return true;
}

// ---- interception ----

AiIntercept CalcInterceptPoint(double s, double point[3], float b, const double S[3], const double vS[3],
                               const float nose[3], const double vT[3], float extra) {
  AiIntercept result;
  const double w[3] = {vT[0] - vS[0], vT[1] - vS[1], vT[2] - vS[2]};
  const double r[3] = {S[0] - point[0], S[1] - point[1], S[2] - point[2]};
  const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  const double q = -(r[0] * w[0] + r[1] * w[1] + r[2] * w[2]);
  const double disc = 4 * q * q - 4 * rr * (ww - s * s);
  const double denominator = disc >= 0 ? -2 * q + std::sqrt(disc) : 0;
  // Without a real, positive time of flight the aim stays on the target.
  double t = denominator > 0 ? 2 * rr / denominator : 0;
  t += extra;
  double A[3] = {point[0] + t * w[0], point[1] + t * w[1], point[2] + t * w[2]};
  const double g = 32.2 / (Rate() * Rate());
  A[2] += 0.5 * g * t * t;
  const double D[3] = {A[0] - S[0], A[1] - S[1], A[2] - S[2]};
  result.cosine = CosineTo(nose, D);
  // The lead factor is given in twentieths of a second: it drops the aim by
  // a fall of 24 of them below a standing target, or moves it on by 8 of
  // them of the relative motion.
  if (b != 0) {
    const double targetSpeed = Length3(vT);
    if (targetSpeed <= Knots(5)) {
      const double f = 24.0 / TwentiethsPerTick() * b;
      A[2] += (f > 0 ? 0.5 : -0.5) * f * f * g;
    } else {
      const double ahead = 8.0 / TwentiethsPerTick();
      for (int i = 0; i < 3; ++i) A[i] += ahead * b * w[i];
    }
  }
  for (int i = 0; i < 3; ++i) point[i] = A[i];
  result.time = double(float(t));
  return result;
}

AiIntercept CalcInterceptPoint(double s, double point[3], float lead, SmHandle shooter, SmHandle target, float extra) {
  const SmMatrix* M = MatrixOf(shooter);
  if (!M) return AiIntercept{};
  double vS[3], vT[3];
  VelocityOf(shooter, vS);
  VelocityOf(target, vT);
  return CalcInterceptPoint(s, point, lead, M->t, vS, M->L[1], vT, extra);
}

AiIntercept CAircraftAI::GetLeadPoint(double point[3], float lead, SmHandle target, float extra) {
  CAircraft* aircraft = GetAircraft();
  if (!aircraft) return AiIntercept{};
  // The guns' mean muzzle velocity, also for forward-firing stores; a
  // falling store leads with no projectile speed.
  CCrewPos* crew = aircraft->GetCurrentCrewPos();
  COrdnance* store = GetChosenWeapon();
  const bool guns = !store || (store->m_kind & 0x20);
  const double s = crew && guns ? crew->GetMeanMuzzleVelocity() : 0.0;
  return CalcInterceptPoint(s, point, lead, aircraft->GetHandle(), target, extra);
}

// ---- attaching ----

CAircraftAI* AircraftPilotOf(CVehicle* vehicle) {
  return vehicle ? dynamic_cast<CAircraftAI*>(vehicle->GetPilot()) : nullptr;
}

CAircraftAI* AttachAircraftPilot(CAircraft* aircraft) {
  if (!aircraft) return nullptr;
  if (CAircraftAI* ai = AircraftPilotOf(aircraft)) return ai;
  if (g_aircraftClasses.empty()) CAircraftAI::InitStatics();
  auto* ai = new CAircraftAI(aircraft);
  aircraft->SetPilot(ai);
  return ai;
}

// ---- the flight controller's questions ----

namespace {

CAircraftManeuver* OrderOf(CAircraft* aircraft) {
  CAircraftAI* ai = AircraftPilotOf(aircraft);
  return ai ? dynamic_cast<CAircraftManeuver*>(ai->GetOrderManeuver()) : nullptr;
}

bool OrderAutopilot(CAircraft* aircraft) {
  CAircraftManeuver* order = OrderOf(aircraft);
  return order && order->OnAutopilot();
}

bool TakingOffOrLanding(CAircraft* aircraft) {
  CAircraftManeuver* order = OrderOf(aircraft);
  return dynamic_cast<CTakeOffNav*>(order) || dynamic_cast<CLandNav*>(order);
}

bool DivingAtTarget(CAircraft* aircraft) {
  CAircraftAI* ai = AircraftPilotOf(aircraft);
  auto* combat = ai ? dynamic_cast<CCombat*>(ai->GetReactionManeuver()) : nullptr;
  return combat && combat->GetActiveState() == CCombat::kStrafe && combat->GetSubStep() == 2;
}

const bool g_hooksInstalled = [] {
  CFlightController::SetPilotHooks({&OrderAutopilot, &TakingOffOrLanding, &DivingAtTarget});
  return true;
}();

}  // namespace
