// The collision pass on a ground written by our scene-database writer and
// read by the loader: the faces carry what the tests read (unit normals,
// dominant axes, polygons first).
#include <gtest/gtest.h>

#include <string>

#include "foundation/stringid.h"
#include "scene/smcollide_internal.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "smdb_fixture.h"

namespace {

// 5 by 4 squares of 10 centred on the origin, and a line that must not
// take any of them out of the collision faces.
std::string GroundText() {
  std::string t = "object Ground\n lod 1000000\n";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      const int x = -25 + 10 * i, y = -20 + 10 * j;
      t += " face 0 0 1\n";
      for (auto [dx, dy] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}})
        t += "  v " + std::to_string(x + dx) + " " + std::to_string(y + dy) + " 0\n";
    }
  t += " face 0 0 1 line\n  v 0 0 1\n  v 5 0 1\nendobject\n";
  return t;
}

}  // namespace

using smdbtest::SceneFiles;

TEST_F(SceneFiles, LoadedGroundStopsProbesAndFallingObjects) {
  PutText("ground.sm", GroundText());
  ASSERT_EQ(Load("ground.sm"), 1);
  CSmObject* ground = smFindObjByName(uint32_t(SM_StrToID("Ground")));
  ASSERT_NE(ground, nullptr);
  int faces = 0;
  ASSERT_NE(smObjCollisionGeometry(ground, &faces), nullptr);
  EXPECT_EQ(faces, 20);
  smMakeObjLive(ground->handle);

  CSmSegment* s = smNewSegment();
  const double top[3] = {0, 0, 100}, bottom[3] = {0, 0, -10};
  const SmHitData* hit = smSetSegment(s, top, bottom);
  ASSERT_NE(hit, nullptr);
  EXPECT_DOUBLE_EQ(hit->point[2], 0.0);
  EXPECT_FLOAT_EQ(hit->distance, float(100.0 / 110.0));

  SmMatrix m;
  smTranslate(2, 3, 1, &m);
  CSmMovingObject* o = smMakeObjDynamic(smNewObjRaw(&m));
  o->MakeLive();
  smBeginFrame();
  smTranslate(2, 3, -1, &m);
  o->MoveMatrix(&m);
  smEndFrame();
  smStartCollisionQuery();
  const SmHitData* fell = smNextCollisionRecord();
  ASSERT_NE(fell, nullptr);
  EXPECT_EQ(fell->own, o->handle);
  EXPECT_EQ(fell->other, ground->handle);
  EXPECT_FLOAT_EQ(fell->distance, 0.5f);
}
