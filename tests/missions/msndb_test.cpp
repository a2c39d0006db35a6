// The mission's databases and environment: winds, fog and clear colour, the
// include filter and the plugs of absent units.
#include <gtest/gtest.h>

#include <string>

#include "foundation/preferences.h"
#include "g3/g3.h"
#include "mission_fixture.h"
#include "scene/smdb.h"

namespace {

using mtest::MissionTest;

class Environment : public MissionTest {
 protected:
  void SetUp() override {
    MissionTest::SetUp();
    // A 3D context for the fog and clear-colour state.
    device = g3newdevice();
    g3setsoftwaredevice(device, 1);
    context = g3newcontextbuffer(device, 64, 48, 16);
    g3setcontext(context);
    smSetFrameRate(30);
    g3fog(100, 200, 0, 1, 2, 3);
    g3setclearcolor(0, 0, 0);
  }
  void TearDown() override {
    g3disposecontext(context);
    g3disposedevice(device);
    MissionTest::TearDown();
  }
  void LoadWith(CMission& m, const std::string& environment) {
    WriteMission("e.mis", "msnEnvironment ( " + environment + " )");
    ASSERT_TRUE(m.Load("e", nullptr));
  }
  G3Device* device = nullptr;
  G3Context* context = nullptr;
};

TEST_F(Environment, TenMilesAnHourAtThirtyTicksIsAbout0489FeetPerTick) {
  CMission m;
  LoadWith(m, "msnWindVelocity 10 msnWindDirection 45 msnGustVelocity 3");
  m.CreateEnvironment();
  EXPECT_NEAR(host.wind, 10.0 * 88.0 / 60.0 / 30.0, 1e-12);
  EXPECT_NEAR(host.wind, 0.489, 0.0005);
  EXPECT_DOUBLE_EQ(host.direction, 45);
  EXPECT_NEAR(host.gust, 3.0 * 88.0 / 60.0 / 30.0, 1e-12);
}

TEST_F(Environment, TheMissionsFogAndClearColourAreSet) {
  CMission m;
  LoadWith(m, "msnFogColor 10 20 30 msnClearColor 40 50 60 msnFogDist 2 msnViewDist 3");
  m.CreateEnvironment();
  uint8_t fog[3];
  g3getfogcolor(fog);
  EXPECT_EQ(fog[0], 10);
  EXPECT_EQ(fog[1], 20);
  EXPECT_EQ(fog[2], 30);
  double fogNear, fogFar;
  g3getfogrange(&fogNear, &fogFar);
  EXPECT_DOUBLE_EQ(fogNear, 2 * 5280.0);
  EXPECT_DOUBLE_EQ(fogFar, 15840.0);
  EXPECT_EQ(g3.clearcolor[0], 40);
  EXPECT_EQ(g3.clearcolor[1], 50);
  EXPECT_EQ(g3.clearcolor[2], 60);
}

TEST_F(Environment, TheCloudCoverChoosesTheFogColourWhenCloudsAreOn) {
  struct Case {
    const char* cloud;
    bool clouds;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {"strOvercast", true, 172, 174, 169},
      {"strPartlyCloudy", true, 157, 206, 255},
      {"strClear", true, 157, 206, 255},
      {"strOvercast", false, 1, 2, 3},  // the 3D library's colour stays
  };
  for (const Case& c : cases) {
    // The first preferences object is the default one while it lives.
    CPreferences prefs((roots.top + "/prefs.ini").c_str());
    ASSERT_EQ(CPreferences::GetDefault(), &prefs);
    prefs.Clouds = c.clouds ? 1 : 0;
    g3fog(100, 200, 0, 1, 2, 3);
    CMission m;
    LoadWith(m, std::string("msnCloud \"") + c.cloud + "\"");
    m.CreateEnvironment();
    uint8_t fog[3];
    g3getfogcolor(fog);
    EXPECT_EQ(fog[0], c.r) << c.cloud << c.clouds;
    EXPECT_EQ(fog[1], c.g) << c.cloud << c.clouds;
    EXPECT_EQ(fog[2], c.b) << c.cloud << c.clouds;
    // Without a clear colour of its own the mission clears to the fog.
    EXPECT_EQ(g3.clearcolor[0], c.r);
  }
}

class Databases : public MissionTest {
 protected:
  // A named scene object, hidden (flag bit 0) as plugs come in the data.
  SmHandle Named(const std::string& name) {
    SmHandle h = MakeObject();
    CSmObject* o = CSmObject::findAux(h);
    o->name = uint32_t(SM_StrToID(name.c_str()));
    o->SetFlags((o->flags | 1u) & 0xFFFu);
    return h;
  }
};

TEST_F(Databases, AnAbsentTownKeepsItsDatabasesOutAndShowsItsPlugs) {
  CMission m;
  WriteMission("t.mis",
               "msnSMFileName \"fields/none.sm\" msnEnvironment ( ) "
               "msnTown ( \"Mill Town\" \"Oak\" ) msnMillTown ( msnVisible \"strInvisible\" ) "
               "msnOak ( msnVisible \"strVisible\" )");
  ASSERT_TRUE(m.Load("t", nullptr));
  EXPECT_FALSE(CMission::IncludeFilter("fields/Mill Town/houses.sm"));
  EXPECT_TRUE(CMission::IncludeFilter("fields/mill town/houses.sm"));  // case-sensitive
  EXPECT_TRUE(CMission::IncludeFilter("fields/oak/trees.sm"));
  const SmHandle millPlug0 = Named("MillTownPlug#0");
  const SmHandle millPlug399 = Named("MillTownPlug#399");
  const SmHandle oakPlug = Named("OakPlug#7");
  m.LoadDataBase();
  // The absent town's plugs are shown.
  ASSERT_NE(CSmObject::findAux(millPlug0), nullptr);
  EXPECT_EQ(CSmObject::findAux(millPlug0)->flags & 1u, 0u);
  ASSERT_NE(CSmObject::findAux(millPlug399), nullptr);
  EXPECT_EQ(CSmObject::findAux(millPlug399)->flags & 1u, 0u);
  // The present town's plugs are deleted.
  EXPECT_EQ(CSmObject::findAux(oakPlug), nullptr);
  // The hooks are gone after the load.
  EXPECT_EQ(CMission::GetLoadingMode(), 0);
  EXPECT_EQ(sm.hooks.includeFilter, nullptr);
}

TEST_F(Databases, UnitsTakeTheirPlaceFromOriginListsOrNamedObjects) {
  CMission m;
  WriteMission("o.mis",
               "msnSMFileName \"fields/none.sm\" msnEnvironment ( ) "
               "msnTarget ( \"Depot\" \"Bridge\" ) msnDepot ( msnVisible \"strVisible\" ) "
               "msnBridge ( msnVisible \"strVisible\" )");
  ASSERT_TRUE(m.Load("o", nullptr));
  host.globals[SM_StrToID("Depot Origin")] =
      std::make_unique<CSmPropList>("(10 20 30 targetRadius 250.0)");
  SmHandle bridge = MakeObject(-5, 6, 7);
  CSmObject::findAux(bridge)->name = uint32_t(SM_StrToID("Bridge"));
  m.LoadDataBase();
  double x, y, z;
  CMsnObject* depot = m.GetUnit(0, kMsnTarget);
  ASSERT_NE(depot, nullptr);
  depot->GetPosition(&x, &y, &z);
  EXPECT_DOUBLE_EQ(x, 10);
  EXPECT_DOUBLE_EQ(z, 30);
  EXPECT_FLOAT_EQ(depot->GetTargetRadius(), 250);
  CMsnObject* b = m.GetUnit(1, kMsnTarget);
  ASSERT_NE(b, nullptr);
  b->GetPosition(&x, &y, &z);
  EXPECT_DOUBLE_EQ(x, -5);
  EXPECT_DOUBLE_EQ(y, 6);
}

TEST_F(Databases, NoSceneFileLoadsNothing) {
  CMission m;
  WriteMission("n.mis", "msnEnvironment ( ) msnTown ( \"Mill Town\" ) msnMillTown ( msnVisible \"strInvisible\" )");
  ASSERT_TRUE(m.Load("n", nullptr));
  const SmHandle plug = Named("MillTownPlug#1");
  m.LoadDataBase();
  EXPECT_NE(CSmObject::findAux(plug)->flags & 1u, 0u);
}

}  // namespace
