// The AI pilots: a vehicle's AI with its five weighted manoeuvre slots and
// its timed checks, the aircraft's AI pilot with the mission orders, the
// squadron logic, the traffic scan and the interception computation, and
// the manoeuvres it flies through the aircraft's flight controller
// (navigation: take-off, path, patrol, formation, landing; combat).
//
// The vehicle hands its pilot one call a tick (the crew condition of its
// current station). The AI's timed checks are alarms of the engine's alarm
// service armed for the vehicle: the vehicle offers the alarms it does not
// own to its pilot, which runs the check of the alarm and keeps it with the
// check's period while the check answers true. Way-point paths send their
// command lists to the AI directly.
//
// Units: feet, feet per tick, ticks.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "flight/flightcontroller.h"
#include "flight/vehicle.h"
#include "scene/smtypes.h"

struct SmMatrix;

class CAircraft;
class CAircraftAI;
class CCrewPos;
class COrdnance;
class COrdPylon;
class CSmPropList;
class CSmPropNode;
class CVehicleAI;
class WaypointPath;

// The timed checks of an AI (the alarms it keeps).
enum AiAlarm : int { kAiThink = 0, kAiScan = 1, kAiDamage = 2, kAiJoin = 3, kAiLanding = 4, kAiAlarmCount = 5 };

// The result of an interception: the cosine between the shooter's nose and
// the aim point, and the projectile's time of flight in ticks.
struct AiIntercept {
  double cosine = 1;
  double time = 0;
};

class KORVEL_API CManeuver : public CPersistObject {
  SM_DECLARE_PERSIST(CManeuver)

 public:
  CManeuver() = default;
  explicit CManeuver(CVehicle* vehicle) : m_vehicle(vehicle) {}
  ~CManeuver() override = default;
  CManeuver(const CManeuver&) = delete;
  CManeuver& operator=(const CManeuver&) = delete;

  virtual float GetWeight() const { return m_weight; }
  virtual void SetWeight(float weight) { m_weight = weight; }
  // True when the manoeuvre owns and handled the alarm.
  virtual bool OnAlarm(int alarm) { (void)alarm; return false; }
  // One tick of flying.
  virtual void Execute(int pilotCondition) { (void)pilotCondition; }
  // One tick while a person flies the vehicle.
  virtual void Track(int pilotCondition) { (void)pilotCondition; }
  // Offered the autopilot's hold step; true when the manoeuvre flew the
  // aircraft itself.
  virtual bool OnAutopilot() { return false; }
  // Clears the AI slot that holds this manoeuvre and deletes it.
  virtual void Remove();

  CVehicle* GetVehicle() const { return m_vehicle; }
  CVehicleAI* GetAI() const;

 protected:
  float m_weight = 0;
  CVehicle* m_vehicle = nullptr;
};

class KORVEL_API CVehicleAI : public CCommandProcessor, public CVehiclePilot {
  SM_DECLARE_PERSIST(CVehicleAI)

 public:
  CVehicleAI() = default;
  explicit CVehicleAI(CVehicle* vehicle) : m_vehicle(vehicle) {}
  ~CVehicleAI() override;
  CVehicleAI(const CVehicleAI&) = delete;
  CVehicleAI& operator=(const CVehicleAI&) = delete;

  // The vehicle's call of a tick: the due checks, then Track, Execute or
  // Coast.
  void OnPlayerCrewCondition(int32_t condition) override;
  void OnCrewCondition(int32_t condition) override;
  void OnIdleCrewCondition(int32_t condition) override;

  void ProcessCommands(CSmPropList* list) override;
  // An alarm of the vehicle: when it is one of the AI's checks, the check
  // runs (offered to the manoeuvres first); true keeps the alarm, due again
  // after the check's period (or the delay the check set for itself).
  bool OnVehicleAlarm(CAlarm* alarm) override;
  // Cancels the pending damage check and arms a new one after the seconds.
  void RearmAlarm(float seconds) override;
  // The order list of a node (a nested list's entries).
  virtual void ProcessOrders(const CSmPropNode* first);
  virtual bool OnAlarm(int alarm);
  virtual void Execute(int pilotCondition);
  virtual void Track(int pilotCondition);
  virtual void Coast(int) {}
  virtual void Idle();
  virtual bool AcceptTarget(SmHandle target);
  // The gunners' target search: hostile objects of the target classes
  // offered to the current station, aircraft of the patrol classes to the
  // turret gunners.
  virtual bool ScanTargets();
  virtual bool Scan() { return true; }
  virtual bool CheckDamage();

  // The current station refuses the target for 20 seconds (a primary
  // target is never ignored).
  void IgnoreTarget(SmHandle target);
  void SetReactionManeuver(CManeuver* m) { Replace(&m_reaction, m); }
  void SetOrderManeuver(CManeuver* m) { Replace(&m_order, m); }
  void SetCommandManeuver(CManeuver* m);
  CManeuver* GetTopManeuver() const;
  CManeuver* GetReactionManeuver() const { return m_reaction; }
  CManeuver* GetOrderManeuver() const { return m_order; }
  CManeuver* GetCommandManeuver() const { return m_command; }
  // Empties the slot holding m without deleting it; false when none does.
  bool ReleaseSlot(CManeuver* m);
  // Puts m into the order slot without deleting what was there.
  void TakeOrderManeuver(CManeuver* m) { m_order = m; }

  // Starts the timed checks (think 2.5-5 s, scan 4-6 s, damage 7.5-15 s).
  void StartAlarms();
  // Arms (or re-arms) a check's alarm for the vehicle, due after the given
  // ticks and then every period; 0 and 0 cancel it. Inside the check's own
  // alarm the running alarm takes the delay instead of a new one.
  void SetAlarm(int alarm, uint32_t delayTicks, uint32_t periodTicks);
  void SetAlarmPeriod(int alarm, uint32_t periodTicks);
  // Whether the check's alarm is queued (or running now).
  bool IsAlarmRunning(int alarm) const;
  uint32_t GetAlarmPeriod(int alarm) const { return m_alarms[alarm].period; }
  // The identifier of the check's alarm in the engine's alarm service, 0
  // when it is not armed.
  int GetAlarmID(int alarm) const { return m_alarms[alarm].id; }

  const std::vector<int32_t>& GetTargetClasses() const { return m_targets; }
  CVehicle* GetVehicleObject() const { return m_vehicle; }

  // A store station in the vehicle's numbering of pylons and bays.
  struct StoreStation {
    COrdPylon* station = nullptr;
    bool bay = false;
    int index = 0;  // in the vehicle's pylon or bay list
  };
  // The live stations, bays first or pylons first.
  std::vector<StoreStation> StoreStations(bool baysFirst) const;
  // The store to use on the target: among the loaded stations whose store
  // can reach it, the one with the lowest score of target radius over
  // (station factor x stores x 5); null for an airborne aircraft or when
  // no store fits (then the guns).
  COrdnance* FindWeaponFor(SmHandle target);
  // The chosen store (a station's prototype store), null for the guns.
  COrdnance* GetChosenWeapon() const;
  void SetChosenWeapon(COrdnance* store);
  // Whether the chosen store goes now, with the cosine from the nose to
  // the target and the radius around it the stores must fall within.
  bool ReleaseTest(SmHandle target, double cosine, double radius);
  // Where stores let go now would reach the altitude (1e30: the ground
  // below); all zeros for a vehicle that is no aircraft.
  void PredictImpact(double altitude, double out[3]) const;
  virtual bool HasWeapon();

 protected:
  struct Alarm {
    int id = 0;           // in the engine's alarm service; 0: not armed
    uint32_t period = 0;  // ticks between two runs
    uint32_t next = 0;    // ticks to the next run when not the period
  };
  void Replace(CManeuver** slot, CManeuver* m);
  // The first time the AI flies a vehicle whose initialisation it missed
  // (a pilot given to a vehicle already set up), it starts as if it had
  // been there.
  void StartOnce();

  std::vector<int32_t> m_targets;
  Alarm m_alarms[kAiAlarmCount];
  CVehicle* m_vehicle = nullptr;
  CManeuver* m_reaction = nullptr;
  CManeuver* m_spareA = nullptr;
  CManeuver* m_order = nullptr;
  CManeuver* m_spareB = nullptr;
  CManeuver* m_command = nullptr;
  SmHandle m_weapon = 0;
  float m_lastRelease = 0;
  bool m_initialised = false;
  int m_dispatching = 0;  // the alarm whose check is running, 0 for none
};

// ---- the aircraft's manoeuvres ----

class KORVEL_API CAircraftManeuver : public CManeuver {
  SM_DECLARE_PERSIST(CAircraftManeuver)

 public:
  CAircraftManeuver() = default;
  explicit CAircraftManeuver(CAircraft* aircraft);
  // Releases the autopilot.
  void Execute(int pilotCondition) override;
  virtual void Resume() {}
  virtual bool AllowsTarget(SmHandle target) { (void)target; return true; }
  void Remove() override;

  CAircraft* GetAircraft() const;
  CAircraftAI* GetAircraftAI() const;
  virtual CAircraftManeuver* GetSub() const { return nullptr; }
  virtual void SetSub(CAircraftManeuver*) {}
};

class KORVEL_API CAircraftNav : public CAircraftManeuver {
  SM_DECLARE_PERSIST(CAircraftNav)

 public:
  CAircraftNav() = default;
  explicit CAircraftNav(CAircraft* aircraft) : CAircraftManeuver(aircraft) {}
  ~CAircraftNav() override;
  bool OnAlarm(int alarm) override;
  void Resume() override;
  bool AllowsTarget(SmHandle target) override;
  CAircraftManeuver* GetSub() const override { return m_sub; }
  void SetSub(CAircraftManeuver* sub) override { m_sub = sub; }

 protected:
  CAircraftManeuver* m_sub = nullptr;
};

class KORVEL_API CPathNav : public CAircraftNav {
  SM_DECLARE_PERSIST(CPathNav)

 public:
  CPathNav() = default;
  // Takes the path.
  CPathNav(CAircraft* aircraft, WaypointPath* path);
  ~CPathNav() override;
  void Execute(int pilotCondition) override;
  void Track(int pilotCondition) override;
  bool OnAutopilot() override;
  void Resume() override;
  bool AllowsTarget(SmHandle target) override;
  WaypointPath* GetPath() const { return m_path; }
  // Reaches the way point at the cursor (its commands go to the AI); true
  // when the path wrapped.
  bool Advance();

 private:
  // False when the manoeuvre removed itself.
  bool CheckWaypoint(bool steer);
  bool FlyToWaypoint();
  WaypointPath* m_path = nullptr;
};

class KORVEL_API CCAPNav : public CAircraftNav {
  SM_DECLARE_PERSIST(CCAPNav)

 public:
  CCAPNav() = default;
  CCAPNav(CAircraft* aircraft, WaypointPath* path);
  void Execute(int pilotCondition) override;
  void Track(int pilotCondition) override;
  bool OnAutopilot() override;

 private:
  void FlyPatrol();
  bool CheckPatrolTime();
  WaypointPath* m_path = nullptr;
};

class KORVEL_API CFollowNav : public CAircraftNav {
  SM_DECLARE_PERSIST(CFollowNav)

 public:
  CFollowNav() = default;
  explicit CFollowNav(CAircraft* aircraft);
  // Flies the formation slot behind the followed aircraft.
  void Execute(int pilotCondition) override;
  void Track(int) override {}
  bool OnAlarm(int alarm) override;
  bool AllowsTarget(SmHandle target) override;
  SmHandle GetLeader() const { return m_leader; }
  const double* GetOffset() const { return m_offset; }
  // Where the slot is now: the leader's position plus the offset turned
  // by the leader's heading; false without a leader.
  bool GetSlotPoint(double out[3]);

 private:
  SmHandle m_leader = 0;
  double m_offset[3] = {0, 0, 0};
};

class KORVEL_API CTakeOffNav : public CAircraftNav {
  SM_DECLARE_PERSIST(CTakeOffNav)

 public:
  CTakeOffNav() = default;
  explicit CTakeOffNav(CAircraft* aircraft) : CAircraftNav(aircraft) {}
  void Execute(int pilotCondition) override;
  bool OnAlarm(int alarm) override;
  int GetState() const { return m_state; }
  int GetSlotCounter() const { return m_counter; }

 private:
  // With the nose down the runway: the sine of the angle from the nose to
  // a point 800 feet further down it, positive to the right; false when
  // the nose points the other way.
  bool RunwaySine(const SmMatrix* M, double* sine) const;
  int16_t m_state = 0;
  int16_t m_counter = 0;
  uint8_t m_hold = 1;
  float m_brake = 1.0f;
  float m_endDistance = 100.0f;
  float m_gearHeight = 50.0f;
  double m_taxiPoint[3] = {0, 0, 0};
  double m_taxiDirection[3] = {0, 1, 0};
  double m_runwayPoint[3] = {0, 0, 0};
  double m_runwayDirection[3] = {0, 1, 0};
  // The take-off run's steering error and its change, a twentieth of a
  // second back.
  CFlightController::Twentieth m_steerError, m_steerChange;
};

class KORVEL_API CLandNav : public CAircraftNav {
  SM_DECLARE_PERSIST(CLandNav)

 public:
  CLandNav() = default;
  explicit CLandNav(CAircraft* aircraft) : CAircraftNav(aircraft) {}
  ~CLandNav() override;
  void Execute(int pilotCondition) override;
  int GetState() const { return m_state; }
  const double* GetRunwayPoint() const { return m_runwayPoint; }

 private:
  void JoinPattern();
  int32_t m_state = 0;
  double m_runwayPoint[3] = {0, 0, 0};
  double m_approach[3] = {0, 1, 0};
  float m_approachSpeed = 0;
  WaypointPath* m_pattern = nullptr;
};

class KORVEL_API CCombat : public CAircraftManeuver {
  SM_DECLARE_PERSIST(CCombat)

 public:
  enum : uint8_t { kPursuit = 16, kStrafe = 17, kRelease = 18, kTurnAway = 64, kWeave = 65, kBreakAway = 66 };
  CCombat() { m_weight = 0.5f; }
  explicit CCombat(CAircraft* aircraft);
  void Execute(int pilotCondition) override;
  void Track(int) override {}
  void StartPursuit();
  void StartStrafe();
  void StartBreak(uint8_t state);
  // A release run at the target, aimed at a random point within 0.75 of
  // its radius (a wingman's point moved by its formation slot).
  void StartRun(SmHandle target);
  // The attacked object: the aim target of the aircraft's current crew
  // station, 0 for none.
  SmHandle GetTarget() const;
  uint8_t GetAttackState() const { return m_attack; }
  uint8_t GetActiveState() const { return m_active; }
  uint8_t GetSubStep() const { return m_step; }
  // True on a tick of a gun burst (1 second of every 2).
  bool FiredThisTick() const { return m_fired; }

 private:
  void Pursue(const double Q[3], double d, double k, SmHandle target);
  void GunAttack(double A[3], double d, double e, double k, SmHandle target);
  void StrafeRun(const double Q[3], double d, double k, SmHandle target);
  void Weave();
  void ReleaseRun(double Q[3], double k, SmHandle target);
  // The guns or the chosen store at the target; false on a tick the done
  // flag is to wait for (a release run's store ready before its window).
  bool Weapons(CCrewPos* station, SmHandle target, double d, double k, double r);
  // The chosen store's stations let go (with the radio call of the local
  // player's squadron).
  void Release(CCrewPos* station, SmHandle target);
  void RadioCall();
  void BreakAway();
  // Flies the break in progress one tick; `k` is the nose's cosine to the
  // target (0 without one).
  void FlyBreak(double k);
  void EndBreak();
  // The guns' bursts at the station's target; true on a firing tick.
  bool Guns(CCrewPos* station, double d, double k, double r);

  uint8_t m_attack = 0;
  uint8_t m_active = 0;
  uint8_t m_step = 0;
  uint8_t m_side = 0;
  uint8_t m_done = 0;
  bool m_fired = false;
  uint32_t m_lastBurst = 0;
  uint16_t m_wobble = 0;
  uint32_t m_stateStart = 0;
  float m_height = 0;
  float m_axis[3] = {0, 0, 0};
  float m_heading[2] = {0, 0};
  int32_t m_radio = 0;
  uint32_t m_lastReleaseTick = 0;
  double m_offset[3] = {0, 0, 0};
  double m_startAltitude = 0;
  double m_lastMiss = 0;
};

// ---- the aircraft's AI pilot ----

class KORVEL_API CAircraftAI : public CVehicleAI {
  SM_DECLARE_PERSIST(CAircraftAI)

 public:
  CAircraftAI() = default;
  explicit CAircraftAI(CAircraft* aircraft);
  ~CAircraftAI() override = default;

  static void InitStatics();
  static void FreeStatics();

  void ProcessOrders(const CSmPropNode* first) override;
  bool OnAlarm(int alarm) override;
  void Execute(int pilotCondition) override;
  void Track(int pilotCondition) override;
  void Idle() override;
  bool AcceptTarget(SmHandle target) override;
  bool ScanTargets() override;
  bool Scan() override;
  virtual bool JoinSquadron();
  virtual bool CheckFuel();

  void Engage(SmHandle target);
  bool Evade();
  void GoHome();
  void RemoveManeuver(CManeuver* m);
  // Whether a slot or the order chain holds m.
  bool Holds(const CManeuver* m) const;
  // One straight leg at the ordered altitude and speed; true while the leg
  // is followed, false once 200 feet past `to`.
  bool FlyLeg(const double from[3], const double to[3]);
  // The height a leg is flown at: the ordered altitude, at least 400 feet
  // above the ground below.
  double LegHeight() const;
  AiIntercept GetLeadPoint(double point[3], float lead, SmHandle target, float extra);
  // 0 (none), 16 (pursuit), 17 (strafing or forward-firing run), 18
  // (release run) for the target with the store (null: the guns).
  int ChooseAttackMode(SmHandle target, COrdnance* store);
  bool CanReach(SmHandle target);

  // The squadron and slot of the aircraft; false when it is in none.
  bool FindSquadron(int* squadron, int* position) const;
  bool IsSquadronLeader() const;
  CAircraft* GetAircraft() const;

  float GetOrderedAltitude() const { return m_altitude; }
  float GetOrderedSpeed() const { return m_mph; }
  float GetOrderedWidth() const { return m_width; }
  float GetOrderedDuration() const { return m_duration; }
  int32_t GetCurrentOrder() const { return m_currentOrder; }
  const std::vector<SmHandle>& GetAvoidList() const { return m_avoid; }
  uint32_t m_lastEvasion = 0;

 private:
  // The traffic scan's part in combat, for another aircraft at clearance
  // c and cosine k off the nose: of two aircraft aiming at one target the
  // farther leaves it.
  void WatchTraffic(SmHandle other, double c, double k);
  // The person flying `player` aims at this aircraft from `c` feet with
  // cosine `k` between the player's nose and the line to it: within 4000
  // feet and 5 degrees a hostile fighter turns on the player, anything else
  // breaks away.
  void ReactToAimingPlayer(SmHandle player, double c, double k);
  // Whether an aim at clearance c (feet) and cosine k draws a reaction at
  // all: within 4000 ft and about 5 degrees of this aircraft.
  static bool AimCanDrawReaction(double c, double k) { return c < 4000 && k > 0.996194698092; }
  // Gives an order list to every other aircraft of the leader's squadron.
  void PassOn(CSmPropList* orders);
  void SteerClear();

  uint32_t m_lastExecute = 0;
  float m_altitude = 1000.0f;
  float m_duration = 0;
  float m_mph = 0;
  float m_width = 21120.0f;
  int32_t m_currentOrder = 0;
  std::vector<SmHandle> m_avoid;
};

// The interception point of a projectile of speed s (feet per tick) fired
// from the shooter at the target: `point` (the target's position on entry)
// becomes the aim point. `nose` is the shooter's forward axis, `lead` the
// lead correction factor and `extra` ticks added to the time of flight.
KORVEL_API AiIntercept CalcInterceptPoint(double s, double point[3], float lead, const double shooter[3],
                                          const double shooterVelocity[3], const float nose[3],
                                          const double targetVelocity[3], float extra);
// The same for two game objects (positions and velocities from the scene).
KORVEL_API AiIntercept CalcInterceptPoint(double s, double point[3], float lead, SmHandle shooter, SmHandle target,
                                          float extra);

// Gives an aircraft its AI pilot (once).
KORVEL_API CAircraftAI* AttachAircraftPilot(CAircraft* aircraft);
// The AI pilot of an aircraft, or null.
KORVEL_API CAircraftAI* AircraftPilotOf(CVehicle* vehicle);
