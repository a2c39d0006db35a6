#include "missions/limbotape.h"

#include <deque>

#include "engine/gameengine.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CLimboTape, CGameObject)

namespace {

LimboTapeHook g_hook = nullptr;
void* g_hookData = nullptr;

}  // namespace

void SetLimboTapeHook(LimboTapeHook callback, void* data) {
  g_hook = callback;
  g_hookData = callback ? data : nullptr;
}

LimboTapeHook GetLimboTapeHook() { return g_hook; }
void* GetLimboTapeHookData() { return g_hookData; }

CLimboTape::~CLimboTape() = default;

void CLimboTape::OnCollision(const SmHitData*) { Break(); }

void CLimboTape::OnSurfaceContact(const SmHitData* record) {
  CGameObject::OnSurfaceContact(record);
  OnCollision(record);
}

void CLimboTape::OnStruck(const SmHitData*) { Break(); }

void CLimboTape::AwardScoreIfPlaying() {
  CGameObject::AwardScoreIfPlaying();
  if (g_hook) g_hook(g_hookData, GetRawHandle());
}

void CLimboTape::Break() {
  if ((m_obFlags & kDeleted) || m_cut) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  const SmHandle own = GetHandle();
  if (engine && own) engine->DeleteHandleLater(own, false);
  if (CSmObject* object = own ? CSmObject::findAux(own) : nullptr) {
    std::deque<SmHandle> parts;
    object->GetDescendants(parts);
    for (SmHandle handle : parts) {
      CGameObject* part = CGameObject::FromHandle(handle);
      if (!part || (part->m_obFlags & kDeleted)) continue;
      // Hidden and out of collisions, inactive, deleted after the tick.
      if (engine) engine->DeleteHandleLater(handle, false);
      part->m_obFlags |= kDeleted;
    }
  }
  m_cut = 1;
}
