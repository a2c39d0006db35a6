// The pilot's view from the field: the RC-station view's zoom and tilt, the
// inset's zoom, walking with its saved positions, and the view manager
// taking the pilot station when the player takes control.
#include "views/stationview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "missions/rcstation.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "views/player.h"
#include "views/viewprocessor.h"

namespace {

TEST(StationView, AutomaticZoomByDistance) {
  struct Case {
    int index;
    double r;
    bool autoZoom;
    double zoom;
  };
  const Case cases[] = {
      {2, 150, true, 0.94},  {2, 200, true, 0.94}, {2, 350, true, 0.65}, {2, 800, true, 0.3},
      {2, 350, false, 0.94}, {2, 800, false, 0.94}, {1, 12, true, 0.5},  {1, 3, true, 1.5},
      {1, 200, true, 0.03},  {1, 1e9, true, 0.00025}, {0, 350, true, 0.77},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CStationView::AutoZoom(c.index, c.r, c.autoZoom, 0.77), c.zoom, 1e-12)
        << "index " << c.index << " at " << c.r << " ft";
}

TEST(StationView, AimsBelowAClimbingModel) {
  EXPECT_NEAR(CStationView::TiltBelow(45.0, 0.94, 1.0), 11.28, 1e-12);
  EXPECT_DOUBLE_EQ(CStationView::TiltBelow(0.0, 0.94, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(CStationView::TiltBelow(-20.0, 0.94, 1.0), 0.0);
  EXPECT_NEAR(CStationView::TiltBelow(120.0, 1.0, 1.0), 24.0, 1e-12);  // pitch held to 90
}

// The model the pilot flies: remembers its scene handle.
class CTestModel : public CGameObject {
  SM_DECLARE_PERSIST(CTestModel)

 public:
  void ProcessCommands(CSmPropList* commands) override {
    CGameObject::ProcessCommands(commands);
    s_handle = GetHandle();
  }
  static inline SmHandle s_handle = 0;
};
SM_IMPLEMENT_PERSIST(CTestModel, CGameObject)

constexpr const char* kStationField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

props (obProto "CRCStation")
object StationA
  lod 100000
  box -1 -1 0 1 1 1
endobject

translate 100 0 0
props (obProto "CRCStation")
object StationB
  lod 100000
  box -1 -1 0 1 1 1
endobject

translate 0 40 2
props (obProto "CTestModel")
object Model
  lod 100000
  box -2 -2 -2 2 2 2
endobject
)";

class StationFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kStationField; }

  // Places the model relative to the first station.
  static void PlaceModel(double x, double y, double z) {
    CSmObject* model = CSmObject::findAux(CTestModel::s_handle);
    ASSERT_NE(model, nullptr);
    SmMatrix m;
    smTranslate(x, y, z, &m);
    model->SetMatrix(&m);
  }

  // The pilot takes the model at the first pass, and the inset watches it
  // from the station, as at the start of a flight with an aircraft.
  static CViewProcessor* TakeModel(CGameEngine* e) {
    auto* player = static_cast<CPlayer*>(e->GetPlayer());
    if (player->GetObjectID() != CTestModel::s_handle) {
      player->SetObject(CTestModel::s_handle);
      player->TakeControl();
      player->GetViewProcessor()->SelectRCStationView();
      CFlightView* inset = e->GetInsetView();
      inset->SetViewTarget(CTestModel::s_handle, 1);
      inset->SelectRCStationView();
    }
    // The software renderer draws no inset; its eye is placed here.
    e->GetInsetView()->UpdateEye();
    return player->GetViewProcessor();
  }
};

TEST_F(StationFlight, StationsListInDatabaseOrderAndLeaveAfterTheFlight) {
  CGameConfiguration config = Config();
  SmHandle a = 0, b = 0;
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine*) {
    ASSERT_EQ(CRCStation::GetStationCount(), 2);
    a = CRCStation::GetStation(1)->GetHandle();
    b = CRCStation::GetStation(2)->GetHandle();
    EXPECT_EQ(CRCStation::GetStation(0), nullptr);
    EXPECT_EQ(CRCStation::GetStation(3), nullptr);
  }));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(CRCStation::GetStation(1), nullptr);
}

TEST_F(StationFlight, ADestroyedStationLeavesTheList) {
  CGameConfiguration config = Config();
  SmHandle b = 0, first = 0;
  int count = -1;
  ASSERT_TRUE(Fly(config, 8, [&](CGameEngine* e) {
    if (e->GetTickCounter() == 2 && !b) {
      b = CRCStation::GetStation(2)->GetHandle();
      e->DeleteObjectLater(CRCStation::GetStation(1), true);
    }
    if (e->GetTickCounter() >= 5) {
      count = CRCStation::GetStationCount();
      first = CRCStation::GetStation(1) ? CRCStation::GetStation(1)->GetHandle() : 0;
    }
  }));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first, b);
}

TEST_F(StationFlight, ZoomAndTiltFollowTheModel) {
  struct Step {
    double x, y, z;     // where the model is put
    double mainZoom;    // the main view's field-of-view factor
    double insetZoom;   // the inset's
    double pitch;       // where the main view aims, degrees above the horizon
  };
  // The eye stands at the station's origin. At 45 degrees up and 141 feet
  // away the main view aims 11.28 degrees below the model.
  const Step steps[] = {
      {0, 350, 0, 0.65, 6.0 / 350, 0.0},
      {0, 12, 0, 0.94, 0.5, 0.0},
      {0, 100, 100, 0.94, 6.0 / std::sqrt(20000.0), 45.0 - 11.28},
  };
  CGameConfiguration config = Config();
  size_t step = 0;
  int passes = 0;
  std::vector<std::string> failures;
  ASSERT_TRUE(Fly(config, 60, [&](CGameEngine* e) {
    CViewProcessor* view = TakeModel(e);
    if (step >= std::size(steps)) return;
    const Step& s = steps[step];
    if (passes == 0) PlaceModel(s.x, s.y, s.z);
    if (++passes < 4) return;
    passes = 0;
    ++step;
    EXPECT_EQ(view->GetCurrentView(), view->GetView(CViewProcessor::kStation));
    EXPECT_NEAR(view->GetZoom(), s.mainZoom, 1e-9) << "step " << step;
    auto* inset = dynamic_cast<CViewProcessor*>(e->GetInsetView());
    ASSERT_NE(inset, nullptr);
    EXPECT_EQ(inset->GetCurrentView(), inset->GetView(CViewProcessor::kStation));
    EXPECT_NEAR(inset->GetZoom(), s.insetZoom, 1e-9) << "step " << step;
    const SmMatrix& eye = view->GetCurrentView()->GetLocalEye();
    const double pitch = std::asin(double(eye.L[1][2])) * SM_RAD2DEG;
    EXPECT_NEAR(pitch, s.pitch, 1e-3) << "step " << step;
  }));
  EXPECT_EQ(step, std::size(steps));
}

TEST_F(StationFlight, WalkPositionsAreSavedWithTheFieldAndRecalled) {
  // Walk forward for 20 ticks (10 feet), save position 2, centre, then, in
  // the next flight, recall it.
  for (uint32_t t = 2; t < 22; ++t) input.script[t] = {"inpViewForward 1"};
  input.script[22] = {"inpViewForward 0"};
  input.script[25] = {"inpViewSaveWalkView 2"};
  input.script[26] = {"inpViewCenter"};
  CGameConfiguration config = Config();
  double walked = 0, centred = -1, insetWalked = 0, eyeY = 0;
  ASSERT_TRUE(Fly(config, 30, [&](CGameEngine* e) {
    CViewProcessor* view = TakeModel(e);
    auto* station = view->GetStationView();
    auto* inset = dynamic_cast<CViewProcessor*>(e->GetInsetView())->GetStationView();
    if (e->GetTickCounter() == 24) {
      walked = station->GetEyeOffset()[1];
      insetWalked = inset->GetEyeOffset()[1];
      eyeY = e->GetEyePoint()[1];
    }
    if (e->GetTickCounter() == 28) centred = station->GetEyeOffset()[1];
  }));
  EXPECT_GT(walked, 5.0);
  EXPECT_DOUBLE_EQ(insetWalked, walked);  // walking moves the inset's eye too
  EXPECT_NEAR(eyeY, walked, 0.6);          // the drawn picture's eye point (a frame behind at most)
  EXPECT_DOUBLE_EQ(centred, 0.0);
  const std::string ini = vtest::ReadText(settings);
  EXPECT_NE(ini.find("fieldY2="), std::string::npos) << ini;

  input.script.clear();
  input.script[3] = {"inpViewWalkView 2"};
  input.script[4] = {"inpViewWalkView 4"};  // no such position: nothing happens
  CGameConfiguration again = Config();
  double recalled = 0;
  ASSERT_TRUE(Fly(again, 8, [&](CGameEngine* e) {
    CViewProcessor* view = TakeModel(e);
    if (e->GetTickCounter() >= 6) recalled = view->GetStationView()->GetEyeOffset()[1];
  }));
  EXPECT_NEAR(recalled, walked, 1e-4);
}

// Walking around the station: each walking key held for ten ticks moves the
// eye of the drawn picture five feet the way the key says (the station stands
// square to the field: its axes are the world's, forward +y, right +x, up
// +z) and no other way, and the view still aims at the model.
TEST_F(StationFlight, WalkingMovesTheEyeTheWayTheKeySays) {
  struct Case {
    const char* command;
    int axis;     // the world axis the eye moves along
    double sign;  // +1 or -1
  };
  const Case cases[] = {
      {"inpViewLeft", 0, -1}, {"inpViewRight", 0, 1}, {"inpViewForward", 1, 1},
      {"inpViewAft", 1, -1},  {"inpViewUp", 2, 1},    {"inpViewDown", 2, -1},
  };
  for (const Case& c : cases) {
    input.script.clear();
    input.script[4] = {std::string(c.command) + " 1"};
    input.script[14] = {std::string(c.command) + " 0"};
    CGameConfiguration config = Config();
    double before[3] = {0, 0, 0}, after[3] = {0, 0, 0}, toModel[3] = {0, 0, 0}, sight[3] = {0, 0, 0};
    ASSERT_TRUE(Fly(config, 20, [&](CGameEngine* e) {
      CViewProcessor* view = TakeModel(e);
      const double* eye = e->GetEyePoint();
      if (e->GetTickCounter() == 3)
        for (int k = 0; k < 3; ++k) before[k] = eye[k];
      if (e->GetTickCounter() == 19) {
        CSmObject* model = CSmObject::findAux(CTestModel::s_handle);
        ASSERT_NE(model, nullptr);
        const SmMatrix& local = view->GetCurrentView()->GetLocalEye();
        for (int k = 0; k < 3; ++k) {
          after[k] = eye[k];
          toModel[k] = model->GetMatrix()->t[k] - eye[k];
          sight[k] = double(local.L[1][k]);
        }
      }
    }));
    for (int k = 0; k < 3; ++k) {
      const double moved = after[k] - before[k];
      if (k == c.axis)
        EXPECT_NEAR(moved, c.sign * 5.0, 1.0) << c.command << " axis " << k;
      else
        EXPECT_NEAR(moved, 0.0, 0.01) << c.command << " axis " << k;
    }
    // The line of sight turns toward the model from the new place.
    const double n = std::sqrt(toModel[0] * toModel[0] + toModel[1] * toModel[1] + toModel[2] * toModel[2]);
    ASSERT_GT(n, 0.0);
    EXPECT_GT(sight[0] * toModel[0] / n + sight[1] * toModel[1] / n, 0.9) << c.command;
    EXPECT_EQ(sight[0] > 0.01, c.axis == 0 && c.sign < 0) << c.command << ": looks right after walking left";
  }
}

TEST_F(StationFlight, RaisingStopsAtFiftyFeetAndZoomAtItsLimit) {
  for (uint32_t t = 2; t < 60; ++t) input.script[t] = {"inpViewUp 1", "inpViewZoomIn 1"};
  CGameConfiguration config = Config();
  double height = 0, factor = 0;
  ASSERT_TRUE(Fly(config, 170, [&](CGameEngine* e) {
    CViewProcessor* view = TakeModel(e);
    height = view->GetStationView()->GetEyeOffset()[2];
    factor = view->GetStationView()->GetZoomFactor();
  }));
  EXPECT_DOUBLE_EQ(height, 50.0);
  EXPECT_DOUBLE_EQ(factor, 0.1);
}

// The walk positions are kept per field: two missions on one field share
// them, a mission on another field has its own, and a key named after the
// mission file is not one of them. The flight takes pilot station 1's
// place as its pilot-station point.
TEST_F(StationFlight, WalkPositionsAreKeptPerFieldAndTheFirstStationIsThePilotsPlace) {
  std::filesystem::copy_file(roots.ro + "field.sm", roots.ro + "other.sm");
  vtest::WriteText(roots.ro + "second.mis", "(msnCopyright \"test\")\n(msnSMFileName \"field.sm\")\n");
  vtest::WriteText(roots.ro + "elsewhere.mis", "(msnCopyright \"test\")\n(msnSMFileName \"other.sm\")\n");
  vtest::WriteText(settings,
                   "[Prefs]\nDesiredSimRate=100\nfieldX1=10\nfieldY1=20\nfieldZ1=3\nflightX2=99\nsecondX2=98\n"
                   "otherX1=-5\n");
  preferences->Load();
  struct Seen {
    double one[3], twoX, pilot[3];
  };
  auto fly = [&](const char* mission, Seen* seen) {
    CGameConfiguration config = Config(mission);
    return Fly(config, 3, [&](CGameEngine* e) {
      for (int c = 0; c < 3; ++c) seen->one[c] = e->GetStationPosition(1)[size_t(c)];
      seen->twoX = e->GetStationPosition(2)[0];
      for (int c = 0; c < 3; ++c) seen->pilot[c] = CGameEngine::GetPilotStationPoint()[c];
    });
  };
  Seen first{}, second{}, elsewhere{};
  ASSERT_TRUE(fly("flight.mis", &first));
  ASSERT_TRUE(fly("second.mis", &second));
  ASSERT_TRUE(fly("elsewhere.mis", &elsewhere));
  for (const Seen* s : {&first, &second}) {
    EXPECT_DOUBLE_EQ(s->one[0], 10);
    EXPECT_DOUBLE_EQ(s->one[1], 20);
    EXPECT_DOUBLE_EQ(s->one[2], 3);
    EXPECT_DOUBLE_EQ(s->twoX, 0) << "a key named after the mission file was read";
  }
  EXPECT_DOUBLE_EQ(elsewhere.one[0], -5);
  EXPECT_DOUBLE_EQ(elsewhere.one[1], 0);
  // Station A stands at the origin (without a station the point is 0, 0, 6).
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(first.pilot[c], 0) << c;
  // Written back under the field's name, none under the missions'.
  const std::string text = vtest::ReadText(settings);
  EXPECT_NE(text.find("otherX1=-5"), std::string::npos) << text;
  EXPECT_EQ(text.find("elsewhereX1"), std::string::npos) << text;
  EXPECT_EQ(text.find("secondX1"), std::string::npos) << text;
}

}  // namespace
