// The display library on a real X server: pictures read back from the window.
#include <gtest/gtest.h>

#include <vector>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "port/x11/x11.h"
#include "zelkor/zelkor.h"

namespace {

class ZelkorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11::OwnDisplay()) GTEST_SKIP() << "no X display";
    window = x11::CreateTestWindow(640, 480);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x11::GetXWindow(window, &dpy, &xwin));
    z = ZelkorCreate(window, nullptr);
    ASSERT_NE(z, nullptr);
    Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
    if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
      GTEST_SKIP() << "the checks expect a 24-bit visual";
  }
  void TearDown() override {
    if (z) ZelkorDestroy(z);
    if (window) x11::DestroyWindow(window);
    x11::EnableSharedMemory(true);
  }

  // The window's pixels as 0xRRGGBB.
  std::vector<uint32_t> ReadBack(int w, int h) {
    XSync(dpy, False);
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0xDEADBEEF);
    XImage* img = XGetImage(dpy, xwin, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return out;
  }

  // An 8-bit picture: column x shows palette index x * 256 / 640.
  void DrawRamp() {
    auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
    ASSERT_NE(p, nullptr);
    int pitch = ZelkorGetBytesPerLine(z);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) p[y * pitch + x] = uint8_t(x * 256 / 640);
    ZelkorSurfaceUnlock(z);
  }
  static uint32_t RampColour(int i) { return uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 3) & 255); }
  void SetRampPalette() {
    for (int i = 0; i < 256; ++i) {
      palette[i * 4] = uint8_t(i);
      palette[i * 4 + 1] = uint8_t(255 - i);
      palette[i * 4 + 2] = uint8_t((i * 3) & 255);
      palette[i * 4 + 3] = 0;
    }
    ASSERT_EQ(ZelkorPaletteSetEntries(z, 0, 256, palette), 0);
  }

  HWND window = 0;
  Display* dpy = nullptr;
  unsigned long xwin = 0;
  _Zelkor* z = nullptr;
  uint8_t palette[256 * 4];
};

TEST_F(ZelkorX11Test, WindowedEightBitShowsAPaletteRamp) {
  for (bool shm : {true, false}) {
    x11::EnableSharedMemory(shm);
    ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 1, nullptr, nullptr), 0);
    SetRampPalette();
    DrawRamp();
    ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
    EXPECT_EQ(x11::UsesSharedMemory(window), shm);
    std::vector<uint32_t> px = ReadBack(640, 480);
    int bad = 0;
    for (int y = 0; y < 480; y += 37)
      for (int x = 0; x < 640; ++x) bad += px[size_t(y) * 640 + size_t(x)] != RampColour(x * 256 / 640);
    EXPECT_EQ(bad, 0) << (shm ? "shared memory" : "plain XPutImage");
  }
}

TEST_F(ZelkorX11Test, FadeToBlackOverItsSteps) {
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 1, nullptr, nullptr), 0);
  SetRampPalette();
  DrawRamp();
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  // Asynchronously: half way after two of four presents.
  ASSERT_EQ(ZelkorPaletteFade(z, nullptr, 4, 1), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  std::vector<uint32_t> half = ReadBack(640, 480);
  int x200 = 200 * 640 / 256 + 1;  // a column of index 200
  EXPECT_EQ(half[size_t(x200)] >> 16, 100u);
  // At once: 16 steps to black.
  ASSERT_EQ(ZelkorPaletteFade(z, nullptr, 16, 0), 0);
  std::vector<uint32_t> black = ReadBack(640, 480);
  int lit = 0;
  for (uint32_t p : black) lit += p != 0;
  EXPECT_EQ(lit, 0);
}

TEST_F(ZelkorX11Test, SixteenBitShowsA565Pattern) {
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, &ZelkorRGB565, nullptr), 0);
  struct Band {
    uint16_t pixel;
    uint32_t shown;
  } bands[] = {{0xF800, 0xFF0000}, {0x07E0, 0x00FF00}, {0x001F, 0x0000FF}, {0x8410, 0x848284},
               {0xFFFF, 0xFFFFFF}, {0x0000, 0x000000}, {0x0821, 0x080408}, {0x7BEF, 0x7B7D7B}};
  auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  ASSERT_NE(p, nullptr);
  int pitch = ZelkorGetBytesPerLine(z);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) reinterpret_cast<uint16_t*>(p + y * pitch)[x] = bands[x / 80].pixel;
  ZelkorSurfaceUnlock(z);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  std::vector<uint32_t> px = ReadBack(640, 480);
  for (int b = 0; b < 8; ++b)
    for (int y : {0, 239, 479}) EXPECT_EQ(px[size_t(y) * 640 + size_t(b * 80 + 40)], bands[b].shown) << "band " << b;
}

TEST_F(ZelkorX11Test, DisplayRectangleCopiesOrStretches) {
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 4, nullptr, nullptr), 0);
  auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  int pitch = ZelkorGetBytesPerLine(z);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) reinterpret_cast<uint32_t*>(p + y * pitch)[x] = uint32_t(x) << 8 | uint32_t(y & 255);
  ZelkorSurfaceUnlock(z);
  ASSERT_EQ(ZelkorSurfaceFill(z, 0), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) reinterpret_cast<uint32_t*>(p + y * pitch)[x] = uint32_t(x) << 16 | uint32_t(y);
  ZelkorSurfaceUnlock(z);
  RECT src{0, 0, 100, 100}, same{300, 0, 400, 100}, twice{0, 200, 200, 400};
  ASSERT_EQ(ZelkorSurfaceDisplayRectangle(z, &src, &same), 0);
  ASSERT_EQ(ZelkorSurfaceDisplayRectangle(z, &src, &twice), 0);
  std::vector<uint32_t> px = ReadBack(640, 480);
  EXPECT_EQ(px[size_t(50) * 640 + 340], (40u << 16) | 50u);
  EXPECT_EQ(px[size_t(200 + 150) * 640 + 150], (75u << 16) | 75u);
  EXPECT_EQ(px[size_t(200 + 1) * 640 + 1], 0u);
}

TEST_F(ZelkorX11Test, FullScreenShowsThePictureCentredOnTheScreen) {
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, nullptr), 0);
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  RECT client{};
  x11::GetClientRect(window, &client);
  ASSERT_EQ(client.right, sw);
  ASSERT_EQ(ZelkorSurfaceFill(z, 0xF800), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  std::vector<uint32_t> px = ReadBack(sw, sh);
  int ox = (sw - 640) / 2, oy = (sh - 480) / 2;
  EXPECT_EQ(px[size_t(oy + 10) * size_t(sw) + size_t(ox + 10)], 0xFF0000u);
  EXPECT_EQ(px[size_t(oy + 479) * size_t(sw) + size_t(ox + 639)], 0xFF0000u);
  if (ox > 0) {
    EXPECT_EQ(px[size_t(oy + 10) * size_t(sw) + size_t(ox - 1)], 0u);
  }
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_WINDOWED), 0);
  x11::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);
  // The picture came back with the window.
  px = ReadBack(640, 480);
  EXPECT_EQ(px[size_t(240) * 640 + 320], 0xFF0000u);
}

TEST_F(ZelkorX11Test, WindowEventsReachTheContext) {
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, nullptr), 0);
  x11::PumpMessages();
  x11::SetWindowPos(window, 50, 60, 640, 480, true);
  x11::PumpMessages();
  EXPECT_EQ(z->windowRect.left, 50);
  EXPECT_EQ(z->windowRect.top, 60);

  // Alt+Enter: full screen over the whole screen, and back.
  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.display = dpy;
  key.xkey.window = xwin;
  key.xkey.root = DefaultRootWindow(dpy);
  key.xkey.state = Mod1Mask;
  key.xkey.keycode = XKeysymToKeycode(dpy, XK_Return);
  key.xkey.same_screen = True;
  XSendEvent(dpy, xwin, False, KeyPressMask, &key);
  XSync(dpy, False);
  x11::PumpMessages();
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_FULLSCREEN);
  RECT client{};
  x11::GetClientRect(window, &client);
  EXPECT_EQ(client.right, DisplayWidth(dpy, DefaultScreen(dpy)));
  XSendEvent(dpy, xwin, False, KeyPressMask, &key);
  XSync(dpy, False);
  x11::PumpMessages();
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  x11::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 640);

  // The window goes away: the surfaces go with it.
  XDestroyWindow(dpy, xwin);
  XSync(dpy, False);
  x11::PumpMessages();
  EXPECT_EQ(z->surface, nullptr);
  x11::UnregisterWindow(window);
  window = 0;
}

}  // namespace
