// The Glide plug-in's exports, resolutions, activation and frame-level
// operations, on boards described to the Glide layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g3/g3.h"
#include "platform/render.h"
#include "port/glide/glide.h"
#include "port/x11/x11.h"
#include "tests/plugins/glide/glide_plugin.h"

namespace {

struct BoardCase {
  const char* board;
  int32_t constructResult;
  std::vector<int> widths;  // GetResolutions
};

TEST(GlidePlugin, ConstructResultAndModesByBoard) {
  const BoardCase cases[] = {
      {"type=3,fb=8,sli=0,rev=0x10000", 0x10000, {512, 640, 800, 1024}},
      {"type=0,fb=2,sli=1,rev=3", 3, {512, 640, 800}},  // two interleaved boards count double
      {"type=0,fb=2,sli=0,rev=3", 3, {512, 640}},
      {"type=3,fb=12,rev=2", 2, {512, 640, 800, 1024, 1280}},
      {"type=3,fb=16,rev=2", 2, {512, 640, 800, 1024, 1280, 1600}},
      {"type=1,fb=8", -1, {512, 640, 800, 1024}},
      {"type=2", -1, {512, 640}},
      {"type=7,fb=16", -1, {512, 640}},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.board);
    glidetest::Plugin plugin(c.board);
    ASSERT_TRUE(plugin.loaded());
    CRender* render = nullptr;
    // An unknown type is not something the layer's query gives; write it.
    if (std::string(c.board).rfind("type=7", 0) == 0) plugin.hardware.SSTs[0].type = GrSstType(7);
    EXPECT_EQ(plugin.construct(0, &plugin.hardware, &render), c.constructResult);
    ASSERT_NE(render, nullptr);
    const long n = render->GetResolutions(nullptr);
    std::vector<CScreenMode> modes(size_t(n) + 1, CScreenMode{0, 0, 0});
    EXPECT_EQ(render->GetResolutions(modes.data()), n);
    std::vector<int> widths;
    for (long i = 0; i < n; ++i) {
      widths.push_back(modes[size_t(i)].width);
      EXPECT_EQ(modes[size_t(i)].depth, 16);
    }
    EXPECT_EQ(modes[size_t(n)].width, 0);  // nothing written past the count
    EXPECT_EQ(widths, c.widths);
    plugin.destroy();
  }
}

TEST(GlidePlugin, OpensTheResolutionTheBoardAffords) {
  struct Case {
    const char* board;
    int width;
    int code, openWidth;
  };
  const Case cases[] = {
      {"type=3,fb=4", 1024, 0x8, 800}, {"type=3,fb=4", 700, 0x7, 640}, {"type=3,fb=8", 1024, 0xC, 1024},
      {"type=3,fb=8", 1280, 0xC, 1024}, {"type=3,fb=12", 1280, 0xD, 1280}, {"type=3,fb=12", 1600, 0xD, 1280},
      {"type=3,fb=16", 1600, 0xE, 1600}, {"type=3,fb=4", 512, 0x3, 512},
  };
  g3init(0, 0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.board << " width " << c.width);
    glidetest::Plugin plugin(c.board);
    CRender* render = nullptr;
    plugin.construct(0, &plugin.hardware, &render);
    ASSERT_NE(render, nullptr);
    auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{c.width, 480, 16}));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(glide::State().resolution, c.code);
    EXPECT_EQ(glide::State().width, c.openWidth);
    CScreenMode mode{};
    render->GetResolution(mode);
    EXPECT_EQ(mode.width, c.width);  // the 3D library's context keeps the asked width
    EXPECT_TRUE(glide::State().open);
    g3disposecontext(ctx);
    plugin.destroy();
    EXPECT_FALSE(glide::State().open);
  }
  g3exit();
}

// The host window's own procedure: it notes what reaches it and answers 42.
constexpr HWND kHost = 0x6001;
std::vector<UINT> g_hostHeard;
LRESULT HostProc(HWND, UINT message, WPARAM, LPARAM) {
  g_hostHeard.push_back(message);
  return 42;
}
LONG_PTR HostProcField() { return reinterpret_cast<LONG_PTR>(&HostProc); }

// A plug-in with a 640 x 480 context on a Voodoo2 of 12 MB, on a host window
// with a procedure of its own.
class GlideContext : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    g_hostHeard.clear();
    SetWindowLongPtrA(kHost, GWL_WNDPROC, HostProcField());
    ASSERT_TRUE(plugin.loaded());
    plugin.construct(kHost, &plugin.hardware, &render);
    ASSERT_NE(render, nullptr);
    ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    if (ctx) g3disposecontext(ctx);
    plugin.destroy();
    SetWindowLongPtrA(kHost, GWL_WNDPROC, 0);
    g3exit();
  }
  uint16_t Pixel(int buffer, int x, int yFromTop) const {
    return glide::ColourBuffer(buffer)[size_t(yFromTop) * 640 + size_t(x)];
  }
  glidetest::Plugin plugin{"type=3,fb=12,tmus=2,rev=2"};
  CRender* render = nullptr;
  G3Context* ctx = nullptr;
};

TEST_F(GlideContext, SubclassesTheHostWindowAndPutsItsProcedureBack) {
  EXPECT_NE(GetWindowLongPtrA(kHost, GWL_WNDPROC), HostProcField());
  // Every message goes on to the host's procedure, activations included,
  // with the host's answer.
  EXPECT_EQ(SendMessageA(kHost, WM_DESTROY, 0, 0), 42);
  EXPECT_EQ(SendMessageA(kHost, WM_ACTIVATE, WA_INACTIVE, 0), 42);
  EXPECT_EQ(SendMessageA(kHost, WM_ACTIVATE, WA_ACTIVE, 0), 42);
  EXPECT_EQ(g_hostHeard, (std::vector<UINT>{WM_DESTROY, WM_ACTIVATE, WM_ACTIVATE}));
  g3disposecontext(ctx);
  ctx = nullptr;
  plugin.destroy();
  EXPECT_EQ(GetWindowLongPtrA(kHost, GWL_WNDPROC), HostProcField());
}

TEST_F(GlideContext, DeactivationStopsClearingAndPresentingUntilActivated) {
  const unsigned char red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  render->ClearBuffers(0x4100, red);
  render->ShowFrame();
  EXPECT_EQ(Pixel(0, 10, 10), 0xF800);
  const int calls = glide::State().controlCalls;
  SendMessageA(kHost, WM_ACTIVATE, WA_ACTIVE, 0);  // already active: no control call
  EXPECT_EQ(glide::State().controlCalls, calls);
  SendMessageA(kHost, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(glide::State().controlCalls, calls + 1);
  EXPECT_FALSE(glide::State().active);
  render->ClearBuffers(0x4100, blue);
  render->ShowFrame();
  EXPECT_EQ(glide::State().swaps, 1);
  EXPECT_EQ(Pixel(0, 10, 10), 0xF800);
  EXPECT_EQ(Pixel(1, 10, 10), 0x0000);  // the back buffer was not cleared either
  SendMessageA(kHost, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_EQ(glide::State().controlCalls, calls + 2);
  EXPECT_TRUE(glide::State().active);
  render->ClearBuffers(0x4100, blue);
  render->ShowFrame();
  EXPECT_EQ(glide::State().swaps, 2);
  EXPECT_EQ(Pixel(0, 10, 10), 0x001F);
}

TEST_F(GlideContext, DepthOnlyClearLeavesTheColour) {
  const unsigned char green[3] = {0, 255, 0}, red[3] = {255, 0, 0};
  render->ClearBuffers(0x4100, green);
  render->ClearBuffers(0x100, red);
  EXPECT_EQ(Pixel(1, 5, 5), 0x07E0);
  EXPECT_EQ(glide::DepthBuffer()[0], 0xFFFF);
  // Colour writes are back on afterwards.
  render->ClearBuffers(0x4000, red);
  EXPECT_EQ(Pixel(1, 5, 5), 0xF800);
}

TEST_F(GlideContext, GammaIsClampedAndFadeStoresAnOpacity) {
  struct Case {
    float asked, kept;
  };
  for (const Case c : {Case{0.5f, 1.0f}, Case{25.0f, 20.0f}, Case{2.2f, 2.2f}}) {
    render->SetGamma(1, c.asked);
    EXPECT_FLOAT_EQ(glide::State().gamma, c.kept);
  }
  // A fade of alpha 0 is drawn fully opaque in the fade colour; alpha 255 is none.
  const unsigned char black[3] = {0, 0, 0};
  G3BandLists lists{};
  render->SetFadeColor(1, 0x00FF0000u);  // blue, alpha 0
  render->ClearBuffers(0x4100, black);
  render->DrawLists(&lists);
  EXPECT_EQ(Pixel(1, 320, 240), 0x001F);
  render->SetFadeColor(1, 0xFF00FF00u);  // green, alpha 255
  render->ClearBuffers(0x4100, black);
  render->DrawLists(&lists);
  EXPECT_EQ(Pixel(1, 320, 240), 0x0000);
}

TEST(GlidePluginFailure, WindowThatDoesNotOpenGivesNoContext) {
  g3init(0, 0, nullptr);
  glidetest::Plugin plugin("type=3,fb=12");
  SetWindowLongPtrA(kHost, GWL_WNDPROC, HostProcField());
  CRender* render = nullptr;
  plugin.construct(kHost, &plugin.hardware, &render);
  ASSERT_NE(render, nullptr);
  glide::FailNextWinOpen(true);
  EXPECT_EQ(render->NewContext(CScreenMode{640, 480, 16}), 0);
  glide::FailNextWinOpen(false);
  EXPECT_FALSE(glide::State().initialised);
  // The window stays subclassed, but an activation finds no Glide to wake.
  const int calls = glide::State().controlCalls;
  EXPECT_EQ(SendMessageA(kHost, WM_ACTIVATE, WA_ACTIVE, 0), 42);
  EXPECT_EQ(glide::State().controlCalls, calls);
  plugin.destroy();
  EXPECT_EQ(GetWindowLongPtrA(kHost, GWL_WNDPROC), HostProcField());
  // A new construction after destruction builds a new renderer that works.
  CRender* again = nullptr;
  plugin.construct(0, &plugin.hardware, &again);
  ASSERT_NE(again, nullptr);
  auto* ctx = reinterpret_cast<G3Context*>(again->NewContext(CScreenMode{640, 480, 16}));
  EXPECT_NE(ctx, nullptr);
  if (ctx) g3disposecontext(ctx);
  plugin.destroy();
  SetWindowLongPtrA(kHost, GWL_WNDPROC, 0);
  g3exit();
}

}  // namespace
