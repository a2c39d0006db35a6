/*
 * Checks the glyph sheets that CWinPlatform builds, the text it renders from them, and its clock,
 * memory and string calls. Sheets of the built-in font must equal stored images byte for byte,
 * while sheets made from installed font files are held to layout and width rules, because their
 * pixels depend on the machine. The font source is a setting that outlasts a single test, so the
 * fixture selects the built-in font and later switches back to files. Text images are fetched with
 * two RenderText calls, the first with a null buffer to learn the size.
 */
#include "foundation/winplatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "port/gdi/gdi.h"

namespace {

// The glyph sheets of the built-in font, so the results do not depend on the
// fonts installed.
class GlyphSheets : public testing::Test {
 protected:
  void SetUp() override { gdi::SetFontSource(gdi::FontSource::kBuiltIn); }
  // The tests without this fixture rely on this: one of them expects that its sheets do not come
  // from the built-in font.
  void TearDown() override { gdi::SetFontSource(gdi::FontSource::kFiles); }
};

// Puts a binary PBM header before the sheet's bits. 256 x 256 pixels at one bit each are 8192
// bytes, and rows of 32 whole bytes need no padding, so the bits go out unchanged.
std::string Pbm(const GlyphSheet& sheet) {
  std::string out = "P4\n256 256\n";
  out.append(reinterpret_cast<const char*>(sheet.bits), 8192);
  return out;
}

// A missing file reads as empty text, so the comparison with the golden fails and prints its name.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks the layout rules every sheet follows, whatever the font.
void ExpectLayout(const GlyphSheet& sheet, int size) {
  EXPECT_EQ(sheet.size, uint32_t(size));
  EXPECT_EQ(sheet.edge, 256);
  ASSERT_NE(sheet.bits, nullptr);
  // The box of 'A' gives the row height that all boxes from code 31 on must share.
  const int h = sheet.boxes[65].height;
  EXPECT_GT(h, 0);
  // These codes have no width, yet each still moves x on by the one-pixel gap, which is why code
  // 31 starts at x 32.
  for (int c = 0; c <= 30; ++c) {
    EXPECT_EQ(sheet.boxes[c].x, 1 + c) << c;
    EXPECT_EQ(sheet.boxes[c].y, 1) << c;
    EXPECT_EQ(sheet.boxes[c].width, 0) << c;
  }
  EXPECT_EQ(sheet.boxes[31].x, 32);
  EXPECT_EQ(sheet.boxes[31].y, 1);
  for (int c = 31; c < 256; ++c) {
    const GlyphBox& b = sheet.boxes[c];
    EXPECT_EQ(b.height, h) << c;
    EXPECT_LE(b.x + b.width, 254) << c;
    EXPECT_LE(b.y + b.height, 256) << c;
    const GlyphBox& p = sheet.boxes[c - 1];
    if (b.y == p.y) {
      EXPECT_EQ(b.x, p.x + p.width + 1) << c;
    } else {
      EXPECT_EQ(b.x, 1) << c;
      EXPECT_EQ(b.y, p.y + h + 1) << c;
      // A new row is right only if the box had no room left. After a box at x 240 of width 10, a
      // box of width 4 gives 240 + 10 + 1 + 4 + 1 = 256, which is above 255, so it wraps.
      EXPECT_GT(p.x + p.width + 1 + b.width + 1, 255) << c;  // it did not fit
    }
  }
}

TEST_F(GlyphSheets, BuiltInSheetsMatchTheirGoldens) {
  CWinPlatform platform;
  FontTables* fonts = nullptr;
  ASSERT_TRUE(platform.GetFontTables(&fonts));
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->count, 3);
  for (int size = 1; size <= 3; ++size) {
    SCOPED_TRACE(size);
    const GlyphSheet& sheet = fonts->sheets[size - 1];
    ExpectLayout(sheet, size);
    EXPECT_TRUE(gdi::IsBuiltIn(sheet.font));
    const std::string name = "/foundation/glyphs_size" + std::to_string(size) + ".pbm";
    // Written before the comparison below, so a run that makes new goldens compares the sheets
    // with the files it has just written.
    if (std::getenv("VELTARO_WRITE_GOLDENS")) {
      std::ofstream(std::string(VELTARO_TEST_DATA) + name, std::ios::binary) << Pbm(sheet);
    }
    EXPECT_EQ(Pbm(sheet), ReadFile(VELTARO_TEST_DATA + name)) << "golden " << name;
  }
  // Box heights follow the sizes' line heights.
  EXPECT_LT(fonts->sheets[0].boxes['A'].height, fonts->sheets[1].boxes['A'].height);
  EXPECT_LT(fonts->sheets[1].boxes['A'].height, fonts->sheets[2].boxes['A'].height);
}

TEST(GlyphSheetsFromFiles, FreeTypeSheetsFollowTheLayout) {
  if (gdi::FontFileFor("Arial", 700, 0).empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  CWinPlatform platform;
  FontTables* fonts = nullptr;
  ASSERT_TRUE(platform.GetFontTables(&fonts));
  for (int size = 1; size <= 3; ++size) {
    SCOPED_TRACE(size);
    const GlyphSheet& sheet = fonts->sheets[size - 1];
    EXPECT_FALSE(gdi::IsBuiltIn(sheet.font));
    ExpectLayout(sheet, size);
    GdiABC abc[256];
    ASSERT_TRUE(GdiGetCharABCWidths(sheet.font, 0, 255, abc));
    // The box spans the whole advance. A and C can be negative where a glyph overhangs its cell,
    // so B is cast to int to keep the sum signed.
    for (int c = 31; c < 256; ++c) EXPECT_EQ(sheet.boxes[c].width, abc[c].a + int(abc[c].b) + abc[c].c) << c;
    // A bold 'W' is wider than an 'i', and some ink lies inside its box.
    const GlyphBox& w = sheet.boxes['W'];
    EXPECT_GT(w.width, sheet.boxes['i'].width);
    // A row is 32 bytes with the leftmost pixel in the highest bit: x = 10 is byte 1, shifted
    // right by 5.
    int ink = 0;
    for (int y = w.y; y < w.y + w.height; ++y)
      for (int x = w.x; x < w.x + w.width; ++x) ink += (sheet.bits[y * 32 + x / 8] >> (7 - x % 8)) & 1;
    EXPECT_GT(ink, 0);
  }
}

TEST_F(GlyphSheets, RenderTextRecordsAndBitmaps) {
  CWinPlatform platform;
  FontTables* fonts = nullptr;
  platform.GetFontTables(&fonts);
  // Deferred: the record, and the size from the boxes' widths.
  EXPECT_EQ(platform.RenderText(nullptr, 4, 10, "Hi", 2, 1), 140u);
  uint8_t record[140];
  // The filler shows that the bytes checked below were written by the call.
  std::memset(record, 0xEE, sizeof record);
  const int wH = fonts->sheets[0].boxes['H'].width, wi = fonts->sheets[0].boxes['i'].width;
  // The result is the size of the finished bitmap, not of the record. The width is rounded up to
  // 32 pixels: a sum of 14 gives 32 pixels, 4 bytes a row and 40 bytes for 10 rows.
  EXPECT_EQ(platform.RenderText(record, 4, 10, "Hi", 2, 1), 10u * (uint32_t((wH + wi + 31) / 32 * 32) / 8));
  EXPECT_EQ(record[0], 0x78);
  EXPECT_EQ(record[3], 0x12);
  EXPECT_EQ(record[4], 1);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 8), "Hi");
  const std::string longText(300, 'x');
  platform.RenderText(record, 9, 10, longText.c_str(), 300, 1);
  EXPECT_EQ(record[4], 3);
  // The text starts at byte 8, so 128 characters end at byte 136 and leave room for the terminator
  // within the 140 bytes.
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(record + 8)), 128u);
  // Immediate: a W x height bitmap with ink in it.
  const uint32_t bytes = platform.RenderText(nullptr, 5, 12, "Hello", 5, 0);
  ASSERT_EQ(bytes % 12, 0u);
  ASSERT_GT(bytes, 0u);
  std::string bits(bytes, '\0');
  EXPECT_EQ(platform.RenderText(bits.data(), 5, 12, "Hello", 5, 0), bytes);
  EXPECT_NE(bits.find_first_not_of('\0'), std::string::npos);
}

TEST(WinPlatform, ClockMemoryAndStrings) {
  CWinPlatform platform;
  const uint32_t t0 = platform.GetMilliseconds();
  Sleep(20);
  // Unsigned subtraction stays right if the counter wraps in between, and 19 allows for rounding
  // to whole milliseconds.
  EXPECT_GE(platform.GetMilliseconds() - t0, 19u);
  EXPECT_GT(platform.GetFreeMemory(), 0u);
  // Starts non-empty, so the check below proves that LoadString cleared the buffer although it
  // found no string.
  char buf[8] = "x";
  EXPECT_EQ(platform.LoadString(100, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(platform.Reserved(1, 2, 3, 4, 5), 0u);
  EXPECT_EQ(platform.PumpMessages(), 0u);
}

}  // namespace

namespace {

// The rows of a one-bit text image that hold ink (top row 0).
std::vector<int> InkRows(CWinPlatform& platform, const char* text, uint8_t height) {
  const uint32_t length = uint32_t(std::strlen(text));
  const uint32_t bytes = platform.RenderText(nullptr, 5, height, text, length, 0);
  std::string bits(bytes, '\0');
  platform.RenderText(bits.data(), 5, height, text, length, 0);
  std::vector<int> rows;
  const uint32_t stride = bytes / height;
  for (uint32_t y = 0; y < height; ++y)
    if (bits.substr(y * stride, stride).find_first_not_of('\0') != std::string::npos) rows.push_back(int(y));
  return rows;
}

// In the flight's small cell (9 pixels at 640 x 480) the tails of y and g
// reach below the capitals' baseline, and the capitals keep their full
// height: "Player Squadron" does not read "Plaver Souadron".
TEST(WinPlatform, TextInTheSmallCellKeepsItsDescendersAndItsCapitals) {
  CWinPlatform platform;
  const std::vector<int> capitals = InkRows(platform, "HPLE", 9), tails = InkRows(platform, "ygqp", 9);
  // At height 20 the capitals have ample room, so an equal number of ink rows at height 9 means
  // that none was cut off.
  const std::vector<int> tallCapitals = InkRows(platform, "HPLE", 20);
  ASSERT_FALSE(capitals.empty());
  ASSERT_FALSE(tails.empty());
  EXPECT_GT(tails.back(), capitals.back()) << "the descenders are cut at the baseline";
  EXPECT_EQ(capitals.size(), tallCapitals.size()) << "the capitals lose rows at the top";
}

}  // namespace
