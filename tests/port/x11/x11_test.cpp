// The window table without an X server.
#include "port/x11/x11.h"

#include <gtest/gtest.h>

#include "port/brevik/brevik.h"

// Headless mode is a switch for the whole process, so TearDown turns it off again, after
// destroying the window that was made under it.
class X11Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    x11::ForceHeadless(true);
    w = x11::CreateHeadlessWindow(320, 200);
  }
  void TearDown() override {
    x11::DestroyWindow(w);
    x11::ForceHeadless(false);
  }
  HWND w = 0;
};

TEST_F(X11Headless, WindowGeometryAndStyles) {
  ASSERT_TRUE(x11::IsWindow(w));
  RECT r{};
  ASSERT_TRUE(x11::GetClientRect(w, &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_TRUE(x11::SetWindowPos(w, 10, 20, 100, 50, true));
  ASSERT_TRUE(x11::GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 110);
  // With the last argument false the 99, 99 is ignored: the top stays at 20, and 20 + 40 gives the
  // bottom of 60.
  EXPECT_TRUE(x11::SetWindowPos(w, 99, 99, 60, 40, false));  // size only
  x11::GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 60);
  // A width of zero is refused.
  EXPECT_FALSE(x11::SetWindowPos(w, 0, 0, 0, 40, false));
  x11::SetStyle(w, WS_POPUP_STYLE);
  x11::SetExStyle(w, WS_EX_TOPMOST_STYLE);
  EXPECT_EQ(x11::GetStyle(w), WS_POPUP_STYLE);
  EXPECT_EQ(x11::GetExStyle(w), WS_EX_TOPMOST_STYLE);
  EXPECT_FALSE(x11::GetClientRect(0x7FFFFFFF, &r));
  EXPECT_FALSE(x11::GetXWindow(w, nullptr, nullptr));
}

TEST_F(X11Headless, FullScreenCoversTheDesktopAndComesBack) {
  x11::Desktop d = x11::GetDesktop(w);
  EXPECT_EQ(d.width, 1024);
  EXPECT_EQ(d.bits_per_pixel, 32);
  ASSERT_TRUE(x11::SetFullScreen(w, true));
  EXPECT_TRUE(x11::IsFullScreen(w));
  RECT r{};
  x11::GetClientRect(w, &r);
  EXPECT_EQ(r.right, 1024);
  // Leaving full screen brings back the 320 the window had before, so entering it must keep the
  // old size.
  ASSERT_TRUE(x11::SetFullScreen(w, false));
  x11::GetClientRect(w, &r);
  EXPECT_EQ(r.right, 320);
}

TEST_F(X11Headless, PresentingDoesNothingButIsCounted) {
  uint16_t pixels[4] = {};
  x11::PixelBuffer b;
  b.pixels = pixels;
  b.width = b.height = 2;
  // Two pixels of two bytes each make a row of 4 bytes.
  b.pitch = 4;
  b.bytes_per_pixel = 2;
  EXPECT_TRUE(x11::Present(w, b, RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}));
  EXPECT_EQ(x11::PresentCount(w), 1u);
  EXPECT_FALSE(x11::Present(0x7FFFFFFF, b, RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}));
  // Zero is how the tests that need a real window learn that they must skip.
  EXPECT_EQ(x11::CreateTestWindow(10, 10), 0u);  // no display
  EXPECT_EQ(x11::PumpMessages(), 0);
}
