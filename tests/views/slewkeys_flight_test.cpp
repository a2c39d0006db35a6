// The slew camera's release, fog and far-clip keys in a flight of the
// default mission, sent as the shipped keys post them (the bindings are
// checked key by key with the other shipped keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "environment/explosion.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "views/player.h"
#include "views/sceneviews.h"
#include "views/viewprocessor.h"
#include "weapons/tracer.h"

namespace {

class SlewKeys : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    MediaFlight::SetUp();
    CSlewView::ResetFogAndFarClip();
  }
  void TearDown() override {
    CSlewView::ResetFogAndFarClip();
    MediaFlight::TearDown();
  }
  static CSlewView* Slew(CGameEngine* engine) {
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    CViewProcessor* views = player ? player->GetViewProcessor() : nullptr;
    return views ? dynamic_cast<CSlewView*>(views->GetCurrentView()) : nullptr;
  }
};

// Far clip out twice, then in: the distance the flight started with comes
// back, and a further "in" changes nothing. The fog goes out to a thousand
// miles and comes back.
TEST_F(SlewKeys, FarClipAndFogGoOutAndComeBack) {
  input.script[5] = {"inpSetSlewMode"};
  input.script[10] = {"inpSlewIncreaseFarClip"};
  input.script[12] = {"inpSlewIncreaseFarClip"};
  input.script[14] = {"inpSlewDecreaseFarClip"};
  input.script[16] = {"inpSlewDecreaseFarClip"};
  input.script[18] = {"inpSlewToggleFog"};
  input.script[20] = {"inpSlewToggleFog"};
  std::map<uint32_t, float> farClip;
  std::map<uint32_t, double> fogFar;
  std::map<uint32_t, int> fogMode;
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  bool slewing = false;
  ASSERT_TRUE(Fly(config, 23, [&](CGameEngine* engine) {
    const uint32_t tick = engine->GetTickCounter();
    slewing = slewing || Slew(engine) != nullptr;
    farClip[tick] = engine->GetConfiguration().m_fFarClip;
    double n = 0, f = 0;
    g3getfogrange(&n, &f);
    fogFar[tick] = f;
    fogMode[tick] = g3getfogmode();
  }));
  ASSERT_TRUE(slewing) << "the slew camera never became current";
  const float start = farClip[8];
  ASSERT_GT(start, 0.0f);
  ASSERT_LT(start, 5280000.0f);
  EXPECT_EQ(farClip[11], 5280000.0f);
  EXPECT_EQ(farClip[13], 5280000.0f);
  EXPECT_EQ(farClip[15], start) << "the second increase lost the distance saved by the first";
  EXPECT_EQ(farClip[17], start);
  const double fogStart = fogFar[8];
  ASSERT_LT(fogStart, 5280000.0);
  EXPECT_EQ(fogFar[19], 5280000.0);
  EXPECT_EQ(fogMode[19], 1);
  EXPECT_EQ(fogFar[21], fogStart);
  EXPECT_EQ(fogMode[21], fogMode[8]);
}

// With the bomb-bay choice the release key sets off a 50 lb explosion 200
// ft ahead of the camera, 500 lb after the eject key makes the loads
// heavy; with the master-arm choice a flak burst, 10 lb while heavy. The
// rocket choice (the camera's first) releases nothing: there is no
// ordnance to drop yet.
TEST_F(SlewKeys, ReleaseSetsOffAnExplosionAhead) {
  input.script[5] = {"inpSetSlewMode"};
  input.script[10] = {"inpWeaponsRelease"};
  input.script[12] = {"inpSelectBombBays"};
  input.script[14] = {"inpWeaponsRelease"};
  input.script[20] = {"inpCrewEject"};
  input.script[22] = {"inpWeaponsRelease"};
  input.script[28] = {"inpMasterWeaponsArm"};
  input.script[30] = {"inpWeaponsRelease"};
  struct Made {
    uint32_t tick;
    float pounds;
    bool flak;
    double ahead, aside;  // along and off the camera's view direction, feet
  };
  std::vector<Made> made;
  std::vector<SmHandle> known;
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  ASSERT_TRUE(Fly(config, 33, [&](CGameEngine* engine) {
    CSlewView* slew = Slew(engine);
    if (!slew) return;
    const SmMatrix& eye = slew->GetEyeMatrix();
    for (SmHandle h : CExplosion::LiveList()) {
      if (std::find(known.begin(), known.end(), h) != known.end()) continue;
      known.push_back(h);
      auto* x = dynamic_cast<CExplosion*>(CGameObject::FromHandle(h));
      CSmObject* o = x ? x->GetSceneObject() : nullptr;
      if (!o) continue;
      const double* p = o->GetMatrix()->t;
      const double d[3] = {p[0] - eye.t[0], p[1] - eye.t[1], p[2] - eye.t[2]};
      const double along = d[0] * eye.L[1][0] + d[1] * eye.L[1][1] + d[2] * eye.L[1][2];
      const double off[3] = {d[0] - along * eye.L[1][0], d[1] - along * eye.L[1][1], d[2] - along * eye.L[1][2]};
      made.push_back({engine->GetTickCounter(), x->GetPounds(), (x->GetFlags() & CExplosion::kFlak) != 0, along,
                      smLength3(off)});
    }
  }));
  ASSERT_EQ(made.size(), 3u);
  const float pounds[3] = {50.0f, 500.0f, 10.0f};
  const bool flak[3] = {false, false, true};
  const uint32_t after[3] = {14, 22, 30};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(made[i].tick, after[i]);
    EXPECT_LE(made[i].tick, after[i] + 2);
    EXPECT_EQ(made[i].pounds, pounds[i]);
    EXPECT_EQ(made[i].flak, flak[i]);
    EXPECT_NEAR(made[i].ahead, 200.0, 1.0);
    EXPECT_LT(made[i].aside, 1.0);
  }
}

// A test shot leaves the eye along the view direction at 2900 ft/s; the
// release key (rockets at start) makes nothing, since the shipped stores
// hold no rocket, and the flight goes on.
TEST_F(SlewKeys, TestShotFliesAlongTheViewAndAMissingRocketIsSkipped) {
  input.script[5] = {"inpSetSlewMode"};
  input.script[10] = {"inpStickXAnalog 0.5"};
  input.script[12] = {"inpStickXAnalog 0"};
  input.script[15] = {"inpFireGuns 1"};
  input.script[18] = {"inpWeaponsRelease"};
  SmHandle shot = 0;
  double along = 0, aside = 1e9, speed = 0, rate = 0;
  int kind = -1;
  SmHandle release = 1;
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  ASSERT_TRUE(Fly(config, 22, [&](CGameEngine* engine) {
    CSlewView* slew = Slew(engine);
    if (!slew) return;
    kind = slew->GetWeaponKind();
    release = slew->GetLastRelease();
    if (shot || !slew->GetLastShot()) return;
    shot = slew->GetLastShot();
    auto* tracer = dynamic_cast<CTracer*>(CGameObject::FromHandle(shot));
    ASSERT_NE(tracer, nullptr);
    const SmMatrix& eye = slew->GetEyeMatrix();
    rate = smGetFrameRate();
    speed = smLength3(tracer->m_velocity) * rate;
    along = (tracer->m_velocity[0] * eye.L[1][0] + tracer->m_velocity[1] * eye.L[1][1] +
             tracer->m_velocity[2] * eye.L[1][2]) * rate;
    const double* p = tracer->GetSceneObject()->GetMatrix()->t;
    const double d[3] = {p[0] - eye.t[0], p[1] - eye.t[1], p[2] - eye.t[2]};
    const double a = d[0] * eye.L[1][0] + d[1] * eye.L[1][1] + d[2] * eye.L[1][2];
    const double off[3] = {d[0] - a * eye.L[1][0], d[1] - a * eye.L[1][1], d[2] - a * eye.L[1][2]};
    aside = smLength3(off);
  }));
  ASSERT_NE(shot, 0u);
  EXPECT_NEAR(speed, 2900.0, 1.0);
  EXPECT_NEAR(along, 2900.0, 1.0);
  EXPECT_LT(aside, 1.0);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(release, 0u);
}

}  // namespace
