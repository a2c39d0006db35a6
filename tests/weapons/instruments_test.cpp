// Cockpit dials in the trainer reading a needle DOF of another part: a
// looping dial crosses 360 the short way, a plain one turns back, a dial
// idle for more than 10 ticks jumps, one without a range never moves, and a
// gun sight makes itself known to its station.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "crew_flight_fixture.h"
#include "environment/dof.h"
#include "weapons/instruments.h"

namespace {

using crewtest::CrewFlight;
using crewtest::GameOf;

constexpr const char* kPanel = R"(    props (dofRotate 0 0 0 0 0 1 0 360 dofID 'needle)
    object Compass
    endobject
    props (obProto "CDial" dataSource 'Compass dataQuery (qryPosition 'needle) Min 0 Max 1 Loop 1 ROC 3 dofRotate 0 0 0 0 0 1 0 360)
    object LoopDial
    endobject
    props (obProto "CDial" dataSource 'Compass dataQuery (qryPosition 'needle) Min 0 Max 1 ROC 3 dofRotate 0 0 0 0 0 1 0 360)
    object PlainDial
    endobject
    props (obProto "CDial" dataSource 'Compass dataQuery (qryPosition 'needle) ROC 3 dofRotate 0 0 0 0 0 1 0 360)
    object BlankDial
    endobject
    props (obProto "CGyroHorizon" ZRotate (dataSource 'Compass dataQuery (qryPosition 'needle) Min -1 Max 1 Scale -90) YTranslate (dataSource 'Compass dataQuery (qryPosition 'needle) Min 0 Max 0.25 Scale 2))
    object Horizon
    endobject
    props (obProto "CGunSight" obDependent 'Pilot XScale 2 Min 1 2 Max 3 4)
    object Sight
    endobject
)";

class Instruments : public CrewFlight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    vtest::WriteTrainerFixture(roots.ro, settings, preferences,
                               std::string("    props (obProto 'CCrewPos obCrewType 'pilot)\n    object Pilot\n"
                                           "    endobject\n") +
                                   kPanel);
  }
};

float Position(const char* name) {
  CGameObject* g = GameOf<CGameObject>(name);
  return g && g->GetDOFHead() ? g->GetDOFHead()->m_position : -1.0f;
}

TEST_F(Instruments, DialsFollowTheirSourceTheWayTheirScaleRuns) {
  const float r = 1.0f / (20 * 3);  // a full sweep in 3 seconds at 20 ticks a second
  const float from = 340.0f / 360, to = 10.0f / 360, later = 180.0f / 360;
  std::map<uint32_t, float> loop, plain, blank;
  ASSERT_TRUE(FlyTrainer(60, [&](uint32_t tick, CAircraft*, CCrewPos*) {
    CGameObject* compass = GameOf<CGameObject>("Compass");
    if (!compass || !compass->GetDOFHead() || tick < 10) return;
    compass->GetDOFHead()->m_position = tick == 10 ? from : tick < 40 ? to : later;
    for (const char* name : {"LoopDial", "PlainDial", "BlankDial"}) {
      uint8_t draw = 42, stays = 42;
      if (CDial* dial = GameOf<CDial>(name)) dial->PreDraw(&draw, &stays);
    }
    loop[tick] = Position("LoopDial");
    plain[tick] = Position("PlainDial");
    blank[tick] = Position("BlankDial");
  }));
  ASSERT_TRUE(loop.count(10) && loop.count(16) && loop.count(40));
  // A dial's first reading is shown at once.
  EXPECT_FLOAT_EQ(loop[10], from);
  EXPECT_FLOAT_EQ(plain[10], from);
  // 340 to 10 degrees: forward through 360, at most one step a tick.
  const std::vector<float> expected = {from + r, from + 2 * r, from + 3 * r, from + 4 * r - 1, to};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(11 + i));
    EXPECT_NEAR(loop[uint32_t(11 + i)], expected[i], 1e-4);
  }
  EXPECT_FLOAT_EQ(loop[30], to);
  // The plain scale has no way round: it turns back through the middle.
  for (uint32_t t = 11; t <= 16; ++t) EXPECT_NEAR(plain[t], from - float(t - 10) * r, 1e-4) << "tick " << t;
  EXPECT_NEAR(plain[39], from - 29 * r, 1e-5);
  // Idle since tick 15: the new reading is shown at once.
  EXPECT_NEAR(loop[40], later, 1e-6);
  // A dial without a range is left where it rests.
  for (const auto& [tick, position] : blank) EXPECT_FLOAT_EQ(position, 0.0f) << "tick " << tick;
}

TEST_F(Instruments, AGyroHorizonTurnsItsTextureAgainstTheBankAboutTheEdgeCentre) {
  SmMatrix M;
  bool built = false;
  size_t channels = 0;
  ASSERT_TRUE(FlyTrainer(5, [&](uint32_t tick, CAircraft*, CCrewPos*) {
    CGameObject* compass = GameOf<CGameObject>("Compass");
    auto* horizon = GameOf<CGyroHorizon>("Horizon");
    if (!compass || !compass->GetDOFHead() || !horizon || tick != 4) return;
    compass->GetDOFHead()->m_position = 0.5f;
    horizon->BuildTextureMatrix(&M);
    channels = horizon->GetChannels().size();
    built = true;
  }));
  ASSERT_TRUE(built);
  EXPECT_EQ(channels, 2u);
  // The turn channel: 0.5 x -90 = -45 degrees about (0.5, 0); then the
  // shift, held to its maximum 0.25, x 2 = 0.5 up, acts first.
  auto apply = [&M](double x, double y, double out[2]) {
    for (int j = 0; j < 2; ++j) out[j] = x * M.L[0][j] + y * M.L[1][j] + M.t[j];
  };
  const double c = std::cos(-45 * M_PI / 180), s = std::sin(-45 * M_PI / 180);
  double p[2];
  apply(0.5, -0.5, p);  // shifted to (0.5, 0): the turn's centre stays
  EXPECT_NEAR(p[0], 0.5, 1e-6);
  EXPECT_NEAR(p[1], 0.0, 1e-6);
  apply(1.5, -0.5, p);  // shifted to (1.5, 0): one unit right of the centre, turned
  EXPECT_NEAR(p[0], 0.5 + c, 1e-6);
  EXPECT_NEAR(p[1], s, 1e-6);
}

TEST_F(Instruments, AGunSightRegistersWithItsStation) {
  SmHandle sight = 0, registered = 0;
  float xScale = 0, minY = 0, maxX = 0;
  ASSERT_TRUE(FlyTrainer(5, [&](uint32_t, CAircraft*, CCrewPos* s) {
    if (CGunSight* g = GameOf<CGunSight>("Sight")) {
      sight = g->GetHandle();
      xScale = g->m_xScale;
      minY = g->m_minY;
      maxX = g->m_maxX;
      EXPECT_EQ(g->GetDependent(), s->GetHandle());
    }
    registered = s->GetGunSight();
  }));
  EXPECT_NE(sight, 0u);
  EXPECT_EQ(registered, sight);
  EXPECT_FLOAT_EQ(xScale, 2);
  EXPECT_FLOAT_EQ(minY, 2);
  EXPECT_FLOAT_EQ(maxX, 3);
}

}  // namespace
