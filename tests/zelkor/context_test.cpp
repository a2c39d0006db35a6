// Contexts: the default context, misuse, modes, switching and the hook.
#include <cstring>

#include "fixture.h"

using ContextTest = ZelkorTest;

namespace {
// A flip chain of three buffers. The first field is the buffer count and the third asks for a
// system-memory target, as the surface types read back further down show.
const ZelkorSurfaceTypes kChain3{3, 0, 0, 0};
}

TEST_F(ContextTest, FirstContextIsTheDefaultUntilDestroyed) {
  HWND other = x11::CreateHeadlessWindow(320, 200);
  _Zelkor* a = Create();
  _Zelkor* b = Create(other);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ZelkorGetDisplayMode(nullptr), ZELKOR_MODE_WINDOWED);
  ASSERT_EQ(ZelkorSurfaceCreate(nullptr, 64, 32, 2, nullptr, &kChain3), 0);
  EXPECT_EQ(ZelkorGetWidth(a), 64);    // the null handle reached a
  EXPECT_EQ(ZelkorGetWidth(b), 0);     // b has no surfaces
  // ZelkorGetWidth can only answer 0, so the reason stays with the context and is read separately.
  EXPECT_EQ(ZelkorGetLastError(b, nullptr), ZELKOR_ERR_NO_SURFACES);

  EXPECT_EQ(ZelkorDestroy(a), 0);
  Forget(a);
  // b did not become the default.
  EXPECT_EQ(ZelkorSurfaceCreate(nullptr, 64, 32, 2, nullptr, &kChain3), ZELKOR_ERR_NO_CONTEXT);
  // With a gone, null stands for nothing even though b is still alive; the mode query answers 0
  // and only the last error tells why.
  EXPECT_EQ(ZelkorGetDisplayMode(nullptr), 0);
  EXPECT_EQ(ZelkorGetLastError(nullptr, nullptr), ZELKOR_ERR_NO_CONTEXT);
  ZelkorDestroy(b);
  Forget(b);
  x11::DestroyWindow(other);
}

// Functions that return a size, pointer or handle give zero here, and the ones that return a
// status give ZELKOR_ERR_NO_CONTEXT. A caller that sees a zero has to ask ZelkorGetLastError for
// the cause.
TEST_F(ContextTest, WithoutAnyContextDimensionsAreZero) {
  EXPECT_EQ(ZelkorGetWidth(nullptr), 0);
  EXPECT_EQ(ZelkorGetHeight(nullptr), 0);
  EXPECT_EQ(ZelkorGetBytesPerPixel(nullptr), 0);
  EXPECT_EQ(ZelkorGetBytesPerLine(nullptr), 0);
  EXPECT_EQ(ZelkorAllowModeChange(nullptr, 0), 0);
  EXPECT_EQ(ZelkorSuspend(nullptr), ZELKOR_ERR_NO_CONTEXT);
  EXPECT_EQ(ZelkorSurfaceLock(nullptr), nullptr);
  EXPECT_EQ(ZelkorGetDC(nullptr), 0u);
  EXPECT_EQ(ZelkorDestroy(nullptr), ZELKOR_ERR_NO_CONTEXT);
}

TEST_F(ContextTest, CreationNeedsAWindowAndReadsItsSize) {
  EXPECT_EQ(ZelkorCreate(0, nullptr), nullptr);
  _Zelkor* z = Create();
  EXPECT_EQ(z->width, 640);
  EXPECT_EQ(z->height, 480);
  EXPECT_EQ(z->bytesPerPixel, 4);
  EXPECT_EQ(z->displayMode, ZELKOR_MODE_WINDOWED);
  // 3 is the state of a context that hears its window's messages; ZelkorSuspend moves it away from
  // 3 and ZelkorResume brings it back.
  EXPECT_EQ(z->hookState, 3);
  EXPECT_EQ(z->modeChangeAllowed, 1);
  EXPECT_NE(z->ddraw, nullptr);
  // The same window cannot be followed twice by one context, but by two.
  _Zelkor* again = Create();
  EXPECT_NE(again, nullptr);
}

TEST_F(ContextTest, FailedDirectDrawStillGivesAContext) {
  // Must be set before Create, because the context makes its DirectDraw object during creation.
  ddraw::GetSettings().create_fails = true;
  _Zelkor* z = Create();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->ddraw, nullptr);
  // A non-null handle does not prove that DirectDraw works. The failure is kept as the last error,
  // and the full-screen request below is refused because of it.
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_CREATE);
  EXPECT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), ZELKOR_ERR_NO_DDRAW);
}

TEST_F(ContextTest, MisuseGivesItsErrorCode) {
  _Zelkor* z = Create();
  ZelkorPixelFormat pf{};
  ZelkorSurfaceTypes types{};
  RECT r{0, 0, 1, 1};
  // Before any surface exists.
  EXPECT_EQ(ZelkorSurfaceDestroy(z), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorSurfaceLock(z), nullptr);
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorSurfaceFill(z, 0), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorSurfaceDisplay(z), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorGetPixelFormat(z, &pf), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorGetSurfaceTypes(z, &types), ZELKOR_ERR_NO_SURFACES);
  EXPECT_EQ(ZelkorGetD3DDevice(z), nullptr);
  EXPECT_EQ(ZelkorPaletteSetEntries(z, 0, 1, nullptr), ZELKOR_ERR_NO_SURFACES);
  // The fade reports the lack of a palette even when there are no surfaces, unlike
  // ZelkorPaletteSetEntries just above. It gives the same code again below, once 16-bit surfaces
  // exist.
  EXPECT_EQ(ZelkorPaletteFade(z, nullptr, 4, 0), ZELKOR_ERR_PALETTE);
  // Five bytes a pixel is out of range, and so is the zero width in the next call. Neither call
  // makes surfaces.
  EXPECT_EQ(ZelkorSurfaceCreate(z, 64, 64, 5, nullptr, nullptr), ZELKOR_ERR_RANGE);
  EXPECT_EQ(ZelkorSurfaceCreate(z, 0, 64, 2, nullptr, nullptr), ZELKOR_ERR_RANGE);
  // z exists and is the default, yet null does not stand for it in this call. The error is not
  // stored in z either: its last error, read next, is still ZELKOR_ERR_RANGE from the creation
  // calls.
  EXPECT_EQ(ZelkorSet3DDevice(nullptr, nullptr), ZELKOR_ERR_NO_CONTEXT);
  // The buffer starts non-empty so that the empty string afterwards proves the call wrote to it.
  char text[16] = "stale";
  EXPECT_EQ(ZelkorGetLastError(z, text), ZELKOR_ERR_RANGE);
  EXPECT_STREQ(text, "");

  // With surfaces in place, the calls get past the surface check and reach the checks of their
  // arguments.
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 2, nullptr, &kChain3), 0);
  EXPECT_EQ(ZelkorGetPixelFormat(z, nullptr), ZELKOR_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZelkorGetSurfaceTypes(z, nullptr), ZELKOR_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZelkorSurfaceFillRectangle(z, 0, nullptr), ZELKOR_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZelkorReleaseDC(z, 0), ZELKOR_ERR_NULL_ARGUMENT);
  // A missing second rectangle counts as out of range, not as a null argument as in the fill
  // above.
  EXPECT_EQ(ZelkorSurfaceDisplayRectangle(z, &r, nullptr), ZELKOR_ERR_RANGE);
  // The picture is 64 wide, so a rectangle that starts at x = 70 lies wholly to its right,
  // although it would fit in the 640-wide window.
  RECT outside{70, 0, 80, 10};
  EXPECT_EQ(ZelkorSurfaceDisplayRectangle(z, &outside, &r), ZELKOR_ERR_RANGE);
  EXPECT_EQ(ZelkorPaletteGetEntries(z, 0, 1, nullptr), ZELKOR_ERR_PALETTE);  // 16 bits: no palette
  EXPECT_EQ(ZelkorPaletteFade(z, nullptr, 4, 0), ZELKOR_ERR_PALETTE);
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_PALETTE);
  // An unknown display mode changes nothing.
  EXPECT_EQ(ZelkorSetDisplayMode(z, 7), ZELKOR_ERR_BAD_DISPLAY_MODE);
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  EXPECT_NE(z->surface, nullptr);
  // Mode 0 leaves no display; surfaces then need a mode again.
  EXPECT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_NONE), 0);
  EXPECT_EQ(z->surface, nullptr);
  EXPECT_EQ(ZelkorSurfaceCreate(z, 64, 48, 2, nullptr, &kChain3), ZELKOR_ERR_NEEDS_MODE);
}

TEST_F(ContextTest, FullScreenFallsBackToTheNarrowestCoveringFourThreeMode) {
  // Only modes of the picture's depth count, so both 800 x 600 entries drop out. Of the 2-byte
  // ones, 640 x 480 is too small and 1280 x 1024 is 5:4. That leaves 1600, 1024 and 1152 wide, and
  // the narrowest wins whatever its place in the list.
  ddraw::GetSettings().modes = {{640, 480, 2}, {1280, 1024, 2}, {1600, 1200, 2}, {1024, 768, 2},
                                {1152, 864, 2}, {800, 600, 1}, {800, 600, 4}};
  HWND w = x11::CreateHeadlessWindow(800, 600);
  _Zelkor* z = Create(w);
  ASSERT_EQ(ZelkorSurfaceCreate(z, 800, 600, 2, nullptr, &kChain3), 0);
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  EXPECT_EQ(z->fullWidth, 1024);
  EXPECT_EQ(z->fullHeight, 768);
  ddraw::Mode m = ddraw::CurrentMode(z->ddraw);
  EXPECT_EQ(m.width, 1024);
  EXPECT_EQ(m.bytes_per_pixel, 2);
  // The reported width is the picture's, not the mode's.
  EXPECT_EQ(ZelkorGetWidth(z), 800);

  // The picture sits centred: (1024 - 800) / 2, (768 - 600) / 2.
  ASSERT_EQ(ZelkorSurfaceFill(z, 0), 0);
  RECT dot{0, 0, 1, 1};
  ASSERT_EQ(ZelkorSurfaceFillRectangle(z, 0xF800, &dot), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  IDirectDrawSurface4* primary = z->surface->primary;
  // The lit pixel with its dark left and upper neighbours fixes the offset exactly; a picture off
  // by one in either direction would fail.
  EXPECT_EQ(Pixel(primary, 112, 84), 0xF800u);
  EXPECT_EQ(Pixel(primary, 111, 84), 0u);
  EXPECT_EQ(Pixel(primary, 112, 83), 0u);
  // A lock hands out the picture's first pixel inside the larger target.
  auto* p = static_cast<uint16_t*>(ZelkorSurfaceLock(z));
  ASSERT_NE(p, nullptr);
  p[0] = 0x0001;
  EXPECT_EQ(ZelkorSurfaceUnlock(z), 0);
  EXPECT_EQ(Pixel(z->surface->target, 112, 84), 0x0001u);

  // No covering mode at all.
  ddraw::ChangeModes(z->ddraw, {{640, 480, 2}});
  EXPECT_EQ(zelkor::SetFullScreenMode(z, 800, 600, 2), ZELKOR_ERR_NO_MODE);
  // A failed search clears the size, so the 1024 of the earlier mode does not linger.
  EXPECT_EQ(z->fullWidth, 0);
  ZelkorDestroy(z);
  Forget(z);
  x11::DestroyWindow(w);
}

TEST_F(ContextTest, SmallerPictureIsCentredForLocksFillsAndDeviceContexts) {
  ddraw::GetSettings().modes = {{800, 600, 2}, {800, 600, 4}};
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_NONE), 0);
  // Full screen is entered before any surface exists. 800 x 600 is the only size offered, so the
  // 640 x 480 picture has to sit inside a larger mode.
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  // Surface types {2, 0, 1, 0}: a system-memory target of the picture's size.
  ZelkorSurfaceTypes sys{2, 0, 1, 0};
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &sys), 0);
  ZelkorSurfaceTypes got{};
  ASSERT_EQ(ZelkorGetSurfaceTypes(z, &got), 0);
  EXPECT_EQ(got.buffers, 2);
  EXPECT_EQ(got.systemTarget, 1);
  ASSERT_EQ(ZelkorSurfaceFill(z, 0x001F), 0);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  IDirectDrawSurface4* primary = z->surface->primary;
  // The margins are (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60, so the last picture pixel is 80
  // + 639 = 719 across and 60 + 479 = 539 down. The pixels just outside must stay black.
  EXPECT_EQ(Pixel(primary, 80, 60), 0x001Fu);
  EXPECT_EQ(Pixel(primary, 719, 539), 0x001Fu);
  EXPECT_EQ(Pixel(primary, 79, 60), 0u);
  EXPECT_EQ(Pixel(primary, 720, 540), 0u);

  // A flip chain as the target: the target is 800 x 600, the picture centred.
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &kChain3), 0);
  HDC dc = ZelkorGetDC(z);
  ASSERT_NE(dc, 0u);
  POINT org{};
  EXPECT_TRUE(ddraw::DcGetViewportOrg(dc, &org));
  // The viewport origin carries the offset, so GDI drawing at (0, 0) lands on the picture's first
  // pixel.
  EXPECT_EQ(org.x, 80);
  EXPECT_EQ(org.y, 60);
  // A second request releases the first context (and says so).
  HDC again = ZelkorGetDC(z);
  // This call succeeds and still leaves an error behind, so a set last error does not mean the
  // returned context is unusable.
  EXPECT_NE(again, 0u);
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_DC_OUTSTANDING);
  EXPECT_EQ(ZelkorReleaseDC(z, again), 0);
  RECT dot{0, 0, 1, 1};
  ASSERT_EQ(ZelkorSurfaceFill(z, 0), 0);
  ASSERT_EQ(ZelkorSurfaceFillRectangle(z, 0x07E0, &dot), 0);
  EXPECT_EQ(Pixel(z->surface->target, 80, 60), 0x07E0u);
  // The pitch is that of the 800-wide target, 800 * 2 = 1600 bytes, and not the picture's 640 * 2
  // = 1280. Code that steps by picture width would skew the rows.
  EXPECT_EQ(ZelkorGetBytesPerLine(z), 1600);
}

TEST_F(ContextTest, SixteenBitSwitchKeepsThePicture) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 320, 240, 2, nullptr, &kChain3), 0);
  ZelkorPixelFormat pf{};
  ASSERT_EQ(ZelkorGetPixelFormat(z, &pf), 0);
  EXPECT_EQ(pf.red, 0xF800u);  // a 24-bit desktop gives 565
  // Values change along both axes, so a shifted or skewed copy shows up as mismatches.
  auto pattern = [](int x, int y) { return uint16_t(x * 131 + y * 7919); };
  auto* p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  ASSERT_NE(p, nullptr);
  int pitch = ZelkorGetBytesPerLine(z);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) reinterpret_cast<uint16_t*>(p + y * pitch)[x] = pattern(x, y);
  ZelkorSurfaceUnlock(z);

  // Reads through a lock, which starts at the picture's first pixel in either mode, so the same
  // coordinates serve windowed and full screen. The pitch is fetched anew because a switch can
  // change it.
  auto check = [&](const char* where, auto&& expected) {
    auto* q = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
    // A failed ASSERT leaves only the lambda; the test itself goes on.
    ASSERT_NE(q, nullptr) << where;
    int bad = 0, pitch2 = ZelkorGetBytesPerLine(z);
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) bad += reinterpret_cast<uint16_t*>(q + y * pitch2)[x] != expected(x, y);
    ZelkorSurfaceUnlock(z);
    EXPECT_EQ(bad, 0) << where;
  };
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  EXPECT_EQ(z->fullWidth, 512);  // the narrowest 4:3 mode that covers 320 x 240
  check("full screen", pattern);
  // What is shown is the picture, centred in the 512 x 384 mode.
  int bad = 0;
  // ZelkorSurfaceDisplay has not been called yet, so the switch itself must have put the picture
  // on the primary. The offsets are (512 - 320) / 2 = 96 and (384 - 240) / 2 = 72. Pixel locks the
  // surface for each read, so a sample of 35 x 64 points stands for the whole.
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 5) bad += Pixel(z->surface->primary, 96 + x, 72 + y) != pattern(x, y);
  EXPECT_EQ(bad, 0);
  // A new picture drawn and shown full screen is the one that comes back.
  auto second = [](int x, int y) { return uint16_t(x * 7 ^ y * 13); };
  // The second picture differs from the first, so a stale copy would be caught: at (1, 1) it holds
  // 7 ^ 13 = 10, where the first held 131 + 7919 = 8050.
  p = static_cast<uint8_t*>(ZelkorSurfaceLock(z));
  ASSERT_NE(p, nullptr);
  pitch = ZelkorGetBytesPerLine(z);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) reinterpret_cast<uint16_t*>(p + y * pitch)[x] = second(x, y);
  ZelkorSurfaceUnlock(z);
  ASSERT_EQ(ZelkorSurfaceDisplay(z), 0);
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_WINDOWED), 0);
  check("windowed again", second);
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
}

TEST_F(ContextTest, EightBitSwitchKeepsThePalette) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 1, nullptr, &kChain3), 0);
  uint8_t ramp[256 * 4];
  for (int i = 0; i < 256; ++i) {
    ramp[i * 4] = uint8_t(i);
    ramp[i * 4 + 1] = uint8_t(255 - i);
    ramp[i * 4 + 2] = uint8_t(i / 2);
    ramp[i * 4 + 3] = 0;
  }
  ASSERT_EQ(ZelkorPaletteSetEntries(z, 0, 256, ramp), 0);
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  PALETTEENTRY shown[256];
  // Read from the DirectDraw palette itself, to check what is in force after the switch. Entry 10
  // was set to 10, 255 - 10 = 245 and 10 / 2 = 5.
  ASSERT_EQ(z->palette->palette->GetEntries(0, 0, 256, shown), DD_OK);
  EXPECT_EQ(shown[10].peRed, 10);
  EXPECT_EQ(shown[10].peGreen, 245);
  EXPECT_EQ(shown[10].peBlue, 5);
  uint8_t back[256 * 4] = {};
  ASSERT_EQ(ZelkorPaletteGetEntries(z, 0, 256, back), 0);
  // The green of entry 200: 255 - 200 = 55.
  EXPECT_EQ(back[200 * 4 + 1], 55);
}

TEST_F(ContextTest, AltEnterTogglesOnlyWhenAllowed) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &kChain3), 0);
  // The return value is the previous setting: 1 by default, then 0 when the change is allowed
  // again below.
  EXPECT_EQ(ZelkorAllowModeChange(z, 0), 1);
  BrevikDispatch(window, WM_SYSKEYDOWN, VK_RETURN, LPARAM(KEY_ALT_DOWN_BIT));
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  EXPECT_EQ(ZelkorAllowModeChange(z, 1), 0);
  BrevikDispatch(window, WM_KEYDOWN, VK_RETURN, 0);  // Enter without Alt
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  BrevikDispatch(window, WM_SYSKEYDOWN, VK_RETURN, LPARAM(KEY_ALT_DOWN_BIT));
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_FULLSCREEN);
  EXPECT_TRUE(x11::IsFullScreen(window));
  BrevikDispatch(window, WM_SYSKEYDOWN, VK_RETURN, LPARAM(KEY_ALT_DOWN_BIT));
  EXPECT_EQ(ZelkorGetDisplayMode(z), ZELKOR_MODE_WINDOWED);
  EXPECT_FALSE(x11::IsFullScreen(window));
  RECT client{};
  x11::GetClientRect(window, &client);
  // Leaving full screen must also give the window its old client size back.
  EXPECT_EQ(client.right, 640);
}

TEST_F(ContextTest, SuspendedContextHearsNothing) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 2, nullptr, &kChain3), 0);
  EXPECT_EQ(ZelkorSuspend(z), 0);
  EXPECT_EQ(z->hookState, ZELKOR_MODE_WINDOWED);
  // While suspended, the context leaves even WM_DESTROY unanswered and keeps its surfaces. After
  // the resume the same message returns 1 and frees them.
  EXPECT_EQ(BrevikDispatch(window, WM_DESTROY, 0, 0), 0);
  EXPECT_NE(z->surface, nullptr);
  EXPECT_EQ(ZelkorResume(z), 0);
  EXPECT_EQ(z->hookState, 3);
  BrevikDispatch(window, WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(z->active, 1);
  // Destruction of the window takes the surfaces with it.
  EXPECT_EQ(BrevikDispatch(window, WM_DESTROY, 0, 0), 1);
  EXPECT_EQ(z->surface, nullptr);
  // The context no longer answers messages, but z itself stays valid until TearDown destroys it.
  EXPECT_EQ(BrevikDispatch(window, WM_ACTIVATEAPP, 0, 0), 0);
}

TEST_F(ContextTest, WindowMoveIsFollowedInWindowedMode) {
  _Zelkor* z = Create();
  x11::SetWindowPos(window, 30, 40, 640, 480, true);
  // Both parameters are 0, so the new position has to be read from the window and not from the
  // message.
  BrevikDispatch(window, WM_WINDOWPOSCHANGED, 0, 0);
  EXPECT_EQ(z->windowRect.left, 30);
  EXPECT_EQ(z->windowRect.top, 40);
}

TEST_F(ContextTest, ActivationSetsTheFullScreenModeAgain) {
  ddraw::GetSettings().modes = {{640, 480, 2}, {800, 600, 2}, {640, 480, 4}};
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSetDisplayMode(z, ZELKOR_MODE_FULLSCREEN), 0);
  ASSERT_EQ(ZelkorSurfaceCreate(z, 640, 480, 2, nullptr, &kChain3), 0);
  // Goes straight to DirectDraw, so the context learns nothing of the change until it is
  // activated.
  z->ddraw->SetDisplayMode(800, 600, 16, 0, 0);  // someone else changed it
  BrevikDispatch(window, WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(ddraw::CurrentMode(z->ddraw).width, 640);
  // The surfaces were lost by the change and come back at the next use.
  EXPECT_NE(ZelkorSurfaceLock(z), nullptr);
  EXPECT_EQ(ZelkorSurfaceUnlock(z), 0);
}

TEST_F(ContextTest, PaletteAndDisplayChangesRealizeAgainInWindowedMode) {
  _Zelkor* z = Create();
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 1, nullptr, &kChain3), 0);
  uint8_t grey[4] = {9, 9, 9, 0};
  ASSERT_EQ(ZelkorPaletteSetEntries(z, 3, 1, grey), 0);
  BrevikDispatch(window, WM_PALETTECHANGED, 0x1234, 0);  // another window's palette
  BrevikDispatch(window, WM_DISPLAYCHANGE, 16, 0);
  // All three components are 9, so the check does not depend on the byte order of the colour
  // table.
  EXPECT_EQ(z->surface->dibInfo.colours[3][2], 9);
  EXPECT_NE(z->ownPalette, 0u);
  // Without a palette the window gets the halftone one.
  ASSERT_EQ(ZelkorSurfaceCreate(z, 64, 48, 2, nullptr, &kChain3), 0);
  // Cleared by hand, so a non-zero value afterwards can only come from the handling of
  // WM_DISPLAYCHANGE.
  z->ownPalette = 0;
  BrevikDispatch(window, WM_DISPLAYCHANGE, 16, 0);
  EXPECT_NE(z->ownPalette, 0u);
}
