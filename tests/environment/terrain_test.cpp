// Terrain tiles: the tile texture names, the 300-slot cache reused least
// recently drawn first, the tile properties and the read-ahead of tile files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "environment/terrain.h"
#include "foundation/asyncreader.h"
#include "foundation/platform.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/texcache.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/tiff_file.h"

namespace {

TEST(TileFileName, SuperNameWithoutExtensionThenTileNameThenTif) {
  struct Case {
    const char* super;
    const char* tile;
    const char* file;
  };
  const Case cases[] = {
      {"grass.tif", "_3_7", "grass_3_7.tif"},
      {"fields/a.b/grass.tif", "_1", "fields/a.b/grass_1.tif"},
      {"grass", "_2", "grass_2.tif"},
      {".tif", "_4", ".tif_4.tif"},  // a leading '.' is kept
  };
  for (const Case& c : cases) EXPECT_EQ(CTerrain::TileFileName(c.super, c.tile), c.file) << c.super;
}

// Log lines as the platform object receives them.
class LogLines : public CPlatform {
 public:
  uint8_t Message(const char* text, uint32_t) override {
    lines.emplace_back(text ? text : "");
    return 32;
  }
  std::vector<std::string> lines;
};

TEST(TileFileName, ANameTooLongForAFileNameIsRefused) {
  const std::string super(250, 'g');
  LogLines log;
  CTerrain::StaticInit();
  EXPECT_EQ(CTerrain::TileFileName((super + ".tif").c_str(), "_1").size(), 0u);
  // Asked for on every load and read-ahead, the name is reported once a
  // flight.
  EXPECT_EQ(CTerrain::TileFileName((super + ".tif").c_str(), "_1").size(), 0u);
  EXPECT_EQ(log.lines.size(), 1u);
  CTerrain::StaticInit();
  EXPECT_EQ(CTerrain::TileFileName((super + ".tif").c_str(), "_1").size(), 0u);
  EXPECT_EQ(log.lines.size(), 2u);
  // 251 characters of name + ".tif" is exactly 255.
  EXPECT_EQ(CTerrain::TileFileName(super.c_str(), "_").size(), 255u);
}

class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots.Start("terrain", vtest::ScratchRoots::kOneFolder));
    ASSERT_EQ(smInit(1), 1);
    // A 3D library with its texture cache and a context: the tile cache
    // defines and frees its textures through them.
    g3init(0, 0, nullptr);
    device = g3newdevice();
    g3setsoftwaredevice(device, 1);
    context = g3newcontextbuffer(device, 64, 48, 16);
    g3setcontext(context);
    CTerrain::StaticInit();
    CTerrain::StaticInitTextures();
  }
  void TearDown() override {
    CTerrain::FreeTextures();
    CTerrain::StaticTerm();
    for (auto& t : tiles) {
      if (CSmObject* o = CSmObject::findAux(t->GetHandle())) o->userData = nullptr;
    }
    tiles.clear();
    smExit();
    // As at the end of a flight: the library (with the textures that name
    // the device) first, then the device.
    g3exit();
    g3disposecontext(context);
    g3disposedevice(device);
    roots.Stop();
  }
  // A tile at a position with its super and tile names, initialised.
  CTerrain* MakeTile(const std::string& super, const std::string& tile, double x = 0,
                     double y = 0, const std::string& extra = "") {
    SmMatrix m;
    smTranslate(x, y, 0, &m);
    auto* o = new CSmObject(&m);
    auto t = std::make_unique<CTerrain>();
    t->SetHandle(o->handle);
    o->userData = t.get();
    const std::string text = "(obTileSuperID \"" + super + "\" obTileID \"" + tile + "\" " + extra + ")";
    CSmPropList list(text.c_str());
    t->ProcessCommands(&list);
    CSmPropList init("(obInitialize)");
    t->ProcessCommands(&init);
    tiles.push_back(std::move(t));
    return tiles.back().get();
  }
  void Draw(CTerrain* t) {
    uint8_t draw = 0, stay = 0;
    t->PreDraw(&draw, &stay);
    EXPECT_EQ(stay, 1);
  }

  vtest::ScratchRoots roots;
  G3Device* device = nullptr;
  G3Context* context = nullptr;
  std::vector<std::unique_ptr<CTerrain>> tiles;
};

TEST_F(Tiles, The301stTileTakesTheLeastRecentlyDrawnSlot) {
  for (int i = 0; i < 301; ++i) MakeTile("grass.tif", "_" + std::to_string(i));
  CTileTextureCache& cache = CTerrain::Cache();
  ASSERT_TRUE(cache.IsBuilt());
  // Initialisation drew each once: tile 300 took tile 0's slot.
  EXPECT_EQ(tiles[300]->GetSlot(), 0);
  EXPECT_EQ(cache.TileOf(0), tiles[300]->GetHandle());
  EXPECT_EQ(cache.LeastRecent(), 1);
  // A tile that still owns its slot is only moved to the recent end.
  const uint32_t loads = CTerrain::TextureLoads();
  Draw(tiles[1].get());
  EXPECT_EQ(CTerrain::TextureLoads(), loads);
  EXPECT_EQ(cache.Order().back(), 1);
  EXPECT_EQ(cache.LeastRecent(), 2);
  // Tile 0 lost its slot: drawing it again reloads it into the least
  // recently drawn one (tile 2's).
  Draw(tiles[0].get());
  EXPECT_EQ(CTerrain::TextureLoads(), loads + 1);
  EXPECT_EQ(tiles[0]->GetSlot(), 2);
  EXPECT_EQ(cache.TileOf(2), tiles[0]->GetHandle());
  EXPECT_EQ(int(cache.Order().size()), CTileTextureCache::kSlots);
}

TEST_F(Tiles, ATileWhoseSuperTextureIsNotLoadedStillLoadsItsOwn) {
  CTerrain* t = MakeTile("nowhere.tif", "_1");
  auto& map = CTerrain::Cache().SuperMap();
  ASSERT_EQ(map.count(t->GetSuperID()), 1u);
  EXPECT_EQ(map[t->GetSuperID()], 0);
  EXPECT_EQ(t->GetSlot(), 0);
}

TEST_F(Tiles, TheSuperTextureIsTheFirstLoadedTextureOfItsName) {
  // Names only: the super tiles of the database.
  ASSERT_TRUE(g3texdef(3, 0, "gravel.tif", G3TEX_NAMEONLY, 1.0));
  ASSERT_TRUE(g3texdef(7, 0, "grass.tif", G3TEX_NAMEONLY, 1.0));
  ASSERT_TRUE(g3texdef(9, 0, "grass.tif.old", G3TEX_NAMEONLY, 1.0));
  CTerrain* t = MakeTile("grass.tif", "_1");
  auto& map = CTerrain::Cache().SuperMap();
  ASSERT_EQ(map.count(t->GetSuperID()), 1u);
  EXPECT_EQ(map[t->GetSuperID()], 7);
  // Its image is released; the name goes with it.
  char name[256];
  EXPECT_FALSE(g3gettexname(7, name));
  EXPECT_TRUE(g3gettexname(9, name));
}

TEST_F(Tiles, TheTextureSizeComesFromTheTileOrTheDefault) {
  struct Case {
    const char* extra;
    int sizeClass;
  };
  const Case cases[] = {{"", 0}, {"obTileTextureSize 64.0", 2}, {"obTileTextureSize 128.0", 1},
                        {"obTileTextureSize 256.0", 0}, {"obTileTextureSize 100.0", 0}};
  int i = 0;
  for (const Case& c : cases)
    EXPECT_EQ(MakeTile("grass.tif", "_" + std::to_string(i++), 0, 0, c.extra)->GetSizeClass(), c.sizeClass)
        << c.extra;
  EXPECT_EQ(tiles[0]->Damage(100, 1), 0);
}

TEST_F(Tiles, TheMissionEditorFlagsReleaseTheCache) {
  MakeTile("grass.tif", "_1");
  EXPECT_EQ(CTerrain::Cache().LoadFlags(), CTileTextureCache::kNormalFlags);
  CTerrain::SetMissionEditorTexProp();
  EXPECT_FALSE(CTerrain::Cache().IsBuilt());
  EXPECT_EQ(CTerrain::Cache().LoadFlags(), CTileTextureCache::kEditorFlags);
  EXPECT_TRUE(CTerrain::Cache().SuperMap().empty());
  CTerrain::StaticInitTextures();
  EXPECT_EQ(CTerrain::Cache().LoadFlags(), CTileTextureCache::kNormalFlags);
}

TEST_F(Tiles, TilesNearTheEyeAreReadAheadOnTheWorker) {
  // Tile files for 4 tiles; two lie near the eye.
  for (int i = 0; i < 4; ++i) std::ofstream(roots.ro + "grass_" + std::to_string(i) + ".tif") << std::string(4096, char('a' + i));
  // Fill the cache with other tiles so that the four do not hold slots.
  std::vector<CTerrain*> far;
  for (int i = 0; i < 4; ++i) far.push_back(MakeTile("grass.tif", "_" + std::to_string(i), 1000.0 * i, 0));
  for (int i = 0; i < CTileTextureCache::kSlots; ++i) MakeTile("other.tif", "_" + std::to_string(i), 1e6, 1e6);
  for (CTerrain* t : far) EXPECT_NE(CTerrain::Cache().TileOf(t->GetSlot()), t->GetHandle());
  const uint32_t before = CTerrain::ReadAheadsDone();
  const double eye[3] = {500, 0, 100};
  EXPECT_EQ(CTerrain::ReadAheadNear(eye, 1200, 8), 2);
  // The same files are not read twice.
  EXPECT_EQ(CTerrain::ReadAheadNear(eye, 1200, 8), 0);
  CTerrain::WaitForReadAhead();
  EXPECT_EQ(CTerrain::ReadAheadsDone(), before + 2);
  // Drawing a tile read ahead finds its bytes ready.
  const uint32_t hits = CTerrain::ReadAheadHits();
  Draw(far[1]);
  EXPECT_EQ(CTerrain::ReadAheadHits(), hits + 1);
  // A tile whose file is missing is not read ahead.
  const double farEye[3] = {3000, 0, 0};
  std::filesystem::remove(roots.ro + "grass_3.tif");
  EXPECT_EQ(CTerrain::ReadAheadNear(farEye, 100, 8), 0);
}

// A small RGB TIFF.
void WriteTiff(const std::string& path, int side, int seed) {
  ASSERT_TRUE(vtest::WriteRgbTiff(path, side, [seed](int i, int y) { return i * 5 + y * 3 + seed; })) << path;
}

std::vector<std::vector<uint8_t>> Levels(const TexCacheEntry* e) {
  std::vector<std::vector<uint8_t>> out;
  for (int l = 0; l < 5; ++l)
    out.emplace_back(e->levels[l] ? std::vector<uint8_t>(e->levels[l], e->levels[l] + e->sizes[l])
                                  : std::vector<uint8_t>{});
  return out;
}

class ReadAheadTiles : public Tiles {
 protected:
  // A tile at the origin whose slot other tiles have taken since, and whose
  // file (written by write, after the tile's first load found none, so that
  // no texture of it is in the cache files) has been read ahead.
  template <typename Write>
  CTerrain* TileReadAhead(Write write) {
    CTerrain* tile = MakeTile("grass.tif", "_1", 0, 0, "obTileTextureSize 64.0");
    for (int i = 0; i < CTileTextureCache::kSlots; ++i)
      MakeTile("other.tif", "_" + std::to_string(i), 1e6, 1e6);
    EXPECT_NE(CTerrain::Cache().TileOf(tile->GetSlot()), tile->GetHandle());
    write();
    const double eye[3] = {0, 0, 100};
    EXPECT_EQ(CTerrain::ReadAheadNear(eye, 500, 8), 1);
    CTerrain::WaitForReadAhead();
    return tile;
  }
  // A texture id neither the tile cache nor anything else holds.
  static int SpareTexture() {
    for (int id = 649; id >= 1; --id) {
      bool used = g3.textures[id] != nullptr;
      for (int s = 0; s < CTileTextureCache::kSlots && !used; ++s)
        used = CTerrain::Cache().TextureOf(s) == id;
      if (!used) return id;
    }
    return 0;
  }
};

// The tile's texture is defined from the bytes read ahead: its file is not
// opened again (it is even gone from the disk by then), and the texture is
// the one its file gives.
TEST_F(ReadAheadTiles, ATileIsDefinedFromTheBytesReadAheadWithoutOpeningItsFileAgain) {
  CTerrain* tile = TileReadAhead([&] {
    WriteTiff(roots.ro + "grass_1.tif", 64, 3);
    std::filesystem::copy_file(roots.ro + "grass_1.tif", roots.ro + "copy_1.tif");
  });
  std::filesystem::remove(roots.ro + "grass_1.tif");
  const uint32_t opens = TexCacheSourceOpens(), decodes = g3texdecodecount();
  const uint32_t hits = CTerrain::ReadAheadHits();
  Draw(tile);
  EXPECT_EQ(TexCacheSourceOpens(), opens);
  EXPECT_EQ(g3texdecodecount(), decodes + 1);
  EXPECT_EQ(CTerrain::ReadAheadHits(), hits + 1);
  ASSERT_EQ(CTerrain::Cache().TileOf(tile->GetSlot()), tile->GetHandle());
  const int id = CTerrain::Cache().TextureOf(tile->GetSlot());
  ASSERT_NE(g3.textures[id], nullptr);
  char name[256];
  ASSERT_TRUE(g3gettexname(id, name));
  EXPECT_STREQ(name, "grass_1.tif");
  // The same file loaded by name.
  const int spare = SpareTexture();
  ASSERT_NE(spare, 0);
  ASSERT_TRUE(g3texdef(spare, 2, "copy_1.tif", CTerrain::Cache().LoadFlags(), 5280.0));
  ASSERT_NE(g3.textures[spare], g3.textures[id]);
  EXPECT_EQ(Levels(g3.textures[id]), Levels(g3.textures[spare]));
  g3texfree(spare);
}

// A tile file read ahead that is cut short gives a line naming it and no
// texture; the tile goes on being drawn.
TEST_F(ReadAheadTiles, ACutShortTileFileReadAheadFailsWithALogLine) {
  CTerrain* tile = TileReadAhead([&] {
    WriteTiff(roots.ro + "grass_1.tif", 64, 3);
    std::filesystem::resize_file(roots.ro + "grass_1.tif", 2000);
  });
  const uint32_t opens = TexCacheSourceOpens();
  testing::internal::CaptureStderr();
  Draw(tile);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("grass_1.tif"), std::string::npos) << log;
  EXPECT_EQ(TexCacheSourceOpens(), opens);
  EXPECT_EQ(g3.textures[CTerrain::Cache().TextureOf(tile->GetSlot())], nullptr);
  Draw(tile);
}

}  // namespace
