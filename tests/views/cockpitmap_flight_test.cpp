// The cockpit's folding map on Clover with the map's closet objects, a
// squadron with two way points, a friend and a visitor of the other side:
// the map key holds the map in front of the pilot's seat with its markers
// and turns the eye to it; again, it goes with its markers; the
// current-location key turns the eye to the model's own marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "tests/views/clover_field.h"
#include "views/player.h"
#include "views/vehicleviews.h"
#include "views/viewprocessor.h"
#include "weapons/crewpos.h"

namespace {

class CockpitMap : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    MediaFlight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteCloverWith(roots.ro, roots.rw, "map", "mapcloset.txt", "map.mis", &error)) << error;
  }
  static CCockpitView* Cockpit(CGameEngine* engine) {
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    CViewProcessor* views = player ? player->GetViewProcessor() : nullptr;
    return views ? dynamic_cast<CCockpitView*>(views->GetCurrentView()) : nullptr;
  }
  // The angle between the picture's view direction and the line from the
  // seat's origin to a point (the eye itself sits at the seat's view point,
  // and keeps the direction the seat's origin sees the point in).
  static double AngleTo(CGameEngine* engine, const double seat[3], const double p[3]) {
    SmMatrix view;
    engine->GetPlayer()->GetChannel()->GetViewMatrixAt(1.0, &view);
    const double d[3] = {p[0] - seat[0], p[1] - seat[1], p[2] - seat[2]};
    const double n = smLength3(d);
    const double along = -(d[0] * view.L[2][0] + d[1] * view.L[2][1] + d[2] * view.L[2][2]) / n;
    return std::acos(std::clamp(along, -1.0, 1.0)) * 180.0 / M_PI;
  }
};

TEST_F(CockpitMap, TheMapKeyHoldsTheMapWithItsMarkersAndTakesItAway) {
  prefWriteInt("ShowEnemyPlanes", 0, "Prefs");
  input.script[5] = {"inpViewCockpit"};
  input.script[10] = {"inpViewMap"};
  input.script[30] = {"inpViewMap"};
  input.script[40] = {"inpViewMapCurrentLocation"};
  struct Shown {
    SmHandle map = 0, own = 0, viewed = 0;
    std::vector<SmHandle> ways, others;
    bool mapViewOn = false;
    double zoom = 0, angle = 180;
    double seatToMap[3] = {0, 0, 0};  // the map's place in the seat's axes
    double tilt = 0;                  // between the map's normal and the seat's up, degrees
    std::vector<std::array<double, 3>> wayPlaces;  // in the map's axes
  };
  std::map<uint32_t, Shown> seen;
  bool gone = false;
  CGameConfiguration config = MediaConfig("map.mis", 64, 48);
  ASSERT_TRUE(Fly(config, 46, [&](CGameEngine* engine) {
    CCockpitView* cockpit = Cockpit(engine);
    const uint32_t tick = engine->GetTickCounter();
    if (!cockpit || (tick != 20 && tick != 35 && tick != 45) || seen.count(tick)) return;
    Shown s;
    s.map = cockpit->GetMapObject();
    s.own = cockpit->GetOwnMarker();
    s.viewed = cockpit->GetMapViewObject();
    s.ways = cockpit->GetWayPointMarkers();
    s.others = cockpit->GetOtherMarkers();
    s.mapViewOn = cockpit->IsMapViewOn();
    s.zoom = cockpit->GetZoom();
    CSmObject* map = s.map ? CSmObject::findAux(s.map) : nullptr;
    CVehicle* vehicle = PlayerVehicle(engine);
    CCrewPos* crew = vehicle ? vehicle->GetCrewPos(0) : nullptr;
    CSmObject* seat = crew ? CSmObject::findAux(crew->GetViewObject()) : nullptr;
    if (map && seat) {
      const SmMatrix* m = map->GetMatrix();
      const SmMatrix* q = seat->GetMatrix();
      const double d[3] = {m->t[0] - q->t[0], m->t[1] - q->t[1], m->t[2] - q->t[2]};
      for (int a = 0; a < 3; ++a) s.seatToMap[a] = d[0] * q->L[a][0] + d[1] * q->L[a][1] + d[2] * q->L[a][2];
      const double up = m->L[2][0] * q->L[2][0] + m->L[2][1] * q->L[2][1] + m->L[2][2] * q->L[2][2];
      s.tilt = std::acos(std::clamp(up, -1.0, 1.0)) * 180.0 / M_PI;
      s.angle = AngleTo(engine, q->t, m->t);
      for (SmHandle h : s.ways)
        if (auto* w = smMakeObjAttachable(h)) s.wayPlaces.push_back({w->localMatrix.t[0], w->localMatrix.t[1], w->localMatrix.t[2]});
    }
    if (tick == 45 && s.viewed && seat) {
      if (CSmObject* own = CSmObject::findAux(s.viewed)) s.angle = AngleTo(engine, seat->GetMatrix()->t, own->GetMatrix()->t);
    }
    if (tick == 35) {
      gone = true;
      for (SmHandle h : seen[20].ways) gone = gone && !CSmObject::findAux(h);
      for (SmHandle h : seen[20].others) gone = gone && !CSmObject::findAux(h);
      gone = gone && !CSmObject::findAux(seen[20].map) && !CSmObject::findAux(seen[20].own);
    }
    seen[tick] = s;
  }));
  ASSERT_EQ(seen.size(), 3u);
  const Shown& shown = seen[20];
  ASSERT_NE(shown.map, 0u) << "no map";
  EXPECT_TRUE(shown.mapViewOn);
  EXPECT_EQ(shown.viewed, shown.map);
  EXPECT_NEAR(shown.zoom, 0.95, 1e-6);
  EXPECT_LT(shown.angle, 2.0) << "the eye does not look at the map";
  // Held 1.35 ft out, 45 degrees down, tilted 55 degrees towards the eye.
  EXPECT_NEAR(shown.seatToMap[0], 0.0, 0.01);
  EXPECT_NEAR(shown.seatToMap[1], 0.955, 0.01);
  EXPECT_NEAR(shown.seatToMap[2], -0.955, 0.01);
  EXPECT_NEAR(shown.tilt, 55.0, 0.5);
  // Two way points at a foot of map for 40 miles; the friend's plane and
  // the own marker; no enemy plane while ShowEnemyPlanes is off.
  ASSERT_EQ(shown.wayPlaces.size(), 2u);
  EXPECT_NEAR(shown.wayPlaces[0][0], 2000 * 4.734848484848485e-6, 1e-6);
  EXPECT_NEAR(shown.wayPlaces[0][1], 10000 * 4.734848484848485e-6, 1e-6);
  EXPECT_NEAR(shown.wayPlaces[1][0], -30000 * 4.734848484848485e-6, 1e-6);
  EXPECT_NEAR(shown.wayPlaces[1][2], 0.0, 1e-9);
  EXPECT_EQ(shown.others.size(), 1u) << "one friendly plane";
  EXPECT_NE(shown.own, 0u);

  const Shown& hidden = seen[35];
  EXPECT_EQ(hidden.map, 0u);
  EXPECT_FALSE(hidden.mapViewOn);
  EXPECT_TRUE(hidden.ways.empty());
  EXPECT_TRUE(gone) << "the second press left map objects behind";

  const Shown& here = seen[45];
  ASSERT_NE(here.map, 0u);
  EXPECT_EQ(here.viewed, here.own) << "the current-location key does not look at the own marker";
  EXPECT_NEAR(here.zoom, 0.35, 1e-6);
  EXPECT_LT(here.angle, 2.0);
}

}  // namespace

namespace {

// The station's view mode decides the map: modes 0 and 1 hold it tilted
// 1.35 ft out and 45 degrees down, mode 3 upright 1.5 ft straight ahead,
// and modes 2, 4 and 5 hold no map at all (nor turn the eye to one).
TEST_F(CockpitMap, TheStationsViewModeHoldsTheMapItsWayOrRefusesIt) {
  struct Case {
    int mode;
    bool shown;
    double y, z, tilt;  // the map's place in the seat's axes; its tilt in degrees
  } cases[] = {
      {0, true, 0.955, -0.955, 55.0}, {1, true, 0.955, -0.955, 55.0}, {3, true, 1.5, 0.0, 0.0},
      {2, false, 0, 0, 0},            {4, false, 0, 0, 0},            {5, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    input.script.clear();
    input.script[5] = {"inpViewCockpit"};
    input.script[10] = {"inpViewMap"};
    SmHandle map = 0;
    bool mapViewOn = true;
    double place[3] = {9, 9, 9}, tilt = -1;
    CGameConfiguration config = MediaConfig("map.mis", 64, 48);
    ASSERT_TRUE(Fly(config, 22, [&](CGameEngine* engine) {
      CVehicle* vehicle = PlayerVehicle(engine);
      CCrewPos* crew = vehicle ? vehicle->GetCrewPos(0) : nullptr;
      if (crew && engine->GetTickCounter() < 10) crew->SetViewMode(c.mode);
      CCockpitView* cockpit = Cockpit(engine);
      if (!cockpit || engine->GetTickCounter() != 20) return;
      map = cockpit->GetMapObject();
      mapViewOn = cockpit->IsMapViewOn();
      CSmObject* m = map ? CSmObject::findAux(map) : nullptr;
      CSmObject* seat = crew ? CSmObject::findAux(crew->GetViewObject()) : nullptr;
      if (!m || !seat) return;
      const SmMatrix* a = m->GetMatrix();
      const SmMatrix* q = seat->GetMatrix();
      const double d[3] = {a->t[0] - q->t[0], a->t[1] - q->t[1], a->t[2] - q->t[2]};
      for (int k = 0; k < 3; ++k) place[k] = d[0] * q->L[k][0] + d[1] * q->L[k][1] + d[2] * q->L[k][2];
      const double up = a->L[2][0] * q->L[2][0] + a->L[2][1] * q->L[2][1] + a->L[2][2] * q->L[2][2];
      tilt = std::acos(std::clamp(up, -1.0, 1.0)) * 180.0 / M_PI;
    }));
    if (!c.shown) {
      EXPECT_EQ(map, 0u) << "view mode " << c.mode << " holds a map";
      EXPECT_FALSE(mapViewOn) << "view mode " << c.mode << " turns the eye to a map";
      continue;
    }
    ASSERT_NE(map, 0u) << "view mode " << c.mode << " holds no map";
    EXPECT_TRUE(mapViewOn) << "view mode " << c.mode;
    EXPECT_NEAR(place[0], 0.0, 0.01) << "view mode " << c.mode;
    EXPECT_NEAR(place[1], c.y, 0.01) << "view mode " << c.mode;
    EXPECT_NEAR(place[2], c.z, 0.01) << "view mode " << c.mode;
    EXPECT_NEAR(tilt, c.tilt, 0.5) << "view mode " << c.mode;
  }
}

}  // namespace
