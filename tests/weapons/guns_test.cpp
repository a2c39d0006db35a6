// Guns through a held trigger at 20 ticks a second: rounds, ammunition and
// tracers; the flak bursts and their order; the limits of a gun that runs
// dry within a tick.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "environment/smoketrail.h"
#include "foundation/preferences.h"
#include "tests/weapons/weapons_fixture.h"
#include "weapons/gun.h"
#include "weapons/tracer.h"

namespace {

using weapontest::Scene;

class Guns : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    Load(weapontest::Field());
    engine->Tick();
    gun = Named<CGun>("Gun");
    ASSERT_NE(gun, nullptr);
  }

  // The tracers alive now.
  std::set<SmHandle> Tracers() const {
    std::set<SmHandle> out;
    for (CTracer* t : Active<CTracer>()) out.insert(t->GetHandle());
    return out;
  }

  CGun* gun = nullptr;
};

TEST_F(Guns, AHeldTriggerSpendsTheRateOfFireAndEveryTracerGoesAtItsLifesEnd) {
  gun->Mount();
  gun->SetRateOfFire(720);  // 0.6 rounds a tick at 20 ticks a second
  gun->SetRoundWeight(0.1);
  gun->SetAmmo(100);
  const int32_t phase = gun->m_tracerCounter;
  const int32_t interval = CGun::GetTracerInterval();
  ASSERT_EQ(interval, 4);

  std::map<SmHandle, uint32_t> born;
  std::set<SmHandle> seen = Tracers();
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(gun->Fire(false, 0, 0, 7));
    for (SmHandle h : Tracers())
      if (!seen.count(h)) {
        born[h] = Now();
        seen.insert(h);
      }
    engine->Tick();
  }
  // 60 rounds in five seconds, and the first round of the burst at once.
  const int rounds = 61;
  EXPECT_EQ(gun->m_ammo, 100 - rounds);
  // A projectile leaves at tracer counters 0 and 2 of each cycle.
  int expected = 0;
  for (int i = 1, c = phase; i <= rounds; ++i) {
    if (++c > interval) c = 0;
    if (c == 0 || c == 2) ++expected;
  }
  EXPECT_EQ(int(born.size()), expected);

  // Each tracer lives six seconds (120 ticks) and is gone on the update
  // after.
  std::map<SmHandle, uint32_t> gone;
  while (Now() < 300 && gone.size() < born.size()) {
    engine->Tick();
    for (auto& [h, t] : born)
      if (!gone.count(h) && !CGameObject::FromHandle(h)) gone[h] = Now();
  }
  ASSERT_EQ(gone.size(), born.size());
  for (auto& [h, t] : born) EXPECT_EQ(gone[h], t + 121) << "tracer made in tick " << t;
}

}  // namespace

namespace {

TEST_F(Guns, AGunFasterThanATickRunsDryWithoutGoingBelowNoRounds) {
  gun->Mount();
  gun->SetRateOfFire(3000);  // 2.5 rounds a tick
  gun->SetAmmo(4);
  EXPECT_TRUE(gun->Fire(false, 0, 0, 0));  // 2.5 due: two leave
  EXPECT_EQ(gun->m_ammo, 2);
  engine->Tick();
  EXPECT_TRUE(gun->Fire(false, 0, 0, 0));  // 3 due, two left
  EXPECT_EQ(gun->m_ammo, 0);
  engine->Tick();
  EXPECT_FALSE(gun->Fire(false, 0, 0, 0));
  EXPECT_EQ(gun->m_ammo, 0);
}

// A shot with smoke wanted leaves one short grey puff: it fades in and out
// within 0.15 s, its steady phase is what is left of a particle's life, and
// it is not drawn beyond half a mile; the next shot within half a second
// makes none.
TEST_F(Guns, AShotLeavesOneShortPuffOfSmokeEveryHalfSecond) {
  // The tracers' own smoke off, so that only the gun's puffs are counted.
  CPreferences prefs;
  ASSERT_EQ(CPreferences::GetDefault(), &prefs);
  prefs.TracerSmoke = 0;
  prefs.GunSmoke = 1;
  while (Now() < 20) engine->Tick();  // a second into the flight
  gun->Mount();
  gun->SetRateOfFire(720);
  gun->SetAmmo(100);
  const size_t before = Active<CSmokeTrail>().size();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(gun->Fire(true, 0, 0, 7));
    engine->Tick();
  }
  const std::vector<CSmokeTrail*> puffs = Active<CSmokeTrail>();
  ASSERT_EQ(puffs.size(), before + 1);
  const CSmokeTrail* puff = puffs.back();
  EXPECT_FLOAT_EQ(puff->GetFadeIn(), 0.15f * 20);
  EXPECT_FLOAT_EQ(puff->GetFadeOut(), 0.15f * 20);
  EXPECT_EQ(puff->GetTail(), int(puff->GetParticleLife() - puff->GetFadeOut() - puff->GetInterval()));
  EXPECT_FLOAT_EQ(puff->GetVisibilityLimit(), 2640.0f);
  EXPECT_FLOAT_EQ(puff->GetDensity(), 0.25f);
  for (int i = 0; i < 10; ++i) {  // past half a second: the next puff
    EXPECT_TRUE(gun->Fire(true, 0, 0, 7));
    engine->Tick();
  }
  EXPECT_EQ(Active<CSmokeTrail>().size(), before + 2);
}

TEST_F(Guns, AnUnmountedOrJammedGunDoesNotFire) {
  gun->SetAmmo(10);
  EXPECT_FALSE(gun->Fire(false, 0, 0, 0));
  EXPECT_EQ(gun->m_ammo, 10);
  gun->Mount();
  gun->m_state |= CGun::kJammed;
  for (int i = 0; i < 400 && !(gun->m_state & CGun::kDestroyed); ++i) {
    EXPECT_FALSE(gun->Fire(false, 0, 0, 0));
    engine->Tick();
  }
  // Sooner or later a jammed gun blows up and loses ten rounds.
  EXPECT_TRUE(gun->m_state & CGun::kDestroyed);
  EXPECT_EQ(gun->m_ammo, 0);
  EXPECT_FALSE(gun->Fire(false, 0, 0, 0));
}

TEST_F(Guns, TwoBurstsDueOnOneTickExplodeInTheOrderTheyWereQueued) {
  CGun* second = Named<CGun>("Gun2");
  ASSERT_NE(second, nullptr);
  CGameObject* target = Named("Plane");
  ASSERT_NE(target, nullptr);
  for (CGun* g : {gun, second}) {
    g->Mount();
    g->SetFlak();
    g->SetAmmo(10);
    g->SetRateOfFire(60);  // one round on the first trigger tick
  }
  gun->m_warhead = 3;
  second->m_warhead = 8;
  const uint32_t fired = Now();
  EXPECT_TRUE(gun->Fire(false, target->GetHandle(), 12.0, 0));
  EXPECT_TRUE(second->Fire(false, target->GetHandle(), 12.0, 0));
  ASSERT_EQ(CGun::BurstQueue().size(), 2u);
  // A flak gun launches nothing.
  EXPECT_TRUE(Active<CTracer>().empty());
  const unsigned before = CGun::DetonatedCount();
  while (Now() < fired + 11) {
    engine->Tick();
    EXPECT_EQ(CGun::DetonatedCount(), before) << "tick " << Now();
  }
  // The bursts' explosions, looked at before the frame's deletions take
  // them (the newest comes first in the list of live explosions).
  engine->SimTick();
  ASSERT_EQ(CGun::DetonatedCount(), before + 2);
  std::vector<float> pounds;
  for (CExplosion* e : Explosions()) pounds.insert(pounds.begin(), e->GetPounds());
  engine->DeleteQueuedObjects();
  ASSERT_EQ(pounds.size(), 2u);
  EXPECT_FLOAT_EQ(pounds[0], 3.0f);
  EXPECT_FLOAT_EQ(pounds[1], 8.0f);
}

TEST_F(Guns, AFlakGunWithoutATargetSpendsItsRoundsAndQueuesNothing) {
  gun->Mount();
  gun->SetFlak();
  gun->SetAmmo(5);
  EXPECT_TRUE(gun->Fire(false, 0, 5.0, 0));
  EXPECT_EQ(gun->m_ammo, 4);
  EXPECT_TRUE(CGun::BurstQueue().empty());
}

}  // namespace
