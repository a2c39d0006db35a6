// The Direct3D renderer's life: construction on the screen, the depth-bias
// table for the z-buffer depth the display library reports, the modes it
// offers and its context; its texture levels, glyph sheets and screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "foundation/winplatform.h"
#include "g3/g3_texture.h"
#include "port/heap/pool.h"

namespace {

// Exercises a renderer built for a test flight by comparing what it returns, the bytes in its
// texture buffers and the files it writes with values worked out by hand. A test needs a display
// and a ready flight before it may touch the renderer. The texture tests make a cache entry, load
// one of its levels into a device texture, then lock that texture to read the texels back. Display
// library settings changed on the way are shared by whatever runs next, so a test puts them back
// itself.
TEST(D3DLifecycle, OneRendererPerScreenUntilDestroyed) {
  d3dtest::Flight flight;
  if (!flight.window) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(flight.ready());
  EXPECT_EQ(ConstructRender(nullptr), nullptr);
  EXPECT_EQ(ConstructRender(flight.screen), flight.render);
  // The gamma serves as a marker: set through one pointer and read through the other, it shows
  // both are the same object. Later the default of 1.0 shows a new one, which comparing addresses
  // could not, since the heap may hand out the same address again.
  flight.render->SetGamma(0, 2.5f);
  EXPECT_EQ(static_cast<CD3DRender*>(ConstructRender(flight.screen))->Gamma(), 2.5f);
  // The context is unbound and disposed of while its renderer still exists, and the flight's
  // pointer is cleared so that it does not keep a stale one.
  g3setcontext(nullptr);
  g3disposecontext(flight.context);
  flight.context = nullptr;
  DestroyRender();
  DestroyRender();  // without a renderer: nothing
  flight.render = static_cast<CD3DRender*>(ConstructRender(flight.screen));
  ASSERT_NE(flight.render, nullptr);
  EXPECT_EQ(flight.render->Gamma(), 1.0f) << "the same renderer came back after DestroyRender";
}

TEST(D3DLifecycle, DepthBiasStepsFollowTheZBufferDepth) {
  struct Case {
    int bits;
    int depth;     // the depth the table is made for
    double step;   // 1 - entry 1
    double slack;  // the table is float
  };
  // The entries are floats, 6e-8 apart just below 1. A depth of 32 bits
  // gives steps below that (never entries above 1), no reported depth those
  // of 16 bits.
  for (const Case c : {Case{16, 16, 1.55 / 65535.0, 4e-8}, Case{24, 24, 1.55 / 16777215.0, 4e-8},
                       Case{32, 32, 1.55 / 4294967295.0, 4e-8}, Case{0, 16, 1.55 / 65535.0, 4e-8}}) {
    d3dtest::Options o;
    // The depth has to be in the options before the flight is built from them, so each case gets a
    // flight of its own.
    o.zbits = c.bits;
    d3dtest::Flight flight(o);
    if (!flight.window) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(flight.ready()) << c.bits;
    EXPECT_EQ(CD3DRender::ZBufferDepth(), c.depth);
    const float* t = CD3DRender::ZBiasTable();
    EXPECT_EQ(t[0], 1.0f);
    for (int i = 1; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(t[i])) << c.bits;
      // With 16 bits a step is about 2.37e-5, so entry 3 is about 1 - 7.1e-5. The slack of 4e-8 is
      // a little over half the float spacing below 1, enough for the rounding of an entry.
      EXPECT_NEAR(1.0 - t[i], i * c.step, c.slack) << c.bits << " bits, entry " << i;
      // Equality must pass: at 32 bits a step is about 3.6e-10, which a float this close to 1
      // cannot hold, so neighbouring entries may both be 1.
      EXPECT_LE(t[i], t[i - 1]);
    }
  }
}

TEST(D3DLifecycle, ModesAreTheSixteenBitOnesAndTheContextIsSixteenBitsWhateverTheDepthAsked) {
  d3dtest::Flight flight;
  if (!flight.window) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(flight.ready());
  const long n = flight.render->GetResolutions(nullptr);
  // One element more than the count, with width -1 as a sentinel: if the second call writes past n
  // modes, the sentinel is overwritten.
  std::vector<CScreenMode> modes(size_t(n) + 1, CScreenMode{-1, -1, 0});
  EXPECT_EQ(flight.render->GetResolutions(modes.data()), n);
  int expected = 0;
  for (const ddraw::Mode& m : ddraw::DefaultModes(x11::GetDesktop(0).width, x11::GetDesktop(0).height))
    if (m.bytes_per_pixel == 2) ++expected;
  EXPECT_EQ(n, expected);
  EXPECT_GT(n, 0);
  for (long i = 0; i < n; ++i) EXPECT_EQ(modes[size_t(i)].depth, 16);
  EXPECT_EQ(modes[size_t(n)].width, -1) << "more modes written than counted";
  auto* ctx = reinterpret_cast<G3Context*>(flight.render->NewContext(CScreenMode{640, 480, 8}));
  ASSERT_NE(ctx, nullptr);
  CScreenMode now{};
  flight.render->GetResolution(now);
  // The current mode reports the depth that was asked for, 8, although the modes on offer are all
  // 16-bit.
  EXPECT_EQ(now.depth, 8);
  // Binding the flight's own context first makes sure the one disposed of next is not current.
  g3setcontext(flight.context);
  g3disposecontext(ctx);
}

TEST(D3DLifecycle, NoContextWithoutTheScreensDevice) {
  d3dtest::Flight flight;
  if (!flight.window) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(flight.ready());
  flight.screen->Deactivate();  // gives the surfaces and their device up
  // NewContext returns the context as an integer, so 0 here is the null context.
  EXPECT_EQ(flight.render->NewContext(CScreenMode{640, 480, 16}), 0);
  const unsigned char rgb[3] = {1, 2, 3};
  EXPECT_EQ(flight.render->ClearBuffers(G3CLEAR_COLOR, rgb), 0);
  G3BandLists lists{};
  EXPECT_EQ(flight.render->DrawLists(&lists), 0);
}

// --- Textures -------------------------------------------------------------------

class D3DTextures : public d3dtest::FlightTest {
 protected:
  // Builds a 64 x 64 entry from four planes of 4096 bytes each, three filled with grey and the
  // last, at offset 12288, with alpha. Returns null if creation fails; otherwise the entry is also
  // recorded in made_.
  TexCacheEntry* Make(int flags, double param = 0, uint8_t grey = 0x80, uint8_t alpha = 0xFF) {
    std::vector<uint8_t> planes(64 * 64 * 4, grey);
    std::memset(planes.data() + 3 * 4096, alpha, 4096);
    TexCacheEntry* t = render_->CreateTexture(2, 64, 64, 8, planes.data(), flags, param);
    if (t) {
      // CreateTexture's caller fills in the device; the entries made by hand further down do the
      // same before loading.
      t->device = render_->GetDevice();
      made_.push_back(t);
    }
    return t;
  }
  static std::vector<int> Levels(const TexCacheEntry* t) {
    std::vector<int> out;
    for (int l = 0; l < 5; ++l)
      if (t->levels[l]) out.push_back(l);
    return out;
  }
};

TEST_F(D3DTextures, LevelsBuiltByTheFlags) {
  struct Case {
    int flags;
    double param;
    std::vector<int> levels;
    int mode;
  };
  // Without flags only the top level, 2, is built. 0x10000 and 0x20000 build the chain down to
  // level 4 in different modes, and 0x80000 << 4 adds level 4 alone, leaving a gap at 3.
  for (const Case& c : {Case{0, 0, {2}, 0}, Case{0x10000, 0, {2, 3, 4}, 2}, Case{0x20000, 1.5, {2, 3, 4}, 1},
                        Case{0x80000 << 4, 0, {2, 4}, 0}}) {
    TexCacheEntry* t = Make(c.flags, c.param);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Levels(t), c.levels) << std::hex << c.flags;
    EXPECT_EQ(t->head[TEXHEAD_LODMODE], c.mode);
    // A level is a 4-byte handle followed by 2 bytes per texel, here 4 + 8192 = 8196 bytes.
    EXPECT_EQ(t->sizes[2], 4u + 2 * 64 * 64);
    if (c.mode == 1) { EXPECT_EQ(TexMeasure(t), 1.5f); }
    EXPECT_EQ((t->flags & (TEXFLAG_KEPT0 << 4)) != 0, c.flags == (0x80000 << 4));
  }
}

TEST_F(D3DTextures, LevelsBecomeDeviceTexturesOfTheirFormatAndGoAgain) {
  // Intensity 0xAB with alpha 0xCD as 4-4-4-4: 0xCAAA.
  TexCacheEntry* t = Make(0x80, 0, 0xAB, 0xCD);
  ASSERT_NE(t, nullptr);
  uint16_t first;
  // The texels start behind the 4-byte handle.
  std::memcpy(&first, t->levels[2] + 4, 2);
  EXPECT_EQ(first, 0xCAAA);
  ASSERT_TRUE(render_->LoadTextureLevel(t, 2));
  // Resident bits go one per level, so level 2 has TEXFLAG_RESIDENT0 shifted by 2. The test sets
  // it itself once the load has succeeded.
  t->flags |= TEXFLAG_RESIDENT0 << 2;
  ZelkorTexture* z = CD3DRender::LevelTexture(t, 2);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->width, 64);
  EXPECT_EQ(z->alphaMask, 0xF000u);
  const auto* pixels = static_cast<const uint8_t*>(ZelkorTextureLock(z));
  ASSERT_NE(pixels, nullptr);
  // Rows 0, 21, 42 and 63 are sampled at their last texel, byte 126, so a wrong row length or a
  // short copy would show.
  for (int y = 0; y < 64; y += 21) {
    uint16_t v;
    std::memcpy(&v, pixels + size_t(y) * size_t(z->pitch) + 2 * 63, 2);
    EXPECT_EQ(v, 0xCAAA) << y;
  }
  ZelkorTextureUnlock(z);
  render_->FreeTextureLevel(t, 2);
  EXPECT_EQ(CD3DRender::LevelTexture(t, 2), nullptr);
  // The handle at the head of the level's buffer must be back to 0 too, the value of a level that
  // has no device texture.
  uint32_t handle;
  std::memcpy(&handle, t->levels[2], 4);
  EXPECT_EQ(handle, 0u);

  // Texture rows further apart than the level's: each row lands at its own
  // place, and drawn with, the texture shows the level as it is.
  ddraw::GetSettings().texture_pitch_pad = 64;
  std::vector<uint8_t> planes(64 * 64 * 4, 255);
  // Only the first plane, red, changes: 255 in rows 0 to 31 and 0 in rows 32 to 63.
  for (int y = 0; y < 64; ++y) std::memset(planes.data() + size_t(y) * 64, y < 32 ? 255 : 0, 64);
  TexCacheEntry* halves = render_->CreateTexture(2, 64, 64, 8, planes.data(), 0x40, 0.0);
  ASSERT_NE(halves, nullptr);
  halves->device = render_->GetDevice();
  made_.push_back(halves);
  ASSERT_TRUE(render_->LoadTextureLevel(halves, 2));
  halves->flags |= TEXFLAG_RESIDENT0 << 2;
  ZelkorTexture* padded = CD3DRender::LevelTexture(halves, 2);
  ASSERT_NE(padded, nullptr);
  const auto* rows = static_cast<const uint8_t*>(ZelkorTextureLock(padded));
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(padded->pitch, 2 * 64 + 64);
  for (int y : {0, 31, 32, 63}) {
    uint16_t v;
    std::memcpy(&v, rows + size_t(y) * size_t(padded->pitch) + 2 * 10, 2);
    // In 4-4-4-4 the upper half is opaque white, 0xFFFF; without red the lower half is 0xF0FF.
    // Copying the level in one block would put rows at the wrong offsets under the 192-byte pitch.
    EXPECT_EQ(v, y < 32 ? 0xFFFF : 0xF0FF) << "row " << y;
  }
  ZelkorTextureUnlock(padded);
  // The padding is a library setting, not one of this texture, so it is cleared before the next
  // texture is made.
  ddraw::GetSettings().texture_pitch_pad = 0;

  // A plain texture is 5-6-5; a level the texture does not have is refused.
  TexCacheEntry* plain = Make(0);
  ASSERT_TRUE(render_->LoadTextureLevel(plain, 2));
  plain->flags |= TEXFLAG_RESIDENT0 << 2;
  EXPECT_EQ(CD3DRender::LevelTexture(plain, 2)->greenMask, 0x07E0u);
  EXPECT_FALSE(render_->LoadTextureLevel(plain, 3));
}

TEST_F(D3DTextures, GlyphSheetsBecomeWhiteOnTransparentTextures) {
  // A sheet has one bit per pixel: 256 x 256 / 8 = 8192 bytes.
  static uint8_t bits[3][8192];
  FontTables tables{};
  tables.count = 3;
  for (int i = 0; i < 3; ++i) {
    std::memset(bits[i], 0, sizeof bits[i]);
    // The highest bit is the leftmost pixel: 0xA0 is 1010 0000, so pixels 0 and 2 are inked. The
    // 0x01 in the last byte inks only the bottom right pixel, (255, 255).
    bits[i][0] = 0xA0;
    bits[i][8191] = 0x01;
    tables.sheets[i].size = uint32_t(i + 1);
    tables.sheets[i].bits = bits[i];
    tables.sheets[i].edge = 256;
  }
  ASSERT_TRUE(render_->NewFontTable(&tables));
  for (int i = 0; i < 3; ++i) {
    ZelkorTexture* t = render_->FontTexture(i);
    ASSERT_NE(t, nullptr) << i;
    EXPECT_EQ(t->width, 256);
    // One alpha bit on top of the colour: an inked pixel becomes 0xFFFF, opaque white, and a blank
    // one 0.
    EXPECT_EQ(t->alphaMask, 0x8000u);
    const auto* p = static_cast<const uint8_t*>(ZelkorTextureLock(t));
    ASSERT_NE(p, nullptr);
    std::vector<uint16_t> row(8);
    std::memcpy(row.data(), p, 16);
    EXPECT_EQ(row, (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF, 0, 0, 0, 0, 0}));
    uint16_t last;
    std::memcpy(&last, p + 255 * size_t(t->pitch) + 2 * 255, 2);
    EXPECT_EQ(last, 0xFFFF);
    ZelkorTextureUnlock(t);
  }
  // A new table replaces the old one's textures.
  tables.count = 1;
  ASSERT_TRUE(render_->NewFontTable(&tables));
  EXPECT_NE(render_->FontTexture(0), nullptr);
  // The slots beyond the new count must be emptied, not left with the earlier table's textures.
  EXPECT_EQ(render_->FontTexture(1), nullptr);
}

// --- Screenshots ------------------------------------------------------------------

TEST(D3DScreenshot, NumbersSkipTakenNamesAndAFailedSaveSaysSo) {
  d3dtest::Flight flight;
  if (!flight.window) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(flight.ready());
  char dir[] = "/tmp/plendex_shotXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string prefix = std::string(dir) + "/shot";
  flight.render->SetCapturePrefix(str(prefix.c_str()));
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting the zero-padded names puts them in number order.
    std::sort(out.begin(), out.end());
    return out;
  };
  // The counter runs on over this program's flights: find where it stands.
  ASSERT_TRUE(flight.render->CaptureScreen());
  ASSERT_EQ(names().size(), 1u);
  const int n = std::stoi(names()[0].substr(4, 4));
  char taken[32], next[32], after[32], first[32];
  // If the first shot got number 7, 0008 is occupied by hand, so the next two shots must become
  // 0009 and 0010.
  std::snprintf(first, sizeof first, "shot%04d.bmp", n);
  std::snprintf(taken, sizeof taken, "shot%04d.bmp", n + 1);
  std::snprintf(next, sizeof next, "shot%04d.bmp", n + 2);
  std::snprintf(after, sizeof after, "shot%04d.bmp", n + 3);
  std::ofstream(std::string(dir) + "/" + taken) << "in use";
  ASSERT_TRUE(flight.render->CaptureScreen());
  ASSERT_TRUE(flight.render->CaptureScreen());
  EXPECT_EQ(names(), (std::vector<std::string>{first, taken, next, after}));
  // 54 bytes of headers, 12 of colour masks and 640 x 480 pixels of 2 bytes make 614466.
  EXPECT_EQ(std::filesystem::file_size(std::string(dir) + "/" + next), 54u + 12u + 640u * 2u * 480u);

  // Nothing written: false, and the number stays for the next one.
  flight.render->SetCapturePrefix(str((std::string(dir) + "/missing/shot").c_str()));
  EXPECT_FALSE(flight.render->CaptureScreen());
  flight.render->SetCapturePrefix(str(prefix.c_str()));
  ASSERT_TRUE(flight.render->CaptureScreen());
  char again[32];
  // The last shot written was n + 3, so n + 4 shows that the failed attempt used up no number.
  std::snprintf(again, sizeof again, "shot%04d.bmp", n + 4);
  EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/" + again));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST_F(D3DTextures, TextureThatCannotBeLockedIsNotLoaded) {
  TexCacheEntry* t = Make(0);
  ASSERT_NE(t, nullptr);
  // Every lock answers "still drawing" for longer than the library retries.
  ddraw::SetStillDrawing(5000);
  EXPECT_FALSE(render_->LoadTextureLevel(t, 2));
  static uint8_t bits[8192];
  FontTables tables{};
  tables.count = 1;
  tables.sheets[0].size = 1;
  tables.sheets[0].bits = bits;
  tables.sheets[0].edge = 256;
  EXPECT_FALSE(render_->NewFontTable(&tables));
  EXPECT_EQ(render_->FontTexture(0), nullptr);
  // The lock failures are switched off before the final load, which shows that a failed attempt
  // leaves the entry without a handle but still loadable.
  ddraw::SetStillDrawing(0);
  uint32_t handle;
  std::memcpy(&handle, t->levels[2], 4);
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(render_->LoadTextureLevel(t, 2));
}

}  // namespace
