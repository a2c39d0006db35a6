// Rockets from a rail and the "UnlimitedAmmo" preference: an armed rocket
// burns for three quarters of a second at any rate and explodes where it
// lands, an unarmed one never lights; with unlimited ammunition a gun
// keeps its rounds and its box its weight, and a pylon reloads.
#include <gtest/gtest.h>

#include <memory>

#include "engine/inertia.h"
#include "flight/vehicle.h"
#include "foundation/preferences.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/stores.h"

namespace {

using weapontest::Scene;

// A rail of two rockets, and a gun with two ammunition boxes.
constexpr const char* kRail = R"(
  translate 0 0 -1.5
  props (obProto 'COrdPylon obOrdPt 0 -1 0 0 1 0 0 ordHardpoint ( ordName 'Rail ordClass 'Rocket ordModel 'Rocket5 ordWeight 200 ordWarhead 5 ordNumber 2 ))
  object Rail
   lod 1000
   box -0.2 -1 -0.2 0.2 1 0.2
  endobject
  translate 0 -2 0
  group
   container BoxedParts
    translate 0 0 -0.3
    props (obProto 'CGameObject phyLBS 1 phyBoxInertia 0.2 0.2 0.2)
    object ammoBoxFront
     lod 1000
     box -0.1 -0.1 -0.1 0.1 0.1 0.1
    endobject
    translate 0 -0.3 -0.3
    props (obProto 'CGameObject phyLBS 1 phyBoxInertia 0.2 0.2 0.2)
    object ammoBoxRear
     lod 1000
     box -0.1 -0.1 -0.1 0.1 0.1 0.1
    endobject
   end
   props (obProto 'CGun)
   object BoxedGun children BoxedParts
    lod 1000
    box -0.1 -0.5 -0.1 0.1 0.5 0.1
   endobject
  end
)";

class Rockets : public Scene, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Scene::SetUp();
    smSetFrameRate(GetParam());
    Load(weapontest::Field(kRail));
    while (Now() < 2) engine->Tick();
    rail = Named<COrdPylon>("Rail");
    vehicle = Named<CVehicle>("Plane");
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(vehicle, nullptr);
  }
  COrdPylon* rail = nullptr;
  CVehicle* vehicle = nullptr;
};

TEST_P(Rockets, AnArmedRocketBurnsThreeQuartersOfASecondAndExplodes) {
  const int rate = GetParam();
  ASSERT_EQ(rail->CountStores(), 2);
  auto* rocket = dynamic_cast<CRocket*>(rail->GetStore(0));
  ASSERT_NE(rocket, nullptr);
  const SmHandle h = rocket->GetHandle();
  rail->Arm(true);
  rail->StartRelease(0);
  uint32_t lit = 0, out = 0;
  float blast = 0;
  for (int i = 0; i < 30 * rate && !blast; ++i) {
    engine->SimTick();
    for (CExplosion* e : Explosions()) blast = e->GetPounds();
    engine->DeleteQueuedObjects();
    auto* r = dynamic_cast<CRocket*>(CGameObject::FromHandle(h));
    if (!r) continue;
    if (r->m_burning && !lit) lit = Now();
    if (lit && !out && !r->m_burning) out = Now();
  }
  ASSERT_NE(lit, 0u) << "the rocket never lit";
  ASSERT_NE(out, 0u);
  EXPECT_NEAR(double(out - lit) / rate, 0.75, 1.5 / rate);
  EXPECT_FLOAT_EQ(blast, 5.0f);
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
}

TEST_P(Rockets, AnUnarmedRocketNeverLights) {
  const SmHandle h = rail->GetStore(0)->GetHandle();
  rail->Arm(true);
  rail->Jettison();  // lets it go unarmed
  for (int i = 0; i < 2 * GetParam(); ++i) {
    engine->Tick();
    auto* r = dynamic_cast<CRocket*>(CGameObject::FromHandle(h));
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->m_burning);
  }
  EXPECT_FALSE(smResolve(h)->IsAttached());
  EXPECT_TRUE(Explosions().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, Rockets, testing::Values(20, 50));

class Unlimited : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    prefs = std::make_unique<CPreferences>();
    ASSERT_EQ(CPreferences::GetDefault(), prefs.get());
    Load(weapontest::Field(kRail));
    while (Now() < 2) engine->Tick();
  }
  void TearDown() override {
    Scene::TearDown();
    prefs.reset();
  }
  std::unique_ptr<CPreferences> prefs;
};

TEST_F(Unlimited, TheLastAmmunitionBoxCarriesTheRoundsAndUnlimitedRoundsNeverRunOut) {
  auto* gun = Named<CGun>("BoxedGun");
  CGameObject* rear = Named("ammoBoxRear");
  CGameObject* front = Named("ammoBoxFront");
  ASSERT_NE(gun, nullptr);
  ASSERT_NE(rear, nullptr);
  ASSERT_NE(front, nullptr);
  gun->Mount();
  gun->SetRoundWeight(0.5);
  gun->SetAmmo(644);  // 322 lb = 10 slugs
  EXPECT_EQ(gun->m_ammoBox, rear->GetHandle());
  ASSERT_NE(rear->GetOwnInertia(), nullptr);
  EXPECT_NEAR(rear->GetOwnInertia()->GetHeadElement()->mass, 10.0, 1e-4);
  const float frontMass = front->GetOwnInertia()->GetHeadElement()->mass;
  gun->Fire(false, 0, 0, 0);
  EXPECT_EQ(gun->m_ammo, 643);
  EXPECT_NEAR(rear->GetOwnInertia()->GetHeadElement()->mass, 643 * 0.5 / 32.2, 1e-4);
  prefs->UnlimitedAmmo = 1;
  for (int i = 0; i < 40; ++i) {
    gun->Fire(false, 0, 0, 0);
    engine->Tick();
  }
  EXPECT_EQ(gun->m_ammo, 643);
  EXPECT_NEAR(rear->GetOwnInertia()->GetHeadElement()->mass, 643 * 0.5 / 32.2, 1e-4);
  EXPECT_FLOAT_EQ(front->GetOwnInertia()->GetHeadElement()->mass, frontMass);
}

TEST_F(Unlimited, AnEmptiedPylonReloadsTenSecondsLater) {
  prefs->UnlimitedAmmo = 1;
  auto* pylon = Named<COrdPylon>("Pylon");
  ASSERT_NE(pylon, nullptr);
  pylon->m_singleRelease = 0;
  pylon->StartRelease(0);
  while (pylon->CountStores() > 0 && Now() < 100) engine->Tick();
  ASSERT_EQ(pylon->CountStores(), 0);
  const uint32_t emptied = Now();
  while (Now() < emptied + 10 * 20 - 2) engine->Tick();
  EXPECT_EQ(pylon->CountStores(), 0);
  for (int i = 0; i < 4; ++i) engine->Tick();
  EXPECT_EQ(pylon->CountStores(), 2);
  // Reloaded stores are armed as the last Arm left them (armed by default).
  EXPECT_TRUE(pylon->GetStore(0)->m_armed);
}

// A rail of one rocket whose model rests on points of its body, as the
// shipped rocket's does (its points at the nose, the tail and the sides).
constexpr const char* kDudRail = R"(
  translate 0 0 -1.5
  props (obProto 'COrdPylon obOrdPt 0 -1 0 0 1 0 0 ordHardpoint ( ordName 'DudRail ordClass 'Rocket ordModel 'PointedRocket ordWeight 150 ordWarhead 50 ordNumber 1 ))
  object DudRail
   lod 1000
   box -0.2 -1 -0.2 0.2 1 0.2
  endobject
)";
constexpr const char* kPointedRocket = R"(
translate 0 0 -700
props (obDynamic phyBoxInertia 0.42 6.5 0.42 obBodyPts ( ptProto 'CSurfacePt ptMaterial 'metal verts 0 3.25 0 0 -3.25 0 0.21 0 0 -0.21 0 0 0 0 0.21 0 0 -0.21 ))
object PointedRocket
  lod 10000
  box -0.21 -3.25 -0.21 0.21 3.25 0.21
endobject
)";

class DudRockets : public Scene, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Scene::SetUp();
    smSetFrameRate(GetParam());
    Load(std::string(kPointedRocket) + weapontest::Field(kDudRail));
    while (Now() < 2) engine->Tick();
    rail = Named<COrdPylon>("DudRail");
    ASSERT_NE(rail, nullptr);
    ASSERT_EQ(rail->CountStores(), 1);
  }
  COrdPylon* rail = nullptr;
};

// Let go unarmed (jettisoned), a rocket still comes into collision a tenth
// of a second after its release: it lands on the field as a dud and rests
// there without exploding, and is gone twenty seconds after it landed.
TEST_P(DudRockets, AnUnarmedRocketLandsAndRestsTwentySeconds) {
  const int rate = GetParam();
  const SmHandle h = rail->GetStore(0)->GetHandle();
  rail->Jettison();
  uint32_t landed = 0;
  for (int i = 0; i < 10 * rate && !landed; ++i) {
    engine->Tick();
    auto* r = dynamic_cast<CRocket*>(CGameObject::FromHandle(h));
    ASSERT_NE(r, nullptr);
    if (r->m_done) landed = Now();
  }
  ASSERT_NE(landed, 0u) << "the rocket never reached the ground";
  while (Now() < landed + uint32_t(2 * rate)) engine->Tick();
  CGameObject* dud = CGameObject::FromHandle(h);
  ASSERT_NE(dud, nullptr);
  // On the ground, not through it.
  EXPECT_NEAR(dud->GetSceneObject()->GetMatrix()->t[2], 0.0, 1.0);
  EXPECT_TRUE(Explosions().empty());
  while (Now() < landed + uint32_t(20 * rate) - 1) engine->Tick();
  ASSERT_NE(CGameObject::FromHandle(h), nullptr);
  EXPECT_NEAR(CGameObject::FromHandle(h)->GetSceneObject()->GetMatrix()->t[2], 0.0, 1.0);
  for (int i = 0; i < 3; ++i) engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
  EXPECT_TRUE(Explosions().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, DudRockets, testing::Values(20, 50));

}  // namespace
