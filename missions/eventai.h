// The base of the event referees. A referee watches one flight of an event
// and talks to the pilot: instructions in the overlays' info panel, short
// lines on the radio, announcement sounds; it freezes and releases the
// pilot's aircraft, starts and stops its engines and waits for a key tap or
// a blip of the throttle stick. The concrete referees (free flight, limbo)
// drive the state number as their state machine and build it from the
// services here.
//
// The engine makes the referee named by the mission's event class through
// the class registry (only classes of this kind are accepted) and calls
// ProcessCommands with each tick's commands, DoTick once per tick (which
// runs Update) and OnPlayerReplaced after a respawn.
//
// What a referee needs of the aircraft beyond the game object (engines,
// throttles, the airframe check, the bomb bays) comes through the vehicle
// operations that the flight layer installs (SetEventVehicleOps); without
// them an aircraft has no engines and is never broken. The pre-flight
// checkout is made through the checkout maker the trainer installs
// (SetEventCheckoutMaker); without one no checkout is wanted.
//
// Everything runs on the thread that runs the flight; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "scene/smtypes.h"

class CAlarm;
class CGameObject;
class CMission;
class CSmPropList;

// The pre-flight checkout a referee owns while it runs.
class KORVEL_API CEventCheckout {
 public:
  virtual ~CEventCheckout();
  virtual void ProcessCommands(CSmPropList* commands) = 0;
  virtual void Update() = 0;
  virtual void OnPlayerReplaced() = 0;
  virtual bool IsDone() const = 0;
  virtual bool HasFailed() const = 0;
};

// Makes a checkout with its final-throttle window; null when none can be
// made.
typedef CEventCheckout* (*EventCheckoutMaker)(float minFinalThrottle, float maxFinalThrottle);
KORVEL_API void SetEventCheckoutMaker(EventCheckoutMaker maker);
KORVEL_API EventCheckoutMaker GetEventCheckoutMaker();
// Set once a checkout has passed; stays set for the rest of the process.
KORVEL_API void SetCheckoutPassed(bool passed);
KORVEL_API bool IsCheckoutPassed();

// What a referee asks of the player's aircraft. Engine numbers of the
// setters: 0 all engines; of the getters: 0 to count - 1. Any entry may be
// null.
struct EventVehicleOps {
  int (*engineCount)(CGameObject* vehicle);
  bool (*isEngineRunning)(CGameObject* vehicle, int index);
  float (*getThrottle)(CGameObject* vehicle, int index);
  void (*setThrottle)(CGameObject* vehicle, int engine, float value);
  void (*setEngineState)(CGameObject* vehicle, int engine, bool on);
  bool (*hasElectricEngine)(CGameObject* vehicle);
  bool (*isBroken)(CGameObject* vehicle);
  // Every bomb bay: store count and capacity `count`, reload time in
  // seconds.
  void (*refillBays)(CGameObject* vehicle, int count, double reloadSeconds);
};
// Installs the operations (copied; null clears them).
KORVEL_API void SetEventVehicleOps(const EventVehicleOps* ops);
KORVEL_API const EventVehicleOps& GetEventVehicleOps();

// The game object of the player's current object; null when the player has
// none or its handle is stale.
KORVEL_API CGameObject* GetPlayerVehicle();

class KORVEL_API CEventAI : public CCommandProcessor, public CFlightReferee {
  SM_DECLARE_PERSIST(CEventAI)

 public:
  // Becomes the current referee; reads the no-fly zone.
  CEventAI();
  // Stops its announcement, cancels the pause alarm, ends a checkout and
  // clears the current referee.
  ~CEventAI() override;
  CEventAI(const CEventAI&) = delete;
  CEventAI& operator=(const CEventAI&) = delete;

  // The referee of the running flight, or null.
  static CEventAI* GetCurrent() { return s_current; }

  // Set-up with the flight's mission (may be null). The base keeps it.
  virtual void Setup(CMission* mission);
  // sysAnyKey sets the key tap; inpStickXAnalog gives the stick value. A
  // running checkout sees the same list.
  void ProcessCommands(CSmPropList* commands) override;
  // The engine's tick: Update.
  void DoTick() override;
  // The per-tick state machine; nothing in the base.
  virtual void Update();
  // A running checkout hears of it; otherwise a respawn is pending.
  void OnPlayerReplaced() override;
  virtual bool IsTraining() const { return false; }

  int GetState() const { return m_state; }
  // The engine's ticks seen so far.
  unsigned GetTicks() const { return m_ticks; }
  CMission* GetMission() const { return m_mission; }
  bool IsRespawnPending() const { return m_respawnPending != 0; }
  void ClearKeyTap() { m_keyTapped = 0; }
  // Answers the key tap and clears it.
  bool TakeKeyTap();

  // ---- the aircraft ----
  bool IsAnyEngineRunning();
  // Every engine at most 0.11 (true without an aircraft or engines).
  bool IsThrottleClosed();
  // False while disqualifications are off (outside training); true without
  // an aircraft.
  bool IsPlaneBroken();
  void CutEngines(bool armSkip);
  void StartEngines();
  void ArmSkipTicks();
  // Counts the skip count down; true while it is still not zero.
  bool SkipTick();
  void FreezePlayer();
  void ReleasePlayer();
  // Stick below 0.1, above 0.8, below 0.1 again, on three calls.
  bool DetectThrottleBlip();
  void ClearThrottleBlip() { m_blipLow = m_blipHigh = 0; }
  // The aircraft freezes pausetimeout seconds later.
  void ArmPauseAlarm();
  void CancelPauseAlarm();
  bool IsPauseAlarmPending() const { return m_pauseAlarm != 0; }
  // The aircraft's position (feet) at the start of the tick; 0 without one.
  void GetPlayerPosition(double out[3]);
  void RefillBays(int count);

  // The clock text "MM:SS" of a time in seconds (0.99 added when roundUp)
  // into out (size bytes with its NUL); false, out untouched, when minutes
  // and seconds are those shown last.
  bool FormatClock(double seconds, char* out, size_t size, bool roundUp);

  // ---- the checkout ----
  bool WantsCheckout();
  void StartCheckout(float minFinalThrottle, float maxFinalThrottle);
  void EndCheckout();
  CEventCheckout* GetCheckout() const { return m_checkout; }

  // ---- texts and sounds ----
  static const char* GetKeyText(int32_t key);
  void SetInfoText(const str& text);
  void AddInfoText(const str& text);
  void SetInfoTextLarge(const str& text, uint32_t colour);
  void SetInfoTextSized(const str& text, float size, uint32_t colour);
  void AddInfoTextSized(const str& text, float size, uint32_t colour);
  void ShowRadioText(const str& text);
  // Cuts the previous announcement and plays the sound at full level.
  void PlayEventSound(const str& fileName);
  // The same on a handle of the caller's (replaced by the new sound's).
  static void PlaySoundOn(int32_t* soundHandle, const str& fileName);
  // The "tap a key" line added to the info text; clears the tap and blip.
  void ShowTapKeyPrompt();
  // The quit and restart lines replace the info text; clears the tap and
  // blip.
  void ShowQuitRestartPrompt();
  // The tap-key line without clearing anything.
  static str TapKeyText();
  // The name of the key bound to a command (empty without an input
  // manager).
  static str BindingName(int32_t command);
  // The key bound to a command as a prompt names it: its name, in double
  // quotes when `quoted`; without a key bound to the command, what to bind
  // instead, worded by the string table's strNoKeyBound ("a key bound to
  // sysAnyKey in keyboard.inp"), so that no prompt names an empty key.
  static str PromptKey(int32_t command, bool quoted = true);
  // The average throttle of the aircraft's engines against a window.
  static void FormatThrottleWindow(str& line, str& readout, bool& inWindow, float min, float max);

  // The no-fly zone's corners (feet), all 0 when the scene gives none.
  const double (&GetNoFlyZone() const)[4][3] { return m_noFlyZone; }
  float GetSavedSpeed() const { return m_savedSpeed; }
  int32_t GetSoundHandle() const { return m_soundHandle; }

 protected:
  void ReadNoFlyZone();
  // An alarm record of the referees: {referee, cancelled word}.
  struct AlarmRecord {
    CEventAI* referee;
    int cancelled;
  };
  // Cancels an alarm by id and frees its record; the id becomes 0.
  static void CancelAlarmRecord(int* alarmId);
  // A plain-function alarm after the given seconds with a new record;
  // answers its id (0 when the record cannot be made).
  int ArmAlarm(bool (*callback)(void*, CAlarm*), float seconds);

  int m_state = 0;
  int m_skipCount = 0;
  CEventCheckout* m_checkout = nullptr;
  int m_shownMinutes = -1;
  int m_shownSeconds = -1;
  uint8_t m_respawnPending = 0;
  int32_t m_soundHandle = 0;
  double m_noFlyZone[4][3] = {};
  float m_savedSpeed = 0;
  uint8_t m_enginesWereRunning = 0;
  uint8_t m_keyTapped = 0;
  uint8_t m_blipLow = 0;
  uint8_t m_blipHigh = 0;
  float m_stickValue = 0;
  int m_pauseAlarm = 0;
  CMission* m_mission = nullptr;
  unsigned m_ticks = 0;

 private:
  static bool OnPauseAlarm(void* data, CAlarm* alarm);
  static CEventAI* s_current;
};
