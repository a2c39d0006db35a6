// The game engine of one flight. This is the beginning of the class: so far
// it carries what the foundation's registries reach through it (the engine of
// the running flight, its simulation tick counter and its map of global
// property lists), and a simulation tick that counts and dispatches alarms.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/korvel_api.h"

class CCommandRelay;
class CSmPropList;

class KORVEL_API CGameEngine {
 public:
  // The first engine constructed becomes m_geDefault until it is destroyed.
  CGameEngine();
  virtual ~CGameEngine();
  CGameEngine(const CGameEngine&) = delete;
  CGameEngine& operator=(const CGameEngine&) = delete;

  // The engine of the running flight, or null between flights. Alarms read
  // its tick counter, data tables its global property lists.
  static CGameEngine* m_geDefault;

  // Simulation ticks run so far in this flight.
  uint32_t GetTickCounter() const { return m_tickCounter; }

  // One simulation tick: the counter goes up by one first, then (after the
  // tick's command lists) the alarms that are due are dispatched.
  virtual void SimTick();

  // The global property list of a name (a string identifier): true and the
  // list when the engine has one; false, *out untouched, otherwise. The list
  // stays the engine's.
  bool GetGlobalPropList(CSmPropList** out, int32_t name) const;
  // Enters a global property list under a name; the engine takes the list
  // and frees it (and any list it replaces).
  void SetGlobalPropList(int32_t name, CSmPropList* list);

  // The relay to the front end's input side (the console switches the
  // keyboard's character mode through it); null when there is none. The
  // engine does not own a relay set here.
  CCommandRelay* GetCommandRelay() const { return m_commandRelay; }
  void SetCommandRelay(CCommandRelay* relay) { m_commandRelay = relay; }

 protected:
  uint32_t m_tickCounter;
  std::map<int32_t, CSmPropList*> m_globalLists;
  CCommandRelay* m_commandRelay = nullptr;
};

extern "C" {

// Makes an engine for one flight; null when memory is exhausted.
KORVEL_API CGameEngine* CGameEngineConstruct(void);
// Destroys an engine made by CGameEngineConstruct; null is ignored.
KORVEL_API void CGameEngineDestroy(CGameEngine* engine);

}  // extern "C"
