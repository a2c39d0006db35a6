// The Glide renderer's glyph textures, built from the engine's one-bit sheets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "plugins/glide/render.h"
#include "tests/plugins/glide/glide_render.h"

namespace {

// Builds a renderer on a described board for each test, with three blank 256 x 256 sheets at one
// bit a pixel, 8192 bytes each. The tests ink bits and read the texels back, or build the table
// twice and follow the texture ids through the cache. The table points into the fixture's vectors,
// so resizing one would leave its sheet dangling.
class GlideFont : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    render = glidetest::ConstructOnBoard("type=3,fb=12,tmus=2");
    ASSERT_NE(render, nullptr);
    for (auto& b : bits) b.assign(8192, 0);
    tables.count = 3;
    for (int i = 0; i < 3; ++i) {
      tables.sheets[i].size = uint32_t(i + 1);
      tables.sheets[i].bits = bits[i].data();
      tables.sheets[i].edge = 256;
    }
  }
  void TearDown() override {
    DestroyRender();
    g3exit();
  }
  CGlideRender* render = nullptr;
  std::vector<uint8_t> bits[3];
  FontTables tables{};
};

TEST_F(GlideFont, InkIsOpaqueWhiteTheRestTransparentWhite) {
  // The highest bit is the leftmost pixel: 0x81 inks pixels 0 and 7, and the low bit of byte 8191
  // inks texel 65535.
  bits[0][0] = 0x81;
  bits[0][32 * 255 + 31] = 0x01;  // the last pixel of the bottom row
  ASSERT_TRUE(render->NewFontTable(&tables));
  const uint16_t* t = render->FontTexels(0);
  ASSERT_NE(t, nullptr);
  const uint16_t row[8] = {0xFFFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(t[x], row[x]) << x;
  EXPECT_EQ(t[8], 0x7FFF);
  EXPECT_EQ(t[256 * 256 - 1], 0xFFFF);
  EXPECT_EQ(t[256 * 256 - 2], 0x7FFF);
}

TEST_F(GlideFont, EachSheetIsATextureAndANewTableReleasesTheOld) {
  ASSERT_TRUE(render->NewFontTable(&tables));
  ASSERT_EQ(render->FontSheetCount(), 3);
  const int32_t first = render->FontTextureId(0);
  EXPECT_EQ(render->FontTextureId(1), first + 1);
  EXPECT_EQ(render->FontTextureId(2), first + 2);
  for (int i = 0; i < 3; ++i) EXPECT_NE(render->TexCache()->Find(first + i), nullptr);
  ASSERT_TRUE(render->NewFontTable(&tables));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render->TexCache()->Find(first + i), nullptr);
  // The second table's ids follow the first's three, so an old id does not find a new sheet.
  EXPECT_EQ(render->FontTextureId(0), first + 3);
}

}  // namespace
