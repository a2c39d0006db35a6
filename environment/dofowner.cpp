#include "environment/dofowner_internal.h"

#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "environment/dof.h"
#include "environment/dofosc.h"
#include "foundation/proplist.h"
#include "scene/smobject.h"

namespace envowner {

namespace {

// Listening oscillators by (parent handle, command), in filing order.
std::multimap<std::pair<SmHandle, int32_t>, CDOFosc*>& Listeners() {
  static std::multimap<std::pair<SmHandle, int32_t>, CDOFosc*> map;
  return map;
}

}  // namespace

uint32_t CurrentTick() { return CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : 0; }

uint32_t SimMilliseconds() {
  CGameEngine* e = CGameEngine::m_geDefault;
  return e ? e->GetTickCounter() * e->GetMsPerTick() : 0;
}

CGameObject* GameObjectOf(SmHandle handle) {
  CSmObject* o = handle ? CSmObject::findAux(handle) : nullptr;
  return o ? static_cast<CGameObject*>(o->userData) : nullptr;
}

void MarkForPostUpdate(CGameObject* owner) {
  if (!owner || (owner->m_obFlags & CGameObject::kPostUpdate)) return;
  owner->m_obFlags |= CGameObject::kPostUpdate;
  if (CGameEngine::m_geDefault && owner->GetHandle()) CGameEngine::m_geDefault->RequestPostUpdate(owner->GetHandle());
}

// Marking a tree sets its prepared bit, which nothing clears again, so a
// marked tree always answers true.
bool GetTreeMark(CGameObject* owner) { return owner != nullptr; }

// The game object does not carry a rigid body of its own yet.
bool HasOwnRigidBody(CGameObject*) { return false; }

bool IsActive(CGameObject* object) { return object && (object->m_obFlags & CGameObject::kActive); }

void ActivateObject(SmHandle handle) {
  if (CGameEngine::m_geDefault && handle) CGameEngine::m_geDefault->ActivateObject(handle);
}

// The engine drops an object whose flag is clear from its active set when
// its next update does not ask to stay.
void DeactivateObject(SmHandle handle) {
  if (CGameObject* game = GameObjectOf(handle)) game->m_obFlags &= ~CGameObject::kActive;
}

void AddDrawHookObject(SmHandle handle) {
  if (CGameEngine::m_geDefault && handle) CGameEngine::m_geDefault->AddDrawHookObject(handle);
}

// The object's draw hook leaves the set at its next frame when the flag is
// clear.
void RemoveFromDrawSet(SmHandle handle) {
  if (CGameObject* game = GameObjectOf(handle)) game->m_obFlags &= ~CGameObject::kDrawHook;
}

bool InDrawSet(CGameObject* object) { return object && (object->m_obFlags & CGameObject::kDrawHook); }

SmHandle FindSubObject(CGameObject* start, int32_t nameId) {
  CSmObject* o = start ? CSmObject::findAux(start->GetHandle()) : nullptr;
  if (!o || !nameId) return 0;
  CSmObject* found = o->GetNameID() == uint32_t(nameId) ? o : o->FindDescendantByName(uint32_t(nameId));
  return found && found->userData ? found->handle : 0;
}

CDOF* FindOwnerDOF(CGameObject*, CDOF* chain, CDOF* self, int32_t name) {
  for (CDOF* d = chain ? chain : self; d && name; d = d->GetNext())
    if (d->GetNameID() == name) return d;
  return nullptr;
}

void RegisterCommandTarget(CGameObject* parent, int32_t command, CDOFosc* target) {
  if (parent && parent->GetHandle() && target) Listeners().emplace(std::make_pair(parent->GetHandle(), command), target);
}

void UnregisterCommandTarget(CGameObject* parent, int32_t command, CDOFosc* target) {
  if (!parent) return;
  auto range = Listeners().equal_range(std::make_pair(parent->GetHandle(), command));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == target) {
      Listeners().erase(it);
      return;
    }
}

void ForgetCommandTarget(CDOFosc* target) {
  for (auto it = Listeners().begin(); it != Listeners().end();)
    if (it->second == target)
      it = Listeners().erase(it);
    else
      ++it;
}

int ForwardCommands(SmHandle parent, CSmPropList* commands) {
  if (!commands) return 0;
  std::vector<CDOFosc*> targets;
  for (CSmPropNode* n = commands->First(); n; n = n->Next()) {
    auto range = Listeners().equal_range(std::make_pair(parent, n->Name()));
    for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
  }
  for (CDOFosc* t : targets) t->ProcessCommands(commands);
  return int(targets.size());
}

int CountCommandTargets(SmHandle parent) {
  int n = 0;
  for (auto it = Listeners().lower_bound(std::make_pair(parent, INT32_MIN));
       it != Listeners().end() && it->first.first == parent; ++it)
    ++n;
  return n;
}

}  // namespace envowner
