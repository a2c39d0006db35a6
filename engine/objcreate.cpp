// Object creation, activation and deletion: the scene manager's object hooks
// that the engine installs, the engine's object sets (active, pending-add,
// pending-remove, draw, pre-draw results, DOF, deferred deletes) with the
// 42-byte protocol of their per-tick and per-frame calls, deferred
// initialisation of parts, the closet of template objects, the class map
// and the global lists.
#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/modelcatalog.h"
#include "foundation/debug.h"
#include "foundation/idle.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "platform/render.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smcollrec.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

// Turns scene objects into game objects and runs them until they are deleted. The scene manager
// calls the installed hooks: creation picks a class, ties the game object to its scene object
// through userData, and starts a whole tree when its root arrives, using the lists that the parts
// stored earlier. RunObjectUpdates walks the active set and fills the queue that RunPostUpdates
// empties, while activations, deactivations, detachments and deletions asked for in between wait
// in sets of their own. The sets hold handles, not pointers, and the code looks them up afresh
// after calls that may have deleted the object.
CSmStrID s_obCloset("obCloset");
CSmStrID s_obDynamic("obDynamic");
CSmStrID s_obDeferInit("obDeferInit");
CSmStrID s_sysKillForSW("sysKillForSW");
CSmStrID s_sysKillForHW("sysKillForHW");
CSmStrID s_CAircraft("CAircraft");
CSmStrID s_obProto("obProto");
CSmStrID s_obClass("obClass");
CSmStrID s_obData("obData");
CSmStrID s_targetRadius("targetRadius");

// A missing scene object and one with no game object bound to it both give null, so callers need a
// single test for either case.
CGameObject* GameOf(CSmObject* object) {
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

CGameObject* GameOf(SmHandle handle) { return GameOf(handle ? CSmObject::findAux(handle) : nullptr); }

// The class is found by its registered name; a name that is not registered gives false, just as a
// null object does.
bool IsKind(const CGameObject* game, const char* className) {
  const CPersistInfo* info = CPersistInfo::Find(className);
  return game && info && game->IsKindOf(info);
}

// A nested list's contents as a list of their own.
CSmPropList* CopyNested(const CSmPropNode* node) {
  return node && node->Type() == SM_PROP_LIST ? new CSmPropList(*node) : nullptr;
}

// The 42-byte protocol of Update: answers whether the object stays.
bool RunUpdate(CGameObject* game, bool* wantsPost) {
  // Both answers start at 42, meaning "not written". A post-update is wanted when the first is
  // exactly 1, while any change to the second means "stay". An Update that writes neither
  // therefore leaves the active set and gets no post-update.
  uint8_t post = 42, stay = 42;
  game->Update(&post, &stay);
  *wantsPost = post == 1;
  return stay != 42;
}

}  // namespace

// ---- the engine's object sets ----

void CGameEngine::ActivateObject(CGameObject* object) {
  if (!object) return;
  const SmHandle handle = object->GetHandle();
  if (!handle) return;
  // The flag goes up at once even when the handle has to wait in m_pendingAdd. The sweep at the
  // end of RunObjectUpdates reads it to tell a reactivated object from one that is leaving.
  object->m_obFlags |= CGameObject::kActive;
  // A member of the active set is updated in this walk already (or stays
  // for the next tick when its update asked to leave).
  if (m_iterating && !m_activeSet.count(handle))
    m_pendingAdd.insert(handle);
  else if (m_activeSet.insert(handle).second)
    m_activeListStale = true;
}

// During the walk the handle is merely noted and ApplyPendingRemovals takes it out later. The walk
// does not test kActive, so an object deactivated by another one before its turn still gets its
// update in that tick.
void CGameEngine::DeactivateObject(CGameObject* object) {
  if (!object) return;
  object->m_obFlags &= ~CGameObject::kActive;
  const SmHandle handle = object->GetRawHandle();
  if (m_iterating)
    m_pendingRemove.insert(handle);
  else if (m_activeSet.erase(handle))
    m_activeListStale = true;
}

// kDrawHook mirrors membership of m_drawSet, which ChannelPreDraw walks. Unlike the active set
// there is no pending set here: the handle goes in directly.
void CGameEngine::AddDrawHookObject(CGameObject* object) {
  if (!object) return;
  const SmHandle handle = object->GetHandle();
  if (!handle) return;
  object->m_obFlags |= CGameObject::kDrawHook;
  m_drawSet.insert(handle);
}

void CGameEngine::RemoveFromDrawSet(CGameObject* object) {
  if (!object) return;
  object->m_obFlags &= ~CGameObject::kDrawHook;
  m_drawSet.erase(object->GetRawHandle());
}

// Membership lasts until the next ChannelPostDraw, which empties the set and calls ApplyDOFs.
// Adding an object twice before then still leads to one call.
void CGameEngine::AddToDOFSet(CGameObject* object) {
  if (!object) return;
  const SmHandle handle = object->GetHandle();
  if (!handle) return;
  object->m_obFlags |= CGameObject::kInDOFSet;
  m_dofSet.insert(handle);
}

void CGameEngine::DeleteObjectLater(CGameObject* object, bool withDescendants) {
  if (object) DeleteHandleLater(object->GetHandle(), withDescendants);
}

// Marks the object now and leaves the deletion itself to DeleteQueuedObjects, so code still using
// the object in this tick keeps a valid pointer. A second request returns early, so the first one
// decides about the parts: asking without descendants and then with them still frees the children.
void CGameEngine::DeleteHandleLater(SmHandle handle, bool withDescendants) {
  CSmObject* record = handle ? CSmObject::findAux(handle) : nullptr;
  CGameObject* game = GameOf(record);
  if (!game || (game->m_obFlags & CGameObject::kDeleted)) return;
  record->SetFlags((record->flags | 0x1u) & SMOBJ_GAME_BITS);
  // The flags are read again here so that the second bit is added to what the first call left
  // behind.
  record->SetFlags((record->flags | 0x2u) & SMOBJ_GAME_BITS);
  // From here on RunObjectUpdates drops the object without updating it, and ApplyDamage refuses
  // further damage.
  game->m_obFlags |= CGameObject::kDeleted;
  if (withDescendants) game->m_obFlags |= CGameObject::kDeleteWithParts;
  m_deferredDeletes.insert(handle);
}

void CGameEngine::RequestPostUpdate(SmHandle object) { QueuePostUpdate(object); }

// Keeps m_postUpdateSet sorted by handle and free of duplicates, so an object asking twice is run
// once.
void CGameEngine::QueuePostUpdate(SmHandle handle) {
  // Objects are mostly queued in ascending order (the active set's), so
  // most go on the end.
  std::vector<SmHandle>& queue = m_postUpdateSet;
  // With 3 and 7 queued, 9 goes straight on the end; 5, or a second 7, needs the search below.
  if (queue.empty() || queue.back() < handle) {
    queue.push_back(handle);
    return;
  }
  const auto at = std::lower_bound(queue.begin(), queue.end(), handle);
  if (at != queue.end() && *at == handle) return;
  // Example: the queue is 3, 7, 9 and index 2 (handle 9) is running. Inserting 5 gives place 1 and
  // moves 9 to index 3, so the running index must become 3 too; otherwise the loop's next step
  // would run 9 a second time.
  const size_t place = size_t(at - queue.begin());
  queue.insert(at, handle);
  // One queued while the queue runs is run in its turn when it comes after
  // the one running, and keeps the running one's turn when it comes before.
  if (m_runningPostUpdates && place <= m_postUpdateAt) ++m_postUpdateAt;
}

void CGameEngine::ClearPostUpdates() { m_postUpdateSet.clear(); }

void CGameEngine::ProcessInitialCommands(CCommandProcessor* object) {
  // InitialiseTree calls this after an object's own commands, so where both set the same thing the
  // initial commands have the last word.
  if (object && m_initialCommands) object->ProcessCommands(m_initialCommands);
}

void CGameEngine::RunObjectUpdates() {
  // Leavers are collected here and erased after the walks, which lets a later activation in the
  // same tick still save them.
  std::vector<SmHandle> removals;
  auto update = [&](SmHandle handle) {
    CGameObject* game = GameOf(handle);
    // An object that is gone or already marked for deletion gets no update and just drops out of
    // the set.
    if (!game || (game->m_obFlags & CGameObject::kDeleted)) {
      removals.push_back(handle);
      return false;
    }
    bool post = false;
    const bool stays = RunUpdate(game, &post);
    if (post) {
      game->m_obFlags |= CGameObject::kPostUpdate;
      QueuePostUpdate(handle);
    }
    if (!stays) {
      // Clearing the flag now matters for the sweep below: if it is set again by then, somebody
      // activated the object after it asked to leave.
      game->m_obFlags &= ~CGameObject::kActive;
      removals.push_back(handle);
    }
    return true;
  };
  // The walk uses a flat copy of the set, rebuilt when membership has changed since the last tick.
  // This is why each insertion or erasure that takes effect must raise m_activeListStale.
  if (m_activeListStale) {
    m_activeList.assign(m_activeSet.begin(), m_activeSet.end());
    m_activeListStale = false;
  }
  // The set stays as it is through the walk: objects activated in it wait
  // in m_pendingAdd, deactivated ones in m_pendingRemove.
  m_iterating = true;
  for (SmHandle handle : m_activeList) update(handle);
  m_iterating = false;
  // Objects activated during the walk get their first update in the same tick. Those they activate
  // in turn form the next pass, and so on until a pass activates nothing new.
  while (!m_pendingAdd.empty()) {
    std::set<SmHandle> pass;
    // Swapping empties m_pendingAdd before the pass, so updates can insert into it without
    // disturbing the set being walked.
    pass.swap(m_pendingAdd);
    m_iterating = true;
    for (SmHandle handle : pass) {
      // In the set before its update, so that activating it again from
      // there does not queue it once more.
      if (GameOf(handle) && m_activeSet.insert(handle).second) m_activeListStale = true;
      update(handle);
    }
    m_iterating = false;
  }
  for (SmHandle handle : removals) {
    // An object removed but activated again later in the walk stays.
    CGameObject* game = GameOf(handle);
    // Example: A's update asks to leave, then B's update activates A. kActive is set again, so A
    // keeps its place; a deleted object goes regardless of the flag.
    if (game && (game->m_obFlags & CGameObject::kActive) && !(game->m_obFlags & CGameObject::kDeleted)) continue;
    if (m_activeSet.erase(handle)) m_activeListStale = true;
  }
}

void CGameEngine::RunPostUpdates() {
  m_runningPostUpdates = true;
  // The loop goes by index because a PostUpdate may queue further objects, which can reallocate
  // the vector; QueuePostUpdate corrects m_postUpdateAt when it inserts at or before it.
  for (m_postUpdateAt = 0; m_postUpdateAt < m_postUpdateSet.size(); ++m_postUpdateAt) {
    CSmObject* record = CSmObject::findAux(m_postUpdateSet[m_postUpdateAt]);
    if (CGameObject* game = record ? static_cast<CGameObject*>(record->userData) : nullptr) {
      game->PostUpdate();
      // Cleared after the call, so kPostUpdate still reads as set while PostUpdate runs.
      game->m_obFlags &= ~CGameObject::kPostUpdate;
    }
  }
  m_runningPostUpdates = false;
  ClearPostUpdates();
}

void CGameEngine::ApplyPendingRemovals() {
  while (!m_pendingRemove.empty()) {
    std::set<SmHandle> pass;
    // As with the pending additions, the set is swapped out before it is walked.
    pass.swap(m_pendingRemove);
    for (SmHandle handle : pass) {
      if (CGameObject* game = GameOf(handle)) game->m_obFlags &= ~CGameObject::kActive;
      // The erasure does not depend on the lookup, so the handle of an object that has vanished
      // meanwhile is cleaned out as well.
      if (m_activeSet.erase(handle)) m_activeListStale = true;
    }
  }
}

void CGameEngine::ProcessTickDetachQueue(bool updateBodies) {
  // Two queues share this code: one for parts that come loose during a tick, one for parts
  // detached while a tree is being set up. InitialiseTree runs the second when the tree is
  // complete.
  std::set<SmHandle>& queue = updateBodies ? m_tickDetachQueue : m_creationDetachQueue;
  std::set<SmHandle> pass;
  pass.swap(queue);
  for (SmHandle handle : pass) {
    CSmObject* object = CSmObject::findAux(handle);
    CGameObject* game = GameOf(object);
    // A queued part may have been deleted or detached since; such an entry is dropped silently.
    if (!game || !object->IsAttached()) continue;
    CSmObject* parent = object->GetParent();
    if (!parent) continue;
    // Kept before the link is cut, because the release hook below still has to name the former
    // parent.
    const SmHandle parentHandle = parent->handle;
    if (!parent->DetachChild(static_cast<CSmAttachedObject*>(object), false)) continue;
    // The release hook is called directly from here while the object is static; it becomes
    // dynamic, as an object of its own, after its game object has been told.
    smMakeObjStatic(handle);
    ReleaseObjectCallback(handle, parentHandle);
    smMakeObjDynamic(handle);
    if (updateBodies) {
      // Looked up again because the notification may have deleted the object. The tick's queue
      // also moves the freed body on by one step, which the creation queue leaves out.
      game = GameOf(handle);
      if (game && game->GetOwnInertia()) game->GetOwnInertia()->Integrate();
    }
  }
}

void CGameEngine::ProcessDeferredDeletes() { DeleteQueuedObjects(); }

// An object marked kDeleteWithParts goes with its whole tree. Otherwise its children are cut loose
// first and live on as separate objects, and the object alone is deleted.
void CGameEngine::DeleteQueuedObjects() {
  if (m_deferredDeletes.empty()) return;
  std::set<SmHandle> pending;
  // Deletions requested while this pass runs collect in the emptied set and wait for the next
  // call.
  pending.swap(m_deferredDeletes);
  for (SmHandle handle : pending) {
    CSmObject* object = CSmObject::findAux(handle);
    CGameObject* game = GameOf(object);
    // The object may already have gone with a tree deleted earlier in this pass.
    if (!game) continue;
    if (game->m_obFlags & CGameObject::kDeleteWithParts) {
      smDeleteObjTree(handle);
      continue;
    }
    // The child handles are copied first because detaching changes the sibling chain being
    // followed.
    std::vector<SmHandle> children;
    for (CSmAttachedObject* c = object->GetFirstChild(); c; c = c->nextSibling) children.push_back(c->handle);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      // Parent and child are looked up for each step, since the release notification of an earlier
      // child may have deleted either.
      object = CSmObject::findAux(handle);
      CSmObject* child = CSmObject::findAux(*it);
      if (!object || !child || !child->IsAttached()) continue;
      if (!object->DetachChild(static_cast<CSmAttachedObject*>(child), false)) continue;
      smMakeObjStatic(*it);
      ReleaseObjectCallback(*it, handle);
      smMakeObjDynamic(*it);
    }
    if (CSmObject::findAux(handle)) smDeleteObj(handle);
  }
}

// ---- global data ----

bool CGameEngine::RegisterGlobalData(const CSmPropNode* props, SmHandle handle) {
  // Answers whether the list holds global data, in which case CreateObjectCallback deletes the
  // scene object instead of giving it a game object.
  if (!props) return false;
  bool registered = false;
  for (const CSmPropNode* node = props->First(); node; node = node->Next()) {
    if (node->Name() != s_obData) continue;
    int32_t name = 0;
    const CSmPropNode* list = nullptr;
    // Two forms are accepted: an "obData" list is filed under the name of the scene object, and an
    // "obData" string followed by a list is filed under that string.
    if (node->Type() == SM_PROP_LIST) {
      CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
      name = object ? int32_t(object->GetNameID()) : 0;
      list = node;
    } else if (node->Type() == SM_PROP_STRING) {
      const CSmPropNode* next = node->Next();
      if (next && next->Type() == SM_PROP_LIST) {
        name = node->Value().id;
        list = next;
        // Steps over the list just taken, so the loop does not look at it as an entry of its own.
        node = next;
      }
    }
    if (!list || !name) continue;
    // The first list under a name wins. A repeat is not stored but still counts as registered, so
    // its holder is removed as well.
    if (m_globalLists.count(name) && m_globalLists[name]) {
      registered = true;
      continue;
    }
    SetGlobalPropList(name, CopyNested(list));
    registered = true;
  }
  return registered;
}

// ---- the scene manager's hooks ----

namespace {

// The class of the root being initialised while the workshop's entries are
// written into the player's model (0 when the root is no catalogued
// aircraft).
int32_t g_cataloguedClass = 0;

}  // namespace

void CGameEngine::InitialiseTree(SmHandle rootHandle, CSmPropList* props) {
  CSmObject* root = CSmObject::findAux(rootHandle);
  if (!root) return;
  // Taken into a local and reset at once: commands run below may create other trees, whose roots
  // come through here too and must not be taken for the catalogued aircraft.
  const int32_t cataloguedClass = g_cataloguedClass;
  g_cataloguedClass = 0;  // objects made while the tree starts are not the model's
  if (cataloguedClass) CModelCatalogue::CatalogueAircraftLists(props);
  std::deque<SmHandle> descendants;
  root->GetDescendants(descendants);
  // Parts are initialised before the root, so the root's commands find them ready.
  for (SmHandle h : descendants) {
    if (h == rootHandle) continue;
    CSmObject* part = CSmObject::findAux(h);
    CGameObject* game = GameOf(part);
    if (!game) continue;
    if (part->properties) {
      // This is the list that CreateObjectCallback stored when the part was created before its
      // root went live. A copy is run because the commands may alter the object's properties, and
      // the stored one is removed afterwards so that it does not run again.
      if (CSmPropList* defer = CopyNested(part->properties->Find(s_obDeferInit))) {
        if (cataloguedClass)
          CModelCatalogue::CatalogueModelPart(game, h, int32_t(part->GetNameID()), 0, defer);
        game->ProcessCommands(defer);
        delete defer;
        part = CSmObject::findAux(h);
        if (part && part->properties) part->properties->RemoveProperty(s_obDeferInit);
      }
    }
    // The part's own commands may have deleted it, hence the new lookup; the same holds after the
    // initial commands.
    game = GameOf(h);
    if (!game) continue;
    ProcessInitialCommands(game);
    game = GameOf(h);
    // Commands may have activated the part already, in which case it is left as it is.
    if (game && !(game->m_obFlags & CGameObject::kActive)) ActivateObject(game);
  }
  CGameObject* game = GameOf(rootHandle);
  if (!game) return;
  if (cataloguedClass && props) {
    root = CSmObject::findAux(rootHandle);
    CModelCatalogue::CatalogueModelPart(game, rootHandle, root ? int32_t(root->GetNameID()) : 0, cataloguedClass,
                                        props);
  }
  if (props) game->ProcessCommands(props);
  game = GameOf(rootHandle);
  if (!game) return;
  if (IsKind(game, "CVehicle") && game->GetOwnInertia()) {
    // The engine the catalogue weighed carries the propeller with it.
    if (cataloguedClass) {
      CGameObject* engineObject = GameOf(CModelCatalogue::GetEngineObject());
      if (engineObject && engineObject->GetOwnInertia()) {
        const float pounds = CModelCatalogue::GetPropellerWeight() + CModelCatalogue::GetEngineWeight();
        // SetWeight is given slugs, pounds divided by 32.2: a 260-pound engine with a 62-pound
        // propeller makes 322 pounds, or 10 slugs.
        engineObject->GetOwnInertia()->SetWeight(pounds / 32.2f);
        engineObject->m_obFlags &= ~CGameObject::kNoWeightSharing;
      }
    }
    // Marked dirty first so that the update really recalculates, now that the parts, the root's
    // commands and perhaps the engine weight are settled.
    game->GetOwnInertia()->MarkDirty();
    game->GetOwnInertia()->UpdateIfDirty();
  }
  ProcessInitialCommands(game);
  game = GameOf(rootHandle);
  if (game && !(game->m_obFlags & CGameObject::kActive)) ActivateObject(game);
  // Detachments queued during the set-up wait until here so that the loops above work on an
  // unchanged tree.
  ProcessTickDetachQueue(false);
}

// Runs for each new scene object and sends it one of three ways: deleted on the spot (kill switch
// or global data), put in the closet as a template, or bound to a new game object. A root then
// starts its tree at once, while a part stores its list until its root does so. The object is
// looked up again after each step that can run game code.
void CGameEngine::CreateObjectCallback(SmHandle handle, CSmPropList* props, int kind) {
  CGameEngine* engine = m_geDefault;
  CSmObject* object = CSmObject::findAux(handle);
  if (!engine || !object) return;

  // 1. Loading progress: every 100th object of the start-up, steps 0 to 5.
  ++engine->m_createdObjects;
  if (GetGameState() == kGameInitialising && engine->m_createdObjects % 100 == 0) {
    // Objects 100 to 600 give steps 0 to 5; from object 700 on the step is 6 or more and is not
    // shown.
    const uint32_t step = engine->m_createdObjects / 100 - 1;
    if (step <= 5 && engine->m_config.m_pRender) engine->m_config.m_pRender->SetLoadingProgress(int(step));
  }

  // 2. A clone without a list takes its closet list.
  CSmPropList* borrowed = nullptr;
  if (kind == SM_CREATED_CLONED) {
    // The borrowed copy belongs to this call, so each way out below has to delete it.
    if (!props && object->properties) props = borrowed = CopyNested(object->properties->Find(s_obCloset));
    if (props) props->RemoveProperty(s_obDynamic);
    // The clone may carry over its template's stored start-up list, which must not run for it; a
    // part gets a new one from its own list further down.
    if (object->properties) object->properties->RemoveProperty(s_obDeferInit);
  }

  bool toCloset = false;
  if (props) {
    // 3a. Kill switches by renderer kind.
    const int32_t kill = g3issoftwaredevice() ? s_sysKillForSW.GetID() : s_sysKillForHW.GetID();
    const CSmPropNode* killNode = props->Find(kill);
    // The switch works by being there as a number; its value is not read.
    if (killNode && (killNode->Type() == SM_PROP_FLOAT || killNode->Type() == SM_PROP_POINTER)) {
      delete borrowed;
      smDeleteObjTree(handle);
      return;
    }
    // 3b. A holder of global lists is not an object of the scene.
    if (engine->RegisterGlobalData(props, handle)) {
      // A kill switch removes the whole tree, a holder of global lists just itself.
      delete borrowed;
      smDeleteObj(handle);
      return;
    }
    // 3c. A dynamic object of a database only waits in the closet.
    if (kind == SM_CREATED_LOADED && props->Find(s_obDynamic)) toCloset = true;
  }

  if (!toCloset) {
    // 3d, 4. The class of "obProto"; a plain game object otherwise.
    CGameObject* game = nullptr;
    SmPropValue value;
    int32_t classId = 0;
    if (props && props->GetProperty(s_obProto, &value) == SM_PROP_STRING) {
      // The workshop's engine kind stands in for the model's.
      classId = CModelCatalogue::IsOn() ? CModelCatalogue::ReplaceEngineClass(value.id) : value.id;
      if (const char* text = SM_IDToStr(classId)) {
        const std::string name(text);  // the pool's texts move when it grows
        CPersistObject* made = CPersistInfo::CreateInstanceOf(name.c_str());
        if (made && made->IsKindOf(&CGameObject::s_persistInfo))
          game = static_cast<CGameObject*>(made);
        else
          delete made;
      }
    }
    // Covers a missing "obProto", a class name that cannot be created, and a class that is not a
    // game object.
    if (!game) game = new CGameObject();
    // 5. Binding.
    object = CSmObject::findAux(handle);
    // Constructing the game object may have run other code, so the scene object must still exist
    // and still be unbound; if not, the new game object is thrown away.
    if (object && !object->userData) {
      game->SetHandle(handle);
      object->userData = game;
    } else {
      delete game;
    }
    object = CSmObject::findAux(handle);
    // Roots and parts divide here: a part cannot be initialised yet because the tree above it may
    // be incomplete.
    if (object && object->GetRoot() == object) {
      // 6. A root goes live and initialises its tree, parts first.
      smMakeObjLive(handle);
      engine->m_lastRoot = handle;
      // Saved and restored because initialising the tree can create objects, which brings control
      // back into this function.
      const int32_t saved = g_cataloguedClass;
      g_cataloguedClass = CModelCatalogue::IsOn() && classId == s_CAircraft.GetID() ? classId : 0;
      engine->InitialiseTree(handle, props);
      g_cataloguedClass = saved;
    } else if (object && props) {
      // InitialiseTree picks this list up when it comes to the part.
      if (!object->properties) object->properties = SM_NewPropList();
      object->properties->SetProperty(s_obDeferInit, SM_PROP_LIST, SmPropValue::List(props));
    }
    // 7. The class map and the target radius.
    object = CSmObject::findAux(handle);
    if (object && props) {
      // An object may carry several "obClass" entries and is then listed under each of those
      // classes.
      for (const CSmPropNode* node = props->First(); node; node = node->Next()) {
        if (node->Name() == s_obClass && node->Type() == SM_PROP_STRING) {
          std::vector<uint32_t>& ids = engine->m_classMap[node->Value().id];
          ids.push_back(handle);
        } else if (node->Name() == s_targetRadius && node->Type() == SM_PROP_FLOAT) {
          // The radius moves from the creation list into the object's own properties, where it can
          // be found after the list is gone.
          if (!object->properties) object->properties = SM_NewPropList();
          object->properties->SetProperty(s_targetRadius, SM_PROP_FLOAT, node->Value());
        }
      }
    }
  } else {
    // 8. The closet.
    const int32_t name = int32_t(object->GetNameID());
    // The first template of a name is kept and later ones are left alone. Only a root is entered
    // in the map.
    if (!engine->m_closet.count(name)) {
      if (!object->properties) object->properties = SM_NewPropList();
      if (props)
        object->properties->SetProperty(s_obCloset, SM_PROP_LIST, SmPropValue::List(props));
      else
        object->properties->SetProperty(s_obCloset, SM_PROP_LIST, SmPropValue::List(nullptr));
      if (object->GetRoot() == object) engine->m_closet[name] = handle;
    }
  }

  // 9.
  if (borrowed) {
    // The clone has used the closet list, so both the copy and the clone's own "obCloset" property
    // go.
    delete borrowed;
    if ((object = CSmObject::findAux(handle)) && object->properties) object->properties->RemoveProperty(s_obCloset);
  }
  IdleThings(15);
}

void CGameEngine::DeleteObjectCallback(SmHandle handle) {
  CSmObject* object = CSmObject::findAux(handle);
  CGameObject* game = GameOf(object);
  if (!game) return;
  // Taken out of the sets while the game object still exists to be asked for its handle. The score
  // follows before the deletion, as it reads the object's properties.
  if (CGameEngine* engine = m_geDefault) {
    engine->DeactivateObject(game);
    engine->RemoveFromDrawSet(game);
  }
  game->AwardScoreIfPlaying();
  delete game;
  if ((object = CSmObject::findAux(handle)) && object->userData == game) object->userData = nullptr;
}

void CGameEngine::AttachObjectCallback(SmHandle child) {
  if (CGameObject* game = GameOf(child)) game->Attach();
}

void CGameEngine::DetachObjectCallback(SmHandle child) {
  CSmObject* object = CSmObject::findAux(child);
  CGameObject* game = GameOf(object);
  if (!game) return;
  // The root's flag is read before Detach runs, which may change the tree. If Detach answers true,
  // the child is queued for deletion, with its parts when the root was being deleted that way.
  CSmObject* root = object->GetRoot();
  const CGameObject* rootGame = GameOf(root);
  const bool withParts = rootGame && (rootGame->m_obFlags & CGameObject::kDeleteWithParts);
  if (game->Detach())
    if (CGameEngine* engine = m_geDefault) engine->DeleteObjectLater(GameOf(child), withParts);
}

void CGameEngine::ReleaseObjectCallback(SmHandle child, SmHandle formerParent) {
  // The former parent may be gone already; NotifyDetached then receives null.
  if (CGameObject* game = GameOf(child)) game->NotifyDetached(GameOf(formerParent));
}

int CGameEngine::CollideCallback(SmHandle a, SmHandle b) {
  CSmObject* oa = CSmObject::findAux(a);
  CSmObject* ob = CSmObject::findAux(b);
  // The answer is 2 when both objects exist and both carry flag 0x10000, otherwise 0.
  return oa && ob && (oa->flags & 0x10000u) && (ob->flags & 0x10000u) ? 2 : 0;
}

void CGameEngine::FreeCollisionCallback(void* entry) {
  auto* point = static_cast<SmCollisionPoint*>(entry);
  if (!point || !point->owner) return;
  delete static_cast<CCommandProcessor*>(point->owner);
  // Cleared so that freeing the same entry again does not delete its owner twice.
  point->owner = nullptr;
}

void CGameEngine::BelowMinZCallback(SmHandle handle) {
  CSmObject* object = CSmObject::findAux(handle);
  CGameObject* game = GameOf(object);
  // Parts below the limit are ignored, as they go with their root. Shadows are exempt.
  if (!game || object->GetRoot() != object || IsKind(game, "CShadow")) return;
  if (CGameEngine* engine = m_geDefault) engine->DeleteObjectLater(game, true);
}

void CGameEngine::InstallObjectHooks() {
  smSetNewObjFunc(&CreateObjectCallback);
  smSetDelObjFunc(&DeleteObjectCallback);
  smSetAttachObjFunc(&AttachObjectCallback);
  smSetDetachObjFunc(&DetachObjectCallback);
  smSetReleaseObjFunc(&ReleaseObjectCallback);
  smSetCollideFunc(&CollideCallback);
  smSetFreeCollisionFunc(&FreeCollisionCallback);
  smSetBelowMinZFunc(&BelowMinZCallback);
}

void CGameEngine::RemoveObjectHooks() {
  // The delete hook stays until the scene manager is gone: deletions during
  // shut-down still delete game objects.
  smSetNewObjFunc(nullptr);
  smSetAttachObjFunc(nullptr);
  smSetDetachObjFunc(nullptr);
  smSetReleaseObjFunc(nullptr);
  smSetCollideFunc(nullptr);
  smSetBelowMinZFunc(nullptr);
}

// ---- the channels' draw hooks ----

void CGameEngine::ChannelPreDraw(double, CSmChannel* channel, const SmMatrix*, uintptr_t) {
  CGameEngine* engine = m_geDefault;
  if (!engine) return;
  g3lightbind(1, 0);
  // Erasing from the set while the loop walks it would invalidate the iterator, so removals wait
  // until the end.
  std::vector<SmHandle> removals;
  for (SmHandle handle : engine->m_drawSet) {
    // An object outside this channel's view is not asked, but stays in the set unless it no longer
    // exists; another channel may see it. Without a channel no view test is made.
    if (channel && !smIsObjInChanView(channel, handle, nullptr)) {
      if (!CSmObject::findAux(handle)) removals.push_back(handle);
      continue;
    }
    CGameObject* game = GameOf(handle);
    if (!game) {
      removals.push_back(handle);
      continue;
    }
    // The same protocol as in RunUpdate: 1 in the first byte asks to be drawn, and an untouched
    // second byte means leaving the set.
    uint8_t draw = 42, stay = 42;
    game->PreDraw(&draw, &stay);
    if (draw == 1) engine->m_preDrawResults.insert(handle);
    if (stay == 42) {
      game->m_obFlags &= ~CGameObject::kDrawHook;
      removals.push_back(handle);
    }
  }
  for (SmHandle handle : removals) engine->m_drawSet.erase(handle);
}

void CGameEngine::ChannelPostDraw(double, CSmChannel*, const SmMatrix*, uintptr_t) {
  CGameEngine* engine = m_geDefault;
  if (!engine) return;
  // The camera the channel drew with; the main picture's becomes the main
  // camera, whose eye point (the camera's position in the world, minus R
  // transposed times t) the overlays' cloud check uses.
  SmMatrix camera;
  g3getfloatmatrix(&camera);
  if (engine->m_renderPhase == 1) {
    engine->m_mainCamera = camera;
    // Example: with no rotation and t = (0, 0, 10) the eye point is (0, 0, -10).
    for (int c = 0; c < 3; ++c)
      engine->m_eyePoint[c] = -(camera.t[0] * double(camera.L[c][0]) + camera.t[1] * double(camera.L[c][1]) +
                                camera.t[2] * double(camera.L[c][2]));
  }
  const double fraction = smGetFrameFraction();
  // Draws from a copy, so a Draw that changes the result set cannot upset the loop.
  for (SmHandle handle : std::vector<SmHandle>(engine->m_preDrawResults.begin(), engine->m_preDrawResults.end())) {
    CSmObject* object = CSmObject::findAux(handle);
    CGameObject* game = GameOf(object);
    if (!game) continue;
    SmMatrix m;
    // A moving object is drawn at its place for this fraction of the tick, which keeps motion
    // smooth between ticks; others have just one matrix.
    if (object->IsMoving())
      static_cast<CSmMovingObject*>(object)->GetMatrixAt(&m, fraction);
    else
      m = *object->GetMatrix();
    g3pushmatrix();
    g3multfloatmatrix(&m);
    game->Draw(fraction);
    g3popmatrix();
  }
  std::set<SmHandle> dofs;
  // Swapped out first, so an object added again while DOFs are applied waits for the next
  // channel's pass.
  dofs.swap(engine->m_dofSet);
  for (SmHandle handle : dofs)
    if (CGameObject* game = GameOf(handle)) {
      game->ApplyDOFs();
      game->m_obFlags &= ~CGameObject::kInDOFSet;
    }
}
