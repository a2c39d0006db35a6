// The base of the event referees: the engine creates the referee named by
// the mission's event class through the class registry and calls these four
// operations. The base referee decides nothing; the free-flight, limbo and
// the other referees derive from it.
#pragma once

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class CMission;

class KORVEL_API CEventAI : public CCommandProcessor, public CFlightReferee {
  SM_DECLARE_PERSIST(CEventAI)

 public:
  CEventAI() = default;
  ~CEventAI() override;

  // Set-up with the flight's mission (may be null).
  virtual void Setup(CMission* mission);
  // The tick's command list.
  void ProcessCommands(CSmPropList* commands) override;
  // The per-tick state machine.
  void DoTick() override;
  // The player's vehicle was replaced.
  void OnPlayerReplaced() override;

  CMission* GetMission() const { return m_mission; }
  unsigned GetTicks() const { return m_ticks; }

 protected:
  CMission* m_mission = nullptr;
  unsigned m_ticks = 0;
};
