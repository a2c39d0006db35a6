// A flight with a model whose propeller part spins on an oscillator: the
// part's degrees of freedom are composed into its scene matrix after each
// tick, so the blade turns about its hub between ticks while the hub stays
// where the model holds it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "environment/dof.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"

namespace {

constexpr const char* kSpinField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

container Hub
  translate 0 3 0
  props (obProto "CGameObject" dofRotate 0 0 0 0 1 0 0 360 dofID 'prop dofOsc (oscName 'prop oscRuntime 0.5 cmdRun))
  object Prop
    lod 100000
    box -3 -0.1 -0.3 3 0.1 0.3
  endobject
end

translate 0 40 10
props (obProto "CGameObject")
object Body children Hub
  lod 100000
  box -1 -2 -1 1 2 1
endobject
)";

class DofFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kSpinField; }
  // The flight's faster rate stays with the scene manager; the other
  // tests here work at the default rate.
  void TearDown() override {
    vtest::Flight::TearDown();
    smSetFrameRate(20);
  }
};

// The angle of the part's x axis about the y axis, in degrees.
double SpinAngle(const SmMatrix& m) { return std::atan2(-double(m.L[0][2]), double(m.L[0][0])) * 180.0 / M_PI; }

TEST_F(DofFlight, SpinningPropellerTurnsItsPartBetweenTicks) {
  CGameConfiguration config = Config();
  std::vector<double> angles;
  std::vector<std::array<double, 3>> positions;
  uint32_t lastTick = UINT32_MAX;
  ASSERT_TRUE(Fly(config, 12, [&](CGameEngine* engine) {
    if (engine->GetTickCounter() == lastTick) return;
    lastTick = engine->GetTickCounter();
    CSmObject* prop;
    prop = smFindObjByName(SM_StrToID("Prop"));
    if (!prop || !prop->GetParent()) return;
    auto* game = static_cast<CGameObject*>(prop->userData);
    if (!game || game->GetDOFs().empty()) return;
    const SmMatrix* local = prop->GetLocalMatrix();
    angles.push_back(SpinAngle(*local));
    positions.push_back({local->t[0], local->t[1], local->t[2]});
  }));
  ASSERT_GE(angles.size(), 6u);
  int turns = 0;
  for (size_t i = 1; i < angles.size(); ++i)
    if (std::fabs(angles[i] - angles[i - 1]) > 1e-3) ++turns;
  EXPECT_GE(turns, int(angles.size()) - 3);
  // The hub turns about its own axis: the part stays where the body holds it.
  for (const auto& p : positions)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], positions.front()[c], 1e-4);
}

}  // namespace
