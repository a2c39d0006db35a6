// A vehicle: the game object of anything driven or flown as a whole, on the
// root scene object of its model. It ties together the parts below it in
// the scene tree through one part list, sliced into groups (tyres, the
// steered wheel, engines, crew stations, pylons, bays, and the aircraft's
// wings and tails), keeps the brake state, steers, carries the throttle and
// engine-start operations and chooses its current crew station.
//
// Group starts and counts are bytes, so the part list holds at most 127
// entries; an append past that is refused with a log line. While properties
// are read, entries hold the string identifiers of part names; the
// initialisation turns them into handles. Every read of an entry checks it:
// a part that is gone or has left this vehicle's tree is set to 0 and
// skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gameobject.h"

class CAlarm;
class CCrewPos;
class CManeuver;
class COrdBay;
class COrdPylon;
class CSmObject;
class CSmPropList;
class CSmPropNode;

// What a vehicle asks of one of its engine parts; the engine's game object
// implements it.
class CVehicleEngine {
 public:
  virtual float GetThrottle() const = 0;
  virtual void SetThrottleValue(float throttle) = 0;
  virtual float GetIdleThrottle() const = 0;
  // After every throttle change.
  virtual void OnThrottleChanged() = 0;
  virtual void StartOrStop(bool start) = 0;
  virtual bool IsRunning() const = 0;
  virtual bool IsElectric() const = 0;
  // The engine's flag word: 0x008, 0x100 (out of service) and 0x400 (what it
  // drives came off) count it as lost for the airframe check.
  virtual uint32_t GetEngineFlags() const = 0;
  // The scene object the engine drives (a propeller), 0 for none.
  virtual SmHandle GetTargetHandle() const = 0;

 protected:
  ~CVehicleEngine() = default;
};

// What the aircraft asks of a propeller that an engine drives.
class CVehiclePropeller {
 public:
  // Turns the other way (its spin is negated).
  virtual bool IsBackwards() const = 0;
  virtual bool IsFeathered() const = 0;
  virtual void SetFeathered(bool feathered) = 0;

 protected:
  ~CVehiclePropeller() = default;
};

// The vehicle's pilot (the AI pilot implements it): it reads the
// vehicle's property list, hears the alarms the vehicle does not take
// itself, is told the condition of the crew every tick and has its check
// re-armed when the vehicle is badly hurt.
class CVehiclePilot {
 public:
  virtual ~CVehiclePilot() = default;
  // The vehicle's property list (the pilot's ai* orders among it).
  virtual void ProcessCommands(CSmPropList*) {}
  // An alarm of the vehicle that the vehicle did not take; true when the
  // pilot took it.
  virtual bool OnVehicleAlarm(CAlarm*) { return false; }
  virtual void OnPlayerCrewCondition(int32_t condition) = 0;
  virtual void OnCrewCondition(int32_t condition) = 0;
  virtual void OnIdleCrewCondition(int32_t condition) = 0;
  // Cancels the pilot's pending damage check and arms a new one after the
  // given seconds.
  virtual void RearmAlarm(float) {}
};

class CVehicle : public CGameObject {
  SM_DECLARE_PERSIST(CVehicle)

 public:
  static constexpr int kMaxParts = 127;

  // A byte group of the part list.
  struct Group {
    uint8_t start = 0;
    uint8_t count = 0;
  };

  enum SteeringMode : uint8_t { kSteerNone = 0, kSteerNose = 1, kSteerTail = 2, kSteerBoth = 3 };
  // Which of the pilot's three crew-condition calls a tick makes.
  enum CrewCall : int { kNoCrewCall = 0, kPlayerCrew = 1, kCrew = 2, kIdleCrew = 3 };

  CVehicle();
  ~CVehicle() override;

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // The base's damage; when it took, every crew station takes a tenth.
  uint8_t Damage(float amount, int attackerId) override;
  // A part leaves: the vehicle is broken.
  void UnlinkObject(CGameObject* gone) override;
  uint8_t Query(CSmPropList* query, float* out) override;
  // Each frame the vehicle joins the overlays' vehicles of the frame and
  // stays in the draw set.
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // Crew stations near the collision point take a scaled damage of 500.
  void OnCollision(const SmHitData* record) override;

  // ---- the vehicle's own operations ----
  // A gunInit property; nothing in a vehicle.
  virtual void OnGunInit(int32_t) {}
  // A hit at a world point: the crew stations within their radius take half
  // of it; when none is that near, the vehicle takes the hit.
  virtual void HitAtPoint(float amount, const double point[3], int attackerId);
  // Gives the viewed crew station to a player (0 releases it); other
  // stations lose their controllers.
  virtual void SetController(int32_t player);
  virtual void Reserved2(int, int) {}
  // Crew stations within their radius of a world point take amount x 0.5;
  // answers how many did.
  int DamageCrewNear(float amount, const double point[3], int attackerId);
  // Every crew station bails out (jumping); the crew count becomes 0 and the
  // vehicle's score is awarded.
  void BailOutCrew();
  // The crew alarm chooses the current crew station again and repeats.
  bool OnAlarm(CAlarm* alarm) override;

  // ---- the part list ----
  // Appends entries (identifiers or handles) as a new group; false, with a
  // log line and nothing appended, when the list would pass 127 entries.
  bool AppendGroup(Group* group, const int32_t* entries, int count);
  bool AppendGroup(Group* group, const CSmPropNode* names);
  void SetEngines(int count, const int32_t* names);
  // Entry i of a group as a live part of this vehicle, else 0 (the entry is
  // cleared).
  SmHandle GetPart(const Group& group, int i);
  // The game object of that part, or null.
  CGameObject* GetPartObject(const Group& group, int i);
  const std::vector<uint32_t>& GetPartList() const { return m_parts; }
  const Group& GetTires() const { return m_tires; }
  const Group& GetSteering() const { return m_steering; }
  const Group& GetEngines() const { return m_engines; }
  const Group& GetCrew() const { return m_crew; }
  CVehicleEngine* GetEngine(int index);

  // ---- initialisation ----
  void Initialize();
  void ChooseSteeringMode();
  void ChooseCurrentCrewPos();
  uint8_t GetSteeringMode() const { return m_steeringMode; }
  CCrewPos* GetCrewPos(int index);
  int GetCurrentCrewIndex() const { return m_currentCrew; }
  // The current crew station (null when there is none).
  CCrewPos* GetCurrentCrewPos() { return GetCrewPos(m_currentCrew); }
  // The viewed crew station by its index in the crew group.
  void SetViewCrewIndex(int index) {
    if (index >= 0 && index < m_crew.count) m_viewCrew = uint8_t(m_crew.start + index);
  }

  // ---- store stations ----
  // Pylons and bays by their index in the vehicle's lists (scene-tree
  // order); an index that names no live station of this vehicle does
  // nothing.
  void ReleasePylon(int index);
  void ReleaseBay(int index);
  void ArmPylon(int index);
  void ArmBay(int index);
  // Every bay's doors: with toggle set each bay's doors go the other way;
  // otherwise they go to the state asked for (doors already there or on
  // their way stay as they are).
  void SetBayDoors(bool toggle, bool open);
  COrdPylon* GetPylon(int index);
  COrdBay* GetBay(int index);
  // The kind flags of the pylon's store (0x10 bomb, 0x20 rocket); 0 when
  // it carries none.
  uint32_t GetPylonStoreFlags(int index);
  const Group& GetPylons() const { return m_pylons; }
  const Group& GetBays() const { return m_bays; }

  // ---- controls ----
  void SetThrottle(int engine, float value);
  void AdjustThrottle(int engine, float delta);
  float GetThrottle(int index);
  void SetEngineState(int engine, int mode);
  bool IsEngineRunning(int index);
  bool HasElectricEngine();
  // Switches the engine smoke trail: made when there is none, stopped when
  // there is one.
  void ToggleEngineSmoke();
  bool HasEngineSmoke() const { return m_engineSmoke != 0; }
  void SetBrake(uint32_t, float value);
  void SetBrakeState(uint32_t, int mode);
  void UpdateBrake(float value);
  bool IsBrakeOn() const { return m_brakeOn != 0; }
  bool IsBrakeLatched() const { return m_brakeLatched != 0; }
  // Steers the steered part; the position its "steer" degree of freedom
  // gets (through the steering hook), or -1 when nothing is steered.
  float SetSteering(float value);
  typedef void (*SteerHook)(SmHandle part, float position);
  static void SetSteerHook(SteerHook hook);

  // ---- crew ----
  // The crew-condition call of this tick and the condition it carries.
  CrewCall ChooseCrewCall(int32_t* condition);
  void SetPilot(CVehiclePilot* pilot);
  CVehiclePilot* GetPilot() const { return m_pilot; }
  // The AI pilot's manoeuvre of highest weight; null without one.
  CManeuver* GetTopManeuver() const;
  // The handle of the viewed crew station, 0 without crew stations.
  void GetViewCrewPos(SmHandle* out);
  int32_t GetPlayerID();
  bool IsAIControlled();
  bool IsBroken() const { return m_broken != 0; }
  void SetBroken() { m_broken = 1; }

  // ---- instrument queries ----
  // The vehicle's queries (throttle, fuel, slip, turn rate, radio heading,
  // pressures); false for a name it does not know.
  bool QueryVehicle(CSmPropList* query, float* out);

  // ---- motion ----
  // The root body's speed in feet per tick, computed once per tick.
  double GetSpeed() override;
  const double* GetDatum() const { return m_datum; }
  float GetOxygenPressure() const { return m_oxygen; }
  // Mean damage level of the parts (a part that is gone counts 10).
  double GetMeanDamage();

 protected:
  // The local player's identifier (0 without a player).
  static int32_t LocalPlayer();
  uint32_t CurrentTick() const;

  float m_lastThrottle = -1.0f;
  uint32_t m_speedTick = 0xffffffffu;
  float m_speed = 0;
  std::vector<uint32_t> m_parts;
  uint8_t m_broken = 0;
  double m_datum[3] = {0, 0, 0};
  CVehiclePilot* m_pilot = nullptr;
  uint8_t m_brakeOn = 1;
  uint8_t m_brakeLatched = 0;
  uint8_t m_steeringMode = kSteerNone;
  int m_crewAlarm = 0;
  Group m_tires, m_steering, m_engines;
  int32_t m_throttleSound = 0;
  int32_t m_detachSound = 0;
  Group m_crew;
  int8_t m_currentCrew = -1;
  uint8_t m_viewCrew = 255;
  Group m_pylons, m_bays;
  int32_t m_playerNumber = 0;
  float m_oxygen = 400.0f;
  uint8_t m_engineSmoke = 0;
  uint8_t m_engineSmokeWanted = 0;
};
