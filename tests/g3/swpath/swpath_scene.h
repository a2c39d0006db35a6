// A software device with an 8-bit frame, a test palette with its colour
// tables, a few generated textures, and the scenes that the tests and the
// benchmark draw through the library's public calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "g3/g3.h"
#include "g3/palette.h"
#include "g3/swpath_internal.h"
#include "port/heap/pool.h"
#include "tests/support/test_palette.h"

namespace swtest {

// A texture record with its levels from a top class down to 16 texels.
struct Texture {
  TexCacheEntry entry{};
  std::vector<uint8_t> levels[5];
};

// The library set up for the software device: colour tables in the library
// state, a 640 x 480 (or given) 8-bit context made current.
class SoftwareRig {
 public:
  explicit SoftwareRig(int width = 640, int height = 480) {
    g3init(0, 0, nullptr);
    device = g3newdevice();
    g3selectdevice(device);
    context = g3newcontextbuffer(device, width, height, 8);
    if (context) g3setcontext(context);
    // The palette in slot 0, bound: the library builds its colour tables.
    g3test::CubeGreyPalette(palette);
    g3clutbind(0);
    g3clutdef(0, 256, palette);
  }
  ~SoftwareRig() {
    for (const auto& t : textures) {
      const int id = t->entry.head[TEXHEAD_ID] | (t->entry.head[TEXHEAD_ID + 1] << 8);
      if (g3.textures[id] == &t->entry) g3.textures[id] = nullptr;
    }
    g3disposecontext(context);
    g3exit();
    g3disposedevice(device);
  }
  SoftwareRig(const SoftwareRig&) = delete;
  SoftwareRig& operator=(const SoftwareRig&) = delete;

  // A checker texture of two palette colours at slot `id`, top class `top`;
  // `head` lists head bytes set to 1.
  Texture* AddTexture(int id, int top, uint8_t a, uint8_t b, std::initializer_list<int> head,
                      int cells = 8) {
    textures.push_back(std::make_unique<Texture>());
    Texture* t = textures.back().get();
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
    t->entry.device = device;
    g3.textures[id] = &t->entry;
    return t;
  }

  uint8_t* Row(int y) const { return context->pixels + std::ptrdiff_t(y) * context->pitch; }
  uint8_t Pixel(int x, int y) const { return Row(y)[x]; }  // y from the top row
  void Fill(uint8_t v) const {
    for (int y = 0; y < context->height; ++y) std::memset(Row(y), v, size_t(context->width));
  }

  uint8_t palette[256 * 4];
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  std::vector<std::unique_ptr<Texture>> textures;
};

// Writes one vertex: position, intensity, texture coordinates.
inline void V(float x, float y, float z, float intensity, float s, float t) {
  G3Vertex* v = g3.vtxptr++;
  *v = G3Vertex{x, y, z, intensity, 0, 0, s, t};
}

// An axis-aligned quad in eye space seen from the front (counter-clockwise
// on screen), with the texture once over it.
inline void Quad(const float p[4][3], float intensity) {
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  g3begin();
  for (int k = 0; k < 4; ++k) V(p[k][0], p[k][1], p[k][2], intensity, uv[k][0], uv[k][1]);
  g3endpolygon();
}

// The frame's set-up: perspective, one band plane at 30, fog from 20 to 80.
// With `farPlane` a second band plane lies at the far distance, as the
// engine sets the bands of hardware renderers: the far faces are then in
// the last of the bands given.
inline void BeginScene(bool farPlane = false) {
  g3beginframe();
  g3frustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
  const double bands[2] = {30.0, 100.0};
  g3setclipbands(farPlane ? 2 : 1, bands);
  g3setbandfog(1);
  g3fog(20.0, 80.0, G3FOG_LINEAR, 153, 204, 255);
  g3loadidentity();
}

// Texture slots of the scenes.
enum : int { kTexA = 3, kTexB = 4, kTexFar = 5, kTexGlass = 6 };

inline void AddSceneTextures(SoftwareRig& rig) {
  rig.AddTexture(kTexA, 2, 180, 35, {});                              // red and blue
  rig.AddTexture(kTexB, 2, 30, 210, {TEXHEAD_BILINEAR});              // green and yellow
  rig.AddTexture(kTexFar, 2, 100, 150, {TEXHEAD_FOG}, 4);             // fogged ground
  rig.AddTexture(kTexGlass, 3, 200, 254, {TEXHEAD_ALPHA}, 2);          // colour-keyed glass
}

// Two textured quads crossing in depth and a translucent quad in front.
inline void DrawCrossingQuads() {
  g3texbind(kTexA);
  const float a[4][3] = {{-6, -3, -12}, {2, -3, -12}, {2, 3, -8}, {-6, 3, -8}};
  Quad(a, 1.0f);
  g3texbind(kTexB);
  const float b[4][3] = {{-2, -3, -8}, {6, -3, -8}, {6, 3, -12}, {-2, 3, -12}};
  Quad(b, 1.0f);
  g3texbind(kTexGlass);
  const float glass[4][3] = {{-3, -4, -7}, {1, -4, -7}, {1, -1, -7}, {-3, -1, -7}};
  Quad(glass, 1.0f);
}

// The test scene: a fogged far wall (beyond the band plane), two textured
// quads crossing in depth, a translucent quad in front, and 2-D items.
inline void DrawTestScene(bool farPlane = false) {
  BeginScene(farPlane);
  g3texbind(kTexFar);
  const float far[4][3] = {{-60, -40, -70}, {60, -40, -70}, {60, 40, -35}, {-60, 40, -35}};
  Quad(far, 1.0f);
  DrawCrossingQuads();

  // The overlay: a rectangle, a line and a sprite, in pixels.
  static const uint8_t bits[8] = {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18};
  g3texbind(0);
  g3ortho(0, 640, 0, 480, -1, 1);
  g3loadidentity();
  g3color(255, 255, 0);
  g3draw2dsegment(20, 20, 0, 120, 60, 0);
  g3color(255, 0, 255);
  g3draw2dline(600, 20, 0, 500, 200, 0);
  g3color(0, 255, 255);
  g3draw2dsprite(320, 440, 0, 8, 8, 4, 4, 1, bits);
  g3drawframe();
}

// A denser scene: a grid of small textured, fogged quads at varying depths
// (about `count` faces), a few translucent ones, over a far fogged wall.
inline void DrawDenseScene(int count = 2000, bool finish = true) {
  BeginScene();
  g3texbind(kTexFar);
  const float far[4][3] = {{-60, -40, -70}, {60, -40, -70}, {60, 40, -35}, {-60, 40, -35}};
  Quad(far, 1.0f);
  const int side = int(std::sqrt(double(count)));
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65536.0f;
  };
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const float z = -10.0f - 50.0f * next();
      const float w = -z / 0.95f, h = -z * 0.75f / 0.95f;
      const float x = -w + 2.0f * w * (float(j) + next() * 0.5f) / float(side);
      const float y = -h + 2.0f * h * (float(i) + next() * 0.5f) / float(side);
      const float sz = 2.5f * w / float(side);
      const int k = (i * side + j) % 97;
      g3texbind(k == 0 ? kTexGlass : (k & 1) ? kTexA : kTexB);
      const float q[4][3] = {
          {x, y, z}, {x + sz, y, z + 0.3f * sz}, {x + sz, y + sz, z}, {x, y + sz, z - 0.3f * sz}};
      Quad(q, 1.0f);
    }
  }
  if (finish) g3drawframe();
}

}  // namespace swtest
