// The mission of one flight: what its mission file (".mis") says about the
// flying field, the weather, the event and its options, and the units that
// take part (squadrons, airfields, towns, targets, ground units), and the
// outcome decided from the units' losses.
//
// The engine owns one CMission per flight; the newest one is the current
// mission that the plain Mission* functions answer for. The mission reaches
// the engine and the front end only through a CMissionHost that the engine
// installs (MissionSetHost); without one, neutral answers stand in.
//
// Everything here runs on the flight's thread; nothing locks.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "engine/flightparts.h"
#include "engine/missionhost.h"
#include "missions/msnunit.h"
#include "scene/smtypes.h"

class CGameEngine;
class CGameObject;
class CSmPropList;
class CSmPropNode;
class CSmObject;


// One entry of a side's target list.
struct MsnSideTarget {
  int index;  // position in the unit array of its kind
  int kind;   // kMsnSquadron, kMsnAirfield, kMsnTown, kMsnTarget or kMsnGroundUnit
};

// The event options of every event class, read for the one the mission
// names.
struct MsnEventOptions {
  int climbTime = 0;             // CEventGlideAI
  uint8_t userControlsEngine = 1;
  uint8_t mustLandOnRunway = 1;
  int time = 0;                  // CEventTouchAndGoAI
  int length = 0;
  int angle = 0;
  int numPylons = 0;             // CEventPylonRaceAI
  int laps = 0;
  uint8_t turnHint = 1;
  int balloonNumber = 0;         // CEventBalloonPopAI
  int balloonTime = 0;
  int targetDropNumber = 0;      // CEventTargetDropAI
  int targetDropTime = 0;
  int targetDropSize = 0;
  int limboTime = 0;             // CEventLimboAI
  int limboTop = 0;
  int limboBottom = 0;
  int limboWidth = 0;
  int start = 0;                 // CTrainingAIFirstFlights
  uint8_t random = 0;
  uint8_t advanced = 0;
  uint8_t toward = 0;            // CTrainingAIFlying
  uint8_t tng = 0;               // CTrainingAILanding
};

class KORVEL_API CMission : public CFlightMission {
 public:
  // The new mission becomes the current one.
  CMission();
  ~CMission() override;
  CMission(const CMission&) = delete;
  CMission& operator=(const CMission&) = delete;

  // The current mission, or null.
  static CMission* GetCurrent();
  // Clears the module state (the current mission, the bound engine, the
  // unit being loaded and the loading mode) at the end of a flight.
  static void FreeStatics();
  // The tear-down of a flight's class statics: the same clearing.
  static void InitStatics();

  // Longest mission file name (after ".mis" is added) and longest unit key
  // part; longer ones are refused with a log line.
  static constexpr size_t kMaxFileName = 255;
  static constexpr size_t kMaxUnitKey = 23;

  // ---- reading ----
  // Reads the mission file (".mis" is added to a name without extension).
  // True when the file was read and holds msnCopyright; otherwise a benign
  // error naming the file goes to the log and the mission stays empty.
  bool Load(const char* fileName, CGameEngine* engine) override;
  // The unit-list scheme for one kind: reads the kind's units from the
  // parsed file and answers the side-1, side-2 and other-side target counts
  // and the hidden count.
  void ReadUnitList(const CSmPropNode* list, int kind, int* side1Targets, int* side2Targets,
                    int* otherTargets, int* hidden);

  // ---- what the file said ----
  const char* GetFileName() const;     // the name opened; null before Load
  const char* GetSMFileName() const override;  // msnSMFileName; null when none
  str GetEventClassName() const override;      // empty when none
  const char* GetDate() const;         // null when none
  int GetCloudCover() const { return m_cloudCover; }   // 0 .. 3
  int GetWindLevel() const { return m_windLevel; }     // 0 .. 4
  int GetWindVelocity() const { return m_windVelocity; }  // mph
  int GetWindDirection() const { return m_windDirection; }  // degrees
  int GetGustVelocity() const { return m_gustVelocity; }  // mph
  const str& GetWeather() const { return m_weather; }
  uint16_t GetMusicTrack() const override { return m_musicTrack; }
  // Fog and clear colour: false when the mission gives none.
  bool GetFogColor(uint8_t rgb[3]) const;
  bool GetClearColor(uint8_t rgb[3]) const;
  float GetFogDistance() const { return m_fogDistance; }    // feet; 0 = not given
  float GetViewDistance() const { return m_viewDistance; }  // feet; 0 = not given
  // msnLighting: false when not given.
  bool GetLighting(double* ambient, double* infinite) const;
  // msnGravity: false when not given (32.2 ft/s^2 stays).
  bool GetGravity(double* feetPerSecondSquared) const;
  uint8_t GetEngineOn() const { return m_engineOn; }
  void GetEquipmentOrigin(float out[3]) const;
  const MsnEventOptions& GetEventOptions() const { return m_options; }
  // The names of the absent airfields, towns and targets.
  const std::vector<std::string>& GetHiddenUnitNames() const { return m_hiddenNames; }
  // The world wind in the engine's units for a simulation rate (ticks per
  // second): wind and gust in feet per tick, direction in degrees.
  void GetWorldWind(int rate, double* wind, double* direction, double* gust) const;

  // ---- the flight's start-up ----
  // Winds, fog, the clear colour and the weather database.
  void CreateEnvironment() override;
  // The software renderer's palette pass over the mission's databases.
  void BuildClut() override;
  // Loads the field, the units' databases and the squadrons' aircraft.
  void LoadDataBase() override;
  // Makes an aircraft of a squadron and gives it to the player; 0 without
  // squadrons, for an index out of range, or when no game object is made.
  SmHandle CreatePlayerAircraft(int squadron, int slot, const SmMatrix* placement) override;

  // ---- the loading hooks ----
  // False (the included database is not loaded) when the file name holds
  // the name of an absent unit.
  static bool IncludeFilter(const char* fileName);
  // A root object of a database being loaded that names its class.
  void OnObjectClass(SmHandle handle, CSmObject* record, const char* className);
  // A game object made for the unit being loaded: registers it with the
  // unit and adds the unit's properties to the list the object gets.
  void OnObjectCreated(CGameObject* object, CSmPropList* list, const char* className);
  // Deletes the plugs of present units and shows those of absent ones.
  template <typename Unit>
  void UnhidePlugs(std::vector<Unit>& units);
  // The front end's entries and the scene hooks for a squadron's aircraft.
  void SetupSquadCatalogue(CMsnAircraft* squadron);
  // One aircraft of a squadron (0 without a current mission or engine).
  SmHandle CreateSquadAircraft(SmHandle prototype, const CSmPropList* creationList,
                               CMsnAircraft* squadron, int slot, const SmMatrix* placement);
  // The placement matrix of a squadron's slot: its formation or parking
  // position set down on the ground below it (the squadron's start state
  // may change, see the ground rules).
  void PlaceSquadAircraft(CMsnAircraft* squadron, int slot, const CSmPropList* creationList,
                          SmMatrix* out);
  // Every vehicle of the ground unit being loaded, cloned from a prototype.
  void CreateGroundVehicles(SmHandle prototype, CSmObject* record);
  // The fog colour CreateEnvironment chose.
  void GetEnvironmentFogColor(uint8_t rgb[3]) const { std::memcpy(rgb, m_envFog, 3); }
  // How many databases the include filter kept from loading.
  int GetFilteredIncludes() const { return m_filteredIncludes; }

  // Collects every target unit's scene objects.
  void SetupUnitTargets() override;

  // ---- squadrons (index = position in the squadron array) ----
  int GetNumSquadrons() const override { return m_nNumSquadrons; }
  CMsnAircraft* GetSquadron(int i);
  const char* GetSquadName(int i) const override;  // "Unnamed Squadron" out of range
  // The squadron's levels and count; false (outs untouched) out of range.
  bool GetSquadInfo(int i, int* side, int* count, int* skill, int* loyalty, int* aggression,
                    int* morale, int* sanity) const;
  int GetSquadSide(int i) const override;
  int GetSquadNumWayPoints(int i) const;
  bool GetSquadWayPoint(int i, int j, double* x, double* y, double* altitude) const;
  const char* GetSquadSMFile(int i);
  int GetSquadCurrentWayPoint(int i) const;
  void SetSquadCurrentWayPoint(int i, int n);
  int GetSquadCombatTick(int i) const;
  void SetSquadCombatTick(int i, int tick);
  int GetSquadNumAircrafts(int i) const override;
  // The first squadron holding the object, with its slot; false with -1, -1
  // when none holds it, false with the outs untouched for a null object.
  bool FindAircraft(const CGameObject* object, int* squadron, int* position);
  bool GetSquadFormationOffset(int i, int slot, double out[3]) const;
  bool GetSquadStartPosition(int i, int slot, double out[3]) const;
  SmHandle getAircraft(int i, int slot) const override;
  SmHandle GetSquadLeader(int i) const;
  // The AI path list of the squadron; null out of range or without way
  // points. The caller deletes it.
  CSmPropList* GetSquadWayPointList(int i) const;
  int32_t GetSquadCountry(int i) const;

  // ---- airfields, towns, targets, ground units ----
  int GetNumAirfields() const { return static_cast<int>(m_airfields.size()); }
  int GetNumTowns() const { return static_cast<int>(m_towns.size()); }
  int GetNumTargetUnits() const { return static_cast<int>(m_targets.size()); }
  int GetNumGroundUnits() const { return static_cast<int>(m_groundUnits.size()); }
  // Kind 1 a squadron, 5 an airfield, 6 a town, 8 a ground unit, any other a
  // target; null out of range.
  CMsnObject* GetUnit(int index, int kind);
  // The airfield of an index; null out of range.
  CMsnAirfield* GetAirfield(int index);
  // The first airfield whose list name equals the name (case-sensitive).
  CMsnAirfield* FindAirfield(const char* name);

  // ---- targets and the outcome ----
  // Appends {index, kind} of every target of the side, up to capacity;
  // false for a null array or a capacity below 1.
  bool FillSideTargetList(MsnSideTarget* array, int side, int capacity);
  int GetNumTargets(int side) const;
  const std::vector<MsnSideTarget>& GetSideTargets(int side) const;
  // Target `index` of a side: its kind, display name (cut to the buffer),
  // factor and destroyed flag. Out of range: "No Target", kind -1, factor 0
  // and true. The result is whether the unit is a target.
  bool GetTargetInfo(int index, int side, int* kind, char* name, int nameSize, int* factor,
                     uint8_t* destroyed);
  bool GetTargetPosition(int index, int side, double* x, double* y, double* z);
  // Target `target` of the squadron's enemy side; false out of range.
  bool GetSquadTarget(int squadron, int target, char* name, int nameSize, int* factor,
                      int* kind, double position[3], uint8_t* destroyed);
  int GetNumEnemyTargets(int squadron) const;
  // Tells every unit that an object was destroyed.
  void OnObjectDestroyed(SmHandle handle) override;
  // 0 undecided, 1 side 1 ("Allied") won, 2 side 2 ("Axis") won, asked by
  // the side with that name identifier.
  int GetOutcome(int32_t sideName) override;
  int32_t SideNameID(int side) const override;

  // ---- module state of the loading steps ----
  // 0 none, 1 squadrons, 2 ground units.
  static int GetLoadingMode();
  // The unit being loaded (null when none), with its squadron or
  // ground-unit index.
  static void SetLoading(int mode, CMsnObject* unit, int squadronIndex, int groundUnitIndex);
  static CMsnObject* GetLoadingUnit();
  // The engine bound at the last Load.
  static CGameEngine* GetBoundEngine();

 private:
  void ReadEnvironment(const CSmPropNode* env);
  void ReadEventOptions(const CSmPropNode* options);
  void FillHiddenNames();
  bool AliveOnSide(int side);

  std::string m_fileName;
  std::string m_sceneFile;
  std::vector<CMsnAirfield> m_airfields;
  std::vector<CMsnObject> m_towns;
  std::vector<CMsnObject> m_targets;
  std::vector<CMsnAircraft> m_squadrons;
  std::vector<CMsnUnit> m_groundUnits;
  int m_nNumSquadrons = 0;
  std::string m_date;
  int m_cloudCover = 0;
  int m_windLevel = 0;
  int m_windVelocity = 0;
  int m_windDirection = 0;
  int m_gustVelocity = 0;
  str m_weather;
  std::vector<MsnSideTarget> m_sideTargets[3];  // side 1, side 2, other sides
  std::vector<std::string> m_hiddenNames;
  uint16_t m_musicTrack = 0;
  uint8_t m_fogColor[3] = {0, 0, 0};
  bool m_hasFogColor = false;
  uint8_t m_clearColor[3] = {0, 0, 0};
  bool m_hasClearColor = false;
  float m_fogDistance = 0;
  float m_viewDistance = 0;
  bool m_hasLighting = false;
  double m_lighting[2] = {0, 0};
  bool m_hasGravity = false;
  double m_gravity = 32.2;
  str m_eventClassName;
  uint8_t m_engineOn = 0;
  float m_equipmentOrigin[3] = {0, 0, 0};
  MsnEventOptions m_options;
  uint8_t m_envFog[3] = {0, 0, 0};
  int m_filteredIncludes = 0;
  // The closet objects (handle, class) each unit scene file brought, for a
  // later unit of the same file, whose load finds them already there.
  std::map<std::string, std::vector<std::pair<SmHandle, std::string>>> m_fileClosets;
  // Loads a unit's scene file and runs the object-class hook for the
  // closet objects it brought.
  void LoadUnitFile(const char* file);
};

// The string identifier of a side name; 0 for an index other than 0, 1, 2.
KORVEL_API int32_t GetSideNameID(int side);

// Answers for the current mission; false, 0 or null when there is none.
KORVEL_API bool MissionFindAircraft(const CGameObject* object, int* squadron, int* position);
KORVEL_API int32_t MissionGetSquadCountry(int squadron);
KORVEL_API bool MissionGetTargetInfo(int index, int side, int* kind, char* name, int nameSize,
                                     int* factor, uint8_t* destroyed);
KORVEL_API bool MissionGetTargetPosition(int index, int side, double* x, double* y, double* z);
KORVEL_API int MissionGetNumEnemyTargets(int squadron);
KORVEL_API void MissionGetSquadTarget(int squadron, int target, char* name, int nameSize,
                                      int* factor, int* kind, double position[3],
                                      uint8_t* destroyed);
KORVEL_API CMsnAirfield* MissionFindAirfield(const char* name);
// The throw modifier of the squadron being loaded; 1.0 when none.
KORVEL_API float MissionGetPlayerSquadVelocity();
