/*
 * Checks how the OpenGL renderer turns planar source images into cached textures: which size
 * classes get built, what the entry's head records, how many bytes a texel takes and how one texel
 * is packed. The fixture starts the g3 library, then the renderer, and keeps each entry it makes
 * so that teardown can free it. Packing is chosen by a static call, so it holds for textures
 * created after that call and outlives the renderer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "g3/g3.h"
#include "g3/g3_texture.h"
#include "plugins/opengl/glrender.h"
#include "port/heap/pool.h"

using plenmor::Packing;

namespace {

class OpenGLTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    render = std::make_unique<COpenGLRender>(true);
  }
  void TearDown() override {
    // The level blocks go first because their pointers live inside the entry. The renderer is
    // destroyed while g3 is still up, and the packing is chosen anew so that one test's choice
    // does not carry into the next.
    for (TexCacheEntry* t : made) {
      for (uint8_t* l : t->levels) HeapFree(l);
      HeapFree(t);
    }
    render.reset();
    g3exit();
    COpenGLRender::ChoosePackingFrom("", "", "");
  }
  // A planar source of the size class `level` with `planes` planes.
  TexCacheEntry* Make(int level, int flags, double param = 0.0, int planes = 3) {
    int w, h;
    g3gettexsize(level, &w, &h);
    src.assign(size_t(w) * h * planes, 0);
    // The pattern wraps at a byte: i = 36 gives 252 and i = 37 gives 3.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    TexCacheEntry* t = render->CreateTexture(level, w, h, 8, src.data(), flags, param);
    if (t) made.push_back(t);
    return t;
  }
  std::unique_ptr<COpenGLRender> render;
  std::vector<uint8_t> src;
  std::vector<TexCacheEntry*> made;
};

TEST_F(OpenGLTextures, LevelsBuiltByFlags) {
  struct Case {
    int start, flags;
    bool built[5];
    uint16_t kept;
  } cases[] = {
      {2, 0x10000, {false, false, true, true, true}, 0},
      {0, 0x280000, {true, false, true, false, false}, TEXFLAG_KEPT0 << 0 | TEXFLAG_KEPT0 << 2},
      {1, 0, {false, true, false, false, false}, 0},
      {3, 0x20000, {false, false, false, true, true}, 0},
  };
  for (const Case& c : cases) {
    TexCacheEntry* t = Make(c.start, c.flags);
    ASSERT_NE(t, nullptr);
    // Bits 0x80000 << L pick single levels: 0x280000 builds 0 and 2, skips 1, and marks both as
    // kept.
    for (int L = 0; L < 5; ++L) EXPECT_EQ(t->levels[L] != nullptr, c.built[L]) << c.flags << " " << L;
    EXPECT_EQ(t->flags & 0x1F00, c.kept);
    EXPECT_EQ(t->head[TEXHEAD_TOPCLASS], c.start);
  }
}

TEST_F(OpenGLTextures, HeadFromFlags) {
  TexCacheEntry* t = Make(4, 0x20000 | 0x1 | 0x2 | 0x200, 300.0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->head[TEXHEAD_LODMODE], 1);
  EXPECT_FLOAT_EQ(TexMeasure(t), 300.0f);
  EXPECT_EQ(t->head[TEXHEAD_FOG], 1);
  EXPECT_EQ(t->head[TEXHEAD_LIT], 1);
  EXPECT_EQ(t->head[TEXHEAD_BILINEAR], 1);
  EXPECT_EQ(t->head[TEXHEAD_ALPHA], 0);
  // With 0x10000 the same parameter of 300 is dropped, and the measure reads 0.
  TexCacheEntry* u = Make(4, 0x10000, 300.0);
  EXPECT_EQ(u->head[TEXHEAD_LODMODE], 2);
  EXPECT_FLOAT_EQ(TexMeasure(u), 0.0f);
}

TEST_F(OpenGLTextures, LevelSizeByPacking) {
  struct Case {
    const char* version;
    const char* extensions;
    int flags, planes;
    uint32_t size;
  } cases[] = {
      {"1.1", "", 0, 3, 8 + 768},
      {"1.2", "", 0, 3, 8 + 512},
      {"1.1", "GL_EXT_packed_pixels", 0, 3, 8 + 512},
      {"1.1", "", 0x40, 4, 8 + 1024},
      {"1.2", "", 0x40, 4, 8 + 512},
      {"1.1", "", 0x80, 4, 8 + 512},
      {"1.1", "", 0xC0, 4, 8 + 512},
  };
  for (const Case& c : cases) {
    // Must precede Make, which packs by the current choice. Level 4 has 16 x 16 = 256 texels
    // behind 8 bytes of header, so 3 bytes a texel give 776 and 2 give 520.
    COpenGLRender::ChoosePackingFrom("Mesa", c.version, c.extensions);
    TexCacheEntry* t = Make(4, c.flags, 0.0, c.planes);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sizes[4], c.size) << c.version << " " << c.extensions << " " << c.flags;
  }
}

TEST_F(OpenGLTextures, AlphaTexelPacksAs4444) {
  COpenGLRender::ChoosePackingFrom("Mesa", "1.2", "");
  std::vector<uint8_t> p(256 * 4);
  std::fill(p.begin(), p.begin() + 256, 0xFF);
  std::fill(p.begin() + 256, p.begin() + 512, 0x80);
  std::fill(p.begin() + 512, p.begin() + 768, 0x10);
  std::fill(p.begin() + 768, p.end(), 0x7F);
  TexCacheEntry* t = render->CreateTexture(4, 16, 16, 8, p.data(), 0x40, 0.0);
  ASSERT_NE(t, nullptr);
  made.push_back(t);
  uint16_t v;
  std::memcpy(&v, t->levels[4] + 8, 2);
  // Each plane gives its high four bits, in the order red, green, blue, alpha: FF, 80, 10, 7F
  // become F, 8, 1, 7.
  EXPECT_EQ(v, 0xF817);
  EXPECT_EQ(COpenGLRender::LevelName(t, 4), 0u);
}

TEST_F(OpenGLTextures, BadArgumentsMakeNoTexture) {
  std::vector<uint8_t> p(16 * 16 * 3);
  // Size classes run from 0 to 4, so 5 is refused.
  EXPECT_EQ(render->CreateTexture(5, 16, 16, 8, p.data(), 0, 0.0), nullptr);
  EXPECT_EQ(render->CreateTexture(4, 16, 16, 8, nullptr, 0, 0.0), nullptr);
  EXPECT_FALSE(render->LoadTextureLevel(nullptr, 0));
}

TEST_F(OpenGLTextures, RendererServices) {
  // A null array asks for the count alone.
  EXPECT_EQ(render->GetResolutions(nullptr), 5);
  CScreenMode modes[5];
  EXPECT_EQ(render->GetResolutions(modes), 5);
  EXPECT_EQ(modes[0].width, 320);
  EXPECT_EQ(modes[4].height, 1024);
  EXPECT_EQ(modes[2].depth, 16);
  EXPECT_FALSE(render->IsSoftware());
  int fmt = 0;
  EXPECT_FALSE(render->QueryClutTable(&fmt));
  EXPECT_TRUE(render->NewFontTable(nullptr));
  render->SetGamma(1, 1.7f);
  EXPECT_FLOAT_EQ(render->GetGamma(), 1.7f);
}

}  // namespace
