// Scene descriptions: every vertex of a described face reaches the 3D
// library with its face's normal in the pass-through words, so lit scenes
// written by the tool are lit by direction and not by the ambient term only.
#include <gtest/gtest.h>

#include <bit>

#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tests/scene/smdb_fixture.h"

namespace {

using smdbtest::SceneFiles;

class DescribedNormals : public SceneFiles {};

TEST_F(DescribedNormals, VerticesCarryTheirFaceNormal) {
  PutText("n.sm", R"(
object Panel
  lod 10000
  face 0 -1 0
    v 0 0 0
    v 1 0 0
    v 1 0 1
  box 2 0 0 3 1 1
endobject
)");
  ASSERT_EQ(Load("n.sm"), 1);
  CSmObject* o = smFindObjByName(uint32_t(SM_StrToID("Panel")));
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->model, nullptr);
  const SmPolyList* l = o->model->levels[0];
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->faceCount & 0x7fff, 7);  // the face and the box's six sides
  for (int i = 0; i < 7; ++i) {
    const SmFace& f = l->Faces()[i];
    for (int k = 0; k < f.vertexCount; ++k)
      for (int a = 0; a < 3; ++a)
        EXPECT_EQ(std::bit_cast<float>(f.vertices[k].pass[a]), f.normal[a])
            << "face " << i << " vertex " << k << " axis " << a;
  }
  EXPECT_EQ(std::bit_cast<float>(l->Faces()[0].vertices[0].pass[1]), -1.0f);
}

}  // namespace
