// Text drawn with the font glyphs over the viewport, and the console drawn
// with it, captured from a hardware-style device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/proplist.h"
#include "foundation/tunables.h"
#include "tests/g3/g3_fixture.h"
#include "views/textrenderer.h"

namespace {

class TextDrawing : public G3Test {
 protected:
  void SetUp() override {
    G3Test::SetUp();
    std::memset(CTextRenderer::s_fonts, 0, sizeof CTextRenderer::s_fonts);
    g3ortho(0, 640, 0, 480, -1, 1);
    g3loadidentity();
  }
  void TearDown() override {
    std::memset(CTextRenderer::s_fonts, 0, sizeof CTextRenderer::s_fonts);
    CGenericData::GetList().Clear();
    G3Test::TearDown();
  }
  // Every glyph of a font gets the same cell size; 'A' sits at (16, 32).
  static void SetFont(int index, int width, int height) {
    for (auto& g : CTextRenderer::s_fonts[index].glyphs) g = {0, 0, width, height};
    CTextRenderer::s_fonts[index].glyphs['A'] = {16, 32, width, height};
  }
  static void Draw(float x, float y, float size, const char* text, int flags = 1,
                   const float* box = nullptr, const uint8_t* colour = nullptr) {
    CTextRenderer::DrawString(x, y, 0, size, 255, 0, 0, 0, str(text), box, colour, flags);
  }
  // The faces of the frame, opaque and translucent, from left to right.
  std::vector<CapturedFace> Faces() {
    g3drawframe();
    std::vector<CapturedFace> faces;
    for (auto& band : rec->take()) {
      for (auto& f : band.faces) faces.push_back(f);
      for (auto& f : band.translucent) faces.push_back(f);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const CapturedFace& a, const CapturedFace& b) {
      return a.vertices[0].x < b.vertices[0].x;
    });
    return faces;
  }
  static std::vector<CapturedFace> OfColour(const std::vector<CapturedFace>& faces, int r, int g,
                                            int b) {
    std::vector<CapturedFace> out;
    for (const auto& f : faces)
      if (f.color[0] == r && f.color[1] == g && f.color[2] == b) out.push_back(f);
    return out;
  }
};

TEST_F(TextDrawing, GlyphsAreQuadsAlongThePen) {
  SetFont(0, 10, 16);
  Draw(0.1f, 0.5f, 16.0f / 480.0f, "AB");  // scale 1 with the small font
  auto faces = Faces();
  ASSERT_EQ(faces.size(), 2u);
  const auto& v = faces[0].vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[0].x, 64, 1e-3);
  EXPECT_NEAR(v[0].y, 240, 1e-3);
  EXPECT_NEAR(v[2].x, 74, 1e-3);
  EXPECT_NEAR(v[2].y, 256, 1e-3);
  EXPECT_FLOAT_EQ(v[0].u, 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(v[0].v, 1.0f - 48.0f / 255.0f);
  EXPECT_FLOAT_EQ(v[2].u, 26.0f / 255.0f);
  EXPECT_FLOAT_EQ(v[2].v, 1.0f - 32.0f / 255.0f);
  EXPECT_NEAR(faces[1].vertices[0].x, 74, 1e-3);
  EXPECT_EQ(faces[0].color[0], 255);
  EXPECT_EQ(faces[0].color[1], 0);
}

TEST_F(TextDrawing, LargeFontAboveTheThreshold) {
  SetFont(0, 10, 150);
  SetFont(1, 20, 300);
  Draw(0, 0.5f, 0.375f, "A");  // 480 * 0.375 / 150 = 1.2 exactly: still the small font
  auto faces = Faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].vertices[1].x - faces[0].vertices[0].x, 12, 1e-3);
  Draw(0, 0.5f, 0.5f, "A");  // scale 1.6: the large font at 480 * 0.5 / 300
  faces = Faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].vertices[1].x - faces[0].vertices[0].x, 16, 1e-3);
}

TEST_F(TextDrawing, GlyphsWithThePenOutsideAreSkipped) {
  SetFont(0, 10, 16);
  Draw(-0.05f, 0.5f, 16.0f / 480.0f, "AAAAA");  // pen at -32, -22, -12, -2, then 8
  auto faces = Faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].vertices[0].x, 8, 1e-3);
  Draw(0.1f, 1.5f, 16.0f / 480.0f, "AA");  // above the viewport
  EXPECT_TRUE(Faces().empty());
}

TEST_F(TextDrawing, WithoutFontsOnlyTheBoxDraws) {
  const float box[4] = {0.6f, 0.1f, 0.5f, 0.4f};
  const uint8_t colour[4] = {200, 200, 200, 128};
  Draw(0.1f, 0.5f, 0.03f, "AB");
  EXPECT_TRUE(Faces().empty());
  Draw(0.1f, 0.5f, 0.03f, "AB", CTextRenderer::kDrawBox, box, colour);
  auto faces = Faces();
  ASSERT_EQ(faces.size(), 5u);  // fill, two shadow strips, two highlight strips
  EXPECT_EQ(OfColour(faces, 0, 0, 0).size(), 2u);
  EXPECT_EQ(OfColour(faces, 255, 255, 255).size(), 2u);
  const auto fill = OfColour(faces, 200, 200, 200);
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_NEAR(fill[0].vertices[0].x, 64, 1e-3);
  EXPECT_NEAR(fill[0].vertices[0].y, 240, 1e-3);
  EXPECT_NEAR(fill[0].vertices[2].x, 256, 1e-3);
  EXPECT_NEAR(fill[0].vertices[2].y, 288, 1e-3);
  Draw(0.1f, 0.5f, 0.03f, "", CTextRenderer::kDrawBox, nullptr, colour);  // no box given
  EXPECT_TRUE(Faces().empty());
}

TEST_F(TextDrawing, ConsoleDrawsPromptHistoryAndPanel) {
  SetFont(0, 8, 16);
  CConsole console;
  double before[16], after[16], n0, f0, n1, f1;
  g3getprojection(before, &n0, &f0);

  console.Draw();  // closed: nothing
  EXPECT_TRUE(Faces().empty());

  console.SetState(1);
  console.OnChar('h');
  console.Draw();
  g3getprojection(after, &n1, &f1);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_EQ(n0, n1);
  EXPECT_EQ(f0, f1);

  auto faces = Faces();
  // "> h" is three glyphs, then the dark panel over the upper half.
  ASSERT_EQ(faces.size(), 4u);
  const auto glyphs = OfColour(faces, 255, 0, 0);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_NEAR(glyphs[0].vertices[0].x, 6.4, 1e-3);   // x = 0.01
  EXPECT_NEAR(glyphs[0].vertices[0].y, 244.8, 1e-3);  // y = 0.51
  const auto panel = OfColour(faces, 0, 0, 0);
  ASSERT_EQ(panel.size(), 1u);
  ASSERT_EQ(panel[0].vertices.size(), 4u);
  EXPECT_NEAR(panel[0].vertices[0].y, 240, 1e-3);
  EXPECT_NEAR(panel[0].vertices[2].x, 640, 1e-3);
  EXPECT_NEAR(panel[0].vertices[2].y, 480, 1e-3);
}

}  // namespace
