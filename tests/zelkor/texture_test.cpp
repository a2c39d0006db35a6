// Textures and the conversion of pixel formats.
#include "fixture.h"

using TextureTest = ZelkorTest;

TEST_F(TextureTest, PixelFormatConversion) {
  struct Case {
    ZelkorPixelFormat f;
    int bytes;
    DWORD flags, r, g, b, a;
  } cases[] = {
      {ZelkorARGB4444, 2, DDPF_RGB | DDPF_ALPHAPIXELS, 0x0F00, 0x00F0, 0x000F, 0xF000},
      {ZelkorRGB565, 2, DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0},
      {ZelkorARGB8888, 4, DDPF_RGB | DDPF_ALPHAPIXELS, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      {ZelkorRGB565, 1, DDPF_PALETTEINDEXED8, 0, 0, 0, 0},
      {{0, 0, 0, 0, 0xFF, 0}, 1, DDPF_LUMINANCE, 0xFF, 0, 0, 0},
      {{0xFF00, 0, 0, 0, 0xFF, 0}, 2, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 0xFF, 0, 0, 0xFF00},
      {{0xFF, 0, 0, 0, 0, 0}, 1, DDPF_ALPHA, 0, 0, 0, 0xFF},
      {ZelkorPixelFormatDefault, 2, 0, 0, 0, 0, 0},
      {{0, 0xF800, 0, 0, 0xFF, 0}, 2, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DDSURFACEDESC2 d{};
    ZelkorToDDPixelFormat(&c.f, c.bytes, &d);
    const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    EXPECT_NE(d.dwFlags & DDSD_PIXELFORMAT, 0u);
    EXPECT_EQ(pf.dwSize, 32u);
    EXPECT_EQ(pf.dwRGBBitCount, DWORD(c.bytes * 8));
    EXPECT_EQ(pf.dwFlags, c.flags) << c.f.alpha << "/" << c.f.red << "/" << c.f.luminance << "@" << c.bytes;
    EXPECT_EQ(pf.dwRBitMask, c.r);
    EXPECT_EQ(pf.dwGBitMask, c.g);
    EXPECT_EQ(pf.dwBBitMask, c.b);
    EXPECT_EQ(pf.dwRGBAlphaBitMask, c.a);
  }
}

TEST_F(TextureTest, CreateLockFillUnlockDestroy) {
  _Zelkor* z = Create();
  ZelkorTexture* t = ZelkorTextureCreate(z, 64, 32, 2, &ZelkorARGB1555);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->owner, z);
  EXPECT_NE(t->texture, nullptr);
  DDSCAPS2 caps{};
  t->surface->GetCaps(&caps);
  EXPECT_NE(caps.dwCaps & DDSCAPS_TEXTURE, 0u);
  EXPECT_NE(caps.dwCaps2 & DDSCAPS2_TEXTUREMANAGE, 0u);
  auto* p = static_cast<uint16_t*>(ZelkorTextureLock(t));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(t->pitch, 128);
  p[0] = 0x8001;
  EXPECT_EQ(ZelkorTextureUnlock(t), 0);
  EXPECT_EQ(t->pixels, nullptr);
  // Unlocking again still asks the surface, which says it was not locked.
  EXPECT_EQ(ZelkorTextureUnlock(t), ZELKOR_ERR_SURFACE);
  ddraw::LoseSurfaces(z->ddraw);
  EXPECT_NE(ZelkorTextureLock(t), nullptr);
  EXPECT_EQ(ZelkorTextureUnlock(t), 0);
  DWORD handle = 0;
  EXPECT_EQ(t->texture->GetHandle(reinterpret_cast<IDirect3DDevice3*>(1), &handle), DD_OK);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(ZelkorTextureDestroy(t), 0);
}

TEST_F(TextureTest, Misuse) {
  EXPECT_EQ(ZelkorTextureCreate(nullptr, 8, 8, 2, &ZelkorRGB565), nullptr);
  EXPECT_EQ(ZelkorTextureDestroy(nullptr), ZELKOR_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZelkorTextureLock(nullptr), nullptr);
  EXPECT_EQ(ZelkorTextureUnlock(nullptr), ZELKOR_ERR_NULL_ARGUMENT);
  _Zelkor* z = Create();
  EXPECT_EQ(ZelkorTextureCreate(z, 0, 8, 2, &ZelkorRGB565), nullptr);
  EXPECT_EQ(ZelkorGetLastError(z, nullptr), ZELKOR_ERR_RANGE);
  ZelkorTexture* small = ZelkorTextureCreate(z, 8, 8, 2, &ZelkorRGB565);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(ZelkorTextureDestroy(small), 0);
  ZelkorTexture* t = ZelkorTextureCreate(z, 8, 8, 4, &ZelkorARGB8888);
  ASSERT_NE(t, nullptr);
  // A texture whose context is gone has no owner.
  ZelkorDestroy(z);
  Forget(z);
  EXPECT_EQ(ZelkorTextureLock(t), nullptr);
  EXPECT_EQ(ZelkorTextureUnlock(t), ZELKOR_ERR_NO_CONTEXT);
  EXPECT_EQ(ZelkorTextureDestroy(t), 0);
}
