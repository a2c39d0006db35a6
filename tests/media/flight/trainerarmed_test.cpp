// The armed trainer of the data set in a free flight: it comes with its
// gun and its pylon's bomb, keeps the bomb through a jettison (it is the
// person's), flies, and the bomb it lets go falls, arms and explodes on the
// field while the trainer flies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "environment/explosion.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/stores.h"

namespace {

class ArmedTrainer : public vtest::MediaFlight {};

TEST_F(ArmedTrainer, FliesWithItsGunAndDropsItsBombOnTheField) {
  Start s;
  s.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  s.altitude = 150;
  s.velocity = 40;
  WriteMission("armed.mis", s);
  CGameConfiguration config = MediaConfig("armed.mis", 160, 120);
  constexpr uint32_t kTicks = 1500;  // 15 s at the fixture's 100 ticks a second
  bool gunShown = false, hanging = false, fell = false;
  SmHandle bomb = 0;
  float blast = 0;
  double lowest = 1e9, blastHeight = 1e9;
  ASSERT_TRUE(Fly(config, kTicks, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    CVehicle* vehicle = PlayerVehicle(engine);
    if (!vehicle) return;
    const uint32_t tick = engine->GetTickCounter();
    CSmObject* own = vehicle->GetSceneObject();
    if (tick > 10) lowest = std::min(lowest, own->GetMatrix()->t[2]);
    if (tick == 40) {
      // The person's own aircraft keeps its stores when the pylons are
      // jettisoned.
      auto* aircraft = dynamic_cast<CAircraft*>(vehicle);
      ASSERT_NE(aircraft, nullptr);
      aircraft->JettisonPylonStores();
    }
    if (tick == 50) {
      CSmObject* root = own->GetRoot();
      std::deque<SmHandle> parts;
      root->GetDescendants(parts);
      for (SmHandle h : parts)
        if (auto* gun = dynamic_cast<CGun*>(CGameObject::FromHandle(h)))
          gunShown = !(gun->GetSceneObject()->flags & SMOBJ_HIDDEN);
      COrdPylon* pylon = vehicle->GetPylon(0);
      ASSERT_NE(pylon, nullptr);
      COrdnance* store = pylon->GetStore(0);
      hanging = store && store->GetSceneObject()->IsAttached();
      if (store) bomb = store->GetHandle();
      EXPECT_EQ(vehicle->GetPylonStoreFlags(0), uint32_t(COrdnance::kBomb));
      vehicle->ArmPylon(0);
      vehicle->ReleasePylon(0);
    }
    if (bomb && tick > 60)
      if (auto* b = dynamic_cast<CBomb*>(CGameObject::FromHandle(bomb)))
        fell = fell || (!b->GetSceneObject()->IsAttached() && b->GetSceneObject()->GetMatrix()->t[2] < 100);
    for (SmHandle h : CExplosion::LiveList())
      if (auto* e = dynamic_cast<CExplosion*>(CGameObject::FromHandle(h))) {
        blast = e->GetPounds();
        blastHeight = e->GetSceneObject()->GetMatrix()->t[2];
      }
  }));
  EXPECT_GE(lastTicks, kTicks);
  EXPECT_TRUE(gunShown);
  EXPECT_TRUE(hanging) << "the pylon carried no bomb";
  EXPECT_TRUE(fell) << "the bomb never fell away";
  EXPECT_FLOAT_EQ(blast, 0.5f) << "the armed bomb did not explode with its charge";
  EXPECT_LT(blastHeight, 5.0);
  // Started at 150 ft and 40 mph: the trainer is still in the air.
  EXPECT_GT(lowest, 30.0);
  const std::string log = vtest::ReadText(roots.rw + "Error.log");
  EXPECT_EQ(log.find("INERTIA ERROR"), std::string::npos) << log;
}

}  // namespace
