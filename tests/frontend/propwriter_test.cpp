/*
 * Drives a writer of nested, parenthesised property text inside a scratch folder and compares the
 * result byte for byte. The fixture points the file manager's read and write roots at one
 * temporary folder, so what a CPropertyWriter makes can be read raw with Slurp or parsed through
 * OpenPropertyFile. Where contents are checked, the writer lives in an inner block and is
 * destroyed before the file is read. The later tests pin down refusal: a text or number the format
 * cannot carry returns false, marks the writer as failed and leaves no content behind.
 */
#include "frontend/propwriter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

// A file manager whose read and read-write roots are one scratch folder.
class PropertyWriterTest : public testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the template has to be a writable array and dir_ is
  // taken from it afterwards. A failed ASSERT here keeps the test body from running without its
  // roots.
  void SetUp() override {
    char tmpl[] = "/tmp/veltaro-propwriter.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(mfCreateManager());
    ASSERT_TRUE(mfSetRORoot(dir_.c_str()));
    ASSERT_TRUE(mfSetRWRoot(dir_.c_str()));
  }
  // Undoes SetUp backwards: the roots are cleared while the manager still exists, and the folder
  // goes last, when nothing refers to it any more.
  void TearDown() override {
    mfSetRORoot("");
    mfSetRWRoot("");
    mfDestroyManager();
    std::filesystem::remove_all(dir_);
  }
  // Reads in binary mode so that line ends are compared untouched. A file that cannot be opened
  // gives "", the same answer as an empty file.
  std::string Slurp(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(PropertyWriterTest, ItemsAreWrittenCharacterForCharacter) {
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda converts to only when it captures nothing. That is
    // why the arrays the lambdas use below are static.
    bool (*write)(CPropertyWriter&);
    const char* text;
  };
  static const float zeros[3] = {0, 0, 0};
  // Shows that the fraction is cut off towards zero: 1.9 is written as 1 and -1.9 as -1, where
  // rounding would give 2 and -2.
  static const float pair[2] = {1.9f, -1.9f};
  static const float four[4] = {1, 2, 3, 4};
  const Case cases[] = {
      {"header", [](CPropertyWriter& w) { return w.WriteHeader(); }, "Morvane Property File\n("},
      {"newline", [](CPropertyWriter& w) { return w.NewLine(); }, "\n\t"},
      {"list", [](CPropertyWriter& w) { return w.BeginList("Pos", false); }, "\n\tPos ("},
      {"list after blank", [](CPropertyWriter& w) { return w.BeginList("Pos", true); }, "\n\n\tPos ("},
      {"msn list", [](CPropertyWriter& w) { return w.BeginMsnList("Primary Flight-1_x"); }, "\n\n\tmsnPrimaryFlight1_x ("},
      {"empty msn list", [](CPropertyWriter& w) { return w.BeginMsnList(""); }, "\n\n\tmsn ("},
      {"end list", [](CPropertyWriter& w) { return w.EndList(7); }, " )"},
      {"end file", [](CPropertyWriter& w) { return w.EndFile(); }, "\n)"},
      {"int", [](CPropertyWriter& w) { return w.WriteInt("Count", -3); }, "Count -3 "},
      {"float", [](CPropertyWriter& w) { return w.WriteFloat("Mass", 40.0f); }, "Mass 40.00 "},
      {"string", [](CPropertyWriter& w) { return w.WriteString("Name", "Cap 232"); }, "Name \"Cap 232\" "},
      {"three bare", [](CPropertyWriter& w) { return w.WriteIntArray("Origin", zeros, 3, false); }, "Origin 0 0 0 "},
      {"two in brackets", [](CPropertyWriter& w) { return w.WriteIntArray("Wind", pair, 2, true); }, "Wind ( 1 -1 ) "},
      {"two bare", [](CPropertyWriter& w) { return w.WriteIntArray("Wind", pair, 2, false); }, "Wind 1 -1 "},
      {"four in brackets", [](CPropertyWriter& w) { return w.WriteIntArray("Box", four, 4, true); }, "Box ( 1 2 3 4 ) "},
      {"quoted", [](CPropertyWriter& w) { return w.WriteQuoted("Glide"); }, "\"Glide\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The same file name serves all the cases, so each new writer must replace the old contents.
      // The inner block ends the writer before Slurp reads, and most cases expect their text
      // although EndFile was not called.
      CPropertyWriter w("out.mpf");
      ASSERT_TRUE(w.IsOpen());
      EXPECT_TRUE(c.write(w));
    }
    EXPECT_EQ(Slurp("out.mpf"), c.text);
  }
}

TEST_F(PropertyWriterTest, TheEngineReaderReadsAWrittenFileBack) {
  const float origin[3] = {10, -20, 30};
  {
    // Nothing in the fixture makes the folder "sub", so the writer has to create it on the way to
    // the file.
    CPropertyWriter w("sub/mission.mis");
    ASSERT_TRUE(w.WriteHeader());
    EXPECT_TRUE(w.BeginMsnList("Info"));
    EXPECT_TRUE(w.WriteString("msnName", "Written flight"));
    EXPECT_TRUE(w.NewLine());
    EXPECT_TRUE(w.WriteInt("msnTrack", 3));
    EXPECT_TRUE(w.WriteFloat("msnWind", 2.5f));
    EXPECT_TRUE(w.WriteIntArray("msnOrigin", origin, 3, true));
    EXPECT_TRUE(w.BeginList("msnPlanes", false));
    EXPECT_TRUE(w.WriteQuoted("a.mpf"));
    EXPECT_TRUE(w.WriteQuoted("b.mpf"));
    EXPECT_TRUE(w.EndList());
    EXPECT_TRUE(w.EndList());
    EXPECT_TRUE(w.EndFile());
    EXPECT_FALSE(w.Failed());
  }
  // Each value brings its own trailing space and EndList adds " )", hence the two spaces after
  // "b.mpf". The same rule gives the single space between the two closing brackets, as the outer
  // list ends straight after the inner one.
  EXPECT_EQ(Slurp("sub/mission.mis"),
            "Morvane Property File\n(\n\n\tmsnInfo (msnName \"Written flight\" \n\tmsnTrack 3 msnWind 2.50 "
            "msnOrigin ( 10 -20 30 ) \n\tmsnPlanes (\"a.mpf\" \"b.mpf\"  ) )\n)");

  CPropertyFile* file = OpenPropertyFile("sub/mission.mis", MF_READ);
  ASSERT_NE(file, nullptr);
  CSmPropList* top = GetProps(file);
  ASSERT_NE(top, nullptr);
  CSmPropNode* info = CSmPropNode::FindNode(top, SM_StrToID("msnInfo"));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->Type(), SM_PROP_LIST);
  CSmPropNode* name = info->Find(SM_StrToID("msnName"));
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->Type(), SM_PROP_STRING);
  // Names keep the spelling they were first met in, so this one is met
  // nowhere else in the binary.
  EXPECT_STREQ(SM_IDToStr(name->Value().id), "Written flight");
  // Written with WriteInt, yet read back through the float member: the number 3 comes back as
  // 3.0f.
  CSmPropNode* track = info->Find(SM_StrToID("msnTrack"));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->Value().f, 3.0f);
  CSmPropNode* wind = info->Find(SM_StrToID("msnWind"));
  ASSERT_NE(wind, nullptr);
  EXPECT_EQ(wind->Value().f, 2.5f);
  CSmPropNode* at = info->Find(SM_StrToID("msnOrigin"));
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(at->Type(), SM_PROP_LIST);  // a bracketed array is a list holding the numbers
  CSmPropNode* numbers = at->First();
  ASSERT_NE(numbers, nullptr);
  ASSERT_EQ(numbers->Type(), SM_PROP_FLOATARRAY);
  ASSERT_EQ(numbers->Value().array->count, 3);
  EXPECT_EQ(numbers->Value().array->floats()[1], -20.0f);
  CSmPropNode* planes = info->Find(SM_StrToID("msnPlanes"));
  ASSERT_NE(planes, nullptr);
  EXPECT_EQ(planes->Type(), SM_PROP_LIST);
  CSmPropNode* names = planes->First();  // the quoted texts form one unnamed array
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->Type(), SM_PROP_STRINGARRAY);
  ASSERT_EQ(names->Value().array->count, 2);
  EXPECT_STREQ(SM_IDToStr(names->Value().array->ids()[1]), "b.mpf");
  DeletePropertyFile(file);
}

TEST_F(PropertyWriterTest, TextsTheFormatCannotHoldAreRefused) {
  {
    CPropertyWriter w("t.mpf");
    // Texts are written between plain quotes, so a quote inside would end the text early. The
    // writer refuses such a text, and also line breaks, instead of escaping it.
    EXPECT_FALSE(w.WriteString("Name", "say \"hi\""));
    EXPECT_FALSE(w.WriteString("Name", "two\nlines"));
    EXPECT_FALSE(w.WriteQuoted("a\rb"));
    EXPECT_FALSE(w.WriteString("Name", nullptr));
    EXPECT_FALSE(w.WriteQuoted(nullptr));
    EXPECT_FALSE(w.WriteIntArray("Box", nullptr, 2, true));
    // The refusals are remembered: EndFile below fails too, though nothing is wrong with that call
    // itself.
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.EndFile());  // the caller learns the file is incomplete
  }
  // A writer that refused a text writes no file: the caller keeps the old.
  EXPECT_EQ(Slurp("t.mpf"), "");
}

// Numbers the format cannot hold are refused (they would read back as
// names); whole numbers beyond the int range are held at it.
TEST_F(PropertyWriterTest, NumbersThatAreNoFiniteFloatsAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  {
    CPropertyWriter w("n.mpf");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(w.WriteFloat("Weight", inf));
    EXPECT_FALSE(w.WriteFloat("Weight", std::nanf("")));
    // One bad element is enough to refuse the whole array, even when a good one comes before it.
    const float bad[2] = {1, -inf};
    EXPECT_FALSE(w.WriteIntArray("msnCoordinate", bad, 2, true));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused Weight"), std::string::npos) << log;
    EXPECT_NE(log.find("refused msnCoordinate"), std::string::npos) << log;
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.EndFile());
  }
  EXPECT_EQ(Slurp("n.mpf"), "");
  {
    CPropertyWriter w("n.mpf");
    // 1e20 lies far outside int, and converting such a float directly is undefined in C++, so the
    // value has to be limited before the cast. 7.9 is in range and becomes 7.
    const float big[3] = {1e20f, -1e20f, 7.9f};
    EXPECT_TRUE(w.WriteIntArray("Box", big, 3, false));
    EXPECT_TRUE(w.WriteIntArray("Pair", big, 2, true));
    EXPECT_TRUE(w.EndFile());
  }
  EXPECT_EQ(Slurp("n.mpf"), "Box 2147483647 -2147483648 7 Pair ( 2147483647 -2147483648 ) \n)");
}

TEST_F(PropertyWriterTest, AWriterThatCouldNotMakeItsFileWritesNothing) {
  const float v[2] = {1, 2};
  // The path climbs out of the root, so the writer stays closed. Each call below must then return
  // false without touching a file, and the last check looks beside the scratch folder for a stray
  // one.
  CPropertyWriter w("../outside.mpf");
  EXPECT_FALSE(w.IsOpen());
  EXPECT_FALSE(w.WriteHeader());
  EXPECT_FALSE(w.NewLine());
  EXPECT_FALSE(w.BeginList("a", true));
  EXPECT_FALSE(w.BeginMsnList("a"));
  EXPECT_FALSE(w.EndList());
  EXPECT_FALSE(w.WriteInt("a", 1));
  EXPECT_FALSE(w.WriteFloat("a", 1));
  EXPECT_FALSE(w.WriteString("a", "b"));
  EXPECT_FALSE(w.WriteIntArray("a", v, 2, false));
  EXPECT_FALSE(w.WriteQuoted("b"));
  EXPECT_FALSE(w.EndFile());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_).parent_path() / "outside.mpf"));
}

}  // namespace
