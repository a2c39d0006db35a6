#include "engine/gameengine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/commandrelay.h"
#include "engine/flightparts.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/messagehook.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/ini.h"
#include "foundation/stringtable.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/texcache.h"
#include "engine/missionhost.h"
#include "engine/soundworld.h"
#include "platform/render.h"
#include "platform/sndmanager.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "port/heap/pool.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "scene/smobjapi.h"

CGameEngine* CGameEngine::m_geDefault = nullptr;

// The pending end message of the loop (gameloop.cpp).
void EngineRequestEndMessage(int32_t text);

namespace {
double g_pilotStation[3] = {0, 0, 6};
}  // namespace

const double* CGameEngine::GetPilotStationPoint() { return g_pilotStation; }

namespace {

int g_gameState = kGameRunning;
double g_secondsPerTick = 0;
SmHandle g_playerObjectAtStart = 0;
// The field name the walk positions of this flight are kept under.
std::string g_walkBase;
float g_mainCamera[16], g_currentCamera[16], g_objectMatrix[16];

const str kPrefs("Prefs");

void SetIdentity16(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}


}  // namespace

int GetGameState() { return g_gameState; }
void SetGameState(int state) { g_gameState = state; }

SmHandle CGameEngine::PlayerObjectAtStart() { return g_playerObjectAtStart; }
void CGameEngine::ClearPlayerObjectAtStart() { g_playerObjectAtStart = 0; }
void CGameEngine::SetPlayerObject(SmHandle object) { g_playerObjectAtStart = object; }

SM_IMPLEMENT_PERSIST(CGameEngine, CCommandProcessor)

CGameEngine::CGameEngine() {
  m_config.SetDefaults();
  debug_message("CGameEngine::CGameEngine()  create game engine memory pool");
  m_pool = HeapPoolCreate(0, 0);
  SetIdentity16(g_mainCamera);
  SetIdentity16(g_currentCamera);
  SetIdentity16(g_objectMatrix);
  if (!m_geDefault) m_geDefault = this;
  debug_message("CGameEngine::CGameEngine()  create mission");
  if (GetFlightParts().makeMission) m_mission = GetFlightParts().makeMission();
  m_accumulated = SM_NewPropList();
}

CGameEngine::~CGameEngine() {
  if (m_geDefault == this) {
    m_geDefault = nullptr;
    g_secondsPerTick = 0;
    g_gameState = kGameRunning;
  }
  if (m_pool) HeapPoolDestroy(m_pool);
  SM_DeletePropList(m_accumulated);
  SM_DeletePropList(m_initialCommands);
  SM_DeletePropList(m_preload);
  for (auto& entry : m_frameCallbacks) delete entry.second;
  for (auto& entry : m_globalLists) SM_DeletePropList(entry.second);
  m_globalLists.clear();
  DeletePlaybackLists();
  if (m_ownsRelay) delete m_commandRelay;
  delete m_nullProcessor;
  delete m_soundProcessor;
  delete m_soundWorld;
  delete m_world;
  delete m_shadows;
  delete m_overlays;
  delete m_referee;
  delete m_insetView;
  delete m_player;
  if (m_insetChannel && sm.initialised) smDeleteChan(m_insetChannel);
  if (m_recordFile) mfClose(m_recordFile);
  if (m_missionHost && MissionGetHost() == m_missionHost) MissionSetHost(nullptr);
  delete m_missionHost;
  if (m_mission) {
    delete m_mission;
    if (GetFlightParts().freeMissionStatics) GetFlightParts().freeMissionStatics();
  }
}

void CGameEngine::GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) const {
  auto it = m_classMap.find(classValue);
  if (it == m_classMap.end() || !out) return;
  for (uint32_t handle : it->second) out->push_back(SmHandle(handle));
}

CInputManager* CGameEngine::GetInputManager() {
  return m_geDefault ? m_geDefault->m_config.m_pInputManager : nullptr;
}

bool CGameEngine::GetGlobalPropList(CSmPropList** out, int32_t name) const {
  auto it = m_globalLists.find(name);
  if (it == m_globalLists.end() || !it->second) return false;
  if (out) *out = it->second;
  return true;
}

void CGameEngine::SetGlobalPropList(int32_t name, CSmPropList* list) {
  CSmPropList*& slot = m_globalLists[name];
  if (slot && slot != list) SM_DeletePropList(slot);
  slot = list;
}

unsigned char CGameEngine::RunGame(void*, CGameConfiguration& config) {
  m_config = config;
  debug_message("CGameEngine::RunGame(): CGameEngine->Initialize()");
  if (!Initialize()) {
    AbortInitialize();
    return 0;
  }
  if (!m_recording && !m_playback) SM_DeletePropList(GetTickCommands());
  debug_message("CGameEngine::RunGame(): CGameEngine->DoGameLoop()");
  if (!DoGameLoop()) return 0;
  debug_message("CGameEngine::RunGame(): CGameEngine->UnInitialize()");
  UnInitialize();
  config = m_config;
  return 1;
}

unsigned char CGameEngine::Initialize() {
  // 1. Flags.
  m_quit = m_paused = m_willDraw = m_inModal = m_modalAnswer = 0;
  m_recording = m_playback = false;

  // 2. Recording or playback.
  if (!m_config.m_strRecordFile.empty()) {
    m_recording = true;
    StartRecording(m_config.m_strRecordFile);
  } else if (!m_config.m_strPlaybackFile.empty()) {
    m_playback = true;
    if (!LoadPlayback(m_config.m_strPlaybackFile)) return 0;
  }
  if (m_config.m_nSimRate == 0) {
    debug_message("CGameEngine::Initialize(): a simulation rate of 0 is refused");
    return 0;
  }

  // 3. The preload list.
  if (mfHandle file = mfOpenFile("Preload.mpf", MF_READ)) {
    uint32_t length = mfGetLength(file);
    std::vector<char> text(size_t(length) + 1, 0);
    uint32_t got = length ? mfRead(file, text.data(), length) : 0;
    mfClose(file);
    SM_DeletePropList(m_preload);
    m_preload = got ? CSmPropList::Parse(text.data(), got, "Preload.mpf") : nullptr;
  }

  // 4. Loading state and the initial command list.
  g_gameState = kGameInitialising;
  SM_DeletePropList(m_initialCommands);
  m_initialCommands = SM_ParsePropList("(obInitialize)");
  m_config.m_fBrightness = CPreferences::GetDefault() ? CPreferences::GetDefault()->Brightness
                                                      : prefReadFloat("Brightness", 1.0f, kPrefs);

  // 5. The mission file.
  if (m_config.m_strMissionFile.empty() || !mfFileExists(m_config.m_strMissionFile)) {
    debug_message("Mission file [%s] can't be found", m_config.m_strMissionFile.c_str());
    return 0;
  }

  // 6. The 3D library.
  debug_message("CGameEngine::Initialize(): g3init()");
  const bool software = !IsHardwareRenderer();
  uint32_t cacheSize = software ? 0 : uint32_t(prefReadInt("TextureCacheSize", 10485760, kPrefs));
  g3init(cacheSize, 2048, nullptr);
  m_g3Started = true;
  m_textureDetail = CPreferences::GetDefault() ? CPreferences::GetDefault()->TextureDetail
                                               : prefReadFloat("TextureDetail", 1.0f, kPrefs);

  // 7. Random numbers and the scene manager.
  debug_message("CGameEngine::Initialize(): smInit()");
  if (smInit(m_config.m_nRandomSeed) != 1) {
    debug_message("smInit failed");
    return 0;
  }
  m_smStarted = true;

  // 8. Time state.
  debug_message("Setting time state %d", int(m_config.m_bRealTime));
  smSetFixedRate(m_config.m_bRealTime != 0);
  smSetFrameRate(m_config.m_nSimRate);
  int16_t displayRate = CPreferences::GetDefault() ? CPreferences::GetDefault()->DesiredDisplayRate
                                                   : int16_t(prefReadInt("DesiredDisplayRate", 80, kPrefs));
  smSetDrawRateLimits(5, displayRate);
  if (!m_config.m_pNetHooks) smSetFrameSkipMode(1);
  g_secondsPerTick = 1.0 / m_config.m_nSimRate;
  m_msPerTick = 1000u / m_config.m_nSimRate;

  // 9. Context and lights.
  if (m_config.m_pG3Context) g3setcontext(m_config.m_pG3Context);
  debug_message("Setting Window state");
  const double a = 45.0 * M_PI / 180.0;
  double direction[3] = {0.0, -std::sin(a), std::cos(a)};
  double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  for (double& d : direction) d /= length;
  debug_message("creating main lights");
  g3lightdef(1, m_config.m_dAmbientLight, m_config.m_dInfiniteLight, direction);
  g3lightbind(1, 0);
  g3bilinear(1);

  // 10. Fog.
  debug_message("setting fog");
  g3fog(m_config.m_fFogNear, m_config.m_fFogFar, m_config.m_nFogType, m_config.m_FogColor[0], m_config.m_FogColor[1],
        m_config.m_FogColor[2]);
  g3setbandfog(m_config.m_bBandFog);
  double fogNear = 0, fogFar = 0;
  g3getfogrange(&fogNear, &fogFar);
  smSetRangeScale(fogFar / 31680.0);

  // 11. The renderer.
  if (CRender* render = m_config.m_pRender) {
    render->SetCapturePrefix("rc_");
    debug_message("CGameEngine::Initialize(): Renderer->Activate()");
    render->Activate();
    m_rendererActive = true;
    const char* signature = render->GetDevice() ? g3getenginesignature(render->GetDevice()) : nullptr;
    if (signature && (std::strcmp(signature, "glide2x") == 0 || std::strcmp(signature, "Direct3D") == 0)) {
      FontTables* tables = nullptr;
      if (CPlatform::s_pPlatform && CPlatform::s_pPlatform->GetFontTables(&tables)) {
        debug_message("CGameEngine::Initialize(): Renderer->NewFontTable( pFontTables )");
        render->NewFontTable(tables);
      }
    }
  }

  // 12. The message hook.
  if (CPlatform::s_pPlatform) m_hookInstalled = CPlatform::s_pPlatform->SetMessageHook(PlatformMessageHook);

  // 13. Sub-objects.
  if (!m_commandRelay || m_ownsRelay) {
    if (m_ownsRelay) delete m_commandRelay;
    m_commandRelay = new CCommandRelay(m_config.m_pInputManager);
    m_ownsRelay = true;
  }
  m_nullProcessor = new CNullCommandProcessor(m_config.m_pAuxTarget);
  m_soundWorld = new CEngineSoundWorld(this);
  const FlightParts& parts = GetFlightParts();
  if (parts.makeSounds) m_soundProcessor = parts.makeSounds(m_config.m_pSoundManager, m_soundWorld);
  m_world = new CGameWorld();
  if (parts.makeShadows) m_shadows = parts.makeShadows();
  if (m_shadows) m_shadows->SetLightDirection(0, 0, -1);
  if (parts.makeOverlays) m_overlays = parts.makeOverlays();

  // 14. Scene hooks.
  InstallObjectHooks();
  m_createdObjects = 0;
  m_hooksInstalled = true;

  // 15. The mission, then the class statics. A scene database that the
  // mission names but that does not exist ends the start-up before the
  // mission is read (reading it records the field in the settings).
  if (!m_mission) return 0;
  if (CSmPropList* text = ReadPropListFile(m_config.m_strMissionFile)) {
    SmPropValue value;
    if (SM_GetProperty(text, SM_StrToID("msnSMFileName"), &value) == SM_PROP_STRING) {
      const char* scene = SM_IDToStr(value.id);
      if (scene && *scene && !mfFileExists(scene)) {
        debug_message("Scene database [%s] of mission [%s] can't be found", scene, m_config.m_strMissionFile.c_str());
        SM_DeletePropList(text);
        return 0;
      }
    }
    SM_DeletePropList(text);
  }
  if (!m_missionHost) m_missionHost = new CEngineMissionHost(this);
  MissionSetHost(m_missionHost);
  if (!m_mission->Load(m_config.m_strMissionFile, this)) {
    debug_message("Mission file [%s] can't be read", m_config.m_strMissionFile.c_str());
    return 0;
  }
  // The mission's gravity reaches every body through the constants the
  // class statics derive from it (each body's gravity step among them).
  double gravity = m_missionHost->GetGravity();
  if (!std::isfinite(gravity) || gravity < 0 || gravity > 3220) {
    debug_message("Mission gravity [%g] is out of range; 32.2 ft/s/s is used", gravity);
    gravity = 32.2;
  }
  CInertia::SetWorldGravity(float(gravity));
  ClassStaticsInit();
  m_staticsStarted = true;

  // 16. The player.
  if (parts.makePlayer)
    m_player = parts.makePlayer(m_config.m_strPlayerSquad.empty() ? 0 : SM_StrToID(m_config.m_strPlayerSquad));
  if (!m_player) {
    debug_message("CGameEngine::Initialize(): this build has no player for the flight");
    return 0;
  }

  // 17. The inset channel.
  m_insetChannel = smNewChan();
  if (m_insetChannel) {
    smSetChanG3Context(m_insetChannel, g3getcontext());
    smSetChanPreDrawFunc(m_insetChannel, ChannelPreDraw);
    smSetChanPostDrawFunc(m_insetChannel, ChannelPostDraw);
    smSetChanObj(m_insetChannel, 0, 0);
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanMatrix(m_insetChannel, &identity, true);
  }

  // 18. Gamma, the loading image, the databases.
  if (m_config.m_pRender && IsHardwareRenderer()) m_config.m_pRender->SetGamma(1, m_config.m_fBrightness);
  if (m_config.m_pRender) {
    debug_message("CGameEngine::Initialize(): Renderer->ShowLoadingImage()");
    m_config.m_pRender->ShowLoadingImage();
  }
  debug_message("CGameEngine::Initialize(): LoadDB()");
  if (!LoadDB(m_config.m_strMissionFile)) return 0;

  // 19. The event referee named by the mission.
  m_referee = nullptr;
  str eventClass = m_mission->GetEventClassName();
  if (!eventClass.empty() && GetFlightParts().makeReferee)
    m_referee = GetFlightParts().makeReferee(eventClass, m_mission);

  // 20. Winds.
  m_world->LoadBorderWinds();
  m_player->InitWindSounds();

  // 21. Below-minimum-height deletion.
  smSetBelowMinZFunc(BelowMinZCallback);
  double minimum = -20.0;
  CSmPropList* lowAlt = nullptr;
  if (GetGlobalPropList(&lowAlt, SM_StrToID("LowAltDelete"))) {
    CSmPropNode* first = SM_FirstPropRef(lowAlt);
    if (first && first->Type() == SM_PROP_FLOAT) minimum = first->Value().f;
  }
  smSetMinZ(minimum);

  // 22. Environment, slew start, the player channel.
  debug_message("CGameEngine::Initialize(): m_pMission->CreateEnvironment()");
  m_mission->CreateEnvironment();
  m_mission->SetupUnitTargets();
  m_player->SetSlewPosition(m_config.m_vStart[0], m_config.m_vStart[1], m_config.m_vStart[2]);
  m_playerChannel = m_player->GetChannel();
  if (m_playerChannel) {
    smSetChanG3Context(m_playerChannel, g3getcontext());
    smSetChanCallbackData(m_playerChannel, uintptr_t(m_player->GetView()));
    smSetChanPreDrawFunc(m_playerChannel, ChannelPreDraw);
    smSetChanPostDrawFunc(m_playerChannel, ChannelPostDraw);
  }

  // 23. The player's aircraft.
  debug_message("CGameEngine::Initialize(): Placing player in squadron...");
  PlacePlayer();

  // 24. The mission's music.
  if (m_config.m_pSoundManager && m_mission->GetMusicTrack())
    m_config.m_pSoundManager->StartCDMusic(m_mission->GetMusicTrack(), m_mission->GetMusicTrack(), 1);

  // 25. Network time scale.
  if (m_config.m_pNetHooks && !(CPreferences::GetDefault() ? CPreferences::GetDefault()->NetRealtime : 1))
    m_timeScale = 0.5f;

  // 26. Screen, panels (the clouds check is the effects' own, read when
  // their textures load).
  if (CScreen* screen = CScreen::GetDefaultScreen()) screen->Clear(0);
  if (m_overlays) m_overlays->LoadPanels();

  // 27. The player object and the pilot station.
  g_playerObjectAtStart = m_player->GetObjectID(true);
  g_pilotStation[0] = 0;
  g_pilotStation[1] = 0;
  g_pilotStation[2] = 6;
  if (parts.pilotStation)
    if (CSmObject* station = smResolve(parts.pilotStation(1)))
      for (int c = 0; c < 3; ++c) g_pilotStation[c] = station->GetMatrix()->t[c];

  // 28. The inset view.
  // The inset looks from pilot station 1 at the player's object; the main
  // view's station view chains it, so walking moves both eyes.
  if (parts.makeView) m_insetView = parts.makeView("VInset", m_insetChannel);
  if (m_insetChannel) smSetChanCallbackData(m_insetChannel, uintptr_t(m_insetView));
  if (m_insetView) {
    m_insetView->SetViewIndex(1);
    m_insetView->MarkInsetViews();
    m_insetView->SetViewTarget(g_playerObjectAtStart, 1);
    m_insetView->SelectRCStationView();
    if (m_player->GetView()) m_player->GetView()->LinkStationView(m_insetView);
    m_insetView->LoadViewTextures(1.0);
  }
  if (m_player->GetView()) m_player->GetView()->LoadViewTextures(1.0);

  // 29. Station positions, kept per field: every free flight and lesson
  // is the same mission file, flown on the field the person chose.
  char base[1024] = {0};
  GetFileBaseName(m_mission && m_mission->GetSMFileName() ? m_mission->GetSMFileName() : "", base);
  g_walkBase = base;
  for (int i = 0; i < 4; ++i) {
    char key[1100];
    std::snprintf(key, sizeof key, "%sX%d", base, i);
    m_stations[size_t(i)][0] = prefReadFloat(key, 0.0f, kPrefs);
    std::snprintf(key, sizeof key, "%sY%d", base, i);
    m_stations[size_t(i)][1] = prefReadFloat(key, 0.0f, kPrefs);
    std::snprintf(key, sizeof key, "%sZ%d", base, i);
    m_stations[size_t(i)][2] = prefReadFloat(key, 0.0f, kPrefs);
  }
  if (m_player->GetView()) m_player->GetView()->SetStationWalkPositions(&m_stations);
  return 1;
}

namespace {
// The "obSide" of an aircraft's scene object when it is a string identifier.
int32_t SideOf(SmHandle aircraft) {
  CSmObject* object = aircraft ? CSmObject::findAux(aircraft) : nullptr;
  SmPropValue value;
  if (object && object->properties &&
      SM_GetProperty(object->properties, SM_StrToID("obSide"), &value) == SM_PROP_STRING)
    return value.id;
  return 0;
}
}  // namespace

void CGameEngine::PlacePlayer() {
  const int squadrons = m_mission ? m_mission->GetNumSquadrons() : 0;
  const bool placeInPlane = prefReadInt("PlacePlayerInPlane", 1, kPrefs) != 0;
  const bool netFirst = m_config.m_pNetHooks && m_config.m_pNetHooks->entries[0];
  if (placeInPlane && !netFirst) {
    int squad = -1;
    for (int i = 0; i < squadrons; ++i)
      if (std::strcmp(m_mission->GetSquadName(i), m_config.m_strPlayerSquad.c_str()) == 0) {
        squad = i;
        break;
      }
    if (squad < 0 && squadrons > 0) {
      squad = 0;
      m_player->SetSquadName(SM_StrToID(m_mission->GetSquadName(0)));
    }
    if (squad < 0 || m_mission->GetSquadNumAircrafts(squad) < 1) {
      m_winnerSide = 64;  // matches no side
      return;
    }
    const int position = (m_config.m_nWingPosition < 3 && m_mission->GetSquadNumAircrafts(squad) >= 2) ? 1 : 0;
    SmHandle aircraft = m_mission->getAircraft(squad, position);
    m_player->SetSide(SideOf(aircraft));
    m_player->SetObject(aircraft);
    m_player->TakeControl();
    return;
  }
  if (squadrons > 0) {
    m_player->SetSide(SideOf(m_mission->getAircraft(0, 0)));
  } else {
    m_player->SetSide(SM_StrToID("Allied"));
  }
}

// The message hook and the sub-objects the start-up made: the relay (when
// the engine made it), the null processor, the sound processor and its
// world, the game world and the shadows. Shared by the shut-down and by the
// undoing of a failed start-up.
void CGameEngine::FreeSubObjects() {
  if (m_hookInstalled && CPlatform::s_pPlatform) CPlatform::s_pPlatform->ClearMessageHook(PlatformMessageHook);
  m_hookInstalled = false;
  if (m_ownsRelay) {
    delete m_commandRelay;
    m_commandRelay = nullptr;
    m_ownsRelay = false;
  }
  delete m_nullProcessor;
  m_nullProcessor = nullptr;
  if (m_soundProcessor) m_soundProcessor->StopAllSounds();
  delete m_soundProcessor;
  m_soundProcessor = nullptr;
  delete m_soundWorld;
  m_soundWorld = nullptr;
  delete m_world;
  m_world = nullptr;
  delete m_shadows;
  m_shadows = nullptr;
}

void CGameEngine::AbortInitialize() {
  // A failed start-up undoes what it started, so that the next flight in
  // the process starts clean; the caller's configuration is not touched.
  if (m_hooksInstalled) {
    RemoveObjectHooks();
  }
  delete m_insetView;
  m_insetView = nullptr;
  delete m_referee;
  m_referee = nullptr;
  delete m_overlays;
  m_overlays = nullptr;
  if (m_player) m_player->UnInitialize();
  if (m_insetChannel && m_smStarted) smDeleteChan(m_insetChannel);
  m_insetChannel = nullptr;
  delete m_player;
  m_player = nullptr;
  m_playerChannel = nullptr;
  if (m_smStarted) {
    smExit();
    m_smStarted = false;
  }
  if (m_hooksInstalled) {
    smSetDelObjFunc(nullptr);
    m_hooksInstalled = false;
  }
  if (m_g3Started) {
    g3lightunbind(1);
    g3exit();
    m_g3Started = false;
  }
  FreeSubObjects();
  if (m_rendererActive && m_config.m_pRender) m_config.m_pRender->Deactivate();
  m_rendererActive = false;
  CloseRecord();
  m_recording = m_playback = false;
  for (auto& entry : m_globalLists) SM_DeletePropList(entry.second);
  m_globalLists.clear();
  DeletePlaybackLists();
  SM_DeletePropList(m_preload);
  m_preload = nullptr;
  SM_DeletePropList(m_initialCommands);
  m_initialCommands = nullptr;
  if (m_staticsStarted) {
    ClassStaticsTerm();
    m_staticsStarted = false;
  }
  if (m_missionHost && MissionGetHost() == m_missionHost) MissionSetHost(nullptr);
  m_activeSet.clear();
  m_activeListStale = true;
  m_pendingAdd.clear();
  m_pendingRemove.clear();
  m_drawSet.clear();
  m_postUpdateSet.clear();
  m_deferredDeletes.clear();
  g_gameState = kGameRunning;
}

unsigned char CGameEngine::UnInitialize() {
  // 1.
  debug_message("CGameEngine::UnInitialize(): SetGameState");
  g_gameState = kGameShuttingDown;
  SM_DeletePropList(m_initialCommands);
  m_initialCommands = nullptr;
  // 2. The result.
  if (!m_winnerSide && m_mission && m_player) {
    if (int outcome = m_mission->GetOutcome(m_player->GetSide())) m_winnerSide = m_mission->SideNameID(outcome);
  }
  m_config.m_bMissionWon = (m_winnerSide != 0 && m_player && m_winnerSide == m_player->GetSide()) ? 1 : 0;
  // 3. Effect textures.
  debug_message("CGameEngine::LoadDB(): release effects textures.");
  if (m_player && m_player->GetView()) m_player->GetView()->FreeViewTextures();
  if (m_insetView) m_insetView->FreeViewTextures();
  if (GetFlightParts().freeFonts) GetFlightParts().freeFonts();
  if (GetFlightParts().freeEffectTextures) GetFlightParts().freeEffectTextures();
  if (GetFlightParts().freeWeaponResources) GetFlightParts().freeWeaponResources();
  // 4. Sounds.
  debug_message("CGameEngine::UnInitialize(): stopallsounds");
  if (m_soundProcessor) m_soundProcessor->StopAllSounds();
  // 5. Texture detail and the volumes changed in the flight (with the
  // station positions, the overlays' and the views' states below: one write
  // of the settings file), light, context.
  ini::HoldWrites settingsWrite;
  prefWriteFloat("TextureDetail", float(m_textureDetail), kPrefs);
  if (CPreferences* prefs = CPreferences::GetDefault()) {
    prefWriteFloat("SfxVolume", prefs->SfxVolume, kPrefs);
    prefWriteFloat("MusicVolume", prefs->MusicVolume, kPrefs);
  }
  g3lightunbind(1);
  if (m_config.m_pG3Context) {
    g3disposecontext(m_config.m_pG3Context);
    m_config.m_pG3Context = nullptr;
  }
  // 6. Inset view, channel hooks, scene hooks.
  delete m_insetView;
  m_insetView = nullptr;
  if (m_playerChannel) {
    smSetChanPreDrawFunc(m_playerChannel, nullptr);
    smSetChanPostDrawFunc(m_playerChannel, nullptr);
  }
  RemoveObjectHooks();
  // 7. Station positions, under the field they were read for.
  char base[1024] = {0};
  std::snprintf(base, sizeof base, "%s", g_walkBase.c_str());
  g_walkBase.clear();
  for (int i = 0; i < 4 && base[0]; ++i) {
    char key[1100];
    std::snprintf(key, sizeof key, "%sX%d", base, i);
    prefWriteFloat(key, float(m_stations[size_t(i)][0]), kPrefs);
    std::snprintf(key, sizeof key, "%sY%d", base, i);
    prefWriteFloat(key, float(m_stations[size_t(i)][1]), kPrefs);
    std::snprintf(key, sizeof key, "%sZ%d", base, i);
    prefWriteFloat(key, float(m_stations[size_t(i)][2]), kPrefs);
  }
  // 8. Referee, overlays, player.
  delete m_referee;
  m_referee = nullptr;
  delete m_overlays;
  m_overlays = nullptr;
  debug_message("CGameEngine::UnInitialize(): player uninit");
  if (m_player) m_player->UnInitialize();
  // 9. Inset channel, scene manager, 3D library.
  if (m_insetChannel) {
    smSetChanPreDrawFunc(m_insetChannel, nullptr);
    smSetChanPostDrawFunc(m_insetChannel, nullptr);
    smDeleteChan(m_insetChannel);
    m_insetChannel = nullptr;
  }
  // The player's channel belongs to the scene manager's life too.
  delete m_player;
  m_player = nullptr;
  m_playerChannel = nullptr;
  // What the overlays and the views stored on leaving goes with the rest.
  settingsWrite.Release();
  smSetBelowMinZFunc(nullptr);
  smExit();
  m_smStarted = false;
  smSetDelObjFunc(nullptr);
  m_hooksInstalled = false;
  g3exit();
  m_g3Started = false;
  debug_message("CGameEngine::UnInitialize(): renderer deactivate");
  if (m_config.m_pRender && m_rendererActive) m_config.m_pRender->Deactivate();
  m_rendererActive = false;
  // 10. Sub-objects.
  FreeSubObjects();
  // 11. The record file.
  CloseRecord();
  // 12. Lists and sets.
  for (auto& entry : m_globalLists) SM_DeletePropList(entry.second);
  m_globalLists.clear();
  m_classMap.clear();
  m_vehicles.clear();
  m_closet.clear();
  m_activeSet.clear();
  m_activeListStale = true;
  m_postUpdateSet.clear();
  m_pendingAdd.clear();
  m_pendingRemove.clear();
  m_drawSet.clear();
  m_dofSet.clear();
  m_deferredDeletes.clear();
  DeletePlaybackLists();
  SM_DeletePropList(m_preload);
  m_preload = nullptr;
  // 13. Mission and statics.
  debug_message("CGameEngine::UnInitialize(): deleting mission");
  delete m_mission;
  m_mission = nullptr;
  if (GetFlightParts().freeMissionStatics) GetFlightParts().freeMissionStatics();
  if (MissionGetHost() == m_missionHost) MissionSetHost(nullptr);
  debug_message("CGameEngine::UnInitialize(): static cleanup");
  if (m_staticsStarted) ClassStaticsTerm();
  m_staticsStarted = false;
  return 1;
}

unsigned char CGameEngine::LoadDB(const char*) {
  // The software renderer's palette: the cache beside the scene file, or a
  // palette built from every texture the flight will load.
  uint8_t palette[256][4] = {};
  g3settextureupload(0);
  const str cachePath = PaletteCachePath(m_mission ? m_mission->GetSMFileName() : nullptr);
  if (m_config.m_pRender && m_config.m_pRender->IsSoftware()) {
    bool cached = false;
    if (!g3getcachedisabled()) {
      // The read-write root first: the cache is written there.
      const int read = ReadPaletteCache(cachePath, palette);
      if (read < 0 && mfIsOnDisk(cachePath)) debug_message("couldn't open the clut");
      cached = read > 0;
    }
    if (cached) {
      g3clutdef(1, 256, &palette[0][0]);
      g3clutbind(1);
    } else {
      debug_message("CGameEngine::LoadDB(): g3clubbuild()");
      if (g3clutbuild()) {
        debug_message("CGameEngine::LoadDB(): PreLoadDatabases()");
        PreLoadDatabases();
        debug_message("CGameEngine::LoadDB(): m_pMission->BuildClut()");
        if (m_mission) m_mission->BuildClut();
        g3getclut(1, 251, &palette[1][0]);
        if (m_overlays) m_overlays->GetPaletteColors(palette);
        g3clutdef(1, 256, &palette[0][0]);
        g3clutbind(1);
        if (!WritePaletteCache(cachePath, palette)) debug_message("couldn't write out the clut");
      }
    }
  }
  debug_message("CGameEngine::LoadDB(): PreLoadDatabases()");
  PreLoadDatabases();
  SM_DeletePropList(m_preload);
  m_preload = nullptr;
  if (GetFlightParts().loadFonts) GetFlightParts().loadFonts();
  debug_message("CGameEngine::LoadDB(): m_pMission->LoadDataBase()");
  if (m_mission) {
    const int before = sm.objectCount;
    m_mission->LoadDataBase();
    // Until the mission loads its own scene database, the engine loads the
    // one it names.
    const char* scene = m_mission->GetSMFileName();
    if (sm.objectCount == before && scene && *scene && !smLoadDB(scene)) {
      debug_message("CGameEngine::LoadDB(): the scene database [%s] did not load", scene);
      g3settextureupload(1);
      return 0;
    }
  }
  if (m_config.m_pRender && !IsHardwareRenderer()) m_config.m_pRender->SetGamma(1, m_config.m_fBrightness);
  g3settextureupload(1);
  if (GetFlightParts().loadEffectTextures) GetFlightParts().loadEffectTextures();
  if (GetFlightParts().loadWeaponTextures) GetFlightParts().loadWeaponTextures();
  return 1;
}

bool CGameEngine::IsHardwareRenderer() const {
  return m_config.m_pRender && !m_config.m_pRender->IsSoftware();
}

uint16_t CGameEngine::AddFrameCallback(FrameCallback* callback) {
  uint16_t key = uint16_t(m_nextCallbackKey & 0xFFFF);
  ++m_nextCallbackKey;
  auto it = m_frameCallbacks.find(key);
  if (it != m_frameCallbacks.end()) delete it->second;
  m_frameCallbacks[key] = callback;
  return key;
}

bool CGameEngine::RemoveFrameCallback(uint16_t key) {
  auto it = m_frameCallbacks.find(key);
  if (it == m_frameCallbacks.end()) return false;
  delete it->second;
  m_frameCallbacks.erase(it);
  return true;
}

extern "C" {

CGameEngine* CGameEngineConstruct(void) { return new (std::nothrow) CGameEngine(); }

void CGameEngineDestroy(CGameEngine* engine) { delete engine; }

}  // extern "C"
