// Library state, devices, contexts, frames and the fog/colour states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "g3_fixture.h"
#include "g3/g3.h"

// Zero and null arguments stand for "use the default": a 0x4000000-byte texture budget, 1024 for
// the translucent limit and "cache" as the name. The second round passes real values after g3exit,
// so it also shows that init can follow exit and keeps nothing from the first round.
TEST(G3Library, InitKeepsGivenValuesOrDefaults) {
  g3init(0, 0, nullptr);
  EXPECT_EQ(g3.texbudget, 0x4000000u);
  EXPECT_EQ(g3.translucentlimit, 1024);
  EXPECT_STREQ(g3.cachename, "cache");
  EXPECT_EQ(g3.highestbands, -1);
  EXPECT_EQ(g3.fogmode, G3FOG_EXP);
  EXPECT_EQ(g3.fogrecip, 0.0);
  g3exit();

  g3init(5, 2048, "mycache");
  EXPECT_EQ(g3.texbudget, 5u);
  EXPECT_EQ(g3.translucentlimit, 2048);
  EXPECT_STREQ(g3.cachename, "mycache");
  g3exit();
  // The load values come back after g3exit.
  EXPECT_EQ(g3.projnear, 1.0);
  EXPECT_EQ(g3.projfar, 10.0);
  EXPECT_EQ(g3.fogmode, 1);
  EXPECT_EQ(g3.lodepoch, 1);
  EXPECT_EQ(g3.generalpool, nullptr);
}

TEST(G3Library, TablesBuiltByInit) {
  g3init(0, 0, nullptr);
  int w = 0, h = 0;
  g3gettexsize(2, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  // Compared exactly, so the table entry has to be the double quotient narrowed to float. Entry 0
  // is defined as 0 instead of infinity.
  EXPECT_EQ(g3.reciprocals[255], static_cast<float>(1.0 / 255));
  EXPECT_EQ(g3.reciprocals[0], 0.0f);
  EXPECT_EQ(g3.numbers[0], 0.0f);
  EXPECT_EQ(g3.numbers[1279], 1279.0f);
  // A bit list holds its length first and then the positions of the set bits in ascending order:
  // 0x81 has bits 0 and 7, giving 2, 0, 7. The mask 0 still has a list, of length 0.
  ASSERT_NE(g3.bitlists[0x81], nullptr);
  EXPECT_EQ(g3.bitlists[0][0], 0);
  EXPECT_EQ(g3.bitlists[0x81][0], 2);
  EXPECT_EQ(g3.bitlists[0x81][1], 0);
  EXPECT_EQ(g3.bitlists[0x81][2], 7);
  EXPECT_EQ(g3.rightmasks[0], 255);
  // 224 is 0xE0, the top three bits of a byte, while index 0 gives the full byte 255 and not an
  // empty mask.
  EXPECT_EQ(g3.rightmasks[3], 224);
  EXPECT_EQ(g3.clipptrs[17], &g3.clipvertices[17]);
  g3exit();
}

TEST(G3Library, InitAndExitReportTheirSteps) {
  testing::internal::CaptureStderr();
  g3init(0, 0, nullptr);
  g3exit();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("g3init: creating pool"), std::string::npos);
  EXPECT_NE(log.find("g3init: freeing mem"), std::string::npos);
  EXPECT_NE(log.find("g3exit: deleting texcache"), std::string::npos);
  EXPECT_NE(log.find("g3exit: deleting texnames"), std::string::npos);
}

// Signatures are compared with memcmp over eight bytes because a name of eight or more characters
// fills the field and leaves no terminator. The order of the cases matters: "ab" follows
// "abcdefghij", so its six zeros prove that the setter clears what a longer name left behind.
TEST(G3Device, EngineSignatureKeepsAtMostEightCharacters) {
  G3Device* d = g3newdevice();
  EXPECT_EQ(std::memcmp(g3getenginesignature(d), "SOFTWARE", 8), 0);
  struct Case {
    const char* in;
    const char expect[8];
  } cases[] = {
      {"glide2x", {'g', 'l', 'i', 'd', 'e', '2', 'x', 0}},
      {"win32OGL", {'w', 'i', 'n', '3', '2', 'O', 'G', 'L'}},
      {"abcdefghij", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
      {"ab", {'a', 'b', 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    char* p = g3setenginesignature(d, c.in);
    EXPECT_EQ(p, g3getenginesignature(d));
    EXPECT_EQ(std::memcmp(p, c.expect, 8), 0) << c.in;
  }
  g3disposedevice(d);
}

namespace {
int destroyed = 0;
void CountDestroy(void*) { ++destroyed; }
void Clear2(void*, uint32_t, const uint8_t*) {}
}  // namespace

// Each setter hands back the previous value, which lets a caller put it back later. A new device
// already has a clear callback, hence the non-null first result, and its texformat slot can be
// called without setting one.
TEST(G3Device, SettersReturnWhatTheSlotHeld) {
  G3Device* d = g3newdevice();
  EXPECT_EQ(d->software, 1);
  EXPECT_EQ(d->zbuffer, 1);
  G3ClearFn first = g3setclearcallback(d, Clear2);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(g3setclearcallback(d, first), Clear2);
  EXPECT_EQ(g3setsoftwaredevice(d, 0), 1);
  EXPECT_EQ(g3setsoftwaredevice(d, 1), 0);
  EXPECT_EQ(g3setzbuffering(d, 0), 1);
  int x = 0;
  EXPECT_EQ(g3setdeviceuserdata(d, &x), nullptr);
  EXPECT_EQ(g3setdeviceuserdata(d, nullptr), &x);
  uint32_t code = 0;
  EXPECT_EQ(d->texformat(d->user, &code), 1);
  EXPECT_EQ(code, 11u);
  // The counter is shared at file level because the callback is a plain function, so it is reset
  // before use. Disposal must then call the callback exactly once.
  destroyed = 0;
  g3setdestroycallback(d, CountDestroy);
  g3disposedevice(d);
  EXPECT_EQ(destroyed, 1);
}

// Records a and b share the key (7, 1). The second is kept as a duplicate, which is why the count
// is 3, but a lookup returns the first one added. Its pointer must stay valid while later records
// are added.
TEST(G3Device, DirectoryFindsTheOldestRecordOfAKeyFirst) {
  G3Device* d = g3newdevice();
  TexDirRecord* a = d->AddDirRecord(7, 1, 100, nullptr);
  TexDirRecord* b = d->AddDirRecord(7, 1, 200, nullptr);
  d->AddDirRecord(7, 2, 300, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(d->FindDirRecord(7, 1), a);
  EXPECT_EQ(d->FindDirRecord(7, 2)->dataoffset, 300u);
  EXPECT_EQ(d->FindDirRecord(8, 1), nullptr);
  EXPECT_EQ(d->directorycount, 3u);
  g3disposedevice(d);
}

TEST(G3Context, OwnBufferHasAMarginOfSixes) {
  G3Device* d = g3newdevice();
  G3Context* c = g3newcontextbuffer(d, 320, 200, 8);
  ASSERT_NE(c, nullptr);
  // The pitch is 320 + 12: four bytes left of the image and eight right of it. With four rows
  // above and four below, the buffer is 332 x 208 and the first pixel sits at 4 * 332 + 4 = 1332.
  EXPECT_EQ(c->pitch, 332);
  EXPECT_EQ(c->pixels, c->ownbuffer + 4 * 332 + 4);
  EXPECT_EQ(c->depthbits, 32);
  bool allsix = true;
  for (size_t i = 0; i < 332u * 208u; ++i) allsix = allsix && c->ownbuffer[i] == 6;
  EXPECT_TRUE(allsix);
  EXPECT_EQ(c->viewport[1], 320);
  EXPECT_EQ(c->viewport[3], 200);
  EXPECT_EQ(c->linewidth, 1);
  EXPECT_EQ(c->blendmode, 1);
  EXPECT_EQ(c->bandfog, 1);
  EXPECT_EQ(c->texturetransformoff, 1);
  g3disposecontext(c);
  g3disposedevice(d);
}

// The size limit depends on the kind of device. A new device is a software one and refuses a width
// of 1281 with null and a message; once switched to hardware, the same device accepts 1600 x 1200.
TEST(G3Context, SoftwareContextsBeyondTheLineTablesAreRefused) {
  G3Device* d = g3newdevice();
  testing::internal::CaptureStderr();
  EXPECT_EQ(g3newcontext(d, nullptr, 0, 1281, 480, 8, 32, 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds"), std::string::npos);
  g3setsoftwaredevice(d, 0);
  G3Context* c = g3newcontext(d, nullptr, 0, 1600, 1200, 16, 16, 0);
  EXPECT_NE(c, nullptr);
  g3disposecontext(c);
  g3disposedevice(d);
}

using G3ContextTest = G3Test;

// The counts are taken after g3setintensity, so anything it queued must still be pending
// afterwards: setting the same context neither flushes the batch nor calls the device.
TEST_F(G3ContextTest, SettingTheCurrentContextAgainDoesNothing) {
  int currents = rec->contextcurrents;
  g3setintensity(0.5);
  int queued = QueuedCommands();
  EXPECT_EQ(g3setcontext(ctx), ctx);
  EXPECT_EQ(QueuedCommands(), queued);
  EXPECT_EQ(rec->contextcurrents, currents);
}

// The g3 fields are the working copy of the drawing state. Switching away writes them into the old
// context, which is why ctx is inspected only after the switch, and loads those of the new one,
// here still at defaults such as line width 1.
TEST_F(G3ContextTest, SwitchingSavesAndRestoresDrawingState) {
  g3color(10, 20, 30);
  g3setintensity(0.5);
  g3setlinewidth(3);
  g3setshadeindex(2);
  g3bilinear(1);
  G3Context* other = g3newcontext(rec->device(), nullptr, 0, 320, 240, 16, 16, 0);
  EXPECT_EQ(g3setcontext(other), ctx);
  EXPECT_EQ(ctx->color2d[0], 10);
  EXPECT_EQ(ctx->color2d[2], 30);
  EXPECT_EQ(ctx->linewidth, 3);
  EXPECT_EQ(ctx->shadeindex, 2);
  EXPECT_EQ(ctx->bilinear, 1);
  EXPECT_EQ(g3.linewidth, 1);
  EXPECT_EQ(g3.vpwidth, 320);
  EXPECT_EQ(g3setcontext(ctx), other);
  EXPECT_EQ(g3.color2d[1], 20);
  EXPECT_EQ(g3.linewidth, 3);
  EXPECT_EQ(g3.shadeindex, 2);
  EXPECT_EQ(g3.vpwidth, 640);
  g3disposecontext(other);
}

TEST_F(G3ContextTest, SwitchingKeepsLightBindings) {
  const double dir[3] = {0, 0, 1};
  g3lightdef(3, 0.25, 1.0, dir);
  g3lightbind(3, 2);
  G3Context* other = g3newcontext(rec->device(), nullptr, 0, 320, 240, 16, 16, 0);
  g3setcontext(other);
  // Light 3 sits in slot 2 of ctx. Binding 0 to that slot while the other context is current must
  // leave this saved value alone.
  EXPECT_EQ(ctx->lights[2], 3);
  g3lightbind(0, 2);
  EXPECT_EQ(g3getlightbinding(2), 0);
  g3setcontext(ctx);
  EXPECT_EQ(g3getlightbinding(2), 3);
  g3disposecontext(other);
}

TEST_F(G3ContextTest, DisposingTheCurrentContextDiscardsTheBatch) {
  Triangle();
  G3Context* keep = ctx;
  g3disposecontext(keep);
  // TearDown disposes ctx as well, so it is cleared here to keep the same context from being
  // disposed twice.
  ctx = nullptr;
  EXPECT_EQ(g3getcontext(), nullptr);
  EXPECT_EQ(QueuedCommands(), 0);
  EXPECT_EQ(QueuedVertices(), 0);
}

// With no geometry the clear still reaches the device, but no band lists do. The frame must end
// with the arena back at its start and a single state left, or leftovers would pile up from frame
// to frame.
TEST_F(G3ContextTest, EmptyFrameStillResetsAndCountsShows) {
  g3beginframe();
  g3clear(G3CLEAR_COLOR);
  g3drawframe();
  g3showframe();
  g3endframe();
  EXPECT_EQ(rec->begins, 1);
  EXPECT_EQ(rec->shows, 1);
  EXPECT_EQ(rec->ends, 1);
  ASSERT_EQ(rec->clears.size(), 1u);
  EXPECT_EQ(rec->clears[0], G3CLEAR_COLOR);
  EXPECT_TRUE(rec->bands.empty());
  EXPECT_EQ(rec->device()->frame, 1u);
  EXPECT_EQ(g3.arenaup, g3.arenastart);
  EXPECT_EQ(g3.highestbands, -1);
  EXPECT_EQ(g3.statecount, 1);
}

// Repeating the same threshold still advances the epoch, from 1 to 3 to 5. Setting the scale does
// not advance it, since the next call returns 7 and not 9.
TEST_F(G3ContextTest, LodThresholdAdvancesTheEpochByTwo) {
  EXPECT_EQ(g3setlodthreshold(0.5), 3);
  EXPECT_EQ(g3setlodthreshold(0.5), 5);
  g3setlodscale(2.0);
  EXPECT_EQ(g3setlodthreshold(0.5), 7);
  EXPECT_EQ(g3.lodscale, 2.0f);
}

TEST_F(G3ContextTest, FogStatesAreSharedAndCapped) {
  g3fog(0, 100, 2, 1, 2, 3);
  int n = g3.statecount;
  int idx = g3.stateindex;
  g3fog(0, 100, 2, 1, 2, 3);
  EXPECT_EQ(g3.statecount, n);
  EXPECT_EQ(g3.stateindex, idx);
  // Each pass uses a new far distance, because a repeated one would share its state and the count
  // would never reach the cap.
  for (int i = 0; g3.statecount < G3_MAX_STATES; ++i) g3fog(0, 200 + i, 2, 1, 2, 3);
  int last = g3.stateindex;
  g3fog(0, 99999, 2, 1, 2, 3);
  EXPECT_EQ(g3.statecount, G3_MAX_STATES);
  // At the cap a new fog setting gets no state of its own and the index stays on the last one,
  // although g3.fogfar still takes the new distance.
  EXPECT_EQ(g3.stateindex, last);
  EXPECT_EQ(g3.fogfar, 99999.0);
}

TEST_F(G3ContextTest, SwitchingBackRestoresTheBoundTexture) {
  auto a = MakeTexture(4, 2, {});
  auto b = MakeTexture(5, 2, {});  // same flags: binding it does not execute at once
  g3texbind(4);
  g3flushbatch();
  G3Context* other = g3newcontext(rec->device(), nullptr, 0, 320, 240, 16, 16, 0);
  g3setcontext(other);
  EXPECT_EQ(g3.texture, 0);
  g3texbind(5);
  g3flushbatch();
  g3setcontext(ctx);
  EXPECT_EQ(g3.texture, 4);
  EXPECT_EQ(g3.boundtexture, &a->entry);
  // The texture comes back as part of the switch itself, without a bind command being queued.
  EXPECT_EQ(QueuedCommands(), 0);
  g3setcontext(other);
  EXPECT_EQ(g3.texture, 5);
  g3disposecontext(other);
}

TEST_F(G3ContextTest, MatrixChangedJustBeforeASwitchIsKept) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  G3Context* other = g3newcontext(rec->device(), nullptr, 0, 640, 480, 16, 16, 0);
  g3translate(0.5, 0, 0);  // nothing queued: no execution before the switch
  g3setcontext(other);
  g3setcontext(ctx);
  g3setintensity(1.0);
  Triangle();
  g3drawframe();
  auto bands = rec->take();
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].translucent.size(), 1u);
  // The first vertex has x = -1 + 0.5 = -0.5 at depth 5, which projects to -0.1, or 0.45 of the
  // width: about 288 pixels. Had the translation been lost, it would be -0.2 and about 256.
  EXPECT_NEAR(bands[0].translucent[0].vertices[0].x, (0.5 - 0.05) * (640 - 1e-6), 1e-9);
  g3disposecontext(other);
}

// Without a context the library reports a software device, even though the fixture's device is a
// hardware one; the answer changes back once ctx is current again.
TEST_F(G3ContextTest, NullContextLeavesNoCurrentContext) {
  EXPECT_EQ(g3setcontext(nullptr), ctx);
  EXPECT_EQ(g3getcontext(), nullptr);
  EXPECT_EQ(g3.texdevice, nullptr);
  EXPECT_EQ(g3issoftwaredevice(), 1);
  g3setcontext(ctx);
  EXPECT_EQ(g3.texdevice, rec->device());
  EXPECT_EQ(g3issoftwaredevice(), 0);
}

namespace {
std::vector<int> swbands;
void SwDraw(void*, G3BandLists* b) {
  swbands.push_back(b->band);
  EXPECT_EQ(b->translucent, nullptr);
  EXPECT_EQ(b->count, 651);
  EXPECT_EQ(b->lists, reinterpret_cast<void**>(g3.swbuckets[b->band]));
  // Both sides are null tests: 2D items come with band 0 alone, and just when the 2D list is not
  // empty.
  EXPECT_EQ(b->items2d == nullptr, b->band != 0 || g3.head2d == nullptr);
}
}  // namespace

TEST(G3SoftwareDevice, AcceptsFramesAndHandsEveryBandOver) {
  g3init(0, 0, nullptr);
  G3Device* d = g3newdevice();
  g3setdrawlistscallback(d, SwDraw);
  G3Context* c = g3newcontextbuffer(d, 320, 200, 8);
  g3setcontext(c);
  EXPECT_EQ(g3issoftwaredevice(), 1);
  EXPECT_EQ(g3.depthbiastable[1], 2.0 * std::pow(2.0, 1.05 - 32));
  g3frustum(-1, 1, -1, 1, 1, 100);
  const double bands[1] = {10};
  swbands.clear();
  g3beginframe();
  g3setclipbands(1, bands);
  g3clear(G3CLEAR_COLOR);
  g3begin();
  // The vertices are written in place at the write position, which has to be moved past all three
  // before g3endpolygon.
  G3Vertex* v = g3.vtxptr;
  v[0] = G3Vertex{-1, -1, -5, 0, 0, 0, 0.5f, 0};
  v[1] = G3Vertex{1, -1, -5, 0, 0, 0, 0.5f, 0};
  v[2] = G3Vertex{0, 1, -5, 0, 0, 0, 0.5f, 0};
  g3.vtxptr = v + 3;
  g3endpolygon();
  g3drawframe();
  g3showframe();
  g3endframe();
  // One clip distance makes two bands, handed over from the highest down to 0. Both arrive
  // although the lone triangle, at depth 5, lies entirely on one side of the limit of 10.
  EXPECT_EQ(swbands, (std::vector<int>{1, 0}));
  EXPECT_EQ(d->frame, 1u);
  g3disposecontext(c);
  g3disposedevice(d);
  g3exit();
}

// Covers both ways geometry can be left over: the first triangle is flushed while no context is
// current, the second is still queued when ctx is set. Neither may show up in the next draw.
TEST_F(G3ContextTest, GeometryQueuedWithoutAContextIsNeverDrawn) {
  g3frustum(-1, 1, -1, 1, 1, 100);
  g3setcontext(nullptr);
  g3setintensity(1.0);
  Triangle();
  g3flushbatch();
  Triangle();
  g3setcontext(ctx);
  g3drawframe();
  EXPECT_TRUE(rec->take().empty());
}
