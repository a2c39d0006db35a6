// The software renderer on a Zelkor screen: frames drawn into the locked
// surface, screenshots, the palette with gamma and fade, the window size and
// the loading image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/stringtable.h"
#include "platform/dib.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/png.h"
#include "tests/support/program_sandbox.h"
#include "tests/platform/sw_fixture.h"
#include "tests/support/scratch_roots.h"

namespace {

// A file that cannot be opened yields an empty string, not an error, so a caller asserts the size
// or content before indexing into the result.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes, lowest first. Each char goes through uint8_t because char may be signed: a
// byte of 0xFF would otherwise widen to 0xFFFFFFFF and spoil the higher bytes. There is no bounds
// check, so at + 3 must lie inside the string.
uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// An 8-bit BMP file as RGB rows, top row first.
vtest::RgbPicture BmpToRgb(const std::string& bmp) {
  vtest::RgbPicture p;
  p.width = int(U32(bmp, 18));
  p.height = int(U32(bmp, 22));
  const uint32_t offset = U32(bmp, 10);
  // BMP rows are padded to a multiple of four bytes. A width of 640 gives 640 bytes, while 641
  // gives (5128 + 31) >> 3 = 644.
  const uint32_t row = ((8 * uint32_t(p.width) + 31) >> 3) & ~3u;
  p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The file stores the bottom row first, so picture row 0 is read from file row height - 1.
      const uint8_t index = uint8_t(bmp[offset + size_t(p.height - 1 - y) * row + size_t(x)]);
      // The palette follows the 14-byte file header and the 40-byte info header, with four bytes
      // per entry.
      const size_t colour = 54 + size_t(index) * 4;
      uint8_t* out = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      // Palette entries are stored blue, green, red, so the order is reversed for RGB.
      out[0] = uint8_t(bmp[colour + 2]);
      out[1] = uint8_t(bmp[colour + 1]);
      out[2] = uint8_t(bmp[colour]);
    }
  }
  return p;
}

using vtest::Shell;

class SwRender : public testing::Test {
 protected:
  void SetUp() override {
    // The display settings are global and tests here change the mode list, so they are reset on
    // both sides of each test to keep one test's modes out of the next.
    ddraw::ResetSettings();
    ASSERT_TRUE(roots_.Start("swrender", vtest::ScratchRoots::kSplit));
  }
  void TearDown() override {
    // The table loaded by LoadingImage::Strings is global as well and would outlive the test.
    CStringTable::FreeGlobalTable();
    roots_.Stop();
    ddraw::ResetSettings();
  }
  bool Exists(const std::string& name) {
    struct stat st;
    return ::stat((roots_.rw + name).c_str(), &st) == 0;
  }
  vtest::ScratchRoots roots_;
};

TEST_F(SwRender, ScreenshotOfTheTestSceneMatchesTheGoldenPicture) {
  ptest::SwScreenRig rig;
  ASSERT_TRUE(rig.created);
  ASSERT_NE(rig.context, nullptr);
  rig.AddSceneTextures();
  rig.render->SetCapturePrefix("rc_");
  // A neutral gamma keeps the captured palette at the colours of the golden picture.
  rig.render->SetGamma(1, 1.0f);
  rig.DrawTestFrame();
  ASSERT_TRUE(rig.render->CaptureScreen());
  // The counter holds the number to try next, not the last one used: writing 0000 leaves 1.
  EXPECT_EQ(rig.render->GetCaptureCounter(), 1);

  const std::string path = roots_.rw + "rc_0000.bmp";
  const std::string bmp = ReadAll(path);
  // 54 header bytes, 256 * 4 palette bytes and 640 * 480 pixels make 1078 + 307200 = 308278. It is
  // an assertion because the reads below index the string unchecked.
  ASSERT_EQ(bmp.size(), 308278u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(U32(bmp, 2), 308278u);
  EXPECT_EQ(U32(bmp, 10), 1078u);
  EXPECT_EQ(U32(bmp, 14), 40u);

  // The pixels are the surface's, bottom row first.
  for (int y : {0, 100, 239, 479})
    for (int x : {0, 37, 320, 639})
      EXPECT_EQ(uint8_t(bmp[1078 + size_t(479 - y) * 640 + size_t(x)]), rig.Pixel(x, y)) << x << "," << y;

  // ImageMagick reads it as a Windows 3 bitmap (its "BMP3") with a palette.
  const std::string info = Shell("identify -format '%m %w %h %[type]' '" + path + "' 2>&1");
  EXPECT_EQ(info.substr(0, 13), "BMP3 640 480 ") << info;
  EXPECT_NE(info.find("Palette"), std::string::npos) << info;

  vtest::RgbPicture golden;
  const std::string goldenPath = std::string(VELTARO_TEST_DATA) + "/platform/test_scene_640x480.png";
  const vtest::RgbPicture shot = BmpToRgb(bmp);
  ASSERT_TRUE(vtest::ReadPng(goldenPath, &golden)) << goldenPath;
  // The sizes are checked apart because the RGB bytes alone do not tell 640 x 480 from another
  // shape of equal area.
  ASSERT_EQ(golden.width, 640);
  ASSERT_EQ(golden.height, 480);
  EXPECT_TRUE(golden.rgb == shot.rgb);
}

TEST_F(SwRender, ScreenshotsTakeTheFirstFreeNumberAndNeverReplaceAFile) {
  ptest::SwScreenRig rig;
  rig.render->SetCapturePrefix("rc_");
  // Earlier runs' captures, one of them in another letter case.
  for (const char* name : {"rc_0000.bmp", "rc_0001.bmp", "RC_0002.BMP"}) std::ofstream(roots_.rw + name) << "taken";
  ASSERT_TRUE(rig.render->CaptureScreen());
  // The upper-case RC_0002.BMP also counts as number 2 taken, so the first free number is 3 and
  // the counter moves on to 4.
  EXPECT_TRUE(Exists("rc_0003.bmp"));
  EXPECT_EQ(rig.render->GetCaptureCounter(), 4);
  for (const char* name : {"rc_0000.bmp", "rc_0001.bmp", "RC_0002.BMP"})
    EXPECT_EQ(ReadAll(roots_.rw + name), "taken") << name;
}

TEST_F(SwRender, ScreenshotOnAFullDiskLeavesNoPartialFile) {
  ptest::SwScreenRig rig;
  rig.render->SetCapturePrefix("rc_");
  {
    // 4096 bytes hold the header and palette (1078 bytes) but fewer than five rows of pixels, so
    // the write fails partway through the picture. The inner block ends the limit before the
    // checks.
    vtest::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(rig.render->CaptureScreen());
  }
  // A partial file left behind would occupy number 0, and the next capture would skip it.
  EXPECT_FALSE(Exists("rc_0000.bmp"));
  EXPECT_EQ(rig.render->GetCaptureCounter(), 0);
}

TEST_F(SwRender, FailedScreenshotKeepsTheCounter) {
  ptest::SwScreenRig rig;
  // A prefix naming a folder outside the read-write root cannot be written.
  rig.render->SetCapturePrefix("../outside_");
  EXPECT_FALSE(rig.render->CaptureScreen());
  EXPECT_EQ(rig.render->GetCaptureCounter(), 0);
}

TEST_F(SwRender, PaletteFollowsGammaAndFade) {
  ptest::SwScreenRig rig;
  // The pointer is fetched once and read after every change, so the test also relies on the
  // palette being updated in place.
  const uint8_t* pal = rig.screen->GetPalette();
  ASSERT_NE(pal, nullptr);
  struct Case {
    float gamma;
    uint32_t fade;
  } cases[] = {{1.0f, 0xFF000000u}, {2.0f, 0xFF000000u}, {0.5f, 0x80FF4020u}, {1.5f, 0x00336699u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " fade " << std::hex << c.fade);
    rig.render->SetFadeColor(1, c.fade);
    rig.render->SetGamma(1, c.gamma);
    const int a = int(c.fade >> 24);
    for (int i : {0, 1, 57, 128, 215, 216, 255}) {
      for (int k = 0; k < 3; ++k) {
        const int f = int((c.fade >> (8 * k)) & 0xFF);
        // Fade is mixed in before gamma, and both steps truncate. Alpha 255 keeps the palette
        // colour and alpha 0 gives the pure fade colour. For a palette byte of 0 under fade
        // 0x80FF4020, channel 2 gives 255 * 127 / 255 = 127, and gamma 0.5 squares it: 127 * 127 /
        // 255 = 63.
        const int m = (rig.palette[4 * i + k] * a + f * (255 - a)) / 255;
        const int want = int(std::pow(m / 255.0, 1.0 / c.gamma) * 255.0);
        EXPECT_EQ(pal[4 * i + k], want) << "entry " << i << " channel " << k;
      }
    }
  }
}

TEST_F(SwRender, FadeColourChangesOnlyWhenItDiffers) {
  ptest::SwScreenRig rig;
  rig.render->SetGamma(1, 1.0f);
  uint8_t* pal = rig.screen->GetPalette();
  EXPECT_EQ(rig.render->GetFadeColor(), 0xFF000000u);
  // The same colour does not rebuild the palette: a mark written into it
  // stays.
  pal[4 * 7] = 99;
  rig.render->SetFadeColor(1, 0xFF000000u);
  EXPECT_EQ(pal[4 * 7], 99);
  const uint32_t red = 0x000000FFu;  // full red fade, alpha 0
  // With a non-zero first argument the gradient's colour becomes the fade colour. Alpha 0 replaces
  // every entry, so entry 0 turns to 255, 0 in its first two bytes.
  rig.render->SetGradient(1, &red);
  EXPECT_EQ(rig.render->GetFadeColor(), red);
  EXPECT_EQ(pal[0], 255);
  EXPECT_EQ(pal[1], 0);
  // A zero first argument switches back to no fade even though a colour is passed.
  rig.render->SetGradient(0, &red);
  EXPECT_EQ(rig.render->GetFadeColor(), 0xFF000000u);
  // This change does rebuild the palette, so the mark of 99 is overwritten.
  EXPECT_EQ(pal[4 * 7], rig.palette[4 * 7]);
}

TEST_F(SwRender, WindowSizeStaysInsideTheResolution) {
  ptest::SwScreenRig rig;
  CSizex size{};
  rig.render->GetWindowSize(size);
  EXPECT_EQ(size.cx, 640);
  EXPECT_EQ(size.cy, 480);
  // Larger than the 640 x 480 mode in both directions, so the width comes back as 640.
  rig.render->SetWindowSize(CSizex{656, 492});
  rig.render->GetWindowSize(size);
  EXPECT_EQ(size.cx, 640);
  rig.render->SetWindowSize(CSizex{320, 240});
  rig.render->GetWindowSize(size);
  EXPECT_EQ(size.cx, 320);
  EXPECT_EQ(size.cy, 240);
  int32_t x0, x1, y0, y1;
  // The window size must reach the 3D library's viewport too, not just the value the renderer
  // reports.
  g3getviewport(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x1 - x0, 320);
  EXPECT_EQ(y1 - y0, 240);
}

TEST_F(SwRender, ResolutionsAreTheScreensModes) {
  ptest::SwScreenRig rig;
  // A null array asks for the count alone; the second call fills an array that must already have
  // room for that many modes.
  const long n = rig.render->GetResolutions(nullptr);
  ASSERT_EQ(size_t(n), rig.screen->GetModes().size());
  std::vector<CScreenMode> modes(size_t(n), CScreenMode{640, 480, 8});
  rig.render->GetResolutions(modes.data());
  for (long i = 0; i < n; ++i) {
    EXPECT_EQ(modes[size_t(i)].width, rig.screen->GetModes()[size_t(i)]->width);
    EXPECT_EQ(modes[size_t(i)].depth, rig.screen->GetModes()[size_t(i)]->depth);
  }
  EXPECT_EQ(CScreen::GetDefaultScreen(), rig.screen.get());
  EXPECT_TRUE(rig.render->IsSoftware());
  EXPECT_TRUE(rig.render->NewFontTable(nullptr));
}

TEST_F(SwRender, SoftwareBaseOffersOneMode) {
  // Nothing is overridden and no screen is attached, so the answers come from the base class
  // itself.
  struct Plain : CSoftwareRender {};
  Plain r;
  EXPECT_EQ(r.GetResolutions(nullptr), 1);
  CScreenMode m{0, 0, 0};
  EXPECT_EQ(r.GetResolutions(&m), 1);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.depth, 8);
  EXPECT_TRUE(r.IsSoftware());
  EXPECT_EQ(r.GetDevice()->software, 1);
}

// Loading images: a palette TIFF per key, made with ImageMagick.
class LoadingImage : public SwRender {
 protected:
  // A palette TIFF of w x h whose pixel (x, y) has index (x + 2y) & 255
  // through a palette of 256 distinct colours; answers its path.
  bool MakeTiff(const std::string& name, int w, int h, const char* extra = "") {
    const std::string ppm = roots_.top + "/src.ppm";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << w << " " << h << "\n255\n";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Red carries i itself, so a test can recover i from the palette's red byte whatever
          // order the palette entries have. Pixel (13, 7) gives 13 + 14 = 27.
          const int i = (x + 2 * y) & 255;
          out.put(char(i)).put(char(255 - i)).put(char((i * 7) & 255));
        }
    }
    const std::string cmd = "convert '" + ppm + "' " + extra + " -type Palette -compress none '" + roots_.ro + name +
                            "' 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  // Rewrites Strings.mpf with this one key and loads it as the global table, so a later call
  // replaces the earlier entry. It has to run before ShowLoadingImage.
  void Strings(const std::string& key, const std::string& file) {
    const std::string text = "(tblStrings (" + key + " \"" + file + "\"))";
    std::ofstream(roots_.ro + "Strings.mpf") << text;
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  }
};

// The picture is centred: (1280 - 800) / 2 = 240 and (1024 - 600) / 2 = 212.
TEST_F(LoadingImage, At1280x1024TheImageIs800x600At240x212) {
  ASSERT_TRUE(MakeTiff("load1024.tif", 800, 600));
  Strings("strLoadScreen1024", "load1024.tif");
  ptest::SwScreenRig rig(CScreenMode{1280, 1024, 8});
  ASSERT_EQ(rig.screen->GetMode().width, 1280);
  rig.render->ShowLoadingImage();
  // Windowed: the background is index 1.
  EXPECT_EQ(rig.Pixel(239, 212), 1);
  EXPECT_EQ(rig.Pixel(240, 211), 1);
  // Column 240 + 800 = 1040 is the first one right of the picture, and row 212 + 600 = 812 below
  // is the first one under it.
  EXPECT_EQ(rig.Pixel(1040, 500), 1);
  EXPECT_EQ(rig.Pixel(500, 812), 1);
  // Inside, the image's own indices through its own palette.
  const uint8_t* pal = rig.screen->GetPalette();
  for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {799, 599}, {400, 300}}) {
    const uint8_t v = rig.Pixel(240 + x, 212 + y);
    const int i = (x + 2 * y) & 255;
    EXPECT_EQ(pal[4 * v], i) << x << "," << y;
    EXPECT_EQ(pal[4 * v + 1], 255 - i);
  }
}

TEST_F(LoadingImage, At640x480TheImageFillsTheScreen) {
  ASSERT_TRUE(MakeTiff("load640.tif", 640, 480));
  Strings("strLoadScreen640", "load640.tif");
  ptest::SwScreenRig rig;
  rig.render->ShowLoadingImage();
  const uint8_t* pal = rig.screen->GetPalette();
  for (auto [x, y] : {std::pair{0, 0}, {639, 479}, {100, 50}}) {
    const uint8_t v = rig.Pixel(x, y);
    EXPECT_EQ(pal[4 * v], (x + 2 * y) & 255) << x << "," << y;
  }
}

TEST_F(LoadingImage, PictureLargerThanTheModeIsClipped) {
  // A 1024 x 480 mode takes the 800 x 600 picture centred: it begins 60 rows
  // above the surface and ends 60 rows below it. An 800 x 480 mode puts it
  // at the top-left corner and cuts its last 120 rows.
  struct Case {
    int width;
    const char* key;
    int x, y;  // where the picture's top-left corner lands
  } cases[] = {{1024, "strLoadScreen1024", 112, -60}, {800, "strLoadScreen800", 0, 0}};
  ASSERT_TRUE(MakeTiff("load.tif", 800, 600));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The mode list must be set before the rig is built, since the rig creates its screen in one
    // of these modes.
    ddraw::GetSettings().modes = {{c.width, 480, 1}};
    Strings(c.key, "load.tif");
    ptest::SwScreenRig rig(CScreenMode{c.width, 480, 8});
    ASSERT_EQ(rig.screen->GetMode().height, 480);
    rig.render->ShowLoadingImage();
    const uint8_t* pal = rig.screen->GetPalette();
    for (auto [x, y] : {std::pair{c.x, 0}, {c.x + 799, 479}, {c.x + 3, 200}}) {
      const uint8_t v = rig.Pixel(x, y);
      // Screen coordinates are turned back into picture coordinates. At width 1024, the point
      // (115, 200) is picture pixel (3, 260), and (3 + 520) & 255 = 11.
      EXPECT_EQ(pal[4 * v], (x - c.x + 2 * (y - c.y)) & 255) << x << "," << y;
    }
    // A picture starting at column 0 has no background column to its left.
    if (c.x > 0) {
      EXPECT_EQ(rig.Pixel(c.x - 1, 0), 1);
    }
  }
}

TEST_F(LoadingImage, ShortOrUnsuitableImagesLeaveTheBackground) {
  // A file of fewer rows than the picture stops at its end; an RGB image
  // and a missing file show nothing.
  ASSERT_TRUE(MakeTiff("short.tif", 640, 100));
  ASSERT_TRUE(MakeTiff("rgb.tif", 640, 480, "-depth 8"));
  // MakeTiff ends with a palette type whatever the extra options say, so the file is converted
  // again in place to lose its palette.
  ASSERT_EQ(std::system(("convert '" + roots_.ro + "rgb.tif' -type TrueColor '" + roots_.ro + "rgb.tif'").c_str()), 0);
  struct Case {
    const char* file;
    int lastImageRow;  // -1: no image at all
  } cases[] = {{"short.tif", 99}, {"rgb.tif", -1}, {"missing.tif", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Strings("strLoadScreen640", c.file);
    ptest::SwScreenRig rig;
    rig.render->ShowLoadingImage();
    if (c.lastImageRow >= 0) {
      const uint8_t* pal = rig.screen->GetPalette();
      EXPECT_EQ(pal[4 * rig.Pixel(5, c.lastImageRow)], (5 + 2 * c.lastImageRow) & 255);
    }
    // Row 100 is the first after the short picture. With -1 this becomes row 0, which shows that
    // nothing was drawn at all.
    EXPECT_EQ(rig.Pixel(5, c.lastImageRow + 1), 1);
    EXPECT_EQ(rig.Pixel(639, 479), 1);
  }
}

}  // namespace

namespace {

TEST_F(SwRender, BrokenGammaKeepsThePaletteInRange) {
  ptest::SwScreenRig rig;
  const uint8_t* pal = rig.screen->GetPalette();
  // Entry 215 of the test palette is white, entry 43 a middle colour.
  rig.render->SetGamma(1, 0.0f);
  // An exponent of 1 / 0 is infinite: full white stays 1 and anything darker falls to 0.
  EXPECT_EQ(pal[4 * 215], 255);
  EXPECT_EQ(pal[4 * 43 + 1], 0);
  rig.render->SetGamma(1, -1.0f);
  EXPECT_EQ(pal[4 * 215], 255);
  // With exponent -1 a channel below full brightness rises above 1, without bound towards 0, and
  // has to stop at 255 instead of wrapping.
  EXPECT_EQ(pal[4 * 0], 255);
}

}  // namespace

namespace {

// A Zelkor screen that records what it is asked to present.
class RecordingScreen : public CZelkorScreen {
 public:
  // A null rectangle is recorded as four -1 values, so it can be told from a real one. The call is
  // then passed on, so presenting still happens.
  void Render(CRectx* rect, unsigned char flag) override {
    rects.push_back(rect ? *rect : CRectx{-1, -1, -1, -1});
    flags.push_back(flag);
    CZelkorScreen::Render(rect, flag);
  }
  std::vector<CRectx> rects;
  std::vector<int> flags;
};

TEST_F(SwRender, ShowFrameNamesTheCentredWindowWhenSmall) {
  ddraw::GetSettings().modes = {{640, 480, 1}};
  const HWND window = x11::CreateHeadlessWindow(640, 480);
  {
    // The nested blocks fix the teardown order: the renderer goes before g3exit, and the screen
    // before its window is destroyed.
    RecordingScreen screen;
    screen.SetWindow(window);
    ASSERT_TRUE(screen.Create());
    g3init(0, 0, nullptr);
    {
      CWin95SWRender render;
      render.Init(&screen);
      auto* ctx = reinterpret_cast<G3Context*>(render.NewContext(&screen, CScreenMode{640, 480, 8}, 0, 1, 1));
      ASSERT_NE(ctx, nullptr);
      g3setcontext(ctx);
      ASSERT_TRUE(render.Activate());
      struct Case {
        // A 320 x 240 window is centred at left (640 - 320) / 2 = 160 and top (480 - 240) / 2 =
        // 120, and is presented alone with flag 1. At 336 x 252 the whole surface is already
        // presented, with a null rectangle and flag 0.
        CSizex size;
        CRectx rect;
        int flag;
      } cases[] = {{{320, 240}, {120, 160, 360, 480}, 1},
                   {{336, 252}, {-1, -1, -1, -1}, 0},
                   {{640, 480}, {-1, -1, -1, -1}, 0}};
      for (const Case& c : cases) {
        SCOPED_TRACE(c.size.cx);
        render.SetWindowSize(c.size);
        // Cleared after the resize so that only what g3showframe presents is counted.
        screen.rects.clear();
        screen.flags.clear();
        g3showframe();
        ASSERT_EQ(screen.rects.size(), 1u);
        EXPECT_EQ(screen.rects[0].top, c.rect.top);
        EXPECT_EQ(screen.rects[0].left, c.rect.left);
        EXPECT_EQ(screen.rects[0].bottom, c.rect.bottom);
        EXPECT_EQ(screen.rects[0].right, c.rect.right);
        EXPECT_EQ(screen.flags[0], c.flag);
      }
      render.Deactivate();
      EXPECT_FALSE(screen.IsActive());
      // The context is taken out of use before it is disposed, so the library is not left with a
      // freed one as current.
      g3setcontext(nullptr);
      g3disposecontext(ctx);
    }
    g3exit();
  }
  x11::DestroyWindow(window);
}

}  // namespace
