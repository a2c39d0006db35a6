// The in-memory DirectDraw model: what the display library relies on.
#include "port/ddraw/ddraw.h"

#include <gtest/gtest.h>

#include "port/ddraw/dc.h"

class DDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x11::ForceHeadless(true);
    ddraw::ResetSettings();
    window = x11::CreateHeadlessWindow(640, 480);
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd)), DD_OK);
    first->Release();
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  }
  void TearDown() override {
    if (dd) dd->Release();
    x11::DestroyWindow(window);
    ddraw::ResetSettings();
    x11::ForceHeadless(false);
  }
  IDirectDrawSurface4* Plain(int w, int h, DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
    d.ddsCaps.dwCaps = caps;
    IDirectDrawSurface4* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  static uint16_t At(IDirectDrawSurface4* s, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, 0))) return 0xDEAD;
    uint16_t v = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x];
    s->Unlock(nullptr);
    return v;
  }
  static HRESULT Fill(IDirectDrawSurface4* s, uint32_t c, const RECT* r = nullptr) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = c;
    return s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  HWND window = 0;
  IDirectDraw4* dd = nullptr;
};

TEST_F(DDrawTest, FlipChainRotatesItsBuffers) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.dwBackBufferCount = 2;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  IDirectDrawSurface4* front = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &front, nullptr), DD_OK);
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
  IDirectDrawSurface4* b1 = nullptr;
  IDirectDrawSurface4* b2 = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&caps, &b1), DD_OK);
  ASSERT_EQ(b1->GetAttachedSurface(&caps, &b2), DD_OK);
  Fill(front, 1);
  Fill(b1, 2);
  Fill(b2, 3);
  uint64_t shown = ddraw::PrimaryPresentCount();
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(At(front, 0, 0), 2);
  EXPECT_EQ(At(b1, 0, 0), 3);
  EXPECT_EQ(At(b2, 0, 0), 1);
  EXPECT_GT(ddraw::PrimaryPresentCount(), shown);
  EXPECT_EQ(b1->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  b2->Release();
  b1->Release();
  front->Release();
}

TEST_F(DDrawTest, BlitsFillsAndTheirRectangles) {
  IDirectDrawSurface4* a = Plain(8, 8);
  IDirectDrawSurface4* b = Plain(16, 16);
  RECT inside{2, 2, 4, 4}, outside{6, 6, 9, 9};
  EXPECT_EQ(Fill(a, 0x1111), DD_OK);
  EXPECT_EQ(Fill(a, 0x2222, &inside), DD_OK);
  EXPECT_EQ(Fill(a, 0x3333, &outside), DDERR_INVALIDPARAMS);
  EXPECT_EQ(At(a, 2, 2), 0x2222);
  EXPECT_EQ(At(a, 4, 4), 0x1111);
  // Stretch 8 x 8 into 16 x 16: each source pixel covers 2 x 2.
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(At(b, 4, 4), 0x2222);
  EXPECT_EQ(At(b, 7, 7), 0x2222);
  EXPECT_EQ(At(b, 8, 8), 0x1111);
  EXPECT_EQ(b->BltFast(12, 12, a, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDPARAMS);  // would leave b
  EXPECT_EQ(b->BltFast(8, 8, a, nullptr, DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(At(b, 10, 10), 0x2222);
  a->Release();
  b->Release();
}

TEST_F(DDrawTest, LostSurfacesAnswerLostUntilRestored) {
  IDirectDrawSurface4* a = Plain(4, 4);
  ddraw::LoseSurfaces(dd);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, 0), DDERR_SURFACELOST);
  EXPECT_EQ(Fill(a, 1), DDERR_SURFACELOST);
  EXPECT_EQ(a->Restore(), DD_OK);
  EXPECT_EQ(Fill(a, 1), DD_OK);
  ddraw::SetStillDrawing(1);
  EXPECT_EQ(Fill(a, 1), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(Fill(a, 1), DD_OK);
  ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, 0), DD_OK);
  EXPECT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, 0), DDERR_SURFACEBUSY);
  EXPECT_EQ(a->Unlock(nullptr), DD_OK);
  EXPECT_EQ(a->Unlock(nullptr), DDERR_NOTLOCKED);
  a->Release();
}

TEST_F(DDrawTest, ModesCapsAndPalettes) {
  int count = 0;
  DDSURFACEDESC2 filter{};
  filter.dwSize = sizeof filter;
  filter.dwFlags = DDSD_PIXELFORMAT;
  filter.ddpfPixelFormat.dwRGBBitCount = 8;
  dd->EnumDisplayModes(0, &filter, &count, [](DDSURFACEDESC2* d, void* c) -> HRESULT {
    EXPECT_NE(d->ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8, 0u);
    ++*static_cast<int*>(c);
    return DDENUMRET_OK;
  });
  EXPECT_EQ(count, 8);
  EXPECT_EQ(dd->SetDisplayMode(641, 480, 16, 0, 0), DDERR_INVALIDMODE);
  DDCAPS hw{}, hel{};
  EXPECT_EQ(dd->GetCaps(&hw, &hel), DDERR_INVALIDPARAMS);  // sizes not set
  hw.dwSize = hel.dwSize = sizeof(DDCAPS);
  ASSERT_EQ(dd->GetCaps(&hw, &hel), DD_OK);
  EXPECT_NE(hw.dwCaps & DDCAPS_GDI, 0u);
  IDirectDrawPalette* pal = nullptr;
  PALETTEENTRY e[256] = {};
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &pal, nullptr), DD_OK);
  e[0] = PALETTEENTRY{1, 2, 3, 0};
  EXPECT_EQ(pal->SetEntries(0, 255, 1, e), DD_OK);
  EXPECT_EQ(pal->SetEntries(0, 255, 2, e), DDERR_INVALIDPARAMS);
  PALETTEENTRY out{};
  EXPECT_EQ(pal->GetEntries(0, 255, 1, &out), DD_OK);
  EXPECT_EQ(out.peBlue, 3);
  IDirectDrawSurface4* s = Plain(4, 4);  // 16 bits: no palette
  EXPECT_EQ(s->SetPalette(pal), DDERR_UNSUPPORTED);
  s->Release();
  pal->Release();
}

TEST_F(DDrawTest, ZBufferAttachesOnlyAtTheTargetsSize) {
  IDirectDrawSurface4* target = Plain(32, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.dwWidth = d.dwHeight = 16;
  d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
  d.ddpfPixelFormat.dwSize = 32;
  d.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  d.ddpfPixelFormat.dwRGBBitCount = 16;
  IDirectDrawSurface4* small = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &small, nullptr), DD_OK);
  EXPECT_EQ(target->AddAttachedSurface(small), DDERR_INVALIDPARAMS);
  d.dwWidth = d.dwHeight = 32;
  IDirectDrawSurface4* z = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &z, nullptr), DD_OK);
  EXPECT_EQ(target->AddAttachedSurface(z), DD_OK);
  EXPECT_EQ(target->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
  EXPECT_EQ(target->DeleteAttachedSurface(0, z), DD_OK);
  z->Release();
  small->Release();
  target->Release();
}

TEST_F(DDrawTest, DeviceContextDrawsClippedText) {
  IDirectDrawSurface4* s = Plain(20, 12);
  Fill(s, 0);
  HDC dc = 0;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  HDC again = 0;
  EXPECT_EQ(s->GetDC(&again), DDERR_SURFACEBUSY);
  ddraw::DcSetTextColor(dc, RGB_COLOR(255, 0, 0));
  ddraw::DcSetBkColor(dc, RGB_COLOR(0, 0, 255));
  EXPECT_TRUE(ddraw::DcTextOut(dc, 14, 0, "AB", 2));  // runs past the right edge
  int cx = 0, cy = 0;
  EXPECT_TRUE(ddraw::DcGetTextExtent(dc, "AB", 2, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 12);
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
  int red = 0, blue = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      red += At(s, x, y) == 0xF800;
      blue += At(s, x, y) == 0x001F;
    }
  EXPECT_GT(red, 5);
  EXPECT_EQ(red + blue, 6 * 12);  // only the part inside the surface
  s->Release();
}

TEST_F(DDrawTest, Direct3DObjectsSucceedAndRecord) {
  IDirect3D3* d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
  int devices = 0;
  d3d->EnumDevices([](GUID*, char*, char* name, D3DDEVICEDESC* hw, D3DDEVICEDESC* sw, void* c) -> HRESULT {
    EXPECT_EQ(hw->dwFlags, 0u);  // a software device
    EXPECT_NE(sw->dwFlags, 0u);
    EXPECT_EQ(sw->dwSize, 252u);
    EXPECT_NE(name, nullptr);
    ++*static_cast<int*>(c);
    return DDENUMRET_OK;
  }, &devices);
  EXPECT_EQ(devices, 1);
  IDirectDrawSurface4* target = Plain(32, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
  IDirect3DDevice3* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &dev, nullptr), DD_OK);
  IDirect3DViewport3* vp = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
  EXPECT_EQ(dev->SetCurrentViewport(vp), DDERR_INVALIDPARAMS);  // not added
  ASSERT_EQ(dev->AddViewport(vp), DD_OK);
  D3DVIEWPORT2 v{};
  v.dwSize = sizeof v;
  v.dwWidth = v.dwHeight = 32;
  v.dvMaxZ = 1;
  ASSERT_EQ(vp->SetViewport2(&v), DD_OK);
  EXPECT_EQ(dev->SetCurrentViewport(vp), DD_OK);
  EXPECT_EQ(dev->EndScene(), DDERR_GENERIC);
  EXPECT_EQ(dev->BeginScene(), DD_OK);
  EXPECT_EQ(dev->EndScene(), DD_OK);
  EXPECT_EQ(ddraw::SceneCount(dev), 1);
  EXPECT_EQ(dev->DeleteViewport(vp), DD_OK);
  vp->Release();
  dev->Release();
  target->Release();
  d3d->Release();
}
