#include "missions/eventai.h"

SM_IMPLEMENT_PERSIST(CEventAI, CCommandProcessor)

CEventAI::~CEventAI() = default;

void CEventAI::Setup(CMission* mission) { m_mission = mission; }

void CEventAI::ProcessCommands(CSmPropList*) {}

void CEventAI::DoTick() { ++m_ticks; }

void CEventAI::OnPlayerReplaced() {}
