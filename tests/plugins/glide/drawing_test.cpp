// The Glide renderer's drawing of one band: table fog on the last clip band,
// depth bias of biased faces, point faces, the order of the textured lists,
// the level each textured face is drawn with, the sorting of translucent
// faces and the text items drawn from the glyph sheets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/winplatform.h"
#include "port/gdi/gdi.h"
#include "tests/support/png.h"
#include "tests/plugins/glide/glide_band.h"

namespace {

using glidetest::Band;
using glidetest::Face;
using glidetest::GlideBand;

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

TEST_F(GlideBand, LastClipBandLoadsTheFogTableOtherBandsDrawWithoutFog) {
  Face fogged(501, 0, 0);
  Draw(fogged, 2, 3);
  EXPECT_EQ(glide::State().fogMode, 2);
  const uint8_t ramp[] = {255, 192, 129, 66, 33, 16, 8, 4, 2, 1, 0};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(glide::State().fogTable[63 - k], ramp[k]) << 63 - k;
  EXPECT_EQ(glide::State().fogTable[0], 0);
  Draw(fogged, 1, 3);
  EXPECT_EQ(glide::State().fogMode, 0);
  Face clear(501, 0, 1);
  Draw(clear, 2, 3);
  EXPECT_EQ(glide::State().fogMode, 0);
}

TEST_F(GlideBand, BiasedFaceIsDrawnNearerAndTheBiasIsResetAfterIt) {
  struct Case {
    uint32_t shade;
    int bias;
  };
  for (const Case c : {Case{0, 0}, Case{1, -18}, Case{2, -35}, Case{3, -52}}) {
    SCOPED_TRACE(c.shade);
    Face face(501, c.shade, 1);
    Draw(face, 0, 3);
    // W 501 of the range 1 ... 1001 is depth 500 x 65534 / 1000 + 1.
    EXPECT_EQ(int(Depth(300, 200)), 32768 + c.bias);
    EXPECT_EQ(glide::State().depthBias, 0);
    EXPECT_EQ(Back(300, 200), kRed);
  }
}

TEST_F(GlideBand, BiasedFaceIsDrawnAfterTheUnbiasedOnes) {
  // The biased face comes first in the list; its bias of -35 brings it to
  // the depth of the unbiased face (W 501 less 35 is W 32733, the depth of
  // q 500.4735), so with "less or equal" the face drawn last shows.
  Face biased({{100, 100}, {500, 100}, {500, 300}, {100, 300}}, 501, 0, 255, 0);
  for (G3DeviceVertex& v : biased.v) v.shade = 2;
  Face unbiased({{200, 150}, {400, 150}, {400, 250}, {200, 250}}, 500.4735, 255, 0, 0);
  Band b;
  b.heads[0] = Band::Chain({&biased, &unbiased});
  Draw(b);
  EXPECT_EQ(int(Depth(150, 200)), 32768 - 35);
  EXPECT_EQ(int(Depth(260, 230)), 32768 - 35);
  EXPECT_EQ(Back(260, 230), kGreen);
  EXPECT_EQ(Back(150, 200), kGreen);
  EXPECT_EQ(glide::State().depthBias, 0);
}

TEST_F(GlideBand, PointsFaceDrawsOnePointAtEachVertex) {
  Face points({{100, 100}, {200, 150}, {300, 120}}, 501, 0, 255, 0);
  points.head.flags = G3FACE_POINTS;
  Band b;
  b.heads[0] = &points.head;
  Draw(b);
  EXPECT_EQ(Back(100, 100), kGreen);
  EXPECT_EQ(Back(200, 150), kGreen);
  EXPECT_EQ(Back(300, 120), kGreen);
  // Nothing between them: no polygon, no line.
  for (auto [x, y] : {std::pair{200, 125}, {150, 125}, {250, 135}, {101, 100}}) EXPECT_EQ(Back(x, y), 0) << x << "," << y;
}

TEST_F(GlideBand, TexturedListsAreVisitedInAlternatingOrder) {
  // Two lists draw the same square at the same depth; with "less or equal"
  // the list visited last shows.
  TexCacheEntry* red = Texture(255, 0, 0);
  TexCacheEntry* blue = Texture(0, 0, 255);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(blue, nullptr);
  Face a({{200, 100}, {400, 100}, {400, 300}, {200, 300}}, 501, 255, 255, 255);
  Face b({{200, 100}, {400, 100}, {400, 300}, {200, 300}}, 501, 255, 255, 255);
  a.Level(2);
  b.Level(2);
  Band band;
  band.List(red, {&a});
  band.List(blue, {&b});
  std::vector<uint16_t> shown;
  for (int call = 0; call < 4; ++call) {
    Draw(band);
    shown.push_back(Back(300, 200));
  }
  ASSERT_TRUE(shown[0] == kRed || shown[0] == kBlue) << shown[0];
  EXPECT_NE(shown[1], shown[0]);
  EXPECT_EQ(shown[2], shown[0]);
  EXPECT_EQ(shown[3], shown[1]);
}

TEST_F(GlideBand, ListIsDrawnWithTheFinestLevelAskedForSoFar) {
  // Faces asking for levels 3, 1, 2: the first is drawn with level 3, the
  // other two with level 1, so level 2 never reaches the card.
  TexCacheEntry* t = Texture(0, 255, 0, 1);
  ASSERT_NE(t, nullptr);
  Face f3({{100, 100}, {200, 100}, {200, 200}, {100, 200}}, 501, 255, 255, 255);
  Face f1({{250, 100}, {350, 100}, {350, 200}, {250, 200}}, 501, 255, 255, 255);
  Face f2({{400, 100}, {500, 100}, {500, 200}, {400, 200}}, 501, 255, 255, 255);
  f3.Level(3);
  f1.Level(1);
  f2.Level(2);
  Band band;
  band.List(t, {&f3, &f1, &f2});
  Draw(band);
  const uint32_t* downloads = render->GetLevelsResident();
  EXPECT_EQ(downloads[1], 1u);
  EXPECT_EQ(downloads[2], 0u);
  EXPECT_EQ(downloads[3], 1u);
  EXPECT_EQ(render->GetBytesResident(), 0x8000u + 0x800u);
  for (int x : {150, 300, 450}) EXPECT_EQ(Back(x, 150), kGreen) << x;
}

TEST_F(GlideBand, TranslucentFacesAreDrawnFarthestFirstWithoutDepthWrites) {
  // Three half-opaque squares over each other, listed near, far, middle.
  auto square = [](double q, uint8_t r, uint8_t g, uint8_t b) {
    Face f({{200, 100}, {400, 100}, {400, 300}, {200, 300}}, q, r, g, b);
    f.head.intensity = 128;
    return f;
  };
  Face nearBlue = square(101, 0, 0, 255), farRed = square(901, 255, 0, 0), midGreen = square(501, 0, 255, 0);
  Band band;
  band.translucent = Band::Chain({&nearBlue, &farRed, &midGreen});
  Draw(band);
  // Red, then green over it, then blue over both: about 32, 64, 128 (off
  // the squares' diagonal, where the two halves of a square meet).
  const uint16_t p = Back(260, 230);
  const int r = (p >> 11) << 3, g = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
  EXPECT_NEAR(r, 32, 12);
  EXPECT_NEAR(g, 64, 12);
  EXPECT_NEAR(b, 128, 12);
  // Along the diagonal the squares' two triangles share, each pixel is
  // blended once, as everywhere else.
  for (int x : {250, 300, 350}) EXPECT_EQ(Back(x, x - 100), p) << x;
  EXPECT_EQ(Depth(300, 200), 0xFFFF);
}

// A glyph sheet of font id 1 with 'A' a solid 8 x 10 block at (0, 0) and
// 'B' a 6 x 10 box at (8, 0) inked in its top five rows only.
class GlideText : public GlideBand {
 protected:
  void SetUp() override {
    GlideBand::SetUp();
    bits.assign(8192, 0);
    for (int y = 0; y < 10; ++y) bits[size_t(y) * 32] = 0xFF;
    for (int y = 0; y < 5; ++y) bits[size_t(y) * 32 + 1] = 0xFC;
    tables.count = 1;
    GlyphSheet& s = tables.sheets[0];
    s.size = 1;
    s.bits = bits.data();
    s.edge = 256;
    for (GlyphBox& box : s.boxes) box = {200, 200, 4, 10};  // blank
    s.boxes['A'] = {0, 0, 8, 10};
    s.boxes['B'] = {8, 0, 6, 10};
    ASSERT_TRUE(render->NewFontTable(&tables));
  }
  // The 2-D colour, then a text record at (x, y) in the library's 2-D form.
  void DrawText(int32_t font, const char* text, float x, float y) {
    colour.head.kind = 0x4000;
    colour.red = 255;
    colour.green = 255;
    colour.blue = 0;
    colour.intensity = 0;
    std::memset(record, 0, sizeof record);
    const uint32_t magic = 0x12345678u;
    std::memcpy(record, &magic, 4);
    std::memcpy(record + 4, &font, 4);
    std::strcpy(reinterpret_cast<char*>(record + 8), text);
    item.head.kind = 0x4004;
    item.x = x * 2;  // not yet divided by w
    item.y = y * 2;
    item.w = 2;
    item.bits = record;
    colour.head.next = &item.head;
    Band band;
    band.items = &colour.head;
    Draw(band);
  }
  std::vector<uint8_t> bits;
  FontTables tables{};
  G3Item2DColor colour{};
  G3Item2DSprite item{};
  uint8_t record[140];
};

TEST_F(GlideText, TextRecordIsDrawnGlyphByGlyphFromTheSheet) {
  DrawText(1, "AB", 100, 200);
  constexpr uint16_t kYellow = 0xFFE0;
  // 'A' fills 100 ... 107 x 200 ... 209; the pen then moves 8 to 'B',
  // whose top half is inked (the sheet's top row is the glyph's top).
  for (auto [x, y] : {std::pair{101, 201}, {106, 208}, {103, 205}}) EXPECT_EQ(Back(x, y), kYellow) << x << "," << y;
  for (auto [x, y] : {std::pair{109, 208}, {112, 206}}) EXPECT_EQ(Back(x, y), kYellow) << x << "," << y;
  for (auto [x, y] : {std::pair{109, 201}, {112, 203}, {116, 205}, {98, 205}, {103, 212}})
    EXPECT_EQ(Back(x, y), 0) << x << "," << y;
  EXPECT_EQ(render->GetLevelsResident()[0], 1u);  // the sheet's download counts as a level-0 one
}

TEST_F(GlideText, FontIdWithoutGlyphSetDrawsNothing) {
  DrawText(2, "AB", 100, 200);
  for (auto [x, y] : {std::pair{101, 201}, {106, 208}, {109, 208}}) EXPECT_EQ(Back(x, y), 0) << x << "," << y;
  EXPECT_EQ(render->GetLevelsResident()[0], 0u);
}

// The engine's own glyph sheets (of the built-in font, so the picture does
// not depend on the fonts installed) and its text records, as a flight's
// overlay texts reach the renderer.
TEST_F(GlideBand, EngineTextReadsAsItsGoldenPicture) {
  gdi::SetFontSource(gdi::FontSource::kBuiltIn);
  {
    CWinPlatform platform;
    FontTables* fonts = nullptr;
    ASSERT_TRUE(platform.GetFontTables(&fonts));
    ASSERT_TRUE(render->NewFontTable(fonts));
    struct Line {
      uint8_t sheet;
      const char* text;
      float x, y;
      uint8_t r, g, b;
    };
    const Line lines[] = {{9, "Veltaro 1999", 8, 40, 255, 255, 255},
                          {5, "Throttle 75%", 8, 22, 255, 255, 0},
                          {4, "Wind 3 mph SW", 8, 6, 255, 64, 64}};
    std::vector<G3Item2DColor> colours(3);
    std::vector<G3Item2DSprite> items(3);
    std::vector<std::vector<uint8_t>> records(3, std::vector<uint8_t>(140));
    G3Item2D* head = nullptr;
    G3Item2D** link = &head;
    for (size_t i = 0; i < 3; ++i) {
      const Line& l = lines[i];
      platform.RenderText(records[i].data(), l.sheet, 10, l.text, uint32_t(std::strlen(l.text)), 1);
      colours[i].head.kind = 0x4000;
      colours[i].red = l.r, colours[i].green = l.g, colours[i].blue = l.b;
      items[i].head.kind = 0x4004;
      items[i].x = l.x, items[i].y = l.y, items[i].w = 1;
      items[i].bits = records[i].data();
      *link = &colours[i].head;
      colours[i].head.next = &items[i].head;
      link = &items[i].head.next;
    }
    Band band;
    band.items = head;
    Draw(band);
  }
  gdi::SetFontSource(gdi::FontSource::kFiles);
  // The lower left 200 x 64 of the screen, top row first.
  vtest::RgbPicture shot;
  shot.width = 200;
  shot.height = 64;
  for (int y = 63; y >= 0; --y)
    for (int x = 0; x < 200; ++x) {
      const uint16_t v = Back(x, y);
      shot.rgb.push_back(uint8_t((v >> 11) << 3));
      shot.rgb.push_back(uint8_t(((v >> 5) & 63) << 2));
      shot.rgb.push_back(uint8_t((v & 31) << 3));
    }
  if (const char* keep = std::getenv("PLENVAR_TEXT_PNG")) vtest::WritePng(keep, shot);
  vtest::RgbPicture golden;
  ASSERT_TRUE(vtest::ReadPng(std::string(VELTARO_TEST_DATA) + "/plugins/glide/engine_text.png", &golden));
  ASSERT_EQ(golden.width, shot.width);
  ASSERT_EQ(golden.height, shot.height);
  EXPECT_TRUE(golden.rgb == shot.rgb) << "the text differs from its golden picture";
}

// The viewport's rows count from the top of the picture, the board's from
// its bottom: a face at the viewport's lower-left corner lands at the lower
// left of that viewport's place on the screen.
TEST_F(GlideBand, FacesLandInTheViewportsPlaceOnTheScreen) {
  struct Case {
    const char* name;
    int x0, x1, y0, y1;  // the viewport
    int x, y;            // where its corner face shows, y from the bottom
  };
  const Case kCases[] = {{"whole screen", 0, 640, 0, 480, 30, 30},
                         {"lower-right quarter", 480, 640, 360, 480, 510, 30},
                         {"upper-left quarter", 0, 160, 0, 120, 30, 390}};
  g3setcontext(ctx);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    g3setviewport(c.x0, c.x1, c.y0, c.y1);
    Face corner({{10, 10}, {50, 10}, {50, 50}, {10, 50}}, 501, 255, 0, 0);
    Band b;
    b.heads[0] = &corner.head;
    Draw(b);
    EXPECT_EQ(Back(c.x, c.y), kRed);
    int red = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) red += Back(x, y) == kRed;
    EXPECT_EQ(red, 40 * 40) << "the face is drawn elsewhere too";
  }
  g3setcontext(nullptr);
}

}  // namespace
