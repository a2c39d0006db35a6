/*
 * Passes command lists to the held processor whatever its class, while input and force calls take
 * effect only when it is a CInputManager. Force levels go to the manager; effects and loops go
 * straight to its device. The held object is looked up afresh on each call, so no device pointer
 * is kept here.
 */
#include "engine/commandrelay.h"

#include "platform/input.h"

void CCommandRelay::ProcessCommands(CSmPropList* commands) {
  if (m_held) m_held->ProcessCommands(commands);
}

CInputManager* CCommandRelay::Manager() const {
  // The class test must come first, because static_cast checks nothing at run time.
  if (!m_held || !m_held->IsKindOf(&CInputManager::s_persistInfo)) return nullptr;
  return static_cast<CInputManager*>(m_held);
}

CInput* CCommandRelay::Device() const {
  CInputManager* manager = Manager();
  return manager ? manager->GetInput() : nullptr;
}

CSmPropList* CCommandRelay::GetInputEvents() {
  CInputManager* manager = Manager();
  // Tested before the queue, so without a device queued lists are left where they are.
  if (!manager || !manager->GetInput()) return nullptr;
  if (!manager->QueueEmpty()) return manager->NextQueuedEvents();
  // Polled only once the queue is empty, which keeps older events ahead of new ones.
  return manager->GetInput()->Poll();
}

void CCommandRelay::SetForceX(float force) {
  if (CInputManager* manager = Manager()) manager->SetForceX(force);
}
void CCommandRelay::SetForceY(float force) {
  if (CInputManager* manager = Manager()) manager->SetForceY(force);
}
void CCommandRelay::SetConstantForceY(float force) {
  if (CInputManager* manager = Manager()) manager->SetConstantForceY(force);
}
void CCommandRelay::SetForceAux(float force) {
  if (CInputManager* manager = Manager()) manager->SetForceAux(force);
}
void CCommandRelay::StartForceEffect1() {
  // Device() is null when either the manager or its input is missing, so one test covers both.
  if (CInput* input = Device()) input->StartForceEffect1();
}
void CCommandRelay::StartForceEffect2() {
  if (CInput* input = Device()) input->StartForceEffect2();
}
void CCommandRelay::StartForceEffect3() {
  if (CInput* input = Device()) input->StartForceEffect3();
}
void CCommandRelay::StartForceLoop1() {
  if (CInput* input = Device()) input->StartForceLoop1();
}
void CCommandRelay::StartForceLoop2() {
  if (CInput* input = Device()) input->StartForceLoop2();
}
void CCommandRelay::StopForceLoop() {
  if (CInput* input = Device()) input->StopForceLoop();
}
void CCommandRelay::StopForceLoop2() {
  if (CInput* input = Device()) input->StopForceLoop2();
}
