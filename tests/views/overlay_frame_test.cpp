// Overlay frames drawn by the software device with the default fonts and
// compared with golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// The pre-flight checklist as the checkout fills it at its last steps but
// one: the first 16 rows done ("X ", green), the five final preparations
// current ("> ", yellow, a little larger), the take-off throttle to come
// (red, four blanks).
const char* const kChecklist[] = {
    "Frequency board",     "Transmitter battery", "Receiver battery",       "Fuel level",
    "Fuel leaks",          "Ailerons",            "Elevator",               "Rudder",
    "Throttle",            "Range check",         "Helper holds the model", "Starting throttle",
    "Start the engine",    "Start the stopwatch", "Full throttle",          "Warm up",
    "Mixture",             "Glow battery off",    "Model on the runway",    "Call the take-off",
    "Runway clear",        "Throttle for take-off"};
bool ChecklistRow(void* owner, char* text, size_t size, uint8_t* colour, float* textSize) {
  const auto row = reinterpret_cast<intptr_t>(owner);
  const bool done = row < 16, current = row >= 16 && row < 21;
  std::snprintf(text, size, "%s%s", done ? "X " : current ? "> " : "    ", kChecklist[row]);
  colour[0] = current || !done ? 255 : 0;
  colour[1] = done || current ? 255 : 0;
  colour[2] = 0;
  *textSize = current ? 0.03f : 0.025f;
  return true;
}
constexpr const char* kFinishUp =
    "Set the mixture, remove the glow battery, line up on the runway and call the take-off.";

// The checklist and the step's instructions as a flight shows them; the
// texts queued for the frame.
void ShowFinishUp(COverlaySet& overlays) {
  CListPanel* list = overlays.AddListPanel(ChecklistRow);
  for (intptr_t row = 0; row < 22; ++row) list->AddRow(reinterpret_cast<void*>(row), nullptr);
  CInfoPanel* info = overlays.GetInfoPanel();
  info->SetText("Pre-flight checkout", 0.035f, 0x000000FFu);
  info->AddText(kFinishUp, 0.035f, 0x0000FFFFu);
  info->AddText("Press \"Space\" to continue.", 0.045f, 0x000000FFu);
}

struct Extent {
  double left, bottom, right, top;
  std::string text;
};
// Where each queued text lies in the text frame (its bottom at y, one text
// size high), measured in the current viewport.
std::vector<Extent> QueuedExtents() {
  std::vector<Extent> out;
  for (const CTextRenderer::TextItem& t : CTextRenderer::GetQueuedTexts())
    if (t.text.c_str()[0])
      out.push_back({t.x, t.y, t.x + CTextRenderer::MeasureString(t.size, t.text.c_str()), t.y + t.size, t.text.c_str()});
  return out;
}

TEST_F(OverlayFrame, ALongCheckoutInstructionWrapsClearOfTheChecklist) {
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  UsePalette(overlays);
  ShowFinishUp(overlays);
  overlays.BeginFrame();
  CompareWithGolden(DrawFrame(overlays), "checkout_finish_up.png");
  // The picture sizes a flight runs in: the instruction's pieces and the
  // checklist's rows never share a spot, and every word of it is shown.
  for (auto [width, height] : {std::pair{640, 480}, std::pair{800, 600}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    G3Context* sized = g3newcontextbuffer(device, width, height, 8);
    ASSERT_NE(sized, nullptr);
    g3setcontext(sized);
    overlays.BeginFrame();
    g3beginframe();
    g3ortho(0, width, 0, height, -1, 1);
    g3loadidentity();
    overlays.Draw(0, 0);
    const std::vector<Extent> texts = QueuedExtents();
    g3drawframe();
    g3endframe();
    g3setcontext(context);
    g3disposecontext(sized);
    ASSERT_EQ(texts.size(), 22u + 1 + 3 + 1) << "22 rows, the title, the instruction in three pieces, the prompt";
    std::string shown;
    for (size_t i = 22; i < texts.size(); ++i) {
      const Extent& a = texts[i];
      EXPECT_GE(a.left, 0.0) << a.text;
      EXPECT_LE(a.right, 1.0) << a.text;
      if (i >= 23 && i < 26) shown += (shown.empty() ? "" : " ") + a.text;
      for (size_t j = 0; j < 22; ++j) {
        const Extent& b = texts[j];
        const bool apart = a.right <= b.left || b.right <= a.left || a.top <= b.bottom || b.top <= a.bottom;
        EXPECT_TRUE(apart) << "\"" << a.text << "\" over \"" << b.text << "\"";
      }
    }
    EXPECT_EQ(shown, kFinishUp);
  }
}

// The message box keeps its wrapped lines from one frame to the next, and
// wraps again when its text changes (to a text of the same length) or when
// the picture's width does.
TEST_F(OverlayFrame, TheMessageBoxWrapsAgainWhenItsTextOrWidthChanges) {
  COverlaySet overlays;
  CTextRenderer::LoadFonts();
  UsePalette(overlays);
  CInfoPanel* info = overlays.GetInfoPanel();
  const std::string first = kFinishUp;
  std::string second = first;
  std::reverse(second.begin(), second.end());  // the same length, other words
  auto shown = [&] {
    overlays.BeginFrame();
    DrawFrame(overlays);
    std::string text;
    size_t pieces = 0;
    for (const CTextRenderer::TextItem& t : CTextRenderer::GetQueuedTexts())
      if (t.text.c_str()[0]) {
        text += (text.empty() ? "" : " ") + std::string(t.text.c_str());
        ++pieces;
      }
    return std::pair{text, pieces};
  };
  info->SetText(first.c_str(), 0.035f, 0x000000FFu);
  const auto a = shown();
  EXPECT_EQ(a.first, first);
  EXPECT_GT(a.second, 1u) << "wrapped";
  EXPECT_EQ(shown(), a) << "the next frame draws the same pieces";
  info->SetText(second.c_str(), 0.035f, 0x000000FFu);
  EXPECT_EQ(shown().first, second);
  // At a larger size the same text needs more pieces.
  info->SetText(second.c_str(), 0.07f, 0x000000FFu);
  const auto b = shown();
  EXPECT_EQ(b.first, second);
  EXPECT_GT(b.second, a.second);
}

}  // namespace
