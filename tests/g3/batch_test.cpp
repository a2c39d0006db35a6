// The command batch, immediate drawing, the 2-D list and display lists.
#include <gtest/gtest.h>

#include <string>

#include "g3_fixture.h"

namespace {

// The layout of a display-list block: {next, commands, records, command
// count, vertex count, record count}, then the copied data.
struct Block {
  // List handles are cast to this type, so field order and sizes must match the library's block
  // exactly. next links the blocks in recording order and is null in the last.
  Block* next;
  G3Command* commands;
  uint8_t* records;
  int32_t ncommands, nvertices, nrecords;
};

int CountPolygons(const Block* b) {
  int n = 0;
  for (int i = 0; i < b->ncommands; ++i) n += b->commands[i].opcode == G3OP_POLYGON;
  return n;
}

}  // namespace

using G3Batch = G3Test;

// The batch runs as soon as its 288th command is queued, without waiting for a 289th, and the
// following command starts again at index 0.
TEST_F(G3Batch, FullCommandBatchExecutesAfterThe288th) {
  for (int i = 0; i < 287; ++i) g3setlinewidth(2);
  EXPECT_EQ(QueuedCommands(), 287);
  g3setlinewidth(2);
  EXPECT_EQ(QueuedCommands(), 0);
  g3setlinewidth(2);
  EXPECT_EQ(QueuedCommands(), 1);
  EXPECT_EQ(g3.commands[0].opcode, G3OP_LINEWIDTH);
}

// The check comes after a whole primitive is added: 21 triangles leave 63 vertices queued, the
// 22nd makes 66 and empties the buffer. Triangles 23 to 30 then leave 8 * 3 = 24.
TEST_F(G3Batch, VertexBufferExecutesOncePastSixtyFour) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  for (int p = 1; p <= 30; ++p) {
    Triangle();
    if (p == 21) {
      EXPECT_EQ(QueuedVertices(), 63);
    }
    if (p == 22) {
      EXPECT_EQ(QueuedVertices(), 0) << "the 22nd polygon executes the batch";
    }
  }
  EXPECT_EQ(QueuedVertices(), 24);
}

// The argument is the intensity times 48, truncated: 0.999 * 48 = 47.95 gives 47. cmdptr points
// past the last queued command, so index -1 is the newest.
TEST_F(G3Batch, IntensityCommands) {
  struct Case {
    double v;
    uint16_t arg;
  } cases[] = {{0.999, 47}, {1.0, 48}, {0.5, 24}, {0.0, 0}};
  for (const Case& c : cases) {
    g3setintensity(c.v);
    EXPECT_EQ(g3.cmdptr[-1].opcode, G3OP_INTENSITY);
    EXPECT_EQ(g3.cmdptr[-1].arg, c.arg) << c.v;
  }
  g3setintensitylevel(0xF00F);
  // Commands: intensity, then the colour pair.
  EXPECT_EQ(g3.cmdptr[-3].arg, 48);
  EXPECT_EQ(g3.cmdptr[-2].arg, 255 * 256 + 0);
  EXPECT_EQ(g3.cmdptr[-1].arg, 0);
  g3setintensitylevel(0x8421);
  // Each hex digit is widened by 17. In 0x8421 the top digit is the intensity, 136 / 255 * 48 =
  // 25.6, cut to 25; from the lowest up, 1, 2 and 4 give red 17, green 34 and blue 68.
  EXPECT_EQ(g3.cmdptr[-3].arg, static_cast<uint16_t>(8 * 17 * (1.0f / 255) * 48));
  EXPECT_EQ(g3.cmdptr[-2].arg, 17 * 256 + 34);
  EXPECT_EQ(g3.cmdptr[-1].arg, 68);
}

TEST_F(G3Batch, IntensityAttributeFollowsTheBoundTexture) {
  auto tex = MakeTexture(7, 2, {});
  g3texbind(7);
  g3setintensity(0.25);
  EXPECT_EQ(g3.attrs[2], 0.25f);
  g3texbind(0);
  g3setintensity(0.75);
  EXPECT_EQ(g3.attrs[2], 0.25f);  // hardware device, no texture: unchanged
}

// A colour is counted in a 64 * 64 * 64 table indexed by the top six bits of its components: 40,
// 80 and 120 become 10, 20 and 30. The table is static because it takes a megabyte and must start
// at zero.
TEST_F(G3Batch, ColourDuringPaletteBuildOnlyFeedsTheHistogram) {
  static float histogram[64 * 64 * 64];
  g3.palettebuilding = 1;
  g3.histogram = histogram;
  g3color(40, 80, 120);
  EXPECT_EQ(QueuedCommands(), 0);
  EXPECT_EQ(histogram[(10 << 12) | (20 << 6) | 30], 10.0f);
  // g3 is global state, so both fields are put back for the code that runs after this test.
  g3.palettebuilding = 0;
  g3.histogram = nullptr;
}

TEST_F(G3Batch, ResetDrawState) {
  g3resetdrawstate();
  // The flush executes whatever the reset has queued, so the state is read after it has taken
  // effect.
  g3flushbatch();
  EXPECT_EQ(g3.shadeindex, 0);
  EXPECT_EQ(g3.lit, 1);
  EXPECT_EQ(g3.flag11, 0);
  EXPECT_EQ(g3.linewidth, 1);
  EXPECT_EQ(g3.intensity, 0);
  EXPECT_EQ(g3.attrs[2], 0.0f);
  EXPECT_EQ(g3.attrs[3], 1.0f);
}

// A segment leaves the mark where g3begin put it, while g3draw2dline moves it past its own two
// vertices.
TEST_F(G3Batch, SegmentLeavesTheBeginMark) {
  g3begin();
  G3Vertex* mark = g3.beginmark;
  g3draw2dsegment(0, 0, 0, 1, 1, 0);
  EXPECT_EQ(g3.beginmark, mark);
  g3draw2dline(0, 0, 0, 1, 1, 0);
  EXPECT_EQ(g3.beginmark, mark + 2);
}

// If the rejected triangle left its vertices unread, the next one would start at x = -30 instead
// of 10, which the last check would show.
TEST_F(G3Batch, RejectedPrimitivesStillConsumeTheirVertices) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3setintensity(1.0);
  g3begin();  // all three left of the view volume
  Vertex(-30, 10, 0);
  Vertex(-20, 10, 0);
  Vertex(-25, 20, 0);
  g3endpolygon();
  g3begin();
  Vertex(10, 10, 0);
  Vertex(20, 10, 0);
  Vertex(15, 20, 0);
  g3endpolygon();
  g3begin();  // points all outside: nothing
  Vertex(-5, -5, 0);
  Vertex(700, 10, 0);
  g3endlines();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].faces.size(), 0u);
  ASSERT_EQ(bands[0].translucent.size(), 1u);
  EXPECT_NEAR(bands[0].translucent[0].vertices[0].x, 10.0, 1e-4);
}

// A colour item appears when the colour changes, not once per primitive. The polyline stays open,
// so its four vertices give three segments and none back to the start.
TEST_F(G3Batch, TwoDimensionalItemsAreGroupedByColour) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3color(255, 0, 0);
  g3draw2dsegment(10, 10, 0, 20, 20, 0);
  g3draw2dsegment(30, 30, 0, 40, 40, 0);
  g3color(0, 255, 0);
  g3draw2dsegment(50, 50, 0, 60, 60, 0);
  g3begin();  // a polyline of four vertices: three segments
  Vertex(100, 100, 0);
  Vertex(200, 100, 0);
  Vertex(200, 200, 0);
  Vertex(100, 200, 0);
  g3end2dpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  std::vector<uint32_t> kinds;
  for (auto& it : bands[0].items) kinds.push_back(it.kind);
  std::vector<uint32_t> expect = {G3OP_COLOR_RG, G3OP_RECT2D,     G3OP_RECT2D,
                                  G3OP_COLOR_RG, G3OP_RECT2D,     G3OP_POLYLINE2D,
                                  G3OP_POLYLINE2D, G3OP_POLYLINE2D};
  EXPECT_EQ(kinds, expect);
  EXPECT_EQ(bands[0].items[3].color[1], 255);
}

// The first segment is cut at x = 0 and the second at the top, y = 480. Coordinates 0 and 1 are
// the start of a segment, 4 and 5 its end.
TEST_F(G3Batch, PolylineIsClippedToTheViewVolume) {
  g3ortho(0, 640, 0, 480, -1, 1);
  g3begin();
  Vertex(-320, 240, 0);
  Vertex(320, 240, 0);
  Vertex(320, 1000, 0);
  g3end2dpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].items.size(), 3u);  // colour, two clipped segments
  const float sx = static_cast<float>(640 - 0.000001), sy = static_cast<float>(480 - 0.000001);
  EXPECT_NEAR(bands[0].items[1].coords[0], 0.0f, 1e-4);
  EXPECT_NEAR(bands[0].items[1].coords[4], 0.5f * sx, 1e-3);
  EXPECT_NEAR(bands[0].items[2].coords[5], 1.0f * sy, 1e-3);
}

TEST_F(G3Batch, PolylineSegmentInsideAPlaneIsNotClippedByIt) {
  // Left-outside, the centre, right-outside: each segment crosses one side
  // and lies inside the other, so both survive, cut at their own side only.
  g3ortho(0, 640, 0, 480, -1, 1);
  g3begin();
  Vertex(-100, 240, 0);
  Vertex(320, 240, 0);
  Vertex(740, 240, 0);
  g3end2dpolygon();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].items.size(), 3u);  // colour, two clipped segments
  const float sx = static_cast<float>(640 - 0.000001);
  // The outer ends move to x = 0 and x = 640, while the shared vertex at 320 stays in place in
  // both segments.
  EXPECT_NEAR(bands[0].items[1].coords[0], 0.0f, 1e-3);
  EXPECT_NEAR(bands[0].items[1].coords[4], 0.5f * sx, 1e-3);
  EXPECT_NEAR(bands[0].items[2].coords[0], 0.5f * sx, 1e-3);
  EXPECT_NEAR(bands[0].items[2].coords[4], 1.0f * sx, 1e-3);
}

// The segment after the sprites shows that the skipped sprite's data was passed over: its first x
// must still read 1.
TEST_F(G3Batch, SpriteOutsideAddsNothingAndKeepsTheCursor) {
  static const uint8_t bits[2] = {0xFF, 0x81};
  g3ortho(0, 640, 0, 480, -1, 1);
  g3draw2dsprite(-50, 10, 0, 8, 2, 1, 1, 1, bits);
  g3draw2dsprite(100, 50, 0, 8, 2, 3, 4, 1, bits);
  g3draw2dsegment(1, 1, 0, 5, 5, 0);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].items.size(), 3u);
  const CapturedItem& s = bands[0].items[1];
  EXPECT_EQ(s.kind, G3OP_SPRITE2D);
  EXPECT_EQ(s.words[0], 3);
  EXPECT_EQ(s.words[1], 4);
  EXPECT_EQ(s.words[2], 8);
  EXPECT_EQ(s.words[3], 2);
  EXPECT_EQ(s.bits, bits);
  EXPECT_NEAR(s.coords[0], 100.0f, 1e-3);
  EXPECT_EQ(bands[0].items[2].kind, G3OP_RECT2D);
  EXPECT_NEAR(bands[0].items[2].coords[0], 1.0f, 1e-4);
}

// With 284 of 288 slots taken, the sprite's opcode and words do not fit in the remaining four. The
// batch runs first, so the queue then holds the sprite alone.
TEST_F(G3Batch, SpriteNeverStraddlesTwoExecutions) {
  static const uint8_t bits[1] = {0x80};
  g3ortho(0, 640, 0, 480, -1, 1);
  for (int i = 0; i < 284; ++i) g3setlinewidth(1);
  g3draw2dsprite(10, 10, 0, 1, 1, 0, 0, 1, bits);
  EXPECT_EQ(QueuedCommands(), 1 + G3_SPRITE_WORDS);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].items.size(), 2u);
}

// A refused primitive leaves neither vertices nor commands behind. find and rfind agree only if
// the log contains a single report.
TEST_F(G3Batch, OverlongPrimitiveIsRefusedWithOneReport) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    g3begin();
    for (int i = 0; i < 40; ++i) Vertex(0, 0, -5);
    g3endpolygon();
    EXPECT_EQ(QueuedVertices(), 0);
    EXPECT_EQ(QueuedCommands(), 0);
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("a primitive of 40 vertices exceeds the limit of 32"), std::string::npos);
  EXPECT_EQ(log.find("refused"), log.rfind("refused")) << "reported once";
  testing::internal::CaptureStderr();
  g3drawframe();
  g3begin();
  for (int i = 0; i < 33; ++i) Vertex(0, 0, -5);
  g3endpolygon();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("refused"), std::string::npos)
      << "once per use of the library, not once per frame";
  Triangle();  // the next primitive works as usual
  EXPECT_EQ(QueuedVertices(), 3);
}

using G3Lists = G3Test;

// Recording nothing yields null, so deleting and calling must accept null; deleting also accepts
// -1.
TEST_F(G3Lists, EmptyRecordingGivesNull) {
  g3newlist();
  EXPECT_EQ(g3endlist(), nullptr);
  g3deletelist(reinterpret_cast<void*>(-1));
  g3deletelist(nullptr);
  g3calllist(nullptr);
}

// A block is closed when the batch executes, after 22 triangles or 66 vertices: 4 * 22 = 88, and
// g3endlist stores the remaining 12.
TEST_F(G3Lists, HundredTrianglesMakeFiveBlocks) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3newlist();
  for (int i = 0; i < 100; ++i) Triangle();
  Block* list = static_cast<Block*>(g3endlist());
  std::vector<int> polys;
  for (Block* b = list; b; b = b->next) {
    polys.push_back(CountPolygons(b));
    EXPECT_EQ(b->nvertices, 3 * CountPolygons(b));
    EXPECT_EQ(b->nrecords, 0);
  }
  EXPECT_EQ(polys, (std::vector<int>{22, 22, 22, 22, 12}));
  g3deletelist(list);
}

TEST_F(G3Lists, ReplayUsesTheMatricesCurrentAtReplay) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setintensity(1.0);
  g3newlist();
  Triangle();
  void* list = g3endlist();
  // Recording also draws, so this frame is drawn and its capture discarded before the replay.
  g3drawframe();
  rec->take();
  g3translate(0.5, 0, 0);
  g3calllist(list);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].translucent.size(), 1u);
  // (-1 + 0.5) at depth 5 with the frustum: x/w = 0.5 + 0.5 * (-0.5 / 5).
  EXPECT_NEAR(bands[0].translucent[0].vertices[0].x, (0.5 - 0.05) * (640 - 1e-6), 1e-9);
  g3deletelist(list);
}

TEST_F(G3Lists, PoolReleaseAtExitFreesEveryList) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3newlist();
  for (int i = 0; i < 50; ++i) Triangle();
  void* list = g3endlist();
  EXPECT_NE(list, nullptr);
  EXPECT_GT(HeapPoolCount(g3.generalpool), 0u);
  // TearDown's g3exit releases the pool and with it the list.
}

// After 30 triangles one batch of 22 is stored and 8 are still queued. The second g3newlist must
// free the stored block and keep the queued ones out of the new list, hence one polygon.
TEST_F(G3Lists, NestedRecordingAbandonsAndFreesTheFirstList) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3newlist();
  for (int i = 0; i < 30; ++i) Triangle();
  size_t blocks = HeapPoolCount(g3.generalpool);
  EXPECT_GT(blocks, 0u);
  testing::internal::CaptureStderr();
  g3newlist();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("abandoned"), std::string::npos);
  EXPECT_EQ(HeapPoolCount(g3.generalpool), 0u);
  Triangle();
  Block* list = static_cast<Block*>(g3endlist());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CountPolygons(list), 1);
  EXPECT_EQ(list->next, nullptr);
  g3deletelist(list);
}

// The 255 vertices must be refused as a whole, with the 63 already queued left untouched and still
// drawn as 21 faces.
TEST_F(G3Batch, LongestPrimitiveAfterSixtyFourVerticesLeavesTheLibraryIntact) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setintensity(1.0);
  for (int i = 0; i < 21; ++i) Triangle();  // 63 vertices queued
  testing::internal::CaptureStderr();
  g3begin();
  for (int i = 0; i < 255; ++i) Vertex(0, 0, -5);  // as a broken model might
  g3endpolygon();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(QueuedVertices(), 63);
  // Writing past the vertex buffer could overwrite this pointer table, so every entry is checked
  // to still point at its own clip vertex.
  for (int k = 0; k < G3_BATCH_VERTICES; ++k) ASSERT_EQ(g3.clipptrs[k], &g3.clipvertices[k]);
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].translucent.size(), 21u);
}
