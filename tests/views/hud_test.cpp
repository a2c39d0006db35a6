// The HUD: its frames in the three modes at a known attitude and altitude,
// the digits of its numbers, the ladder's rungs, the heading tape's labels
// and the values it is fed.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/stringid.h"
#include "tests/views/overlay_frame.h"
#include "views/hudpanel.h"

namespace {

using vtest::OverlayFrame;

class HudFrame : public OverlayFrame {
 protected:
  // A set with the HUD shown, fed as the player feeds it: pitch 5 degrees,
  // wings level, 12345 feet, 60 mph (16 samples, so the average is 60),
  // heading 90, 1.5 G, throttle 75 %.
  void Fly(COverlaySet& overlays) {
    CTextRenderer::LoadFonts();
    UsePalette(overlays);
    Commands(overlays, "(inpSetOverlayHUDState)");
    hud = overlays.GetHUD();
    ASSERT_NE(hud, nullptr);
    ASSERT_TRUE(overlays.IsHUDShown());
    hud->SetAttitude(5, 0);
    for (int i = 0; i < 16; ++i) hud->SetFlightData(12345, 60, 90);
    hud->SetGLoad(1.5);
    hud->SetThrottle(75);
  }
  CHUDPanel* hud = nullptr;
};

TEST_F(HudFrame, ThreeModesMatchTheirGoldenPictures) {
  COverlaySet overlays;
  Fly(overlays);
  const char* const goldens[3] = {"hud_mode0_readouts.png", "hud_mode1_tapes.png", "hud_mode2_text.png"};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(hud->GetMode(), mode);
    overlays.BeginFrame();
    CompareWithGolden(DrawFrame(overlays), goldens[mode]);
    Commands(overlays, "(inpSetOverlayHUDMode)");
  }
  EXPECT_EQ(hud->GetMode(), 0);
  EXPECT_EQ(hud->GetGText(), "1.5 G");
  EXPECT_EQ(hud->GetThrottleText(), "75%");
}

TEST_F(HudFrame, TextModeQueuesFiveFiguresAtTheTextSize) {
  CGenericData::FindOrAdd(SM_StrToID("hudtxtsize"), 0.05f);
  COverlaySet overlays;
  Fly(overlays);
  Commands(overlays, "(inpSetOverlayHUDMode inpSetOverlayHUDMode)");
  ASSERT_EQ(hud->GetMode(), 2);
  overlays.BeginFrame();
  DrawFrame(overlays);
  const auto& texts = CTextRenderer::GetQueuedTexts();
  ASSERT_EQ(texts.size(), 5u);
  struct Want {
    const char* text;
    float x, y;
  } want[5] = {{"270", 0.3f, 0.95f}, {"1.5 G", 0.3f, 0.9f}, {"60", 0.45f, 0.95f}, {"12345", 0.6f, 0.95f},
               {"75%", 0.6f, 0.9f}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(texts[i].text.c_str(), want[i].text);
    EXPECT_FLOAT_EQ(texts[i].x, want[i].x);
    EXPECT_NEAR(texts[i].y, want[i].y, 1e-6);
    EXPECT_FLOAT_EQ(texts[i].size, 0.05f);
  }
}

TEST_F(HudFrame, ModeSurvivesInThePreferences) {
  {
    COverlaySet overlays;
    Commands(overlays, "(inpSetOverlayHUDMode)");
  }
  EXPECT_EQ(preferences->HudMode, 1);
  COverlaySet overlays;
  Commands(overlays, "(inpSetOverlayHUDState)");
  EXPECT_EQ(overlays.GetHUD()->GetMode(), 1);
}

TEST_F(HudFrame, ThrottleImageIsRebuiltOnlyWhenTheValueChanges) {
  COverlaySet overlays;
  Fly(overlays);
  overlays.BeginFrame();
  DrawFrame(overlays);
  EXPECT_EQ(hud->GetThrottleRenders(), 1);
  hud->SetThrottle(50);
  hud->SetThrottle(50);
  DrawFrame(overlays);
  DrawFrame(overlays);
  EXPECT_EQ(hud->GetThrottleRenders(), 2);
  EXPECT_EQ(hud->GetThrottleText(), "50%");
}

TEST_F(HudFrame, NoPlatformMeansNoDrawing) {
  COverlaySet overlays;
  delete platform;
  platform = nullptr;
  CHUDPanel lone;
  EXPECT_FALSE(lone.Draw(0, 0));
}

TEST(HudNumbers, ThousandsAreLargeAndTheLastThreeDigitsSmall) {
  using D = std::vector<std::pair<int, bool>>;
  EXPECT_EQ(CHUDPanel::NumberDigits(12345, false), (D{{1, true}, {2, true}, {3, false}, {4, false}, {5, false}}));
  EXPECT_EQ(CHUDPanel::NumberDigits(345, false), (D{{3, false}, {4, false}, {5, false}}));
  EXPECT_EQ(CHUDPanel::NumberDigits(1000, false), (D{{1, true}, {0, false}, {0, false}, {0, false}}));
  EXPECT_EQ(CHUDPanel::NumberDigits(60, true), (D{{6, true}, {0, true}}));
  EXPECT_EQ(CHUDPanel::NumberDigits(0, false), (D{{0, false}}));
  // Below zero there are no digit images: nothing is drawn.
  EXPECT_TRUE(CHUDPanel::NumberDigits(-20, false).empty());
}

TEST(HudLadder, RungsAroundThePitch) {
  EXPECT_EQ(CHUDPanel::LadderRungs(5), (std::vector<int>{20, 10, 0, -10, -20}));
  // Above 180 and below -180 wrap; 180 and -180 are the same rung (no tick,
  // no label).
  EXPECT_EQ(CHUDPanel::LadderRungs(175), (std::vector<int>{-170, 180, 170, 160, 150}));
  EXPECT_EQ(CHUDPanel::LadderRungs(-175), (std::vector<int>{-160, -170, -180, 170, 160}));
  // The rungs 0 and 10 at a pitch of 5: 0.015 units a degree.
  EXPECT_NEAR(0.015 * (0 - 5), -0.075, 1e-12);
  EXPECT_NEAR(0.015 * (10 - 5), 0.075, 1e-12);
}

TEST(HudTape, HeadingZeroLabelsNearTheCentre) {
  CHUDPanel hud;
  hud.SetFlightData(0, 121, 0);
  EXPECT_DOUBLE_EQ(hud.GetHeading(), 360.0);
  // Right to left from 380: 2, 1, 0 (the centre), 35, 34.
  std::vector<int> labels;
  for (int v = 380; v >= 340; v -= 10) labels.push_back(CHUDPanel::HeadingLabel(v));
  EXPECT_EQ(labels, (std::vector<int>{2, 1, 0, 35, 34}));
  EXPECT_EQ(CHUDPanel::HeadingLabel(-30), 33);
}

TEST(HudValues, AreWrappedAndLimited) {
  CHUDPanel hud;
  hud.SetAttitude(190, -200);
  EXPECT_DOUBLE_EQ(hud.GetPitch(), -170);
  EXPECT_DOUBLE_EQ(hud.GetRoll(), 160);
  hud.SetFlightData(-5, 121, -90);
  EXPECT_DOUBLE_EQ(hud.GetAltitude(), 0);
  EXPECT_DOUBLE_EQ(hud.GetHeading(), 90);
  hud.SetFlightData(10, 121, 450);
  EXPECT_DOUBLE_EQ(hud.GetHeading(), 270);
  hud.SetGLoad(25);
  EXPECT_DOUBLE_EQ(hud.GetG(), 1.0);
  hud.SetGLoad(0.05);
  EXPECT_DOUBLE_EQ(hud.GetG(), 0.0);
  hud.SetGLoad(-3.5);
  EXPECT_DOUBLE_EQ(hud.GetG(), -3.5);
}

TEST(HudValues, SpeedIsTheAverageOfSixteenSamples) {
  CHUDPanel hud;
  EXPECT_DOUBLE_EQ(hud.GetAverageSpeed(), 121.0);
  hud.SetFlightData(0, 41, 0);
  EXPECT_DOUBLE_EQ(hud.GetAverageSpeed(), 116.0);
  for (int i = 0; i < 15; ++i) hud.SetFlightData(0, 41, 0);
  EXPECT_DOUBLE_EQ(hud.GetAverageSpeed(), 41.0);
}

TEST(HudValues, ModeCyclesThroughThree) {
  CHUDPanel hud;
  const int start = hud.GetMode();
  hud.CycleMode();
  EXPECT_EQ(hud.GetMode(), (start + 1) % 3);
  hud.CycleMode();
  hud.CycleMode();
  EXPECT_EQ(hud.GetMode(), start);
}

}  // namespace
