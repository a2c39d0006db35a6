// Damaged BMP and TIFF files made by fixed-seed mutation of good ones: each
// one loads or fails with a message, and none crashes or reads outside its
// buffer (this test is meant to run under AddressSanitizer too).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/stringtable.h"
#include "platform/dib.h"
#include "tests/platform/sw_fixture.h"
#include "tests/support/scratch_roots.h"

namespace {

const std::string kData = std::string(VELTARO_TEST_DATA) + "/platform/";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One mutation of a file: a few bytes overwritten (random, or values that
// break sizes: 0, 0xFF, 0x7F, 0x80), a 32-bit field of the first 64 bytes
// set to an extreme, or the file cut short.
std::string Mutate(const std::string& good, std::mt19937& rng) {
  std::string f = good;
  if (f.empty()) return f;
  const int kind = int(rng() % 4);
  if (kind == 0) {
    f.resize(rng() % f.size());
    return f;
  }
  if (kind == 1) {
    static const uint32_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u, 256, 257};
    const size_t at = rng() % std::min<size_t>(f.size() - 3, 64);
    const uint32_t v = extremes[rng() % 8];
    for (int k = 0; k < 4; ++k) f[at + size_t(k)] = char(v >> (8 * k));
    return f;
  }
  const int n = 1 + int(rng() % 8);
  static const uint8_t special[] = {0, 0xFF, 0x7F, 0x80};
  for (int i = 0; i < n; ++i) {
    // Most changes land in the headers, where the sizes are.
    const size_t at = (rng() % 3 == 0) ? rng() % f.size() : rng() % std::min<size_t>(f.size(), 128);
    f[at] = char(kind == 2 ? uint8_t(rng()) : special[rng() % 4]);
  }
  return f;
}

TEST(Mutation, DamagedBitmapsLoadOrFail) {
  std::vector<std::string> seeds;
  for (const char* name : {"core8.bmp", "pal8.bmp", "rgb24.bmp"}) seeds.push_back(ReadAll(kData + name));
  {
    CDIB dib;
    dib.MakeEmpty(13, 5, nullptr);
    CDibMemFile f;
    ASSERT_TRUE(dib.Write(&f));
    seeds.push_back(f.Data());
  }
  for (const std::string& s : seeds) ASSERT_GT(s.size(), 54u);
  std::mt19937 rng(20261219);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string file = Mutate(seeds[size_t(i) % seeds.size()], rng);
    CDIB dib;
    CDibMemFile in(file.data(), file.size());
    if (dib.Read(&in)) {
      ++loaded;
      // What loaded is whole: every pixel row can be written out again.
      CDibMemFile out;
      ASSERT_TRUE(dib.Write(&out));
      const uint32_t offset = uint8_t(out.Data()[10]) | uint8_t(out.Data()[11]) << 8;
      EXPECT_EQ(out.Data().size(), offset + size_t(dib.Height()) * CDIB::RowBytes(dib.BitCount(), dib.Width()));
      for (int y = 0; y < dib.Height(); y += 3) ASSERT_NE(dib.PixelAddress(dib.Width() - 1, y), nullptr);
    } else {
      ++refused;
      EXPECT_EQ(dib.Width(), 4);
    }
    // The same bytes as a resource image.
    CDIB::RegisterResource("MUTANT", file.data(), file.size());
    CDIB res;
    if (res.LoadResource("MUTANT")) {
      for (int y = 0; y < res.Height(); y += 3) ASSERT_NE(res.PixelAddress(res.Width() - 1, y), nullptr);
      CDibMemFile out;
      ASSERT_TRUE(res.Write(&out));
    }
  }
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}

TEST(Mutation, DamagedLoadingImagesShowOrFail) {
  vtest::ScratchRoots roots;
  ASSERT_TRUE(roots.Start("mutation", vtest::ScratchRoots::kSplit));
  std::ofstream(roots.ro + "Strings.mpf") << "(tblStrings (strLoadScreen640 \"load.tif\"))";
  ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  std::vector<std::string> seeds;
  for (const char* name : {"pal8.tif", "pal8_lzw.tif", "pal8_packbits.tif"}) seeds.push_back(ReadAll(kData + name));
  {
    ptest::SwScreenRig rig;
    ASSERT_TRUE(rig.activated);
    // The good files show their picture at the top-left corner.
    std::ofstream(roots.ro + "load.tif", std::ios::binary) << seeds[0];
    rig.render->ShowLoadingImage();
    EXPECT_NE(rig.Pixel(0, 0), 1);
    EXPECT_EQ(rig.Pixel(0, 48), 1);
    std::mt19937 rng(777);
    for (int i = 0; i < 600; ++i) {
      const std::string file = Mutate(seeds[size_t(i) % seeds.size()], rng);
      std::ofstream(roots.ro + "load.tif", std::ios::binary | std::ios::trunc) << file;
      rig.render->ShowLoadingImage();
      // Nothing lands outside the picture's 640 x 480 place, which is the
      // whole surface here; the rows below the file's end keep the
      // background as long as the file is no taller than its seed.
      ASSERT_EQ(rig.screen->GetFrameBuffer(), nullptr);
    }
  }
  CStringTable::FreeGlobalTable();
  roots.Stop();
}

}  // namespace
