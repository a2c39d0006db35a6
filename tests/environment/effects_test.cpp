// The effect objects' own rules, on a scene manager with an engine of its
// own: smoke-trail timing, the explosion's frame files, the splash's
// column, the smoke puff's fading, and the clouds' containment, drift,
// wrap and inside wash.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/gameworld.h"
#include "environment/cloud.h"
#include "environment/explosion.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "scene/sm.h"
#include "tests/environment/env_fixture.h"

namespace {

void RunList(CCommandProcessor* object, const char* text) {
  CSmPropList* list = CSmPropList::Parse(text);
  object->ProcessCommands(list);
  SM_DeletePropList(list);
}

class Effects : public envtest::Scene {
 protected:
  void SetUp() override {
    envtest::Scene::SetUp();
    smSetFrameRate(20);
  }
  // A game object of a class made by the scene manager's hooks at a point,
  // initialised.
  template <class T>
  T* Make(const char* proto, double x, double y, double z) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    CSmPropList* props = CSmPropList::Parse(proto);
    const SmHandle h = smNewObj(&m, props);
    SM_DeletePropList(props);
    auto* made = dynamic_cast<T*>(CGameObject::FromHandle(h));
    if (made) RunList(made, "(obInitialize 1)");
    return made;
  }
};

TEST_F(Effects, SmokeTrailTimingOfTheDefaultRadiusAtTwentyTicks) {
  auto* trail = new CSmokeTrail();
  RunList(trail, "(smkDiameter 2)");
  EXPECT_NEAR(trail->GetRise(), 0.4025, 1e-6);
  EXPECT_EQ(trail->GetParticleLife(), 320);
  EXPECT_EQ(trail->GetInterval(), 24);
  EXPECT_EQ(trail->GetTail(), 196);
  EXPECT_EQ(trail->GetLifetime(), 20 * 30);
  RunList(trail, "(smkLifetime 0)");
  EXPECT_EQ(trail->GetLifetime(), 16711680);
  RunList(trail, "(smkLifetime 2.5)");
  EXPECT_EQ(trail->GetLifetime(), 50);
  delete trail;
}

TEST_F(Effects, ExplosionFramesAreTheShippedFilesWithFrameNineOfOneDigit) {
  char name[64];
  EXPECT_STREQ(CExplosion::FrameName(8, name, sizeof name), "effects/textures/explosion1-08.tif");
  EXPECT_STREQ(CExplosion::FrameName(9, name, sizeof name), "effects/textures/explosion1-9.tif");
  EXPECT_STREQ(CExplosion::FrameName(10, name, sizeof name), "effects/textures/explosion1-10.tif");
  for (int frame = 1; frame <= 24; ++frame)
    EXPECT_TRUE(std::filesystem::exists(std::string(VELTARO_SOURCE_DIR) + "/media/" +
                                        CExplosion::FrameName(frame, name, sizeof name)))
        << name;
}

TEST_F(Effects, SmokePuffIsDarkAtBirthPaleInMidLifeAndDarkAtItsEnd) {
  auto* puff = Make<CSmokePuff>("(obProto 'CSmokePuff)", 0, 0, 100);
  ASSERT_NE(puff, nullptr);
  EXPECT_DOUBLE_EQ(puff->IntensityAt(0), 1.0);
  EXPECT_DOUBLE_EQ(puff->IntensityAt(1.5), 0.35);
  EXPECT_DOUBLE_EQ(puff->IntensityAt(3.0), 1.0);
  EXPECT_NEAR(puff->IntensityAt(0.075), 0.5, 1e-9);
}

TEST_F(Effects, ACloudContainsTheFacesOfItsBoxAndNothingBeyond) {
  auto* cloud = Make<CCloud>("(obProto 'CCloud cloudHeight 50)", 1000, 2000, 8000);
  ASSERT_NE(cloud, nullptr);
  cloud->SetHalfWidth(300);
  struct Case {
    double x, y, z;
    bool inside;
  };
  const Case cases[] = {
      {1000, 2000, 8000, true}, {1300, 2000, 8000, true},  {700, 2300, 7950, true},
      {1300.01, 2000, 8000, false}, {1000, 2000, 8050.01, false}, {1000, 1699, 8000, false},
  };
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, c.z};
    EXPECT_EQ(cloud->Contains(p), c.inside) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(Effects, ACloudPastTheBorderWrapsToTheOtherSide) {
  const double L = 1.1 * CGameWorld::GetBorderWindsDistance();
  struct Case {
    double x, y, wantX, wantY;
  };
  const Case cases[] = {{L + 1, 0, -L, 0}, {-L - 1, 5, L, 5}, {0, L + 1, 0, -L}, {L + 1, L + 1, -L, L + 1}};
  for (const Case& c : cases) {
    auto* cloud = Make<CCloud>("(obProto 'CCloud)", c.x, c.y, 8000);
    ASSERT_NE(cloud, nullptr);
    uint8_t post = 0, stay = 0;
    cloud->Update(&post, &stay);
    const SmMatrix& m = cloud->GetSceneObject()->matrix;
    EXPECT_DOUBLE_EQ(m.t[0], c.wantX) << c.x << " " << c.y;
    EXPECT_DOUBLE_EQ(m.t[1], c.wantY) << c.x << " " << c.y;
    EXPECT_DOUBLE_EQ(m.t[2], 8000);
    EXPECT_EQ(stay, 1);
  }
}

TEST_F(Effects, TheInsideWashIsOpaqueAtTheCoreAndLiftsOnLeaving) {
  auto* cloud = Make<CCloud>("(obProto 'CCloud cloudColor 200 210 220 100)", 0, 0, 5000);
  ASSERT_NE(cloud, nullptr);
  cloud->SetHalfWidth(1000);
  const double core[3] = {100, 100, 5000};  // depth 0.02: the core
  SmHandle found = 0;
  CCloud::FindCloudAt(&found, core);
  ASSERT_EQ(found, cloud->GetHandle());
  CCloud::EnterCloud(found, core);
  EXPECT_EQ(CCloud::LastFadeColor(), 0x00DCD2C8u);
  // Half-way out: depth 0.25, T = j x 0.25 x (1 - 0.392) x 255, j 0.95..1.05.
  const double half[3] = {500, 0, 5000};
  CCloud::FindCloudAt(&found, half);
  CCloud::EnterCloud(found, half);
  const uint32_t T = CCloud::LastFadeColor() >> 24;
  EXPECT_GE(T, 36u);
  EXPECT_LE(T, 40u);
  // Out of it: the wash goes.
  const double out[3] = {5000, 0, 5000};
  CCloud::FindCloudAt(&found, out);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(CCloud::LastFadeColor(), 0xFF000000u);
}

TEST_F(Effects, ADotCloudHasHalfToAllButOneOfItsDots) {
  for (int i = 0; i < 20; ++i) {
    SmMatrix m;
    smTranslate(i * 5000.0, 0, 8000, &m);
    auto* eight = dynamic_cast<CDotCloud*>(CGameObject::FromHandle(CDotCloud::Create(&m, 1000, 8, 1)));
    ASSERT_NE(eight, nullptr);
    EXPECT_GE(eight->Dots().size(), 4u);
    EXPECT_LE(eight->Dots().size(), 7u);
    for (const CDotCloud::Dot& d : eight->Dots()) {
      EXPECT_GE(d.halfWidth, 200.0f);
      EXPECT_LT(d.halfWidth, 850.0f);
      EXPECT_GE(d.intensity, 0.1f);
      EXPECT_LT(d.intensity, 0.6f);
      // The lowest dots are the darkest: 0.9 to 1 of the type's colour.
      EXPECT_GE(d.color[0], uint8_t(0.9 * 245) - 1);
    }
  }
  SmMatrix m;
  smTranslate(0, 9000, 8000, &m);
  auto* one = dynamic_cast<CDotCloud*>(CGameObject::FromHandle(CDotCloud::Create(&m, 1000, 1, 1)));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Dots().size(), 1u);
  auto count = [] {
    int n = 0;
    smStartObjIteration();
    for (SmHandle h = smNextObj(); h; h = smNextObj())
      if (dynamic_cast<CDotCloud*>(CGameObject::FromHandle(h))) ++n;
    return n;
  };
  const int before = count();
  const double centre[3] = {0, 0, 8000};
  CCloudBomb::SpawnClouds(centre, 10000, 1000, 0, 1);
  EXPECT_EQ(count(), before);
  CCloudBomb::SpawnClouds(centre, 10000, 1000, 3, 1);
  EXPECT_EQ(count(), before + 3);
}

}  // namespace
