#include "engine/gameconfig.h"

#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "port/win32/win32.h"

uint32_t EngineClock() {
  // The base platform object has no clock of its own (it answers 0); only a
  // system platform object's clock is the flight's.
  if (CPlatform* platform = CPlatform::s_pPlatform) {
    uint32_t now = platform->GetMilliseconds();
    if (now != 0) return now;
  }
  timeBeginPeriod(1);
  uint32_t now = timeGetTime();
  timeEndPeriod(1);
  return now;
}

CGameConfiguration::CGameConfiguration(str missionFile) {
  SetDefaults();
  m_strMissionFile = missionFile;
}

CGameConfiguration::CGameConfiguration() { SetDefaults(); }

CGameConfiguration::~CGameConfiguration() = default;

void CGameConfiguration::SetDefaults() {
  const str prefs("Prefs");
  CPreferences* preferences = CPreferences::GetDefault();
  m_strMissionFile = "";
  m_strPlaybackFile = "";
  m_strRecordFile = "";
  m_pNetContext = 0;
  m_pNetHooks = nullptr;
  m_pNetInfo = nullptr;
  m_fNearClip = prefReadFloat("NearClip", 0.125f, prefs);
  m_fFarClip = prefReadFloat("FarClip", 6.0f, prefs) * 5280.0f;
  m_fBrightness = preferences ? preferences->Brightness : prefReadFloat("Brightness", 1.0f, prefs);
  m_nWidth = 640;
  m_nHeight = 480;
  m_nDepth = 8;
  m_fWinScaling = prefReadFloat("WinScaling", 0.125f, prefs);
  m_FogColor[0] = 157;
  m_FogColor[1] = 206;
  m_FogColor[2] = 255;
  m_FogColor[3] = 0;
  m_fFogNear = prefReadFloat("FogNearClip", 4.0f, prefs) * 5280.0f;
  m_fFogFar = m_fFarClip;
  m_nFogType = int32_t(prefReadInt("FogType", 1, prefs));
  m_bFlag1 = 1;
  m_bFlag2 = 1;
  m_bFlag3 = 0;
  m_dAmbientLight = prefReadFloat("AmbientLight", 0.35f, prefs);
  m_dInfiniteLight = prefReadFloat("InfiniteLight", 0.65f, prefs);
  m_vStart[0] = prefReadFloat("ptStartX", 0.0f, prefs);
  m_vStart[1] = prefReadFloat("ptStartY", 0.0f, prefs);
  m_vStart[2] = prefReadFloat("ptStartZ", 0.0f, prefs);
  m_nSimRate = uint8_t((preferences ? uint16_t(preferences->DesiredSimRate)
                                     : uint16_t(prefReadInt("DesiredSimRate", 20, prefs))) &
                       0xFF);
  m_nRandomSeed = EngineClock();
  m_pInputManager = nullptr;
  m_pSoundManager = nullptr;
  m_pAuxTarget = nullptr;
  m_bRealTime = 1;
  m_bFlag4 = 0;
  m_bBandFog = 1;
  m_bMovieCapture = 0;
  m_strPlayerSquad = "PlayerSquad";
  m_nWingPosition = 0;
  m_nSpare1 = 0;
  m_bMissionWon = 0;
  m_nSpare2 = 0;
  m_pfnFindAircraft = nullptr;
  m_pfnFindEngine = nullptr;
  m_pfnFindPropeller = nullptr;
  m_pfnFindOther = nullptr;
}
