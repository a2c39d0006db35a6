// Oscillators: drive one degree of freedom through a timed cycle on
// command: wait (the lead delay), move from one end to the other over the
// run time, wait again (the trailing delay). Commands that reach a named
// parent object of the model (the landing gear's "cmdGearUp", say) are
// forwarded to the oscillators listening for them. At either end of its
// travel an oscillator can hide parts of the model and switch parts off,
// and shows and switches them on again while it runs. A degree of freedom
// spanning exactly 0 to 360 spins: its cycle restarts at every end.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CDOF;
class CGameObject;
class CSmPropList;

class KORVEL_API CDOFosc : public CCommandProcessor {
  SM_DECLARE_PERSIST(CDOFosc)

 public:
  CDOFosc();
  // Unfiles the oscillator from its parent and deletes the rest of the
  // chain.
  ~CDOFosc() override;
  CDOFosc(const CDOFosc&) = delete;
  CDOFosc& operator=(const CDOFosc&) = delete;

  // The oscillator's properties and commands, in list order; a command of
  // the command map issues its mapped action after the list (one level:
  // mapped actions are the built-in ones only). Null does nothing.
  void ProcessCommands(CSmPropList* list) override;

  // Finds the driven degree of freedom in the owner's chain (from the
  // chain's head when given, else among the owner's own, else from self,
  // the degree of freedom carrying the oscillator) and the named objects
  // below the model's root, files the oscillator with its parent, and
  // applies the rest state; then the next oscillator resolves.
  void Resolve(CGameObject* owner, CDOF* chain, CDOF* self = nullptr);
  // Sets the keep-active byte and ticks this oscillator and every next one.
  void TickChain(uint8_t* keepActive);
  // Forward (value >= 1) or backward, the degree of freedom put at the value
  // at once.
  void SetDirection(float value);
  // Along the chain: the enabled byte of the oscillators owned by that
  // object.
  void EnableByParent(SmHandle object, bool enabled);
  void AppendToChain(CDOFosc* osc);

  // One tick (only while enabled and running).
  void Tick();
  // Starts the cycle; the elapsed time is kept.
  void Start();
  // A new direction keeping the position of a run that is under way.
  void SetDirectionKeepPhase(int direction);
  void RecomputeTiming();

  int GetDirection() const { return m_direction; }
  float GetTotalTime() const { return m_total; }
  float GetElapsed() const { return float(m_elapsedMs * 0.001); }
  float GetPhase() const { return m_phase; }
  bool IsRunning() const { return m_running != 0; }
  bool IsContinuous() const { return m_continuous != 0; }
  bool IsLooping() const { return m_looping != 0; }
  bool IsEnabled() const { return m_enabled != 0; }
  bool ObjectsDisabled() const { return m_objectsDisabled != 0; }
  float GetLeadDelay() const { return m_lead; }
  float GetRunTime() const { return m_run; }
  float GetTrailingDelay() const { return m_trail; }
  CDOF* GetDOF() const { return m_dof; }
  SmHandle GetParent() const { return m_parent; }
  SmHandle GetOwner() const { return m_owner; }
  CDOFosc* GetNext() const { return m_next; }
  // The action a command maps to (the first when several), 0 when none.
  int32_t MappedAction(int32_t command) const;
  size_t CommandCount() const { return m_commands.size(); }

 private:
  // with map: names of the command map collect their first action
  void ProcessList(CSmPropList* list, bool useMap);
  void MoveDOF(float fraction, bool force);
  void Hide(SmHandle h);
  void Show(SmHandle h);
  void SwitchOff(SmHandle h);
  void SwitchOn(SmHandle h);
  void Unfile();

  int8_t m_direction = 1;
  float m_total = 0;
  float m_delays[3] = {0, 0, 0};
  // Seconds since the cycle began, kept in milliseconds so that ticks add
  // up without rounding.
  double m_elapsedMs = 0;
  float m_phase = 0;
  uint32_t m_lastTime = 0;
  uint8_t m_continuous = 0;
  uint8_t m_running = 0;
  CDOF* m_dof = nullptr;
  int32_t m_dofName = 0;
  SmHandle m_parent = 0;
  int32_t m_parentName = 0;
  float m_lead = 0, m_run = 0, m_trail = 0;
  uint8_t m_looping = 0;
  std::multimap<int32_t, int32_t> m_commands;
  uint8_t m_hideFlags[2] = {0, 0};
  SmHandle m_hidden[2] = {0, 0};
  int32_t m_hiddenNames[2] = {0, 0};
  uint8_t m_disableFlags[2] = {0, 0};
  uint8_t m_objectsDisabled = 0;
  SmHandle m_disabled[2] = {0, 0};
  int32_t m_disabledNames[2] = {0, 0};
  SmHandle m_owner = 0;
  uint8_t m_enabled = 1;
  CDOFosc* m_next = nullptr;
};
