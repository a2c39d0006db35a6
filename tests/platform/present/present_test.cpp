// A software frame presented in an X11 window: the window's pixels, read
// back from the X server with ImageMagick's import, equal the surface's
// pixels through the screen's palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/sw_fixture.h"
#include "tests/support/scratch_roots.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

// The window's picture as RGB bytes, rows top first (empty on failure).
std::string Import(unsigned long xwindow, int w, int h, const std::string& folder) {
  const char* display = std::getenv("DISPLAY");
  const std::string out = folder + "/shot.rgb";
  char command[512];
  std::snprintf(command, sizeof command, "import -display '%s' -window 0x%lx -depth 8 rgb:'%s' 2>&1",
                display ? display : "", xwindow, out.c_str());
  if (std::system(command) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string rgb = s.str();
  return rgb.size() == size_t(w) * size_t(h) * 3 ? rgb : std::string();
}

TEST(PresentOnX11, FrameReadBackEqualsTheSurface) {
  if (!x11::OwnDisplay()) GTEST_SKIP() << "no X display";
  Display* dpy = x11::OwnDisplay();
  Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
  if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
    GTEST_SKIP() << "the comparison expects a 24-bit visual";
  vtest::ScratchRoots roots;
  ASSERT_TRUE(roots.Start("present", vtest::ScratchRoots::kOneFolder));
  const HWND window = x11::CreateTestWindow(640, 480);
  ASSERT_NE(window, 0u);
  unsigned long xwindow = 0;
  ASSERT_TRUE(x11::GetXWindow(window, &dpy, &xwindow));
  {
    ptest::SwScreenRig rig(CScreenMode{640, 480, 8}, window);
    ASSERT_TRUE(rig.activated);
    rig.AddSceneTextures();
    rig.render->SetGamma(1, 1.0f);
    const uint64_t before = x11::PresentCount(window);
    rig.DrawTestFrame();
    EXPECT_EQ(x11::PresentCount(window), before + 1);
    XSync(dpy, False);

    const std::string shot = Import(xwindow, 640, 480, roots.top);
    ASSERT_FALSE(shot.empty()) << "import did not read the window";
    const uint8_t* pal = rig.screen->GetPalette();
    rig.screen->LockFrameBuffer(0);
    const uint8_t* frame = rig.screen->GetFrameBuffer();
    const int pitch = rig.screen->GetPitch();
    size_t differing = 0;
    std::vector<int> distinct(256, 0);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint8_t index = frame[y * pitch + x];
        distinct[index] = 1;
        const uint8_t* want = pal + 4 * index;
        const uint8_t* got = reinterpret_cast<const uint8_t*>(shot.data()) + (size_t(y) * 640 + size_t(x)) * 3;
        differing += want[0] != got[0] || want[1] != got[1] || want[2] != got[2];
      }
    rig.screen->UnlockFrameBuffer();
    EXPECT_EQ(differing, 0u);
    int colours = 0;
    for (int d : distinct) colours += d;
    EXPECT_GT(colours, 8);  // a real picture, not a blank window
  }
  x11::DestroyWindow(window);
  roots.Stop();
}

}  // namespace
