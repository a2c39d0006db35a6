// Used only inside missions/: small helpers the AI pilot's files share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace aipilot {

inline uint32_t Now() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetTickCounter() : 0;
}

inline double Rate() {
  const int r = smGetFrameRate();
  return r > 0 ? r : 20;
}

inline uint32_t Ticks(double seconds) { return uint32_t(seconds * Rate() + 0.5); }
// The pilot's periods and per-tick steps are given for 20 ticks a second:
// a period of that many ticks at 20 in ticks at the rate (at least one),
// and the twentieths of a second one tick lasts (exactly 1 at 20).
inline uint32_t TicksAt20(uint32_t ticks) {
  return uint32_t(std::max(1L, std::lround(Rate() * ticks / 20.0)));
}
inline double TwentiethsPerTick() { return 20.0 / Rate(); }
// Knots and miles per hour in feet per tick.
inline float Knots(double k) { return float(k * 1.6878099 / Rate()); }
inline float Mph(double m) { return float(m * 1.4666667 / Rate()); }

// The traffic pattern a model flies onto its field, sized from its own
// figures rather than a full-size aircraft's: the final approach is eight
// turn distances long (1,200 ft at the default 150), the circuit is flown a
// quarter above the 3-degree glide slope's height at the final's start (79
// ft), so that the final meets the slope from just above it instead of
// diving onto it and arriving too fast to land, and at the model's
// manoeuvring speed, never faster than nine tenths of its never-exceed
// speed (in feet per tick, both). A full-size pattern (a 1.5 mile final at
// 550 ft and 160 mph) took a 5 lb model 8,000 ft from its field and past
// its speed limit.
inline double CircuitFinal(const CAircraft* a) { return 8.0 * a->m_turnDistance; }
inline double CircuitHeight(const CAircraft* a) { return 1.25 * 0.052407779 * CircuitFinal(a); }
inline float CircuitSpeed(const CAircraft* a) {
  return a->m_vne > 0 && a->m_va > 0.9f * a->m_vne ? 0.9f * a->m_vne : a->m_va;
}

inline const SmMatrix* MatrixOf(SmHandle h) {
  CSmObject* o = h ? smResolve(h) : nullptr;
  return o ? o->GetMatrix() : nullptr;
}

inline bool PositionOf(SmHandle h, double out[3]) {
  const SmMatrix* M = MatrixOf(h);
  if (!M) return false;
  for (int i = 0; i < 3; ++i) out[i] = M->t[i];
  return true;
}

inline double RadiusOf(SmHandle h) {
  CSmObject* o = h ? smResolve(h) : nullptr;
  return o ? o->GetRadius() : 0.0;
}

inline void VelocityOf(SmHandle h, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (CGameObject* g = CGameObject::FromHandle(h)) g->GetVelocity(out);
}

inline double Length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The cosine between an axis and a vector; 1 for a zero vector.
inline double CosineTo(const float axis[3], const double v[3]) {
  const double l = Length3(v);
  if (l == 0) return 1;
  return (axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2]) / l;
}

inline CAircraft* AircraftOf(SmHandle h) { return dynamic_cast<CAircraft*>(CGameObject::FromHandle(h)); }

// Whether the object's obClass is the named class.
inline bool IsClass(SmHandle h, const char* name) {
  SmPropValue v{};
  return GetObjectProp(h, SM_StrToID("obClass"), &v) == SM_PROP_STRING && v.id == SM_StrToID(name);
}

}  // namespace aipilot
