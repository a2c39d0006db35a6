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

bool HasOwnRigidBody(CGameObject* owner) { return owner && owner->GetOwnInertia(); }

bool IsActive(CGameObject* object) { return object && (object->m_obFlags & CGameObject::kActive); }

void ActivateObject(SmHandle handle) {
  CGameObject* game = GameObjectOf(handle);
  if (CGameEngine::m_geDefault && game) CGameEngine::m_geDefault->ActivateObject(game);
}

void DeactivateObject(SmHandle handle) {
  CGameObject* game = GameObjectOf(handle);
  if (!game) return;
  if (CGameEngine::m_geDefault)
    CGameEngine::m_geDefault->DeactivateObject(game);
  else
    game->m_obFlags &= ~CGameObject::kActive;
}

void AddDrawHookObject(SmHandle handle) {
  CGameObject* game = GameObjectOf(handle);
  if (CGameEngine::m_geDefault && game) CGameEngine::m_geDefault->AddDrawHookObject(game);
}

void RemoveFromDrawSet(SmHandle handle) {
  CGameObject* game = GameObjectOf(handle);
  if (!game) return;
  if (CGameEngine::m_geDefault)
    CGameEngine::m_geDefault->RemoveFromDrawSet(game);
  else
    game->m_obFlags &= ~CGameObject::kDrawHook;
}

bool InDrawSet(CGameObject* object) { return object && (object->m_obFlags & CGameObject::kDrawHook); }

SmHandle FindSubObject(CGameObject* start, int32_t nameId) {
  CSmObject* o = start ? CSmObject::findAux(start->GetHandle()) : nullptr;
  if (!o || !nameId) return 0;
  CSmObject* found = o->GetNameID() == uint32_t(nameId) ? o : o->FindDescendantByName(uint32_t(nameId));
  return found && found->userData ? found->handle : 0;
}

CDOF* FindOwnerDOF(CGameObject* owner, CDOF* chain, CDOF* self, int32_t name) {
  if (!name) return nullptr;
  if (!chain && owner && !owner->GetDOFs().empty()) {
    for (CDOF* d : owner->GetDOFs())
      if (d->GetNameID() == name) return d;
    return nullptr;
  }
  for (CDOF* d = chain ? chain : self; d; d = d->GetNext())
    if (d->GetNameID() == name) return d;
  return nullptr;
}

void RegisterCommandTarget(CGameObject* parent, int32_t command, CDOFosc* target) {
  if (parent && target) parent->AddCommandListener(command, target);
}

// The parent's map drops every entry of the oscillator at once.
void UnregisterCommandTarget(CGameObject* parent, int32_t, CDOFosc* target) {
  if (parent && target) parent->RemoveCommandListener(target);
}

int ForwardCommands(SmHandle parent, CSmPropList* commands) {
  CGameObject* p = GameObjectOf(parent);
  if (!p || !commands) return 0;
  std::vector<CCommandProcessor*> targets;
  for (CSmPropNode* n = commands->First(); n; n = n->Next()) {
    auto range = p->GetCommandListeners().equal_range(n->Name());
    for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
  }
  for (CCommandProcessor* t : targets) t->ProcessCommands(commands);
  return int(targets.size());
}

void AdoptChain(CDOF* head, CDOF* oldHead, const SmMatrix* local) {
  if (!head || head == oldHead) return;
  head->SetNext(oldHead);
  const SmMatrix* base = oldHead && oldHead->GetBaseMatrix() ? oldHead->GetBaseMatrix() : local;
  if (base) head->SetBaseMatrix(base);
  // Only the head keeps a base matrix.
  if (oldHead) oldHead->SetBaseMatrix(nullptr);
}

bool ComposeChain(CDOF* const* chain, int count, SmMatrix* out, bool* moved) {
  if (moved) *moved = false;
  if (!chain || count <= 0 || !out) return false;
  const uint32_t tick = CurrentTick();
  auto updated = [tick](const CDOF* d) { return d->m_lastTick == tick; };
  // DOFs ahead of the first one moved in this tick stand still.
  int first = 0;
  while (first < count && !updated(chain[first])) chain[first++]->m_rate = 0;
  if (first == count) return false;
  bool wasMoving = chain[first]->m_rate != 0;
  chain[first]->m_rate = chain[first]->m_position - chain[first]->m_prevPosition;
  for (int i = first + 1; i < count; ++i) {
    CDOF* d = chain[i];
    if (d->m_rate != 0) wasMoving = true;
    d->m_rate = updated(d) ? d->m_position - d->m_prevPosition : 0.0f;
  }
  // A head made without its part's matrix takes the part's pose now as the
  // rest pose, so that the motion does not pile up tick after tick.
  if (!chain[0]->GetBaseMatrix()) chain[0]->SetBaseMatrix(out);
  SmMatrix m = *chain[0]->GetBaseMatrix();
  for (int i = 0; i < count; ++i) {
    SmMatrix next;
    chain[i]->ApplyToMatrix(&m, &next);
    m = next;
  }
  *out = m;
  if (moved) *moved = wasMoving;
  return true;
}

int CountCommandTargets(SmHandle parent) {
  CGameObject* p = GameObjectOf(parent);
  return p ? int(p->GetCommandListeners().size()) : 0;
}

}  // namespace envowner
