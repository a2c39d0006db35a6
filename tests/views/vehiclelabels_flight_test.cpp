// The vehicle labels over a mission of three trainers on Clover: the
// pilot's own and two more on the runway, one of the pilot's side and one
// of the other. Switched on by the pilot's key, each other trainer gets a
// bracket with its speed and name in its side's colour (a golden frame);
// the pilot's own gets none; the one the pilot aims at gets a diamond; over a mission with only the pilot's trainer
// in view the labels leave the frame as it was.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the golden frame is
// written instead of compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "views/overlayset.h"
#include "views/reportpanels.h"

namespace {

constexpr uint32_t kShot = 40;

class VehicleLabels : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    MediaFlight::SetUp();
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/views/labels.mis", roots.ro + "labels.mis");
  }

  struct Shot {
    vtest::RgbPicture frame;
    std::vector<CVehicleLabelPanel::Placed> placed;
    std::vector<SmHandle> drawn;  // the frame's vehicles
    SmHandle own = 0;
  };

  // The frame drawn first after tick kShot; the labels key pressed at
  // each of the ticks given.
  Shot FlyAndShoot(const char* mission, std::vector<uint32_t> presses, uint32_t aimAt = 0) {
    prefWriteInt("VehIDState", 0, "Prefs");
    input.script.clear();
    for (uint32_t tick : presses) input.script[tick] = {"inpSetOverlayVehicleIDState"};
    if (aimAt) input.script[aimAt].push_back("inpTargetNearestHostile");
    CGameConfiguration config = MediaConfig(mission);
    Shot shot;
    uint32_t seen = 0;
    EXPECT_TRUE(Fly(config, kShot + 2, [&](CGameEngine* engine) {
      if (shot.frame.width == 0 && engine->GetTickCounter() >= kShot && engine->GetDrawnFrames() != seen) {
        shot.frame = Frame();
        auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
        if (overlays && overlays->GetVehicleLabels()) shot.placed = overlays->GetVehicleLabels()->GetPlaced();
        if (overlays) shot.drawn = overlays->FrameVehicles();
        shot.own = engine->GetPlayer()->GetObjectID(true);
      }
      seen = engine->GetDrawnFrames();
    }));
    return shot;
  }
};

TEST_F(VehicleLabels, EveryOtherVehicleInViewIsLabelledInItsSidesColour) {
  const Shot plain = FlyAndShoot("labels.mis", {});
  const Shot shot = FlyAndShoot("labels.mis", {10});
  ASSERT_GT(shot.frame.width, 0);
  ASSERT_EQ(shot.frame.width, plain.frame.width);
  EXPECT_EQ(shot.drawn.size(), 3u) << "the three trainers are drawn";
  ASSERT_EQ(shot.placed.size(), 2u) << "the two other trainers are labelled";
  for (const auto& p : shot.placed) {
    EXPECT_NE(p.vehicle, shot.own) << "the pilot's own trainer got a label";
    // On the runway in front of the station, below the horizon.
    EXPECT_GT(p.x, 0.0);
    EXPECT_LT(p.x, 1.0);
    EXPECT_GT(p.y, 0.4);
    EXPECT_LT(p.y, 0.6);
  }
  // The friend stands west of the pilot, the visitor east: seen from the
  // station the friend is on the left.
  const auto& friendly = shot.placed[0].x < shot.placed[1].x ? shot.placed[0] : shot.placed[1];
  const auto& visitor = shot.placed[0].x < shot.placed[1].x ? shot.placed[1] : shot.placed[0];
  EXPECT_LT(friendly.x, 0.4);
  EXPECT_GT(visitor.x, 0.6);
  // Beside each labelled trainer the labels changed pixels, green ones for
  // the friend and red ones for the visitor; elsewhere hardly any changed.
  const int w = shot.frame.width, h = shot.frame.height;
  struct Tally {
    int changed = 0, greener = 0, redder = 0;
  };
  auto tally = [&](int x0, int y0, int x1, int y1) {
    Tally t;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        const uint8_t* a = &shot.frame.rgb[i];
        const uint8_t* b = &plain.frame.rgb[i];
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
        ++t.changed;
        t.greener += a[1] > a[0];
        t.redder += a[0] > a[1];
      }
    return t;
  };
  auto around = [&](const CVehicleLabelPanel::Placed& p) {
    const int x = int(p.x * w), y = int(p.y * h);
    return tally(x - 8, y - 8, x + 50, y + 20);
  };
  const Tally f = around(friendly), v = around(visitor), all = tally(0, 0, w, h);
  EXPECT_GT(f.changed, 30);
  EXPECT_GT(v.changed, 30);
  EXPECT_GT(f.greener, f.changed / 2) << "the friend's label is not green";
  EXPECT_GT(v.redder, v.changed / 2) << "the visitor's label is not red";
  EXPECT_LT(all.changed - f.changed - v.changed, w * h / 200) << "the labels changed pixels elsewhere";
  vtest::ExpectLikeGolden(shot.frame, std::string(VELTARO_TEST_DATA) + "/views/vehicle_labels.png");

  // Switched on and off again, the labels leave no trace.
  const Shot toggled = FlyAndShoot("labels.mis", {10, 20});
  ASSERT_EQ(toggled.frame.width, plain.frame.width);
  int left = 0;
  for (const auto* p : {&friendly, &visitor}) {
    const int x0 = int(p->x * w), y0 = int(p->y * h);
    for (int y = std::max(0, y0 - 8); y < std::min(h, y0 + 20); ++y)
      for (int x = std::max(0, x0 - 8); x < std::min(w, x0 + 50); ++x) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        left += toggled.frame.rgb[i] != plain.frame.rgb[i] || toggled.frame.rgb[i + 1] != plain.frame.rgb[i + 1] ||
                toggled.frame.rgb[i + 2] != plain.frame.rgb[i + 2];
      }
  }
  EXPECT_LT(left, 5) << "switched off, the labels left a trace";
}

// Aimed at the nearest hostile trainer (N), the labels mark it with a
// diamond, while the friend keeps its square: the diamond leaves the
// square's corners as they were and draws across the middles of its sides.
TEST_F(VehicleLabels, TheAimedAtVehicleIsMarkedWithADiamond) {
  const Shot plain = FlyAndShoot("labels.mis", {});
  const Shot shot = FlyAndShoot("labels.mis", {10}, 12);
  ASSERT_GT(shot.frame.width, 0);
  ASSERT_EQ(shot.placed.size(), 2u);
  const auto& friendly = shot.placed[0].x < shot.placed[1].x ? shot.placed[0] : shot.placed[1];
  const auto& visitor = shot.placed[0].x < shot.placed[1].x ? shot.placed[1] : shot.placed[0];
  EXPECT_TRUE(visitor.marked) << "the hostile trainer aimed at is not marked";
  EXPECT_FALSE(friendly.marked) << "the friend is marked";
  const int w = shot.frame.width, h = shot.frame.height;
  // Pixels changed by the bracket near a point a fraction of the way from
  // the centre to a corner (1, 1) or to a side's middle (1, 0); c is 4 px.
  auto changedNear = [&](const CVehicleLabelPanel::Placed& p, double fx, double fy) {
    const int cx = int(std::lround(p.x * w + fx * 4)), cy = int(std::lround(p.y * h + fy * 4));
    int changed = 0;
    for (int y = std::max(0, cy - 1); y <= std::min(h - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(w - 1, cx + 1); ++x) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        changed += shot.frame.rgb[i] != plain.frame.rgb[i] || shot.frame.rgb[i + 1] != plain.frame.rgb[i + 1] ||
                   shot.frame.rgb[i + 2] != plain.frame.rgb[i + 2];
      }
    return changed;
  };
  int squareCorners = 0, diamondCorners = 0, diamondTips = 0;
  for (const auto& [fx, fy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    squareCorners += changedNear(friendly, fx, fy) > 0;
    diamondCorners += changedNear(visitor, fx, fy) > 0;
  }
  for (const auto& [fx, fy] : {std::pair{0, -1}, {1, 0}, {0, 1}, {-1, 0}}) diamondTips += changedNear(visitor, fx, fy) > 0;
  EXPECT_EQ(squareCorners, 4) << "the friend's square lost a corner";
  EXPECT_EQ(diamondCorners, 0) << "the marked trainer has a square's corners";
  EXPECT_EQ(diamondTips, 4) << "the marked trainer's diamond misses a tip";
  // Looked at: the friend's green square, the visitor's red diamond.
  vtest::ExpectLikeGolden(shot.frame, std::string(VELTARO_TEST_DATA) + "/views/vehicle_labels_marked.png");
}

TEST_F(VehicleLabels, OnlyThePilotsOwnInViewLeavesTheFrameAsItWas) {
  const Shot plain = FlyAndShoot("demo.mis", {});
  const Shot shown = FlyAndShoot("demo.mis", {10});
  ASSERT_GT(plain.frame.width, 0);
  ASSERT_EQ(shown.frame.width, plain.frame.width);
  EXPECT_EQ(shown.drawn.size(), 1u);
  EXPECT_TRUE(shown.placed.empty());
  int differing = 0;
  for (size_t i = 0; i < plain.frame.rgb.size(); ++i) differing += plain.frame.rgb[i] != shown.frame.rgb[i];
  EXPECT_LT(differing, int(plain.frame.rgb.size() / 100));
}

}  // namespace
