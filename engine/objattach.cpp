// Attachment, detachment and ropes of game objects: joining and leaving a
// model's tree (the rigid body merged or split, the tree's id lists
// rebuilt), the commands run when a part leaves, and the ropes that tie a
// loose part to what it left.
#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <vector>

#include "engine/contacts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

// Makes a constant s_<name> from the spelling of the name, so s_ropes stands for the property
// "ropes". Renaming one of them also changes the key looked up in the property lists.
#define ATT_NAME(n) CSmStrID s_##n(#n)
ATT_NAME(strutParents);
ATT_NAME(dofParents);
ATT_NAME(damageParts);
ATT_NAME(obDamage);
ATT_NAME(obRopePts);
ATT_NAME(verts);
ATT_NAME(ropes);
ATT_NAME(onDetach);
ATT_NAME(onChildDetach);
#undef ATT_NAME

// Handles gathered for one list at most.
constexpr size_t kMaxGathered = 256;
// The stretch beyond which a rope pulls no harder: the pull factor
// 2.5 s / (3.5 - s) grows without bound as the stretch nears 3.5 feet and
// turns into a push beyond it, so the factor stays at its value for 3 feet.
constexpr double kRopeStretchCap = 3.0;
// The most a rope is taken to stretch.
constexpr double kRopeStretchLimit = 4.0;

// The cast is unchecked and relies on userData holding a CGameObject or null. Callers test the
// result, since a scene object may have no game object.
CGameObject* GameOf(CSmObject* object) { return object ? static_cast<CGameObject*>(object->userData) : nullptr; }

bool HasSpringDOF(const CGameObject* game) {
  const GameObjectServices& s = GetGameObjectServices();
  // The spring test is an optional service; without it no object counts as sprung and the
  // strutParents lists come out empty.
  if (!game || !s.hasSpring) return false;
  for (CDOF* dof : game->GetDOFs())
    if (s.hasSpring(dof)) return true;
  return false;
}

bool HasMovingDOF(const CGameObject* game) {
  const GameObjectServices& s = GetGameObjectServices();
  if (!game || !s.dofRate) return false;
  for (CDOF* dof : game->GetDOFs())
    if (s.dofRate(dof) != 0) return true;
  return false;
}

// The ancestors of an object (nearest first, up to its tree's top) whose
// game objects pass a test.
template <typename Test>
std::vector<SmHandle> Ancestors(CSmObject* object, Test test) {
  std::vector<SmHandle> out;
  // Starts at the parent, so the object itself is not in the result. A parent without a game
  // object passes null to the test, which the tests here answer with false.
  for (CSmObject* p = object ? object->GetParent() : nullptr; p && out.size() < kMaxGathered; p = p->GetParent())
    if (test(GameOf(p))) out.push_back(p->handle);
  return out;
}

// The descendants (not the object itself) whose properties hold "obDamage".
std::vector<SmHandle> DamageCarriers(CSmObject* object) {
  std::vector<SmHandle> out;
  std::deque<SmHandle> descendants;
  if (object) object->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    if (out.size() >= kMaxGathered) break;
    // The handle is looked up afresh and may give null. The comparison with object keeps the start
    // of the search out of its own result.
    CSmObject* d = CSmObject::findAux(h);
    if (d && d != object && d->properties && d->properties->Find(s_obDamage)) out.push_back(h);
  }
  return out;
}

std::vector<SmHandle> IdList(const CSmPropList* props, int32_t name) {
  // Returns a copy, so the caller may change or remove the property while still using the handles.
  // Absent and of the wrong type both read as empty.
  std::vector<SmHandle> out;
  const CSmPropNode* node = props ? props->Find(name) : nullptr;
  if (!node || node->Type() != SM_PROP_STRINGARRAY || !node->Value().array) return out;
  const SmPropArray* a = node->Value().array;
  for (int32_t i = 0; i < a->count; ++i) out.push_back(SmHandle(a->ids()[i]));
  return out;
}

void StoreIdList(CSmPropList* props, int32_t name, const std::vector<SmHandle>& handles) {
  // An empty list is stored as no property at all, so a reader sees no difference between "none"
  // and "absent".
  if (handles.empty()) {
    props->RemoveProperty(name);
    return;
  }
  std::vector<int32_t> ids(handles.begin(), handles.end());
  SmPropArray* a = SmPropArray::Make(ids.data(), int32_t(ids.size()));
  props->SetProperty(name, SM_PROP_STRINGARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
}

void ToWorld(CSmObject* object, const double local[3], double out[3]) {
  smTransformPoint(object->GetMatrix(), local, out);
}

// A rope point of an object: where and its key.
struct RopePoint {
  SmHandle owner;
  // In the owner's local coordinates; AddRope turns it into world space with the owner's matrix.
  double at[3];
  float key;
};

void GatherRopePoints(CSmObject* object, std::vector<RopePoint>* out) {
  const CSmPropNode* list = object && object->properties ? object->properties->Find(s_obRopePts) : nullptr;
  if (!list || list->Type() != SM_PROP_LIST || !GameOf(object)) return;
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Name() != s_verts || e->Type() != SM_PROP_FLOATARRAY || !e->Value().array) continue;
    const SmPropArray* a = e->Value().array;
    // The points come in groups of five floats: x, y, z, the key and one that is not read here. An
    // incomplete group at the end is dropped: with 12 floats the groups at 0 and 5 are used and
    // the last two floats are ignored.
    for (int32_t i = 0; i + 4 < a->count; i += 5)
      out->push_back({object->handle, {a->floats()[i], a->floats()[i + 1], a->floats()[i + 2]}, a->floats()[i + 3]});
  }
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double a[3], const double b[3], double out[3]) {
  // Works through a temporary, so out may be the same array as a or b.
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// Two unit vectors perpendicular to n, from a fixed vector that is not
// parallel to it.
void Perpendiculars(const double n[3], double d1[3], double d2[3]) {
  double aux[3] = {0.783464555, 0.23667845, 0.818433502268};
  // n must have length 1, so the dot product is at most the length of aux. Above 0.99 of it the
  // cross product would be too short to normalise well, and the y axis, which lies far from such
  // an n, takes over.
  if (std::fabs(Dot(aux, n)) > 0.99 * std::sqrt(Dot(aux, aux))) {
    aux[0] = 0;
    aux[1] = 1;
    aux[2] = 0;
  }
  Cross(n, aux, d1);
  const double l = std::sqrt(Dot(d1, d1));
  for (int c = 0; c < 3; ++c) d1[c] /= l;
  // Needs no normalising: n and d1 are perpendicular and of length 1, and so is their product.
  Cross(n, d1, d2);
}

// The centre-of-gravity offset of a world point on a body.
void Offset(CInertia* body, const double point[3], double out[3]) {
  // Without a body or a root body the offset is zero.
  CInertia* root = body ? body->GetRootBody() : nullptr;
  if (root)
    root->GetCGOffset(point, out);
  else
    out[0] = out[1] = out[2] = 0;
}

// The normal impulse the contact solver gives for a velocity along n.
double NormalImpulse(double e, const double n[3], double speed, CInertia* own, const double ownPoint[3],
                     CInertia* other, const double otherPoint[3]) {
  double d1[3], d2[3], v[3], rA[3], rB[3], J[3] = {0, 0, 0};
  Perpendiculars(n, d1, d2);
  for (int c = 0; c < 3; ++c) v[c] = speed * n[c];
  Offset(own, ownPoint, rA);
  // No friction limit: the rope holds along its line only.
  const double mu = 1e30;
  if (other) {
    Offset(other, otherPoint, rB);
    SolveContactPair(e, mu, mu, d1, d2, n, v, own->GetRootBody(), rA, other->GetRootBody(), rB, J);
  } else {
    SolveContact(e, mu, mu, d1, d2, n, v, own->GetRootBody(), rA, J);
  }
  // n is passed as the third axis, so J[2] is the part along the rope. A result that is not finite
  // counts as no impulse.
  return std::isfinite(J[2]) ? J[2] : 0.0;
}

}  // namespace

// ---- joining and leaving a tree ----

bool CGameObject::DetachSceneObject(SmHandle handle) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (!object || !object->IsAttached()) return false;
  CSmObject* parent = object->GetParent();
  if (!parent) return false;
  // Taken while the link still exists, as the callback further down needs both handles.
  const SmHandle parentHandle = parent->handle;
  if (!parent->DetachChild(static_cast<CSmAttachedObject*>(object), false)) return false;
  // The callback runs while the object is static; it becomes dynamic again only after that.
  smMakeObjStatic(handle);
  CGameEngine::ReleaseObjectCallback(handle, parentHandle);
  smMakeObjDynamic(handle);
  return true;
}

// The new handles go in front of the stored ones, and duplicates are kept. Adding {9} to a stored
// {5, 6} gives {9, 5, 6}.
void CGameObject::AppendIdList(int32_t nameId, int count, const SmHandle* handles) {
  CSmPropList* props = GetSceneProps();
  if (!props || count <= 0 || !handles) return;
  std::vector<SmHandle> ids(handles, handles + count);
  for (SmHandle h : IdList(props, nameId)) ids.push_back(h);
  StoreIdList(props, nameId, ids);
}

void CGameObject::Attach() {
  m_obFlags &= ~kTreeMarkValid;
  m_obFlags |= kAttached;
  if (m_inertia) m_inertia->MergeIntoParent();
  CSmObject* object = GetSceneObject();
  if (object) {
    // The ancestors are found through the scene tree, so the object must already hang on its new
    // parent when Attach runs.
    const std::vector<SmHandle> struts = Ancestors(object, [](CGameObject* g) { return HasSpringDOF(g); });
    AppendIdList(s_strutParents, int(struts.size()), struts.data());
    const std::vector<SmHandle> movers = Ancestors(object, [](CGameObject* g) { return HasMovingDOF(g); });
    AppendIdList(s_dofParents, int(movers.size()), movers.data());
    CSmPropList* props = GetSceneProps();
    // The damageParts list belongs at the top of the tree, so a part that joins hands its own list
    // up and drops it. parts is a copy, and it is empty when props is null, so props is valid
    // wherever the removal below is reached.
    const std::vector<SmHandle> parts = IdList(props, s_damageParts);
    CGameObject* top = GetRootObject();
    if (!parts.empty() && top && top != this) {
      top->AppendIdList(s_damageParts, int(parts.size()), parts.data());
      props->RemoveProperty(s_damageParts);
    }
  }
  if (GetGameObjectServices().shadowAttached && GetHandle()) GetGameObjectServices().shadowAttached(m_handle);
}

// Runs while the part still hangs on its parent in the scene, because the root lookup, the ropes
// and the shadow step all look upwards. Returns 1 when the part should be removed and 0 when it
// stays or is already gone.
uint8_t CGameObject::Detach() {
  // Kept because the onDetach commands can destroy this object; the handle then tells whether it
  // still exists.
  const SmHandle handle = GetHandle();
  DeleteDOFs();
  CSmObject* object = GetSceneObject();
  // The part becomes the top of its own tree, so it gets its own list of the damage carriers below
  // it.
  if (CSmPropList* props = GetSceneProps()) StoreIdList(props, s_damageParts, DamageCarriers(object));
  if (m_inertia) {
    if (CGameEngine* engine = CGameEngine::m_geDefault) {
      // The part is made active before the split, so that the loose body gets updated. Without an
      // engine the flag is set directly.
      if (!(m_obFlags & kActive)) engine->ActivateObject(this);
    } else {
      m_obFlags |= kActive;
    }
    // The loose part carries on with the velocity of the point where it
    // was.
    m_inertia->SplitFromParent();
  }
  if (CSmPropList* props = GetSceneProps(false)) {
    const CSmPropNode* commands = props->Find(s_onDetach);
    if (commands && commands->Type() == SM_PROP_LIST) {
      // The commands run from a copy, since they may change the property list they came from.
      CSmPropList copy(*commands);
      ProcessCommands(&copy);
    }
  }
  // From here on members may be used only if the object outlived its own commands.
  if (FromHandle(handle) != this) return 0;
  // A negative value means that no delay is running; a delay already set, perhaps by the commands,
  // is kept.
  if (m_inertia && GetKillDelayLeft() < 0) SetKillDelay(20.0f);
  CGameObject* top = GetRootObject();
  // A part without a body of its own cannot move loose, so it is removed. The flag on the part or
  // on the top of its tree has the same effect.
  const bool remove = !m_inertia || (m_obFlags & kDeleteWithParts) || (top && (top->m_obFlags & kDeleteWithParts));
  // Must come before the scene link is cut, since the matching rope points are found by walking up
  // through the parents.
  RelinkRopes();
  // Fetched again because the commands may have changed the scene since the first lookup.
  object = GetSceneObject();
  if (object) object->SetFlags((object->flags | 0x80u) & SMOBJ_GAME_BITS);
  m_obFlags |= kWasDetached;
  CSmObject* parent = object ? object->GetParent() : nullptr;
  if (GameOf(parent) && GetGameObjectServices().shadowDetached && handle)
    GetGameObjectServices().shadowDetached(handle);
  return remove ? 1 : 0;
}

void CGameObject::NotifyDetached(CGameObject* formerParent) {
  const SmHandle handle = GetHandle();
  if (formerParent) {
    const SmHandle parentHandle = formerParent->GetHandle();
    formerParent->OnChildDetach(this);
    // The parent's onChildDetach commands can destroy it, so its handle is tested before its root
    // is asked for.
    if (FromHandle(parentHandle) == formerParent)
      if (CGameObject* top = formerParent->GetRootObject()) top->UnlinkObject(this);
  }
  // The same commands may have destroyed this part, in which case nothing is left to update.
  if (FromHandle(handle) != this) return;
  m_obFlags &= ~(kAttached | kTreeMarkValid);
  CSmObject* object = GetSceneObject();
  // The part is now the top of its tree and has no spring above it.
  if (CSmPropList* props = GetSceneProps(false)) props->RemoveProperty(s_strutParents);
  // The parts below keep only the springs still above them.
  std::deque<SmHandle> descendants;
  if (object) object->GetDescendants(descendants);
  for (SmHandle h : descendants) {
    CSmObject* d = CSmObject::findAux(h);
    if (!d || d == object || !GameOf(d)) continue;
    // Built anew from the parents and not by deleting entries. The walk goes up to the tree's top,
    // so it gives the right answer only once the scene link to the former parent is cut.
    const std::vector<SmHandle> struts = Ancestors(d, [](CGameObject* g) { return HasSpringDOF(g); });
    if (struts.empty()) {
      if (d->properties) d->properties->RemoveProperty(s_strutParents);
    } else {
      // A property list is made only for a part that has something to store.
      if (!d->properties) d->properties = SM_NewPropList();
      StoreIdList(d->properties, s_strutParents, struts);
    }
  }
  if (formerParent && m_inertia && formerParent->GetOwnInertia()) {
    CInertia* body = formerParent->GetOwnInertia();
    body->MarkDirty();
    // A body that does not move on its own stays so.
    if (CInertia* root = body->GetRootBody(); root && root->GetState()) root->Build();
  }
}

void CGameObject::OnChildDetach(CGameObject* child) {
  CSmObject* childObject = child ? child->GetSceneObject() : nullptr;
  CSmPropList* props = GetSceneProps(false);
  const CSmPropNode* list = props ? props->Find(s_onChildDetach) : nullptr;
  if (!childObject || !list || list->Type() != SM_PROP_LIST) return;
  // The onChildDetach list holds one nested command list per child name; each entry bearing this
  // child's name is run.
  const int32_t name = int32_t(childObject->GetNameID());
  // The walk goes over a local copy, so e->Next() stays valid even if the commands change the
  // properties or destroy this object.
  CSmPropList copy(*list);
  const SmHandle handle = GetHandle();
  for (CSmPropNode* e = copy.First(); e; e = e->Next()) {
    // Tested before every entry, because the commands of the one before may have destroyed this
    // object.
    if (FromHandle(handle) != this) return;
    if (e->Name() != name || e->Type() != SM_PROP_LIST) continue;
    CSmPropList commands(*e);
    ProcessCommands(&commands);
  }
}

void CGameObject::UnlinkObject(CGameObject* gone) {
  const GameObjectServices& s = GetGameObjectServices();
  const SmHandle goneHandle = gone ? gone->GetRawHandle() : 0;
  if (!goneHandle || !s.unlinkListener) return;
  // Passes on only the handle of the part that left, once for each listener registered with this
  // object.
  for (const auto& entry : m_listeners) s.unlinkListener(entry.second, goneHandle);
}

// ---- ropes ----

void CGameObject::RelinkRopes() {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  std::vector<RopePoint> above, below;
  for (CSmObject* p = object->GetParent(); p; p = p->GetParent()) GatherRopePoints(p, &above);
  if (above.empty()) return;
  std::deque<SmHandle> descendants;
  object->GetDescendants(descendants);
  GatherRopePoints(object, &below);
  // The object's own points were gathered just before, so it is skipped here in case the
  // descendants include it.
  for (SmHandle h : descendants)
    if (h != object->handle) GatherRopePoints(CSmObject::findAux(h), &below);
  // Points with equal keys keep the order of the walk, so the nearest ancestor's ropes are stored
  // first.
  std::stable_sort(above.begin(), above.end(), [](const RopePoint& a, const RopePoint& b) { return a.key < b.key; });
  for (const RopePoint& a : above) {
    for (const RopePoint& d : below) {
      // The keys must be exactly equal, and every matching pair gets a rope: two points above and
      // three below with the same key make six.
      if (a.key != d.key) continue;
      CGameObject* ancestor = FromHandle(a.owner);
      CGameObject* descendant = FromHandle(d.owner);
      if (!ancestor || !descendant) continue;
      // The carrier holds the rope's entry and works out its forces, so it must have a body. The
      // ancestor is preferred; failing that the descendant carries it, with the two points swapped
      // to match. With no body on either side no rope is made.
      if (ancestor->GetInertia())
        AddRope(ancestor, descendant, a.at, d.at);
      else if (m_inertia)
        AddRope(descendant, ancestor, d.at, a.at);
    }
  }
}

void CGameObject::AddRope(CGameObject* carrier, CGameObject* other, const double ownPoint[3],
                          const double otherPoint[3]) {
  CSmObject* own = carrier ? carrier->GetSceneObject() : nullptr;
  CSmObject* far = other ? other->GetSceneObject() : nullptr;
  CSmPropList* props = carrier ? carrier->GetSceneProps() : nullptr;
  if (!own || !far || !props) return;
  carrier->m_obFlags |= kHasRopes;
  // A carrier at rest is woken, for the rope acts only when its carrier is updated.
  if (!(carrier->m_obFlags & kActive)) {
    if (CGameEngine* engine = CGameEngine::m_geDefault)
      engine->ActivateObject(carrier);
    else
      carrier->m_obFlags |= kActive;
  }
  double a[3], b[3];
  ToWorld(own, ownPoint, a);
  ToWorld(far, otherPoint, b);
  // The present distance becomes the rope's length, so a new rope starts exactly taut with no
  // stretch.
  const double length = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
  // The array is rebuilt whole: the existing entries are copied, eight floats are added, and the
  // result replaces the property.
  std::vector<float> values;
  if (const CSmPropNode* ropes = props->Find(s_ropes); ropes && ropes->Type() == SM_PROP_FLOATARRAY &&
                                                       ropes->Value().array) {
    const SmPropArray* r = ropes->Value().array;
    values.assign(r->floats(), r->floats() + r->count);
  }
  // The handle's bits are kept unchanged inside a float, because converting the number would lose
  // digits above 2^24. UpdateRopes reads the entry in this same order: handle, length, three own
  // coordinates, three of the other end.
  values.push_back(std::bit_cast<float>(uint32_t(other->GetHandle())));
  values.push_back(float(length));
  for (int c = 0; c < 3; ++c) values.push_back(float(ownPoint[c]));
  for (int c = 0; c < 3; ++c) values.push_back(float(otherPoint[c]));
  SmPropArray* array = SmPropArray::Make(values.data(), int32_t(values.size()));
  props->SetProperty(s_ropes, SM_PROP_FLOATARRAY, SmPropValue::Array(array));
  SmPropArray::Free(array);
}

void CGameObject::UpdateRopes() {
  CSmPropList* props = GetSceneProps(false);
  const CSmPropNode* ropes = props ? props->Find(s_ropes) : nullptr;
  if (!ropes || ropes->Type() != SM_PROP_FLOATARRAY || !ropes->Value().array) {
    // Without a usable list the flag goes, since there is nothing to update until AddRope sets it
    // again.
    m_obFlags &= ~kHasRopes;
    return;
  }
  const SmHandle handle = GetHandle();
  bool processed = false;
  for (int32_t i = 0;; i += 8) {
    // The entry is read afresh each time: the forces may break parts off
    // and change the lists.
    if (FromHandle(handle) != this) return;
    props = GetSceneProps(false);
    ropes = props ? props->Find(s_ropes) : nullptr;
    const SmPropArray* r = ropes && ropes->Type() == SM_PROP_FLOATARRAY ? ropes->Value().array : nullptr;
    // Ends the loop when the list has gone or fewer than eight floats are left.
    if (!r || i + 7 >= r->count) break;
    float values[8];
    for (int k = 0; k < 8; ++k) values[k] = r->floats()[i + k];
    CGameObject* other = FromHandle(SmHandle(std::bit_cast<uint32_t>(values[0])));
    CSmObject* own = GetSceneObject();
    CSmObject* far = other ? other->GetSceneObject() : nullptr;
    // An entry whose other end no longer exists is passed over but stays in the list.
    if (!other || !own || !far) continue;
    // Set before the test for tautness, so a slack rope still counts as live and keeps the list.
    processed = true;
    const double length = values[1];
    const double ownLocal[3] = {values[2], values[3], values[4]};
    const double otherLocal[3] = {values[5], values[6], values[7]};
    double a[3], b[3];
    ToWorld(own, ownLocal, a);
    ToWorld(far, otherLocal, b);
    // Points from the other end towards this one, so a positive speed along it means that the ends
    // move apart.
    double n[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const double distance = std::sqrt(Dot(n, n));
    // Written as a negated comparison so that a NaN distance is skipped as well.
    if (!(distance > length) || distance <= 0) continue;  // a rope never pushes
    for (int c = 0; c < 3; ++c) n[c] /= distance;
    CInertia* body = GetInertia();
    CInertia* otherBody = other->GetInertia();
    // Two ends on the same root body cannot pull each other, and an end without a body has nothing
    // to act on.
    if (!body || !body->GetRootBody() || body->GetRootBody() == (otherBody ? otherBody->GetRootBody() : nullptr))
      continue;
    // From here a null otherBody stands for a fixed end: it has no velocity and receives no force.
    if (otherBody && !otherBody->GetRootBody()) otherBody = nullptr;
    const double g = double(body->GetRootBody()->GetGravityStep());
    double va[3], vb[3] = {0, 0, 0};
    GetPointVelocity(body, a, va);
    if (otherBody) other->GetPointVelocity(otherBody, b, vb);
    const double v = (va[0] - vb[0]) * n[0] + (va[1] - vb[1]) * n[1] + (va[2] - vb[2]) * n[2];
    // The steady pull acts only at low speed and fades as the speed grows: full at 0, half at 1.5
    // g and nothing at 3 g. When g is 0 the test fails, which also avoids dividing by 0 below.
    if (std::fabs(v) < 3 * g) {
      const double s = std::min(distance - length, kRopeStretchLimit);
      const double sk = std::min(s, kRopeStretchCap);
      // A stretch of 1 gives 2.5 / 2.5 = 1 and a stretch of 3 gives 7.5 / 0.5 = 15; anything
      // longer stays at 15.
      const double k = sk * 2.5 / (3.5 - sk);
      const double J = NormalImpulse(1.0, n, 3.5 * g, body, a, otherBody, b);
      // Negative along n, so this end is drawn towards the other whatever the sign of J.
      const double pull = -std::fabs(J) * k * (1.0 - std::fabs(v) / (3 * g));
      if (std::isfinite(pull)) {
        const double f[3] = {pull * n[0], pull * n[1], pull * n[2]};
        // The other end receives the exact opposite, so the rope adds no net force to the pair.
        const double fo[3] = {-f[0], -f[1], -f[2]};
        ApplyWorldForceAtPoint(body, f, a, true);
        if (otherBody && FromHandle(other->GetRawHandle()) == other) other->ApplyWorldForceAtPoint(otherBody, fo, b, false);
      }
    }
    // v was measured before the pull above, so a rope parting at less than 3 g gets both the pull
    // and this impulse in one pass. The handle is tested again because the force may have
    // destroyed this object.
    if (v > 0 && FromHandle(handle) == this) {
      // Moving apart on a taut rope: the rope takes the motion along it
      // like a bounce.
      const double J = NormalImpulse(0.9, n, v, body, a, otherBody, b);
      const double j[3] = {J * n[0], J * n[1], J * n[2]};
      const double jo[3] = {-j[0], -j[1], -j[2]};
      HandleImpact(body, j, a, true);
      if (otherBody && FromHandle(other->GetRawHandle()) == other) other->HandleImpact(otherBody, jo, b, false);
    }
  }
  // The list is dropped only when no entry had two existing ends. With one live and one dead entry
  // both stay until the live one ends too.
  if (!processed && FromHandle(handle) == this) {
    if ((props = GetSceneProps(false))) props->RemoveProperty(s_ropes);
    m_obFlags &= ~kHasRopes;
  }
}
