// A property file changed through the reader's setters and saved: the file
// holds its old text with only the changed values rewritten, and reads back
// with every value as it was set; a text the file cannot hold is refused.
#include <gtest/gtest.h>

#include <string>

#include "engine/propreader.h"
#include "foundation/stringid.h"
#include "tests/foundation/mf_fixture.h"

namespace {

const std::string kHead = "Morvane Property File\n";

class PropReaderSave : public mftest::RootsTest {
 protected:
  void SetUp() override {
    RootsTest::SetUp();
    if (HasFatalFailure()) return;
    SetRoots(ro, alt, ro);
  }
  std::string Disk(const char* name) { return mftest::ReadAll(ro + name); }
};

struct SaveCase {
  const char* what;
  const char* body;    // the file after the header
  const char* key;     // a key of the first block
  const char* typed;   // a text; null: `number` is set
  float number;
  bool taken;          // the setter takes the value
  const char* after;   // the file's body after Save
};

const SaveCase kCases[] = {
    {"a changed number keeps the comments and the other lines",
     "// the glider\r\n( Name \"Glider\" // its name\r\n  Weight 25 // heavy\r\n  MaxFuel 2 )\r\n", "Weight", nullptr,
     20.5f, true, "// the glider\r\n( Name \"Glider\" // its name\r\n  Weight 20.5 // heavy\r\n  MaxFuel 2 )\r\n"},
    {"a number with a unit is written in feet without it", "( Span 2m Weight 1 )", "Span", nullptr, 7.0f, true,
     "( Span 7 Weight 1 )"},
    {"a text is written as typed", "( Description \"old\" Name \"x\" )", "Description", "Folding prop, 2 m span.",
     0, true, "( Description \"Folding prop, 2 m span.\" Name \"x\" )"},
    {"a text with brackets", "( Description \"old\" )", "Description", "(a) b ) c", 0, true,
     "( Description \"(a) b ) c\" )"},
    {"a double quote is refused and the file left as it was", "( Description \"old\" )", "Description",
     "Folding 11\" prop", 0, false, "( Description \"old\" )"},
    {"an emptied text takes its line away", "(\r\n  Description \"old\"\r\n  Name \"x\"\r\n)\r\n", "Description", "",
     0, true, "(\r\n  Name \"x\"\r\n)\r\n"},
    {"an emptied text on a line with others", "( Description \"old\" Name \"x\" )", "Description", "", 0, true,
     "(  Name \"x\" )"},
    {"a bare name is given its text", "( Description Name \"x\" )", "Description", "New", 0, true,
     "( Description \"New\" Name \"x\" )"},
    {"an absent text is added to the block", "( Name \"x\" )", "Description", "New", 0, true,
     "( Name \"x\"  Description \"New\" )"},
    {"an unchanged value writes nothing", "( Weight  25.0 )", "Weight", nullptr, 25.0f, true, "( Weight  25.0 )"},
    {"a value no %g keeps", "( Weight 1 )", "Weight", nullptr, 0.1234567f, true, "( Weight 0.1234567 )"},
};

TEST_F(PropReaderSave, EachValueReadsBackAsSetAndNothingElseChanges) {
  for (const SaveCase& c : kCases) {
    SCOPED_TRACE(c.what);
    mftest::WriteAll(ro + "m.mpf", kHead + c.body);
    CPropertyReader reader;
    ASSERT_TRUE(reader.Open("m.mpf"));
    const bool taken = c.typed != nullptr ? reader.SetString(c.key, c.typed) : reader.SetFloat(c.key, c.number);
    EXPECT_EQ(taken, c.taken);
    EXPECT_TRUE(reader.Save());
    EXPECT_EQ(Disk("m.mpf"), kHead + c.after);
    CPropertyReader again;
    ASSERT_TRUE(again.Open("m.mpf"));
    if (c.typed == nullptr) {
      EXPECT_EQ(again.GetFloat(c.key), c.number);
    } else if (c.taken && *c.typed == '\0') {
      EXPECT_EQ(again.GetString(c.key), nullptr);
      SmPropValue v;
      EXPECT_EQ(SM_GetProperty(GetProps(again.File()), SM_StrToID(c.key), &v), 0u) << "no bare name is left";
      EXPECT_STREQ(again.GetString("Name"), "x");
    } else if (c.taken) {
      EXPECT_STREQ(again.GetString(c.key), c.typed);
    }
  }
}

// An emptied description is no bare name: a later text reaches the file.
TEST_F(PropReaderSave, AnEmptiedTextCanBeGivenAgain) {
  mftest::WriteAll(ro + "e.mpf", kHead + "( Description \"old\" Name \"x\" )\r\n( Description \"second\" )\r\n");
  CPropertyReader reader;
  ASSERT_TRUE(reader.Open("e.mpf"));
  ASSERT_TRUE(reader.SetString("Description", ""));
  ASSERT_TRUE(reader.Save());
  ASSERT_TRUE(reader.SetString("Description", "back"));
  ASSERT_TRUE(reader.Save());
  CPropertyReader again;
  ASSERT_TRUE(again.Open("e.mpf"));
  EXPECT_STREQ(again.GetString("Name"), "x");
  EXPECT_STREQ(CPropertyReader::ListGetString(GetNextProps(again.File(), GetProps(again.File())), "Description"),
               "back");
  EXPECT_STREQ(CPropertyReader::ListGetString(GetProps(again.File()), "Description"), nullptr);
}

// A text typed in another letter case than a name the pool knows reads back
// as typed, through the save and a reload, and a change of letter case alone
// ("Glider One" to "GLIDER ONE") is a change; a symbol still matches whatever
// its case.
TEST_F(PropReaderSave, ATextReadsBackInTheLetterCaseTyped) {
  SM_StrToID("ODD");
  SM_StrToID("TRAINER FORTY");
  struct Case {
    const char* key;
    const char* typed;
  } cases[] = {{"Description", "Odd"}, {"Name", "Trainer Forty"}, {"Name", "GLIDER ONE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.typed);
    mftest::WriteAll(ro + "c.mpf", kHead + "( Name \"Glider One\" Description \"old\" )");
    CPropertyReader reader;
    ASSERT_TRUE(reader.Open("c.mpf"));
    ASSERT_TRUE(reader.SetString(c.key, c.typed));
    EXPECT_STREQ(reader.GetString(c.key), c.typed);
    ASSERT_TRUE(reader.Save());
    EXPECT_NE(Disk("c.mpf").find(std::string(c.key) + " \"" + c.typed + "\""), std::string::npos) << Disk("c.mpf");
    CPropertyReader again;
    ASSERT_TRUE(again.Open("c.mpf"));
    EXPECT_STREQ(again.GetString(c.key), c.typed);
  }
  // The file's own spelling, read as a symbol, is the symbol.
  SM_StrToID("Electric");
  mftest::WriteAll(ro + "s.mpf", kHead + "( Type \"ELECTRIC\" Proto \"CRCEngineELEC\" )");
  CPropertyReader symbols;
  ASSERT_TRUE(symbols.Open("s.mpf"));
  EXPECT_STREQ(symbols.GetString("Type"), "ELECTRIC");
  EXPECT_EQ(symbols.GetID("Type"), SM_StrToID("Electric"));
  EXPECT_EQ(CPropertyReader::ListGetID(GetProps(symbols.File()), "Proto"), SM_StrToID("CRCEngineElec"));
}

// Values of nested lists, changed through the List setters.
TEST_F(PropReaderSave, NestedListsKeepTheirLayout) {
  const std::string body =
      "(\r\n  Name \"T\"\r\n  Engine1 ( Type \"engines/a.mpf\" // the engine\r\n    RightThrust 1.5 )\r\n"
      "  MainWing ( Airfoil 'ClarkY Incidence 0 ) )\r\n";
  mftest::WriteAll(ro + "n.mpf", kHead + body);
  CPropertyReader reader;
  ASSERT_TRUE(reader.Open("n.mpf"));
  ASSERT_TRUE(CPropertyReader::ListSetFloat(reader.GetList("Engine1"), "RightThrust", -2.0f));
  ASSERT_TRUE(CPropertyReader::ListSetString(reader.GetList("MainWing"), "Airfoil", "NACA3409"));
  ASSERT_TRUE(reader.Save());
  EXPECT_EQ(Disk("n.mpf"),
            kHead + "(\r\n  Name \"T\"\r\n  Engine1 ( Type \"engines/a.mpf\" // the engine\r\n    RightThrust -2 )\r\n"
                    "  MainWing ( Airfoil \"NACA3409\" Incidence 0 ) )\r\n");
}

// The writer of whole lists refuses what would not read back.
TEST(PropWriter, ATextThatWouldNotReadBackIsReported) {
  struct Case {
    const char* text;
    bool faithful;
  } cases[] = {{"plain", true}, {"with \" quote", false}, {"", false}, {"(a) ) b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CSmPropList list;
    SM_SetProperty(&list, SM_StrToID("Description"), SM_PROP_STRING, SmPropValue::Id(SM_StrToID(c.text)));
    if (*c.text == '\0') SM_SetProperty(&list, SM_StrToID("Description"), SM_PROP_STRING, SmPropValue::Id(0));
    str out;
    EXPECT_EQ(SM_WritePropList(&list, out, true, true), c.faithful);
    EXPECT_EQ(SM_PropTextWritable(c.text, nullptr), c.faithful);
  }
}

}  // namespace
