// A Direct3D flight's screen as the launcher makes it: the display library's
// screen on a test window with the software Direct3D device of port/ddraw
// (reported as a hardware device), made the default screen, the plug-in's
// renderer built on it, a 16-bit mode set, the screen activated full screen
// with a z-buffer and the renderer's context made current.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_texture.h"
#include "platform/screen.h"
#include "platform/zelkorscreen.h"
#include "plugins/d3d/d3drender.h"
#include "port/ddraw/ddraw.h"
#include "port/heap/pool.h"
#include "port/x11/x11.h"

namespace d3dtest {

struct Options {
  bool rgb555 = false;
  int zbits = 16;
  int width = 640, height = 480;
};

class Flight {
 public:
  explicit Flight(const Options& o = Options{}) {
    ddraw::ResetSettings();
    ddraw::GetSettings().hardware_3d = true;
    ddraw::GetSettings().rgb555 = o.rgb555;
    ddraw::GetSettings().zbuffer_depths = {o.zbits};
    window = x11::CreateTestWindow(o.width, o.height);
    if (!window) return;
    g3init(0, 0, nullptr);
    previous = CScreen::GetDefaultScreen();
    screen = new CZelkorScreen();
    screen->SetWindow(window);
    screen->SetRenderer("Direct3DRGB:Primary Display Driver");
    if (!screen->Create()) return;
    CScreen::SetDefaultScreen(screen);
    render = static_cast<CD3DRender*>(ConstructRender(screen));
    if (!render) return;
    screen->SetMode(long(o.width), long(o.height), static_cast<unsigned char>(16));
    if (!screen->ActivateEx(reinterpret_cast<void*>(uintptr_t(window)), 0, 1)) return;
    screen->Clear(0);
    context = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{o.width, o.height, 16}));
    if (context) g3setcontext(context);
  }
  ~Flight() {
    if (context) {
      g3setcontext(nullptr);
      g3disposecontext(context);
    }
    DestroyRender();
    CScreen::SetDefaultScreen(previous);
    delete screen;
    if (window) {
      g3exit();
      x11::DestroyWindow(window);
    }
    ddraw::ResetSettings();
  }
  bool ready() const { return context != nullptr; }
  _Zelkor* zelkor() const { return screen->GetZelkor(); }
  IDirect3DDevice3* device() const { return ZelkorGetD3DDevice(zelkor()); }

  HWND window = 0;
  CScreen* previous = nullptr;
  CZelkorScreen* screen = nullptr;
  CD3DRender* render = nullptr;
  G3Context* context = nullptr;
};

// A test on a flight's screen, skipped without an X display; it frees the
// textures it made before the flight ends.
class FlightTest : public testing::Test {
 protected:
  void SetUp() override {
    flight_ = std::make_unique<Flight>();
    if (!flight_->window) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(flight_->ready());
    render_ = flight_->render;
  }
  void TearDown() override;
  std::unique_ptr<Flight> flight_;
  CD3DRender* render_ = nullptr;
  std::vector<TexCacheEntry*> made_;
};

// Releases a texture the renderer made: its device textures, its levels and
// the descriptor.
inline void FreeTexture(CD3DRender* render, TexCacheEntry* t) {
  if (!t) return;
  for (int l = 0; l < 5; ++l) {
    render->FreeTextureLevel(t, l);
    HeapFree(t->levels[l]);
  }
  HeapFree(t);
}

inline void FlightTest::TearDown() {
  for (TexCacheEntry* t : made_) FreeTexture(render_, t);
  made_.clear();
  flight_.reset();
}

}  // namespace d3dtest
