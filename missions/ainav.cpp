// The navigation manoeuvres of the aircraft's AI pilot: following a
// way-point path, the patrol race-track, the formation slot behind the
// squadron's leader, the take-off from the squadron's start slots and the
// landing with its generated traffic pattern.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "flight/flightcontroller.h"
#include "flight/waypointpath.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "missions/aipilot_internal.h"
#include "missions/mission.h"
#include "missions/msnprops.h"
#include "missions/msnunit.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

using namespace aipilot;

SM_IMPLEMENT_PERSIST(CAircraftManeuver, CManeuver)
SM_IMPLEMENT_PERSIST(CAircraftNav, CAircraftManeuver)
SM_IMPLEMENT_PERSIST(CPathNav, CAircraftNav)
SM_IMPLEMENT_PERSIST(CCAPNav, CAircraftNav)
SM_IMPLEMENT_PERSIST(CFollowNav, CAircraftNav)
SM_IMPLEMENT_PERSIST(CTakeOffNav, CAircraftNav)
SM_IMPLEMENT_PERSIST(CLandNav, CAircraftNav)

namespace {

// The most rudder and nose-wheel deflection the AI gives on the ground: a
// sharp nose-wheel turn at a walking pace tips a light model onto a wing.
constexpr float kGroundRudder = 0.3f;
constexpr float kGroundSteer = 0.12f;

void SendCommand(CAircraft* aircraft, int32_t key) {
  CSmPropList list;
  list.AddProperty(key, SM_PROP_FLAG, SmPropValue::Id(key));
  aircraft->ProcessCommands(&list);
}

// Horizontal unit vector of (x, y); unchanged when its length is 0.
void Flatten(double v[3]) {
  v[2] = 0;
  const double l = std::hypot(v[0], v[1]);
  if (l != 0) {
    v[0] /= l;
    v[1] /= l;
  }
}

double Horizontal(const double a[3], const double b[3]) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool Airborne(CAircraft* a, double feet) { return a->GetHeightAboveGround() > feet; }

// The forward airspeed of the aircraft: its velocity along the nose.
double ForwardSpeed(CAircraft* a) {
  const SmMatrix* M = MatrixOf(a->GetHandle());
  if (!M) return 0;
  double v[3];
  VelocityOf(a->GetHandle(), v);
  return v[0] * M->L[1][0] + v[1] * M->L[1][1] + v[2] * M->L[1][2];
}

// Whether another aircraft of the mission is on the ground (below 25 ft)
// within `reach` feet ahead along the horizontal direction F and 20 ft
// either side of its line, slower than 5 knots (`standing`: on a landing's
// roll-out, one that landed before and stopped on the runway) or faster
// (rolling: one that landed just before and still rolls out ahead).
bool OnTheGroundAhead(CAircraft* aircraft, const float F[3], double reach, bool standing) {
  CMission* mission = CMission::GetCurrent();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  if (!mission || !M) return false;
  double f[3] = {F[0], F[1], 0};
  Flatten(f);
  for (int s = 0; s < mission->GetNumSquadrons(); ++s)
    for (int k = 0; k < mission->GetSquadNumAircrafts(s); ++k) {
      CAircraft* other = AircraftOf(mission->getAircraft(s, k));
      const SmMatrix* O = other && other != aircraft ? MatrixOf(other->GetHandle()) : nullptr;
      if (!O || Airborne(other, 25) || (other->GetSpeed() < Knots(5)) != standing) continue;
      const double d[2] = {O->t[0] - M->t[0], O->t[1] - M->t[1]};
      const double along = d[0] * f[0] + d[1] * f[1], across = d[0] * f[1] - d[1] * f[0];
      if (along > 0 && along < reach && std::fabs(across) < 20) return true;
    }
  return false;
}

// Aileron into rudder and nose wheel on the ground (small, see above).
void GroundSteer(CAircraft* a, float rudderGain, float steerGain) {
  const float u = a->GetAileron();
  a->SetRudder(std::clamp(rudderGain * u, -kGroundRudder, kGroundRudder));
  a->SetAileron(0);
  a->SetSteering(0.5f - std::clamp(a->m_steeringAuthority * u * steerGain, -kGroundSteer, kGroundSteer));
}

// The height of the wheels' reference point below the aircraft's origin.
double WheelHeight(CAircraft* a) { return std::fabs(WheelReferenceZ(a->GetHandle())); }

}  // namespace

// ---- runways ----

// The nearest runway threshold of the mission (of the aircraft's side
// unless any side will do); out: the threshold and the unit direction from
// the far end to it, tilted up by the 3-degree glide slope. Answers the
// runway's length, 0 without one within 20 miles. Without any runway the
// squadron's start point and heading stand in for one, so that a mission
// on an open field still has somewhere to take off from and land.
double FindRunway(CAircraft* aircraft, double point[3], double direction[3], bool anySide) {
  CMission* mission = CMission::GetCurrent();
  double P[3];
  if (!mission || !PositionOf(aircraft->GetHandle(), P)) return 0;
  SmPropValue side{};
  const int32_t ownSide = GetObjectProp(aircraft->GetHandle(), MSN_KEY(obSide), &side) == SM_PROP_STRING ? side.id : 0;
  double best = 1e9;
  const CMsnRunway* winner = nullptr;
  bool any = false;
  for (int i = 0; i < mission->GetNumAirfields(); ++i) {
    CMsnAirfield* field = mission->GetAirfield(i);
    if (!field) continue;
    int count = 0;
    const CMsnRunway* table = nullptr;
    field->GetRunways(&count, &table);
    for (int k = 0; k < count; ++k) {
      any = true;
      if (!anySide && GetSideNameID(field->GetSide()) != ownSide) continue;
      const double d = std::hypot(std::hypot(table[k].threshold[0] - P[0], table[k].threshold[1] - P[1]),
                                  table[k].threshold[2] - P[2]);
      if (d < best) {
        best = d;
        winner = &table[k];
      }
    }
  }
  if (!any) {
    int s = -1, p = -1;
    if (!mission->FindAircraft(aircraft, &s, &p) || !mission->GetSquadStartPosition(s, 0, point)) return 0;
    CMsnAircraft* squadron = mission->GetSquadron(s);
    const double h = (squadron ? squadron->GetHeading() : 0) * M_PI / 180.0;
    direction[0] = -std::sin(h);
    direction[1] = -std::cos(h);
    direction[2] = 0.052407779;
    const double l = Length3(direction);
    for (int i = 0; i < 3; ++i) direction[i] /= l;
    return 1000;
  }
  if (!winner || best > 105600) return 0;
  for (int i = 0; i < 3; ++i) {
    point[i] = winner->threshold[i];
    direction[i] = winner->threshold[i] - winner->farEnd[i];
  }
  const double length = Length3(direction);
  Flatten(direction);
  direction[2] = 0.052407779;
  const double l = Length3(direction);
  for (int i = 0; i < 3; ++i) direction[i] /= l;
  return length;
}

// The traffic pattern onto a runway: six way points, the last a final's
// length out on the extended centre line heading in (see CircuitFinal).
WaypointPath* BuildLandingPattern(CAircraft* aircraft, const double P[3], const double direction[3]) {
  const double a = aircraft->m_turnDistance;
  const double final = CircuitFinal(aircraft);
  double D[3] = {-direction[0], -direction[1], 0};
  Flatten(D);
  const double N[2] = {D[1], -D[0]};
  double W[6][2];
  W[0][0] = P[0];
  W[0][1] = P[1];
  auto step = [&](int k, double along, double across) {
    W[k][0] = W[k - 1][0] + along * D[0] + across * N[0];
    W[k][1] = W[k - 1][1] + along * D[1] + across * N[1];
  };
  step(1, 1.5 * a, 0);
  step(2, 0, 2 * a);
  step(3, -(3 * a + final), 0);
  step(4, 0, -2 * a);
  step(5, 1.5 * a, 0);
  CSmPropList list;
  for (int k = 0; k < 6; ++k) {
    const float xy[2] = {float(W[k][0]), float(W[k][1])};
    SmPropArray* arr = SmPropArray::Make(xy, 2);
    list.AddProperty(SM_StrToID(("W" + std::to_string(k)).c_str()), SM_PROP_FLOATARRAY, SmPropValue::Array(arr));
    SmPropArray::Free(arr);
    if (k == 0) {
      CSmPropList c;
      c.AddProperty(MSN_KEY(aiAltitude), SM_PROP_FLOAT, SmPropValue::Float(float(P[2] + CircuitHeight(aircraft))));
      const float mph = float(CircuitSpeed(aircraft) * Rate() / 1.4666667);
      c.AddProperty(MSN_KEY(aiMPH), SM_PROP_FLOAT, SmPropValue::Float(mph));
      list.AddProperty(0, SM_PROP_LIST, SmPropValue::List(&c));
    } else if (k == 5) {
      CSmPropList c;
      c.AddProperty(MSN_KEY(aiLand), SM_PROP_FLAG, SmPropValue::Id(MSN_KEY(aiLand)));
      list.AddProperty(0, SM_PROP_LIST, SmPropValue::List(&c));
    }
  }
  return new WaypointPath(&list);
}

// ---- the aircraft manoeuvre base ----

CAircraftManeuver::CAircraftManeuver(CAircraft* aircraft) : CManeuver(aircraft) {}

CAircraft* CAircraftManeuver::GetAircraft() const { return dynamic_cast<CAircraft*>(m_vehicle); }

CAircraftAI* CAircraftManeuver::GetAircraftAI() const { return AircraftPilotOf(m_vehicle); }

void CAircraftManeuver::Execute(int) {
  if (CAircraft* a = GetAircraft()) a->GetFlightController().Disengage();
}

void CAircraftManeuver::Remove() {
  CAircraftAI* ai = GetAircraftAI();
  if (ai && ai->Holds(this)) {
    ai->RemoveManeuver(this);
    return;
  }
  CManeuver::Remove();
}

CAircraftNav::~CAircraftNav() { delete m_sub; }

bool CAircraftNav::OnAlarm(int alarm) { return m_sub && m_sub->OnAlarm(alarm); }

void CAircraftNav::Resume() {
  if (m_sub) m_sub->Resume();
}

bool CAircraftNav::AllowsTarget(SmHandle target) { return !m_sub || m_sub->AllowsTarget(target); }

// ---- path ----

CPathNav::CPathNav(CAircraft* aircraft, WaypointPath* path) : CAircraftNav(aircraft), m_path(path) {}

CPathNav::~CPathNav() { delete m_path; }

bool CPathNav::Advance() { return !m_path || m_path->Advance(GetAircraftAI()); }

void CPathNav::Execute(int condition) {
  CAircraftManeuver::Execute(condition);
  if (CAircraft* a = GetAircraft()) a->GetFlightController().m_flags |= CFlightController::kCruise;
  CheckWaypoint(true);
}

void CPathNav::Track(int) { CheckWaypoint(false); }

bool CPathNav::OnAutopilot() {
  CheckWaypoint(true);
  return true;
}

bool CPathNav::CheckWaypoint(bool steer) {
  CAircraft* aircraft = GetAircraft();
  double P[3], W[3];
  if (!aircraft || !m_path || !PositionOf(aircraft->GetHandle(), P)) return true;
  m_path->GetWayPoint(m_path->GetCursor(), W);
  if (Horizontal(P, W) < aircraft->m_turnDistance) {
    if (Advance()) {
      Remove();
      return false;
    }
    return true;
  }
  return steer ? FlyToWaypoint() : true;
}

bool CPathNav::FlyToWaypoint() {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  if (!aircraft || !ai) return true;
  const int n = m_path->GetCursor();
  double W[3];
  m_path->GetWayPoint(n, W);
  if (n >= 1) {
    double V[3];
    m_path->GetWayPoint(n - 1, V);
    if (!ai->FlyLeg(V, W) && Advance()) {
      Remove();
      return false;
    }
    return true;
  }
  double P[3] = {0, 0, 0};
  PositionOf(aircraft->GetHandle(), P);
  CFlightController& fc = aircraft->GetFlightController();
  const double h = ai->LegHeight();
  const double Q[3] = {W[0], W[1], h};
  fc.FlyToPoint(Q, float(h - P[2]), CFlightController::ClimbStep6(), 0.25f, true, 0.25f);
  fc.HoldSpeed(ai->GetOrderedSpeed(), 1.0f);
  return true;
}

void CPathNav::Resume() {
  CAircraftNav::Resume();
  CAircraft* aircraft = GetAircraft();
  double P[3];
  if (!aircraft || !m_path || !PositionOf(aircraft->GetHandle(), P)) return;
  const int n = m_path->FindNearestSegment(P, std::max(0, m_path->GetCursor() - 1));
  if (n > 0) m_path->Skip(n, GetAircraftAI());
}

bool CPathNav::AllowsTarget(SmHandle target) {
  if (!CAircraftNav::AllowsTarget(target)) return false;
  CAircraftAI* ai = GetAircraftAI();
  const int n = m_path ? m_path->GetCursor() : 0;
  double T[3];
  if (n <= 0 || !ai || !PositionOf(target, T)) return true;
  double A[3], B[3];
  m_path->GetWayPoint(n - 1, A);
  m_path->GetWayPoint(n, B);
  T[2] = 0;
  const double AB[2] = {B[0] - A[0], B[1] - A[1]};
  const double ll = AB[0] * AB[0] + AB[1] * AB[1];
  double u = ll > 0 ? ((T[0] - A[0]) * AB[0] + (T[1] - A[1]) * AB[1]) / ll : 0;
  u = std::clamp(u, 0.0, 1.0);
  const double dx = A[0] + u * AB[0] - T[0], dy = A[1] + u * AB[1] - T[1], dz = A[2] + u * (B[2] - A[2]);
  const double half = ai->GetOrderedWidth() / 2;
  return dx * dx + dy * dy + dz * dz < half * half;
}

// ---- patrol ----

CCAPNav::CCAPNav(CAircraft* aircraft, WaypointPath* path) : CAircraftNav(aircraft), m_path(path) {
  CAircraftAI* ai = AircraftPilotOf(aircraft);
  int s, p;
  if (ai && ai->IsSquadronLeader() && ai->FindSquadron(&s, &p)) CMission::GetCurrent()->SetSquadCombatTick(s, int(Now()));
}

void CCAPNav::Execute(int condition) {
  CAircraftManeuver::Execute(condition);
  if (CAircraft* a = GetAircraft()) a->GetFlightController().m_flags |= CFlightController::kCruise;
  FlyPatrol();
}

void CCAPNav::Track(int) { CheckPatrolTime(); }

bool CCAPNav::OnAutopilot() {
  FlyPatrol();
  return true;
}

void CCAPNav::FlyPatrol() {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  const int n = m_path ? m_path->GetCursor() : 0;
  if (n < 1) {
    Remove();
    return;
  }
  double P[3], A[3], B[3];
  if (!aircraft || !ai || !PositionOf(aircraft->GetHandle(), P)) return;
  m_path->GetWayPoint(n - 1, A);
  m_path->GetWayPoint(n, B);
  A[2] = B[2] = P[2];
  const double dA = Horizontal(P, A), dB = Horizontal(P, B);
  if (dB < dA && dB < 1500) {
    ai->FlyLeg(B, A);
  } else if (dA <= dB && dA < 1500) {
    ai->FlyLeg(A, B);
  } else {
    const float* F = MatrixOf(aircraft->GetHandle())->L[1];
    const double toA[3] = {A[0] - P[0], A[1] - P[1], 0}, toB[3] = {B[0] - P[0], B[1] - P[1], 0};
    const double cA = CosineTo(F, toA), cB = CosineTo(F, toB);
    bool towardsB;
    if (cA >= -0.707 || cB >= -0.707)
      towardsB = cA <= cB;
    else
      towardsB = dA <= dB;
    if (towardsB)
      ai->FlyLeg(A, B);
    else
      ai->FlyLeg(B, A);
  }
  CheckPatrolTime();
}

bool CCAPNav::CheckPatrolTime() {
  CAircraftAI* ai = GetAircraftAI();
  int s, p;
  if (ai && ai->IsSquadronLeader() && ai->FindSquadron(&s, &p) &&
      float(Now() - uint32_t(CMission::GetCurrent()->GetSquadCombatTick(s))) <= ai->GetOrderedDuration())
    return false;
  Remove();
  return true;
}

// ---- formation ----

CFollowNav::CFollowNav(CAircraft* aircraft) : CAircraftNav(aircraft) {
  CMission* mission = CMission::GetCurrent();
  int s = -1, p = -1;
  if (mission && mission->FindAircraft(aircraft, &s, &p)) {
    m_leader = mission->GetSquadLeader(s);
    mission->GetSquadFormationOffset(s, p, m_offset);
  }
}

bool CFollowNav::OnAlarm(int alarm) { return CAircraftNav::OnAlarm(alarm) || alarm == kAiJoin; }

bool CFollowNav::GetSlotPoint(double out[3]) {
  const SmMatrix* L = MatrixOf(m_leader);
  if (!L) {
    m_leader = 0;
    return false;
  }
  double f[3] = {L->L[1][0], L->L[1][1], 0};
  Flatten(f);
  const double r[2] = {f[1], -f[0]};
  out[0] = L->t[0] + m_offset[0] * r[0] + m_offset[1] * f[0];
  out[1] = L->t[1] + m_offset[0] * r[1] + m_offset[1] * f[1];
  out[2] = L->t[2] + m_offset[2];
  return true;
}

void CFollowNav::Execute(int condition) {
  CAircraft* aircraft = GetAircraft();
  CAircraft* leader = AircraftOf(m_leader);
  double S[3], P[3];
  if (!aircraft || !leader || leader == aircraft || !GetSlotPoint(S) || !PositionOf(aircraft->GetHandle(), P)) return;
  // Flown only in the air: on the ground the wingman waits for its own
  // take-off order.
  if (!Airborne(aircraft, 25) || !Airborne(leader, 25)) return;
  CAircraftManeuver::Execute(condition);
  const SmMatrix* L = MatrixOf(m_leader);
  double f[3] = {L->L[1][0], L->L[1][1], 0};
  Flatten(f);
  // Onto the leader's track through the slot, closing the distance along
  // it with the speed.
  const double back[3] = {-f[0], -f[1], 0};
  CFlightController& fc = aircraft->GetFlightController();
  float along = 0, error = 0;
  fc.FollowLine(&along, &error, S, back, aircraft->m_turnDistance * 0.5f, -1e9f, 0.25f, true, 0.5f);
  const float v = float(leader->GetSpeed() + along * 0.1 / Rate());
  fc.HoldSpeed(std::clamp(v, aircraft->m_vmin * 1.2f, std::max(aircraft->m_va * 1.5f, aircraft->m_vmin * 1.2f)), 1.0f);
}

bool CFollowNav::AllowsTarget(SmHandle target) {
  CAircraft* leader = AircraftOf(m_leader);
  if (!leader) {
    m_leader = 0;
    return true;
  }
  if (leader == GetAircraft()) return true;
  CAircraftAI* ai = AircraftPilotOf(leader);
  CManeuver* order = ai ? ai->GetOrderManeuver() : nullptr;
  if (order && order != this && !dynamic_cast<CFollowNav*>(order)) return ai->AcceptTarget(target);
  return true;
}

// ---- take-off ----

void CTakeOffNav::Execute(int condition) {
  CAircraftManeuver::Execute(condition);
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  const SmMatrix* M = aircraft ? MatrixOf(aircraft->GetHandle()) : nullptr;
  if (!M || !ai) return;
  CFlightController& fc = aircraft->GetFlightController();
  fc.m_flags &= ~uint32_t(CFlightController::kCruise);
  const double* P = M->t;
  const float* F = M->L[1];
  const double airspeed = ForwardSpeed(aircraft);
  if (Airborne(aircraft, 100) && airspeed >= 0.5 * aircraft->m_vmin) {
    if (m_state != 9) {
      aircraft->SetFlaps(0);
      if (m_state < 7) {
        m_taxiDirection[0] = -F[0];
        m_taxiDirection[1] = -F[1];
        m_taxiDirection[2] = 0;
        Flatten(m_taxiDirection);
      }
      m_state = 9;
    }
    if (Airborne(aircraft, 400)) {
      Remove();
      return;
    }
  }
  CMission* mission = CMission::GetCurrent();
  int s = -1, p = -1;
  const bool inSquadron = mission && mission->FindAircraft(aircraft, &s, &p);
  switch (m_state) {
    case 0: {
      double point[3], direction[3];
      if (FindRunway(aircraft, point, direction, true) > 0) {
        std::copy(point, point + 3, m_runwayPoint);
        std::copy(direction, direction + 3, m_runwayDirection);
      } else {
        std::copy(P, P + 3, m_runwayPoint);
        m_runwayDirection[0] = -F[0];
        m_runwayDirection[1] = -F[1];
      }
      m_runwayPoint[2] = P[2] + 4;
      Flatten(m_runwayDirection);
      aircraft->SetBrake(0, 1.0f);
      m_gearHeight = float(WheelHeight(aircraft));
      m_state = 1;
      break;
    }
    case 1: {
      m_brake = 1.0f;
      aircraft->SetBrake(0, 1.0f);
      aircraft->SetEngineState(0, 1);
      aircraft->SetThrottle(0, 0);
      const CVehicle::Group& engines = aircraft->GetEngines();
      for (int i = 0; i < engines.count; ++i) {
        CVehicleEngine* e = aircraft->GetEngine(i);
        if (!e || !e->IsRunning() || aircraft->GetThrottle(i) > 0.25f) return;
      }
      aircraft->SetFlaps(0.5f);
      m_endDistance = float(RadiusOf(aircraft->GetHandle()));
      m_counter = 1;
      m_state = 2;
      break;
    }
    case 2:
      m_state = 3;
      break;
    case 3: {
      if (!inSquadron) break;
      std::copy(m_runwayDirection, m_runwayDirection + 3, m_taxiDirection);
      const int k = p - m_counter;
      if (k == -1) {
        std::copy(m_runwayPoint, m_runwayPoint + 3, m_taxiPoint);
      } else if (k == -2) {
        std::copy(m_runwayPoint, m_runwayPoint + 3, m_taxiPoint);
        m_state = 5;
        break;
      } else {
        mission->GetSquadStartPosition(s, k, m_taxiPoint);
        m_taxiDirection[0] = P[0] - m_taxiPoint[0];
        m_taxiDirection[1] = P[1] - m_taxiPoint[1];
        Flatten(m_taxiDirection);
      }
      ++m_counter;
      m_state = 4;
      m_taxiPoint[2] = P[2];
      break;
    }
    case 4:
    case 5: {
      if (!m_hold) {
        m_brake = 0;
        aircraft->SetBrake(0, 0);
        fc.HoldSpeed(Knots(5), 0.25f);
      } else {
        fc.HoldSpeed(0, 0.25f);
        // Full brake over 2.5 s: 0.02 a twentieth of a second.
        m_brake = std::min(1.0f, m_brake + float(0.02 * TwentiethsPerTick()));
        aircraft->SetBrake(0, m_brake);
      }
      float along = 0, error = 0;
      if (!fc.FollowLine(&along, &error, m_taxiPoint, m_taxiDirection, 100, m_endDistance, 1.0f, false, 0.5f)) {
        if (m_state == 4) {
          m_state = 3;
        } else {
          double sine = 0;
          if (RunwaySine(M, &sine)) {
            double w[3];
            aircraft->GetAngularVelocity(w);
            // Lined up, and turning by less than 2 degrees a second.
            if (std::fabs(sine) < 0.04 && std::fabs(w[2]) < 0.001745 * TwentiethsPerTick()) m_state = 7;
          }
          fc.FollowLine(&along, &error, m_taxiPoint, m_taxiDirection, 100, -10000, 1.0f, false, 0.5f);
        }
      }
      GroundSteer(aircraft, 1.5f, 0.75f);
      break;
    }
    case 7: {
      aircraft->SetBrake(0, 0);
      fc.HoldSpeed(1e6f, 1.0f);
      const double Q[3] = {m_runwayPoint[0] - 10000 * m_runwayDirection[0],
                           m_runwayPoint[1] - 10000 * m_runwayDirection[1], m_runwayPoint[2]};
      float along = 0, error = 0;
      if (!fc.FollowLine(&along, &error, Q, m_runwayDirection, 800, -200, 1.0f, false, 1.0f)) {
        aircraft->SetEngineState(0, 0);
        Remove();
        return;
      }
      const float u = aircraft->GetAileron();
      const double v = aircraft->GetSpeed();
      const double v120 = Knots(120);
      float rudder = v < v120 ? float(u * 1.5 * (v120 - v) / v120) : 0.0f;
      double sine = 0;
      if (RunwaySine(M, &sine)) {
        const float e = float(sine);
        const float ae = std::fabs(e);
        const float shaped = e + (1.1f * e / (ae + 0.1f)) * (1 - std::fabs(1.04f * e / (ae + 0.04f)));
        // The error's change and the change of that over the last twentieth
        // of a second damp the rudder alike at every rate.
        const uint32_t lag = TicksAt20(1);
        const float perLag = float(Rate() / 20.0 / lag);
        const float d = (shaped - m_steerError.Push(shaped, lag)) * perLag;
        rudder = 2 * shaped + 2 * d + (d - m_steerChange.Push(d, lag)) * perLag;
      }
      // On its wheels the aircraft keeps its wings level and steers with
      // a small rudder.
      if (!Airborne(aircraft, m_gearHeight + 1)) {
        aircraft->SetAileron(0);
        rudder = std::clamp(rudder, -kGroundRudder, kGroundRudder);
      }
      aircraft->SetRudder(rudder);
      aircraft->SetSteering(0.5f);
      aircraft->SetElevator(v < Knots(85) ? 0.15f : 0.25f);
      if (v >= Knots(12) && Airborne(aircraft, 25)) {
        SendCommand(aircraft, MSN_KEY(cmdGearUp));
        m_state = 8;
      }
      break;
    }
    case 8:
    case 9:
      fc.HoldSpeed(1e6f, 1.0f);
      fc.Steer(float(-m_taxiDirection[0]), float(-m_taxiDirection[1]), 0.36010742f, CFlightController::ClimbStep6(),
               true, 0.25f, false);
      break;
    default:
      break;
  }
}

bool CTakeOffNav::RunwaySine(const SmMatrix* M, double* sine) const {
  const float* F = M->L[1];
  if (F[0] * m_runwayDirection[0] + F[1] * m_runwayDirection[1] >= 0) return false;
  // The aim point 800 feet further down the runway than the aircraft.
  const double r = Horizontal(M->t, m_runwayPoint) + 800;
  double toX[3] = {m_runwayPoint[0] - r * m_runwayDirection[0] - M->t[0],
                   m_runwayPoint[1] - r * m_runwayDirection[1] - M->t[1], 0};
  Flatten(toX);
  double right[3] = {M->L[0][0], M->L[0][1], 0};
  Flatten(right);
  *sine = toX[0] * right[0] + toX[1] * right[1];
  return true;
}

bool CTakeOffNav::OnAlarm(int alarm) {
  CAircraftAI* ai = GetAircraftAI();
  CAircraft* aircraft = GetAircraft();
  if (!ai || !aircraft) return CAircraftNav::OnAlarm(alarm);
  if (alarm == kAiScan) {
    ai->SetAlarmPeriod(kAiScan, Ticks(1));
    m_hold = 0;
    CMission* mission = CMission::GetCurrent();
    int s = -1, p = -1;
    if (mission && mission->FindAircraft(aircraft, &s, &p) && !ai->IsSquadronLeader() && p > 0) {
      CAircraft* ahead = AircraftOf(mission->getAircraft(s, p - 1));
      if (ahead) {
        if (!ahead->IsAIControlled()) {
          if (ahead->GetSpeed() < Knots(5)) m_hold = 1;
        } else {
          CAircraftAI* other = AircraftPilotOf(ahead);
          auto* takeOff = other ? dynamic_cast<CTakeOffNav*>(other->GetOrderManeuver()) : nullptr;
          if (takeOff) {
            const int theirs = (p - 1) - takeOff->GetSlotCounter();
            const int mine = p - m_counter;
            const bool clear = ahead->GetSpeed() >= Knots(3) && (theirs < -1 || mine - theirs > 1);
            if (!clear) m_hold = 1;
          }
        }
      }
    }
    return true;
  }
  if (alarm == kAiJoin || alarm == kAiLanding) {
    ai->SetAlarmPeriod(alarm, Ticks(1));
    return true;
  }
  return CAircraftNav::OnAlarm(alarm);
}

// ---- landing ----

CLandNav::~CLandNav() { delete m_pattern; }

void CLandNav::JoinPattern() {
  CAircraft* aircraft = GetAircraft();
  CAircraftAI* ai = GetAircraftAI();
  if (!aircraft || !ai || !m_pattern) return;
  aircraft->SetFlaps(0.5f);
  SendCommand(aircraft, MSN_KEY(cmdGearUp));
  auto* nav = new CPathNav(aircraft, new WaypointPath(*m_pattern));
  nav->SetWeight(GetWeight());
  nav->SetSub(dynamic_cast<CAircraftManeuver*>(ai->GetOrderManeuver()));
  ai->TakeOrderManeuver(nav);
  nav->Advance();
  const SmMatrix* M = MatrixOf(aircraft->GetHandle());
  const double F[3] = {M->L[1][0], M->L[1][1], 0};
  int n = nav->GetPath()->FindNearestSegment(M->t, F, 0);
  if (n == 0 || n == nav->GetPath()->GetCount() - 1) n = 1;
  nav->GetPath()->Skip(n, ai);
  Remove();
}

void CLandNav::Execute(int condition) {
  CAircraftManeuver::Execute(condition);
  CAircraft* aircraft = GetAircraft();
  const SmMatrix* M = aircraft ? MatrixOf(aircraft->GetHandle()) : nullptr;
  if (!M) return;
  CFlightController& fc = aircraft->GetFlightController();
  fc.m_flags |= CFlightController::kCruise;
  const double* P = M->t;
  const float* F = M->L[1];
  float along = 0, error = 0;
  switch (m_state) {
    case 0: {
      if (FindRunway(aircraft, m_runwayPoint, m_approach, false) <= 0) {
        Remove();
        return;
      }
      delete m_pattern;
      m_pattern = BuildLandingPattern(aircraft, m_runwayPoint, m_approach);
      double E[3] = {P[0] - m_runwayPoint[0], P[1] - m_runwayPoint[1], 0};
      const double r = std::hypot(E[0], E[1]);
      Flatten(E);
      double A[3] = {m_approach[0], m_approach[1], 0};
      Flatten(A);
      const bool within = E[0] * A[0] + E[1] * A[1] >= 0.939692620786;
      const bool heading = F[0] * m_approach[0] + F[1] * m_approach[1] + F[2] * m_approach[2] <= 0;
      // Straight in from at least half a final out (the pattern's last way
      // point counts as reached a turn distance before it).
      if (r >= 0.5 * CircuitFinal(aircraft) && within && heading) {
        m_runwayPoint[0] += 350 * A[0];
        m_runwayPoint[1] += 350 * A[1];
        m_runwayPoint[2] -= -WheelHeight(aircraft);
        m_approachSpeed = aircraft->m_landingSpeed;
        m_state = 1;
      } else {
        JoinPattern();
        return;
      }
      break;
    }
    case 1:
      m_state = 2;
      break;
    case 2:
    case 3: {
      if (m_state == 2 && aircraft->GetSpeed() < Knots(150)) {
        aircraft->SetFlaps(1.0f);
        SendCommand(aircraft, MSN_KEY(cmdGearDown));
        aircraft->SetBrake(0, 0);
        m_state = 3;
      }
      fc.HoldSpeed(m_approachSpeed, 1.0f);
      // Another aircraft that landed just before and still rolls out on the
      // runway ahead: a compact circuit brings a wingman in a few seconds
      // behind its leader, and it goes round rather than land into it.
      const float landing[3] = {float(-m_approach[0]), float(-m_approach[1]), 0};
      if (OnTheGroundAhead(aircraft, landing, Horizontal(P, m_runwayPoint) + 1000, false)) {
        m_state = 9;
        break;
      }
      const bool far = Horizontal(P, m_runwayPoint) > 2000;
      if (!fc.FollowLine(&along, &error, m_runwayPoint, m_approach, aircraft->m_turnDistance, -200, 1.0f, far, 0.5f)) {
        m_state = 9;
      } else if (along < 350) {
        Flatten(m_approach);
        m_state = 4;
      }
      break;
    }
    case 4:
    case 5: {
      // The line lies a fifth of a foot below the aircraft: a sink of 4 ft/s
      // over a twentieth of a second.
      m_runwayPoint[2] = P[2] - 4 / 20.0;
      fc.FollowLine(&along, &error, m_runwayPoint, m_approach, aircraft->m_turnDistance, -10000, 1.0f, false, 0.5f);
      // Down on its wheels past the landing point, a model's idling motor
      // would roll it on for a quarter of a mile: the throttle closes and the
      // brakes hold it back gently, so that it does not tip onto its nose.
      const bool rolling = along < 0 && !Airborne(aircraft, WheelHeight(aircraft) + 1);
      if (along >= -400 && !rolling) {
        const double land[3] = {-m_approach[0], -m_approach[1], 0};
        const bool aligned = CosineTo(F, land) >= 0.9848077 || !Airborne(aircraft, WheelHeight(aircraft) + 2);
        if (aligned && std::fabs(error) <= 15 && aircraft->GetSpeed() <= m_approachSpeed + 11.7333 / Rate()) {
          fc.HoldSpeed(m_approachSpeed, 1.0f);
        } else {
          m_state = 9;
          break;
        }
      } else {
        fc.HoldSpeed(0, 1.0f);
        GroundSteer(aircraft, 1.0f, 0.25f);
        if (along < -600) {
          if (m_state == 4) {
            aircraft->SetFlaps(0);
            m_state = 5;
          }
          aircraft->SetBrake(0, 1.0f);
        } else if (rolling) {
          aircraft->SetBrake(0, 0.3f);
        }
      }
      // Down on its wheels the aircraft keeps its wings level.
      if (!Airborne(aircraft, WheelHeight(aircraft) + 1)) GroundSteer(aircraft, 1.0f, 0.25f);
      // A model's motor at idle still pushes it along at a walking pace
      // against the brakes: once braking, it is stopped below 3 knots.
      // An aircraft that landed before and stands on the runway ahead: the
      // motor stops at once, so that it does not push the model into it.
      const double stop = m_state == 5 ? Knots(3) : Knots(1);
      const bool blocked = rolling && OnTheGroundAhead(aircraft, F, 300, true);
      if ((aircraft->GetSpeed() < stop || blocked) && !Airborne(aircraft, 25)) {
        aircraft->SetEngineState(0, 0);
        m_state = 10;
      }
      break;
    }
    case 9:
      fc.m_flags &= ~uint32_t(CFlightController::kCruise);
      fc.Steer(F[0], F[1], 0.36010742f, CFlightController::ClimbStep6(), false, 0.25f, false);
      fc.HoldSpeed(CircuitSpeed(aircraft), 1.0f);
      SendCommand(aircraft, MSN_KEY(cmdGearUp));
      if (Airborne(aircraft, std::min(200.0, CircuitHeight(aircraft)))) JoinPattern();
      break;
    case 10:
      aircraft->SetBrake(0, 1.0f);
      break;
    default:
      break;
  }
}
