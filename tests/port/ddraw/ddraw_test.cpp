// The in-memory DirectDraw model: what the display library relies on.
#include "port/ddraw/ddraw.h"

#include <gtest/gtest.h>

#include <cstring>

#include "port/ddraw/dc.h"

// Gives each test a headless 640 x 480 window and a DirectDraw object in an exclusive 16-bit mode.
// Surfaces made by the tests are released by the tests, before TearDown releases dd.
class DDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x11::ForceHeadless(true);
    ddraw::ResetSettings();
    window = x11::CreateHeadlessWindow(640, 480);
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd)), DD_OK);
    // QueryInterface took a reference of its own for dd, so the first interface can go.
    first->Release();
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when dd may still be null. Resetting the
    // settings keeps a test's switches, such as rgb555, from reaching the next one.
    if (dd) dd->Release();
    x11::DestroyWindow(window);
    ddraw::ResetSettings();
    x11::ForceHeadless(false);
  }
  // No pixel format is given, so the surface takes the 16 bits of the display mode. The caller
  // owns the result and must release it.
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
    // A failed lock yields 0xDEAD, which no test here expects as a pixel, so it shows up as a
    // mismatch. The surface must not be locked by the caller, since a second lock is refused.
    if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, 0))) return 0xDEAD;
    // The pitch counts bytes, so the row offset is added before the cast to 16-bit pixels.
    uint16_t v = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x];
    s->Unlock(nullptr);
    return v;
  }
  // A null rectangle fills the whole surface. The colour is a raw pixel value in the surface's own
  // format, not an RGB triple.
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
  // Two back buffers and the front make a chain of three; each call to GetAttachedSurface below
  // steps one further along it and adds a reference to release.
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
  // The pixels move while the interfaces keep their places: 1, 2, 3 become 2, 3, 1, the old front
  // going to the end of the chain.
  EXPECT_EQ(At(front, 0, 0), 2);
  EXPECT_EQ(At(b1, 0, 0), 3);
  EXPECT_EQ(At(b2, 0, 0), 1);
  EXPECT_GT(ddraw::PrimaryPresentCount(), shown);
  // A flip must be asked of the front; a back buffer refuses.
  EXPECT_EQ(b1->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  b2->Release();
  b1->Release();
  front->Release();
}

TEST_F(DDrawTest, BlitsFillsAndTheirRectangles) {
  IDirectDrawSurface4* a = Plain(8, 8);
  IDirectDrawSurface4* b = Plain(16, 16);
  // Right and bottom are exclusive: inside covers pixels 2 and 3, so (4, 4) keeps the first fill.
  // outside reaches 9 on a surface 8 wide and is refused rather than clipped.
  RECT inside{2, 2, 4, 4}, outside{6, 6, 9, 9};
  EXPECT_EQ(Fill(a, 0x1111), DD_OK);
  EXPECT_EQ(Fill(a, 0x2222, &inside), DD_OK);
  EXPECT_EQ(Fill(a, 0x3333, &outside), DDERR_INVALIDPARAMS);
  EXPECT_EQ(At(a, 2, 2), 0x2222);
  EXPECT_EQ(At(a, 4, 4), 0x1111);
  // Stretch 8 x 8 into 16 x 16: each source pixel covers 2 x 2.
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The source pixel is the target's halved: 4 to 7 read from 2 and 3, the inner square, while 8
  // reads from 4, outside it.
  EXPECT_EQ(At(b, 4, 4), 0x2222);
  EXPECT_EQ(At(b, 7, 7), 0x2222);
  EXPECT_EQ(At(b, 8, 8), 0x1111);
  EXPECT_EQ(b->BltFast(12, 12, a, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDPARAMS);  // would leave b
  EXPECT_EQ(b->BltFast(8, 8, a, nullptr, DDBLTFAST_WAIT), DD_OK);
  // BltFast copies without scaling, so b's (10, 10) is a's (10 - 8, 10 - 8) = (2, 2). The stretch
  // had left 0x1111 here, read from (5, 5).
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
  // One blit is answered with "still drawing", even though Fill passes the wait flag; the next one
  // goes through. Callers thus have to handle this answer in spite of waiting.
  ddraw::SetStillDrawing(1);
  EXPECT_EQ(Fill(a, 1), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(Fill(a, 1), DD_OK);
  ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, 0), DD_OK);
  // Locks do not nest: a second one is refused without disturbing the first, which a single Unlock
  // then ends.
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
  // The lambda captures nothing, as it must to become a plain function pointer, so the counter
  // travels through the context argument. Returning DDENUMRET_OK asks for the next mode.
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
  // This goes from e[0] into palette entry 255, the last one; a count of 2 would run past the 256
  // entries and is refused. Reading entry 255 back must then give blue 3, where the palette was
  // created with 0.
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
  // The same descriptor is used again with only the size changed, so the refusal above comes from
  // 16 x 16 against the target's 32 x 32.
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
  // A surface hands out one device context at a time, and ReleaseDC accepts it once.
  EXPECT_EQ(s->GetDC(&again), DDERR_SURFACEBUSY);
  ddraw::DcSetTextColor(dc, RGB_COLOR(255, 0, 0));
  ddraw::DcSetBkColor(dc, RGB_COLOR(0, 0, 255));
  // Characters are 8 wide and 12 high, so "AB" spans x = 14 to 29 and the surface ends at 19: 6
  // columns remain. The extent reported below is the unclipped 16 x 12.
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
  // Text is drawn opaquely: each of the 72 visible cell pixels is either text red or background
  // blue, and the rest keep the 0 of the first fill.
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
  // A viewport has to be added to the device before it can be made current.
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
  // The EndScene refused above for want of a BeginScene is not counted.
  EXPECT_EQ(ddraw::SceneCount(dev), 1);
  EXPECT_EQ(dev->DeleteViewport(vp), DD_OK);
  vp->Release();
  dev->Release();
  target->Release();
  d3d->Release();
}

// The software Direct3D device: pre-transformed primitives drawn into its
// target and the attached z-buffer with the states it is given.
class D3DDeviceTest : public DDrawTest {
 protected:
  // Builds a 64 x 32 scene in order of dependence: target, depth buffer attached to it, device on
  // the target, then a viewport added, sized and made current.
  void SetUp() override {
    DDrawTest::SetUp();
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
    target = Plain(64, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY);
    DDSURFACEDESC2 z{};
    z.dwSize = sizeof z;
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    z.dwWidth = 64;
    z.dwHeight = 32;
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    z.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    z.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    z.ddpfPixelFormat.dwRGBBitCount = 16;
    z.ddpfPixelFormat.dwRBitMask = 0xFFFF;
    ASSERT_EQ(dd->CreateSurface(&z, &zbuffer, nullptr), DD_OK);
    ASSERT_EQ(target->AddAttachedSurface(zbuffer), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &dev, nullptr), DD_OK);
    ASSERT_EQ(d3d->CreateViewport(&vp, nullptr), DD_OK);
    ASSERT_EQ(dev->AddViewport(vp), DD_OK);
    D3DVIEWPORT2 v{};
    v.dwSize = sizeof v;
    v.dwWidth = 64;
    v.dwHeight = 32;
    v.dvMaxZ = 1;
    ASSERT_EQ(vp->SetViewport2(&v), DD_OK);
    ASSERT_EQ(dev->SetCurrentViewport(vp), DD_OK);
    // Without culling, the winding of a test's triangles cannot make them disappear.
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    // Released from the dependent objects back to d3d, with the base last because it releases dd.
    // The checks cover a SetUp that stopped part way.
    if (vp) vp->Release();
    if (dev) dev->Release();
    if (zbuffer) zbuffer->Release();
    if (target) target->Release();
    if (d3d) d3d->Release();
    DDrawTest::TearDown();
  }
  // A rectangle as a fan at depth z in one colour.
  HRESULT Rect(float x0, float y0, float x1, float y1, float z, DWORD colour, DWORD specular = 0xFF000000,
               DWORD type = D3DPT_TRIANGLEFAN) {
    // Begin, four vertices and End send one primitive. A refused Begin returns at once, so no
    // vertex follows it. As a fan the corners form two triangles sharing the diagonal from (x0,
    // y0) to (x1, y1), with texture coordinates running from 0 to 1 across the rectangle; as a
    // point list they are four separate points.
    HRESULT hr = dev->Begin(type, D3DFVF_TLVERTEX, D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS);
    if (FAILED(hr)) return hr;
    const D3DTLVERTEX v[4] = {{x0, y0, z, 1, colour, specular, 0, 0},
                              {x1, y0, z, 1, colour, specular, 1, 0},
                              {x1, y1, z, 1, colour, specular, 1, 1},
                              {x0, y1, z, 1, colour, specular, 0, 1}};
    for (const D3DTLVERTEX& p : v) dev->Vertex(&p);
    return dev->End(0);
  }
  IDirect3D3* d3d = nullptr;
  IDirectDrawSurface4* target = nullptr;
  IDirectDrawSurface4* zbuffer = nullptr;
  IDirect3DDevice3* dev = nullptr;
  IDirect3DViewport3* vp = nullptr;
};

TEST_F(D3DDeviceTest, PrimitivesOnlyInsideAScene) {
  EXPECT_EQ(Rect(0, 0, 8, 8, 0.5f, 0xFFFF0000), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->Vertex(nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dev->End(0), DDERR_INVALIDPARAMS);
  ASSERT_EQ(dev->BeginScene(), DD_OK);
  EXPECT_EQ(dev->Begin(D3DPT_TRIANGLEFAN, 0x144, 0), DDERR_INVALIDPARAMS);  // another vertex format
  // Makes one Begin fail inside a valid scene; the pixel stays 0, and the same call then succeeds.
  ddraw::GetSettings().fail_begin = 1;
  EXPECT_EQ(Rect(0, 0, 8, 8, 0.5f, 0xFFFF0000), DDERR_GENERIC);
  EXPECT_EQ(At(target, 4, 4), 0);
  EXPECT_EQ(Rect(0, 0, 8, 8, 0.5f, 0xFFFF0000), DD_OK);
  EXPECT_EQ(dev->EndScene(), DD_OK);
  EXPECT_EQ(At(target, 4, 4), 0xF800);
  EXPECT_EQ(At(target, 8, 4), 0);  // pixel centres outside the rectangle stay
}

TEST_F(D3DDeviceTest, DepthTestByTheZFunctionAndClearing) {
  D3DRECT all{0, 0, 64, 32};
  // Clearing takes an RGB colour and a depth from 0 to 1, converted to the surfaces' formats: blue
  // 0xFF becomes 0x001F, and 1.0 becomes 0xFFFF. It works outside a scene too.
  EXPECT_EQ(vp->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000000FF, 1.0f, 0), DD_OK);
  EXPECT_EQ(At(target, 10, 10), 0x001F);
  EXPECT_EQ(At(zbuffer, 10, 10), 0xFFFF);
  ASSERT_EQ(dev->BeginScene(), DD_OK);
  struct Case {
    DWORD func;
    DWORD second;  // the colour left by a second, coplanar rectangle
  };
  for (const Case c : {Case{D3DCMP_LESS, 0xF800}, Case{D3DCMP_LESSEQUAL, 0x07E0}}) {
    // Depth goes back to the far end, so the red rectangle passes under either function. Green at
    // the same 0.5 then fails LESS, leaving red, and passes LESSEQUAL.
    EXPECT_EQ(vp->Clear2(1, &all, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), DD_OK);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, c.func);
    Rect(0, 0, 32, 32, 0.5f, 0xFFFF0000);
    Rect(0, 0, 32, 32, 0.5f, 0xFF00FF00);
    EXPECT_EQ(At(target, 10, 10), c.second) << c.func;
    Rect(0, 0, 32, 32, 0.75f, 0xFFFFFFFF);  // behind: never drawn
    EXPECT_EQ(At(target, 10, 10), c.second) << c.func;
  }
  // Without depth writes a farther rectangle still draws over a nearer one
  // drawn after a clear... but not the other way round.
  dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  // Depths are still compared but no longer stored: red at 0.25 leaves 1.0 in the buffer, so green
  // at 0.75 passes as well.
  dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
  EXPECT_EQ(vp->Clear2(1, &all, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), DD_OK);
  Rect(0, 0, 32, 32, 0.25f, 0xFFFF0000);
  Rect(0, 0, 32, 32, 0.75f, 0xFF00FF00);
  EXPECT_EQ(At(target, 10, 10), 0x07E0);
  EXPECT_EQ(At(zbuffer, 10, 10), 0xFFFF);
  EXPECT_EQ(dev->EndScene(), DD_OK);
  // A rectangle of the viewport only: depth elsewhere stays.
  D3DRECT part{0, 0, 4, 4};
  EXPECT_EQ(vp->Clear2(1, &part, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), DD_OK);
  // The cleared rectangle ends before 4, so (3, 3) is its last pixel.
  EXPECT_EQ(At(zbuffer, 3, 3), 0);
  EXPECT_EQ(At(zbuffer, 4, 4), 0xFFFF);
}

TEST_F(D3DDeviceTest, VertexFogBlendingAndTexturing) {
  ASSERT_EQ(dev->BeginScene(), DD_OK);
  // This test never clears the depth buffer, so depth testing is off to keep its contents from
  // deciding what is drawn.
  dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
  // Fog factor 0 (specular alpha): the fog colour alone; 255: no fog.
  dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
  dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x0000FF00);
  Rect(0, 0, 8, 8, 0.5f, 0xFFFF0000, 0x00000000);
  Rect(8, 0, 16, 8, 0.5f, 0xFFFF0000, 0xFF000000);
  EXPECT_EQ(At(target, 4, 4), 0x07E0);
  EXPECT_EQ(At(target, 12, 4), 0xF800);
  dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 0);
  // Half-transparent white over black, with the source-alpha factors only.
  Rect(16, 0, 24, 8, 0.5f, 0x80FFFFFF);
  // Vertex alpha has no effect until blending is enabled, so the white is solid.
  EXPECT_EQ(At(target, 20, 4), 0xFFFF);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Rect(24, 0, 32, 8, 0.5f, 0x80FFFFFF);
  // Half of white is 128 of 255, or 16 of 31 in the five red bits. Blending the shared diagonal
  // twice would give about 23. The next pixel, (26, 5), lies off the diagonal for comparison.
  EXPECT_EQ(At(target, 28, 4) >> 11, 16);  // on the diagonal the fan's triangles share: blended once
  EXPECT_EQ(At(target, 26, 5) >> 11, 16);
  dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);

  // A 2 x 2 4-4-4-4 texture: red, green / blue, white; modulated by the
  // diffuse colour, or as it is (decal).
  DDSURFACEDESC2 t{};
  t.dwSize = sizeof t;
  t.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  t.dwWidth = t.dwHeight = 2;
  t.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  t.ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
  IDirectDrawSurface4* ts = nullptr;
  ASSERT_EQ(dd->CreateSurface(&t, &ts, nullptr), DD_OK);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(ts->Lock(nullptr, &d, DDLOCK_WAIT, 0), DD_OK);
  const uint16_t texels[2][2] = {{0xFF00, 0xF0F0}, {0xF00F, 0xFFFF}};
  // Rows are copied one by one because the pitch may exceed the 4 bytes a row holds.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, texels[y], 4);
  ts->Unlock(nullptr);
  IDirect3DTexture2* tex = nullptr;
  ASSERT_EQ(ts->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&tex)), DD_OK);
  // Textures are accepted at stage 0; stage 1 is refused.
  EXPECT_EQ(dev->SetTexture(1, tex), DDERR_INVALIDPARAMS);
  ASSERT_EQ(dev->SetTexture(0, tex), DD_OK);
  // Sixteen pixels across two texels give each texel an 8 x 8 block: x = 36 falls in the left
  // column, x = 44 in the right, and y = 12 in the lower row.
  Rect(32, 0, 48, 16, 0.5f, 0xFFFFFFFF);
  EXPECT_EQ(At(target, 36, 4), 0xF800);
  EXPECT_EQ(At(target, 44, 4), 0x07E0);
  EXPECT_EQ(At(target, 36, 12), 0x001F);
  Rect(48, 0, 64, 16, 0.5f, 0xFF808080);  // modulated by grey
  // Full red times 0x80 / 0xFF comes to 16 of 31. The decal mode below ignores the grey and
  // restores the full 31.
  EXPECT_EQ(At(target, 52, 4) >> 11, 16);
  dev->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL);
  Rect(48, 0, 64, 16, 0.5f, 0xFF808080);
  EXPECT_EQ(At(target, 52, 4), 0xF800);
  // Unbound before the test gives up its references to the texture.
  ASSERT_EQ(dev->SetTexture(0, nullptr), DD_OK);
  EXPECT_EQ(dev->EndScene(), DD_OK);
  tex->Release();
  ts->Release();
}

TEST_F(D3DDeviceTest, CallsAreRecordedWhenAsked) {
  // Recording begins after SetUp, so the cull mode set there is not in the list. Begin, the four
  // vertices and End collapse into one primitive entry, which is why four calls are expected.
  ddraw::RecordDeviceCalls(dev, true);
  dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
  ASSERT_EQ(dev->BeginScene(), DD_OK);
  Rect(0, 0, 4, 4, 0.5f, 0xFF123456, 0xFF000000, D3DPT_POINTLIST);
  ASSERT_EQ(dev->EndScene(), DD_OK);
  const std::vector<ddraw::DeviceCall> calls = ddraw::DeviceCalls(dev);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, ddraw::DeviceCall::kRenderState);
  EXPECT_EQ(calls[0].a, DWORD(D3DRENDERSTATE_ZFUNC));
  EXPECT_EQ(calls[0].b, DWORD(D3DCMP_LESS));
  EXPECT_EQ(calls[1].kind, ddraw::DeviceCall::kBeginScene);
  EXPECT_EQ(calls[2].kind, ddraw::DeviceCall::kPrimitive);
  EXPECT_EQ(calls[2].a, DWORD(D3DPT_POINTLIST));
  ASSERT_EQ(calls[2].vertices.size(), 4u);
  EXPECT_EQ(calls[2].vertices[2].color, 0xFF123456u);
  EXPECT_EQ(calls[3].kind, ddraw::DeviceCall::kEndScene);
  DWORD v = 0;
  // Recorded calls still take effect: the state reads back, and the points are drawn.
  EXPECT_EQ(dev->GetRenderState(D3DRENDERSTATE_ZFUNC, &v), DD_OK);
  EXPECT_EQ(v, DWORD(D3DCMP_LESS));
  // Points land on their pixels, in the colour rounded to 5-6-5.
  EXPECT_EQ(At(target, 0, 0), 0x11AA);
  EXPECT_EQ(At(target, 4, 4), 0x11AA);
  EXPECT_EQ(At(target, 2, 2), 0);
  ddraw::RecordDeviceCalls(dev, false);
}

TEST_F(DDrawTest, SixteenBitModesAreFiveFiveFiveWhenAsked) {
  // Set after SetUp chose the display mode but before the surface is created, and still honoured.
  // Each mask is five bits wide, leaving the top bit unused.
  ddraw::GetSettings().rgb555 = true;
  IDirectDrawSurface4* s = Plain(8, 8);
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  ASSERT_EQ(s->GetPixelFormat(&pf), DD_OK);
  EXPECT_EQ(pf.dwRBitMask, 0x7C00u);
  EXPECT_EQ(pf.dwGBitMask, 0x03E0u);
  EXPECT_EQ(pf.dwBBitMask, 0x001Fu);
  s->Release();
}
