// The effect objects' own rules, on a scene manager with an engine of its
// own: smoke-trail timing, the explosion's frame files, the splash's
// column, the smoke puff's fading, and the clouds' containment, drift,
// wrap and inside wash, the cloud layer, and the fireball's life.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gameworld.h"
#include "environment/cloud.h"
#include "environment/explosion.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "g3/g3.h"
#include "scene/smmath.h"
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

namespace {

TEST_F(Effects, AFireBallIsHiddenSlowsFallsAndGoesAtItsEndTick) {
  const uint32_t born = engine->GetTickCounter();
  auto* ball = Make<CFireBall>("(obProto 'CFireBall)", 10, 20, 300);
  ASSERT_NE(ball, nullptr);
  const SmHandle h = ball->GetHandle();
  CSmObject* o = ball->GetSceneObject();
  EXPECT_EQ(o->flags & 3u, 3u) << "hidden and out of bounds";
  EXPECT_EQ(o->GetNameID(), uint32_t(SM_StrToID("FireBall")));
  // One and a half seconds at 20 ticks a second, and up to 7 ticks more.
  EXPECT_GE(ball->GetEndTick(), born + 30);
  EXPECT_LE(ball->GetEndTick(), born + 37);
  const uint32_t end = ball->GetEndTick();
  const double v0[3] = {4, 2, 1};
  ball->SetVelocity(v0);

  // Each tick the velocity keeps 0.90625 of itself and its second
  // component loses g / 20^2; the ball moves by it.
  double want[3] = {10, 20, 300}, v[3] = {4, 2, 1};
  uint32_t gone = 0;
  while (!gone && engine->GetTickCounter() < end + 5) {
    engine->SimTick();
    CGameObject* g = CGameObject::FromHandle(h);
    if (!g || (g->m_obFlags & CGameObject::kDeleted)) {
      gone = engine->GetTickCounter();
      break;
    }
    if (engine->GetTickCounter() >= end) continue;
    for (int i = 0; i < 3; ++i) v[i] *= 0.90625;
    v[1] -= 32.2 / 400.0;
    for (int i = 0; i < 3; ++i) want[i] += v[i];
    const double* at = g->GetSceneObject()->matrix.t;
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(at[i], want[i], 1e-6) << "tick " << engine->GetTickCounter();
  }
  // Its deletion is asked for on the end tick's update.
  EXPECT_EQ(gone, end);
}

}  // namespace

namespace {

TEST_F(Effects, ACloudLayerIsASheetOfItsWidthAndWashesByHeightOnly) {
  auto* layer = Make<CCloudLayer>("(obProto 'CCloudLayer cloudOvercast 1 cloudHeight 100 cloudRadius 3000)", 0, 0, 9000);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(CCloud::CloudSet().count(layer->GetHandle()), 1u);
  EXPECT_EQ(layer->GetColor()[0], 172);
  EXPECT_EQ(layer->GetColor()[2], 169);
  const double r = layer->GetHalfWidth();
  EXPECT_EQ(r, 3000);
  // Its bounds hold the whole sheet, so that it is drawn while any of it is
  // in view.
  EXPECT_GE(layer->GetSceneObject()->radius, float(r * std::sqrt(2.0)) - 1);
  // The sheet facing up and facing down, twice: the puff repeated every
  // 2000 ft (3 times across), and again shifted by half a puff.
  ASSERT_EQ(layer->Quads().size(), 16u);
  const double corners[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
  for (int q = 0; q < 4; ++q) {
    const double shift = q < 2 ? 0 : 0.5;
    for (int i = 0; i < 4; ++i) {
      // Facing down: the same corners the other way round.
      const int k = q % 2 == 0 ? i : 3 - i;
      const auto& vertex = layer->Quads()[size_t(4 * q + i)];
      EXPECT_EQ(vertex.x, corners[k][0]) << q << " " << i;
      EXPECT_EQ(vertex.y, corners[k][1]) << q << " " << i;
      EXPECT_EQ(vertex.z, 0) << q << " " << i;
    }
    EXPECT_EQ(layer->Quads()[size_t(4 * q + (q % 2 == 0 ? 2 : 1))].u, 3 + shift) << q;
    EXPECT_EQ(layer->Quads()[size_t(4 * q + (q % 2 == 0 ? 2 : 1))].v, 3 + shift) << q;
  }

  // Near a corner of the sheet, half-way up: by height the depth is 0.5,
  // T = j x 0.5 x (1 - 100 x 0.00392) x 255 with j from 0.95 to 1.05; by
  // distance it would be past 1 and the wash would be nearly clear.
  const double eye[3] = {0.8 * r, 0.8 * r, 9050};
  SmHandle found = 0;
  CCloud::FindCloudAt(&found, eye);
  ASSERT_EQ(found, layer->GetHandle());
  CCloud::EnterCloud(found, eye);
  const uint32_t fade = CCloud::LastFadeColor();
  EXPECT_EQ(fade & 0xFFFFFFu, 0xA9AEACu);
  const double base = 0.5 * (1 - 100 * 0.00392) * 255;
  EXPECT_GE(fade >> 24, uint32_t(0.95 * base));
  EXPECT_LE(fade >> 24, uint32_t(1.05 * base) + 1);

  // It drifts and stays active like every cloud.
  uint8_t post = 0, stay = 0;
  layer->Update(&post, &stay);
  EXPECT_EQ(stay, 1);
}

}  // namespace

namespace {

// The angle about the eye's y axis of a matrix's x axis, degrees.
double TurnAboutY(const SmMatrix& m) { return std::atan2(m.L[0][2], m.L[0][0]) * 57.29577951307855; }

// A smoke puff drawn while the view rolls 10 degrees a tick about the line
// of sight: the puff spins against the roll, once a tick however often it
// is drawn, so that its square stays steady on the screen; when the view
// holds still the spin does too.
TEST_F(Effects, ASmokePuffSpinsAgainstTheTurningViewToStaySteady) {
  auto* puff = Make<CSmokePuff>("(obProto 'CSmokePuff)", 0, 100, 0);
  ASSERT_NE(puff, nullptr);
  puff->SetSize(4);
  g3init(0, 0, nullptr);
  G3Device* device = g3newdevice();
  G3Context* context = g3newcontextbuffer(device, 16, 16, 8);
  g3setcontext(context);
  g3frustum(-0.8, 0.8, -0.6, 0.6, 1.0, 2000.0);
  g3beginframe();
  // Each tick: the view's roll, two frames drawn, the square's turn on the
  // screen and the puff's spin after them.
  auto tick = [&](double roll, double* screen, double* spin) {
    engine->SimTick();
    SmMatrix view;
    smRotY(roll, &view);
    for (int frame = 0; frame < 2; ++frame) {
      g3loadfloatmatrix(&view);
      puff->Draw(0);
    }
    SmMatrix drawn;
    g3getfloatmatrix(&drawn);
    *screen = TurnAboutY(drawn);
    *spin = puff->GetSpin();
  };
  std::vector<double> screen(8), spin(8);
  for (int k = 0; k < 8; ++k) tick(10.0 * k, &screen[size_t(k)], &spin[size_t(k)]);
  double heldScreen = 0, heldSpin = 0;
  for (int k = 0; k < 3; ++k) tick(70.0, &heldScreen, &heldSpin);
  g3endframe();
  g3setcontext(nullptr);
  g3disposecontext(context);
  g3exit();
  g3disposedevice(device);
  // The first draw only takes the view; from then on each tick's spin takes
  // up the roll, short by the tracking's atan(sin 10 degrees), a seventh of
  // a degree.
  for (size_t k = 2; k < 8; ++k) {
    EXPECT_NEAR(std::fabs(spin[k] - spin[k - 1]), 9.85, 0.05) << k;
    EXPECT_LT(std::fabs(std::remainder(screen[k] - screen[1], 360.0)), 0.2 * double(k)) << k;
  }
  EXPECT_EQ(heldSpin, spin[7]);
  EXPECT_NEAR(std::remainder(heldScreen - screen[7], 360.0), 0.0, 1e-6);
}

}  // namespace
