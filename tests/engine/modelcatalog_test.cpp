// The model catalogue: workshop entries written into a model's parts
// (weights, wings and stabilisers, engine, propeller, fuel) and the weight
// scale, which needs a known, positive model weight.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "engine/modelcatalog.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

// Checks how workshop entries, given as property list text, end up in the lists of a model's
// parts. The catalogue is static state: a test typically sets an aircraft entry and perhaps an
// engine or propeller entry, then passes the model's top list to CatalogueAircraftLists, which
// settles the weight scale and the names of the wing parts. After that a part's list goes through
// CatalogueModelPart, which rewrites it in place. The order matters, because the part step uses
// what the top list supplied.
int32_t Id(const char* s) { return SM_StrToID(s); }

float Float(const CSmPropNode* list, const char* name) {
  SmPropValue v;
  EXPECT_EQ(list->GetProperty(Id(name), &v), SM_PROP_FLOAT) << name;
  return v.f;
}

bool Has(const CSmPropNode* list, const char* name) { return list->Find(Id(name)) != nullptr; }

class Catalogue : public ::testing::Test {
 protected:
  // The kind tests find the classes by name.
  void SetUp() override { CPersistInfo::RestoreClassMap(); }
  // The entries and the weight scale are static, so without the reset one test's aircraft would
  // still apply in the next.
  void TearDown() override { CModelCatalogue::Reset(); }
  void Aircraft(const char* text) {
    aircraft_ = std::make_unique<CSmPropList>(text);
    CModelCatalogue::SetAircraft(CCatalogueEntry(aircraft_.get()));
  }
  void Engine(const char* text) {
    engine_ = std::make_unique<CSmPropList>(text);
    CModelCatalogue::SetEngine(CCatalogueEntry(engine_.get()));
  }
  void Propeller(const char* text) {
    prop_ = std::make_unique<CSmPropList>(text);
    CModelCatalogue::SetPropeller(CCatalogueEntry(prop_.get()));
  }
  // With no game object, the kind of part must come from cls or from the list itself. The name
  // matters where the top list refers to it, as for wings.
  static void Part(CSmPropList& list, const char* name = "part", int32_t cls = 0) {
    CModelCatalogue::CatalogueModelPart(nullptr, 0, Id(name), cls, &list);
  }
  std::unique_ptr<CSmPropList> aircraft_, engine_, prop_;
};

// The front end's reader may free or reuse the nodes it handed over; the
// catalogue still writes what the entry said when it was set.
TEST_F(Catalogue, AnEntryOutlivesTheListItWasMadeFrom) {
  auto given = std::make_unique<CSmPropList>("(Weight 8 Engine1 (Type \"glow40\"))");
  CModelCatalogue::SetAircraft(CCatalogueEntry(given.get()));
  // The source list goes before the entry is first used, so a weight read from the old nodes would
  // show up as a wrong scale: 8 / 4 gives 2, while the reused list's weight would give 1 / 4.
  given.reset();
  auto reused = std::make_unique<CSmPropList>("(Weight 1)");  // likely in the freed place
  CSmPropList top("(phyLBS 4)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  EXPECT_FLOAT_EQ(CModelCatalogue::GetWeightScale(), 2.0f);
  const CCatalogueEntry copy = CCatalogueEntry(reused.get());
  reused.reset();
  EXPECT_FLOAT_EQ(copy.GetFloat("Weight"), 1.0f);
  EXPECT_TRUE(copy.IsSet());
}

TEST_F(Catalogue, DoubledWorkshopWeightDoublesEveryPartsWeight) {
  Aircraft("(Weight 8 CGForward 0.25)");
  // The scale is workshop weight over model weight, 8 / 4 = 2, so the wing goes from 0.5 to 1.0.
  CSmPropList top("(phyLBS 4 aircLeftWing 'LWing aircRightWing 'RWing)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  EXPECT_FLOAT_EQ(CModelCatalogue::GetWeightScale(), 2.0f);
  CSmPropList wing("(obProto 'CAirfoil phyLBS 0.5)");
  Part(wing, "LWing");
  EXPECT_FLOAT_EQ(Float(&wing, "phyLBS"), 1.0f);
  CSmPropList plus("(plus (phyLBS 0.25))");
  Part(plus);
  EXPECT_FLOAT_EQ(Float(plus.First(), "phyLBS"), 0.5f);
  CModelCatalogue::CatalogueModelPart(nullptr, 0, Id("Plane"), Id("CAircraft"), &top);
  EXPECT_FLOAT_EQ(Float(&top, "phyLBS"), 8.0f);  // the body gets the workshop weight itself
  SmPropValue v;
  ASSERT_EQ(top.GetProperty(Id("phyCGDelta"), &v), SM_PROP_FLOATARRAY);
  EXPECT_FLOAT_EQ(v.array->floats()[1], 0.25f);
}

TEST_F(Catalogue, WeightIsScaledOnlyFromAKnownPositiveModelWeight) {
  struct Case { const char* aircraft; const char* top; float scale; } cases[] = {
      {"(Weight 0)", "(phyLBS 4)", 1.0f},   // workshop weight 0 keeps the model's
      {"(Weight 8)", "(phyLBS 0)", 1.0f},   // no division by a weight of 0
      {"(Weight 8)", "(phyLBS 'four)", 1.0f},  // not a number: unknown
      {"(Weight 8)", "(phyPounds 4)", 1.0f},   // no phyLBS at all
      {"(Weight 6)", "(phyLBS 4)", 1.5f}};
  // The part weighs 1, so its new weight equals the scale: 6 / 4 = 1.5 in the last row, and
  // unchanged wherever the scale falls back to 1.
  for (const Case& c : cases) {
    Aircraft(c.aircraft);
    CSmPropList top(c.top);
    CModelCatalogue::CatalogueAircraftLists(&top);
    EXPECT_FLOAT_EQ(CModelCatalogue::GetWeightScale(), c.scale) << c.aircraft << c.top;
    CSmPropList part("(phyLBS 1)");
    Part(part);
    EXPECT_FLOAT_EQ(Float(&part, "phyLBS"), c.scale) << c.aircraft << c.top;
  }
}

TEST_F(Catalogue, NothingIsWrittenWithoutAnAircraftEntry) {
  // With an aircraft entry set, an engine part of this class does get engMaxHP, as the engine test
  // shows, so its absence here means that an engine entry alone has no effect.
  Engine("(MaxHP 1 MaxRPM 10000)");
  CSmPropList part("(obProto 'CRCEngineIC)");
  Part(part);
  EXPECT_FALSE(Has(&part, "engMaxHP"));
}

TEST_F(Catalogue, WingEntriesGoToTheElementsOfTheNamedAirfoils) {
  Aircraft(
      "(Weight 0 MainWing (Airfoil \"ClarkY\" Incidence 2 Wash 50 RangeUp 30 RangeDown 20 "
      "ControlSpeed 3))");
  // aircLeftWing names two airfoils and the part below is the second, so the names after the first
  // must count as main wings too. The tail is listed under aircHStab, which MainWing does not
  // cover.
  CSmPropList top("(phyLBS 4 aircLeftWing 'LWing 'LWing2 aircHStab 'Tail)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  // One obAirfoil entry per element, as the airfoil reads them.
  CSmPropList wing(
      "(obProto 'CAirfoil obAirfoil (airInc 1 airWash ( 'Prop 0.2 ) airMax 1 1) obAirfoil (airMax 1 1 airFlap 1) "
      "obAirfoil (airWash ( 'Prop 0.5 0.1 )))");
  Part(wing, "LWing2");
  // The elements share one property name, so a single lookup by name cannot give all three;
  // walking the siblings collects them in list order.
  std::vector<const CSmPropNode*> e;
  for (const CSmPropNode* n = wing.First(); n; n = n->Next())
    if (n->Name() == Id("obAirfoil")) e.push_back(n);
  ASSERT_EQ(e.size(), 3u);
  const CSmPropNode* e0 = e[0];
  const CSmPropNode* e1 = e[1];
  SmPropValue v;
  ASSERT_EQ(e0->GetProperty(Id("airSection"), &v), SM_PROP_STRING);
  EXPECT_EQ(v.id, Id("ClarkY"));
  EXPECT_FLOAT_EQ(Float(e0, "airInc"), 3.0f);
  // The wash list keeps its source's name; its scale is raised by half.
  for (const CSmPropNode* el : {e[0], e[2]}) {
    const CSmPropNode* w = el->Find(Id("airWash"));
    ASSERT_TRUE(w && w->Type() == SM_PROP_LIST);
    ASSERT_TRUE(w->First() && w->First()->Type() == SM_PROP_STRING);
    EXPECT_EQ(w->First()->Value().id, Id("Prop"));
    EXPECT_FALSE(w->Find(Id("airSection")));
    const CSmPropNode* scale = w->First()->Next();
    ASSERT_TRUE(scale);
    // Wash 50 adds 0.5 to the first number: 0.2 becomes 0.7, and 0.5 becomes 1.0 while the second
    // number, 0.1, stays.
    if (el == e[0]) {
      ASSERT_EQ(scale->Type(), SM_PROP_FLOAT);
      EXPECT_FLOAT_EQ(scale->Value().f, 0.7f);
    } else {
      ASSERT_EQ(scale->Type(), SM_PROP_FLOATARRAY);
      EXPECT_FLOAT_EQ(scale->Value().array->floats()[0], 1.0f);
      EXPECT_FLOAT_EQ(scale->Value().array->floats()[1], 0.1f);
    }
  }
  // This element has airMax without airFlap, so it takes the entry's ranges divided by 60: 30 up
  // gives 0.5 and 20 down gives one third.
  ASSERT_EQ(e0->GetProperty(Id("airMax"), &v), SM_PROP_FLOATARRAY);
  EXPECT_FLOAT_EQ(v.array->floats()[0], 0.5f);
  EXPECT_FLOAT_EQ(v.array->floats()[1], 20.0f / 60.0f);
  EXPECT_FLOAT_EQ(Float(e0, "airRuntime"), 3.0f);
  // A flap keeps its range.
  ASSERT_EQ(e1->GetProperty(Id("airMax"), &v), SM_PROP_FLOATARRAY);
  EXPECT_FLOAT_EQ(v.array->floats()[0], 1.0f);
  EXPECT_FLOAT_EQ(Float(e1, "airInc"), 2.0f);  // no airInc of its own: 0 + 2
  // The tail is not a main wing: untouched.
  CSmPropList tail("(obProto 'CAirfoil obAirfoil (airInc 1))");
  Part(tail, "Tail");
  EXPECT_FLOAT_EQ(Float(tail.Find(Id("obAirfoil")), "airInc"), 1.0f);
}

TEST_F(Catalogue, EngineEntryGoesToEveryEnginePart) {
  // Weight 0 leaves the model's weight alone, yet the entry still counts as set, which the engine
  // data needs to be written at all.
  Aircraft("(Weight 0)");
  Engine(
      "(Proto 'CRCEngineElec MaxHP 0.65 MaxRPM 16000 Direction 'CClockwise Weight 0.8 GearRatio 2 "
      "SFC 0.75 IdleRPM 0 Sounds \"glow\")");
  CSmPropList top("(phyLBS 4)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  CSmPropList part("(obProto 'CRCEngineIC engIdleRPM 0.7)");
  Part(part);
  SmPropValue v;
  ASSERT_EQ(part.GetProperty(Id("engMaxHP"), &v), SM_PROP_FLOATARRAY);
  EXPECT_FLOAT_EQ(v.array->floats()[0], 0.65f);
  EXPECT_FLOAT_EQ(v.array->floats()[1], 16000.0f);
  // Direction 'CClockwise becomes the flag engBackwards; the second entry's 'Clockwise leaves it
  // out.
  EXPECT_TRUE(Has(&part, "engBackwards"));
  EXPECT_FLOAT_EQ(Float(&part, "engGearRatio"), 2.0f);
  EXPECT_FLOAT_EQ(Float(&part, "engSFC"), 0.75f);
  EXPECT_FLOAT_EQ(Float(&part, "engIdleRPM"), 0.7f);  // 0 in the entry: the model's stays
  EXPECT_FLOAT_EQ(CModelCatalogue::GetEngineWeight(), 0.8f);
  ASSERT_EQ(part.GetProperty(Id("obSoundRoot"), &v), SM_PROP_STRING);
  EXPECT_EQ(v.id, Id("glow"));
  EXPECT_EQ(CModelCatalogue::ReplaceEngineClass(Id("CRCEngineIC")), Id("CRCEngineElec"));
  EXPECT_EQ(CModelCatalogue::ReplaceEngineClass(Id("CPropeller")), Id("CPropeller"));

  Engine("(MaxHP 1 MaxRPM 9000 Direction 'Clockwise)");
  CSmPropList forward("(obProto 'CShaftEngine)");
  Part(forward);
  EXPECT_FALSE(Has(&forward, "engBackwards"));
  EXPECT_FALSE(Has(&forward, "engGearRatio"));
}

TEST_F(Catalogue, PropellerEntryIsWrittenInMillimetresFirst) {
  Aircraft("(Weight 0)");
  Propeller(
      "(NumBlades 3 Radius 127 Weight 0.04 Aspect 3 VariableSpeed 0 propElements 10 20 15 8 "
      "airSection 'ClarkY 'NACA0009 Folding 1)");
  CSmPropList top("(phyLBS 4)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  // The part starts with properties that clash with the entry: propIN, phyLBS, propVariable and a
  // radius of its own. They must be replaced or removed, or the list would hold two rival
  // statements of the same thing.
  CSmPropList part("(obProto 'CPropeller propIN 1 phyLBS 0.1 propVariable 1 propRadius 5)");
  Part(part);
  // The unit stands ahead of the radius, so 127 is read as millimetres.
  EXPECT_EQ(part.First()->Name(), Id("propMM"));
  EXPECT_FALSE(Has(&part, "propIN"));
  EXPECT_FLOAT_EQ(Float(&part, "propBlades"), 3.0f);
  EXPECT_FLOAT_EQ(Float(&part, "propRadius"), 127.0f);
  EXPECT_FALSE(Has(&part, "phyLBS"));
  EXPECT_FLOAT_EQ(Float(&part, "phyPounds"), 0.04f);
  EXPECT_FLOAT_EQ(Float(&part, "airAR"), 3.0f);
  // VariableSpeed 0 is a choice, not an absent value: it swaps propVariable for propConstant.
  EXPECT_TRUE(Has(&part, "propConstant"));
  EXPECT_FALSE(Has(&part, "propVariable"));
  EXPECT_TRUE(Has(&part, "propFolding"));
  SmPropValue v;
  ASSERT_EQ(part.GetProperty(Id("propElements"), &v), SM_PROP_FLOATARRAY);
  EXPECT_EQ(v.array->count, 4);
  ASSERT_EQ(part.GetProperty(Id("airSection"), &v), SM_PROP_STRINGARRAY);
  EXPECT_EQ(v.array->count, 2);
}

TEST_F(Catalogue, MaxFuelSetsTheTankCapacityOfPartsWithoutAClass) {
  Aircraft("(Weight 0 MaxFuel 0.5)");
  CSmPropList top("(phyLBS 4)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  // The part has neither obProto nor a class argument, which leaves obFuel as the sign of a tank.
  // The limit appears as CapacityGal on the obFuel node, 0.5 against the model's 2.
  CSmPropList tank("(obFuel ((Capacity 2 Type 'Main)))");
  Part(tank);
  EXPECT_FLOAT_EQ(Float(tank.Find(Id("obFuel")), "CapacityGal"), 0.5f);
}

}  // namespace

namespace {

// With the part's game object the kind test uses it, and an engine part
// is left out of weight sharing while the catalogue supplies its weight.
TEST_F(Catalogue, EnginePartObjectIsMarkedAndItsWeightKept) {
  Aircraft("(Weight 0)");
  Engine("(MaxHP 1 MaxRPM 9000)");
  CSmPropList top("(phyLBS 4)");
  CModelCatalogue::CatalogueAircraftLists(&top);
  std::unique_ptr<CPersistObject> made(CPersistInfo::CreateInstanceOf("CRCEngineIC"));
  auto* engine = dynamic_cast<CGameObject*>(made.get());
  ASSERT_NE(engine, nullptr);
  CSmPropList part("(obProto 'CRCEngineIC phyPounds 0.6)");
  CModelCatalogue::CatalogueModelPart(engine, 7, 0, 0, &part);
  EXPECT_TRUE(engine->m_obFlags & CGameObject::kNoWeightSharing);
  EXPECT_FLOAT_EQ(CModelCatalogue::GetEngineWeight(), 0.6f);  // no entry weight: the part's
  EXPECT_EQ(CModelCatalogue::GetEngineObject(), 7u);
  // A plain game object is no engine, whatever its list says.
  CGameObject plain;
  // An engine entry is still set, so this list would gain engMaxHP if obProto were believed over
  // the object.
  CSmPropList other("(obProto 'CRCEngineIC)");
  CModelCatalogue::CatalogueModelPart(&plain, 8, 0, 0, &other);
  EXPECT_FALSE(Has(&other, "engMaxHP"));
}

}  // namespace
