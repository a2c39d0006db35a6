/*
 * Overlays figures from up to three workshop entries onto a model's property lists, editing each
 * list in place. CatalogueAircraftLists comes first for a model: it restarts the shared static
 * state, records which part names are wings, rudders and elevators, and works out the weight
 * scale. CatalogueModelPart then takes one list at a time, finds the part's class and passes the
 * list to the airfoil, engine or propeller step, which rely on that state. Flyable stands apart
 * from this path and checks an entry's figures against fixed ranges, so an entry can be turned
 * down before it is set.
 */
#include "engine/modelcatalog.h"

#include <algorithm>
#include <cstring>

#include <cmath>
#include <iterator>

#include "engine/gameobject.h"
#include "engine/propreader.h"
#include "foundation/debug.h"
#include "foundation/persist.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

CCatalogueEntry CModelCatalogue::s_aircraft, CModelCatalogue::s_engine, CModelCatalogue::s_propeller;
std::vector<int32_t> CModelCatalogue::s_mainWing, CModelCatalogue::s_rudder,
    CModelCatalogue::s_elevator;
// Neither Reset nor a new model clears this count.
int CModelCatalogue::s_refused = 0;
// -1 stands for "not known": it stays when the model's list gives no float phyLBS, and the scale
// then stays 1.
float CModelCatalogue::s_modelWeight = -1.0f;
float CModelCatalogue::s_workshopWeight = -1.0f;
float CModelCatalogue::s_scale = 1.0f;
float CModelCatalogue::s_engineWeight = 0.001f;
float CModelCatalogue::s_propellerWeight = 0.0f;
float CModelCatalogue::s_velocityFactor = 1.0f;
SmHandle CModelCatalogue::s_engineObject = 0;

namespace {

int32_t Id(const char* name) { return SM_StrToID(name); }

// ---- property helpers on a list (a type-6 node) ----

void SetFloat(CSmPropNode* list, const char* name, float v) {
  list->SetProperty(Id(name), SM_PROP_FLOAT, SmPropValue::Float(v));
}
// Despite the name, the flag is stored as the float 1.0, the type GetFloat accepts.
void SetInteger(CSmPropNode* list, const char* name) { SetFloat(list, name, 1.0f); }
void SetIdentifier(CSmPropNode* list, const char* name, int32_t id) {
  list->SetProperty(Id(name), SM_PROP_STRING, SmPropValue::Id(id));
}
// v must hold n floats. Make and Free are paired in here, so a caller has nothing to release.
void SetFloats(CSmPropNode* list, const char* name, const float* v, int n) {
  SmPropArray* a = SmPropArray::Make(v, n);
  list->SetProperty(Id(name), SM_PROP_FLOATARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
}
void Remove(CSmPropNode* list, const char* name) {
  // One call may leave further properties of the same name, so removal repeats until none is
  // found.
  while (list->RemoveProperty(Id(name))) {
  }
}
// A float of the list; false when absent or not a float.
bool GetFloat(const CSmPropNode* list, const char* name, float* out) {
  SmPropValue v;
  // On failure *out keeps its value; callers preset it to 0 and use that as the default.
  if (list->GetProperty(Id(name), &v) != SM_PROP_FLOAT) return false;
  *out = v.f;
  return true;
}
// Copies an entry's float into the list under another name when not 0.
void FloatWhenSet(const CCatalogueEntry& e, const char* key, CSmPropNode* list, const char* name) {
  const float v = e.GetFloat(key);
  if (v != 0.0f) SetFloat(list, name, v);
}

// The identifiers of an identifier or identifier-list node.
void AppendIds(const CSmPropNode* list, const char* name, std::vector<int32_t>* out) {
  SmPropValue v;
  const uint32_t type = list->GetProperty(Id(name), &v);
  if (type == SM_PROP_STRING) {
    out->push_back(v.id);
  } else if (type == SM_PROP_STRINGARRAY && v.array) {
    for (int32_t i = 0; i < v.array->count; ++i) out->push_back(v.array->ids()[i]);
  }
}

bool Contains(const std::vector<int32_t>& names, int32_t id) {
  return std::find(names.begin(), names.end(), id) != names.end();
}

// Whether the part is of the named class or derived from it: by its game
// object when there is one, else by an instance of its class made for the
// test.
bool IsKind(CPersistObject* part, int32_t classId, const char* base) {
  // An unknown base class answers false, as does a missing part with class 0 or a class id that
  // has no name.
  const CPersistInfo* info = CPersistInfo::Find(base);
  if (!info) return false;
  // An existing object decides by its own type, and classId is then ignored.
  if (part) return part->IsKindOf(info);
  if (!classId) return false;
  const char* name = SM_IDToStr(classId);
  if (!name) return false;
  // The probe is a real instance, so the class's constructor and destructor both run for this
  // test. When no instance can be made the answer is false.
  CPersistObject* probe = CPersistInfo::CreateInstanceOf(name);
  const bool kind = probe && probe->IsKindOf(info);
  delete probe;
  return kind;
}

}  // namespace

// ---- entries ----

CCatalogueEntry::CCatalogueEntry(CPropertyFile* file) {
  // A null file leaves the entry unset. A file without blocks still yields a set entry with an
  // empty list, in which each key reads as missing.
  if (!file) return;
  // The blocks' nodes in order, so that a key is found in the first block
  // that has it.
  auto own = std::make_shared<CSmPropList>();
  for (CSmPropList* block = GetProps(file); block; block = GetNextProps(file, block)) AppendPropList(block, own.get());
  m_own = own;
  m_list = m_own.get();
}

const CSmPropNode* CCatalogueEntry::Find(const char* key) const {
  return m_list ? m_list->Find(SM_StrToID(key)) : nullptr;
}

float CCatalogueEntry::GetFloat(const char* key) const {
  const CSmPropNode* n = Find(key);
  // Only a float node counts: a number stored under another type reads as 0, the same as a missing
  // key.
  return n && n->Type() == SM_PROP_FLOAT ? n->Value().f : 0.0f;
}

int32_t CCatalogueEntry::GetID(const char* key) const {
  const CSmPropNode* n = Find(key);
  return n && n->Type() == SM_PROP_STRING ? n->Value().id : 0;
}

const CSmPropNode* CCatalogueEntry::GetList(const char* key) const {
  const CSmPropNode* n = Find(key);
  return n && n->Type() == SM_PROP_LIST ? n : nullptr;
}

// ---- the catalogue ----

void CModelCatalogue::Reset() {
  // The weights, the scale and the engine handle keep their last values here;
  // CatalogueAircraftLists restarts those. The velocity factor is left alone by both.
  s_aircraft = s_engine = s_propeller = CCatalogueEntry();
  s_mainWing.clear();
  s_rudder.clear();
  s_elevator.clear();
}

void CModelCatalogue::CatalogueAircraftLists(const CSmPropNode* list) {
  // The restart comes before the null test, so even a model without a list drops what the previous
  // one left behind.
  s_modelWeight = -1.0f;
  s_workshopWeight = -1.0f;
  s_scale = 1.0f;
  s_engineWeight = 0.001f;
  // A propeller weighed for an earlier model must not weigh on this one.
  s_propellerWeight = 0.0f;
  s_engineObject = 0;
  s_mainWing.clear();
  s_rudder.clear();
  s_elevator.clear();
  if (!list) return;
  AppendIds(list, "aircLeftWing", &s_mainWing);
  AppendIds(list, "aircRightWing", &s_mainWing);
  AppendIds(list, "aircHStab", &s_elevator);
  AppendIds(list, "aircVStab", &s_rudder);
  SmPropValue v;
  const uint32_t type = list->GetProperty(Id("phyLBS"), &v);
  if (type == SM_PROP_FLOAT) s_modelWeight = v.f;
  // Without phyLBS there is nothing to compare with, so the workshop weight stays -1 and the scale
  // 1.
  if (type == 0) return;
  if (!s_aircraft.IsSet()) return;
  // An entry without "Weight" gives 0 here, which keeps the scale at 1. For example, a workshop
  // weight of 6 over a model weight of 4 gives 1.5, and ScaleWeight then turns a part's 2 into 3.
  s_workshopWeight = s_aircraft.GetFloat("Weight");
  // Only a known, positive model weight can be scaled.
  if (s_workshopWeight != 0.0f && s_modelWeight > 0.0f) s_scale = s_workshopWeight / s_modelWeight;
}

// Only the three engine classes named below are exchanged; other classes come back unchanged, as
// do these when the entry has no "Proto".
int32_t CModelCatalogue::ReplaceEngineClass(int32_t classId) {
  if (!s_engine.IsSet() || classId == 0) return classId;
  if (classId != Id("CRCEngineIC") && classId != Id("CRCEngineElec") && classId != Id("CRCEngineDF"))
    return classId;
  const int32_t proto = s_engine.GetID("Proto");
  return proto ? proto : classId;
}

void CModelCatalogue::CatalogueModelPart(CPersistObject* part, SmHandle handle, int32_t nameId,
                                         int32_t classId, CSmPropNode* list) {
  if (!IsOn() || !list) return;
  // Remembers that the class came from the list and not from the caller, which decides at the end
  // whether the weight is scaled.
  bool fromProto = false;
  int32_t cls = classId;
  if (!cls) {
    SmPropValue v;
    if (list->GetProperty(Id("obProto"), &v) == SM_PROP_STRING) {
      cls = v.id;
      fromProto = true;
    }
  }
  if (cls) {
    if (cls == Id("CAircraft")) {
      const float w = s_aircraft.GetFloat("Weight");
      // The aircraft object takes the workshop weight as it stands. When the caller names the
      // class, the scaling at the end is skipped, so the figure is not multiplied again.
      if (w != 0.0f) SetFloat(list, "phyLBS", w);
      const float cg[3] = {s_aircraft.GetFloat("CGRight"), s_aircraft.GetFloat("CGForward"),
                           s_aircraft.GetFloat("CGUp")};
      SetFloats(list, "phyCGDelta", cg, 3);
    } else if (cls == Id("CAirfoil")) {
      AirfoilPart(nameId, list);
    }
    // The two kind tests are independent of each other and of the class comparisons above. IsSet
    // comes first because IsKind may have to build a probe object.
    if (s_engine.IsSet() && IsKind(part, cls, "CEngineBase")) EnginePart(part, handle, list);
    if (s_propeller.IsSet() && IsKind(part, cls, "CPropeller")) PropellerPart(list);
  } else {
    // A part with neither a class nor an obProto identifier can still carry a fuel tank; its
    // capacity is replaced inside the nested obFuel list.
    const CSmPropNode* fuel = list->Find(Id("obFuel"));
    if (fuel && fuel->Type() == SM_PROP_LIST) {
      const float maxFuel = s_aircraft.GetFloat("MaxFuel");
      if (maxFuel != 0.0f) SetFloat(const_cast<CSmPropNode*>(fuel), "CapacityGal", maxFuel);
    }
  }
  // Runs after the steps above, so it works on what they left in the list. A part whose class the
  // caller passed in is not scaled.
  if ((fromProto || !cls) && s_scale != 1.0f) ScaleWeight(list);
}

// The wash scale of an element's airWash, a list of the source's name and
// the scale (a float, or a float array of scale and offset), raised by `add`
// and held at 0 or above.
static void AddWash(CSmPropNode* w, float add) {
  if (!w) return;
  if (w->Type() == SM_PROP_LIST) {
    // The first float or float array is taken to be the scale, and the walk stops there so that
    // later numbers stay as they are. With add 0.2 a scale of 0.5 becomes 0.7; with add -0.8 it
    // would be -0.3 and is held at 0.
    for (CSmPropNode* item = w->First(); item; item = item->Next())
      if (item->Type() == SM_PROP_FLOAT || item->Type() == SM_PROP_FLOATARRAY) {
        AddWash(item, add);
        return;
      }
  } else if (w->Type() == SM_PROP_FLOAT) {
    w->SetValue(SM_PROP_FLOAT, SmPropValue::Float(std::max(0.0f, w->Value().f + add)));
  } else if (w->Type() == SM_PROP_FLOATARRAY && w->Value().array && w->Value().array->count > 0) {
    // The first float is changed within the node's own array, and the offset behind it is not
    // touched.
    float* first = w->Value().array->floats();
    *first = std::max(0.0f, *first + add);
  }
}

void CModelCatalogue::AirfoilPart(int32_t nameId, CSmPropNode* list) {
  // The first match wins: a name listed both as a wing and as a stabiliser is treated as a main
  // wing. A name in none of the three lists leaves the part unchanged.
  const char* group = Contains(s_mainWing, nameId)   ? "MainWing"
                      : Contains(s_rudder, nameId)   ? "Rudder"
                      : Contains(s_elevator, nameId) ? "Elevator"
                                                     : nullptr;
  if (!group) return;
  const CSmPropNode* e = s_aircraft.GetList(group);
  if (!e) return;
  CCatalogueEntry g(e);
  const int32_t section = g.GetID("Airfoil");
  const float incidence = g.GetFloat("Incidence");
  const float wash = g.GetFloat("Wash");
  const float up = g.GetFloat("RangeUp"), down = g.GetFloat("RangeDown");
  const float speed = g.GetFloat("ControlSpeed");
  // Each obAirfoil entry of the part is one airfoil element, as the airfoil
  // reads them; the nested lists inside an entry (its airWash) are the
  // element's own properties, not elements.
  const int32_t obAirfoil = Id("obAirfoil");
  // Changes go into el's own nested list and not into the list being walked, so el->Next() stays
  // valid.
  for (CSmPropNode* el = list->First(); el; el = el->Next()) {
    if (el->Name() != obAirfoil || el->Type() != SM_PROP_LIST) continue;
    if (section) SetIdentifier(el, "airSection", section);
    // The workshop incidence adds to the model's: 2 on an element with 1.5 gives 3.5. A second
    // pass over the same list would add it again.
    if (incidence != 0.0f) {
      float inc = 0.0f;
      GetFloat(el, "airInc", &inc);
      SetFloat(el, "airInc", incidence + inc);
    }
    // Wash is given in hundredths: 25 raises the scale by 0.25. An element without airWash passes
    // null, which AddWash ignores.
    if (wash != 0.0f) AddWash(el->Find(Id("airWash")), wash * 0.01f);
    // Only elements that already have airMax take a range, and those with airFlap keep their own.
    // A RangeUp of 30 with a velocity factor of 2 is stored as 30 * 2 / 60 = 1.
    if (el->Find(Id("airMax")) && !el->Find(Id("airFlap"))) {
      const float range[2] = {up * s_velocityFactor / 60.0f, down * s_velocityFactor / 60.0f};
      SetFloats(el, "airMax", range, 2);
      if (speed != 0.0f) SetFloat(el, "airRuntime", speed);
    }
  }
}

void CModelCatalogue::EnginePart(CPersistObject* part, SmHandle handle, CSmPropNode* list) {
  const CCatalogueEntry& e = s_engine;
  // One property carries both figures, the power first and the speed second.
  const float hp[2] = {e.GetFloat("MaxHP"), e.GetFloat("MaxRPM")};
  SetFloats(list, "engMaxHP", hp, 2);
  if (e.GetID("Direction") == Id("CClockwise")) SetInteger(list, "engBackwards");
  float weight = e.GetFloat("Weight");
  // Without a workshop weight the model's own phyPounds is recorded; if that is missing too, the
  // earlier weight and handle stand. The list's weight is not changed here. With several engines
  // the last one weighed is kept.
  if (weight == 0.0f) GetFloat(list, "phyPounds", &weight);
  if (weight != 0.0f) {
    s_engineWeight = weight;
    s_engineObject = handle;
  }
  // The cast gives null for a missing part or one that is not a game object, and the flag is then
  // left out.
  if (CGameObject* g = dynamic_cast<CGameObject*>(part)) g->m_obFlags |= CGameObject::kNoWeightSharing;
  FloatWhenSet(e, "GearRatio", list, "engGearRatio");
  FloatWhenSet(e, "SFC", list, "engSFC");
  FloatWhenSet(e, "Friction", list, "engFriction");
  FloatWhenSet(e, "IdleRPM", list, "engIdleRPM");
  FloatWhenSet(e, "DieRPM", list, "engDieRPM");
  FloatWhenSet(e, "ThrottleIdle", list, "engThrotIdle");
  // The thrust angles come from the aircraft entry, not from the engine entry that supplies the
  // other figures.
  if (const CSmPropNode* engine1 = s_aircraft.GetList("Engine1")) {
    CCatalogueEntry t(engine1);
    const float right = t.GetFloat("RightThrust"), downThrust = t.GetFloat("DownThrust");
    CSmObject* object = smResolve(handle);
    CSmObject* top = object ? object->GetRoot() : nullptr;
    // The search starts at the top of the scene tree, so the spinner need not lie below the engine
    // part.
    CSmObject* spinner = top ? top->FindDescendantByName(uint32_t(Id("spinner"))) : nullptr;
    if ((right != 0.0f || downThrust != 0.0f) && spinner) {
      // The turn starts from the spinner's present local matrix, so each run adds to the turns
      // already made.
      SmMatrix rx, rz, m = *spinner->GetLocalMatrix();
      smRotX(-downThrust, &rx);
      smRotZ(-right, &rz);
      smCompose(&m, &rx, &m);
      smCompose(&m, &rz, &m);
      spinner->SetMatrix(&m);
    }
  }
  const int32_t sounds = e.GetID("Sounds");
  if (sounds) SetIdentifier(list, "obSoundRoot", sounds);
}

void CModelCatalogue::PropellerPart(CSmPropNode* list) {
  const CCatalogueEntry& e = s_propeller;
  FloatWhenSet(e, "NumBlades", list, "propBlades");
  FloatWhenSet(e, "MinPitch", list, "propMinPitch");
  FloatWhenSet(e, "MaxPitch", list, "propMaxPitch");
  FloatWhenSet(e, "Radius", list, "propRadius");
  float weight = e.GetFloat("Weight");
  // The model's phyPounds stands in for a missing workshop weight. If neither gives one, phyLBS
  // stays in the list and the recorded weight is not changed.
  if (weight == 0.0f) GetFloat(list, "phyPounds", &weight);
  if (weight != 0.0f) {
    // phyLBS goes so that the weight is not given twice under two names.
    Remove(list, "phyLBS");
    SetFloat(list, "phyPounds", weight);
    s_propellerWeight = weight;
  }
  FloatWhenSet(e, "Efficiency", list, "airK");
  FloatWhenSet(e, "Aspect", list, "airAR");
  // The two flags exclude each other, so setting one removes the other. An entry without
  // "VariableSpeed" counts as constant.
  if (e.GetFloat("VariableSpeed") != 0.0f) {
    SetInteger(list, "propVariable");
    Remove(list, "propConstant");
  } else {
    SetInteger(list, "propConstant");
    Remove(list, "propVariable");
  }
  if (const CSmPropNode* elements = e.Find("propElements");
      elements && elements->Type() == SM_PROP_FLOATARRAY && elements->Value().array)
    list->SetProperty(Id("propElements"), SM_PROP_FLOATARRAY, elements->Value());
  if (const CSmPropNode* sections = e.Find("airSection");
      sections && (sections->Type() == SM_PROP_STRINGARRAY || sections->Type() == SM_PROP_STRING))
    list->SetProperty(Id("airSection"), sections->Type(), sections->Value());
  if (e.GetFloat("Folding") != 0.0f) SetInteger(list, "propFolding");
  // Both unit marks go before the copy below is taken, so rest carries neither and the list ends
  // up with a single propMM.
  Remove(list, "propIN");
  Remove(list, "propMM");
  // The entry's lengths are millimetres: propMM goes first so that it
  // applies to every length of the list.
  CSmPropList rest(*list);
  // The copy must exist before this line, because the list is emptied and then refilled from it in
  // the same order.
  list->Clear();
  list->AddProperty(Id("propMM"), SM_PROP_FLOAT, SmPropValue::Float(1.0f));
  list->AppendCopy(&rest);
}

void CModelCatalogue::ScaleWeight(CSmPropNode* list) {
  // The list's own phyLBS comes first; the one inside "plus" is looked for only when the list has
  // none. phyPounds is not looked at.
  CSmPropNode* lbs = list->Find(Id("phyLBS"));
  if (!lbs) {
    CSmPropNode* plus = list->Find(Id("plus"));
    if (plus && plus->Type() == SM_PROP_LIST) lbs = plus->Find(Id("phyLBS"));
  }
  if (lbs && lbs->Type() == SM_PROP_FLOAT)
    lbs->SetValue(SM_PROP_FLOAT, SmPropValue::Float(lbs->Value().f * s_scale));
}

namespace {

// A figure of a workshop entry and the range a model can fly it in. With
// `positive` a given figure must lie above 0 (0 means "the model's own"
// and passes); otherwise it lies within [low, high].
struct FigureRange {
  const char* key;
  bool positive;
  // low is not used when positive is set.
  float low, high;
};

const FigureRange kAircraftFigures[] = {
    {"Weight", true, 0, 1000},     {"MaxFuel", false, 0, 100},        {"StartInAirSpeed", false, 0, 1000},
    {"CGRight", false, -50, 50},   {"CGForward", false, -50, 50},     {"CGUp", false, -50, 50},
};
// Applied to each of the lists MainWing, Rudder and Elevator.
const FigureRange kSurfaceFigures[] = {
    {"Incidence", false, -90, 90}, {"Wash", false, -1000, 1000},      {"RangeUp", false, 0, 180},
    {"RangeDown", false, 0, 180},  {"ControlSpeed", false, 0, 100},
};
const FigureRange kEngineFigures[] = {
    {"MaxHP", true, 0, 1000},      {"MaxRPM", true, 0, 1000000},      {"Weight", true, 0, 1000},
    {"GearRatio", true, 0, 100},   {"SFC", false, 0, 1000},           {"Friction", false, 0, 1000},
    {"IdleRPM", false, 0, 1000000}, {"DieRPM", false, 0, 1000000},    {"ThrottleIdle", false, 0, 1},
};
const FigureRange kPropellerFigures[] = {
    {"Radius", true, 0, 10000},    {"Weight", true, 0, 1000},         {"NumBlades", true, 0, 16},
    {"MinPitch", false, -90, 90},  {"MaxPitch", false, -90, 90},      {"Efficiency", false, 0, 100},
    {"Aspect", false, 0, 1000},
};

// Logs each figure of the list outside its range; true when all lie inside.
template <size_t N>
bool FiguresFit(const CSmPropNode* list, const FigureRange (&figures)[N], const char* file, const char* where) {
  bool fit = true;
  for (const FigureRange& f : figures) {
    SmPropValue v;
    // A missing list, a missing key or a value that is not a float passes, matching
    // CCatalogueEntry::GetFloat, which reads such a key as 0.
    if (list == nullptr || SM_GetProperty(list, SM_StrToID(f.key), &v) != SM_PROP_FLOAT) continue;
    const float x = v.f;
    // The upper limit itself is allowed. A Weight of 0 or 1000 passes, while -0.5 and 1000.5 fail.
    // NaN fails each comparison and is therefore logged too.
    const bool inside = f.positive ? (x == 0.0f || (x > 0.0f && x <= f.high)) : (x >= f.low && x <= f.high);
    if (inside && std::isfinite(x)) continue;
    debug_message("Model file \"%s\": %s%s%s = %g is outside what a model can fly (%s%g to %g)", file, where,
                  *where ? " " : "", f.key, double(x), f.positive ? "above " : "", double(f.positive ? 0 : f.low),
                  double(f.high));
    fit = false;
  }
  return fit;
}

}  // namespace

CPropertyReader* CModelCatalogue::Flyable(CPropertyReader* entry, Kind kind) {
  // With no entry or no file there is nothing to check, and the argument goes back as it came.
  if (entry == nullptr || entry->File() == nullptr) return entry;
  const char* file = entry->FileName().c_str();
  bool fit = true;
  // Every block is checked, although a lookup through CCatalogueEntry takes a key from the first
  // block that has it. A bad figure in a later block therefore refuses the entry as well.
  for (CSmPropList* block = GetNextProps(entry->File(), nullptr); block != nullptr;
       block = GetNextProps(entry->File(), block)) {
    switch (kind) {
      case Kind::kAircraft:
        // FiguresFit stands to the left of && so that it still runs, and logs, after an earlier
        // failure.
        fit = FiguresFit(block, kAircraftFigures, file, "") && fit;
        for (const char* surface : {"MainWing", "Rudder", "Elevator"})
          fit = FiguresFit(CPropertyReader::ListGetList(block, surface), kSurfaceFigures, file, surface) && fit;
        break;
      case Kind::kEngine: fit = FiguresFit(block, kEngineFigures, file, "") && fit; break;
      case Kind::kPropeller: fit = FiguresFit(block, kPropellerFigures, file, "") && fit; break;
    }
  }
  if (fit) return entry;
  // Counts once per refused entry, however many figures were logged.
  ++s_refused;
  debug_message("Model file \"%s\": refused; the flight does not use it", file);
  return nullptr;
}
