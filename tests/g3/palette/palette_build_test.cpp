// The palette build: histogram pass, palette pick and the "CLUT.CAC" records
// that spare the next run the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include "foundation/crc32.h"
#include "foundation/filemgr.h"
#include "g3/clutcache_internal.h"
#include "palette_fixture.h"

namespace {

using paltest::PaletteTest;

const std::vector<int> kScene = {1, 2, 3, 4, 5, 6};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(PaletteTest, SecondRunFindsItsRecordWithoutAHistogramPass) {
  const std::vector<uint8_t> first = Build(kScene);
  EXPECT_EQ(replays, int(kScene.size()));
  EXPECT_EQ(CacheSize(), long(clutcache::kRecordBytes));
  std::set<uint32_t> distinct;
  for (size_t i = 0; i < first.size(); i += 4)
    distinct.insert(uint32_t(first[i]) << 16 | uint32_t(first[i + 1]) << 8 | first[i + 2]);
  EXPECT_EQ(distinct.size(), 256u);  // lit and fogged, the scene fills the palette

  Restart();
  const std::vector<uint8_t> second = Build(kScene);
  EXPECT_EQ(replays, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(CacheSize(), long(clutcache::kRecordBytes));

  // Fewer colours than the stored record has: the same record serves.
  Restart();
  const std::vector<uint8_t> fewer = Build(kScene, 64);
  EXPECT_EQ(replays, 0);
  EXPECT_EQ(fewer, std::vector<uint8_t>(first.begin(), first.begin() + 64 * 4));

  // The palette is the bound slot's, with its key.
  int32_t n = 0;
  const uint8_t* bound = g3boundclut(&n);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(n, 64);
  EXPECT_EQ(uint32_t(g3getclutkey()), crc32(0, bound, 64 * 4) + 64);
  EXPECT_NE(g3.inversecolormap, nullptr);
}

TEST_F(PaletteTest, StoredRecordIsBigEndianFieldByField) {
  const std::vector<uint8_t> colours = Build(kScene);
  const std::vector<uint8_t> file = ReadFile(CachePath());
  ASSERT_EQ(file.size(), clutcache::kRecordBytes);
  EXPECT_EQ(file[0], 0);  // format flags 0x0B of the software device
  EXPECT_EQ(file[3], 0x0B);
  EXPECT_EQ(file[8] << 24 | file[9] << 16 | file[10] << 8 | file[11], 256);
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(file[12 + i], colours[i]);
  EXPECT_EQ(file[1036] | file[1037] | file[1038] | file[1039], 0);
}

TEST_F(PaletteTest, ChangedTextureFileAppendsANewRecord) {
  Build(kScene);
  Restart();
  Build(kScene, 256, {1, 2, 3, 4, 5, 0xBADF00D});  // another quick CRC
  EXPECT_EQ(replays, int(kScene.size()));
  EXPECT_EQ(CacheSize(), long(2 * clutcache::kRecordBytes));
}

TEST_F(PaletteTest, FixedColoursArePartOfTheRecordsIdentity) {
  const std::vector<uint8_t> plain = Build(kScene);
  Restart();
  const uint8_t fixed[2][4] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
  g3setfixedcolors(2, &fixed[0][0]);
  const std::vector<uint8_t> pulled = Build(kScene);
  EXPECT_EQ(replays, int(kScene.size()));
  EXPECT_NE(pulled, plain);
  EXPECT_EQ(CacheSize(), long(2 * clutcache::kRecordBytes));
}

// A cache file cut anywhere, or with a record whose counts are impossible,
// is never read past its end: the whole records before the damage still
// serve, and a rebuilt record goes on the 1168-byte boundary.
TEST_F(PaletteTest, DamagedCacheFilesAreRefusedAndRebuilt) {
  const std::vector<uint8_t> good = Build(kScene);
  const std::vector<uint8_t> record = ReadFile(CachePath());
  ASSERT_EQ(record.size(), clutcache::kRecordBytes);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool hit;          // the stored palette is found
    long sizeAfter;    // file size after the build
  };
  std::vector<uint8_t> lyingCount = record;
  lyingCount[8] = 0x7F;  // 2 billion colours
  std::vector<uint8_t> lyingFixed = record;
  lyingFixed[1036] = 0x01;  // 16 million fixed colours
  std::vector<uint8_t> cutTail = record;
  cutTail.resize(record.size() + 500, 0xEE);
  const long one = long(clutcache::kRecordBytes);
  const std::vector<Case> cases = {
      {"empty", {}, false, one},
      {"one byte", {1}, false, one},
      {"cut record", std::vector<uint8_t>(record.begin(), record.end() - 1), false, one},
      {"cut tail after a record", cutTail, true, one + 500},
      {"lying colour count", lyingCount, false, 2 * one},
      {"lying fixed count", lyingFixed, false, 2 * one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    WriteFile(CachePath(), c.bytes);
    EXPECT_EQ(Build(kScene), good);
    EXPECT_EQ(replays, c.hit ? 0 : int(kScene.size()));
    EXPECT_EQ(CacheSize(), c.sizeAfter);
    if (!c.hit) {
      // The new record is whole and found by the next run.
      Restart();
      EXPECT_EQ(Build(kScene), good);
      EXPECT_EQ(replays, 0);
    }
  }
}

TEST_F(PaletteTest, NoBuildOnADeviceWithoutPaletteTextures) {
  g3settexformatcallback(dev, [](void*, uint32_t*) -> uint8_t { return 0; });
  EXPECT_FALSE(g3clutbuild());
  EXPECT_FALSE(g3isbuildingclut());
  g3setcontext(nullptr);
  EXPECT_FALSE(g3clutbuild());
}

TEST_F(PaletteTest, ColourDefinitionsFeedTheHistogramDuringABuild) {
  ASSERT_TRUE(g3clutbuild());
  g3colordef(3, 200, 40, 40);
  g3color(0, 0, 0);  // the drawing colour counts too, with the same weight
  g3color(0, 0, 0);
  std::vector<uint8_t> out(4 * 4);
  ASSERT_EQ(g3getclut(0, 4, out.data()), 4);
  // Black (weight 20) comes first, then the defined colour.
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_EQ(out[4], 200);
  EXPECT_EQ(out[5], 40);
  EXPECT_EQ(out[6], 40);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(out[size_t(i)], 0);
  // Outside a build the colour goes to the colour table.
  g3colordef(3, 1, 2, 3);
  ASSERT_NE(g3colortableentry(3), nullptr);
  EXPECT_EQ(g3colortableentry(3)[2], 3);
}

}  // namespace

namespace {

using paltest::PaletteTest;

TEST_F(PaletteTest, WithoutACacheFileThePaletteIsStillBuilt) {
  mfSetRWRoot("");  // nowhere to write
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> colours = Build({1, 2});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(replays, 2);
  EXPECT_NE(log.find("CLUT.CAC"), std::string::npos);
  EXPECT_NE(colours, std::vector<uint8_t>(colours.size(), 0));
  mfSetRWRoot(root.c_str());
  EXPECT_EQ(CacheSize(), -1);
}

// Light levels run from the light in slot 0's ambient to ambient plus
// intensity; without a light from black to full.
TEST_F(PaletteTest, LightLevelsFollowTheLightInSlotZero) {
  g3settexformatcallback(dev, [](void*, uint32_t* code) -> uint8_t {
    *code = 0x2;  // lit variants only
    return 1;
  });
  const std::vector<uint8_t> white(64 * 64 * 3, 255);
  auto darkest = [&white]() {
    EXPECT_TRUE(g3clutbuild());
    g3clutfeedtexture(white.data(), 0);
    uint8_t out[8 * 4];
    EXPECT_EQ(g3getclut(0, 8, out), 8);
    int d = 255;
    for (int i = 0; i < 8; ++i) d = std::min(d, int(out[4 * i]));
    return d;
  };
  EXPECT_EQ(darkest(), 0);
  const double down[3] = {0, 0, -1};
  g3lightdef(1, 0.5, 0.5, down);
  g3lightbind(1, 0);
  g3flushbatch();
  EXPECT_EQ(darkest(), 124);  // 255 x 0.5 in 6 bits
}

}  // namespace
