#include "environment/dof.h"

#include <algorithm>
#include <cmath>

#include "engine/gameobject.h"
#include "environment/dofosc.h"
#include "environment/dofowner_internal.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smtickrate.h"

SM_IMPLEMENT_PERSIST(CDOF, CCommandProcessor)

namespace {

CSmStrID s_dofTranslate("dofTranslate");
CSmStrID s_dofRotate("dofRotate");
CSmStrID s_dofSpring("dofSpring");
CSmStrID s_dofDamp("dofDamp");
CSmStrID s_dofDampen("dofDampen");
CSmStrID s_dofDampening("dofDampening");
CSmStrID s_dofBreak("dofBreak");
CSmStrID s_dofID("dofID");
CSmStrID s_DOFid("DOFid");
CSmStrID s_dofOsc("dofOsc");

// Simulation ticks per second.
double TickRate() { return double(smTickRate()); }

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// v x L: a vector through the linear part of a pose.
void ThroughLinear(const SmMatrix* m, const double v[3], double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m->L[0][c] + v[1] * m->L[1][c] + v[2] * m->L[2][c];
}

}  // namespace

CDOF::CDOF(CGameObject* owner) : m_owner(owner) {}

CDOF::~CDOF() {
  delete m_spring;
  delete m_baseMatrix;
  delete m_oscillators;
}

DOFSpring* CDOF::Spring() {
  if (!m_spring) m_spring = new DOFSpring();
  return m_spring;
}

// A record without stiffness cannot turn a force into a deflection (the
// steps divide by it), so it acts as no spring at all.
DOFSpring* CDOF::ActiveSpring() const { return m_spring && m_spring->stiffness != 0.0f ? m_spring : nullptr; }

void CDOF::ProcessCommands(CSmPropList* list) {
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    const uint32_t type = n->Type();
    const SmPropValue v = n->Value();
    if (name == s_dofTranslate && type == SM_PROP_FLOATARRAY) {
      SetTranslation(v.array->count, v.array->floats());
    } else if (name == s_dofRotate && type == SM_PROP_FLOATARRAY) {
      SetRotation(v.array->count, v.array->floats());
    } else if (name == s_dofSpring && type == SM_PROP_FLOAT) {
      const double r = TickRate();
      Spring()->stiffness = float(double(v.f) * (1.0 / (r * r)));
    } else if ((name == s_dofDamp || name == s_dofDampen || name == s_dofDampening) && type == SM_PROP_FLOAT) {
      Spring()->damping = float(double(v.f) * (1.0 / TickRate()));
    } else if (name == s_dofBreak && type == SM_PROP_FLOAT) {
      Spring()->breakSlack = v.f - 1.0f;
    } else if ((name == s_dofID || name == s_DOFid) && type == SM_PROP_STRING) {
      m_name = v.id;
    } else if (name == s_dofOsc && type == SM_PROP_LIST) {
      CSmPropList copy(*n);
      AddOscillator(&copy);
    }
  }
}

// A short array would leave limits unread; it is taken as absent.
void CDOF::SetTranslation(int count, const float* values) {
  if (!values || count < 5) return;
  m_kind = kTranslation;
  for (int i = 0; i < 3; ++i) {
    m_pivot[i] = 0;
    m_axis[i] = values[i];
  }
  m_lower = values[3];
  m_upper = values[4];
  RestAtZero();
}

void CDOF::SetRotation(int count, const float* values) {
  if (!values || count < 8) return;
  m_kind = kRotation;
  for (int i = 0; i < 3; ++i) {
    m_pivot[i] = values[i];
    m_axis[i] = values[3 + i];
  }
  m_lower = values[6];
  m_upper = values[7];
  RestAtZero();
}

void CDOF::RestAtZero() {
  const double f = std::clamp(ValueToFraction(0.0), 0.0, 1.0);
  SetPosition(f, true);
}

void CDOF::NoteChange(bool force) {
  const uint32_t tick = envowner::CurrentTick();
  if (!force && m_lastTick == tick) return;
  m_prevPosition = m_position;
  m_lastTick = tick;
  envowner::MarkForPostUpdate(m_owner);
}

void CDOF::SetPosition(double fraction, bool force) {
  const float p = float(fraction);
  if (m_position == m_prevPosition && m_position == p) return;
  NoteChange(force);
  m_position = p;
}

double CDOF::ValueToFraction(double value) const {
  const double range = double(m_upper) - double(m_lower);
  return range == 0.0 ? 0.0 : (value - double(m_lower)) / range;
}

double CDOF::FractionToValue(double fraction) const {
  return double(m_lower) + (double(m_upper) - double(m_lower)) * fraction;
}

SmHandle CDOF::GetOwnerID() const { return m_owner ? m_owner->GetHandle() : 0; }

void CDOF::SetBaseMatrix(const SmMatrix* m) {
  if (!m) {
    delete m_baseMatrix;
    m_baseMatrix = nullptr;
    return;
  }
  if (!m_baseMatrix) m_baseMatrix = new SmMatrix;
  *m_baseMatrix = *m;
}

void CDOF::GetMatrixAt(float fraction, SmMatrix* out) const {
  const double value = FractionToValue(fraction);
  if (m_kind == kRotation) {
    smRotAxis(value, m_axis, out);
    double moved[3];
    ThroughLinear(out, m_pivot, moved);
    for (int c = 0; c < 3; ++c) out->t[c] = m_pivot[c] - moved[c];
    smSetMatrixKind(out);
    return;
  }
  if (m_kind == kTranslation) {
    smTranslate(value * m_axis[0], value * m_axis[1], value * m_axis[2], out);
    return;
  }
  smSetIdentity(out);
}

void CDOF::ApplyToMatrix(const SmMatrix* in, SmMatrix* out) const {
  if (m_kind == kTranslation) {
    const double value = FractionToValue(m_position);
    const double offset[3] = {value * m_axis[0], value * m_axis[1], value * m_axis[2]};
    double moved[3];
    ThroughLinear(in, offset, moved);
    if (out != in) *out = *in;
    for (int c = 0; c < 3; ++c) out->t[c] += moved[c];
    if (moved[0] != 0 || moved[1] != 0 || moved[2] != 0) out->kind |= SM_MATRIX_IDENTITY_L;
    return;
  }
  if (m_kind == kRotation) {
    SmMatrix d;
    GetMatrixAt(m_position, &d);
    smCompose(&d, in, out);
    return;
  }
  if (out != in) *out = *in;
}

void CDOF::GetPointVelocity(const double point[3], double out[3]) const {
  const double s = double(m_rate) * (double(m_upper) - double(m_lower));
  if (m_kind == kTranslation) {
    for (int c = 0; c < 3; ++c) out[c] = s * m_axis[c];
    return;
  }
  if (m_kind == kRotation) {
    const double k = s * (SM_PI / 180.0);
    const double w[3] = {k * m_axis[0], k * m_axis[1], k * m_axis[2]};
    const double r[3] = {point[0] - m_pivot[0], point[1] - m_pivot[1], point[2] - m_pivot[2]};
    Cross(w, r, out);
    return;
  }
  out[0] = out[1] = out[2] = 0;
}

bool CDOF::OpposesMotion(const double vector[3]) const {
  if (m_kind != kTranslation) return true;
  return Dot(m_axis, vector) * double(m_rate) < 0.0;
}

double CDOF::ResolveLoad(const double /*point*/[3], const double direction[3], double a, double b,
                         double* remaining, double* loadShare, double* rigidShare) {
  DOFSpring* spring = ActiveSpring();
  if (m_kind != kTranslation || !spring) return 0.0;
  const double n = Dot(m_axis, direction);
  const double L = m_lower, U = m_upper, R = U - L;
  const double travel = double(m_rate) * R;
  double v = n < 0 ? b + travel : b - travel;
  double P = L + double(m_position) * R + a;
  const double nPrime = R != 0.0 && std::fabs(v) <= std::fabs(R) ? n * (1.0 - std::fabs(v) / std::fabs(R)) : 0.0;
  double w = 1.0 - std::fabs(nPrime);
  if (P > U) {
    *remaining -= n * (U - (P - a));
    w += (1.0 - w) * std::min(P - U, 1.0);
    if (P != 0.0) v = v * U / P;
    P = U;
  } else if (P < L) {
    if (P != 0.0) v = v * L / P;
    P = L;
  }
  const double F = double(spring->stiffness) * P;
  const double result = F - double(spring->damping) * v;
  spring->accumulated = float(double(spring->accumulated) + F * n);
  const double share = result < 0 ? 0.0 : nPrime;
  *loadShare += share * share;
  *rigidShare += w * w;
  return result;
}

bool CDOF::AccumulateForce(const double force[3], const double point[3], bool test, float* limitScale) {
  DOFSpring* spring = ActiveSpring();
  if (!spring || m_kind == kNone) return false;
  const double k = spring->stiffness, c = spring->damping;
  const double L = m_lower, U = m_upper;
  double d;
  if (m_kind == kTranslation) {
    d = Dot(m_axis, force);
  } else {
    const double r[3] = {point[0] - m_pivot[0], point[1] - m_pivot[1], point[2] - m_pivot[2]};
    double torque[3];
    Cross(r, force, torque);
    d = Dot(m_axis, torque);
  }
  if (!test) {
    double add = d;
    if (m_kind == kTranslation && c != 0.0) add = d - c * (d / k - L);
    spring->accumulated = float(double(spring->accumulated) + add);
    return false;
  }
  const double R = U - L;
  const double x = R == 0.0 ? 0.0 : (d / k - L) / R;
  const double slack = spring->breakSlack;
  if (x >= -slack && x <= 1.0 + slack) {
    if (m_kind == kRotation && std::fabs(d) > std::fabs(double(spring->held))) Yield(x, true);
    return false;
  }
  const double scale = x > 1.0 + slack ? (1.0 + slack) / x : -slack / x;
  if (limitScale) *limitScale = std::min(*limitScale, float(scale));
  return true;
}

void CDOF::Yield(double x, bool accumulate) {
  DOFSpring* spring = ActiveSpring();
  if (!spring) return;
  const double k = spring->stiffness;
  double L = m_lower, U = m_upper;
  const double R = U - L;
  if (x > 1.0) {
    const double e = (x - 1.0) * R;
    if (accumulate) {
      const double h = R == 0.0 ? 0.0 : (double(spring->held) / k - L) / R;
      spring->accumulated -= spring->held;
      spring->held = float(k * (L + 1.25 * e + h * (R - 0.25 * e)));
      spring->accumulated += spring->held;
    } else {
      spring->held = float(double(spring->held) + e * k);
    }
    U += e;
    L += 1.25 * e;
  } else if (x < 0.0) {
    const double e = -x * R;
    if (accumulate) {
      const double h = R == 0.0 ? 0.0 : (double(spring->held) / k - L) / R;
      spring->accumulated -= spring->held;
      spring->held = float(k * (L - e + h * (R - 0.25 * e)));
      spring->accumulated += spring->held;
    } else {
      spring->held = float(double(spring->held) - e * k);
    }
    L -= e;
    U -= 1.25 * e;
  } else {
    return;
  }
  m_lower = float(L);
  m_upper = float(U);
}

bool CDOF::UpdateSpring() {
  DOFSpring* spring = ActiveSpring();
  if (!spring) return false;
  const double k = spring->stiffness;
  const double L = m_lower, R = double(m_upper) - L;
  const double a = R == 0.0 ? 0.0 : (double(spring->accumulated) / k - L) / R;
  if (a < 0.0 || a > 1.0) {
    const double slack = spring->breakSlack;
    if (a < -slack || a > 1.0 + slack) return true;
    if (m_kind == kRotation) Yield(a, false);
  }
  if (envowner::GetTreeMark(m_owner)) {
    const float target = float(envowner::HasOwnRigidBody(m_owner) ? double(m_position) + a : a);
    if (m_position != m_prevPosition || m_position != target) {
      NoteChange(false);
      m_position = target;
    }
  }
  spring->accumulated = spring->held;
  return false;
}

void CDOF::GetUpdateFlags(uint8_t* postUpdate, uint8_t* keepActive) {
  if (ActiveSpring()) {
    *postUpdate = 1;
    *keepActive = 1;
  }
  if (m_oscillators) m_oscillators->TickChain(keepActive);
}

void CDOF::UpdateOscillator(CGameObject* owner, CDOF* chainHead) {
  if (m_oscillators) m_oscillators->Resolve(owner, chainHead, this);
}

CDOFosc* CDOF::AddOscillator(CSmPropList* list) {
  CDOFosc* osc = new CDOFosc();
  if (m_oscillators)
    m_oscillators->AppendToChain(osc);
  else
    m_oscillators = osc;
  osc->ProcessCommands(list);
  if (m_owner && !envowner::IsActive(m_owner)) envowner::ActivateObject(m_owner->GetHandle());
  return osc;
}
