// The unit records: readers, object properties, loss counting and the
// squadron's path list.
#include "missions/msnunit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flight/aircraft.h"
#include "engine/gameobject.h"
#include "foundation/ascii.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/str.h"
#include "foundation/stringid.h"
#include "missions/aipilot.h"
#include "missions/mission.h"
#include "foundation/propfile.h"
#include "missions/msnprops.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

using msn::GetInt;
using msn::GetList;
using msn::GetNumber;
using msn::GetText;

// Turns mission property lists into unit records and ties those records to live scene objects.
// CMsnObject::Read fills the shared fields; the unit and squadron readers then check the count,
// size their slot arrays and load a loadout file found beside the scene file. Spawned objects come
// in through AddVehicle or AddAircraft, which fill both the slots and m_members, while
// SetupTargets gathers members from objects already in the scene. Destruction reports raise
// m_destroyedPercent, which IsDestroyed compares with the destruction factor. Members must be
// added before losses are counted, because the size of m_members is the divisor.
const char* const g_msnSideTable[] = {"Unknown", "Allied", "Axis", nullptr};
// The index of a text is the value stored in the record, so the order of the entries matters:
// index 1 here is what CMsnObject::Read tests for a visible unit. The closing null ends the scan
// in FindInTable.
const char* const g_msnVisibilityTable[] = {"strInvisible", "strVisible", "strRandom", nullptr};
const char* const g_msnTargetStateTable[] = {"New", "Damaged", "Destroyed", nullptr};
const char* const g_msnTargetDefenseTable[] = {"Active", "Inactive", nullptr};
const char* const g_msnTargetActivityTable[] = {"Busy", "None", nullptr};
const char* const g_msnFormationTable[] = {"strVIC", "strWedge", "strLineAbreast",
                                           "strLineAstern", "strStack", nullptr};
// Indexes 1, 2 and 3 select the orders written by BuildWayPointList, so moving an entry here needs
// the same move in that switch.
const char* const g_msnZoneTable[] = {"strNormal", "strCap", "strSweep", "strBomb", nullptr};

namespace {

// Indexed by the kind number; the upper bound in MsnUnitKindName must follow when an entry is
// added.
const char* const kKindNames[] = {"WayPoint", "Squadron", "Boat", "Truck", "Tank",
                                  "Airfield", "Town", "Target", "GroundUnit"};

// The pointer refers to the string's own buffer, so it goes stale when that string is changed or
// destroyed.
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
std::string Copy(const char* text) { return text ? std::string(text) : std::string(); }

// The loadout entry of a kept loadout file for a loadout name: "ordLoad" +
// the first name of ordLoadouts equal (case-insensitive) to the loadout
// name, else the first name; null when any part is missing.
const CSmPropNode* FindLoadoutEntry(const CSmPropList* file, const std::string& loadoutName) {
  if (!file) return nullptr;
  const CSmPropNode* names = msn::Find(file, MSN_KEY(ordLoadouts));
  if (!names) return nullptr;
  const int32_t* ids = nullptr;
  int count = 0;
  // Holds a lone name so that ids can point at it, which lets one loop serve both node types.
  int32_t single = 0;
  if (names->Type() == SM_PROP_STRING) {
    single = names->Value().id;
    ids = &single;
    count = 1;
  } else if (names->Type() == SM_PROP_STRINGARRAY && names->Value().array) {
    ids = names->Value().array->ids();
    count = names->Value().array->count;
  }
  if (count < 1) return nullptr;
  int32_t chosen = ids[0];
  for (int i = 0; i < count; ++i) {
    const char* s = SM_IDToStr(ids[i]);
    if (s && StrCompareNoCase(s, loadoutName.c_str()) == 0) {
      chosen = ids[i];
      break;
    }
  }
  const char* name = SM_IDToStr(chosen);
  if (!name) return nullptr;
  // The key takes the file's spelling, not the caller's. With the names Guns and Bombs, the
  // loadout name "bombs" picks Bombs and gives ordLoadBombs, while "rockets" matches nothing and
  // gives ordLoadGuns.
  std::string key = std::string("ordLoad") + name;
  return msn::GetList(file, SM_StrToID(key.c_str()));
}

// Appends the loadout entry and obFuelLoad to an object's property list.
void AppendLoadout(CSmPropList* props, const CSmPropList* file, const std::string& loadoutName,
                   float gasLevel) {
  const CSmPropNode* entry = FindLoadoutEntry(file, loadoutName);
  // The entry goes in under its own ordLoad key. A missing entry is no failure: the object still
  // gets its fuel load below.
  if (entry) props->AddProperty(entry->Name(), SM_PROP_LIST, SmPropValue::List(const_cast<CSmPropNode*>(entry)));
  props->AddProperty(MSN_KEY(obFuelLoad), SM_PROP_FLOAT, SmPropValue::Float(gasLevel));
}

// The identifier of a loadout file's descName (0 when none).
int32_t DescriptionOf(const CSmPropList* file) {
  const CSmPropNode* n = msn::Find(file, MSN_KEY(descName));
  return n && n->Type() == SM_PROP_STRING ? n->Value().id : 0;
}

// The scene record's property list of an object, made when missing; null
// for a stale handle.
CSmPropList* ObjectProps(SmHandle handle) {
  CSmObject* o = smResolve(handle);
  if (!o) return nullptr;
  // The new list is hung on the scene record, so a later call for the same object adds to it
  // instead of starting afresh.
  if (!o->properties) o->properties = new CSmPropList();
  return o->properties;
}

}  // namespace

const char* MsnUnitKindName(int kind) {
  return kind >= 0 && kind <= 8 ? kKindNames[kind] : "Undefined";
}

const char* MsnSideName(int side) { return side >= 0 && side <= 2 ? g_msnSideTable[side] : nullptr; }

// ---- CMsnObject --------------------------------------------------------

CMsnObject::CMsnObject() = default;
CMsnObject::~CMsnObject() = default;

// Matches with exact case and gives the index, or -1 for a null table, a null or empty text, or no
// match. Callers treat -1 differently: the side is left alone, visibility and zone store it, and
// the target states and the formation turn it into 0.
int CMsnObject::FindInTable(const char* const* table, const char* text) {
  if (!table || !text || !*text) return -1;
  for (int i = 0; table[i]; ++i)
    if (std::strcmp(table[i], text) == 0) return i;
  return -1;
}

// Most fields are overwritten only when their key is present, so earlier values survive a sparse
// list; the kind, the list name and m_hasDestructionFactor are set on each call. The result is
// true even for a bad count, which the unit and squadron readers test afterwards with AcceptCount.
bool CMsnObject::Read(const CSmPropNode* list, int kind, const char* name, CMission*) {
  m_kind = kind;
  std::string text;
  int v;
  // A written count of 0 becomes 1, while an absent key leaves the count as it was. A negative
  // count passes here and is turned down by AcceptCount.
  if (GetInt(list, MSN_KEY(msnCount), &v)) m_count = v == 0 ? 1 : v;
  if (GetText(list, MSN_KEY(msnAllegiance), &text)) {
    int side = FindInTable(g_msnSideTable, text.c_str());
    if (side >= 0) m_side = side;
  }
  if (const CSmPropNode* n = msn::Find(list, MSN_KEY(msnCountry)))
    m_country = n->Type() == SM_PROP_STRING ? n->Value().id : 0;
  // Both entries of each level pair get the same number; GetLevels and MakeObjectProps read entry
  // 0.
  if (GetInt(list, MSN_KEY(msnSkillLevel), &v)) m_skill[0] = m_skill[1] = v;
  if (GetInt(list, MSN_KEY(msnLoyaltyLevel), &v)) m_loyalty[0] = m_loyalty[1] = v;
  if (GetInt(list, MSN_KEY(msnAggressionLevel), &v)) m_aggression[0] = m_aggression[1] = v;
  if (GetInt(list, MSN_KEY(msnMoraleLevel), &v)) m_morale[0] = m_morale[1] = v;
  if (GetInt(list, MSN_KEY(msnSanityLevel), &v)) m_sanity[0] = m_sanity[1] = v;
  if (GetText(list, MSN_KEY(msnVisible), &text))
    m_visibility = FindInTable(g_msnVisibilityTable, text.c_str());
  if (GetText(list, MSN_KEY(msnName), &text)) m_displayName = text;
  // The presence of the key alone makes the unit a target, even with the value 0, although
  // IsDestroyed stays false for a factor of 0.
  m_hasDestructionFactor = GetInt(list, MSN_KEY(msnDestructionFactor), &v);
  if (m_hasDestructionFactor) m_destructionFactor = v;
  // Two numbers are enough; when the height is left out, m_position[2] keeps its earlier value.
  if (const SmPropArray* a = msn::GetFirstFloats(list, MSN_KEY(msnCoordinate), 2)) {
    m_position[0] = a->floats()[0];
    m_position[1] = a->floats()[1];
    if (a->count > 2) m_position[2] = a->floats()[2];
  }
  // The max turns the -1 of an unknown text into the first entry: "Destroyed" gives 2, "Ruined"
  // gives 0, which is New.
  if (GetText(list, MSN_KEY(msnTargetState), &text))
    m_targetState = std::max(0, FindInTable(g_msnTargetStateTable, text.c_str()));
  if (GetText(list, MSN_KEY(msnTargetDefense), &text))
    m_targetDefense = std::max(0, FindInTable(g_msnTargetDefenseTable, text.c_str()));
  if (GetText(list, MSN_KEY(msnTargetActivity), &text))
    m_targetActivity = std::max(0, FindInTable(g_msnTargetActivityTable, text.c_str()));
  // Without msnCount the count may still be 0; a visible unit then stands for one object, so that
  // AcceptCount does not drop it.
  if (m_visibility == 1 && m_count == 0) m_count = 1;
  m_listName = Copy(name);
  return true;
}

void CMsnObject::Init(const char* listName, int side, int skill, int loyalty, int aggression,
                      int morale, int sanity, bool hasFactor, int factor) {
  SetListName(listName);
  m_side = side;
  m_skill[0] = m_skill[1] = skill;
  m_loyalty[0] = m_loyalty[1] = loyalty;
  m_aggression[0] = m_aggression[1] = aggression;
  m_morale[0] = m_morale[1] = morale;
  m_sanity[0] = m_sanity[1] = sanity;
  // A nonzero factor makes the unit a target even when the caller passes hasFactor as false.
  m_hasDestructionFactor = hasFactor || factor != 0;
  m_destructionFactor = factor;
}

const char* CMsnObject::GetDisplayName() const { return OrNull(m_displayName); }
const char* CMsnObject::GetListName() const { return OrNull(m_listName); }
const char* CMsnObject::GetSceneFile() { return m_sceneFile.length() ? m_sceneFile.c_str() : nullptr; }
void CMsnObject::SetSceneFile(const char* text) { m_sceneFile = text; }

void CMsnObject::GetLevels(int* side, int* skill, int* loyalty, int* aggression, int* morale,
                           int* sanity) const {
  if (side) *side = m_side;
  if (skill) *skill = m_skill[0];
  if (loyalty) *loyalty = m_loyalty[0];
  if (aggression) *aggression = m_aggression[0];
  if (morale) *morale = m_morale[0];
  if (sanity) *sanity = m_sanity[0];
}

bool CMsnObject::IsTarget(int* factor) const {
  if (factor) *factor = m_destructionFactor;
  return m_hasDestructionFactor;
}
bool CMsnObject::HasDestructionFactor() const { return m_hasDestructionFactor; }
int CMsnObject::GetVisibility() const { return m_visibility; }
int CMsnObject::GetCount() const { return m_count; }
void CMsnObject::GetPosition(double* x, double* y, double* z) const {
  if (x) *x = m_position[0];
  if (y) *y = m_position[1];
  if (z) *z = m_position[2];
}
void CMsnObject::SetPresent(bool present) { m_present = present; }
bool CMsnObject::IsPresent() const { return m_present; }

// Resets a refused count to 0, so that later steps testing m_count treat the unit as empty. A
// count above kMaxMembers is also reported; zero and negative counts are dropped quietly.
bool CMsnObject::AcceptCount() {
  if (m_count > kMaxMembers)
    debug_message("Mission: unit %s asks for %d objects (at most %d); it is not used",
                  m_listName.c_str(), m_count, kMaxMembers);
  if (m_count > 0 && m_count <= kMaxMembers) return true;
  m_count = 0;
  return false;
}

// Stores the factor as a fraction, so 50 becomes 0.5, whereas obDamageLevel in MakeObjectProps
// carries the whole number 50. A stale handle changes nothing.
void CMsnObject::MarkTargetObject(SmHandle handle) {
  const float mark = static_cast<float>(m_destructionFactor) * 0.01f;
  if (CSmPropList* props = ObjectProps(handle))
    props->SetProperty(MSN_KEY(primaryTarget), SM_PROP_FLOAT, SmPropValue::Float(mark));
}

// A given object is only marked. With a null object the unit stands for things already placed in
// the scene, which are then found by names built from m_listName.
void CMsnObject::SetupObject(CGameObject* object, CSmPropList*) {
  const float mark = static_cast<float>(m_destructionFactor) * 0.01f;
  if (object) {
    MarkTargetObject(MissionGetHost()->GetObjectHandle(object));
    return;
  }
  if (m_listName.empty()) return;
  bool found = false;
  // The turn k = -1 tries the name without a number. For the list name Depot the search covers
  // Depotbombtarget and then Depotbombtarget0 to Depotbombtarget14. Gaps in the numbering are
  // allowed, since a missing object only skips its own turn.
  for (int k = -1; k < 15; ++k) {
    std::string name = m_listName + "bombtarget";
    if (k >= 0) name += std::to_string(k);
    // An id of 0 is taken to mean that the name is not in the string table, and the scene search
    // is then skipped.
    int32_t id = smStrings.Find(name.c_str(), name.size());
    CSmObject* o = id ? smFindObjByName(static_cast<uint32_t>(id)) : nullptr;
    if (!o) continue;
    // Set before the property list is looked at: an object of this name is enough to rule out the
    // fallback below.
    found = true;
    CSmPropList* props = ObjectProps(o->handle);
    if (!props) continue;
    if (m_hasDestructionFactor)
      props->SetProperty(MSN_KEY(primaryTarget), SM_PROP_FLOAT, SmPropValue::Float(mark));
    props->SetProperty(MSN_KEY(obSide), SM_PROP_STRING, SmPropValue::Id(GetSideNameID(m_side)));
    props->SetProperty(MSN_KEY(obName), SM_PROP_STRING, SmPropValue::Id(SM_StrToID("bombtarget")));
  }
  if (found) return;
  // With no bombtarget object, the object that bears the plain list name is used. It gets only the
  // mark, not a side or a name, and gets it whether or not a destruction factor was given.
  int32_t id = smStrings.Find(m_listName.c_str(), m_listName.size());
  CSmObject* o = id ? smFindObjByName(static_cast<uint32_t>(id)) : nullptr;
  if (CSmPropList* props = o ? ObjectProps(o->handle) : nullptr)
    props->SetProperty(MSN_KEY(primaryTarget), SM_PROP_FLOAT, SmPropValue::Float(mark));
}

// Each call allocates a new list and keeps no pointer to it, so ownership passes to the caller.
// The unit and squadron versions start from this list and append the loadout and fuel.
CSmPropList* CMsnObject::MakeObjectProps() {
  CSmPropList* props = new CSmPropList();
  props->AddProperty(MSN_KEY(obSide), SM_PROP_STRING, SmPropValue::Id(GetSideNameID(m_side)));
  props->AddProperty(MSN_KEY(obSkill), SM_PROP_FLOAT, SmPropValue::Float(float(m_skill[0])));
  props->AddProperty(MSN_KEY(obLoyalty), SM_PROP_FLOAT, SmPropValue::Float(float(m_loyalty[0])));
  props->AddProperty(MSN_KEY(obAggression), SM_PROP_FLOAT,
                     SmPropValue::Float(float(m_aggression[0])));
  props->AddProperty(MSN_KEY(obSanity), SM_PROP_FLOAT, SmPropValue::Float(float(m_sanity[0])));
  props->AddProperty(MSN_KEY(obMorale), SM_PROP_FLOAT, SmPropValue::Float(float(m_morale[0])));
  props->AddProperty(MSN_KEY(obDamageLevel), SM_PROP_FLOAT,
                     SmPropValue::Float(float(m_destructionFactor)));
  return props;
}

void CMsnObject::SetPosition(double x, double y, double z) {
  m_position[0] = x;
  m_position[1] = y;
  m_position[2] = z;
}
int CMsnObject::GetKind() const { return m_kind; }
int CMsnObject::GetSide() const { return m_side; }

void CMsnObject::SetTargetState(int visibility, int state, int defense, int activity) {
  m_visibility = visibility;
  m_targetState = state;
  m_targetDefense = defense;
  m_targetActivity = activity;
}
void CMsnObject::GetTargetState(int* visibility, int* state, int* defense, int* activity) const {
  if (visibility) *visibility = m_visibility;
  if (state) *state = m_targetState;
  if (defense) *defense = m_targetDefense;
  if (activity) *activity = m_targetActivity;
}

// The centre must be the first item of the list and hold at least three numbers, otherwise the
// earlier position stays. The radius is looked up by key on its own, so either one may be given
// without the other.
void CMsnObject::ReadTargetRadius(const CSmPropNode* list) {
  if (!list) return;
  const CSmPropNode* first = list->First();
  if (first && first->Type() == SM_PROP_FLOATARRAY && first->Value().array &&
      first->Value().array->count >= 3) {
    const float* f = first->Value().array->floats();
    SetPosition(f[0], f[1], f[2]);
  }
  const CSmPropNode* r = msn::Find(list, MSN_KEY(targetRadius));
  if (r && r->Type() == SM_PROP_FLOAT) m_targetRadius = r->Value().f;
}

bool CMsnObject::IsDestroyed() const {
  // Without the test for 0, a unit with no factor would count as destroyed before any loss, since
  // 0 >= 0. With three members and a factor of 50, one loss gives 33 and false, two losses give 66
  // and true.
  return m_destructionFactor != 0 && m_destroyedPercent >= m_destructionFactor;
}
int CMsnObject::GetDestroyedPercent() const { return m_destroyedPercent; }

// No handle is remembered here, so each lost object must be reported once. The test for empty
// members also keeps the division below from dividing by zero.
void CMsnObject::CountLoss(SmHandle, bool isMember) {
  if (!isMember || m_members.empty()) return;
  ++m_destroyedMembers;
  // The cast cuts the fraction off: 1 of 3 lost is 33, 2 of 3 is 66, and all 3 give 100.
  m_destroyedPercent = static_cast<int>(static_cast<double>(m_destroyedMembers) /
                                        static_cast<double>(m_members.size()) * 100.0);
}

// This version looks the handle up in m_members, which suits objects gathered by SetupTargets;
// units and squadrons search their slot arrays instead.
void CMsnObject::OnObjectDestroyed(SmHandle handle) {
  if (!m_hasDestructionFactor || m_members.empty()) return;
  CountLoss(handle, m_members.count(handle) != 0);
}

int CMsnObject::SetupTargets() {
  // The position and m_targetRadius must be set before this runs, for example by ReadTargetRadius,
  // because they bound the search. A unit with a count of 0 takes no targets, and a missing
  // targeting_set leaves the class list empty, so the result is 0 then too.
  if (m_count == 0) return 0;
  CMissionHost* host = MissionGetHost();
  const CSmPropNode* set = host->GetGlobalPropList(MSN_KEY(targeting_set));
  std::vector<int32_t> classes;
  if (set) {
    std::vector<int32_t> ids;
    // The set may mix single identifiers with arrays of them; both are flattened into one list
    // before the host expands it into classes.
    for (const CSmPropNode* n = set->First(); n; n = n->Next()) {
      if (n->Type() == SM_PROP_STRING) ids.push_back(n->Value().id);
      if (n->Type() == SM_PROP_STRINGARRAY && n->Value().array)
        for (int i = 0; i < n->Value().array->count; ++i) ids.push_back(n->Value().array->ids()[i]);
    }
    host->ExpandIdList(static_cast<int>(ids.size()), ids.data(), &classes);
  }
  const int32_t side = GetSideNameID(m_side);
  int taken = 0;
  std::vector<SmHandle> objects;
  for (int32_t c : classes) {
    objects.clear();
    host->GetClassObjects(c, &objects);
    for (SmHandle h : objects) {
      CSmObject* o = smResolve(h);
      // Stale handles, objects without userData and vehicles are passed over, so a vehicle
      // standing inside the radius neither becomes a member nor changes side.
      if (!o || !o->userData || host->IsVehicle(h)) continue;
      const double* t = o->GetMatrix()->t;
      double dx = t[0] - m_position[0], dy = t[1] - m_position[1], dz = t[2] - m_position[2];
      // The distance includes height, and an object exactly at the radius is still taken.
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > m_targetRadius) continue;
      m_members.insert(h);
      if (CSmPropList* props = ObjectProps(h))
        props->SetProperty(MSN_KEY(obSide), SM_PROP_STRING, SmPropValue::Id(side));
      ++taken;
    }
  }
  return taken;
}

int32_t CMsnObject::GetCountry() const { return m_country; }
void CMsnObject::SetAltitude(double z) { m_position[2] = z; }
void CMsnObject::SetDisplayName(const char* text) { m_displayName = Copy(text); }
void CMsnObject::SetListName(const char* text) { m_listName = Copy(text); }
void CMsnObject::SetVisibility(int visibility) { m_visibility = visibility; }
void CMsnObject::SetCount(int count) { m_count = count; }

// ---- runways and airfields ----------------------------------------------

CMsnRunway CMsnRunway::FromCorners(const float c[12]) {
  // The twelve numbers are four corners of x, y and z. The middle of corners 2 and 3 is the near
  // end (bx, by), and the middle of corners 1 and 4 is the far end. The heights of corners 3 and 4
  // are not used.
  CMsnRunway r;
  const double c1x = c[0], c1y = c[1], c1z = c[2];
  const double c2x = c[3], c2y = c[4], c2z = c[5];
  const double c3x = c[6], c3y = c[7];
  const double c4x = c[9], c4y = c[10];
  const double bx = (c2x + c3x) * 0.5, by = (c2y + c3y) * 0.5;
  r.farEnd[0] = (c1x + c4x) * 0.5;
  r.farEnd[1] = (c1y + c4y) * 0.5;
  r.farEnd[2] = c1z;
  const double dx = r.farEnd[0] - bx, dy = r.farEnd[1] - by;
  const double d = std::sqrt(dx * dx + dy * dy);
  // The threshold lies 200 units from the near end toward the far end. Corners (0,0), (0,1000),
  // (50,1000) and (50,0) give a near end of (25,1000), a far end of (25,0) and so a threshold of
  // (25,800), with width 50 and length 1000. When both ends coincide there is no direction to
  // divide by, and the near end itself is used.
  if (d > 0) {
    r.threshold[0] = bx + dx / d * 200.0;
    r.threshold[1] = by + dy / d * 200.0;
  } else {
    r.threshold[0] = bx;
    r.threshold[1] = by;
  }
  // Each end takes its height from a single corner: corner 2 here, corner 1 for the far end.
  r.threshold[2] = c2z;
  r.width = static_cast<int>(std::hypot(c4x - c1x, c4y - c1y));
  r.length = static_cast<int>(std::hypot(c2x - c1x, c2y - c1y));
  // The angle from smAngle2D is handled as degrees, subtracted from 180 and stored in radians.
  r.heading = (180.0 - smAngle2D(r.farEnd[0], r.farEnd[1], bx, by)) * M_PI / 180.0;
  return r;
}

void CMsnAirfield::GetRunways(int* count, const CMsnRunway** table) const {
  if (count) *count = static_cast<int>(m_runways.size());
  // The table points into m_runways, so it is good only until the next ReadRunways or the end of
  // the airfield; with no runways it is null.
  if (table) *table = m_runways.empty() ? nullptr : m_runways.data();
}

// Order in the list matters, because an obFormation list belongs to the runway read last before
// it. The coordinates are offsets from m_position, so the position must be known first, and a
// later SetPosition does not move runways already read.
void CMsnAirfield::ReadRunways(const CSmPropNode* list) {
  m_runways.clear();
  if (!list) return;
  const int32_t formation = MSN_KEY(obFormation);
  std::vector<CMsnRunway> runways;
  for (const CSmPropNode* item = list->First(); item; item = item->Next()) {
    if (item->Type() != SM_PROP_LIST) continue;
    // A list without a name holds runway corners, one float array for each runway.
    if (item->Name() == 0) {
      for (const CSmPropNode* a = item->First(); a; a = a->Next()) {
        if (a->Type() != SM_PROP_FLOATARRAY || !a->Value().array) continue;
        // At the limit the rest of this corner list is dropped, and formation points that follow
        // still go to the last runway kept.
        if (runways.size() >= static_cast<size_t>(kMaxRunways)) break;
        const SmPropArray* arr = a->Value().array;
        if (arr->count < 12) {
          debug_message("Airfield %s: a runway of %d numbers (12 needed) is ignored",
                        m_listName.c_str(), arr->count);
          continue;
        }
        float c[12];
        // The remainder picks the axis: numbers 0, 3, 6 and 9 get the x offset, 1, 4, 7 and 10 the
        // y offset, and the others the height.
        for (int i = 0; i < 12; ++i) c[i] = arr->floats()[i] + static_cast<float>(m_position[i % 3]);
        runways.push_back(CMsnRunway::FromCorners(c));
      }
    } else if (item->Name() == formation) {
      if (runways.empty()) {
        debug_message("Airfield %s: formation points before any runway are ignored",
                      m_listName.c_str());
        continue;
      }
      // This reference would dangle if runways grew, which does not happen while the formation
      // points are being added.
      CMsnRunway& r = runways.back();
      for (const CSmPropNode* a = item->First(); a; a = a->Next()) {
        if (a->Type() != SM_PROP_FLOATARRAY || !a->Value().array) continue;
        const SmPropArray* arr = a->Value().array;
        // Reads whole triples only: an array of 8 numbers gives two points, and its last two
        // numbers are ignored.
        for (int i = 0; i + 2 < arr->count; i += 3)
          r.formation.push_back({arr->floats()[i] + m_position[0], arr->floats()[i + 1] + m_position[1],
                                 arr->floats()[i + 2] + m_position[2]});
      }
    }
  }
  m_runways = std::move(runways);
}

// ---- ground units ---------------------------------------------------------

CMsnUnit::~CMsnUnit() { delete m_loadout; }

// Written by hand because m_loadout is an owned raw pointer: the source must let go of it, or both
// destructors would delete the same list. A field added to the class must be added here as well,
// or it will be lost in a move.
CMsnUnit::CMsnUnit(CMsnUnit&& o) noexcept
    : CMsnObject(std::move(o)),
      m_mission(o.m_mission),
      m_unitType(std::move(o.m_unitType)),
      m_description(o.m_description),
      m_altitude(o.m_altitude),
      m_velocity(o.m_velocity),
      m_heading(o.m_heading),
      m_registered(o.m_registered),
      m_spare(o.m_spare),
      m_loadoutName(std::move(o.m_loadoutName)),
      m_gasLevel(o.m_gasLevel),
      m_vehicles(std::move(o.m_vehicles)),
      m_startPositions(std::move(o.m_startPositions)),
      m_loadout(o.m_loadout) {
  m_spacing[0] = o.m_spacing[0];
  m_spacing[1] = o.m_spacing[1];
  o.m_loadout = nullptr;
}

bool CMsnUnit::Read(const CSmPropNode* list, int kind, const char* name, CMission* mission) {
  m_mission = mission;
  CMsnObject::Read(list, kind, name, mission);
  // A refused count ends the reading here, so the type, speed and loadout of such a unit are not
  // read and no slots are sized.
  if (!AcceptCount()) return false;
  // One slot for each object, with 0 meaning not yet filled; AddVehicle fills them from the front.
  m_vehicles.assign(static_cast<size_t>(m_count), 0);
  m_startPositions.assign(static_cast<size_t>(m_count), {0, 0, 0});
  std::string text;
  if (GetText(list, MSN_KEY(msnUnit), &text)) {
    // The type must be stored before GetSceneFile is called, since the path is built from it. The
    // same text also replaces the list name that was passed in.
    m_unitType = text;
    m_listName = text;
    std::string scene = GetSceneFile() ? GetSceneFile() : "";
    size_t dot = scene.rfind('.');
    if (dot != std::string::npos) {
      // Only the extension changes: vehicles/Halftrack.sm leads to vehicles/Halftrack.mpf.
      std::string loadout = scene.substr(0, dot + 1) + "mpf";
      delete m_loadout;
      m_loadout = ReadPropListFile(loadout.c_str());
      m_description = DescriptionOf(m_loadout);
    }
  }
  int v;
  if (GetInt(list, MSN_KEY(msnVelocity), &v)) m_velocity = v;
  if (GetText(list, MSN_KEY(msnName), &text)) m_displayName = text;
  if (GetInt(list, MSN_KEY(msnAltitude), &v)) {
    m_altitude = v;
    // Read after msnCoordinate, so this altitude wins over a height given there.
    m_position[2] = v;
  }
  if (GetInt(list, MSN_KEY(msnHeading), &v)) m_heading = v;
  if (GetText(list, MSN_KEY(msnLoadOut), &text)) m_loadoutName = text;
  float f;
  if (GetNumber(list, MSN_KEY(msnGasLevel), &f)) m_gasLevel = f;
  return true;
}

// Builds the record from plain values instead of a property list. It sets no type and no loadout,
// and a negative count is stored as 0.
void CMsnUnit::Create(const char* listName, int side, int skill, int loyalty, int aggression,
                      int morale, int sanity, bool hasFactor, int factor, int count,
                      CMission* mission) {
  Init(listName, side, skill, loyalty, aggression, morale, sanity, hasFactor, factor);
  m_count = count > 0 ? count : 0;
  m_vehicles.assign(static_cast<size_t>(m_count), 0);
  m_startPositions.assign(static_cast<size_t>(m_count), {0, 0, 0});
  m_mission = mission;
}

CSmPropList* CMsnUnit::MakeObjectProps() {
  CSmPropList* props = CMsnObject::MakeObjectProps();
  AppendLoadout(props, m_loadout, m_loadoutName, m_gasLevel);
  return props;
}

// The slots decide what is a loss, but the percentage is taken of m_members, which AddVehicle
// fills alongside. It therefore refers to the vehicles added so far and not to m_count: with four
// asked for, two added and one lost, it is 50.
void CMsnUnit::OnObjectDestroyed(SmHandle handle) {
  if (!m_hasDestructionFactor || m_count == 0) return;
  for (SmHandle h : m_vehicles)
    if (h == handle) CountLoss(handle, true);
}

void CMsnUnit::GetLoadout(int* spare, int32_t* description, std::string* loadoutName,
                          float* gasLevel) const {
  if (spare) *spare = m_spare;
  if (description) *description = m_description;
  if (loadoutName) *loadoutName = m_loadoutName;
  if (gasLevel) *gasLevel = m_gasLevel;
}

const char* CMsnUnit::GetSceneFile() {
  // The path is built on first need and then kept, so a file given through SetSceneFile wins and a
  // later change of type has no effect on it.
  if (!m_sceneFile.length() && !m_unitType.empty())
    m_sceneFile = (std::string("vehicles/") + m_unitType + ".sm").c_str();
  return CMsnObject::GetSceneFile();
}

const char* CMsnUnit::GetDescription() const { return m_description ? SM_IDToStr(m_description) : nullptr; }

// Takes the next free slot and returns false once all m_count slots are used. The handle must go
// into both m_vehicles, which OnObjectDestroyed searches, and m_members, which gives the divisor
// for the losses.
bool CMsnUnit::AddVehicle(SmHandle object, CSmPropList*) {
  if (m_registered >= m_count || m_registered >= static_cast<int>(m_vehicles.size())) return false;
  m_vehicles[static_cast<size_t>(m_registered)] = object;
  m_members.insert(object);
  MarkTargetObject(object);
  if (CSmPropList* props = ObjectProps(object)) {
    // A description of 0 means the loadout file was missing or had no usable descName.
    int32_t name = m_description ? m_description : SM_StrToID("Unknown");
    props->SetProperty(MSN_KEY(obName), SM_PROP_STRING, SmPropValue::Id(name));
  }
  ++m_registered;
  return true;
}

// ---- squadrons ------------------------------------------------------------

CMsnAircraft::~CMsnAircraft() { delete m_loadout; }

// The source gives up m_loadout here too, for the same reason as in CMsnUnit, and each new field
// needs its own entry.
CMsnAircraft::CMsnAircraft(CMsnAircraft&& o) noexcept
    : CMsnObject(std::move(o)),
      m_mission(o.m_mission),
      m_index(o.m_index),
      m_escorteeName(std::move(o.m_escorteeName)),
      m_airfieldName(std::move(o.m_airfieldName)),
      m_typeName(std::move(o.m_typeName)),
      m_hasType(o.m_hasType),
      m_description(o.m_description),
      m_prototype(o.m_prototype),
      m_altitude(o.m_altitude),
      m_velocity(o.m_velocity),
      m_heading(o.m_heading),
      m_throwModifier(o.m_throwModifier),
      m_slot(o.m_slot),
      m_formation(o.m_formation),
      m_loadoutName(std::move(o.m_loadoutName)),
      m_gasLevel(o.m_gasLevel),
      m_wayPoints(std::move(o.m_wayPoints)),
      m_currentWayPoint(o.m_currentWayPoint),
      m_combatTick(o.m_combatTick),
      m_aircraft(std::move(o.m_aircraft)),
      m_formationOffsets(std::move(o.m_formationOffsets)),
      m_startPositions(std::move(o.m_startPositions)),
      m_loadout(o.m_loadout),
      m_leader(o.m_leader),
      m_sceneFileLooked(o.m_sceneFileLooked),
      m_parkRunway(o.m_parkRunway),
      m_gridRows(o.m_gridRows),
      m_gridColumns(o.m_gridColumns),
      m_grid(std::move(o.m_grid)),
      m_slotCells(std::move(o.m_slotCells)) {
  m_spacing[0] = o.m_spacing[0];
  m_spacing[1] = o.m_spacing[1];
  o.m_loadout = nullptr;
}

namespace {

// Pairs a full aircraft name, as a mission may write it, with the short name used to look up the
// aircraft list.
struct TypeAlias {
  const char* name;
  const char* shortName;
};
const TypeAlias kTypeTable[] = {
    {"P-51D Mustang", "P51D"},   {"P-38J Lightning", "P38J"}, {"B-17G Flying Fortress", "B17G"},
    {"Typhoon MK-1B", "Typh"},   {"Mosquito MK-VI", "Mosq"},  {"Lancaster MK-II", "Lanc"},
    {"Fw-190A", "Fw190A"},       {"Me-262A", "Me262"},        {"Ju-88A", "Ju88A4"},
};

}  // namespace

bool CMsnAircraft::Read(const CSmPropNode* list, int kind, const char* name, CMission* mission) {
  m_mission = mission;
  CMsnObject::Read(list, kind, name, mission);
  if (!AcceptCount()) return false;
  m_aircraft.assign(static_cast<size_t>(m_count), 0);
  m_formationOffsets.assign(static_cast<size_t>(m_count), {0, 0, 0});
  // The three arrays run in parallel: one index is the same aircraft's handle, formation offset
  // and start position.
  m_startPositions.assign(static_cast<size_t>(m_count), {0, 0, 0});
  std::string text;
  int v;
  float f;
  // 1. The aircraft type, its scene file and the loadout file beside it.
  if (GetText(list, MSN_KEY(msnAircraft), &text)) {
    // GetSceneFile does nothing until this is set, and it looks the type up only once, so the
    // short name must be settled before the call below.
    m_hasType = true;
    m_typeName = text.empty() ? "P51D" : text;
    // A name that is not in the table stays as written, so a mission may also give the short name
    // directly. The comparison ignores case.
    for (const TypeAlias& a : kTypeTable)
      if (StrCompareNoCase(a.name, m_typeName.c_str()) == 0) m_typeName = a.shortName;
    const char* scene = GetSceneFile();
    const char* slash = scene ? std::strrchr(scene, '/') : nullptr;
    if (slash) {
      // Keeps the folder with its slash and swaps the file name: planes/P51D/body.sm leads to
      // planes/P51D/loadout.mpf. A scene path without a slash loads no loadout.
      std::string loadout(scene, static_cast<size_t>(slash - scene + 1));
      loadout += "loadout.mpf";
      delete m_loadout;
      m_loadout = ReadPropListFile(loadout.c_str());
      m_description = DescriptionOf(m_loadout);
    }
  }
  // 2 .. 12.
  m_throwModifier = GetNumber(list, MSN_KEY(msnThrowModifier), &f) ? f : 1.0f;
  if (GetInt(list, MSN_KEY(msnVelocity), &v)) m_velocity = v;
  if (GetText(list, MSN_KEY(msnName), &text)) m_displayName = text;
  if (GetText(list, MSN_KEY(msnSquadron), &text) && !text.empty()) {
    // Here msnSquadron names a property file. Its description replaces the name read from msnName,
    // and a missing file or description leaves that name in place. The list is only needed for the
    // identifier, so it is deleted at once.
    CSmPropList* desc = ReadPropListFile(text.c_str());
    if (int32_t d = DescriptionOf(desc)) m_displayName = SM_IDToStr(d);
    delete desc;
  }
  if (GetInt(list, MSN_KEY(msnAltitude), &v)) {
    m_altitude = v;
    // As with ground units, this replaces a height taken from msnCoordinate.
    m_position[2] = v;
  }
  if (GetInt(list, MSN_KEY(msnHeading), &v)) m_heading = v;
  if (GetText(list, MSN_KEY(msnLoadOut), &text)) m_loadoutName = text;
  if (GetText(list, MSN_KEY(msnFormation), &text))
    m_formation = std::max(0, FindInTable(g_msnFormationTable, text.c_str()));
  if (GetNumber(list, MSN_KEY(msnGasLevel), &f)) m_gasLevel = f;
  if (GetText(list, MSN_KEY(msnEscorteeName), &text)) m_escorteeName = text;
  if (GetText(list, MSN_KEY(msnAirfield), &text)) {
    m_airfieldName = text;
    // A squadron based at an airfield starts at rest, so this must come after msnVelocity is read.
    // AddStartState then adds neither speed nor autopilot.
    m_velocity = 0;
  }
  // 13. Way points.
  ReadWayPoints(GetList(list, MSN_KEY(msnWayPoints)));
  return true;
}

void CMsnAircraft::ReadWayPoints(const CSmPropNode* list) {
  m_wayPoints.clear();
  if (!list) return;
  // Declared outside the loop on purpose: each way point starts as a copy of the one before, so a
  // missing key inherits its value. If the first gives altitude 5000 and the second gives none,
  // the second is at 5000 too.
  MsnWayPoint w;  // the first way point's defaults
  for (const CSmPropNode* item = list->First(); item; item = item->Next()) {
    if (item->Type() != SM_PROP_LIST) continue;
    int v;
    float f;
    std::string text;
    if (GetInt(item, MSN_KEY(msnAltitude), &v)) w.altitude = v;
    if (GetInt(item, MSN_KEY(msnVelocity), &v)) w.velocity = v;
    if (GetInt(item, MSN_KEY(msnDuration), &v)) w.duration = v;
    if (GetNumber(item, MSN_KEY(msnWidth), &f)) w.width = f;
    if (GetText(item, MSN_KEY(msnZone), &text)) w.zone = FindInTable(g_msnZoneTable, text.c_str());
    if (const SmPropArray* a = msn::GetFirstFloats(item, MSN_KEY(msnCoordinate), 2)) {
      w.x = a->floats()[0];
      w.y = a->floats()[1];
    }
    m_wayPoints.push_back(w);
  }
}

void CMsnAircraft::Create(const char* listName, int side, int skill, int loyalty, int aggression,
                          int morale, int sanity, bool hasFactor, int factor, int count,
                          int wayPoints, CMission* mission) {
  Init(listName, side, skill, loyalty, aggression, morale, sanity, hasFactor, factor);
  m_count = count > 0 ? count : 0;
  m_aircraft.assign(static_cast<size_t>(m_count), 0);
  m_formationOffsets.assign(static_cast<size_t>(m_count), {0, 0, 0});
  m_startPositions.assign(static_cast<size_t>(m_count), {0, 0, 0});
  m_wayPoints.assign(static_cast<size_t>(wayPoints > 0 ? wayPoints : 0), MsnWayPoint{});
  // The array is overwritten with explicit zeros, because a default MsnWayPoint carries the
  // starting values that ReadWayPoints relies on.
  for (MsnWayPoint& w : m_wayPoints) w = MsnWayPoint{0, 0, 0, 0, 0, 0, 0.0f};
  m_mission = mission;
}

void CMsnAircraft::SetEscorteeName(const char* text) { m_escorteeName = Copy(text); }
const char* CMsnAircraft::GetEscorteeName() const { return OrNull(m_escorteeName); }
bool CMsnAircraft::HasEscortee() const { return !m_escorteeName.empty(); }
void CMsnAircraft::SetAirfieldName(const char* text) { m_airfieldName = Copy(text); }
const char* CMsnAircraft::GetAirfieldName() const { return OrNull(m_airfieldName); }

bool CMsnAircraft::GetStartState(int* altitude, int* velocity, int* heading) const {
  if (altitude) *altitude = m_altitude;
  if (velocity) *velocity = m_velocity;
  if (heading) *heading = m_heading;
  // True means that the squadron names no airfield and so starts in the air; the outputs are
  // filled in either case.
  return m_airfieldName.empty();
}

void CMsnAircraft::GetLoadout(int* formation, int32_t* description, std::string* loadoutName,
                              float* gasLevel) const {
  if (formation) *formation = m_formation;
  if (description) *description = m_description;
  if (loadoutName) *loadoutName = m_loadoutName;
  if (gasLevel) *gasLevel = m_gasLevel;
}

// Changes the orders only; the x and y of the way point stay as they are. An index out of range
// returns false and changes nothing.
bool CMsnAircraft::SetWayPointOrders(int index, int altitude, int velocity, int zone,
                                     int duration, float width) {
  if (index < 0 || index >= GetNumWayPoints()) return false;
  MsnWayPoint& w = m_wayPoints[static_cast<size_t>(index)];
  w.altitude = altitude;
  w.velocity = velocity;
  w.zone = zone;
  w.duration = duration;
  w.width = width;
  return true;
}

bool CMsnAircraft::GetWayPointOrders(int index, int* altitude, int* velocity, int* zone,
                                     int* duration, float* width) const {
  if (index < 0 || index >= GetNumWayPoints()) return false;
  const MsnWayPoint& w = m_wayPoints[static_cast<size_t>(index)];
  if (altitude) *altitude = w.altitude;
  if (velocity) *velocity = w.velocity;
  if (zone) *zone = w.zone;
  if (duration) *duration = w.duration;
  if (width) *width = w.width;
  return true;
}

bool CMsnAircraft::GetWayPoint(int index, double* x, double* y, double* altitude) const {
  if (index < 0 || index >= GetNumWayPoints()) return false;
  const MsnWayPoint& w = m_wayPoints[static_cast<size_t>(index)];
  if (x) *x = w.x;
  if (y) *y = w.y;
  if (altitude) *altitude = w.altitude;
  return true;
}

const char* CMsnAircraft::GetSceneFile() {
  if (!m_sceneFileLooked && m_hasType) {
    // Set before the lookup so that a failed search is not repeated and its message appears once.
    m_sceneFileLooked = true;
    const CSmPropNode* entry = MissionGetHost()->FindAircraftEntry(m_typeName.c_str());
    std::string scene;
    if (!entry) {
      debug_message("Mission: squadron %s names the aircraft type \"%s\", which the aircraft "
                    "list does not hold; the squadron gets no aircraft",
                    m_listName.c_str(), m_typeName.c_str());
    } else if (!GetText(entry, MSN_KEY(SMFile), &scene) || scene.empty()) {
      debug_message("Mission: the aircraft list entry of \"%s\" has no SMFile; squadron %s "
                    "gets no aircraft",
                    m_typeName.c_str(), m_listName.c_str());
    }
    // Also reached after a failure, with scene still empty, which makes the base version return
    // null.
    m_sceneFile = scene.c_str();
  }
  return CMsnObject::GetSceneFile();
}

const char* CMsnAircraft::GetTypeName() const { return m_hasType ? m_typeName.c_str() : nullptr; }
const char* CMsnAircraft::GetDescription() const {
  return m_description ? SM_IDToStr(m_description) : nullptr;
}

void CMsnAircraft::SetupObject(CGameObject* object, CSmPropList* creationList) {
  CMsnObject::SetupObject(object, creationList);
  AddStartState(creationList);
}

void CMsnAircraft::AddStartState(CSmPropList* creationList) const {
  // A speed of 0 adds nothing, so an aircraft that starts at rest gets no autopilot property
  // either.
  if (m_velocity != 0 && creationList) {
    creationList->AddProperty(MSN_KEY(phyMPH), SM_PROP_FLOAT, SmPropValue::Float(float(m_velocity)));
    creationList->AddProperty(MSN_KEY(inpSetAutopilot), SM_PROP_FLOAT, SmPropValue::Float(1.0f));
  }
}

CSmPropList* CMsnAircraft::MakeObjectProps() {
  CSmPropList* props = CMsnObject::MakeObjectProps();
  AppendLoadout(props, m_loadout, m_loadoutName, m_gasLevel);
  return props;
}

bool CMsnAircraft::AddAircraft(SmHandle object, CSmPropList* creationList) {
  // The slot is taken from m_slot, which this method reads but does not advance, so it must be set
  // before each call. Adding to the same slot again replaces its handle.
  if (m_slot < 0 || m_slot >= m_count || m_slot >= static_cast<int>(m_aircraft.size())) return false;
  m_aircraft[static_cast<size_t>(m_slot)] = object;
  // Slot 0 leads the squadron until OnObjectDestroyed has to pick another leader.
  if (m_slot == 0) m_leader = object;
  // Every aircraft of a squadron carries an AI pilot; it flies while no
  // person mans the aircraft's station.
  AttachAircraftPilot(dynamic_cast<CAircraft*>(CGameObject::FromHandle(object)));
  m_members.insert(object);
  MarkTargetObject(object);
  AddStartState(creationList);
  if (CSmPropList* props = ObjectProps(object)) {
    int32_t name = m_description ? m_description : SM_StrToID("Unknown");
    props->SetProperty(MSN_KEY(obName), SM_PROP_STRING, SmPropValue::Id(name));
    // On the object, msnSquadron carries the display name itself, unlike the mission key of that
    // name, which Read treats as a file.
    if (!m_displayName.empty())
      props->SetProperty(MSN_KEY(msnSquadron), SM_PROP_STRING,
                         SmPropValue::Id(SM_StrToID(m_displayName.c_str())));
  }
  return true;
}

void CMsnAircraft::OnObjectDestroyed(SmHandle handle) {
  CMissionHost* host = MissionGetHost();
  // The new leader is chosen before the destruction factor is tested, so a squadron that is not a
  // target also gets one. The first live aircraft in slot order is taken; if there is none,
  // m_leader stays 0.
  if (handle != 0 && handle == m_leader) {
    m_leader = 0;
    for (SmHandle& h : m_aircraft) {
      // The lost aircraft is skipped but its slot is not cleared, because the loop at the end
      // still has to find the handle to count the loss.
      if (h == 0 || h == handle) continue;
      if (!smResolve(h)) {
        // Handles that no longer resolve are emptied on the way; the walk stops at the new leader,
        // so later slots may still hold stale ones.
        h = 0;
        continue;
      }
      if (host->IsLiveGameObject(h)) {
        m_leader = h;
        break;
      }
    }
  }
  if (!m_hasDestructionFactor || m_count == 0) return;
  for (SmHandle h : m_aircraft)
    if (h != 0 && h == handle) CountLoss(handle, true);
}

bool CMsnAircraft::GetFormationOffset(int slot, double out[3]) const {
  if (slot < 0 || slot >= static_cast<int>(m_formationOffsets.size())) return false;
  for (int i = 0; i < 3; ++i) out[i] = m_formationOffsets[static_cast<size_t>(slot)][i];
  return true;
}
bool CMsnAircraft::GetStartPosition(int slot, double out[3]) const {
  if (slot < 0 || slot >= static_cast<int>(m_startPositions.size())) return false;
  for (int i = 0; i < 3; ++i) out[i] = m_startPositions[static_cast<size_t>(slot)][i];
  return true;
}
bool CMsnAircraft::SetFormationOffset(int slot, const double in[3]) {
  if (slot < 0 || slot >= static_cast<int>(m_formationOffsets.size())) return false;
  for (int i = 0; i < 3; ++i) m_formationOffsets[static_cast<size_t>(slot)][i] = in[i];
  return true;
}
bool CMsnAircraft::SetStartPosition(int slot, const double in[3]) {
  if (slot < 0 || slot >= static_cast<int>(m_startPositions.size())) return false;
  for (int i = 0; i < 3; ++i) m_startPositions[static_cast<size_t>(slot)][i] = in[i];
  return true;
}

CSmPropList* CMsnAircraft::BuildWayPointList() const {
  // The result is null without way points and otherwise a new list that the caller takes over.
  // Points and command lists alternate, each command list following its point. Two way points give
  // W0 with aiTakeOff, W1 and W2 each with their changed orders, then W3 with aiLand.
  if (m_wayPoints.empty()) return nullptr;
  CSmPropList* list = new CSmPropList();
  auto addPoint = [&](int k, double x, double y) {
    float xy[2] = {static_cast<float>(x), static_cast<float>(y)};
    SmPropArray* a = SmPropArray::Make(xy, 2);
    std::string name = "W" + std::to_string(k);
    list->AddProperty(SM_StrToID(name.c_str()), SM_PROP_FLOATARRAY, SmPropValue::Array(a));
    SmPropArray::Free(a);
  };
  auto addCommands = [&](CSmPropList& commands) {
    // A way point whose orders all equal those of the one before adds only its position.
    if (commands.Count() == 0) return;
    list->AddProperty(0, SM_PROP_LIST, SmPropValue::List(&commands));
  };
  auto flag = [](CSmPropList& l, int32_t id) {
    // The identifier serves as both the name and the value of the flag.
    l.AddProperty(id, SM_PROP_FLAG, SmPropValue::Id(id));
  };
  // Stays at the origin when the squadron has no slot 0, since GetStartPosition then returns false
  // and writes nothing.
  double start[3] = {0, 0, 0};
  GetStartPosition(0, start);
  addPoint(0, start[0], start[1]);
  {
    CSmPropList c;
    flag(c, MSN_KEY(aiTakeOff));
    addCommands(c);
  }
  // Starting values that an ordinary way point does not hold, so the first one differs from them
  // and its orders are written out in full.
  MsnWayPoint prev{0, 0, 0xFFFFFF, 0xFFFFFF, -1, 0xFFFF, 1e10f};
  for (size_t k = 0; k < m_wayPoints.size(); ++k) {
    const MsnWayPoint& w = m_wayPoints[k];
    addPoint(static_cast<int>(k + 1), w.x, w.y);
    CSmPropList c;
    if (w.altitude != prev.altitude)
      c.AddProperty(MSN_KEY(aiAltitude), SM_PROP_FLOAT, SmPropValue::Float(float(w.altitude)));
    if (w.velocity != prev.velocity)
      c.AddProperty(MSN_KEY(aiMPH), SM_PROP_FLOAT, SmPropValue::Float(float(w.velocity)));
    if (w.duration != prev.duration)
      c.AddProperty(MSN_KEY(aiDuration), SM_PROP_FLOAT, SmPropValue::Float(float(w.duration)));
    if (w.width != prev.width)
      c.AddProperty(MSN_KEY(aiWidth), SM_PROP_FLOAT, SmPropValue::Float(w.width));
    // An unknown zone name was stored as -1 and writes no zone order, but it still becomes prev.
    // For the zones cap, unknown, cap, the order is thus written at the first and again at the
    // third.
    if (w.zone != prev.zone && w.zone >= 0 && w.zone <= 4) {
      const char* set = nullptr;
      int32_t order = 0;
      switch (w.zone) {
        case 1: set = "cap_set"; order = MSN_KEY(aiCAP); break;
        case 2: set = "sweep_set"; order = MSN_KEY(aiSweep); break;
        case 3: set = "bomb_set"; order = MSN_KEY(aiBomb); break;
        default: order = MSN_KEY(aiNormal); break;
      }
      CSmPropList targets;
      // Zone 0 has no target set, so it writes an empty aiTargets list followed by aiNormal. Zone
      // 3 writes aiTargets holding bomb_set and then aiBomb.
      if (set) {
        int32_t id = SM_StrToID(set);
        targets.AddProperty(0, SM_PROP_STRING, SmPropValue::Id(id));
      }
      c.AddProperty(MSN_KEY(aiTargets), SM_PROP_LIST, SmPropValue::List(&targets));
      flag(c, order);
    }
    addCommands(c);
    // Comparing with the way point just before, rather than with the first, matches the way
    // ReadWayPoints passes values on.
    prev = w;
  }
  // The path closes where it began, so the landing point has the same x and y as W0.
  addPoint(static_cast<int>(m_wayPoints.size() + 1), start[0], start[1]);
  {
    CSmPropList c;
    flag(c, MSN_KEY(aiLand));
    addCommands(c);
  }
  return list;
}
