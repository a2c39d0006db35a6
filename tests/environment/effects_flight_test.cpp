// Effects in flights through the engine: what a crash leaves (explosion,
// its sound, its blast, the smoke of the wreck) and that all of it goes
// again; an explosion over water splashes; a smoke point leaves a trail
// that fades; a weather preset's cloud field; and a crowd of effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/flightparts.h"
#include "engine/objectservices.h"
#include "environment/cloud.h"
#include "environment/debristrail.h"
#include "environment/effects_internal.h"
#include "environment/explosion.h"
#include "environment/scenery.h"
#include "environment/smoke.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "foundation/proplist.h"
#include "platform/sndmanager.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smcollide.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/environment/first_object.h"
#include "tests/flight/playing_hardware.h"
#include "views/soundprocessor.h"

namespace {

// Grass west of x = 0, a pond east of it; a crate on the grass, a smoke
// post, and the flight's sound definitions.
constexpr const char* kEffectsField = R"(
material grass
material water
material cement
object Ground
  lod 1000000
  face 0 0 1 mat 0
    v -400 -400 0 0 0
    v 0 -400 0 1 0
    v 0 400 0 1 1
    v -400 400 0 0 1
  face 0 0 1 mat 1
    v 0 -400 0 0 0
    v 400 -400 0 1 0
    v 400 400 0 1 1
    v 0 400 0 0 1
  face 0 0 1 mat 2
    v -300 -300 0.5 0 0
    v -250 -300 0.5 1 0
    v -250 -250 0.5 1 1
    v -300 -250 0.5 0 1
endobject

translate -50 40 2
props (obClass "CGameObject")
object Crate
  lod 100000
  box -2 -2 -2 2 2 2
endobject

translate -100 -60 3
props (obProto "CGameObject" obSmokePoints ( color 255 40 40 verts 0 0 1 ))
object SmokePost
  lod 100000
  box -1 -1 -3 1 1 3
endobject

translate 300 -300 50
props (obProto "CBalloon")
object Balloon
  lod 100000
  box -2 -2 -2 2 2 2
endobject

container TowerParts
  translate 0 0 8
  props (obProto 'CCrewPos obCrewType 'obs obViewPt 0 0 0.3)
  object TowerCrew1
    lod 100000
    box -0.5 -0.5 -0.5 0.5 0.5 0.5
  endobject
  translate 0 0 5
  props (obProto "CGameObject")
  object TowerAerial
    lod 100000
    box -0.1 -0.1 -2 0.1 0.1 2
  endobject
  translate 2 0 8
  props (obProto 'CCrewPos obCrewType 'obs obViewPt 0 0 0.3)
  object TowerCrew2
    lod 100000
    box -0.5 -0.5 -0.5 0.5 0.5 0.5
  endobject
end

translate -350 350 10
props (obProto "CTower" obClass "controltower")
object Tower children TowerParts
  lod 100000
  box -5 -5 -10 5 5 10
endobject

translate 0 0 -400
props (obProto "CTarget")
object Selector
  lod 10
  box -1 -1 -1 1 1 1
endobject

translate 0 0 -500
props (obData 'Sounds ( sndExplosionNear1 ( parmFilename 'Boom1 parmdB 120 parmPriority 85 parmDontDieWithObject ) sndExplosionNear2 ( parmFilename 'Boom2 parmdB 120 parmPriority 85 parmDontDieWithObject ) sndFlak1 ( parmFilename 'Flak1 parmdB 115 ) sndFlak2 ( parmFilename 'Flak2 parmdB 115 ) sndFlakHit ( parmFilename 'FlakHit parmdB 90 ) ))
object SoundList
  lod 10
  box -1 -1 -1 1 1 1
endobject
)";

SmHandle Named(const char* name) {
  const uint32_t id = uint32_t(SM_StrToID(name));
  smStartObjIteration();
  for (SmHandle h = smNextObj(); h; h = smNextObj())
    if (CSmObject* o = CSmObject::findAux(h))
      if (o->GetNameID() == id && o->userData) return h;
  return 0;
}

using envtest::First;

void Command(SmHandle object, const char* text) {
  CGameObject* game = CGameObject::FromHandle(object);
  ASSERT_NE(game, nullptr) << text;
  CSmPropList* list = CSmPropList::Parse(text);
  game->ProcessCommands(list);
  SM_DeletePropList(list);
}

CExplosion* Newest() {
  const auto& live = CExplosion::LiveList();
  CGameObject* g = live.empty() ? nullptr : CGameObject::FromHandle(live.front());
  return g && g->IsKindOf(&CExplosion::s_persistInfo) ? static_cast<CExplosion*>(g) : nullptr;
}

class EffectsFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kEffectsField; }
  void SetUp() override {
    vtest::Flight::SetUp();
    sounds = CSndManager::CreateManager();
    hardware = new vtest::PlayingHardware();  // the manager's from now on
    ASSERT_TRUE(sounds->Init(hardware));
  }
  void TearDown() override {
    CSndManager::DestroyManager(sounds);
    vtest::Flight::TearDown();
  }
  CGameConfiguration EffectsConfig(const char* mission = "flight.mis") {
    CGameConfiguration config = Config(mission);
    config.m_pSoundManager = sounds;
    return config;
  }
  vtest::PlayingHardware* hardware = nullptr;
  CSndManager* sounds = nullptr;
};

TEST_F(EffectsFlight, ACrashExplodesIsHeardLeavesTheWreckSmokingAndEverythingGoes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle crate = 0, boom = 0;
  int objectsBefore = -1, effectsBefore = -1, playsBefore = 0;
  uint32_t blastTick = 0, endTick = 0, goneTick = 0, smokeGoneTick = 0;
  bool crater = false, queuedForCrate = false, crateSmokes = false, heard = false, playSoundHeard = false;
  const uint32_t crashTick = 20;
  ASSERT_TRUE(FlyTicks(config, crashTick + 6100, [&](uint32_t tick) {
    if (tick == crashTick) {
      crate = Named("Crate");
      objectsBefore = sm.objectCount;
      effectsBefore = fx::LiveEffects();
      playsBefore = hardware->plays;
      // What the crash damage of an object with "obExplode 2" does.
      Command(crate, "(obExplode 2)");
      CExplosion* e = Newest();
      ASSERT_NE(e, nullptr);
      boom = e->GetHandle();
      endTick = e->GetEndTick();
      crater = (e->GetFlags() & CExplosion::kCraterAtHalf) != 0;
      for (const auto& entry : CExplosion::Pending())
        if (entry.second.target == crate) queuedForCrate = true;
      heard = hardware->plays > playsBefore;
      // An object's own sound, as "obPlaySound" asks for it.
      const int plays = hardware->plays;
      Command(crate, "(obPlaySound ( 'sndFlak1 80 0 ))");
      playSoundHeard = hardware->plays == plays + 1;
    }
    if (!crate || tick <= crashTick) return;
    if (!blastTick && !CSmokeTrail::FindOnObject(crate).empty()) {
      blastTick = tick;
      crateSmokes = true;
    }
    if (!goneTick && !CGameObject::FromHandle(boom)) goneTick = tick;
    if (crateSmokes && !smokeGoneTick && CSmokeTrail::LiveCount() == 0) smokeGoneTick = tick;
    if (tick == crashTick + 6050) {
      EXPECT_EQ(fx::LiveEffects(), effectsBefore);
      // Only the crater stays: two minutes.
      EXPECT_EQ(CCrater::Count(), 1u);
      EXPECT_EQ(sm.objectCount, objectsBefore + 1);
      EXPECT_TRUE(CExplosion::LiveList().empty());
      EXPECT_TRUE(CExplosion::Pending().empty());
    }
  }));
  ASSERT_NE(boom, 0u);
  EXPECT_TRUE(heard) << "the explosion's sound was not played";
  EXPECT_TRUE(playSoundHeard) << "obPlaySound played nothing";
  EXPECT_TRUE(crater) << "grass under the explosion";
  EXPECT_TRUE(queuedForCrate);
  // 2 lb at 100 ticks a second: one second and the 200-knot front's time
  // over the 10 ft blast radius.
  EXPECT_EQ(endTick, crashTick + 100 + 2);
  // The blast meets the crate (0 ft away) on the next tick and leaves it
  // smoking.
  EXPECT_EQ(blastTick, crashTick + 1);
  // Deleted after the end alarm, at the end of its tick.
  EXPECT_GE(goneTick, endTick);
  EXPECT_LE(goneTick, endTick + 2);
  // The wreck's smoke: 30 s of emission, then its particles fade and go.
  EXPECT_GT(smokeGoneTick, crashTick + 3000);
  EXPECT_LT(smokeGoneTick, crashTick + 6000);
}

// A flak burst at the tower (more than 10 ft across) is heard as a flak
// hit on it; handle ids start again each flight, and in a second flight,
// whose other sounds took the ids the first flight's hit had, the hit is
// still the tower's own sound and leaves the others alone.
TEST_F(EffectsFlight, AFlakHitInASecondFlightPlaysItsOwnSound) {
  const int32_t flakHit = SM_StrToID("FlakHit");  // the definition's file
  struct Heard {
    int hits = 0;           // flak-hit handles on the tower
    int othersTouched = 0;  // other handles played or re-pitched
    int32_t nextId = 0;     // the id the flight's next sound gets at its start
  };
  auto flight = [&](Heard* heard, int otherSounds) {
    CGameConfiguration config = EffectsConfig();
    std::vector<int32_t> others;
    SmHandle tower = 0;
    ASSERT_TRUE(FlyTicks(config, 16, [&](uint32_t tick) {
      CSoundProcessor* p = CSoundProcessor::GetInstance();
      ASSERT_NE(p, nullptr);
      if (tick == 1) heard->nextId = CSoundHandle::NextId();
      if (tick == 5) {
        tower = Named("Tower");
        ASSERT_NE(tower, 0u);
        // Sounds of another object, silent, taking the ids the flight
        // before gave its sounds.
        for (int i = 0; i < otherSounds; ++i) {
          int32_t id = 0;
          if (p->CreateHandle(&id, Named("Crate"))) others.push_back(id);
        }
        const double* at = smResolve(tower)->GetMatrix()->t;
        CExplosion::Create(nullptr, float(at[0]), float(at[1]), float(at[2]), 1, 0, 1, 1);
      }

      if (tick == 15) {
        for (int32_t id = 1; id < CSoundHandle::NextId(); ++id)
          if (CSoundHandle* h = p->FindHandle(id))
            if (h->m_soundName == flakHit && h->m_source == tower) ++heard->hits;
        for (int32_t id : others)
          if (CSoundHandle* h = p->FindHandle(id))
            if (h->m_pitch != 0.0f || h->m_started) ++heard->othersTouched;
      }
    }));
  };
  Heard first, second;
  flight(&first, 0);
  flight(&second, 40);
  EXPECT_EQ(second.nextId, first.nextId);  // the ids started again
  EXPECT_EQ(first.hits, 1);
  EXPECT_EQ(second.hits, 1);
  EXPECT_EQ(first.othersTouched, 0);
  EXPECT_EQ(second.othersTouched, 0);
}

// The explode service books the blast's damage to the player it is given.
TEST_F(EffectsFlight, TheExplodeServicesBlastIsThePlayersItNames) {
  CGameConfiguration config = EffectsConfig();
  std::set<int> players;
  ASSERT_TRUE(FlyTicks(config, 6, [&](uint32_t tick) {
    if (tick != 3) return;
    const double* at = smResolve(Named("Crate"))->GetMatrix()->t;
    ASSERT_NE(GetGameObjectServices().explode, nullptr);
    GetGameObjectServices().explode(at, 2, 1, 73);
    for (const auto& entry : CExplosion::Pending()) players.insert(entry.second.playerId);
  }));
  EXPECT_EQ(players, (std::set<int>{73}));
}

TEST_F(EffectsFlight, AnExplosionOverWaterSplashesOnceAndTheSplashGoes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle splash = 0;
  size_t indexAfterSecond = 0;
  uint32_t splashGone = 0, made = 0;
  float lifetime = 0;
  ASSERT_TRUE(FlyTicks(config, 400, [&](uint32_t tick) {
    if (tick == 10) {
      SmHandle e = 0;
      CExplosion::Create(&e, 100, 40, 3, 4, 0, 0, 1);
      CExplosion* x = static_cast<CExplosion*>(CGameObject::FromHandle(e));
      ASSERT_NE(x, nullptr);
      EXPECT_TRUE(x->GetFlags() & CExplosion::kSplashMade);
      EXPECT_FALSE(x->GetFlags() & CExplosion::kCraterAtHalf);
      ASSERT_EQ(CSplash::IndexSize(), 1u);
      made = tick;
      if (CSplash* s = First<CSplash>()) {
        splash = s->GetHandle();
        lifetime = s->GetLifetime();
      }
    }
    if (tick == 12) {
      // A second blast of the same charge at the same place, while the
      // first splash is young: no second splash.
      CExplosion::Create(nullptr, 100, 40, 3, 4, 0, 0, 1);
      indexAfterSecond = CSplash::IndexSize();
    }
    if (splash && !splashGone && !CGameObject::FromHandle(splash)) splashGone = tick;
  }));
  ASSERT_NE(splash, 0u);
  EXPECT_EQ(indexAfterSecond, 1u);
  // 4 lb: a fireball of 17 ft, a splash of half that, whose column of
  // 2.5 x 8.5 ft rises and falls in 2t ticks.
  const double g = 32.2 / 10000.0, t = std::sqrt(2 * 2.5 * 8.5 / g);
  EXPECT_NEAR(lifetime, 2 * t, 1e-3);
  EXPECT_GE(splashGone, made + uint32_t(2 * t));
  EXPECT_LE(splashGone, made + uint32_t(2 * t) + 2);
}

TEST_F(EffectsFlight, ASmokePointLeavesAFadingTrailUntilItIsSwitchedOff) {
  CGameConfiguration config = EffectsConfig();
  SmHandle post = 0, trail = 0;
  CSmokeTrail* t = nullptr;
  std::vector<double> early, late;
  uint32_t gone = 0;
  ASSERT_TRUE(FlyTicks(config, 2600, [&](uint32_t tick) {
    if (tick == 5) {
      post = Named("SmokePost");
      Command(post, "(obSmokePoints)");
      const auto trails = CSmokeTrail::FindOnObject(post);
      ASSERT_EQ(trails.size(), 1u);
      trail = trails[0];
      t = static_cast<CSmokeTrail*>(CGameObject::FromHandle(trail));
    }
    if (!t || gone) return;
    if (!CGameObject::FromHandle(trail)) {
      gone = tick;
      t = nullptr;
      return;
    }
    if (tick == 700) Command(post, "(obSmokePoints)");  // switched off again
  }));
  ASSERT_NE(trail, 0u);
  // Switched off at tick 700: it emits for its tail, then its particles
  // fade and the trail deletes itself.
  EXPECT_GT(gone, 700u);
  EXPECT_LT(gone, 2600u);
  EXPECT_TRUE(CSmokeTrail::FindOnObject(post).empty());
}

TEST_F(EffectsFlight, ASmokePointsTrailHasItsColourAndFadesWithAge) {
  CGameConfiguration config = EffectsConfig();
  int particles = 0;
  uint8_t colourOk = 0;
  double young = -1, middle = -1, old = -1, tail = 0, fadeOut = 0;
  ASSERT_TRUE(FlyTicks(config, 60, [&](uint32_t tick) {
    if (tick != 5) return;
    const SmHandle post = Named("SmokePost");
    Command(post, "(obSmokePoints)");
    auto* t = static_cast<CSmokeTrail*>(CGameObject::FromHandle(CSmokeTrail::FindOnObject(post).at(0)));
    ASSERT_NE(t, nullptr);
    particles = int(t->Particles().size());
    colourOk = t->GetDensity() == 0.5f;
    // Radius 0.25 ft at 100 ticks a second, density 0.5: never more
    // opaque than half, fading in over its first 500 ticks, out over the
    // 500 ticks past its tail.
    tail = t->GetTail();
    fadeOut = 500;
    young = t->Transparency(0, 0);
    middle = t->Transparency(tail, 1000);
    old = t->Transparency(tail + fadeOut * 0.5, 1000);
  }));
  EXPECT_EQ(particles, 1);
  EXPECT_TRUE(colourOk);
  EXPECT_DOUBLE_EQ(young, 1.0);
  EXPECT_DOUBLE_EQ(middle, 0.5);
  EXPECT_DOUBLE_EQ(old, 0.5);
}

TEST_F(EffectsFlight, TheEleventhExplosionEvictsTheOldest) {
  CGameConfiguration config = EffectsConfig();
  std::vector<SmHandle> made;
  size_t live = 0;
  bool oldestGone = false;
  ASSERT_TRUE(FlyTicks(config, 14, [&](uint32_t tick) {
    if (tick == 10)
      for (int i = 0; i < 11; ++i) {
        SmHandle h = 0;
        CExplosion::Create(&h, float(-300 + 20 * i), -300, 50, 1, 0, 0, 1);
        made.push_back(h);
      }
    if (tick == 12) {
      live = CExplosion::LiveList().size();
      oldestGone = CGameObject::FromHandle(made.front()) == nullptr;
    }
  }));
  EXPECT_EQ(live, 10u);
  EXPECT_TRUE(oldestGone);
}

TEST_F(EffectsFlight, TwoHundredEffectsAtOnceRunAndAllGo) {
  CGameConfiguration config = EffectsConfig();
  int peak = 0, before = -1, after = -1;
  ASSERT_TRUE(FlyTicks(config, 2700, [&](uint32_t tick) {
    if (tick == 5) {
      before = fx::LiveEffects();
      for (int i = 0; i < 200; ++i) {
        const double p[3] = {-350.0 + (i % 20) * 30.0, -350.0 + (i / 20) * 30.0, 20.0 + i % 7};
        switch (i % 4) {
          case 0:
            CSmokePuff::Make(p, 4);
            break;
          case 1:
            CSplash::Create(2.0 + i % 3, p, nullptr);
            break;
          case 2: {
            SmMatrix m;
            smTranslate(p[0], p[1], p[2], &m);
            const SmHandle h = CSmokeTrail::Create(&m, 0, 1.0f, 2.0f, i % 8 == 2);
            if (auto* t = static_cast<CSmokeTrail*>(CGameObject::FromHandle(h))) t->SetColor(90, 90, 90);
            break;
          }
          default:
            CExplosion::Create(nullptr, float(p[0]), float(p[1]), float(p[2]), 1, 0, uint8_t(i % 8 == 3), 1);
        }
      }
    }
    if (tick > 5 && tick < 605) peak = std::max(peak, fx::LiveEffects() - before);
    // Trails of 0.5 ft that emit for 2 s live longest: their tail of 479
    // ticks and their particles' 1600.
    if (tick == 2690) after = fx::LiveEffects();
  }));
  // Explosions beyond the ten live ones evict the oldest at once.
  EXPECT_GE(peak, 150);
  EXPECT_EQ(after, before);
}

TEST_F(EffectsFlight, ASmokeGeneratorPutsOutAPuffEachTickOfItsLifeThenGoes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle generator = 0;
  uint32_t start = 0, generatorGone = 0, lastPuffGone = 0;
  int puffsMade = 0, lastCount = 0;
  float range = 0;
  ASSERT_TRUE(FlyTicks(config, 200, [&](uint32_t tick) {
    if (tick == 5) {
      SmMatrix m;
      smTranslate(-80, 0, 10, &m);
      CSmPropList* props = CSmPropList::Parse("(obProto 'CSmokeGenerator smkLife 0.5 smkRadii 2 4 smkDensity 1 0.5)");
      generator = smNewObj(&m, props);
      SM_DeletePropList(props);
      start = tick;
      lastCount = CSmoke::LiveCount();
      return;
    }
    if (!generator) return;
    const int count = CSmoke::LiveCount();
    if (count > lastCount) puffsMade += count - lastCount;
    lastCount = count;
    if (CSmoke* puff = First<CSmoke>()) range = std::sqrt(puff->GetSceneObject()->rangeSquared);
    if (!generatorGone && !CGameObject::FromHandle(generator)) generatorGone = tick;
    if (generatorGone && !lastPuffGone && count == 0) lastPuffGone = tick;
  }));
  // Half a second at 100 ticks: a puff in each tick from its start to
  // start + 50, then the generator removes itself; each puff lives half a
  // second, with a draw range of 500 x its start radius.
  EXPECT_NEAR(puffsMade, 51, 2);
  EXPECT_GE(generatorGone, start + 50);
  EXPECT_LE(generatorGone, start + 53);
  EXPECT_FLOAT_EQ(range, 1000.0f);
  EXPECT_GT(lastPuffGone, generatorGone);
  // A puff not drawn after its end goes by its alarm, which counts the
  // number of its end tick from its birth: the last, born at start + 50,
  // at start + 50 + its end tick (start + 100).
  EXPECT_LE(lastPuffGone, (start + 50) + (start + 100) + 2);
  EXPECT_EQ(CSmoke::FrameAt(0), 1);
  EXPECT_EQ(CSmoke::FrameAt(21), 21);
  EXPECT_EQ(CSmoke::FrameAt(400), 21);
}

TEST_F(EffectsFlight, AnExplosionOnGrassLeavesOneCraterAndWaterNone) {
  CGameConfiguration config = EffectsConfig();
  size_t atHalf = 0, afterSecond = 0, afterWater = 0;
  ASSERT_TRUE(FlyTicks(config, 400, [&](uint32_t tick) {
    if (tick == 10) CExplosion::Create(nullptr, -200, -200, 3, 4, 0, 0, 1);
    // 4 lb: the fireball's life is 100 + 5 ticks, its half 52.
    if (tick == 70) {
      atHalf = CCrater::Count();
      CExplosion::Create(nullptr, -200, -200, 3, 4, 0, 0, 1);
      CExplosion::Create(nullptr, 200, -200, 3, 4, 0, 0, 1);
    }
    if (tick == 140) afterSecond = CCrater::Count();
    if (tick == 141) afterWater = CCrater::Count();
  }));
  EXPECT_EQ(atHalf, 1u);
  EXPECT_EQ(afterSecond, 1u) << "a second crater in the first one";
  EXPECT_EQ(afterWater, 1u);
}

TEST_F(EffectsFlight, AHitFlashFollowsTheCrateForFiveTicksThenGoes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle flash = 0, crate = 0;
  std::vector<unsigned> ages;
  uint32_t made = 0, gone = 0;
  double offset = -1;
  ASSERT_TRUE(FlyTicks(config, 30, [&](uint32_t tick) {
    if (tick == 10) {
      crate = Named("Crate");
      CSmObject* c = CSmObject::findAux(crate);
      SmMatrix m = c->matrix;
      m.t[2] += 2;  // on the crate's top
      flash = CFlash::Create(&m, 0.5, crate, 1);
      made = tick;
      // The crate moves; the flash goes with it.
      SmMatrix moved = c->matrix;
      moved.t[0] += 3;
      c->ResetMatrix(&moved);
    }
    if (!flash || gone) return;
    auto* f = static_cast<CFlash*>(CGameObject::FromHandle(flash));
    if (!f) {
      gone = tick;
      return;
    }
    if (tick > made) {
      ages.push_back(f->GetAge());
      offset = f->GetSceneObject()->matrix.t[0] - CSmObject::findAux(crate)->matrix.t[0];
    }
  }));
  ASSERT_NE(flash, 0u);
  // Its age is the ticks since it was made, held at 4 in the fifth tick;
  // past five it ends (age 5, never drawn) and is gone after that tick.
  EXPECT_EQ(ages, (std::vector<unsigned>{1, 2, 3, 4, 4, 5}));
  EXPECT_NEAR(offset, 0.0, 1e-9);
  EXPECT_EQ(gone, made + 7);
  EXPECT_TRUE(CTrail::GetTrails(crate, 0).empty());
}

// A bullet's hit on the ground below a point, as a segment probe finds it.
const SmHitData* HitBelow(CSmSegment* probe, double x, double y) {
  const double from[3] = {x, y, 20}, to[3] = {x, y, -5};
  return smSetSegment(probe, from, to);
}

TEST_F(EffectsFlight, BulletHitsThrowChunksOffCementAPuffOffWaterAndTheTrailsGo) {
  CGameConfiguration config = EffectsConfig();
  int cementTrails = 0, waterTrails = 0, reused = -1, chunks = 0, puffs = 0, afterGrass = -1;
  uint32_t allGone = 0;
  CSmSegment* probe = nullptr;
  ASSERT_TRUE(FlyTicks(config, 500, [&](uint32_t tick) {
    if (tick == 10) {
      probe = smNewSegment();
      CDebrisTrail::SpawnAtImpact(HitBelow(probe, -280, -280));
      cementTrails = CDebrisTrail::LiveCount();
      // A second hit 10 ft away on the same face uses the same trail.
      CDebrisTrail::SpawnAtImpact(HitBelow(probe, -270, -280));
      reused = CDebrisTrail::LiveCount();
      CDebrisTrail::SpawnAtImpact(HitBelow(probe, 200, 100));
      waterTrails = CDebrisTrail::LiveCount() - reused;
      CDebrisTrail::SpawnAtImpact(HitBelow(probe, -100, 100));  // grass: nothing
      afterGrass = CDebrisTrail::LiveCount();
      smDeleteSegment(probe);
    }
    if (tick == 12) {
      smStartObjIteration();
      for (SmHandle h = smNextObj(); h; h = smNextObj())
        if (auto* t = dynamic_cast<CDebrisTrail*>(CGameObject::FromHandle(h)))
          (int32_t(smGetMaterial(t->GetMaterial())) == SM_StrToID("cement") ? chunks : puffs) +=
              int(t->ParticleCount());
    }
    if (tick > 12 && !allGone && CDebrisTrail::LiveCount() == 0) allGone = tick;
  }));
  EXPECT_EQ(cementTrails, 1);
  EXPECT_EQ(reused, 1);
  EXPECT_EQ(waterTrails, 1);
  EXPECT_EQ(afterGrass, 2);
  // A still target: the whole spray (10 a tick, 0 to 15 chunks per burst)
  // leaves at the next update; the water throws one puff.
  EXPECT_GT(chunks, 0);
  EXPECT_LE(chunks, 30);
  EXPECT_EQ(puffs, 1);
  // Chunks live 2 s; a trail goes once it is empty and a second has passed
  // since it last emitted.
  EXPECT_GT(allGone, 10u + 200u);
  EXPECT_LT(allGone, 10u + 210u);
}

TEST_F(EffectsFlight, ABalloonPopsOnceAndGoesAndTheTowerIsFoundButHidden) {
  CGameConfiguration config = EffectsConfig();
  SmHandle balloon = 0, tower = 0, nearest = 0, farFromNone = 1;
  bool poppedOnce = false, goneAfter = false, hidden = false;
  ASSERT_TRUE(FlyTicks(config, 20, [&](uint32_t tick) {
    if (tick == 5) {
      balloon = Named("Balloon");
      tower = Named("Tower");
      auto* b = dynamic_cast<CBalloon*>(CGameObject::FromHandle(balloon));
      ASSERT_NE(b, nullptr);
      // Two touches in one tick.
      b->OnCollision(nullptr);
      b->OnCollision(nullptr);
      poppedOnce = b->IsPopped() && CGameObject::FromHandle(balloon) != nullptr;
      CTower::FindNearest(&nearest, -340, 340, 0);
      CSmObject* t = CSmObject::findAux(tower);
      hidden = t && (t->flags & SMOBJ_HIDDEN);
      CTower::FindNearest(&farFromNone, 1e6, 1e6, 0);  // any distance: still the one tower
    }
    if (tick == 7) goneAfter = CGameObject::FromHandle(balloon) == nullptr;
  }));
  EXPECT_TRUE(poppedOnce);
  EXPECT_TRUE(goneAfter);
  EXPECT_EQ(nearest, tower);
  EXPECT_EQ(farFromNone, tower);
  EXPECT_TRUE(hidden) << "towers are hidden while HideTowers is on";
}

TEST_F(EffectsFlight, TheTowerKeepsItsCrewPositionsAndNothingElseOfItsParts) {
  CGameConfiguration config = EffectsConfig();
  std::vector<SmHandle> crew;
  SmHandle first = 0, one = 0, two = 0, aerial = 0;
  ASSERT_TRUE(FlyTicks(config, 3, [&](uint32_t tick) {
    if (tick != 2) return;
    auto* tower = dynamic_cast<CTower*>(CGameObject::FromHandle(Named("Tower")));
    ASSERT_NE(tower, nullptr);
    crew = tower->CrewPositions();
    CGameObject* g = tower->GetFirstCrewPos();
    first = g ? g->GetHandle() : 0;
    one = Named("TowerCrew1");
    two = Named("TowerCrew2");
    aerial = Named("TowerAerial");
  }));
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  ASSERT_NE(aerial, 0u);
  ASSERT_EQ(crew.size(), 2u);
  EXPECT_EQ(crew[0], one);
  EXPECT_EQ(crew[1], two);
  EXPECT_EQ(first, one);
}

TEST_F(EffectsFlight, TheTargetSelectorCyclesThroughEveryObjectAroundThePilot) {
  CGameConfiguration config = EffectsConfig();
  std::vector<SmHandle> picks;
  SmHandle crate = 0, tower = 0;
  ASSERT_TRUE(FlyTicks(config, 3, [&](uint32_t tick) {
    if (tick != 2) return;
    const SmHandle selector = Named("Selector");
    auto* target = dynamic_cast<CTarget*>(CGameObject::FromHandle(selector));
    ASSERT_NE(target, nullptr);
    crate = Named("Crate");
    tower = Named("Tower");
    // The pilot flies the crate.
    CFlightPlayer* player = CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetPlayer() : nullptr;
    ASSERT_NE(player, nullptr);
    player->SetObject(crate);
    player->TakeControl();
    ASSERT_EQ(player->GetObjectID(), crate);
    for (int i = 0; i < 60; ++i) {
      Command(selector, "(inpTargetSelect)");
      picks.push_back(target->GetTarget());
    }
  }));
  ASSERT_EQ(picks.size(), 60u);
  // One round visits each object once; the next round repeats it.
  std::set<SmHandle> round;
  size_t period = 0;
  while (period < picks.size() && round.insert(picks[period]).second) ++period;
  ASSERT_GE(period, 3u);
  ASSERT_LT(period, 30u);
  for (size_t i = period; i < picks.size(); ++i) EXPECT_EQ(picks[i], picks[i - period]) << i;
  EXPECT_FALSE(round.count(0)) << "an empty pick among live objects";
  EXPECT_TRUE(round.count(crate));
  EXPECT_TRUE(round.count(tower));
}

TEST_F(EffectsFlight, EachWeatherPresetSpreadsItsCloudField) {
  struct Preset {
    const char* cloud;
    size_t count;
    double height, size;
    uint8_t red;
  };
  // Range scale 1; centres within 1.1 x the border distance (26400 ft)
  // and 0.8 x the size of the field's height; sizes from a quarter of the
  // preset's size to four times it.
  const Preset presets[] = {
      {"strPartlyCloudy", 50, 8000, 1000, 245},
      {"strCloudy", 100, 7500, 1000, 235},
      {"strOvercast", 50, 10000, 600, 172},
      {"strClear", 0, 0, 0, 0},
  };
  for (const Preset& p : presets) {
    vtest::WriteText(roots.ro + "cloudy.mis", std::string("(msnCopyright \"Veltaro test data\")\n(msnSMFileName \"field.sm\")\n"
                                              "(msnEnvironment (msnCloud \"") + p.cloud + "\"))\n");
    CGameConfiguration config = EffectsConfig("cloudy.mis");
    std::vector<std::array<double, 4>> clouds;  // x, y, z, half-width
    int wrongColour = 0, wrongDots = 0;
    ASSERT_TRUE(FlyTicks(config, 3, [&](uint32_t tick) {
      if (tick != 2) return;
      for (SmHandle h : CCloud::CloudSet())
        if (auto* c = dynamic_cast<CDotCloud*>(CGameObject::FromHandle(h))) {
          CSmObject* o = c->GetSceneObject();
          clouds.push_back({o->matrix.t[0], o->matrix.t[1], o->matrix.t[2], c->GetHalfWidth()});
          if (c->Dots().size() < 4 || c->Dots().size() > 7) ++wrongDots;
          if (c->GetColor()[0] != p.red) ++wrongColour;
        }
    }));
    EXPECT_EQ(clouds.size(), p.count) << p.cloud;
    EXPECT_EQ(wrongDots, 0) << p.cloud;
    EXPECT_EQ(wrongColour, 0) << p.cloud;
    const double W = 1.1 * 26400;
    double spanX = 0;
    for (const auto& c : clouds) {
      EXPECT_LE(std::fabs(c[0]), W + 50) << p.cloud;
      EXPECT_LE(std::fabs(c[1]), W + 50) << p.cloud;
      EXPECT_GE(c[2], p.height - 0.8 * p.size) << p.cloud;
      EXPECT_LE(c[2], p.height + 0.8 * p.size) << p.cloud;
      EXPECT_GE(c[3], p.size / 4) << p.cloud;
      EXPECT_LT(c[3], p.size * 4) << p.cloud;
      spanX = std::max(spanX, std::fabs(c[0]));
    }
    // Spread over the whole area, not heaped in the middle.
    if (p.count) { EXPECT_GT(spanX, W / 2) << p.cloud; }
  }
}

// A model that falls from 250 ft onto the grass and breaks at over 80 mph:
// its damage stages make the explosion, whose blast leaves the wreck
// smoking; the explosion is heard and goes at its end tick, the smoke in
// its time, and a minute later no effect object is left, only the crater.
class CrashFlight : public EffectsFlight {
 protected:
  const char* FieldDescription() const override {
    static const std::string field = std::string(kEffectsField) +
                                     "\ntranslate -200 150 250\n"
                                     "props (obProto \"CAircraft\" phyPounds 4 phyBoxInertia 1.2 3 0.4 "
                                     "obDamage (obHits 2 obKillDelay -1 obExplodes 2))\n"
                                     "object Faller\n  lod 1000000\n  box -0.3 -1.2 -0.3 0.3 1.6 0.3\nendobject\n"
                                     "\ntranslate 200 150 40\n"
                                     "props (obProto \"CAircraft\" phyPounds 4 phyBoxInertia 1.2 3 0.4 "
                                     "obDamage (obHits 100000))\n"
                                     "object Dropper\n  lod 1000000\n  box -0.3 -1.2 -0.3 0.3 1.6 0.3\nendobject\n";
    return field.c_str();
  }
};

TEST_F(CrashFlight, AModelBreakingOnTheGroundExplodesSmokesAndEverythingGoes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle faller = 0, boom = 0;
  int objectsBefore = -1, effectsBefore = -1, playsBefore = -1;
  uint32_t blownTick = 0, endTick = 0, goneTick = 0, smokeSeen = 0, smokeGoneTick = 0;
  double speed = 0, lastZ = 0, height = 0;
  bool heard = false;
  ASSERT_TRUE(FlyTicks(config, 6200, [&](uint32_t tick) {
    if (tick == 2) {
      faller = Named("Faller");
    }
    if (!faller || tick <= 2) return;
    if (!blownTick) {
      if (CSmObject* o = CSmObject::findAux(faller)) {
        speed = (lastZ - o->matrix.t[2]) * 100;  // ft/s at 100 ticks a second
        lastZ = o->matrix.t[2];
      }
      if (CExplosion* e = Newest()) {
        blownTick = tick;
        boom = e->GetHandle();
        endTick = e->GetEndTick();
        height = e->GetSceneObject()->matrix.t[2];
        heard = hardware->plays > playsBefore;
      } else {
        // What there is before the crash.
        objectsBefore = sm.objectCount;
        effectsBefore = fx::LiveEffects();
        playsBefore = hardware->plays;
      }
    }
    if (boom && !goneTick && !CGameObject::FromHandle(boom)) goneTick = tick;
    // (No smoke trail lives before the crash.)
    const bool smokes = CSmokeTrail::LiveCount() > 0;
    if (!smokeSeen && smokes) smokeSeen = tick;
    if (smokeSeen && !smokeGoneTick && !smokes) smokeGoneTick = tick;
    if (tick == 6150) {
      EXPECT_EQ(fx::LiveEffects(), effectsBefore);
      EXPECT_TRUE(CExplosion::LiveList().empty());
      EXPECT_TRUE(CExplosion::Pending().empty());
      EXPECT_EQ(CCrater::Count(), 1u);
      EXPECT_EQ(CSmokeTrail::LiveCount(), 0);
      EXPECT_LE(sm.objectCount, objectsBefore + 1);
      int left = 0;
      smStartObjIteration();
      for (SmHandle h = smNextObj(); h; h = smNextObj())
        if (CGameObject* g = CGameObject::FromHandle(h))
          for (const CPersistInfo* kind : {&CExplosion::s_persistInfo, &CFireBall::s_persistInfo, &CSmokeTrail::s_persistInfo,
                                           &CSmokePuff::s_persistInfo, &CSplash::s_persistInfo, &CSmoke::s_persistInfo,
                                           &CDebrisTrail::s_persistInfo})
            if (g->IsKindOf(kind)) ++left;
      EXPECT_EQ(left, 0) << "effect objects left over";
    }
  }));
  ASSERT_NE(boom, 0u) << "the crash made no explosion";
  // Four seconds of free fall from 250 ft: over 80 mph at the ground.
  EXPECT_GT(speed * 3600 / 5280, 80.0);
  EXPECT_LT(height, 5.0);
  EXPECT_TRUE(heard);
  // 2 lb at 100 ticks a second: one second and two ticks of fireball.
  EXPECT_EQ(endTick, blownTick + 102);
  EXPECT_GE(goneTick, endTick);
  EXPECT_LE(goneTick, endTick + 2);
  // The blast reaches the wreck on the next tick and leaves it smoking; the
  // smoke is gone within the minute.
  EXPECT_EQ(smokeSeen, blownTick + 1);
  EXPECT_GT(smokeGoneTick, blownTick + 100);
  EXPECT_LT(smokeGoneTick, blownTick + 6000);
}

// A model that drops 40 ft into the pond throws up a splash where it meets
// the water, and the splash goes again; the model does not break.
TEST_F(CrashFlight, AModelFallingIntoThePondSplashes) {
  CGameConfiguration config = EffectsConfig();
  SmHandle dropper = 0, splash = 0;
  uint32_t madeTick = 0, goneTick = 0;
  double at[3] = {0, 0, 0};
  ASSERT_TRUE(FlyTicks(config, 600, [&](uint32_t tick) {
    if (tick == 2) dropper = Named("Dropper");
    if (!dropper) return;
    if (!splash)
      if (CSplash* s = First<CSplash>()) {
        splash = s->GetHandle();
        madeTick = tick;
        for (int c = 0; c < 3; ++c) at[c] = s->GetSceneObject()->matrix.t[c];
      }
    if (splash && !goneTick && !CGameObject::FromHandle(splash)) goneTick = tick;
  }));
  ASSERT_NE(splash, 0u) << "no splash";
  // Free fall of 40 ft at 100 ticks a second: about 158 ticks.
  EXPECT_GT(madeTick, 140u);
  EXPECT_LT(madeTick, 200u);
  EXPECT_NEAR(at[0], 200, 3);
  EXPECT_NEAR(at[1], 150, 3);
  EXPECT_NEAR(at[2], 0, 2);
  EXPECT_GT(goneTick, madeTick);
}

}  // namespace
