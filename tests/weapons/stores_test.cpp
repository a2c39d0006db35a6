// Store stations and stores in a vehicle's tree at 20 ticks a second: what
// a pylon and a bay load, a ripple release's spacing and attach-point
// order, the bay's doors, the vehicle's station operations, and what a
// released bomb does when it lands armed, unarmed and slow, or fast.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flight/vehicle.h"
#include "tests/weapons/weapons_fixture.h"
#include "missions/eventai.h"
#include "weapons/ordnance.h"
#include "weapons/stores.h"

namespace {

using weapontest::Scene;

class Stores : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    Load(weapontest::Field());
    while (Now() < StartTick()) engine->Tick();
    FindStations();
  }
  // A second into the flight.
  virtual uint32_t StartTick() const { return 20; }
  void FindStations() {
    vehicle = Named<CVehicle>("Plane");
    pylon = Named<COrdPylon>("Pylon");
    bay = Named<COrdBay>("Bay");
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(pylon, nullptr);
    ASSERT_NE(bay, nullptr);
  }

  // A store's position in the station's axes.
  static void InStation(CGameObject* station, CGameObject* store, double out[3]) {
    const SmMatrix* s = station->GetSceneObject()->GetMatrix();
    const SmMatrix* b = store->GetSceneObject()->GetMatrix();
    for (int i = 0; i < 3; ++i) {
      out[i] = 0;
      for (int j = 0; j < 3; ++j) out[i] += (b->t[j] - s->t[j]) * s->L[i][j];
    }
  }

  std::vector<CBomb*> FreeBombs() const {
    std::vector<CBomb*> out;
    for (CBomb* b : Active<CBomb>()) {
      CSmObject* o = b->GetSceneObject();
      if (o && !o->IsAttached() && !(o->flags & SMOBJ_HIDDEN)) out.push_back(b);
    }
    return out;
  }

  CVehicle* vehicle = nullptr;
  COrdPylon* pylon = nullptr;
  COrdBay* bay = nullptr;
};

TEST_F(Stores, TheVehicleFindsItsStationsAndWhatTheyCarry) {
  EXPECT_EQ(vehicle->GetPylon(0), pylon);
  EXPECT_EQ(vehicle->GetPylon(1), nullptr);
  EXPECT_EQ(vehicle->GetBay(0), bay);
  EXPECT_EQ(vehicle->GetPylonStoreFlags(0), uint32_t(COrdnance::kBomb));
  EXPECT_EQ(vehicle->GetPylonStoreFlags(3), 0u);
  // Seven numbers of obOrdPt: two points from values 2-4 and 5-7.
  ASSERT_EQ(pylon->GetAttachPoints().size(), 2u);
  EXPECT_DOUBLE_EQ(pylon->GetAttachPoints()[1]->y, 1.0);
  EXPECT_EQ(pylon->CountStores(), 2);
  ASSERT_NE(pylon->GetStore(0), nullptr);
  EXPECT_EQ(pylon->GetStore(2), nullptr);
  // The stores hang on the pylon at their points.
  for (int i = 0; i < 2; ++i) {
    COrdnance* s = pylon->GetStore(i);
    EXPECT_TRUE(s->GetSceneObject()->IsAttached());
    EXPECT_EQ(s->GetSceneObject()->GetParent(), pylon->GetSceneObject());
    double p[3];
    InStation(pylon, s, p);
    EXPECT_NEAR(p[1], pylon->GetAttachPoints()[size_t(i)]->y, 1e-3);
  }
  // A bay keeps a count; its prototype answers what it carries.
  EXPECT_EQ(bay->CountStores(), 5);
  ASSERT_NE(bay->GetLoadedOrdnance(), nullptr);
  EXPECT_TRUE(bay->GetLoadedOrdnance()->GetSceneObject()->flags & SMOBJ_HIDDEN);
}

TEST_F(Stores, ARippleFromAPylonLetsEachStoreGoOneSpacingApartInPointOrder) {
  pylon->m_singleRelease = 0;
  SmHandle stores[2] = {pylon->GetStore(0)->GetHandle(), pylon->GetStore(1)->GetHandle()};
  vehicle->ArmPylon(0);
  vehicle->ReleasePylon(0);
  uint32_t released[2] = {0, 0};
  const uint32_t start = Now();
  while (Now() < start + 40) {
    engine->Tick();
    for (int i = 0; i < 2; ++i) {
      CSmObject* o = smResolve(stores[i]);
      if (!released[i] && o && !o->IsAttached()) released[i] = Now();
    }
  }
  ASSERT_NE(released[0], 0u);
  ASSERT_NE(released[1], 0u);
  EXPECT_EQ(released[0], start + 1);
  // 500 ms at 20 ticks a second, counted from the tick after the spacing.
  EXPECT_EQ(released[1], released[0] + 11);
  EXPECT_EQ(pylon->CountStores(), 0);
}

// The field after its first tick.
class FirstTicks : public Stores {
 protected:
  uint32_t StartTick() const override { return 1; }
};

TEST_F(FirstTicks, AStationReleasesInTheFlightsFirstTicksWhateverItsReloadTime) {
  pylon->m_reloadTime = 10.0;
  const SmHandle first = pylon->GetStore(0)->GetHandle();
  vehicle->ReleasePylon(0);
  engine->Tick();
  EXPECT_FALSE(smResolve(first)->IsAttached()) << "released in tick " << Now();
  EXPECT_EQ(pylon->CountStores(), 1);
}

TEST_F(Stores, ASingleReleaseLetsOneStoreGoAndTheReloadTimeHoldsTheNext) {
  vehicle->ReleasePylon(0);
  for (int i = 0; i < 20; ++i) engine->Tick();
  EXPECT_EQ(pylon->CountStores(), 1);
  pylon->m_reloadTime = 2.0;
  vehicle->ReleasePylon(0);  // within two seconds of the first
  for (int i = 0; i < 10; ++i) engine->Tick();
  EXPECT_EQ(pylon->CountStores(), 1);
  for (int i = 0; i < 15; ++i) engine->Tick();
  vehicle->ReleasePylon(0);
  for (int i = 0; i < 5; ++i) engine->Tick();
  EXPECT_EQ(pylon->CountStores(), 0);
}

TEST_F(Stores, ABayOfThreePointsReleasesFiveStoresAtPointsOneTwoThreeOneTwo) {
  bay->m_singleRelease = 0;
  vehicle->ReleaseBay(0);
  std::vector<std::pair<uint32_t, double>> made;  // tick, point y
  std::vector<SmHandle> seen;
  const uint32_t start = Now();
  while (Now() < start + 70) {
    engine->Tick();
    for (CBomb* b : FreeBombs()) {
      const SmHandle h = b->GetHandle();
      if (std::find(seen.begin(), seen.end(), h) != seen.end()) continue;
      seen.push_back(h);
      EXPECT_TRUE(b->m_armed);
      EXPECT_EQ(b->m_releaseTick, Now());
      // Where it was made: the bay has not moved since.
      double p[3];
      InStation(bay, b, p);
      made.push_back({Now(), p[1]});
    }
  }
  ASSERT_EQ(made.size(), 5u);
  const double expectedY[5] = {-1, 0, 1, -1, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(made[i].second, expectedY[i], 0.2) << "store " << i;
    if (i) { EXPECT_EQ(made[i].first, made[i - 1].first + 11) << "store " << i; }
  }
  EXPECT_EQ(bay->CountStores(), 0);
}

TEST_F(Stores, BayDoorsTurnRoundWhenToggledAndTheSetFormLeavesThemWhereAsked) {
  vehicle->SetBayDoors(true, false);  // toggle: closed doors open
  for (int i = 0; i < 10; ++i) engine->Tick();
  EXPECT_NEAR(bay->m_doorPosition, 0.5, 1e-9);
  vehicle->SetBayDoors(true, false);  // reversed from where they are
  for (int i = 0; i < 4; ++i) engine->Tick();
  EXPECT_NEAR(bay->m_doorPosition, 0.3, 1e-9);
  vehicle->SetBayDoors(false, true);  // open: turned round again
  for (int i = 0; i < 30; ++i) engine->Tick();
  EXPECT_TRUE(bay->m_doorsOpen);
  EXPECT_FALSE(bay->m_doorsMoving);
  EXPECT_DOUBLE_EQ(bay->m_doorPosition, 1.0);
  vehicle->SetBayDoors(false, true);  // already open: they stay open
  for (int i = 0; i < 5; ++i) engine->Tick();
  EXPECT_TRUE(bay->m_doorsOpen);
  EXPECT_DOUBLE_EQ(bay->m_doorPosition, 1.0);
}

TEST_F(Stores, AnArmedBombExplodesWithItsWarheadAndGoesWithItsParts) {
  vehicle->ArmPylon(0);
  const SmHandle h = pylon->GetStore(0)->GetHandle();
  vehicle->ReleasePylon(0);
  CExplosion* blast = nullptr;
  for (int i = 0; i < 400 && !blast; ++i) {
    engine->Tick();
    for (CExplosion* e : Explosions()) blast = e;
  }
  ASSERT_NE(blast, nullptr) << "the bomb never exploded";
  EXPECT_FLOAT_EQ(blast->GetPounds(), 100.0f);
  const SmMatrix* at = blast->GetSceneObject()->GetMatrix();
  EXPECT_NEAR(at->t[0], 2.0, 1.0);
  EXPECT_NEAR(at->t[2], 0.0, 2.0);
  engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
}

TEST_F(Stores, ASlowDudLiesTwentySecondsAndThenGoes) {
  // Jettisoned stores go unarmed, armed before or not; from 399 feet a 250-pound bomb lands
  // with less momentum than makes an explosion of its own.
  const SmHandle h = pylon->GetStore(0)->GetHandle();
  vehicle->ArmPylon(0);
  pylon->Jettison();
  uint32_t landed = 0;
  for (int i = 0; i < 400 && !landed; ++i) {
    engine->Tick();
    auto* b = dynamic_cast<CBomb*>(CGameObject::FromHandle(h));
    ASSERT_NE(b, nullptr);
    if (b->m_landed) landed = Now();
  }
  ASSERT_NE(landed, 0u);
  EXPECT_TRUE(Explosions().empty());
  while (Now() < landed + 20 * 20 - 1) engine->Tick();
  EXPECT_NE(CGameObject::FromHandle(h), nullptr);
  for (int i = 0; i < 3; ++i) engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
  EXPECT_TRUE(Explosions().empty());
}

}  // namespace

namespace {

// The free-flight referee refills the bays of the person's aircraft through
// the vehicle operations it is given: a bay emptied by a ripple holds the
// asked count again and lets its stores go once the referee's reload time
// has passed.
TEST_F(Stores, AnEmptiedBayIsRefilledByTheRefereesVehicleOperations) {
  bay->m_singleRelease = 0;
  vehicle->ReleaseBay(0);
  for (uint32_t start = Now(); Now() < start + 70;) engine->Tick();
  ASSERT_EQ(bay->CountStores(), 0);
  std::vector<SmHandle> before;
  for (CBomb* b : Active<CBomb>()) before.push_back(b->GetHandle());
  ASSERT_NE(GetEventVehicleOps().refillBays, nullptr);
  GetEventVehicleOps().refillBays(vehicle, 500, 3.0);
  EXPECT_EQ(bay->CountStores(), 500);
  EXPECT_EQ(bay->m_storeNumber, 500);
  EXPECT_DOUBLE_EQ(bay->m_reloadTime, 3.0);
  // Three seconds after the last release the bay lets go again.
  for (uint32_t start = Now(); Now() < start + 60;) engine->Tick();
  bay->m_singleRelease = 1;
  vehicle->ReleaseBay(0);
  for (uint32_t start = Now(); Now() < start + 5;) engine->Tick();
  EXPECT_EQ(bay->CountStores(), 499);
  int made = 0;
  for (CBomb* b : FreeBombs())
    if (std::find(before.begin(), before.end(), b->GetHandle()) == before.end()) ++made;
  EXPECT_EQ(made, 1);
}

}  // namespace
