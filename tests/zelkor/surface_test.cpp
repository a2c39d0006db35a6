// Surfaces: arrangements, fills, presenting, lost surfaces and Direct3D.
#include <chrono>

#include "fixture.h"

using SurfaceTest = ZelkorTest;

namespace {

// Counts the pixels of the windowed picture that hold `value` (16 bits).
int Count16(_Zelkor* z, uint16_t value) {
  auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  int n = 0, pitch = ZelkorGetBytesPerLine(z);
  for (int y = 0; y < ZelkorGetHeight(z); ++y)
    for (int x = 0; x < ZelkorGetWidth(z); ++x) n += reinterpret_cast<uint16_t*>(p + y * pitch)[x] == value;
  ZelkorSurfaceUnlock(z);
  return n;
}

}  // namespace

TEST_F(SurfaceTest, FillRectangleIsClippedToTheSurface) {
  _Zelkor* z = Create();
  ZelkorSurfaceTypes t{3, 0, 0, 0};
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 2, nullptr, &t), 0);
  struct Case {
    RECT rect;
    int32_t code;
    int filled;
  } cases[] = {
      {{-10, -10, 5000, 5000}, 0, 64 * 48},
      {{10, 10, 20, 15}, 0, 50},
      {{60, 40, 70, 50}, 0, 4 * 8},
      {{0, 0, -1, 10}, ZELKOR_ERR_RANGE, 0},
      {{0, 0, 10, -1}, ZELKOR_ERR_RANGE, 0},
      {{65, 0, 70, 10}, ZELKOR_ERR_RANGE, 0},
      {{0, 49, 10, 60}, ZELKOR_ERR_RANGE, 0},
      {{64, 0, 70, 10}, 0, 0},  // touches the edge: nothing to fill
      {{5, 5, 5, 9}, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZelkorSurfaceFill(z, 0), 0);
    EXPECT_EQ(ZelkorSurfaceFillRectangle(z, 0x1234, &c.rect), c.code)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    EXPECT_EQ(Count16(z, 0x1234), c.filled) << c.rect.left << "," << c.rect.top;
  }
}

TEST_F(SurfaceTest, WindowedSurfaceResizesTheWindowAndPicksTheFormat) {
  _Zelkor* z = Create();
  struct Case {
    int bytes;
    ZelkorPixelFormat asked;
    uint32_t red;
  } cases[] = {
      {2, ZelkorPixelFormatDefault, 0xF800},
      {2, ZelkorRGB555, 0x7C00},
      {4, ZelkorPixelFormatDefault, 0xFF0000},
      {3, ZelkorPixelFormatDefault, 0xFF0000},
      {1, ZelkorPixelFormatDefault, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZelkorSurfaceCreate(z, 200, 100, c.bytes, &c.asked, nullptr), 0);
    ZelkorPixelFormat pf{};
    ASSERT_EQ(ZelkorGetPixelFormat(z, &pf), 0);
    EXPECT_EQ(pf.red, c.red) << c.bytes;
    EXPECT_EQ(ZelkorGetBytesPerLine(z), 200 * c.bytes);
    EXPECT_EQ(ZelkorGetBytesPerPixel(z), c.bytes);
  }
  RECT client{};
  x11::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
}

TEST_F(SurfaceTest, PresentingCountsFramesAndDisplayRectangleChecksItsArguments) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 100, 100, 2, nullptr, nullptr), 0);
  uint64_t before = x11::PresentCount(window);
  EXPECT_EQ(ZelkorSurfaceDisplay(z), 0);
  RECT src{0, 0, 100, 100}, same{0, 0, 100, 100}, twice{0, 0, 200, 200};
  EXPECT_EQ(ZelkorSurfaceDisplayRectangle(z, &src, &same), 0);
  EXPECT_EQ(ZelkorSurfaceDisplayRectangle(z, &src, &twice), 0);
  EXPECT_EQ(x11::PresentCount(window), before + 3);
  RECT negative{0, 0, -1, 10};
  EXPECT_EQ(ZelkorSurfaceDisplayRectangle(z, &src, &negative), ZELKOR_ERR_RANGE);
}

TEST_F(SurfaceTest, FullScreenArrangements) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  struct Case {
    bool no_hardware;
    ZelkorSurfaceTypes asked;
    int32_t code;
    ZelkorSurfaceTypes got;
  } cases[] = {
      {false, {3, 0, 0, 0}, 0, {3, 0, 0, 0}},
      {false, {2, 0, 1, 0}, 0, {2, 0, 1, 0}},
      {false, {0, 2, 0, 0}, 0, {0, 2, 0, 0}},
      {false, {0, 1, 1, 0}, 0, {0, 1, 1, 0}},
      // A card without hardware: a double-buffered chain with a system target.
      {true, {3, 0, 0, 0}, 0, {2, 0, 1, 0}},
      {true, {0, 2, 0, 0}, 0, {0, 1, 1, 0}},
      // A primary alone has no render target.
      {false, {0, 1, 0, 0}, ZELKOR_ERR_SURFACE, {}},
      {false, {0, 0, 0, 0}, ZELKOR_ERR_SURFACE, {}},
  };
  for (const Case& c : cases) {
    ddraw::GetSettings().no_hardware = c.no_hardware;
    _Zelkor* z = Create();
    ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
    std::string what = std::to_string(c.asked.buffers) + "," + std::to_string(c.asked.blitSurfaces) + "," +
                       std::to_string(c.asked.systemTarget) + (c.no_hardware ? " without hardware" : "");
    EXPECT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &c.asked), c.code) << what;
    ZelkorSurfaceTypes got{};
    if (c.code == 0) {
      ASSERT_EQ(ZelkorGetSurfaceTypes(z, &got), 0);
      EXPECT_EQ(got.buffers, c.got.buffers) << what;
      EXPECT_EQ(got.blitSurfaces, c.got.blitSurfaces) << what;
      EXPECT_EQ(got.systemTarget, c.got.systemTarget) << what;
      // Each arrangement draws and shows.
      EXPECT_EQ(ZelkorSurfaceFill(z, 0x07E0), 0) << what;
      EXPECT_EQ(ZelkorSurfaceDisplay(z), 0) << what;
      EXPECT_EQ(Pixel(z->surface->primary, 320, 240), 0x07E0u) << what;
    } else {
      EXPECT_EQ(z->surface, nullptr) << what;
      EXPECT_EQ(ZelkorGetSurfaceTypes(z, &got), ZELKOR_ERR_NO_SURFACES);
    }
    ZelkorDestroy(z);
    Forget(z);
  }
}

// A full-screen surface waits for the screen to settle only where setting
// the mode changes the screen's own mode; a mode the device only records
// (the built-in device's) is shown at once, even with the shipped wait.
TEST_F(SurfaceTest, FullScreenWaitsForTheScreenOnlyWhenItsModeChanges) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  struct Case {
    bool changesScreen;
    uint32_t settleMs;
    double leastMs, mostMs;
  } cases[] = {
      {false, 1000, 0, 200},
      {true, 300, 300, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changesScreen ? "the screen changes mode" : "the mode is only recorded");
    ddraw::GetSettings().changes_screen_mode = c.changesScreen;
    zelkor::SetModeSettleTime(c.settleMs);
    _Zelkor* z = Create();
    EXPECT_EQ(ZelkorModeChangesTheScreen(z), c.changesScreen ? 1 : 0);
    ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
    ZelkorSurfaceTypes asked{2, 0, 1, 0};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &asked), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, c.leastMs);
    EXPECT_LT(ms, c.mostMs);
    ZelkorDestroy(z);
    Forget(z);
  }
  zelkor::SetModeSettleTime(0);
  EXPECT_EQ(ZelkorModeChangesTheScreen(nullptr), 0) << "no context";
}

TEST_F(SurfaceTest, FlipChainShrinksWhenTheDeviceRefusesBuffers) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  ddraw::GetSettings().max_flip_buffers = 2;
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ZelkorSurfaceTypes four{4, 0, 0, 0}, got{};
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &four), 0);
  ZelkorGetSurfaceTypes(z, &got);
  EXPECT_EQ(got.buffers, 2);
}

TEST_F(SurfaceTest, LostAndBusySurfacesAreRetried) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ddraw::LoseSurfaces(z->ddraw);
  EXPECT_EQ(ZelkorSurfaceFill(z, 0x001F), 0);
  EXPECT_EQ(z->surface->target->IsLost(), DD_OK);
  ddraw::SetStillDrawing(5);
  EXPECT_NE(ZelkorSurfaceLock(z), nullptr);
  EXPECT_EQ(ZelkorSurfaceUnlock(z), 0);
  ddraw::SetStillDrawing(3);
  EXPECT_EQ(ZelkorSurfaceDisplay(z), 0);
  // A surface that cannot come back (the mode went away) fails cleanly.
  z->ddraw->RestoreDisplayMode();
  EXPECT_EQ(ZelkorSurfaceFill(z, 0), ZELKOR_ERR_SURFACE);
  EXPECT_EQ(ZelkorSurfaceLock(z), nullptr);
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_SURFACE);
}

TEST_F(SurfaceTest, Direct3DDeviceWithZBuffer) {
  ddraw::GetSettings().modes = {{640, 480, 1}, {640, 480, 2}, {640, 480, 4}};
  ZelkorDevice* head = ZelkorEnumerate();
  ASSERT_NE(head->devices3D, nullptr);
  _Zelkor* z = Create();
  EXPECT_EQ(ZelkorSet3DDevice(z, head->devices3D), 0);
  EXPECT_EQ(z->device3D.next, nullptr);
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ZelkorSurfaceTypes t{3, 0, 0, 1}, got{};
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &t), 0);
  ZelkorGetSurfaceTypes(z, &got);
  EXPECT_EQ(got.zbuffer, 1);  // a software device keeps its z-buffer in system memory
  ASSERT_NE(z->surface->zbuffer, nullptr);
  IDirect3DDevice3* dev = ZelkorGetD3DDevice(z);
  ASSERT_NE(dev, nullptr);
  IDirect3DViewport3* vp = nullptr;
  ASSERT_EQ(dev->GetCurrentViewport(&vp), DD_OK);
  D3DVIEWPORT2 v{};
  v.dwSize = sizeof v;
  ASSERT_EQ(vp->GetViewport2(&v), DD_OK);
  EXPECT_EQ(v.dwWidth, 640u);
  EXPECT_EQ(v.dwHeight, 480u);
  EXPECT_EQ(v.dvMaxZ, 1.0f);
  vp->Release();
  EXPECT_EQ(dev->BeginScene(), DD_OK);
  EXPECT_EQ(dev->EndScene(), DD_OK);
  EXPECT_EQ(ddraw::SceneCount(dev), 1);
  // At 8 bits the software device cannot draw: creation fails, nothing stays.
  EXPECT_EQ(ZelkorSurfaceCreate(z, 640, 480, 1, nullptr, &t), ZELKOR_ERR_D3D_DEVICE);
  EXPECT_EQ(z->surface, nullptr);
  EXPECT_EQ(z->palette, nullptr);
  ZelkorSet3DDevice(z, nullptr);
  EXPECT_EQ(ZelkorSurfaceCreate(z, 640, 480, 1, nullptr, &t), 0);
  EXPECT_EQ(ZelkorGetD3DDevice(z), nullptr);

  for (ZelkorDevice* d = head; d;) {
    ZelkorDevice* n = d->next;
    for (Zelkor3DDevice* t3 = d->devices3D; t3;) {
      Zelkor3DDevice* n3 = t3->next;
      BrevikMemFree(t3);
      t3 = n3;
    }
    BrevikMemFree(d->modes);
    BrevikMemFree(d);
    d = n;
  }
}

TEST_F(SurfaceTest, FastestArrangementIsChosenAndTheWindowedModeReturns) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreateFastest(z, 640, 480, 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  EXPECT_NE(z->surface, nullptr);

  // A caller's table and benchmark: the second row is the only one that runs.
  static int calls;
  calls = 0;
  ZelkorSurfaceTypes table[] = {{0, 1, 0, 0}, {2, 0, 1, 0}, {-1, -1, -1, -1}};
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ASSERT_EQ(ZelkorSurfaceCreateFastest(z, 640, 480, 2, nullptr, table, [](_Zelkor*) {
              ++calls;
              return int32_t(0);
            }),
            0);
  EXPECT_EQ(calls, 1);
  ZelkorSurfaceTypes got{};
  ZelkorGetSurfaceTypes(z, &got);
  EXPECT_EQ(got.systemTarget, 1);
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_FULLSCREEN);
}

TEST_F(SurfaceTest, DeviceContextDrawsText) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 16, 2, nullptr, nullptr), 0);
  ASSERT_EQ(ZelkorSurfaceFill(z, 0), 0);
  HDC dc = ZelkorGetDC(z);
  ASSERT_NE(dc, 0u);
  ddraw::DcSetTextColor(dc, RGB_COLOR(255, 255, 255));
  ddraw::DcSetBkMode(dc, ddraw::BK_TRANSPARENT);
  EXPECT_TRUE(ddraw::DcTextOut(dc, 0, 0, "Hi", 2));
  EXPECT_EQ(ZelkorReleaseDC(z, dc), 0);
  EXPECT_GT(Count16(z, 0xFFFF), 10);
  EXPECT_EQ(ZelkorReleaseDC(z, dc), ZELKOR_ERR_GDI);  // already released
}

TEST_F(SurfaceTest, HardwareDeviceZBufferLivesInVideoMemoryUnlessNotNeeded) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {640, 480, 4}};
  ddraw::GetSettings().hardware_3d = true;
  for (bool hsr : {false, true}) {
    ddraw::GetSettings().zbufferless_hsr = hsr;
    ZelkorDevice* head = ZelkorEnumerate();
    ASSERT_NE(head->devices3D, nullptr);
    EXPECT_EQ(head->devices3D->flags & ZELKOR_3D_HARDWARE, ZELKOR_3D_HARDWARE);
    _Zelkor* z = Create();
    ZelkorSet3DDevice(z, head->devices3D);
    ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
    ZelkorSurfaceTypes t{3, 0, 0, 1}, got{};
    ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &t), 0);
    ZelkorGetSurfaceTypes(z, &got);
    EXPECT_EQ(got.zbuffer, 3) << hsr;
    if (hsr) {
      EXPECT_EQ(z->surface->zbuffer, nullptr);
    } else {
      ASSERT_NE(z->surface->zbuffer, nullptr);
      DDSCAPS2 caps{};
      z->surface->zbuffer->GetCaps(&caps);
      EXPECT_NE(caps.dwCaps & DDSCAPS_VIDEOMEMORY, 0u);
    }
    ZelkorDestroy(z);
    Forget(z);
    for (ZelkorDevice* d = head; d;) {
      ZelkorDevice* n = d->next;
      BrevikMemFree(d->devices3D);
      BrevikMemFree(d->modes);
      BrevikMemFree(d);
      d = n;
    }
  }
}
