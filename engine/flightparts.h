// The parts of a flight that live above the engine core: the mission, the
// event referee, the person's player and its view processors, the overlays,
// the sound processor, the object shadows and the guns. The engine declares
// here what it calls of each; the folders that own them derive their classes
// from these interfaces and install their makers in the table of
// GetFlightParts() from namespace-scope initialisers, so the engine never
// includes them. A maker left null means the flight runs without that part.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "scene/smtypes.h"

class CGameEngine;
class CPersistObject;
class CSmChannel;
class CSmPropList;
class CSmPropNode;
class CSndManager;

// The mission of the flight: its file, its scene database, its squadrons and
// the event's outcome.
class KORVEL_API CFlightMission {
 public:
  virtual ~CFlightMission();
  virtual bool Load(const char* fileName, CGameEngine* engine) = 0;
  virtual const char* GetSMFileName() const = 0;
  virtual str GetEventClassName() const = 0;
  virtual uint16_t GetMusicTrack() const = 0;
  // The palette step before the scene databases load.
  virtual void BuildClut() = 0;
  virtual void LoadDataBase() = 0;
  virtual void CreateEnvironment() = 0;
  virtual void SetupUnitTargets() = 0;
  virtual int GetNumSquadrons() const = 0;
  virtual const char* GetSquadName(int i) const = 0;
  virtual int GetSquadNumAircrafts(int i) const = 0;
  virtual SmHandle getAircraft(int i, int slot) const = 0;
  // Non-zero once a side has won or lost: the number of the winning side.
  virtual int GetOutcome(int32_t sideName) = 0;
  // The string identifier of a side's name by its number; 0 for none.
  virtual int32_t SideNameID(int side) const = 0;
  // The side number of a squadron; 0 out of range.
  virtual int GetSquadSide(int) const { return 0; }
  // Makes an aircraft of a squadron and gives it to the player; 0 when none
  // is made. placement may be null.
  virtual SmHandle CreatePlayerAircraft(int squadron, int slot, const SmMatrix* placement) = 0;
  // An object was destroyed (and scored); the mission's units count it.
  virtual void OnObjectDestroyed(SmHandle) {}
};

// The event referee the mission names.
class KORVEL_API CFlightReferee {
 public:
  virtual ~CFlightReferee();
  // The tick's command list.
  virtual void ProcessCommands(CSmPropList* commands) = 0;
  // The per-tick state machine.
  virtual void DoTick() = 0;
  // The player's vehicle was replaced.
  virtual void OnPlayerReplaced() = 0;
};

// The engine's four walk positions of the field: eye offsets from the pilot
// station, read from and written to the preferences per field.
typedef std::array<std::array<double, 3>, 4> StationWalkPositions;

// A view manager: the camera of one scene channel and its eleven views.
class KORVEL_API CFlightView {
 public:
  virtual ~CFlightView();
  virtual void ProcessCommands(CSmPropList* commands) = 0;
  virtual CSmChannel* GetChannel() const = 0;
  // The current view's field-of-view factor (zoom times zoom factor): the
  // picture spans 50 degrees times it.
  virtual double GetZoom() const = 0;
  // The current view's eye in world axes.
  virtual const SmMatrix& GetEyeMatrix() = 0;
  // Once per drawn frame: the current view places the eye.
  virtual void UpdateEye() = 0;
  // The overlays' per-frame step of the current view.
  virtual void PreDraw(double a, double b) = 0;
  // The manager index of every view (1 the inset, 2 the main picture).
  virtual void SetViewIndex(int index) = 0;
  virtual void MarkInsetViews() = 0;
  // Follows an object (cockpit mode or not) with the cockpit or external view.
  virtual void SetViewTarget(SmHandle object, int mode) = 0;
  virtual void SelectRCStationView() = 0;
  virtual bool IsRCStationViewCurrent() const = 0;
  virtual void SelectExternalView() = 0;
  virtual void SelectChaseView() = 0;
  virtual void SelectCockpitView() = 0;
  // The tower view unless it is current.
  virtual void SelectTowerViewOnce() = 0;
  // The current view's zoom steps (the inset's keys).
  virtual void SetZoomIn(bool on) = 0;
  virtual void SetZoomOut(bool on) = 0;
  virtual void ResetView() = 0;
  // The inset manager's station view follows this manager's walking.
  virtual void LinkStationView(CFlightView* inset) = 0;
  // The list stays the engine's.
  virtual void SetStationWalkPositions(StationWalkPositions* positions) = 0;
  virtual void LoadViewTextures(double value) = 0;
  virtual void FreeViewTextures() = 0;
};

// The person at the sticks: the object flown, its side and squadron, the
// main view.
class KORVEL_API CFlightPlayer {
 public:
  virtual ~CFlightPlayer();
  virtual void ProcessCommands(CSmPropList* commands) = 0;
  virtual void SetSlewPosition(double x, double y, double z) = 0;
  virtual void SetObject(SmHandle object) = 0;
  virtual bool TakeControl() = 0;
  // Once per tick when a frame will be drawn.
  virtual void Update() = 0;
  virtual void UnInitialize() = 0;
  virtual void InitWindSounds() = 0;
  virtual SmHandle GetObjectID(bool evenWhenNotInControl = false) const = 0;
  virtual int32_t GetSide() const = 0;
  virtual void SetSide(int32_t side) = 0;
  virtual void SetSquadName(int32_t name) = 0;
  // Between the slew camera and the controlled object.
  virtual void ToggleSlewMode() = 0;
  virtual CFlightView* GetView() const = 0;
  virtual CSmChannel* GetChannel() const = 0;
  // The player's id (0: none).
  virtual int32_t GetPlayerID() const { return 0; }
};

// The in-flight overlays: panels, the radio line and the modal message.
class KORVEL_API CFlightOverlays {
 public:
  virtual ~CFlightOverlays();
  virtual void ProcessCommands(CSmPropList* commands) = 0;
  virtual void LoadPanels() = 0;
  // The overlays' fixed colours: entry 0 and entries 252 to 255 of a
  // 256-entry palette of 4-byte entries.
  virtual void GetPaletteColors(uint8_t (*palette)[4]) = 0;
  virtual void BeginFrame() = 0;
  // a and b: the channel draw's arguments.
  virtual void Draw(double a, double b) = 0;
  virtual void StartTextEntry(const char* text, uint32_t flags) = 0;
  virtual void EndTextEntry() = 0;
  virtual bool InTextEntry() const = 0;
  // A line for the radio.
  virtual void AddRadioMessage(const char* text, int flags) = 0;
};

// The world as the sound processor sees it. Matrices: rows 0..2 the axes of
// the object (x right, y forward, z up) in world coordinates, t the position
// in feet. The engine implements it.
class KORVEL_API CSoundWorld {
 public:
  virtual ~CSoundWorld();
  // The eye matrix of the player's view; false when there is none.
  virtual bool GetEyeMatrix(SmMatrix* eye) = 0;
  // The listener's velocity in feet per tick (zero without a player).
  virtual void GetEyeVelocity(float velocity[3]) = 0;
  // Whether the scene object is a live game object; its previous-frame world
  // matrix and its rigid-body velocity (feet per tick, zero without a body).
  virtual bool GetSource(SmHandle object, SmMatrix* matrix, float velocity[3]) = 0;
  // The object's sound folder (its obSoundRoot, else its root object's), as
  // a string identifier, 0 when none.
  virtual int32_t GetSoundRoot(SmHandle object) = 0;
  // The engine's global "Sounds" definition list, or null.
  virtual CSmPropNode* GetGlobalSounds() = 0;
  // Simulation ticks per second.
  virtual int GetTicksPerSecond() = 0;
  // Registers fn(user) as a frame callback of the game loop; answers its key
  // (non-zero). RemoveFrameCallback takes the key back.
  virtual uint32_t AddFrameCallback(void (*fn)(void* user), void* user) = 0;
  virtual void RemoveFrameCallback(uint32_t key) = 0;
};

// The flight's sound processor.
class KORVEL_API CFlightSounds {
 public:
  virtual ~CFlightSounds();
  virtual void StopAllSounds() = 0;
  virtual void SetPaused(bool paused) = 0;
};

// The object shadows.
class KORVEL_API CFlightShadows {
 public:
  virtual ~CFlightShadows();
  // The direction the light falls in (world frame, not necessarily unit).
  virtual void SetLightDirection(double x, double y, double z) = 0;
  // Once per tick.
  virtual void UpdateAll() = 0;
};

// The makers the owning folders install.
struct FlightParts {
  CFlightMission* (*makeMission)() = nullptr;
  // Frees what the missions keep between flights.
  void (*freeMissionStatics)() = nullptr;
  // The scene handle of pilot station n (1-based), 0 when there is none.
  SmHandle (*pilotStation)(int n) = nullptr;
  // The referee of an event class made with the flight's mission; null when
  // the class is unknown or not a referee (the object made is then deleted).
  CFlightReferee* (*makeReferee)(const str& eventClass, CFlightMission* mission) = nullptr;
  // name: the player's string identifier (its squadron's name).
  CFlightPlayer* (*makePlayer)(int32_t name) = nullptr;
  // name: "VMain" or "VInset".
  CFlightView* (*makeView)(const char* name, CSmChannel* channel) = nullptr;
  CFlightOverlays* (*makeOverlays)() = nullptr;
  CFlightSounds* (*makeSounds)(CSndManager* manager, CSoundWorld* world) = nullptr;
  CFlightShadows* (*makeShadows)() = nullptr;
  // The flight's text fonts, loaded with the textures and freed at the end.
  void (*loadFonts)() = nullptr;
  void (*freeFonts)() = nullptr;
  // Sets off the timed bursts that are due this tick.
  void (*detonateDueBursts)() = nullptr;
  // The weapons' textures at the end of the database load, and their
  // textures and sounds at the end of the flight.
  void (*loadWeaponTextures)() = nullptr;
  void (*freeWeaponResources)() = nullptr;
  // The effects: their step of every tick (the due blasts), their
  // textures at the end of the database load and at the end of the
  // flight, and their step of every drawn frame after the scene (the eye's
  // cloud) with the frame's eye position.
  void (*effectsTick)() = nullptr;
  void (*loadEffectTextures)() = nullptr;
  void (*freeEffectTextures)() = nullptr;
  void (*effectsFrame)(const double eye[3]) = nullptr;
  // Books points with the player of an id under a key (a string
  // identifier); nothing when there is no such player.
  void (*addPlayerScore)(int32_t playerId, int32_t key, int points) = nullptr;
};

KORVEL_API FlightParts& GetFlightParts();
