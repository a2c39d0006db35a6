// The view keys on a whole flight of the shipped default mission: which
// view each key gives, where its eye is, and that the model stays in view
// through the switches the pilot makes.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "engine/inertia.h"
#include "flight/aircraft.h"
#include "foundation/proplist.h"
#include "scene/smmath.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smobject.h"
#include "tests/media/flight/field_picture.h"
#include "tests/views/clover_field.h"
#include "tests/media/flight/media_flight.h"
#include "views/cameraview.h"
#include "views/player.h"
#include "views/sceneviews.h"
#include "views/viewprocessor.h"

namespace {

using Slot = CViewProcessor::ViewSlot;

class ViewKeysFlight : public vtest::MediaFlight {
 protected:
  static CViewProcessor* Views(CGameEngine* engine) {
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    return player ? player->GetViewProcessor() : nullptr;
  }
  // The angle in degrees between the eye's forward axis and the line from
  // the eye to the model; the distance from the eye to the model in feet.
  static void Sight(CViewProcessor* views, CGameEngine* engine, double* angle, double* distance) {
    const SmMatrix& eye = views->GetEyeMatrix();
    CVehicle* vehicle = PlayerVehicle(engine);
    CSmObject* model = vehicle ? smResolve(vehicle->GetHandle()) : nullptr;
    *angle = 180.0, *distance = 0.0;
    if (!model) return;
    const double* p = model->GetPrevMatrix()->t;
    const double d[3] = {p[0] - eye.t[0], p[1] - eye.t[1], p[2] - eye.t[2]};
    *distance = smLength3(d);
    if (*distance <= 0.0) return;
    const double along = (d[0] * eye.L[1][0] + d[1] * eye.L[1][1] + d[2] * eye.L[1][2]) / *distance;
    *angle = std::acos(std::clamp(along, -1.0, 1.0)) * 180.0 / M_PI;
  }
};

// F4 on a field without a control tower changes nothing; F2 then follows
// the model (not the pilot's fence) and F1 looks at it from the pilot's
// station again.
TEST_F(ViewKeysFlight, TowerThenChaseThenStationKeepsTheModelInView) {
  CGameConfiguration config = MediaConfig("demo.mis", 160, 120);
  input.script[40] = {"inpViewTower"};
  input.script[60] = {"inpViewChase"};
  input.script[80] = {"inpViewRCStation"};
  struct Seen {
    CCameraView* view = nullptr;
    double angle = 180, distance = 0;
  };
  std::map<uint32_t, Seen> seen;
  CCameraView* station = nullptr;
  CCameraView* chase = nullptr;
  ASSERT_TRUE(Fly(config, 100, [&](CGameEngine* engine) {
    CViewProcessor* views = Views(engine);
    if (!views) return;
    station = views->GetView(CViewProcessor::kStation);
    chase = views->GetView(CViewProcessor::kChase);
    const uint32_t tick = engine->GetTickCounter();
    for (uint32_t at : {35u, 55u, 75u, 95u})
      if (tick == at) {
        Seen s;
        s.view = views->GetCurrentView();
        Sight(views, engine, &s.angle, &s.distance);
        seen[at] = s;
      }
  }));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[35].view, station);
  EXPECT_EQ(seen[55].view, station) << "F4 without a tower left the pilot's station";
  EXPECT_EQ(seen[75].view, chase);
  EXPECT_EQ(seen[95].view, station);
  for (uint32_t at : {35u, 55u, 75u, 95u}) {
    SCOPED_TRACE(at);
    EXPECT_LT(seen[at].angle, 20.0) << "the model is not in front of the eye";
  }
  // The chase eye trails the model closely.
  EXPECT_LT(seen[75].distance, 60.0);
}

}  // namespace

namespace {

// F6 on a gliding model: the camera waits about 100 ft ahead on its course
// (at the default field of view) and at least 100 ft above the ground, the
// model flies past in view, and once it is farther than that the camera
// jumps ahead again.
TEST_F(ViewKeysFlight, DropCameraWaitsAheadAndJumpsAheadAgain) {
  vtest::MediaFlight::Start s;
  s.aircraft = "aircraft/glider/glider.mpf";
  s.altitude = 300;
  s.velocity = 17;
  WriteMission("drop.mis", s);
  CGameConfiguration config = MediaConfig("drop.mis", 64, 48);
  constexpr uint32_t kDrop = 100;
  input.script[kDrop] = {"inpViewDropCam"};
  int placements = 0, samples = 0;
  double lastPlace[3] = {0, 0, 0}, worstAngle = 0, farthest = 0, lowest = 1e9;
  double firstAhead = 0;
  bool launched = false;
  ASSERT_TRUE(Fly(config, 1500, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);
    auto* aircraft = dynamic_cast<CAircraft*>(PlayerVehicle(engine));
    CViewProcessor* views = Views(engine);
    if (!aircraft || !views || !aircraft->GetOwnInertia()) return;
    aircraft->SetEngineState(0, 0);
    if (!launched) {
      std::unique_ptr<CSmPropList> launch(CSmPropList::Parse("(phyFPS 0.25)"));
      aircraft->GetOwnInertia()->ProcessCommands(launch.get());
      launched = true;
    }
    if (engine->GetTickCounter() <= kDrop + 1) return;
    auto* drop = static_cast<CDropCamView*>(views->GetView(CViewProcessor::kDropCam));
    if (views->GetCurrentView() != drop) return;
    const double* c = drop->GetPosition();
    const double* p = smResolve(aircraft->GetHandle())->GetPrevMatrix()->t;
    if (c[0] != lastPlace[0] || c[1] != lastPlace[1] || c[2] != lastPlace[2]) {
      ++placements;
      std::copy(c, c + 3, lastPlace);
      if (placements == 1) {
        double v[3];
        aircraft->GetOwnInertia()->GetVelocity(v);
        const double n = smLength3(v);
        const double d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
        firstAhead = n > 0 ? (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / n : 0.0;
      }
    }
    double angle = 0, distance = 0;
    Sight(views, engine, &angle, &distance);
    worstAngle = std::max(worstAngle, angle);
    farthest = std::max(farthest, distance);
    lowest = std::min(lowest, c[2]);
    ++samples;
  }));
  ASSERT_GT(samples, 100) << "the drop camera was never current";
  EXPECT_NEAR(firstAhead, 100.0, 5.0) << "not placed ahead on the model's course";
  EXPECT_GE(placements, 2) << "the camera never jumped ahead again";
  EXPECT_LT(worstAngle, 20.0) << "the camera lost the model";
  EXPECT_LT(farthest, 110.0);
  EXPECT_GE(lowest, 100.0) << "the camera went below 100 ft over the field";
}

}  // namespace

namespace {

// Where each vehicle view puts the eye of a model standing on the runway:
// the cockpit inside it, the chase camera just behind its tail (a radius
// and a foot) at least 2 ft above the ground, the external view 15 ft off;
// and each faces the model (the cockpit its nose's way).
TEST_F(ViewKeysFlight, EachVehicleViewPutsTheEyeWhereItsRuleSays) {
  struct Case {
    const char* command;
    uint32_t pressed;   // the tick of the key; the eye is measured 20 ticks later
    double low, high;   // eye distance from the model's origin, feet
  };
  const Case cases[] = {
      {"inpViewCockpit", 20, 0.0, 3.0},
      {"inpViewChase", 50, 0.5, 12.0},
      {"inpViewExternal", 80, 14.9, 15.1},
  };
  struct Eye {
    double angle = 180, distance = -1, radius = 0, height = 0, ground = 0, behind = 0, nose = 180;
  };
  std::map<uint32_t, Eye> eyes;
  for (const Case& c : cases) input.script[c.pressed] = {c.command};
  CGameConfiguration config = MediaConfig("demo.mis", 64, 48);
  ASSERT_TRUE(Fly(config, 101, [&](CGameEngine* engine) {
    CViewProcessor* views = Views(engine);
    CVehicle* vehicle = PlayerVehicle(engine);
    const uint32_t tick = engine->GetTickCounter();
    if (!views || !vehicle || (tick != 40 && tick != 70 && tick != 100) || eyes.count(tick)) return;
    Eye e;
    Sight(views, engine, &e.angle, &e.distance);
    CSmObject* model = smResolve(vehicle->GetHandle());
    e.radius = model->GetRadius();
    const SmMatrix& eye = views->GetEyeMatrix();
    const SmMatrix* m = model->GetPrevMatrix();
    e.height = eye.t[2];
    e.ground = views->GetView(CViewProcessor::kChase)->GroundHeightBelow(eye.t);
    const double d[3] = {eye.t[0] - m->t[0], eye.t[1] - m->t[1], eye.t[2] - m->t[2]};
    e.behind = -(d[0] * m->L[1][0] + d[1] * m->L[1][1] + d[2] * m->L[1][2]);
    const double along = eye.L[1][0] * m->L[1][0] + eye.L[1][1] * m->L[1][1] + eye.L[1][2] * m->L[1][2];
    e.nose = std::acos(std::clamp(along, -1.0, 1.0)) * 180.0 / M_PI;
    eyes[tick] = e;
  }));
  ASSERT_EQ(eyes.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Eye& e = eyes[c.pressed + 20];
    EXPECT_GE(e.distance, c.low);
    EXPECT_LE(e.distance, c.high);
    if (std::string(c.command) == "inpViewCockpit") {
      EXPECT_LT(e.nose, 5.0) << "the cockpit does not look over the nose";
    } else {
      EXPECT_LT(e.angle, 20.0) << "the model is not in front of the eye";
    }
  }
  const Eye& chase = eyes[70];
  EXPECT_NEAR(chase.behind, chase.radius + 1.0, 0.5) << "not a radius and a foot behind the tail";
  EXPECT_GE(chase.height, chase.ground + 2.0 - 1e-6);
}

}  // namespace

namespace {

// F4 on a field with a control tower (Clover with a tower north of the
// runway, its one crew cab 18 ft up): through the whole flight after the
// key the picture is drawn from the cab and the model, flying past the
// tower, stays in the middle of it; F1 then brings the pilot's view back.
// The first frame from the tower is compared with its golden picture.
TEST_F(ViewKeysFlight, TowerKeyWatchesTheModelFromTheTowerCab) {
  std::string error;
  ASSERT_TRUE(vtest::WriteCloverWith(roots.ro, roots.rw, "tower", "towerfield.txt", "tower.mis", &error)) << error;
  CGameConfiguration config = MediaConfig("tower.mis", 320, 240);
  constexpr uint32_t kTower = 10, kBack = 70, kEnd = 90;
  input.script[kTower] = {"inpViewTower"};
  input.script[kBack] = {"inpViewRCStation"};
  CCameraView* tower = nullptr;
  CCameraView* station = nullptr;
  double cab[3] = {0, 0, 0};
  int fromTower = 0, offCab = 0;
  double worstAngle = 0, farthest = 0;
  CCameraView* last = nullptr;
  vtest::RgbPicture frame;
  ASSERT_TRUE(Fly(config, kEnd, [&](CGameEngine* engine) {
    CViewProcessor* views = Views(engine);
    CVehicle* vehicle = PlayerVehicle(engine);
    CSmChannel* channel = engine->GetPlayer() ? engine->GetPlayer()->GetChannel() : nullptr;
    if (!views || !vehicle || !channel) return;
    tower = views->GetView(CViewProcessor::kTower);
    station = views->GetView(CViewProcessor::kStation);
    last = views->GetCurrentView();
    const uint32_t tick = engine->GetTickCounter();
    if (tick <= kTower + 1 || tick >= kBack) return;
    if (views->GetCurrentView() != tower) return;
    ++fromTower;
    if (frame.width == 0 && tick >= 30) frame = Frame();
    CSmObject* cabObject = nullptr;
    smStartObjIteration();
    for (SmHandle h = smNextObj(); h && !cabObject; h = smNextObj())
      if (CSmObject* o = CSmObject::findAux(h))
        if (o->GetNameID() == uint32_t(SM_StrToID("TowerCab"))) cabObject = o;
    ASSERT_NE(cabObject, nullptr);
    std::copy(cabObject->GetMatrix()->t, cabObject->GetMatrix()->t + 3, cab);
    // The picture's camera: its position and the way it looks.
    SmMatrix view;
    channel->GetViewMatrixAt(1.0, &view);
    if (std::sqrt(smDistSquared3(view.t, cab)) > 0.01) ++offCab;
    const double* p = smResolve(vehicle->GetHandle())->GetPrevMatrix()->t;
    const double d[3] = {p[0] - view.t[0], p[1] - view.t[1], p[2] - view.t[2]};
    const double n = smLength3(d);
    farthest = std::max(farthest, n);
    const double along = -(d[0] * view.L[2][0] + d[1] * view.L[2][1] + d[2] * view.L[2][2]) / n;
    worstAngle = std::max(worstAngle, std::acos(std::clamp(along, -1.0, 1.0)) * 180.0 / M_PI);
  }));
  EXPECT_GT(fromTower, 40) << "the tower view was not current after F4";
  EXPECT_EQ(offCab, 0) << "the eye left the tower's cab";
  EXPECT_NEAR(cab[0], 60.0, 0.01);
  EXPECT_NEAR(cab[1], 80.0, 0.01);
  EXPECT_NEAR(cab[2], 18.0, 0.01);
  EXPECT_LT(worstAngle, 3.0) << "the tower lost the model";
  EXPECT_GT(farthest, 60.0);
  EXPECT_EQ(last, station) << "F1 did not bring the pilot's view back";
  ASSERT_GT(frame.width, 0);
  vtest::ExpectLikeGolden(frame, std::string(VELTARO_TEST_DATA) + "/views/view_f4_tower_field.png");
}

}  // namespace
