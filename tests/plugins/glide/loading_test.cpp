// The Glide renderer's loading image: the picture of the key for the mode's
// width, centred in the front buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/stringtable.h"
#include "g3/g3.h"
#include "plugins/glide/render.h"
#include "tests/plugins/glide/glide_render.h"
#include "tests/support/scratch_roots.h"

namespace {

// A test writes a TIFF, publishes its name under a string key, opens a renderer and reads the
// front buffer back. Open leaves the context in ctx, and the test disposes of it before the
// renderer is destroyed.
class GlideLoadingImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots.Start("glideload", vtest::ScratchRoots::kSplit));
    g3init(0, 0, nullptr);
  }
  // Also runs after a failed assertion, so it repeats the clean-up that the first test does at the
  // end of each round.
  void TearDown() override {
    DestroyRender();
    g3exit();
    CStringTable::FreeGlobalTable();
    roots.Stop();
  }
  // A TIFF of w x h whose pixel (x, y) from the top is red x & 255, green y & 255.
  bool MakeTiff(const std::string& name, int w, int h) {
    const std::string ppm = roots.top + "/src.ppm";
    {
      // The enclosing block closes the stream, so the whole picture is on disk before convert
      // reads it.
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << w << " " << h << "\n255\n";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.put(char(x & 255)).put(char(y & 255)).put(char(0));
    }
    const std::string cmd = "convert '" + ppm + "' -compress none '" + roots.ro + name + "' 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  void Strings(const std::string& key, const std::string& file) {
    // The temporary stream closes at the end of this statement, before the table is loaded from
    // the file.
    std::ofstream(roots.ro + "Strings.mpf") << "(tblStrings (" + key + " \"" + file + "\"))";
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
  CGlideRender* Open(int width, int height) {
    CGlideRender* r = glidetest::ConstructOnBoard("type=3,fb=16,tmus=2");
    if (r) ctx = reinterpret_cast<G3Context*>(r->NewContext(CScreenMode{width, height, 16}));
    return r;
  }
  // The TIFF's colour in RGB 565 with no blue: (13, 7) gives 8 << 8 | 4 << 3 = 0x820.
  static uint16_t Expected(int x, int y) { return uint16_t((x & 0xF8) << 8 | (y & 0xFC) << 3); }
  static uint16_t Front(int width, int x, int y) { return glide::ColourBuffer(0)[size_t(y) * size_t(width) + size_t(x)]; }

  vtest::ScratchRoots roots;
  G3Context* ctx = nullptr;
};

TEST_F(GlideLoadingImage, PictureOfTheWidthClassAtItsPlace) {
  struct Case {
    int width, height;
    const char* key;
    int pw, ph;  // the nominal picture
    int x, y;    // where its top-left corner lands
  };
  // Offsets are half the spare room: 1600x1200 gives (1600 - 1024) / 2 = 288 and (1200 - 768) / 2
  // = 216.
  const Case cases[] = {
      {800, 600, "strLoadScreen800", 800, 600, 0, 0},
      {1280, 1024, "strLoadScreen1024", 1024, 768, 128, 128},
      {1600, 1200, "strLoadScreen1024", 1024, 768, 288, 216},
      {512, 384, "strLoadScreen512", 512, 384, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(MakeTiff("load.tif", c.pw, c.ph));
    Strings(c.key, "load.tif");
    CGlideRender* render = Open(c.width, c.height);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(ctx, nullptr);
    render->ShowLoadingImage();
    // Opposite corners catch a wrong size or offset; the points off the diagonal catch swapped
    // axes.
    for (auto [px, py] : {std::pair{0, 0}, {13, 7}, {c.pw - 1, c.ph - 1}, {c.pw / 2, c.ph / 3}})
      EXPECT_EQ(Front(c.width, c.x + px, c.y + py), Expected(px, py)) << px << "," << py;
    // The pixel just left of the picture must stay black.
    if (c.x > 0) { EXPECT_EQ(Front(c.width, c.x - 1, c.y), 0); }
    g3disposecontext(ctx);
    // Reset so that a stale pointer cannot satisfy the next round's check.
    ctx = nullptr;
    DestroyRender();
    CStringTable::FreeGlobalTable();
  }
}

TEST_F(GlideLoadingImage, PictureSmallerThanItsClassIsRefused) {
  ASSERT_TRUE(MakeTiff("small.tif", 320, 200));
  Strings("strLoadScreen640", "small.tif");
  CGlideRender* render = Open(640, 480);
  ASSERT_NE(render, nullptr);
  render->ShowLoadingImage();
  EXPECT_EQ(Front(640, 10, 10), 0);
  // The renderer itself is left to TearDown.
  g3disposecontext(ctx);
}

}  // namespace
