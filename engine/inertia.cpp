// The rigid body: ownership and assembly, motion queries and setters,
// forces and impulses, and the integration of one tick.
#include "engine/inertia.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/inertiamath.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

using namespace inertia;

SM_IMPLEMENT_PERSIST(CInertia, CCommandProcessor)

namespace {

InertiaOwnerLookup g_ownerLookup = nullptr;

CSmStrID s_phyFPS("phyFPS");
CSmStrID s_phyMPH("phyMPH");
CSmStrID s_phyKnots("phyKnots");
CSmStrID s_phyCGDelta("phyCGDelta");

GenericTunable s_doInertia("doinertia", 1.0f);

constexpr double kMPHFactor = 1.4666666666666666;  // 22/15: miles per hour to feet per second
constexpr double kKnotsFactor = 1.6878098599999998;  // knots to feet per second
constexpr double kMaxDeltaV = 8.05;                  // feet per tick, from forces in one tick
constexpr double kMaxSpin = 18.849555921540002;      // 6 pi radians per tick
constexpr int kMaxTurnSubsteps = 16;
constexpr double kMaxTurnStep = 1.5;  // explicit limit 2, kept with a margin
constexpr double kMaxRateStep = 1.570796326795;      // pi/2 radians per tick per tick
constexpr double kTwoPi = 6.28318530718;
constexpr float kNoContact = -1000000.0f;
constexpr double kSlowFlow = 10.0;  // feet per second: a surface's airflow too slow to follow in a tick

const SmMatrix& Identity() {
  static const SmMatrix m = [] {
    SmMatrix i;
    smSetIdentity(&i);
    return i;
  }();
  return m;
}

void ComputeConstants(int rate, double g) {
  const double R = rate > 0 ? double(rate) : 20.0;
  CInertia::s_tickTime = 1.0 / R;
  CInertia::s_tickTime2 = 1.0 / (R * R);
  CInertia::s_knotsToFPT = kKnotsFactor / R;
  CInertia::s_knots5 = 5.0 * kKnotsFactor / R;
  CInertia::s_knots10 = 10.0 * kKnotsFactor / R;
  CInertia::s_knots20 = 20.0 * kKnotsFactor / R;
  CInertia::s_knots25 = 25.0 * kKnotsFactor / R;
  CInertia::s_knots30 = 30.0 * kKnotsFactor / R;
  CInertia::s_knots50 = 50.0 * kKnotsFactor / R;
  CInertia::s_knots85 = 85.0 * kKnotsFactor / R;
  CInertia::s_knots100 = 100.0 * kKnotsFactor / R;
  CInertia::s_knots120 = 120.0 * kKnotsFactor / R;
  CInertia::s_knots150 = 150.0 * kKnotsFactor / R;
  CInertia::s_knots200 = 200.0 * kKnotsFactor / R;
  CInertia::s_g1 = g / (R * R);
  CInertia::s_g2 = 2.0 * g / (R * R);
  CInertia::s_g3 = 3.0 * g / (R * R);
}

}  // namespace

float CInertia::s_worldGravity = 32.2f;
double CInertia::s_tickTime, CInertia::s_tickTime2, CInertia::s_knotsToFPT;
double CInertia::s_knots5, CInertia::s_knots10, CInertia::s_knots20, CInertia::s_knots25,
    CInertia::s_knots30, CInertia::s_knots50, CInertia::s_knots85, CInertia::s_knots100,
    CInertia::s_knots120, CInertia::s_knots150, CInertia::s_knots200;
double CInertia::s_g1, CInertia::s_g2, CInertia::s_g3;

namespace {

// The constants hold for the default rate until a flight sets them up.
struct DefaultConstants {
  DefaultConstants() { ComputeConstants(20, 32.2f); }
} g_defaultConstants;

ClassStaticsEntry g_statics("CInertia", &CInertia::StaticInit, &CInertia::StaticTerm);

}  // namespace

void SetInertiaOwnerLookup(InertiaOwnerLookup lookup) { g_ownerLookup = lookup; }

InertiaOwnerLookup GetInertiaOwnerLookup() { return g_ownerLookup; }

CInertiaOwner* InertiaOwnerOf(CSmObject* object) {
  return object && g_ownerLookup ? g_ownerLookup(object) : nullptr;
}

// ---- Motion state -----------------------------------------------------------

InertiaState::InertiaState() {
  composite.mass = 0.0f;
  composite.volume = 0.0f;
  for (auto& row : composite.tensor)
    for (double& x : row) x = 0.0;
  invMass = 0.0;
  std::memset(invBodyTensor, 0, sizeof invBodyTensor);
  std::memset(invWorldTensor, 0, sizeof invWorldTensor);
  std::memset(rateDamping, 0, sizeof rateDamping);
  std::memset(turnStiffness, 0, sizeof turnStiffness);
  Zero3(rateDampingRate);
  Zero3(worldCG);
  Zero3(velocity);
  Zero3(angularVelocity);
  Zero3(torqueSum);
  Zero3(forceSum);
  Zero3(lastForceSum);
  Zero3(angularMomentum);
}

// ---- Class constants --------------------------------------------------------

void CInertia::StaticInit() { ComputeConstants(smGetFrameRate(), double(s_worldGravity)); }

void CInertia::StaticTerm() {
  s_worldGravity = 32.2f;
  ForgetContacts();
}

// ---- Construction and assembly ----------------------------------------------

CInertia::CInertia() {
  m_state = new InertiaState();
  SetAngularDamping(0.9);
  SetLinearDamping(0.975);
  // The step is the flight's gravity per tick squared, whatever that
  // gravity is.
  m_gravityStep = float(double(s_worldGravity) * s_tickTime2);
}

CInertia::~CInertia() {
  FreeState();
  m_head.FreeChain();
}

void CInertia::FreeState() {
  if (!m_state) return;
  m_state->composite.FreeChain();
  delete m_state;
  m_state = nullptr;
}

CSmObject* CInertia::OwnerObject() const {
  return m_owner ? smResolve(m_owner->InertiaHandle()) : nullptr;
}

namespace {

// The owner's matrix at the start of the tick (the identity without one).
const SmMatrix& StartMatrix(CSmObject* object) {
  return object ? *object->GetPrevMatrix() : Identity();
}

}  // namespace

CInertia* CInertia::GetRootBody() {
  CSmObject* object = OwnerObject();
  if (!object) return this;
  CSmObject* root = object->GetRoot();
  if (!root || root == object) return this;
  CInertiaOwner* owner = InertiaOwnerOf(root);
  return owner ? owner->InertiaBody() : nullptr;
}

namespace {

// The body that moves for this one: itself unless merged.
CInertia* MovingRoot(CInertia* b) { return b->IsMerged() ? b->GetRootBody() : b; }

}  // namespace

CInertia* CInertia::MotionBody() {
  if (m_state) return this;
  CInertia* root = MovingRoot(this);
  return root && root->m_state ? root : nullptr;
}

void CInertia::MakeDynamic() {
  if (m_state) return;
  m_state = new InertiaState();
  m_flags |= kDirty;
  m_cgOffset[0] = m_cgOffset[1] = m_cgOffset[2] = 0.0f;
  if (m_owner) m_owner->InertiaActivate();
}

void CInertia::UpdateIfDirty() {
  if (m_flags & kDirty) MakeDynamic();
}

void CInertia::MarkDirty() {
  m_flags |= kDirty;
  if (m_flags & kMerged) {
    CInertia* root = GetRootBody();
    if (root) root->m_flags |= kDirty;
  }
}

void CInertia::MergeIntoParent() {
  m_flags |= kMerged;
  if (m_state) {
    FreeState();
    m_cgOffset[0] = m_cgOffset[1] = m_cgOffset[2] = 0.0f;
  }
  m_flags |= kDirty;
  CInertia* root = GetRootBody();
  if (root && root != this) root->MarkDirty();
}

void CInertia::SplitFromParent() {
  const bool had = m_state != nullptr;
  CSmObject* object = OwnerObject();
  const SmMatrix& M = StartMatrix(object);
  MakeDynamic();
  InertiaState* s = m_state;
  if (had) {
    ToWorld(s->angularVelocity, M.L, s->angularVelocity);
    ToWorld(s->velocity, M.L, s->velocity);
  }
  CInertia* root = GetRootBody();
  if (root && root != this && root->m_state) {
    const double* w = root->m_state->angularVelocity;
    for (int j = 0; j < 3; ++j) s->angularVelocity[j] += w[j];
    double pv[3];
    root->GetPointVelocity(M.t, pv);
    for (int j = 0; j < 3; ++j) s->velocity[j] += pv[j];
    root->MarkDirty();
  }
  MarkDirty();
  m_flags &= ~kMerged;
}

void CInertia::SetFrozen(bool frozen) {
  if (frozen)
    m_flags |= kFrozen;
  else
    m_flags &= ~kFrozen;
}

// ---- Properties -------------------------------------------------------------

void CInertia::ProcessCommands(CSmPropList* list) { ProcessProperties(list); }

void CInertia::ProcessProperties(const CSmPropNode* list) {
  if (!list) return;
  SetMessageObject(m_owner);
  const uint32_t before = m_head.Checksum();
  m_head.Parse(list);
  if (m_head.Checksum() != before) MarkDirty();
  ProcessMotionKeys(list);
}

void CInertia::ProcessMotionKeys(const CSmPropNode* list) {
  for (const CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (!m_state) return;
    const int32_t name = node->Name();
    const bool single = node->Type() == SM_PROP_FLOAT;
    double speed = 0.0;
    if (name == s_phyFPS.GetID()) {
      if (!single) continue;
      speed = node->Value().f;
    } else if (name == s_phyMPH.GetID()) {
      if (!single) continue;
      speed = double(node->Value().f) * s_tickTime * kMPHFactor;
    } else if (name == s_phyKnots.GetID()) {
      if (!single) continue;
      speed = double(node->Value().f) * s_tickTime * kKnotsFactor;
    } else if (name == s_phyCGDelta.GetID()) {
      if (single) {
        m_cgOffset[0] = node->Value().f;
      } else if (node->Type() == SM_PROP_FLOATARRAY && node->Value().array) {
        const SmPropArray* a = node->Value().array;
        for (int i = 0; i < a->count && i < 3; ++i) m_cgOffset[i] = a->floats()[i];
      } else {
        continue;
      }
      MarkDirty();
      continue;
    } else {
      continue;
    }
    const SmMatrix& M = StartMatrix(OwnerObject());
    for (int j = 0; j < 3; ++j) m_state->velocity[j] = speed * double(M.L[1][j]);
    MarkDirty();
  }
}

// ---- Queries and setters ----------------------------------------------------

void CInertia::GetVelocity(double out[3]) {
  CInertia* root = MovingRoot(this);
  if (root && root->m_state)
    Copy3(root->m_state->velocity, out);
  else
    Zero3(out);
}

void CInertia::SetVelocity(const double v[3]) {
  if ((m_flags & kMerged) || !m_state) return;
  Copy3(v, m_state->velocity);
}

void CInertia::SetForwardSpeedMPH(double mph) {
  if (!m_state) return;
  const double speed = mph * s_tickTime * kMPHFactor;
  const SmMatrix& M = StartMatrix(OwnerObject());
  for (int j = 0; j < 3; ++j) m_state->velocity[j] = speed * double(M.L[1][j]);
  MarkDirty();
}

bool CInertia::GetAngularVelocity(double out[3]) {
  if (!m_state) return false;
  if (m_flags & kMerged)
    Copy3(m_state->angularVelocity, out);
  else
    ToOwn(m_state->angularVelocity, StartMatrix(OwnerObject()).L, out);
  return true;
}

void CInertia::SetAngularVelocity(const double w[3]) {
  if (!m_state) return;
  InertiaState* s = m_state;
  const SmMatrix& M = StartMatrix(OwnerObject());
  if (m_flags & kMerged) {
    ToOwn(w, M.L, s->angularVelocity);
    RowTimes(s->angularVelocity, s->composite.tensor, s->angularMomentum);
  } else {
    float Rinv[3][3];
    InverseRotation(&M, Rinv);
    double world[3][3];
    TurnTensor(s->composite.tensor, Rinv, M.L, world);
    Copy3(w, s->angularVelocity);
    RowTimes(w, world, s->angularMomentum);
  }
}

void CInertia::SetAngularVelocityBody(const double w[3]) {
  double world[3];
  ToWorld(w, StartMatrix(OwnerObject()).L, world);
  SetAngularVelocity(world);
}

void CInertia::StopRotation() {
  if (!m_state) return;
  Zero3(m_state->angularVelocity);
  Zero3(m_state->angularMomentum);
}

void CInertia::StopTranslation() {
  if (m_state) Zero3(m_state->velocity);
}

void CInertia::ClearForces() {
  if (!m_state) return;
  Zero3(m_state->forceSum);
  Zero3(m_state->torqueSum);
  std::memset(m_state->rateDamping, 0, sizeof m_state->rateDamping);
  std::memset(m_state->turnStiffness, 0, sizeof m_state->turnStiffness);
  Zero3(m_state->rateDampingRate);
  m_state->flowForces.clear();
}

void CInertia::ResetMotion() {
  if (m_state) {
    Zero3(m_state->forceSum);
    Zero3(m_state->lastForceSum);
    Zero3(m_state->torqueSum);
    std::memset(m_state->rateDamping, 0, sizeof m_state->rateDamping);
    std::memset(m_state->turnStiffness, 0, sizeof m_state->turnStiffness);
    Zero3(m_state->rateDampingRate);
    m_state->flowForces.clear();
    Zero3(m_state->velocity);
  }
  m_flags |= kDirty;
  m_cgOffset[0] = m_cgOffset[1] = m_cgOffset[2] = 0.0f;
  if (m_owner) m_owner->InertiaResetDOF();
}

void CInertia::SetWeight(float mass) {
  if (mass == m_head.mass) return;
  m_head.SetMass(mass);
  MarkDirty();
}

void CInertia::SetGravity(double a) { m_gravityStep = float(std::fabs(a) * s_tickTime2); }

void CInertia::SetLinearDamping(double x) { m_linearDamping = std::pow(x, s_tickTime); }

void CInertia::SetAngularDamping(double x) { m_angularDamping = std::pow(x, s_tickTime); }

void CInertia::UpdateWorldData() {
  if (!m_state || (m_flags & kWorldCurrent)) return;
  InertiaState* s = m_state;
  const SmMatrix& M = StartMatrix(OwnerObject());
  float Rinv[3][3];
  InverseRotation(&M, Rinv);
  TurnTensor(s->invBodyTensor, Rinv, M.L, s->invWorldTensor);
  const double c[3] = {s->composite.cg[0], s->composite.cg[1], s->composite.cg[2]};
  smTransformPoint(&M, c, s->worldCG);
  m_flags |= kWorldCurrent;
}

void CInertia::GetCGOffset(const double point[3], double out[3]) {
  Build();
  if (!m_state) {
    CInertia* root = MovingRoot(this);
    if (root && root != this && root->m_state) {
      root->GetCGOffset(point, out);
    } else {
      Copy3(point, out);
    }
    return;
  }
  if (m_flags & kMerged) UpdateWorldData();
  for (int j = 0; j < 3; ++j) out[j] = point[j] - m_state->worldCG[j];
}

double CInertia::ScaledWeight(double factor) {
  CInertia* holder = MovingRoot(this);
  if (!holder || !holder->m_state) return 0.0;
  holder->Build();
  const double r = smTickRate();
  return factor * double(holder->m_state->composite.mass) * 32.2 / (r * r);
}

void CInertia::GetPointVelocity(const double point[3], double out[3]) {
  CInertia* root = MovingRoot(this);
  if (!root || !root->m_state) {
    Zero3(out);
    return;
  }
  root->Build();
  const InertiaState* s = root->m_state;
  double d[3];
  for (int j = 0; j < 3; ++j) d[j] = point[j] - s->worldCG[j];
  Cross(s->angularVelocity, d, out);
  for (int j = 0; j < 3; ++j) out[j] += s->velocity[j];
}

bool CInertia::AddSpinVelocity(const double point[3], double v[3]) {
  if (!(m_flags & kMerged) || !m_state) return false;
  const InertiaState* s = m_state;
  if (IsZero3(s->angularVelocity)) return false;
  const SmMatrix& M = StartMatrix(OwnerObject());
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = point[j] - M.t[j];
  ToOwn(r, M.L, r);
  for (int j = 0; j < 3; ++j) r[j] -= double(s->composite.cg[j]);
  double spin[3];
  Cross(s->angularVelocity, r, spin);
  ToWorld(spin, M.L, spin);
  for (int j = 0; j < 3; ++j) v[j] += spin[j];
  return true;
}

void CInertia::GetUpdateRequests(uint8_t* postUpdate, uint8_t* keepActive) const {
  if (!m_state) return;
  *postUpdate = 1;
  *keepActive = 1;
}

// ---- Forces, torques and impulses -------------------------------------------

void CInertia::ApplyForce(const double f[3]) {
  CInertia* root = MovingRoot(this);
  if (!root || !root->m_state) return;
  for (int j = 0; j < 3; ++j) root->m_state->forceSum[j] += f[j];
}

void CInertia::ApplyTorque(const double t[3]) {
  CInertia* b = MotionBody();
  if (!b) return;
  if (b->m_flags & kMerged) {
    double own[3];
    ToOwn(t, StartMatrix(b->OwnerObject()).L, own);
    for (int j = 0; j < 3; ++j) b->m_state->torqueSum[j] += own[j];
  } else {
    for (int j = 0; j < 3; ++j) b->m_state->torqueSum[j] += t[j];
  }
}

void CInertia::ApplyForceAtPoint(const double f[3], const double p[3]) {
  if ((m_flags & kMerged) && m_state) {
    InertiaState* s = m_state;
    const SmMatrix& M = StartMatrix(OwnerObject());
    double r[3], fo[3], t[3];
    for (int j = 0; j < 3; ++j) r[j] = p[j] - M.t[j];
    ToOwn(r, M.L, r);
    for (int j = 0; j < 3; ++j) r[j] -= double(s->composite.cg[j]);
    ToOwn(f, M.L, fo);
    Cross(r, fo, t);
    for (int j = 0; j < 3; ++j) {
      s->torqueSum[j] += t[j];
      s->forceSum[j] += f[j];
    }
  }
  CInertia* root = MovingRoot(this);
  if (!root || root->IsMerged() || !root->m_state) return;
  InertiaState* s = root->m_state;
  double d[3], t[3];
  for (int j = 0; j < 3; ++j) d[j] = p[j] - s->worldCG[j];
  Cross(d, f, t);
  for (int j = 0; j < 3; ++j) {
    s->torqueSum[j] += t[j];
    s->forceSum[j] += f[j];
  }
}

void CInertia::AddTurnResponse(const double m[3], const double u[3], double c) {
  if (!(c > 0.0) || !std::isfinite(c)) return;
  CInertia* root = MovingRoot(this);
  if (!root || root->IsMerged() || !root->m_state) return;
  InertiaState* s = root->m_state;
  const double mw = c * Dot(m, s->angularVelocity);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      s->rateDamping[i][j] += c * m[i] * m[j];
      s->turnStiffness[i][j] += c * m[i] * u[j];
    }
    s->rateDampingRate[i] += mw * m[i];
  }
}

void CInertia::AddFlowForce(const double f[3], const double u[3]) {
  CInertia* root = MovingRoot(this);
  if (!root || root->IsMerged() || !root->m_state) return;
  // Below kSlowFlow the force is small and the airflow's direction is no
  // guide within a tick: such a force stays as it was taken.
  const double u2 = Dot(u, u);
  if (!std::isfinite(Dot(f, f)) || !std::isfinite(u2) || u2 < kSlowFlow * kSlowFlow * s_tickTime2) return;
  InertiaState::FlowForce entry;
  Copy3(f, entry.force);
  Copy3(u, entry.airflow);
  root->m_state->flowForces.push_back(entry);
}

bool CInertia::ApplyImpulseAtPoint(const double j[3], const double p[3]) {
  CInertia* b = MotionBody();
  if (!b) return false;
  b->Build();
  InertiaState* s = b->m_state;
  double old[3], dl[3];
  Copy3(s->angularMomentum, old);
  if (b->m_flags & kMerged) {
    const SmMatrix& M = StartMatrix(b->OwnerObject());
    double r[3], jo[3];
    for (int k = 0; k < 3; ++k) r[k] = p[k] - M.t[k];
    ToOwn(r, M.L, r);
    for (int k = 0; k < 3; ++k) r[k] -= double(s->composite.cg[k]);
    ToOwn(j, M.L, jo);
    Cross(r, jo, dl);
    for (int k = 0; k < 3; ++k) s->angularMomentum[k] += dl[k];
    RowTimes(s->angularMomentum, s->invBodyTensor, s->angularVelocity);
  } else {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = p[k] - s->worldCG[k];
    Cross(d, j, dl);
    for (int k = 0; k < 3; ++k) {
      s->angularMomentum[k] += dl[k];
      s->velocity[k] += j[k] * s->invMass;
    }
    RowTimes(s->angularMomentum, s->invWorldTensor, s->angularVelocity);
  }
  return Dot(s->angularMomentum, old) < 0.0;
}

bool CInertia::ApplyImpulse(const double j[3], const double h[3]) {
  CInertia* b = MotionBody();
  if (!b) return false;
  b->Build();
  InertiaState* s = b->m_state;
  double old[3];
  Copy3(s->angularMomentum, old);
  if (b->m_flags & kMerged) {
    const SmMatrix& M = StartMatrix(b->OwnerObject());
    double ho[3], jo[3];
    ToOwn(h, M.L, ho);
    ToOwn(j, M.L, jo);
    for (int k = 0; k < 3; ++k) {
      s->angularMomentum[k] += ho[k];
      s->velocity[k] += jo[k] * s->invMass;
    }
    RowTimes(s->angularMomentum, s->invBodyTensor, s->angularVelocity);
  } else {
    for (int k = 0; k < 3; ++k) {
      s->angularMomentum[k] += h[k];
      s->velocity[k] += j[k] * s->invMass;
    }
    RowTimes(s->angularMomentum, s->invWorldTensor, s->angularVelocity);
  }
  return Dot(s->angularMomentum, old) < 0.0;
}

// ---- Integration ------------------------------------------------------------

void CInertia::Integrate() {
  if (s_doInertia.Get() == 0.0f) return;
  CInertia* root = GetRootBody();
  const bool frozen = (m_flags & kFrozen) || (root && (root->m_flags & kFrozen));
  if (!m_state) return;
  if (m_flags & kMerged) {
    IntegrateSpin(frozen);
    return;
  }
  if (frozen) return;
  CSmObject* object = OwnerObject();
  if (!object) return;
  const SmHandle handle = object->handle;
  SmMatrix m = *object->GetPrevLocalMatrix();
  Build();
  IntegrateRoot(&m);
  // The kind change (a plain object becoming a moving one) happens once;
  // later ticks find the moving object as it is.
  if (CSmMovingObject* moving = smMakeObjDynamic(handle)) moving->MoveMatrix(&m);

  if (m_deepestContact > kNoContact) {
    const float target = -(m_deepestContact + 0.05f);
    const float rate = target > m_contactOffset ? 0.02f : 0.01f;
    m_contactOffset += (target - m_contactOffset) * rate;
    if (m_contactOffset < -1.0f) m_contactOffset = -1.0f;
    if (m_contactOffset > 0.0f) m_contactOffset = 0.0f;
  }
  m_deepestContact = kNoContact;
}

void CInertia::IntegrateSpin(bool frozen) {
  InertiaState* s = m_state;
  if (!frozen) {
    Build();
    s = m_state;
    for (int j = 0; j < 3; ++j)
      s->angularMomentum[j] = (s->angularMomentum[j] + s->torqueSum[j]) * m_angularDamping;
    RowTimes(s->angularMomentum, s->invBodyTensor, s->angularVelocity);
    ClearForces();
    m_flags &= ~kWorldCurrent;
  }
  float position;
  if (m_owner && m_owner->InertiaGetDOFPosition(&position)) {
    s->angularMomentum[0] = s->angularMomentum[1] = 0.0;
    s->angularVelocity[0] = s->angularVelocity[1] = 0.0;
    m_owner->InertiaSetDOFPosition(position + float(s->angularVelocity[2] / kTwoPi));
  }
}

void CInertia::IntegrateRoot(SmMatrix* m) {
  InertiaState* s = m_state;
  if (!s) return;
  // Translation: semi-implicit Euler, the new velocity moves the body.
  double dv[3];
  for (int j = 0; j < 3; ++j) dv[j] = s->forceSum[j] * s->invMass;
  const double dv2 = Dot(dv, dv);
  const bool capped = dv2 > kMaxDeltaV * kMaxDeltaV;
  if (capped) {
    const double k = kMaxDeltaV / std::sqrt(dv2);
    for (double& x : dv) x *= k;
  }
  dv[2] -= double(m_gravityStep);
  double before[3];
  Copy3(s->velocity, before);
  const int flowSteps = capped ? 1 : FlowSubsteps();
  if (flowSteps > 1) {
    double move[3];
    IntegrateFlowInSubsteps(flowSteps, dv, move);
    for (int j = 0; j < 3; ++j) {
      m->t[j] += move[j] + m_contactLift[j] + m_contactLiftDown[j];
      m_contactLift[j] = m_contactLiftDown[j] = 0.0;
    }
  } else {
    for (int j = 0; j < 3; ++j) {
      s->velocity[j] = (s->velocity[j] + dv[j]) * m_linearDamping;
      m->t[j] += s->velocity[j] + m_contactLift[j] + m_contactLiftDown[j];
      m_contactLift[j] = m_contactLiftDown[j] = 0.0;
    }
  }
  s->flowForces.clear();

  // Rotation in momentum form, the spin capped.
  double L[3], w[3], turn[3];
  const int substeps = TurnSubsteps();
  if (substeps > 1) {
    // The turn of the flight path in this tick: the surfaces' airflow turns
    // with it, so only the body's turn against it changes their incidence.
    double path[3] = {0, 0, 0};
    const double n0 = std::sqrt(Dot(before, before)), n1 = std::sqrt(Dot(s->velocity, s->velocity));
    if (n0 > 1e-6 && n1 > 1e-6) {
      Cross(before, s->velocity, path);
      for (double& x : path) x /= n0 * n1;
    }
    Copy3(s->angularMomentum, L);
    IntegrateTurnInSubsteps(substeps, path, L, turn);
  } else {
    for (int j = 0; j < 3; ++j) L[j] = s->angularMomentum[j] + s->torqueSum[j];
  }
  for (double& x : L) x *= m_angularDamping;
  RowTimes(L, s->invWorldTensor, w);
  if (substeps <= 1) Copy3(w, turn);
  const double w2 = Dot(w, w);
  if (!std::isfinite(w2)) {
    // Only a tensor next to singular gets here: the spin is dropped.
    Zero3(L);
    Zero3(w);
    Zero3(turn);
  } else if (w2 > kMaxSpin * kMaxSpin) {
    const double k = kMaxSpin / std::sqrt(w2);
    for (int j = 0; j < 3; ++j) {
      L[j] *= k;
      w[j] *= k;
    }
    if (substeps <= 1) Copy3(w, turn);
  }
  const double t2 = Dot(turn, turn);
  if (!std::isfinite(t2)) {
    Zero3(turn);
  } else if (t2 > kMaxSpin * kMaxSpin) {
    const double k = kMaxSpin / std::sqrt(t2);
    for (double& x : turn) x *= k;
  }
  Copy3(L, s->angularMomentum);
  Copy3(w, s->angularVelocity);
  Copy3(s->forceSum, s->lastForceSum);
  Zero3(s->forceSum);
  Zero3(s->torqueSum);
  std::memset(s->rateDamping, 0, sizeof s->rateDamping);
  std::memset(s->turnStiffness, 0, sizeof s->turnStiffness);
  Zero3(s->rateDampingRate);

  // The body rate over the tick shapes this tick's turn about the centre
  // of gravity.
  double wb[3];
  ToOwn(turn, m->L, wb);
  AdvanceBodyRate(wb);
  SmMatrix step;
  smRotVector(wb, &step);
  const float* c = s->composite.cg;
  for (int j = 0; j < 3; ++j)
    step.t[j] = double(c[j]) - (double(c[0]) * double(step.L[0][j]) + double(c[1]) * double(step.L[1][j]) +
                                double(c[2]) * double(step.L[2][j]));
  step.kind = SM_MATRIX_GENERAL;
  _smComposeAux(&step, m, m);
  m->kind = SM_MATRIX_GENERAL;
  smOrthonormalize(m);

  float Rinv[3][3];
  Transpose(m->L, Rinv);
  TurnTensor(s->invBodyTensor, Rinv, m->L, s->invWorldTensor);
  RowTimes(s->angularMomentum, s->invWorldTensor, s->angularVelocity);
  const double cg[3] = {c[0], c[1], c[2]};
  smTransformPoint(m, cg, s->worldCG);
}

// The aerodynamic surfaces take their airflow from the body's motion at the
// start of the tick, so one step applies their torque explicitly: the rate
// changes by -(D/I) w and, as the body turns by the new rate, the restoring
// torque follows by -(S/I) w one tick later. The step turns the motion over
// and grows once D/I + (S/I)/2 nears 2 per tick, and a light model at the
// default 20 ticks a second gets there: the trainer's tail in the
// propeller's wash gives about 0.9 per tick of pitch damping and 2.3 of
// pitch stiffness, its wings about 1.7 per tick of roll damping at 55 feet
// per second. At 60 ticks a second those figures are three and nine times
// smaller and one step is sound.
//
// The number of sub-steps keeps the damping of each at most 1 (the rate is
// not turned over) and damping and stiffness together at most 1.5 (below the
// limit of 2); a tick that needs none is integrated in one step exactly as
// before.
int CInertia::TurnSubsteps() const {
  const InertiaState* s = m_state;
  double A[3][3], B[3][3];
  for (int i = 0; i < 3; ++i) {
    RowTimes(s->rateDamping[i], s->invWorldTensor, A[i]);
    RowTimes(s->turnStiffness[i], s->invWorldTensor, B[i]);
  }
  // The Frobenius norm bounds the largest eigenvalue of W^-1 D and W^-1 S.
  double kd = 0, ks = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      kd += A[i][j] * A[i][j];
      ks += B[i][j] * B[i][j];
    }
  kd = std::sqrt(kd);
  ks = std::sqrt(ks);
  if (!std::isfinite(kd + ks)) return 1;
  int n = 1;
  while (n < kMaxTurnSubsteps && (kd / n > 1.0 || kd / n + 0.5 * ks / (double(n) * n) > kMaxTurnStep)) ++n;
  return n;
}

// Sub-steps of 1/n tick with the torque of the tick linearised about the
// motion the surfaces saw: torque = torque sum - D (w - w0) - S (a - g t), a
// the body's turn since the start of the tick and g t the flight path's
// turn by then (g over the whole tick). In a steady turn both corrections
// vanish, so steady flight is the same as with one step. The momentum and
// the turn advance as in the single step (momentum first, then the turn by
// the new rate); the tick's rotation is the summed turn.
void CInertia::IntegrateTurnInSubsteps(int steps, const double path[3], double L[3], double turn[3]) const {
  const InertiaState* s = m_state;
  const double h = 1.0 / steps;
  double w[3];
  Copy3(s->angularVelocity, w);
  Zero3(turn);
  for (int k = 0; k < steps; ++k) {
    double dw[3], sa[3];
    RowTimes(w, s->rateDamping, dw);  // D is symmetric: D w
    double against[3];
    for (int i = 0; i < 3; ++i) against[i] = turn[i] - path[i] * (k * h);
    for (int i = 0; i < 3; ++i) sa[i] = Dot(s->turnStiffness[i], against);
    for (int i = 0; i < 3; ++i) L[i] += h * (s->torqueSum[i] + s->rateDampingRate[i] - dw[i] - sa[i]);
    RowTimes(L, s->invWorldTensor, w);
    for (int i = 0; i < 3; ++i) turn[i] += h * w[i];
  }
}

// A surface's force is taken in the airflow at the start of the tick, and
// one step adds it to the velocity as it was then: a lift across the flight
// path then lengthens the velocity as well as turning it, by half the square
// of the turn each tick. For a glider at its trim that is a power of about
// half g times the tick, at 20 ticks a second some 0.8 ft/s of climb against
// its sink of 1.3 to 1.5: the speed swing between climb and dive (the
// phugoid) grows instead of dying away. In sub-steps of the tick each
// surface's force turns with its airflow and grows with its square (its
// incidence kept: the rotation turns the body), so the lift turns the path
// without speeding the body up, and the surface's drag and lift follow the
// speed within the tick as they do between ticks.
//
// A sub-step turns no airflow by more than kMaxFlowTurn; a tick that needs
// one step is integrated as before.
namespace {
constexpr double kMaxFlowTurn = 0.008;  // radians a sub-step
constexpr int kMaxFlowSubsteps = 16;
}  // namespace

int CInertia::FlowSubsteps() const {
  const InertiaState* s = m_state;
  if (s->flowForces.empty() || !(s->invMass > 0.0)) return 1;
  double turn = 0.0;
  for (const InertiaState::FlowForce& e : s->flowForces) {
    const double u = std::sqrt(Dot(e.airflow, e.airflow));
    if (!(u > 1e-9)) continue;
    // The force across the airflow turns it, the force along it scales it.
    const double along = Dot(e.force, e.airflow) / u;
    const double across2 = std::max(0.0, Dot(e.force, e.force) - along * along);
    turn += (std::sqrt(across2) + 2.0 * std::fabs(along)) * s->invMass / u;
  }
  if (!std::isfinite(turn)) return 1;
  const int n = int(std::ceil(turn / kMaxFlowTurn));
  return std::clamp(n, 1, kMaxFlowSubsteps);
}

namespace {

// f turned by the rotation that takes direction a to direction b (both of
// length 1) and scaled by k.
void TurnWith(const double f[3], const double a[3], const double b[3], double k, double out[3]) {
  double axis[3];
  Cross(a, b, axis);
  const double c = Dot(a, b);
  // Rodrigues' formula for the rotation of a onto b: v' = v c + (axis x v)
  // + axis (axis . v) / (1 + c).
  double av[3];
  Cross(axis, f, av);
  const double ad = Dot(axis, f) / (1.0 + c);
  for (int j = 0; j < 3; ++j) out[j] = k * (f[j] * c + av[j] + axis[j] * ad);
}

}  // namespace

void CInertia::IntegrateFlowInSubsteps(int steps, const double dv[3], double move[3]) {
  InertiaState* s = m_state;
  const double h = 1.0 / steps;
  const double damping = std::pow(m_linearDamping, h);
  // The other forces: the whole tick's change less the surfaces' part.
  double other[3];
  Copy3(dv, other);
  for (const InertiaState::FlowForce& e : s->flowForces)
    for (int j = 0; j < 3; ++j) other[j] -= e.force[j] * s->invMass;
  double v0[3];
  Copy3(s->velocity, v0);
  Zero3(move);
  for (int k = 0; k < steps; ++k) {
    double a[3];
    Copy3(other, a);
    for (const InertiaState::FlowForce& e : s->flowForces) {
      // The body's change of velocity since the start of the tick is the
      // same at every surface and adds to its speed through the air.
      double u[3];
      for (int j = 0; j < 3; ++j) u[j] = e.airflow[j] + (s->velocity[j] - v0[j]);
      const double u0 = std::sqrt(Dot(e.airflow, e.airflow)), u1 = std::sqrt(Dot(u, u));
      double f[3];
      if (u1 > 1e-9 && u0 > 1e-9) {
        double da[3], db[3];
        for (int j = 0; j < 3; ++j) {
          da[j] = e.airflow[j] / u0;
          db[j] = u[j] / u1;
        }
        if (Dot(da, db) > 0.0)
          TurnWith(e.force, da, db, (u1 * u1) / (u0 * u0), f);
        else
          Copy3(e.force, f);
      } else {
        Copy3(e.force, f);
      }
      for (int j = 0; j < 3; ++j) a[j] += f[j] * s->invMass;
    }
    for (int j = 0; j < 3; ++j) {
      s->velocity[j] = (s->velocity[j] + h * a[j]) * damping;
      move[j] += h * s->velocity[j];
    }
  }
}

void CInertia::AdvanceBodyRate(double wb[3]) const {
  const InertiaState* s = m_state;
  if (!s) return;
  const auto& I = s->composite.tensor;
  const auto& Iinv = s->invBodyTensor;
  auto f = [&](const double w[3], double out[3]) {
    double a[3], c[3];
    RowTimes(w, I, a);
    Cross(w, a, c);
    for (double& x : c) x = -x;
    RowTimes(c, Iinv, out);
  };
  double k1[3], k2[3], k3[3], k4[3], t[3];
  f(wb, k1);
  for (int j = 0; j < 3; ++j) t[j] = wb[j] + k1[j] / 2.0;
  f(t, k2);
  for (int j = 0; j < 3; ++j) t[j] = wb[j] + k2[j] / 2.0;
  f(t, k3);
  for (int j = 0; j < 3; ++j) t[j] = wb[j] + k3[j];
  f(t, k4);
  double d[3];
  for (int j = 0; j < 3; ++j) d[j] = (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]) / 6.0;
  const double d2 = Dot(d, d);
  if (!std::isfinite(d2)) {
    Zero3(d);
  } else if (d2 > kMaxRateStep * kMaxRateStep) {
    const double k = kMaxRateStep / std::sqrt(d2);
    for (double& x : d) x *= k;
  }
  for (int j = 0; j < 3; ++j) wb[j] += d[j];
}
