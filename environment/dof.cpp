#include "environment/dof.h"

#include "engine/gameengine.h"

CDOF::~CDOF() = default;

void CDOF::SetPosition(float position, bool force) {
  uint32_t tick = CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : 0;
  if (tick != m_lastTick) m_prevPosition = m_position;
  m_position = position;
  if (force || m_redrawTick != tick + 1) m_redrawTick = tick + 1;
  m_lastTick = tick;
}
