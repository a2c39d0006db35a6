// The engine file stream, the property reader and the data file list, over
// a scratch data tree with one numbered archive.
#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "frontend/filelist.h"
#include "frontend/gui/enginestream.h"
#include "frontend/propreader.h"
#include "tests/support/scratch_roots.h"

namespace {

// Creates the parent folders first, as an output stream does not make them itself. Binary mode
// keeps the bytes exactly as given, and an existing file is replaced.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Each test starts with its own scratch roots and puts its input into the read-only one. Without a
// call to Archive the tree holds loose files only.
class DataFilesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Start("fedata", vtest::ScratchRoots::kSplit)); }
  void TearDown() override { scratch.Stop(); }

  // Puts the fixture archive (gui/packed.bin: 20000 letters a to z in turn;
  // aircraft/cub.mpf and aircraft/zlin.mpf) into the read-only root.
  void Archive() {
    std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/frontend/data1.zpk", scratch.ro + "data1.zpk");
  }

  vtest::ScratchRoots scratch;
};

// Reads everything the stream yields, byte by byte as the image loaders do.
std::string Drain(CEngineFileStream& s) {
  std::string out;
  FXuchar c = 0;
  for (;;) {
    s >> c;
    // The end shows only when a read fails, so the status is tested after the read and before the
    // byte is kept. Testing it earlier would append one byte too many.
    if (s.status() != FXStreamOK) break;
    out += char(c);
  }
  return out;
}

// The same bytes come once from a loose file and once from the archive, and the stream must behave
// alike for both. The archive name is asked for in mixed case, so the lookup has to ignore case.
TEST_F(DataFilesTest, StreamReadsDiskAndArchiveFilesAlike) {
  std::string big(20000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  WriteAll(scratch.ro + "gui/disk.bin", big);
  Archive();
  for (const char* name : {"gui/disk.bin", "GUI/Packed.bin"}) {
    SCOPED_TRACE(name);
    CEngineFileStream s;
    ASSERT_TRUE(s.Open(name, MF_READ));
    EXPECT_EQ(Drain(s), big);
    EXPECT_EQ(s.status(), FXStreamEnd);
    // Seeking must also work after the end was reached and make the stream readable again. Byte
    // 9000 is an 'e', since 9000 % 26 = 4, and reading it moves the position to 9001.
    ASSERT_TRUE(s.position(9000));
    FXuchar c = 0;
    s >> c;
    EXPECT_EQ(char(c), big[9000]);
    EXPECT_EQ(s.position(), 9001);
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.IsOpen());
  }
}

TEST_F(DataFilesTest, StreamRefusesAMissingFileAndClosesWhenDestroyed) {
  CEngineFileStream missing;
  EXPECT_FALSE(missing.Open("gui/none.png", MF_READ));
  EXPECT_FALSE(missing.IsOpen());

  WriteAll(scratch.ro + "a.bin", "abc");
  mfHandle h = 0;
  {
    // Made on the heap so that the test can destroy the stream while the second handle is still
    // open.
    auto* s = new CEngineFileStream;
    ASSERT_TRUE(s->Open("a.bin", MF_READ));
    h = mfOpenFile("a.bin", MF_READ);  // the next free handle after the stream's
    ASSERT_NE(h, 0u);
    delete s;
  }
  // The destructor may close the stream's own handle but not this one, which must still be valid
  // here.
  EXPECT_TRUE(mfClose(h));
  // The stream's handle is gone: closing a fresh handle still works and the
  // file is not held open twice.
  CEngineFileStream again;
  ASSERT_TRUE(again.Open("a.bin", MF_READ));
  EXPECT_EQ(Drain(again), "abc");
}

// Mix is a number in the first block and a text in the second, so the wanted type decides which
// one a getter finds. Other stands in the second block alone.
const char kTwoBlocks[] =
    "Morvane Property File\n"
    "( Mix 4.5 Count 2.9 Neg -2.9 Name \"first\" Inner ( Size 3 Label \"in\" Tags ( \"a\" \"b\" \"c\" ) "
    "Nums ( 1 2 3 ) ) )\n"
    "( Mix \"second\" Other 7 )\n";

// A whole number beyond the int range is held at it, logged with the file
// and the key; a number no float holds never reaches the reader.
TEST_F(DataFilesTest, ReaderHoldsWholeNumbersWithinTheIntRange) {
  WriteAll(scratch.ro + "data/huge.mpf",
           std::string("Morvane Property File\n( Count 1e20 Neg -1e20 Inf 1e39 Ok 12.7 Inner ( Size 5e9 ) )\n"));
  CPropertyReader r;
  // The number 1e39 is above the largest float, about 3.4e38, and is already reported while the
  // file is opened, so the capture has to surround Open.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(r.Open("data/huge.mpf"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("data/huge.mpf\": Inf: the number \"1e39\""), std::string::npos) << log;
  EXPECT_EQ(r.GetFloat("Inf"), 0.0f);
  // Inf was dropped on loading and now counts as a missing key: the float getter answers 0 and the
  // int getter its default.
  EXPECT_EQ(r.GetInt("Inf", 9), 9);
  testing::internal::CaptureStderr();
  // 1e20 fits a float but not an int, so it is cut and logged when it is asked for as an int, not
  // on loading.
  EXPECT_EQ(r.GetInt("Count", 0), INT_MAX);
  EXPECT_EQ(r.GetInt("Neg", 0), INT_MIN);
  EXPECT_EQ(CPropertyReader::ListGetInt(r.GetList("Inner"), "Size", 0), INT_MAX);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Property file \"data/huge.mpf\": Count = 1e+20 is beyond"), std::string::npos) << log;
  EXPECT_NE(log.find("Neg = -1e+20"), std::string::npos) << log;
  EXPECT_NE(log.find("Size = 5e+09"), std::string::npos) << log;
  testing::internal::CaptureStderr();
  // The fraction is cut off, 12.7 to 12, and a value within the range logs nothing.
  EXPECT_EQ(r.GetInt("Ok", 0), 12);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A getter goes through the blocks until it finds the key with the type it wants. A key of another
// type counts as missing and gives null, zero or the caller's default.
TEST_F(DataFilesTest, ReaderAnswersTheFirstBlockWithTheWantedType) {
  WriteAll(scratch.ro + "data/two.mpf", std::string(kTwoBlocks));
  CPropertyReader r;
  EXPECT_EQ(r.GetString("Mix"), nullptr);  // no file yet
  ASSERT_TRUE(r.Open("data/two.mpf"));
  EXPECT_STREQ(r.FileName().c_str(), "data/two.mpf");
  EXPECT_STREQ(r.GetString("Mix"), "second");
  EXPECT_EQ(r.GetFloat("Mix"), 4.5f);
  EXPECT_EQ(r.GetID("Mix"), SM_StrToID("second"));
  // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2, not -3.
  EXPECT_EQ(r.GetInt("Count", 0), 2);
  EXPECT_EQ(r.GetInt("Neg", 0), -2);
  EXPECT_EQ(r.GetInt("Other", 0), 7);
  EXPECT_EQ(r.GetInt("Missing", 11), 11);
  EXPECT_EQ(r.GetFloat("Missing"), 0.0f);
  EXPECT_EQ(r.GetString(nullptr), nullptr);
  EXPECT_EQ(r.GetList("Name"), nullptr);

  CSmPropNode* inner = r.GetList("Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(CPropertyReader::ListGetInt(inner, "Size", 0), 3);
  EXPECT_EQ(CPropertyReader::ListGetFloat(inner, "Size", 0), 3.0f);
  // Label exists but holds a text, so the default comes back.
  EXPECT_EQ(CPropertyReader::ListGetFloat(inner, "Label", -1), -1.0f);
  EXPECT_STREQ(CPropertyReader::ListGetString(inner, "Label"), "in");
  EXPECT_EQ(CPropertyReader::ListGetID(inner, "Size"), 0);
  EXPECT_EQ(CPropertyReader::ListGetString(nullptr, "Label"), nullptr);
  CSmPropNode* tags = CPropertyReader::ListGetList(inner, "Tags");
  ASSERT_NE(tags, nullptr);
  ASSERT_NE(tags->First(), nullptr);
  // A list of texts is stored as one array node, not as one node per text.
  EXPECT_EQ(tags->First()->Type(), SM_PROP_STRINGARRAY);
  EXPECT_EQ(CPropertyReader::ListGetIDList(inner, "Label"), nullptr);  // a single identifier
  EXPECT_EQ(CPropertyReader::ListGetFloatArray(inner, "Size"), nullptr);
}

// A setter never adds a key: it answers false when no value of its type is there, and the file's
// data stays as it was.
TEST_F(DataFilesTest, SettersChangeOnlyExistingValuesOfTheirType) {
  WriteAll(scratch.ro + "data/two.mpf", std::string(kTwoBlocks));
  CPropertyReader r;
  ASSERT_TRUE(r.Open("data/two.mpf"));
  EXPECT_FALSE(r.SetInt("Absent", 3));
  EXPECT_EQ(r.GetInt("Absent", -5), -5);
  EXPECT_TRUE(r.SetInt("Count", 9));
  EXPECT_EQ(r.GetInt("Count", 0), 9);
  // The number in the first block changes here, and SetString below reaches past it to the text in
  // the second.
  EXPECT_TRUE(r.SetFloat("Mix", 1.25f));
  EXPECT_EQ(r.GetFloat("Mix"), 1.25f);
  EXPECT_STREQ(r.GetString("Mix"), "second");  // the text in the second block stays
  EXPECT_TRUE(r.SetString("Mix", "changed"));
  EXPECT_STREQ(r.GetString("Mix"), "changed");
  EXPECT_FALSE(r.SetString("Count", "text"));

  CSmPropNode* inner = r.GetList("Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(CPropertyReader::ListSetFloat(inner, "Size", 6.5f));
  EXPECT_EQ(CPropertyReader::ListGetFloat(inner, "Size", 0), 6.5f);
  EXPECT_FALSE(CPropertyReader::ListSetFloat(inner, "Label", 1));
  EXPECT_TRUE(CPropertyReader::ListSetString(inner, "Label", "out"));
  EXPECT_STREQ(CPropertyReader::ListGetString(inner, "Label"), "out");
  EXPECT_FALSE(CPropertyReader::ListSetString(inner, "Size", "x"));
  EXPECT_FALSE(CPropertyReader::ListSetString(nullptr, "Size", "x"));

  // Open drops the loaded data even when the new file cannot be found, so a caller that wants to
  // keep the old values must use another reader.
  EXPECT_FALSE(r.Open("data/none.mpf"));  // the old file is gone too
  EXPECT_EQ(r.GetInt("Count", -1), -1);
}

// The path aircraft/cub.mpf exists both on disk and in the archive but must be listed once. The
// search stays in the named folder, so cap/cap.mpf is not found, and big.MPF fails because the
// pattern respects case.
TEST_F(DataFilesTest, FileListFindsEachPathOnceWithItsPattern) {
  WriteAll(scratch.ro + "aircraft/cub.mpf", "x");
  WriteAll(scratch.ro + "aircraft/big.MPF", "x");
  WriteAll(scratch.ro + "aircraft/notes.txt", "x");
  WriteAll(scratch.ro + "aircraft/cap/cap.mpf", "x");
  Archive();

  CFileList mpf;
  // Find answers false here although it adds two paths, so the count and not the answer tells what
  // was found.
  EXPECT_FALSE(mpf.Find("aircraft/", "*.mpf", 5));
  std::vector<std::string> found;
  for (int i = 0; i < mpf.GetCount(); ++i) found.emplace_back(mpf.GetPath(i));
  // Sorted so that the comparison does not depend on the order in which disk and archive are
  // searched.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"aircraft/cub.mpf", "aircraft/zlin.mpf"}));
  mpf.Find("aircraft", "*.mpf", 0);  // a second search adds nothing new
  EXPECT_EQ(mpf.GetCount(), 2);

  CFileList all;
  // A null pattern takes every entry, subfolders included.
  all.Find("aircraft", nullptr, 0);
  int folders = 0;
  // Matches ignores case, unlike the search pattern.
  for (int i = 0; i < all.GetCount(); ++i) folders += all.Matches(i, "AIRCRAFT/cap") ? 1 : 0;
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(all.GetCount(), 5);  // cub, big, notes, cap/ and zlin

  // The folder list keeps the subfolder and leaves out the files beside it.
  CFolderList sub;
  sub.Find("aircraft", nullptr, 0);
  ASSERT_EQ(sub.GetCount(), 1);
  EXPECT_STREQ(sub.GetFileName(0), "cap");
}

TEST_F(DataFilesTest, FileListMatchingAndEditing) {
  struct Case {
    const char* pattern;
    const char* path;
    bool added;
  };
  // "*.*" and "*" accept a path without a dot. "*.png" compares the end of the path including the
  // dot, so "png" is too short to match, and a suffix longer than the whole path must be refused
  // without reading before its start.
  const Case cases[] = {
      {"*.png", "skins/a.png", true},   {"*.png", "skins/a.PNG", false}, {"*.*", "skins/any", true},
      {"*.*", "skins", true},           {"*.png", "png", false},          {"*.longsuffix", "a", false},
      {"*", "skins/x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    CFileList list;
    list.Find("skins", c.pattern, 0);  // an empty folder: sets the pattern only
    // AddFile answers true even if the pattern rejects the path, so again the count decides.
    EXPECT_TRUE(list.AddFile(c.path, 2));
    EXPECT_EQ(list.GetCount(), c.added ? 1 : 0);
  }
  CFileList list;
  list.Find("x", "*.*", 0);
  list.AddFile("alone", 2);
  list.AddFile("x/b.mpf", 2);
  // Without a slash the whole path is the file name; otherwise it is the part after the last
  // slash.
  EXPECT_STREQ(list.GetFileName(0), "alone");
  EXPECT_STREQ(list.GetFileName(1), "b.mpf");
  EXPECT_FALSE(list.Matches(0, nullptr));
  EXPECT_TRUE(list.Matches(1, "X/B.MPF"));
  // With two entries the valid indexes are 0 and 1, and an index past the end changes nothing.
  EXPECT_FALSE(list.RemoveAt(2));
  EXPECT_TRUE(list.RemoveAt(0));
  // Removing an entry moves the later ones down, so a loop that removes while counting up would
  // skip one.
  EXPECT_STREQ(list.GetPath(0), "x/b.mpf");
  EXPECT_EQ(list.GetPath(1), nullptr);
  EXPECT_FALSE(CFileList::OnFound(nullptr, &list));
}

}  // namespace
