// The mission's databases and environment: loading the field, the units'
// and the squadrons' scene databases with the loading hooks and the include
// filter, the plugs of absent units, the squadrons' aircraft and the
// player's, the winds, fog and clear colour.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/gameworld.h"
#include "engine/modelcatalog.h"
#include "environment/cloud.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/palette.h"
#include "missions/mission.h"
#include "missions/msnprops.h"
#include "missions/placement.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

CSmStrID s_obCloset("obCloset");
CSmStrID s_obProto("obProto");
CSmStrID s_obWheels("obWheels");
CSmStrID s_obSoundRoot("obSoundRoot");
CSmStrID s_targetRadius("targetRadius");

// The mission's bound engine goes before the default one. The result can still be null, so callers
// test it before using it.
CGameEngine* Engine() {
  CGameEngine* e = CMission::GetBoundEngine();
  return e ? e : CGameEngine::m_geDefault;
}

// The class a closet object is made as: the obProto of its stored list.
const char* ClosetClass(CSmObject* record) {
  if (!record || !record->properties) return nullptr;
  const CSmPropNode* closet = record->properties->Find(s_obCloset);
  if (!closet || closet->Type() != SM_PROP_LIST) return nullptr;
  const CSmPropList stored(*closet);
  SmPropValue value;
  if (stored.GetProperty(s_obProto, &value) != SM_PROP_STRING) return nullptr;
  return SM_IDToStr(value.id);
}

// The stored creation list of a closet object (its obCloset), or null.
const CSmPropNode* ClosetList(SmHandle handle) {
  // The returned node still belongs to the closet object's own properties. Callers copy it into a
  // CSmPropList of their own before they create anything from it.
  CSmObject* record = handle ? CSmObject::findAux(handle) : nullptr;
  if (!record || !record->properties) return nullptr;
  const CSmPropNode* closet = record->properties->Find(s_obCloset);
  return closet && closet->Type() == SM_PROP_LIST ? closet : nullptr;
}

// The nine numbers of an obWheels property of a creation list.
bool ReadWheels(const CSmPropList* list, float out[9]) {
  // A false return leaves out unwritten, so its content counts only after a true one. A null list
  // is accepted and reads as no wheels; numbers past the ninth are ignored.
  const CSmPropNode* node = list ? list->Find(s_obWheels) : nullptr;
  if (!node || node->Type() != SM_PROP_FLOATARRAY || !node->Value().array) return false;
  const SmPropArray* a = node->Value().array;
  if (a->count < 9) {
    debug_message("Mission: obWheels holds %d numbers (three wheel points need 9); the wheels are "
                  "not aligned",
                  int(a->count));
    return false;
  }
  for (int i = 0; i < 9; ++i) out[i] = a->floats()[i];
  return true;
}

// Closet entries (name -> handle) added since a snapshot, with their class.
template <typename F>
void ForNewClosetEntries(CGameEngine* engine, const std::map<int32_t, SmHandle>& before, F f) {
  if (!engine) return;
  // This is a copy, so f may change the closet during the walk. Entries are compared by name only:
  // one whose name was in the snapshot is passed over even if its handle is now another. They come
  // in order of name id, not in the order of the database file.
  const std::map<int32_t, SmHandle> now = engine->GetCloset();
  for (const auto& [name, handle] : now) {
    if (before.count(name)) continue;
    CSmObject* record = CSmObject::findAux(handle);
    if (const char* cls = ClosetClass(record)) f(handle, record, std::string(cls));
  }
}

// It leaves the text as it is. It is the property text hook while a squadron's catalogue entries
// are in force.
void NoPropText(str*) {}

}  // namespace

// ---- the include filter and the hooks ---------------------------------------

bool CMission::IncludeFilter(const char* fileName) {
  // The scene loader calls this as a plain function, so the mission is found through GetCurrent.
  // True lets the file load, and with no current mission nothing is held back.
  CMission* m = GetCurrent();
  if (!m || !fileName) return true;
  for (const std::string& name : m->m_hiddenNames) {
    // A hidden name matches anywhere in the path, case included: "Bridge" holds back
    // "Maps/BridgeEast.sm" as well. The test for an empty name is needed because strstr finds an
    // empty string in every path, which would stop all loading.
    if (!name.empty() && std::strstr(fileName, name.c_str())) {
      debug_message("CMission::IncludeFilter: %s is not loaded (%s is absent)", fileName,
                    name.c_str());
      ++m->m_filteredIncludes;
      return false;
    }
  }
  return true;
}

// LoadUnitFile calls this for each closet object of a unit's file, and the loading mode decides
// what it means: in mode 1 a CAircraft becomes the squadron's prototype, in mode 2 a CVehicle is
// cloned at once for the whole ground unit. Other pairs are ignored.
void CMission::OnObjectClass(SmHandle handle, CSmObject* record, const char* className) {
  CMsnObject* unit = GetLoadingUnit();
  if (!unit || !className) return;
  const int mode = GetLoadingMode();
  if (mode == 1 && std::strcmp(className, "CAircraft") == 0) {
    auto* squadron = dynamic_cast<CMsnAircraft*>(unit);
    if (squadron && squadron->GetCount() >= 1 && handle != 0 && record) {
      // The spacing is the prototype's diameter cut to a whole number: a radius of 18.7 gives
      // 37.4, so 37.
      squadron->SetSpacing(int(std::trunc(2.0 * record->GetRadius())));
      squadron->SetPrototype(handle);
    }
  } else if (mode == 2 && std::strcmp(className, "CVehicle") == 0) {
    CreateGroundVehicles(handle, record);
  }
}

// The list is filled here for the caller, who then runs it on the object through ProcessCommands.
// Everything depends on the loading unit: without one the object joins nothing and gets no
// properties. Classes other than the five named leave the list untouched.
void CMission::OnObjectCreated(CGameObject* object, CSmPropList* list, const char* className) {
  CMsnObject* unit = GetLoadingUnit();
  if (!unit || !className || !object || !list) return;
  const SmHandle handle = object->GetHandle();
  const bool unitClass = std::strcmp(className, "CTown") == 0 ||
                         std::strcmp(className, "CVehicle") == 0 ||
                         std::strcmp(className, "CAirfield") == 0 ||
                         std::strcmp(className, "CMsnTarget") == 0;
  if (std::strcmp(className, "CAircraft") == 0) {
    if (auto* squadron = dynamic_cast<CMsnAircraft*>(unit)) squadron->AddAircraft(handle, list);
  } else if (unitClass) {
    auto* group = dynamic_cast<CMsnUnit*>(unit);
    if (GetLoadingMode() == 2 && group)
      group->AddVehicle(handle, list);
    else
      unit->SetupObject(object, list);
  } else {
    return;
  }
  std::unique_ptr<CSmPropList> props(unit->MakeObjectProps());
  if (!props) props.reset(new CSmPropList());
  CSmObject* record = CSmObject::findAux(handle);
  // A sound root the object already has is kept. Otherwise it is made from the folder of the
  // unit's scene file: "Planes/Abc/abc.sm" gives "Planes/Abc/Sounds/".
  const bool hasSoundRoot = record && record->properties && record->properties->Find(s_obSoundRoot);
  if (!hasSoundRoot) {
    std::string folder = unit->GetSceneFile() ? unit->GetSceneFile() : "";
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    folder += "/Sounds/";
    props->SetProperty(s_obSoundRoot, SM_PROP_STRING, SmPropValue::Id(SM_StrToID(folder.c_str())));
  }
  list->AppendCopy(props.get());
}

// Plugs are found by name alone: the unit's list name without spaces, then "Plug#" and a number,
// so "North Field" looks for "NorthFieldPlug#0" up to "NorthFieldPlug#399". A missing number is
// skipped and does not end the search, so gaps in the numbering do no harm. A present unit has its
// plugs deleted; an absent one has them unhidden.
template <typename Unit>
void CMission::UnhidePlugs(std::vector<Unit>& units) {
  for (Unit& unit : units) {
    std::string base;
    for (const char* p = unit.GetListName() ? unit.GetListName() : ""; *p; ++p)
      if (*p != ' ') base += *p;
    base += "Plug";
    for (int k = 0; k < 400; ++k) {
      const std::string name = base + "#" + std::to_string(k);
      const int32_t id = smStrings.Find(name.c_str(), name.size());
      if (!id) continue;
      CSmObject* plug = smFindObjByName(uint32_t(id));
      if (!plug) continue;
      if (unit.IsPresent())
        smDeleteObj(plug->handle);
      else
        plug->SetFlags(plug->flags & 0xFFEu);
    }
  }
}

// The template's body is in this source file only, so other sources can link just the versions
// instantiated here. Another unit type needs a line of its own.
template void CMission::UnhidePlugs<CMsnAirfield>(std::vector<CMsnAirfield>&);
template void CMission::UnhidePlugs<CMsnObject>(std::vector<CMsnObject>&);

// ---- the palette pass and the database load ----------------------------------

void CMission::BuildClut() {
  // When g3clutbuild returns false nothing is loaded and the include filter is left as it was.
  if (!g3clutbuild()) return;
  if (!m_sceneFile.empty()) {
    smSetIncludeFilterFunc(&CMission::IncludeFilter);
    smLoadDB(m_sceneFile.c_str());
    for (CMsnAircraft& s : m_squadrons)
      if (const char* file = s.GetSceneFile()) smLoadDB(file);
  }
  // The filter is taken off even when there was no scene file, so that later loads are not tested
  // against this mission's hidden names.
  smSetIncludeFilterFunc(nullptr);
}

namespace {

// Position and target radius of an airfield, town or target from the
// engine's " Origin" list, else from the scene object of its name.
template <typename Unit>
void PlaceUnit(Unit& unit) {
  const char* listName = unit.GetListName();
  if (!listName) return;
  const std::string originName = std::string(listName) + " Origin";
  // The "Origin" list wins: when there is one, the scene object is not looked at. An airfield
  // listed as "North Field" is looked up as "North Field Origin".
  if (const CSmPropNode* origin = MissionGetHost()->GetGlobalPropList(SM_StrToID(originName.c_str()))) {
    unit.ReadTargetRadius(origin);
    return;
  }
  const int32_t id = smStrings.Find(listName, std::strlen(listName));
  if (CSmObject* o = id ? smFindObjByName(uint32_t(id)) : nullptr) {
    const SmMatrix* m = o->GetMatrix();
    unit.SetPosition(m->t[0], m->t[1], m->t[2]);
    SmPropValue v;
    // Only a float counts as a radius; with any other type, or no such property, the unit keeps
    // the radius it had.
    if (o->properties && o->properties->GetProperty(s_targetRadius, &v) == SM_PROP_FLOAT)
      unit.SetTargetRadius(v.f);
  }
}

}  // namespace

// The order matters. The field comes first, because airfields, towns and targets are then looked
// up by name in what has been loaded. Unit files next put prototypes in the closet, and aircraft
// are made from these only after every squadron's file has been read. The plugs come last, when
// the scene they are searched in is complete.
void CMission::LoadDataBase() {
  // 1.
  if (m_sceneFile.empty()) return;
  CMissionHost* host = MissionGetHost();
  // 2. The include filter (the object hooks run from here, see below).
  smSetIncludeFilterFunc(&CMission::IncludeFilter);
  // 3.
  debug_message("CMission::LoadDataBase(): Load terrain.");
  smLoadDB(m_sceneFile.c_str());
  // 4.
  debug_message("CMission::LoadDataBase(): Load airfields.");
  for (CMsnAirfield& a : m_airfields) {
    PlaceUnit(a);
    if (const char* n = a.GetListName()) {
      const std::string runwayName = std::string(n) + " Runway";
      if (const CSmPropNode* runway = host->GetGlobalPropList(SM_StrToID(runwayName.c_str())))
        a.ReadRunways(runway);
    }
    a.SetupObject(nullptr, nullptr);
  }
  // 5.
  debug_message("CMission::LoadDataBase(): Load towns.");
  for (CMsnObject& t : m_towns) {
    PlaceUnit(t);
    t.SetupObject(nullptr, nullptr);
  }
  debug_message("CMission::LoadDataBase(): Load targets.");
  for (CMsnObject& t : m_targets) {
    PlaceUnit(t);
    t.SetupObject(nullptr, nullptr);
  }
  // 6. Ground units: their vehicle prototypes wait in the closet and each
  // is cloned for every vehicle of the unit.
  debug_message("CMission::LoadDataBase(): Load ground units.");
  for (size_t i = 0; i < m_groundUnits.size(); ++i) {
    CMsnUnit& unit = m_groundUnits[i];
    // Mode 2 must be set before the load, since LoadUnitFile ends in OnObjectClass, which reads
    // the mode and the unit to clone the vehicles.
    SetLoading(2, &unit, 0, int(i));
    LoadUnitFile(unit.GetSceneFile());
  }
  // This ends the last ground unit's turn, so that no object made later is counted as one of its
  // vehicles.
  SetLoading(0, nullptr, 0, 0);
  // 7. Squadrons: the aircraft prototype of each squadron's database.
  debug_message("CMission::LoadDataBase(): Load squadrons.");
  for (size_t i = 0; i < m_squadrons.size(); ++i) {
    CMsnAircraft& squadron = m_squadrons[i];
    SetLoading(1, &squadron, int(i), 0);
    debug_message("CMission::LoadDataBase(): setup callbacks.");
    // The catalogue has to be filled before the squadron's database loads, and it is reset after
    // the load so that the entries do not reach the next squadron's models.
    SetupSquadCatalogue(&squadron);
    debug_message("CMission::LoadDataBase(): squad loaddb.");
    const char* file = squadron.GetSceneFile();
    LoadUnitFile(file);
    if (!squadron.GetPrototype() && squadron.GetCount() > 0)
      debug_message("CMission::LoadDataBase(): squadron %s has no CAircraft in %s; no aircraft "
                    "are made for it",
                    squadron.GetListName() ? squadron.GetListName() : "?", file ? file : "(none)");
    debug_message("CMission::LoadDataBase(): remove callbacks.");
    smSetTextureDefFunc(nullptr);
    smSetPropTextFunc(nullptr);
    CModelCatalogue::Reset();
  }
  // 8.
  debug_message("CMission::LoadDataBase(): Create squadrons.");
  // In a network game the prototypes are loaded but no aircraft are made from them here.
  if (!host->IsNetworkGame()) {
    for (size_t i = 0; i < m_squadrons.size(); ++i) {
      CMsnAircraft& squadron = m_squadrons[i];
      // CreateSquadAircraft hands each new aircraft to the loading unit, so the squadron must be
      // set again here; after the previous loop it would still be the last one.
      SetLoading(1, &squadron, int(i), 0);
      const SmHandle prototype = squadron.GetPrototype();
      const CSmPropNode* closet = ClosetList(prototype);
      std::unique_ptr<CSmPropList> list(closet ? new CSmPropList(*closet) : nullptr);
      if (!prototype || !CSmObject::findAux(prototype)) continue;
      for (int slot = 0; slot < squadron.GetCount(); ++slot)
        CreateSquadAircraft(prototype, list.get(), &squadron, slot, nullptr);
    }
  }
  // 9.
  SetLoading(0, nullptr, 0, 0);
  smSetIncludeFilterFunc(nullptr);
  // 10.
  debug_message("CMission::LoadDataBase(): unhide plugs.");
  UnhidePlugs(m_airfields);
  UnhidePlugs(m_towns);
  // 11.
  debug_message("CMission::LoadDataBase(): create net aircraft.");
}

void CMission::LoadUnitFile(const char* file) {
  if (!file) return;
  CGameEngine* engine = Engine();
  // The snapshot must be taken before the load, since the file's own objects are told apart only
  // by being new in the closet.
  const std::map<int32_t, SmHandle> before = engine ? engine->GetCloset() : std::map<int32_t, SmHandle>();
  smLoadDB(file);
  std::vector<std::pair<SmHandle, std::string>> found;
  ForNewClosetEntries(engine, before, [&](SmHandle h, CSmObject*, const std::string& cls) {
    found.emplace_back(h, cls);
  });
  // A file loaded for an earlier unit brings nothing new: its closet
  // objects are still there.
  if (found.empty()) {
    // With two squadrons on one file, the second load adds no names, and the handles noted at the
    // first load give the second squadron its prototype too.
    auto known = m_fileClosets.find(file);
    if (known != m_fileClosets.end()) found = known->second;
  } else {
    m_fileClosets[file] = found;
  }
  // Noted handles may be from a much earlier load, so each is looked up again and passed over if
  // its object is gone.
  for (const auto& [handle, cls] : found)
    if (CSmObject* record = CSmObject::findAux(handle)) OnObjectClass(handle, record, cls.c_str());
}

// ---- aircraft and vehicles -------------------------------------------------------

void CMission::SetupSquadCatalogue(CMsnAircraft* squadron) {
  if (!squadron) return;
  // The workshop's entries of the squadron's aircraft, its engine and its
  // propeller go to the catalogue, which writes them into the model's parts
  // while the squadron's database loads; the skin goes to the texture hook.
  CMissionHost* host = MissionGetHost();
  std::string smFile, texture;
  const CSmPropNode* aircraft = nullptr;
  const CSmPropNode* engine = nullptr;
  const CSmPropNode* propeller = nullptr;
  // Each step down from here may fail: no type name, no workshop entry, no "Engine1" list or no
  // name in it. What was not found stays null, and an empty text stays empty.
  if (const char* type = squadron->GetTypeName()) aircraft = host->FindAircraftEntry(type);
  if (aircraft) {
    msn::GetText(aircraft, SM_StrToID("SMFile"), &smFile);
    msn::GetText(aircraft, SM_StrToID("CurrentTexture"), &texture);
    // The entry holds the copy that engine1 points into.
    const CCatalogueEntry entry(aircraft);
    if (const CSmPropNode* engine1 = entry.GetList("Engine1")) {
      std::string engineName, propName;
      if (msn::GetText(engine1, SM_StrToID("Type"), &engineName)) engine = host->FindEngineEntry(engineName.c_str());
      if (msn::GetText(engine1, SM_StrToID("Prop"), &propName)) propeller = host->FindPropellerEntry(propName.c_str());
    }
  }
  // All three are set even when nothing was found, an empty entry replacing whatever the previous
  // squadron left.
  CModelCatalogue::SetAircraft(aircraft ? CCatalogueEntry(aircraft) : CCatalogueEntry());
  CModelCatalogue::SetEngine(engine ? CCatalogueEntry(engine) : CCatalogueEntry());
  CModelCatalogue::SetPropeller(propeller ? CCatalogueEntry(propeller) : CCatalogueEntry());
  CGameEngine::SetSkinEntry(smFile.c_str(), texture.c_str());
  smSetTextureDefFunc(&CGameEngine::SkinTextureHook);
  smSetPropTextFunc(&NoPropText);
}

// This settles where a slot starts and corrects it against the ground, giving the matrix in out.
// It also writes to the squadron: the position goes back to the slot, while SetStartState takes no
// slot and changes the whole squadron, so a correction made for slot 0 is what slot 1 starts from.
void CMission::PlaceSquadAircraft(CMsnAircraft* squadron, int slot, const CSmPropList* creationList,
                                  SmMatrix* out) {
  squadron->ComputeSlotPosition(slot);
  double pos[3] = {0, 0, 0};
  squadron->GetStartPosition(slot, pos);
  int altitude = 0, velocity = 0, heading = 0;
  squadron->GetStartState(&altitude, &velocity, &heading);
  SmMatrix orientation;
  smRotZ(-double(heading), &orientation);
  double g = 0;
  int32_t material = 0;
  float wheels[9];
  const bool hasWheels = ReadWheels(creationList, wheels);
  // The ground is sought from 100 above to 500 below the start altitude: for 2000, between 2100
  // and 1500. If none is found there, the aircraft is put at 2500 and the start state is left
  // alone.
  if (!msnplace::ProbeGround(pos[0], pos[1], altitude + 100.0, altitude - 500.0, &g, &material)) {
    pos[2] = altitude + 500.0;
  } else if (velocity > 0) {
    // A flying start needs more than 20 feet of clearance. Over ground at 1500, a height of 1510
    // fails the test and becomes 1700, and the squadron's start altitude follows.
    if (!(g + 20 < pos[2])) {
      pos[2] = g + 200;
      squadron->SetStartState(int(std::trunc(pos[2])), velocity, heading);
    }
  } else if (hasWheels && !msnplace::IsSoftGround(material)) {
    // AlignWheels writes to orientation, so the heading it starts from is handed over as a
    // separate copy.
    const SmMatrix turn = orientation;
    msnplace::AlignWheels(wheels, pos, g, 100.0, turn, &orientation);
    const double firstWheel = pos[2] + wheels[2];
    // The first wheel may be at most 0.025 above the ground and not below it. With ground at 300
    // and a wheel height of -6.5, a position of 306.5 is kept; 310 leaves the wheel at 303.5, so
    // the position is set back to 306.5.
    if (!(firstWheel >= g && firstWheel - g <= 0.025)) pos[2] = g + std::fabs(double(wheels[2]));
  } else if (!hasWheels) {
    // Without wheel points the aircraft cannot be stood on the ground, so a standing start becomes
    // a flying one, 1000 above ground at velocity 150.
    pos[2] = g + 1000;
    squadron->SetStartState(int(std::trunc(pos[2])), 150, heading);
  } else {
    // The aircraft has wheels but the ground is soft, so it starts in flight at velocity 250. With
    // ground at 0, a height of 50 clears the 20 feet and takes the squadron's altitude; a height
    // of 5 does not and becomes 1000.
    pos[2] = g + 20 < pos[2] ? altitude : g + 1000;
    squadron->SetStartState(int(std::trunc(pos[2])), 250, heading);
  }
  squadron->SetStartPosition(slot, pos);
  SmMatrix translate;
  smTranslate(pos[0], pos[1], pos[2], &translate);
  smCompose(&orientation, &translate, out);
}

SmHandle CMission::CreateSquadAircraft(SmHandle prototype, const CSmPropList* creationList,
                                       CMsnAircraft* squadron, int slot, const SmMatrix* placement) {
  CGameEngine* engine = Engine();
  // Besides these tests, the caller must have called SetLoading with mode 1 and this squadron:
  // OnObjectCreated below takes the unit from there, not from the parameter.
  if (!squadron || GetCurrent() != this || !engine) return 0;
  // 1, 2.
  SetupSquadCatalogue(squadron);
  CSmObject* record = CSmObject::findAux(prototype);
  const int32_t name = record ? int32_t(record->GetNameID()) : 0;
  // 3.
  SmMatrix matrix;
  PlaceSquadAircraft(squadron, slot, creationList, &matrix);
  // A given placement replaces only the matrix. PlaceSquadAircraft has run all the same, so the
  // squadron's slot position and start state are set as for any other aircraft.
  if (placement) matrix = *placement;
  const SmHandle handle = name ? engine->CreateFromCloset(name, &matrix, nullptr) : 0;
  // The new aircraft joins the squadron and takes the squadron's
  // properties.
  CSmObject* made = handle ? CSmObject::findAux(handle) : nullptr;
  // The scene object's userData is its game object. If there is none, the aircraft does not join
  // the squadron, yet its handle is still returned.
  if (CGameObject* game = made ? static_cast<CGameObject*>(made->userData) : nullptr) {
    CSmPropList list;
    OnObjectCreated(game, &list, "CAircraft");
    if (list.First()) game->ProcessCommands(&list);
  }
  // 4.
  smSetTextureDefFunc(nullptr);
  // The hooks, catalogue and skin are cleared whether or not an aircraft was made, so that they do
  // not act on the next thing loaded.
  smSetPropTextFunc(nullptr);
  CModelCatalogue::Reset();
  CGameEngine::SetSkinEntry(nullptr, nullptr);
  return handle;
}

void CMission::CreateGroundVehicles(SmHandle prototype, CSmObject* record) {
  auto* unit = dynamic_cast<CMsnUnit*>(GetLoadingUnit());
  CGameEngine* engine = Engine();
  if (!unit || !engine || unit->GetCount() < 1 || !record || !CSmObject::findAux(prototype)) return;
  // The spacing is taken from the prototype before the loop, ahead of the first
  // ComputeVehiclePosition.
  unit->SetSpacing(int(std::trunc(2.0 * record->GetRadius())));
  const int32_t name = int32_t(record->GetNameID());
  const CSmPropNode* closet = ClosetList(prototype);
  std::unique_ptr<CSmPropList> list(closet ? new CSmPropList(*closet) : nullptr);
  float wheels[9];
  const bool hasWheels = ReadWheels(list.get(), wheels);
  for (int k = 0; k < unit->GetCount(); ++k) {
    unit->ComputeVehiclePosition(k);
    SmMatrix orientation;
    smRotZ(-double(unit->GetHeading()), &orientation);
    // GroundPlace may change both the orientation and the stored position, so the position is read
    // back only after it. Null wheels tell it that there are no wheel points to align.
    unit->GroundPlace(k, hasWheels ? wheels : nullptr, &orientation);
    double pos[3];
    unit->GetVehicleStartPosition(k, pos);
    SmMatrix translate, matrix;
    smTranslate(pos[0], pos[1], pos[2], &translate);
    smCompose(&orientation, &translate, &matrix);
    const SmHandle handle = engine->CreateFromCloset(name, &matrix, nullptr);
    // A vehicle that could not be made is skipped, and the loop goes on with the next.
    CSmObject* made = handle ? CSmObject::findAux(handle) : nullptr;
    if (CGameObject* game = made ? static_cast<CGameObject*>(made->userData) : nullptr) {
      CSmPropList props;
      OnObjectCreated(game, &props, "CVehicle");
      if (props.First()) game->ProcessCommands(&props);
    }
  }
}

SmHandle CMission::CreatePlayerAircraft(int squadronIndex, int slot, const SmMatrix* placement) {
  if (m_nNumSquadrons <= 0) return 0;
  CMsnAircraft* squadron = GetSquadron(squadronIndex);
  if (!squadron) {
    debug_message("CMission::CreatePlayerAircraft: squadron %d does not exist (%d squadrons)",
                  squadronIndex, m_nNumSquadrons);
    return 0;
  }
  CGameEngine* engine = Engine();
  // The loading mode and unit are borrowed for this one aircraft and put back below, so the call
  // can be made while another unit is being loaded.
  const int oldMode = GetLoadingMode();
  CMsnObject* oldUnit = GetLoadingUnit();
  smSetIncludeFilterFunc(&CMission::IncludeFilter);
  SetLoading(1, squadron, squadronIndex, 0);
  const SmHandle prototype = squadron->GetPrototype();
  const CSmPropNode* closet = ClosetList(prototype);
  std::unique_ptr<CSmPropList> list(closet ? new CSmPropList(*closet) : nullptr);
  SmHandle handle = CSmObject::findAux(prototype)
                        ? CreateSquadAircraft(prototype, list.get(), squadron, slot, placement)
                        : 0;
  CSmObject* made = handle ? CSmObject::findAux(handle) : nullptr;
  // Only an aircraft with a game object can be flown. Without one the player and the squadron's
  // leader stay as they were, and the caller gets 0.
  if (made && made->userData) {
    if (CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr) {
      // The player is given the aircraft before taking control of it.
      player->SetObject(handle);
      player->TakeControl();
    }
    squadron->SetLeader(handle);
  } else {
    handle = 0;
  }
  SetLoading(oldMode, oldUnit, 0, 0);
  smSetIncludeFilterFunc(nullptr);
  return handle;
}

// ---- the environment -----------------------------------------------------------------

void CMission::CreateEnvironment() {
  // 1.
  double wind, direction, gust;
  // The frame rate is passed in because the engine's winds are in feet per tick: the same wind is
  // a smaller number at a higher rate.
  GetWorldWind(smGetFrameRate(), &wind, &direction, &gust);
  MissionGetHost()->SetWorldWind(wind, direction, gust);
  // 2.
  const double rangeScale = smGetRangeScale();
  double fogNear = 0, fogFar = 0;
  // Range, mode and colour start from what the renderer has now. The steps below replace only what
  // the clouds or the mission decide; the mode is passed back unchanged.
  g3getfogrange(&fogNear, &fogFar);
  const int32_t fogMode = g3getfogmode();
  uint8_t fog[3] = {0, 0, 0};
  g3getfogcolor(fog);
  // 3. The cloud cover decides the fog colour and the cloud field.
  CPreferences* prefs = CPreferences::GetDefault();
  // Without a preferences object clouds count as on. With clouds off the fog colour is not touched
  // here either.
  const bool clouds = prefs ? prefs->Clouds != 0 : true;
  if (clouds) {
    debug_message("CMission->CreateEnvironment() Makin' clouds");
    static const uint8_t kClearFog[3] = {157, 206, 255};
    static const uint8_t kOvercastFog[3] = {172, 174, 169};
    const uint8_t* chosen = m_cloudCover == 3 ? kOvercastFog : kClearFog;
    std::memcpy(fog, chosen, 3);
    // The check keeps the cover within the four-element tables, whose element 0 is only a filler.
    // Any other cover gets the clear fog colour and no cloud field.
    if (m_cloudCover >= 1 && m_cloudCover <= 3) {
      static const double kHeight[4] = {0, 8000, 7500, 10000};
      static const int kSize[4] = {0, 1000, 1000, 600};
      static const double kCount[4] = {0, 50, 100, 50};
      const double halfWidth = 1.1 * CGameWorld::GetBorderWindsDistance() * rangeScale;
      debug_message("CMission->CreateEnvironment() cloud field at %.0f ft, half-width %.0f ft, "
                    "size %d, %d clouds of type %d",
                    kHeight[m_cloudCover], halfWidth, kSize[m_cloudCover],
                    int(std::trunc(rangeScale * kCount[m_cloudCover])), m_cloudCover);
      const double centre[3] = {0, 0, kHeight[m_cloudCover]};
      // The number of clouds grows with the range scale and is cut to a whole number: cover 2 at a
      // scale of 1.5 gives 150 clouds at 7500 feet, cover 1 at 0.75 gives 37.
      CCloudBomb::SpawnClouds(centre, float(halfWidth), float(kSize[m_cloudCover]),
                              int(std::trunc(rangeScale * kCount[m_cloudCover])), m_cloudCover);
    }
  }
  // 4.
  if (m_hasFogColor) {
    debug_message("CMission->CreateEnvironment() using mission fogcolor");
    // This comes after the cloud step so that the mission's own colour wins over the one chosen by
    // cover.
    std::memcpy(fog, m_fogColor, 3);
  }
  CGameEngine* engine = Engine();
  // 5.
  if (m_fogDistance != 0) {
    debug_message("CMission->CreateEnvironment() using mission fogdist");
    // A distance of 0 means that the mission sets none. A set one also goes into the engine's
    // configuration, to keep it in step with the renderer; the view distance below does the same.
    fogNear = m_fogDistance;
    if (engine) engine->GetConfiguration().m_fFogNear = m_fogDistance;
  }
  // 6.
  if (m_viewDistance != 0) {
    debug_message("CMission->CreateEnvironment() using mission viewdist");
    fogFar = m_viewDistance;
    if (engine) {
      // The view distance is both the far clip and the end of the fog, so objects are fully fogged
      // where they are cut off.
      engine->GetConfiguration().m_fFarClip = m_viewDistance;
      engine->GetConfiguration().m_fFogFar = m_viewDistance;
    }
  }
  // 7.
  debug_message("CMission->CreateEnvironment() Setting fog");
  g3fog(fogNear, fogFar, fogMode, fog[0], fog[1], fog[2]);
  // The colour really used is kept, after all the choices above.
  std::memcpy(m_envFog, fog, 3);
  // 8.
  debug_message("CMission->CreateEnvironment() setting clear color");
  // Without a clear colour of its own, the mission gets the fog colour as background, so that
  // fogged terrain blends into it.
  if (m_hasClearColor)
    g3setclearcolor(m_clearColor[0], m_clearColor[1], m_clearColor[2]);
  else
    g3setclearcolor(fog[0], fog[1], fog[2]);
  // 9.
  if (m_weather.length() && engine) engine->PreLoadDatabase(m_weather);
}
