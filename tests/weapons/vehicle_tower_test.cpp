// A vehicle's radio instruments find the nearest control tower: its
// bearing in the vehicle's axes and its distance in the instruments' unit.
#include <gtest/gtest.h>

#include <string>

#include "flight/vehicle.h"
#include "foundation/proplist.h"
#include "tests/weapons/weapons_fixture.h"

namespace {

struct TowerCase {
  double x, y;           // the tower's place, feet from the vehicle
  float heading, angle;  // qryRadioHeading, qryAFNAngle
  float distance;        // qryAFNDist
};

class VehicleTower : public weapontest::Scene, public ::testing::WithParamInterface<TowerCase> {
 protected:
  float Ask(CVehicle* v, const char* query) {
    CSmPropList* list = CSmPropList::Parse((std::string("(") + query + ")").c_str());
    float out = -1;
    EXPECT_TRUE(v->Query(list, &out)) << query;
    SM_DeletePropList(list);
    return out;
  }
};

void PrintTo(const TowerCase& c, std::ostream* os) { *os << "tower at " << c.x << ", " << c.y; }

TEST_P(VehicleTower, TheInstrumentsPointAtTheNearestTower) {
  const TowerCase c = GetParam();
  // The tower, and a second one farther away that is never the answer.
  const std::string towers = "translate " + std::to_string(c.x) + " " + std::to_string(c.y) +
                             " 400\nprops (obProto 'CTower obClass 'controltower)\nobject Tower\n  lod 100000\n  box -5 -5 "
                             "-10 5 5 10\nendobject\ntranslate -3000 -3000 400\nprops (obProto 'CTower obClass "
                             "'controltower)\nobject FarTower\n  lod 100000\n  box -5 -5 -10 5 5 10\nendobject\n";
  Load(weapontest::Field("", "", towers));
  engine->Tick();
  auto* v = Named<CVehicle>("Plane");
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(Ask(v, "qryAFNDist"), c.distance, 1e-4);
  EXPECT_NEAR(Ask(v, "qryRadioHeading"), c.heading, 0.01);
  EXPECT_NEAR(Ask(v, "qryAFNAngle"), c.angle, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Towers, VehicleTower,
                         ::testing::Values(TowerCase{0, 495, 360, 0, 0.0937035f},
                                           TowerCase{495, 0, 90, -90, 0.0937035f},
                                           TowerCase{-350, 350, 315, 45, 0.0936996f}));


}  // namespace
