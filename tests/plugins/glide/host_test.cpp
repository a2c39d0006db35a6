// The Glide plug-in on a real host window: the window's focus suspends and
// resumes the display; and a freshly loaded plug-in's first drawing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "platform/render.h"
#include "port/glide/glide.h"
#include "port/x11/x11.h"
#include "tests/plugins/glide/glide_band.h"
#include "tests/plugins/glide/glide_plugin.h"

// Last: its macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

// Pumps the X events of our connection until the condition holds (at most
// two seconds).
bool PumpUntil(const std::function<bool()>& done) {
  // The condition is tested after each pump and before the sleep, so one that already holds costs
  // no wait.
  for (int i = 0; i < 200; ++i) {
    x11::PumpMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// X refuses the input focus to a window that is not viewable with a BadMatch error, so the test
// waits for this on both windows before it moves the focus.
bool Viewable(Display* dpy, unsigned long window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy, window, &a) && a.map_state == IsViewable;
}

TEST(GlideHostWindow, FocusLeavingTheWindowSuspendsTheDisplayUntilItComesBack) {
  const HWND host = x11::CreateTestWindow(640, 480);
  if (!host) GTEST_SKIP() << "no X display";
  const HWND other = x11::CreateTestWindow(64, 64);
  Display* dpy = nullptr;
  unsigned long hostWindow = 0, otherWindow = 0;
  ASSERT_TRUE(x11::GetXWindow(host, &dpy, &hostWindow));
  ASSERT_TRUE(x11::GetXWindow(other, &dpy, &otherWindow));
  ASSERT_TRUE(PumpUntil([&] { return Viewable(dpy, hostWindow) && Viewable(dpy, otherWindow); }));

  g3init(0, 0, nullptr);
  glidetest::Plugin plugin("type=3,fb=12,tmus=2,rev=2");
  ASSERT_TRUE(plugin.loaded());
  CRender* render = nullptr;
  plugin.construct(host, &plugin.hardware, &render);
  ASSERT_NE(render, nullptr);
  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  ASSERT_NE(ctx, nullptr);
  const unsigned char red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
  // Reads one pixel near the middle of the back buffer, row 240 and column 320, afresh at each
  // call.
  auto backPixel = [] { return glide::ColourBuffer(1)[240 * 640 + 320]; };

  XSetInputFocus(dpy, hostWindow, RevertToParent, CurrentTime);
  // Waits until the server has handled the focus request; False keeps the events queued for the
  // pump to deliver.
  XSync(dpy, False);
  // A condition that never holds makes the pump run its full two seconds, so that late focus
  // events are not counted against the number of control calls taken next.
  PumpUntil([] { return false; });  // the focus events arrive and pass
  const int calls = glide::State().controlCalls;
  EXPECT_TRUE(glide::State().active);

  XSetInputFocus(dpy, otherWindow, RevertToParent, CurrentTime);
  XSync(dpy, False);
  EXPECT_TRUE(PumpUntil([] { return !glide::State().active; })) << "the plug-in did not hear the focus leave";
  // Exactly one control call for the change of focus; a repeated one would show here.
  EXPECT_EQ(glide::State().controlCalls, calls + 1);
  render->ClearBuffers(0x4100, red);
  EXPECT_EQ(backPixel(), 0x0000) << "an inactive renderer cleared the buffer";

  XSetInputFocus(dpy, hostWindow, RevertToParent, CurrentTime);
  XSync(dpy, False);
  EXPECT_TRUE(PumpUntil([] { return glide::State().active; })) << "the plug-in did not hear the focus return";
  EXPECT_EQ(glide::State().controlCalls, calls + 2);
  render->ClearBuffers(0x4100, green);
  // Full green in RGB 565 is 0x07E0, so the clear took effect again once the focus was back.
  EXPECT_EQ(backPixel(), 0x07E0);

  // The context goes before the renderer that made it, and the host window outlives both because
  // destroy still has to put its window procedure back.
  g3disposecontext(ctx);
  plugin.destroy();
  // Unhooked: the focus no longer reaches Glide.
  EXPECT_EQ(GetWindowLongPtrA(host, GWL_WNDPROC), 0);
  g3exit();
  x11::DestroyWindow(other);
  x11::DestroyWindow(host);
}

TEST(GlideFreshLoad, FirstDrawingVisitsTheTexturedListsDescending) {
  // A copy of the plug-in loads with state of its own, whatever the test
  // binary loaded before.
  char dir[] = "/tmp/plenvar_freshXXXXXX";
  // mkdtemp writes the unique name over the X's in place, so dir must be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string copy = std::string(dir) + "/plenvar.so";
  ASSERT_EQ(std::system(("cp '" VELTARO_BIN_DIR "/plenvar.so' '" + copy + "'").c_str()), 0);
  g3init(0, 0, nullptr);
  {
    // The inner block ends the plug-in's life, and so unloads the library, before g3exit and
    // before the copy is deleted.
    glidetest::Plugin plugin("type=3,fb=12,tmus=2,rev=2", copy.c_str());
    ASSERT_TRUE(plugin.loaded()) << dlerror();
    CRender* render = nullptr;
    plugin.construct(0, &plugin.hardware, &render);
    ASSERT_NE(render, nullptr);
    auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    ASSERT_NE(ctx, nullptr);
    // Lists 1 (red) and 2 (blue) draw the same square at the same depth: the
    // one visited last shows.
    auto texture = [&](uint8_t r, uint8_t b) {
      // Four planes of 64 x 64 bytes, one after another: red, green, blue and a fourth that keeps
      // 255. The level 2 passed below fits this size, as 256 >> 2 = 64.
      std::vector<uint8_t> planes(64 * 64 * 4, 255);
      std::memset(planes.data(), r, 64 * 64);
      std::memset(planes.data() + 64 * 64, 0, 64 * 64);
      std::memset(planes.data() + 2 * 64 * 64, b, 64 * 64);
      TexCacheEntry* t = render->CreateTexture(2, 64, 64, 8, planes.data(), 0, 0.0);
      if (t) t->device = render->GetDevice();
      return t;
    };
    // White faces let the texture's own colour through. The pixel read below, column 300 of row
    // 240 from the top, is y = 239 from the bottom and so lies inside the square.
    glidetest::Face a({{200, 100}, {400, 100}, {400, 300}, {200, 300}}, 501, 255, 255, 255);
    glidetest::Face b({{200, 100}, {400, 100}, {400, 300}, {200, 300}}, 501, 255, 255, 255);
    a.Level(2);
    b.Level(2);
    glidetest::Band band;
    // The band starts with an empty list 0, so red becomes list 1 and blue list 2, and the count
    // handed over is 3.
    band.List(texture(255, 0), {&a});
    band.List(texture(0, 255), {&b});
    ASSERT_NE(band.textures[1], nullptr);
    ASSERT_NE(band.textures[2], nullptr);
    G3FogState states[2]{};
    for (G3FogState& s : states) {
      s.projnear = 1;
      s.projfar = 1001;
      s.fogmode = 1;
    }
    G3BandLists lists{};
    lists.states = states;
    lists.count = 3;
    lists.lists = band.heads.data();
    lists.textures = band.textures.data();
    g3.bandcount = 3;
    const unsigned char black[3] = {0, 0, 0};
    render->ClearBuffers(0x4100, black);
    render->DrawLists(&lists);
    // Visiting 2 and then 1 leaves red on top, 0xF800.
    EXPECT_EQ(glide::ColourBuffer(1)[240 * 640 + 300], 0xF800) << "the first call did not end with list 1";
    // Clearing colour and depth again leaves the order of the visits as what decides the pixel.
    // The same lists then end in blue, 0x001F, so the second call went 1 and then 2: the direction
    // is state the plug-in keeps between calls, which is why the test needs a fresh load.
    render->ClearBuffers(0x4100, black);
    render->DrawLists(&lists);
    EXPECT_EQ(glide::ColourBuffer(1)[240 * 640 + 300], 0x001F) << "the second call did not end with list 2";
    g3disposecontext(ctx);
    plugin.destroy();
  }
  g3exit();
  std::remove(copy.c_str());
  rmdir(dir);
}

}  // namespace
