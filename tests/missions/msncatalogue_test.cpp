// A squadron's aircraft made through a mission whose front end answers the
// aircraft, engine and propeller look-ups: the aircraft entry's weight and
// the engine entry's power figures reach the model; without the entries
// (no workshop weight, an engine the list lacks) the model keeps its own.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/modelcatalog.h"
#include "engine/propreader.h"
#include "flight/engine.h"
#include "missions/mission.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace {

constexpr const char* kPlane = R"(
container PlaneParts
  translate 0 1 0
  props (obProto 'CRCEngineIC engMaxHP 0.3 9000 phyLBS 0.5 phySphereInertia 0.1)
  object Motor
    lod 100000
    box -0.2 -0.2 -0.2 0.2 0.2 0.2
  endobject
end

props (obProto 'CAircraft obDynamic phyLBS 2 phyBoxInertia 1 2 0.5 obWheels -1 1 -1 1 1 -1 0 -2 -1)
object Plane children PlaneParts
  lod 100000
  box -1 -2 -1 1 2 1
endobject
)";

constexpr double kSlugsPerPound = 1.0 / 32.2;

CPropertyReader* g_aircraft = nullptr;
CPropertyReader* g_engine = nullptr;
CPropertyReader* g_propeller = nullptr;

void* FindAircraft(const char* name) { return std::string(name) == "Trainer" ? g_aircraft : nullptr; }
void* FindEngine(const char* name) { return std::string(name) == "engines/glow.mpf" ? g_engine : nullptr; }
void* FindPropeller(const char* name) { return std::string(name) == "propellers/p.mpf" ? g_propeller : nullptr; }

class MissionCatalogue : public vtest::Flight {
 protected:
  void SetUp() override {
    Flight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(kPlane, roots.ro + "plane.sm", &error)) << error;
    vtest::WriteText(roots.ro + "squad.mis",
                     "(msnCopyright \"test\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnSquadron (\"Blue\"))\n"
                     "(msnBlue (msnName \"Blue Flight\" msnCount 1 msnAircraft \"Trainer\" "
                     "msnCoordinate (0 0) msnAltitude 0 msnVelocity 0 msnHeading 0))\n");
    vtest::WriteText(roots.ro + "engine.mpf",
                     "Morvane Property File\n(Name \"Glow\" Proto 'CRCEngineIC MaxHP 0.7 MaxRPM 12000)\n");
    vtest::WriteText(roots.ro + "prop.mpf", "Morvane Property File\n(Name \"Prop\" NumBlades 2)\n");
    g_aircraft = new CPropertyReader;
    g_engine = new CPropertyReader;
    g_propeller = new CPropertyReader;
    ASSERT_TRUE(g_engine->Open("engine.mpf"));
    ASSERT_TRUE(g_propeller->Open("prop.mpf"));
  }
  void TearDown() override {
    delete g_aircraft;
    delete g_engine;
    delete g_propeller;
    g_aircraft = g_engine = g_propeller = nullptr;
    CModelCatalogue::Reset();
    Flight::TearDown();
  }
  // The aircraft entry's file, then a flight of a few ticks; what the
  // squadron's aircraft holds after them.
  struct Seen {
    double planeMass = 0;
    float motorRev = 0;
    bool catalogueOn = true;
  };
  Seen FlySquadron(const char* entry) {
    Seen seen;
    vtest::WriteText(roots.ro + "trainer.mpf", std::string("Morvane Property File\n") + entry + "\n");
    EXPECT_TRUE(g_aircraft->Open("trainer.mpf"));
    CGameConfiguration config = Config("squad.mis");
    config.m_pfnFindAircraft = &FindAircraft;
    config.m_pfnFindEngine = &FindEngine;
    config.m_pfnFindPropeller = &FindPropeller;
    bool checked = false;
    EXPECT_TRUE(Fly(config, 3, [&](CGameEngine* engine) {
      if (checked) return;
      checked = true;
      auto* mission = static_cast<CMission*>(engine->GetMission());
      ASSERT_NE(mission, nullptr);
      seen.catalogueOn = CModelCatalogue::IsOn();
      CSmObject* o = CSmObject::findAux(mission->getAircraft(0, 0));
      ASSERT_NE(o, nullptr);
      auto* plane = static_cast<CGameObject*>(o->userData);
      ASSERT_NE(plane, nullptr);
      if (CInertia* body = plane->GetOwnInertia()) seen.planeMass = body->GetHeadElement()->mass;
      if (auto* motor = dynamic_cast<CEngineBase*>(plane->FindSubObject(SM_StrToID("Motor"))))
        seen.motorRev = motor->Law().maxPowerRev;
    }));
    return seen;
  }
};

constexpr const char* kEntry =
    "(Name \"Trainer\" SMFile \"plane.sm\" Weight 3 Engine1 ( Type \"engines/glow.mpf\" Prop \"propellers/p.mpf\" ))";

TEST_F(MissionCatalogue, TheEntriesReachTheSquadronsAircraft) {
  const Seen seen = FlySquadron(kEntry);
  // The workshop weight replaces the model's 2 lb; the engine's figures are
  // the engine entry's.
  EXPECT_NEAR(seen.planeMass, 3 * kSlugsPerPound, 1e-6);
  EXPECT_FLOAT_EQ(seen.motorRev, 12000.0f);
  // The catalogue is off again once the squadron's database is loaded.
  EXPECT_FALSE(seen.catalogueOn);
}

TEST_F(MissionCatalogue, AnotherWeightChangesTheModel) {
  const Seen seen = FlySquadron(
      "(Name \"Trainer\" SMFile \"plane.sm\" Weight 4.5 Engine1 ( Type \"engines/glow.mpf\" ))");
  EXPECT_NEAR(seen.planeMass, 4.5 * kSlugsPerPound, 1e-6);
}

TEST_F(MissionCatalogue, AnEntryWithoutEngineListLeavesTheEngineAlone) {
  const Seen seen = FlySquadron("(Name \"Trainer\" SMFile \"plane.sm\" Weight 3)");
  EXPECT_NEAR(seen.planeMass, 3 * kSlugsPerPound, 1e-6);
  EXPECT_FLOAT_EQ(seen.motorRev, 9000.0f);
}

TEST_F(MissionCatalogue, WithoutEntriesTheModelKeepsItsOwnValues) {
  // No workshop weight, and an engine the engine list does not hold.
  const Seen seen =
      FlySquadron("(Name \"Trainer\" SMFile \"plane.sm\" Engine1 ( Type \"engines/none.mpf\" ))");
  EXPECT_NEAR(seen.planeMass, 2 * kSlugsPerPound, 1e-6);
  EXPECT_FLOAT_EQ(seen.motorRev, 9000.0f);
}

// Workshop entries with numbers no float holds: the keys are left out when
// the files are read (logged with the file and key), so the flight runs on
// finite figures: the model keeps its own weight, nothing turns to NaN.
TEST_F(MissionCatalogue, NumbersBeyondTheFloatRangeNeverReachTheFlight) {
  struct Case {
    const char* aircraft;
    const char* engine;
    const char* propeller;
    const char* logged;
  } cases[] = {
      {"(Name \"Trainer\" SMFile \"plane.sm\" Weight 1e39 Engine1 ( Type \"engines/glow.mpf\" ))",
       "(Name \"Glow\" Proto 'CRCEngineIC MaxHP 0.7 MaxRPM 12000)", "(Name \"Prop\" NumBlades 2)",
       "trainer.mpf\": Weight: the number \"1e39\""},
      {kEntry, "(Name \"Glow\" Proto 'CRCEngineIC MaxHP 1e39 MaxRPM 12000)", "(Name \"Prop\" NumBlades 2)",
       "engine.mpf\": MaxHP: the number \"1e39\""},
      {kEntry, "(Name \"Glow\" Proto 'CRCEngineIC MaxHP 0.7 MaxRPM 12000)", "(Name \"Prop\" Radius 1e39)",
       "prop.mpf\": Radius: the number \"1e39\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    vtest::WriteText(roots.ro + "engine.mpf", std::string("Morvane Property File\n") + c.engine + "\n");
    vtest::WriteText(roots.ro + "prop.mpf", std::string("Morvane Property File\n") + c.propeller + "\n");
    vtest::WriteText(roots.ro + "trainer.mpf", std::string("Morvane Property File\n") + c.aircraft + "\n");
    ASSERT_TRUE(g_engine->Open("engine.mpf"));
    ASSERT_TRUE(g_propeller->Open("prop.mpf"));
    ASSERT_TRUE(g_aircraft->Open("trainer.mpf"));
    const std::string log = vtest::ReadText(roots.rw + "Error.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    CGameConfiguration config = Config("squad.mis");
    config.m_pfnFindAircraft = &FindAircraft;
    config.m_pfnFindEngine = &FindEngine;
    config.m_pfnFindPropeller = &FindPropeller;
    int ticks = 0;
    EXPECT_TRUE(Fly(config, 40, [&](CGameEngine* engine) {
      auto* mission = static_cast<CMission*>(engine->GetMission());
      ASSERT_NE(mission, nullptr);
      CSmObject* o = CSmObject::findAux(mission->getAircraft(0, 0));
      ASSERT_NE(o, nullptr);
      auto* plane = static_cast<CGameObject*>(o->userData);
      ASSERT_NE(plane, nullptr);
      ++ticks;
      for (double v : o->GetLocalMatrix()->t) ASSERT_TRUE(std::isfinite(v)) << "tick " << ticks;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ASSERT_TRUE(std::isfinite(o->GetLocalMatrix()->L[i][j])) << "tick " << ticks;
      if (CInertia* body = plane->GetOwnInertia()) {
        const double mass = body->GetHeadElement()->mass;
        ASSERT_TRUE(std::isfinite(mass) && mass > 0) << mass;
      }
    }));
    EXPECT_GT(ticks, 30);
  }
}

}  // namespace
