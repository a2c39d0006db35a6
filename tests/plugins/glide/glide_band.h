// A Glide renderer with a 640 x 480 context on a Voodoo2 of 12 MB, and the
// faces, textures and band records its drawing tests hand to DrawLists.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_bands.h"
#include "plugins/glide/render.h"
#include "tests/plugins/glide/glide_render.h"

namespace glidetest {

// A face of up to four vertices at depth q (the band's range is 1 ... 1001).
struct Face {
  G3DeviceFace head{};
  G3DeviceVertex v[4]{};
  Face(std::initializer_list<std::pair<double, double>> xy, double q, uint8_t r, uint8_t g, uint8_t b) {
    head.count = uint8_t(xy.size());
    head.state = 1;  // no fog
    head.color[0] = r;
    head.color[1] = g;
    head.color[2] = b;
    int i = 0;
    for (auto [x, y] : xy) {
      v[i].x = x;
      v[i].y = y;
      v[i].q = q;
      v[i].light = 1.0;
      v[i].u = float(i & 1);
      v[i].v = float(i >> 1);
      ++i;
    }
  }
  // A triangle over the middle of the window.
  Face(double q, uint32_t shade, uint8_t state) : Face({{100, 100}, {500, 100}, {300, 400}}, q, 255, 0, 0) {
    head.state = state;
    for (G3DeviceVertex& x : v) x.shade = shade;
  }
  void Level(int level) { head.flags = uint8_t((head.flags & ~G3FACE_CLASS_MASK) | level << G3FACE_CLASS_SHIFT); }
};
static_assert(offsetof(Face, v) == sizeof(G3DeviceFace), "vertices follow the face");

// The lists of one band: untextured faces in list 0, one list per texture
// after it, the translucent faces and the 2-D items.
struct Band {
  std::vector<void*> heads{nullptr};
  std::vector<TexCacheEntry*> textures{nullptr};
  G3DeviceFace* translucent = nullptr;
  G3Item2D* items = nullptr;
  // Adds a list of one texture with its faces, in list order.
  void List(TexCacheEntry* t, std::initializer_list<Face*> faces) {
    heads.push_back(Chain(faces));
    textures.push_back(t);
  }
  static G3DeviceFace* Chain(std::initializer_list<Face*> faces) {
    G3DeviceFace* first = nullptr;
    G3DeviceFace** link = &first;
    for (Face* f : faces) {
      f->head.next = nullptr;
      *link = &f->head;
      link = &f->head.next;
    }
    return first;
  }
};

class GlideBand : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    render = ConstructOnBoard("type=3,fb=12,tmus=2");
    ASSERT_NE(render, nullptr);
    ctx = reinterpret_cast<G3Context*>(render->NewContext(CScreenMode{640, 480, 16}));
    ASSERT_NE(ctx, nullptr);
    for (G3FogState& s : states) {
      s.projnear = 1;
      s.projfar = 1001;
      s.fognear = 1;
      s.fogfar = 1001;
    }
    states[0].fogmode = G3FOG_LINEAR;
    states[1].fogmode = 1;
  }
  void TearDown() override {
    g3disposecontext(ctx);
    DestroyRender();
    g3exit();
  }
  // Clears both buffers to black and draws the band.
  void Draw(Band& b, int band = 0, int bandCount = 3) {
    const unsigned char black[3] = {0, 0, 0};
    render->ClearBuffers(0x4100, black);
    DrawAgain(b, band, bandCount);
  }
  void DrawAgain(Band& b, int band = 0, int bandCount = 3) {
    g3.bandcount = bandCount;
    G3BandLists lists{};
    lists.band = band;
    lists.states = states;
    lists.count = int32_t(b.heads.size());
    lists.lists = b.heads.data();
    lists.textures = b.textures.data();
    lists.translucent = b.translucent;
    lists.items2d = b.items;
    render->DrawLists(&lists);
  }
  // One untextured face in list 0.
  void Draw(Face& face, int band, int bandCount) {
    Band b;
    b.heads[0] = &face.head;
    Draw(b, band, bandCount);
  }
  // A texture of one colour, 256 >> top texels square, built at every level
  // from top down.
  TexCacheEntry* Texture(uint8_t r, uint8_t g, uint8_t b, int top = 2) {
    const int n = 256 >> top;
    std::vector<uint8_t> planes(size_t(n) * n * 4, 255);
    std::memset(planes.data(), r, size_t(n) * n);
    std::memset(planes.data() + size_t(n) * n, g, size_t(n) * n);
    std::memset(planes.data() + 2 * size_t(n) * n, b, size_t(n) * n);
    TexCacheEntry* t = render->CreateTexture(top, n, n, 8, planes.data(), 0x10000, 0.0);
    // Its blocks belong to the plug-in's pool, freed with the renderer.
    if (t) t->device = render->GetDevice();
    return t;
  }
  // The back buffer, RGB 565, with y counted from the bottom as Glide draws.
  static uint16_t Back(int x, int yFromBottom) { return glide::ColourBuffer(1)[size_t(479 - yFromBottom) * 640 + size_t(x)]; }
  static uint16_t Depth(int x, int yFromBottom) { return glide::DepthBuffer()[size_t(479 - yFromBottom) * 640 + size_t(x)]; }

  CGlideRender* render = nullptr;
  G3Context* ctx = nullptr;
  G3FogState states[2]{};
};

}  // namespace glidetest
