// Used only inside environment/: what the degrees of freedom, oscillators
// and shadows ask of the engine and of the game objects that own them, in
// one place. Each helper takes the engine of the running flight
// (CGameEngine::m_geDefault) and does nothing that needs it when there is
// none.
#pragma once

#include <cstdint>

#include "scene/smtypes.h"

class CDOF;
class CDOFosc;
class CGameObject;
class CSmPropList;

struct SmMatrix;

namespace envowner {

// The chain of a new head: it links to the old head and takes over its
// base matrix, or copies the part's local matrix when it is the first.
void AdoptChain(CDOF* head, CDOF* oldHead, const SmMatrix* local);
// This tick's motion of an owner's chain (head first) composed from the
// head's base matrix into out; the rates of the chain are renewed. False
// when no DOF moved in this tick; *moved tells whether one moved in the
// tick before.
bool ComposeChain(CDOF* const* chain, int count, SmMatrix* out, bool* moved);

// The engine's tick number and simulation time in milliseconds; 0 without
// an engine.
uint32_t CurrentTick();
uint32_t SimMilliseconds();

// The game object of a scene handle; null for a stale handle or a scene
// object without one.
CGameObject* GameObjectOf(SmHandle handle);

// Flag 0x80 on the owner and its handle into the engine's post-update set,
// unless the owner already carries the flag.
void MarkForPostUpdate(CGameObject* owner);
// Whether the owner's tree is marked for this tick's spring steps.
bool GetTreeMark(CGameObject* owner);
// Whether the owner has a rigid body with its own motion state.
bool HasOwnRigidBody(CGameObject* owner);

// The engine's active and draw sets.
bool IsActive(CGameObject* object);
void ActivateObject(SmHandle handle);
void DeactivateObject(SmHandle handle);
void AddDrawHookObject(SmHandle handle);
void RemoveFromDrawSet(SmHandle handle);
bool InDrawSet(CGameObject* object);

// The start object when its scene name matches, else its first scene
// descendant of that name; a handle only when that object has a game
// object, else 0.
SmHandle FindSubObject(CGameObject* start, int32_t nameId);

// The first degree of freedom of the owner's chain with that name: looked
// up from chain (the chain's head) when given, else among the owner's own,
// else from self and those linked after it; null when none has it.
CDOF* FindOwnerDOF(CGameObject* owner, CDOF* chain, CDOF* self, int32_t name);

// The oscillators that listen for a command on a parent object (its
// command listeners): filed once per registration; unfiling drops every
// filing of the oscillator.
void RegisterCommandTarget(CGameObject* parent, int32_t command, CDOFosc* target);
void UnregisterCommandTarget(CGameObject* parent, int32_t command, CDOFosc* target);
// Hands a command list to every oscillator filed on the parent under a
// name the list holds, once per filing; the number of hand-overs.
int ForwardCommands(SmHandle parent, CSmPropList* commands);
// Registrations held for a parent (all commands).
int CountCommandTargets(SmHandle parent);

}  // namespace envowner
