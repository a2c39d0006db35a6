// The engine's command relay: lets the engine treat the front end's input
// side as one of its command processors. Lists handed to it are passed on to
// the held processor; the relay keeps none of them (the caller deletes them).
#pragma once

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class KORVEL_API CCommandRelay : public CCommandProcessor {
 public:
  // Holds the processor (not owned; it outlives the relay). Null holds
  // nothing and every list is dropped.
  explicit CCommandRelay(CCommandProcessor* held) : m_held(held) {}

  void ProcessCommands(CSmPropList* commands) override;

  CCommandProcessor* GetHeld() const { return m_held; }

 private:
  CCommandProcessor* m_held;
};
