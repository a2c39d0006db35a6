// The weapon view's own analog pan and centring, against the external
// view's, whose keys it otherwise shares.
#include "views/vehicleviews.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/proplist.h"

namespace {

void Send(CCameraView& view, const char* text) {
  std::unique_ptr<CSmPropList> list(CSmPropList::Parse(text));
  ASSERT_NE(list, nullptr) << text;
  view.ProcessCommands(list.get());
}

// The analog pan sets the orbit's heading and pitch outright (up to 90
// degrees over, 45 under) and panning lasts while the stick is within
// its range; beyond it the pitch comes back level.
TEST(WeaponView, AnalogPanTurnsAndTiltsTheOrbit) {
  struct Case {
    const char* commands;
    double heading, pitch;
    bool panning;
  };
  const Case cases[] = {
      {"(inpViewPanXAnalog 0.25)", -90, 0, true},
      {"(inpViewPanXAnalog 1.5)", -540, 0, false},
      {"(inpViewPanYAnalog 0.5)", 0, 45, true},
      {"(inpViewPanYAnalog -0.5)", 0, -22.5, true},
      {"(inpViewPanYAnalog 0.5 inpViewPanYAnalog 2.0)", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    CWeaponView view("VTest");
    Send(view, c.commands);
    EXPECT_DOUBLE_EQ(view.GetHeading(), c.heading);
    EXPECT_DOUBLE_EQ(view.GetPitch(), c.pitch);
    EXPECT_EQ(view.IsPanning(), c.panning);
  }
}

// Centring brings the weapon view back to 60 feet, level and straight,
// with the zoom at 1 and the panning ended; the external view comes back
// to its 15 feet. The view manager's reset leaves the weapon view alone.
TEST(WeaponView, CentringReturnsTo60FeetBehind) {
  CWeaponView weapon("VTest");
  Send(weapon, "(inpViewPanXAnalog 0.25 inpViewPanYAnalog 0.5 inpViewZoomOut 1.0)");
  for (int i = 0; i < 5; ++i) weapon.Update(nullptr);
  ASSERT_GT(weapon.GetDistance(), 60.0);
  weapon.ResetView();
  EXPECT_GT(weapon.GetDistance(), 60.0) << "the manager's reset moved the weapon view";
  Send(weapon, "(inpViewZoomOut 0.0 inpViewCenter)");
  weapon.Update(nullptr);
  EXPECT_DOUBLE_EQ(weapon.GetDistance(), 60.0);
  EXPECT_DOUBLE_EQ(weapon.GetHeading(), 0.0);
  EXPECT_DOUBLE_EQ(weapon.GetPitch(), 0.0);
  EXPECT_DOUBLE_EQ(weapon.GetZoom(), 1.0);
  EXPECT_FALSE(weapon.IsPanning());

  CExternalView external("VTest");
  Send(external, "(inpViewZoomOut 1.0)");
  for (int i = 0; i < 5; ++i) external.Update(nullptr);
  ASSERT_GT(external.GetDistance(), 15.0);
  Send(external, "(inpViewZoomOut 0.0 inpViewCenter)");
  EXPECT_DOUBLE_EQ(external.GetDistance(), 15.0);
}

}  // namespace
