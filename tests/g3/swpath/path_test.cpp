// Face records, buckets, points and the visibility pass, fed with polygons
// given straight in clip space (w = 1 unless said otherwise).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "swpath_scene.h"

namespace {

using namespace swtest;

// A run of one face on one line.
struct LineRun {
  // Faces are told apart by address. This one is either a record made by g3bucketfaces or the
  // fixture's own bg.
  const G3SwFace* face;
  // Lines count from the bottom of the frame. Columns go from x0 up to but not including x1, so
  // the run of a bare 640-pixel line is 0 to 640.
  int y, x0, x1;
  bool operator<(const LineRun& o) const { return y != o.y ? y < o.y : x0 < o.x0; }
};

// Tests put faces into the live frame that SetUp opened, then look at the buckets and edge tables
// directly or call Pass and check the runs. Pass uses up the edge table, so edges have to be
// inspected before it.
class SoftwarePath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.context, nullptr);
    g3beginframe();
    g3computebandratios();
  }
  void TearDown() override {
    // The faces' runs point into this fixture's blocks: drop them before the
    // frame ends.
    std::memset(g3.swbuckets, 0, sizeof g3.swbuckets);
    g3drawframe();
  }

  // A vertex at pixel position (X, Y) with depth z/w and w.
  G3ClipVertex* At(double X, double Y, double z, double w = 1.0, float s = 0, float t = 0,
                   double light = 1.0, double fog = 0.0) {
    // Each vertex has its own allocation, so pointers handed out earlier stay good when the vector
    // grows.
    store.push_back(std::make_unique<G3ClipVertex>());
    G3ClipVertex* v = store.back().get();
    // Undoes the mapping X = x / w * g3.sx + 0.5 and scales by w, so that dividing by w gives the
    // pixel position back whatever w is. At(100, 50, 0.5, 2) stores z = 1 and w = 2, which is
    // depth 0.5 again.
    v->x = (X - 0.5) / g3.sx * w;
    v->y = (Y - 0.5) / g3.sy * w;
    v->z = z * w;
    v->w = w;
    v->fog = fog;
    v->light = light;
    v->s = s;
    v->t = t;
    v->code = 0;
    return v;
  }
  G3SwFace* Face(std::vector<G3ClipVertex*> v, TexCacheEntry* tex = nullptr, int band = 0,
                 int lightsource = 1) {
    // Goes straight to the bucketing without g3swclippolygon, so nothing is cut at band planes
    // here. The result is null when no face was made. The size is fixed at 1.0; tests whose level
    // of detail depends on the size call g3bucketfaces themselves.
    return g3bucketfaces(band, int(v.size()), v.data(), 0, tex, 1.0, lightsource);
  }
  // An axis-aligned rectangle wound counter-clockwise, at constant depth.
  G3SwFace* Rect(double x0, double y0, double x1, double y1, double z,
                 TexCacheEntry* tex = nullptr) {
    return Face({At(x0, y0, z), At(x1, y0, z), At(x1, y1, z), At(x0, y1, z)}, tex);
  }

  // Runs the visibility pass over what was bucketed and lists the runs.
  void Pass(std::vector<const G3SwFace*> faces) {
    const int w = g3.vpwidth, h = g3.vpheight;
    // Refilling the blocks invalidates the runs of an earlier pass, since the faces' span lists
    // point into these vectors.
    opaque.assign(size_t(h) * 200, G3VisibleSpan{});
    trans.assign(size_t(h) * 100, G3VisibleSpan{});
    // A non-zero opaqueRoom only lowers the capacity the pass is told of; the vector behind it
    // keeps its full size.
    blocks = G3SwSpanBlocks{opaque.data(), opaqueRoom ? opaqueRoom : opaque.size(),
                            trans.data(), trans.size(), 0, 0};
    bg = G3SwFace{};
    g3visibilitypass(&blocks, &bg, w, h);
    // The background is in no bucket, so it is added by hand. Only faces in this list are searched
    // for runs: a bucketed face the caller leaves out still hides others, but its own runs do not
    // appear.
    faces.push_back(&bg);
    runs.clear();
    for (const G3SwFace* f : faces) {
      void* const* table = f->translucent ? g3.translucentruns : g3.opaqueruns;
      for (const G3VisibleSpan* s = f->spans; s; s = s->next) {
        int y = h - 1;
        while (y > 0 && reinterpret_cast<uintptr_t>(table[y]) >= g3spanlink(s)) --y;
        runs.push_back(LineRun{f, y, s->first, s->end});
      }
    }
    // Runs were gathered face by face; the tests index them from left to right within a line.
    std::sort(runs.begin(), runs.end());
  }
  // Opaque and translucent runs are asked for separately because they may cover the same columns,
  // while the opaque ones alone tile the line.
  std::vector<LineRun> RunsOn(int y, bool translucent = false) const {
    std::vector<LineRun> r;
    for (const LineRun& x : runs)
      if (x.y == y && bool(x.face->translucent) == translucent) r.push_back(x);
    return r;
  }

  SoftwareRig rig;
  std::vector<std::unique_ptr<G3ClipVertex>> store;
  std::vector<G3VisibleSpan> opaque, trans;
  // Zero stands for the whole vector; a test sets it before Pass to make the block overflow.
  size_t opaqueRoom = 0;
  G3SwSpanBlocks blocks{};
  G3SwFace bg{};
  std::vector<LineRun> runs;
};

// ---------------------------------------------------------------------------
// Face records

TEST_F(SoftwarePath, PieceWithinOneScanLineMakesNoFace) {
  uint8_t* before = g3.arenaup;
  // Lines are sampled at whole values of Y, and none lies between 20.2 and 20.9, so no line would
  // get a pixel.
  EXPECT_EQ(Face({At(10, 20.2, 0.5), At(50, 20.3, 0.5), At(30, 20.9, 0.5)}), nullptr);
  // A rejected piece must not use up arena room either.
  EXPECT_EQ(g3.arenaup, before);
  EXPECT_EQ(g3.swbuckets[0][0], nullptr);
}

TEST_F(SoftwarePath, PiecesThatAreNotNumbersOrFlatMakeNoFace) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double x, w;
  } cases[] = {{"w zero", 100, 0.0}, {"x infinite", inf, 1.0}, {"x not a number", nan, 1.0},
               {"x huge", 1e300, 1.0}};
  for (const Case& c : cases) {
    G3ClipVertex* bad = At(100, 100, 0.5);
    // Set after At, which multiplies x by w: passing w = 0 through it would wipe out the x under
    // test.
    bad->x = c.x;
    bad->w = c.w;
    EXPECT_EQ(Face({At(10, 10, 0.5), bad, At(10, 200, 0.5)}), nullptr) << c.what;
  }
  // Collinear vertices across lines: no area, no face.
  EXPECT_EQ(Face({At(10, 10, 0.5), At(20, 20, 0.5), At(30, 30, 0.5)}), nullptr);
  EXPECT_EQ(g3.swbuckets[0][0], nullptr);
  Pass({});  // the table holds no stray edge: background only
  // One background run for each of the 480 lines.
  EXPECT_EQ(runs.size(), 480u);
}

TEST_F(SoftwarePath, EdgesStartAtTheCentreOfTheirFirstLine) {
  G3SwFace* f = Face({At(10, 10.25, 0.5), At(50, 10.25, 0.5), At(10, 30.25, 0.5)});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lineBound, 30);
  G3Edge* e = g3.lineedges[10];
  ASSERT_NE(e, nullptr);
  // Left edge x = 10 straight up; the slanted one moves -2 per line from
  // x = 50 at Y = 10.25, taken at Y = 11.
  EXPECT_DOUBLE_EQ(e->x, 10.0);
  // Side 0 is an edge where the face begins, side 1 one where it ends; side 2 marks an ending edge
  // that another face's beginning edge shares.
  EXPECT_EQ(e->side, 0);
  ASSERT_NE(e->next, nullptr);
  EXPECT_DOUBLE_EQ(e->next->dx, -2.0);
  EXPECT_DOUBLE_EQ(e->next->x, 50.0 - 2.0 * 0.75);
  EXPECT_EQ(e->next->side, 1);
  EXPECT_EQ(e->next->endLine, 30);
  EXPECT_EQ(g3.linemarks[10], 1);
}

TEST_F(SoftwarePath, TwoFacesSharingAnEdgeMakeOneSharedPair) {
  Face({At(10, 10, 0.5), At(40, 10, 0.5), At(40, 40, 0.5)});  // right side goes up
  Face({At(40, 10, 0.5), At(70, 40, 0.5), At(40, 40, 0.5)});  // left side goes down
  int shared = 0, enter = 0;
  for (G3Edge* e = g3.lineedges[10]; e; e = e->next) {
    if (e->x == 40.0 + 0.0 && e->side == 2) ++shared;
    if (e->x == 40.0 && e->side == 0) ++enter;
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(enter, 1);
  // The shared (leaving) edge comes first.
  G3Edge* e = g3.lineedges[10];
  while (e && e->x != 40.0) e = e->next;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->side, 2);
}

TEST_F(SoftwarePath, PlanesGiveTheTextureAtEachPixel) {
  Texture* t = rig.AddTexture(9, 2, 1, 2, {});
  // u runs 0..1 over X 100..200, v 0..1 over Y 50..150, all at w = 2.
  G3SwFace* f = Face({At(100, 50, 0.5, 2, 0, 0), At(200, 50, 0.5, 2, 1, 0),
                      At(200, 150, 0.5, 2, 1, 1), At(100, 150, 0.5, 2, 0, 1)},
                     &t->entry);
  ASSERT_NE(f, nullptr);
  // Five lists per texture, one for each size class: texture 9 in class 2 is list 47.
  EXPECT_EQ(g3.swbuckets[0][9 * 5 + 2], f);
  EXPECT_FALSE(f->flags & kG3FaceShiftX);
  // Pixel (x, y) is read at X = x + 1, Y = y + 1.
  for (auto [x, y] : {std::pair{99, 49}, std::pair{149, 99}, std::pair{179, 129}}) {
    // The planes are linear across the screen. U and V are stored multiplied by G, so dividing by
    // G gives the texture position. At x = 149, X is 150, half-way along u, which gives 0.5 * 64 *
    // 65535 = 2097120.
    const double G = f->zPlane.base + x * f->zPlane.dx + y * f->zPlane.dy;
    const double U = f->uPlane.base + x * f->uPlane.dx + y * f->uPlane.dy;
    const double Vv = f->vPlane.base + x * f->vPlane.dx + y * f->vPlane.dy;
    EXPECT_NEAR(G, 0.5, 1e-6);
    EXPECT_NEAR(U / G, (x + 1 - 100) / 100.0 * 64 * 65535, 2.0);
    EXPECT_NEAR(Vv / G, (y + 1 - 50) / 100.0 * 64 * 65535, 2.0);
  }
  EXPECT_NEAR(f->depthKey, 2.0f, 1e-6);
  // The depth is the same at all four corners, so nothing changes along X.
  EXPECT_NEAR(f->dRdX, 0.0, 1e-12);
}

TEST_F(SoftwarePath, ShadeWordFollowsTheTextureKindAndBand) {
  struct Case {
    std::initializer_list<int> head;
    int lightsource;
    int32_t word;
  };
  // The lights used below, 0.25, 0.75, 0.5 and 0.5, have the mean 0.5, so the first word is 56 <<
  // 13, or 0x70000. The two other non-zero words do not depend on the light: they are 113 << 13
  // and 111 << 13.
  const Case cases[] = {
      {{TEXHEAD_LIT, TEXHEAD_FOG}, 0, int32_t(int(0.5 * 112) << 13)},  // far band: mean light
      {{TEXHEAD_LIT, TEXHEAD_FOG}, 1, 0xE2000},
      {{TEXHEAD_LIT}, 0, 0xE2000},
      {{TEXHEAD_FOG}, 1, 0xDE000},
      {{}, 0, 0},
  };
  int id = 20;
  for (const Case& c : cases) {
    // A fresh id for each case keeps the header flags of one case out of the next.
    Texture* t = rig.AddTexture(id++, 2, 1, 2, c.head);
    std::vector<G3ClipVertex*> v = {At(10, 10, 0.5, 1, 0, 0, 0.25), At(60, 10, 0.5, 1, 1, 0, 0.75),
                                    At(60, 60, 0.5, 1, 1, 1, 0.5), At(10, 60, 0.5, 1, 0, 1, 0.5)};
    G3SwFace* f = g3bucketfaces(1, 4, v.data(), 0, &t->entry, 2500.0, c.lightsource);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->shadeOffset, c.word);
  }
}

TEST_F(SoftwarePath, FarBandsShareBankOne) {
  // The temporary vector lives until the end of the full call, which is long enough for data();
  // the vertices themselves stay in store.
  G3SwFace* f3 = g3bucketfaces(3, 3, std::vector<G3ClipVertex*>{At(10, 10, .5), At(60, 10, .5),
                                                                 At(10, 60, .5)}.data(),
                               0, nullptr, 1.0, 0);
  G3SwFace* f1 = g3bucketfaces(1, 3, std::vector<G3ClipVertex*>{At(10, 10, .5), At(60, 10, .5),
                                                                 At(10, 60, .5)}.data(),
                               0, nullptr, 1.0, 0);
  // Faces are linked at the head, so the one bucketed last comes first. Bands 1 and 3 share the
  // bank, yet highestbands keeps the real band number.
  EXPECT_EQ(g3.swbuckets[1][0], f1);
  EXPECT_EQ(f1->next, f3);
  EXPECT_EQ(g3.swbuckets[0][0], nullptr);
  EXPECT_EQ(g3.swbuckets[3][0], nullptr);
  EXPECT_EQ(g3.highestbands, 3);
}

TEST_F(SoftwarePath, PerTextureLevelStaysUntilTheThresholdChanges) {
  Texture* t = rig.AddTexture(30, 0, 1, 2, {});
  t->entry.head[TEXHEAD_LODMODE] = 1;
  TexSetMeasure(&t->entry, 100.0f);
  g3setlodthreshold(1000.0);  // 100 -> 400 -> 1600: class 2
  // Buckets a new rectangle and looks for it at the list heads only, which is enough because a new
  // face goes to the head.
  auto cls = [&] {
    G3SwFace* f = Rect(10, 10, 60, 60, 0.5, &t->entry);
    for (int c = 0; c < 5; ++c)
      if (g3.swbuckets[0][30 * 5 + c] == f) return c;
    return -1;
  };
  EXPECT_EQ(cls(), 2);
  g3setlodscale(8.0);  // no new epoch: the cached class holds
  EXPECT_EQ(cls(), 2);
  g3setlodthreshold(1000.0);  // new epoch: 100 * 64 = 6400 is above it
  EXPECT_EQ(cls(), 0);
}

TEST_F(SoftwarePath, PerFaceLevelMovesAtMostOneClassWhenHalved) {
  Texture* t = rig.AddTexture(31, 0, 1, 2, {});
  t->entry.head[TEXHEAD_LODMODE] = 2;
  auto cls = [&](double size) {
    // The left side has w = 1.5 and the right side w = 1, so the face is seen at a slant rather
    // than flat on.
    std::vector<G3ClipVertex*> v = {At(100, 100, 0.5, 1.5, 0, 0), At(100 + size, 100, 0.5, 1, 1, 0),
                                    At(100 + size, 100 + size, 0.5, 1, 1, 1),
                                    At(100, 100 + size, 0.5, 1.5, 0, 1)};
    G3SwFace* f = g3bucketfaces(0, 4, v.data(), 0, &t->entry, size * size, 1);
    for (int c = 0; c < 5; ++c)
      for (G3SwFace* g = g3.swbuckets[0][31 * 5 + c]; g; g = g->next)
        if (g == f) return c;
    return -1;
  };
  int last = cls(256);
  // Halving the side quarters the area, and one class stands for a factor of four, so a step may
  // move the class by one at most.
  for (double size = 128; size >= 4; size /= 2) {
    const int c = cls(size);
    EXPECT_GE(c, last);
    EXPECT_LE(c, last + 1) << size;
    last = c;
  }
  // The loop alone would also accept a class that never moves.
  EXPECT_GT(last, cls(256));
}

TEST_F(SoftwarePath, MissingLevelFallsBackToTheNearestInMemory) {
  Texture* t = rig.AddTexture(32, 0, 1, 2, {});
  t->entry.head[TEXHEAD_LODMODE] = 1;
  TexSetMeasure(&t->entry, 1.0f);
  // Even four quadruplings of the measure 1 give only 256, so the coarsest class is wanted. With
  // levels 4 and 3 gone, the search ends at level 2.
  g3setlodthreshold(1e9);  // wants class 4
  t->entry.levels[4] = t->entry.levels[3] = nullptr;
  G3SwFace* f = Rect(10, 10, 60, 60, 0.5, &t->entry);
  EXPECT_EQ(g3.swbuckets[0][32 * 5 + 2], f);
}

// ---------------------------------------------------------------------------
// Clipping and band cuts

TEST_F(SoftwarePath, PolygonAcrossTwoBandPlanesMakesThreeFaces) {
  Texture* t = rig.AddTexture(33, 2, 1, 2, {});
  // The clipper takes no texture argument; it uses the bound one.
  g3.boundtexture = &t->entry;
  g3.validbands = 2;
  g3.bandratio[0] = 0.3;
  g3.bandratio[1] = 0.6;
  // Light 1 and fog 0 everywhere: pieces shaded by light have a shade
  // plane, the farthest piece (shaded by fog) has none.
  G3ClipVertex* v[4] = {At(100, 100, 0.1), At(300, 100, 0.9), At(300, 300, 0.9),
                        At(100, 300, 0.1)};
  g3swclippolygon(4, 0, v, 0);
  std::vector<G3SwFace*> bank[2];
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 5; ++c)
      for (G3SwFace* f = g3.swbuckets[b][33 * 5 + c]; f; f = f->next) bank[b].push_back(f);
  ASSERT_EQ(bank[0].size(), 1u);
  ASSERT_EQ(bank[1].size(), 2u);
  EXPECT_GT(bank[0][0]->fogPlane.base + 200 * bank[0][0]->fogPlane.dx, 1e5);
  // Linked at the head: the far piece (band 2) came last.
  EXPECT_FLOAT_EQ(bank[1][0]->fogPlane.base, 0.0f);
  EXPECT_FLOAT_EQ(bank[1][0]->fogPlane.dx, 0.0f);
  EXPECT_GT(std::fabs(bank[1][1]->fogPlane.base), 1e5);
  EXPECT_EQ(g3.highestbands, 2);
}

TEST_F(SoftwarePath, PolygonNearerThanTheFirstPlaneStaysInBandZero) {
  g3.validbands = 2;
  g3.bandratio[0] = 0.3;
  g3.bandratio[1] = 0.6;
  // The greatest depth, 0.2, is still below the first ratio, 0.3, so no cut is made.
  G3ClipVertex* v[3] = {At(100, 100, 0.1), At(300, 100, 0.2), At(300, 300, 0.2)};
  g3swclippolygon(3, 0, v, 0);
  EXPECT_NE(g3.swbuckets[0][0], nullptr);
  EXPECT_EQ(g3.swbuckets[1][0], nullptr);
}

TEST_F(SoftwarePath, PolygonBeyondTheClipStorageIsDroppedAndReported) {
  // 64 vertices on a circle slightly wider than the frame: the plane x > 0
  // cuts off one vertex and adds two (65); or more vertices than a list holds.
  for (int n : {64, 70}) {
    std::vector<G3ClipVertex*> v;
    for (int k = 0; k < n; ++k) {
      const double a = k * 6.283185307179586 / n;
      v.push_back(At(320 + 321 * std::cos(a), 240 + 200 * std::sin(a), 0.5));
    }
    // Cleared so that the second count has to raise the report itself.
    g3.overflowreported = 0;
    g3swclippolygon(n, G3CLIP_XLO | G3CLIP_XHI, v.data(), 0);
    EXPECT_TRUE(g3.overflowreported & G3OVER_CLIP) << n;
    EXPECT_EQ(g3.swbuckets[0][0], nullptr);
  }
}

// ---------------------------------------------------------------------------
// Points

TEST_F(SoftwarePath, PointAtTheTopEdgeCoversOnlyLinesInside) {
  g3.linewidth = 4;
  G3ClipVertex* v[2] = {At(100, 478.5, 0.5), At(200, 100.5, 0.5)};
  g3swpoints(2, v);
  G3SwFace* near = g3.swbuckets[0][0];
  ASSERT_NE(near, nullptr);
  ASSERT_NE(near->next, nullptr);
  // The last point linked is at the head.
  EXPECT_EQ(near->lineBound, 104);
  EXPECT_EQ(near->next->lineBound, 480);
  EXPECT_TRUE(near->flags & kG3FacePoints);
  G3Edge* e = g3.lineedges[478];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->endLine, 480);
  EXPECT_DOUBLE_EQ(e->next->x - e->x, 4.0);
}

TEST_F(SoftwarePath, PointsTakeTheirColourAndTextureFromTheDrawingState) {
  Texture* bound = rig.AddTexture(41, 3, 1, 2, {});
  Texture* ramp = rig.AddTexture(G3_SHADE_RAMP, 4, 1, 2, {});
  const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  // The colour table is global and outlives the fixture, so slot 7 is put back at the end.
  const uint8_t saved[3] = {g3.colors[7][0], g3.colors[7][1], g3.colors[7][2]};
  std::memcpy(g3.colors[7], blue, 3);
  std::memcpy(g3.color2d, red, 3);
  struct Case {
    const char* what;
    TexCacheEntry* boundTexture;
    int slot;
    uint8_t intensity;
    const uint8_t* colour;
    TexCacheEntry* texture;
  } cases[] = {
      {"bound texture: the 2-D colour", &bound->entry, 7, 1, red, &bound->entry},
      {"untextured slot: its own colour", nullptr, 7, 1, blue, nullptr},
      {"shaded, no slot: the shade ramp", nullptr, 0, 1, red, &ramp->entry},
      {"unshaded, no slot: the 2-D colour", nullptr, 0, 0, red, nullptr},
  };
  for (const Case& c : cases) {
    // Leaves the point of this case as the only face to be found.
    std::memset(g3.swbuckets, 0, sizeof g3.swbuckets);
    g3.boundtexture = c.boundTexture;
    g3.texture = c.slot;
    g3.intensity = c.intensity;
    G3ClipVertex* v[1] = {At(100.5, 100.5, 0.5)};
    g3swpoints(1, v);
    const G3SwFace* point = nullptr;
    // The list depends on the texture, which differs between cases, so the whole bank is searched.
    for (G3SwFace* f : g3.swbuckets[0])
      if (f) point = f;
    ASSERT_NE(point, nullptr) << c.what;
    EXPECT_EQ(point->texture, c.texture) << c.what;
    EXPECT_EQ(point->transColour, g3rgbtoindex(c.colour[0], c.colour[1], c.colour[2])) << c.what;
  }
  // If both colours had the same palette index, the colour checks above would prove nothing.
  EXPECT_NE(g3rgbtoindex(red[0], red[1], red[2]), g3rgbtoindex(blue[0], blue[1], blue[2]));
  g3.boundtexture = nullptr;
  g3.texture = 0;
  std::memcpy(g3.colors[7], saved, 3);
}

// ---------------------------------------------------------------------------
// The visibility pass

TEST_F(SoftwarePath, EmptyFrameIsBackgroundOnEveryLine) {
  Pass({});
  for (int y : {0, 1, 240, 479}) {
    auto r = RunsOn(y);
    ASSERT_EQ(r.size(), 1u) << y;
    EXPECT_EQ(r[0].face, &bg);
    EXPECT_EQ(r[0].x0, 0);
    EXPECT_EQ(r[0].x1, 640);
  }
  EXPECT_EQ(runs.size(), 480u);
  EXPECT_EQ(g3.lineedges[0], nullptr);  // the edge table is consumed
}

TEST_F(SoftwarePath, SharedEdgeLeavesNoGap) {
  G3SwFace* a = Face({At(10, 10, 0.5), At(40.3, 10, 0.5), At(40.3, 40, 0.5)});
  G3SwFace* b = Face({At(40.3, 10, 0.4), At(70, 40, 0.4), At(40.3, 40, 0.4)});
  Pass({a, b});
  auto r = RunsOn(20);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].face, a);
  EXPECT_EQ(r[2].face, b);
  EXPECT_EQ(r[1].x1, 40);
  EXPECT_EQ(r[2].x0, 40);
}

TEST_F(SoftwarePath, DepthCrossingHandsOverAtTheCrossing) {
  // a: depth 0.2 at X 100 to 0.6 at X 300 (R falls, so a is nearer on the
  // left); b: constant depth 0.4. They cross at X = 200.
  G3SwFace* a = Face({At(100, 10, 0.2), At(300, 10, 0.6), At(300, 50, 0.6), At(100, 50, 0.2)});
  G3SwFace* b = Rect(150, 10, 350, 50, 0.4);
  Pass({a, b});
  // Past the crossing a runs on behind b up to X = 300 without showing, so it has a single run and
  // b continues to 350.
  auto r = RunsOn(30);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].face, a);
  EXPECT_EQ(r[1].x0, 100);
  EXPECT_EQ(r[2].face, b);
  EXPECT_NEAR(r[2].x0, 200, 1);
  EXPECT_EQ(r[2].x1, 350);
  EXPECT_EQ(r[3].face, &bg);
}

TEST_F(SoftwarePath, FaceAtTheFrontsOwnDepthDoesNotTakeOver) {
  G3SwFace* a = Rect(100, 10, 300, 50, 0.5);
  G3SwFace* b = Rect(150, 10, 250, 50, 0.5);
  Pass({a, b});
  auto r = RunsOn(30);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].face, a);
  EXPECT_EQ(r[1].x0, 100);
  EXPECT_EQ(r[1].x1, 300);
  // A face that is never in front gets no run at all.
  EXPECT_EQ(b->spans, nullptr);
}

TEST_F(SoftwarePath, TranslucentFaceGetsRunsOverTheOpaqueFaceBehindIt) {
  Texture* glass = rig.AddTexture(40, 3, 1, 2, {TEXHEAD_ALPHA});
  // Edges half-way between columns, so the truncated x is plain.
  G3SwFace* a = Rect(100.5, 10, 300.5, 50, 0.5);
  G3SwFace* t = Rect(200.5, 20, 400.5, 40, 0.3, &glass->entry);
  G3SwFace* hidden = Rect(50.5, 20, 150.5, 40, 0.7, &glass->entry);  // behind a on 100..150
  Pass({a, t, hidden});
  // The translucent faces do not split the opaque runs: a keeps one run from 100 to 300 although t
  // lies over part of it.
  auto r = RunsOn(30);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].face, a);
  EXPECT_EQ(r[1].x1, 300);
  auto tr = RunsOn(30, true);
  ASSERT_EQ(tr.size(), 2u);
  // Only the part left of a shows, so the run of this face is cut where a begins. The run of t
  // goes on past a's right edge at 300, over the background.
  EXPECT_EQ(tr[0].face, hidden);
  EXPECT_EQ(tr[0].x0, 50);
  EXPECT_EQ(tr[0].x1, 100);
  EXPECT_EQ(tr[1].face, t);
  EXPECT_EQ(tr[1].x0, 200);
  EXPECT_EQ(tr[1].x1, 400);
  EXPECT_TRUE(RunsOn(10, true).empty());
}

TEST_F(SoftwarePath, FullSpanBlockDropsTheExcessAndReportsIt) {
  // Sixty strips 5 pixels wide with gaps between them: 60 face runs and 61 background runs on each
  // line. A room of 1000 is therefore used up on the ninth line.
  for (int k = 0; k < 60; ++k) Rect(5 + 10 * k, 0, 10 + 10 * k, 480, 0.5);
  opaqueRoom = 1000;  // far fewer than the 121 runs of each line
  Pass({});
  EXPECT_EQ(blocks.opaqueUsed, 1000u);
  EXPECT_TRUE(g3.overflowreported & G3OVER_SWSPANS);
  // The line tables still order every line after the last record.
  for (int y = 1; y < 480; ++y) EXPECT_GE(g3.opaqueruns[y], g3.opaqueruns[y - 1]);
}

}  // namespace
