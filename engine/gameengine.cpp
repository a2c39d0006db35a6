#include "engine/gameengine.h"

#include "foundation/alarms.h"
#include "foundation/proplist.h"

#include <new>

CGameEngine* CGameEngine::m_geDefault = nullptr;

CGameEngine::CGameEngine() : m_tickCounter(0) {
  if (!m_geDefault) m_geDefault = this;
}

CGameEngine::~CGameEngine() {
  for (auto& entry : m_globalLists) SM_DeletePropList(entry.second);
  m_globalLists.clear();
  if (m_geDefault == this) m_geDefault = nullptr;
}

void CGameEngine::SimTick() {
  ++m_tickCounter;
  CAlarm::DispatchDue();
}

bool CGameEngine::GetGlobalPropList(CSmPropList** out, int32_t name) const {
  auto it = m_globalLists.find(name);
  if (it == m_globalLists.end() || !it->second) return false;
  if (out) *out = it->second;
  return true;
}

void CGameEngine::SetGlobalPropList(int32_t name, CSmPropList* list) {
  CSmPropList*& slot = m_globalLists[name];
  if (slot && slot != list) SM_DeletePropList(slot);
  slot = list;
}

extern "C" {

CGameEngine* CGameEngineConstruct(void) { return new (std::nothrow) CGameEngine(); }

void CGameEngineDestroy(CGameEngine* engine) { delete engine; }

}  // extern "C"
