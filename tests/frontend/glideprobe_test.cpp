#include "frontend/glideprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A fake Glide library: what its query functions report, and how often the
// probe called init and shutdown.
GrHwConfiguration g_board;
int g_inits = 0, g_shutdowns = 0;

void FakeInit() { ++g_inits; }
void FakeShutdown() { ++g_shutdowns; }
FxBool FakeQueryBoards(GrHwConfiguration* hw) {
  hw->num_sst = g_board.num_sst;
  return g_board.num_sst > 0;
}
FxBool FakeQueryHardware(GrHwConfiguration* hw) {
  *hw = g_board;
  return 1;
}

const GlideEntryPoints kFull{FakeInit, FakeShutdown, FakeQueryBoards, FakeQueryHardware};

GrHwConfiguration Board(int count, GrSstType type, int fbRam, bool sli, int rev = 2) {
  GrHwConfiguration hw{};
  hw.num_sst = count;
  hw.SSTs[0].type = type;
  if (type == GR_SSTTYPE_SST96) {
    hw.SSTs[0].sstBoard.SST96Config.fbRam = fbRam;
  } else {
    hw.SSTs[0].sstBoard.VoodooConfig.fbRam = fbRam;
    hw.SSTs[0].sstBoard.VoodooConfig.fbiRev = rev;
    hw.SSTs[0].sstBoard.VoodooConfig.sliDetect = sli;
  }
  return hw;
}

// Runs the probe and answers what it logged (the log goes to stderr while
// no platform object exists).
std::string Probe(const GlideEntryPoints* library) {
  g_inits = g_shutdowns = 0;
  testing::internal::CaptureStderr();
  ProbeGlideWith(library);
  return testing::internal::GetCapturedStderr();
}

TEST(GlideProbe, WithoutTheLibraryTheRecordKeepsItsStartValues) {
  Probe(nullptr);
  const CGlideProbe& r = GlideProbeResult;
  EXPECT_EQ(r.modeCount, 0);
  EXPECT_EQ(r.present, 0);
  EXPECT_EQ(r.memoryMB, 0);
  for (const CScreenMode& m : r.modes) {
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 480);
    EXPECT_EQ(m.depth, 8);
  }
}

TEST(GlideProbe, LibraryWithoutBoardQueryFindsNothing) {
  const GlideEntryPoints partial{FakeInit, FakeShutdown, nullptr, FakeQueryHardware};
  EXPECT_EQ(Probe(&partial), "");
  EXPECT_EQ(GlideProbeResult.modeCount, 0);
  EXPECT_EQ(GlideProbeResult.present, 0);
}

TEST(GlideProbe, LibraryButNoBoardOffersTheTwoSmallModes) {
  g_board = Board(0, GR_SSTTYPE_VOODOO, 0, false);
  EXPECT_EQ(Probe(&kFull), "We think Glide can support 2 resolutions\n");
  const CGlideProbe& r = GlideProbeResult;
  ASSERT_EQ(r.modeCount, 2);
  EXPECT_EQ(r.modes[0].width, 512);
  EXPECT_EQ(r.modes[0].height, 384);
  EXPECT_EQ(r.modes[0].depth, 16);
  EXPECT_EQ(r.modes[1].width, 640);
  EXPECT_EQ(r.present, 0);
  EXPECT_EQ(g_inits, 0);
}

TEST(GlideProbe, Voodoo2PairWithEightMegabytesOffersAllModes) {
  g_board = Board(1, GR_SSTTYPE_Voodoo2, 8, true, 0x21);
  EXPECT_EQ(Probe(&kFull),
            "found a glide board\nVoodoo2 ram 16MB rev 21h\nWe think Glide can support 6 resolutions\n");
  const CGlideProbe& r = GlideProbeResult;
  EXPECT_EQ(r.memoryMB, 16);
  ASSERT_EQ(r.modeCount, 6);
  EXPECT_EQ(r.modes[5].width, 1600);
  EXPECT_EQ(r.modes[5].height, 1200);
  EXPECT_TRUE(r.has800 && r.has1024 && r.has1280 && r.has1600);
  EXPECT_EQ(r.present, 1);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(g_shutdowns, 1);
}

TEST(GlideProbe, SmallVoodooOffersTwoModesAndNoFlag) {
  g_board = Board(1, GR_SSTTYPE_VOODOO, 2, false, 1);
  EXPECT_EQ(Probe(&kFull), "found a glide board\nVoodoo ram 2MB rev 1h\nWe think Glide can support 2 resolutions\n");
  const CGlideProbe& r = GlideProbeResult;
  EXPECT_EQ(r.modeCount, 2);
  EXPECT_FALSE(r.has800 || r.has1024 || r.has1280 || r.has1600);
  EXPECT_EQ(r.present, 1);
}

TEST(GlideProbe, RushAndAT3DBoards) {
  g_board = Board(1, GR_SSTTYPE_SST96, 4, false);
  EXPECT_EQ(Probe(&kFull), "found a glide board\nSST96 Rush ram 4MB\nWe think Glide can support 3 resolutions\n");
  EXPECT_TRUE(GlideProbeResult.has800);
  EXPECT_FALSE(GlideProbeResult.has1024);

  g_board = Board(1, GR_SSTTYPE_AT3D, 0, false);
  EXPECT_EQ(Probe(&kFull), "found a glide board\nWe think Glide can support 2 resolutions\n");
  EXPECT_EQ(GlideProbeResult.memoryMB, 0);
  EXPECT_EQ(GlideProbeResult.present, 1);
}

TEST(GlideProbe, InitAndShutdownOnlyWhenBothExist) {
  g_board = Board(1, GR_SSTTYPE_VOODOO, 4, false);
  const GlideEntryPoints noShutdown{FakeInit, nullptr, FakeQueryBoards, FakeQueryHardware};
  Probe(&noShutdown);
  EXPECT_EQ(g_inits, 0);
  EXPECT_EQ(GlideProbeResult.modeCount, 3);
}

// The table has six entries: a second probe starts counting anew.
TEST(GlideProbe, ProbingTwiceFindsTheSame) {
  g_board = Board(1, GR_SSTTYPE_Voodoo2, 12, true);
  Probe(&kFull);
  Probe(&kFull);
  EXPECT_EQ(GlideProbeResult.modeCount, 6);
  g_board = Board(1, GR_SSTTYPE_VOODOO, 2, false);
  Probe(&kFull);
  EXPECT_EQ(GlideProbeResult.modeCount, 2);
  EXPECT_FALSE(GlideProbeResult.has800);
}

}  // namespace

// The probe through the Glide layer the program links, with the boards it
// can be told to describe.
TEST(GlideProbe, FindsTheBoardTheGlideLayerDescribes) {
  struct Case {
    const char* board;
    bool present;
    int memoryMB, modeCount;
  };
  const Case cases[] = {
      {"type=3,fb=8,sli=1", true, 16, 6},
      {"type=0,fb=2", true, 2, 2},
      {"type=1,fb=4", true, 4, 3},
      {"none", false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    setenv("VELTARO_GLIDE_BOARD", c.board, 1);
    ProbeGlide();
    EXPECT_EQ(GlideProbeResult.present != 0, c.present);
    EXPECT_EQ(GlideProbeResult.memoryMB, c.memoryMB);
    EXPECT_EQ(GlideProbeResult.modeCount, c.modeCount);
  }
  unsetenv("VELTARO_GLIDE_BOARD");
}
