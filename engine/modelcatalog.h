// The model catalogue: writes the workshop's entries (the aircraft, engine
// and propeller the user picked and tuned) into the property lists of the
// player's model while it is created, before each part reads its list.
//
// The workshop's keys ("Weight", "MaxHP", "NumBlades", ...) map onto the
// model's property names (phyLBS, engMaxHP, propBlades, ...). A property the
// catalogue sets replaces the one of the same name or is appended. Missing
// keys read as 0 and leave the model's value alone; a missing entry makes
// its step do nothing. Cataloguing is on while an aircraft entry is set.
//
// Runs on the thread that loads the flight; the state is the engine's, one
// per process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/proplist.h"
#include "scene/smtypes.h"

class CPersistObject;
class CPropertyFile;
class CPropertyReader;
class CSmPropNode;

// One workshop entry: a property file of the front end (its top-level
// blocks searched in order) or a single property list. The entry keeps a
// copy of what it is given (copies of an entry share it), so the reader the
// list came from may free or reuse its nodes at any time.
class KORVEL_API CCatalogueEntry {
 public:
  CCatalogueEntry() = default;
  explicit CCatalogueEntry(const CSmPropNode* list)
      : m_own(list ? std::make_shared<const CSmPropList>(*list) : nullptr), m_list(m_own.get()) {}
  explicit CCatalogueEntry(CPropertyFile* file);

  bool IsSet() const { return m_list != nullptr; }
  // The first node of the key, in any block; null when absent. Nodes
  // answered here live as long as the entry (or a copy of it).
  const CSmPropNode* Find(const char* key) const;
  // A float (0 when missing or of another type).
  float GetFloat(const char* key) const;
  // A string or identifier as an identifier (0 when missing).
  int32_t GetID(const char* key) const;
  // A nested list, or null.
  const CSmPropNode* GetList(const char* key) const;

 private:
  std::shared_ptr<const CSmPropList> m_own;
  const CSmPropNode* m_list = nullptr;  // m_own's nodes
};

class KORVEL_API CModelCatalogue {
 public:
  static void SetAircraft(const CCatalogueEntry& entry) { s_aircraft = entry; }
  static void SetEngine(const CCatalogueEntry& entry) { s_engine = entry; }
  static void SetPropeller(const CCatalogueEntry& entry) { s_propeller = entry; }
  // Clears the three entries (cataloguing off) and the part-name lists.
  static void Reset();
  static bool IsOn() { return s_aircraft.IsSet(); }

  // A new model's top object (class "CAircraft"): the weights and name
  // lists start again, then its lists of wings and stabilisers and its own
  // weight are taken.
  static void CatalogueAircraftLists(const CSmPropNode* list);
  // One part (and last the aircraft object itself with its class), before
  // it reads its list. part: its game object when it exists (the kind tests
  // use it; without one the kind comes from the class name); handle: its
  // scene object; classId: the class, or 0 for the part's obProto.
  static void CatalogueModelPart(CPersistObject* part, SmHandle handle, int32_t nameId,
                                 int32_t classId, CSmPropNode* list);
  // The class a created object gets: the engine entry's "Proto" in place of
  // the model engine classes while an engine entry is set.
  static int32_t ReplaceEngineClass(int32_t classId);

  // The mission's speed factor of the player's squadron (1 without one),
  // which scales the control ranges.
  static void SetVelocityFactor(float m) { s_velocityFactor = m; }

  static float GetModelWeight() { return s_modelWeight; }
  static float GetWorkshopWeight() { return s_workshopWeight; }
  static float GetWeightScale() { return s_scale; }
  static float GetEngineWeight() { return s_engineWeight; }
  static SmHandle GetEngineObject() { return s_engineObject; }
  static float GetPropellerWeight() { return s_propellerWeight; }

  // The kinds of workshop entry a flight looks up.
  enum class Kind { kAircraft, kEngine, kPropeller };
  // The entry when every figure it gives lies within what a model can fly
  // (weights, radii, powers and speeds above 0 and below limits no model
  // reaches); otherwise null, each figure outside logged with the file, the
  // key and the value, and the entry counted as refused. A figure the entry
  // does not give (or gives as 0, which leaves the model's own) is no fault.
  static CPropertyReader* Flyable(CPropertyReader* entry, Kind kind);
  // How many entries Flyable refused since the process started.
  static int RefusedEntries() { return s_refused; }

 private:
  static void AirfoilPart(int32_t nameId, CSmPropNode* list);
  static void EnginePart(CPersistObject* part, SmHandle handle, CSmPropNode* list);
  static void PropellerPart(CSmPropNode* list);
  static void ScaleWeight(CSmPropNode* list);

  static CCatalogueEntry s_aircraft, s_engine, s_propeller;
  static std::vector<int32_t> s_mainWing, s_rudder, s_elevator;
  static float s_modelWeight, s_workshopWeight, s_scale;
  static float s_engineWeight, s_propellerWeight, s_velocityFactor;
  static SmHandle s_engineObject;
  static int s_refused;
};
