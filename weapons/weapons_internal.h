// Used only inside weapons/: small helpers that the guns, tracers and store
// stations share (the tick, the rate, random numbers, flags, sounds and
// property values).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/proplist.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"
#include "views/soundprocessor.h"

namespace weapons {

// The engine's current simulation tick (0 without an engine).
inline uint32_t Now() {
  CGameEngine* e = CGameEngine::m_geDefault;
  return e ? e->GetTickCounter() : 0;
}

// Simulation ticks per second (at least 1).
inline int Rate() { return smTickRate(1); }

inline double TickLength() { return 1.0 / Rate(); }

inline uint32_t Random16() { return uint32_t(smRandom16()) & 0xffffu; }

// A pitch offset in -0.1 .. +0.1.
inline float RandomPitch() { return float(Random16()) * 0.2f / 65536.0f - 0.1f; }

// Sets or clears scene-object bits, keeping the other low bits.
inline void SetSceneBits(CSmObject* o, uint32_t bits, bool on) {
  if (!o) return;
  const uint32_t low = o->flags & SMOBJ_GAME_BITS;
  o->SetFlags(on ? (low | bits) : (low & ~bits));
}

// The value of a float node, or the first value of a float array.
inline bool FloatOf(const CSmPropNode* n, float* out) {
  if (!n) return false;
  if (n->Type() == SM_PROP_FLOAT) {
    *out = n->Value().f;
    return true;
  }
  if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array && n->Value().array->count > 0) {
    *out = n->Value().array->floats()[0];
    return true;
  }
  return false;
}

// A string identifier of a string (or flag) node.
inline bool IdOf(const CSmPropNode* n, int32_t* out) {
  if (!n || (n->Type() != SM_PROP_STRING && n->Type() != SM_PROP_FLAG)) return false;
  *out = n->Value().id;
  return true;
}

// The live handle's game object.
inline CGameObject* Live(SmHandle h) { return h ? CGameObject::FromHandle(h) : nullptr; }

// The handle of the game object on the root of an object's scene tree.
inline SmHandle RootHandle(CSmObject* o) {
  CSmObject* r = o ? o->GetRoot() : nullptr;
  CGameObject* g = r ? static_cast<CGameObject*>(r->userData) : nullptr;
  return g ? g->GetHandle() : 0;
}

// Sound handles: made for an owner and loaded with a definition of a list
// (or the global definitions); 0 when there is no processor.
int32_t MakeSound(SmHandle owner, CSmPropNode* list, int32_t name, bool allowDefault, bool loop = false);
CSoundHandle* FindSound(int32_t id);
void PlaySound(int32_t id, SmHandle source);
void StopSound(int32_t id);
// Adds the flag obSoundsInit to an object's scene property list.
void MarkSoundsInitialised(CGameObject* object);

// The game objects of an object's scene descendants (the object itself
// left out), in descendant order.
std::vector<CGameObject*> PartObjects(CSmObject* object);

// Hides, takes out of collision, deactivates and queues for deletion every
// descendant of an object that carries a live game object.
void DeleteDescendantsLater(CGameObject* object);

}  // namespace weapons

#include "foundation/preferences.h"

namespace weapons {

// A preference member of the default settings, or its default without one.
template <class T>
T Pref(T CPreferences::*member, T fallback) {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->*member : fallback;
}
inline bool UnlimitedAmmo() { return Pref(&CPreferences::UnlimitedAmmo, uint8_t(0)) != 0; }

}  // namespace weapons

namespace weapons {

// The puff of smoke of a shot (a gun's muzzle or a tracer's start): a thin
// short trail at m on the owner, in a grey of that level.
void MakeGunSmoke(const SmMatrix& m, SmHandle owner, uint8_t grey);

}  // namespace weapons

namespace weapons {

// The released-weapon queue of the local player's camera.
void AddWeaponView(SmHandle store);
void RemoveWeaponView(SmHandle store);

}  // namespace weapons
