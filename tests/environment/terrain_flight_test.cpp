// Terrain tiles in a headless flight: tile objects of the field's database
// take a slot of the tile cache, their model's faces move from the super
// tile's texture to the slot's, and the super texture is recorded.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "environment/terrain.h"
#include "scene/smdbformat.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/tiff_file.h"

namespace {

constexpr const char* kTileField = R"(
texture 1 grass.tif 64 64
object Ground
  lod 1000000
  face 0 0 1
    v -200 -200 0 0 0
    v 200 -200 0 1 0
    v 200 200 0 1 1
    v -200 200 0 0 1
endobject

translate 0 0 1
props (obProto 'CTerrain obTileSuperID "grass.tif" obTileID "_1")
object Tile1
  lod 1000000
  face 0 0 1 tex 1
    v -50 -50 0 0 0
    v 50 -50 0 1 0
    v 50 50 0 1 1
    v -50 50 0 0 1
endobject
)";

// A small RGB TIFF.
bool WriteTiff(const std::string& path, int side, int seed) {
  return vtest::WriteRgbTiff(path, side, [seed](int i, int y) { return i + y + seed; });
}

class TerrainFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kTileField; }
  void SetUp() override {
    Flight::SetUp();
    // The super tile of the database and the tile's own texture.
    ASSERT_TRUE(WriteTiff(roots.ro + "grass.tif", 64, 0));
    ASSERT_TRUE(WriteTiff(roots.ro + "grass_1.tif", 64, 50));
  }
};

// The texture of the first face of the object's model, 0 when none.
int FirstFaceTexture(CSmObject* o) {
  if (!o || !o->model) return 0;
  SmPolyList* levels[5] = {};
  smGetModelLODs(o->model, levels);
  for (SmPolyList* l : levels)
    if (l && l->faceCount > 0) return l->Faces()[0].textureId;
  return 0;
}

TEST_F(TerrainFlight, ATileDrawsWithItsOwnSlotsTexture) {
  CGameConfiguration config = Config();
  int slot = -1, slotTexture = 0, faceTexture = 0;
  bool superRecorded = false;
  ASSERT_TRUE(Fly(config, 3, [&](CGameEngine*) {
    CSmObject* o = nullptr;
    const int32_t id = SM_StrToID("Tile1");
    o = smFindObjByName(uint32_t(id));
    auto* tile = o ? dynamic_cast<CTerrain*>(static_cast<CGameObject*>(o->userData)) : nullptr;
    if (!tile) return;
    slot = tile->GetSlot();
    slotTexture = CTerrain::Cache().TextureOf(slot);
    faceTexture = FirstFaceTexture(o);
    superRecorded = CTerrain::Cache().SuperMap().count(tile->GetSuperID()) &&
                    CTerrain::Cache().SuperMap()[tile->GetSuperID()] != 0;
  }));
  EXPECT_EQ(slot, 0);
  EXPECT_NE(slotTexture, 0);
  EXPECT_EQ(faceTexture, slotTexture);
  EXPECT_TRUE(superRecorded);
}

}  // namespace
