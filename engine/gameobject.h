// The base of every object of the simulation. This is the beginning of the
// class: so far only the alarm handler that the alarm dispatch calls.
#pragma once

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class CAlarm;

class KORVEL_API CGameObject : public CPersistObject {
 public:
  CGameObject() = default;
  ~CGameObject() override = default;

  // Called by the alarm dispatch for an alarm without callback whose target
  // is this object's scene object. True: the alarm repeats with its period
  // (which the handler may have reset); false: the alarm ends. The base ends
  // it.
  virtual bool OnAlarm(CAlarm* alarm);
};
