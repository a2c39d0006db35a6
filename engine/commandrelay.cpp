#include "engine/commandrelay.h"

void CCommandRelay::ProcessCommands(CSmPropList* commands) {
  if (m_held) m_held->ProcessCommands(commands);
}
