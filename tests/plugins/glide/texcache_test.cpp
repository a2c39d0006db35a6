#include "plugins/glide/texcache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A board of two texture units of 4 MB each, opened by the Glide layer.
class TwoUnitCache : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELTARO_GLIDE_BOARD", "type=3,fb=12,tmus=2,tmuram=4", 1);
    grGlideInit();
    cache.TexCacheInit(2, 0, "3dfxtexcache");
  }
  void TearDown() override { grGlideShutdown(); }

  // Registers a level whose card size is bytes (RGB 565, square level);
  // its texels are filled with fill.
  int32_t Add(uint32_t bytes, uint16_t fill = 0x1234) {
    GrLOD_t lod = 0;
    while (lod < 8 && uint32_t(2 * (256 >> lod) * (256 >> lod)) > bytes) ++lod;
    auto* info = static_cast<GrTexInfo*>(std::malloc(sizeof(GrTexInfo)));
    texels.emplace_back(size_t((256 >> lod) * (256 >> lod)), fill);
    *info = GrTexInfo{lod, lod, 3, GR_TEXFMT_RGB_565, texels.back().data()};
    return cache.AddTexture(info);
  }
  uint32_t Address(int32_t id) const { return cache.Find(id)->address; }
  int Select(int32_t id) {
    int outcome = 0;
    EXPECT_GE(cache.SelectTexture(id, &outcome), 0);
    return outcome;
  }
  // Moves the cursor to cursor (at or after the present one, as the ring
  // runs) by downloading fillers of the right sizes.
  void PlaceCursor(uint32_t cursor) {
    for (int guard = 0; cache.Cursor() != cursor; ++guard) {
      ASSERT_LT(guard, 4096);
      const uint32_t at = cache.Cursor();
      const uint32_t goal = (at >> 28) == (cursor >> 28) ? cursor : GlideAddress(at >> 28, 0x400000);
      uint32_t bytes = 0x20000;
      while (bytes > goal - at && bytes > 0x200) bytes >>= 2;
      Select(Add(bytes));
    }
  }

  CGlideTexCache cache;
  std::vector<std::vector<uint16_t>> texels;
};

TEST_F(TwoUnitCache, LayoutJumpsTwoMegabyteBoundariesUnitEndsAndWraps) {
  using B = CGlideTexCache::Boundary;
  const std::vector<B> expected = {
      {GlideAddress(0, 0x200000), GlideAddress(0, 0x200000)},
      {GlideAddress(0, 0x400000), GlideAddress(1, 0)},
      {GlideAddress(1, 0x200000), GlideAddress(1, 0x200000)},
      {GlideAddress(1, 0x400000), GlideAddress(1, 0x400000)},
  };
  EXPECT_EQ(cache.Boundaries(), expected);
  EXPECT_EQ(cache.RingStart(), GlideAddress(0, 0));
  EXPECT_EQ(cache.RingEnd(), GlideAddress(1, 0x400000));
}

TEST_F(TwoUnitCache, PlacementsByCursorAndSize) {
  struct Case {
    uint32_t cursor, size, placed;
  };
  const Case cases[] = {
      {GlideAddress(0, 0x1F0000), 0x20000, GlideAddress(0, 0x200000)},  // would straddle 2 MB
      {GlideAddress(0, 0x3F8000), 0x20000, GlideAddress(1, 0)},         // would pass unit 0's end
      {GlideAddress(0, 0x3F8000), 0x8000, GlideAddress(0, 0x3F8000)},   // ends right at it
      {GlideAddress(1, 0x3F8000), 0x20000, GlideAddress(0, 0)},         // would pass the ring end
      {GlideAddress(0, 0x100000), 0x20000, GlideAddress(0, 0x100000)},  // fits where it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "cursor " << c.cursor << " size " << c.size);
    // Each case starts again from an empty cache at the ring start.
    cache.~CGlideTexCache();
    new (&cache) CGlideTexCache;
    cache.TexCacheInit(2, 0, "3dfxtexcache");
    PlaceCursor(c.cursor);
    const int32_t id = Add(c.size);
    EXPECT_EQ(Select(id), CGlideTexCache::kDownloaded);
    EXPECT_EQ(Address(id), c.placed);
    EXPECT_EQ(cache.Cursor(), c.placed + c.size);
  }
}

TEST_F(TwoUnitCache, DownloadEvictsWhatItOverlapsAndAHitLeavesTheCursor) {
  const int32_t a = Add(0x800), b = Add(0x800);
  EXPECT_EQ(Select(a), CGlideTexCache::kDownloaded);
  EXPECT_EQ(Select(b), CGlideTexCache::kDownloaded);
  const uint32_t cursor = cache.Cursor();
  EXPECT_EQ(Select(a), CGlideTexCache::kResident);
  EXPECT_EQ(cache.Cursor(), cursor);
  // Fill the ring up to its end, then one more level wraps over a and b.
  PlaceCursor(GlideAddress(1, 0x400000 - 0x800));
  PlaceCursor(GlideAddress(1, 0x400000));
  const int32_t c = Add(0x2000);
  EXPECT_EQ(Select(c), CGlideTexCache::kDownloaded);
  EXPECT_EQ(Address(c), GlideAddress(0, 0));
  EXPECT_EQ(Address(a), CGlideTexCache::kNotResident);
  EXPECT_EQ(Address(b), CGlideTexCache::kNotResident);
  // Selecting a again downloads it after c, where it evicts nothing of c.
  EXPECT_EQ(Select(a), CGlideTexCache::kDownloaded);
  EXPECT_EQ(Address(a), GlideAddress(0, 0x2000));
  EXPECT_NE(Address(c), CGlideTexCache::kNotResident);
}

TEST_F(TwoUnitCache, DownloadLandsInTheUnitsMemoryAndSelectNamesTheUnit) {
  PlaceCursor(GlideAddress(1, 0x10000));
  const int32_t id = Add(0x200, 0xBEEF);
  int outcome = 0;
  EXPECT_EQ(cache.SelectTexture(id, &outcome), 1);
  uint32_t bytes = 0;
  const uint8_t* mem = glide::TextureMemory(1, &bytes);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(bytes, 0x400000u);
  uint16_t texel;
  std::memcpy(&texel, mem + 0x10000, 2);
  EXPECT_EQ(texel, 0xBEEF);
}

TEST_F(TwoUnitCache, UnknownIdsAndRemoval) {
  int outcome = 7;
  EXPECT_EQ(cache.SelectTexture(99, &outcome), -1);
  EXPECT_EQ(outcome, 7);
  EXPECT_EQ(cache.RemoveTexture(99), 0);
  const int32_t a = Add(0x200), b = Add(0x200);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(cache.RemoveTexture(a), 1);
  EXPECT_EQ(cache.RemoveTexture(a), 0);
  EXPECT_EQ(Add(0x200), b + 1);  // ids are never reused
}

TEST(GlideTexCache, CardSizesOfLevels) {
  EXPECT_EQ(grTexCalcMemRequired(0, 0, 3, GR_TEXFMT_RGB_565), 0x20000u);
  EXPECT_EQ(grTexCalcMemRequired(4, 4, 3, GR_TEXFMT_RGB_565), 0x200u);
}

TEST(GlideTexCache, BoardWithoutUnitsSelectsNothing) {
  CGlideTexCache cache;
  cache.TexCacheInit(0, 0, "3dfxtexcache");
  auto* info = static_cast<GrTexInfo*>(std::malloc(sizeof(GrTexInfo)));
  static uint16_t texels[16 * 16];
  *info = GrTexInfo{4, 4, 3, GR_TEXFMT_RGB_565, texels};
  const int32_t id = cache.AddTexture(info);
  int outcome = 0;
  EXPECT_EQ(cache.SelectTexture(id, &outcome), -1);
  EXPECT_EQ(cache.RingEnd(), 0u);
}

}  // namespace
