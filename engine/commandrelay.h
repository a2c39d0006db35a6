// The engine's command relay: lets the engine treat the front end's input
// manager as one of its command processors. The engine makes one relay
// around the configuration's input manager for a flight; through it the
// tick's command lists reach the input side, the tick's input events come
// back, and the crew stations drive the stick's force feedback. Lists
// handed to it are passed on; the relay keeps none of them.
#pragma once

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class CInput;
class CInputManager;
class CSmPropList;

class KORVEL_API CCommandRelay : public CCommandProcessor {
 public:
  // Holds the processor (not owned; it outlives the relay). Null holds
  // nothing: lists are dropped and every forward does nothing.
  explicit CCommandRelay(CCommandProcessor* held) : m_held(held) {}

  void ProcessCommands(CSmPropList* commands) override;

  CCommandProcessor* GetHeld() const { return m_held; }

  // The next list of input events for the tick (the caller owns it): null
  // without an input manager or without an input device; else the oldest
  // queued list, or what the device's poll answers.
  CSmPropList* GetInputEvents();

  void SetForceX(float force);
  void SetForceY(float force);
  void SetConstantForceY(float force);
  void SetForceAux(float force);
  void StartForceEffect1();
  void StartForceEffect2();
  void StartForceEffect3();
  void StartForceLoop1();
  void StartForceLoop2();
  void StopForceLoop();
  void StopForceLoop2();

 private:
  // The held object as an input manager, or null.
  CInputManager* Manager() const;
  // The manager's input device, or null.
  CInput* Device() const;

  CCommandProcessor* m_held;
};
