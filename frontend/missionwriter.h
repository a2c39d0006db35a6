// The mission file the front end writes for one flight: a property file of
// "msn" keys that the engine's mission loader reads, key by key in a fixed
// order. CMissionWriter holds the description of the flight and writes the
// common part; a derived writer adds the event block.
//
// Write answers whether the whole file reached the disk: a caller must not
// start a flight on a file that could not be made or was cut short, since
// the engine would then fly whatever older file the roots hold.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class CPropertyWriter;

class CMissionWriter {
 public:
  // The texts start empty; the numbers are the caller's to set.
  explicit CMissionWriter(const char* missionName);
  virtual ~CMissionWriter() = default;

  // Writes the file named by the mission name in the read-write root; the
  // source is handed to WriteEvent. False (logged) when the file could not
  // be made or any write of it failed.
  virtual bool Write(void* source);
  // The event block, inside the file before its closing line.
  virtual bool WriteEvent(void* source, CPropertyWriter& writer) = 0;
  // The squadron of AI aircraft (aiCount above 0).
  bool WriteAiSquadron(CPropertyWriter& writer);

  int32_t musicTrack = 0;  // written only when not negative
  str missionName;
  str cloud;
  str weatherFile;
  int32_t windVelocity = 0;
  int32_t windDirection = 0;
  int32_t gustVelocity = 0;
  int32_t viewDistance = 20;
  int32_t fogDistance = 19;
  uint32_t clearColor = 0xFF000000u;  // red in the low byte, then green, blue, alpha
  uint32_t fogColor = 0xFF000000u;
  int32_t engineOn = 0;
  str sceneFile;
  str squadronName;
  int32_t count = 1;
  str aircraftFile;
  float gasLevel = 40.0f;
  int32_t velocity = 0;
  float altitudeOffset = 0.0f;
  float throwModifier = 1.0f;
  int32_t heading = 90;
  int32_t startPosition = 1;
  float originX = 0, originY = 0, originZ = 0;
  float positionX = 0, positionY = 0, positionZ = 0;
  // AI aircraft of the player's type flown beside the player: with a count
  // above 0 a second squadron stands 80 ft to the left of the player's
  // start, facing the same way and starting the same way (on the ground or
  // in the air), and flies a circuit over the field at 400 ft: out along
  // the heading, across to the left and back past the start.
  int32_t aiCount = 0;
  str aiSquadronName{"AIFlight"};
};

// The options of the free-flight events as the flight needs them, with the
// values a user who never touched them gets.
struct CFreeFlyEventValues {
  int32_t glideClimbTime = 30;
  int32_t glideUserControlsEngine = 0;
  int32_t glideMustLandOnRunway = 0;
  int32_t tngTime = 90;
  int32_t tngLength = 150;
  int32_t tngAngle = 30;
  int32_t pylonNumPylons = 3;
  int32_t pylonLaps = 3;
  int32_t pylonTurnHint = 1;
  int32_t balloonNumber = 10;
  int32_t balloonTime = 120;
  int32_t targetDropNumber = 10;
  int32_t targetDropTime = 150;
  int32_t targetDropSize = 250;
  int32_t limboTime = 120;
  int32_t limboTop = 30;
  int32_t limboBottom = 5;
  int32_t limboWidth = 40;
};

// The free-flight event block: "msnEvent" and "msnEventClassName" (both the
// referee's class name) and the list "msnEventOptions" with the options of
// the event key; keys without options get an empty list.
bool WriteFreeFlyEventBlock(CPropertyWriter& writer, const char* eventKey, const char* className,
                            const CFreeFlyEventValues& values);

// A random value of [minimum, maximum) from a draw r of 0 to 32767; the
// minimum itself when the range is empty (a hand-edited settings file).
int RandomInRange(int minimum, int maximum, int r);
