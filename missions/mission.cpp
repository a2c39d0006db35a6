// The mission reader, the squadron queries, the target lists and the
// outcome.
#include "missions/mission.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/platform.h"
#include "foundation/preferences.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/texcache.h"
#include "missions/msnprops.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

using msn::GetInt;
using msn::GetList;
using msn::GetNumber;
using msn::GetText;


namespace {


// Module state of the loading steps.
CMission* g_current = nullptr;
CGameEngine* g_boundEngine = nullptr;
CMsnObject* g_loadingUnit = nullptr;
int g_squadronIndex = 0;
int g_groundUnitIndex = 0;
int g_loadingMode = 0;

void ClearModuleState() {
  g_current = nullptr;
  g_boundEngine = nullptr;
  g_loadingUnit = nullptr;
  g_squadronIndex = 0;
  g_groundUnitIndex = 0;
  g_loadingMode = 0;
}

const char* const kCloudTable[] = {"strClear", "strPartlyCloudy", "strCloudy", "strOvercast",
                                   nullptr};
const char* const kWindTable[] = {"Calm", "Light", "Gusting", "Medium", "Strong", nullptr};

// A benign error in the platform's log ("Benign Error:" lines); on stderr
// through debug_message when there is no platform object.
void BenignError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BenignError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (CPlatform::s_pPlatform)
    CPlatform::s_pPlatform->BenignError(text, 0);
  else
    debug_message("Benign Error: %s", text);
}

int TableIndex(const char* const* table, const std::string& text) {
  return std::max(0, CMsnObject::FindInTable(table, text.c_str()));
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(static_cast<unsigned>(msn::Truncate(v))); }

// The unit key of a name: "msn" + the letters, digits and '_' of the name.
std::string UnitKeyPart(const char* name) {
  std::string kept;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      kept += static_cast<char>(c);
  }
  return kept;
}


}  // namespace



int32_t GetSideNameID(int side) {
  const char* name = MsnSideName(side);
  return name ? SM_StrToID(name) : 0;
}

int32_t CMission::SideNameID(int side) const { return GetSideNameID(side); }

// ---- CMission: life ---------------------------------------------------------

CMission::CMission() { g_current = this; }

CMission::~CMission() { ClearModuleState(); }

CMission* CMission::GetCurrent() { return g_current; }
void CMission::FreeStatics() { ClearModuleState(); }
void CMission::InitStatics() { ClearModuleState(); }

namespace {

// The current mission, squadron and loading state are forgotten when a
// flight ends.
const ClassStaticsEntry g_missionStatics("CMission", nullptr, &CMission::InitStatics);

}  // namespace

int CMission::GetLoadingMode() { return g_loadingMode; }
void CMission::SetLoading(int mode, CMsnObject* unit, int squadronIndex, int groundUnitIndex) {
  g_loadingMode = mode;
  g_loadingUnit = unit;
  g_squadronIndex = squadronIndex;
  g_groundUnitIndex = groundUnitIndex;
}
CMsnObject* CMission::GetLoadingUnit() { return g_loadingUnit; }
CGameEngine* CMission::GetBoundEngine() { return g_boundEngine; }

// ---- CMission::Load ----------------------------------------------------------

bool CMission::Load(const char* fileName, CGameEngine* engine) {
  std::string name = fileName ? fileName : "";
  // 1. The name, with ".mis" when it has no extension after its last '/'.
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".mis";
  for (auto& t : m_sideTargets) t.clear();
  if (name.size() > kMaxFileName) {
    BenignError("the mission file name %.64s... is %zu characters long (at most %zu); no "
                "mission is read",
                name.c_str(), name.size(), kMaxFileName);
    return false;
  }
  // 2. The file, read whole and parsed as one list.
  std::string text;
  const char* why = nullptr;
  std::unique_ptr<CSmPropList> top;
  if (ReadWholeFile(name.c_str(), &text, &why)) {
    top.reset(CSmPropList::Parse(text.c_str(), text.size(), name.c_str()));
    if (!top) why = "its text does not read as a property list";
  }
  text.clear();
  text.shrink_to_fit();
  if (!top) {
    BenignError("mission file %s is not read: %s", name.c_str(), why);
    return false;
  }
  // 3 .. 6.
  m_fileName = name;
  const bool hasCopyright = msn::Find(top.get(), MSN_KEY(msnCopyright)) != nullptr;
  std::string value;
  GetText(top.get(), MSN_KEY(msnCookie), &value);
  float f;
  if (GetNumber(top.get(), MSN_KEY(msnMusicTrack), &f))
    m_musicTrack = static_cast<uint16_t>(static_cast<uint32_t>(msn::Truncate(f)));
  if (GetText(top.get(), MSN_KEY(msnSMFileName), &value) && !value.empty()) m_sceneFile = value;
  // 7.
  if (!hasCopyright) {
    BenignError("mission file %s has no msnCopyright; its units, environment and event are not "
                "read",
                name.c_str());
    return false;
  }
  // 8. The texture cache and the last terrain.
  if (CPreferences* prefs = CPreferences::GetDefault()) {
    if (prefs->ConserveHDSpace && std::strcmp(prefs->LastTerrain.c_str(), m_sceneFile.c_str()) != 0)
      g3setcachedisabled(1);
    prefs->LastTerrain = m_sceneFile.c_str();
    prefs->Save();
  }
  // 9. The units.
  int counts[4] = {0, 0, 0, 0};
  for (int kind = kMsnSquadron; kind <= kMsnGroundUnit; ++kind) {
    int c[4] = {0, 0, 0, 0};
    ReadUnitList(top.get(), kind, &c[0], &c[1], &c[2], &c[3]);
    for (int i = 0; i < 4; ++i) counts[i] += c[i];
  }
  // 10. The names of the absent airfields, towns and targets.
  FillHiddenNames();
  // 11 .. 13. The environment, and with it the equipment origin, the engine
  // switch, the event and its options.
  const CSmPropNode* env = GetList(top.get(), MSN_KEY(msnEnvironment));
  if (!env) {
    m_windLevel = 0;
  } else {
    ReadEnvironment(env);
    if (const CSmPropNode* origin = GetList(top.get(), MSN_KEY(msnEquipmentOrigin))) {
      GetNumber(origin, MSN_KEY(x), &m_equipmentOrigin[0]);
      GetNumber(origin, MSN_KEY(y), &m_equipmentOrigin[1]);
      GetNumber(origin, MSN_KEY(z), &m_equipmentOrigin[2]);
    }
    if (GetNumber(top.get(), MSN_KEY(msnEngineOn), &f))
      m_engineOn = static_cast<uint8_t>(static_cast<unsigned>(msn::Truncate(f)));
    if (GetText(top.get(), MSN_KEY(msnEventClassName), &value) && !value.empty())
      m_eventClassName = value.c_str();
    if (const CSmPropNode* options = GetList(top.get(), MSN_KEY(msnEventOptions)))
      ReadEventOptions(options);
  }
  // 14. The bound engine and the side target lists.
  g_boundEngine = engine;
  top.reset();
  const int sides[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    std::vector<MsnSideTarget> list(static_cast<size_t>(counts[i]), MsnSideTarget{0, 0});
    if (!list.empty()) FillSideTargetList(list.data(), sides[i], counts[i]);
    m_sideTargets[i] = std::move(list);
  }
  return true;
}

void CMission::ReadEnvironment(const CSmPropNode* env) {
  std::string text;
  float f;
  int v;
  if (GetText(env, MSN_KEY(msnDate), &text) && !text.empty()) m_date = text;
  m_cloudCover = GetText(env, MSN_KEY(msnCloud), &text) ? TableIndex(kCloudTable, text) : 0;
  if (GetText(env, MSN_KEY(msnWeather), &text)) m_weather = text.c_str();
  m_windLevel = GetText(env, MSN_KEY(msnWinds), &text) ? TableIndex(kWindTable, text) : 0;
  m_windVelocity = GetInt(env, MSN_KEY(msnWindVelocity), &v) ? v : 4 * m_windLevel;
  m_windDirection = GetInt(env, MSN_KEY(msnWindDirection), &v) ? v : 0;
  m_gustVelocity = GetInt(env, MSN_KEY(msnGustVelocity), &v) ? v : 0;
  if (const CSmPropNode* n = msn::Find(env, MSN_KEY(msnLighting))) {
    const SmPropArray* a = n->Type() == SM_PROP_FLOATARRAY ? n->Value().array : nullptr;
    if (a && a->count == 2) {
      m_hasLighting = true;
      m_lighting[0] = a->floats()[0];
      m_lighting[1] = a->floats()[1];
      MissionGetHost()->SetLighting(m_lighting[0], m_lighting[1]);
    }
  }
  auto colour = [&](int32_t key, uint8_t rgb[3], bool* flag) {
    const CSmPropNode* n = msn::Find(env, key);
    const SmPropArray* a = n && n->Type() == SM_PROP_FLOATARRAY ? n->Value().array : nullptr;
    if (!a || a->count != 3) return;
    for (int i = 0; i < 3; ++i) rgb[i] = ToByte(a->floats()[i]);
    *flag = true;
  };
  colour(MSN_KEY(msnFogColor), m_fogColor, &m_hasFogColor);
  colour(MSN_KEY(msnClearColor), m_clearColor, &m_hasClearColor);
  if (GetNumber(env, MSN_KEY(msnGravity), &f)) {
    m_hasGravity = true;
    m_gravity = f;
    MissionGetHost()->SetGravity(m_gravity);
  }
  if (GetNumber(env, MSN_KEY(msnFogDist), &f)) m_fogDistance = f * 5280.0f;
  if (GetNumber(env, MSN_KEY(msnViewDist), &f)) m_viewDistance = f * 5280.0f;
}

void CMission::ReadEventOptions(const CSmPropNode* o) {
  MsnEventOptions& e = m_options;
  auto readInt = [&](int32_t key, int* field) { GetInt(o, key, field); };
  auto readByte = [&](int32_t key, uint8_t* field) {
    int v;
    if (GetInt(o, key, &v)) *field = static_cast<uint8_t>(static_cast<unsigned>(v));
  };
  // The class name comes from the string pool in the spelling it was first
  // read in anywhere, so it is compared without regard to case.
  const char* c = m_eventClassName.c_str();
  if (StrCompareNoCase(c, "CEventGlideAI") == 0) {
    readInt(MSN_KEY(msnClimbTime), &e.climbTime);
    readByte(MSN_KEY(msnUserControlsEngine), &e.userControlsEngine);
    readByte(MSN_KEY(msnMustLandOnRunway), &e.mustLandOnRunway);
  } else if (StrCompareNoCase(c, "CEventTouchAndGoAI") == 0) {
    readInt(MSN_KEY(msnTime), &e.time);
    readInt(MSN_KEY(msnLength), &e.length);
    readInt(MSN_KEY(msnAngle), &e.angle);
  } else if (StrCompareNoCase(c, "CEventPylonRaceAI") == 0) {
    readInt(MSN_KEY(msnNumPylons), &e.numPylons);
    readInt(MSN_KEY(msnLaps), &e.laps);
    readByte(MSN_KEY(msnTurnHint), &e.turnHint);
  } else if (StrCompareNoCase(c, "CEventBalloonPopAI") == 0) {
    readInt(MSN_KEY(msnBalloonNumber), &e.balloonNumber);
    readInt(MSN_KEY(msnBalloonTime), &e.balloonTime);
  } else if (StrCompareNoCase(c, "CEventTargetDropAI") == 0) {
    readInt(MSN_KEY(msnTargetDropNumber), &e.targetDropNumber);
    readInt(MSN_KEY(msnTargetDropTime), &e.targetDropTime);
    readInt(MSN_KEY(msnTargetDropSize), &e.targetDropSize);
  } else if (StrCompareNoCase(c, "CEventLimboAI") == 0) {
    readInt(MSN_KEY(msnLimboTime), &e.limboTime);
    readInt(MSN_KEY(msnLimboTop), &e.limboTop);
    readInt(MSN_KEY(msnLimboBottom), &e.limboBottom);
    readInt(MSN_KEY(msnLimboWidth), &e.limboWidth);
  } else if (StrCompareNoCase(c, "CTrainingAIFirstFlights") == 0) {
    readInt(MSN_KEY(msnStart), &e.start);
    readByte(MSN_KEY(msnRandom), &e.random);
    readByte(MSN_KEY(msnAdvanced), &e.advanced);
  } else if (StrCompareNoCase(c, "CTrainingAIFlying") == 0) {
    readByte(MSN_KEY(msnToward), &e.toward);
  } else if (StrCompareNoCase(c, "CTrainingAILanding") == 0) {
    readByte(MSN_KEY(msnTNG), &e.tng);
  }
}

void CMission::FillHiddenNames() {
  m_hiddenNames.clear();
  auto add = [&](const CMsnObject& u) {
    if (!u.IsPresent() && u.GetListName()) m_hiddenNames.emplace_back(u.GetListName());
  };
  for (const CMsnAirfield& u : m_airfields) add(u);
  for (const CMsnObject& u : m_towns) add(u);
  for (const CMsnObject& u : m_targets) add(u);
}

// ---- the unit-list scheme ------------------------------------------------------

namespace {

// Reads one kind's units into a vector of records of type T; answers the
// counts through the out values.
template <typename T>
void ReadUnits(CMission* mission, const CSmPropNode* top, int kind, std::vector<T>* out,
               int counts[4]) {
  out->clear();
  std::string key = std::string("msn") + MsnUnitKindName(kind);
  const CSmPropNode* list = msn::GetList(top, SM_StrToID(key.c_str()));
  const CSmPropNode* first = list ? list->First() : nullptr;
  std::vector<int32_t> names;
  if (first && first->Type() == SM_PROP_STRING) {
    names.push_back(first->Value().id);
  } else if (first && first->Type() == SM_PROP_STRINGARRAY && first->Value().array) {
    const SmPropArray* a = first->Value().array;
    names.assign(a->ids(), a->ids() + a->count);
  }
  if (names.empty()) return;
  out->reserve(names.size());
  for (int32_t id : names) {
    const char* name = SM_IDToStr(id);
    if (!name || !*name) continue;
    std::string part = UnitKeyPart(name);
    if (part.size() > CMission::kMaxUnitKey) {
      debug_message("Mission: the unit name \"%s\" keeps %zu characters for its key (at most "
                    "%zu); the unit is not read",
                    name, part.size(), CMission::kMaxUnitKey);
      continue;
    }
    const CSmPropNode* own = msn::GetList(top, SM_StrToID(("msn" + part).c_str()));
    if (!own) continue;
    T record;
    // A squadron or ground unit without members is refused by its reader:
    // it keeps its place, with no aircraft or vehicles.
    if (!record.Read(own, kind, name, mission))
      debug_message("Mission: unit %s has no members; no objects are made for it", name);
    int factor = 0;
    if (record.IsTarget(&factor)) {
      int side = record.GetSide();
      ++counts[side == 1 ? 0 : side == 2 ? 1 : 2];
    }
    switch (record.GetVisibility()) {
      case 1: record.SetPresent(true); break;
      case 2: record.SetPresent(smRandom16() != 0); break;
      default: record.SetPresent(false); break;
    }
    if (!record.IsPresent()) ++counts[3];
    out->push_back(std::move(record));
  }
}

}  // namespace

void CMission::ReadUnitList(const CSmPropNode* list, int kind, int* side1Targets,
                            int* side2Targets, int* otherTargets, int* hidden) {
  int counts[4] = {0, 0, 0, 0};
  switch (kind) {
    case kMsnSquadron:
      ReadUnits(this, list, kind, &m_squadrons, counts);
      for (size_t i = 0; i < m_squadrons.size(); ++i) m_squadrons[i].SetIndex(static_cast<int>(i));
      m_nNumSquadrons = static_cast<int>(m_squadrons.size());
      break;
    case kMsnAirfield: ReadUnits(this, list, kind, &m_airfields, counts); break;
    case kMsnTown: ReadUnits(this, list, kind, &m_towns, counts); break;
    case kMsnTarget: ReadUnits(this, list, kind, &m_targets, counts); break;
    case kMsnGroundUnit: ReadUnits(this, list, kind, &m_groundUnits, counts); break;
    case kMsnBoat:
    case kMsnTruck:
    case kMsnTank: {
      // Read as plain units and dropped: the mission keeps none of these.
      std::vector<CMsnObject> dropped;
      ReadUnits(this, list, kind, &dropped, counts);
      counts[0] = counts[1] = counts[2] = counts[3] = 0;
      break;
    }
    default: break;
  }
  if (side1Targets) *side1Targets = counts[0];
  if (side2Targets) *side2Targets = counts[1];
  if (otherTargets) *otherTargets = counts[2];
  if (hidden) *hidden = counts[3];
}

// ---- what the file said ----------------------------------------------------------

const char* CMission::GetFileName() const { return m_fileName.empty() ? nullptr : m_fileName.c_str(); }
const char* CMission::GetSMFileName() const {
  return m_sceneFile.empty() ? nullptr : m_sceneFile.c_str();
}
str CMission::GetEventClassName() const { return m_eventClassName; }
const char* CMission::GetDate() const { return m_date.empty() ? nullptr : m_date.c_str(); }

bool CMission::GetFogColor(uint8_t rgb[3]) const {
  if (m_hasFogColor) std::memcpy(rgb, m_fogColor, 3);
  return m_hasFogColor;
}
bool CMission::GetClearColor(uint8_t rgb[3]) const {
  if (m_hasClearColor) std::memcpy(rgb, m_clearColor, 3);
  return m_hasClearColor;
}
bool CMission::GetLighting(double* ambient, double* infinite) const {
  if (m_hasLighting) {
    if (ambient) *ambient = m_lighting[0];
    if (infinite) *infinite = m_lighting[1];
  }
  return m_hasLighting;
}
bool CMission::GetGravity(double* feetPerSecondSquared) const {
  if (feetPerSecondSquared) *feetPerSecondSquared = m_gravity;
  return m_hasGravity;
}
void CMission::GetEquipmentOrigin(float out[3]) const { std::memcpy(out, m_equipmentOrigin, sizeof m_equipmentOrigin); }

void CMission::GetWorldWind(int rate, double* wind, double* direction, double* gust) const {
  const double perTick = rate > 0 ? 1.0 / rate : 0.0;
  if (wind) *wind = m_windVelocity * perTick * 88.0 / 60.0;
  if (direction) *direction = m_windDirection;
  if (gust) *gust = m_gustVelocity * perTick * 88.0 / 60.0;
}

// ---- start-up steps ------------------------------------------------------------------

void CMission::SetupUnitTargets() {
  for (auto& u : m_squadrons) u.SetupTargets();
  for (auto& u : m_airfields) u.SetupTargets();
  for (auto& u : m_towns) u.SetupTargets();
  for (auto& u : m_targets) u.SetupTargets();
  for (auto& u : m_groundUnits) u.SetupTargets();
}

// ---- squadrons ------------------------------------------------------------------------

CMsnAircraft* CMission::GetSquadron(int i) {
  return i >= 0 && i < m_nNumSquadrons ? &m_squadrons[static_cast<size_t>(i)] : nullptr;
}

const char* CMission::GetSquadName(int i) const {
  if (i < 0 || i >= m_nNumSquadrons) return "Unnamed Squadron";
  const char* name = m_squadrons[static_cast<size_t>(i)].GetDisplayName();
  return name ? name : "";
}

bool CMission::GetSquadInfo(int i, int* side, int* count, int* skill, int* loyalty,
                            int* aggression, int* morale, int* sanity) const {
  if (i < 0 || i >= m_nNumSquadrons) {
    debug_message("CMission::GetSquadInfo: squadron %d does not exist (%d squadrons)", i,
                  m_nNumSquadrons);
    return false;
  }
  const CMsnAircraft& s = m_squadrons[static_cast<size_t>(i)];
  s.GetLevels(side, skill, loyalty, aggression, morale, sanity);
  if (count) *count = s.GetCount();
  return true;
}

int CMission::GetSquadSide(int i) const {
  int side = 0, count = 0, skill = 0, loyalty = 0, aggression = 0, morale = 0, sanity = 0;
  if (i < 0 || i >= m_nNumSquadrons) return 0;
  GetSquadInfo(i, &side, &count, &skill, &loyalty, &aggression, &morale, &sanity);
  return side;
}

int CMission::GetSquadNumWayPoints(int i) const {
  return i >= 0 && i < m_nNumSquadrons ? m_squadrons[static_cast<size_t>(i)].GetNumWayPoints() : 0;
}

bool CMission::GetSquadWayPoint(int i, int j, double* x, double* y, double* altitude) const {
  if (i < 0 || i >= m_nNumSquadrons) return false;
  return m_squadrons[static_cast<size_t>(i)].GetWayPoint(j, x, y, altitude);
}

const char* CMission::GetSquadSMFile(int i) {
  CMsnAircraft* s = GetSquadron(i);
  return s ? s->GetSceneFile() : nullptr;
}

int CMission::GetSquadCurrentWayPoint(int i) const {
  return i >= 0 && i < m_nNumSquadrons ? m_squadrons[static_cast<size_t>(i)].GetCurrentWayPoint()
                                       : -1;
}
void CMission::SetSquadCurrentWayPoint(int i, int n) {
  if (CMsnAircraft* s = GetSquadron(i)) s->SetCurrentWayPoint(n);
}
int CMission::GetSquadCombatTick(int i) const {
  return i >= 0 && i < m_nNumSquadrons ? m_squadrons[static_cast<size_t>(i)].GetCombatTick() : -1;
}
void CMission::SetSquadCombatTick(int i, int tick) {
  if (CMsnAircraft* s = GetSquadron(i)) s->SetCombatTick(tick);
}

int CMission::GetSquadNumAircrafts(int i) const {
  if (i < 0 || i >= m_nNumSquadrons) {
    debug_message("CMission::GetSquadNumAircrafts ( nSquadIndex >= 0 ) && ( nSquadIndex < "
                  "m_nNumSquadrons )");
    return 0;
  }
  return m_squadrons[static_cast<size_t>(i)].GetCount();
}

bool CMission::FindAircraft(const CGameObject* object, int* squadron, int* position) {
  if (!object) return false;
  for (size_t i = 0; i < m_squadrons.size(); ++i) {
    std::vector<SmHandle>& slots = m_squadrons[i].Aircraft();
    for (size_t k = 0; k < slots.size(); ++k) {
      if (slots[k] == 0) continue;
      CSmObject* o = smResolve(slots[k]);
      if (!o) {
        slots[k] = 0;
        continue;
      }
      if (o->userData == object) {
        if (squadron) *squadron = static_cast<int>(i);
        if (position) *position = static_cast<int>(k);
        return true;
      }
    }
  }
  if (squadron) *squadron = -1;
  if (position) *position = -1;
  return false;
}

bool CMission::GetSquadFormationOffset(int i, int slot, double out[3]) const {
  if (i < 0 || i >= m_nNumSquadrons) return false;
  return m_squadrons[static_cast<size_t>(i)].GetFormationOffset(slot, out);
}
bool CMission::GetSquadStartPosition(int i, int slot, double out[3]) const {
  if (i < 0 || i >= m_nNumSquadrons) return false;
  return m_squadrons[static_cast<size_t>(i)].GetStartPosition(slot, out);
}

SmHandle CMission::getAircraft(int i, int slot) const {
  if (i < 0 || i >= m_nNumSquadrons) {
    debug_message("CMission::getAircraft ( nSquadNo >= 0 ) && ( nSquadNo < m_nNumSquadrons )");
    return 0;
  }
  const std::vector<SmHandle>& slots = m_squadrons[static_cast<size_t>(i)].Aircraft();
  return slot >= 0 && slot < static_cast<int>(slots.size()) ? slots[static_cast<size_t>(slot)] : 0;
}

SmHandle CMission::GetSquadLeader(int i) const {
  if (i < 0 || i >= m_nNumSquadrons) return 0;
  if (MissionGetHost()->IsNetworkGame()) return getAircraft(i, 0);
  return m_squadrons[static_cast<size_t>(i)].GetLeader();
}

CSmPropList* CMission::GetSquadWayPointList(int i) const {
  if (i < 0 || i >= m_nNumSquadrons) return nullptr;
  return m_squadrons[static_cast<size_t>(i)].BuildWayPointList();
}

int32_t CMission::GetSquadCountry(int i) const {
  return i >= 0 && i < m_nNumSquadrons ? m_squadrons[static_cast<size_t>(i)].GetCountry() : 0;
}

// ---- units ---------------------------------------------------------------------------

CMsnObject* CMission::GetUnit(int index, int kind) {
  if (index < 0) return nullptr;
  const size_t i = static_cast<size_t>(index);
  switch (kind) {
    case kMsnSquadron: return GetSquadron(index);
    case kMsnAirfield: return i < m_airfields.size() ? &m_airfields[i] : nullptr;
    case kMsnTown: return i < m_towns.size() ? &m_towns[i] : nullptr;
    case kMsnGroundUnit: return i < m_groundUnits.size() ? &m_groundUnits[i] : nullptr;
    default: return i < m_targets.size() ? &m_targets[i] : nullptr;
  }
}

CMsnAirfield* CMission::GetAirfield(int index) {
  if (index < 0 || index >= GetNumAirfields()) {
    debug_message("CMission::GetAirfield: airfield %d does not exist (%d airfields)", index,
                  GetNumAirfields());
    return nullptr;
  }
  return &m_airfields[static_cast<size_t>(index)];
}

CMsnAirfield* CMission::FindAirfield(const char* name) {
  if (!name) return nullptr;
  for (CMsnAirfield& a : m_airfields)
    if (a.GetListName() && std::strcmp(a.GetListName(), name) == 0) return &a;
  return nullptr;
}

// ---- targets and the outcome -------------------------------------------------------

bool CMission::FillSideTargetList(MsnSideTarget* array, int side, int capacity) {
  if (!array || capacity < 1) return false;
  int n = 0;
  auto walk = [&](auto& units, int kind) {
    for (size_t i = 0; i < units.size() && n < capacity; ++i) {
      const CMsnObject& u = units[i];
      if (u.GetSide() != side || !u.IsTarget(nullptr)) continue;
      array[n++] = MsnSideTarget{static_cast<int>(i), kind < 0 ? u.GetKind() : kind};
    }
  };
  walk(m_squadrons, kMsnSquadron);
  walk(m_airfields, kMsnAirfield);
  walk(m_towns, kMsnTown);
  walk(m_targets, -1);
  walk(m_groundUnits, kMsnGroundUnit);
  return true;
}

const std::vector<MsnSideTarget>& CMission::GetSideTargets(int side) const {
  return m_sideTargets[side == 1 ? 0 : side == 2 ? 1 : 2];
}

int CMission::GetNumTargets(int side) const { return static_cast<int>(GetSideTargets(side).size()); }

bool CMission::GetTargetInfo(int index, int side, int* kind, char* name, int nameSize,
                             int* factor, uint8_t* destroyed) {
  const std::vector<MsnSideTarget>& list = GetSideTargets(side);
  if (index < 0 || index >= static_cast<int>(list.size())) {
    if (factor) *factor = 0;
    if (kind) *kind = -1;
    if (name && nameSize > 0) {
      std::strncpy(name, "No Target", static_cast<size_t>(nameSize - 1));
      name[nameSize - 1] = '\0';
    }
    return true;
  }
  const MsnSideTarget& e = list[static_cast<size_t>(index)];
  CMsnObject* u = GetUnit(e.index, e.kind);
  if (!u) return false;
  int f = 0;
  const bool isTarget = u->IsTarget(&f);
  if (factor) *factor = f;
  if (destroyed) *destroyed = u->IsDestroyed() ? 1 : 0;
  if (kind) *kind = e.kind;
  const char* display = u->GetDisplayName();
  if (name && nameSize > 0 && display && *display) {
    std::strncpy(name, display, static_cast<size_t>(nameSize - 1));
    name[nameSize - 1] = '\0';
  }
  return isTarget;
}

bool CMission::GetTargetPosition(int index, int side, double* x, double* y, double* z) {
  const std::vector<MsnSideTarget>& list = GetSideTargets(side);
  if (index < 0 || index >= static_cast<int>(list.size())) return false;
  const MsnSideTarget& e = list[static_cast<size_t>(index)];
  CMsnObject* u = GetUnit(e.index, e.kind);
  if (!u) return false;
  u->GetPosition(x, y, z);
  return u->IsTarget(nullptr);
}

namespace {
int EnemySide(int side) { return side == 1 ? 2 : 1; }
}  // namespace

bool CMission::GetSquadTarget(int squadron, int target, char* name, int nameSize, int* factor,
                              int* kind, double position[3], uint8_t* destroyed) {
  CMsnAircraft* s = GetSquadron(squadron);
  if (!s) return false;
  const int enemy = EnemySide(s->GetSide());
  if (!GetTargetInfo(target, enemy, kind, name, nameSize, factor, destroyed)) return false;
  double p[3] = {0, 0, 0};
  bool ok = GetTargetPosition(target, enemy, &p[0], &p[1], &p[2]);
  if (position) std::memcpy(position, p, sizeof p);
  return ok;
}

int CMission::GetNumEnemyTargets(int squadron) const {
  if (squadron < 0 || squadron >= m_nNumSquadrons) return 0;
  return GetNumTargets(EnemySide(m_squadrons[static_cast<size_t>(squadron)].GetSide()));
}

void CMission::OnObjectDestroyed(SmHandle handle) {
  for (auto& u : m_squadrons) u.OnObjectDestroyed(handle);
  for (auto& u : m_airfields) u.OnObjectDestroyed(handle);
  for (auto& u : m_towns) u.OnObjectDestroyed(handle);
  for (auto& u : m_targets) u.OnObjectDestroyed(handle);
  for (auto& u : m_groundUnits) u.OnObjectDestroyed(handle);
}

bool CMission::AliveOnSide(int side) {
  CMissionHost* host = MissionGetHost();
  for (const CMsnAircraft& s : m_squadrons) {
    if (s.GetSide() != side || s.GetCount() <= 0) continue;
    for (SmHandle h : s.Aircraft())
      if (h != 0 && host->IsLiveGameObject(h)) return true;
  }
  return false;
}

int CMission::GetOutcome(int32_t sideName) {
  const std::vector<MsnSideTarget>& side1 = m_sideTargets[0];
  const std::vector<MsnSideTarget>& side2 = m_sideTargets[1];
  if (side1.empty() && side2.empty()) return 0;
  auto allDestroyed = [&](const std::vector<MsnSideTarget>& list) {
    if (list.empty()) return false;
    for (const MsnSideTarget& e : list) {
      CMsnObject* u = GetUnit(e.index, e.kind);
      if (!u || !u->IsDestroyed()) return false;
    }
    return true;
  };
  if (sideName == GetSideNameID(2)) {
    if (allDestroyed(side1)) return 2;
    if (allDestroyed(side2)) return 1;
  } else {
    if (allDestroyed(side2)) return 1;
    if (allDestroyed(side1)) return 2;
  }
  if (!side1.empty() && !side2.empty()) return 0;
  if (!AliveOnSide(2)) return 1;
  if (!AliveOnSide(1)) return 2;
  return 0;
}

// ---- plain functions on the current mission ------------------------------------

bool MissionFindAircraft(const CGameObject* object, int* squadron, int* position) {
  CMission* m = CMission::GetCurrent();
  return m ? m->FindAircraft(object, squadron, position) : false;
}

int32_t MissionGetSquadCountry(int squadron) {
  CMission* m = CMission::GetCurrent();
  return m ? m->GetSquadCountry(squadron) : 0;
}

bool MissionGetTargetInfo(int index, int side, int* kind, char* name, int nameSize, int* factor,
                          uint8_t* destroyed) {
  CMission* m = CMission::GetCurrent();
  return m ? m->GetTargetInfo(index, side, kind, name, nameSize, factor, destroyed) : false;
}

bool MissionGetTargetPosition(int index, int side, double* x, double* y, double* z) {
  CMission* m = CMission::GetCurrent();
  return m ? m->GetTargetPosition(index, side, x, y, z) : false;
}

int MissionGetNumEnemyTargets(int squadron) {
  CMission* m = CMission::GetCurrent();
  return m ? m->GetNumEnemyTargets(squadron) : 0;
}

void MissionGetSquadTarget(int squadron, int target, char* name, int nameSize, int* factor,
                           int* kind, double position[3], uint8_t* destroyed) {
  if (CMission* m = CMission::GetCurrent())
    m->GetSquadTarget(squadron, target, name, nameSize, factor, kind, position, destroyed);
}

CMsnAirfield* MissionFindAirfield(const char* name) {
  CMission* m = CMission::GetCurrent();
  return m ? m->FindAirfield(name) : nullptr;
}

float MissionGetPlayerSquadVelocity() {
  const auto* squadron = dynamic_cast<const CMsnAircraft*>(CMission::GetLoadingUnit());
  return squadron ? squadron->GetThrowModifier() : 1.0f;
}
