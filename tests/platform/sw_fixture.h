// A software renderer drawing into a Zelkor screen: the screen on a window
// (headless unless a test gives a real one), the renderer's context current,
// the test palette in the library's colour tables 0 and 1, and the scene
// textures of the software-path tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "g3/g3.h"
#include "g3/palette.h"
#include "platform/swrender.h"
#include "platform/zelkorscreen.h"
#include "port/ddraw/ddraw.h"
#include "port/x11/x11.h"
#include "tests/g3/swpath/swpath_scene.h"
#include "tests/support/test_palette.h"

namespace ptest {

class SwScreenRig {
 public:
  // A screen of `mode` (which must be one of the display's modes) on the
  // window (a headless one of that size when 0), activated windowed.
  explicit SwScreenRig(CScreenMode mode = {640, 480, 8}, HWND window = 0) {
    ownWindow = window == 0;
    this->window = window ? window : x11::CreateHeadlessWindow(mode.width, mode.height);
    screen = std::make_unique<CZelkorScreen>();
    screen->SetWindow(this->window);
    created = screen->Create();
    g3init(0, 0, nullptr);
    render = std::make_unique<CWin95SWRender>();
    render->Init(screen.get());
    context = reinterpret_cast<G3Context*>(render->NewContext(screen.get(), mode, 0, 1, 1));
    if (context) g3setcontext(context);
    g3test::CubeGreyPalette(palette);
    g3clutdef(1, 256, palette);
    g3clutbind(0);
    g3clutdef(0, 256, palette);
    activated = render->Activate();
  }
  ~SwScreenRig() {
    for (const auto& t : textures) {
      const int id = t->entry.head[TEXHEAD_ID] | (t->entry.head[TEXHEAD_ID + 1] << 8);
      if (g3.textures[id] == &t->entry) g3.textures[id] = nullptr;
    }
    render->Deactivate();
    g3disposecontext(context);
    g3exit();
    render.reset();
    screen.reset();
    if (ownWindow) x11::DestroyWindow(window);
  }
  SwScreenRig(const SwScreenRig&) = delete;
  SwScreenRig& operator=(const SwScreenRig&) = delete;

  // The checker textures of the software-path scenes.
  void AddSceneTextures() {
    Add(swtest::kTexA, 2, 180, 35, {}, 8);
    Add(swtest::kTexB, 2, 30, 210, {TEXHEAD_BILINEAR}, 8);
    Add(swtest::kTexFar, 2, 100, 150, {TEXHEAD_FOG}, 4);
    Add(swtest::kTexGlass, 3, 200, 254, {TEXHEAD_ALPHA}, 2);
  }

  // One whole frame of the test scene, from BeginFrame to ShowFrame.
  void DrawTestFrame() {
    swtest::DrawTestScene();
    g3showframe();
    g3endframe();
  }

  // The surface's pixel (x, y), read under a lock.
  uint8_t Pixel(int x, int y) {
    screen->LockFrameBuffer(0);
    const uint8_t v = screen->GetFrameBuffer()[y * screen->GetPitch() + x];
    screen->UnlockFrameBuffer();
    return v;
  }

  HWND window = 0;
  bool ownWindow = true;
  std::unique_ptr<CZelkorScreen> screen;
  std::unique_ptr<CWin95SWRender> render;
  G3Context* context = nullptr;
  bool created = false, activated = false;
  uint8_t palette[256 * 4];

 private:
  void Add(int id, int top, uint8_t a, uint8_t b, std::initializer_list<int> head, int cells) {
    textures.push_back(std::make_unique<swtest::Texture>());
    swtest::Texture* t = textures.back().get();
    t->entry.head[TEXHEAD_TOPCLASS] = uint8_t(top);
    t->entry.head[TEXHEAD_ID] = uint8_t(id & 0xFF);
    t->entry.head[TEXHEAD_ID + 1] = uint8_t(id >> 8);
    for (int h : head) t->entry.head[h] = 1;
    for (int c = top; c < 5; ++c) {
      const int n = 256 >> c;
      auto& lv = t->levels[c];
      lv.resize(size_t(n) * size_t(n));
      const int cell = n / cells > 0 ? n / cells : 1;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) lv[size_t(y * n + x)] = ((x / cell + y / cell) & 1) ? a : b;
      t->entry.levels[c] = lv.data();
      t->entry.sizes[c] = uint32_t(lv.size());
    }
    t->entry.device = render->GetDevice();
    g3.textures[id] = &t->entry;
  }
  std::vector<std::unique_ptr<swtest::Texture>> textures;
};

}  // namespace ptest
