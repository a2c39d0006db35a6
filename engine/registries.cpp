// The engine's registries and queries: the vehicle list, the class map, the
// closet of template objects, expansion of global identifier lists, running
// numbers, object alarms, side relations and target visibility; and the
// property look-up of any scene object by handle.
#include <algorithm>
#include <cmath>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace {

CSmStrID s_obCloset("obCloset");
CSmStrID s_obSide("obSide");
CSmStrID s_obName("obName");
CSmStrID s_primaryTarget("primaryTarget");
CSmStrID s_AllegianceTable("AllegianceTable");
CSmStrID s_Friendly("Friendly");
CSmStrID s_Hostile("Hostile");
CSmStrID s_bombtarget("bombtarget");

// GetClassObjects returns a reference, so its "nothing found" answer needs a vector that outlives
// the call.
const std::vector<uint32_t> kNoObjects;

// A missing object, a missing key or a value that is not a single symbol gives 0, which
// GetAllegiance treats as having no side.
int32_t SideOf(SmHandle handle) {
  SmPropValue value;
  return GetObjectProp(handle, s_obSide, &value) == SM_PROP_STRING ? value.id : 0;
}

// Whether a "Friendly" or "Hostile" entry (one side or a list) names a side.
bool Names(const CSmPropNode* entry, int32_t side) {
  if (!entry) return false;
  if (entry->Type() == SM_PROP_STRING) return entry->Value().id == side;
  if (entry->Type() == SM_PROP_STRINGARRAY && entry->Value().array) {
    const SmPropArray* a = entry->Value().array;
    return std::find(a->ids(), a->ids() + a->count, side) != a->ids() + a->count;
  }
  return false;
}

}  // namespace

// Returns the type of the value found, or 0 when the handle, its property list or the key is
// missing; *out is then left untouched, so callers test the type before they read the value.
uint32_t GetObjectProp(SmHandle handle, int32_t name, SmPropValue* out) {
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  if (!object || !object->properties) return 0;
  CSmPropNode* node = object->properties->Find(name);
  if (!node) return 0;
  // A list is handed out as the node itself, so the caller sees the object's own list and must not
  // delete it.
  if (out) *out = node->Type() == SM_PROP_LIST ? SmPropValue::List(node) : node->Value();
  return node->Type();
}

// Takes the third float of obWheelVec, or else the mean of the third and sixth floats of obWheels:
// -1.0 and -1.4 give -1.2. The count checks keep a short array from being read past its end.
double WheelReferenceZ(SmHandle handle) {
  SmPropValue v{};
  if (GetObjectProp(handle, SM_StrToID("obWheelVec"), &v) == SM_PROP_FLOATARRAY && v.array && v.array->count >= 3)
    return double(v.array->floats()[2]);
  if (GetObjectProp(handle, SM_StrToID("obWheels"), &v) == SM_PROP_FLOATARRAY && v.array && v.array->count >= 6)
    return 0.5 * (double(v.array->floats()[2]) + double(v.array->floats()[5]));
  return 0.0;
}

// Each id is held once, in order of arrival, which is the order GetNextVehicle and GetPrevVehicle
// walk.
void CGameEngine::AddVehicle(uint32_t id) {
  if (std::find(m_vehicles.begin(), m_vehicles.end(), id) == m_vehicles.end()) m_vehicles.push_back(id);
}

void CGameEngine::RemoveVehicle(uint32_t id) {
  auto it = std::find(m_vehicles.begin(), m_vehicles.end(), id);
  if (it != m_vehicles.end()) m_vehicles.erase(it);
}

// The walk is a ring: with 3, 8, 5 in the list, 5 is followed by 3. An id not in the list, such as
// 0, starts at the front.
uint32_t CGameEngine::GetNextVehicle(uint32_t id) const {
  if (m_vehicles.empty()) return 0;
  auto it = std::find(m_vehicles.begin(), m_vehicles.end(), id);
  if (it == m_vehicles.end() || ++it == m_vehicles.end()) return m_vehicles.front();
  return *it;
}

uint32_t CGameEngine::GetPrevVehicle(uint32_t id) const {
  if (m_vehicles.empty()) return 0;
  auto it = std::find(m_vehicles.begin(), m_vehicles.end(), id);
  if (it == m_vehicles.end()) return m_vehicles.front();
  // The first entry must be caught before the iterator is stepped back; it wraps to the last one.
  if (it == m_vehicles.begin()) return m_vehicles.back();
  return *--it;
}

const std::vector<uint32_t>& CGameEngine::GetClassObjects(int32_t classValue) const {
  if (!classValue) return kNoObjects;
  auto it = m_classMap.find(classValue);
  return it == m_classMap.end() ? kNoObjects : it->second;
}

uint32_t CGameEngine::CreateFromCloset(int32_t name, const SmMatrix* matrix, const CSmPropList* extra) {
  auto it = m_closet.find(name);
  if (it == m_closet.end()) return 0;
  CSmObject* object = CSmObject::findAux(it->second);
  if (!object) return 0;
  CSmPropNode* stored = object->properties ? object->properties->Find(s_obCloset) : nullptr;
  // The extra properties are written into the template's own obCloset list, not into a copy, and
  // before the clone is made, because the clone takes them from there.
  if (stored && stored->Type() == SM_PROP_LIST && extra) {
    for (const CSmPropNode* node = extra->First(); node; node = node->Next()) {
      const uint32_t type = node->Type();
      // An entry without an array, or a list without a tail, is passed over, so it does not
      // overwrite what the template holds under that name.
      if ((type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY) && !node->Value().array) continue;
      if (type == SM_PROP_LIST && !node->Tail()) continue;
      SmPropValue value = type == SM_PROP_LIST ? SmPropValue::List(const_cast<CSmPropNode*>(node)) : node->Value();
      stored->SetProperty(node->Name(), type, value);
    }
  }
  // Without a list of its own the clone's creation borrows the stored one.
  return smCloneObj(it->second, matrix, nullptr);
}

// Duplicates are dropped and first-seen order is kept. With ids 5, 9 and a global list 9 holding
// 5, 7, the collection grows to 5, 9, 7 and the result is 5, 7. Since no id is collected twice,
// lists that name each other still come to an end.
void CGameEngine::ExpandIdList(int count, const int32_t* ids, std::vector<int32_t>& out) const {
  std::vector<int32_t> collected;
  auto add = [&](int32_t id) {
    if (std::find(collected.begin(), collected.end(), id) == collected.end()) collected.push_back(id);
  };
  for (int i = 0; i < count; ++i) add(ids[i]);
  std::vector<int32_t> result;
  // Walk the growing collection; an entry naming a global list is replaced
  // by its members, which are expanded in turn when reached.
  for (size_t i = 0; i < collected.size(); ++i) {
    // Copied, not referenced: add() may reallocate the collection while this entry is being
    // expanded.
    const int32_t id = collected[i];
    auto it = m_globalLists.find(id);
    const CSmPropNode* first = it != m_globalLists.end() && it->second ? it->second->First() : nullptr;
    if (first && first->Type() == SM_PROP_STRINGARRAY && first->Value().array) {
      const SmPropArray* a = first->Value().array;
      for (int32_t k = 0; k < a->count; ++k) add(a->ids()[k]);
      continue;
    }
    if (first && first->Type() == SM_PROP_STRING) {
      add(first->Value().id);
      continue;
    }
    result.push_back(id);
  }
  out = result;
}

// The number travels in the alarm's pointer argument and is not an address. The float argument
// selects the constructor taking seconds; SetObjectAlarmTicks passes an unsigned for ticks. The
// returned id is what CancelAlarm takes.
int CGameEngine::SetObjectAlarm(float seconds, SmHandle object, int data) {
  // The queue keeps its own copy of the alarm.
  const CAlarm alarm(object, seconds, reinterpret_cast<void*>(intptr_t(data)));
  return alarm.GetID();
}

int CGameEngine::SetObjectAlarmTicks(unsigned ticks, SmHandle object, int data) {
  const CAlarm alarm(object, ticks, reinterpret_cast<void*>(intptr_t(data)));
  return alarm.GetID();
}

bool CGameEngine::CancelAlarm(int alarmId) { return CAlarm::Cancel(alarmId); }

// Answers 1 for friendly, 3 for hostile and 2 when the table does not decide. Only the entry of
// a's side is read, so swapping the arguments can change the answer.
int CGameEngine::GetAllegiance(SmHandle a, SmHandle b) const {
  if (m_config.m_pNetHooks && prefReadInt("NetFreeForAll", 0, "Prefs")) return a == b ? 1 : 3;
  CSmPropList* table = nullptr;
  if (!GetGlobalPropList(&table, s_AllegianceTable)) return 2;
  const int32_t sideA = SideOf(a), sideB = SideOf(b);
  if (!sideA || !sideB) return 2;
  const CSmPropNode* entry = table->Find(sideA);
  if (!entry || entry->Type() != SM_PROP_LIST) return 2;
  // Friendly is tested first, so a side named in both entries counts as friendly.
  if (Names(entry->Find(s_Friendly), sideB)) return 1;
  if (Names(entry->Find(s_Hostile), sideB)) return 3;
  return 2;
}

// The result runs from 0 (not visible) to 1 (fully visible).
double CGameEngine::TargetVisibility(SmHandle viewer, SmHandle target) const {
  CSmObject* t = target ? CSmObject::findAux(target) : nullptr;
  CSmObject* v = viewer ? CSmObject::findAux(viewer) : nullptr;
  if (!t) return 0;
  SmPropValue value;
  if (t->flags & 0x1u) {
    if (!(GetObjectProp(target, s_obName, &value) == SM_PROP_STRING && value.id == s_bombtarget)) return 0;
  }
  const CGameObject* game = static_cast<CGameObject*>(t->userData);
  const CPersistInfo* vehicle = CPersistInfo::Find("CVehicle");
  // A primary target that is not a vehicle is fully visible at any distance, so this comes before
  // the fog test.
  if (GetObjectProp(target, s_primaryTarget, &value) == SM_PROP_FLOAT && value.f != 0.0f &&
      !(game && vehicle && game->IsKindOf(vehicle)))
    return 1;
  double size = t->GetRadius();
  if (size < 20) size = 20;
  // Without a viewer the distance stays 0, which the test before the division turns into full
  // visibility.
  double d = 0;
  if (v) {
    const SmMatrix* mt = t->GetMatrix();
    const SmMatrix* mv = v->GetMatrix();
    const double dx = mt->t[0] - mv->t[0], dy = mt->t[1] - mv->t[1], dz = mt->t[2] - mv->t[2];
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  double fogNear = 0, fogFar = 0;
  g3getfogrange(&fogNear, &fogFar);
  if (d > fogFar) return 0;
  if (d == 0) return 1;
  // This works out as 132 * size / distance: at size 20 the value is 1 up to 2640 and 0.5 at 5280,
  // unless the fog ends nearer.
  const double visibility = 2640.0 / d * size * 0.05;
  return visibility < 0 ? 0 : (visibility > 1 ? 1 : visibility);
}

void CGameEngine::AddPlayerScore(int32_t playerId, int32_t key, int points) {
  // The hook may be unset; the points are then dropped.
  if (GetFlightParts().addPlayerScore) GetFlightParts().addPlayerScore(playerId, key, points);
}

int32_t CGameEngine::GetLocalPlayerID() const { return m_player ? m_player->GetPlayerID() : 0; }
