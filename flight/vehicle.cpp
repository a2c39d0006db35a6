// Vehicles: the part list and its groups, initialisation, steering, brakes,
// throttles and the crew.
#include "flight/vehicle.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "engine/objectservices.h"
#include "environment/scenery.h"
#include "flight/aircraft.h"
#include "flight/fuel.h"
#include "flight/powersupply.h"
#include "foundation/preferences.h"
#include "foundation/alarms.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"

SM_IMPLEMENT_PERSIST(CVehicle, CGameObject)

namespace {

SM_DECLARE_STRID_CLASS(obInitialize);
SM_DECLARE_STRID_CLASS(vehTire);
SM_DECLARE_STRID_CLASS(vehSteer);
SM_DECLARE_STRID_CLASS(obFuelLoad);
SM_DECLARE_STRID_CLASS(obBattery);
SM_DECLARE_STRID_CLASS(obWheels);
SM_DECLARE_STRID_CLASS(obDatum);
SM_DECLARE_STRID_CLASS(obSounds);
SM_DECLARE_STRID_CLASS(obSoundsInit);
SM_DECLARE_STRID_CLASS(sndThrottle);
SM_DECLARE_STRID_CLASS(inpToggleShowSmoke);
CSmStrID_inpToggleShowSmoke strid_inpToggleShowSmoke;
SM_DECLARE_STRID_CLASS(inpToggleEngineSmoke);
CSmStrID_inpToggleEngineSmoke strid_inpToggleEngineSmoke;
SM_DECLARE_STRID_CLASS(ordInitList);
CSmStrID_ordInitList strid_ordInitList;
SM_DECLARE_STRID_CLASS(qryThrottle);
SM_DECLARE_STRID_CLASS(qryFuelLevel);
SM_DECLARE_STRID_CLASS(qrySlip);
SM_DECLARE_STRID_CLASS(qryTurnRate);
SM_DECLARE_STRID_CLASS(qryRadioHeading);
SM_DECLARE_STRID_CLASS(qryAFNAngle);
SM_DECLARE_STRID_CLASS(qryAFNDist);
SM_DECLARE_STRID_CLASS(qryOxyPSI);
SM_DECLARE_STRID_CLASS(qryHydroPSI);
SM_DECLARE_STRID_CLASS(qrySuction);
CSmStrID_qryThrottle strid_qryThrottle;
CSmStrID_qryFuelLevel strid_qryFuelLevel;
CSmStrID_qrySlip strid_qrySlip;
CSmStrID_qryTurnRate strid_qryTurnRate;
CSmStrID_qryRadioHeading strid_qryRadioHeading;
CSmStrID_qryAFNAngle strid_qryAFNAngle;
CSmStrID_qryAFNDist strid_qryAFNDist;
CSmStrID_qryOxyPSI strid_qryOxyPSI;
CSmStrID_qryHydroPSI strid_qryHydroPSI;
CSmStrID_qrySuction strid_qrySuction;
CSmStrID_obInitialize strid_obInitialize;
CSmStrID_vehTire strid_vehTire;
CSmStrID_vehSteer strid_vehSteer;
CSmStrID_obFuelLoad strid_obFuelLoad;
CSmStrID_obBattery strid_obBattery;
CSmStrID_obWheels strid_obWheels;
CSmStrID_obDatum strid_obDatum;
CSmStrID_obSounds strid_obSounds;
CSmStrID_obSoundsInit strid_obSoundsInit;
CSmStrID_sndThrottle strid_sndThrottle;

// One hook serves all vehicles. While it is null, SetSteering still works out and returns a
// position but moves nothing.
CVehicle::SteerHook g_steerHook = nullptr;

// Null in gives null out, so a lost handle can pass through smResolve, this function and a
// dynamic_cast and arrive as a plain null pointer at the caller's single test.
CGameObject* GameObjectOf(CSmObject* object) {
  return object ? static_cast<CGameObject*>(object->userData) : nullptr;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Numbers start at 1 because 0 stands for no controller on a crew station and for no local player.
// GetPlayerID falls back on this number when nobody controls the viewed station.
CVehicle::CVehicle() {
  static int32_t s_nextNumber = 1;
  m_playerNumber = s_nextNumber++;
}

CVehicle::~CVehicle() {
  // The alarm was made with this vehicle's handle, so it is withdrawn before the object goes; an
  // id of 0 means none was set.
  if (m_crewAlarm) CAlarm::Cancel(m_crewAlarm);
  // The tanks and batteries go with the vehicle.
  if (GetRawHandle()) PowerSupplies::Forget(GetRawHandle());
  delete m_pilot;
}

void CVehicle::SetSteerHook(SteerHook hook) { g_steerHook = hook; }

// The vehicle owns its pilot and deletes the one it replaces. Without the test for the same
// pointer, setting the current pilot again would leave a deleted one in use.
void CVehicle::SetPilot(CVehiclePilot* pilot) {
  if (pilot == m_pilot) return;
  delete m_pilot;
  m_pilot = pilot;
}

uint32_t CVehicle::CurrentTick() const {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetTickCounter() : 0;
}

// Answers 0 when there is no player. A station without a controller also reports 0, so the two
// compare equal then.
int32_t CVehicle::LocalPlayer() {
  CPlayer* player = EnginePlayer();
  return player ? player->GetPlayerID() : 0;
}

// ---- the part list ----

bool CVehicle::AppendGroup(Group* group, const int32_t* entries, int count) {
  if (count < 0) count = 0;
  // A group goes in whole or not at all: on refusal neither the list nor the group's start and
  // count has changed.
  if (m_parts.size() + size_t(count) > size_t(kMaxParts)) {
    CSmObject* object = smResolve(GetHandle());
    debug_message("Vehicle [%s]: the part list holds at most %d parts; %d more are refused",
                  object ? object->GetName() : "", kMaxParts, count);
    return false;
  }
  // The start is taken before the entries are pushed, so the group is one unbroken slice of
  // m_parts. A second call for the same group points it at the new slice, while the earlier
  // entries stay in the list and still count in GetMeanDamage.
  group->start = static_cast<uint8_t>(m_parts.size());
  group->count = static_cast<uint8_t>(count);
  // An entry is a name id when it comes from the properties or SetEngines, and a handle when
  // Initialize adds it. Both fit the same 32 bits, so the caller must know which stage the list is
  // in.
  for (int i = 0; i < count; ++i) m_parts.push_back(uint32_t(entries[i]));
  return true;
}

// One string makes a group of one and a string array a group of its length. Any other type answers
// false and leaves the group as it was.
bool CVehicle::AppendGroup(Group* group, const CSmPropNode* names) {
  if (names->Type() == SM_PROP_STRING) {
    const int32_t id = names->Value().id;
    return AppendGroup(group, &id, 1);
  }
  if (names->Type() == SM_PROP_STRINGARRAY && names->Value().array)
    return AppendGroup(group, names->Value().array->ids(), names->Value().array->count);
  return false;
}

// The names are ids that Initialize turns into handles, so this has to come before Initialize; ids
// added later would be taken for handles by GetPart.
void CVehicle::SetEngines(int count, const int32_t* names) { AppendGroup(&m_engines, names, count); }

// Answers a handle only while the part still hangs in the vehicle's own scene tree. With a start
// of 4 and a count of 3, index 2 reads slot 6. Slots hold handles only after Initialize, so a call
// before that would try to resolve a name id.
SmHandle CVehicle::GetPart(const Group& group, int i) {
  if (i < 0 || i >= group.count) return 0;
  const size_t k = size_t(group.start) + size_t(i);
  if (k >= m_parts.size()) return 0;
  const SmHandle h = m_parts[k];
  if (!h) return 0;
  CSmObject* part = smResolve(h);
  CSmObject* own = smResolve(GetHandle());
  if (!part || !own || part->GetRoot() != own->GetRoot()) {
    // A part that has come off is forgotten for good: the slot becomes 0 and stays in place, so
    // the indexes of the other parts do not move.
    m_parts[k] = 0;
    return 0;
  }
  return h;
}

CGameObject* CVehicle::GetPartObject(const Group& group, int i) { return GameObjectOf(smResolve(GetPart(group, i))); }

// The index counts from 0 here, while SetThrottle, AdjustThrottle and SetEngineState count engines
// from 1. A slot that is lost or holds another kind of object gives null.
CVehicleEngine* CVehicle::GetEngine(int index) {
  return dynamic_cast<CVehicleEngine*>(GetPartObject(m_engines, index));
}

CCrewPos* CVehicle::GetCrewPos(int index) { return dynamic_cast<CCrewPos*>(GetPartObject(m_crew, index)); }

// ---- properties and initialisation ----

void CVehicle::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  // A ground or sea vehicle gets its AI pilot with its first properties
  // (an aircraft's is made for it); the pilot reads its orders from them.
  if (!m_pilot && !dynamic_cast<CAircraft*>(this)) SetPilot(new CVehicleAI(this));
  if (m_pilot) m_pilot->ProcessCommands(list);
  // m_viewCrew is an index into the whole part list, with 255 for none, while GetCrewPos wants one
  // within the crew group: with a crew start of 6, a view of 8 is station 2. The station gets the
  // whole list, not single properties, and nothing is passed on at tick 0.
  if (m_crew.count && CurrentTick() != 0 && m_viewCrew != 255) {
    const int index = int(m_viewCrew) - int(m_crew.start);
    if (CCrewPos* crew = GetCrewPos(index)) crew->ProcessCommands(list);
  }
  CSmObject* object = smResolve(GetHandle());
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    // Properties are taken in list order, so the tyre and steering names have to stand before this
    // one; Initialize turns into handles just the names that are in the part list by then.
    if (name == strid_obInitialize.GetID()) {
      Initialize();
    } else if (name == strid_vehTire.GetID()) {
      AppendGroup(&m_tires, n);
    } else if (name == strid_vehSteer.GetID()) {
      AppendGroup(&m_steering, n);
    } else if (name == strid_obFuelLoad.GetID()) {
      // A fuel system that exists takes the load now; otherwise it is kept
      // on the scene object for the system to take when it is made.
      if (n->Type() == SM_PROP_FLOAT && object) {
        if (PowerSupplies::Has(GetHandle())) {
          PowerSupplies::SetFuelLoad(GetHandle(), n->Value().f);
        } else {
          if (!object->properties) object->properties = SM_NewPropList();
          object->properties->SetProperty(name, SM_PROP_FLOAT, SmPropValue::Float(n->Value().f));
        }
      }
    } else if (name == strid_obBattery.GetID()) {
      // A battery is described by a nested list; a value of another type is passed over.
      if (n->Type() == SM_PROP_LIST) PowerSupplies::AddBattery(GetHandle(), n);
    } else if (name == strid_obWheels.GetID()) {
      if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array && object) {
        if (!object->properties) object->properties = SM_NewPropList();
        object->properties->SetProperty(name, SM_PROP_FLOATARRAY, SmPropValue::Array(n->Value().array));
      }
    } else if (name == strid_obDatum.GetID()) {
      // Only the numbers given replace the datum's coordinates.
      if (n->Type() == SM_PROP_FLOAT) {
        m_datum[0] = n->Value().f;
      } else if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array) {
        const int count = n->Value().array->count < 3 ? n->Value().array->count : 3;
        for (int i = 0; i < count; ++i) m_datum[i] = n->Value().array->floats()[i];
      }
    } else if (name == strid_ordInitList.GetID()) {
      // Each item, as a list of its own, to every pylon, every bay and
      // every crew station.
      if (n->Type() != SM_PROP_LIST) continue;
      // The store and crew groups are filled by Initialize, so items that come before it reach no
      // station.
      for (CSmPropNode* item = SM_FirstPropRef(n); item; item = SM_NextPropRef(item)) {
        CSmPropList* one = nullptr;
        if (item->Type() == SM_PROP_LIST) {
          // A nested list is copied as it is, while a single property is wrapped in a new list, so
          // that the stations receive the same form either way.
          one = CSmPropList::Copy(item);
        } else {
          one = SM_NewPropList();
          one->AddProperty(item->Name(), item->Type(), item->Value());
        }
        if (!one) continue;
        for (int i = 0; i < m_pylons.count; ++i)
          if (COrdPylon* pylon = GetPylon(i)) pylon->ProcessCommands(one);
        for (int i = 0; i < m_bays.count; ++i)
          if (COrdBay* bay = GetBay(i)) bay->ProcessCommands(one);
        for (int i = 0; i < m_crew.count; ++i)
          if (CCrewPos* crew = GetCrewPos(i)) crew->ProcessCommands(one);
        // One list is shared by all the stations in turn, so it can be freed only after the last
        // of them has read it.
        SM_DeletePropList(one);
      }
    } else if (name == strid_inpToggleShowSmoke.GetID()) {
      ToggleSmokePoints();
    } else if (name == strid_inpToggleEngineSmoke.GetID()) {
      // The wish for smoke can be changed only while the first engine runs. m_engineSmokeWanted
      // holds the wish and outlasts an engine stop; m_engineSmoke tells whether a trail is up now.
      if (GetPart(m_engines, 0) && IsEngineRunning(0)) {
        m_engineSmokeWanted = m_engineSmokeWanted ? 0 : 1;
        ToggleEngineSmoke();
      }
    } else if (name == strid_obSounds.GetID()) {
      if (n->Type() != SM_PROP_LIST) continue;
      if (CSoundProcessor* processor = CSoundProcessor::GetInstance()) {
        // The sound handle is made once and kept, so a later definition is loaded into the same
        // sound.
        if (m_throttleSound == 0) processor->CreateHandle(&m_throttleSound, GetHandle());
        if (CSoundHandle* h = processor->FindHandle(m_throttleSound))
          h->LoadDefinition(n, strid_sndThrottle.GetID(), false);
      }
      if (object) {
        if (!object->properties) object->properties = SM_NewPropList();
        object->properties->SetProperty(strid_obSoundsInit.GetID(), SM_PROP_FLAG,
                                        SmPropValue::Id(strid_obSoundsInit.GetID()));
      }
    }
  }
}

// Turns the part names into handles, then gathers crew, stores and camera points from the scene
// tree, and last makes the choices that need those groups. It is meant to run once: a second pass
// would look up the handles as if they were names.
void CVehicle::Initialize() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && !(m_obFlags & kDrawHook)) engine->AddDrawHookObject(this);
  m_currentCrew = -1;
  CSmObject* own = smResolve(GetHandle());
  CSmObject* root = own ? own->GetRoot() : nullptr;
  // This pass must come before any group of handles is appended, as it treats each entry as a
  // name. A name that is not found leaves a 0 in its slot, so the later entries keep their
  // indexes.
  for (uint32_t& entry : m_parts) {
    CSmObject* found = (root && entry) ? root->FindDescendantByName(entry) : nullptr;
    entry = found ? found->handle : 0;
  }
  // Crew stations in scene-tree order.
  std::vector<int32_t> crew;
  if (root) {
    std::deque<SmHandle> all;
    root->GetDescendants(all);
    for (SmHandle h : all)
      if (dynamic_cast<CCrewPos*>(GameObjectOf(smResolve(h)))) crew.push_back(int32_t(h));
  }
  // Appended even when empty, which still sets the group's start to the present end of the list.
  AppendGroup(&m_crew, crew.data(), int(crew.size()));
  // Store stations in scene-tree order: pylons, and bays (pylons with doors).
  std::vector<int32_t> pylons, bays;
  if (root) {
    std::deque<SmHandle> all;
    root->GetDescendants(all);
    for (SmHandle h : all) {
      // The test for a bay comes first, so that a bay which also passes as a pylon lands in the
      // bay group alone and is not served twice.
      CGameObject* part = GameObjectOf(smResolve(h));
      if (dynamic_cast<COrdBay*>(part))
        bays.push_back(int32_t(h));
      else if (dynamic_cast<COrdPylon*>(part))
        pylons.push_back(int32_t(h));
    }
  }
  if (!pylons.empty()) AppendGroup(&m_pylons, pylons.data(), int(pylons.size()));
  if (!bays.empty()) AppendGroup(&m_bays, bays.data(), int(bays.size()));
  // The camera points of the parts, gathered on the vehicle.
  if (root && own) {
    static CSmStrID obCamPtList("obCamPtList");
    std::deque<SmHandle> all;
    root->GetDescendants(all);
    for (SmHandle h : all) {
      CSmObject* d = smResolve(h);
      // The vehicle's own object is passed over, since its list is already where the others are
      // being gathered.
      if (!d || d == own || !d->properties) continue;
      CSmPropNode* points = d->properties->Find(obCamPtList.GetID());
      if (!points || points->Type() != SM_PROP_LIST) continue;
      if (!own->properties) own->properties = SM_NewPropList();
      own->properties->AddProperty(obCamPtList.GetID(), SM_PROP_LIST, SmPropValue::List(points));
    }
  }
  // Both choices read parts through GetPart, so they have to follow the change from names to
  // handles and the gathering of the crew.
  ChooseSteeringMode();
  ChooseCurrentCrewPos();
  if (own) {
    // A 16-bit draw gives a wait from 2.5 to just under 5 seconds; a draw of 32768 gives 2.5 +
    // 1.25 = 3.75. When it ends, OnAlarm chooses the current crew station again.
    const float seconds = static_cast<float>(2.5 + smRandom16() * 5.0 / 131072);
    CAlarm alarm(GetHandle(), seconds, nullptr);
    m_crewAlarm = alarm.GetID();
  }
  if (engine && !dynamic_cast<CAircraft*>(this) && prefReadInt("AllVehicles", 0, "Prefs"))
    engine->AddVehicle(GetHandle());
}

// ---- store stations ----

COrdPylon* CVehicle::GetPylon(int index) {
  if (index < 0 || index >= m_pylons.count) return nullptr;
  return dynamic_cast<COrdPylon*>(GetPartObject(m_pylons, index));
}

COrdBay* CVehicle::GetBay(int index) {
  if (index < 0 || index >= m_bays.count) return nullptr;
  return dynamic_cast<COrdBay*>(GetPartObject(m_bays, index));
}

// The release is booked to whoever controls the viewed station, or to the vehicle's own number
// when nobody does.
void CVehicle::ReleasePylon(int index) {
  if (COrdPylon* p = GetPylon(index)) p->StartRelease(GetPlayerID());
}

void CVehicle::ReleaseBay(int index) {
  if (COrdBay* b = GetBay(index)) b->StartRelease(GetPlayerID());
}

void CVehicle::ArmPylon(int index) {
  if (COrdPylon* p = GetPylon(index)) p->Arm(true);
}

void CVehicle::ArmBay(int index) {
  if (COrdBay* b = GetBay(index)) b->Arm(true);
}

// With toggle set, each bay flips from its own state and the open argument is ignored: one open
// and one closed bay change places rather than ending alike.
void CVehicle::SetBayDoors(bool toggle, bool open) {
  for (int i = 0; i < m_bays.count; ++i) {
    COrdBay* b = GetBay(i);
    if (!b) continue;
    if (toggle)
      b->ToggleDoors(!b->m_doorsOpen);
    else
      b->SetDoors(open);
  }
}

// A pylon that is missing and one that is empty both answer 0.
uint32_t CVehicle::GetPylonStoreFlags(int index) {
  COrdPylon* p = GetPylon(index);
  COrdnance* store = p ? p->GetLoadedOrdnance() : nullptr;
  return store ? store->m_kind : 0;
}

// Tells whether the steered wheel sits ahead of or behind the other tyres, which decides the sense
// in which SetSteering turns it. Two steered parts give kSteerBoth at once; with none, or with
// three or more, the mode stays as it was.
void CVehicle::ChooseSteeringMode() {
  if (m_steering.count == 2) {
    m_steeringMode = kSteerBoth;
    return;
  }
  if (m_steering.count != 1) return;
  CSmObject* own = smResolve(GetHandle());
  CSmObject* steered = smResolve(GetPart(m_steering, 0));
  if (!own || !steered) return;
  const SmMatrix* m = own->GetMatrix();
  // The distance of an object from the vehicle's origin along the vehicle's second axis, larger
  // towards the nose. Measured this way the result does not depend on how the vehicle stands in
  // the world.
  auto along = [&](CSmObject* o) {
    const SmMatrix* p = o->GetMatrix();
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += m->L[1][j] * (p->t[j] - m->t[j]);
    return sum;
  };
  // A nose wheel at 4 with main wheels at -1 and -1 finds two behind, so it is kSteerNose; a tail
  // wheel at -10 with mains at 2 and 2 finds two ahead, so it is kSteerTail. If the steered wheel
  // is itself in the tyre list it counts as ahead, being equal. A tie leaves the mode alone.
  const double ps = along(steered);
  int behind = 0, ahead = 0;
  for (int i = 0; i < m_tires.count; ++i) {
    CSmObject* tire = smResolve(GetPart(m_tires, i));
    if (!tire) continue;
    if (along(tire) < ps)
      ++behind;
    else
      ++ahead;
  }
  if (behind > ahead)
    m_steeringMode = kSteerNose;
  else if (ahead > behind)
    m_steeringMode = kSteerTail;
}

// Takes the first station in tree order that has type 0 and a condition that is not negative; with
// none, m_currentCrew stays -1, and ChooseCrewCall and IsAIControlled then answer for no crew.
void CVehicle::ChooseCurrentCrewPos() {
  m_currentCrew = -1;
  for (int i = 0; i < m_crew.count; ++i) {
    CCrewPos* crew = GetCrewPos(i);
    if (crew && crew->m_crewType == 0 && crew->m_condition >= 0) {
      m_currentCrew = int8_t(i);
      break;
    }
  }
  // The view is chosen only while it is unset, so a later change of the current station does not
  // move it. It is stored as an index into the whole list: a crew start of 5 and station 1 give 6.
  if (m_viewCrew == 255)
    m_viewCrew = m_currentCrew >= 0 ? uint8_t(m_crew.start + m_currentCrew) : m_crew.start;
}

bool CVehicle::OnAlarm(CAlarm* alarm) {
  // The first taker ends the search: the base class, then this vehicle's crew check, then the fuel
  // system and the pilot.
  if (CGameObject::OnAlarm(alarm)) return true;
  if (!alarm) return false;
  if (alarm->GetID() == m_crewAlarm) {
    ChooseCurrentCrewPos();
    return true;
  }
  // The other alarms go to the fuel system (its leaks), then to the pilot
  // (its timed checks).
  PowerSupply supply;
  if (PowerSupplies::Has(GetHandle()) && PowerSupplies::Lookup(GetHandle(), &supply) && supply.fuel &&
      supply.fuel->ApplyLeaks(uint32_t(alarm->GetID())))
    return true;
  return m_pilot && m_pilot->OnVehicleAlarm(alarm);
}

CManeuver* CVehicle::GetTopManeuver() const {
  auto* ai = dynamic_cast<CVehicleAI*>(m_pilot);
  return ai ? ai->GetTopManeuver() : nullptr;
}

void CVehicle::GetViewCrewPos(SmHandle* out) {
  *out = 0;
  // The slot is read directly, without GetPart's test of the scene tree, so the caller has to
  // resolve the handle before using it.
  if (!m_crew.count || m_viewCrew == 255 || m_viewCrew >= m_parts.size()) return;
  *out = m_parts[m_viewCrew];
}

// ---- controls ----

void CVehicle::SetThrottle(int engine, float value) {
  // Engine 0 means all of them; other numbers count from 1. Engine 2 of 4 gives first = last = 1,
  // and engine 0 gives 0 to 3.
  const int first = engine == 0 ? 0 : engine - 1;
  const int last = engine == 0 ? m_engines.count - 1 : engine - 1;
  if (engine > m_engines.count) return;
  for (int i = first; i <= last; ++i) {
    CVehicleEngine* e = GetEngine(i);
    if (!e) continue;
    // The lever sounds only for a move of more than 0.025, and not while m_lastThrottle is
    // negative. As m_lastThrottle is set for the first engine found, the other engines of the same
    // call see no difference, and one move makes one sound. From 0.5 to 0.7 the pitch is 0.2 x 1.1
    // = 0.22.
    if (m_lastThrottle >= 0 && std::fabs(value - m_lastThrottle) > 0.025f) {
      if (CSoundProcessor* processor = CSoundProcessor::GetInstance())
        if (CSoundHandle* h = processor->FindHandle(m_throttleSound)) {
          h->m_pitch = std::fabs(value - m_lastThrottle) * 1.1f;
          processor->StartSound(m_throttleSound, GetHandle());
        }
    }
    m_lastThrottle = value;
    e->SetThrottleValue(Clamp(value, e->GetIdleThrottle(), 1.0f));
    e->OnThrottleChanged();
  }
}

// Each engine moves from its own setting, so engines set apart stay apart until one meets its idle
// or full stop. Unlike SetThrottle it makes no sound and leaves m_lastThrottle alone.
void CVehicle::AdjustThrottle(int engine, float delta) {
  if (engine > m_engines.count) return;
  const int first = engine == 0 ? 0 : engine - 1;
  const int last = engine == 0 ? m_engines.count - 1 : engine - 1;
  for (int i = first; i <= last; ++i) {
    CVehicleEngine* e = GetEngine(i);
    if (!e) continue;
    e->SetThrottleValue(Clamp(static_cast<float>(e->GetThrottle() + delta), e->GetIdleThrottle(), 1.0f));
    e->OnThrottleChanged();
  }
}

float CVehicle::GetThrottle(int index) {
  CVehicleEngine* e = index < m_engines.count ? GetEngine(index) : nullptr;
  return e ? e->GetThrottle() : 0.0f;
}

// Mode 1 starts, mode 2 flips each engine by its own state, and any other mode stops. Engines are
// numbered as in SetThrottle.
void CVehicle::SetEngineState(int engine, int mode) {
  if (engine > m_engines.count) return;
  bool running = mode == 1;
  const int first = engine == 0 ? 0 : engine - 1;
  const int last = engine == 0 ? m_engines.count - 1 : engine - 1;
  for (int i = first; i <= last; ++i) {
    CVehicleEngine* e = GetEngine(i);
    if (!e) continue;
    const bool start = mode == 1 || (mode == 2 && !e->IsRunning());
    e->StartOrStop(start);
    // The last engine handled decides about the smoke: when mode 2 stops the first engine and
    // starts the second, the vehicle counts as running.
    running = start;
  }
  if (running && m_engineSmokeWanted && !m_engineSmoke) ToggleEngineSmoke();
  if (!running && m_engineSmoke) ToggleEngineSmoke();
}

// Goes by whether a trail is up, not by the wish, so callers test m_engineSmoke first when they
// want one certain state. The flag is set only once a trail has really been made, which lets a
// failed start be tried again on a later call.
void CVehicle::ToggleEngineSmoke() {
  const GameObjectServices& services = GetGameObjectServices();
  if (m_engineSmoke) {
    if (services.stopSmokeTrails) services.stopSmokeTrails(GetHandle());
    m_engineSmoke = 0;
    return;
  }
  if (!services.createSmokeTrail) return;
  const double at[3] = {0, 0, 0};
  CCommandProcessor* trail = services.createSmokeTrail(this, at, 0.5f, 10000.0f, false);
  if (!trail) return;
  const float white[3] = {248, 248, 248};
  if (services.styleSmokeTrail) services.styleSmokeTrail(trail, 0.05f, white, 0.5f);
  m_engineSmoke = 1;
}

bool CVehicle::IsEngineRunning(int index) {
  CVehicleEngine* e = index < m_engines.count ? GetEngine(index) : nullptr;
  return e && e->IsRunning();
}

bool CVehicle::HasElectricEngine() {
  for (int i = 0; i < m_engines.count; ++i)
    if (CVehicleEngine* e = GetEngine(i))
      if (e->IsElectric()) return true;
  return false;
}

// A value above 0.5 lets go of the latch that SetBrakeState set, though the brake itself stays on
// for that call; a later low value then frees it. UpdateBrake decides last, with the value
// doubled, so without the latch the brake holds above 0.25: 0.3 gives 0.6, which is over 0.5.
void CVehicle::SetBrake(uint32_t, float value) {
  const bool on = value > 0.5f;
  if (on) m_brakeLatched = 0;
  m_brakeOn = (on || m_brakeLatched) ? 1 : 0;
  UpdateBrake(2 * value);
}

void CVehicle::SetBrakeState(uint32_t, int mode) {
  const float x = (mode == 0 || (mode == 2 && m_brakeOn)) ? 0.0f : 1.0f;
  m_brakeOn = (2 * x > 0.5f || m_brakeLatched) ? 1 : 0;
  UpdateBrake(4 * x);
  if (m_brakeOn) m_brakeLatched = 1;
}

void CVehicle::UpdateBrake(float value) { m_brakeOn = (value > 0.5f || m_brakeLatched) ? 1 : 0; }

// Answers the position handed to the steered part, or -1 when nothing is steered from here, which
// includes kSteerBoth. A tail wheel has to turn the other way for the same turn, so its value is
// mirrored about the middle: 0.3 becomes 0.7 and 0.5 stays.
float CVehicle::SetSteering(float value) {
  if (m_steering.count == 0) return -1;
  float position;
  if (m_steeringMode == kSteerNose)
    position = value;
  else if (m_steeringMode == kSteerTail)
    position = 1 - value;
  else
    return -1;
  const SmHandle part = GetPart(m_steering, 0);
  if (part && g_steerHook) g_steerHook(part, position);
  return position;
}

// ---- crew ----

CVehicle::CrewCall CVehicle::ChooseCrewCall(int32_t* condition) {
  // S is the station that counts as the current crew and V the one being viewed; the kind of call
  // depends on both, but the condition handed back is that of S.
  if (m_currentCrew < 0 || m_viewCrew == 255) return kNoCrewCall;
  CCrewPos* S = GetCrewPos(m_currentCrew);
  CCrewPos* V = dynamic_cast<CCrewPos*>(GameObjectOf(smResolve(
      m_viewCrew < m_parts.size() ? GetPart(Group{m_viewCrew, 1}, 0) : 0)));
  if (!S || !V) return kNoCrewCall;
  *condition = S->m_condition;
  const int32_t local = LocalPlayer();
  // When both are one station, its controller decides first: the local player's station is a
  // player crew even if it is not ready.
  if (V == S) {
    if (S->GetController() == local) return kPlayerCrew;
    return S->m_ready ? kCrew : kIdleCrew;
  }
  // A station without a controller answers with the vehicle's number, as in GetPlayerID. Those
  // numbers start at 1, so they do not match the 0 that LocalPlayer gives when there is no player.
  const int32_t controller = V->GetController() ? V->GetController() : m_playerNumber;
  if ((V->m_crewType == 0 || V->m_crewType == 1 || V->m_crewType == 3) && controller == local) return kPlayerCrew;
  return kCrew;
}

int32_t CVehicle::GetPlayerID() {
  if (m_viewCrew != 255 && m_viewCrew < m_parts.size()) {
    // m_viewCrew is already an index into the whole list, so a group of one slot starting there
    // lets GetPart apply its test of the scene tree.
    CCrewPos* V = dynamic_cast<CCrewPos*>(GameObjectOf(smResolve(GetPart(Group{m_viewCrew, 1}, 0))));
    if (V && V->GetController()) return V->GetController();
  }
  return m_playerNumber;
}

bool CVehicle::IsAIControlled() {
  if (!m_pilot || m_currentCrew < 0) return false;
  CCrewPos* S = GetCrewPos(m_currentCrew);
  return S && S->GetController() != LocalPlayer();
}

// ---- per tick ----

void CVehicle::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  // The brake is restated here unless a pilot exists and the current station belongs to someone
  // other than the local player; in that case it is left to the pilot.
  bool playerBrakes = !m_pilot || m_currentCrew < 0;
  if (!playerBrakes) {
    CCrewPos* S = GetCrewPos(m_currentCrew);
    playerBrakes = !S || S->GetController() == LocalPlayer();
  }
  if (playerBrakes) UpdateBrake(m_brakeOn ? 2.0f : 0.0f);
  *wantsPostUpdate = 1;
  // The base class runs before the flag below is set, so whatever it writes to staysActive cannot
  // put an AI vehicle to sleep.
  CGameObject::Update(wantsPostUpdate, staysActive);
  // A vehicle its AI pilot drives keeps ticking (a gun vehicle standing
  // still has nothing else to wake it).
  if (IsAIControlled()) *staysActive = 1;
  if (m_pilot) {
    int32_t condition = 0;
    switch (ChooseCrewCall(&condition)) {
      case kPlayerCrew:
        m_pilot->OnPlayerCrewCondition(condition);
        break;
      case kCrew:
        m_pilot->OnCrewCondition(condition);
        break;
      case kIdleCrew:
        m_pilot->OnIdleCrewCondition(condition);
        break;
      default:
        break;
    }
  }
  // Now and then a damaged vehicle loses oxygen.
  if (CurrentTick() % 64 == 0 && GetDamageLevel() > 6 && smRandom16() < 6553)
    m_oxygen -= m_oxygen * float(smRandom16()) / 65536.0f;
}

uint8_t CVehicle::Damage(float amount, int attackerId) {
  // The crew shares in a hit only when the base class accepts it; each station then takes a tenth,
  // so 5 on the vehicle is 0.5 on each.
  if (!CGameObject::Damage(amount, attackerId)) return 0;
  for (int i = 0; i < m_crew.count; ++i)
    if (CGameObject* crew = GetPartObject(m_crew, i)) crew->Damage(amount * 0.1f, attackerId);
  return 1;
}

void CVehicle::UnlinkObject(CGameObject* gone) {
  // A store let go in this very tick is no loss (its station plays its
  // own release sound); any other part that comes off breaks the vehicle,
  // whether a group lists it or not.
  CSmObject* part = gone ? gone->GetSceneObject() : nullptr;
  auto* store = dynamic_cast<COrdnance*>(gone);
  // A null object takes this way too, so the code below can rely on gone.
  if (!gone || (store && store->ReleasedThisTick())) {
    CGameObject::UnlinkObject(gone);
    return;
  }
  m_broken = 1;
  CGameObject::UnlinkObject(gone);
  // The scene object was fetched before the base class unlinked the part, so its name can still be
  // read here. An object of this name marks the vehicle broken but sets off neither the pilot's
  // check nor the sound.
  if (part && part->name == uint32_t(SM_StrToID("TerrainMap"))) return;
  // Badly hurt: the pilot checks its damage again within one to five
  // seconds.
  if (m_crew.count && m_pilot && GetMeanDamage() > 3) m_pilot->RearmAlarm(1.0f + float(smRandom16()) / 16384.0f);
  CSoundProcessor* processor = CSoundProcessor::GetInstance();
  if (!processor) return;
  CSoundHandle* sound = processor->FindHandle(m_detachSound);
  // Several parts coming off together make one sound: while it plays, later losses are silent. A
  // finished sound is dropped and a new one made, as the recording is drawn afresh each time.
  if (sound && sound->IsPlaying()) return;
  if (sound) processor->DestroyHandle(m_detachSound);
  m_detachSound = 0;
  sound = processor->CreateHandle(&m_detachSound, GetHandle());
  if (!sound) return;
  // The top bit of the 16-bit draw gives the two recordings even chances.
  const bool second = (smRandom16() & 0x8000) != 0;
  sound->LoadDefinition(nullptr, SM_StrToID(second ? "Detach02" : "Detach01"), true);
  sound->m_definedLevel = sound->m_currentLevel = 80;
  sound->m_priority = 95;
  processor->StartSound(m_detachSound, gone->GetRawHandle());
}

uint8_t CVehicle::Query(CSmPropList* query, float* out) {
  if (CGameObject::Query(query, out)) return 1;
  return QueryVehicle(query, out) ? 1 : 0;
}

// Measures from the point to each station and compares that with the station's own radius, so one
// hit can harm several. Each takes half the amount, and the number harmed tells HitAtPoint whether
// the body is spared. A null point harms nobody.
int CVehicle::DamageCrewNear(float amount, const double point[3], int attackerId) {
  int hit = 0;
  for (int i = 0; i < m_crew.count; ++i) {
    CCrewPos* crew = GetCrewPos(i);
    CGameObject* station = GetPartObject(m_crew, i);
    CSmObject* where = station ? station->GetSceneObject() : nullptr;
    if (!crew || !where || !point) continue;
    if (std::sqrt(smDistSquared3(where->GetMatrix()->t, point)) > crew->m_crewRadius) continue;
    station->Damage(amount * 0.5f, attackerId);
    ++hit;
  }
  return hit;
}

void CVehicle::HitAtPoint(float amount, const double point[3], int attackerId) {
  if (m_obFlags & (kDeleted | kDamageFree)) return;
  // A hit that reaches a crew station is spent there; the vehicle as a whole takes it only when no
  // station was near enough.
  if (DamageCrewNear(amount, point, attackerId) > 0) return;
  Hit(amount, point, attackerId);
}

void CVehicle::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  CGameObject::PreDraw(wantsDraw, staysInDrawSet);
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (auto* overlays = engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr)
    overlays->FrameVehicles().push_back(GetHandle());
  *staysInDrawSet = 1;
}

// The amount passed on is 2 x 500 x 0.0045 = 4.5, which DamageCrewNear halves, so each station in
// reach takes 2.25.
void CVehicle::OnCollision(const SmHitData* record) {
  CGameObject::OnCollision(record);
  // A scaled damage of 500 (500 x 0.0045) for each station near the point.
  if (record) DamageCrewNear(2 * 500.0f * 0.0045f, record->point, 0);
}

// Gives the viewed station to a player and frees the others, so that one station at most has a
// controller after a change. Player 0 frees just the viewed station, and a player who already has
// it changes nothing.
void CVehicle::SetController(int32_t player) {
  if (m_viewCrew == 255 || m_viewCrew >= m_parts.size()) return;
  CCrewPos* V = dynamic_cast<CCrewPos*>(GameObjectOf(smResolve(GetPart(Group{m_viewCrew, 1}, 0))));
  if (!V) return;
  if (player == 0) {
    V->SetController(0);
    return;
  }
  if (V->GetController() == player) return;
  for (int i = 0; i < m_crew.count; ++i) {
    CCrewPos* crew = GetCrewPos(i);
    if (crew && crew != V && crew->GetController()) crew->SetController(0);
  }
  V->SetController(player);
}

void CVehicle::BailOutCrew() {
  // The list is emptied first: the crew leaving the aircraft is no damage
  // for the pilot to check again.
  std::vector<CCrewPos*> stations;
  // The stations are collected first, because GetCrewPos finds none once the count is 0.
  for (int i = 0; i < m_crew.count; ++i)
    if (CCrewPos* crew = GetCrewPos(i)) stations.push_back(crew);
  m_crew.count = 0;
  for (CCrewPos* crew : stations) crew->BailOut(true);
  AwardScoreIfPlaying();
}

// Averages over the whole part list, crew and store stations included, with a lost part counted as
// 10. Levels of 0, 0 and 2 and one lost part give 12 / 4 = 3, which does not yet pass the test for
// more than 3 in UnlinkObject.
double CVehicle::GetMeanDamage() {
  if (m_parts.empty()) return 0;
  double sum = 0;
  for (size_t k = 0; k < m_parts.size(); ++k) {
    CGameObject* part = GetPartObject(Group{uint8_t(k), 1}, 0);
    sum += part ? part->GetDamageLevel() : 10;
  }
  return sum / double(m_parts.size());
}

double CVehicle::GetSpeed() {
  const uint32_t tick = CurrentTick();
  // The speed is worked out once a tick and kept; further calls in the same tick get the stored
  // value. It is in feet per tick, taken from the body at the root of the scene tree, and is 0
  // without one.
  if (tick == m_speedTick) return m_speed;
  double v[3] = {0, 0, 0};
  CSmObject* own = smResolve(GetHandle());
  CInertiaOwner* owner = own ? InertiaOwnerOf(own->GetRoot()) : nullptr;
  if (CInertia* body = owner ? owner->InertiaBody() : nullptr) body->GetVelocity(v);
  m_speed = static_cast<float>(smLength3(v));
  m_speedTick = tick;
  return m_speed;
}

// ---- instrument queries ----

bool CVehicle::QueryVehicle(CSmPropList* query, float* out) {
  // The first property alone names the instrument. True means the query belongs here, even where
  // no value was written, so the caller should set a default in out beforehand.
  CSmPropNode* q = query ? SM_FirstPropRef(query) : nullptr;
  if (!q || !out) return false;
  const int32_t name = q->Name();
  CSmObject* own = smResolve(GetHandle());
  CSmObject* root = own ? own->GetRoot() : nullptr;
  CInertiaOwner* owner = root ? InertiaOwnerOf(root) : nullptr;
  CInertia* body = owner ? owner->InertiaBody() : nullptr;
  // Velocities are per tick, and this factor turns them into values per second; 20 stands in when
  // no frame rate is known.
  const double rate = smGetFrameRate() > 0 ? smGetFrameRate() : 20;
  if (name == strid_qryThrottle.GetID() && q->Type() == SM_PROP_STRING) {
    // The root is compared by name separately before its descendants are searched. If the name
    // belongs to no engine, out keeps its value.
    CSmObject* part = root ? (root->name == uint32_t(q->Value().id) ? root : root->FindDescendantByName(uint32_t(q->Value().id)))
                           : nullptr;
    if (auto* engine = dynamic_cast<CVehicleEngine*>(GameObjectOf(part))) *out = engine->GetThrottle();
    return true;
  }
  if (name == strid_qryFuelLevel.GetID()) {
    PowerSupply supply;
    if (!PowerSupplies::Lookup(GetHandle(), &supply) || !supply.fuel) {
      *out = 0;
      return true;
    }
    if (q->Type() == SM_PROP_STRING) {
      // The tanks of that kind; nothing written when the model has none.
      double fraction = 0;
      if (supply.fuel->GetFuelFractionOfType(q->Value().id, &fraction)) *out = float(fraction);
      return true;
    }
    *out = float(supply.fuel->GetFuelFraction());
    return true;
  }
  // The part of the airspeed along the vehicle's first axis, wind taken off and the sign turned:
  // 0.5 feet per tick at 20 ticks a second reads -10 feet per second.
  if (name == strid_qrySlip.GetID()) {
    double v[3] = {0, 0, 0}, wind[3] = {0, 0, 0};
    if (body) body->GetVelocity(v);
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (engine && engine->GetWorld()) engine->GetWorld()->GetWind(GetHandle(), wind, 0, true);
    const SmMatrix* m = own ? own->GetMatrix() : nullptr;
    double x = 0;
    if (m)
      for (int j = 0; j < 3; ++j) x += (v[j] - wind[j]) * m->L[0][j];
    *out = float(-(x * rate));
    return true;
  }
  // Radians per tick become degrees per second with the sign turned: 0.01 at 20 ticks a second is
  // 0.2 radians, which reads about -11.5.
  if (name == strid_qryTurnRate.GetID()) {
    double w[3] = {0, 0, 0};
    if (body) body->GetAngularVelocity(w);
    *out = float(-(w[2] * rate) * 360 / (2 * M_PI));
    return true;
  }
  if (name == strid_qryRadioHeading.GetID() || name == strid_qryAFNAngle.GetID() ||
      name == strid_qryAFNDist.GetID()) {
    // The nearest control tower, seen from the vehicle: its bearing in the
    // vehicle's axes and its distance.
    const SmMatrix* m = own ? own->GetMatrix() : nullptr;
    SmHandle tower = 0;
    if (m) CTower::FindNearest(&tower, m->t[0], m->t[1], m->t[2]);
    CSmObject* t = tower ? smResolve(tower) : nullptr;
    // Without a tower the angles read 0 and the distance 52800 feet x 0.0001893, about 10 miles.
    if (!t) {
      *out = name == strid_qryAFNDist.GetID() ? float(52800 * 0.0001893) : 0.0f;
      return true;
    }
    const double d[3] = {t->GetMatrix()->t[0] - m->t[0], t->GetMatrix()->t[1] - m->t[1], t->GetMatrix()->t[2] - m->t[2]};
    if (name == strid_qryAFNDist.GetID()) {
      *out = float(smLength3(d) * 0.0001893);
      return true;
    }
    // The rows of the matrix are the vehicle's axes, so these products turn the world offset into
    // one seen from the vehicle.
    double local[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) local[i] += d[j] * m->L[i][j];
    double pitch = 0, c = 0;
    smAngles3D(0, 0, 0, local[0], local[1], local[2], &pitch, &c);
    if (name == strid_qryAFNAngle.GetID()) {
      *out = float(std::clamp(c, -360.0, 360.0));
      return true;
    }
    // Wraps the bearing into 0 up to 360 and then counts it the other way round: -30 becomes 330
    // and reads 30, while 0 reads 360.
    c = std::fmod(c, 360.0);
    if (c < 0) c += 360.0;
    *out = float(360.0 - c);
    return true;
  }
  if (name == strid_qryOxyPSI.GetID()) {
    *out = m_oxygen;
    return true;
  }
  if (name == strid_qryHydroPSI.GetID() || name == strid_qrySuction.GetID()) {
    // Both gauges show a fixed reading that depends on the first engine alone: it gives 1250 or 4
    // while running and 0 when stopped or missing.
    const bool running = IsEngineRunning(0);
    *out = running ? (name == strid_qryHydroPSI.GetID() ? 1250.0f : 4.0f) : 0.0f;
    return true;
  }
  return false;
}
