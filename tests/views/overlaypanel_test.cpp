// Overlay elements, the menu panel's items and selection, the list panel's
// rows and the panel text lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "tests/g3/g3_fixture.h"
#include "views/overlaypanel.h"
#include "views/textrenderer.h"

namespace {

class Elements : public G3Test {
 protected:
  void SetUp() override {
    G3Test::SetUp();
    g3ortho(0, 1, 0, 1, -1, 1);  // a unit frame, y up
    g3loadidentity();
  }
  // The 2-D items of the frame of one kind, in screen pixels {x0, y0, x1, y1}.
  std::vector<std::vector<double>> Items(uint32_t kind) {
    g3drawframe();
    std::vector<std::vector<double>> out;
    for (auto& band : rec->take())
      for (auto& it : band.items)
        if (it.kind == kind)
          out.push_back({it.coords[0] / it.coords[3], it.coords[1] / it.coords[3], it.coords[4] / it.coords[7],
                         it.coords[5] / it.coords[7]});
    return out;
  }
  static constexpr uint32_t kSegment = 0x4002, kRectangle = 0x4003;
};

TEST_F(Elements, SliderKnobAtTheTopOfItsRange) {
  COverlaySlider slider;
  slider.SetPosition(0.1, 0.5, 0);
  slider.SetValue(100);
  EXPECT_EQ(slider.GetValue(), 100);
  ASSERT_TRUE(slider.Draw());
  const auto rects = Items(kRectangle);
  ASSERT_EQ(rects.size(), 2u);  // the bar, then the knob
  const double knobCentre = (rects[1][0] + rects[1][2]) / 2 / 640;
  EXPECT_NEAR(knobCentre, 0.1 + 0.8, 1e-3);
  EXPECT_NEAR(rects[0][0] / 640, 0.1, 1e-3);
  EXPECT_NEAR(rects[0][2] / 640, 0.9, 1e-3);
  slider.m_framed = true;
  slider.Draw();
  EXPECT_EQ(Items(kSegment).size(), 8u);  // two outlines
  slider.m_visible = false;
  EXPECT_FALSE(slider.Draw());
}

TEST_F(Elements, CheckBoxCrossedWhileItsFlagIsClear) {
  COverlayCheckBox box;
  box.SetPosition(0.5, 0.5, 0);
  ASSERT_TRUE(box.Draw());
  EXPECT_EQ(Items(kSegment).size(), 6u);  // the square and both diagonals
  box.SetValue(1);
  EXPECT_EQ(box.GetValue(), 1);
  box.Draw();
  EXPECT_EQ(Items(kSegment).size(), 4u);  // the bare square
}

TEST_F(Elements, BoxAndFrame) {
  COverlayBox box;
  box.SetCorners(0.25f, 0.25f, 0.75f, 0.5f);
  box.Draw();
  const auto rects = Items(kRectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0][0], 160, 1e-3);
  EXPECT_NEAR(rects[0][3], 240, 1e-3);
  COverlayFrame frame;
  frame.SetCorners(0.25f, 0.25f, 0.75f, 0.5f);
  frame.Draw();
  EXPECT_EQ(Items(kSegment).size(), 4u);
}

int g_first = 0, g_second = 0;
void First() { ++g_first; }
void Second() { ++g_second; }

TEST(Menu, LabelAndTwoActions) {
  g_first = g_second = 0;
  CMenuPanel menu;
  EXPECT_EQ(menu.GetSelectedId(), -1);
  EXPECT_EQ(menu.AddItem("Question", 8, 10, CMenuPanel::kLabel, nullptr), 1);
  EXPECT_EQ(menu.AddItem("Yes", 3, 11, CMenuPanel::kAction, &First), 2);
  EXPECT_EQ(menu.AddItem("No", 2, 12, CMenuPanel::kAction, &Second), 3);
  EXPECT_EQ(menu.GetSelectedIndex(), 1);  // the first action
  EXPECT_EQ(menu.GetSelectedId(), 11);
  EXPECT_EQ(menu.GetSelectedType(), CMenuPanel::kAction);
  EXPECT_EQ(menu.GetSelectedWidget(), nullptr);
  menu.SelectNext();
  EXPECT_EQ(menu.GetSelectedIndex(), 2);
  menu.SelectNext();
  EXPECT_EQ(menu.GetSelectedIndex(), 1);  // wrapped past the label
  menu.SelectPrevious();
  EXPECT_EQ(menu.GetSelectedIndex(), 2);
  menu.SetSelection(2);
  menu.Activate();
  EXPECT_EQ(g_first, 1);
  menu.Cancel();  // the last item's function, whatever is selected
  EXPECT_EQ(g_second, 1);
  EXPECT_EQ(g_first, 1);
  EXPECT_FALSE(menu.SetItemText(3, "Maybe"));
  EXPECT_FALSE(menu.SetItemText(-1, "Maybe"));
  EXPECT_FALSE(menu.SetItemText(1, ""));
  EXPECT_FALSE(menu.SetItemText(1, nullptr));
  EXPECT_FALSE(menu.SetSelection(0));
  EXPECT_FALSE(menu.SetSelection(4));
  EXPECT_TRUE(menu.SetSelection(1));  // the label: moves on to the first action
  EXPECT_EQ(menu.GetSelectedIndex(), 1);
}

TEST(Menu, ItemTextIsCopied) {
  CMenuPanel menu;
  std::string text = "Landing gear";
  menu.AddItem(text.c_str(), int(text.size()), 1, CMenuPanel::kAction, nullptr);
  menu.AddItem("Cut", 2, 2, CMenuPanel::kAction, nullptr);  // at most the length given
  text = "overwritten!";
  EXPECT_EQ(menu.GetItemText(0), "Landing gear");
  EXPECT_EQ(menu.GetItemText(1), "Cu");
  EXPECT_TRUE(menu.SetItemText(0, text.c_str()));
  text.clear();
  EXPECT_EQ(menu.GetItemText(0), "overwritten!");
}

TEST(Menu, SliderAndCheckBoxItems) {
  CMenuPanel menu;
  menu.AddItem("Volume", 6, 1, CMenuPanel::kSlider, nullptr);
  menu.AddItem("Sound", 5, 2, CMenuPanel::kCheckBox, nullptr);
  menu.SetSelection(1);
  COverlayElement* slider = menu.GetSelectedWidget();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), 50);
  for (int i = 0; i < 6; ++i) menu.IncreaseSelected();
  EXPECT_EQ(slider->GetValue(), 100);
  for (int i = 0; i < 12; ++i) menu.DecreaseSelected();
  EXPECT_EQ(slider->GetValue(), 0);
  menu.SelectNext();
  COverlayElement* check = menu.GetSelectedWidget();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetValue(), 0);
  menu.IncreaseSelected();
  EXPECT_EQ(check->GetValue(), 1);
  menu.DecreaseSelected();
  EXPECT_EQ(check->GetValue(), 0);
}

TEST(Menu, OnlyLabelsKeepTheSelection) {
  CMenuPanel menu;
  menu.AddItem("A", 1, 1, CMenuPanel::kLabel, nullptr);
  menu.AddItem("B", 1, 2, CMenuPanel::kLabel, nullptr);
  EXPECT_EQ(menu.GetSelectedIndex(), 0);
  menu.SelectNext();
  menu.Activate();  // no function: nothing
}

class List : public ::testing::Test {
 protected:
  void SetUp() override {
    CGenericData::Clear();
    CTextRenderer::ClearQueue();
  }
  void TearDown() override {
    CTextRenderer::ClearQueue();
    CGenericData::Clear();
  }
};

bool Answer(void* owner, char* text, size_t size, uint8_t* colour, float* textSize) {
  const int n = *static_cast<int*>(owner);
  if (n < 0) return false;
  std::snprintf(text, size, "Row %d\tcol2\tcol3\tdropped", n);
  colour[1] = 200;
  *textSize = 0.05f;
  return true;
}
bool Never(void*, char*, size_t, uint8_t*, float*) { return false; }
bool TooLong(void*, char* text, size_t size, uint8_t*, float*) {
  // A fill cannot write past the buffer it is given.
  std::snprintf(text, size, "%s", std::string(1000, 'x').c_str());
  return true;
}

TEST_F(List, RowsFillAndDrawInColumns) {
  CListPanel list(&Answer);
  int one = 1, quiet = -1;
  EXPECT_EQ(list.AddRow(&one, nullptr), 1);
  EXPECT_EQ(list.AddRow(&quiet, &Never), 2);
  EXPECT_EQ(list.AddRow(&one, &TooLong), 3);
  // The list text size was added to the tunables with its default.
  EXPECT_FLOAT_EQ(CGenericData::FindOrAdd(SM_StrToID("defaultlisttxtsize"), 9.0f)->Value().f, 0.04f);
  ASSERT_TRUE(list.Draw(0, 0));
  const auto& rows = list.GetRows();
  EXPECT_TRUE(rows[0]->updated);
  EXPECT_STREQ(rows[0]->columns[0].text.c_str(), "Row 1");
  EXPECT_STREQ(rows[0]->columns[2].text.c_str(), "col3");
  EXPECT_EQ(rows[0]->columns[1].colour[1], 200);
  EXPECT_FALSE(rows[1]->updated);
  EXPECT_STREQ(rows[1]->columns[0].text.c_str(), "");
  EXPECT_EQ(std::string(rows[2]->columns[0].text.c_str()).size(), 255u);

  const auto& q = CTextRenderer::GetQueuedTexts();
  ASSERT_EQ(q.size(), 9u);
  const float s = 0.04f;
  EXPECT_NEAR(q[0].y, 1 - 3 * s - 0.05f, 1e-6);  // the row's own size
  EXPECT_NEAR(q[3].y, 1 - 3 * s - 0.05f - s, 1e-6);  // the silent row keeps the list size
  EXPECT_FLOAT_EQ(q[0].x, s * 1);
  EXPECT_FLOAT_EQ(q[1].x, s * 20);
  EXPECT_FLOAT_EQ(q[2].x, s * 25);
}

TEST_F(List, ARowThatStopsAnsweringKeepsItsTexts) {
  CListPanel list(&Answer);
  int n = 4;
  list.AddRow(&n, nullptr);
  list.FillRows();
  n = -1;
  list.FillRows();
  EXPECT_STREQ(list.GetRows()[0]->columns[0].text.c_str(), "Row 4");
}

TEST_F(List, RemovingRows) {
  CListPanel list(&Never);
  for (int i = 0; i < 3; ++i) list.AddRow(nullptr, nullptr);
  list.RemoveRow(7);
  list.RemoveRow(0);
  EXPECT_EQ(list.GetRows().size(), 3u);
  list.RemoveRow(2);
  ASSERT_EQ(list.GetRows().size(), 2u);
  EXPECT_EQ(list.GetRows()[0]->id, 1);
  EXPECT_EQ(list.GetRows()[1]->id, 3);
  list.RemoveRow(3);
  list.RemoveRow(1);
  EXPECT_TRUE(list.GetRows().empty());
  list.RemoveRow(1);
  EXPECT_EQ(list.AddRow(nullptr, nullptr), 4);
}

class Panel : public COverlayPanel {
 public:
  bool Draw(double, double) override { return true; }
};

TEST_F(List, PanelLinesAreCutAndMoveTheCursor) {
  Panel p;
  p.SetTextLayout(0.1f, 0.5f, 0, 0.05f, -1.0f);
  p.AddLine("%s", std::string(600, 'y').c_str());
  p.AddLine("%d%%", 50);
  const auto& q = CTextRenderer::GetQueuedTexts();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(std::string(q[0].text.c_str()).size(), 511u);
  EXPECT_STREQ(q[1].text.c_str(), "50%");
  EXPECT_FLOAT_EQ(q[0].y, 0.5f);
  EXPECT_FLOAT_EQ(q[1].y, 0.45f);
  EXPECT_NEAR(p.GetTextY(), 0.40f, 1e-6);
  EXPECT_EQ(q[0].colour[0], g_currentOverlayColour->red);
  EXPECT_EQ(q[0].flags, CTextRenderer::kNoBox);
}

TEST(TextImages, NeedThePlatform) {
  COverlayFont font;
  font.SetCharSize(5, 9);
  EXPECT_EQ(font.GlyphWidth(), 5);
  EXPECT_EQ(font.GlyphHeight(), 9);
  EXPECT_EQ(font.MakeTextImage("12", 2), nullptr);
}

}  // namespace
