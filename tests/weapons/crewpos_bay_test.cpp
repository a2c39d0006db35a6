// A crew station in the weapons fixture's vehicle (two guns, a pylon and a
// bay), commanded through its command lists: the gun list and its trigger
// group fire the two guns in turn, the bay's doors follow the door
// commands, and the bay selection releases from the bay.
#include <gtest/gtest.h>

#include <string>

#include "flight/vehicle.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/stores.h"

namespace {

class CrewStores : public weapontest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    Load(weapontest::Field(R"(  translate 0 1 0.5
  props (obProto 'CCrewPos obCrewType 'pilot gunList 'Gun 'Gun2 gunInit ( gunName 'Gun gunAmmo 100 gunROF 1200 ) gunInit ( gunName 'Gun2 gunAmmo 100 gunROF 1200 ) gunChainInit 0 0 1 600)
  object Seat
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
)"));
    while (Now() < 20) engine->Tick();
    station = Named<CCrewPos>("Seat");
    gun = Named<CGun>("Gun");
    gun2 = Named<CGun>("Gun2");
    bay = Named<COrdBay>("Bay");
    ASSERT_NE(station, nullptr);
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(gun2, nullptr);
    ASSERT_NE(bay, nullptr);
  }
  // Posts one command list at the station, then runs `ticks` ticks.
  void Command(const char* list, int ticks = 1) {
    station->m_condition = 4;
    station->m_stationCondition = 3;
    CSmPropList* l = SM_ParsePropList(list);
    ASSERT_NE(l, nullptr) << list;
    station->ProcessCommands(l);
    SM_DeletePropList(l);
    for (int i = 0; i < ticks; ++i) engine->Tick();
  }

  CCrewPos* station = nullptr;
  CGun *gun = nullptr, *gun2 = nullptr;
  COrdBay* bay = nullptr;
};

TEST_F(CrewStores, TheGunListsGunsFireInTurnAtTheGroupsRate) {
  EXPECT_TRUE(station->HasGuns());
  ASSERT_EQ(station->GetGuns().size(), 2u);
  Command("(inpSetAutoGunner 0)");
  // 600 rounds a minute for the group: one gun every 2 ticks, in turn.
  Command("(inpFireGuns 1)", 20);
  const int spent = 100 - gun->m_ammo, spent2 = 100 - gun2->m_ammo;
  EXPECT_EQ(spent + spent2, 10) << spent << " and " << spent2;
  EXPECT_NEAR(spent, spent2, 1);
  Command("(inpFireGuns 0)", 10);
  EXPECT_EQ(100 - gun->m_ammo + 100 - gun2->m_ammo, spent + spent2);
}

TEST_F(CrewStores, TheDoorCommandsMoveTheBaysDoorsAndTheBaySelectionReleases) {
  Command("(inpToggleBombDoorsState)", 10);
  EXPECT_NEAR(bay->m_doorPosition, 0.5, 1e-9);
  Command("(inpSetBombDoorsState 1)", 30);
  EXPECT_TRUE(bay->m_doorsOpen);
  EXPECT_DOUBLE_EQ(bay->m_doorPosition, 1.0);
  Command("(inpSetBombDoorsState 0)", 30);
  EXPECT_FALSE(bay->m_doorsOpen);
  EXPECT_DOUBLE_EQ(bay->m_doorPosition, 0.0);

  Command("(inpSelectBombBays)");
  ASSERT_NE(station->GetSelectedStations(), nullptr);
  EXPECT_EQ(*station->GetSelectedStations(), std::vector<int32_t>{0});
  EXPECT_EQ(station->m_storesKind, 2);
  const int32_t loaded = bay->CountStores();
  Command("(inpSetSingleFireMode)");
  EXPECT_EQ(bay->m_singleRelease, 1);
  Command("(inpWeaponsRelease)", 5);
  EXPECT_EQ(bay->CountStores(), loaded - 1);
}

}  // namespace
