// The HUD's load factor: the force a body felt in its last tick, gravity
// apart, along its own up axis, in units of its weight.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/inertia_fixture.h"
#include "views/player.h"

namespace {

using rigid::Physics;

class LoadFactor : public Physics {};

// A body banked by b whose lift along its own up axis holds it in a level
// turn (weight / cos b) reads 1/cos b after the tick, when the physics step
// has already cleared the forces it gathered.
TEST_F(LoadFactor, LevelTurnReadsOneOverCosineOfTheBank) {
  for (double bank : {0.0, 30.0, 60.0}) {
    SCOPED_TRACE(bank);
    SmMatrix pose;
    smRotY(bank, &pose);
    rigid::TestOwner* o = Root("wing", pose, "(phyPounds 32.2 phyBoxInertia 1 1 1)");
    o->body->StopTranslation();
    Tick({o});  // the body's motion state is built by its first tick
    o->body->StopTranslation();
    const CInertia& b = *o->body;
    const double weight = State(o).composite.mass * b.GetGravityStep();
    const float* up = Pose(o).L[2];
    const double lift = weight / std::cos(bank * M_PI / 180.0);
    const double f[3] = {up[0] * lift, up[1] * lift, up[2] * lift};
    o->body->ApplyForce(f);
    Tick({o});
    EXPECT_NEAR(CPlayer::LoadFactor(o->body.get(), &Pose(o)), 1.0 / std::cos(bank * M_PI / 180.0), 1e-3);
    // In that turn the body neither climbs nor sinks.
    EXPECT_NEAR(State(o).velocity[2], 0.0, 1e-6);
  }
}

// Falling freely the model feels nothing; without a body, a mass or gravity
// the HUD shows 1.
TEST_F(LoadFactor, FreeFallReadsZeroAndNoBodyReadsOne) {
  rigid::TestOwner* o = Root("stone", rigid::At(0, 0, 100), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  Tick({o});
  EXPECT_NEAR(CPlayer::LoadFactor(o->body.get(), &Pose(o)), 0.0, 1e-9);
  EXPECT_LT(State(o).velocity[2], 0.0);
  EXPECT_EQ(CPlayer::LoadFactor(nullptr, &Pose(o)), 1.0);
  o->body->SetGravity(0.0);
  EXPECT_EQ(CPlayer::LoadFactor(o->body.get(), &Pose(o)), 1.0);
}

}  // namespace
