/*
 * Runs the wgl layer through the life of an OpenGL child window on X11, then through its
 * display-mode calls. The window tests share a fixture whose parent window lives for one test. The
 * main test follows the order the layer expects: child window, device context, pixel format,
 * rendering context, drawing, swap, then release in reverse. The display-mode test needs no
 * window, but it changes the current mode and puts it back, because that mode outlives a single
 * call.
 */
#include "port/wgl/wgl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "port/x11/x11.h"

namespace {

// Zero-initialised, so the request leaves cStencilBits at 0, which the drawing test later expects
// of the format chosen.
wgl::PIXELFORMATDESCRIPTOR Request() {
  wgl::PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = wgl::PFD_DRAW_TO_WINDOW | wgl::PFD_SUPPORT_OPENGL | wgl::PFD_DOUBLEBUFFER;
  pfd.cColorBits = 16;
  pfd.cDepthBits = 16;
  return pfd;
}

class WglWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 0 keeps a value already in the environment, so a run can still choose its own
    // renderer.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    parent_ = x11::CreateTestWindow(320, 240);
    if (!parent_) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, so parent_ may still be 0 here.
    if (parent_) x11::DestroyWindow(parent_);
  }
  HWND parent_ = 0;
};

TEST_F(WglWindow, ChildWindowDrawsAndReadsBack) {
  HWND child = wgl::CreateChildWindow(parent_, 0, 0, 64, 32);
  ASSERT_NE(child, 0u);
  RECT r{};
  ASSERT_TRUE(x11::GetClientRect(child, &r));
  EXPECT_EQ(r.right - r.left, 64);
  EXPECT_EQ(r.bottom - r.top, 32);
  wgl::HDC dc = wgl::GetDC(child);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(wgl::GetDC(child), dc);
  EXPECT_EQ(wgl::GetPixelFormat(dc), 0);
  EXPECT_EQ(wgl::wglCreateContext(dc), nullptr);  // no format yet
  auto pfd = Request();
  int format = wgl::ChoosePixelFormat(dc, &pfd);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(wgl::SetPixelFormat(dc, format, &pfd));
  EXPECT_EQ(wgl::GetPixelFormat(dc), format);
  // Overwrites the request in pfd with the format's real properties, so the checks below test what
  // was chosen, not what was asked for.
  int count = wgl::DescribePixelFormat(dc, format, sizeof(pfd), &pfd);
  EXPECT_GE(count, format);
  EXPECT_TRUE(pfd.dwFlags & wgl::PFD_DOUBLEBUFFER);
  // The 16-bit depth buffer asked for (the test server offers one; its own
  // order lists the deepest first).
  EXPECT_EQ(pfd.cDepthBits, 16);
  EXPECT_EQ(pfd.cStencilBits, 0);
  if (count > 1) {
    // A window's format can be set once. The index differs from the current one and stays within
    // count: 2 if the format is 1, otherwise 1.
    EXPECT_FALSE(wgl::SetPixelFormat(dc, format == 1 ? 2 : 1, &pfd));
  }

  wgl::HGLRC rc = wgl::wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wgl::wglMakeCurrent(dc, rc));
  EXPECT_EQ(wgl::wglGetCurrentContext(), rc);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  unsigned char px[3] = {};
  // Read before the swap, since the back buffer's contents are undefined after it.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_TRUE(wgl::SwapBuffers(dc));
  glFinish();
  // The front buffer is what the window shows: red everywhere, bottom row first.
  std::vector<unsigned char> front(64 * 32 * 3, 7);
  ASSERT_TRUE(wgl::ReadFrontBuffer(dc, 0, 0, 64, 32, front.data()));
  EXPECT_EQ(front[0], 255);
  EXPECT_EQ(front[1], 0);
  EXPECT_EQ(front[front.size() - 3], 255);
  // One column wider than the window. The buffer holds only 64 x 32 x 3 = 6144 bytes, so the call
  // must refuse, not write a wider row.
  EXPECT_FALSE(wgl::ReadFrontBuffer(dc, 0, 0, 65, 32, front.data()));
  EXPECT_FALSE(wgl::ReadFrontBuffer(nullptr, 0, 0, 1, 1, front.data()));
  EXPECT_TRUE(wgl::wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wgl::wglGetCurrentContext(), nullptr);
  EXPECT_TRUE(wgl::wglDeleteContext(rc));
  EXPECT_TRUE(wgl::ReleaseDC(child, dc));
  EXPECT_TRUE(wgl::DestroyChildWindow(child));
  EXPECT_FALSE(wgl::DestroyChildWindow(child));
  EXPECT_EQ(wgl::GetDC(child), nullptr);
}

TEST_F(WglWindow, ChildOfAnUnknownWindowFails) {
  EXPECT_EQ(wgl::CreateChildWindow(0, 0, 0, 64, 32), 0u);
  EXPECT_EQ(wgl::CreateChildWindow(parent_, 0, 0, 0, 32), 0u);
  // The parent was not made by CreateChildWindow, so it can be neither destroyed nor given a
  // device context here.
  EXPECT_FALSE(wgl::DestroyChildWindow(parent_));
  EXPECT_EQ(wgl::GetDC(parent_), nullptr);
  auto pfd = Request();
  EXPECT_EQ(wgl::ChoosePixelFormat(nullptr, &pfd), 0);
}

TEST(WglDisplayModes, ListedModesSucceedOthersAreBad) {
  struct Case {
    uint32_t w, h, bits;
    wgl::ChangeResult want;
  } cases[] = {{640, 480, 16, wgl::DISP_CHANGE_SUCCESSFUL},
               {1280, 1024, 32, wgl::DISP_CHANGE_SUCCESSFUL},
               {800, 600, 8, wgl::DISP_CHANGE_BADMODE},
               {700, 500, 16, wgl::DISP_CHANGE_BADMODE}};
  for (const Case& c : cases) {
    wgl::DisplayMode m{c.w, c.h, c.bits};
    EXPECT_EQ(wgl::ChangeDisplaySettings(&m, true), c.want) << c.w << "x" << c.h;
  }
  // Passing true above only asks whether a mode would be accepted. Width 0 means no mode has been
  // set.
  EXPECT_EQ(wgl::CurrentDisplayMode().width, 0u);  // tests change nothing
  wgl::DisplayMode m{800, 600, 16};
  EXPECT_EQ(wgl::ChangeDisplaySettings(&m, false), wgl::DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(wgl::CurrentDisplayMode().width, 800u);
  // A null mode drops the one set above, bringing the width back to 0.
  EXPECT_EQ(wgl::ChangeDisplaySettings(nullptr, false), wgl::DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(wgl::CurrentDisplayMode().width, 0u);
  wgl::DisplayMode e{};
  EXPECT_TRUE(wgl::EnumDisplayMode(0, &e));
  EXPECT_EQ(e.bits, 16u);
  EXPECT_FALSE(wgl::EnumDisplayMode(1000, &e));
}

}  // namespace
