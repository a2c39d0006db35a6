#include "foundation/propfile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <string>
#include <vector>

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "mf_fixture.h"

namespace {

using mftest::Exists;
using mftest::ReadAll;
using mftest::WriteAll;

const std::string kHead = "Morvane Property File\n";

int32_t Id(const char* s) { return SM_StrToID(s); }

std::string Text(const CSmPropNode* list, const char* name) {
  SmPropValue v;
  uint32_t t = SM_GetProperty(list, Id(name), &v);
  if (t == SM_PROP_STRING) return SM_IDToStr(v.id);
  return "<type " + std::to_string(t) + ">";
}

class PropFileTest : public mftest::RootsTest {
 protected:
  void TearDown() override {
    CStringTable::FreeGlobalTable();
    mftest::RootsTest::TearDown();
  }
};

TEST_F(PropFileTest, HeaderAndBlocks) {
  WriteAll(ro + "empty.mpf", kHead);
  WriteAll(ro + "headonly.mpf", "Morvane Property File");
  WriteAll(ro + "case.mpf", "morvane property file\n(a 1)");
  WriteAll(ro + "two.mpf", kHead + "junk // (not a block\n(a 1) between (b [2] 3)\n");
  WriteAll(ro + "quote.mpf", kHead + "(a \"x)y\")");
  WriteAll(ro + "open.mpf", kHead + "(a 1) (b 2");

  CPropertyFile* f = OpenPropertyFile("empty.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GetProps(f), nullptr);
  DeletePropertyFile(f);

  EXPECT_EQ(OpenPropertyFile("headonly.mpf", MF_READ), nullptr);
  EXPECT_EQ(OpenPropertyFile("case.mpf", MF_READ), nullptr);
  EXPECT_EQ(OpenPropertyFile("missing.mpf", MF_READ), nullptr);
  // A ")" inside a quoted string belongs to the string.
  f = OpenPropertyFile("quote.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Text(GetProps(f), "a"), "x)y");
  DeletePropertyFile(f);
  // A block left open at the end of the file is read to the end.
  testing::internal::CaptureStderr();
  f = OpenPropertyFile("open.mpf", MF_READ);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line 2"), std::string::npos);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(SM_UnParsePropList(GetProps(f)), "(a 1)");
  EXPECT_STREQ(SM_UnParsePropList(GetNextProps(f, GetProps(f))), "(b 2)");
  DeletePropertyFile(f);

  f = OpenPropertyFile("TWO.MPF", MF_READ);
  ASSERT_NE(f, nullptr);
  CSmPropList* first = GetProps(f);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(SM_UnParsePropList(first), "(a 1)");
  CSmPropList* second = GetNextProps(f, first);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(SM_UnParsePropList(second), "(b (2) 3)");
  EXPECT_EQ(GetNextProps(f, second), nullptr);
  EXPECT_EQ(GetNextProps(f, nullptr), first);
  CSmPropList other;
  EXPECT_EQ(GetNextProps(f, &other), nullptr);
  EXPECT_EQ(GetNextProps(nullptr, first), nullptr);
  EXPECT_EQ(GetProps(nullptr), nullptr);
  DeletePropertyFile(f);
  DeletePropertyFile(nullptr);
}

TEST_F(PropFileTest, StringKeysResolve) {
  WriteAll(ro + "Strings.mpf",
           kHead + "(tblStrings (langBlock (langFrench (strGlobal \"texte\") "
                   "langUS (strGlobal \"global text\" strBoth \"global both\"))))");
  ASSERT_TRUE(CStringTable::LoadGlobalTable("strings.mpf"));
  // Lists of levels 2 to 9, each with a key v and the next level n.
  std::string nested = "(v 'strBoth)";
  for (int i = 0; i < 7; ++i) nested = "(v 'strBoth n " + nested + ")";
  WriteAll(ro + "f.mpf",
           kHead +
               "(tblStrings (strBoth \"file both\" strOwn \"file own\"))\n"
               "(a 'strBoth b 'strGlobal c 'strOwn d 'Title e 'STRTitle f 'strNone\n"
               " g 'strOwn 'plain 'strGlobal h " + nested + ")\n"
               "(tblStrings (strOwn \"second table\"))\n");
  CPropertyFile* f = OpenPropertyFile("f.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->Table(), nullptr);
  CSmPropList* l = GetProps(f);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Text(l, "a"), "file both");
  EXPECT_EQ(Text(l, "b"), "global text");
  EXPECT_EQ(Text(l, "c"), "file own");
  EXPECT_EQ(Text(l, "d"), "Title");
  EXPECT_EQ(Text(l, "e"), "STRTitle");
  EXPECT_EQ(Text(l, "f"), "strNone");
  SmPropValue v;
  ASSERT_EQ(SM_GetProperty(l, Id("g"), &v), SM_PROP_STRINGARRAY);
  ASSERT_EQ(v.array->count, 3);
  EXPECT_STREQ(SM_IDToStr(v.array->ids()[0]), "file own");
  EXPECT_STREQ(SM_IDToStr(v.array->ids()[1]), "plain");
  EXPECT_STREQ(SM_IDToStr(v.array->ids()[2]), "global text");
  // Keys are resolved down to the seventh level only.
  ASSERT_EQ(SM_GetProperty(l, Id("h"), &v), SM_PROP_LIST);
  for (int level = 2; level <= 9; ++level) {
    EXPECT_EQ(Text(v.list, "v"), level <= 7 ? "file both" : "strBoth") << level;
    if (level < 9) {
      ASSERT_EQ(SM_GetProperty(v.list, Id("n"), &v), SM_PROP_LIST);
    }
  }
  // The second table block is read as a list.
  CSmPropList* second = GetNextProps(f, l);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SM_GetProperty(second, Id("tblStrings"), &v), SM_PROP_LIST);
  DeletePropertyFile(f);
}

// Read with exact texts, a double-quoted text keeps the letter case the
// file gives it though the pool knows another spelling, and a string-table
// key in another case still resolves.
TEST_F(PropFileTest, ExactTextsKeepTheirCaseAndKeysStillResolve) {
  WriteAll(ro + "x.mpf", kHead + "(tblStrings (strKey \"the key's text\"))\n(a \"strKEY\" b \"Exact Case\" c 'Exact)\n");
  Id("EXACT CASE");
  Id("EXACT");
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact texts" : "names");
    CPropertyFile f;
    f.SetExactTexts(exact);
    ASSERT_TRUE(f.Open("x.mpf", MF_READ) && f.Read());
    CSmPropList* l = GetProps(&f);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Text(l, "a"), "the key's text");
    EXPECT_EQ(Text(l, "b"), exact ? "Exact Case" : "EXACT CASE");
    EXPECT_EQ(Text(l, "c"), "EXACT") << "a single-quoted symbol is a name";
  }
}

TEST_F(PropFileTest, TruncatedFilesFailCleanly) {
  const std::string whole =
      kHead + "// comment (\n(tblStrings (strA \"text a\"))\n(name 'strA mass 2.5 (gear (k 1 2 3)))\n";
  const size_t tableStart = whole.find("(tblStrings"), tableEnd = whole.find("))") + 2;
  const size_t listStart = whole.find("(name"), listEnd = whole.size() - 1;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    WriteAll(ro + "cut.mpf", whole.substr(0, cut));
    CPropertyFile* f = OpenPropertyFile("cut.mpf", MF_READ);
    // A cut header fails; a cut block is read as far as it goes (a cut
    // table may leave an entry that is not a text, which fails the file).
    bool inTable = cut > tableStart && cut < tableEnd;
    if (cut <= 21) {
      EXPECT_EQ(f, nullptr) << cut;
    } else if (!inTable) {
      EXPECT_NE(f, nullptr) << cut;
    }
    if (f && cut > listStart && cut < listEnd) {
      EXPECT_NE(GetProps(f), nullptr) << cut;
    }
    DeletePropertyFile(f);
  }
  WriteAll(ro + "cut.mpf", whole);
  CPropertyFile* f = OpenPropertyFile("cut.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Text(GetProps(f), "name"), "text a");
  DeletePropertyFile(f);
}

// Whatever texts the lists hold, the written file reads back to the same
// lists: brackets and the table's key inside texts, and a string table that
// is found by its key only.
TEST_F(PropFileTest, WrittenFilesReadBackTheSame) {
  CPropertyFile f;
  f.Open("back.mpf", MF_READ);
  const char* texts[] = {
      "(note \"see tblStrings\" n 1)",
      "(title \"Cub (clipped wing)\" tail \"a)b\" open \"((\")",
      "(list (inner \"]\" x 2) last \"// not a comment (\")",
  };
  std::vector<std::string> want;
  for (const char* t : texts) {
    CSmPropList* l = SM_ParsePropList(t);
    ASSERT_NE(l, nullptr);
    want.push_back(SM_UnParsePropList(l));
    AddPropList(&f, l);
  }
  ASSERT_TRUE(f.Write());
  mfSetRORoot(rw.c_str());
  CPropertyFile* g = OpenPropertyFile("back.mpf", MF_READ);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Table(), nullptr);
  size_t i = 0;
  for (CSmPropList* l = GetProps(g); l; l = GetNextProps(g, l), ++i) {
    ASSERT_LT(i, want.size());
    EXPECT_EQ(SM_UnParsePropList(l), want[i]);
  }
  EXPECT_EQ(i, want.size());
  DeletePropertyFile(g);
}

// A block that cannot be held is logged with its line and left out; the
// other blocks are kept.
TEST_F(PropFileTest, ABadBlockLeavesTheOthers) {
  const std::string deep = std::string(300, '(') + std::string(300, ')');
  WriteAll(ro + "mixed.mpf", kHead + "(a 1)\n" + deep + "\n(b 2)\n(c 3\n");
  testing::internal::CaptureStderr();
  CPropertyFile* f = OpenPropertyFile("mixed.mpf", MF_READ);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(f, nullptr);
  EXPECT_NE(log.find("block 2 at line 3"), std::string::npos) << log;
  std::string all;
  for (CSmPropList* l = GetProps(f); l; l = GetNextProps(f, l)) all += SM_UnParsePropList(l);
  EXPECT_EQ(all, "(a 1)(b 2)(c 3)");
  DeletePropertyFile(f);
}

// Damaged files as testers made them: each keeps what can be read, and the
// log names the file (and the key where a value is refused).
TEST_F(PropFileTest, DamagedFilesKeepTheirGoodBlocks) {
  struct Case {
    std::string body;
    std::string want;  // the blocks read, one-line form
    std::string log;   // a piece of the log
  } cases[] = {
      // A stray quote: the block ends at its own closing bracket, and the
      // later blocks are read.
      {"(a \"x)\n(b 2)\n(c 3)\n", "(a \"x)\")(b 2)(c 3)", "line 2 has a '\"' without its partner"},
      {"(a 1)\n(b \"y)\n(c 3)", "(a 1)(b \"y)\")(c 3)", "line 3 has a '\"'"},
      // Quotes that pair keep their brackets, also across blocks' lines.
      {"(a \"x)y\")\n(b 2)", "(a \"x)y\")(b 2)", ""},
      // Numbers no float holds: the property is left out, the rest read.
      {"(Weight 1e39 Span 40)", "(Span 40)", "damaged.mpf\": Weight: the number \"1e39\" at line 2"},
      {"(b 1)\n(MaxHP -1e39)", "(b 1)()", "damaged.mpf\": MaxHP: the number \"-1e39\" at line 3"},
      {"(Radius 6.5e34mi)", "(mi)", "Radius: the number \"6.5e34\""},
      {"(msnCoordinate ( 1e39 0 ) msnLaps 5)", "(msnCoordinate () msnLaps 5)",
       "msnCoordinate: the number \"1e39\" at line 2 is no finite float; the value is left out"},
  };
  for (const Case& c : cases) {
    WriteAll(ro + "damaged.mpf", kHead + c.body);
    testing::internal::CaptureStderr();
    CPropertyFile* f = OpenPropertyFile("damaged.mpf", MF_READ);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(f, nullptr) << c.body;
    std::string all;
    for (CSmPropList* l = GetProps(f); l; l = GetNextProps(f, l)) all += SM_UnParsePropList(l);
    EXPECT_EQ(all, c.want) << c.body;
    if (c.log.empty()) EXPECT_EQ(log, "") << c.body;
    else EXPECT_NE(log.find(c.log), std::string::npos) << c.body << "\n" << log;
    DeletePropertyFile(f);
  }
}

// A big data file fills the string pool's bucket of one first letter; the
// files read after it still get every new name of that letter.
TEST_F(PropFileTest, ABigFileLeavesRoomForNewNames) {
  std::string big = kHead + "(";
  for (int i = 0; i < 13000; ++i) big += " Qbig" + std::to_string(i) + " 1";
  big += ")\n";
  WriteAll(ro + "big.mpf", big);
  WriteAll(ro + "plane.mpf", kHead + "(Qname \"Trainer\" Qspan 40)");
  CPropertyFile* f = OpenPropertyFile("big.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GetProps(f)->Count(), 13000);
  DeletePropertyFile(f);
  ASSERT_GE(smStrings.buckets['Q'].used + 20, kSmMaxBucketBytes) << "the bucket is full";
  f = OpenPropertyFile("plane.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(SM_UnParsePropList(GetProps(f)), "(Qname \"Trainer\" Qspan 40)");
  DeletePropertyFile(f);
}

TEST_F(PropFileTest, BadTableFailsTheFile) {
  WriteAll(ro + "bad.mpf", kHead + "(tblStrings (strA 1))(a 1)");
  EXPECT_EQ(OpenPropertyFile("bad.mpf", MF_READ), nullptr);
}

TEST_F(PropFileTest, WriteReplacesTheFileWhole) {
  WriteAll(ro + "plane.mpf", kHead + "(name \"Cub\" span 1.5 (gear (k 2)))\n(b)");
  CPropertyFile* f = OpenPropertyFile("plane.mpf", MF_READ);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WritePropertyFile(f));
  EXPECT_EQ(ReadAll(rw + "plane.mpf"),
            kHead +
                "(name \"Cub\" \r\nspan 1.5 \r\n\r\n(  gear \r\n(    k 2 \r\n)))\n(b \r\n)\n");
  // The written file reads back to the same lists.
  mfSetRORoot(rw.c_str());
  CPropertyFile* g = OpenPropertyFile("plane.mpf", MF_READ);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(SM_UnParsePropList(GetProps(g)), "(name \"Cub\" span 1.5 (gear (k 2)))");
  DeletePropertyFile(g);
  DeletePropertyFile(f);
  // Nothing but the file is left in the folder.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(rw))
    if (e.path().filename() != ".written-files") ++files;  // the manager's list of saved files aside
  EXPECT_EQ(files, 1);
}

// The registry store in a settings file of its own: what is written reads
// back (also after the file is read again from disk), a key's default value
// is its own entry, a read gives at most size - 1 characters, what was never
// written reads empty, and names the file cannot hold are refused.
TEST(RegistryStrings, ValuesKeptInTheSettingsFile) {
  char folder[] = "/tmp/veltaro-registry.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const str before = PreferencesFileName();
  const std::string file = std::string(folder) + "/settings.ini";
  PreferencesFileName() = file.c_str();
  const char* scheme = "AppEvents\\Schemes\\Apps\\.Default\\Close\\.Current";
  EXPECT_EQ(RegReadString(scheme, nullptr, 256).length(), 0);
  EXPECT_TRUE(RegWriteString(scheme, nullptr, "sounds/close.wav"));
  EXPECT_TRUE(RegWriteString(scheme, "Volume", "80"));
  EXPECT_STREQ(static_cast<const char*>(RegReadString(scheme, nullptr, 256)), "sounds/close.wav");
  EXPECT_STREQ(static_cast<const char*>(RegReadString(scheme, "", 256)), "sounds/close.wav");
  EXPECT_STREQ(static_cast<const char*>(RegReadString(scheme, "Volume", 256)), "80");
  EXPECT_STREQ(static_cast<const char*>(RegReadString(scheme, nullptr, 7)), "sounds");
  EXPECT_EQ(RegReadString("AppEvents\\Other", nullptr, 256).length(), 0);
  // The values are in the file, under the key's section.
  std::FILE* f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text(4096, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), f));
  std::fclose(f);
  EXPECT_NE(text.find(std::string("[Registry\\") + scheme + "]"), std::string::npos) << text;
  EXPECT_NE(text.find("@=sounds/close.wav"), std::string::npos) << text;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RegWriteString("Bad]Key", nullptr, "x"));
  EXPECT_FALSE(RegWriteString(scheme, "a=b", "x"));
  EXPECT_FALSE(RegWriteString(scheme, "Volume", "two\nlines"));
  EXPECT_EQ(RegReadString(nullptr, nullptr, 256).length(), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot be kept"), std::string::npos) << said;
  EXPECT_STREQ(static_cast<const char*>(RegReadString(scheme, "Volume", 256)), "80");
  PreferencesFileName() = before;
  std::remove(file.c_str());
  ::rmdir(folder);
}

TEST_F(PropFileTest, WriteOfNothingAndNewFiles) {
  CPropertyFile empty;
  EXPECT_TRUE(empty.Write());
  EXPECT_FALSE(WritePropertyFile(nullptr));

  CPropertyFile f;
  f.Open("Sub\\new.mis", MF_READ);  // not there: only the name is kept
  CSmPropList* l = SM_ParsePropList("(msnField \"home\")");
  AddPropList(&f, l);
  AddPropList(&f, nullptr);
  AddPropList(nullptr, l);
  ASSERT_TRUE(f.Write());
  EXPECT_EQ(ReadAll(rw + "Sub/new.mis"), kHead + "(msnField \"home\" \r\n)\n");

  CPropertyFile escape;
  escape.Open("../outside.mpf", MF_READ);
  AddPropList(&escape, SM_ParsePropList("(a)"));
  EXPECT_FALSE(escape.Write());
  EXPECT_FALSE(Exists(top + "/outside.mpf"));
}

TEST_F(PropFileTest, FailedWriteKeepsTheOldFile) {
  WriteAll(rw + "keep.mpf", kHead + "(old 1)\n");
  CPropertyFile f;
  f.Open("keep.mpf", MF_READ);
  AddPropList(&f, SM_ParsePropList(("(new \"" + std::string(500, 'x') + "\")").c_str()));
  // Files may not grow past 64 bytes: the write comes up short.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = f.Write();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(ReadAll(rw + "keep.mpf"), kHead + "(old 1)\n");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(rw))
    if (e.path().filename() != ".written-files") ++files;  // the manager's list of saved files aside
  EXPECT_EQ(files, 1);  // the temporary file is gone

  // A target that cannot be replaced (a folder of that name) fails too.
  std::filesystem::create_directories(rw + "dir.mpf/inside");
  CPropertyFile g;
  g.Open("dir.mpf", MF_READ);
  AddPropList(&g, SM_ParsePropList("(a)"));
  EXPECT_FALSE(g.Write());
  EXPECT_TRUE(Exists(rw + "dir.mpf/inside"));
}

TEST_F(PropFileTest, GlobalTableAndPlatformStrings) {
  int32_t key = Id("strChannel");
  EXPECT_STREQ(PlatformGetString(key), "strChannel");
  EXPECT_EQ(PlatformGetStringID(key), key);
  EXPECT_EQ(PlatformGetPropStringID(key), -1);

  WriteAll(ro + "Strings.mpf",
           kHead + "(other 1)\n(tblStrings (strChannel \"Channel\" strTwice \"one\" strTwice \"two\"))");
  ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
  EXPECT_STREQ(PlatformGetString(key), "Channel");
  EXPECT_EQ(PlatformGetPropStringID(key), key);
  EXPECT_STREQ(PlatformGetString(Id("strTwice")), "two");
  EXPECT_EQ(PlatformGetPropStringID(Id("strAbsent")), -1);
  EXPECT_STREQ(PlatformGetString(Id("strAbsent")), "strAbsent");

  // A failed load keeps the table in place.
  WriteAll(ro + "Bad.mpf", kHead + "(tblStrings (strX (nested)))");
  EXPECT_FALSE(CStringTable::LoadGlobalTable("Bad.mpf"));
  EXPECT_FALSE(CStringTable::LoadGlobalTable("None.mpf"));
  EXPECT_STREQ(PlatformGetString(key), "Channel");

  CStringTable own;
  ASSERT_TRUE(own.Load("(tblStrings (strChannel \"Own\" strMine \"Mine\"))"));
  EXPECT_EQ(own.Size(), 2u);
  EXPECT_STREQ(SM_IDToStr(own.GetStringID(key)), "Own");
  EXPECT_STREQ(SM_IDToStr(own.GetStringID(Id("strTwice"))), "two");
  EXPECT_EQ(own.GetPropStringID(Id("strMine")), Id("strMine"));
  EXPECT_EQ(own.GetPropStringID(Id("strNowhere")), -1);

  EXPECT_FALSE(own.Load("(tblStrings (strA \"x\" strB 1))"));
  EXPECT_EQ(own.Size(), 0u);
  EXPECT_FALSE(own.Load("(other (strA \"x\"))"));
  EXPECT_TRUE(own.Load("(tblStrings ())"));

  CStringTable::FreeGlobalTable();
  EXPECT_EQ(CStringTable::GetGlobalTable(), nullptr);
  EXPECT_STREQ(PlatformGetString(key), "strChannel");
}

}  // namespace
