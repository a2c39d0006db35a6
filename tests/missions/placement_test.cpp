// Unit placement: formation offsets, the parking grid on a runway, formation
// points, the turn about the leader and the setting down on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "mission_fixture.h"
#include "missions/placement.h"

namespace {

using mtest::MissionTest;

class Placement : public MissionTest {
 protected:
  void TearDown() override {
    msnplace::SetGroundProbe(nullptr, nullptr);
    MissionTest::TearDown();
  }
  // A mission with one squadron of the given keys and, when wanted, the
  // present airfield "North" whose runway list is given.
  CMsnAircraft* Load(CMission& m, const std::string& squadron, const std::string& runways = "") {
    std::string body = "msnEnvironment ( ) msnSquadron ( \"Blue\" ) msnBlue ( " + squadron + " )";
    if (!runways.empty()) body += " msnAirfield ( \"North\" ) msnNorth ( msnVisible \"strVisible\" )";
    WriteMission("p.mis", body);
    EXPECT_TRUE(m.Load("p", nullptr));
    if (!runways.empty()) {
      CSmPropList list(runways.c_str());
      CMsnAirfield* north = m.FindAirfield("North");
      EXPECT_NE(north, nullptr);
      if (north) north->ReadRunways(&list);
    }
    return m.GetSquadron(0);
  }
};

// A runway 300 ft wide and 1000 ft long along y: its threshold is (150, 800)
// and it points along -y (heading 180 degrees).
const char* const kWideRunway = "((0 0 0 0 1000 0 300 1000 0 300 0 0))";

TEST(FormationOffsets, WedgeAndVicOfThreeWithSpacing40) {
  struct Case {
    int formation;
    int slot;
    double x, y, z;
  };
  const Case cases[] = {
      {msnplace::kWedge, 0, 0, 0, 0},       {msnplace::kWedge, 1, -95, 190, 0},
      {msnplace::kWedge, 2, 95, 190, 0},    {msnplace::kVic, 1, -95, -190, 0},
      {msnplace::kVic, 2, 95, -190, 0},     {msnplace::kLineAbreast, 2, 380, 0, 0},
      {msnplace::kLineAstern, 2, 0, -380, 0}, {msnplace::kStack, 3, 0, 0, -570},
      {99, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double out[3];
    msnplace::FormationOffset(c.formation, c.slot, 40, out);
    EXPECT_EQ(out[0], c.x) << c.formation << "/" << c.slot;
    EXPECT_EQ(out[1], c.y) << c.formation << "/" << c.slot;
    EXPECT_EQ(out[2], c.z) << c.formation << "/" << c.slot;
  }
}

TEST_F(Placement, AWedgeSquadronTakesItsOffsetsAroundTheLeader) {
  CMission m;
  CMsnAircraft* s = Load(m, "msnCount 3 msnFormation \"strWedge\" msnCoordinate ( 100 200 ) "
                            "msnAltitude 500 msnVelocity 100 msnHeading 0");
  ASSERT_NE(s, nullptr);
  s->SetSpacing(40);
  for (int k = 0; k < 3; ++k) s->ComputeSlotPosition(k);
  double off[3], pos[3];
  ASSERT_TRUE(s->GetFormationOffset(1, off));
  EXPECT_EQ(off[0], -95);
  EXPECT_EQ(off[1], 190);
  ASSERT_TRUE(s->GetStartPosition(2, pos));
  double lead[3];
  s->GetStartPosition(0, lead);
  EXPECT_DOUBLE_EQ(pos[0], lead[0] + 95);
  EXPECT_DOUBLE_EQ(pos[1], lead[1] + 190);
  // No airfield named: no parking runway is chosen.
  EXPECT_LT(s->GetParkingRunway(), 0);
}

// A coordinate no float holds is left out when the mission is read: the
// squadron starts where no coordinate puts it, never at an infinite place.
TEST_F(Placement, ACoordinateBeyondTheFloatRangeIsLeftOut) {
  for (const char* coordinate : {"( 1e39 0 )", "( 0 -1e39 )", "( 6.44474159e34mi 0 )"}) {
    CMission m;
    testing::internal::CaptureStderr();
    CMsnAircraft* s = Load(m, std::string("msnCount 1 msnCoordinate ") + coordinate +
                                  " msnAltitude 500 msnVelocity 100 msnHeading 0");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr) << coordinate;
    double pos[3];
    ASSERT_TRUE(s->GetStartPosition(0, pos));
    for (double v : pos) EXPECT_TRUE(std::isfinite(v)) << coordinate;
    if (std::string(coordinate).find("mi") == std::string::npos) {
      EXPECT_NE(log.find("\"p.mis\": msnCoordinate: the number"), std::string::npos) << log;
      EXPECT_EQ(pos[0], 0) << coordinate;
      EXPECT_EQ(pos[1], 0) << coordinate;
    }
  }
}

TEST(FormationTurn, TheOffsetTurnsAboutSlotZeroByTheHeading) {
  // (0, 190) at heading 90: b = 0, a = 270 degrees.
  const double origin[3] = {10, 20, 30};
  const double offset[3] = {0, 190, 5};
  double out[3];
  msnplace::TurnOffset(origin, offset, 90, out);
  EXPECT_NEAR(out[0], 10, 1e-9);
  EXPECT_NEAR(out[1], 20 - 190, 1e-9);
  EXPECT_DOUBLE_EQ(out[2], 35);
  // (-95, 190) at heading 360 keeps its length: x < 0, y > 0 adds a quarter turn.
  const double wing[3] = {-95, 190, 0};
  msnplace::TurnOffset(origin, wing, 360, out);
  EXPECT_NEAR(std::hypot(out[0] - 10, out[1] - 20), std::hypot(95.0, 190.0), 1e-9);
  EXPECT_NEAR(out[0], 10 + std::hypot(95.0, 190.0) * std::cos(std::atan(95.0 / 190.0) + M_PI / 2), 1e-9);
}

TEST_F(Placement, FiveAircraftParkOnA300FootRunwayInTwoColumnsAndThreeRows) {
  CMission m;
  CMsnAircraft* s = Load(m, "msnCount 5 msnAirfield \"North\" msnHeading 180", kWideRunway);
  ASSERT_NE(s, nullptr);
  s->SetSpacing(40);
  for (int k = 0; k < 5; ++k) s->ComputeSlotPosition(k);
  EXPECT_EQ(s->GetParkingRunway(), 0);
  EXPECT_EQ(s->GetGridColumns(), 2);
  EXPECT_EQ(s->GetGridRows(), 3);
  std::set<std::pair<int, int>> cells;
  for (int k = 0; k < 5; ++k) {
    int row = -1, column = -1;
    ASSERT_TRUE(s->GetSlotCell(k, &row, &column));
    // Slot k takes row (count - k - 1) / columns: the leader the last row.
    EXPECT_EQ(row, (5 - k - 1) / 2) << k;
    EXPECT_TRUE(cells.insert({row, column}).second) << "cell taken twice by slot " << k;
    // Along: 140 per row plus half the spacing; across: +-70 about the
    // centre line; the runway points along -y, its right is -x.
    double pos[3];
    ASSERT_TRUE(s->GetStartPosition(k, pos));
    const double along = 140.0 * row + 20;
    const double across = column == 1 ? 70 : -70;
    EXPECT_NEAR(pos[0], 150 - across, 1e-9) << k;
    EXPECT_NEAR(pos[1], 800 - along, 1e-9) << k;
  }
  int altitude, velocity, heading;
  s->GetStartState(&altitude, &velocity, &heading);
  EXPECT_EQ(heading, 180);
}

TEST(ParkingGrid, ColumnsAndCellOffsets) {
  struct Case {
    int width, spacing, count, rows, columns;
  };
  const Case cases[] = {{300, 40, 5, 3, 2}, {30, 40, 3, 3, 1}, {600, 40, 4, 1, 5}, {0, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    int rows, columns;
    msnplace::GridSize(c.width, c.spacing, c.count, &rows, &columns);
    EXPECT_EQ(rows, c.rows) << c.width;
    EXPECT_EQ(columns, c.columns) << c.width;
  }
  // Odd columns are centred; even ones sit half a cell off the centre line,
  // the negative half rounding down.
  double along, across;
  msnplace::CellOffset(1, 0, 3, 41, &along, &across);
  EXPECT_EQ(along, 141 + 20);
  EXPECT_EQ(across, -141);
  msnplace::CellOffset(0, 1, 4, 41, &along, &across);
  EXPECT_EQ(across, -71);  // -141 >> 1
  msnplace::CellOffset(0, 3, 4, 41, &along, &across);
  EXPECT_EQ(across, 70 + 141);
}

TEST_F(Placement, SlotsBeyondTheFormationPointsParkOnTheGrid) {
  CMission m;
  // The wide runway with two formation points (the airfield at the origin).
  CMsnAircraft* s = Load(m, "msnCount 3 msnAirfield \"North\"",
                         "((0 0 0 0 1000 0 300 1000 0 300 0 0) obFormation ( 100 700 0 100 600 0 ))");
  ASSERT_NE(s, nullptr);
  s->SetSpacing(40);
  double pos[3];
  s->ComputeSlotPosition(0);
  ASSERT_TRUE(s->GetStartPosition(0, pos));
  EXPECT_DOUBLE_EQ(pos[0], 100);
  EXPECT_DOUBLE_EQ(pos[1], 700);
  s->ComputeSlotPosition(1);
  ASSERT_TRUE(s->GetStartPosition(1, pos));
  EXPECT_DOUBLE_EQ(pos[1], 600);
  int altitude, velocity, heading;
  s->GetStartState(&altitude, &velocity, &heading);
  EXPECT_EQ(heading, int(180.0 - smAngle2D(100, 700, 100, 600)));
  // The third aircraft has no point of its own: its grid cell is used.
  s->ComputeSlotPosition(2);
  ASSERT_TRUE(s->GetStartPosition(2, pos));
  int row, column;
  ASSERT_TRUE(s->GetSlotCell(2, &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_NEAR(pos[1], 800 - 20, 1e-9);
  EXPECT_NEAR(pos[0], 150 - (column == 1 ? 70 : -70), 1e-9);
}

// A flat ground at a height with a material, for the ground placement.
struct FlatGround {
  double height = 0;
  int32_t material = 0;
  bool present = true;
  static bool Probe(double, double, double top, double bottom, double* ground, int32_t* material,
                    void* user) {
    auto* g = static_cast<FlatGround*>(user);
    if (!g->present || g->height > top || g->height < bottom) return false;
    *ground = g->height;
    *material = g->material;
    return true;
  }
};

TEST_F(Placement, TheGroundDecidesTheStartHeightAndState) {
  const std::string wheels = "(obWheels 0 2 -1 -1 -1 -1 1 -1 -1)";
  struct Case {
    const char* name;
    std::string squadron;
    bool ground;
    const char* material;
    bool withWheels;
    double z;
    int velocity;
  };
  const Case cases[] = {
      {"no ground", "msnCount 1 msnAltitude 100 msnVelocity 0", false, "", true, 600, 0},
      {"flying too low", "msnCount 1 msnAltitude 10 msnVelocity 60", true, "grass", false, 200, 60},
      {"wheels on grass", "msnCount 1 msnAltitude 0 msnVelocity 0", true, "grass", true, 1, 0},
      {"no wheels", "msnCount 1 msnAltitude 0 msnVelocity 0", true, "grass", false, 1000, 150},
      {"wheels on water", "msnCount 1 msnAltitude 0 msnVelocity 0", true, "water", true, 1000, 250},
  };
  for (const Case& c : cases) {
    CMission m;
    CMsnAircraft* s = Load(m, c.squadron);
    ASSERT_NE(s, nullptr) << c.name;
    FlatGround ground;
    ground.present = c.ground;
    ground.material = *c.material ? SM_StrToID(c.material) : 0;
    msnplace::SetGroundProbe(&FlatGround::Probe, &ground);
    CSmPropList list(c.withWheels ? wheels.c_str() : "()");
    SmMatrix matrix;
    m.PlaceSquadAircraft(s, 0, &list, &matrix);
    EXPECT_DOUBLE_EQ(matrix.t[2], c.z) << c.name;
    int altitude, velocity, heading;
    s->GetStartState(&altitude, &velocity, &heading);
    EXPECT_EQ(velocity, c.velocity) << c.name;
  }
}

TEST_F(Placement, WheelsOnASlopeTiltTheAircraftOntoIt) {
  CMission m;
  CMsnAircraft* s = Load(m, "msnCount 1 msnAltitude 0 msnVelocity 0 msnHeading 0");
  ASSERT_NE(s, nullptr);
  // Ground rising along +x by 1 in 10.
  msnplace::SetGroundProbe(
      [](double x, double, double, double, double* g, int32_t* material, void*) {
        *g = x * 0.1;
        *material = 0;
        return true;
      },
      nullptr);
  CSmPropList list("(obWheels 0 2 -1 -1 -1 -1 1 -1 -1)");
  SmMatrix matrix;
  m.PlaceSquadAircraft(s, 0, &list, &matrix);
  // The up row of the orientation is the ground's normal (-0.1, 0, 1)/|..|.
  const double n = std::sqrt(1.01);
  EXPECT_NEAR(matrix.L[2][0], -0.1 / n, 1e-5);
  EXPECT_NEAR(matrix.L[2][1], 0, 1e-5);
  EXPECT_NEAR(matrix.L[2][2], 1 / n, 1e-5);
}

TEST_F(Placement, GroundVehiclesStandInAColumnOnTheGround) {
  CMission m;
  WriteMission("g.mis", "msnEnvironment ( ) msnGroundUnit ( \"Convoy\" ) "
                        "msnConvoy ( msnCount 3 msnUnit \"truck\" msnCoordinate ( 100 50 ) "
                        "msnVelocity 0 msnHeading 0 )");
  ASSERT_TRUE(m.Load("g", nullptr));
  auto* unit = dynamic_cast<CMsnUnit*>(m.GetUnit(0, kMsnGroundUnit));
  ASSERT_NE(unit, nullptr);
  unit->SetSpacing(10);
  FlatGround ground;
  ground.height = 5.7;
  msnplace::SetGroundProbe(&FlatGround::Probe, &ground);
  for (int k = 0; k < 3; ++k) {
    unit->ComputeVehiclePosition(k);
    unit->GroundPlace(k, nullptr, nullptr);
    double pos[3];
    ASSERT_TRUE(unit->GetVehicleStartPosition(k, pos));
    EXPECT_DOUBLE_EQ(pos[0], 100) << k;
    EXPECT_DOUBLE_EQ(pos[1], 50 + k * 15.0) << k;
    // Without wheels a standing vehicle sits on the ground, cut to whole feet.
    EXPECT_DOUBLE_EQ(pos[2], 5) << k;
  }
  // No ground below: 6000 ft.
  ground.present = false;
  unit->GroundPlace(0, nullptr, nullptr);
  double pos[3];
  unit->GetVehicleStartPosition(0, pos);
  EXPECT_DOUBLE_EQ(pos[2], 6000);
}

TEST_F(Placement, APlayerAircraftNeedsAValidSquadron) {
  CMission empty;
  EXPECT_EQ(empty.CreatePlayerAircraft(0, 0, nullptr), 0u);
  CMission m;
  Load(m, "msnCount 1");
  EXPECT_EQ(m.CreatePlayerAircraft(3, 0, nullptr), 0u);
  EXPECT_EQ(m.CreatePlayerAircraft(-1, 0, nullptr), 0u);
  // A squadron without a prototype makes nothing.
  EXPECT_EQ(m.CreatePlayerAircraft(0, 0, nullptr), 0u);
  EXPECT_EQ(CMission::GetLoadingMode(), 0);
}

}  // namespace
