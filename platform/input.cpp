/*
 * Supplies the parts of an input device that do not depend on the hardware, and a manager that
 * stands between callers and whichever device is set. PostEvent gathers events into one pending
 * list; TakeEvents hands that list over and leaves the device without one, so the next event
 * starts afresh. The control panel, transmitter and force services of the base answer 0 or do
 * nothing, so a derived device overrides just those it has. The manager tests its input pointer
 * before forwarding a call, and its queue of lists is separate from the device's pending list.
 */
#include "platform/input.h"

#include <new>

#include "foundation/proplist.h"

// Deletes the events posted since the last TakeEvents. A list already handed out is not touched,
// because TakeEvents cleared the member.
CInput::~CInput() {
  SM_DeletePropList(m_pendingEvents);
  m_pendingEvents = nullptr;
}

unsigned char CInput::IsOk() { return 1; }
unsigned char CInput::RunControlPanel() { return 0; }
unsigned char CInput::IsTarvexDriver() { return 0; }
void CInput::PollTarvexDriver() {}
unsigned char CInput::GetTarvexChannelExists(long) { return 0; }
long CInput::GetTarvexAxis(long) { return 0; }
long CInput::GetTarvexCalibratedAxis(long) { return 0; }
long CInput::GetTarvexAssignment(long) { return 0; }
// Each output pointer is tested by itself, so a caller may pass null for a value it does not want.
void CInput::GetTarvexCalibration(long, long* min, long* max, long* centre) {
  if (min) *min = 0;
  if (max) *max = 0;
  if (centre) *centre = 0;
}
unsigned char CInput::GetTarvexReverse(long) { return 0; }
void CInput::SetTarvexAssignment(long, long) {}
void CInput::SetTarvexCalibration(long, long, long, long) {}
void CInput::SetTarvexReverse(long, unsigned char) {}
void CInput::SetForceX(float) {}
void CInput::SetForceY(float) {}
void CInput::SetConstantForceX(float) {}
void CInput::SetConstantForceY(float) {}
void CInput::SetForceAux(float) {}
void CInput::StartForceEffect1() {}
void CInput::StartForceEffect2() {}
void CInput::StartForceEffect3() {}
void CInput::StartForceLoop1() {}
void CInput::StartForceLoop2() {}
void CInput::StopForceLoop() {}
void CInput::StopForceLoop2() {}

str* CInput::GetBindingName(str* out, long) {
  if (out) *out = "";
  return out;
}

void CInput::PostEvent(int32_t command, const float* values, int count) {
  // If no list can be made, this event is dropped without a report, and the next event tries
  // again.
  if (!m_pendingEvents) {
    m_pendingEvents = SM_NewPropList();
    if (!m_pendingEvents) return;
  }
  // The command is the property's key in all three forms, and the property type tells a reader how
  // many values came with it. A null array counts as no values whatever count says: count 3 with
  // null values posts a flag, whose value is the command's own id.
  if (count <= 0 || !values) {
    m_pendingEvents->AddProperty(command, SM_PROP_FLAG, SmPropValue::Id(command));
  } else if (count == 1) {
    m_pendingEvents->AddProperty(command, SM_PROP_FLOAT, SmPropValue::Float(values[0]));
  } else {
    // When the array cannot be made, this event is lost but the events already in the list stay.
    SmPropArray* array = SmPropArray::Make(values, count);
    if (!array) return;
    m_pendingEvents->AddProperty(command, SM_PROP_FLOATARRAY, SmPropValue::Array(array));
    SmPropArray::Free(array);
  }
}

// Clearing the member is what passes ownership on: neither the destructor nor a later PostEvent
// can reach the list any more. A second call with no event in between answers null.
CSmPropList* CInput::TakeEvents() {
  CSmPropList* events = m_pendingEvents;
  m_pendingEvents = nullptr;
  return events;
}

SM_IMPLEMENT_PERSIST(CInputManager, CCommandProcessor)

CInputManager::~CInputManager() = default;

CInputManager* CInputManager::CreateManager() { return new (std::nothrow) CInputManager(); }

// The pointer comes in by reference, so the caller's own variable is cleared. Null may be passed,
// since delete ignores it, which makes a repeated call harmless.
unsigned char CInputManager::DestroyManager(CInputManager*& manager) {
  delete manager;
  manager = nullptr;
  return 1;
}

// The null test has to come before the count. The list is only lent to the input here and is not
// freed.
void CInputManager::ProcessCommands(CSmPropList* commands) {
  if (m_input && commands && SM_GetPropCount(commands) > 0) m_input->HandleCommands(commands);
}

// A null list is stored like any other, and NextQueuedEvents would later answer null for it, so
// only QueueEmpty tells that case from an empty queue.
void CInputManager::QueueEvents(CSmPropList* events) { m_queue.push_back(events); }

// Lists leave in the order they were queued. The pointer is copied out before pop_front, which
// destroys the queue's element but not the list it points to.
CSmPropList* CInputManager::NextQueuedEvents() {
  if (m_queue.empty()) return nullptr;
  CSmPropList* events = m_queue.front();
  m_queue.pop_front();
  return events;
}

// Reaches the device only; lists waiting in the queue stay there.
void CInputManager::ResetInput() {
  if (m_input) m_input->ResetInput();
}
unsigned char CInputManager::RunControlPanel() { return m_input ? m_input->RunControlPanel() : 0; }
unsigned char CInputManager::IsJoystickInstalled() { return m_input ? m_input->IsJoystickInstalled() : 0; }
unsigned char CInputManager::IsJoystickConnected() { return m_input ? m_input->IsJoystickConnected() : 0; }
unsigned char CInputManager::IsTarvexDriver() { return m_input ? m_input->IsTarvexDriver() : 0; }
void CInputManager::PollTarvexDriver() {
  if (m_input) m_input->PollTarvexDriver();
}
unsigned char CInputManager::GetTarvexChannelExists(long channel) {
  return m_input ? m_input->GetTarvexChannelExists(channel) : 0;
}
long CInputManager::GetTarvexAxis(long channel) { return m_input ? m_input->GetTarvexAxis(channel) : 0; }
long CInputManager::GetTarvexCalibratedAxis(long channel) {
  return m_input ? m_input->GetTarvexCalibratedAxis(channel) : 0;
}
long CInputManager::GetTarvexAssignment(long channel) {
  return m_input ? m_input->GetTarvexAssignment(channel) : 0;
}
void CInputManager::GetTarvexCalibration(long channel, long* min, long* max, long* centre) {
  if (m_input) m_input->GetTarvexCalibration(channel, min, max, centre);
}
unsigned char CInputManager::GetTarvexReverse(long channel) {
  return m_input ? m_input->GetTarvexReverse(channel) : 0;
}
void CInputManager::SetTarvexAssignment(long channel, long function) {
  if (m_input) m_input->SetTarvexAssignment(channel, function);
}
void CInputManager::SetTarvexCalibration(long channel, long min, long max, long centre) {
  if (m_input) m_input->SetTarvexCalibration(channel, min, max, centre);
}
void CInputManager::SetTarvexReverse(long channel, unsigned char reverse) {
  if (m_input) m_input->SetTarvexReverse(channel, reverse);
}
void CInputManager::SetForceX(float force) {
  if (m_input) m_input->SetForceX(force);
}
void CInputManager::SetForceY(float force) {
  if (m_input) m_input->SetForceY(force);
}
void CInputManager::SetConstantForceY(float force) {
  if (m_input) m_input->SetConstantForceY(force);
}
void CInputManager::SetForceAux(float force) {
  if (m_input) m_input->SetForceAux(force);
}
void CInputManager::StartForceEffect1() {
  if (m_input) m_input->StartForceEffect1();
}
void CInputManager::StartForceEffect2() {
  if (m_input) m_input->StartForceEffect2();
}
void CInputManager::StartForceEffect3() {
  if (m_input) m_input->StartForceEffect3();
}
void CInputManager::StartForceLoop1() {
  if (m_input) m_input->StartForceLoop1();
}
void CInputManager::StartForceLoop2() {
  if (m_input) m_input->StartForceLoop2();
}
void CInputManager::StopForceLoop() {
  if (m_input) m_input->StopForceLoop();
}
void CInputManager::StopForceLoop2() {
  if (m_input) m_input->StopForceLoop2();
}
// Without an input this gives the same answer as the base device: an empty text in out, and out
// itself as the result, which is null if null was passed.
str* CInputManager::GetBindingName(str* out, long command) {
  if (m_input) return m_input->GetBindingName(out, command);
  if (out) *out = "";
  return out;
}
