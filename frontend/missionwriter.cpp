/*
 * Turns the description of one flight into a property file and supplies the option block for the
 * free-flight events. Write sends the fields through one CPropertyWriter in a fixed order: general
 * keys, environment, origin, the player's squadron, the optional AI squadron, the list of squadron
 * names and last the derived class's event block. The text gathers in memory and reaches the disk
 * only when the file is ended. A running ok flag links the steps, so the first failure skips the
 * later ones and becomes the result.
 */
#include "frontend/missionwriter.h"

#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "frontend/propwriter.h"

namespace {

// Any fixed texts: the loader requires the copyright key and does not
// compare the cookie.
constexpr const char* kCopyright = "Veltaro mission file, written by the front end";
constexpr const char* kCookie = "5645_4C54_4152_4F4D_4953_5349_4F4E_0001";

// Unpacks the colour from the low byte up and drops the top byte: 0xFF804020 is written as 32 64
// 128. The floats are only there to suit WriteIntArray and hold 0 to 255 exactly.
bool WriteColor(CPropertyWriter& w, const char* key, uint32_t color) {
  const float rgb[3] = {float(color & 0xFFu), float((color >> 8) & 0xFFu), float((color >> 16) & 0xFFu)};
  return w.WriteIntArray(key, rgb, 3, false);
}

}  // namespace

CMissionWriter::CMissionWriter(const char* name) : missionName(name ? name : "") {}

bool CMissionWriter::Write(void* source) {
  CPropertyWriter w(missionName);
  // Tests only that the target can be prepared and its folder exists; a failure to write the file
  // itself shows up at EndFile.
  if (!w.IsOpen()) {
    debug_message("CMissionWriter::Write(): cannot create %s", missionName.c_str());
    return false;
  }
  debug_message("********************* New Simulation Run ***************************");
  debug_message("Field %s", sceneFile.c_str());
  debug_message("Weather %s", weatherFile.c_str());
  debug_message("Aircraft %s", aircraftFile.c_str());

  bool ok = w.WriteHeader() && w.NewLine();
  ok = ok && w.WriteString("msnCopyright", kCopyright) && w.NewLine();
  ok = ok && w.WriteString("msnCookie", kCookie) && w.NewLine();
  ok = ok && w.WriteString("msnFileVersion", "1.1") && w.NewLine();
  ok = ok && w.WriteString("msnSMFileName", sceneFile.c_str()) && w.NewLine();
  ok = ok && w.WriteString("msnName", missionName.c_str()) && w.NewLine();
  ok = ok && w.WriteInt("msnEngineOn", engineOn) && w.NewLine();
  if (musicTrack >= 0) ok = ok && w.WriteInt("msnMusicTrack", musicTrack) && w.NewLine();

  ok = ok && w.BeginList("msnEnvironment", true);
  ok = ok && w.WriteString("msnCloud", cloud.c_str()) && w.WriteString("msnWeather", weatherFile.c_str());
  ok = ok && w.WriteInt("msnWindVelocity", windVelocity) && w.WriteInt("msnWindDirection", windDirection) &&
       w.WriteInt("msnGustVelocity", gustVelocity) && w.WriteInt("msnViewDist", viewDistance) &&
       w.WriteInt("msnFogDist", fogDistance);
  ok = ok && WriteColor(w, "msnClearColor", clearColor) && WriteColor(w, "msnFogColor", fogColor);
  ok = ok && w.EndList() && w.NewLine();

  ok = ok && w.BeginList("msnEquipmentOrigin", true);
  ok = ok && w.WriteFloat("x", originX) && w.WriteFloat("y", originY) && w.WriteFloat("z", originZ);
  ok = ok && w.EndList() && w.NewLine();

  // The list's key is the filtered name with "msn" in front, so a squadron "Red 1" gets the key
  // msnRed1, while msnSquadron below quotes the name unfiltered.
  ok = ok && w.BeginMsnList(squadronName.c_str());
  ok = ok && w.WriteInt("msnCount", count) && w.WriteString("msnAircraft", aircraftFile.c_str()) && w.NewLine();
  const float xy[2] = {positionX, positionY};
  // The coordinate is written in whole numbers, so fractions of the position are lost; the
  // altitude keeps two decimals.
  ok = ok && w.WriteIntArray("msnCoordinate", xy, 2, true) && w.WriteFloat("msnGasLevel", gasLevel) &&
       w.WriteInt("msnVelocity", velocity) && w.WriteFloat("msnAltitude", positionZ + altitudeOffset) &&
       w.WriteInt("msnHeading", heading) && w.WriteFloat("msnThrowModifier", throwModifier);
  ok = ok && w.EndList();

  // This test and the one inside msnSquadron must stay the same, so that the AI squadron is named
  // exactly when its list has been written.
  if (aiCount > 0) ok = ok && WriteAiSquadron(w);

  ok = ok && w.BeginList("msnSquadron", true) && w.WriteQuoted(squadronName.c_str());
  if (aiCount > 0) ok = ok && w.WriteQuoted(aiSquadronName.c_str());
  ok = ok && w.EndList() && w.NewLine() && w.NewLine();
  ok = ok && WriteEvent(source, w);
  // EndFile stands on the left so that it runs even after a failed step; a false ok still makes
  // the result false.
  ok = w.EndFile() && ok;
  if (!ok) debug_message("CMissionWriter::Write(): writing %s failed", missionName.c_str());
  return ok;
}

// Gives the AI aircraft the player's type, fuel, speed, heading and throw modifier, and shifts
// only the start position. The start altitude includes altitudeOffset, but the waypoints lie at
// positionZ + 400 whatever the offset is.
bool CMissionWriter::WriteAiSquadron(CPropertyWriter& w) {
  // The heading counts clockwise from north (+y): 90 faces +x.
  const double h = heading * 3.14159265358979323846 / 180;
  // f is the unit vector ahead and left is f turned a quarter counterclockwise. Heading 90 gives f
  // = (1, 0) and left = (0, 1), so a player at (0, 0) puts the AI start at (0, 80).
  const double f[2] = {std::sin(h), std::cos(h)}, left[2] = {-f[1], f[0]};
  const double x = positionX + 80 * left[0], y = positionY + 80 * left[1];
  // Out 940 ft, across 1120 ft, back 1800 ft: the last point lies beyond
  // the start, so the landing circuit that follows begins downwind.
  const double legs[3][2] = {{940, 0}, {940, 1120}, {-860, 1120}};
  bool ok = w.BeginMsnList(aiSquadronName.c_str());
  ok = ok && w.WriteInt("msnCount", aiCount) && w.WriteString("msnAircraft", aircraftFile.c_str()) && w.NewLine();
  const float xy[2] = {float(x), float(y)};
  ok = ok && w.WriteIntArray("msnCoordinate", xy, 2, true) && w.WriteFloat("msnGasLevel", gasLevel) &&
       w.WriteInt("msnVelocity", velocity) && w.WriteFloat("msnAltitude", positionZ + altitudeOffset) &&
       w.WriteInt("msnHeading", heading) && w.WriteFloat("msnThrowModifier", throwModifier) && w.NewLine();
  ok = ok && w.BeginList("msnWayPoints", false);
  for (const auto& leg : legs) {
    // Each leg holds distances ahead and to the left, measured from the AI start and not from the
    // previous point. From (0, 80) at heading 90 the points are (940, 80), (940, 1200) and (-860,
    // 1200).
    const float p[2] = {float(x + leg[0] * f[0] + leg[1] * left[0]), float(y + leg[0] * f[1] + leg[1] * left[1])};
    ok = ok && w.BeginList("", false) && w.WriteIntArray("msnCoordinate", p, 2, true) &&
         w.WriteFloat("msnAltitude", positionZ + 400) && w.WriteInt("msnVelocity", 35) && w.EndList();
  }
  return ok && w.EndList() && w.EndList();
}

// Null names are taken as empty texts. The key selects the options and is compared exactly,
// including case; it goes only to the log, while the file gets the class name.
bool WriteFreeFlyEventBlock(CPropertyWriter& w, const char* eventKey, const char* className,
                            const CFreeFlyEventValues& v) {
  const char* key = eventKey ? eventKey : "";
  bool ok = w.WriteString("msnEvent", className ? className : "") &&
            w.WriteString("msnEventClassName", className ? className : "");
  ok = ok && w.BeginMsnList("EventOptions");
  debug_message("Event %s", key);
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  // The empty branch marks a known event without options; an unknown key ends the same way, with
  // an empty list.
  if (is("FreeForAll")) {
  } else if (is("Limbo")) {
    ok = ok && w.WriteInt("msnLimboTime", v.limboTime) && w.WriteInt("msnLimboTop", v.limboTop) &&
         w.WriteInt("msnLimboBottom", v.limboBottom) && w.WriteInt("msnLimboWidth", v.limboWidth);
  } else if (is("BalloonPop")) {
    ok = ok && w.WriteInt("msnBalloonNumber", v.balloonNumber) && w.WriteInt("msnBalloonTime", v.balloonTime);
  } else if (is("TouchAndGo")) {
    ok = ok && w.WriteInt("msnTime", v.tngTime) && w.WriteInt("msnLength", v.tngLength) &&
         w.WriteInt("msnAngle", v.tngAngle);
  } else if (is("Glide")) {
    ok = ok && w.WriteInt("msnClimbTime", v.glideClimbTime) &&
         w.WriteInt("msnUserControlsEngine", v.glideUserControlsEngine ? 1 : 0) &&
         w.WriteInt("msnMustLandOnRunway", v.glideMustLandOnRunway ? 1 : 0);
  } else if (is("PylonRace")) {
    ok = ok && w.WriteInt("msnNumPylons", v.pylonNumPylons) && w.WriteInt("msnLaps", v.pylonLaps) &&
         w.WriteInt("msnTurnHint", v.pylonTurnHint ? 1 : 0);
  } else if (is("TargetDrop")) {
    ok = ok && w.WriteInt("msnTargetDropNumber", v.targetDropNumber) &&
         w.WriteInt("msnTargetDropTime", v.targetDropTime) && w.WriteInt("msnTargetDropSize", v.targetDropSize);
  }
  // EndList comes first so that the list is closed even when writing an option failed.
  return w.EndList() && ok;
}

// The maximum itself is never returned: 5 and 15 with a draw of 32767 give 5 + 7 = 12. The draw
// must not be negative, or the result could fall below the minimum.
int RandomInRange(int minimum, int maximum, int r) {
  if (maximum <= minimum) return minimum;
  return minimum + r % (maximum - minimum);
}
