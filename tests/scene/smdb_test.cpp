// Scene database loading: the field that smwrite makes, header checks,
// transforms and property scoping, models shared by key, range scaling,
// texture slots, and the refusals of broken or hostile files.
#include "foundation/idle.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "scene/smdb.h"
#include "tests/scene/smdb_fixture.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

using smdbtest::SceneFiles;
using smdbtest::Square;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CSmObject* Named(const char* name) { return smFindObjByName(uint32_t(SM_StrToID(name))); }

// The object tree of tests/data/scene/field.txt (with light.txt included).
const char* const kFieldTree =
            "Ground at 0,0,0 lods [-1,1e+06)/1 props (fieldName \"Test Field\")\n"
            "Hangar at 100,0,0 lods [10000,250000)/6 [-1,10000)/12 props (obClass \"Hangar\")\n"
            "  LeftDoor at 95,0,0 lods [-1,40000)/6 props (doorSide \"left\")\n"
            "  RightDoor at 105,0,0 lods [-1,40000)/6\n"
            "Windsock at 0,50,0 lods [-1,90000)/1 props (dofRotate 0 0 4 0 0 1 -180 180 dofSpeed 2)\n"
            "Tree at -30,-30,0 lods [-1,62500)/6\n"
            "Tree at 30,-30,0 lods [-1,62500)/6\n"
            "RunwayLight at 0,-200,0 lods [-1,160000)/1 props (obClass \"Light\")\n"
            "textures\n"
            "  1 grass.tif 64x64 file id 7\n"
            "  2 hangar.tif 128x64 file id 9\n";

}  // namespace

TEST_F(SceneFiles, FieldLoadsAsDescribed) {
  PutText("field.sm", ReadText(std::string(VELTARO_TEST_DATA) + "/scene/field.txt"));
  PutText("light.sm", ReadText(std::string(VELTARO_TEST_DATA) + "/scene/light.txt"));
  ASSERT_EQ(Load("field.sm"), 1);
  EXPECT_EQ(smw::SceneTree(), kFieldTree);
  // Faces refer to the slots, not to the file's texture ids.
  CSmObject* ground = Named("Ground");
  ASSERT_TRUE(ground && ground->model);
  EXPECT_EQ(ground->model->levels[0]->Faces()[0].textureId, 1);
  EXPECT_EQ(ground->model->levels[0]->Faces()[0].lightLevel, 200);
  // Seven models: the two trees share one.
  EXPECT_EQ(sm.models.count, 7);
}

TEST_F(SceneFiles, ToolWritesAndPrintsTheField) {
  const std::string tool = std::string(VELTARO_BIN_DIR) + "/smwrite";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "smwrite not built";
  const std::string data = std::string(VELTARO_TEST_DATA) + "/scene/";
  ASSERT_EQ(std::system((tool + " " + data + "field.txt " + dir + "field.sm").c_str()), 0);
  ASSERT_EQ(std::system((tool + " " + data + "light.txt " + dir + "light.sm").c_str()), 0);
  ASSERT_EQ(std::system((tool + " --tree " + dir + "field.sm >" + dir + "tree.txt 2>/dev/null").c_str()), 0);
  EXPECT_EQ(ReadText(dir + "tree.txt"), kFieldTree);
  EXPECT_NE(std::system((tool + " " + dir + "tree.txt " + dir + "x.sm 2>/dev/null").c_str()), 0);
}

TEST_F(SceneFiles, HeaderChecks) {
  smw::Writer w;
  w.Object("A", {Square(100)});
  std::string error;
  const std::vector<uint8_t> good = w.Bytes(&error);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"wrong first tag", 0, 0x1C},
      {"reserved word not 0", 11, 1},
      {"version 4", 15, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    Put("bad.sm", bad);
    std::string log;
    EXPECT_EQ(Load("bad.sm", &log), 0) << c.what;
    EXPECT_NE(log.find("\"bad.sm\""), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(Objects(), 0) << c.what;
  }
  std::string log;
  EXPECT_EQ(Load("missing.sm", &log), 0);
  EXPECT_NE(log.find("missing.sm"), std::string::npos);
}

TEST_F(SceneFiles, FinalChunkHeaderAtTheEndIsNotRead) {
  smw::Writer w;
  w.Object("A", {Square(100)});
  std::string error;
  std::vector<uint8_t> bytes = w.Bytes(&error);
  // A bare object-header chunk header with no body after it.
  const uint8_t tail[8] = {0x1B, 0xCD, 0x00, 0x07, 0, 0, 0, 28};
  bytes.insert(bytes.end(), tail, tail + 8);
  Put("a.sm", bytes);
  EXPECT_EQ(Load("a.sm"), 1);
  EXPECT_EQ(Objects(), 1);
}

TEST_F(SceneFiles, VersionOneGeometryReadsTheSame) {
  smw::Lod lod = Square(500, 0, 3);
  lod.faces[0].vertices[2].u = 0.5f;
  for (int version : {1, 3}) {
    smw::Writer w;
    w.version = version;
    w.Object("V" + std::to_string(version), {lod});
    Put("v.sm", w);
    ASSERT_EQ(Load("v.sm"), 1);
  }
  SmPolyList* a = Named("V1")->model->levels[0];
  SmPolyList* b = Named("V3")->model->levels[0];
  EXPECT_EQ(a->nearBound, -1.0f);
  EXPECT_EQ(a->flags, 0u);
  ASSERT_EQ(a->faceCount, b->faceCount);
  ASSERT_EQ(a->Faces()[0].vertexCount, b->Faces()[0].vertexCount);
  for (int k = 0; k < a->Faces()[0].vertexCount; ++k)
    EXPECT_EQ(0, std::memcmp(&a->Faces()[0].vertices[k], &b->Faces()[0].vertices[k], sizeof(SmVertex)));
}

TEST_F(SceneFiles, TransformsApplyToTheNextThingOnly) {
  PutText("t.sm",
          "rotate 0 0 0\n"
          "object Same\n lod 100\n box 0 0 0 1 1 1\nendobject\n"
          "translate 1 2 3\nrotate 0 0 90\n"
          "object Moved\n lod 100\n box 0 0 0 1 1 1\nendobject\n"
          "object Back\n lod 100\n box 0 0 0 2 1 1\nendobject\n");
  ASSERT_EQ(Load("t.sm"), 1);
  SmMatrix* same = Named("Same")->GetMatrix();
  EXPECT_EQ(same->kind, sm.identity.kind);
  EXPECT_EQ(0, std::memcmp(same->L, sm.identity.L, sizeof same->L));
  SmMatrix* moved = Named("Moved")->GetMatrix();
  // The rotation is applied before the translation in force.
  EXPECT_DOUBLE_EQ(moved->t[0], 1.0);
  EXPECT_DOUBLE_EQ(moved->t[1], 2.0);
  EXPECT_DOUBLE_EQ(moved->t[2], 3.0);
  EXPECT_NEAR(moved->L[0][1], 1.0f, 1e-6);
  EXPECT_DOUBLE_EQ(Named("Back")->GetMatrix()->t[0], 0.0);
}

TEST_F(SceneFiles, RangeScaleAndNearBounds) {
  smSetRangeScale(2.0);
  smw::Writer w;
  w.Object("Far", {Square(90000)});
  w.Object("Edge", {Square(62500)});
  smw::Lod fixed = Square(90000);
  fixed.noRangeScale = true;
  w.Object("Fixed", {fixed});
  w.Object("Layers", {Square(40000), Square(900), Square(10000)});
  Put("r.sm", w);
  ASSERT_EQ(Load("r.sm"), 1);
  EXPECT_EQ(Named("Far")->model->levels[0]->farBound, 360000.0f);
  EXPECT_EQ(Named("Far")->rangeSquared, 360000.0f);
  EXPECT_EQ(Named("Edge")->model->levels[0]->farBound, 62500.0f);
  EXPECT_EQ(Named("Fixed")->model->levels[0]->farBound, 90000.0f);
  // Levels are ordered by far bound and each takes the next one's far bound
  // as its near bound.
  SmPolyList** L = Named("Layers")->model->levels;
  EXPECT_EQ(L[0]->farBound, 40000.0f);
  EXPECT_EQ(L[0]->nearBound, 10000.0f);
  EXPECT_EQ(L[1]->nearBound, 900.0f);
  EXPECT_EQ(L[2]->nearBound, -1.0f);
}

TEST_F(SceneFiles, ModelsAreSharedByKey) {
  smw::Writer w;
  w.Object("A", {Square(100)});
  w.Instance("A");
  Put("a.sm", w);
  ASSERT_EQ(Load("a.sm"), 1);
  EXPECT_EQ(sm.models.count, 1);
  EXPECT_EQ(Objects(), 2);
  // Loaded again: the header finds its model, so the instance (of a model
  // this load did not create) makes nothing.
  ASSERT_EQ(Load("a.sm"), 1);
  EXPECT_EQ(sm.models.count, 1);
  EXPECT_EQ(Objects(), 3);
}

TEST_F(SceneFiles, TextureIdsWithoutARecordStay) {
  smw::Writer w;
  w.Texture(3, "a.tif", 32, 32);
  w.Texture(4, "tiny.tif", 8, 8);  // smaller than every size class: no slot
  w.Object("A", {Square(100, 3), Square(50, 5), Square(20, 4)});
  Put("a.sm", w);
  ASSERT_EQ(Load("a.sm"), 1);
  SmPolyList** L = Named("A")->model->levels;
  EXPECT_EQ(L[0]->Faces()[0].textureId, 1);
  EXPECT_EQ(L[1]->Faces()[0].textureId, 5);
  EXPECT_EQ(L[2]->Faces()[0].textureId, 4);
  // A slot in use is not the caller's to free; reserved ones are.
  EXPECT_EQ(smFreeTextureID(1), 0);
  EXPECT_EQ(sm.textures[1].width, 32);
  EXPECT_EQ(smFreeTextureID(0), 0);
  EXPECT_EQ(smFreeTextureID(650), 0);
  int id = smAllocTextureID();
  EXPECT_EQ(id, 2);
  EXPECT_EQ(sm.reservedTextures, 1);
  EXPECT_EQ(smFreeTextureID(id), 1);
  EXPECT_EQ(smFreeTextureID(id), 0);
  EXPECT_EQ(sm.reservedTextures, 0);
}

namespace {

int gDefs;
bool building;
bool IsBuilding() { return building; }
void Size(int c, int* w, int* h) { *w = *h = 256 >> c; }
uint32_t Key(int c, const char* name, uint32_t flags, double) {
  return uint32_t(c + 1) * 1000 + uint32_t(uint8_t(name[0])) + flags;
}
void Color(int, int, int, int) {}
uint32_t gLastFlags;
bool Def(int, int, const char*, uint32_t flags, double) {
  ++gDefs;
  gLastFlags = flags;
  return true;
}
void Free(int) {}

}  // namespace

TEST_F(SceneFiles, PaletteScanReadsOnlyTextures) {
  SmTextureLibrary lib = {IsBuilding, Size, Key, Color, Def, Free};
  smSetTextureLibrary(&lib);
  smw::Writer inc;
  inc.Texture(1, "b.tif", 64, 64, 2);
  inc.Object("B", {Square(100, 1)});
  Put("inc.sm", inc);
  smw::Writer w;
  w.Texture(1, "a.tif", 64, 64, 2);
  w.BeginGroup();
  w.Texture(2, "c.tif", 16, 16, 10);
  w.End();
  w.Include("inc.sm");
  w.Object("A", {Square(100, 1)});
  Put("a.sm", w);
  building = true;
  gDefs = 0;
  // The scan gives the idle routines their turn as it starts.
  ASSERT_TRUE(CreateIdleManager());
  static int idles;
  idles = 0;
  ASSERT_TRUE(AddIdler([](uintptr_t) { ++idles; }, 0, 0));
  ASSERT_EQ(Load("a.sm"), 1);
  EXPECT_GE(idles, 1);
  DestroyIdleManager();
  EXPECT_EQ(Objects(), 0);
  EXPECT_EQ(gDefs, 3);
  EXPECT_EQ(gLastFlags, 2u);  // no load bit while the palette is built
  EXPECT_EQ(sm.textureSlotReset, 1);
  building = false;
  gDefs = 0;
  ASSERT_EQ(Load("a.sm"), 1);
  EXPECT_EQ(sm.textureSlotReset, 0);
  EXPECT_EQ(Objects(), 2);
  EXPECT_EQ(gDefs, 3);  // the slots were freed, so every texture is defined again
  EXPECT_EQ(sm.textures[1].flags, 2u);
  EXPECT_EQ(gLastFlags, 3u);  // load bit with bit 1 set and bit 3 clear
}

// ---- Broken and hostile files ---------------------------------------------

TEST_F(SceneFiles, LongFacesAreSplit) {
  smw::Lod lod;
  lod.farBound = 100;
  for (int kind : {0, 3}) {
    smw::Face f;
    f.kind = kind;
    for (int i = 0; i < 40; ++i) {
      smw::Vertex v;
      v.x = float(i);
      f.vertices.push_back(v);
    }
    lod.faces.push_back(f);
  }
  smw::Writer w;
  w.Object("Long", {lod});
  Put("l.sm", w);
  ASSERT_EQ(Load("l.sm"), 1);
  SmPolyList* l = Named("Long")->model->levels[0];
  ASSERT_EQ(l->faceCount, 4);
  // Polygons lead: two fan pieces sharing vertex 0, then the two line runs.
  const SmFace* f = l->Faces();
  EXPECT_EQ(f[0].Kind(), 0);
  EXPECT_EQ(f[0].vertexCount + f[1].vertexCount, 42);
  EXPECT_EQ(f[1].vertices[0].x, 0.0f);
  EXPECT_EQ(f[1].vertices[1].x, 31.0f);
  EXPECT_EQ(f[2].Kind(), 3);
  EXPECT_EQ(f[2].vertexCount + f[3].vertexCount, 41);
  for (int i = 0; i < 4; ++i) EXPECT_LE(f[i].vertexCount, SM_MAX_FACE_VERTICES);
  EXPECT_EQ(l->polygonCount, 2);
}

TEST_F(SceneFiles, LimitsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(smw::Writer&)> build;
    const char* message;
  };
  const Case cases[] = {
      {"nesting", [](smw::Writer& w) {
         for (int i = 0; i < 32; ++i) w.BeginGroup();
         w.Object("Deep", {Square(100)});
         for (int i = 0; i < 32; ++i) w.End();
       }, "nested deeper"},
      {"textures", [](smw::Writer& w) {
         // One image under 650 file ids: one slot, but a remap entry for each.
         for (int i = 1; i <= 650; ++i) w.Texture(uint32_t(i), "same.tif", 16, 16);
       }, "more than 649 textures"},
      {"self include", [](smw::Writer& w) {
         w.Object("Once", {Square(100)});
         w.Include("bad.sm");
       }, "includes itself"},
  };
  for (const Case& c : cases) {
    smExit();
    smInit(1);
    smw::Writer w;
    c.build(w);
    Put("bad.sm", w);
    std::string log;
    EXPECT_EQ(Load("bad.sm", &log), c.what == std::string("self include") ? 1 : 0) << c.what;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
  }
  // The self-including file made its object once.
  EXPECT_EQ(Objects(), 1);
}

TEST_F(SceneFiles, IncludeChainsStopAtTheirDepth) {
  for (int i = 0; i < 12; ++i) {
    smw::Writer w;
    w.Object("L" + std::to_string(i), {Square(100)});
    w.Include("f" + std::to_string(i + 1) + ".sm");
    Put("f" + std::to_string(i) + ".sm", w);
  }
  std::string log;
  EXPECT_EQ(Load("f0.sm", &log), 1);
  EXPECT_EQ(Objects(), SMDB_MAX_INCLUDE_DEPTH + 1);
  EXPECT_NE(log.find("includes nested deeper"), std::string::npos);
}

TEST_F(SceneFiles, PropertyTextStaysInsideItsChunk) {
  smw::Writer w;
  w.Props("(a 1)");
  w.Object("A", {Square(100)});
  std::string error;
  std::vector<uint8_t> bytes = w.Bytes(&error);
  // Drop the text's NUL: the chunk still ends where its length says, and
  // the reader must not run on into the next chunk.
  size_t at = 0;
  for (size_t i = 80; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0x1B && bytes[i + 1] == 0xCD && bytes[i + 3] == SMDB_PROPTEXT) at = i;
  ASSERT_NE(at, 0u);
  bytes[at + 8 + 5] = ' ';
  Put("p.sm", bytes);
  ASSERT_EQ(Load("p.sm"), 1);
  const auto& lists = smw::RecordedLists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.begin()->second, "(a 1)");
}

TEST_F(SceneFiles, LyingLengthsAreRefused) {
  smw::Writer w;
  w.BeginGroup();
  w.Object("A", {Square(100)});
  w.End();
  std::string error;
  const std::vector<uint8_t> good = w.Bytes(&error);
  // Offsets of the length words: the group (first after the pool) and the
  // geometry inside it.
  size_t group = 0, geometry = 0;
  for (size_t i = 80; i + 8 < good.size(); ++i) {
    if (smGetBE32(&good[i]) == SMDB_TAG_BASE + SMDB_GROUP && !group) group = i + 4;
    if (smGetBE32(&good[i]) == SMDB_TAG_BASE + SMDB_GEOMETRY && !geometry) geometry = i + 4;
  }
  ASSERT_TRUE(group && geometry);
  struct Case {
    size_t at;
    uint32_t value;
    const char* message;
  } cases[] = {
      {group, 0x7fffffff, "past the end of the file"},
      {group, 20, "past the end of its group"},
      {geometry, 0xfffffff0, "past the end of its group"},
      {geometry, 10, "shorter than its header"},
      {geometry, 30, "past its body"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    smPutBE32(&bad[c.at], c.value);
    Put("bad.sm", bad);
    std::string log;
    EXPECT_EQ(Load("bad.sm", &log), 0) << c.message;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.message << ": " << log;
  }
}

// ---- Hooks and what the engine receives -------------------------------------

namespace {

struct Seen {
  std::string name, props;
  bool hadParent;
  int code;
};
std::vector<Seen> gSeen;
void SeeObject(SmHandle h, CSmPropList* props, int code) {
  CSmObject* o = smResolve(h);
  gSeen.push_back({o ? o->GetName() : "?", props ? smPropListToString(props) : "", o && o->GetParent(), code});
}
bool NoLamps(const char* file) { return std::string(file) != "lamp.sm"; }
void Rename(int, str* name) { *name = "renamed.tif"; }
void Scale(str* text) { *text = "(scaled 1)"; }

}  // namespace

TEST_F(SceneFiles, ContainerObjectsReachTheEngineAfterTheirParent) {
  gSeen.clear();
  smSetNewObjFunc(SeeObject);
  PutText("c.sm",
          "props (obDynamic)\n"
          "group\n"
          " container Parts\n"
          "  object Wheel\n   lod 100\n   box 0 0 0 1 1 1\n  endobject\n"
          " end\n"
          " object Car children Parts\n  lod 100\n  box 0 0 0 2 2 2\n endobject\n"
          "end\n"
          "object Shed\n lod 100\n box 0 0 0 1 1 1\nendobject\n");
  ASSERT_EQ(Load("c.sm"), 1);
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].name, "Wheel");
  EXPECT_TRUE(gSeen[0].hadParent);
  EXPECT_EQ(gSeen[0].code, SM_CREATED_LOADED);
  // The group's text reaches the car, not the wheel inside the container;
  // the dynamic flag marks every object handed over with the car.
  EXPECT_EQ(gSeen[0].props, "(obDynamic)");
  EXPECT_EQ(gSeen[1].name, "Car");
  EXPECT_EQ(gSeen[1].props, "(obDynamic)");
  EXPECT_EQ(gSeen[2].name, "Shed");
  EXPECT_EQ(gSeen[2].props, "");
}

TEST_F(SceneFiles, FilterAndTextHooks) {
  PutText("lamp.sm", "object Lamp\n lod 100\n box 0 0 0 1 1 1\nendobject\n");
  PutText("pole.sm", "object Pole\n lod 100\n box 0 0 0 1 1 1\nendobject\n");
  PutText("main.sm",
          "texture 1 grass.tif 64 64\n"
          "include lamp.sm\ninclude pole.sm\n"
          "props (original 1)\n"
          "object Main\n lod 100\n box 0 0 0 1 1 1 tex 1\nendobject\n");
  smSetIncludeFilterFunc(NoLamps);
  smSetTextureDefFunc(Rename);
  smSetPropTextFunc(Scale);
  ASSERT_EQ(Load("main.sm"), 1);
  smSetPropTextFunc(nullptr);
  EXPECT_EQ(Named("Lamp"), nullptr);
  EXPECT_NE(Named("Pole"), nullptr);
  EXPECT_STREQ(SM_IDToStr(int32_t(sm.textures[1].name)), "renamed.tif");
  EXPECT_EQ(smw::RecordedLists()[Named("Main")->handle], "(scaled 1)");
}

TEST(SmDescription, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"object A\n lod 1\n face 0 0 1\nv 1 2\nendobject\n", "line 4: v X Y Z [U V]"},
      {"frobnicate\n", "line 1: unknown statement 'frobnicate'"},
      {"object A\n lod x\nendobject\n", "line 2: lod FAR [near N] [noscale]"},
      {"object A\n lod 1\n", "line 2: object A has no endobject"},
  };
  for (const Case& c : cases) {
    smw::Writer w;
    std::string error;
    EXPECT_FALSE(smw::ParseDescription(c.text, &w, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"object A children Nope\n lod 1\nendobject\n", "no container Nope"},
      {"group\n", "a group or container is not closed"},
      {"instance Nobody\n", "no object Nobody to instance"},
      {"container K\nobject A children K\n lod 1\nendobject\nend\n", "container K is still open"},
  };
  for (const Bad& b : bad) {
    smw::Writer w;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(b.text, &w, &error)) << error;
    EXPECT_TRUE(w.Bytes(&error).empty());
    EXPECT_EQ(error, b.error);
  }
}

TEST_F(SceneFiles, SharedVertexArraysCannotClaimHugeLevels) {
  // 65535 faces of 32 vertices, all pointing at one array: a file of
  // about 1.6 MB that would read as 67 MB of vertices.
  smw::Writer w;
  w.Object("Small", {Square(100)});
  std::string error;
  std::vector<uint8_t> bytes = w.Bytes(&error);
  size_t geometry = 0;
  for (size_t i = 80; i + 8 < bytes.size(); ++i)
    if (smGetBE32(&bytes[i]) == SMDB_TAG_BASE + SMDB_GEOMETRY) geometry = i;
  ASSERT_NE(geometry, 0u);
  std::vector<uint8_t> body(16 + 65535u * 24 + 32 * 32, 0);
  smPutBEFloat(&body[0], 100);
  smPutBE16(&body[6], 65535);
  for (uint32_t f = 0; f < 65535; ++f) {
    uint8_t* face = &body[16 + f * 24];
    face[5] = 32;
    smPutBE32(face + 20, uint32_t(16 + 65535u * 24));
  }
  std::vector<uint8_t> bad(bytes.begin(), bytes.begin() + long(geometry));
  const uint8_t head[8] = {0x1B, 0xCD, 0, 6, 0, 0, 0, 0};
  bad.insert(bad.end(), head, head + 8);
  smPutBE32(&bad[bad.size() - 4], uint32_t(body.size()));
  bad.insert(bad.end(), body.begin(), body.end());
  Put("huge.sm", bad);
  std::string log;
  EXPECT_EQ(Load("huge.sm", &log), 0);
  EXPECT_NE(log.find("more vertices in one level"), std::string::npos) << log;
}

namespace {
// Sees each object and makes a new object when it is handed the first.
void SeeAndMakeOne(SmHandle h, CSmPropList* props, int code) {
  SeeObject(h, props, code);
  if (gSeen.size() == 1) smNewObj(nullptr, nullptr);
}
}  // namespace

// A hook that makes an object while the loader hands its objects over only
// queues it: the loader's flush hands over the rest with its own flag.
TEST_F(SceneFiles, ObjectsMadeByTheHookDoNotTakeTheFlagAway) {
  gSeen.clear();
  smSetNewObjFunc(SeeAndMakeOne);
  PutText("c.sm",
          "props (obDynamic)\n"
          "group\n"
          " container Parts\n"
          "  object Wheel\n   lod 100\n   box 0 0 0 1 1 1\n  endobject\n"
          "  object Axle\n   lod 100\n   box 0 0 0 1 1 1\n  endobject\n"
          " end\n"
          " object Car children Parts\n  lod 100\n  box 0 0 0 2 2 2\n endobject\n"
          "end\n");
  ASSERT_EQ(Load("c.sm"), 1);
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_EQ(gSeen[0].name, "Wheel");
  EXPECT_EQ(gSeen[1].name, "Axle");
  EXPECT_EQ(gSeen[2].name, "Car");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gSeen[size_t(i)].props, "(obDynamic)") << gSeen[size_t(i)].name;
    EXPECT_EQ(gSeen[size_t(i)].code, SM_CREATED_LOADED);
  }
  // The hook's own object comes behind them, in the same flush.
  EXPECT_EQ(gSeen[3].code, SM_CREATED_NEW);
}

// A group or container whose last chunk header ends exactly at the end of
// the file: the header is passed over and the file loads, as at top level.
TEST_F(SceneFiles, AFinalChunkHeaderInsideAGroupIsNotRead) {
  for (bool container : {false, true}) {
    SCOPED_TRACE(container);
    smExit();
    smInit(1);
    smw::Writer w;
    if (container) w.BeginContainer("Parts");
    else w.BeginGroup();
    w.Object("A", {Square(100)});
    w.End();
    std::string error;
    std::vector<uint8_t> bytes = w.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    const uint32_t kind = container ? SMDB_CONTAINER : SMDB_GROUP;
    size_t group = 0;
    for (size_t i = 80; i + 8 < bytes.size(); ++i)
      if (smGetBE32(&bytes[i]) == SMDB_TAG_BASE + kind) group = i + 4;
    ASSERT_NE(group, 0u);
    // The group grows by a bare object-header chunk header at its end.
    smPutBE32(&bytes[group], smGetBE32(&bytes[group]) + 8);
    const uint8_t tail[8] = {0x1B, 0xCD, 0x00, 0x07, 0, 0, 0, 28};
    bytes.insert(bytes.end(), tail, tail + 8);
    Put("g.sm", bytes);
    std::string log;
    EXPECT_EQ(Load("g.sm", &log), 1) << log;
    EXPECT_EQ(Objects(), 1);
  }
}

// A chunk that is passed over has its length checked like any other: one
// that runs past the end of the file is refused rather than shifting the
// keys of the chunks after it.
TEST_F(SceneFiles, APassedOverChunkWithALyingLengthIsRefused) {
  smw::Writer w;
  w.Object("A", {Square(100)});
  w.Object("B", {Square(200)});
  std::string error;
  std::vector<uint8_t> bytes = w.Bytes(&error);
  size_t geometry = 0;
  for (size_t i = 80; i + 8 < bytes.size(); ++i)
    if (smGetBE32(&bytes[i]) == SMDB_TAG_BASE + SMDB_GEOMETRY && !geometry) geometry = i;
  ASSERT_NE(geometry, 0u);
  for (uint32_t tag : {SMDB_TAG_BASE + SMDB_NOTHING, 0x12345678u}) {
    SCOPED_TRACE(tag);
    std::vector<uint8_t> bad = bytes;
    uint8_t chunk[8];
    smPutBE32(chunk, tag);
    smPutBE32(chunk + 4, 0x00100000);
    bad.insert(bad.begin() + long(geometry), chunk, chunk + 8);
    Put("lie.sm", bad);
    std::string log;
    EXPECT_EQ(Load("lie.sm", &log), 0);
    EXPECT_NE(log.find("past the end of the file"), std::string::npos) << log;
  }
}

// Faces that share one vertex array cannot make a small file claim far
// more memory than its size: the geometry of a file has a budget.
TEST_F(SceneFiles, AFileHasABudgetOfVertices) {
  smw::Writer w;
  w.Object("Small", {Square(100)});
  std::string error;
  std::vector<uint8_t> bytes = w.Bytes(&error);
  size_t geometry = 0;
  for (size_t i = 80; i + 8 < bytes.size(); ++i)
    if (smGetBE32(&bytes[i]) == SMDB_TAG_BASE + SMDB_GEOMETRY) geometry = i;
  ASSERT_NE(geometry, 0u);
  // 3600 polygons of 255 vertices on one array: a body of 95 KB that would
  // read as 975600 vertices (31 MB), within the limit of one level.
  const uint32_t faces = 3600, shared = 255;
  std::vector<uint8_t> body(16 + faces * 24 + shared * 32, 0);
  smPutBEFloat(&body[0], 100);
  smPutBE16(&body[6], uint16_t(faces));
  for (uint32_t f = 0; f < faces; ++f) {
    uint8_t* face = &body[16 + f * 24];
    face[5] = uint8_t(shared);
    smPutBE32(face + 20, 16 + faces * 24);
  }
  std::vector<uint8_t> bad(bytes.begin(), bytes.begin() + long(geometry));
  const uint8_t head[8] = {0x1B, 0xCD, 0, 6, 0, 0, 0, 0};
  bad.insert(bad.end(), head, head + 8);
  smPutBE32(&bad[bad.size() - 4], uint32_t(body.size()));
  bad.insert(bad.end(), body.begin(), body.end());
  Put("shared.sm", bad);
  std::string log;
  EXPECT_EQ(Load("shared.sm", &log), 0);
  EXPECT_NE(log.find("than a file of its size may hold"), std::string::npos) << log;
}
