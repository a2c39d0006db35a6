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
#include "engine/inertia.h"
#include "weapons/stores.h"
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
// release key drops the shipped stores 10 ft ahead of the eye: the rocket
// (the weapon kind at start), then, chosen with the bombs' key, the bomb;
// each with its weight, and each falls away and comes to rest on the
// ground below, not under it.
TEST_F(SlewKeys, TestShotFliesAlongTheViewAndTheReleaseDropsTheShippedStores) {
  input.script[5] = {"inpSetSlewMode"};
  // Up a few feet from the pilot's station (the camera starts at his
  // feet), faster at each press, and stopped.
  for (uint32_t t = 6; t < 10; ++t) input.script[t] = {"inpSlewUp"};
  input.script[10] = {"inpStickXAnalog 0.5", "inpSlewStop"};
  input.script[12] = {"inpStickXAnalog 0"};
  input.script[15] = {"inpFireGuns 1"};
  input.script[18] = {"inpWeaponsRelease"};
  // The bomb leaves where the rocket did, once the rocket lies on the
  // ground below.
  input.script[75] = {"inpSelectBombs"};
  input.script[78] = {"inpWeaponsRelease"};
  SmHandle shot = 0;
  double along = 0, aside = 1e9, speed = 0, rate = 0;
  struct Store {
    SmHandle handle = 0;
    std::string name;
    bool bomb = false, rocket = false;
    double pounds = 0, ahead = 0, z = 0, fell = 0;
  };
  std::vector<Store> stores;
  double ground = -1e30;        // below the stores' release point
  std::vector<double> settled;  // each store's height half a second before the end
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  // One tick of simulated time a pass however slowly the machine draws, so
  // the stores fall and settle the same way on a busy machine.
  config.m_bSteppedTime = 1;
  ASSERT_TRUE(Fly(config, 170, [&](CGameEngine* engine) {
    CSlewView* slew = Slew(engine);
    if (!slew) return;
    const uint32_t tick = engine->GetTickCounter();
    if (tick == 17) {
      const SmMatrix& eye = slew->GetEyeMatrix();
      const double at[3] = {eye.t[0] + 10 * eye.L[1][0], eye.t[1] + 10 * eye.L[1][1], eye.t[2] + 10 * eye.L[1][2]};
      ground = slew->GroundHeightBelow(at);
    }
    if (tick == 160 && settled.empty())
      for (const Store& s : stores) settled.push_back(s.z - s.fell);
    for (Store& s : stores)
      if (CSmObject* o = CSmObject::findAux(s.handle)) s.fell = s.z - o->GetMatrix()->t[2];
    const SmHandle release = slew->GetLastRelease();
    if (release && (stores.empty() || stores.back().handle != release)) {
      Store s;
      s.handle = release;
      CGameObject* store = CGameObject::FromHandle(release);
      ASSERT_NE(store, nullptr);
      s.bomb = dynamic_cast<CBomb*>(store) != nullptr;
      s.rocket = dynamic_cast<CRocket*>(store) != nullptr;
      CSmObject* o = store->GetSceneObject();
      s.name = o->GetName() ? o->GetName() : "";
      const InertiaState* state = store->GetInertia() ? store->GetInertia()->GetState() : nullptr;
      if (state && state->invMass > 0) s.pounds = 32.2 / state->invMass;
      const SmMatrix& eye = slew->GetEyeMatrix();
      const double* p = o->GetMatrix()->t;
      s.ahead = (p[0] - eye.t[0]) * eye.L[1][0] + (p[1] - eye.t[1]) * eye.L[1][1] + (p[2] - eye.t[2]) * eye.L[1][2];
      s.z = p[2];
      stores.push_back(s);
    }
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
  ASSERT_EQ(stores.size(), 2u);
  const struct {
    const char* name;
    bool rocket;
    double pounds;
  } want[2] = {{"rocket", true, 150.0}, {"mk82", false, 250.0}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(stores[i].name.rfind(want[i].name, 0), 0u) << stores[i].name;
    EXPECT_EQ(stores[i].rocket, want[i].rocket);
    EXPECT_EQ(stores[i].bomb, !want[i].rocket);
    EXPECT_NEAR(stores[i].pounds, want[i].pounds, 1.0);
    EXPECT_NEAR(stores[i].ahead, 10.0, 0.5);
    EXPECT_GT(stores[i].fell, 1.0) << "the store does not fall";
    // At rest on the ground, the bomb partly on the rocket that landed
    // there first; the rocket under it still stirs by an inch or two.
    const double rest = stores[i].z - stores[i].fell;
    EXPECT_GT(rest, ground - 0.3) << "the store ends below the ground";
    EXPECT_LT(rest, ground + 1.5) << "the store rose from the ground";
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_NEAR(rest, settled[i], 0.15) << "the store still moves";
  }
}

}  // namespace
