// Alarms: a call back after a delay in simulation time, either to a plain
// function or to the alarm handler of the game object that a scene handle
// names. Time counts simulation ticks (the engine's tick counter); delays in
// seconds are turned into ticks with the scene manager's simulation rate.
//
// Every pending alarm sits in one queue ordered by fire time; alarms due at
// the same time fire in the order they were queued. The queue holds copies:
// a constructor queues a copy of itself, and the caller's object (often a
// temporary) is independent of the queued entry afterwards. Callers keep the
// alarm ID to cancel or inspect the alarm later. IDs count from 1 in every
// flight.
//
// The engine's simulation tick calls CAlarm::DispatchDue once per tick. A
// handler answers true to have its alarm repeat: it is queued again at the
// tick counter plus its period, never earlier than the next tick. One pass
// dispatches at most kMaxDispatchPerPass alarms; the rest wait for the next
// tick.
//
// Everything runs on the thread that runs the flight; there is no lock.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/smbase.h"

class CAlarm;

// An alarm's plain-function handler: (data, the alarm) -> repeat?
typedef bool (*AlarmCallback)(void* data, CAlarm* alarm);

class KORVEL_API CAlarm : public CPersistObject {
 public:
  // All fields zero but the ID; not queued (the record GetInfo fills).
  CAlarm();
  // For a game object's handler: due after `seconds` of simulation time, or
  // after a number of ticks. Queued.
  CAlarm(SmHandle target, float seconds, void* data);
  CAlarm(SmHandle target, unsigned ticks, void* data);
  // For a plain function, due after `seconds`. Queued.
  CAlarm(AlarmCallback callback, float seconds, void* data);
  // A copy keeps the ID and is not queued.
  CAlarm(const CAlarm&) = default;
  CAlarm& operator=(const CAlarm&) = default;
  ~CAlarm() override;

  // Removes the queued alarm with the ID; false when none is queued.
  static bool Cancel(int id);
  // Copies every field of the queued alarm with the ID; false, nothing
  // changed, when none is queued.
  static bool GetInfo(int id, CAlarm* out);
  // Dispatches every alarm due at the engine's current tick.
  static void DispatchDue();
  // Entries of the class statics lists: the set-up restarts the IDs at 1;
  // the tear-down removes every queued alarm.
  static void StaticInit();
  static void StaticTerm();
  // Number of queued alarms.
  static int QueuedCount();

  // A new period (seconds, or ticks) from now, then Requeue. Answers true, so
  // a handler can end with `return alarm->Reset(...)`.
  bool Reset(float seconds);
  bool Reset(unsigned ticks);
  // The queued entry with this alarm's ID (if any) takes this alarm's period
  // and fire time and moves to its new place in the queue.
  void Requeue();
  // Seconds until the alarm fires: measured from the fire time of the alarm
  // being dispatched during dispatch, from the tick counter otherwise.
  float GetTimeLeft() const;

  SmHandle GetTarget() const { return m_target; }
  AlarmCallback GetCallback() const { return m_callback; }
  float GetPeriod() const { return m_period; }
  float GetFireTime() const { return m_fireTime; }
  void* GetData() const { return m_data; }
  int GetID() const { return m_id; }

  // The most alarms one DispatchDue handles before leaving the rest.
  static constexpr int kMaxDispatchPerPass = 65536;

 private:
  void SetDelayTicks(long double ticks);
  void Queue() const;

  SmHandle m_target;         // scene handle of the object to call; 0 for none
  AlarmCallback m_callback;  // called instead of the object's handler when set
  float m_period;            // ticks
  float m_fireTime;          // tick count at which the alarm is due
  void* m_data;              // handed to the callback
  int32_t m_id;
};
