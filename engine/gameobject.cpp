/*
 * Ties a simulation object to its scene object through a stored handle, looked up again on each
 * use, and the scene object's userData, which leads back. Rigid bodies reach their owner by that
 * back pointer, and the degrees of freedom and the shadow are handled through a replaceable table
 * of service hooks. In a tick, Update decides whether the object stays active and hands fresh
 * contacts to the physics step; the engine then steps the bodies and calls PostUpdate for the
 * objects that asked for it.
 */
#include "engine/gameobject.h"

#include <cmath>

#include "engine/bodypoints.h"
#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CGameObject, CCommandProcessor)

namespace {

// Starts with every hook empty, so each use below tests its hook first and skips the work when
// none is installed.
GameObjectServices g_services{};

// The rigid bodies find their owners through the scene objects' game
// objects.
CInertiaOwner* OwnerOfSceneObject(CSmObject* object) {
  // userData holds a CGameObject pointer, so it must be cast back to that type first; the
  // conversion to the CInertiaOwner base may then shift the address.
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

// The constructor of this static object installs the lookup during static initialisation.
struct InstallOwnerLookup {
  InstallOwnerLookup() { SetInertiaOwnerLookup(&OwnerOfSceneObject); }
} g_installOwnerLookup;

}  // namespace

// The table is copied, so the caller's may go away afterwards; null empties all hooks again.
void SetGameObjectServices(const GameObjectServices* services) {
  g_services = services ? *services : GameObjectServices{};
}

const GameObjectServices& GetGameObjectServices() { return g_services; }

CGameObject::CGameObject() = default;

CGameObject::~CGameObject() {
  delete m_inertia;
  m_inertia = nullptr;
  DeleteDOFs();
  if (g_services.forgetShadow && m_handle) g_services.forgetShadow(m_handle);
  // Clears the back pointer only while it still names this object, so that another game object
  // attached to the same scene object keeps its link.
  if (CSmObject* object = m_handle ? CSmObject::findAux(m_handle) : nullptr)
    if (object->userData == this) object->userData = nullptr;
  m_listeners.clear();
}

SmHandle CGameObject::GetHandle() const {
  if (!m_handle) return 0;
  CSmObject* object = CSmObject::findAux(m_handle);
  return object && object->userData ? m_handle : 0;
}

// Unlike GetHandle, this also finds a scene object whose userData is null.
CSmObject* CGameObject::GetSceneObject() const {
  return m_handle ? CSmObject::findAux(m_handle) : nullptr;
}

CSmPropList* CGameObject::GetSceneProps(bool create) const {
  CSmObject* object = GetSceneObject();
  if (!object) return nullptr;
  if (!object->properties && create) object->properties = SM_NewPropList();
  return object->properties;
}

CGameObject* CGameObject::FromHandle(SmHandle handle) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

int CGameObject::SetAlarm(float seconds, int data) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->SetObjectAlarm(seconds, GetHandle(), data) : 0;
}

CInertia* CGameObject::CreateInertia() {
  if (!m_inertia) {
    m_inertia = new CInertia();
    m_inertia->SetOwner(this);
  }
  // Runs for an existing body too; of the current flags only those within SMOBJ_GAME_BITS are
  // passed on, less 0x4.
  if (CSmObject* object = GetSceneObject()) object->SetFlags((object->flags & SMOBJ_GAME_BITS) & ~0x4u);
  return m_inertia;
}

CGameObject* CGameObject::GetRootObject() const {
  CSmObject* object = GetSceneObject();
  if (!object) return nullptr;
  CSmObject* root = object->GetRoot();
  return root ? static_cast<CGameObject*>(root->userData) : nullptr;
}

// A part's own body is passed over here: the answer is the root's body, or null when the root has
// none.
CInertia* CGameObject::GetInertia() const {
  CGameObject* root = GetRootObject();
  return root ? root->m_inertia : nullptr;
}

CGameObject* CGameObject::FindSubObject(int nameId) const {
  CSmObject* object = GetSceneObject();
  if (!object) return nullptr;
  if (object->GetNameID() == uint32_t(nameId)) return const_cast<CGameObject*>(this);
  CSmObject* found = object->FindDescendantByName(uint32_t(nameId));
  return found ? static_cast<CGameObject*>(found->userData) : nullptr;
}

void CGameObject::AddDOF(CDOF* dof) {
  if (!dof) return;
  // The chain composes from the part's local matrix at rest: the first DOF
  // copies it, every later head takes it over from the old head.
  CDOF* oldHead = GetDOFHead();
  // Must come before the insertion below, after which the head would be the new DOF itself.
  if (g_services.adoptDOFChain) {
    CSmObject* object = GetSceneObject();
    g_services.adoptDOFChain(dof, oldHead, object ? object->GetLocalMatrix() : nullptr);
  }
  m_dofs.insert(m_dofs.begin(), dof);
}

void CGameObject::DeleteDOFs() {
  std::vector<CDOF*> dofs;
  // Empties the member first, so GetDOFHead already answers null while the hooks delete the DOFs.
  dofs.swap(m_dofs);
  if (g_services.deleteDOF)
    for (CDOF* dof : dofs) g_services.deleteDOF(dof);
}

void CGameObject::AddCommandListener(int32_t command, CCommandProcessor* listener) {
  // The same listener added twice for one command is held twice.
  if (listener) m_listeners.emplace(command, listener);
}

void CGameObject::RemoveCommandListener(CCommandProcessor* listener) {
  for (auto it = m_listeners.begin(); it != m_listeners.end();)
    it = it->second == listener ? m_listeners.erase(it) : std::next(it);
}

void CGameObject::InertiaActivate() {
  if (m_obFlags & kActive) return;
  if (CGameEngine* engine = CGameEngine::m_geDefault) engine->ActivateObject(this);
}

// Only the newest DOF is asked; false without a DOF or a hook.
bool CGameObject::InertiaGetDOFPosition(float* position) const {
  CDOF* head = GetDOFHead();
  return head && g_services.getPosition && g_services.getPosition(head, position);
}

void CGameObject::InertiaSetDOFPosition(float position) {
  if (CDOF* head = GetDOFHead())
    if (g_services.setPosition) g_services.setPosition(head, position);
}

void CGameObject::InertiaResetDOF() {
  if (CDOF* head = GetDOFHead())
    if (g_services.resetDOF) g_services.resetDOF(head);
}

// ---- virtual operations ----

void CGameObject::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CSmObject* object = GetSceneObject();
  // A collision recorded in the last scene frame keeps the object for the
  // collision response of the coming physics step.
  const SmCollisionRecord* record = object ? object->collision : nullptr;
  // A hit counts for one frame only: one recorded in frame 41 keeps the object while the counter
  // is 42, no longer at 43.
  if (record && record->hit.own != 0 && record->hitFrame + 1 == sm.frameCounter) *staysActive = 1;
  // Body points: the fresh contacts of the last pass go to the physics step
  // for the tree's body; the points keep the object active and their reach
  // follows the body's motion.
  if (record && record->pointCount > 0) {
    *staysActive = 1;
    CInertia* body = GetInertia();
    // The frame test keeps old contacts from being registered again; the reach below is refitted
    // either way.
    if (body && record->contactFrame + 1 == sm.frameCounter) CInertia::RegisterContacts(body, object);
    FitBodyPointReach(object, body);
  }
  if (g_services.dofUpdateFlags)
    for (CDOF* dof : m_dofs) g_services.dofUpdateFlags(dof, wantsPostUpdate, staysActive);
  if (m_obFlags & kHasRopes) {
    *staysActive = 1;
    UpdateRopes();
  }
  // A body merged into another does not move on its own, so it asks for no post-update.
  if (m_inertia && !m_inertia->IsMerged()) {
    *wantsPostUpdate = 1;
    *staysActive = 1;
  }
}

void CGameObject::PreDraw(uint8_t*, uint8_t*) {}

void CGameObject::Draw(double) {}

void CGameObject::OnStruck(const SmHitData*) {}

void CGameObject::OnDamageEntry(unsigned, int, int, SmPropValue) {}

void CGameObject::Reserved(int) {}

void CGameObject::OnMassChanged(int) {}

int32_t CGameObject::GetPlayerID() { return 0; }

int CGameObject::DamageCrewNear(float, const double*, int) { return 0; }

void CGameObject::GetVelocity(double out[3]) const {
  out[0] = out[1] = out[2] = 0;
  // The own body comes first because GetInertia would answer the root's even for a part that has
  // one.
  CInertia* body = m_inertia ? m_inertia : GetInertia();
  if (body) body->GetVelocity(out);
}

void CGameObject::GetAngularVelocity(double out[3]) const {
  out[0] = out[1] = out[2] = 0;
  CInertia* body = m_inertia ? m_inertia : GetInertia();
  if (body) body->GetAngularVelocity(out);
}
