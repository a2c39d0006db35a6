// The engine's answers to the foundation: the running engine's tick, the
// game object an alarm is for, the engine's global property lists and its
// relay to the input side.
#include "engine/commandrelay.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/upcalls.h"
#include "scene/sm.h"
#include "scene/smobject.h"

namespace {

bool EngineTick(uint32_t* tick) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return false;
  *tick = engine->GetTickCounter();
  return true;
}

bool DeliverAlarm(SmHandle target, CAlarm* alarm, bool* repeat) {
  CSmObject* object = smResolve(target);
  if (!object || !object->userData) return false;
  *repeat = static_cast<CGameObject*>(object->userData)->OnAlarm(alarm);
  return true;
}

bool GlobalPropList(int32_t name, CSmPropList** out) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine && engine->GetGlobalPropList(out, name);
}

bool RelayCommands(CSmPropList* commands) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CCommandRelay* relay = engine ? engine->GetCommandRelay() : nullptr;
  if (!relay) return false;
  relay->ProcessCommands(commands);
  return true;
}

const bool g_installed = [] {
  FoundationUpcalls& upcalls = GetFoundationUpcalls();
  upcalls.engineTick = &EngineTick;
  upcalls.deliverAlarm = &DeliverAlarm;
  upcalls.globalPropList = &GlobalPropList;
  upcalls.relayCommands = &RelayCommands;
  return true;
}();

}  // namespace
