// The engine's input side. CInput is an input device: it turns what the user
// does into input events, one property list of commands between two polls,
// and offers the joystick, transmitter and force-feedback services. The PC
// devices implement it (CPCInput). CInputManager is what the front end hands
// every flight: a queue of pending event lists and the current device, to
// which it forwards, answering a neutral value when no device is set.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"

class CSmPropList;

class KORVEL_API CInput {
 public:
  CInput() = default;
  virtual ~CInput();
  CInput(const CInput&) = delete;
  CInput& operator=(const CInput&) = delete;

  virtual unsigned char IsOk();
  virtual unsigned char ReleaseDevices() = 0;
  virtual void ResetInput() = 0;
  virtual void UnacquireInput() = 0;
  virtual unsigned char ReacquireInput() = 0;
  // The events since the last poll (the caller owns and frees the list), or
  // null when there were none.
  virtual CSmPropList* Poll() = 0;
  // The tick's command list, for the commands the device itself answers.
  virtual void HandleCommands(CSmPropList* commands) = 0;
  virtual unsigned char RunControlPanel();
  virtual unsigned char IsJoystickInstalled() = 0;
  virtual unsigned char IsJoystickConnected() = 0;
  virtual unsigned char IsTarvexDriver();
  virtual void PollTarvexDriver();
  virtual unsigned char GetTarvexChannelExists(long channel);
  virtual long GetTarvexAxis(long channel);
  virtual long GetTarvexCalibratedAxis(long channel);
  virtual long GetTarvexAssignment(long channel);
  virtual void GetTarvexCalibration(long channel, long* min, long* max, long* centre);
  virtual unsigned char GetTarvexReverse(long channel);
  virtual void SetTarvexAssignment(long channel, long function);
  virtual void SetTarvexCalibration(long channel, long min, long max, long centre);
  virtual void SetTarvexReverse(long channel, unsigned char reverse);
  virtual void SetForceX(float force);
  virtual void SetForceY(float force);
  virtual void SetConstantForceX(float force);
  virtual void SetConstantForceY(float force);
  virtual void SetForceAux(float force);
  virtual void StartForceEffect1();
  virtual void StartForceEffect2();
  virtual void StartForceEffect3();
  virtual void StartForceLoop1();
  virtual void StartForceLoop2();
  virtual void StopForceLoop();
  virtual void StopForceLoop2();
  // Writes the name of the control bound to a command into *out and
  // answers out; the base writes an empty text.
  virtual str* GetBindingName(str* out, long command);

  // Appends one event to the pending list (made on the first event): no
  // values gives a flag property, one a number, more a number array in the
  // given order.
  void PostEvent(int32_t command, const float* values, int count);
  // The pending list (the caller owns it); the device starts a new one.
  CSmPropList* TakeEvents();

 protected:
  CSmPropList* m_pendingEvents = nullptr;
};

class KORVEL_API CInputManager : public CCommandProcessor {
  SM_DECLARE_PERSIST(CInputManager)

 public:
  CInputManager() = default;
  // Frees the queue's storage; lists still queued are not freed.
  ~CInputManager() override;

  // A new manager with an empty queue and no input; null when memory runs
  // out.
  static CInputManager* CreateManager();
  // Deletes the manager (not its input) and clears the pointer; true.
  static unsigned char DestroyManager(CInputManager*& manager);

  void SetInput(CInput* input) { m_input = input; }
  CInput* GetInput() const { return m_input; }

  // Hands a non-empty list to the input.
  void ProcessCommands(CSmPropList* commands) override;
  // Appends a list (its owner is whoever takes it out) to the queue.
  virtual void QueueEvents(CSmPropList* events);
  // Takes the oldest queued list out; the caller checks QueueEmpty first
  // (an empty queue answers null).
  virtual CSmPropList* NextQueuedEvents();
  bool QueueEmpty() const { return m_queue.empty(); }

  void ResetInput();
  unsigned char RunControlPanel();
  unsigned char IsJoystickInstalled();
  unsigned char IsJoystickConnected();
  unsigned char IsTarvexDriver();
  void PollTarvexDriver();
  unsigned char GetTarvexChannelExists(long channel);
  long GetTarvexAxis(long channel);
  long GetTarvexCalibratedAxis(long channel);
  long GetTarvexAssignment(long channel);
  void GetTarvexCalibration(long channel, long* min, long* max, long* centre);
  unsigned char GetTarvexReverse(long channel);
  void SetTarvexAssignment(long channel, long function);
  void SetTarvexCalibration(long channel, long min, long max, long centre);
  void SetTarvexReverse(long channel, unsigned char reverse);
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
  str* GetBindingName(str* out, long command);

 private:
  std::deque<CSmPropList*> m_queue;
  CInput* m_input = nullptr;
};
