// The unit records of a mission: the plain unit (towns, targets and the base
// of the others), airfields with their runways, ground-vehicle groups and
// squadrons. A record describes a unit as its mission file gives it, knows
// how many objects it stands for and with which properties they start, and
// afterwards keeps the scene handles of the objects made for it.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "scene/smtypes.h"

class CMission;
class CSmPropList;
class CSmPropNode;
class CGameObject;

// Unit kinds, as the mission file names them.
enum MsnUnitKind : int {
  kMsnWayPoint = 0,
  kMsnSquadron = 1,
  kMsnBoat = 2,
  kMsnTruck = 3,
  kMsnTank = 4,
  kMsnAirfield = 5,
  kMsnTown = 6,
  kMsnTarget = 7,
  kMsnGroundUnit = 8,
};

// The name of a unit kind; "Undefined" for any other index.
KORVEL_API const char* MsnUnitKindName(int kind);

// Sides: 0 "Unknown", 1 "Allied", 2 "Axis".
KORVEL_API const char* MsnSideName(int side);

// The fixed text tables of the unit records (null-terminated arrays).
extern KORVEL_API const char* const g_msnSideTable[];         // "Unknown", "Allied", "Axis"
extern KORVEL_API const char* const g_msnVisibilityTable[];   // "strInvisible", "strVisible", "strRandom"
extern KORVEL_API const char* const g_msnTargetStateTable[];  // "New", "Damaged", "Destroyed"
extern KORVEL_API const char* const g_msnTargetDefenseTable[];   // "Active", "Inactive"
extern KORVEL_API const char* const g_msnTargetActivityTable[];  // "Busy", "None"
extern KORVEL_API const char* const g_msnFormationTable[];    // "strVIC" .. "strStack"
extern KORVEL_API const char* const g_msnZoneTable[];         // "strNormal" .. "strBomb"

// A plain unit: a town or a target, and the base of the other records.
class KORVEL_API CMsnObject {
 public:
  // Most objects one squadron or ground unit may stand for; a unit asking
  // for more is refused (its arrays are sized by the count).
  static constexpr int kMaxMembers = 1000;

  CMsnObject();
  virtual ~CMsnObject();
  CMsnObject(const CMsnObject&) = default;
  CMsnObject& operator=(const CMsnObject&) = default;
  CMsnObject(CMsnObject&&) = default;
  CMsnObject& operator=(CMsnObject&&) = default;

  // Fills the record from the unit's own list of the mission file; false
  // when the unit is refused (a squadron or ground unit with no members).
  virtual bool Read(const CSmPropNode* list, int kind, const char* name, CMission* mission);
  // Sets the levels of a unit made without a mission file; a non-zero
  // factor marks the unit as a target.
  virtual void Init(const char* listName, int side, int skill, int loyalty, int aggression,
                    int morale, int sanity, bool hasFactor, int factor);
  // Texts: null when empty.
  virtual const char* GetDisplayName() const;
  virtual const char* GetListName() const;
  virtual const char* GetSceneFile();
  virtual void SetSceneFile(const char* text);
  virtual void GetLevels(int* side, int* skill, int* loyalty, int* aggression, int* morale,
                         int* sanity) const;
  // True for a target (it has a destruction factor); the factor.
  virtual bool IsTarget(int* factor) const;
  virtual bool HasDestructionFactor() const;
  virtual int GetVisibility() const;
  virtual int GetCount() const;
  virtual void GetPosition(double* x, double* y, double* z) const;
  virtual void SetPresent(bool present);
  virtual bool IsPresent() const;
  // Marks target objects: with an object, that object; without one, the
  // scene objects named after the unit.
  virtual void SetupObject(CGameObject* object, CSmPropList* creationList);
  // The properties every object made for the unit gets; the caller deletes
  // the list.
  virtual CSmPropList* MakeObjectProps();
  virtual void SetPosition(double x, double y, double z);
  virtual int GetKind() const;
  virtual int GetSide() const;
  virtual void SetTargetState(int visibility, int state, int defense, int activity);
  virtual void GetTargetState(int* visibility, int* state, int* defense, int* activity) const;
  // The position (the list's first item, three numbers) and the float
  // targetRadius of an " Origin" list.
  virtual void ReadTargetRadius(const CSmPropNode* list);
  virtual bool IsDestroyed() const;
  virtual int GetDestroyedPercent() const;
  virtual void OnObjectDestroyed(SmHandle handle);
  // Collects the target's scene objects; answers how many were taken.
  virtual int SetupTargets();
  virtual int32_t GetCountry() const;
  virtual void SetAltitude(double z);
  virtual void SetDisplayName(const char* text);
  virtual void SetListName(const char* text);
  virtual void SetVisibility(int visibility);
  // Index of the entry equal to the text (case-sensitive); -1 when none or
  // for an empty text.
  static int FindInTable(const char* const* table, const char* text);
  virtual void SetCount(int count);

  float GetTargetRadius() const { return m_targetRadius; }
  void SetTargetRadius(float radius) { m_targetRadius = radius; }
  const std::set<SmHandle>& GetMembers() const { return m_members; }
  int GetDestroyedMembers() const { return m_destroyedMembers; }
  // Adds a member object by hand (the target collection does this).
  void AddMember(SmHandle handle) { m_members.insert(handle); }

 protected:
  // The member check of the squadron and ground-unit readers: false (the
  // count becomes 0, logged when it was too large) for a unit without
  // members or with more than kMaxMembers.
  bool AcceptCount();
  // Sets primaryTarget (destruction factor x 0.01) on an object.
  void MarkTargetObject(SmHandle handle);
  // Base rule of counting a destroyed member.
  void CountLoss(SmHandle handle, bool isMember);

  std::string m_displayName;
  std::string m_listName;
  str m_sceneFile;
  double m_position[3] = {0, 0, 0};
  float m_targetRadius = 1000.0f;
  int m_kind = -1;
  int m_side = 1;
  int m_visibility = 1;
  int m_skill[2] = {100, 100};
  int m_loyalty[2] = {100, 100};
  int m_aggression[2] = {100, 100};
  int m_morale[2] = {100, 100};
  int m_sanity[2] = {100, 100};
  int m_count = 0;
  bool m_hasDestructionFactor = false;
  int m_destructionFactor = 0;
  int m_destroyedPercent = 0;
  int m_destroyedMembers = 0;
  bool m_present = true;
  std::set<SmHandle> m_members;
  int m_targetState = 0;
  int m_targetDefense = 0;
  int m_targetActivity = 0;
  int32_t m_country = 0;
};

// A runway, from the four corners of its definition.
struct KORVEL_API CMsnRunway {
  double threshold[3] = {0, 0, 0};
  double farEnd[3] = {0, 0, 0};
  double heading = 0;  // radians
  int width = 0;       // feet
  int length = 0;      // feet
  std::vector<std::array<double, 3>> formation;

  // The runway of four corners c1..c4 (x, y, z each).
  static CMsnRunway FromCorners(const float corners[12]);
};

// An airfield: a plain unit with runways.
class KORVEL_API CMsnAirfield : public CMsnObject {
 public:
  static constexpr int kMaxRunways = 16;

  // The runway table.
  void GetRunways(int* count, const CMsnRunway** table) const;
  int GetNumRunways() const { return static_cast<int>(m_runways.size()); }
  // Reads the runways of a " Runway" list: unnamed nested lists of 12-number
  // corner arrays (at most kMaxRunways) and obFormation lists of points for
  // the runway read last; the airfield's position is added to every point.
  void ReadRunways(const CSmPropNode* list);

 private:
  std::vector<CMsnRunway> m_runways;
};

// One way point of a squadron's path.
struct KORVEL_API MsnWayPoint {
  double x = 0;
  double y = 0;
  int altitude = 1000;  // feet
  int velocity = 200;   // mph
  int zone = 0;         // index of g_msnZoneTable, -1 for none
  int duration = 0;
  float width = 4.0f;
};

// A group of ground vehicles.
class KORVEL_API CMsnUnit : public CMsnObject {
 public:
  bool Read(const CSmPropNode* list, int kind, const char* name, CMission* mission) override;
  CSmPropList* MakeObjectProps() override;
  void OnObjectDestroyed(SmHandle handle) override;
  int SetupTargets() override { return 0; }

  // Set-up without a mission file.
  virtual void Create(const char* listName, int side, int skill, int loyalty, int aggression,
                      int morale, int sanity, bool hasFactor, int factor, int count,
                      CMission* mission);
  // (spare value, loadout description, loadout name, gas level).
  virtual void GetLoadout(int* spare, int32_t* description, std::string* loadoutName,
                          float* gasLevel) const;
  // The scene file: "vehicles/" + type + ".sm" unless one is set.
  const char* GetSceneFile() override;
  virtual const char* GetDescription() const;
  virtual int GetHeading() const { return m_heading; }
  virtual int GetVelocity() const { return m_velocity; }
  // Registers a vehicle made for the unit; false when all are registered.
  virtual bool AddVehicle(SmHandle object, CSmPropList* creationList);

  const char* GetUnitType() const { return m_unitType.empty() ? nullptr : m_unitType.c_str(); }
  int GetAltitude() const { return m_altitude; }

  // Placement (placement.cpp). The start position of vehicle k: vehicle 0
  // at the unit's coordinate, the others in a column behind it.
  void ComputeVehiclePosition(int vehicle);
  // Sets the vehicle's z (and maybe its orientation and the unit's start
  // state) from the ground below it; wheels: the prototype's obWheels
  // points (null without), orientation: the heading rotation, tilted onto
  // the ground when the wheels stand on it.
  void GroundPlace(int vehicle, const float* wheels, SmMatrix* orientation);
  bool GetVehicleStartPosition(int vehicle, double out[3]) const;
  int GetSpacing() const { return m_spacing[0]; }
  void SetSpacing(int spacing) { m_spacing[0] = m_spacing[1] = spacing; }
  const std::vector<SmHandle>& GetVehicles() const { return m_vehicles; }

 private:
  CMission* m_mission = nullptr;
  std::string m_unitType;
  int32_t m_description = 0;
  int m_altitude = 0;
  int m_velocity = 0;
  int m_heading = 0;
  int m_registered = 0;
  int m_spare = 0;
  std::string m_loadoutName;
  float m_gasLevel = 500.0f;
  std::vector<SmHandle> m_vehicles;
  std::vector<std::array<double, 3>> m_startPositions;
  int m_spacing[2] = {0, 0};
  CSmPropList* m_loadout = nullptr;

 public:
  CMsnUnit() = default;
  ~CMsnUnit() override;
  CMsnUnit(const CMsnUnit&) = delete;
  CMsnUnit& operator=(const CMsnUnit&) = delete;
  CMsnUnit(CMsnUnit&& other) noexcept;
  CMsnUnit& operator=(CMsnUnit&&) = delete;
};

// A squadron of aircraft.
class KORVEL_API CMsnAircraft : public CMsnObject {
 public:
  CMsnAircraft() = default;
  ~CMsnAircraft() override;
  CMsnAircraft(const CMsnAircraft&) = delete;
  CMsnAircraft& operator=(const CMsnAircraft&) = delete;
  CMsnAircraft(CMsnAircraft&& other) noexcept;
  CMsnAircraft& operator=(CMsnAircraft&&) = delete;

  bool Read(const CSmPropNode* list, int kind, const char* name, CMission* mission) override;
  // Adds phyMPH and inpSetAutopilot for a squadron that starts flying.
  void SetupObject(CGameObject* object, CSmPropList* creationList) override;
  CSmPropList* MakeObjectProps() override;
  void OnObjectDestroyed(SmHandle handle) override;
  int SetupTargets() override { return 0; }

  // Set-up without a mission file.
  virtual void Create(const char* listName, int side, int skill, int loyalty, int aggression,
                      int morale, int sanity, bool hasFactor, int factor, int count,
                      int wayPoints, CMission* mission);
  virtual void SetEscorteeName(const char* text);
  virtual const char* GetEscorteeName() const;
  virtual bool HasEscortee() const;
  virtual void SetAirfieldName(const char* text);
  virtual const char* GetAirfieldName() const;
  // False when an airfield is named (the squadron starts parked).
  virtual bool GetStartState(int* altitude, int* velocity, int* heading) const;
  // (formation, loadout description, loadout name, gas level).
  virtual void GetLoadout(int* formation, int32_t* description, std::string* loadoutName,
                          float* gasLevel) const;
  virtual SmHandle GetLeader() const { return m_leader; }
  virtual void SetLeader(SmHandle handle) { m_leader = handle; }
  virtual int GetNumWayPoints() const { return static_cast<int>(m_wayPoints.size()); }
  virtual bool SetWayPointOrders(int index, int altitude, int velocity, int zone, int duration,
                                 float width);
  virtual bool GetWayPointOrders(int index, int* altitude, int* velocity, int* zone,
                                 int* duration, float* width) const;
  virtual bool GetWayPoint(int index, double* x, double* y, double* altitude) const;
  // The scene file of the squadron's aircraft type, from the front end's
  // aircraft list; null when the list has no entry for the type.
  const char* GetSceneFile() override;
  virtual const char* GetTypeName() const;
  virtual const char* GetDescription() const;
  virtual int GetHeading() const { return m_heading; }
  virtual int GetVelocity() const { return m_velocity; }
  virtual float GetThrowModifier() const { return m_throwModifier; }
  // Registers an aircraft made for the squadron in the slot being placed;
  // false when every slot is taken.
  virtual bool AddAircraft(SmHandle object, CSmPropList* creationList);

  // The AI path list ("W0" .. "W<n+1>"); null without way points. The
  // caller deletes it.
  CSmPropList* BuildWayPointList() const;

  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }
  int GetCurrentWayPoint() const { return m_currentWayPoint; }
  void SetCurrentWayPoint(int n) { m_currentWayPoint = n; }
  int GetCombatTick() const { return m_combatTick; }
  void SetCombatTick(int tick) { m_combatTick = tick; }
  int GetAltitude() const { return m_altitude; }
  int GetFormation() const { return m_formation; }
  float GetGasLevel() const { return m_gasLevel; }
  const char* GetLoadoutName() const {
    return m_loadoutName.empty() ? nullptr : m_loadoutName.c_str();
  }
  SmHandle GetPrototype() const { return m_prototype; }
  void SetPrototype(SmHandle handle) { m_prototype = handle; }
  int GetSlotBeingPlaced() const { return m_slot; }
  void SetSlotBeingPlaced(int slot) { m_slot = slot; }
  // Per slot: the aircraft handle (0 when none), its formation offset and
  // its start position; the accessors answer false out of range.
  std::vector<SmHandle>& Aircraft() { return m_aircraft; }
  const std::vector<SmHandle>& Aircraft() const { return m_aircraft; }
  bool GetFormationOffset(int slot, double out[3]) const;
  bool GetStartPosition(int slot, double out[3]) const;
  bool SetFormationOffset(int slot, const double in[3]);
  bool SetStartPosition(int slot, const double in[3]);
  // The loadout file's list, or null.
  const CSmPropList* GetLoadoutList() const { return m_loadout; }

  // Placement (placement.cpp): the formation offset and start position of
  // a slot, on the parking grid of a runway of the squadron's airfield when
  // it names one that is present.
  void ComputeSlotPosition(int slot);
  int GetSpacing() const { return m_spacing[0]; }
  void SetSpacing(int spacing) { m_spacing[0] = m_spacing[1] = spacing; }
  void SetStartState(int altitude, int velocity, int heading) {
    m_altitude = altitude;
    m_velocity = velocity;
    m_heading = heading;
  }
  // The runway the squadron parks on (-1 none, also before the first slot
  // is placed) and its grid.
  int GetParkingRunway() const { return m_parkRunway; }
  int GetGridRows() const { return m_gridRows; }
  int GetGridColumns() const { return m_gridColumns; }
  // Row and column of a slot's cell; false when it has none.
  bool GetSlotCell(int slot, int* row, int* column) const;

 private:
  void ReadWayPoints(const CSmPropNode* list);
  // phyMPH and inpSetAutopilot for a squadron that starts flying.
  void AddStartState(CSmPropList* creationList) const;

  CMission* m_mission = nullptr;
  int m_index = -1;
  std::string m_escorteeName;
  std::string m_airfieldName;
  std::string m_typeName;
  bool m_hasType = false;
  int32_t m_description = 0;
  SmHandle m_prototype = 0;
  int m_altitude = 0;
  int m_velocity = 0;
  int m_heading = 0;
  float m_throwModifier = 1.0f;
  int m_slot = 0;
  int m_formation = 0;
  std::string m_loadoutName;
  float m_gasLevel = 500.0f;
  std::vector<MsnWayPoint> m_wayPoints;
  int m_currentWayPoint = 0;
  int m_combatTick = 0;
  std::vector<SmHandle> m_aircraft;
  std::vector<std::array<double, 3>> m_formationOffsets;
  std::vector<std::array<double, 3>> m_startPositions;
  int m_spacing[2] = {0, 0};
  CSmPropList* m_loadout = nullptr;
  SmHandle m_leader = 0;
  bool m_sceneFileLooked = false;
  // Parking: -2 until chosen, then the runway index or -1 for none.
  int m_parkRunway = -2;
  int m_gridRows = 0;
  int m_gridColumns = 0;
  std::vector<uint8_t> m_grid;               // rows x columns, 1 = taken
  std::vector<std::array<int, 2>> m_slotCells;  // per slot {row, column}, -1 none
};
