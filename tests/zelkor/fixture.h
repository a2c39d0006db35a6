// A headless window and clean device settings for each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "port/brevik/brevik.h"
#include "port/ddraw/dc.h"
#include "port/ddraw/ddraw.h"
#include "port/x11/x11.h"
#include "zelkor/zelkor.h"
#include "zelkor/zelkor_internal.h"

// Gives each test a headless window and default device settings, and destroys what the test leaves
// behind. Create records every context it makes, and TearDown destroys the recorded ones before
// their window. A test that calls ZelkorDestroy itself must therefore also call Forget, or
// TearDown destroys the same handle again.
class ZelkorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x11::ForceHeadless(true);
    ddraw::ResetSettings();
    zelkor::SetModeSettleTime(0);
    window = x11::CreateHeadlessWindow(640, 480);
  }
  void TearDown() override {
    for (_Zelkor* z : contexts) ZelkorDestroy(z);
    x11::DestroyWindow(window);
    ddraw::ResetSettings();
    x11::ForceHeadless(false);
  }
  _Zelkor* Create(HWND w = 0) {
    _Zelkor* z = ZelkorCreate(w ? w : window, nullptr);
    if (z) contexts.push_back(z);
    return z;
  }
  void Forget(_Zelkor* z) { std::erase(contexts, z); }

  // Reads one pixel of a DirectDraw surface.
  static uint32_t Pixel(IDirectDrawSurface4* s, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    // No 16-bit pixel can equal this value, so a failed lock cannot pass for a match.
    if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, 0))) return 0xDEADBEEF;
    int bytes = int(d.ddpfPixelFormat.dwRGBBitCount / 8);
    const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch + ptrdiff_t(x) * bytes;
    uint32_t v = 0;
    // Joins the bytes low first: 0x00, 0xF8 gives 0xF800.
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    s->Unlock(nullptr);
    return v;
  }

  HWND window = 0;
  std::vector<_Zelkor*> contexts;
};
