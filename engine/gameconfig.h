// The record with which the front end's launcher describes one flight to the
// engine and gets the results back. The engine works on a member-wise copy
// and assigns it back after a flight that started and ran.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

class CRender;
class CNetInfo;
class CInputManager;
class CSndManager;
struct G3Context;

// The front end's look-up of a named entry in one of its data lists (an item
// of an open property file, read only), or null.
typedef void* (*DataLookupFn)(const char* name);

// Network hooks of a multiplayer session; none exist in this system. The
// engine uses entry 0 (when set, the player is not placed in a squadron),
// entry 1 (send a message: context, recipient, mode, bytes, 0), entry 11
// (start of each tick) and entry 12 (end of each tick).
typedef void (*NetTickHook)(uint32_t context, uint32_t tick);
struct NetHookTable {
  void* entries[16];
};

class KORVEL_API CGameConfiguration {
 public:
  // The five strings empty, the defaults, then the mission file name.
  explicit CGameConfiguration(str missionFile);
  CGameConfiguration();
  virtual ~CGameConfiguration();
  CGameConfiguration(const CGameConfiguration& other) = default;
  CGameConfiguration& operator=(const CGameConfiguration& other) = default;

  // Every default it owns; the renderer, the 3D context and the spare string
  // are left as they are. Preference-backed fields read section "Prefs".
  virtual void SetDefaults();

  str m_strMissionFile;
  str m_strPlaybackFile;
  str m_strRecordFile;
  CRender* m_pRender = nullptr;
  uint32_t m_pNetContext = 0;
  NetHookTable* m_pNetHooks = nullptr;
  CNetInfo* m_pNetInfo = nullptr;
  G3Context* m_pG3Context = nullptr;
  float m_fNearClip = 0;
  float m_fFarClip = 0;
  float m_fBrightness = 0;
  uint16_t m_nWidth = 0;
  uint16_t m_nHeight = 0;
  uint16_t m_nDepth = 0;
  float m_fWinScaling = 0;
  uint8_t m_FogColor[4] = {0, 0, 0, 0};
  float m_fFogNear = 0;
  float m_fFogFar = 0;
  int32_t m_nFogType = 0;
  uint8_t m_bFlag1 = 0, m_bFlag2 = 0, m_bFlag3 = 0;
  double m_dAmbientLight = 0;
  double m_dInfiniteLight = 0;
  double m_vStart[3] = {0, 0, 0};
  uint8_t m_nSimRate = 0;
  uint32_t m_nRandomSeed = 0;
  CInputManager* m_pInputManager = nullptr;
  CSndManager* m_pSoundManager = nullptr;
  void* m_pAuxTarget = nullptr;
  uint8_t m_bRealTime = 0;
  uint8_t m_bFlag4 = 0;
  uint8_t m_bBandFog = 0;
  uint8_t m_bMovieCapture = 0;
  str m_strPlayerSquad;
  str m_strSpare;
  uint32_t m_nWingPosition = 0;
  uint32_t m_nSpare1 = 0;
  uint8_t m_bMissionWon = 0;
  uint32_t m_nSpare2 = 0;
  DataLookupFn m_pfnFindAircraft = nullptr;
  DataLookupFn m_pfnFindEngine = nullptr;
  DataLookupFn m_pfnFindPropeller = nullptr;
  DataLookupFn m_pfnFindOther = nullptr;
  // For tools and tests that must fly the same whatever the machine's load:
  // with real time off, each pass moves the simulation time on by exactly
  // one tick (the clock still paces the passes), so alarms and stopwatches
  // keep step with the ticks.
  uint8_t m_bSteppedTime = 0;
};

// The millisecond clock the flight runs on: the platform object's, or the
// system's monotonic clock when there is no platform object.
KORVEL_API uint32_t EngineClock();
