// The software renderer's test scene drawn through the Direct3D plug-in:
// compared with the software renderer's golden picture, and captured as
// screenshots on 5-6-5 and on 5-5-5 surfaces, which must decode to the same
// picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "g3/g3_texture.h"
#include "tests/g3/swpath/swpath_scene.h"
#include "tests/support/png.h"
#include "tests/support/test_palette.h"

namespace {

// A 16-bit BMP with bit-field masks, decoded by its own masks to 8 bits per
// channel (the top bits of each field).
vtest::RgbPicture ReadBmp16(const std::string& path, uint32_t* redMask = nullptr) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vtest::RgbPicture p;
  if (bmp.size() < 66) return p;
  int32_t w, h;
  uint32_t masks[3];
  std::memcpy(&w, bmp.data() + 18, 4);
  std::memcpy(&h, bmp.data() + 22, 4);
  std::memcpy(masks, bmp.data() + 54, 12);
  if (redMask) *redMask = masks[0];
  const size_t row = (size_t(2) * size_t(w) + 3) & ~size_t(3);
  if (w <= 0 || h <= 0 || bmp.size() < 66 + row * size_t(h)) return p;
  p.width = w;
  p.height = h;
  p.rgb.resize(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t v;
      std::memcpy(&v, bmp.data() + 66 + size_t(h - 1 - y) * row + 2 * size_t(x), 2);
      for (int c = 0; c < 3; ++c) {
        const uint32_t m = masks[c];
        if (!m) continue;
        const int shift = __builtin_ctz(m), bits = __builtin_popcount(m);
        const uint32_t field = (v & m) >> shift;
        p.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t(field << (8 - bits));
      }
    }
  return p;
}

struct SceneTexture {
  int id, top;
  uint8_t a, b;
  int flags, cells;
};

// Draws the test scene through the plug-in and writes one screenshot;
// returns the picture it decodes to.
vtest::RgbPicture DrawAndCapture(const d3dtest::Options& options, uint32_t* redMask) {
  d3dtest::Flight flight(options);
  if (!flight.window) return {};
  EXPECT_TRUE(flight.ready());
  if (!flight.ready()) return {};
  char dir[] = "/tmp/plendex_sceneXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  CD3DRender* render = flight.render;
  uint8_t pal[1024];
  g3test::CubeGreyPalette(pal);
  g3clutdef(1, 256, pal);
  g3clutbind(0);
  g3clutdef(0, 256, pal);
  render->SetCapturePrefix(str((std::string(dir) + "/scene").c_str()));

  const SceneTexture kTextures[] = {{swtest::kTexA, 2, 180, 35, 0, 8},
                                    {swtest::kTexB, 2, 30, 210, 0x200, 8},
                                    {swtest::kTexFar, 2, 100, 150, 0x1, 4},
                                    {swtest::kTexGlass, 3, 200, 254, 0x40, 2}};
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
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    t->head[TEXHEAD_ID] = uint8_t(s.id);
    t->device = render->GetDevice();
    g3.textures[s.id] = t;
  }

  swtest::DrawTestScene();
  swtest::DrawTestScene();
  if (getenv("PLENDEX_DEBUG"))
    for (const ddraw::DeviceCall& c : ddraw::DeviceCalls(flight.device())) {
      std::fprintf(stderr, "call %d %u %u", int(c.kind), c.a, c.b);
      for (const D3DTLVERTEX& v : c.vertices) std::fprintf(stderr, " (%g %g %g %g %08x %08x)", v.sx, v.sy, v.sz, v.rhw, v.color, v.specular);
      std::fprintf(stderr, "\n");
    }
  EXPECT_TRUE(render->CaptureScreen());
  g3showframe();
  g3endframe();
  // The one file the screenshot wrote (the counter runs on over the test
  // program's flights).
  vtest::RgbPicture shot;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    shot = ReadBmp16(entry.path().string(), redMask);
    ++files;
  }
  EXPECT_EQ(files, 1);
  for (const SceneTexture& s : kTextures) g3.textures[s.id] = nullptr;
  std::filesystem::remove_all(dir);
  return shot;
}

// Pixels of a and b that differ by more than `by` in some channel.
size_t Differing(const vtest::RgbPicture& a, const vtest::RgbPicture& b, int by) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
    if (d > by) ++n;
  }
  return n;
}

TEST(D3DScene, AgreesWithTheSoftwareRendererAndBothPixelFormatsShowIt) {
  uint32_t red565 = 0, red555 = 0;
  const vtest::RgbPicture shot = DrawAndCapture(d3dtest::Options{}, &red565);
  if (shot.width == 0 && !HasFailure()) GTEST_SKIP() << "no X display";
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  EXPECT_EQ(red565, 0xF800u);
  if (const char* keep = getenv("PLENDEX_SCENE_PNG")) vtest::WritePng(keep, shot);

  vtest::RgbPicture golden;
  ASSERT_TRUE(vtest::ReadPng(std::string(VELTARO_TEST_DATA) + "/platform/test_scene_640x480.png", &golden));
  const size_t far = Differing(shot, golden, 64);
  std::fprintf(stderr, "pixels differing by more than 64: %zu of %d\n", far, 640 * 480);
  // The geometry, textures, translucency, fog and 2-D items agree; the far
  // wall's vertex fog is interpolated a little differently (under 2 % of the
  // pixels differ by more than 64; an empty frame differs in 88 %).
  EXPECT_LT(far, size_t(640 * 480 * 3 / 100));

  // The same frame on a 5-5-5 surface: the screenshot names 5-5-5 masks and
  // decodes to the same picture but for the green channel's lowest bit.
  d3dtest::Options rgb555;
  rgb555.rgb555 = true;
  const vtest::RgbPicture shot555 = DrawAndCapture(rgb555, &red555);
  ASSERT_EQ(shot555.width, 640);
  EXPECT_EQ(red555, 0x7C00u);
  if (const char* keep = getenv("PLENDEX_SCENE555_PNG")) vtest::WritePng(keep, shot555);
  EXPECT_LT(Differing(shot, shot555, 8), size_t(640 * 480 / 200));
  EXPECT_GT(Differing(shot, vtest::RgbPicture{640, 480, std::vector<uint8_t>(640 * 480 * 3, 0)}, 8),
            size_t(640 * 480 / 2));
}

}  // namespace
