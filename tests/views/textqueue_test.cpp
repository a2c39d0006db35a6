// The text renderer's queues, its measure and its fonts from files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/platform.h"
#include "tests/g3/g3_fixture.h"
#include "tests/views/overlay_frame.h"
#include "views/textrenderer.h"

namespace {

class TextQueue : public G3Test {
 protected:
  void SetUp() override {
    G3Test::SetUp();
    renderer = std::make_unique<CTextRenderer>();
    g3ortho(0, 640, 0, 480, -1, 1);
    g3loadidentity();
  }
  void TearDown() override {
    renderer.reset();
    G3Test::TearDown();
  }
  static void SetFont(int index, int width, int height) {
    for (auto& g : CTextRenderer::s_fonts[index].glyphs) g = {0, 0, width, height};
    CTextRenderer::s_fonts[index].glyphs['W'] = {0, 0, 2 * width, height};
  }
  int DrawnFaces() {
    g3drawframe();
    int n = 0;
    for (auto& band : rec->take()) n += int(band.faces.size() + band.translucent.size());
    return n;
  }
  std::unique_ptr<CTextRenderer> renderer;
};

TEST_F(TextQueue, QueuedTextsDrawEveryFrameUntilCleared) {
  SetFont(0, 10, 16);
  const uint8_t red[4] = {255, 0, 0, 0};
  const float box[4] = {0.6f, 0.1f, 0.5f, 0.4f};
  const uint8_t grey[4] = {90, 90, 90, 200};
  std::string text = "AB";
  CTextRenderer::QueueText(0.1f, 0.5f, 0, 16.0f / 480, red, text.c_str(), nullptr, nullptr, CTextRenderer::kNoBox);
  text = "changed";  // the queue holds its own copy
  CTextRenderer::QueueBox(box, grey);
  CTextRenderer::TextRecord record{0.2f, 0.2f, 0, 16.0f / 480, 0x1FF, 0x100, 7, 300, "C", {}, {}, CTextRenderer::kNoBox};
  CTextRenderer::QueueText(record);
  ASSERT_EQ(CTextRenderer::GetQueuedTexts().size(), 2u);
  EXPECT_STREQ(CTextRenderer::GetQueuedTexts()[0].text.c_str(), "AB");
  // The record's colour integers give their low bytes.
  const uint8_t* c = CTextRenderer::GetQueuedTexts()[1].colour;
  EXPECT_EQ(c[0], 0xFF);
  EXPECT_EQ(c[1], 0x00);
  EXPECT_EQ(c[2], 7);
  EXPECT_EQ(c[3], 300 & 0xFF);

  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 5 + 3);  // the bevelled box, then three glyphs
  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 8);
  CTextRenderer::ClearQueue();
  EXPECT_TRUE(CTextRenderer::GetQueuedTexts().empty());
  EXPECT_TRUE(CTextRenderer::GetQueuedBoxes().empty());
  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 0);
}

TEST_F(TextQueue, AnEmptyTextWithItsBoxDrawsTheBox) {
  SetFont(0, 10, 16);
  const uint8_t red[4] = {255, 0, 0, 0};
  const float box[4] = {0.6f, 0.1f, 0.5f, 0.4f};
  const uint8_t grey[4] = {90, 90, 90, 200};
  CTextRenderer::QueueText(0.1f, 0.5f, 0, 0.03f, red, "", box, grey, CTextRenderer::kDrawBox);
  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 5);
}

TEST_F(TextQueue, MeasureIsTheSumOfTheGlyphWidthsScaled) {
  SetFont(0, 10, 16);
  SetFont(1, 20, 32);
  // Scale 1.5 with the small font is above 1.2: the large font at 0.75.
  EXPECT_NEAR(CTextRenderer::MeasureString(24.0f / 480, "AW"), (20 + 40) * 0.75 / 640, 1e-6);
  // Scale 1 with the small font.
  EXPECT_NEAR(CTextRenderer::MeasureString(16.0f / 480, "AW"), (10 + 20) * 1.0 / 640, 1e-6);
  EXPECT_EQ(CTextRenderer::MeasureString(16.0f / 480, ""), 0.0);
}

TEST_F(TextQueue, AFontWithoutMetricsDrawsAndMeasuresNothing) {
  // The constructor zeroed both tables.
  EXPECT_EQ(CTextRenderer::MeasureString(0.03f, "AB"), 0.0);
  const uint8_t red[4] = {255, 0, 0, 0};
  CTextRenderer::QueueText(0.1f, 0.5f, 0, 0.03f, red, "AB", nullptr, nullptr, CTextRenderer::kNoBox);
  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 0);
  // The small font loaded but not the large one: large texts draw nothing.
  SetFont(0, 10, 16);
  CTextRenderer::ClearQueue();
  CTextRenderer::QueueText(0.1f, 0.5f, 0, 0.2f, red, "AB", nullptr, nullptr, CTextRenderer::kNoBox);
  CTextRenderer::DrawQueued();
  EXPECT_EQ(DrawnFaces(), 0);
}

// Fonts read through the file manager: the default data set, or files of
// the test's own in a scratch read-only root.
class FontFiles : public vtest::OverlayFrame {
 protected:
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(roots.ro + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> Metrics(int height) {
    std::vector<uint8_t> m(CTextRenderer::kMetricsSize, 0);
    for (int c = 0; c < 256; ++c) {
      const int32_t rec[4] = {c % 16 * 16, c / 16 * 16, 9, height};
      std::memcpy(&m[8 + size_t(c) * 16], rec, sizeof rec);
    }
    return m;
  }
  CTextRenderer renderer;
};

TEST_F(FontFiles, MetricsAreReadAndBadOnesLeaveTheTableZeroed) {
  ASSERT_TRUE(mfSetRORoot(roots.ro.c_str()));
  Write("font1a.dat", Metrics(16));
  std::vector<uint8_t> cut = Metrics(32);
  cut.resize(4000);  // truncated
  Write("font1b.dat", cut);
  CTextRenderer::LoadFonts();
  EXPECT_EQ(CTextRenderer::s_fonts[0].Height(), 16);
  EXPECT_EQ(CTextRenderer::s_fonts[0].glyphs['A'].x, 'A' % 16 * 16);
  EXPECT_EQ(CTextRenderer::s_fonts[0].glyphs['A'].y, 'A' / 16 * 16);
  EXPECT_EQ(CTextRenderer::s_fonts[0].glyphs['A'].width, 9);
  EXPECT_EQ(CTextRenderer::s_fonts[1].Height(), 0);
  EXPECT_GT(CTextRenderer::s_fonts[0].texture, 0);
  EXPECT_GT(CTextRenderer::s_fonts[1].texture, 0);
  CTextRenderer::FreeFonts();
  EXPECT_EQ(CTextRenderer::s_fonts[0].texture, 0);
  EXPECT_EQ(CTextRenderer::s_fonts[1].texture, 0);
}

TEST_F(FontFiles, DefaultFontsHaveTheirMetrics) {
  CTextRenderer::LoadFonts();
  EXPECT_EQ(CTextRenderer::s_fonts[0].Height(), 16);
  EXPECT_EQ(CTextRenderer::s_fonts[1].Height(), 32);
  for (const auto& font : CTextRenderer::s_fonts)
    for (int c = 32; c < 127; ++c) {
      const auto& g = font.glyphs[c];
      EXPECT_GT(g.width, 0) << c;
      EXPECT_GE(g.x, 0);
      EXPECT_LE(g.x + g.width, 256);
      EXPECT_LE(g.y + g.height, 256);
    }
  CTextRenderer::FreeFonts();
}

}  // namespace

namespace {

TEST_F(FontFiles, AMissingFontIsLoggedOnceAndDrawsNothing) {
  ASSERT_TRUE(mfSetRORoot(roots.ro.c_str()));  // no font files at all
  CTextRenderer::LoadFonts();
  EXPECT_EQ(CTextRenderer::s_fonts[0].Height(), 0);
  const uint8_t red[4] = {255, 0, 0, 0};
  CTextRenderer::QueueText(0.1f, 0.5f, 0, 0.03f, red, "Lost", nullptr, nullptr, CTextRenderer::kNoBox);
  for (int i = 0; i < 3; ++i)
    DrawFrame([] { CTextRenderer::DrawQueued(); });
  std::ifstream in(roots.rw + "Error.log");
  std::stringstream log;
  log << in.rdbuf();
  const std::string text = log.str();
  EXPECT_NE(text.find("no font metrics font1a.dat"), std::string::npos) << text;
  const std::string once = "a text is drawn with a font that has no metrics";
  const size_t first = text.find(once);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(once, first + 1), std::string::npos) << text;
  CTextRenderer::ClearQueue();
}

}  // namespace
