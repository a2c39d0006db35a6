// The texture cache: definitions by name, the cache files across runs, their
// checks, eviction, residency and the read-ahead on the worker.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/asyncreader.h"
#include "tests/support/sgi_file.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

// A verbatim 3-channel SGI file of the picture (shifted by `shift` so that
// files differ).
std::vector<uint8_t> SgiPicture(int w, int h, int shift) {
  // The sum is cut back to a byte, so bright samples wrap round instead of stopping at white: 250
  // shifted by 17 gives 267, stored as 11.
  auto pic = Picture(w, h, false);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(pic[i] + shift);
  return g3test::SgiFile(w, h, 3, AsPlanes(pic, w, h, 3));
}

// Fixture for the cache tests. A test defines textures from four small source files, takes copies
// of their levels, restarts the library and defines them again; the decode count then tells
// whether the second run used the cache files or the sources.
class CacheTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    // The read-only root comes from the base set-up, so the files are written after it. The shifts
    // 0, 17, 34 and 51 give each file its own bytes, and a level read from the wrong texture shows
    // up in a comparison.
    for (int i = 0; i < 4; ++i) WriteBytes(ro + Name(i), SgiPicture(64, 64, i * 17));
  }
  static std::string Name(int i) { return "tex" + std::to_string(i) + ".rgb"; }
  // The default class 2 matches the 64 x 64 sources (256 >> 2 is 64), so level 2 is the top level
  // and levels 0 and 1 have no data.
  bool Define(int id, int file, uint32_t flags = 0, int cls = 2) {
    return g3texdef(id, cls, Name(file).c_str(), flags, 1.0) != 0;
  }
  // Returns a copy, which stays valid when the level is evicted or the library restarted. A level
  // not in memory gives an empty vector, so two absent levels compare equal; a test that relies on
  // the contents must know that the level was there.
  static std::vector<uint8_t> Level(const TexCacheEntry* e, int l) {
    return e->levels[l] ? std::vector<uint8_t>(e->levels[l], e->levels[l] + e->sizes[l])
                        : std::vector<uint8_t>{};
  }
  // Directory entries after the header (no kept levels in these files).
  size_t Entries() const { return (FileSize(DirPath()) - TEXCACHE_HEADER) / TEXCACHE_ENTRY; }
};

// The first run decodes three sources and writes both cache files. The second must get its records
// from the directory and its levels from the data file, with the decode count unchanged.
TEST_F(CacheTest, SecondRunReadsTheCacheWithoutDecoding) {
  const uint32_t start = g3texdecodecount();
  std::vector<std::vector<uint8_t>> levels;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Define(i + 1, i));
    levels.push_back(Level(g3.textures[i + 1], 2));
  }
  EXPECT_EQ(g3texdecodecount(), start + 3);
  EXPECT_EQ(Entries(), 3u);
  auto header = ReadBytes(DirPath());
  // Both files begin with the same 16 bytes: four fixed bytes, the device signature from offset 4,
  // and zeros to the end.
  const uint8_t want[16] = {0x12, 0x00, 0xCE, 0xCA, 'T', 'E', 'S', 'T', 'D', 'E', 'V', '1', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header.data(), want, 16), 0);
  EXPECT_EQ(std::memcmp(ReadBytes(DatPath()).data(), want, 16), 0);
  // The record is copied by value because the restart comes before the comparison. Just the head
  // bytes and sizes are compared later; the level pointers in the copy belong to the first run.
  const TexCacheEntry first = *g3.textures[1];

  Restart();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Define(i + 1, i));
  EXPECT_EQ(g3texdecodecount(), start + 3);
  // Defining a texture from the cache files puts nothing on the device and leaves level 2 out of
  // memory; g3loadtexture below does both.
  EXPECT_EQ(device->creates, 0);
  TexCacheEntry* e = g3.textures[1];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::memcmp(e->head, first.head, 24), 0);
  EXPECT_EQ(std::memcmp(e->sizes, first.sizes, sizeof e->sizes), 0);
  EXPECT_TRUE(e->flags & TEXFLAG_INFILES);
  EXPECT_EQ(e->levels[2], nullptr);
  for (int i = 0; i < 3; ++i) {
    g3loadtexture(g3.textures[i + 1], 2);
    EXPECT_EQ(Level(g3.textures[i + 1], 2), levels[i]);
    // Each level has its own resident bit, the bit of level 0 shifted left by the level number.
    EXPECT_TRUE(g3.textures[i + 1]->flags & (TEXFLAG_RESIDENT0 << 2));
  }
  EXPECT_EQ(Entries(), 3u);  // nothing written again
}

// Cache files belong to the device signature they were written for. Under another signature the
// source is decoded again, and the single entry afterwards shows that the old directory was
// replaced and not added to.
TEST_F(CacheTest, FilesOfAnotherSignatureAreMadeAnew) {
  Restart("SOFTWARE");
  ASSERT_TRUE(Define(1, 0));
  const uint32_t decodes = g3texdecodecount();
  Restart("TESTDEV2");
  ASSERT_TRUE(Define(1, 0));
  EXPECT_EQ(g3texdecodecount(), decodes + 1);
  auto dir = ReadBytes(DirPath());
  EXPECT_EQ(std::memcmp(dir.data() + 4, "TESTDEV2", 8), 0);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(CacheTest, DataFileAboveTheLimitStartsAnewAtTheLimitIsKept) {
  ASSERT_TRUE(Define(1, 0));
  const uintmax_t size = FileSize(DatPath());
  struct Case {
    // The limit itself is still allowed: a file of exactly this size is kept, and one byte less is
    // enough to start anew.
    uintmax_t limit;
    bool reset;
  } cases[] = {{size, false}, {size - 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Both runs start from the same files.
    Restart();
    // Cleared for each case, so that the value read after the definition comes from this case's
    // limit check alone.
    g3setcachedisabled(0);
    SetLimit(c.limit);
    const uint32_t decodes = g3texdecodecount();
    ASSERT_TRUE(Define(1, 0));
    EXPECT_EQ(g3getcachedisabled() != 0, c.reset);
    EXPECT_EQ(g3texdecodecount(), decodes + (c.reset ? 1 : 0));
    EXPECT_EQ(Entries(), 1u);
    // The file made anew holds the same one texture, so it has the old size again.
    EXPECT_EQ(FileSize(DatPath()), size);
  }
}

TEST_F(CacheTest, SizeLimitLooksAtTheFileOfTheReadWriteRoot) {
  ASSERT_TRUE(Define(1, 0));
  Restart();
  // A large data file of the same name under the read-only root is not the
  // cache's own.
  WriteBytes(ro + "cache.tex", std::vector<uint8_t>(size_t(FileSize(DatPath())) + 100, 0));
  // The limit equals the size of the cache's own file, while the one under the read-only root is
  // 100 bytes larger. Measuring the wrong file would go over the limit and cause a decode.
  SetLimit(FileSize(DatPath()));
  const uint32_t decodes = g3texdecodecount();
  ASSERT_TRUE(Define(1, 0));
  EXPECT_FALSE(g3getcachedisabled());
  EXPECT_EQ(g3texdecodecount(), decodes);
}

TEST_F(CacheTest, BrokenDirectoryEntriesRebuildTheFiles) {
  ASSERT_TRUE(Define(1, 0));
  ASSERT_TRUE(Define(2, 1));
  const auto dir = ReadBytes(DirPath());
  const auto dat = ReadBytes(DatPath());
  // A 16-byte header and two entries of 108 bytes. The offsets patched below rest on this layout,
  // so the test stops here if it changes.
  ASSERT_EQ(dir.size(), 16u + 2 * 108u);
  // Stores a number with its high byte first, as the directory holds it: 0x7FFFFFFF becomes 7F FF
  // FF FF.
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
  };
  // The second entry starts at byte 124. The damage is done there, behind an intact first entry.
  const size_t second = 16 + 108;
  struct Case {
    const char* what;
    std::vector<uint8_t> dir, dat;
  } cases[] = {
      {"level size beyond its class", dir, dat},
      {"data beyond the data file", dir, dat},
      {"entry cut short", std::vector<uint8_t>(dir.begin(), dir.end() - 20), dat},
      {"data file cut short", dir, std::vector<uint8_t>(dat.begin(), dat.end() - 1)},
      {"kept level bytes missing", dir, dat},
  };
  // The level sizes start at byte 60 of an entry, four bytes each, so this is the size of level 2.
  put32(cases[0].dir, second + 60 + 4 * 2, 0x7FFFFFFF);
  // The last four bytes of an entry are its offset in the data file. Set to the file's length,
  // they leave no room for any level data.
  put32(cases[1].dir, second + 104, uint32_t(dat.size()));
  cases[4].dir[second + 84] = 0x10;  // level 4 kept, its bytes absent
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files are swapped while the library is stopped, so the damaged directory is what the
    // next start finds.
    StopLibrary();
    WriteBytes(DirPath(), c.dir);
    WriteBytes(DatPath(), c.dat);
    StartLibrary();
    const uint32_t decodes = g3texdecodecount();
    ASSERT_TRUE(Define(2, 1));
    EXPECT_EQ(g3texdecodecount(), decodes + 1);
    // One bad entry discards the whole directory, the sound first entry included: what remains is
    // the texture just decoded.
    EXPECT_EQ(Entries(), 1u);
    g3loadtexture(g3.textures[2], 4);
    // Level 4 is 16 x 16 texels of four bytes, 1024 in all.
    EXPECT_EQ(g3.textures[2]->sizes[4], 1024u);
  }
}

// An entry with a foreign signature does not spoil the rest of the directory. Its kept level bytes
// follow it in the file, and the reader has to step over them to find the next entry.
TEST_F(CacheTest, EntryOfAnotherSignatureIsSkippedWithItsKeptLevels) {
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  ASSERT_TRUE(Define(2, 1));
  auto dir = ReadBytes(DirPath());
  // Header, first entry, the 1024 bytes of its kept level 4, second entry. The kept bytes stand
  // directly behind the entry they belong to.
  ASSERT_EQ(dir.size(), 16u + 108u + 1024u + 108u);
  // An entry starts with its own eight-byte signature, apart from the one in the file header,
  // which stays valid here.
  std::memcpy(dir.data() + 16, "OTHERSIG", 8);
  StopLibrary();
  WriteBytes(DirPath(), dir);
  StartLibrary();
  const uint32_t decodes = g3texdecodecount();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Define(2, 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bad texture directory entry"),
            std::string::npos);
  // The second texture was found without a decode, so the reader skipped 108 + 1024 bytes and not
  // just the entry. The first texture is unknown now and costs one decode below.
  EXPECT_EQ(g3texdecodecount(), decodes);
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  EXPECT_EQ(g3texdecodecount(), decodes + 1);
}

// A kept level is in memory and on the device straight after the definition, without a call of
// g3loadtexture, while the ordinary level 2 is still absent.
TEST_F(CacheTest, KeptLevelsComeFromTheDirectoryAndStayResident) {
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  const auto kept = Level(g3.textures[1], 4);
  Restart();
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  TexCacheEntry* e = g3.textures[1];
  EXPECT_EQ(Level(e, 4), kept);
  EXPECT_TRUE(e->flags & (TEXFLAG_RESIDENT0 << 4));
  EXPECT_TRUE(e->flags & (TEXFLAG_KEPT0 << 4));
  EXPECT_EQ(e->levels[2], nullptr);
}

TEST_F(CacheTest, KeptLevelsOfTexturesAFlightDoesNotDefineOutliveTheFlight) {
  // Flight 1 writes a texture with a kept level; flight 2, on a new device,
  // reads the directory (and with it the kept level) but defines another
  // texture only; flight 3 on the same device then defines the first one.
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  const auto kept = Level(g3.textures[1], 4);
  // Two empty copies would compare equal at the end, so the level has to be there now.
  ASSERT_FALSE(kept.empty());
  Restart();
  ASSERT_TRUE(Define(2, 1));
  // Here the library alone is shut down and started; the device and its context go on, unlike in
  // Restart.
  g3exit();
  g3init(0, 0, nullptr);
  g3setcontext(nullptr);
  g3setcontext(ctx);
  ASSERT_TRUE(Define(1, 0, G3TEX_KEPT0 << 4));
  TexCacheEntry* e = g3.textures[1];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Level(e, 4), kept);
  EXPECT_TRUE(e->flags & (TEXFLAG_RESIDENT0 << 4));
}

// Id and name decide whether a definition is a repeat. The second call has other flags and another
// class, yet the record, the decode count and both files stay as they were.
TEST_F(CacheTest, SameIdAndNameTwiceTouchesNothing) {
  ASSERT_TRUE(Define(7, 0));
  const auto dir = FileSize(DirPath()), dat = FileSize(DatPath());
  const uint32_t decodes = g3texdecodecount();
  TexCacheEntry* e = g3.textures[7];
  ASSERT_TRUE(Define(7, 0, G3TEX_LIT, 0));
  EXPECT_EQ(g3.textures[7], e);
  EXPECT_EQ(g3texdecodecount(), decodes);
  EXPECT_EQ(FileSize(DirPath()), dir);
  EXPECT_EQ(FileSize(DatPath()), dat);
  char name[256];
  ASSERT_TRUE(g3gettexname(7, name));
  EXPECT_STREQ(name, "tex0.rgb");
}

// An animation defines one slot with frame after frame, every frame again
// and again: once each frame's file is known, no file is opened for it.
TEST_F(CacheTest, FramesDefinedAgainInOneSlotOpenNoSourceFile) {
  // The first definition opens the cache files, a change of the disk.
  for (int round = 0; round < 2; ++round)
    for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(Define(5, frame));
  // The counts are taken after two full rounds. By then the files are cached and each frame's
  // source has been looked up since the last change of the disk.
  const uint32_t opens = TexCacheSourceOpens(), decodes = g3texdecodecount();
  for (int round = 0; round < 3; ++round)
    for (int frame = 0; frame < 4; ++frame) {
      ASSERT_TRUE(Define(5, frame));
      char name[256];
      ASSERT_TRUE(g3gettexname(5, name));
      EXPECT_EQ(name, Name(frame));
    }
  EXPECT_EQ(TexCacheSourceOpens(), opens);
  EXPECT_EQ(g3texdecodecount(), decodes);
}

// A source the program writes through the file manager (read back from
// where it was written), or a read-only root set anew, is looked up again.
TEST_F(CacheTest, SourceWrittenOrRootChangedIsLookedUpAgain) {
  ASSERT_TRUE(Define(5, 0));
  const std::vector<uint8_t> before = Level(g3.textures[5], 2);
  // Slot 5 takes another name in between. Defining it with the same name twice running would count
  // as a repeat and return without looking at the source.
  ASSERT_TRUE(Define(5, 1));
  const std::vector<uint8_t> other = SgiPicture(64, 64, 99);
  mfHandle h = mfOpenFile(Name(0).c_str(), MF_CREATE);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(mfWrite(h, other.data(), uint32_t(other.size())), other.size());
  ASSERT_TRUE(mfClose(h));
  const uint32_t decodes = g3texdecodecount();
  ASSERT_TRUE(Define(5, 0));
  // The cache still holds an entry for this name, but the newly written source has to be decoded
  // in its place.
  EXPECT_EQ(g3texdecodecount(), decodes + 1);
  const std::vector<uint8_t> written = Level(g3.textures[5], 2);
  EXPECT_NE(written, before);

  // Another read-only root whose tex2.rgb differs from the first root's.
  const std::string second = top + "second/";
  std::filesystem::create_directories(second);
  WriteBytes(second + Name(2), SgiPicture(64, 64, 200));
  ASSERT_TRUE(Define(5, 2));
  const std::vector<uint8_t> first = Level(g3.textures[5], 2);
  // Moves the slot off tex2.rgb again, so that the definition under the new root is not taken for
  // a repeat.
  ASSERT_TRUE(Define(5, 1));
  ASSERT_TRUE(mfSetRORoot(second.c_str()));
  ASSERT_TRUE(Define(5, 2));
  EXPECT_NE(Level(g3.textures[5], 2), first);
  ASSERT_TRUE(mfSetRORoot(ro.c_str()));
}

// Two ids of one source point to one record with a count of its users. Freeing an id clears that
// slot and lowers the count, and the record lives on for the other id.
TEST_F(CacheTest, TwoIdsOfOneSourceShareTheRecord) {
  ASSERT_TRUE(Define(1, 0));
  ASSERT_TRUE(Define(2, 0));
  ASSERT_EQ(g3.textures[1], g3.textures[2]);
  TexCacheEntry* e = g3.textures[1];
  EXPECT_EQ(e->refcount, 2);
  g3texfree(1);
  EXPECT_EQ(g3.textures[1], nullptr);
  EXPECT_EQ(g3.textures[2], e);
  EXPECT_EQ(e->refcount, 1);
  char name[256];
  EXPECT_FALSE(g3gettexname(1, name));
}

TEST_F(CacheTest, IdsOutsideTheRangeAndMissingSourcesAreRefused) {
  for (int id : {0, 650, 651, -1}) EXPECT_FALSE(Define(id, 0)) << id;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g3texdef(3, 2, "nowhere", 0, 1.0));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g3.textures[3], nullptr);
}

TEST_F(CacheTest, NameOnlyDefinitionLoadsNothing) {
  ASSERT_TRUE(Define(4, 0));
  ASSERT_TRUE(g3texdef(4, 2, "skin-to-come", G3TEX_NAMEONLY, 1.0));
  // A name-only definition also takes away the record the slot had before. The name is stored
  // though no source of that name exists.
  EXPECT_EQ(g3.textures[4], nullptr);
  char name[256];
  ASSERT_TRUE(g3gettexname(4, name));
  EXPECT_STREQ(name, "skin-to-come");
}

TEST_F(CacheTest, LevelOfUnknownSizeIsReportedAndOnlyStamped) {
  ASSERT_TRUE(Define(1, 0));
  TexCacheEntry* e = g3.textures[1];
  // The texture starts at class 2, so level 0 has no size and there is nothing to load for it.
  ASSERT_EQ(e->sizes[0], 0u);
  const uint16_t flags = e->flags;
  const uint32_t stamp = e->usestamp;
  testing::internal::CaptureStderr();
  g3loadtexture(e, 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("TexCache::g3loadtexture  DON'T KNOW TEX SIZE!"),
            std::string::npos);
  EXPECT_EQ(e->flags, flags);
  EXPECT_NE(e->usestamp, stamp);
}

// At the wrap all stamps go back to 0 and counting resumes at 1. Without that, the old stamp of
// texture 2 would be larger than the new 1, and the texture used longest ago would look like the
// latest.
TEST_F(CacheTest, UseCounterWrapResetsEveryStamp) {
  ASSERT_TRUE(Define(1, 0));
  ASSERT_TRUE(Define(2, 1));
  g3loadtexture(g3.textures[2], 2);
  TexCacheSetCounter(0xFFFFFFFFu);
  g3loadtexture(g3.textures[1], 2);
  EXPECT_EQ(TexCacheGetStats().counter, 1u);
  EXPECT_EQ(g3.textures[1]->usestamp, 1u);
  EXPECT_EQ(g3.textures[2]->usestamp, 0u);
}

TEST_F(CacheTest, EvictionKeepsTheBudgetAndLevelsReadBackIntact) {
  // A texture takes 16384 + 4096 + 1024 = 21504 bytes for levels 2 to 4. Four of them need 86016,
  // so earlier levels must leave memory while later ones are defined.
  Restart("TESTDEV1", 30000);  // about one texture's levels
  std::vector<std::vector<uint8_t>> top;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Define(i + 1, i));
    top.push_back(Level(g3.textures[i + 1], 2));
  }
  // Each definition brings the bytes held back under the budget first.
  EXPECT_LT(TexCacheGetStats().held, 30000u + 21504u);
  EXPECT_EQ(g3.textures[1]->levels[2], nullptr);
  for (int i = 0; i < 4; ++i) {
    g3loadtexture(g3.textures[i + 1], 2);
    EXPECT_EQ(Level(g3.textures[i + 1], 2), top[i]) << i;
  }
  const uint32_t held = TexCacheGetStats().held;
  g3.texcache->Evict(0);
  EXPECT_EQ(TexCacheGetStats().held, held);
}

TEST_F(CacheTest, WithoutCacheFilesLevelsStayInMemory) {
  StopLibrary();
  // A directory at the data file's path makes creating the file fail. It has to be in place before
  // the library starts.
  std::filesystem::create_directories(DatPath());  // the data file cannot be made
  // The budget is smaller than the 21504 bytes of a single texture, yet no top level may be
  // dropped: without cache files there is nowhere to read it back from.
  StartLibrary("TESTDEV1", 20000);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Define(i + 1, i));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create"), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(g3.textures[i]->flags & TEXFLAG_INFILES);
    EXPECT_NE(g3.textures[i]->levels[2], nullptr);
  }
}

TEST_F(CacheTest, LevelTheDeviceRefusesStaysNonResident) {
  ASSERT_TRUE(Define(1, 0));
  ASSERT_TRUE(Define(2, 1));
  // Puts two levels of the first texture on the device, so that there is something to give up.
  // Both are freed for the refused level, which explains the count of 2 below.
  g3loadtexture(g3.textures[1], 3);
  g3loadtexture(g3.textures[1], 4);
  ASSERT_TRUE(g3.textures[1]->flags & (TEXFLAG_RESIDENT0 << 4));
  device->refuse = true;
  g3loadtexture(g3.textures[2], 2);
  EXPECT_FALSE(g3.textures[2]->flags & (TEXFLAG_RESIDENT0 << 2));
  // Older resident levels were given up to make room.
  EXPECT_EQ(device->frees, 2);
  EXPECT_FALSE(g3.textures[1]->flags & (TEXFLAG_RESIDENT0 << 4));
}

TEST_F(CacheTest, DeviceWithoutRecordFailsTheDefinition) {
  device->norecord = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Define(1, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("couldn't load tex0.rgb"), std::string::npos);
  // The failed definition leaves no entry behind, so a later run cannot find a texture that was
  // not loaded.
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(CacheTest, ReadAheadOnTheWorkerFillsTheLevel) {
  ASSERT_TRUE(Define(1, 0));
  const auto level = Level(g3.textures[1], 2);
  Restart();
  ASSERT_TRUE(Define(1, 0));
  TexCacheEntry* e = g3.textures[1];
  ASSERT_EQ(e->levels[2], nullptr);
  g3.texcache->Prefetch(e, 2, 1.0);
  // Waits for the worker in steps of a millisecond, at most 2000 of them, so a read that does not
  // arrive fails the test instead of hanging it. CollectRead takes the finished read over on this
  // thread.
  for (int i = 0; i < 2000 && !e->levels[2]; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g3.texcache->CollectRead();
  }
  EXPECT_EQ(Level(e, 2), level);
  // Read-ahead brings the level into memory only; it goes to the device at its first use.
  EXPECT_FALSE(e->flags & (TEXFLAG_RESIDENT0 << 2));
  g3loadtexture(e, 2);
  EXPECT_TRUE(e->flags & (TEXFLAG_RESIDENT0 << 2));
}

// Holds the requests handed to the worker until the test completes them.
struct HeldQueue : mfAsyncQueue {
  // Oldest request first. The requests are not owned here, just remembered until they are
  // completed.
  std::vector<mfReadRequest*> held;
  bool Enqueue(mfReadRequest* r) override {
    held.push_back(r);
    return true;
  }
  // Reads the oldest one and completes it, reporting at most `count` bytes.
  void Complete(uint32_t count) {
    // At least one request must be held. It leaves the list before its completion runs, so the
    // list is already up to date if the completion hands over another.
    mfReadRequest* r = held.front();
    held.erase(held.begin());
    const uint32_t n = r->file->ReadAt(r->buffer, r->length, r->offset, r->origin);
    // The buffer receives all the bytes, but the smaller number is reported. With 16384 read and a
    // count of 100, the request looks like a short read of 100 bytes.
    r->count = n < count ? n : count;
    r->done = 1;
    r->completion(r);
  }
};

// Replaces the worker with a queue that the test completes by hand, so the order and outcome of
// the reads do not depend on timing.
class HeldReadTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // The first round writes the cache files and supplies the expected levels. After the restart
    // the same definitions come from the files with their levels absent, which gives Prefetch
    // something to read.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Define(i + 1, i));
    for (int i = 0; i < 3; ++i) levels.push_back(Level(g3.textures[i + 1], 2));
    Restart();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Define(i + 1, i));
    // The real reader goes before the held queue takes its place.
    DestroyAsyncReader();
    mfFile::SetAsyncQueue(&queue);
  }
  void TearDown() override {
    while (!queue.held.empty()) queue.Complete(0);
    // The library must let go of the queue before this fixture is destroyed, as the queue is a
    // member of it. Requests still held were completed before this, with zero bytes.
    mfFile::SetAsyncQueue(nullptr);
    CreateAsyncReader();
    CacheTest::TearDown();
  }
  HeldQueue queue;
  // Level 2 as first decoded; index 0 belongs to texture 1.
  std::vector<std::vector<uint8_t>> levels;
};

TEST_F(HeldReadTest, RequestsOlderThanTenFramesAreDropped) {
  g3.texcache->Prefetch(g3.textures[1], 2, 1.0);  // in flight
  g3.texcache->Prefetch(g3.textures[2], 2, 1.0);  // waits
  ASSERT_EQ(queue.held.size(), 1u);
  EXPECT_EQ(TexCacheGetStats().queued, 1u);
  // Exactly ten frames old is still kept; the eleventh frame drops the request. The read in flight
  // is not part of the queued count.
  device->dev->frame += 10;
  g3.texcache->DropStaleRequests();
  EXPECT_EQ(TexCacheGetStats().queued, 1u);
  device->dev->frame += 1;
  g3.texcache->DropStaleRequests();
  EXPECT_EQ(TexCacheGetStats().queued, 0u);
}

TEST_F(HeldReadTest, QueueIsServedBySmallerPriorityFirst) {
  g3.texcache->Prefetch(g3.textures[1], 2, 0.0);  // in flight at once
  g3.texcache->Prefetch(g3.textures[2], 2, 5.0);
  g3.texcache->Prefetch(g3.textures[3], 2, 2.0);
  // The full size of level 2, 64 x 64 texels of four bytes, so the read counts as complete.
  queue.Complete(16384);
  g3.texcache->CollectRead();
  g3.texcache->StartNextRead();
  ASSERT_EQ(queue.held.size(), 1u);
  // The levels of a texture lie one after another in the data file, so level 2 starts behind the
  // sizes of levels 0 and 1. The offset shows that texture 3 with priority 2 went before texture 2
  // with 5, though it was requested later.
  EXPECT_EQ(queue.held[0]->offset, int32_t(g3.textures[3]->dataoffset + g3.textures[3]->sizes[0] +
                                            g3.textures[3]->sizes[1]));
  EXPECT_EQ(Level(g3.textures[1], 2), levels[0]);
}

TEST_F(HeldReadTest, ShortReadIsDiscardedAndTheLevelReadAgain) {
  TexCacheEntry* e = g3.textures[1];
  g3.texcache->Prefetch(e, 2, 1.0);
  ASSERT_EQ(queue.held.size(), 1u);
  testing::internal::CaptureStderr();
  queue.Complete(100);
  g3.texcache->CollectRead();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e->levels[2], nullptr);
  // The failed read must also free the in-flight place, or no further read could start.
  EXPECT_FALSE(TexCacheGetStats().inflight);
  g3loadtexture(e, 2);
  EXPECT_EQ(Level(e, 2), levels[0]);
}

TEST_F(HeldReadTest, UsingALevelThatWaitsInTheQueueReadsItAtOnce) {
  g3.texcache->Prefetch(g3.textures[1], 2, 1.0);
  g3.texcache->Prefetch(g3.textures[2], 2, 1.0);
  // The first request occupies the reader and is not completed, so the second can only wait. The
  // level therefore comes from a direct read, and its request leaves the queue so that it is not
  // read twice.
  g3loadtexture(g3.textures[2], 2);
  EXPECT_EQ(Level(g3.textures[2], 2), levels[1]);
  EXPECT_EQ(TexCacheGetStats().queued, 0u);
}

// A name without an extension is tried with .tif before the bare name. With an extension, the name
// itself comes first, then .tif and .rgb in place of the last extension. A leading dot or a dot in
// a folder name does not count as an extension.
TEST_F(CacheTest, SourceNamesAreTriedInOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* opened;
  } cases[] = {
      {"grass", {"grass.tif", "grass"}, "grass.tif"},
      {"grass", {"grass"}, "grass"},
      {"grass", {"grass.rgb"}, "grass.rgb"},
      {"a.b.c", {"a.b.c", "a.b.tif"}, "a.b.c"},
      {"a.b.c", {"a.b.tif", "a.b.rgb"}, "a.b.tif"},
      {"a.b.c", {"a.b.rgb"}, "a.b.rgb"},
      {".hidden", {".hidden.tif", ".hidden"}, ".hidden.tif"},
      {"dir.x/sky", {"dir.x/sky.rgb"}, "dir.x/sky.rgb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = top + "/src/";
    // Emptied for each case, since a file left from the case before could be opened instead.
    std::filesystem::remove_all(folder);
    for (const char* f : c.files) WriteBytes(folder + f, {1, 2, 3});
    ASSERT_TRUE(mfSetRORoot(folder.c_str()));
    mfHandle h = TexCache::OpenTextureSource(c.name, MF_READ);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mfGetFile(h)->Path(), folder + c.opened);
    mfClose(h);
  }
  EXPECT_EQ(TexCache::OpenTextureSource(std::string(256, 'a').c_str(), MF_READ), 0u);
}

// Class, flags and the last argument all enter the key of a texture with a source, and a missing
// source gives 0. A name-only key needs no source and ignores the class and the last argument: 2
// and 1.0 give the same key as 0 and 7.0.
TEST_F(CacheTest, TextureKeys) {
  std::string name = Name(0);
  const uint32_t base = g3computetexkey(2, name.c_str(), 0, 1.0);
  EXPECT_NE(base, 0u);
  EXPECT_EQ(g3computetexkey(2, name.c_str(), 0, 1.0), base);
  EXPECT_NE(g3computetexkey(1, name.c_str(), 0, 1.0), base);
  EXPECT_NE(g3computetexkey(2, name.c_str(), 0, 2.0), base);
  EXPECT_NE(g3computetexkey(2, name.c_str(), G3TEX_LIT, 1.0), base);
  EXPECT_EQ(g3computetexkey(2, "nowhere", 0, 1.0), 0u);
  const uint32_t nameonly = g3computetexkey(2, "nowhere", G3TEX_NAMEONLY, 1.0);
  EXPECT_NE(nameonly, 0u);
  EXPECT_EQ(g3computetexkey(0, "nowhere", G3TEX_NAMEONLY, 7.0), nameonly);
}

}  // namespace
