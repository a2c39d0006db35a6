// The least behaviour of the services the engine starts for a flight: the
// player, the overlays and radio, the referee base, the world's wind, the
// shadow manager.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "environment/shadowmanager.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/eventai.h"
#include "scene/sm.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "weapons/crewpos.h"

namespace {

class Seams : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(smInit(1), 1); }
  void TearDown() override { smExit(); }
  SmHandle NewObject(double x, double y, double z) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    return smNewObjRaw(&m);
  }
};

TEST(Overlays, TextEntryPaletteAndRadio) {
  COverlaySet overlays;
  EXPECT_FALSE(overlays.InTextEntry());
  overlays.StartTextEntry("Paused", 0xC0);
  EXPECT_TRUE(overlays.InTextEntry());
  EXPECT_STREQ(overlays.GetEntryText().c_str(), "Paused");
  overlays.EndTextEntry();
  EXPECT_FALSE(overlays.InTextEntry());
  uint8_t palette[256][4] = {};
  palette[1][0] = 9;
  overlays.GetPaletteColors(palette);
  EXPECT_EQ(palette[252][0], 255);
  EXPECT_EQ(palette[1][0], 9);  // only 0 and 252 to 255
  // Without a platform object the set has no radio.
  EXPECT_EQ(overlays.GetRadio(), nullptr);
}

TEST(Referee, BaseIsRegisteredAndCountsTicks) {
  // An earlier flight's platform object may have freed the class map.
  CPersistInfo::RestoreClassMap();
  CPersistObject* made = CPersistInfo::CreateInstanceOf("CEventAI");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsKindOf(&CEventAI::s_persistInfo));
  auto* referee = static_cast<CEventAI*>(made);
  referee->Setup(nullptr);
  referee->DoTick();
  referee->DoTick();
  EXPECT_EQ(referee->GetTicks(), 2u);
  delete made;
}

TEST(World, SteadyWindBlowsFromItsDirection) {
  CGameWorld world;
  world.SetWindSpeed(2.0);
  world.SetWindDirection(0.0);  // from +y
  double wind[3];
  world.GetWind(0, wind, 1, false);
  EXPECT_NEAR(wind[0], 0.0, 1e-12);
  EXPECT_NEAR(wind[1], -2.0, 1e-12);
  EXPECT_EQ(wind[2], 0.0);
  EXPECT_NEAR(world.GetAirDensity(0), 0.002376, 1e-9);
  EXPECT_EQ(world.GetBorderWindsDistance(), 26400.0);
}

TEST_F(Seams, ShadowsOfDeletedObjectsGo) {
  CShadowManager shadows;
  EXPECT_EQ(shadows.m_lightDirection[2], -1.0);
  SmHandle a = NewObject(0, 0, 0), b = NewObject(1, 0, 0);
  shadows.AddObject(a, 0, 0, nullptr);
  shadows.AddObject(b, 0, 0, nullptr);
  smDeleteObjTree(a);
  shadows.UpdateAll();
  EXPECT_EQ(shadows.Count(), 1u);
}

TEST(CrewStation, ControllerAndBailOut) {
  CCrewPos station;
  station.SetController(1001);
  EXPECT_EQ(station.GetController(), 1001);
  station.BailOut(true);
  EXPECT_EQ(station.GetController(), 0);
  EXPECT_EQ(station.m_condition, 1);
}

}  // namespace
