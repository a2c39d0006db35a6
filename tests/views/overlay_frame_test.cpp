// Overlay frames drawn by the software device with the default fonts and
// compared with golden pictures.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/views/overlay_frame.h"
#include "views/hudpanel.h"

namespace {

using vtest::OverlayFrame;

bool ClockRow(void*, char* text, size_t size, uint8_t*, float*) {
  std::snprintf(text, size, "Time\t 2:05");
  return true;
}
bool ScoreRow(void*, char* text, size_t size, uint8_t* colour, float*) {
  std::snprintf(text, size, "Passes\t3\tInverted 1");
  colour[0] = 255, colour[1] = 255, colour[2] = 0;
  return true;
}
bool BestRow(void*, char* text, size_t size, uint8_t*, float*) {
  std::snprintf(text, size, "Best\t12");
  return true;
}

TEST_F(OverlayFrame, InfoListAndMessageBoxMatchTheGoldenPicture) {
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  ASSERT_GT(CTextRenderer::s_fonts[0].Height(), 0);
  ASSERT_GT(CTextRenderer::s_fonts[1].Height(), 0);
  UsePalette(overlays);

  CInfoPanel* info = overlays.GetInfoPanel();
  ASSERT_NE(info, nullptr);
  info->SetText("Welcome to the field\\nOpen the throttle to take off", 0.045f, 0x000000FFu);
  // The list's text size as the trainer's lists use it, so that all three
  // columns fit.
  CGenericData::FindOrAdd(SM_StrToID("defaultlisttxtsize"), 0.03f);
  CListPanel* list = overlays.AddListPanel(ClockRow);
  list->AddRow(nullptr, nullptr);
  list->AddRow(nullptr, ScoreRow);
  list->AddRow(nullptr, BestRow);
  overlays.StartTextEntry("End the flight?");
  ASSERT_TRUE(overlays.InTextEntry());

  overlays.BeginFrame();
  const std::vector<uint8_t> rgb = DrawFrame(overlays);
  // The queue stays for every frame of the tick: two info lines, three rows
  // of three columns.
  EXPECT_EQ(CTextRenderer::GetQueuedTexts().size(), 11u);
  CompareWithGolden(rgb, "overlays_info_list_message.png");
}

}  // namespace
