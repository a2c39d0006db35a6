#include "foundation/filemgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/asyncreader.h"
#include "foundation/crc32.h"
#include "foundation/replacefile.h"
#include "mf_fixture.h"

namespace {

using mftest::Exists;
using mftest::ReadAll;
using mftest::WriteAll;

class FileManager : public mftest::RootsTest {};

TEST(FileManagerAbsent, EveryFunctionAnswersNothing) {
  char buf[16] = "x";
  EXPECT_FALSE(mfSetRORoot("/tmp"));
  EXPECT_EQ(mfOpenFile("x", MF_READ), 0u);
  EXPECT_EQ(mfRead(1, buf, 1), 0u);
  EXPECT_FALSE(mfClose(1));
  EXPECT_FALSE(mfFileExists("x"));
  EXPECT_FALSE(mfDeleteFile("x"));
  EXPECT_FALSE(mfLocateFile(buf, sizeof buf));
  EXPECT_EQ(mfCreateTempFile(), 0u);
}

// The free-flight mission is written into the read-write root (the cache)
// and flown from there, even when the read-only root holds an older one.
TEST_F(FileManager, AFileThisRunWroteIsReadBackFromWhereItWasWritten) {
  WriteAll(ro + "Missions/deep/_temp.mis", "the previous flight");
  WriteAll(rw + "Stale.txt", "never written by this run");
  mfHandle h = mfOpenFile("Missions\\deep/_temp.mis", MF_CREATE);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mfWrite(h, "hello", 5), 5u);
  EXPECT_TRUE(mfClose(h));
  EXPECT_EQ(ReadAll(rw + "Missions/deep/_temp.mis"), "hello");
  EXPECT_EQ(Slurp("missions/DEEP/_TEMP.MIS"), "hello");
  // Files of the read-write root that this run did not write stay unread.
  EXPECT_FALSE(mfFileExists("Stale.txt"));
  // Once deleted, the read roots answer again.
  EXPECT_TRUE(mfDeleteFile("Missions/deep/_temp.mis"));
  EXPECT_EQ(Slurp("Missions/deep/_temp.mis"), "the previous flight");
  // One folder for both roots reads the written file too.
  h = mfOpenFile("Missions/deep/_temp.mis", MF_CREATE);
  mfWrite(h, "again", 5);
  mfClose(h);
  SetRoots(rw, alt, rw);
  EXPECT_EQ(Slurp("missions/DEEP/_TEMP.MIS"), "again");
}

// Reads are confined to their roots as writes are: no name that climbs out
// of them, or is absolute, opens anything, and no search lists outside.
TEST_F(FileManager, ReadsNeverLeaveTheRoots) {
  WriteAll(top + "/outside.txt", "secret");
  WriteAll(ro + "scenes/inside.txt", "inside");
  const std::string outside = top + "/outside.txt";
  testing::internal::CaptureStderr();
  for (const std::string& name : {std::string("../outside.txt"), std::string("scenes/../../outside.txt"),
                                  std::string("..\\outside.txt"), outside,
                                  std::string("../../../../../../../../etc/passwd")}) {
    EXPECT_EQ(mfOpenFile(name.c_str(), MF_READ), 0u) << name;
    EXPECT_FALSE(mfFileExists(name.c_str())) << name;
    EXPECT_EQ(mfGetFileCRCSlow(name.c_str()), 0u) << name;
  }
  std::vector<std::string> listed;
  mfFind("../*.*", [](const mfFindData* d, uintptr_t c) { reinterpret_cast<std::vector<std::string>*>(c)->push_back(d->name.c_str()); },
         reinterpret_cast<uintptr_t>(&listed));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(listed.empty());
  EXPECT_NE(log.find("does not name a file inside the data roots"), std::string::npos) << log;
  // A ".." that stays inside is still a name of the root.
  EXPECT_EQ(Slurp("scenes/../scenes/inside.txt"), "inside");
}

TEST_F(FileManager, AppendUpdateAndReadBitPrecedence) {
  mfHandle h = mfOpenFile("Error.log", MF_APPEND);
  ASSERT_NE(h, 0u);
  mfWrite(h, "one\n", 4);
  mfClose(h);
  h = mfOpenFile("Error.log", MF_APPEND);
  mfWrite(h, "two\n", 4);
  mfClose(h);
  EXPECT_EQ(ReadAll(rw + "Error.log"), "one\ntwo\n");

  // Update rewrites in place and can read what is there.
  h = mfOpenFile("error.LOG", MF_UPDATE);
  ASSERT_NE(h, 0u);
  char c = 0;
  EXPECT_EQ(mfRead(h, &c, 1), 1u);
  EXPECT_EQ(c, 'o');
  mfWrite(h, "N", 1);
  mfClose(h);
  EXPECT_EQ(ReadAll(rw + "Error.log"), "oNe\ntwo\n");
  EXPECT_EQ(mfOpenFile("absent.bin", MF_UPDATE), 0u);

  // Append together with read: the read bit wins, in the read roots.
  WriteAll(ro + "notes.txt", "abc");
  h = mfOpenFile("notes.txt", MF_APPEND | MF_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mfWrite(h, "zzz", 3), 0u);
  mfClose(h);
  EXPECT_EQ(ReadAll(ro + "notes.txt"), "abc");

  EXPECT_EQ(mfOpenFile("notes.txt", 0), 0u);

  // Create or update together with read still writes in the read-write root
  // only: the read roots are never changed.
  h = mfOpenFile("notes.txt", MF_CREATE | MF_READ);
  ASSERT_NE(h, 0u);
  mfWrite(h, "new", 3);
  mfClose(h);
  EXPECT_EQ(ReadAll(ro + "notes.txt"), "abc");
  EXPECT_EQ(ReadAll(rw + "notes.txt"), "new");
}

TEST_F(FileManager, AppendMakesAReadOnlyFileWritable) {
  WriteAll(rw + "locked.txt", "a");
  ASSERT_EQ(::chmod((rw + "locked.txt").c_str(), 0444), 0);
  mfHandle h = mfOpenFile("locked.txt", MF_APPEND);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mfWrite(h, "b", 1), 1u);
  mfClose(h);
  EXPECT_EQ(ReadAll(rw + "locked.txt"), "ab");
}

TEST_F(FileManager, TemporaryFilesDisappear) {
  mfHandle h = mfOpenFile("scratch.tmp", MF_CREATE | MF_TEMPORARY);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(Exists(rw + "scratch.tmp"));
  EXPECT_TRUE(mfClose(h));
  EXPECT_FALSE(Exists(rw + "scratch.tmp"));

  h = mfCreateTempFile();
  ASSERT_NE(h, 0u);
  std::string path = mfGetFile(h)->Path();
  EXPECT_EQ(path.rfind(rw + "dog", 0), 0u) << path;
  EXPECT_TRUE(Exists(path));
  // Still open when the manager goes away: removed then.
  mfDestroyManager();
  EXPECT_FALSE(Exists(path));
  ASSERT_TRUE(mfCreateManager());
}

TEST_F(FileManager, ReadRootsAreSearchedInOrderWithoutRegardToCase) {
  WriteAll(ro + "Shared.txt", "ro");
  WriteAll(alt + "shared.TXT", "alt");
  WriteAll(alt + "Fields/Grass/Field.mpf", "alt-field");
  EXPECT_EQ(Slurp("SHARED.txt"), "ro");
  EXPECT_EQ(Slurp("fields\\grass\\FIELD.mpf"), "alt-field");
  EXPECT_EQ(Slurp("nothing.here"), "<none>");
  // A folder is not a file.
  EXPECT_FALSE(mfFileExists("Fields"));
  EXPECT_FALSE(mfFileExists(""));

  // A file added after a folder was scanned is still found.
  EXPECT_EQ(Slurp("fields/grass/LATE.mpf"), "<none>");
  WriteAll(alt + "Fields/Grass/Late.mpf", "late");
  EXPECT_EQ(Slurp("fields/grass/LATE.mpf"), "late");
}

TEST_F(FileManager, HandlesGrowAndAreNeverReused) {
  WriteAll(ro + "a.txt", "a");
  mfHandle first = mfOpenFile("a.txt", MF_READ);
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(mfClose(first));
  EXPECT_FALSE(mfClose(first));
  mfHandle second = mfOpenFile("a.txt", MF_READ);
  EXPECT_GT(second, first);
  char c;
  EXPECT_EQ(mfRead(first, &c, 1), 0u);
  EXPECT_EQ(mfRead(0, &c, 1), 0u);
  EXPECT_EQ(mfFlush(first), -1);
  mfClose(second);
}

TEST_F(FileManager, SecondUserKeepsHandlesOpen) {
  WriteAll(ro + "a.txt", "abc");
  ASSERT_TRUE(mfCreateManager());
  mfHandle h = mfOpenFile("a.txt", MF_READ);
  mfDestroyManager();
  char buf[3];
  EXPECT_EQ(mfRead(h, buf, 3), 3u);
  EXPECT_TRUE(mfClose(h));
}

TEST_F(FileManager, SeekTellLengthAndEnd) {
  WriteAll(ro + "ten.bin", "0123456789");
  WriteAll(ro + "empty.bin", "");
  mfHandle h = mfOpenFile("ten.bin", MF_READ);
  EXPECT_EQ(mfSeek(h, 4, MF_SEEK_SET), 4u);
  EXPECT_EQ(mfGetLength(h), 10u);
  EXPECT_EQ(mfTell(h), 4u);  // the length leaves the position alone
  EXPECT_EQ(mfSeek(h, 2, MF_SEEK_CUR), 6u);
  EXPECT_EQ(mfSeek(h, -3, MF_SEEK_END), 7u);
  EXPECT_EQ(mfSeek(h, 1, 99), 1u);  // unknown origins count from the start
  char buf[16];
  EXPECT_FALSE(mfIsEOF(h));
  EXPECT_EQ(mfRead(h, buf, sizeof buf), 9u);
  EXPECT_TRUE(mfIsEOF(h));
  EXPECT_EQ(mfRead(h, buf, sizeof buf), 0u);
  mfClose(h);
  h = mfOpenFile("empty.bin", MF_READ);
  EXPECT_TRUE(mfIsEOF(h));
  mfClose(h);
}

// Names that would leave the read-write root are refused by every operation
// that writes there.
TEST_F(FileManager, WritesStayInsideTheReadWriteRoot) {
  WriteAll(top + "/outside.txt", "keep");
  WriteAll(ro + "src.txt", "data");
  const char* escapes[] = {"../outside.txt", "a/../../outside.txt", "/tmp/x.txt", "\\x.txt",
                           "C:\\x.txt",      "..\\outside.txt",    "",           "./"};
  for (const char* name : escapes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mfOpenFile(name, MF_CREATE), 0u);
    EXPECT_EQ(mfOpenFile(name, MF_APPEND), 0u);
    EXPECT_EQ(mfOpenFile(name, MF_READ | MF_CREATE), 0u);
    EXPECT_FALSE(mfDeleteFile(name));
    EXPECT_FALSE(mfCopyFile("src.txt", name));
  }
  str name;
  EXPECT_FALSE(mfCreateUniqueFilename("../up", &name));
  EXPECT_FALSE(mfCreateUniqueFilename("/tmp", &name));
  EXPECT_EQ(ReadAll(top + "/outside.txt"), "keep");

  // ".." that stays inside is fine.
  mfHandle h = mfOpenFile("sub/../inside.txt", MF_CREATE);
  EXPECT_NE(h, 0u);
  mfClose(h);
  EXPECT_TRUE(Exists(rw + "inside.txt"));
}

// A name that ends in '/' (or '\\', "." or "..") names a folder: a write
// does not open it, a delete or copy answers false, and the file of the name
// without it is left alone.
TEST_F(FileManager, NamesOfFoldersAreNotTakenForFiles) {
  WriteAll(rw + "x.mpf", "keep");
  WriteAll(ro + "src.txt", "data");
  std::filesystem::create_directories(rw + "aircraft");
  for (const char* name : {"aircraft/cub/", "aircraft\\cub\\", "x.mpf/", "x.mpf\\", "x.mpf/.",
                           "aircraft/cub/.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mfOpenFile(name, MF_CREATE), 0u);
    EXPECT_EQ(mfOpenFile(name, MF_APPEND), 0u);
    EXPECT_EQ(mfOpenFile(name, MF_UPDATE), 0u);
    EXPECT_FALSE(mfDeleteFile(name));
    EXPECT_FALSE(mfCopyFile("src.txt", name));
  }
  EXPECT_FALSE(Exists(rw + "aircraft/cub"));
  EXPECT_EQ(ReadAll(rw + "x.mpf"), "keep");
}

TEST_F(FileManager, OverlongNamesAreRefused) {
  std::string name(70000, 'a');
  EXPECT_EQ(mfOpenFile(name.c_str(), MF_READ), 0u);
  EXPECT_EQ(mfOpenFile(name.c_str(), MF_CREATE), 0u);
  EXPECT_FALSE(mfDeleteFile(name.c_str()));
}

TEST_F(FileManager, DeleteWorksInTheReadWriteRootOnly) {
  EXPECT_FALSE(mfDeleteFile(""));
  EXPECT_FALSE(mfDeleteFile(nullptr));
  WriteAll(ro + "keep.txt", "ro");
  WriteAll(rw + "Gone.txt", "rw");
  EXPECT_FALSE(mfDeleteFile("keep.txt"));
  EXPECT_TRUE(Exists(ro + "keep.txt"));
  EXPECT_TRUE(mfDeleteFile("gone.TXT"));
  EXPECT_FALSE(Exists(rw + "Gone.txt"));
  EXPECT_FALSE(mfDeleteFile("gone.txt"));
}

TEST_F(FileManager, CopyInBlocksAndReportsFailures) {
  for (size_t size : {size_t(0), size_t(8191), size_t(8192), size_t(20000)}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7);
    WriteAll(ro + "src.bin", bytes);
    ASSERT_TRUE(mfCopyFile("SRC.bin", "copies/dst.bin"));
    EXPECT_EQ(ReadAll(rw + "copies/dst.bin"), bytes);
  }
  EXPECT_FALSE(mfCopyFile("missing.bin", "dst2.bin"));
  EXPECT_FALSE(Exists(rw + "dst2.bin"));

  // A target that cannot take the bytes: the copy reports failure.
  if (Exists("/dev/full")) {
    ASSERT_EQ(::symlink("/dev/full", (rw + "full").c_str()), 0);
    EXPECT_FALSE(mfCopyFile("src.bin", "full"));
  }

  // Copying a file onto itself would truncate it first.
  SetRoots(rw, alt, rw);
  WriteAll(rw + "self.bin", "precious");
  EXPECT_FALSE(mfCopyFile("self.bin", "SELF.bin"));
  EXPECT_EQ(ReadAll(rw + "self.bin"), "precious");
}

TEST_F(FileManager, UniqueNamesAreNewAndRelativeToTheRoot) {
  str a, b;
  ASSERT_TRUE(mfCreateUniqueFilename("shots/new", &a));
  ASSERT_TRUE(mfCreateUniqueFilename("shots/new", &b));
  const std::string sa(a.c_str()), sb(b.c_str());
  EXPECT_NE(sa, sb);
  EXPECT_EQ(sa.rfind("shots/new/_", 0), 0u) << sa;
  EXPECT_TRUE(mftest::Exists(rw + "shots/new"));
  EXPECT_FALSE(Exists(rw + sa));  // only the name is made, not the file
  mfHandle h = mfOpenFile(a, MF_CREATE);
  EXPECT_NE(h, 0u);
  mfClose(h);

  str plain;
  ASSERT_TRUE(mfCreateUniqueFilename("", &plain));
  EXPECT_EQ(std::string(plain.c_str()).find('/'), std::string::npos);
  EXPECT_FALSE(mfCreateUniqueFilename("x", nullptr));

  // A folder where no file can be made: failure, and the string is untouched.
  if (::geteuid() != 0) {
    std::filesystem::create_directories(rw + "sealed");
    ASSERT_EQ(::chmod((rw + "sealed").c_str(), 0555), 0);
    str kept("kept");
    EXPECT_FALSE(mfCreateUniqueFilename("sealed", &kept));
    EXPECT_STREQ(kept.c_str(), "kept");
    ::chmod((rw + "sealed").c_str(), 0755);
  }
}

TEST_F(FileManager, CreatingFoldersLeavesTheWorkingFolderAlone) {
  char before[PATH_MAX], after[PATH_MAX];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  mfHandle h = mfOpenFile("a/b/c/d.txt", MF_CREATE);
  ASSERT_NE(h, 0u);
  mfClose(h);
  str name;
  ASSERT_TRUE(mfCreateUniqueFilename("e/f", &name));
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(FileManager, LocateGivesTheDiskPathCutToTheBuffer) {
  WriteAll(ro + "Textures/Sky.tif", "x");
  char buf[PATH_MAX] = "textures\\SKY.TIF";
  ASSERT_TRUE(mfLocateFile(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), ro + "Textures/Sky.tif");

  char missing[8] = "nothing";
  EXPECT_FALSE(mfLocateFile(missing, sizeof missing));
  EXPECT_STREQ(missing, "nothing");

  char cut[32] = "textures/sky.tif";
  ASSERT_TRUE(mfLocateFile(cut, sizeof cut));
  ASSERT_GT(ro.size(), 20u);
  EXPECT_EQ(std::string(cut), (ro + "Textures/Sky.tif").substr(0, 31));

  // A name that does not end inside its buffer is not read past it.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(mfLocateFile(unterminated, sizeof unterminated));
}

TEST_F(FileManager, CheckValues) {
  WriteAll(ro + "same.bin", std::string(10000, 'q'));
  WriteAll(alt + "other/same.bin", std::string(10000, 'q'));
  mfHandle a = mfOpenFile("same.bin", MF_READ);
  mfHandle b = mfOpenFile("other/same.bin", MF_READ);
  mfSeek(a, 1234, MF_SEEK_SET);
  const uint32_t net = mfGetFileCRCSlowhNet(a);
  EXPECT_EQ(mfTell(a), 1234u);
  EXPECT_EQ(net, crc32(0, std::string(10000, 'q').data(), 10000));
  EXPECT_EQ(net, mfGetFileCRCSlowhNet(b));
  EXPECT_EQ(net, mfGetFileCRCSlowNet("SAME.bin"));
  EXPECT_NE(mfGetFileCRCQuickh(a), mfGetFileCRCQuickh(b));
  EXPECT_NE(mfGetFileCRCSlowh(a), net);  // the status record is folded in
  EXPECT_EQ(mfGetFileCRCSlowh(a), mfGetFileCRCSlow("same.bin"));
  EXPECT_EQ(mfGetFileCRCSlow("missing.bin"), 0u);
  mfClose(a);
  mfClose(b);
}

TEST_F(FileManager, ListsTheReadOnlyRootWithoutRegardToCase) {
  WriteAll(ro + "Aircraft/Cub.MPF", "1");
  WriteAll(ro + "Aircraft/trainer.mpf", "22");
  WriteAll(ro + "Aircraft/readme.txt", "3");
  WriteAll(ro + "Aircraft/.hidden.mpf", "4");
  std::filesystem::create_directories(ro + "Aircraft/Parts.mpf");
  WriteAll(alt + "Aircraft/alt.mpf", "alt roots are not listed");

  struct Seen {
    std::vector<std::string> names;
    std::vector<int> kinds;
  } seen;
  auto collect = [](const mfFindData* d, uintptr_t ctx) {
    auto* s = reinterpret_cast<Seen*>(ctx);
    s->names.push_back(d->name.c_str());
    s->kinds.push_back(d->kind);
    EXPECT_TRUE(d->pattern.empty());
  };
  EXPECT_FALSE(mfFind("aircraft/*.mpf", collect, reinterpret_cast<uintptr_t>(&seen)));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"aircraft/Cub.MPF", "aircraft/Parts.mpf", "aircraft/trainer.mpf"}));
  EXPECT_EQ(seen.kinds, (std::vector<int>{2, 1, 2}));

  seen = {};
  mfFind("AIRCRAFT\\*.*", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_EQ(seen.names.size(), 4u);

  seen = {};
  mfFind("nowhere/*.*", collect, reinterpret_cast<uintptr_t>(&seen));
  EXPECT_TRUE(seen.names.empty());
}

TEST_F(FileManager, ReadWithRequestAndNoWorkerReadsAtOnce) {
  DestroyAsyncReader();  // as when the worker could not be started
  WriteAll(ro + "levels.tex", "0123456789");
  mfHandle h = mfOpenFile("levels.tex", MF_READ);
  struct Seen {
    int calls = 0;
  } seen;
  char buf[8] = {};
  mfReadRequest request{};
  request.completion = [](mfReadRequest* r) { ++static_cast<Seen*>(r->user)->calls; };
  request.user = &seen;
  request.origin = MF_SEEK_END;
  request.offset = -4;
  EXPECT_EQ(mfReadAsync(h, buf, 8, &request), 4u);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_STREQ(buf, "6789");
  EXPECT_EQ(request.handle, h);
  EXPECT_EQ(request.count, 4u);
  EXPECT_EQ(request.done, 0u);
  mfClose(h);
  CreateAsyncReader();
}

TEST(FileBaseName, DropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"missions/demo.mis", "demo"}, {"C:\\rec\\flight.1.rec", "flight.1"},
               {"plain", "plain"},            {"dir/.hidden", ""},
               {"", ""},                      {"a/b/", ""}};
  for (const Case& c : cases) {
    char out[64] = "junk";
    GetFileBaseName(c.path, out);
    EXPECT_STREQ(out, c.base) << c.path;
  }
}

}  // namespace

namespace {

// The replacement of a whole file keeps what the file was besides its bytes.
TEST_F(FileManager, AReplacedFileKeepsItsModeAndItsLinkAndLeavesNoTemporaryFile) {
  WriteAll(rw + "own.mpf", "old");
  ASSERT_EQ(::chmod((rw + "own.mpf").c_str(), 0600), 0);
  WriteAll(rw + "real/target.mpf", "old");
  ASSERT_EQ(::symlink((rw + "real/target.mpf").c_str(), (rw + "link.mpf").c_str()), 0);
  // What a write killed before its rename left beside the file.
  WriteAll(rw + "own.mpf.tmp-Ab12Cd", "half");
  ASSERT_TRUE(mfReplaceFile("own.mpf", "new", 3, "Test"));
  ASSERT_TRUE(mfReplaceFile("link.mpf", "linked", 6, "Test"));
  struct stat st;
  ASSERT_EQ(::stat((rw + "own.mpf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadAll(rw + "own.mpf"), "new");
  ASSERT_EQ(::lstat((rw + "link.mpf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(rw + "real/target.mpf"), "linked");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(rw))
    if (e.path().filename().string()[0] != '.') left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"link.mpf", "own.mpf", "real"}));
}

// Part-way through a write the old file is whole, and the new one appears
// only after its bytes reached the disk.
TEST_F(FileManager, AReplacementIsSeenWholeOrNotAtAll) {
  WriteAll(rw + "w.mpf", "old");
  static std::vector<std::string> seen;
  static std::string target;
  seen.clear();
  target = rw + "w.mpf";
  mfSetReplaceStepHook([](mfReplaceStep, const char*) { seen.push_back(ReadAll(target)); });
  EXPECT_TRUE(mfReplaceFile("w.mpf", "brand new", 9, "Test"));
  mfSetReplaceStepHook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"old", "old", "old", "brand new"}));
}

// With the read-write root (the cache) apart from the read-only one, a saved
// file is read and listed from where it was saved, now and after a restart.
TEST_F(FileManager, ASavedFileIsReadAndListedFromTheCacheNowAndAfterARestart) {
  WriteAll(ro + "aircraft/a.mpf", "shipped a");
  WriteAll(ro + "aircraft/b.mpf", "shipped b");
  WriteAll(rw + "aircraft/stale.mpf", "not saved by the program");
  ASSERT_TRUE(mfReplaceFile("aircraft/b.mpf", "edited b", 8, "Test"));
  ASSERT_TRUE(mfReplaceFile("aircraft/c.mpf", "copy c", 6, "Test"));
  auto listed = [] {
    std::vector<std::string> names;
    mfFind("aircraft/*.mpf",
           [](const mfFindData* d, uintptr_t c) {
             reinterpret_cast<std::vector<std::string>*>(c)->push_back(d->name.c_str());
           },
           reinterpret_cast<uintptr_t>(&names));
    return names;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "this run" : "the next run");
    EXPECT_EQ(listed(), (std::vector<std::string>{"aircraft/a.mpf", "aircraft/b.mpf", "aircraft/c.mpf"}));
    EXPECT_EQ(Slurp("aircraft/a.mpf"), "shipped a");
    EXPECT_EQ(Slurp("aircraft/b.mpf"), "edited b");
    EXPECT_EQ(Slurp("aircraft/c.mpf"), "copy c");
    EXPECT_EQ(Slurp("aircraft/stale.mpf"), "<none>");
    mfDestroyManager();
    ASSERT_TRUE(mfCreateManager());
    SetRoots(ro, alt, rw);
  }
}

// A name written into one read-write root is not read from the next one.
TEST_F(FileManager, AWrittenNameIsReadOnlyFromTheRootItWasWrittenInto) {
  const std::string b = top + "/b/", c = top + "/c/";
  WriteAll(ro + "x.mpf", "read-only");
  WriteAll(c + "x.mpf", "never written");
  ASSERT_TRUE(mfSetRWRoot(b.c_str()));
  mfHandle h = mfOpenFile("x.mpf", MF_CREATE);
  ASSERT_NE(h, 0u);
  mfWrite(h, "written in b", 12);
  mfClose(h);
  EXPECT_EQ(Slurp("x.mpf"), "written in b");
  ASSERT_TRUE(mfSetRWRoot(c.c_str()));
  EXPECT_EQ(Slurp("x.mpf"), "read-only");
  ASSERT_TRUE(mfSetRWRoot(b.c_str()));
  EXPECT_EQ(Slurp("x.mpf"), "written in b");
}

}  // namespace
