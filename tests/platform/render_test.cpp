// The render interface: the device's callbacks reach the virtual operations,
// the base operations forward to the device's own callbacks, and the
// renderer and its device live and die together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g3/g3.h"
#include "platform/render.h"
#include "tests/g3/swpath/swpath_scene.h"

namespace {

// Checks CRender against the g3 library from both directions: library calls that should arrive at
// virtual methods, and base methods that should fall back to the device's callbacks. The fixture
// opens the library for each test and closes it afterwards. Tests that draw obtain a context, make
// it current, run their frames, then clear the current context before disposing it. A global
// destruction count covers the shared lifetime of renderer and device.
int g_destroyed = 0;

// A renderer that overrides no device slot.
class Plain : public CRender {
 public:
  // Counts in a global because a member would be gone by the time the two deletion tests look at
  // it.
  ~Plain() override { ++g_destroyed; }
  long NewContext(const CScreenMode& mode) override {
    // The context pointer travels as a long and the tests cast it back to G3Context*, so long must
    // be as wide as a pointer.
    return reinterpret_cast<long>(g3newcontextbuffer(m_device, mode.width, mode.height, mode.depth));
  }
  long GetResolutions(CScreenMode* modes) override {
    // A null array is accepted, so a caller can ask for the count alone.
    if (modes) modes[0] = CScreenMode{640, 480, 16};
    return 1;
  }
  void SetLoadingBuffers() {
    // Gives ClearLoadingImage two non-null slots to empty; without them the defaults test would
    // pass even if it did nothing.
    m_loadingImage[0] = std::malloc(16);
    m_loadingImage[1] = std::malloc(16);
  }
  bool HasLoadingBuffers() const { return m_loadingImage[0] || m_loadingImage[1]; }
  const str& Prefix() const { return m_capturePrefix; }
};

// A renderer that records every device slot it receives.
class Recording : public Plain {
 public:
  std::vector<std::string> calls;
  std::vector<int> countersAtBegin;

 protected:
  void SetContext() override { calls.push_back("SetContext"); }
  void DisposeContext(long context) override {
    calls.push_back("DisposeContext");
    disposed = context;
  }

 public:
  long disposed = 0;
  int DrawLists(G3BandLists*) override {
    calls.push_back("DrawLists");
    return 0;
  }
  int ShowFrame() override {
    calls.push_back("ShowFrame");
    return 0;
  }
  int BeginFrame() override {
    calls.push_back("BeginFrame");
    // Sums the statistics before changing them below. Counters cleared for the new frame give 0;
    // leftovers of the previous frame would give 4096 + 3 = 4099.
    int sum = int(m_bytesResident);
    for (uint32_t n : m_levelsResident) sum += int(n);
    countersAtBegin.push_back(sum);
    // A hardware renderer counts its uploads during the frame.
    m_levelsResident[2] = 3;
    m_bytesResident = 4096;
    return 0;
  }
  int EndFrame() override {
    calls.push_back("EndFrame");
    return 0;
  }
  int ClearBuffers(int flags, const unsigned char* rgb) override {
    calls.push_back("ClearBuffers " + std::to_string(flags) + " " + std::to_string(rgb[0]) + "," +
                    std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
    return 0;
  }
  int StateChanged() override {
    calls.push_back("StateChanged");
    return 0;
  }
  // The log line is compared as text: std::to_string writes flags 0x21 as 33 and scale 0.5 as
  // 0.500000.
  TexCacheEntry* CreateTexture(int sizeClass, int width, int height, int bits, unsigned char*, int flags,
                               double scale) override {
    calls.push_back("CreateTexture " + std::to_string(sizeClass) + " " + std::to_string(width) + "x" +
                    std::to_string(height) + " " + std::to_string(bits) + " " + std::to_string(flags) + " " +
                    std::to_string(scale));
    // The address of marker is just a recognisable token. It points to an int, so nobody may read
    // it as a texture entry.
    return reinterpret_cast<TexCacheEntry*>(&marker);
  }
  bool LoadTextureLevel(TexCacheEntry*, int level) override {
    calls.push_back("LoadTextureLevel " + std::to_string(level));
    return true;
  }
  void FreeTextureLevel(TexCacheEntry*, int level) override {
    calls.push_back("FreeTextureLevel " + std::to_string(level));
  }
  // Answers false and 5, where the base answers true and 11, so the test can tell which of the two
  // replied.
  bool QueryClutTable(int* format) override {
    calls.push_back("QueryClutTable");
    *format = 5;
    return false;
  }
  int marker = 0;
};

class Render : public testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    g3init(0, 0, nullptr);
  }
  // Runs after the test body's locals are destroyed, so a renderer on the stack disposes its
  // device while the library is still open.
  void TearDown() override { g3exit(); }
};

TEST_F(Render, ConstructionSetsTheDefaults) {
  Plain r;
  ASSERT_NE(r.GetDevice(), nullptr);
  EXPECT_EQ(r.GetDevice()->user, &r);
  EXPECT_EQ(r.GetDevice()->software, 0);
  EXPECT_EQ(r.GetDevice()->zbuffer, 1);
  CScreenMode mode{};
  r.GetResolution(mode);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 480);
  EXPECT_EQ(mode.depth, 8);
  // Starts at 1 by 1 so that the zeros below prove GetWindowSize wrote both fields.
  CSizex size{1, 1};
  r.GetWindowSize(size);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  EXPECT_EQ(r.GetFrameCount(), 0);
  EXPECT_STREQ(r.Prefix(), "");
  r.SetCapturePrefix("rc_");
  EXPECT_STREQ(r.Prefix(), "rc_");
  EXPECT_TRUE(r.Activate());
  EXPECT_TRUE(r.Deactivate());
  EXPECT_FALSE(r.CaptureScreen());
  EXPECT_FALSE(r.IsSoftware());
  EXPECT_TRUE(r.NewFontTable(nullptr));
  r.SetGamma(1, 2.0f);
  r.SetFadeColor(1, 0x11223344u);
  r.SetGradient(1, nullptr);
  r.ShowLoadingImage();
  r.SetLoadingProgress(3);
  r.SetLoadingBuffers();
  r.ClearLoadingImage();
  EXPECT_FALSE(r.HasLoadingBuffers());
}

TEST_F(Render, DeviceCallbacksReachTheVirtualOperations) {
  Recording r;
  G3Device* d = r.GetDevice();
  G3Context* ctx = reinterpret_cast<G3Context*>(r.NewContext(CScreenMode{64, 48, 8}));
  ASSERT_NE(ctx, nullptr);
  g3setcontext(ctx);
  g3setclearcolor(10, 20, 30);
  g3beginframe();
  g3clear(G3CLEAR_COLOR | G3CLEAR_DEPTH);
  // Slots that no library call drives here are called directly. Their first argument must be
  // d->user, which holds the renderer.
  d->statechanged(d->user);
  uint8_t pixels[4] = {};
  EXPECT_EQ(d->createtexture(d->user, 2, 64, 32, 8, pixels, 0x21, 0.5),
            reinterpret_cast<TexCacheEntry*>(&r.marker));
  // The virtual method returns bool and the callback an int, so true arrives as 1.
  EXPECT_EQ(d->loadlevel(d->user, nullptr, 3), 1);
  d->freelevel(d->user, nullptr, 4);
  uint32_t code = 0;
  EXPECT_EQ(d->texformat(d->user, &code), 0);
  EXPECT_EQ(code, 5u);
  g3drawframe();
  g3showframe();
  g3endframe();
  // The expected list holds a single SetContext, so clearing the current context must not reach
  // the virtual method.
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  EXPECT_EQ(r.disposed, reinterpret_cast<long>(ctx));
  // (The library also reports state changes of its own while it sets up
  // contexts and frames; only the direct one is counted here.)
  const std::vector<std::string> want = {
      "SetContext", "BeginFrame", "ClearBuffers 16640 10,20,30", "StateChanged",
      "CreateTexture 2 64x32 8 33 0.500000", "LoadTextureLevel 3", "FreeTextureLevel 4", "QueryClutTable",
      "ShowFrame", "EndFrame", "DisposeContext"};
  std::vector<std::string> got;
  bool direct = false;
  for (const std::string& c : r.calls) {
    if (c == "DrawLists") continue;
    if (c == "StateChanged") {
      // Keeps one StateChanged, the first that directly follows the ClearBuffers entry; rfind at
      // position 0 is a prefix test. Reports before the clear or after the kept one are dropped.
      if (direct || got.empty() || got.back().rfind("ClearBuffers", 0) != 0) continue;
      direct = true;
    }
    got.push_back(c);
  }
  EXPECT_EQ(got, want);
}

TEST_F(Render, FrameCounterRisesAndStatisticsStartAtZero) {
  Recording r;
  G3Context* ctx = reinterpret_cast<G3Context*>(r.NewContext(CScreenMode{32, 32, 8}));
  g3setcontext(ctx);
  for (int i = 0; i < 3; ++i) {
    g3beginframe();
    EXPECT_EQ(r.GetFrameCount(), i + 1);
    // The 3 was written by Recording::BeginFrame, so the statistics must be cleared before that
    // callback runs, not after it.
    EXPECT_EQ(r.GetLevelsResident()[2], 3u);
    g3endframe();
  }
  EXPECT_EQ(r.countersAtBegin, (std::vector<int>{0, 0, 0}));
  g3setcontext(nullptr);
  g3disposecontext(ctx);
}

TEST_F(Render, BaseOperationsKeepTheLibrarysOwnBehaviour) {
  Plain r;
  int format = 0;
  EXPECT_TRUE(r.QueryClutTable(&format));
  EXPECT_EQ(format, 11);
  EXPECT_EQ(r.BeginFrame(), 0);
  EXPECT_EQ(r.ShowFrame(), 0);
  EXPECT_EQ(r.EndFrame(), 0);
}

// The test scene through a renderer that overrides no device slot equals
// the scene through the library's own default device.
TEST_F(Render, RendererWithoutOverridesDrawsAsTheDefaultDevice) {
  auto draw = [](G3Device* device) {
    G3Context* ctx = g3newcontextbuffer(device, 640, 480, 8);
    g3setcontext(ctx);
    uint8_t palette[256 * 4];
    g3test::CubeGreyPalette(palette);
    g3clutbind(0);
    g3clutdef(0, 256, palette);
    // Filled row by row because the pitch may exceed the 640 visible bytes. The value 7 marks
    // untouched background for the last check.
    for (int y = 0; y < 480; ++y) std::memset(ctx->pixels + y * ctx->pitch, 7, 640);
    swtest::Texture tex;
    tex.entry.head[TEXHEAD_TOPCLASS] = 2;
    tex.entry.head[TEXHEAD_ID] = swtest::kTexA;
    // Fills classes 2 to 4 with sides 256 >> c, that is 64, 32 and 16 texels.
    for (int c = 2; c < 5; ++c) {
      const int n = 256 >> c;
      tex.levels[c].assign(size_t(n * n), 0);
      // A checkerboard of 8 by 8 texel squares: texel (8, 0) gives 1 + 0, odd, so 180; texel (8,
      // 8) gives 1 + 1, even, so 35.
      for (int i = 0; i < n * n; ++i) tex.levels[c][size_t(i)] = ((i % n) / 8 + (i / n) / 8) & 1 ? 180 : 35;
      tex.entry.levels[c] = tex.levels[c].data();
      tex.entry.sizes[c] = uint32_t(n * n);
    }
    tex.entry.device = device;
    g3.textures[swtest::kTexA] = &tex.entry;
    swtest::BeginScene();
    swtest::DrawCrossingQuads();
    g3drawframe();
    std::vector<uint8_t> out;
    // Copies the visible bytes without row padding, so the two pictures compare equal even if
    // their pitches differ.
    for (int y = 0; y < 480; ++y) out.insert(out.end(), ctx->pixels + y * ctx->pitch, ctx->pixels + y * ctx->pitch + 640);
    // The entry lives in the local tex, so the global table must drop it before the lambda
    // returns.
    g3.textures[swtest::kTexA] = nullptr;
    g3setcontext(nullptr);
    g3disposecontext(ctx);
    return out;
  };
  G3Device* own = g3newdevice();
  const std::vector<uint8_t> expected = draw(own);
  g3disposedevice(own);
  // Restarting the library lets the second drawing begin from the same state as the first.
  // TearDown then closes this second session.
  g3exit();
  g3init(0, 0, nullptr);
  Plain r;
  // A new renderer's device has software set to 0, so it has to be switched over to match the
  // default device's drawing.
  g3setsoftwaredevice(r.GetDevice(), 1);
  const std::vector<uint8_t> drawn = draw(r.GetDevice());
  EXPECT_TRUE(drawn == expected);
  size_t differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
  EXPECT_EQ(differing, 0u);
  // Two blank pictures would also be equal; this requires at least one pixel other than the
  // background.
  EXPECT_NE(std::count(drawn.begin(), drawn.end(), uint8_t(7)), std::ptrdiff_t(drawn.size()));
}

TEST_F(Render, WindowSizeSetsTheViewportOnlyWhenItChanges) {
  Plain r;
  G3Context* ctx = reinterpret_cast<G3Context*>(r.NewContext(CScreenMode{640, 480, 8}));
  g3setcontext(ctx);
  r.SetWindowSize(CSizex{0, 0});
  int32_t x0, x1, y0, y1;
  g3getviewport(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x1, 640);  // untouched: the size did not change
  EXPECT_EQ(y1, 480);
  r.SetWindowSize(CSizex{800, 600});  // larger than the resolution: no bounds here
  g3getviewport(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 800);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 600);
  // A small viewport serves as a marker: setting the same 800 by 600 again must leave it at 10
  // instead of widening it to 800.
  g3setviewport(0, 10, 0, 10);
  r.SetWindowSize(CSizex{800, 600});
  g3getviewport(&x0, &x1, &y0, &y1);
  EXPECT_EQ(x1, 10);
  g3setcontext(nullptr);
  g3disposecontext(ctx);
}

TEST_F(Render, DeletingTheRendererDisposesItsDeviceOnce) {
  auto* r = new Plain;
  delete r;
  // A count of 1 shows that disposing the device from the destructor does not delete the renderer
  // a second time.
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(Render, DisposingTheDeviceDeletesTheRendererOnce) {
  auto* r = new Plain;
  // Deletes the renderer too, so r dangles from here on and must not be deleted; that is why it is
  // made on the heap.
  g3disposedevice(r->GetDevice());
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
