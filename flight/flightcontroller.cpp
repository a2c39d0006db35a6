// The flight controller: hold, speed, steering, points, lines, the terrain
// look-ahead and the pilot's imprecision.
#include "flight/flightcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "flight/airfoil.h"
#include "flight/airfoilelement.h"
#include "flight/tickrate_internal.h"
#include "foundation/classstatics.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/mission.h"
#include "scene/smcollide.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

float CFlightController::s_climbStep6 = 0;
float CFlightController::s_climbStep4 = 0;
float CFlightController::s_noLimit = -1e30f;

namespace {

ClassStaticsEntry s_statics("CFlightController", &CFlightController::InitStatics, nullptr);

SM_DECLARE_STRID_CLASS(obSide);
CSmStrID_obSide strid_obSide;

constexpr double kKnot = 1.6878098599999998;
constexpr float kNoTerrain = -52800.0f;

CFlightController::PilotHooks g_hooks{};

double Rate() { return TickRate(); }

// Speeds of 10, 50 and 100 knots in feet per tick, at the rate of the class
// set-up.
float g_knots10 = float(10 * kKnot / 20), g_knots50 = float(50 * kKnot / 20), g_knots100 = float(100 * kKnot / 20);

float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// (x, y) normalised; unchanged when its length is 0.
void Normalise2(float* x, float* y) {
  const float l = std::sqrt(*x * *x + *y * *y);
  if (l != 0) {
    *x /= l;
    *y /= l;
  }
}

double Dot(const double a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The first element with the flag of a group's first airfoil that has one.
CAirfoilElement* FirstOf(CAircraft* aircraft, const CVehicle::Group& group, uint32_t flag, CAirfoil** airfoil) {
  for (int i = 0; i < group.count; ++i) {
    CAirfoil* a = aircraft->GetAirfoil(group, i);
    if (!a) continue;
    for (int k = 0; k < a->GetElementCount(); ++k)
      if (a->GetElement(k)->m_flags & flag) {
        if (airfoil) *airfoil = a;
        return a->GetElement(k);
      }
  }
  return nullptr;
}

// Every wing airfoil's flaps.
void SetWingFlaps(CAircraft* aircraft, float x) {
  for (const CVehicle::Group* g : {&aircraft->GetLeftWing(), &aircraft->GetRightWing()})
    for (int i = 0; i < g->count; ++i)
      if (CAirfoil* a = aircraft->GetAirfoil(*g, i)) a->SetFlaps(x);
}

// Truncated towards zero and held within 32 bits (a clearance over no
// terrain at all is astronomically large).
int32_t Narrow(double x) { return int32_t(std::clamp(x, -2147483647.0, 2147483647.0)); }
int32_t Narrow(int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

// Twentieths of a second a tick: the controller's gains are given for 20
// ticks a second, where this is exactly 1.
float TwentiethsPerTick() { return float(20.0 / Rate()); }

// A period given in ticks at 20 ticks a second, in ticks at the rate (at
// least one).
uint32_t TicksOf(uint32_t ticksAtTwenty) {
  return uint32_t(std::max(1L, std::lround(Rate() * ticksAtTwenty / 20.0)));
}

uint32_t Tick() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetTickCounter() : 0;
}

}  // namespace

void CFlightController::SetPilotHooks(const PilotHooks& hooks) { g_hooks = hooks; }

void CFlightController::SetAvoidance(float x, float y) {
  m_avoidance[0] = x;
  m_avoidance[1] = y;
  m_avoidanceTick = Tick();
}

bool CFlightController::IsAvoiding() const {
  // Given on this tick or the one before: the aircraft's hold step may run
  // before or after its pilot's step within a tick.
  return (m_avoidance[0] != 0 || m_avoidance[1] != 0) && Tick() - m_avoidanceTick <= 1;
}

void CFlightController::TurnAway(const float avoid[2], float* hx, float* hy) {
  float ax = avoid[0], ay = avoid[1];
  Normalise2(&ax, &ay);
  const float toward = *hx * ax + *hy * ay;
  if (toward <= -0.5f) return;
  // The side of the traffic the heading lies on; straight at it, the right.
  float sx = *hx - toward * ax, sy = *hy - toward * ay;
  if (std::sqrt(sx * sx + sy * sy) < 1e-3f) {
    sx = ay;
    sy = -ax;
  }
  Normalise2(&sx, &sy);
  *hx = -0.5f * ax + 0.8660254f * sx;
  *hy = -0.5f * ay + 0.8660254f * sy;
}

void CFlightController::InitStatics() {
  const double R = Rate();
  s_climbStep6 = float(-std::sin(0.10471975511966666) / (R * std::cos(0.10471975511966666)));
  s_climbStep4 = float(-std::sin(0.06981317007977778) / (R * std::cos(0.06981317007977778)));
  s_noLimit = -1e30f;
  g_knots10 = float(10 * kKnot / R);
  g_knots50 = float(50 * kKnot / R);
  g_knots100 = float(100 * kKnot / R);
}

float CFlightController::Shape(float x) {
  const float a = std::fabs(x);
  return 1.25f * x / (1.5f * a / (a + 0.5f) + 0.25f);
}

CFlightController::CFlightController(CAircraft* owner) : m_autopilotSpeed(g_knots10), m_owner(owner) {
  if (s_climbStep6 == 0) InitStatics();
  m_probe = smNewSegment();
}

CFlightController::~CFlightController() {
  if (m_probe) smDeleteSegment(m_probe);
}

// ---- engaging and holding ----

void CFlightController::Capture() {
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return;
  const SmMatrix* M = own->GetMatrix();
  double v[3] = {0, 0, 0};
  m_owner->GetVelocity(v);
  m_heldSpeed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  m_heldAltitude = float(M->t[2]);
  float hx = M->L[1][0], hy = M->L[1][1];
  if (hx != 0 || hy != 0) {
    Normalise2(&hx, &hy);
    m_heldHeading[0] = hx;
    m_heldHeading[1] = hy;
  }
}

void CFlightController::Engage() {
  m_flags |= kEngaged;
  m_speedError = m_speedIntegrator = 0;
  Capture();
  m_previousClimb = m_lineIntegrator = m_pitchIntegrator = 0;
  m_rollError.Reset();
  m_rollErrorChange.Reset();
  m_pitchTarget.Reset();
  m_pitchTargetChange.Reset();
}

void CFlightController::Hold() {
  if (g_hooks.orderAutopilot && g_hooks.orderAutopilot(m_owner)) return;
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return;
  const uint32_t tick = Tick();
  if (m_lastHoldTick != tick - 1) Capture();
  m_lastHoldTick = tick;
  double v[3] = {0, 0, 0};
  m_owner->GetVelocity(v);
  const double Pz = own->GetMatrix()->t[2];
  const float climb = Clamp(float((m_heldAltitude - (Rate() * v[2] + Pz)) * 0.00244140625), -0.25f, 0.25f);
  Steer(m_heldHeading[0], m_heldHeading[1], climb, s_climbStep6, true, 0.25f, false);
  HoldSpeed(m_heldSpeed, 1.0f);
}

void CFlightController::HoldSpeed(float target, float limit) {
  const float s = float(m_owner->GetSpeed());
  // The pilot's speed noise, in feet per second (0.05 ft a tick at 20 ticks
  // a second).
  if (target > g_knots10 && m_owner->IsAIControlled()) target += m_speedNoise * 0.05f * TwentiethsPerTick();
  const float e = target - s;
  // The gains are given for 20 ticks a second, the speeds in feet a tick:
  // the error is taken as feet per twentieth of a second, its change per
  // twentieth of a second and the integrator's gain per second, so that the
  // hold answers alike at every rate.
  const float perTwenty = float(Rate() / 20.0);
  const float e20 = e * perTwenty;
  m_speedIntegrator =
      Clamp(m_speedIntegrator + 0.04f * 1.5f * e20 / (std::fabs(e20) + 0.5f) / perTwenty, -0.85f, 0.85f);
  float throttle = (e20 - m_speedError) * perTwenty + e20 + m_speedIntegrator;
  m_speedError = e20;
  if (throttle < 0) throttle = 0;
  if (throttle > limit) throttle = limit;

  // The flaps are looked at every fifth of a second.
  if (Tick() % TicksOf(4) == 0) {
    CAirfoilElement* flap = FirstOf(m_owner, m_owner->GetLeftWing(), CAirfoilElement::kFlap, nullptr);
    if (!flap) flap = FirstOf(m_owner, m_owner->GetRightWing(), CAirfoilElement::kFlap, nullptr);
    const float c = flap ? flap->m_command : 0.0f;
    if (e < -g_knots50) {
      if (c != 1) SetWingFlaps(m_owner, std::min(1.0f, -(e + g_knots50) / g_knots100));
    } else if (c != m_owner->GetFlapSetting()) {
      SetWingFlaps(m_owner, m_owner->GetFlapSetting());
    }
  }

  // The throttle moves at most 0.05 a tick at 20 ticks a second: one full
  // travel a second at any rate.
  const float now = m_owner->GetThrottle(0);
  const float step = float(0.05 * 20.0 / Rate());
  throttle = Clamp(throttle, now - step, now + step);
  m_owner->SetThrottle(0, throttle);
}

// ---- steering ----

void CFlightController::AgeWindow(float entry) {
  m_window.push_back(entry);
  const float oldest = m_window.front();
  m_window.pop_front();
  m_windowMaximum = std::max(m_windowMaximum, m_periodMaximum);
  if (oldest == m_windowMaximum) {
    m_windowMaximum = m_window.empty() ? entry : *std::max_element(m_window.begin(), m_window.end());
  }
}

float CFlightController::TrimOfTail() {
  // The first tail-plane airfoil's first control surface, scaled by that
  // airfoil's first element's scale for the trim's sign.
  CAirfoil* first = m_owner->GetAirfoil(m_owner->GetHStab(), 0);
  if (!first || first->GetElementCount() == 0) return 0;
  CAirfoilElement* e = nullptr;
  for (int k = 0; k < first->GetElementCount() && !e; ++k)
    if (first->GetElement(k)->m_flags & CAirfoilElement::kControl) e = first->GetElement(k);
  if (!e) return 0;
  const CAirfoilElement* scale = first->GetElement(0);
  const float s = e->m_trim < 0 ? scale->m_negativeScale : scale->m_positiveScale;
  return s != 0 ? e->m_trim * s : e->m_trim;
}

void CFlightController::Steer(float hx, float hy, float c, float step, bool pullUp, float a, bool integrate) {
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return;
  const SmMatrix* M = own->GetMatrix();
  const float* X = M->L[0];
  const float* F = M->L[1];
  const float* U = M->L[2];
  const uint32_t tick = Tick();

  // 1. The pilot's heading noise.
  if (m_owner->IsAIControlled()) {
    const double r = m_headingNoise * 0.017453292519944444;
    const float x = float(hx * std::cos(r) - hy * std::sin(r)), y = float(hx * std::sin(r) + hy * std::cos(r));
    hx = x;
    hy = y;
  }
  // Traffic to keep clear of turns the heading away, in the air only: on
  // the ground the wheels hold the aircraft to its taxi line.
  if (IsAvoiding() && m_owner->GetHeightAboveGround() > 25) TurnAway(m_avoidance, &hx, &hy);

  // 2. The climb slope falls by at most a step a tick (a fall per second
  // over the rate, so as fast at every rate). The part of a fall beyond
  // 0.364 passes at once, so that the slope flown never lags the wanted one
  // by more than 0.364 and a step: a bound on the lag, not on a rate, that
  // holds alike at every rate and catches a jump spread over a few ticks as
  // one.
  const float d = c - m_previousClimb;
  if (d < step) c = d >= -0.364f ? m_previousClimb + step : c + step + 0.364f;
  m_previousClimb = c;

  // 3. Ground avoidance in integers: the height and the look-ahead push the
  // pull-up accumulator.
  int32_t& A = m_pullupAccumulator;
  if (pullUp) {
    int32_t p = 0;
    const int32_t H = Narrow(10.0 * m_owner->GetHeightAboveGround());
    const float Pu = m_pullupHeight;
    const int32_t Pi = int32_t(Pu);
    bool lookAhead = true;
    if (float(H) < Pu) {
      if (float(H) < 0.5f * Pu)
        p = Narrow((int64_t(Pi / 2 - H) * 64 + 4 * int64_t(Pi) - A) >> 4);
      else
        p = Narrow((int64_t(Pi - H) * 8 - A) >> 4);
    } else if (H > 30000) {
      lookAhead = false;
    }
    if (lookAhead) {
      const int32_t Hc = Narrow(10 * GetClearanceAhead(8, M));
      if (float(Hc) < Pu) p = std::max(p, Narrow(((int64_t(Pi) - Hc) * 8 - A) >> 5));
      // The push is given per twentieth of a second.
      if (p > 0) A = Narrow(int64_t(A) + std::lround(double(p) * TwentiethsPerTick()));
    }
  } else if (tick % TicksOf(2) == TicksOf(2) - 1) {
    AgeWindow(s_noLimit);
    m_periodMaximum = s_noLimit;
  }

  // 4. The pull-up climb, decaying by a thirty-second every twentieth of a
  // second (rounded down, as a shift would).
  if (A != 0) {
    c = std::max(c + float(A) * 6.103515625e-05f, -0.5f);
    A = Narrow(std::floor(double(A) * std::pow(31.0 / 32.0, double(TwentiethsPerTick()))));
  }

  // 5. The wanted direction in body axes.
  const double th = std::atan(double(c));
  const double D[3] = {hx * std::cos(th), hy * std::cos(th), std::sin(th)};
  const double bx = Dot(D, X), by = Dot(D, F), bz = Dot(D, U);

  // 6. The roll aims at a direction raised above the wanted one.
  if (a == 0) a = std::fabs(bx) <= 0.125 ? float(0.125 - std::fabs(bx)) : 0.0f;
  const bool cruise = (m_flags & kCruise) != 0;
  if (cruise && c + a < 1) a = 1 - c;
  const double th2 = std::atan(double(c + a));
  const double D2[3] = {hx * std::cos(th2), hy * std::cos(th2), std::sin(th2)};
  const double bx2 = Dot(D2, X);

  // 7. The roll error; inverted with the target below the wings, roll hard.
  float R0 = float(-bx2), u = float(std::fabs(bx));
  if (U[2] < 0 && bz < 0) {
    R0 = bx2 < 0 ? 1.0f : -1.0f;
    u = 1;
  }

  // 8. The roll command. Its changes are taken over the last twentieth of a
  // second and its smoothing spans one, so that the damping is alike at
  // every rate.
  const uint32_t lag = TicksOf(1);
  const float perLag = float(Rate() / 20.0 / lag);
  const float e = -0.5f * Shape(R0);
  const float de = (e - m_rollError.Push(e, lag)) * perLag;
  const float dde = (de - m_rollErrorChange.Push(de, lag)) * perLag;
  const float r = Clamp(2 * (e + de) + dde, -1, 1);
  const float aileron = (r + m_previousRoll.Push(r, lag)) / 2;

  // 9. The pitch target.
  float PT;
  if (cruise) {
    float gx = F[0], gy = F[1];
    Normalise2(&gx, &gy);
    const double G[3] = {gx * std::cos(th), gy * std::cos(th), std::sin(th)};
    const float w = float(0.5 * Dot(G, U));
    const float w3 = std::fabs(w) * w * w;
    const float sigma = std::fabs(1.001f * w * w * w / (w3 + 0.001f));
    PT = sigma * Shape(w) + 0.5f * (1 - sigma) * w;
  } else {
    const float k = 1 - u * u;
    const float g = 0.5f * 0.02f * k / (1.02f - std::fabs(k));
    if (by <= 0) {
      PT = g;
    } else {
      float q = float(g * bz);
      if (integrate) {
        m_pitchIntegrator =
            Clamp(m_pitchIntegrator + 0.06666667f * 1.5f * q / (std::fabs(q) + 0.5f) * TwentiethsPerTick(),
                  -0.15f, 0.15f);
        q += m_pitchIntegrator;
      } else {
        m_pitchIntegrator = 0;
      }
      PT = Shape(q);
    }
  }

  // 10. The elevator's authority: the stall margin and the crew's strain.
  const CAircraft::Ring& ring = m_owner->GetStallRing();
  float L = (ring.count ? ring.sum / ring.count : 100.0f) * m_precision;
  if (CCrewPos* crew = m_owner->GetCurrentCrewPos()) {
    const float rho = crew->m_meanGStrain;
    if (rho > 0.25f) L = std::min(L, float((1 - (rho - 0.25f) * 1.3333333333333333) * 6 + 2));
  }
  L = std::min(L, 100.0f);
  float Mth = 8;
  if (A > 0) Mth = A > 20000 ? 5.0f : 8 - float(A) * 0.00015f;
  const float k2 = L >= Mth ? 1.0f : (L < 0 ? 0.0f : L / Mth);

  // 11. The elevator, with the target's changes over the last twentieth of
  // a second, smoothed over one.
  const float dP = (PT - m_pitchTarget.Push(PT, lag)) * perLag;
  const float ddP = (dP - m_pitchTargetChange.Push(dP, lag)) * perLag;
  const float E = 2 * (PT + dP) + ddP;
  float elevator = (E + m_previousRawElevator.Push(E, lag)) / 2;

  // 12. The automatic trim: with cruise handling it takes over elevator
  // beyond +-0.2, else it decays; at most 0.01 every fifth of a second
  // (every fourth tick at 20 ticks a second).
  const float T = TrimOfTail();
  const uint32_t trimStep = uint32_t(std::max(1L, std::lround(Rate() / 5)));
  if (tick % trimStep == 0) {
    float N = 0.9f * T;
    if (cruise) {
      const float x = elevator > 0.2f ? elevator - 0.2f : (elevator < -0.2f ? elevator + 0.2f : 0.0f);
      if (x != 0) N = Clamp(T - 0.2f * x, -0.35f, 0.35f);
    }
    N = Clamp(N, T - 0.01f, T + 0.01f);
    const CVehicle::Group& tail = m_owner->GetHStab();
    for (int i = 0; i < tail.count; ++i) {
      CAirfoil* af = m_owner->GetAirfoil(tail, i);
      if (!af || af->GetElementCount() == 0) continue;
      const CAirfoilElement* first = af->GetElement(0);
      const float s = N < 0 ? first->m_negativeScale : first->m_positiveScale;
      if (s == 0) continue;
      af->SetTrim(N / s);
    }
  }

  // 13. The surfaces.
  elevator = Clamp(elevator, T - k2, T + k2);
  m_owner->SetAileron(aileron);
  m_owner->SetElevator(elevator);
  m_owner->SetRudder(0);
}

// ---- the terrain ahead ----

double CFlightController::GetClearanceAhead(float seconds, const SmMatrix* M) {
  const double R = Rate();
  const double f = R * seconds;
  const float* F = M->L[1];
  double n;
  if (F[2] > 0) {
    n = 0.5 * f;
  } else {
    n = M->L[2][2] < 0 ? 2 * f : f * 1.25 * (-F[2]) / (-F[2] + 0.25);
    if (g_hooks.divingAtTarget && g_hooks.divingAtTarget(m_owner)) n *= 0.5;
  }
  n = std::max(n, 0.5 * f);

  double v[3] = {0, 0, 0};
  m_owner->GetVelocity(v);
  double D[3] = {n * v[0], n * v[1], n * v[2]};
  const double* P = M->t;
  const double Ez = P[2] + D[2];
  const uint32_t tick = Tick();
  const double h = std::sqrt(D[0] * D[0] + D[1] * D[1]);
  // Every fifth of a second the probe looks 5 degrees lower.
  if (tick % TicksOf(4) == 0 && h != 0) {
    const double k = 0.087155742748 / h;
    const double turned[3] = {D[0] + k * D[0] * D[2], D[1] + k * D[1] * D[2], D[2] - k * h * h};
    std::copy(turned, turned + 3, D);
  }
  const double end[3] = {P[0] + D[0], P[1] + D[1], P[2] + D[2]};
  SmHitData* hit = m_probe ? smSetSegment(m_probe, P, end) : nullptr;
  if (!hit) {
    // A miss is looked at again as a new probe would see it: one that moved
    // less than its free distance trusts the records it holds, and would
    // not see terrain it has crept up to.
    if (m_probe) {
      smResetSegment(m_probe);
    } else {
      m_probe = smNewSegment();
    }
    hit = m_probe ? smSetSegment(m_probe, P, end) : nullptr;
  }
  const float hz = hit ? float(hit->point[2]) : kNoTerrain;
  m_periodMaximum = std::max(m_periodMaximum, hz);

  // The window ages every tenth of a second and spans the look-ahead's
  // time.
  float G;
  const uint32_t age = TicksOf(2);
  if (tick % age == age - 1) {
    if (m_window.empty()) {
      do m_window.push_back(kNoTerrain);
      while (double(m_window.size()) < f / age);
      m_windowMaximum = kNoTerrain;
    }
    AgeWindow(m_periodMaximum);
    m_periodMaximum = kNoTerrain;
    G = m_windowMaximum;
  } else {
    G = std::max(m_windowMaximum, m_periodMaximum);
  }
  return std::min(P[2], Ez) - G;
}

// ---- points and lines ----

void CFlightController::FlyToPoint(const double Q[3], float w, float step, float b, bool pullUp, float bias) {
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return;
  const SmMatrix* M = own->GetMatrix();
  float hx = float(Q[0] - M->t[0]), hy = float(Q[1] - M->t[1]);
  if (hx == 0 && hy == 0) {
    hx = M->L[1][0];
    hy = M->L[1][1];
  }
  Normalise2(&hx, &hy);
  double v[3] = {0, 0, 0};
  m_owner->GetVelocity(v);
  const float climb = Clamp(float((w - Rate() * v[2]) * 0.00244140625), -b, b);
  Steer(hx, hy, climb, step, pullUp, bias, false);
}

void CFlightController::FlyToPoint(const double Q[3], float step, bool pullUp, float bias) {
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return;
  const SmMatrix* M = own->GetMatrix();
  const double dx = Q[0] - M->t[0], dy = Q[1] - M->t[1];
  const double d = std::sqrt(dx * dx + dy * dy);
  float hx, hy, climb;
  if (d != 0) {
    hx = float(dx / d);
    hy = float(dy / d);
    climb = float((Q[2] - M->t[2]) / d);
  } else {
    hx = M->L[1][0];
    hy = M->L[1][1];
    Normalise2(&hx, &hy);
    climb = float(Q[2] - M->t[2]);
  }
  Steer(hx, hy, climb, step, pullUp, bias, true);
}

bool CFlightController::FollowLine(float* along, float* heightError, const double Q[3], const double V[3],
                                   float minimumLead, float engageDistance, float b, bool pullUp, float bias) {
  CSmObject* own = smResolve(m_owner->GetHandle());
  if (!own) return false;
  const SmMatrix* M = own->GetMatrix();
  const float* Fa = M->L[1];
  const double K[3] = {M->t[0], M->t[1], Q[2]};

  // 1-2. The foot of the aircraft on the line, at the line's height.
  const double vh = std::sqrt(V[0] * V[0] + V[1] * V[1]);
  const double cross = (K[0] - Q[0]) * V[1] - (K[1] - Q[1]) * V[0];
  const double lambda = vh != 0 ? std::fabs(cross) / vh : std::hypot(K[0] - Q[0], K[1] - Q[1]);
  double Fx, Fy;
  if (cross >= 0) {
    Fx = K[0] - V[1] * lambda;
    Fy = K[1] + V[0] * lambda;
  } else {
    Fx = K[0] + V[1] * lambda;
    Fy = K[1] - V[0] * lambda;
  }

  // 3-4. The target ahead along the line, and how far along it the foot is.
  const double lead = std::max(lambda, double(minimumLead));
  double T0[3] = {Fx - lead * V[0], Fy - lead * V[1], Q[2]};
  double a = std::hypot(Fx - Q[0], Fy - Q[1]);
  if ((Fx - Q[0]) * V[0] + (Fy - Q[1]) * V[1] < 0) a = -a;
  *along = float(a);
  if (a < engageDistance) return false;

  // 5-6. The predicted progress along the line.
  const double fh = std::sqrt(std::max(0.0, 1.0 - double(Fa[2]) * Fa[2]));
  const double vz = std::sqrt(std::max(0.0, 1.0 - V[2] * V[2]));
  const double N = std::max(0.0, -V[2] * Fa[2] + vz * fh);
  const double gN = 0.1 * N / (1.1 - std::fabs(N));
  const double R = Rate();
  const double tau = (1 - 0.625 * 0.01 * N / (1.01 - std::fabs(N))) * 4 * R;
  const double denominator = vz * fh;
  const double ac = denominator != 0 ? m_owner->GetSpeed() * ((Fa[0] * V[0] + Fa[1] * V[1]) / denominator) * tau : 0;

  // 7. A target behind becomes a point abeam on its side.
  const double dl[2] = {T0[0] - K[0], T0[1] - K[1]};
  if (dl[0] * Fa[0] + dl[1] * Fa[1] < 0 && fh != 0) {
    const double r = std::hypot(dl[0], dl[1]) / fh;
    if (Fa[1] * dl[0] - dl[1] * Fa[0] > 0) {
      T0[0] = K[0] + Fa[1] * r;
      T0[1] = K[1] - Fa[0] * r;
    } else {
      T0[0] = K[0] - Fa[1] * r;
      T0[1] = K[1] + Fa[0] * r;
    }
  }

  // 8-10. The height error now and ahead, integrated, as a vertical speed.
  double v[3] = {0, 0, 0};
  m_owner->GetVelocity(v);
  *heightError = float(a * V[2] + Q[2] - M->t[2]);
  float aq = float((ac + a) * V[2] + Q[2] - (tau * v[2] + M->t[2]));
  if (m_owner->IsAIControlled()) aq += m_lineNoise;
  // The integrator's gain is given per twentieth of a second, so that it
  // winds up as fast at every rate.
  const float s = 0.01f * aq;
  const float perTick = float(20.0 / R);
  m_lineIntegrator = Clamp(m_lineIntegrator + float(gN) * 1.5f * s / (std::fabs(s) + 0.5f) * perTick, -50, 50);
  FlyToPoint(T0, 2 * aq + 2 * m_lineIntegrator, s_climbStep6, b, pullUp, bias);
  return true;
}

// ---- the pilot's imprecision ----

float CFlightController::GetTimingError() const { return m_speedNoise / TwentiethsPerTick(); }

void CFlightController::UpdateNoise(float ws) {
  int squadron = -1, position = -1;
  if (!MissionFindAircraft(m_owner, &squadron, &position)) return;
  CMission* mission = CMission::GetCurrent();
  int side = 0, count = 0, skill = 0, loyalty = 0, aggression = 0, morale = 0, sanity = 0;
  if (!mission || !mission->GetSquadInfo(squadron, &side, &count, &skill, &loyalty, &aggression, &morale, &sanity))
    return;

  // The player's side flies at its squadron's skill; the others at that
  // skill scaled by the preferences' skill level.
  SmPropValue own{};
  const int32_t ownSide = GetObjectProp(m_owner->GetHandle(), strid_obSide.GetID(), &own) ? own.id : 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  int c = skill;
  if (!player || ownSide != player->GetSide()) {
    CPreferences* prefs = CPreferences::GetDefault();
    c = int(float(skill) * (prefs ? prefs->SkillLevel : 1.0f));
  }
  c = std::clamp(c, 0, 100);

  const float d = float(c) * 0.01f;
  float f = (1 - 1.25f * d / (std::fabs(d) + 0.25f)) * ws;
  if (g_hooks.takingOffOrLanding && g_hooks.takingOffOrLanding(m_owner)) f = 0;

  const float u1 = float(smRandom16()) / 65536.0f;
  const float u2 = float(smRandom16()) / 65536.0f;
  const float u3 = float(smRandom16()) / 65536.0f;
  m_headingNoise = Clamp(m_headingNoise + (u1 - 0.5f) * f, -5 * f, 5 * f);
  m_lineNoise = Clamp(m_lineNoise + (2 * u2 - 1) * f, -10 * f, 10 * f);
  m_speedNoise = Clamp(m_speedNoise + (u3 - 0.5f) * f, -10 * f, 10 * f);
  for (int i = 0; i < 4; ++i) smRandom16();
  m_aggressive = smRandom16() < int(float(aggression) * 655.36f) ? 1 : 0;
  m_precision = Clamp(1 - f, 0.25f, 1);
}
