// Motion, forces and queries of game objects: the velocity of points on a
// model's rigid body with the motion of its animated degrees of freedom
// added, speeds and airspeeds, forces and impulses pushed through the
// object into a body, the breaking test that lets impacts tear parts off,
// strut loads, tree marks and the instrument queries of the base class.
#include <cmath>
#include <ctime>
#include <deque>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

namespace {

// Builds each string id from the spelling of its own identifier, so s_qryPitch stands for the
// property name "qryPitch". Renaming one of these constants changes the property it matches.
#define MOT_NAME(n) CSmStrID s_##n(#n)
MOT_NAME(dofParents);
MOT_NAME(strutParents);
MOT_NAME(qryPosition);
MOT_NAME(qryHour12);
MOT_NAME(qryHour24);
MOT_NAME(qryMinute);
MOT_NAME(qryAltASLF);
MOT_NAME(qryVertspdFPM);
MOT_NAME(qryVertspdFPS);
MOT_NAME(qryAirspdMPH);
MOT_NAME(qryAirspdIASMPH);
MOT_NAME(qryGees);
MOT_NAME(qryHeading);
MOT_NAME(qryPitch);
MOT_NAME(qryRoll);
#undef MOT_NAME

// Converts feet per second to miles per hour (3600 / 5280), so a per-tick speed must first be
// multiplied by the tick rate.
constexpr double kFeetPerTickToMPH = 0.6818181818;

// Ticks per second: the factor that turns a per-tick velocity into a per-second one.
double Rate() { return smTickRate(); }

// Any entry may be null, so callers below test an entry before they call through it.
const GameObjectServices& Services() { return GetGameObjectServices(); }

// A vector of world axes in the axes of a matrix, and back.
void ToAxes(const SmMatrix* m, const double v[3], double out[3]) {
  // The result is gathered in a temporary, because callers pass the same array as input and
  // output.
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = v[0] * m->L[j][0] + v[1] * m->L[j][1] + v[2] * m->L[j][2];
  for (int j = 0; j < 3; ++j) out[j] = r[j];
}

// Undoes ToAxes as long as the matrix is a pure rotation: the rows of L are the object's axes, so
// this sums the rows weighted by the components. It also works in place.
void FromAxes(const SmMatrix* m, const double v[3], double out[3]) {
  double r[3];
  for (int c = 0; c < 3; ++c) r[c] = v[0] * m->L[0][c] + v[1] * m->L[1][c] + v[2] * m->L[2][c];
  for (int c = 0; c < 3; ++c) out[c] = r[c];
}

// For positions: the matrix's origin is taken off before the turn. Directions, forces and
// velocities go through ToAxes alone.
void PointToAxes(const SmMatrix* m, const double p[3], double out[3]) {
  const double d[3] = {p[0] - m->t[0], p[1] - m->t[1], p[2] - m->t[2]};
  ToAxes(m, d, out);
}

// The handles of an id-list property, at most 256, copied to a fixed stack
// (the walks run many times per tick and allocate nothing).
struct IdStack {
  SmHandle ids[256];
  int count = 0;
  IdStack(const CSmPropList* props, int32_t name) {
    const CSmPropNode* node = props ? props->Find(name) : nullptr;
    // A missing property, one of another type or a null array leaves an empty stack, so the loops
    // over it simply do not run.
    if (!node || node->Type() != SM_PROP_STRINGARRAY || !node->Value().array) return;
    const SmPropArray* a = node->Value().array;
    // Entries past the 256th are dropped. Only the first count slots are ever written, so read
    // through begin and end.
    for (int32_t i = 0; i < a->count && count < 256; ++i) ids[count++] = SmHandle(a->ids()[i]);
  }
  const SmHandle* begin() const { return ids; }
  const SmHandle* end() const { return ids + count; }
};

// The mass of a body's tree (slugs): the body that holds the motion state.
double TreeMass(CInertia* body) {
  CInertia* root = body ? body->GetRootBody() : nullptr;
  if (!root || !root->GetState()) return 0;
  root->Build();
  return double(root->GetState()->composite.mass);
}

// True for a body that is not merged into another and carries its own state. AddDOFVelocity adds
// nothing for an object with such a body.
bool HasOwnMotion(const CInertia* body) { return body && !body->IsMerged() && body->GetState(); }

void LocalClock(int* hour, int* minute) {
  if (Services().localClock) {
    Services().localClock(hour, minute);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the system cannot convert the time, the clock reads 0:00 instead of leaving the outputs
  // unset.
  if (!localtime_r(&now, &local)) {
    *hour = *minute = 0;
    return;
  }
  *hour = local.tm_hour;
  *minute = local.tm_min;
}

// The force and point carried through the spring DOFs of an object (object
// axes in, from the chain's end to its head); true when one would break.
bool TestSprings(CGameObject* game, double f[3], double p[3], float* scale) {
  const GameObjectServices& s = Services();
  bool broke = false;
  const std::vector<CDOF*>& dofs = game->GetDOFs();
  for (auto it = dofs.rbegin(); it != dofs.rend(); ++it) {
    CDOF* dof = *it;
    // The test comes before the DOF's matrix is applied, so a spring sees the load in the axes
    // below its own motion. The next DOF towards the head then gets the transformed load.
    if (s.hasSpring && s.hasSpring(dof) && s.dofTestBreak && s.dofTestBreak(dof, f, p, scale)) broke = true;
    if (s.dofTickMatrix) {
      SmMatrix m;
      s.dofTickMatrix(dof, &m);
      smTransformPoint(&m, p, p);
      FromAxes(&m, f, f);
    }
  }
  return broke;
}

}  // namespace

// ---- rigid body access ----

void CGameObject::ResetMotionTree(int) {
  CSmObject* object = GetSceneObject();
  std::deque<SmHandle> descendants;
  if (object) object->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    CGameObject* part = FromHandle(h);
    if (part && part != this && part->m_inertia && part->m_inertia->GetState()) part->m_inertia->ResetMotion();
  }
  if (m_inertia) m_inertia->ResetMotion();
}

// ---- velocities ----

bool CGameObject::AddDOFVelocity(const double point[3], double out[3], const double* direction) {
  if (HasOwnMotion(m_inertia)) return false;
  const GameObjectServices& s = Services();
  if (m_dofs.empty() || !s.dofRate || !s.dofPointVelocity) return false;
  bool anyRate = false;
  for (CDOF* dof : m_dofs)
    if (s.dofRate(dof) != 0) anyRate = true;
  // With no DOF moving there is nothing to add, so the matrix work is skipped.
  if (!anyRate) return false;
  CSmObject* object = GetSceneObject();
  if (!object) return false;
  const SmMatrix* world = object->GetMatrix();
  double p[3], d[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
  // The point and the direction start in the object's own axes, where the end of the chain begins.
  PointToAxes(world, point, p);
  if (direction) ToAxes(world, direction, d);
  // From the chain's end (the first DOF made) towards its head: each moving
  // DOF adds the velocity of the point, then the point, the sum and the
  // direction go on through its matrix at this tick's position.
  for (auto it = m_dofs.rbegin(); it != m_dofs.rend(); ++it) {
    CDOF* dof = *it;
    if (s.dofRate(dof) != 0) {
      // With a direction given, a sprung DOF that opposes it adds no velocity of its own. Its
      // matrix is still applied below, or the remaining DOFs would see the point in the wrong
      // place.
      const bool held = direction && s.hasSpring && s.hasSpring(dof) && s.dofOpposesMotion &&
                        s.dofOpposesMotion(dof, d);
      if (!held) {
        double v[3];
        s.dofPointVelocity(dof, p, v);
        for (int c = 0; c < 3; ++c) sum[c] += v[c];
      }
    }
    if (s.dofTickMatrix) {
      SmMatrix m;
      s.dofTickMatrix(dof, &m);
      smTransformPoint(&m, p, p);
      // The velocity gathered so far must turn with the point, so that the next DOF's share is
      // added in the same axes.
      FromAxes(&m, sum, sum);
      if (direction) FromAxes(&m, d, d);
    }
  }
  // Back through the rest pose into the parent's axes, then the world's.
  const SmMatrix* base = s.dofBaseMatrix ? s.dofBaseMatrix(m_dofs.front()) : nullptr;
  if (base) FromAxes(base, sum, sum);
  CSmObject* parent = object->GetParent();
  if (parent) FromAxes(parent->GetMatrix(), sum, sum);
  for (int c = 0; c < 3; ++c) out[c] += sum[c];
  return true;
}

// Starts with the rigid velocity of the body at the world point, then adds the DOFs of this object
// and of the carriers listed in its dofParents property, which ApplyDOFs fills. A null body gives
// zero.
void CGameObject::GetPointVelocityAt(CInertia* body, const double point[3], double out[3],
                                     const double* direction) {
  out[0] = out[1] = out[2] = 0;
  if (!body) return;
  body->GetPointVelocity(point, out);
  CSmObject* object = GetSceneObject();
  // The root of a tree gets the rigid velocity alone; its own DOFs are not added.
  if (!object || object->GetRoot() == object) return;
  AddDOFVelocity(point, out, direction);
  CSmPropList* props = GetSceneProps(false);
  if (!props) return;
  // Now and then the list moves to the front, so that later look-ups find
  // it first.
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetTickCounter() % 32 == 0)
    if (CSmPropNode* node = props->Find(s_dofParents)) props->MoveToFront(node);
  CSmObject* top = object->GetRoot();
  for (SmHandle h : IdStack(props, s_dofParents)) {
    CGameObject* carrier = FromHandle(h);
    CSmObject* carrierObject = carrier ? carrier->GetSceneObject() : nullptr;
    // A listed carrier that no longer resolves or now belongs to another tree adds nothing, since
    // its motion does not carry this object.
    if (!carrierObject || carrierObject->GetRoot() != top) continue;
    carrier->AddDOFVelocity(point, out, direction);
  }
}

void CGameObject::GetPointVelocity(CInertia* body, const double point[3], double out[3]) {
  GetPointVelocityAt(body, point, out, nullptr);
}

// As GetPointVelocity, but sprung DOFs that oppose the direction are left out of the sum.
void CGameObject::GetPointVelocityEx(CInertia* body, const double point[3], double out[3],
                                     const double direction[3]) {
  GetPointVelocityAt(body, point, out, direction);
}

// For the object's own body this is the velocity of the body itself. For another body, such as the
// tree's, it is the velocity at the object's origin with DOF motion included.
void CGameObject::GetVelocity(CInertia* body, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (!body) return;
  if (body == m_inertia) {
    body->GetVelocity(out);
    return;
  }
  CSmObject* object = GetSceneObject();
  if (!object) return;
  GetPointVelocityAt(body, object->GetMatrix()->t, out, nullptr);
}

// The rigid velocity at the object's origin, turned into object axes. DOF motion is left out,
// unlike in GetLocalPointVelocity.
void CGameObject::GetBodyVelocity(CInertia* body, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  CSmObject* object = GetSceneObject();
  if (!body || !object) return;
  body->GetPointVelocity(object->GetMatrix()->t, out);
  ToAxes(object->GetMatrix(), out, out);
}

// Both the point and the answer are in object axes; the sum itself is made in world axes in
// between.
void CGameObject::GetLocalPointVelocity(CInertia* body, const double point[3], double out[3]) {
  out[0] = out[1] = out[2] = 0;
  CSmObject* object = GetSceneObject();
  if (!body || !object) return;
  double w[3];
  smTransformPoint(object->GetMatrix(), point, w);
  GetPointVelocityAt(body, w, out, nullptr);
  ToAxes(object->GetMatrix(), out, out);
}

// ---- speeds ----

double CGameObject::GetSpeed() {
  double v[3] = {0, 0, 0};
  if (m_inertia) {
    m_inertia->GetVelocity(v);
  } else if (CInertia* tree = GetInertia()) {
    CSmObject* object = GetSceneObject();
    if (!object) return 0;
    GetPointVelocityAt(tree, object->GetMatrix()->t, v, nullptr);
  } else {
    return 0;
  }
  return smLength3(v);
}

// For example, 2 feet per tick at 30 ticks per second is 60 feet per second, or about 40.9 mph.
double CGameObject::GetSpeedMPH() { return GetSpeed() * Rate() * kFeetPerTickToMPH; }

void CGameObject::GetAirVelocity(double out[3]) {
  out[0] = out[1] = out[2] = 0;
  CSmObject* object = GetSceneObject();
  if (!object) return;
  GetVelocity(m_inertia ? m_inertia : GetInertia(), out);
  double wind[3] = {0, 0, 0};
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetWorld()) engine->GetWorld()->GetWind(GetHandle(), wind, 0, true);
  // The wind is taken off while both vectors are in world axes; only the difference is then turned
  // into object axes.
  for (int c = 0; c < 3; ++c) out[c] -= wind[c];
  ToAxes(object->GetMatrix(), out, out);
}

double CGameObject::GetForwardAirspeed() {
  double v[3];
  GetAirVelocity(v);
  // Axis 1 is the forward axis. The sign is kept, so a tailwind faster than the object gives a
  // negative airspeed.
  return v[1];
}

double CGameObject::GetForwardAirspeedMPH() { return GetForwardAirspeed() * Rate() * kFeetPerTickToMPH; }

// ---- forces ----

void CGameObject::ApplyForceAtPoint(CInertia* body, const double force[3], const double point[3], bool test) {
  CSmObject* object = GetSceneObject();
  if (!body || !object) return;
  double f[3], p[3];
  FromAxes(object->GetMatrix(), force, f);
  smTransformPoint(object->GetMatrix(), point, p);
  ApplyWorldForceAtPoint(body, f, p, test);
}

void CGameObject::ApplyWorldForceAtPoint(CInertia* body, const double force[3], const double point[3], bool test) {
  if (!body) return;
  if (test) {
    float scale = 1.0f;
    CSmObject* object = GetSceneObject();
    // The detach is only queued, so the tree keeps its shape while forces are being applied and
    // the whole force still reaches the body below. The scale is not used here. Objects flagged
    // kNoDetach or not attached stay where they are.
    if (TestBreak(force, point, &scale, 0) && !(m_obFlags & kNoDetach) && object && object->IsAttached())
      if (CGameEngine* engine = CGameEngine::m_geDefault) engine->QueueTickDetach(GetHandle());
  }
  body->ApplyForceAtPoint(force, point);
}

void CGameObject::ApplyForce(CInertia* body, const double force[3]) {
  CSmObject* object = GetSceneObject();
  if (!body || !object) return;
  double f[3];
  // A force without a point needs only the turn into world axes, no shift by the origin.
  FromAxes(object->GetMatrix(), force, f);
  body->ApplyForce(f);
}

void CGameObject::ApplyTorque(CInertia* body, const double torque[3]) {
  CSmObject* object = GetSceneObject();
  if (!body || !object) return;
  double t[3];
  FromAxes(object->GetMatrix(), torque, t);
  body->ApplyTorque(t);
}

bool CGameObject::ApplyImpulse(CInertia* body, const double linear[3], const double angular[3]) {
  return body && body->ApplyImpulse(linear, angular);
}

// Takes a world impulse and point, and may detach this object at once, unlike
// ApplyWorldForceAtPoint. True means that an impulse was handed to a body.
bool CGameObject::HandleImpact(CInertia* body, const double impulse[3], const double point[3], bool test) {
  if (!body) return false;
  const double r = Rate();
  // The mass is read before any detach, so the shares below are fractions of the whole tree as it
  // was when hit.
  const double M = TreeMass(GetInertia() ? GetInertia() : body);
  // Upper limit for the impulse, growing with mass. With M = 100 and r = 10, L is 322, and an
  // impulse of length 644 is halved by the lambda below.
  const double L = 322.0 * M / (r * r);
  auto limited = [L](const double j[3], double out[3]) {
    const double len = smLength3(j);
    const double k = len > L && len > 0 ? L / len : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = j[c] * k;
  };
  float scale = 1.0f;
  if (test && TestBreak(impulse, point, &scale, 0)) {
    // A part that would break but may not come off refuses the impact: no impulse is applied and
    // the caller gets false.
    if (m_obFlags & kNoDetach) return false;
    const SmHandle handle = GetHandle();
    DetachSceneObject(handle);
    // Detaching may end this object's life, so the handle is looked up again before any member is
    // touched.
    if (FromHandle(handle) != this) return false;
    CInertia* own = m_inertia ? m_inertia : GetInertia();
    if (!own) return false;
    // After a split the impulse is divided by mass. If a part of 10 leaves a tree of 100, it gets
    // 0.1 of the impulse, limited by L, and the body keeps 0.9 of it times the scale the springs
    // left. If both are still the same body, the plain path below applies.
    if (own != body) {
      const double share = M > 0 ? TreeMass(own) / M : 0.0;
      const double rest = M > 0 ? TreeMass(body) / M : 0.0;
      double j[3], k[3];
      for (int c = 0; c < 3; ++c) j[c] = impulse[c] * share;
      limited(j, j);
      for (int c = 0; c < 3; ++c) k[c] = impulse[c] * rest * double(scale);
      own->ApplyImpulseAtPoint(j, point);
      body->ApplyImpulseAtPoint(k, point);
      return true;
    }
  }
  double j[3];
  limited(impulse, j);
  body->ApplyImpulseAtPoint(j, point);
  return true;
}

// Only tests; it neither applies a load nor detaches. The object's own springs and those of its
// listed strut parents are tried, and scale ends at the value they leave. An object that is not
// damageable answers false with scale untouched, and scale may be null.
bool CGameObject::TestBreak(const double impulse[3], const double point[3], float* scale, int) {
  if (!IsDamageable()) return false;
  float unused = 1.0f;
  if (!scale) scale = &unused;
  bool broke = false;
  auto test = [&](CGameObject* game) {
    CSmObject* object = game->GetSceneObject();
    if (!object) return;
    // Fresh copies for each object, as TestSprings alters them and the next strut needs the
    // original world values.
    double f[3], p[3];
    ToAxes(object->GetMatrix(), impulse, f);
    PointToAxes(object->GetMatrix(), point, p);
    if (TestSprings(game, f, p, scale)) broke = true;
  };
  test(this);
  for (SmHandle h : IdStack(GetSceneProps(false), s_strutParents))
    if (CGameObject* strut = FromHandle(h)) test(strut);
  return broke;
}

// Tries this object's own translating springs first, then a strut parent. Both first and second
// must be valid pointers; remaining may be null. With no such spring, it answers 0 with first 0,
// second 1 and the whole displacement remaining.
double CGameObject::ResolveStrutLoad(const double point[3], const double force[3], double displacement,
                                     double speed, double* first, double* second, double* remaining) {
  *first = *second = 0;
  double left = displacement;
  const GameObjectServices& s = Services();
  // The point and the direction go into the object's axes and through its
  // DOFs from the chain's end to the head, as the breaking test carries a
  // load: each translating spring takes its share in the axes its axis is
  // given in. A rotating spring takes no share (its strut step answers
  // nothing) and so makes no resolution: a wheel below it alone keeps its
  // tyre's whole share instead of none.
  auto resolve = [&](CGameObject* game, bool* made) {
    double sum = 0;
    if (!s.dofIsStrut || !s.dofResolveLoad) return sum;
    const std::vector<CDOF*>& dofs = game->GetDOFs();
    bool sprung = false;
    // Objects without a translating spring leave early, before their matrices are touched.
    for (CDOF* dof : dofs) sprung = sprung || s.dofIsStrut(dof);
    CSmObject* object = sprung ? game->GetSceneObject() : nullptr;
    if (!object) return sum;
    double p[3], d[3];
    PointToAxes(object->GetMatrix(), point, p);
    ToAxes(object->GetMatrix(), force, d);
    for (auto it = dofs.rbegin(); it != dofs.rend(); ++it) {
      CDOF* dof = *it;
      if (s.dofIsStrut(dof)) {
        // The same left, first and second run through the whole chain, so a spring works on what
        // those before it left over.
        sum += s.dofResolveLoad(dof, p, d, displacement, speed, &left, first, second);
        *made = true;
      }
      if (s.dofTickMatrix) {
        SmMatrix m;
        s.dofTickMatrix(dof, &m);
        smTransformPoint(&m, p, p);
        FromAxes(&m, d, d);
      }
    }
    return sum;
  };
  bool made = false;
  double result = resolve(this, &made);
  if (!made)
    for (SmHandle h : IdStack(GetSceneProps(false), s_strutParents))
      if (CGameObject* strut = FromHandle(h)) {
        // Only the first strut parent that still resolves is asked, even when it turns out to have
        // no translating spring.
        result = resolve(strut, &made);
        break;
      }
  // Read before the roots are taken below. For instance, an accumulated first of 0.36 becomes 0.6,
  // and a second of 1.44 becomes 1.2 and is capped at 1.
  if (remaining) *remaining = made ? left : displacement;
  if (!made) {
    *first = 0;
    *second = 1;
    return 0;
  }
  *first = std::sqrt(*first);
  *second = std::min(1.0, std::sqrt(*second));
  return result;
}

// ---- tree marks and parts ----

void CGameObject::MarkTree() {
  if ((m_obFlags & (kTreePrepared | kTreeMarkValid)) == (kTreePrepared | kTreeMarkValid)) return;
  m_obFlags |= kTreePrepared | kTreeMarkValid;
  CSmObject* object = GetSceneObject();
  std::deque<SmHandle> descendants;
  if (object) object->GetDescendants(descendants);
  for (SmHandle h : descendants)
    if (CGameObject* part = FromHandle(h)) part->m_obFlags |= kTreePrepared | kTreeMarkValid;
}

bool CGameObject::GetTreeMark() {
  // kTreeMarkValid says whether the kTreePrepared bit can be believed. Without it the answer comes
  // from the top of the tree, which is marked on demand.
  if (m_obFlags & kTreeMarkValid) return (m_obFlags & kTreePrepared) != 0;
  CGameObject* top = (m_obFlags & kAttached) ? GetRootObject() : this;
  if (!top) top = this;
  if (top->m_obFlags & kTreeMarkValid) return (top->m_obFlags & kTreePrepared) != 0;
  top->MarkTree();
  // Stored here too, so the next call answers from this object's own flags.
  m_obFlags |= kTreePrepared | kTreeMarkValid;
  return (top->m_obFlags & kTreePrepared) != 0;
}

// If the object itself has the name, it is the only result and nothing below is searched.
// Otherwise it collects matching descendants that carry user data.
std::vector<SmHandle> CGameObject::FindSubObjects(int nameId) const {
  std::vector<SmHandle> out;
  CSmObject* object = GetSceneObject();
  if (!object) return out;
  if (object->GetNameID() == uint32_t(nameId)) {
    out.push_back(object->handle);
    return out;
  }
  std::deque<SmHandle> descendants;
  object->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    CSmObject* d = CSmObject::findAux(h);
    if (d && d != object && d->GetNameID() == uint32_t(nameId) && d->userData) out.push_back(h);
  }
  return out;
}

// ---- degrees of freedom ----

uint8_t CGameObject::ApplyDOFs() {
  if (m_dofs.empty() || !Services().composeDOFs) return 0;
  CSmObject* object = GetSceneObject();
  if (!object) return 0;
  SmMatrix composed = *object->GetLocalMatrix();
  bool moved = false;
  if (!Services().composeDOFs(m_dofs.data(), int(m_dofs.size()), &composed, &moved)) return 0;
  object->SetMatrix(&composed);
  // The lists below are filled only on the first tick of a motion; while it goes on, the tree walk
  // is saved.
  if (moved) return 1;
  // The parts below are carried by this object's DOFs: each lists it once.
  const SmHandle handle = GetHandle();
  std::deque<SmHandle> descendants;
  object->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    CGameObject* part = FromHandle(h);
    if (!part || part == this) continue;
    const IdStack listed(part->GetSceneProps(false), s_dofParents);
    bool present = false;
    for (SmHandle l : listed) present = present || l == handle;
    // A second entry would make GetPointVelocityAt add this object's motion twice.
    if (!present) part->AppendIdList(s_dofParents, 1, &handle);
  }
  return 0;
}

// ---- queries ----

uint8_t CGameObject::Query(CSmPropList* query, float* out) {
  const CSmPropNode* q = query ? query->First() : nullptr;
  CSmObject* object = GetSceneObject();
  if (!q || !out || !object) return 0;
  const int32_t name = q->Name();
  const double r = Rate();
  const SmMatrix* m = object->GetMatrix();
  if (name == s_qryPosition && q->Type() == SM_PROP_STRING) {
    const GameObjectServices& s = Services();
    for (CDOF* dof : m_dofs) {
      float position = 0;
      // The first DOF with the queried name that can give a position wins; one that cannot is
      // passed over.
      if (s.dofName && s.dofName(dof) == q->Value().id && s.getPosition && s.getPosition(dof, &position)) {
        *out = position;
        return 1;
      }
    }
    return 0;
  }
  if (name == s_qryHour12 || name == s_qryHour24 || name == s_qryMinute) {
    int hour = 0, minute = 0;
    LocalClock(&hour, &minute);
    if (name == s_qryHour24) {
      *out = float(hour);
    } else if (name == s_qryMinute) {
      *out = float(minute);
    } else {
      // Hour 12 stays 12 and hour 0 stays 0. The minutes become a fraction for a clock hand: 15:30
      // gives 3 + 30 * 0.0166 = 3.498.
      const int h12 = hour >= 13 ? hour - 12 : hour;
      *out = float(double(h12) + double(minute) * 0.0166);
    }
    return 1;
  }
  if (name == s_qryAltASLF) {
    *out = float(m->t[2]);
    return 1;
  }
  if (name == s_qryVertspdFPM || name == s_qryVertspdFPS) {
    double v[3] = {0, 0, 0};
    // Without a body the vertical speed reads 0. A climb of 0.5 feet per tick at 30 ticks per
    // second gives 15 per second, or 900 per minute.
    if (CInertia* tree = GetInertia()) GetPointVelocityAt(tree, m->t, v, nullptr);
    *out = float(v[2] * r * (name == s_qryVertspdFPM ? 60.0 : 1.0));
    return 1;
  }
  if (name == s_qryAirspdMPH || name == s_qryAirspdIASMPH) {
    *out = float(GetForwardAirspeed() * r * kFeetPerTickToMPH);
    return 1;
  }
  if (name == s_qryGees) {
    const InertiaState* s = m_inertia ? m_inertia->GetState() : nullptr;
    const double g = m_inertia ? double(m_inertia->GetGravityStep()) : 0.0;
    // Needs the object's own body with a state, a positive mass and a gravity step other than 0,
    // which also guards the divisions below.
    if (!s || !(s->composite.mass > 0) || g == 0) return 0;
    // Projects the summed force on the object's own up axis, so the reading follows the object's
    // bank. A projection of 200 on a mass of 100 with a gravity step of 1 reads 2.
    const double up = s->forceSum[0] * m->L[2][0] + s->forceSum[1] * m->L[2][1] + s->forceSum[2] * m->L[2][2];
    *out = float(up / double(s->composite.mass) / g);
    return 1;
  }
  if (name == s_qryHeading || name == s_qryPitch || name == s_qryRoll) {
    double pitch = 0, roll = 0, heading = 0;
    smDecompose(m, &pitch, &roll, &heading);
    if (name == s_qryHeading) {
      // The angle is first brought into 0 up to 360, then reversed to run the other way round: -90
      // becomes 270 and reads 90, while 0 reads 360.
      heading = std::fmod(heading, 360.0);
      if (heading < 0) heading += 360.0;
      *out = float(360.0 - heading);
    } else if (name == s_qryPitch) {
      *out = float(pitch);
    } else {
      *out = float(-roll);
    }
    return 1;
  }
  return 0;
}
