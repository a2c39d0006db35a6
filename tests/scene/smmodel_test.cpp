// Models: building from levels (order, packing, face order, summary,
// radius), look-ups, texture replacement, and drawing the level of detail
// for a distance.
#include <gtest/gtest.h>

#include "foundation/stringid.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/scene/smdraw_fixture.h"

using smdrawtest::Level;
using smdrawtest::MakeLevel;
using smdrawtest::MakeModel;
using smdrawtest::SceneDraw;

// Levels go in as 100, 0, 900, 50 and come out as 900, 100, 50: farthest bound first, whatever
// order the caller used.
TEST_F(SceneDraw, BuildingSortsLevelsAndFaces) {
  std::vector<Level> levels;
  levels.push_back(MakeLevel(100, -1, 3));
  levels.push_back(MakeLevel(0, -1, 3, 0));  // empty: left out
  levels.push_back(MakeLevel(900, -1, 4, 1, 0, 2));
  // A line before two polygons with textures 1 and 2.
  Level mixed = MakeLevel(50, -1, 3, 3, 0, 3);
  // The faces are edited before the model is built, because the model keeps its own copies and
  // would not see later changes to this list.
  mixed.list()->Faces()[0].flags = 3;
  mixed.list()->Faces()[1].textureId = 1;
  mixed.list()->Faces()[2].textureId = 2;
  mixed.list()->Faces()[2].material = 7;
  levels.push_back(std::move(mixed));
  CSmModel* m = MakeModel(levels, "house");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(sm.models.count, 1);
  EXPECT_EQ(m->levels[0]->farBound, 900.0f);
  EXPECT_EQ(m->levels[1]->farBound, 100.0f);
  EXPECT_EQ(m->levels[2]->farBound, 50.0f);
  // Three of the four levels are kept, and the slot after the last one is null.
  EXPECT_EQ(m->levels[3], nullptr);
  EXPECT_FLOAT_EQ(m->radius, 3.0f);
  // Polygons lead (higher texture first), so the collision summary keeps both.
  const SmFace* f = m->levels[2]->Faces();
  EXPECT_EQ(f[0].textureId, 2);
  EXPECT_EQ(f[1].textureId, 1);
  EXPECT_EQ(f[2].Kind(), 3);
  // The line is not counted: three faces, two of them polygons.
  EXPECT_EQ(m->levels[2]->polygonCount, 2);
  EXPECT_EQ(m->summaryList, m->levels[2]);
  EXPECT_EQ(m->summaryFlags, 1);
  EXPECT_EQ(m->summaryMaterial, 0);  // first of the equal counts
  // The copy owns its vertices.
  EXPECT_NE(f[0].vertices, levels[3].list()->Faces()[2].vertices);

  EXPECT_EQ(smFindModel("house"), m);
  EXPECT_EQ(smFindModel("shed"), nullptr);
  SmPolyList* out[5];
  // The result tells success, not the number of levels, since this model has three.
  EXPECT_EQ(smGetModelLODs(m, out), 1);
  EXPECT_EQ(out[0], m->levels[0]);
  EXPECT_EQ(smGetModelLODs(nullptr, out), 0);

  // Replacing a texture by itself succeeds even without a model; a real change needs one.
  EXPECT_EQ(smReplaceModelTexture(nullptr, 3, 3), 1);
  EXPECT_EQ(smReplaceModelTexture(nullptr, 3, 4), 0);
  EXPECT_EQ(smReplaceModelTexture(m, 2, 9), 1);
  // The pointer taken earlier still serves, as the replacement edits the model's faces in place.
  EXPECT_EQ(f[0].textureId, 9);

  SmPolyList* none[5] = {};
  EXPECT_EQ(smNewModel(0, none), nullptr);
}

TEST_F(SceneDraw, ObjectsTakeRangeRadiusAndBoxFromTheirModel) {
  std::vector<Level> levels;
  levels.push_back(MakeLevel(2500, -1, 4, 1, 0x80, 2));
  CSmModel* m = MakeModel(levels);
  auto* o = new CSmObject(nullptr);
  o->SetModel(m);
  // Bounds are squared distances, so 2500 means the object is drawn out to 50 units.
  EXPECT_EQ(o->rangeSquared, 2500.0f);
  EXPECT_FLOAT_EQ(o->radius, 2.0f);
  EXPECT_FALSE(o->flags & SMOBJ_NOT_DRAWABLE);
  EXPECT_TRUE(m->boxFlags & 1);
  EXPECT_FLOAT_EQ(float(m->boxMax[0]), 2.0f);
  EXPECT_EQ(o->GetNameID(), uint32_t(SM_StrToID("m")));
  o->SetModel(nullptr);
  EXPECT_EQ(o->rangeSquared, 0.0f);
  EXPECT_TRUE(o->flags & SMOBJ_NOT_DRAWABLE);
}

// Each level covers its near bound but not its far one: 10000 draws the triangle, 90000 draws
// nothing. Between 2500 and 10000 no level applies, so 5000 is empty too. The scale acts squared:
// 1000 at scale 2 counts as 4000 and falls into that gap, where a plain 2000 would still draw the
// square.
TEST_F(SceneDraw, LevelBands) {
  std::vector<Level> levels;
  levels.push_back(MakeLevel(90000, 10000, 3));
  levels.push_back(MakeLevel(2500, -1, 4));
  CSmModel* m = MakeModel(levels);
  const double eye[3] = {0, 0, 0};
  struct Case {
    float distSq, scale;
    int verts;  // 0: nothing drawn
  } cases[] = {
      {90000, 1, 0}, {89999, 1, 3}, {10000, 1, 3}, {5000, 1, 0},
      {2500, 1, 0},  {2499, 1, 4},  {1000, 2, 0},  {1000, 1, 4},
  };
  for (const Case& c : cases) {
    BeginFrame();
    // This only puts the faces in front of the viewer; the level is chosen from the distance
    // passed to Draw.
    g3translate(0, 0, -10);
    m->Draw(c.distSq, eye, c.scale, false);
    std::vector<int> faces = EndFrame();
    if (c.verts == 0) {
      EXPECT_TRUE(faces.empty()) << c.distSq;
    } else {
      ASSERT_EQ(faces.size(), 1u) << c.distSq;
      // A frame yields the vertex count of each face drawn, so 3 or 4 tells which level was
      // picked.
      EXPECT_EQ(faces[0], c.verts) << c.distSq;
    }
  }
  EXPECT_EQ(smDrawModel(nullptr, 1, 1), 0);
}

TEST_F(SceneDraw, FacesTurnedAwayAreNotDrawn) {
  // Two squares facing -Y, one of them with its own intensity; the eye
  // behind them (on +Y) sees only that one.
  std::vector<Level> levels;
  Level l = MakeLevel(100, -1, 4, 2, 0);
  l.list()->Faces()[1].flags = 0x80;
  l.list()->Faces()[1].vertexCount = 3;
  levels.push_back(std::move(l));
  CSmModel* m = MakeModel(levels);
  for (bool behind : {false, true}) {
    const double eye[3] = {0, behind ? 5.0 : -5.0, 0};
    BeginFrame();
    g3translate(0, 0, -10);
    m->Draw(1, eye, 1, false);
    EXPECT_EQ(EndFrame().size(), behind ? 1u : 2u);
  }
  // With rejection off, the eye behind the squares gets both faces again.
  sm.backFaceReject = 0;
  const double eye[3] = {0, 5, 0};
  BeginFrame();
  g3translate(0, 0, -10);
  m->Draw(1, eye, 1, false);
  EXPECT_EQ(EndFrame().size(), 2u);
}
