#include "foundation/preferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <variant>

#include <sys/stat.h>

#include "foundation/ascii.h"
#include "foundation/ini.h"

namespace {

// Formats in the C locale whatever locale the toolkit set.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  int n = FormatTextC(buf, sizeof buf, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

bool Usable(const str& key, const str& section) { return !key.empty() && !section.empty(); }

// Where a read looks: a document read once (for Load), or the file itself.
std::string RawString(const ini::Document* doc, const char* section, const char* key, const char* def) {
  char buf[ini::kMaxLine + 1] = {};
  if (doc) {
    std::string value = ini::GetString(*doc, section, key, def);
    std::memcpy(buf, value.data(), std::min(value.size(), ini::kMaxLine));
  } else {
    get_private_profile_string(section, key, def, buf, sizeof buf, PreferencesFileName());
  }
  return buf;
}

int RawInt(const ini::Document* doc, const char* section, const char* key, int def) {
  if (doc) return ini::GetInt(*doc, section, key, def);
  return get_private_profile_int(section, key, def, PreferencesFileName());
}

// The longest prefix that forms a decimal number (optional blanks and sign,
// digits, point, exponent); 0 when there is none.
float ParseFloatPrefix(const std::string& text) {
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
    if (intDigits + fracDigits > 0) q = r;
  }
  if (intDigits + fracDigits == 0) return 0.0f;
  if (q < text.size() && (text[q] == 'e' || text[q] == 'E')) {
    size_t r = q + 1;
    if (r < text.size() && (text[r] == '+' || text[r] == '-')) ++r;
    size_t e = r;
    while (r < text.size() && text[r] >= '0' && text[r] <= '9') ++r;
    if (r > e) q = r;
  }
  // The C library's conversion of the prefix: beyond the range it gives
  // infinity (or the nearest value for a tiny number), as "%f" does.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string prefix = text.substr(digitsStart, q - digitsStart);
  double value = strtod_l(prefix.c_str(), nullptr, c);
  if (negative) value = -value;
  // Beyond the largest float (after rounding) the float is infinite.
  if (std::fabs(value) >= 3.4028235677973366e38) return float(std::copysign(HUGE_VAL, value));
  return float(value);
}

// Unsigned with automatic base; a minus sign negates modulo 2^32; values too
// large saturate before the cut to 32 bits.
uint32_t ParseUnsignedAuto(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && AsciiBlank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  unsigned base = 10;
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
    if (d >= base) break;
    n = n * base + d;
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
  }
  uint32_t v = uint32_t(n);
  return negative ? uint32_t(0u - v) : v;
}

str ReadString(const ini::Document* doc, const str& key, const str& def, const str& section) {
  if (!Usable(key, section)) return str("0");
  return str(RawString(doc, section, key, def).c_str());
}

long ReadInt(const ini::Document* doc, const str& key, long def, const str& section) {
  if (!Usable(key, section)) return 0;
  return RawInt(doc, section, key, int(def));
}

float ReadFloat(const ini::Document* doc, const str& key, float def, const str& section) {
  if (!Usable(key, section)) return 0.0f;
  return ParseFloatPrefix(RawString(doc, section, key, Format("%f", double(def)).c_str()));
}

uint32_t ReadUnsigned(const ini::Document* doc, const str& key, uint32_t def, const str& section) {
  if (!Usable(key, section)) return 0;
  return ParseUnsignedAuto(RawString(doc, section, key, Format("%u", def).c_str()));
}

unsigned char WriteText(const str& key, const std::string& value, const str& section) {
  if (!Usable(key, section)) return 0;
  return write_private_profile_string(section, key, value.c_str(), PreferencesFileName()) ? 1 : 0;
}

enum Kind { kText, kFlag, kFloat, kInt16, kInt32, kUInt16, kUInt8 };
using Member = std::variant<str CPreferences::*, uint8_t CPreferences::*, float CPreferences::*,
                            int16_t CPreferences::*, int32_t CPreferences::*, uint16_t CPreferences::*>;
struct Key {
  const char* name;
  Kind kind;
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

const char kSection[] = "Prefs";

}  // namespace

str& PreferencesFileName() {
  static str name("varhollow.ini");
  return name;
}

str prefReadString(str key, str defaultText, str section) { return ReadString(nullptr, key, defaultText, section); }
long prefReadInt(str key, long defaultValue, str section) { return ReadInt(nullptr, key, defaultValue, section); }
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
unsigned char prefWriteFloat(str key, float value, str section) {
  return WriteText(key, Format("%f", double(value)), section);
}

CPreferences* CPreferences::s_pPrefsObj = nullptr;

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
  for (str* s : {&PilotName, &Theater, &Mission, &Renderer, &InputMap, &NetTransport, &TCPIPLastServer, &LastLobby,
                 &SoundRoot, &NetGameName, &NetPassword, &NetJoinPassword})
    s->setflags(str::kNoCase);
  if (!s_pPrefsObj) s_pPrefsObj = this;
  if (fileName) PreferencesFileName() = fileName;
  struct stat st;
  const char* file = PreferencesFileName();
  if (stat(file, &st) == 0 && !(st.st_mode & S_IWUSR)) chmod(file, (st.st_mode & 07777) | S_IWUSR);
}

CPreferences::~CPreferences() {
  // The default object forgets itself, so GetDefault never hands out a
  // deleted object.
  if (s_pPrefsObj == this) s_pPrefsObj = nullptr;
}

bool CPreferences::Load() {
  const str file = PreferencesFileName();
  const ini::Document doc = ini::Load(file);
  if (doc.exists) ini::ReportProblems(doc, file);
  const str section(kSection);
  for (const Key& k : kKeys) {
    const str key(k.name);
    std::visit(
        [&](auto member) {
          auto& m = this->*member;
          using T = std::remove_reference_t<decltype(m)>;
          if constexpr (std::is_same_v<T, str>) {
            m = ReadString(&doc, key, m, section);
          } else if constexpr (std::is_same_v<T, float>) {
            m = ReadFloat(&doc, key, m, section);
          } else {
            if (k.kind == kUInt16 || k.kind == kUInt8)
              m = T(ReadUnsigned(&doc, key, m, section));
            else
              m = T(ReadInt(&doc, key, m, section));
          }
        },
        k.member);
  }
  return true;
}

bool CPreferences::Save() {
  const Key* byOrder[std::size(kKeys) + 1] = {};
  for (const Key& k : kKeys)
    if (k.written > 0 && size_t(k.written) <= std::size(kKeys)) byOrder[k.written] = &k;
  ini::Batch batch(PreferencesFileName());
  for (const Key* k : byOrder) {
    if (!k) continue;
    std::string value = std::visit(
        [&](auto member) -> std::string {
          const auto& m = this->*member;
          using T = std::remove_cv_t<std::remove_reference_t<decltype(m)>>;
          if constexpr (std::is_same_v<T, str>)
            return std::string(m.c_str(), size_t(m.length()));
          else if constexpr (std::is_same_v<T, float>)
            return Format("%f", double(m));
          else
            return Format("%d", int(m));
        },
        k->member);
    batch.Write(kSection, k->name, value);
  }
  return batch.Commit();
}
