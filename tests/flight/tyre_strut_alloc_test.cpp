// A sprung wheel's contact response allocates nothing per tick: a tyre
// object on its own translating spring, pressed into level ground every
// tick through its tyre point, passes its load through the strut step and
// the strut's wheel solver without a single allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "flight/tyre.h"
#include "flight/tyrepoint.h"
#include "scene/smcollrec.h"
#include "tests/flight/power_fixture.h"
#include "tests/support/allocation_count.h"

namespace {

class SprungWheel : public power::Stand {};

TEST_F(SprungWheel, ContactResponseAllocatesNothingPerTick) {
#if !VTEST_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted only without the address sanitizer";
#else
  const SmHandle stand = StandRoot("Cart");
  SmMatrix axle;  // local z along the cart's x axis
  smRotY(90.0, &axle);
  axle.t[2] = -0.5;
  const SmHandle h = Attach(stand, "Wheel", "(phyPounds 0.05 phyCylZInertia 0.25 0.25 0.08)", true, &axle);
  // Its strut slides along its own x axis (the cart's up), 0.25 ft of
  // travel at 200 lbf/ft.
  CTire* tyre = Game<CTire>(h, "(obInitialize 1 dofTranslate -1 0 0 0 0.25 dofSpring 200)");
  ASSERT_FALSE(tyre->GetDOFs().empty());
  CTirePt point;
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse("(ptTireRadius 0.15 ptTireWidth 0.08)"));
  point.ProcessCommands(list.get());
  SmCollisionEntry record = {};
  record.point.low = point.GetTireTop();
  SmMatrix flat;
  smSetIdentity(&flat);
  const SmHandle ground = smNewObjRaw(&flat);
  Game<CGameObject>(ground, nullptr);
  CInertia* body = PowerBody(stand);
  // The ground 0.2 ft below the hub at rest; the cart is held still and the
  // strut takes up the tyre's press.
  const double groundZ = smResolve(h)->GetMatrix()->t[2] - 0.2;
  auto step = [&] {
    Tick();
    const double still[3] = {0, 0, 0};
    body->SetVelocity(still);
    body->StopRotation();
    const SmMatrix* M = smResolve(h)->GetMatrix();
    SmHitData entries[3] = {};
    SmHitData& e = entries[2];
    e.own = h;
    e.other = ground;
    e.entry = &record;
    e.point[0] = M->t[0];
    e.point[1] = M->t[1];
    e.point[2] = groundZ;
    e.normal[2] = 1;
    e.distance = float(groundZ - M->t[2]);
    point.HandleContacts(body, entries);
    body->ClearForces();
  };
  double sigma = 0, tau = 0, left = 0;
  const SmMatrix* M = smResolve(h)->GetMatrix();
  const double P[3] = {M->t[0], M->t[1], M->t[2] - 0.2}, up[3] = {0, 0, 1};
  ASSERT_GT(tyre->ResolveStrutLoad(P, up, 0.05, 0.0, &sigma, &tau, &left), 0.0);
  ASSERT_GT(sigma, 0.9) << "the strut takes the load";
  for (int t = 0; t < 5; ++t) step();
  long during = 0;
  for (int t = 0; t < 100; ++t) {
    const long before = vtest::g_allocations.load();
    step();
    during += vtest::g_allocations.load() - before;
  }
  EXPECT_EQ(during, 0);
#endif
}

}  // namespace
