#include "frontend/gui/layout.h"

#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/str.h"
#include "foundation/stringtable.h"
#include "tests/support/scratch_roots.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture layout as "GUI/GUILayout.mpf" of a scratch read-only root,
// with the process-wide defaults back at their built-in values.
class LayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    CGUILayout::Defaults() = GUIDefaults{};
    ASSERT_TRUE(scratch.Start("layout", vtest::ScratchRoots::kSplit));
    std::filesystem::create_directories(scratch.ro + "GUI");
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/frontend/GUILayout.mpf",
                               scratch.ro + "GUI/GUILayout.mpf");
  }
  void TearDown() override {
    scratch.Stop();
    CGUILayout::Defaults() = GUIDefaults{};
  }
  void Write(const std::string& text) {
    std::ofstream(scratch.ro + "GUI/GUILayout.mpf", std::ios::trunc) << text;
  }
  vtest::ScratchRoots scratch;
};

TEST_F(LayoutTest, DumpOfTheFixtureSectionEqualsItsExpectedText) {
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  EXPECT_EQ(DumpLayoutSection(layout.GetSection("GUITestScreen"), 10),
            ReadAll(std::string(VELTARO_TEST_DATA) + "/frontend/GUITestScreen.dump.txt"));
  EXPECT_EQ(DumpLayoutSection(layout.GetSection("GUIEmpty"), 10), "");
  EXPECT_EQ(layout.GetSection("GUINone"), nullptr);
}

TEST_F(LayoutTest, DefaultsComeFromTheFileOverTheBuiltInValues) {
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  const GUIDefaults& d = CGUILayout::Defaults();
  EXPECT_EQ(d.labelColor, (GUIColor{200, 201, 202}));
  EXPECT_EQ(d.backgroundColor, (GUIColor{10, 20, 215}));  // B missing: keeps the built-in value
  EXPECT_EQ(d.buttonTextColor, (GUIColor{255, 255, 3}));  // components modulo 256, truncated
  EXPECT_EQ(d.labelHighlightColor, (GUIColor{255, 255, 255}));
  EXPECT_EQ(d.buttonRolloverColor, (GUIColor{255, 255, 255}));
  EXPECT_STREQ(CGUILayout::GetRolloverSoundPath(), "gui/roll.wav");
  EXPECT_EQ(CGUILayout::GetRolloverSoundVolume(), 0.5f);
  EXPECT_STREQ(CGUILayout::GetClickedSoundPath(), "gui/click.wav");
  EXPECT_EQ(CGUILayout::GetClickedSoundVolume(), 0.75f);
  EXPECT_STREQ(CGUILayout::GetTabChangeSoundPath(), "0");
  EXPECT_EQ(CGUILayout::GetTabChangeSoundVolume(), 0.0f);
  EXPECT_EQ(d.labelColor.Packed(), 0xFFCAC9C8u);
}

TEST_F(LayoutTest, AnEmptyDefaultsSectionGivesSilentButtonsAndAMissingFileTheBuiltIns) {
  Write("Morvane Property File\n( GUIDefaults ( ) )\n");
  {
    CGUILayout::Defaults().rolloverSoundVolume = 3;  // set by an earlier read
    CGUILayout layout;
    ASSERT_TRUE(layout.Open());
    EXPECT_EQ(CGUILayout::GetRolloverSoundVolume(), 0.0f);
    EXPECT_EQ(CGUILayout::GetClickedSoundVolume(), 0.0f);
    EXPECT_STREQ(CGUILayout::GetRolloverSoundPath(), "0");
    EXPECT_EQ(CGUILayout::GetLabelColor(), (GUIColor{255, 255, 20}));
  }
  CGUILayout missing;
  EXPECT_FALSE(missing.Open("GUI/None.mpf"));
  EXPECT_EQ(missing.GetSection("GUIDefaults"), nullptr);
  EXPECT_EQ(CGUILayout::GetLabelColor(), (GUIColor{255, 255, 20}));
  EXPECT_EQ(CGUILayout::Defaults().backgroundColor, (GUIColor{253, 255, 215}));
}

TEST_F(LayoutTest, ReadersOfSectionsAndEntries) {
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  const CSmPropNode* s = layout.GetSection("GUITestScreen");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CGUILayout::GetEntry(s, "lblLater"), nullptr);  // the first block with the section wins
  EXPECT_STREQ(CGUILayout::GetBackground(s), "GUI/Art/Back.png");
  EXPECT_EQ(CGUILayout::GetLabelList(s), (std::vector<std::string>{"lblTitle", "lblShort"}));
  EXPECT_EQ(CGUILayout::GetImageList(s), (std::vector<std::string>{"imgLogo"}));
  EXPECT_TRUE(CGUILayout::GetGroupBoxList(s).empty());
  // Names are held without regard to case, in the spelling first met in the
  // binary (another test may have met "logo.png").
  EXPECT_EQ(StrCompareNoCase(CGUILayout::GetImage(CGUILayout::GetEntry(s, "imgLogo")), "GUI/Art/Logo.png"), 0);
  EXPECT_EQ(CGUILayout::GetImage(CGUILayout::GetEntry(s, "btnFly")), nullptr);

  struct AlignCase {
    const char* entry;
    uint32_t bits;
  };
  for (const AlignCase& c : {AlignCase{"lblTitle", 0x10000u}, AlignCase{"lblShort", 0x8000u},
                             AlignCase{"lblBare", 0x8000u}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(CGUILayout::GetAlign(CGUILayout::GetEntry(s, c.entry)), c.bits);
  }

  const CSmPropNode* combo = CGUILayout::GetEntry(s, "comboWeather");
  EXPECT_EQ(CGUILayout::GetFloat(combo, "parmNumVisible", 0), 6.0f);
  EXPECT_EQ(CGUILayout::GetFloat(combo, "parmIncrement", 1), 1.0f);
  EXPECT_EQ(CGUILayout::GetString(combo, "parmLabel", "x"), "Weather\\tChoose the weather");
  EXPECT_EQ(CGUILayout::GetString(combo, "parmNone", "x"), "x");
  EXPECT_EQ(CGUILayout::GetLabelText(combo), "Weather\tChoose the weather");
  EXPECT_NE(CGUILayout::GetIdentifier(combo, "parmLabel"), 0);
  EXPECT_EQ(CGUILayout::GetIdentifier(combo, "parmNumVisible"), 0);
  EXPECT_EQ(CGUILayout::GetBrightness(combo, 40), 40);
  EXPECT_EQ(CGUILayout::GetContrast(nullptr, -3), -3);

  int r = 1, g = 2, b = 3;
  CGUILayout::GetColor(CGUILayout::GetEntry(s, "lblTitle"), r, g, b);
  EXPECT_EQ(r * 10000 + g * 100 + b, 10003);  // only G is given
}

TEST_F(LayoutTest, ShortLocationListsKeepTheMissingDefaults) {
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  const CSmPropNode* s = layout.GetSection("GUITestScreen");
  struct Case {
    const char* entry;
    int x, y, w, h;
  };
  const Case cases[] = {
      {"btnFly", 10, 20, 120, 40},  // four numbers
      {"lblTitle", 1, 2, 3, 4},     // a fifth number is ignored
      {"lblShort", 7, 8, -1, -2},   // two numbers: width and height stay
      {"lblBare", -3, -4, -1, -2},  // no location at all
      {"lblNone", -3, -4, -1, -2},  // no entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    int x = -3, y = -4, w = -1, h = -2;
    CGUILayout::GetLocation(CGUILayout::GetEntry(s, c.entry), x, y, w, h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// Numbers far beyond what a place, a size or a colour holds are held at the
// int range (colours then wrap as any other number), never converted
// beyond it.
TEST_F(LayoutTest, NumbersBeyondTheIntRangeAreHeldAtIt) {
  Write("Morvane Property File\n(GUIHuge (btnBig (parmLocation (1e20 -1e20 2147483648 -3e9) "
        "parmColor (R 1e20 G -1e20 B 3e38))))");
  CGUILayout layout;
  ASSERT_TRUE(layout.Open());
  const CSmPropNode* entry = CGUILayout::GetEntry(layout.GetSection("GUIHuge"), "btnBig");
  ASSERT_NE(entry, nullptr);
  int x = 0, y = 0, w = 0, h = 0;
  CGUILayout::GetLocation(entry, x, y, w, h);
  EXPECT_EQ(x, INT_MAX);
  EXPECT_EQ(y, INT_MIN);
  EXPECT_EQ(w, INT_MAX);
  EXPECT_EQ(h, INT_MIN);
  int r = -1, g = -1, b = -1;
  CGUILayout::GetColor(entry, r, g, b);
  EXPECT_EQ(r, INT_MAX % 256);
  EXPECT_EQ(g, (INT_MIN % 256 + 256) % 256);
  EXPECT_EQ(b, INT_MAX % 256);
}

TEST(LayoutText, EscapesAndFontSizes) {
  EXPECT_EQ(CGUILayout::Unescape("a\\tb\\nc\\t"), "a\tb\nc\t");
  EXPECT_EQ(CGUILayout::Unescape("\\\\t"), "\\\t");
  EXPECT_EQ(CGUILayout::Unescape("plain"), "plain");
  const std::pair<int, int> sizes[] = {{0, 8}, {9, 8}, {10, 10}, {11, 10}, {12, 12}, {13, 12},
                                       {14, 14}, {15, 14}, {16, 16}, {17, 8}, {20, 8}, {-5, 8}};
  for (const auto& [size, points] : sizes) EXPECT_EQ(CGUILayout::FontPoints(size), points) << size;
}

}  // namespace

namespace {

// Every check box of the shipped event panels says what it does: its
// caption resolves to a text of the shipped string table.
TEST(ShippedLayout, EventPanelsCaptionEveryCheckBox) {
  CGUILayout::Defaults() = GUIDefaults{};
  vtest::ScratchRoots scratch;
  ASSERT_TRUE(scratch.Start("shippedlayout", vtest::ScratchRoots::kSplit));
  std::filesystem::create_directories(scratch.ro + "GUI");
  std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/GUI/GUILayout.mpf",
                             scratch.ro + "GUI/GUILayout.mpf");
  std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/Strings.mpf", scratch.ro + "Strings.mpf");
  ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  {
    CGUILayout layout;
    ASSERT_TRUE(layout.Open());
    const struct {
      const char* section;
      const char* box;
    } boxes[] = {{"GUIEventFreeForAll", "chkStartInAir"},     {"GUIEventFreeForAll", "chkEngineOn"},
                 {"GUIEventGlide", "chkUserControlsEngine"}, {"GUIEventGlide", "chkMustLandOnRunway"},
                 {"GUIEventPylonRace", "chkTurnHint"}};
    for (const auto& b : boxes) {
      SCOPED_TRACE(b.box);
      const CSmPropNode* entry = CGUILayout::GetEntry(layout.GetSection(b.section), b.box);
      ASSERT_NE(entry, nullptr);
      const std::string caption = CGUILayout::GetLabelText(entry);
      EXPECT_GE(caption.size(), 4u);
      EXPECT_NE(caption.rfind("str", 0), 0u) << "the caption's key is not in the string table: " << caption;
    }
  }
  CStringTable::FreeGlobalTable();
  scratch.Stop();
}

}  // namespace
