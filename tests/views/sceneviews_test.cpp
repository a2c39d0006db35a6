// The slew camera's keys and stick, and the tower view's zoom.
#include "views/sceneviews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/proplist.h"
#include "scene/sm.h"
#include "scene/smmath.h"

namespace {

void Send(CCameraView& view, const char* text) {
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse(text));
  ASSERT_NE(list, nullptr) << text;
  view.ProcessCommands(list.get());
}

class Slew : public testing::Test {
 protected:
  void SetUp() override {
    saved = smGetFrameRate();
    smSetFrameRate(20);
    CSlewView::ResetRememberedSpeed();
    const double origin[3] = {0, 0, 0};
    slew.SetPosition(origin);
    slew.Update(nullptr);  // the first update sets the remembered speed
  }
  void TearDown() override {
    smSetFrameRate(saved);
    CSlewView::ResetRememberedSpeed();
  }
  // The distance the camera moves in one update.
  double Step() {
    const double before[3] = {slew.GetPosition()[0], slew.GetPosition()[1], slew.GetPosition()[2]};
    slew.Update(nullptr);
    const double* after = slew.GetPosition();
    const double d[3] = {after[0] - before[0], after[1] - before[1], after[2] - before[2]};
    return smLength3(d);
  }
  CSlewView slew{"VMain"};
  int saved = 0;
};

// At 20 updates a second: the first press moves 0.5 ft an update, the
// second 0.75, the opposite key halves it to 0.375 and remembers that, the
// stop key stops.
TEST_F(Slew, SpeedRisesByHalfPerPressAndTheOppositeKeyHalvesIt) {
  struct Case {
    const char* key;
    double step;       // feet per update after the key
    double remembered; // the remembered speed after the key's update
  };
  const Case cases[] = {
      {"(inpSlewForward)", 0.5, 0.5},
      {"(inpSlewForward)", 0.75, 0.5},
      {"(inpSlewBackward)", 0.375, 0.375},
      {"(inpSlewStop)", 0.0, 0.375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Send(slew, c.key);
    EXPECT_NEAR(Step(), c.step, 1e-9);
    EXPECT_NEAR(CSlewView::GetRememberedSpeed(), c.remembered, 1e-9);
  }
  // Forward moves along the camera's own forward axis (north at rest).
  Send(slew, "(inpSlewForward)");
  const double y = slew.GetPosition()[1];
  Step();
  EXPECT_GT(slew.GetPosition()[1], y);
}

TEST_F(Slew, EachDirectionKeyMovesAlongItsAxis) {
  struct Case {
    const char* key;
    int axis;     // 0 x, 1 y, 2 z
    double sign;
  };
  const Case cases[] = {
      {"(inpSlewForward)", 1, 1},  {"(inpSlewBackward)", 1, -1}, {"(inpSlewRight)", 0, 1},
      {"(inpSlewLeft)", 0, -1},    {"(inpSlewUp)", 2, 1},        {"(inpSlewDown)", 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Send(slew, "(inpSlewStop)");
    Send(slew, c.key);
    const double before[3] = {slew.GetPosition()[0], slew.GetPosition()[1], slew.GetPosition()[2]};
    slew.Update(nullptr);
    for (int a = 0; a < 3; ++a) {
      const double moved = slew.GetPosition()[a] - before[a];
      if (a == c.axis) EXPECT_NEAR(moved, c.sign * 0.5, 1e-9) << a;
      else EXPECT_NEAR(moved, 0.0, 1e-9) << a;
    }
  }
}

// Full stick right turns the camera right by about 1.97 degrees an update
// and banks it by about 23.4 degrees; a remembered speed above 1 ft is cut
// to 1 by the stop key.
TEST_F(Slew, StickTurnsAndBanksAndStopCapsTheSpeed) {
  Send(slew, "(inpStickXAnalog 1.0)");
  slew.Update(nullptr);
  const SmMatrix& eye = slew.GetEyeMatrix();
  const double turn = std::atan2(double(eye.L[1][0]), double(eye.L[1][1])) * 180.0 / M_PI;
  EXPECT_NEAR(turn, 50 * 7.1666667 * 0.005493164, 0.01);
  const double bank = std::asin(std::fabs(double(eye.L[0][2]))) * 180.0 / M_PI;
  EXPECT_NEAR(bank, 50 * 85.333333 * 0.005493164, 0.05);
  Send(slew, "(inpStickXAnalog 0.0)");
  for (int i = 0; i < 6; ++i) {
    Send(slew, "(inpSlewForward)");
    slew.Update(nullptr);
  }
  // Six presses: 0.5 ft an update times 1.5 each; the remembered speed
  // follows half the speed once that is more: 3.797 ft, 1.898 remembered.
  EXPECT_NEAR(slew.GetSpeed(), 0.5 * std::pow(1.5, 5), 1e-9);
  EXPECT_NEAR(CSlewView::GetRememberedSpeed(), 0.5 * std::pow(1.5, 5) / 2, 1e-9);
  Send(slew, "(inpSlewStop)");
  EXPECT_NEAR(CSlewView::GetRememberedSpeed(), 1.0, 1e-9);
}

// Holding zoom in from 1.0 narrows the tower's field of view by 0.85 a
// frame down to 0.025; centring returns to 1.0. The look keys change
// nothing.
TEST(TowerView, ZoomStepsWithinItsLimitsAndCentres) {
  CTowerView tower("VTest");
  tower.ResetView();
  Send(tower, "(inpViewZoomIn 1.0 inpViewLeft 1.0)");
  tower.Update(nullptr);
  EXPECT_NEAR(tower.GetZoom(), 0.85, 1e-6);
  tower.Update(nullptr);
  EXPECT_NEAR(tower.GetZoom(), 0.7225, 1e-6);
  for (int i = 0; i < 40; ++i) tower.Update(nullptr);
  EXPECT_NEAR(tower.GetZoom(), 0.025, 1e-6);
  Send(tower, "(inpViewZoomIn 0.0 inpViewZoomOut 1.0)");
  tower.Update(nullptr);
  EXPECT_NEAR(tower.GetZoom(), 0.025 / 0.85, 1e-6);
  Send(tower, "(inpViewZoomOut 0.0 inpViewCenter)");
  tower.Update(nullptr);
  EXPECT_NEAR(tower.GetZoom(), 1.0, 1e-6);
}

}  // namespace

namespace {

// Camera points from obCamPt arrays of 6 and 4 floats: three points (the
// last float left over); Up steps 0, 1, 2 and back to 0; centring returns
// to the first; an object without points keeps the list empty.
TEST(CamPointView, PointsFromTriplesAndUpCycles) {
  CCamPointView view("VTest");
  Send(view, "(obCamPtList (obCamPt 1 2 3 4 5 6 obCamPt 7 8 9 10))");
  ASSERT_EQ(view.GetPointCount(), 3u);
  std::vector<size_t> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(view.GetIndex());
    Send(view, "(inpViewUp 1.0)");
  }
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 0}));
  Send(view, "(inpViewUp 0.0)");
  EXPECT_EQ(view.GetIndex(), 1u) << "a released key still stepped";
  Send(view, "(inpViewCenter)");
  EXPECT_EQ(view.GetIndex(), 0u);
  view.SetObject(0, 0);
  EXPECT_EQ(view.GetPointCount(), 0u);
}

}  // namespace

namespace {

// The orbit view places its eye 15 ft behind the object, level, and keeps
// it there until something changes.
TEST(OrbitView, EyeFifteenFeetBehind) {
  COrbitView orbit("VTest");
  orbit.SetObject(0, 0);
  orbit.Update(nullptr);
  const SmMatrix& eye = orbit.GetLocalEye();
  EXPECT_NEAR(eye.t[0], 0.0, 1e-9);
  EXPECT_NEAR(eye.t[1], -15.0, 1e-6);
  EXPECT_NEAR(eye.t[2], 0.0, 1e-9);
  EXPECT_NEAR(double(eye.L[1][1]), 1.0, 1e-6);
  EXPECT_FALSE(orbit.IsChanged());
}

}  // namespace
