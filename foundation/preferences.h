// The user's settings that outlive a run, in section "Prefs" of one INI file.
//
// Two layers: typed read and write functions over korvel's own INI library
// (foundation/ini.h), which every subsystem calls with a key, a default and a
// section; and CPreferences, one object holding the common settings as typed
// members, filled by Load and written back by Save.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

// The settings file every typed call uses at the moment of the call:
// "varhollow.ini" (in the current folder) until a CPreferences is made with a
// name.
KORVEL_API str& PreferencesFileName();

// Typed reads, answered from the settings kept in memory (the file is read
// again only when it changed on disk). An empty key or section returns at
// once ("0", 0 or 0.0). Text values come back whole, however long.
KORVEL_API str prefReadString(str key, str defaultText, str section);
KORVEL_API long prefReadInt(str key, long defaultValue, str section);
int16_t prefReadShort(str key, int16_t defaultValue, str section);   // cut to 16 bits
uint8_t prefReadByte(str key, uint8_t defaultValue, str section);    // cut to 8 bits
KORVEL_API float prefReadFloat(str key, float defaultValue, str section);
// Unsigned with automatic base: 0x.. hexadecimal, 0.. octal, else decimal.
uint32_t prefReadUnsigned(str key, uint32_t defaultValue, str section);
uint16_t prefReadUShort(str key, uint16_t defaultValue, str section);
uint8_t prefReadUByte(str key, uint8_t defaultValue, str section);

// Typed writes: true when the file was written (or the write is held, see
// ini::HoldWrites). The whole file is replaced safely once per write or once
// per hold; a write that changes nothing writes nothing; a failure is logged,
// leaves the file as it was and is told to the person once. A write of a key
// of section "Prefs" that the default CPreferences holds as a member changes
// the member too (held within its range first), so the record and the file
// never disagree.
KORVEL_API unsigned char prefWriteString(str key, str value, str section);
KORVEL_API unsigned char prefWriteInt(str key, int value, str section);
unsigned char prefWriteFloat(str key, float value, str section);

// Makes sure the settings file can be used before it is loaded. One that is
// missing is made from the template; one that is empty or damaged (holds
// bytes no text file holds, or neither a "[Paths]" nor a "[Prefs]" section)
// is kept aside as "<file>.damaged-N" and replaced by a copy of the template.
// Answers, for the person, what was done to a damaged file (empty when the
// file was usable or missing); everything done is logged.
KORVEL_API std::string PrepareSettingsFile(const char* file, const char* templateFile);

class KORVEL_API CPreferences {
 public:
  // Sets every member to its default; the first object made becomes the
  // default object. A non-null name becomes PreferencesFileName; an existing
  // file of that name is made writable by its owner.
  explicit CPreferences(const char* fileName = nullptr);
  virtual ~CPreferences();
  CPreferences(const CPreferences&) = delete;
  CPreferences& operator=(const CPreferences&) = delete;

  // Fills every member from the file; a key the file lacks keeps the
  // member's current value. A number outside what its member can use is held
  // to the nearest end of its range (logged), never cut to its width.
  // Problems in the file are logged once. True.
  virtual bool Load();
  // Writes the written members in their fixed order, each held within its
  // range first, with one rewrite of the file (none when nothing changed).
  // False (and logged) when the file could not be written.
  virtual bool Save();

  static CPreferences* GetDefault() { return s_pPrefsObj; }
  void SetSkillLevel(float level) { SkillLevel = level; }

  static CPreferences* s_pPrefsObj;

  // One member per key, named after it, with its default.
  str Language;
  str PilotName;
  str Theater;
  str Mission;
  uint8_t GEffects{1};
  uint8_t GodMode{0};
  uint8_t HeadMotion{1};
  uint8_t UnlimitedAmmo{0};
  uint8_t UnlimitedFuel{0};
  uint8_t UnlimitedBattery{0};
  uint8_t TxRange{0};
  uint8_t Disqualifications{1};
  uint8_t NoFlyZones{0};
  uint8_t AutoRespawn{1};
  uint8_t AllowFailures{0};
  uint8_t RealTime{1};
  float SkillLevel{1.0f};
  uint8_t ShowDirect3DReferenceRasterizer{0};
  uint8_t AllowSelfDamage{0};
  uint8_t InfinitePadlock{1};
  uint8_t TorqueEffects{0};
  uint8_t NoStall{1};
  uint8_t ShowEnemyPlanes{1};
  uint8_t AllVehicles{0};
  uint8_t AlternateScoring{0};
  uint8_t TakeoffWind{1};
  uint8_t AutoTargetInfo{0};
  uint8_t ActivityPreflightCheckout{0};
  uint8_t TrainingPreflightCheckout{0};
  uint8_t PreflightAutoContinue{1};
  uint8_t HideTowers{1};
  uint8_t ShowFFOptions{0};
  uint8_t ShowThermals{0};
  uint8_t EnableThermals{1};
  float ThermalStrength{1.0f};
  uint8_t Spawn{0};
  uint8_t ShowAllDirect3DResolutions{0};
  str Renderer;
  int16_t ScreenWidth{640};
  int16_t ScreenHeight{480};
  float Brightness{1.0f};
  float TextureDetail{1.0f};
  float ObjectDetail{1.0f};
  int16_t DesiredDisplayRate{80};
  int16_t DesiredSimRate{20};
  uint8_t FullScreenMovie{1};
  uint8_t IntroMovie{1};
  uint8_t TracerSmoke{1};
  uint8_t GunSmoke{1};
  uint8_t Debris{1};
  uint8_t Clouds{1};
  uint8_t ForceFeedbackEnabled{1};
  int16_t ForceFeedbackGain{50};
  uint8_t SteerRudder{0};
  uint8_t CoupleRudder{0};
  int32_t HudMode{0};
  uint8_t NetGVX{1};
  uint8_t NetUnlimitedAmmo{0};
  uint8_t NetUnlimitedFuel{0};
  uint8_t NetAllowSelfDamage{1};
  uint8_t NetInfinitePadlock{1};
  uint8_t NetTorqueEffects{0};
  uint8_t NetRegenerate{1};
  uint8_t NetClouds{1};
  uint8_t NetFast{0};
  uint8_t NetRealtime{1};
  uint8_t NetHUD{1};
  uint8_t NetFreeForAll{0};
  uint8_t NetNoStall{0};
  uint8_t NetShowEnemyPlanes{1};
  uint16_t NetRTHWMin{60};
  uint16_t NetRTSWMin{90};
  uint8_t NetFastDelay{4};
  uint8_t NetFastHertz{10};
  uint8_t NetSlowDelay{20};
  uint8_t NetSlowHertz{2};
  uint8_t NetMaxPing{100};
  uint8_t NetMaxPlayers{8};
  str NetGameName;
  str NetPassword;
  str NetJoinPassword;
  str InputMap;
  float JoyDeadZone{0.1f};
  float JoySensitivity{0.0f};
  float RudDeadZone{0.1f};
  float RudSensitivity{0.0f};
  uint8_t InvertMouseX{0};
  uint8_t InvertMouseY{0};
  str NetTransport;
  str TCPIPLastServer;
  str LastLobby;
  float MusicVolume{0.7f};
  float RadioVolume{0.7f};
  float SfxVolume{0.9f};
  float GUISfxVolume{1.0f};
  str SoundRoot;
  uint8_t PlayCDAudio{1};
  uint8_t ReverseChannels{0};
  uint8_t PlayBogieCalls{1};
  uint8_t PlayWindNoise{1};
  uint8_t AllowAnySquadron{0};
  uint8_t PlacePlayerInPlane{1};
  int32_t MovieRate{2};
  uint8_t AllowDamage{1};
  uint8_t ConserveHDSpace{0};
  str LastTerrain;
  uint8_t ShockRadio{0};
};
