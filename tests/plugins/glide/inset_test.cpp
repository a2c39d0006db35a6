// The inset view (I) in a flight drawn by the Glide plug-in on the Glide
// layer's board: the default flight with the trainer at rest seen from the
// pilot's station, the inset switched on by its key's command. The
// lower-right quarter then shows the inset's own picture of the scene, as
// with the OpenGL plug-in, and the rest of the screen is the main picture as
// before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>

#include "port/x11/x11.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "tests/plugins/glide/glide_plugin.h"
#include "tests/plugins/opengl/gl_plugin.h"
#include "tests/support/png.h"

namespace {

class GlideInset : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    parent = x11::CreateTestWindow(640, 480);
    if (!parent) GTEST_SKIP() << "no X display";
    vtest::MediaFlight::SetUp();
  }
  void TearDown() override {
    if (!parent) return;
    vtest::MediaFlight::TearDown();
    x11::DestroyWindow(parent);
  }

  // Flies the configuration with the plug-in as its renderer and answers
  // the back buffer at the first pass at or after the tick (the frame drawn
  // two frames before, the buffers having been swapped since).
  vtest::RgbPicture FlyWithPlugin(CGameConfiguration& config, uint32_t tick, const std::string& prefix) {
    vtest::RgbPicture frame;
    glidetest::Plugin plugin("type=3,fb=12,tmus=2,rev=2");
    if (!plugin.loaded()) {
      ADD_FAILURE() << dlerror();
      return frame;
    }
    CRender* glide = nullptr;
    plugin.construct(parent, &plugin.hardware, &glide);
    if (!glide) {
      ADD_FAILURE() << "no renderer";
      return frame;
    }
    g3disposecontext(context);
    context = reinterpret_cast<G3Context*>(glide->NewContext(CScreenMode{640, 480, 16}));
    config.m_pRender = glide;
    config.m_pG3Context = context;
    bool taken = false;
    EXPECT_TRUE(Fly(config, tick + 1, [&](CGameEngine* engine) {
      if (!taken && engine->GetTickCounter() >= tick && engine->GetDrawnFrames() >= 3) {
        taken = true;
        glide->SetCapturePrefix(prefix.c_str());
        glide->CaptureScreen();
      }
    }));
    frame = gltest::ReadCapture(roots.rw + prefix + "0001.bmp", 640, 480);
    std::remove((roots.rw + prefix + "0001.bmp").c_str());
    plugin.destroy();
    return frame;
  }

  HWND parent = 0;
};

// Pixels that differ between two pictures within a rectangle.
int Differing(const vtest::RgbPicture& a, const vtest::RgbPicture& b, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
  return n;
}

// Distinct colours (to 5 bits a channel) within a rectangle.
size_t Colours(const vtest::RgbPicture& p, int x0, int x1, int y0, int y1) {
  std::set<int> seen;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* px = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      seen.insert((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3));
    }
  return seen.size();
}

TEST_F(GlideInset, TheInsetKeyShowsTheInsetPictureInTheLowerRightQuarter) {
  input.script.clear();
  CGameConfiguration plainConfig = MediaConfig("demo.mis");
  const vtest::RgbPicture plain = FlyWithPlugin(plainConfig, 30, "plain_");
  input.script[10] = {"sysToggleInsetView1"};
  CGameConfiguration insetConfig = MediaConfig("demo.mis");
  const vtest::RgbPicture inset = FlyWithPlugin(insetConfig, 30, "inset_");
  ASSERT_EQ(plain.width, 640);
  ASSERT_EQ(inset.width, 640);
  if (const char* keep = getenv("PLENVAR_INSET_PNG")) {
    vtest::WritePng(std::string(keep) + "_plain.png", plain);
    vtest::WritePng(std::string(keep) + "_inset.png", inset);
  }
  // The quarter is the inset's own picture: most of it differs from the
  // main picture there, and it holds a scene (many colours), not a fill.
  const int quarter = 160 * 120;
  EXPECT_GT(Differing(plain, inset, 480, 640, 360, 480), quarter / 4) << "no inset picture";
  EXPECT_GT(Colours(inset, 480, 640, 360, 480), 20u) << "the inset is blank";
  // The main picture outside the quarter is unchanged but for a stray few.
  EXPECT_LT(Differing(plain, inset, 0, 640, 0, 360), 640 * 360 / 100);
  EXPECT_LT(Differing(plain, inset, 0, 480, 360, 480), 480 * 120 / 100);
  vtest::ExpectLikeGolden(inset, std::string(VELTARO_TEST_DATA) + "/plugins/glide/inset_station.png");
}

}  // namespace
