/*
 * Reads, checks and writes the program's settings, held as text in an ini file and as typed
 * members of CPreferences. The table kKeys ties key names to members: Load and Save walk through
 * it, while the prefRead and prefWrite functions handle one key at a time and look it up there.
 * Numbers that are loaded, saved or written to a member pass through Fit, which holds them within
 * the member's type and range. The single-key writers also update the default object, so a later
 * Save does not bring back an old value. PrepareSettingsFile works on the file itself, replacing a
 * damaged or missing one from a template.
 */
#include "foundation/preferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <climits>
#include <limits>
#include <set>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <variant>
#include <vector>
#include <cstdio>

#include <sys/stat.h>

#include "foundation/ascii.h"
#include "foundation/debug.h"
#include "foundation/ini.h"
#include "port/win32/win32.h"

namespace {

// Formats in the C locale whatever locale the toolkit set.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Ample for the numbers formatted here: the largest float takes at most 47 characters with "%f".
  char buf[512];
  va_list args;
  va_start(args, format);
  int n = FormatTextC(buf, sizeof buf, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

// An empty key or section is not treated as a missing key: the readers answer zero (the text "0"
// for strings) instead of the caller's default, and WriteText refuses it.
bool Usable(const str& key, const str& section) { return !key.empty() && !section.empty(); }

// Where a read looks: a document read once (for Load), or the settings kept
// in memory for the current file. Values come back whole, however long.
std::string RawString(const ini::Document* doc, const char* section, const char* key, const char* def) {
  if (doc) return ini::GetString(*doc, section, key, def);
  std::string value;
  // A key that is not found gives the default, and a null default gives an empty text.
  if (!ini::Lookup(PreferencesFileName(), section, key, value)) return def ? def : "";
  return value;
}

int RawInt(const ini::Document* doc, const char* section, const char* key, int def) {
  if (doc) return ini::GetInt(*doc, section, key, def);
  return get_private_profile_int(section, key, def, PreferencesFileName());
}

// The longest prefix that forms a decimal number (optional blanks and sign,
// digits, point, exponent); 0 when there is none.
float ParseFloatPrefix(const std::string& text) {
  // Only finds where the number ends; the conversion is left to the C library. For " -1.5e2km" the
  // sign is noted, "1.5e2" is cut out and converted to 150, and the answer is -150.
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  size_t digitsStart = p, q = p;
  while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
  size_t intDigits = q - digitsStart;
  size_t fracDigits = 0;
  if (q < text.size() && text[q] == '.') {
    size_t r = q + 1;
    while (r < text.size() && text[r] >= '0' && text[r] <= '9') ++r;
    fracDigits = r - q - 1;
    // The point belongs to the number only with a digit on at least one side: "5." and ".5" are
    // numbers, "." alone gives 0.
    if (intDigits + fracDigits > 0) q = r;
  }
  if (intDigits + fracDigits == 0) return 0.0f;
  if (q < text.size() && (text[q] == 'e' || text[q] == 'E')) {
    size_t r = q + 1;
    if (r < text.size() && (text[r] == '+' || text[r] == '-')) ++r;
    size_t e = r;
    while (r < text.size() && text[r] >= '0' && text[r] <= '9') ++r;
    // An exponent counts only when it has a digit, so "2e" and "2e+" are read as 2.
    if (r > e) q = r;
  }
  // The C library's conversion of the prefix: beyond the range it gives
  // infinity (or the nearest value for a tiny number), as "%f" does.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string prefix = text.substr(digitsStart, q - digitsStart);
  // strtod_l with the C locale takes '.' as the decimal point even when the process locale uses a
  // comma.
  double value = strtod_l(prefix.c_str(), nullptr, c);
  if (negative) value = -value;
  // Beyond the largest float (after rounding) the float is infinite.
  if (std::fabs(value) >= 3.4028235677973366e38) return float(std::copysign(HUGE_VAL, value));
  // Doubles just above the largest float, but below the limit tested above, round down to that
  // float here. Beyond the limit the cast would not be defined, which is why infinity is made
  // explicitly.
  return float(value);
}

// Unsigned with automatic base; a minus sign negates modulo 2^32; values too
// large saturate before the cut to 32 bits.
uint32_t ParseUnsignedAuto(const std::string& text) {
  // The base comes from the prefix, as in C: "31", "0x1F" and "037" all give 31, and "-1" gives
  // 4294967295.
  size_t p = 0;
  while (p < text.size() && AsciiBlank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  unsigned base = 10;
  // "0x" counts as a prefix only when a hexadecimal digit follows. Otherwise the text is read as
  // octal, where the 'x' ends the number, so "0xg" gives 0.
  if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') && p + 2 < text.size() &&
      std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
    base = 16;
    p += 2;
  } else if (p < text.size() && text[p] == '0') {
    base = 8;
  }
  uint64_t n = 0;
  for (; p < text.size(); ++p) {
    char c = text[p];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      break;
    // A digit too large for the base ends the number like any other character: "128" is 128, but
    // "0128" is octal 12, which is 10.
    if (d >= base) break;
    n = n * base + d;
    // Clamped at each digit and not once at the end, so that n * base + d stays far below the
    // 64-bit limit however many digits follow.
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
  }
  uint32_t v = uint32_t(n);
  // The sign is applied after the clamp, so a minus before a number too large gives 1, the
  // negation of 0xFFFFFFFF.
  return negative ? uint32_t(0u - v) : v;
}

str ReadString(const ini::Document* doc, const str& key, const str& def, const str& section) {
  if (!Usable(key, section)) return str("0");
  return str(RawString(doc, section, key, def).c_str());
}

// Held within the range of the setting's member, for a key the settings
// object keeps (defined below).
double HoldToKey(const str& section, const str& key, double value);

// True when the file gives the key (a caller's default is never held: it
// may mean "not set").
bool Given(const ini::Document* doc, const str& key, const str& section) {
  // A default that stands for "no such key". WriteText refuses control characters, so a value
  // stored through it cannot equal this text. The literal is in two pieces because "\x01absent"
  // would take the 'a' and 'b' into the hexadecimal escape.
  static const char kAbsent[] = "\x01" "absent";
  return RawString(doc, section, key, kAbsent) != kAbsent;
}

long ReadInt(const ini::Document* doc, const str& key, long def, const str& section) {
  if (!Usable(key, section)) return 0;
  const int value = RawInt(doc, section, key, int(def));
  // With DesiredSimRate=300 in the file the answer is 255, the end of its range; without the key a
  // default of -1 comes back as -1.
  return Given(doc, key, section) ? long(HoldToKey(section, key, value)) : value;
}

float ReadFloat(const ini::Document* doc, const str& key, float def, const str& section) {
  if (!Usable(key, section)) return 0.0f;
  // The default goes through text as well and keeps six decimals: 0.1234567 comes back as
  // 0.123457.
  const float value = ParseFloatPrefix(RawString(doc, section, key, Format("%f", double(def)).c_str()));
  return Given(doc, key, section) ? float(HoldToKey(section, key, value)) : value;
}

uint32_t ReadUnsigned(const ini::Document* doc, const str& key, uint32_t def, const str& section) {
  if (!Usable(key, section)) return 0;
  // Unlike ReadInt and ReadFloat, the value is not held to the key's range; callers get the number
  // as parsed.
  return ParseUnsignedAuto(RawString(doc, section, key, Format("%u", def).c_str()));
}

// Says more than the member's type does. kFlag and kUInt8 are both stored as uint8_t, but Fit
// limits a flag to 0 and 1, and NumberOf reads kUInt8 and kUInt16 with the unsigned parser. A
// table entry must name a kind that suits its member.
enum Kind { kText, kFlag, kFloat, kInt16, kInt32, kUInt16, kUInt8 };
using Member = std::variant<str CPreferences::*, uint8_t CPreferences::*, float CPreferences::*,
                            int16_t CPreferences::*, int32_t CPreferences::*, uint16_t CPreferences::*>;
struct Key {
  const char* name;
  Kind kind;
  // Each position must be used once and lie between 1 and the number of entries: Save leaves out a
  // larger one, and of two equal ones keeps only the later entry.
  int written;  // position in the order of writing; 0 = read only
  Member member;
};

// The keys in the order of the engine's table of names (which Load and Save
// share), each with its position in the order of writing.
const Key kKeys[] = {
    {"Language", kText, 1, &CPreferences::Language},
    {"PilotName", kText, 2, &CPreferences::PilotName},
    {"Theater", kText, 3, &CPreferences::Theater},
    {"Mission", kText, 4, &CPreferences::Mission},
    {"GEffects", kFlag, 5, &CPreferences::GEffects},
    {"GodMode", kFlag, 6, &CPreferences::GodMode},
    {"HeadMotion", kFlag, 7, &CPreferences::HeadMotion},
    {"UnlimitedAmmo", kFlag, 8, &CPreferences::UnlimitedAmmo},
    {"UnlimitedFuel", kFlag, 9, &CPreferences::UnlimitedFuel},
    {"UnlimitedBattery", kFlag, 10, &CPreferences::UnlimitedBattery},
    {"TxRange", kFlag, 11, &CPreferences::TxRange},
    {"Disqualifications", kFlag, 12, &CPreferences::Disqualifications},
    {"NoFlyZones", kFlag, 13, &CPreferences::NoFlyZones},
    {"AutoRespawn", kFlag, 14, &CPreferences::AutoRespawn},
    {"AllowFailures", kFlag, 15, &CPreferences::AllowFailures},
    {"RealTime", kFlag, 16, &CPreferences::RealTime},
    {"SkillLevel", kFloat, 17, &CPreferences::SkillLevel},
    {"ShowDirect3DReferenceRasterizer", kFlag, 18, &CPreferences::ShowDirect3DReferenceRasterizer},
    {"ActivityPreflightCheckout", kFlag, 21, &CPreferences::ActivityPreflightCheckout},
    {"TrainingPreflightCheckout", kFlag, 22, &CPreferences::TrainingPreflightCheckout},
    {"PreflightAutoContinue", kFlag, 23, &CPreferences::PreflightAutoContinue},
    {"HideTowers", kFlag, 24, &CPreferences::HideTowers},
    {"ShowFFOptions", kFlag, 25, &CPreferences::ShowFFOptions},
    {"ShowThermals", kFlag, 26, &CPreferences::ShowThermals},
    {"EnableThermals", kFlag, 27, &CPreferences::EnableThermals},
    {"ThermalStrength", kFloat, 28, &CPreferences::ThermalStrength},
    {"Spawn", kFlag, 19, &CPreferences::Spawn},
    {"ShowAllDirect3DResolutions", kFlag, 20, &CPreferences::ShowAllDirect3DResolutions},
    {"Brightness", kFloat, 29, &CPreferences::Brightness},
    {"DesiredDisplayRate", kInt16, 30, &CPreferences::DesiredDisplayRate},
    {"DesiredSimRate", kInt16, 31, &CPreferences::DesiredSimRate},
    {"TextureDetail", kFloat, 32, &CPreferences::TextureDetail},
    {"ObjectDetail", kFloat, 33, &CPreferences::ObjectDetail},
    {"Renderer", kText, 34, &CPreferences::Renderer},
    {"ScreenWidth", kInt16, 35, &CPreferences::ScreenWidth},
    {"ScreenHeight", kInt16, 36, &CPreferences::ScreenHeight},
    {"InputMap", kText, 37, &CPreferences::InputMap},
    {"JoyDeadZone", kFloat, 38, &CPreferences::JoyDeadZone},
    {"JoySensitivity", kFloat, 39, &CPreferences::JoySensitivity},
    {"RudDeadZone", kFloat, 40, &CPreferences::RudDeadZone},
    {"RudSensitivity", kFloat, 41, &CPreferences::RudSensitivity},
    {"InvertMouseX", kFlag, 42, &CPreferences::InvertMouseX},
    {"InvertMouseY", kFlag, 43, &CPreferences::InvertMouseY},
    {"NetTransport", kText, 44, &CPreferences::NetTransport},
    {"TCPIPLastServer", kText, 45, &CPreferences::TCPIPLastServer},
    {"LastLobby", kText, 46, &CPreferences::LastLobby},
    {"MusicVolume", kFloat, 47, &CPreferences::MusicVolume},
    {"RadioVolume", kFloat, 48, &CPreferences::RadioVolume},
    {"SfxVolume", kFloat, 49, &CPreferences::SfxVolume},
    {"GUISfxVolume", kFloat, 50, &CPreferences::GUISfxVolume},
    {"PlayCDAudio", kFlag, 51, &CPreferences::PlayCDAudio},
    {"SteerRudder", kFlag, 56, &CPreferences::SteerRudder},
    {"CoupleRudder", kFlag, 57, &CPreferences::CoupleRudder},
    {"InfinitePadlock", kFlag, 58, &CPreferences::InfinitePadlock},
    {"TorqueEffects", kFlag, 59, &CPreferences::TorqueEffects},
    {"NoStall", kFlag, 60, &CPreferences::NoStall},
    {"TracerSmoke", kFlag, 61, &CPreferences::TracerSmoke},
    {"GunSmoke", kFlag, 62, &CPreferences::GunSmoke},
    {"Debris", kFlag, 63, &CPreferences::Debris},
    {"Clouds", kFlag, 64, &CPreferences::Clouds},
    {"SoundRoot", kText, 52, &CPreferences::SoundRoot},
    {"ReverseChannels", kFlag, 53, &CPreferences::ReverseChannels},
    {"PlayBogieCalls", kFlag, 54, &CPreferences::PlayBogieCalls},
    {"PlayWindNoise", kFlag, 55, &CPreferences::PlayWindNoise},
    {"ForceFeedbackEnabled", kFlag, 65, &CPreferences::ForceFeedbackEnabled},
    {"ForceFeedbackGain", kInt16, 66, &CPreferences::ForceFeedbackGain},
    {"ShowEnemyPlanes", kFlag, 78, &CPreferences::ShowEnemyPlanes},
    {"AllowAnySquadron", kFlag, 67, &CPreferences::AllowAnySquadron},
    {"PlacePlayerInPlane", kFlag, 68, &CPreferences::PlacePlayerInPlane},
    {"MovieRate", kInt32, 69, &CPreferences::MovieRate},
    {"AllowDamage", kFlag, 70, &CPreferences::AllowDamage},
    {"AllowSelfDamage", kFlag, 71, &CPreferences::AllowSelfDamage},
    {"FullScreenMovie", kFlag, 72, &CPreferences::FullScreenMovie},
    {"IntroMovie", kFlag, 73, &CPreferences::IntroMovie},
    {"AllVehicles", kFlag, 74, &CPreferences::AllVehicles},
    {"AlternateScoring", kFlag, 75, &CPreferences::AlternateScoring},
    {"TakeoffWind", kFlag, 76, &CPreferences::TakeoffWind},
    {"AutoTargetInfo", kFlag, 77, &CPreferences::AutoTargetInfo},
    {"NetGVX", kFlag, 79, &CPreferences::NetGVX},
    {"NetUnlimitedAmmo", kFlag, 80, &CPreferences::NetUnlimitedAmmo},
    {"NetUnlimitedFuel", kFlag, 81, &CPreferences::NetUnlimitedFuel},
    {"NetAllowSelfDamage", kFlag, 82, &CPreferences::NetAllowSelfDamage},
    {"NetInfinitePadlock", kFlag, 83, &CPreferences::NetInfinitePadlock},
    {"NetTorqueEffects", kFlag, 84, &CPreferences::NetTorqueEffects},
    {"NetRegenerate", kFlag, 85, &CPreferences::NetRegenerate},
    {"NetClouds", kFlag, 86, &CPreferences::NetClouds},
    {"NetFast", kFlag, 87, &CPreferences::NetFast},
    {"NetRealtime", kFlag, 88, &CPreferences::NetRealtime},
    {"NetHUD", kFlag, 89, &CPreferences::NetHUD},
    {"NetFreeForAll", kFlag, 90, &CPreferences::NetFreeForAll},
    {"NetRTHWMin", kUInt16, 0, &CPreferences::NetRTHWMin},
    {"NetRTSWMin", kUInt16, 0, &CPreferences::NetRTSWMin},
    {"NetFastDelay", kUInt8, 0, &CPreferences::NetFastDelay},
    {"NetFastHertz", kUInt8, 0, &CPreferences::NetFastHertz},
    {"NetSlowDelay", kUInt8, 0, &CPreferences::NetSlowDelay},
    {"NetSlowHertz", kUInt8, 0, &CPreferences::NetSlowHertz},
    {"NetMaxPing", kUInt8, 0, &CPreferences::NetMaxPing},
    {"NetMaxPlayers", kUInt8, 0, &CPreferences::NetMaxPlayers},
    {"NetGameName", kText, 93, &CPreferences::NetGameName},
    {"NetPassword", kText, 94, &CPreferences::NetPassword},
    {"NetJoinPassword", kText, 95, &CPreferences::NetJoinPassword},
    {"NetNoStall", kFlag, 91, &CPreferences::NetNoStall},
    {"NetShowEnemyPlanes", kFlag, 92, &CPreferences::NetShowEnemyPlanes},
    {"ConserveHDSpace", kFlag, 96, &CPreferences::ConserveHDSpace},
    {"LastTerrain", kText, 97, &CPreferences::LastTerrain},
    {"ShockRadio", kFlag, 0, &CPreferences::ShockRadio},
    {"HudMode", kInt32, 98, &CPreferences::HudMode},
};

// Only keys of this section are tied to members. The same name in another section is read and
// written as plain text or number, with no range and no effect on the default object.
const char kSection[] = "Prefs";

// The numbers a setting may hold where its type allows more than the program
// can use. A value outside is held to the nearest end, with a message.
struct Range {
  // Must be spelt exactly like the name in kKeys, or the range is never applied.
  const char* name;
  double low, high;
};
// Keys that are not listed here are limited only by their member's type, and flags to 0 and 1.
const Range kRanges[] = {
    {"DesiredDisplayRate", 5, 1000}, {"DesiredSimRate", 1, 255}, {"ForceFeedbackGain", 0, 100},
    {"MusicVolume", 0, 1},           {"RadioVolume", 0, 1},      {"SfxVolume", 0, 1},
    {"GUISfxVolume", 0, 1},          {"TextureDetail", 0.005, 1},
};

template <typename T>
void TypeLimits(double& low, double& high) {
  if constexpr (std::is_same_v<T, float>) {
    // For a float, min() is the smallest positive normal number, so the lower end has to be the
    // negated maximum. Infinity falls outside these ends and is held to the largest float.
    low = -std::numeric_limits<float>::max();
    high = std::numeric_limits<float>::max();
  } else {
    low = double(std::numeric_limits<T>::min());
    high = double(std::numeric_limits<T>::max());
  }
}

// Holds a number read or written for a member within the member's type and
// its key's range; answers false (logged) when it had to move it. A value
// that is not a number keeps `fallback`.
template <typename T>
bool Fit(const Key& k, double value, T fallback, T& out) {
  // The limits are compared as doubles, before any cast, and double holds the ends of these types
  // exactly. ScreenWidth=70000 is thus held to 32767 and not wrapped round in 16 bits.
  double low, high;
  TypeLimits<T>(low, high);
  if (k.kind == kFlag) high = 1;
  for (const Range& r : kRanges)
    if (std::strcmp(r.name, k.name) == 0) {
      // A listed range can only narrow the type's limits, never widen them.
      low = std::max(low, r.low);
      high = std::min(high, r.high);
    }
  // Has to come before the range test: comparisons with a NaN are false, so it would otherwise
  // fall through to the last assignment and come out as high.
  if (std::isnan(value)) {
    debug_message("Settings: %s is not a number; %s is kept", k.name, Format("%g", double(fallback)).c_str());
    out = fallback;
    return false;
  }
  if (value >= low && value <= high) {
    // For whole-number members the cast drops the fraction, so 59.9 read for DesiredDisplayRate
    // becomes 59.
    out = T(value);
    return true;
  }
  out = T(value < low ? low : high);
  debug_message("Settings: %s=%s is outside %s to %s; %s is used", k.name, Format("%.17g", value).c_str(),
                Format("%g", low).c_str(), Format("%g", high).c_str(), Format("%g", double(out)).c_str());
  return false;
}

// Compares with regard to letter case; a name that differs in case counts as unknown and gives
// null.
const Key* FindKey(const char* name) {
  for (const Key& k : kKeys)
    if (std::strcmp(k.name, name) == 0) return &k;
  return nullptr;
}

double HoldToKey(const str& section, const str& key, double value) {
  const Key* k = std::strcmp(section.c_str(), kSection) == 0 ? FindKey(key.c_str()) : nullptr;
  // A key without a member has no range to apply. A NaN goes back as it is, because there is no
  // current value here for Fit to fall back on.
  if (k == nullptr || std::isnan(value)) return value;
  // The visitor is used only for the member's type. CPreferences() stands inside decltype and is
  // not evaluated, so no object is built and the default object and file name stay untouched.
  return std::visit(
      [&](auto member) -> double {
        using T = std::remove_reference_t<decltype(CPreferences().*member)>;
        if constexpr (std::is_same_v<T, str>) {
          // A number read from a key whose member is a text has no range and goes back unchanged.
          return value;
        } else {
          T fitted{};
          Fit<T>(*k, value, T{}, fitted);
          return double(fitted);
        }
      },
      k->member);
}

// A number as the member's reader takes it from its text.
double NumberOf(const Key& k, const std::string& text, double fallback) {
  // Text without a number gives 0 for a float and for the unsigned kinds; the fallback is used
  // only on the last line.
  if (k.kind == kFloat) return ParseFloatPrefix(text);
  if (k.kind == kUInt16 || k.kind == kUInt8) return double(ParseUnsignedAuto(text));
  // Converting a double outside the range of int is undefined, so the fallback is limited to that
  // range first. Flags and both signed kinds are read this way.
  return double(ini::IntValue(text, fallback < INT_MIN ? INT_MIN : fallback > INT_MAX ? INT_MAX : int(fallback)));
}

// The text Save writes for a member.
std::string TextOf(const CPreferences& prefs, const Key& k) {
  return std::visit(
      [&](auto member) -> std::string {
        // Floats are written with six decimals, so 0.5 becomes "0.500000". The cast to int makes a
        // uint8_t member print as a number.
        const auto& m = prefs.*member;
        using T = std::remove_cv_t<std::remove_reference_t<decltype(m)>>;
        if constexpr (std::is_same_v<T, str>)
          return std::string(m.c_str(), size_t(m.length()));
        else if constexpr (std::is_same_v<T, float>)
          return Format("%f", double(m));
        else
          return Format("%d", int(m));
      },
      k.member);
}

// The settings in memory have one owner: a typed write of a key that the
// default object holds as a member changes the member too, so that what the
// engine writes during a flight is what the program uses at once and what
// its next Save writes. A number is held within its range first; answers the
// text to write.
std::string Own(const char* key, const char* section, const std::string& value) {
  CPreferences* prefs = CPreferences::GetDefault();
  const Key* k = std::strcmp(section, kSection) == 0 ? FindKey(key) : nullptr;
  // Without a default object, or for a key without a member, the text is written exactly as the
  // caller gave it.
  if (!prefs || !k) return value;
  std::visit(
      [&](auto member) {
        auto& m = prefs->*member;
        using T = std::remove_reference_t<decltype(m)>;
        if constexpr (std::is_same_v<T, str>) {
          m = value.c_str();
        } else {
          T fitted{};
          // The current member serves both as the default for the parser and as the value to keep
          // if the number is a NaN.
          Fit<T>(*k, NumberOf(*k, value, double(m)), m, fitted);
          m = fitted;
        }
      },
      k->member);
  // The text is made from the member, not from the argument, so file and memory agree: writing
  // "300" to DesiredSimRate stores 255 and answers "255".
  return TextOf(*prefs, *k);
}

unsigned char WriteText(const str& key, const std::string& value, const str& section) {
  if (!Usable(key, section)) return 0;
  // A value the file cannot hold is refused now, and the setting in memory
  // stays as it was.
  if (!ini::Holdable(value) || !ini::Holdable(key.c_str()) || !ini::Holdable(section.c_str())) {
    debug_message("Settings: %s of [%s] refused: its text holds a control character, which the settings file "
                  "cannot keep",
                  key.c_str(), section.c_str());
    return 0;
  }
  // Own runs before ini::Set, so the member already holds the new value whatever Set answers. That
  // is why the refusals above must come first.
  return ini::Set(PreferencesFileName(), section.c_str(), key.c_str(), Own(key, section, value)) ? 1 : 0;
}

// The person is told once that the settings could not be kept, and again
// only after a save of the file has worked since.
void TellSaveResult(const char* file, bool ok) {
  // Kept by file name, so a failure already shown for one file does not silence the first failure
  // of another.
  static std::set<std::string> told;
  if (ok) {
    told.erase(file);
    return;
  }
  if (!told.insert(file).second) return;
  const std::string text = "Your settings could not be saved to " + std::string(file) +
                           ".\nChanges made now will be lost when the program ends.\n"
                           "Check that the folder exists and that you may write to it.";
  MessageBoxA(0, text.c_str(), "Settings not saved", MB_OK | MB_ICONWARNING);
}

}  // namespace

// A static inside the function is built on first use, so static initialisers elsewhere may call
// this. It answers a reference, and the constructor of CPreferences assigns through it; later
// reads and writes then go to the new file.
str& PreferencesFileName() {
  static str name("varhollow.ini");
  return name;
}

// These readers pass a null document and so see the settings in memory for the current file, while
// Load reads from one snapshot.
str prefReadString(str key, str defaultText, str section) { return ReadString(nullptr, key, defaultText, section); }
long prefReadInt(str key, long defaultValue, str section) { return ReadInt(nullptr, key, defaultValue, section); }
// For a key with a numeric member the range is applied before this cast: DesiredSimRate=70000
// gives 255. A key outside the table is only cut to 16 bits, which makes 70000 into 4464.
int16_t prefReadShort(str key, int16_t defaultValue, str section) {
  return int16_t(prefReadInt(key, defaultValue, section));
}
uint8_t prefReadByte(str key, uint8_t defaultValue, str section) {
  return uint8_t(prefReadInt(key, defaultValue, section));
}
float prefReadFloat(str key, float defaultValue, str section) { return ReadFloat(nullptr, key, defaultValue, section); }
uint32_t prefReadUnsigned(str key, uint32_t defaultValue, str section) {
  return ReadUnsigned(nullptr, key, defaultValue, section);
}
uint16_t prefReadUShort(str key, uint16_t defaultValue, str section) {
  return uint16_t(prefReadUnsigned(key, defaultValue, section));
}
uint8_t prefReadUByte(str key, uint8_t defaultValue, str section) {
  return uint8_t(prefReadUnsigned(key, defaultValue, section));
}

unsigned char prefWriteString(str key, str value, str section) { return WriteText(key, value.c_str(), section); }
unsigned char prefWriteInt(str key, int value, str section) { return WriteText(key, Format("%d", value), section); }
// The number becomes text before it reaches the member, so a float member of the default object
// ends up with the six decimals that the file shows: 0.1234567 is kept as 0.123457.
unsigned char prefWriteFloat(str key, float value, str section) {
  return WriteText(key, Format("%f", double(value)), section);
}

namespace {

// Reads in binary, so that zero bytes and line ends reach Damage unchanged. Bytes are appended, so
// the caller must pass an empty string. An empty file is a success with no bytes; only a failed
// open answers false.
bool ReadBytes(const char* file, std::string& bytes) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return true;
}

// The message shown to the person is broken into short lines (each file
// name on a line of its own) so that its box fits the screen; the log gets
// it on one line.
void Log(std::string message) {
  // The message is a copy, so the text that PrepareSettingsFile goes on to return keeps its line
  // breaks.
  for (char& c : message)
    if (c == '\n') c = ' ';
  debug_message("Settings: %s", message.c_str());
}

// Why the settings text cannot be used, or empty when it can.
std::string Damage(const std::string& bytes, const char* file) {
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return "it is empty";
  // The bytes are taken as unsigned: those above 127, as in accented letters, pass, where a signed
  // char would make them negative and fail the test for control characters.
  for (unsigned char c : bytes)
    if (c == 0 || (c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127) return "it is not a text file";
  // By now the content is known to be text. The file is read again through ini::Load to get its
  // lines, and one of the two headers, in exactly this letter case, is enough.
  const ini::Document doc = ini::Load(file);
  for (const std::string& line : doc.lines)
    if (line == "[Paths]" || line == "[Prefs]") return {};
  return "it has neither a [Paths] nor a [Prefs] section";
}

}  // namespace

// An empty answer means there is nothing to tell the person; any other answer is the message to
// show. A usable file is left untouched, a missing one is made from the template without a
// message, and a damaged one is renamed before a new one is made.
std::string PrepareSettingsFile(const char* file, const char* templateFile) {
  if (!file || !*file) return {};
  std::string bytes;
  const bool exists = ReadBytes(file, bytes);
  struct stat st;
  if (!exists && stat(file, &st) == 0) return {};  // there, but unreadable: left alone
  const std::string damage = exists ? Damage(bytes, file) : std::string();
  if (exists && damage.empty()) return {};
  std::string text;
  // The template is read before the damaged file is moved, so without a template that file stays
  // where it is.
  if (!templateFile || !ReadBytes(templateFile, text)) {
    // Neither a file nor a template is no error: the settings simply keep their defaults.
    if (!exists) return {};
    const std::string message = "The settings file\n" + std::string(file) + "\ncannot be used (" + damage +
                                "),\nand there is no template\n" + (templateFile ? templateFile : "") +
                                "\nto make a new one from. The defaults are used.";
    Log(message);
    return message;
  }
  std::string aside;
  if (exists) {
    // Takes the first free number from 1 to 999: with "x.ini.damaged-1" present, "x.ini" is kept
    // as "x.ini.damaged-2". The search matters because rename would silently replace a file of
    // that name.
    for (int n = 1; n < 1000 && aside.empty(); ++n) {
      // lstat does not follow links, so even a link whose target is gone counts as a name in use.
      const std::string candidate = std::string(file) + ".damaged-" + std::to_string(n);
      if (lstat(candidate.c_str(), &st) != 0) aside = candidate;
    }
    // aside is still empty when all 999 names are taken. In that case, or when the rename fails,
    // the function ends before anything is written, and the old file keeps its content.
    if (aside.empty() || std::rename(file, aside.c_str()) != 0) {
      const std::string message = "The settings file\n" + std::string(file) + "\ncannot be used (" + damage +
                                  ")\nand could not be kept aside. The defaults are used.";
      Log(message);
      return message;
    }
  }
  // Written only after the rename, because the new file takes the old one's name.
  const bool made = ini::WriteText(file, text);
  // Making a missing file is routine: success goes to the log, and a failure gives no message
  // either.
  if (!exists) {
    if (made) debug_message("Settings: %s was made from %s", file, templateFile);
    return {};
  }
  const std::string message = "The settings file\n" + std::string(file) + "\ncould not be used (" + damage +
                              ").\nIt was kept as\n" + aside +
                              (made ? "\nand a new one was made from\n" + std::string(templateFile) + "."
                                    : "\nA new one could not be made, so the defaults are used.");
  Log(message);
  return message;
}

CPreferences* CPreferences::s_pPrefsObj = nullptr;

// Gives the text members their starting values. They matter after Load too, since Load keeps the
// current value of a key that the file does not give.
CPreferences::CPreferences(const char* fileName) {
  Language = "langUS";
  PilotName = "Player";
  Theater = "Dover";
  Mission = " ";
  Renderer = "";
  NetGameName = "";
  NetPassword = "";
  NetJoinPassword = "";
  InputMap = "keyboard.inp";
  NetTransport = "";
  TCPIPLastServer = "";
  LastLobby = "";
  SoundRoot = "Sounds/";
  LastTerrain = "";
  // Language and LastTerrain are not in this list and do not get the flag.
  for (str* s : {&PilotName, &Theater, &Mission, &Renderer, &InputMap, &NetTransport, &TCPIPLastServer, &LastLobby,
                 &SoundRoot, &NetGameName, &NetPassword, &NetJoinPassword})
    s->setflags(str::kNoCase);
  // The first object built becomes the default one, and later objects do not replace it. The file
  // name set below is shared, however, so a later object with a name redirects the default object
  // as well.
  if (!s_pPrefsObj) s_pPrefsObj = this;
  if (fileName) PreferencesFileName() = fileName;
  ini::SetWriteResultHook(TellSaveResult);
  struct stat st;
  const char* file = PreferencesFileName();
  // Gives the owner write permission when it is lacking, so that mode 0444 becomes 0644. The mask
  // drops the file type bits, which st_mode also holds and chmod does not take.
  if (stat(file, &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(file, (st.st_mode & 07777) | S_IWUSR);
}

CPreferences::~CPreferences() {
  // The default object forgets itself, so GetDefault never hands out a
  // deleted object.
  if (s_pPrefsObj == this) s_pPrefsObj = nullptr;
}

bool CPreferences::Load() {
  const str file = PreferencesFileName();
  // One snapshot serves the whole loop, so the members are filled from the same state of the file.
  const ini::Document doc = ini::Snapshot(file);
  if (doc.exists) ini::ReportProblems(doc, file);
  const str section(kSection);
  for (const Key& k : kKeys) {
    const str key(k.name);
    std::visit(
        [&](auto member) {
          auto& m = this->*member;
          using T = std::remove_reference_t<decltype(m)>;
          if constexpr (std::is_same_v<T, str>) {
            // The current text is passed as the default, so a missing key leaves the member as it
            // was.
            m = ReadString(&doc, key, m, section);
          } else {
            // The number as written, held within its range before it is
            // stored (never cut to the member's width).
            std::string text;
            // Leaves only the visitor, not Load: the member of a missing key keeps its value and
            // the loop goes on with the next key.
            if (!ini::FindValue(doc, kSection, k.name, text)) return;
            T fitted{};
            Fit<T>(k, NumberOf(k, text, double(m)), m, fitted);
            m = fitted;
          }
        },
        k.member);
  }
  // True even when there is no file; the members then keep the values they had.
  return true;
}

bool CPreferences::Save() {
  // Indexed by Key::written. Slot 0 stays unused because 0 marks a read-only key, and the extra
  // slot makes the highest position a valid index. Positions without a key stay null and are
  // skipped below. Sorting is needed because the table's order differs: Spawn stands after
  // ThermalStrength there but is written as number 19.
  const Key* byOrder[std::size(kKeys) + 1] = {};
  for (const Key& k : kKeys)
    if (k.written > 0 && size_t(k.written) <= std::size(kKeys)) byOrder[k.written] = &k;
  // Every member is held within its range before it is written; the file is
  // written once, and only when a value changed.
  ini::HoldWrites hold;
  bool refused = false;
  for (const Key* k : byOrder) {
    if (!k) continue;
    std::visit(
        [&](auto member) {
          auto& m = this->*member;
          using T = std::remove_reference_t<decltype(m)>;
          if constexpr (!std::is_same_v<T, str>) {
            T fitted{};
            // Members can be assigned directly, without any check, so they are fitted again here.
            // The corrected number is stored back, and memory then matches what is written.
            Fit<T>(*k, double(m), m, fitted);
            m = fitted;
          }
        },
        k->member);
    // Goes straight to ini::Set and not through Own, so saving another object leaves the default
    // object's members alone. A refused key is remembered, and the remaining keys are still set.
    if (!ini::Set(PreferencesFileName(), kSection, k->name, TextOf(*this, *k))) refused = true;
  }
  // Release has to stand first: with the operands the other way round, one refused key would skip
  // it through the short circuit, and its result would be lost.
  return hold.Release() && !refused;
}
