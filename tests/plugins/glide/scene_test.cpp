// The software renderer's test scene drawn through the Glide plug-in and
// compared with the software renderer's golden picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_texture.h"
#include "platform/render.h"
#include "port/heap/pool.h"
#include "port/x11/x11.h"
#include "tests/g3/swpath/swpath_scene.h"
#include "tests/plugins/glide/glide_plugin.h"
#include "tests/plugins/opengl/gl_plugin.h"
#include "tests/support/png.h"
#include "tests/support/test_palette.h"

namespace {

struct SceneTexture {
  int id, top;
  uint8_t a, b;
  int flags, cells;
};

TEST(GlideScene, AgreesWithTheSoftwareRenderer) {
  HWND parent = x11::CreateTestWindow(640, 480);
  if (!parent) GTEST_SKIP() << "no X display";
  char dir[] = "/tmp/plenvar_sceneXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  g3init(0, 0, nullptr);
  glidetest::Plugin plugin("type=3,fb=12,tmus=2,tmuram=4,rev=2");
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  CRender* render = nullptr;
  EXPECT_EQ(plugin.construct(parent, &plugin.hardware, &render), 2);
  ASSERT_NE(render, nullptr);
  auto* ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
  ASSERT_NE(ctx, nullptr);
  g3setcontext(ctx);
  uint8_t pal[1024];
  g3test::CubeGreyPalette(pal);
  g3clutdef(1, 256, pal);
  g3clutbind(0);
  g3clutdef(0, 256, pal);
  ASSERT_TRUE(render->Activate());
  render->SetCapturePrefix(str((std::string(dir) + "/scene").c_str()));

  // The scene's checker textures in the palette's colours.
  const SceneTexture kTextures[] = {{swtest::kTexA, 2, 180, 35, 0, 8},
                                    {swtest::kTexB, 2, 30, 210, 0x200, 8},
                                    {swtest::kTexFar, 2, 100, 150, 0x1, 4},
                                    {swtest::kTexGlass, 3, 200, 254, 0x40, 2}};
  std::vector<TexCacheEntry*> made;
  for (const SceneTexture& s : kTextures) {
    const int n = 256 >> s.top, cell = n / s.cells;
    const bool alpha = s.flags & 0x40;
    std::vector<uint8_t> planes(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const uint8_t idx = ((x / cell + y / cell) & 1) ? s.a : s.b;
        const size_t at = size_t(y) * n + x;
        for (int c = 0; c < 3; ++c) planes[c * size_t(n) * n + at] = pal[4 * idx + c];
        planes[3 * size_t(n) * n + at] = alpha && idx == 254 ? 0 : 255;  // 254 is the key colour
      }
    TexCacheEntry* t = render->CreateTexture(s.top, n, n, 8, planes.data(), s.flags, 0.0);
    ASSERT_NE(t, nullptr);
    t->head[TEXHEAD_ID] = uint8_t(s.id);
    t->device = render->GetDevice();
    g3.textures[s.id] = t;
    made.push_back(t);
  }

  // The frame is read from the back buffer, where it was drawn, before it
  // is shown. The bands are those the engine gives hardware renderers, the
  // last plane at the far distance: the board fogs the last band.
  swtest::DrawTestScene(true);
  ASSERT_TRUE(render->CaptureScreen());
  g3showframe();
  g3endframe();
  EXPECT_EQ(glide::State().swaps, 1);

  const vtest::RgbPicture shot = gltest::ReadCapture(std::string(dir) + "/scene0001.bmp", 640, 480);
  ASSERT_EQ(shot.width, 640);
  if (const char* keep = getenv("PLENVAR_SCENE_PNG")) vtest::WritePng(keep, shot);

  vtest::RgbPicture golden;
  ASSERT_TRUE(vtest::ReadPng(std::string(VELTARO_TEST_DATA) + "/platform/test_scene_640x480.png", &golden));
  size_t far = 0;
  for (size_t i = 0; i < shot.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(shot.rgb[i + c]) - int(golden.rgb[i + c])));
    if (d > 64) ++far;
  }
  std::fprintf(stderr, "pixels differing by more than 64: %zu of %d\n", far, 640 * 480);
  // The geometry, textures, translucency, fog and 2-D items agree; what
  // differs lies along the checkers' edges and in the far wall's fog, which
  // the board's table fog ramps up only near the far end of the depth range
  // while the software path fogs linearly by vertex (7.5 % of the pixels by
  // more than 64 in some channel; without fog on the far wall 25.7 %, an
  // empty frame 88 %).
  EXPECT_LT(far, size_t(640 * 480 * 8 / 100));

  for (const SceneTexture& s : kTextures) g3.textures[s.id] = nullptr;
  g3setcontext(nullptr);
  g3disposecontext(ctx);
  plugin.destroy();
  g3exit();
  std::remove((std::string(dir) + "/scene0001.bmp").c_str());
  rmdir(dir);
  x11::DestroyWindow(parent);
}

}  // namespace
