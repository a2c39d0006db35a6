// The telemetry panel, the target map and the timer panel over the default
// mission, switched by their commands as the pilot's keys send them: drawn
// once in a golden frame, and switched on then off they leave the frame as
// it was.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the golden frame is
// written instead of compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "foundation/preferences.h"
#include "views/overlayset.h"
#include "views/reportpanels.h"
#include "views/textrenderer.h"

namespace {

constexpr uint32_t kShot = 40;

class ReportPanels : public vtest::MediaFlight {
 protected:
  // The frame drawn first after tick kShot, with the script given.
  vtest::RgbPicture FlyAndShoot(const std::map<uint32_t, std::vector<std::string>>& script,
                                CTargetMapPanel** map = nullptr, int* range = nullptr) {
    // The panels a flight leaves shown come back in the next one: each
    // flight here starts with them hidden and the map at 5 miles.
    for (const char* key : {"TelemetryState", "MapState"}) prefWriteInt(key, 0, "Prefs");
    prefWriteInt("TgtMapScale", 5, "Prefs");
    input.script.clear();
    // Each scripted list is posted once, at the first poll of its tick or
    // later (a pass may run more than one tick).
    auto pending = script;
    input.extra = [pending](vtest::ScriptedInput* in) mutable {
      CGameEngine* engine = CGameEngine::m_geDefault;
      const uint32_t tick = engine ? engine->GetTickCounter() : 0;
      while (!pending.empty() && pending.begin()->first <= tick) {
        for (const std::string& c : pending.begin()->second) in->Post(c);
        pending.erase(pending.begin());
      }
    };
    CGameConfiguration config = MediaConfig("demo.mis");
    vtest::RgbPicture frame;
    uint32_t seen = 0;
    EXPECT_TRUE(Fly(config, kShot + 2, [&](CGameEngine* engine) {
      if (frame.width == 0 && engine->GetTickCounter() >= kShot && engine->GetDrawnFrames() != seen) {
        frame = Frame();
        auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
        if (range && overlays && overlays->GetTargetMap()) *range = overlays->GetTargetMap()->GetRange();
      }
      seen = engine->GetDrawnFrames();
    }));
    (void)map;
    return frame;
  }
};

const std::vector<std::string> kOn = {"sysToggleTelemetry", "inpSetOverlayTgtState", "inpSetOverlayTimerState"};

TEST_F(ReportPanels, EachPanelDrawsOnceAndOnThenOffLeavesTheFrame) {
  const vtest::RgbPicture plain = FlyAndShoot({});
  ASSERT_GT(plain.width, 0);
  int range = 0;
  const vtest::RgbPicture shown = FlyAndShoot({{20, kOn}, {25, {"inpToggleTgtMapRange"}}}, nullptr, &range);
  ASSERT_GT(shown.width, 0);
  EXPECT_EQ(range, 10) << "the range key did not act on the shown map";
  EXPECT_NE(shown.rgb, plain.rgb) << "no panel was drawn";
  vtest::ExpectLikeGolden(shown, std::string(VELTARO_TEST_DATA) + "/views/report_panels.png");
  const vtest::RgbPicture toggled = FlyAndShoot({{20, kOn}, {30, kOn}});
  ASSERT_GT(toggled.width, 0);
  // Flights differ in a few dithered scene pixels, most along the horizon;
  // where the panels were drawn (the telemetry box above the horizon, the
  // map's corner: hundreds of pixels each) no more than a stray few may
  // differ, elsewhere hardly anything.
  struct Area {
    int x0, y0, x1, y1;
  };
  auto differing = [&](const Area& a) {
    int n = 0;
    for (int y = a.y0; y < a.y1; ++y)
      for (int x = a.x0; x < a.x1; ++x) {
        const size_t i = (size_t(y) * size_t(plain.width) + size_t(x)) * 3;
        n += plain.rgb[i] != toggled.rgb[i] || plain.rgb[i + 1] != toggled.rgb[i + 1] ||
             plain.rgb[i + 2] != toggled.rgb[i + 2];
      }
    return n;
  };
  ASSERT_EQ(toggled.width, plain.width);
  // (The telemetry box covers the tree left of the runway, whose dithered
  // greens alone differ in up to a handful of pixels between flights.)
  EXPECT_LT(differing({0, 150, 130, 195}), 10) << "the telemetry panel left a trace";
  EXPECT_LT(differing({500, 0, 640, 100}), 5) << "the target map left a trace";
  EXPECT_LT(differing({0, 0, plain.width, plain.height}), plain.width * plain.height / 100);
}

// The height line counts from the wheels: a trainer standing on the
// runway is 0 feet above the ground, though its origin is the wheels'
// depth (0.72 ft) above it; in the air the line is that much below the
// origin's height.
TEST_F(ReportPanels, TheHeightLineCountsFromTheWheels) {
  struct Case {
    const char* name;
    int altitude, velocity;
  };
  const Case cases[] = {{"standing", 0, 0}, {"flying", 60, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefWriteInt("TelemetryState", 0, "Prefs");
    Start start;
    start.altitude = c.altitude;
    start.velocity = c.velocity;
    WriteMission("height.mis", start);
    input.script.clear();
    input.extra = nullptr;
    input.script[5] = {"sysToggleTelemetry"};
    CGameConfiguration config = MediaConfig("height.mis");
    std::string line;
    double origin = -1;
    uint32_t seen = 0;
    EXPECT_TRUE(Fly(config, 22, [&](CGameEngine* engine) {
      if (line.empty() && engine->GetTickCounter() >= 20 && engine->GetDrawnFrames() != seen) {
        for (const auto& item : CTextRenderer::GetQueuedTexts())
          if (std::strstr(item.text.c_str(), "ft above ground")) line = item.text.c_str();
        if (auto* aircraft = dynamic_cast<CAircraft*>(PlayerVehicle(engine)))
          origin = aircraft->GetHeightAboveGround();
      }
      seen = engine->GetDrawnFrames();
    }));
    ASSERT_FALSE(line.empty()) << "no height line";
    ASSERT_GE(origin, 0.0);
    const double shown = std::atof(line.c_str());
    EXPECT_EQ(shown, std::nearbyint(origin - 0.72)) << line << " with the origin " << origin << " ft up";
    if (c.altitude == 0) { EXPECT_EQ(shown, 0.0) << line; }
  }
}

// On the software device the telemetry lines go without their grey box,
// as every panel's box does there: a half-strength box is drawn as a
// stipple over the lines and leaves them barely legible.
TEST_F(ReportPanels, TelemetryOnTheSoftwareDeviceHasNoBoxOverItsLines) {
  prefWriteInt("TelemetryState", 0, "Prefs");
  WriteMission("telemetry.mis", Start());
  input.script.clear();
  input.extra = nullptr;
  input.script[5] = {"sysToggleTelemetry"};
  CGameConfiguration config = MediaConfig("telemetry.mis");
  bool lines = false;
  size_t boxes = 99;
  uint32_t seen = 0;
  EXPECT_TRUE(Fly(config, 22, [&](CGameEngine* engine) {
    if (!lines && engine->GetTickCounter() >= 20 && engine->GetDrawnFrames() != seen) {
      for (const auto& item : CTextRenderer::GetQueuedTexts())
        if (std::strstr(item.text.c_str(), "ft above ground")) lines = true;
      boxes = CTextRenderer::GetQueuedBoxes().size();
    }
    seen = engine->GetDrawnFrames();
  }));
  ASSERT_TRUE(lines) << "no telemetry lines";
  EXPECT_EQ(boxes, 0u);
}

}  // namespace
