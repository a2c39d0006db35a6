// An animated degree of freedom of an object: its position as a fraction of
// its travel (a full turn of a rotating one is 1), the previous position,
// the tick of its last update and its rate per tick. This is the least the
// engine needs; the spring, load and matrix operations come with the
// environment's degrees of freedom.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class KORVEL_API CDOF {
 public:
  explicit CDOF(SmHandle owner) : m_owner(owner) {}
  virtual ~CDOF();

  SmHandle GetOwner() const { return m_owner; }
  // Sets the position; the owner is marked for a redraw at most once per
  // tick unless forced.
  void SetPosition(float position, bool force);
  bool RedrawMarked() const { return m_redrawTick != 0; }

  float m_position = 0;
  float m_prevPosition = 0;
  uint32_t m_lastTick = 0;
  float m_rate = 0;

 private:
  SmHandle m_owner;
  uint32_t m_redrawTick = 0;
};
