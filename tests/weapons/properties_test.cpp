// Damaged or missing weapon properties: each gives its answer, says so in
// the log, and never crashes (a table, one fresh field per row).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "flight/vehicle.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/stores.h"
#include "weapons/tracer.h"

namespace {

using weapontest::Scene;

// Spare stations without attach points or stores.
constexpr const char* kSpares = R"(
  translate 4 0 -1
  props (obProto 'COrdPylon)
  object Spare
   lod 1000
   box -0.2 -1 -0.2 0.2 1 0.2
  endobject
  translate -4 0 -1
  props (obProto 'COrdBay ordHardpoint ( ordName 'SpareBay ordClass 'Bomb ordModel 'Bomb250 ordWeight 100 ordNumber 2 ))
  object SpareBay
   lod 1000
   box -0.5 -1.5 -0.2 0.5 1.5 0.2
  endobject
)";

// One table row, run as one test: name also becomes the test's suffix, act does the damage and
// checks the answer, and logged is looked for once act has returned.
struct Row {
  const char* name;
  // What the row does; its answer is checked inside.
  std::function<void(Scene*)> act;
  const char* logged;  // a piece of the log line, or "" for none
};

// googletest finds this by argument type and prints a failing row by its name instead of dumping
// the struct's bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Properties : public Scene, public testing::WithParamInterface<Row> {
 public:
  using Scene::Active;
  // The rows are free lambdas outside the class, so they reach the fixture's lookup by name
  // through this forwarder.
  template <class T = CGameObject>
  static T* Find(const char* name) {
    return Named<T>(name);
  }
  // Feeds property text to a live object as commands, then deletes the parsed list, which stays
  // owned here. A failed parse ends only this method; the calling row goes on.
  void Run(CGameObject* object, const char* text) {
    CSmPropList* list = SM_ParsePropList(text);
    ASSERT_NE(list, nullptr) << text;
    object->ProcessCommands(list);
    SM_DeletePropList(list);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) engine->Tick();
  }
  // A fresh tracer 100 feet up, moving 10 along y with no drag. The result is null if the handle
  // yields no CTracer, so the rows assert it before use.
  CTracer* NewTracer() {
    SmMatrix m;
    smTranslate(0, 0, 100, &m);
    const double v[3] = {0, 10, 0}, drag[3] = {0, 0, 0};
    return dynamic_cast<CTracer*>(CGameObject::FromHandle(CTracer::Create(m, v, drag, 0.1f, 0, true, 0, 0, 0)));
  }
};

// The rows receive a plain Scene, so Run, Ticks and NewTracer are reached through this pointer. It
// is set only while a row acts.
Properties* g_fixture = nullptr;

TEST_P(Properties, GiveTheirAnswerAndALogLine) {
  Load(weapontest::Field(kSpares));
  Ticks(20);
  g_fixture = this;
  // Capture starts after loading and the 20 settling ticks, so a line logged then cannot satisfy a
  // row.
  testing::internal::CaptureStderr();
  // A fatal assertion inside the row returns from its lambda only, so the capture is still ended
  // below.
  GetParam().act(this);
  const std::string log = testing::internal::GetCapturedStderr();
  g_fixture = nullptr;
  // An empty string skips the log check; it does not demand silence.
  if (*GetParam().logged) {
    EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  }
}

const Row kRows[] = {
    {"AttachPointsNotInTriples",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       // The first number belongs to no point: 1 2 3 makes the single attach point and the 4 left
       // over is dropped.
       g_fixture->Run(p, "(obOrdPt 0 1 2 3 4)");
       EXPECT_EQ(p->GetAttachPoints().size(), 1u);
     },
     "obOrdPt holds 5 numbers"},
    {"AttachPointsThatAreNoNumbers",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       g_fixture->Run(p, "(obOrdPt 'left)");
       EXPECT_TRUE(p->GetAttachPoints().empty());
     },
     "obOrdPt holds no numbers"},
    {"StoresForAPylonWithoutAttachPoints",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       g_fixture->Run(p, "(ordHardpoint ( ordName 'Spare ordClass 'Bomb ordModel 'Bomb250 ordNumber 3 ))");
       EXPECT_EQ(p->m_storeNumber, 0);
       EXPECT_EQ(p->CountStores(), 0);
       EXPECT_EQ(p->GetStore(0), nullptr);
       p->StartRelease(0);
       g_fixture->Ticks(3);
       EXPECT_FALSE(p->m_releasing);
     },
     "no attach points for 3 stores"},
    {"AStoreNumberThatIsNoNumber",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       // One valid attach point first, so the bad ordNumber alone accounts for the zero stores.
       g_fixture->Run(p, "(obOrdPt 0 0 0 0)");
       g_fixture->Run(p, "(ordHardpoint ( ordName 'Spare ordClass 'Bomb ordModel 'Bomb250 ordNumber 'many ))");
       EXPECT_EQ(p->m_storeNumber, 0);
       EXPECT_EQ(p->CountStores(), 0);
     },
     "ordNumber is no number"},
    {"AStoreModelTheClosetDoesNotHold",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       g_fixture->Run(p, "(obOrdPt 0 0 0 0)");
       g_fixture->Run(p, "(ordHardpoint ( ordName 'Spare ordClass 'Bomb ordModel 'Bomb999 ordNumber 1 ))");
       EXPECT_EQ(p->CountStores(), 0);
       EXPECT_EQ(p->GetStore(0), nullptr);
       p->StartRelease(0);
       g_fixture->Ticks(3);
       EXPECT_EQ(p->CountStores(), 0);
     },
     "no store of class Bomb can be made from [Bomb999]"},
    {"AHardpointForAnotherStation",
     [](Scene*) {
       auto* p = Properties::Find<COrdPylon>("Spare");
       g_fixture->Run(p, "(obOrdPt 0 0 0 0)");
       // ordName names another station than Spare, so the pylon leaves its store number and class
       // at 0.
       g_fixture->Run(p, "(ordHardpoint ( ordName 'Pylon ordClass 'Bomb ordModel 'Bomb250 ordNumber 1 ))");
       EXPECT_EQ(p->m_storeNumber, 0);
       EXPECT_EQ(p->m_storeClass, 0);
     },
     ""},
    {"ABayWithoutAttachPointsReleasesNothing",
     [](Scene*) {
       auto* bay = Properties::Find<COrdBay>("SpareBay");
       // With single release off, one call would ripple out the whole load.
       bay->m_singleRelease = 0;
       bay->StartRelease(0);
       g_fixture->Ticks(30);
       EXPECT_FALSE(bay->m_releasing);
       // Bombs hanging on a station and hidden ones, such as a bay's prototype, are no releases;
       // only a visible, unattached bomb fails the row.
       for (CBomb* b : g_fixture->Active<CBomb>())
         if (!b->GetSceneObject()->IsAttached()) {
           EXPECT_TRUE(b->GetSceneObject()->flags & SMOBJ_HIDDEN) << "a store left a bay without points";
         }
     },
     "no attach points; nothing is released"},
    {"ATracerColourOutsideTheTable",
     [](Scene*) {
       CTracer* t = g_fixture->NewTracer();
       ASSERT_NE(t, nullptr);
       g_fixture->Run(t, "(gunTracerColor 7)");
       EXPECT_EQ(t->m_colour, 0);
       EXPECT_EQ(CTracer::Colour(t->m_colour)[1], 225);
     },
     "tracer colour 7"},
    {"ANegativeTracerColour",
     [](Scene*) {
       CTracer* t = g_fixture->NewTracer();
       ASSERT_NE(t, nullptr);
       // A valid colour first, so the 0 after -1 is seen to be a reset and not the starting value.
       g_fixture->Run(t, "(gunTracerColor 2)");
       EXPECT_EQ(t->m_colour, 2);
       g_fixture->Run(t, "(gunTracerColor -1)");
       EXPECT_EQ(t->m_colour, 0);
     },
     "tracer colour -1"},
    {"ATracerVelocityOfTwoNumbers",
     [](Scene*) {
       CTracer* t = g_fixture->NewTracer();
       ASSERT_NE(t, nullptr);
       g_fixture->Run(t, "(obVelocityVector 5 6)");
       // The y speed keeps the 10 given by NewTracer; taking the two numbers would have made it 6.
       EXPECT_DOUBLE_EQ(t->m_velocity[1], 10.0);
     },
     "obVelocityVector needs three numbers"},
    {"NegativeAmmunition",
     [](Scene*) {
       auto* gun = Properties::Find<CGun>("Gun");
       gun->Mount();
       gun->SetAmmo(-3);
       EXPECT_EQ(gun->m_ammo, 0);
       EXPECT_FALSE(gun->Fire(false, 0, 0, 0));
     },
     "-3 rounds of ammunition"},
    {"ANegativeRateOfFire",
     [](Scene*) {
       auto* gun = Properties::Find<CGun>("Gun");
       gun->Mount();
       gun->SetRateOfFire(-60);
       // The rate stays at 0.6 rounds a tick, which is 720 a minute at 20 ticks a second; -60
       // taken as given would be -0.05.
       EXPECT_FLOAT_EQ(gun->m_roundsPerTick, 0.6f);
     },
     "rate of fire of -60"},
};

// The names must be unique and hold only letters, digits or underscores, as googletest builds test
// names from them.
INSTANTIATE_TEST_SUITE_P(Weapons, Properties, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
