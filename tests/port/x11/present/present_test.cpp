// Presenting into a real X11 window: what the window shows follows a palette
// that changes between two presents of the same buffer, a window that
// grows between two presents is covered to its new size, and the border
// around a picture smaller than its window is painted black.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "port/x11/x11.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class X11Present : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = x11::CreateTestWindow(64, 48);
    if (!w_) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(x11::GetXWindow(w_, &dpy_, &win_));
    Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
      GTEST_SKIP() << "the comparison expects a 24-bit visual";
  }
  void TearDown() override {
    if (w_) x11::DestroyWindow(w_);
  }
  // The window's pixel at (x, y) as 0xRRGGBB.
  uint32_t At(int x, int y) {
    XImage* img = XGetImage(dpy_, win_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEADBEEF;
    const uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // A 565 picture of the pixels, w x h.
  static x11::PixelBuffer Buffer565(std::vector<uint16_t>& pixels, int w, int h) {
    x11::PixelBuffer b;
    b.pixels = pixels.data();
    b.width = w;
    b.height = h;
    b.pitch = 2 * w;
    b.bytes_per_pixel = 2;
    b.red_mask = 0xF800;
    b.green_mask = 0x07E0;
    b.blue_mask = 0x001F;
    return b;
  }
  HWND w_ = 0;
  Display* dpy_ = nullptr;
  unsigned long win_ = 0;
};

TEST_F(X11Present, APaletteChangedInPlaceIsShownAtTheNextPresent) {
  std::vector<uint8_t> pixels(64 * 48, 7);
  std::vector<uint8_t> palette(1024, 0);
  palette[7 * 4] = 200;  // entry 7 red
  x11::PixelBuffer b;
  b.pixels = pixels.data();
  b.width = 64;
  b.height = 48;
  b.pitch = 64;
  b.bytes_per_pixel = 1;
  b.palette = palette.data();
  const RECT r{0, 0, 64, 48};
  ASSERT_TRUE(x11::Present(w_, b, r, r));
  EXPECT_EQ(At(10, 10), 0xC80000u);
  palette[7 * 4] = 0;
  palette[7 * 4 + 2] = 100;  // the same entry, now blue, in the same table
  ASSERT_TRUE(x11::Present(w_, b, r, r));
  EXPECT_EQ(At(10, 10), 0x000064u);
  b.palette = nullptr;  // a grey ramp
  ASSERT_TRUE(x11::Present(w_, b, r, r));
  EXPECT_EQ(At(10, 10), 0x070707u);
}

TEST_F(X11Present, AWindowThatGrewIsCoveredToItsNewSize) {
  std::vector<uint16_t> pixels(128 * 96, 0xF800);
  const x11::PixelBuffer b = Buffer565(pixels, 128, 96);
  const RECT whole{0, 0, 128, 96};
  // Each present, shown unsynchronised, is in the window by the next one.
  ASSERT_TRUE(x11::Present(w_, b, whole, whole, false));
  ASSERT_TRUE(x11::Present(w_, b, whole, whole, false));
  ASSERT_TRUE(x11::SetWindowPos(w_, 0, 0, 128, 96, false));
  for (uint16_t& p : pixels) p = 0x001F;
  ASSERT_TRUE(x11::Present(w_, b, whole, whole));
  EXPECT_EQ(At(120, 90), 0x0000FFu) << "the grown part";
  EXPECT_EQ(At(10, 10), 0x0000FFu);
  // Stretched onto half its width: the column map follows.
  for (uint16_t& p : pixels) p = 0x07E0;
  ASSERT_TRUE(x11::Present(w_, b, whole, RECT{0, 0, 64, 96}));
  EXPECT_EQ(At(60, 10), 0x00FF00u);
  EXPECT_EQ(At(70, 10), 0x0000FFu);
}

// A picture in the middle of a larger window: painting outside it turns
// what the window held there (an earlier picture) black and leaves the
// picture as it is.
TEST_F(X11Present, PaintingOutsideAPictureLeavesItAndBlackensTheRest) {
  std::vector<uint16_t> pixels(64 * 48, 0x07E0);
  const x11::PixelBuffer b = Buffer565(pixels, 64, 48);
  const RECT whole{0, 0, 64, 48};
  ASSERT_TRUE(x11::Present(w_, b, whole, whole));  // the earlier picture, everywhere
  const RECT middle{16, 12, 48, 36};
  ASSERT_TRUE(x11::FillOutside(w_, middle));
  XSync(dpy_, False);
  // Every band outside (above, below, left, right), its corners, and the
  // picture's own edge pixels inside.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{30, 5}, std::pair{30, 40},
                             std::pair{5, 20}, std::pair{55, 20}, std::pair{15, 12}, std::pair{48, 35},
                             std::pair{0, 47}, std::pair{63, 47}})
    EXPECT_EQ(At(x, y), 0u) << x << ", " << y;
  for (const auto& [x, y] : {std::pair{16, 12}, std::pair{47, 35}, std::pair{30, 20}})
    EXPECT_EQ(At(x, y), 0x00FF00u) << x << ", " << y;
  // A rectangle that covers the window leaves everything.
  ASSERT_TRUE(x11::Present(w_, b, whole, whole));
  ASSERT_TRUE(x11::FillOutside(w_, RECT{-5, -5, 100, 100}));
  XSync(dpy_, False);
  EXPECT_EQ(At(0, 0), 0x00FF00u);
  EXPECT_EQ(At(63, 47), 0x00FF00u);
  EXPECT_FALSE(x11::FillOutside(HWND(0x7fffffff), middle));
}

}  // namespace
