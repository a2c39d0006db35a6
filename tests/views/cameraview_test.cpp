// The camera views' shared mechanics and the view manager's rules: the
// preference prefix of each manager, the eye of a view whose object is
// gone, the hat switch, the pan-rate ramp, the orbit placement, the views
// the slew camera keeps away, the weapon queue, head motion and the score
// tallies of the player.
#include "views/cameraview.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "tests/engine/flight_fixture.h"
#include "views/player.h"
#include "views/sceneviews.h"
#include "views/vehicleviews.h"
#include "views/viewprocessor.h"

namespace {

class Prefs : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/veltaro-views.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder = dir;
    file = folder + "/views.ini";
    vtest::WriteText(file, "[Prefs]\nVInsetCurExtZoom=40\nVMainCurExtZoom=25\n");
    prefs = new CPreferences(file.c_str());
    prefs->Load();
  }
  void TearDown() override {
    delete prefs;
    std::remove(file.c_str());
    rmdir(folder.c_str());
  }
  std::string folder, file;
  CPreferences* prefs = nullptr;
};

TEST_F(Prefs, EachManagerKeepsItsOwnKeys) {
  {
    CExternalView inset("VInset");
    CExternalView main("VMain");
    CExternalView other("VOther");
    EXPECT_DOUBLE_EQ(inset.GetDistance(), 40.0);
    EXPECT_DOUBLE_EQ(main.GetDistance(), 25.0);
    EXPECT_DOUBLE_EQ(other.GetDistance(), 15.0);  // the default
    inset.WritePrefFloat("CurFOV", 0.5f);
  }
  EXPECT_FLOAT_EQ(prefReadFloat("VInsetCurFOV", 1.0f, "Prefs"), 0.5f);
  EXPECT_FLOAT_EQ(prefReadFloat("VMainCurFOV", 1.0f, "Prefs"), 1.0f);
}

TEST(CameraView, EyeOfAGoneObjectComposesWithTheBase) {
  ASSERT_EQ(smInit(1), 1);
  CCameraView view("VMain");
  SmMatrix m;
  smTranslate(5, 6, 7, &m);
  const SmHandle plain = smNewObjRaw(&m);  // a scene object without a game object
  view.SetObject(plain, 0);
  const SmMatrix& eye = view.GetEyeMatrix();
  EXPECT_EQ(view.GetObject(), 0u);
  EXPECT_DOUBLE_EQ(eye.t[0], 0.0);
  EXPECT_DOUBLE_EQ(eye.t[2], 0.0);
  smExit();
}

TEST(CameraView, HatSwitchHoldsItsFlags) {
  constexpr uint32_t F = 1, A = 2, L = 4, R = 8;
  struct Case {
    double hat;
    uint32_t flags;
  };
  const Case cases[] = {{0.0, F},     {0.5, A},     {0.125, F | R}, {0.25, R},     {0.75, L},
                        {0.875, F | L}, {0.625, A | L}, {0.375, A | R}, {0.2, R},   {-1.0, 0},
                        {1.5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(CCameraView::PovToFlags(c.hat, F | A | L | R | 0x100, F, A, L, R), c.flags | 0x100) << c.hat;
}

TEST(CameraView, PanRateRampsWhileHeld) {
  CPanRamp ramp;
  double rate = 0;
  // Held from tick 0 through tick 100, a frame every tick.
  for (uint32_t tick = 0; tick <= 100; ++tick) rate = ramp.Step(true, tick);
  EXPECT_DOUBLE_EQ(rate, 6.0);
  for (uint32_t tick = 101; tick <= 2000; ++tick) rate = ramp.Step(true, tick);
  EXPECT_DOUBLE_EQ(rate, 32.0);
  EXPECT_DOUBLE_EQ(ramp.Step(false, 2001), 1.0);
}

TEST(CameraView, OrbitPutsTheEyeBehindTheObject) {
  SmMatrix eye;
  CameraOrbitMatrix(0, 0, 15, &eye);
  EXPECT_NEAR(eye.t[0], 0.0, 1e-12);
  EXPECT_NEAR(eye.t[1], -15.0, 1e-12);
  EXPECT_NEAR(eye.t[2], 0.0, 1e-12);
  EXPECT_NEAR(eye.L[1][1], 1.0f, 1e-6);
  // Turned by 90 degrees the eye sits on the object's right, looking left.
  CameraOrbitMatrix(90, 0, 15, &eye);
  EXPECT_NEAR(eye.t[0], 15.0, 1e-5);
  EXPECT_NEAR(eye.t[1], 0.0, 1e-5);
}

TEST(ViewManager, SlewKeepsTheOtherViewsAway) {
  ASSERT_EQ(smInit(1), 1);
  CViewProcessor views("VMain");
  ASSERT_EQ(views.GetCurrentView(), views.GetView(CViewProcessor::kSlew));
  std::unique_ptr<CSmPropList> list(
      SM_ParsePropList("(inpViewChase inpViewExternal inpViewCockpit inpViewCam)"));
  views.ProcessCommands(list.get());
  EXPECT_EQ(views.GetCurrentView(), views.GetView(CViewProcessor::kSlew));
  // Without a pilot station the station view cannot be chosen either.
  views.SelectRCStationView();
  EXPECT_EQ(views.GetCurrentView(), views.GetView(CViewProcessor::kSlew));
  smExit();
}

TEST(ViewManager, WeaponViewFollowsTheQueue) {
  ASSERT_EQ(smInit(1), 1);
  CViewProcessor views("VMain");
  views.AddWeaponView(11);
  views.AddWeaponView(12);
  EXPECT_EQ(views.GetView(CViewProcessor::kWeapon)->GetObject(), 0u);  // not waiting yet
  views.RemoveWeaponView(11);
  views.RemoveWeaponView(12);
  views.SelectWeaponView();  // nothing left to follow
  EXPECT_EQ(views.GetCurrentView(), views.GetView(CViewProcessor::kSlew));
  smExit();
}

class HeadMotion : public Prefs {};

TEST_F(HeadMotion, OffKeepsTheOffsetsButNotTheLoad) {
  smSetFrameRate(20);  // a flight before may have left another rate
  CViewProcessor views("VMain");
  views.TrackEyeVelocity(0, 0, 0);
  // One tick later the object climbs at 1 foot per tick and sideways at 1:
  // with the default rate of 20 ticks a second that is 12.5 g.
  views.TrackEyeVelocity(1, 0, 1);
  EXPECT_NEAR(views.GetVerticalLoad(), 12.5, 1e-9);
  EXPECT_NEAR(views.GetHeadOffset()[2], -12.5 * 0.00121, 1e-12);
  EXPECT_NEAR(views.GetHeadOffset()[0], -0.11, 1e-12);  // -0.15, held to 0.11
  prefWriteInt("HeadMotion", 0, "Prefs");
  views.TrackEyeVelocity(1, 0, 3);
  EXPECT_NEAR(views.GetVerticalLoad(), 25.0, 1e-9);
  EXPECT_NEAR(views.GetHeadOffset()[2], -12.5 * 0.00121, 1e-12);
}

TEST(Player, ScoreTallies) {
  ASSERT_EQ(smInit(1), 1);
  CPlayer player(SM_StrToID("Squad"));
  player.AddScoreEntry(7, 0);
  int count = 0, points = 0;
  player.SumScore(7, &count, &points);
  EXPECT_EQ(count, 0);
  player.AddScoreEntry(7, 5);
  player.AddScoreEntry(7, 7);
  player.AddScoreEntry(8, -3);
  player.SumScore(7, &count, &points);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(points, 10);
  player.SumScore(8, &count, &points);  // adds to what is there
  EXPECT_EQ(count, 3);
  EXPECT_EQ(points, 7);
  // In slew mode the player flies nothing and is not found by an object.
  EXPECT_EQ(player.GetControlState(), CPlayer::kSlew);
  EXPECT_EQ(player.GetObjectID(), 0u);
  EXPECT_EQ(CPlayer::FindPlayerByObject(0), &player);
  player.UnInitialize();
  smExit();
}

// ---- the cockpit's head and the external orbit ----

void Send(CCameraView& view, const char* text) {
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse(text));
  ASSERT_NE(list, nullptr) << text;
  view.ProcessCommands(list.get());
}

// The eye's forward axis as a compass of the view: heading left positive.
double EyeHeading(const CCameraView& view) {
  const SmMatrix& e = view.GetLocalEye();
  return std::atan2(-double(e.L[1][0]), double(e.L[1][1])) * 180.0 / M_PI;
}

class Cockpit : public Prefs {};

TEST_F(Cockpit, LookKeysTurnTheHeadAndReleaseReturnsIt) {
  CCockpitView cockpit("VTest");
  struct Case {
    const char* keys;
    double heading;  // degrees, left positive
    double pitch;
  };
  const Case cases[] = {
      {"(inpViewLeft 1.0)", 90, 0},
      {"(inpViewAft 1.0)", 135, 0},
      {"(inpViewLeft 0.0 inpViewAft 0.0)", 0, 0},
      {"(inpViewRight 1.0 inpViewForward 1.0)", 315, 0},
      {"(inpViewRight 0.0 inpViewForward 0.0 inpViewUp 1.0)", 0, 90},
      {"(inpViewUp 0.0)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Send(cockpit, c.keys);
    cockpit.Update(nullptr);
    EXPECT_DOUBLE_EQ(cockpit.GetHeading(), c.heading);
    EXPECT_DOUBLE_EQ(cockpit.GetPitch(), c.pitch);
    // The eye really looks that way.
    const double wrapped = c.heading > 180 ? c.heading - 360 : c.heading;
    if (c.pitch == 0) EXPECT_NEAR(EyeHeading(cockpit), wrapped, 1e-4);
    else EXPECT_NEAR(double(cockpit.GetLocalEye().L[1][2]), 1.0, 1e-6);
  }
}

TEST_F(Cockpit, FreeLookHoldsUntilCentredAndTheHatLooksUp) {
  CCockpitView cockpit("VTest");
  Send(cockpit, "(inpViewPanXAnalog 0.5)");
  for (int i = 0; i < 3; ++i) cockpit.Update(nullptr);
  EXPECT_DOUBLE_EQ(cockpit.GetHeading(), -180.0);
  Send(cockpit, "(inpViewCenter)");
  cockpit.Update(nullptr);
  EXPECT_DOUBLE_EQ(cockpit.GetHeading(), 0.0);
  Send(cockpit, "(inpViewPOV 0.0)");
  cockpit.Update(nullptr);
  EXPECT_DOUBLE_EQ(cockpit.GetPitch(), 90.0);
  Send(cockpit, "(inpViewPOV -1.0)");
  cockpit.Update(nullptr);
  EXPECT_DOUBLE_EQ(cockpit.GetPitch(), 0.0);
}

TEST_F(Cockpit, ZoomAndHeadShiftStayWithinTheirLimits) {
  CCockpitView cockpit("VTest");
  Send(cockpit, "(inpViewZoomIn 1.0)");
  for (int i = 0; i < 100; ++i) cockpit.Update(nullptr);
  EXPECT_NEAR(cockpit.GetZoom(), std::pow(0.985, 100), 1e-9);
  for (int i = 0; i < 100; ++i) cockpit.Update(nullptr);
  EXPECT_NEAR(cockpit.GetZoom(), 0.2, 1e-6);  // MinFOV
  Send(cockpit, "(inpViewZoomIn 0.0 inpViewShiftUp 1.0 inpViewShiftLeft 1.0)");
  for (int i = 0; i < 10; ++i) cockpit.Update(nullptr);
  EXPECT_NEAR(cockpit.GetHeadShift()[2], 0.11, 1e-12);
  EXPECT_NEAR(cockpit.GetHeadShift()[0], -0.11, 1e-12);
  EXPECT_NEAR(cockpit.GetLocalEye().t[2], 0.11, 1e-12);
}

class External : public Prefs {};

TEST_F(External, ZoomStaysWithinItsLimitsAndUpCyclesTheAttachMode) {
  CExternalView external("VTest");
  EXPECT_EQ(external.GetAttachMode(), 1);
  for (int want : {2, 0, 1}) {
    Send(external, "(inpViewUp 1.0)");
    external.Update(nullptr);
    EXPECT_EQ(external.GetAttachMode(), want);
  }
  Send(external, "(inpViewZoomOut 1.0)");
  for (int i = 0; i < 400; ++i) external.Update(nullptr);
  EXPECT_DOUBLE_EQ(external.GetDistance(), 200.0);
  Send(external, "(inpViewZoomOut 0.0 inpViewZoomIn 1.0)");
  for (int i = 0; i < 400; ++i) external.Update(nullptr);
  EXPECT_DOUBLE_EQ(external.GetDistance(), 1.0);  // no object: a radius of 1
  // The look keys turn the orbit, a degree in the first frame.
  Send(external, "(inpViewZoomIn 0.0 inpViewRight 1.0)");
  external.Update(nullptr);
  EXPECT_DOUBLE_EQ(external.GetHeading(), 1.0);
  Send(external, "(inpViewRight 0.0 inpViewCenter)");
  external.Update(nullptr);
  EXPECT_DOUBLE_EQ(external.GetHeading(), 0.0);
  EXPECT_DOUBLE_EQ(external.GetDistance(), 15.0);
}

}  // namespace
