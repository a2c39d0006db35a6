// The referee of a plain free flight: greets the pilot, optionally runs the
// pre-flight checkout with the aircraft frozen, releases the aircraft,
// starts the engines when the mission asks for it, reminds the pilot how to
// start the engine, and after a crash announces it, disqualifies when asked
// to and respawns on the pilot's tap or by itself.
#pragma once

#include "missions/eventai.h"

class KORVEL_API CEventFreeFlyAI : public CEventAI {
  SM_DECLARE_PERSIST(CEventFreeFlyAI)

 public:
  // The states of the state machine.
  enum : int {
    kWelcome = 0,
    kWaitCheckout = 1,
    kCheckoutRunning = 2,
    kCheckoutFailed = 3,
    kStartFlying = 4,
    kFlyingSetup = 5,
    kFlying = 6,
    kDisqualified = 7,
    kWaitRespawn = 8,
    kDestroyed = 9,
    kOutOfBounds = 10,
    kRespawned = 11,
  };

  CEventFreeFlyAI() = default;
  // Deletes both stopwatches and cancels the respawn alarm.
  ~CEventFreeFlyAI() override;

  void Setup(CMission* mission) override;
  void Update() override;

  // Takes the aircraft out of play; the engine builds a new one next tick.
  void RespawnNow();

  bool GetEngineOn() const { return m_engineOn != 0; }
  int GetStartStopwatch() const { return m_startWatch; }
  int GetEngineStopwatch() const { return m_engineWatch; }
  int GetRespawnAlarm() const { return m_respawnAlarm; }
  void SetEngineOn(bool on) { m_engineOn = on ? 1 : 0; }

 private:
  static bool OnRespawnAlarm(void* data, CAlarm* alarm);
  static void DeleteStopwatch(int* id);
  void DeleteStopwatches();
  void CancelRespawnAlarm() { CancelAlarmRecord(&m_respawnAlarm); }
  bool Tapped() { return TakeKeyTap() || DetectThrottleBlip(); }
  void Flying();
  // The out-of-bounds test of a flying aircraft: no position is out of
  // bounds.
  bool IsOutOfBounds() { return false; }

  uint8_t m_engineOn = 0;
  int m_startWatch = 0;
  int m_engineWatch = 0;
  int m_respawnAlarm = 0;
};
