/*
 * Serves the mission's look-ups and settings through one installed host, with a static default
 * standing in when none is set. The engine-backed host passes requests to the engine given to its
 * constructor and reads the configuration's look-up functions afresh on each call; with a null
 * engine its look-ups answer null. ExpandIdList is inherited, yet it calls the virtual
 * GetGlobalPropList and so expands through that same engine's lists.
 */
#include "engine/missionhost.h"

#include <algorithm>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/propreader.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smobject.h"

CMissionHost::~CMissionHost() = default;

const CSmPropNode* CMissionHost::FindAircraftEntry(const char*) { return nullptr; }
const CSmPropNode* CMissionHost::FindEngineEntry(const char*) { return nullptr; }
const CSmPropNode* CMissionHost::FindPropellerEntry(const char*) { return nullptr; }

const CSmPropNode* CMissionHost::GetGlobalPropList(int32_t name) {
  CSmPropList* list = nullptr;
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetGlobalPropList(&list, name)) return list;
  return nullptr;
}

void CMissionHost::SetLighting(double, double) {}
void CMissionHost::SetGravity(double) {}
void CMissionHost::SetWorldWind(double, double, double) {}
bool CMissionHost::IsNetworkGame() { return false; }

bool CMissionHost::IsLiveGameObject(SmHandle handle) {
  CSmObject* o = handle ? smResolve(handle) : nullptr;
  return o && o->userData;
}

SmHandle CMissionHost::GetObjectHandle(const CGameObject* object) {
  if (!object) return 0;
  // A linear scan from slot 1; placeholder slots are passed over, and if two objects share the
  // same userData the lowest slot wins.
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* o = sm.objects.slots[i];
    if (o != sm.objects.placeholder && o->userData == object) return o->handle;
  }
  return 0;
}

bool CMissionHost::IsVehicle(SmHandle) { return false; }

// The ids must not point into out, which is emptied before they are read.
void CMissionHost::ExpandIdList(int count, const int32_t* ids, std::vector<int32_t>* out) {
  out->clear();
  std::vector<int32_t> visiting;
  // Depth-first expansion with a guard against lists that name themselves.
  auto expand = [&](auto&& self, int32_t id) -> void {
    // Suppose list A holds B and 7, B holds A and 9, and 7 and 9 name no list. Expanding {A, 7}
    // enters A, then B, skips A as already open, adds 9, then 7, and drops the second 7, giving
    // {9, 7}. List names are never output, so an empty list adds nothing.
    if (std::find(out->begin(), out->end(), id) != out->end()) return;
    if (std::find(visiting.begin(), visiting.end(), id) != visiting.end()) return;
    const CSmPropNode* list = GetGlobalPropList(id);
    if (!list) {
      out->push_back(id);
      return;
    }
    visiting.push_back(id);
    for (const CSmPropNode* n = list->First(); n; n = n->Next()) {
      if (n->Type() == SM_PROP_STRING) self(self, n->Value().id);
      if (n->Type() == SM_PROP_STRINGARRAY && n->Value().array)
        for (int i = 0; i < n->Value().array->count; ++i) self(self, n->Value().array->ids()[i]);
    }
    // Only lists still open stay in visiting, so one reached again by another route is walked
    // again, and the check on out drops its repeats.
    visiting.pop_back();
  };
  for (int i = 0; i < count; ++i) expand(expand, ids[i]);
}

void CMissionHost::GetClassObjects(int32_t, std::vector<SmHandle>* out) { out->clear(); }

namespace {

CMissionHost g_defaultHost;
CMissionHost* g_host = nullptr;

}  // namespace

// Only the pointer is kept, so set another host or null before destroying this one.
void MissionSetHost(CMissionHost* host) { g_host = host; }
CMissionHost* MissionGetHost() { return g_host ? g_host : &g_defaultHost; }

// Asks the engine held by this host, not m_geDefault as the base version does.
const CSmPropNode* CEngineMissionHost::GetGlobalPropList(int32_t name) {
  CSmPropList* list = nullptr;
  return m_engine && m_engine->GetGlobalPropList(&list, name) ? list : nullptr;
}

void CEngineMissionHost::SetLighting(double ambient, double infinite) {
  if (!m_engine) return;
  m_engine->GetConfiguration().m_dAmbientLight = ambient;
  m_engine->GetConfiguration().m_dInfiniteLight = infinite;
}

// Stored only in this host, for GetGravity to return; it needs no engine.
void CEngineMissionHost::SetGravity(double feetPerSecondSquared) { m_gravity = feetPerSecondSquared; }

// The look-up answers the reader of the aircraft list opened on the entry's
// file; the mission reads the block of that file that names the model's
// scene file (the first block when none does).
const CSmPropNode* CEngineMissionHost::FindAircraftEntry(const char* typeName) {
  DataLookupFn find = m_engine ? m_engine->GetConfiguration().m_pfnFindAircraft : nullptr;
  // The cast has no runtime check, so the installed look-up must answer a pointer to a
  // CPropertyReader or null.
  const auto* reader = find && typeName ? static_cast<const CPropertyReader*>(find(typeName)) : nullptr;
  CPropertyFile* file = reader ? reader->File() : nullptr;
  if (!file) return nullptr;
  CSmPropList* first = GetNextProps(file, nullptr);
  SmPropValue value;
  for (CSmPropList* block = first; block; block = GetNextProps(file, block))
    if (SM_GetProperty(block, SM_StrToID("SMFile"), &value)) return block;
  return first;
}

namespace {

// The first block of the file that a look-up's reader is open on.
const CSmPropNode* FirstBlock(DataLookupFn find, const char* name) {
  const auto* reader = find && name ? static_cast<const CPropertyReader*>(find(name)) : nullptr;
  CPropertyFile* file = reader ? reader->File() : nullptr;
  return file ? GetNextProps(file, nullptr) : nullptr;
}

}  // namespace

const CSmPropNode* CEngineMissionHost::FindEngineEntry(const char* name) {
  return FirstBlock(m_engine ? m_engine->GetConfiguration().m_pfnFindEngine : nullptr, name);
}

const CSmPropNode* CEngineMissionHost::FindPropellerEntry(const char* name) {
  return FirstBlock(m_engine ? m_engine->GetConfiguration().m_pfnFindPropeller : nullptr, name);
}

void CEngineMissionHost::SetWorldWind(double windVelocity, double windDirection, double gustVelocity) {
  CGameWorld* world = m_engine ? m_engine->GetWorld() : nullptr;
  if (!world) return;
  world->SetWindSpeed(windVelocity);
  world->SetWindDirection(windDirection);
  world->SetGustSpeed(gustVelocity);
}

void CEngineMissionHost::GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) {
  // Without an engine, out keeps its old contents, whereas the default host empties it.
  if (!m_engine || !out) return;
  m_engine->GetClassObjects(classValue, out);
}
