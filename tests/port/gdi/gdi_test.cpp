/*
 * Checks font creation, metrics and text drawing into one-bit bitmaps. The built-in font has fixed
 * sizes and shapes, so its tests compare exact numbers and pixels, while tests with font files
 * allow a range or are skipped when the fonts are not installed. The font source is a shared
 * setting, which the fixture switches and puts back. Draw turns a bitmap into strings, so a failed
 * comparison shows the glyph.
 */
#include "port/gdi/gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Restores the file source afterwards, because the tests outside this fixture expect fonts that
// are not built in.
class BuiltInFont : public testing::Test {
 protected:
  void SetUp() override { gdi::SetFontSource(gdi::FontSource::kBuiltIn); }
  void TearDown() override { gdi::SetFontSource(gdi::FontSource::kFiles); }
};

// Renders text into a bitmap and answers its rows as '#' and '.'.
std::vector<std::string> Draw(HFONT font, int w, int h, int x, int y, uint32_t align, const char* text) {
  // Rows are padded to whole bytes: 3 or 8 pixels take one byte, 9 would take two.
  std::vector<uint8_t> bits(size_t((w + 7) / 8 * h), 0);
  GdiBitmap1 target{bits.data(), w, h, (w + 7) / 8};
  EXPECT_TRUE(GdiTextOut(font, &target, x, y, align, text, int32_t(std::string(text).size())));
  std::vector<std::string> rows;
  for (int r = 0; r < h; ++r) {
    std::string row;
    // The leftmost pixel is the highest bit of its byte: column 0 is shifted by 7, and column 9
    // would be bit 6 of the second byte.
    for (int c = 0; c < w; ++c) row += (bits[size_t(r * target.stride + c / 8)] >> (7 - c % 8)) & 1 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST_F(BuiltInFont, MetricsFollowTheAskedSize) {
  struct Case {
    int height, width;
    int cell, ascent, advance;
  } cases[] = {{-7, 4, 9, 7, 6}, {-9, 5, 12, 9, 7}, {-12, 7, 15, 12, 9}, {15, 0, 15, 12, 10}};
  // A negative height asks for the character size and a positive one for the whole cell, so -12
  // and 15 both end in a 15-pixel cell. Width 0 leaves the width to the font.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    HFONT f = GdiCreateFont(c.height, c.width, 700, 0, "Arial");
    ASSERT_NE(f, 0u);
    EXPECT_TRUE(gdi::IsBuiltIn(f));
    GdiTextMetrics m;
    ASSERT_TRUE(GdiGetTextMetrics(f, &m));
    EXPECT_EQ(m.height, c.cell);
    EXPECT_EQ(m.ascent, c.ascent);
    GdiABC abc[2];
    ASSERT_TRUE(GdiGetCharABCWidths(f, 'A', 'B', abc));
    // The advance is the sum of all three parts. The cast keeps the sum signed, since a and c may
    // be negative.
    EXPECT_EQ(abc[0].a + int(abc[0].b) + abc[0].c, c.advance);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GdiGetTextExtent(f, "AB", 2, &w, &h));
    EXPECT_EQ(w, 2 * c.advance);
    EXPECT_EQ(h, c.cell);
    EXPECT_TRUE(GdiDeleteFont(f));
    EXPECT_FALSE(GdiDeleteFont(f));
  }
}

TEST_F(BuiltInFont, DrawsAtTheTopOrOnTheBaselineAndClips) {
  HFONT f = GdiCreateFont(-7, 4, 700, 0, "Arial");
  std::vector<std::string> top = Draw(f, 8, 9, 0, 0, GDI_ALIGN_TOP, "T");
  EXPECT_EQ(top[0], "#####...");
  EXPECT_EQ(top[6], "..#.....");
  EXPECT_EQ(top[7], "........");
  // The ascent of this font is 7, so a baseline at 7 puts the top of the cell at row 0 and the
  // picture must be the same.
  std::vector<std::string> base = Draw(f, 8, 9, 0, 7, GDI_ALIGN_BASELINE, "T");
  EXPECT_EQ(base, top);
  // Ink outside the bitmap is dropped, never written.
  std::vector<std::string> clipped = Draw(f, 3, 2, -2, -5, GDI_ALIGN_TOP, "T");
  // Shifted by -2 and -5, the bitmap's first pixel shows column 2, row 5 of the glyph, which is
  // the stem of the T.
  EXPECT_EQ(clipped[0], "#..");
  EXPECT_EQ(clipped[1], "#..");
  GdiDeleteFont(f);
}

TEST(GdiFont, RefusesBadArguments) {
  GdiABC abc[1];
  GdiTextMetrics m;
  EXPECT_FALSE(GdiGetCharABCWidths(12345, 0, 0, abc));
  EXPECT_FALSE(GdiGetTextMetrics(12345, &m));
  HFONT f = GdiCreateFont(-9, 5, 700, 0, "Arial");
  // A range whose first character comes after its last is refused, as is a last character above
  // 255.
  EXPECT_FALSE(GdiGetCharABCWidths(f, 10, 5, abc));
  EXPECT_FALSE(GdiGetCharABCWidths(f, 0, 256, abc));
  uint8_t byte = 0;
  GdiBitmap1 tooNarrow{&byte, 16, 1, 1};  // 16 pixels need two bytes a row
  EXPECT_FALSE(GdiTextOut(f, &tooNarrow, 0, 0, GDI_ALIGN_TOP, "x", 1));
  EXPECT_FALSE(GdiGetTextExtent(f, nullptr, 3, nullptr, nullptr));
  GdiDeleteFont(f);
}

TEST(GdiFont, FaceNamesMapToInstalledFiles) {
  // Weight 700 selects the bold file and a nonzero last argument the italic one; the case of the
  // face name does not matter.
  const std::string sans = gdi::FontFileFor("Arial", 700, 0);
  if (sans.empty()) GTEST_SKIP() << "Liberation fonts are not installed";
  EXPECT_NE(sans.find("LiberationSans-Bold.ttf"), std::string::npos);
  EXPECT_NE(gdi::FontFileFor("arial", 400, 1).find("LiberationSans-Italic.ttf"), std::string::npos);
  EXPECT_NE(gdi::FontFileFor("Courier New", 400, 0).find("LiberationMono-Regular.ttf"), std::string::npos);
  EXPECT_NE(gdi::FontFileFor("Times New Roman", 700, 1).find("LiberationSerif-BoldItalic.ttf"), std::string::npos);
  EXPECT_EQ(gdi::FontFileFor("/no/such/font.ttf", 400, 0), "");
  HFONT f = GdiCreateFont(-12, 7, 700, 0, "Arial");
  EXPECT_FALSE(gdi::IsBuiltIn(f));
  GdiTextMetrics m;
  ASSERT_TRUE(GdiGetTextMetrics(f, &m));
  EXPECT_GE(m.height, 12);
  EXPECT_LE(m.height, 16);
  GdiDeleteFont(f);
}

}  // namespace
