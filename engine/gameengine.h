// The game engine of one flight. The main program makes it with
// CGameEngineConstruct, hands it a configuration through RunGame (start-up,
// the game loop, shut-down, the configuration copied back) and destroys it
// with CGameEngineDestroy. The rest of korvel reaches the running engine
// through CGameEngine::m_geDefault.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "engine/gameconfig.h"
#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CCommandRelay;
class CSmPropList;
class CSmPropNode;
class CSmChannel;
class CGameObject;
struct SmMatrix;
class CInputManager;
class CGameWorld;
class CFlightShadows;
class CFlightPlayer;
class CFlightOverlays;
class CFlightView;
class CFlightReferee;
class CFlightMission;
class CFlightSounds;
class CEngineMissionHost;
class CEngineSoundWorld;
struct HeapPool;

// A routine the engine calls once per pass of the loop, after the frame.
struct FrameCallback {
  void (*function)(uint32_t argument);
  uint32_t argument;
  void* owner;
};

// Game states, process-wide.
enum : int {
  kGameInitialising = 0,
  kGameRunning = 1,
  kGamePaused = 2,
  kGameModal = 3,
  kGameShuttingDown = 4,
};

// The process-wide game state.
KORVEL_API int GetGameState();
void SetGameState(int state);

// Does nothing with the lists it is given; holds the configuration's
// auxiliary target.
class KORVEL_API CNullCommandProcessor : public CCommandProcessor {
 public:
  explicit CNullCommandProcessor(void* target) : m_target(target) {}
  void ProcessCommands(CSmPropList*) override {}
  void* GetTarget() const { return m_target; }

 private:
  void* m_target;
};

class KORVEL_API CGameEngine : public CCommandProcessor {
  SM_DECLARE_PERSIST(CGameEngine)

 public:
  // The first engine constructed becomes m_geDefault until it is destroyed.
  CGameEngine();
  ~CGameEngine() override;
  CGameEngine(const CGameEngine&) = delete;
  CGameEngine& operator=(const CGameEngine&) = delete;

  // The engine of the running flight, or null between flights.
  static CGameEngine* m_geDefault;

  // The engine's own commands of the tick's list: pause, end of mission,
  // end of program, movie capture.
  void ProcessCommands(CSmPropList* commands) override;

  // One flight: copies the configuration in, starts up, runs the loop, shuts
  // down and copies it back. False when start-up or the loop failed; the
  // caller's configuration is then untouched. The context is not used.
  virtual unsigned char RunGame(void* context, CGameConfiguration& config);

  unsigned char Initialize();
  unsigned char UnInitialize();
  unsigned char DoGameLoop();
  unsigned char LoadDB(const char* missionFile);

  // One pass of the loop and its parts.
  void DoFrame();
  void UpdateSimTime();
  // One simulation tick (nothing when the scene manager says none is due).
  virtual void SimTick();
  void RenderFrame();
  void PauseLoop();

  // The map owns the record; answers its key (1, 2, ...).
  uint16_t AddFrameCallback(FrameCallback* callback);
  bool RemoveFrameCallback(uint16_t key);

  void EndMission();
  bool UpdatePlayerUnit();

  // Respawn, over two ticks: the player's vehicle leaves play now and its
  // replacement is made at the start of the next tick.
  void RemovePlayerVehicle();
  void ReplacePlayerVehicle();
  bool IsRespawnRequested() const { return m_respawnRequested != 0; }
  // Raises the player object by the given feet.
  void WarpAltitude(double feet);
  double GetTextureDetail() const { return m_textureDetail; }
  uint32_t GetCaptures() const { return m_captures; }

  // The hook the engine installs in the platform object.
  static uint8_t PlatformMessageHook(const char* text, uint32_t flags);

  // Recording and playback.
  // A record that cannot be created or written whole is closed with a
  // logged message and recording stops; RecordFailed then answers true.
  void StartRecording(const char* fileName);
  void RecordCommands(CSmPropList* commands);
  bool RecordFailed() const { return m_recordFailed; }
  // False (logged) when the file cannot be read or its header is refused.
  bool LoadPlayback(const char* fileName);
  // The command list of the current tick (the caller owns it), or null.
  CSmPropList* GetTickCommands();
  bool IsRecording() const { return m_recording; }
  bool IsPlayingBack() const { return m_playback; }

  // The player's object when the flight started (0 once it is gone).
  static SmHandle PlayerObjectAtStart();
  static void ClearPlayerObjectAtStart();
  // The player object after a respawn.
  static void SetPlayerObject(SmHandle object);

  // The default engine's copy of the configuration's input manager.
  static CInputManager* GetInputManager();

  // Engine object sets (objcreate.cpp). Sets hold handles; a handle that
  // no longer resolves is dropped from any set that meets it.
  // Flag 2 and the active set (the pending-add set while the active set is
  // walked); a repeated call changes nothing.
  void ActivateObject(CGameObject* object);
  // Flag 2 cleared; the handle leaves the active set (after the physics
  // step when the active set is being walked).
  void DeactivateObject(CGameObject* object);
  // Flag 4 and the draw set: PreDraw every frame a channel sees the object.
  void AddDrawHookObject(CGameObject* object);
  void RemoveFromDrawSet(CGameObject* object);
  // Flag 8 and the DOF set: ApplyDOFs after the channel's frame.
  void AddToDOFSet(CGameObject* object);
  // Deletion after the frame: the scene object is hidden and left out of
  // collisions, the game object gets flag 1 (and 0x400 with descendants:
  // the whole scene tree goes; without it the children are released and
  // survive as free objects). Nothing for a stale handle, a scene object
  // without game object, or an object already queued.
  void DeleteObjectLater(CGameObject* object, bool withDescendants);
  void DeleteHandleLater(SmHandle handle, bool withDescendants);
  // Deletes the queued objects (once per pass, after the frame).
  void DeleteQueuedObjects();
  // Detaches queued parts after the tick's updates or after a creation.
  void QueueTickDetach(SmHandle handle) { m_tickDetachQueue.insert(handle); }
  void QueueCreationDetach(SmHandle handle) { m_creationDetachQueue.insert(handle); }
  void RequestPostUpdate(SmHandle object);
  // Hands the initial command list "(obInitialize)" to an object.
  void ProcessInitialCommands(CCommandProcessor* object);
  // Registers the "obData" lists of props as global lists (under the
  // handle's scene object name for a bare nested list, under the given
  // identifier otherwise); true when one was registered. A name already
  // present keeps its list.
  bool RegisterGlobalData(const CSmPropNode* props, SmHandle handle);

  // The scene manager's object hooks (objcreate.cpp), installed at start-up.
  static void CreateObjectCallback(SmHandle handle, CSmPropList* props, int kind);
  static void DeleteObjectCallback(SmHandle handle);
  static void AttachObjectCallback(SmHandle child);
  static void DetachObjectCallback(SmHandle child);
  static void ReleaseObjectCallback(SmHandle child, SmHandle formerParent);
  static int CollideCallback(SmHandle a, SmHandle b);
  static void FreeCollisionCallback(void* entry);
  static void BelowMinZCallback(SmHandle handle);
  static void InstallObjectHooks();
  static void RemoveObjectHooks();
  // The channels' draw hooks: PreDraw of the draw set, Draw of the objects
  // that asked for it, then ApplyDOFs of the DOF set.
  static void ChannelPreDraw(double time, CSmChannel* channel, const SmMatrix* view, uintptr_t data);
  static void ChannelPostDraw(double time, CSmChannel* channel, const SmMatrix* view, uintptr_t data);

  // Registries (registries.cpp).
  void AddVehicle(uint32_t id);
  void RemoveVehicle(uint32_t id);
  int GetVehicleCount() const { return int(m_vehicles.size()); }
  uint32_t GetNextVehicle(uint32_t id) const;
  uint32_t GetPrevVehicle(uint32_t id) const;
  // The objects registered under an "obClass" value (a shared empty vector
  // for none).
  const std::vector<uint32_t>& GetClassObjects(int32_t classValue) const;
  // A clone of the closet object of that name at the matrix, its stored
  // creation list first taking every property of extra; 0 without one.
  uint32_t CreateFromCloset(int32_t name, const SmMatrix* matrix, const CSmPropList* extra);
  // Identifiers with global lists of identifiers expanded, without
  // duplicates, in order.
  void ExpandIdList(int count, const int32_t* ids, std::vector<int32_t>& out) const;
  uint32_t NextUniqueNumber() { return m_runningNumber++; }
  // Books points with the player of that id under a key; nothing when
  // there is none.
  void AddPlayerScore(int32_t playerId, int32_t key, int points);
  // The id of the flight's local player (0: none).
  int32_t GetLocalPlayerID() const;
  int SetObjectAlarm(float seconds, SmHandle object, int data);
  int SetObjectAlarmTicks(unsigned ticks, SmHandle object, int data);
  bool CancelAlarm(int alarmId);
  // 1 friendly, 2 neutral, 3 hostile.
  int GetAllegiance(SmHandle a, SmHandle b) const;
  // 0 to 1.
  double TargetVisibility(SmHandle viewer, SmHandle target) const;
  // The last root object created.
  SmHandle GetLastRootObject() const { return m_lastRoot; }

  // Preloading (preload.cpp).
  void PreLoadDatabases();
  void PreLoadDatabaseList(int count, const int32_t* identifiers);
  bool PreLoadDatabase(const str& name);
  // The skin of the catalogued aircraft: the folder of its scene file and
  // the texture chosen in the front end (empty texts: none).
  static void SetSkinEntry(const char* smFile, const char* currentTexture);
  static void SkinTextureHook(int textureId, str* name);
  // The file of the software renderer's palette: the mission's scene folder
  // and "clut.cac".
  static str PaletteCachePath(const char* sceneFile);
  // Reads a 1024-byte palette cache into 256 entries: 1; 0 for a file of
  // another length; -1 when it cannot be opened.
  static int ReadPaletteCache(const char* path, uint8_t entries[256][4]);
  static bool WritePaletteCache(const char* path, const uint8_t entries[256][4]);

  // Simulation ticks run so far in this flight.
  uint32_t GetTickCounter() const { return m_tickCounter; }
  uint32_t GetDrawnFrames() const { return m_drawnFrames; }
  uint32_t GetPasses() const { return m_passes; }
  double GetSimTime() const { return m_simTime; }
  uint32_t GetMsPerTick() const { return m_msPerTick; }
  float GetTimeScale() const { return m_timeScale; }
  void SetTimeScale(float scale) { m_timeScale = scale; }
  const CGameConfiguration& GetConfiguration() const { return m_config; }
  CGameConfiguration& GetConfiguration() { return m_config; }

  // The loop's flags.
  void RequestQuit() { m_quit = 1; }
  bool IsPaused() const { return m_paused != 0; }
  void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
  bool InModal() const { return m_inModal != 0; }
  // The modal message's answer: ends the modal message.
  void AnswerModal(uint8_t answer) {
    m_modalAnswer = answer;
    m_inModal = 0;
  }

  // The global property list of a name (a string identifier): true and the
  // list when the engine has one; false, *out untouched, otherwise. The list
  // stays the engine's.
  bool GetGlobalPropList(CSmPropList** out, int32_t name) const;
  // Enters a global property list under a name; the engine takes the list
  // and frees it (and any list it replaces).
  void SetGlobalPropList(int32_t name, CSmPropList* list);

  // The relay to the front end's input side; null outside a flight unless
  // one is set here (the engine does not own a relay set here).
  CCommandRelay* GetCommandRelay() const { return m_commandRelay; }
  void SetCommandRelay(CCommandRelay* relay) { m_commandRelay = relay; }

  CFlightPlayer* GetPlayer() const { return m_player; }
  CFlightOverlays* GetOverlaySet() const { return m_overlays; }
  CGameWorld* GetWorld() const { return m_world; }
  CFlightSounds* GetSoundProcessor() const { return m_soundProcessor; }
  // True when the flight's renderer is a hardware one (not the software
  // path); no renderer counts as software.
  bool IsHardwareRenderer() const;
  CFlightShadows* GetShadowManager() const { return m_shadows; }
  // The camera of the last drawn main picture and its eye point (world).
  const SmMatrix& GetMainCamera() const { return m_mainCamera; }
  const double* GetEyePoint() const { return m_eyePoint; }
  // The inset picture's view manager "VInset" (null before start-up).
  CFlightView* GetInsetView() const { return m_insetView; }
  CFlightReferee* GetReferee() const { return m_referee; }
  CFlightMission* GetMission() const { return m_mission; }
  // The handles of the objects made with an obClass value.
  void GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) const;
  const std::set<SmHandle>& GetDeferredDeletes() const { return m_deferredDeletes; }
  const std::map<int32_t, SmHandle>& GetCloset() const { return m_closet; }
  const std::map<int32_t, CSmPropList*>& GetGlobalLists() const { return m_globalLists; }
  const std::map<int32_t, std::vector<uint32_t>>& GetClassMap() const { return m_classMap; }
  CSmChannel* GetPlayerChannel() const { return m_playerChannel; }
  const std::set<SmHandle>& GetActiveSet() const { return m_activeSet; }
  const std::set<SmHandle>& GetDrawSet() const { return m_drawSet; }
  const std::array<double, 3>& GetStationPosition(int i) const { return m_stations[size_t(i & 3)]; }
  // Where pilot station 1 stands (0, 0, 6 without one), taken at start-up.
  static const double* GetPilotStationPoint();

  // Called once per tick with the list that went to the command processors
  // (the accumulated list of the tick), for logs and checks; null to stop.
  typedef void (*TickListObserver)(uint32_t tick, const CSmPropList* list, void* data);
  void SetTickListObserver(TickListObserver observer, void* data) {
    m_tickObserver = observer;
    m_tickObserverData = data;
  }

 protected:
  // Undoes what a failed start-up had started.
  void AbortInitialize();
  void FreeSubObjects();
  void PlacePlayer();
  void RunObjectUpdates();
  // The post-update queue is filled and emptied every tick, keeping its
  // room; an object is queued once a tick however often it asks.
  void QueuePostUpdate(SmHandle handle);
  void ClearPostUpdates();
  void ApplyPendingRemovals();
  // Runs the post-update of every object queued for one this tick (where a
  // body advances) and empties the queue.
  void RunPostUpdates();
  void ProcessTickDetachQueue(bool updateBodies);
  void ProcessDeferredDeletes();
  void InitialiseTree(SmHandle root, CSmPropList* props);
  void ViewSetup(int phase);
  void DrawOverlays();
  void DeletePlaybackLists();
  // Logs that the record could not be `what` and stops recording.
  void StopRecording(const char* what);
  // Flushes and closes the record file (a failure stops recording).
  void CloseRecord();
  uint8_t ModalMessage(const char* text, uint32_t flags);
  // Between passes in real time: sleeps until the next tick or frame is due
  // or an event arrives.
  void WaitForNextPass();
  // In real time, the ticks that fell due while the last pass drew, run
  // before the pass's own tick (as many as the slowest draw rate allows).
  void CatchUpTicks();

  std::map<uint16_t, FrameCallback*> m_frameCallbacks;
  uint32_t m_nextCallbackKey = 1;
  CGameConfiguration m_config;

  uint32_t m_tickCounter = 0;
  float m_timeScale = 1.0f;
  uint32_t m_drawnFrames = 0;
  uint32_t m_passes = 0;
  uint32_t m_loopStartClock = 0;
  uint32_t m_simMilliseconds = 0;
  uint32_t m_msPerTick = 50;
  double m_simTime = 0;
  uint32_t m_lastClock = 0;
  uint32_t m_referenceClock = 0;
  double m_referenceFine = 0;  // the reference clock on the fine clock (ms), for fixed steps
  uint8_t m_willDraw = 0;
  int32_t m_captureCountdown = 0;

  std::set<SmHandle> m_deferredDeletes;
  // The objects queued for a post-update, in ascending order without
  // repeats (a vector keeps its room from tick to tick); while the queue
  // runs, m_postUpdateAt is the place of the object being run.
  std::vector<SmHandle> m_postUpdateSet;
  size_t m_postUpdateAt = 0;
  bool m_runningPostUpdates = false;
  std::set<SmHandle> m_preDrawResults;
  std::set<SmHandle> m_tickDetachQueue;
  std::set<SmHandle> m_creationDetachQueue;

  CCommandRelay* m_commandRelay = nullptr;
  bool m_ownsRelay = false;
  CNullCommandProcessor* m_nullProcessor = nullptr;
  CFlightSounds* m_soundProcessor = nullptr;
  CEngineSoundWorld* m_soundWorld = nullptr;
  CGameWorld* m_world = nullptr;
  CFlightShadows* m_shadows = nullptr;
  CFlightPlayer* m_player = nullptr;

  uint32_t m_runningNumber = 1000;
  CFlightOverlays* m_overlays = nullptr;
  uint8_t m_respawnRequested = 0;
  // The drawn-frame count of the last screen capture (one per frame).
  uint32_t m_lastCaptureFrame = UINT32_MAX;
  uint32_t m_captures = 0;
  uint8_t m_quit = 0;
  uint8_t m_paused = 0;
  uint8_t m_inModal = 0;
  uint8_t m_modalAnswer = 0;

  SmHandle m_lastRoot = 0;
  uint32_t m_createdObjects = 0;
  CSmPropList* m_initialCommands = nullptr;

  std::deque<uint32_t> m_vehicles;
  std::map<int32_t, SmHandle> m_closet;
  std::map<int32_t, CSmPropList*> m_globalLists;
  std::map<int32_t, std::vector<uint32_t>> m_classMap;
  std::set<SmHandle> m_activeSet;
  // The active set in its order, as the update walk reads it (a tree walk
  // reads scattered nodes); made again after the set changed.
  std::vector<SmHandle> m_activeList;
  bool m_activeListStale = true;
  std::set<SmHandle> m_pendingAdd;
  std::set<SmHandle> m_pendingRemove;
  bool m_iterating = false;
  std::set<SmHandle> m_drawSet;
  std::set<SmHandle> m_dofSet;

  bool m_recording = false;
  bool m_playback = false;
  std::multimap<uint32_t, CSmPropList*> m_playbackMap;
  mfHandle m_recordFile = 0;
  bool m_recordFailed = false;

  CSmPropList* m_preload = nullptr;
  CFlightMission* m_mission = nullptr;
  CEngineMissionHost* m_missionHost = nullptr;
  CFlightReferee* m_referee = nullptr;
  // The walk positions of the field's pilot station (the station views
  // share the list).
  std::array<std::array<double, 3>, 4> m_stations{};

  int32_t m_winnerSide = 0;
  uint32_t m_decisionTick = 0;
  bool m_endAnnounced = false;

  double m_textureDetail = 1.0;
  CSmChannel* m_playerChannel = nullptr;
  CSmChannel* m_insetChannel = nullptr;
  CSmPropList* m_accumulated = nullptr;
  int m_renderPhase = 0;
  SmMatrix m_mainCamera{};
  double m_eyePoint[3] = {0, 0, 0};
  CFlightView* m_insetView = nullptr;

  HeapPool* m_pool = nullptr;
  // What start-up has started, so that a failed start-up undoes it.
  bool m_g3Started = false;
  bool m_smStarted = false;
  bool m_hookInstalled = false;
  bool m_hooksInstalled = false;
  bool m_staticsStarted = false;
  bool m_rendererActive = false;

  TickListObserver m_tickObserver = nullptr;
  void* m_tickObserverData = nullptr;
};

extern "C" {

// Makes an engine for one flight; null when memory is exhausted.
KORVEL_API CGameEngine* CGameEngineConstruct(void);
// Destroys an engine made by CGameEngineConstruct; null is ignored.
KORVEL_API void CGameEngineDestroy(CGameEngine* engine);

}  // extern "C"
