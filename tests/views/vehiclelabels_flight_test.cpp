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
#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The same with the visitor flying ahead of the pilot, against the sky.
    std::ifstream source(roots.ro + "labels.mis");
    std::string airborne((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string ground = "msnCoordinate ( -20 0 ) msnGasLevel 40.00 msnVelocity 0 msnAltitude 0.00";
    const size_t at = airborne.find(ground);
    ASSERT_NE(at, std::string::npos);
    airborne.replace(at, ground.size(), "msnCoordinate ( 100 0 ) msnGasLevel 40.00 msnVelocity 50 msnAltitude 40.00");
    vtest::WriteText(roots.ro + "aloft.mis", airborne);
  }

  struct Shot {
    vtest::RgbPicture frame;
    std::vector<CVehicleLabelPanel::Placed> placed;
    std::vector<SmHandle> drawn;  // the frame's vehicles
    SmHandle own = 0;
  };

  // The frame drawn first after tick kShot; the labels key pressed at
  // each of the ticks given.
  Shot FlyAndShoot(const char* mission, std::vector<uint32_t> presses, uint32_t aimAt = 0, bool external = false) {
    prefWriteInt("VehIDState", 0, "Prefs");
    input.script.clear();
    if (external) input.script[5] = {"inpViewExternal"};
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

// Aimed at the nearest hostile trainer (N), seen from the external view
// (which follows the pilot's own trainer), the labels mark it with a
// diamond instead of a square: the diamond leaves the square's corners as
// they were and draws across the middles of its sides.
TEST_F(VehicleLabels, TheAimedAtVehicleIsMarkedWithADiamond) {
  const Shot plain = FlyAndShoot("aloft.mis", {}, 0, true);
  const Shot square = FlyAndShoot("aloft.mis", {10}, 0, true);
  const Shot diamond = FlyAndShoot("aloft.mis", {10}, 12, true);
  ASSERT_GT(plain.frame.width, 0);
  const CVehicleLabelPanel::Placed* marked = nullptr;
  for (const auto& p : diamond.placed)
    if (p.marked) marked = &p;
  ASSERT_NE(marked, nullptr) << "no vehicle is marked";
  const CVehicleLabelPanel::Placed* unmarked = nullptr;
  for (const auto& p : square.placed)
    if (p.vehicle == marked->vehicle) unmarked = &p;
  ASSERT_NE(unmarked, nullptr);
  EXPECT_GT(marked->y, 0.0) << "the visitor is not in the external view";
  EXPECT_LT(marked->y, 0.5);
  EXPECT_FALSE(unmarked->marked);
  EXPECT_TRUE(marked->marked) << "the hostile trainer aimed at is not marked";
  for (const auto& p : diamond.placed) EXPECT_EQ(p.marked, p.vehicle == marked->vehicle);
  const int w = plain.frame.width, h = plain.frame.height;
  // The hostile bracket's red (184, 20, 20; the model's own reds are
  // lighter), drawn where the frame without labels has another colour.
  auto bracket = [&](const Shot& shot, int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    const uint8_t* q = &shot.frame.rgb[i];
    return std::memcmp(q, &plain.frame.rgb[i], 3) != 0 && std::abs(q[0] - 184) <= 8 && q[1] <= 28 && q[2] <= 28;
  };
  // The square's middle as drawn: the middle of its red within 6 px of
  // where the visitor was projected. Its half size is 4 px of the width,
  // both ways (3 px of the height).
  int left = w, right = -1, top = h, bottom = -1;
  const int px = int(std::lround(unmarked->x * w)), py = int(std::lround(unmarked->y * h));
  for (int y = py - 6; y <= py + 6; ++y)
    for (int x = px - 6; x <= px + 6; ++x)
      if (bracket(square, x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                                 bottom = std::max(bottom, y);
  ASSERT_GE(right, left) << "the visitor has no bracket";
  const int mx = (left + right) / 2, my = (top + bottom) / 2, hx = 4, hy = int(std::lround(4.0 * h / w));
  // Whether the bracket is drawn within a pixel of a point a fraction of
  // the way from the middle to a corner (1, 1) or to a side's middle (1, 0).
  auto changedNear = [&](const Shot& shot, int fx, int fy) {
    for (int y = my + fy * hy - 1; y <= my + fy * hy + 1; ++y)
      for (int x = mx + fx * hx - 1; x <= mx + fx * hx + 1; ++x)
        if (bracket(shot, x, y)) return true;
    return false;
  };
  int squareCorners = 0, diamondCorners = 0, diamondTips = 0;
  for (const auto& [fx, fy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    squareCorners += changedNear(square, fx, fy);
    diamondCorners += changedNear(diamond, fx, fy);
  }
  for (const auto& [fx, fy] : {std::pair{0, -1}, {1, 0}, {0, 1}, {-1, 0}}) diamondTips += changedNear(diamond, fx, fy);
  EXPECT_EQ(squareCorners, 4) << "unaimed, the visitor's square lost a corner";
  EXPECT_EQ(diamondCorners, 0) << "the marked trainer has a square's corners";
  EXPECT_EQ(diamondTips, 4) << "the marked trainer's diamond misses a tip";
  // Looked at: the visitor's red diamond over it, high ahead of the
  // pilot's trainer, with its speed and name.
  vtest::ExpectLikeGolden(diamond.frame, std::string(VELTARO_TEST_DATA) + "/views/vehicle_labels_marked.png");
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
