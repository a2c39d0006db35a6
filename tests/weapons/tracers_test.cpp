// Tracers in flight: what a hit costs its target, that the shooter's own
// vehicle is never hit, and that close impacts keep no pile of sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "environment/splash.h"
#include "tests/weapons/weapons_fixture.h"
#include "views/soundprocessor.h"
#include "weapons/gun.h"
#include "weapons/tracer.h"

// A target that books every hit it takes.
class CHitBooker : public CGameObject {
  SM_DECLARE_PERSIST(CHitBooker)

 public:
  void HitAt(float amount, const SmHitData* contact, int attackerId) override {
    hits.push_back({amount, attackerId});
    CGameObject::HitAt(amount, contact, attackerId);
  }
  struct Hit {
    float amount;
    int attacker;
  };
  std::vector<Hit> hits;
};
SM_IMPLEMENT_PERSIST(CHitBooker, CGameObject)

namespace {

using weapontest::Scene;

// A wall 200 feet north of the vehicle at its height.
constexpr const char* kWall = R"(
translate 0 200 400
props (obProto 'CHitBooker)
object Wall
  lod 100000
  box -50 -1 -50 50 1 50
endobject
)";

class Tracers : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    Load(weapontest::Field() + kWall);
    while (Now() < 5) engine->Tick();
    wall = Named<CHitBooker>("Wall");
    ASSERT_NE(wall, nullptr);
  }

  // A tracer 50 feet short of the wall flying north at v feet a tick.
  SmHandle Shoot(double v, float weight, float warhead, int32_t player, SmHandle owner = 0, double x = 0) {
    SmMatrix m;
    smTranslate(x, 150, 400, &m);
    const double velocity[3] = {0, v, 0}, drag[3] = {0, 0, 0};
    return CTracer::Create(m, velocity, drag, weight, warhead, true, player, 0, owner);
  }

  CHitBooker* wall = nullptr;
};

TEST_F(Tracers, AHitCostsTheTargetTheTracersEnergyAndTheTracerGoes) {
  const SmHandle h = Shoot(40, 0.25f, 0, 3);
  ASSERT_NE(h, 0u);
  for (int i = 0; i < 10 && wall->hits.empty(); ++i) engine->Tick();
  ASSERT_EQ(wall->hits.size(), 1u) << "the tracer never hit the wall";
  auto* t = dynamic_cast<CTracer*>(CGameObject::FromHandle(h));
  // Half of gravity pulls on the tracer as it flies.
  double v2 = 40.0 * 40.0;
  if (t) v2 = t->m_velocity[0] * t->m_velocity[0] + t->m_velocity[1] * t->m_velocity[1] + t->m_velocity[2] * t->m_velocity[2];
  const double energy = 0.8 * 0.5 * 0.25 * v2;
  EXPECT_NEAR(wall->hits[0].amount, energy * 0.0045, energy * 0.0045 * 1e-3);
  EXPECT_EQ(wall->hits[0].attacker, 3);
  engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
}

TEST_F(Tracers, AWarheadAddsItsChargeToTheHit) {
  Shoot(40, 0.25f, 0.5f, 0);
  for (int i = 0; i < 10 && wall->hits.empty(); ++i) engine->Tick();
  ASSERT_EQ(wall->hits.size(), 1u);
  EXPECT_GT(wall->hits[0].amount, 0.5f * 21151.334f * 0.0045f);
  EXPECT_LT(wall->hits[0].amount, (0.5f * 21151.334f + 0.8f * 0.5f * 0.25f * 1700.0f) * 0.0045f);
}

TEST_F(Tracers, TheShootersOwnVehicleIsNeverHit) {
  const SmHandle h = Shoot(40, 0.25f, 0, 3, wall->GetHandle());
  for (int i = 0; i < 6; ++i) engine->Tick();
  EXPECT_TRUE(wall->hits.empty());
  auto* t = dynamic_cast<CTracer*>(CGameObject::FromHandle(h));
  ASSERT_NE(t, nullptr) << "the tracer stopped at its own vehicle";
  EXPECT_GT(t->GetSceneObject()->GetMatrix()->t[1], 210.0);
}

TEST_F(Tracers, CloseImpactsKeepOneSoundHandleOfEachKind) {
  CSoundProcessor sounds;
  engine->SetEye(0, 160, 400);  // within 125 feet of every impact
  const size_t before = sounds.HandleCount();
  for (int i = 0; i < 40; ++i) {
    Shoot(40, 0.1f, 0, 0, 0, -40 + 2 * i);
    for (int k = 0; k < 3; ++k) engine->Tick();
  }
  EXPECT_EQ(wall->hits.size(), 40u);
  // The three kinds of impact sound: each impact replaces its kind's handle.
  EXPECT_LE(sounds.HandleCount(), before + 3);
  int kinds = 0;
  for (int i = 0; i < 3; ++i) kinds += CTracer::ImpactSounds()[i] != 0;
  EXPECT_GE(kinds, 2);
  CTracer::ReleaseResources();
  EXPECT_EQ(sounds.HandleCount(), before);
}

}  // namespace

namespace {

TEST_F(Tracers, ATracerFallsWithHalfOfGravityAndGoesAfterSixSeconds) {
  SmMatrix m;
  smTranslate(0, -500, 1000, &m);
  const double velocity[3] = {0, -10, 0}, drag[3] = {0, 0, 0};
  const SmHandle h = CTracer::Create(m, velocity, drag, 0.1f, 0, true, 0, 0, 0);
  const uint32_t made = Now();
  const double g = 32.2 / (20.0 * 20.0);
  for (int i = 1; i <= 20; ++i) engine->Tick();
  auto* t = dynamic_cast<CTracer*>(CGameObject::FromHandle(h));
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->m_velocity[2], -20 * 0.5 * g, 1e-9);
  EXPECT_NEAR(t->GetSceneObject()->GetMatrix()->t[2], 1000 - 0.5 * g * 20 * 21 / 2, 1e-3);
  while (Now() < made + 120) engine->Tick();
  EXPECT_NE(CGameObject::FromHandle(h), nullptr);
  engine->Tick();
  EXPECT_EQ(CGameObject::FromHandle(h), nullptr);
}

}  // namespace
