#include "foundation/proplist.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/stringid.h"

namespace {

std::string G(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
  return b;
}
std::string Q(int32_t id) { return std::string("\"") + (SM_IDToStr(id) ? SM_IDToStr(id) : "") + "\""; }

// A compact description of a list: name=value pairs, [..] for arrays,
// (..) for nested lists, a bare name for a flag, _ for no name.
std::string Describe(const CSmPropNode* list) {
  std::string out;
  for (const CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (!out.empty()) out += ' ';
    out += n->Name() ? SM_IDToStr(n->Name()) : "_";
    SmPropValue v = n->Value();
    switch (n->Type()) {
      case SM_PROP_FLAG: break;
      case SM_PROP_FLOAT: out += "=" + G(v.f); break;
      case SM_PROP_STRING: out += "=" + Q(v.id); break;
      case SM_PROP_FLOATARRAY:
      case SM_PROP_STRINGARRAY:
        out += "=[";
        for (int i = 0; i < v.array->count; ++i) {
          if (i) out += ',';
          out += n->Type() == SM_PROP_FLOATARRAY ? G(v.array->floats()[i]) : Q(v.array->ids()[i]);
        }
        out += "]";
        break;
      case SM_PROP_LIST: out += "=(" + Describe(n) + ")"; break;
      case SM_PROP_POINTER: out += "=ptr" + std::to_string(v.u); break;
      default: out += "=?"; break;
    }
  }
  return out;
}

struct ListDeleter {
  void operator()(CSmPropNode* l) const { SM_DeletePropList(l); }
};
using ListPtr = std::unique_ptr<CSmPropList, ListDeleter>;

ListPtr Parse(const char* text) { return ListPtr(SM_ParsePropList(text)); }

int32_t Id(const char* s) { return SM_StrToID(s); }

TEST(PropListReader, Grammar) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"(a 1 2 3)", "a=[1,2,3]"},
      {"(a 1)", "a=1"},
      {"(a)", "a"},
      {"(a b 1)", "a b=1"},
      {"(a 'x 'y)", "a=[\"x\",\"y\"]"},
      {"(a \"x\")", "a=\"x\""},
      {"(a \"\")", "a"},
      {"(a ')", "a"},
      {"(a 1 'x)", "a=1 _=\"x\""},
      {"(1 2)", "_=[1,2]"},
      {"(a 2m)", "a=6.56166 m"},
      {"(a 5mm)", "a=0.0164042 mm"},
      {"(a 3MM)", "a=3 MM"},
      {"(a 1cm 2mi 3mx)", "a=0.0328083 cm=10560 mi=3 mx"},
      {"(a 2 m)", "a=2 m"},
      {"(a 1,2,3)", "a=[1,2,3]"},
      {"(a 'ptr0x1F)", "a=ptr31"},
      {"(a (b 1))", "a=(b=1)"},
      {"(a 1) (b 2)", "a=1 b=2"},
      {"[a 1]", "a=1"},
      {"(a [b 1) 2]", "a=(b=1) _=2"},  // the two bracket kinds close each other
      {"(a -1.5 +2 .5 -.25 1e3 1.)", "a=[-1.5,2,0.5,-0.25,1000,1]"},
      {"(a - . + b)", "a b"},
      {"(a 0x10)", "a=16"},
      {"(a 1 // note (b 2)\n c 3)", "a=1 c=3"},
      {"(a 1 // last line", "a=1"},
      {"(a /x 1)", "a=1"},
      {"(a \"two\nlines\")", "a=\"two\nlines\""},
      {"(a \"it's (fine)\")", "a=\"it's (fine)\""},
      {"(a 1 b \"s\" 't c (d) e)", "a=1 b=[\"s\",\"t\"] c=(d) e"},
      {"(a 1 (b) 2)", "a=1 _=(b) _=2"},
      {"(A_b9 1)", "A_b9=1"},
      {"outside (a 1) words", "a=1"},
      {"(a 1e-60)", "a=0"},
  };
  for (const Case& c : cases) {
    ListPtr l = Parse(c.text);
    if (!c.want) {
      EXPECT_EQ(l, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(l, nullptr) << c.text;
    EXPECT_EQ(Describe(l.get()), c.want) << c.text;
  }
}

TEST(PropListReader, CommentOnLastLineEndsCleanly) {
  ListPtr l = Parse("(a 1)\n// the end");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Describe(l.get()), "a=1");
  ListPtr m = Parse("(a 1) /");
  ASSERT_NE(m, nullptr);
}

TEST(PropListReader, MarksAndEmptyTexts) {
  ListPtr l = Parse("(a 1 '_SysCheckDupes b)");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->checkDupes, 1);
  EXPECT_EQ(Describe(l.get()), "a=1 b");
  ListPtr e = Parse("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(SM_GetPropCount(e.get()), 0);
  ListPtr n(SM_ParsePropList(nullptr));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(SM_GetPropCount(n.get()), 0);
}

TEST(PropListReader, LanguageBlocks) {
  // Without a platform object both languages are "langUS".
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"(x langBlock ( langFrench (a 1) langUS (a 2 b) ) y)", "x a=2 b y"},
      {"(langBlock ( langUS (a 1) ) b 2)", "a=1 b=2"},
      {"(v langBlock ( langUS (1) ) w)", "v=1 w"},  // as if the items stood there
      {"(langBlock ( langFrench (a 1) langGerman (a 2) ) c)", "langBlock c"},
      {"(langBlock ( langUS (a langBlock (langUS (b)) c) ) d)", "a b c d"},
      {"(langBlock x)", "langBlock x"},
      {"(n (langBlock (langUS (a (b 1)))) m)", "n=(a=(b=1)) m"},
      // Brackets inside the texts of a block do not count.
      {"(langBlock ( langUS (s \"a)b\") langFrench (s \"x(\") ) t)", "s=\"a)b\" t"},
      {"(langBlock ( langFrench (s \")\") langUS (s \"y\") ) t)", "s=\"y\" t"},
  };
  for (const Case& c : cases) {
    ListPtr l = Parse(c.text);
    ASSERT_NE(l, nullptr) << c.text;
    EXPECT_EQ(Describe(l.get()), c.want) << c.text;
  }
}

// Slips that the grammar still reads: each gives its list, and the first
// slip is logged once, naming its line.
TEST(PropListReader, SlipsReadAsTheGrammarSays) {
  const std::string n255(255, 'n');
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    std::string want;
    int line;  // the line the warning names; 0: no warning
  } cases[] = {
      {"(a 1", "a=1", 1},                              // a group open at the end
      {"(a (b 1)", "a=(b=1)", 1},
      {"(a 1))", "a=1", 1},                            // a ')' too many
      {")", "", 1},
      {"(a 1)\n)\n(b 2)", "a=1 b=2", 2},
      // A number no float holds leaves its whole property out (logged with
      // the key), so no reader ever gets an infinity or a NaN.
      {"(a 1e39)", "", 1},                             // beyond the float range
      {"(a -1e400)", "", 1},
      {"(a -inf b 2)", "b=2", 1},
      {"(a -nan)", "", 1},
      {"(a 0x1p200)", "", 1},
      {"(a 1e38mi)", "mi", 1},                         // beyond it after the unit
      {"(a 6.44474159e34mi)", "a=3.40282e+38 mi", 0},  // within half a unit: the largest float
      {"(a 1 2 1e39 b 3)", "b=3", 1},                  // an array with one: the array left out
      {"(a (1e39 0) b 1)", "a=() b=1", 1},             // an unnamed value inside a list
      {"(a 1e-400 -1e-60)", "a=[0,-0]", 0},
      {"(a 1" + zeros + ")", "", 1},                   // 401 digits, no exponent
      {"(a -1" + zeros + ".5)", "", 1},
      {"(a 0." + zeros + "1)", "a=0", 0},
      {"(a 1)\n(b \"unterminated (c 2)", "a=1 b=\"unterminated (c 2)\"", 2},
      {"(a 'ptr0x123456789)", "a=ptr591751049", 1},    // the low 32 bits
      {"(" + n255 + "nnn 1)", n255 + " nnn=1", 1},     // cut at 255
      {"(" + n255 + "9 1)", n255 + "=[9,1]", 1},
      {"(a 1 b 2)", "a=1 b=2", 0},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    ListPtr l = Parse(c.text.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(l, nullptr) << c.text.substr(0, 40);
    EXPECT_EQ(Describe(l.get()), c.want) << c.text.substr(0, 40);
    if (c.line) {
      const std::string at = "at line " + std::to_string(c.line);
      EXPECT_NE(log.find(at), std::string::npos) << c.text.substr(0, 40) << ": " << log;
      EXPECT_EQ(log.find("Property text"), log.rfind("Property text")) << "one warning: " << log;
    } else {
      EXPECT_EQ(log.find("Property text"), std::string::npos) << c.text.substr(0, 40) << ": " << log;
    }
    // The text constructor and Read read alike.
    CSmPropList fromText(c.text.c_str());
    EXPECT_EQ(Describe(&fromText), c.want);
    CSmPropList read;
    EXPECT_TRUE(read.Read(c.text.data(), c.text.size()));
    EXPECT_EQ(Describe(&read), c.want);
  }
}

// Only what cannot be held is refused: nesting beyond the limit and a string
// longer than the pool takes.
// A warning about a text that comes from no file names the text by its
// beginning, so that a line of the log leads to the code that gave it.
TEST(PropListReader, AWarningAboutATextQuotesItsBeginning) {
  struct Case {
    std::string text, named;
  } cases[] = {
      {"(obThing (x 1)", "Property text \"(obThing (x 1)\": "},
      {"(a 1) (b 2) (c 3) (d 4) (e 5) (f 6))", "Property text \"(a 1) (b 2) (c 3) (d 4) (e 5) (f...\": "},
      {"(a 1\n(b 2)", "Property text \"(a 1...\": "},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    ListPtr l = Parse(c.text.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.named), std::string::npos) << log;
  }
}

TEST(PropListReader, RefusesWhatCannotBeHeld) {
  const std::string hugeString = "(a \"" + std::string(70000, 's') + "\")";
  const std::string deep(1000, '(');
  for (const std::string& t : {hugeString, deep}) {
    EXPECT_EQ(Parse(t.c_str()), nullptr) << t.substr(0, 40);
    CSmPropList read;
    EXPECT_FALSE(read.Read(t.data(), t.size()));
    EXPECT_EQ(read.Count(), 0);
    CSmPropList fromText(t.c_str());
    EXPECT_EQ(fromText.Count(), 0);
  }
  std::string ok(256, '(');
  ok += std::string(256, ')');
  EXPECT_NE(Parse(ok.c_str()), nullptr);
}

TEST(PropListReader, ReadsOnlyTheGivenLength) {
  const char text[] = "(a 1)(b 2)";
  CSmPropList l;
  EXPECT_TRUE(l.Read(text, 5));
  EXPECT_EQ(Describe(&l), "a=1");
  // A quoted string cut by the length ends there.
  const char cut[] = "(a \"abc\")";
  EXPECT_TRUE(l.Read(cut, 6));
  EXPECT_EQ(Describe(&l), "a=\"ab\"");
  // A name or a number cut by the length.
  EXPECT_TRUE(l.Read("(abcdef)", 4));
  EXPECT_EQ(Describe(&l), "abc");
  EXPECT_TRUE(l.Read("(abc 12345)", 8));
  EXPECT_EQ(Describe(&l), "abc=123");
}

TEST(PropListWriter, OneLineForm) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"(a 1.5)", "(a 1.5)"},
      {"(b (c 1))", "(b (c 1))"},
      {"(a 1 2 b \"x y\" 'z c)", "(a 1 2 b \"x y\" \"z\" c)"},
      {"(a 'ptr0x1F b 1)", "(a 'ptr0x1F\r\nb 1)"},
      {"(a 1234567 0.1 1e20)", "(a 1.23457e+06 0.1 1e+20)"},
      {"((1) (2))", "((1) (2))"},
      {"", "()"},
  };
  for (const Case& c : cases) {
    ListPtr l = Parse(c.text);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(SM_UnParsePropList(l.get()), c.want) << c.text;
  }
  EXPECT_STREQ(SM_UnParsePropList(nullptr), "");
}

TEST(PropListWriter, MultiLineForm) {
  ListPtr l = Parse("(a 1 b (c 2 d) e \"s\" 't f 'ptr0xab)");
  ASSERT_NE(l, nullptr);
  str out;
  SM_WritePropList(l.get(), out, true, false);
  EXPECT_STREQ(out,
               "(a 1 \r\n"
               "b \r\n"
               "(  c 2 \r\n"
               "  d \r\n"
               ") e \"s\" \"t\" \r\n"
               "f 'ptr0xAB\r\n"
               ")");
  str bare;
  SM_WritePropList(l.get(), bare, false, true);
  EXPECT_STREQ(bare, "a 1 b c 2 d e \"s\" \"t\" f 'ptr0xAB\r\n");
}

TEST(PropListWriter, BadTypesAndOddArrays) {
  CSmPropList l;
  l.AddProperty(Id("odd"), 9, SmPropValue::Number(5));
  SmPropArray* one = SmPropArray::Make(1);
  one->floats()[0] = 4;
  l.AddProperty(Id("one"), SM_PROP_FLOATARRAY, SmPropValue::Array(one));
  SmPropArray* none = SmPropArray::Make(0);
  l.AddProperty(Id("none"), SM_PROP_STRINGARRAY, SmPropValue::Array(none));
  SmPropArray::Free(one);
  SmPropArray::Free(none);
  EXPECT_STREQ(SM_UnParsePropList(&l), "(odd BADTYPE 9 one 4 none)");
  ListPtr back = Parse(SM_UnParsePropList(&l));
  EXPECT_EQ(Describe(back.get()), "odd BADTYPE=9 one=4 none");
}

TEST(PropListWriter, RoundTrip) {
  const char* text =
      "(name \"Glider Mk 2\" wing (span 12.5 area 3.25 foils 'naca 'clark) mass 2.5 "
      "tags 't1 't2 't3 nested (x (y (z 1 2 3))) flag 'ptr0xDEADBEEF last)";
  ListPtr a = Parse(text);
  ASSERT_NE(a, nullptr);
  std::string one = SM_UnParsePropList(a.get());
  ListPtr b = Parse(one.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Describe(a.get()), Describe(b.get()));
  str multi;
  SM_WritePropList(a.get(), multi, true, false);
  ListPtr c = Parse(multi);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Describe(a.get()), Describe(c.get()));
}

// A number no float holds is never written as text the reader takes for
// names: an infinity reads back as the largest float of its sign, a NaN as 0.
TEST(PropListWriter, NumbersThatAreNoFloatsReadBackAsNumbers) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    float back;
  } cases[] = {{inf, FLT_MAX}, {-inf, -FLT_MAX}, {std::nanf(""), 0.0f}, {FLT_MAX, 3.40282e38f}};
  for (const Case& c : cases) {
    CSmPropList l;
    l.AddProperty(Id("v"), SM_PROP_FLOAT, SmPropValue::Float(c.value));
    SmPropArray* two = SmPropArray::Make(2);
    two->floats()[0] = 1;
    two->floats()[1] = c.value;
    l.AddProperty(Id("w"), SM_PROP_FLOATARRAY, SmPropValue::Array(two));
    SmPropArray::Free(two);
    testing::internal::CaptureStderr();
    const std::string text = SM_UnParsePropList(&l);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.empty(), std::isfinite(c.value)) << text << log;
    for (bool oneLine : {true, false}) {
      str written;
      SM_WritePropList(&l, written, true, oneLine);
      ListPtr back = Parse(written);
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(back->Count(), 2) << text;
      SmPropValue v;
      ASSERT_EQ(back->GetProperty(Id("v"), &v), uint32_t(SM_PROP_FLOAT)) << text;
      EXPECT_EQ(v.f, c.back) << text;
      ASSERT_EQ(back->GetProperty(Id("w"), &v), uint32_t(SM_PROP_FLOATARRAY)) << text;
      ASSERT_EQ(v.array->count, 2);
      EXPECT_EQ(v.array->floats()[1], c.back) << text;
    }
  }
  // The largest float after its unit reads back exactly.
  ListPtr mi = Parse("(a 6.44474159e34mi)");
  SmPropValue v;
  ASSERT_EQ(mi->GetProperty(Id("a"), &v), uint32_t(SM_PROP_FLOAT));
  EXPECT_EQ(v.f, FLT_MAX);
}

TEST(PropListOps, GetSetAddRemove) {
  ListPtr l(SM_NewPropList());
  int32_t a = Id("a"), b = Id("b"), c = Id("c");
  SmPropValue v = SmPropValue::Float(7);
  EXPECT_EQ(SM_GetProperty(l.get(), a, &v), 0u);
  EXPECT_EQ(v.f, 7);  // untouched
  EXPECT_EQ(SM_GetProperty(nullptr, a, &v), 0u);

  EXPECT_EQ(SM_SetProperty(l.get(), a, SM_PROP_FLOAT, SmPropValue::Float(1)), 1);
  EXPECT_EQ(SM_SetProperty(l.get(), a, SM_PROP_FLOAT, SmPropValue::Float(2)), 1);
  EXPECT_EQ(SM_GetPropCount(l.get()), 1);
  EXPECT_EQ(SM_AddProperty(l.get(), a, SM_PROP_FLOAT, SmPropValue::Float(3)), 1);
  EXPECT_EQ(SM_GetPropCount(l.get()), 2);
  EXPECT_EQ(SM_GetProperty(l.get(), a, &v), SM_PROP_FLOAT);
  EXPECT_EQ(v.f, 2);  // the first one

  EXPECT_EQ(SM_SetProperty(l.get(), b, SM_PROP_FLOATARRAY, SmPropValue()), 0);
  EXPECT_EQ(SM_AddProperty(l.get(), b, SM_PROP_LIST, SmPropValue()), 0);
  EXPECT_EQ(SM_SetProperty(nullptr, b, SM_PROP_FLOAT, SmPropValue()), 0);
  EXPECT_EQ(SM_GetPropCount(l.get()), 2);

  // Stores copy: the caller's array and list stay its own.
  SmPropArray* arr = SmPropArray::Make(2);
  arr->floats()[0] = 1;
  arr->floats()[1] = 2;
  EXPECT_EQ(SM_SetProperty(l.get(), b, SM_PROP_FLOATARRAY, SmPropValue::Array(arr)), 1);
  arr->floats()[0] = 99;
  SmPropArray::Free(arr);
  ListPtr sub = Parse("(x 1)");
  EXPECT_EQ(SM_SetProperty(l.get(), c, SM_PROP_LIST, SmPropValue::List(sub.get())), 1);
  sub.reset();
  EXPECT_EQ(Describe(l.get()), "a=2 a=3 b=[1,2] c=(x=1)");
  EXPECT_EQ(SM_GetProperty(l.get(), c, &v), SM_PROP_LIST);
  EXPECT_EQ(Describe(v.list), "x=1");
  EXPECT_EQ(SM_SetProperty(v.list, Id("y"), SM_PROP_FLAG, SmPropValue::Id(Id("y"))), 1);
  EXPECT_EQ(Describe(l.get()), "a=2 a=3 b=[1,2] c=(x=1 y)");

  // A node may be set from its own value.
  CSmPropNode* bn = FindPropNode(l.get(), b);
  EXPECT_EQ(SM_SetPropByRef(bn, SM_PROP_FLOATARRAY, bn->Value()), 1);
  CSmPropNode* cn = FindPropNode(l.get(), c);
  EXPECT_EQ(SM_SetPropByRef(cn, SM_PROP_LIST | 0x80, SmPropValue::List(l.get())), 1);
  EXPECT_EQ(Describe(l.get()), "a=2 a=3 b=[1,2] c=(a=2 a=3 b=[1,2] c=(x=1 y))");

  // Removing keeps the ring and the tail mark right.
  EXPECT_EQ(l->RemoveProperty(c), 1);
  EXPECT_EQ(Describe(l.get()), "a=2 a=3 b=[1,2]");
  EXPECT_EQ(SM_NextPropRef(FindPropNode(l.get(), b)), nullptr);
  EXPECT_EQ(l->RemoveProperty(a), 1);
  EXPECT_EQ(Describe(l.get()), "a=3 b=[1,2]");
  EXPECT_EQ(l->RemoveProperty(c), 0);
  EXPECT_EQ(l->RemoveProperty(b), 1);
  EXPECT_EQ(l->RemoveProperty(a), 1);
  EXPECT_EQ(l->Tail(), nullptr);
  EXPECT_EQ(SM_FirstPropRef(l.get()), nullptr);
  EXPECT_EQ(SM_GetPropCount(l.get()), 0);
  l->AddProperty(a, SM_PROP_FLAG, SmPropValue::Id(a));
  EXPECT_EQ(Describe(l.get()), "a");
}

TEST(PropListOps, MemberLookUpsAndCopies) {
  CSmPropList l("(a 1 n (b 2))");
  SmPropValue v = SmPropValue::Float(9);
  EXPECT_EQ(l.GetProperty(Id("zz"), &v), 0u);
  EXPECT_EQ(v.f, 9);
  EXPECT_EQ(l.GetProperty(Id("a"), &v), SM_PROP_FLOAT);
  EXPECT_EQ(v.f, 1);
  EXPECT_EQ(l.GetProperty(Id("n"), &v), SM_PROP_LIST);
  EXPECT_EQ(v.list, l.FindNode(Id("n")));
  EXPECT_EQ(CSmPropList::FindNode(v.list, Id("b")), v.list->First());
  EXPECT_EQ(CSmPropList::FindNode(nullptr, Id("b")), nullptr);
  CSmPropList copy(l);
  l.Clear();
  EXPECT_EQ(Describe(&copy), "a=1 n=(b=2)");
}

TEST(PropListOps, ReferencesCopiesAndAppends) {
  ListPtr l = Parse("(a 1 b (c 2))");
  int32_t name = 0;
  SmPropValue v;
  CSmPropNode* first = SM_FirstPropRef(l.get());
  EXPECT_EQ(SM_GetPropByRef(first, &name, &v), SM_PROP_FLOAT);
  EXPECT_EQ(name, Id("a"));
  CSmPropNode* second = SM_NextPropRef(first);
  EXPECT_EQ(SM_GetPropByRef(second, &name, &v), SM_PROP_LIST);
  EXPECT_EQ(v.list, second);
  EXPECT_EQ(SM_NextPropRef(second), nullptr);
  EXPECT_EQ(SM_NextPropRef(nullptr), nullptr);

  ListPtr copy(SM_CopyPropList(l.get()));
  EXPECT_EQ(SM_CopyPropList(nullptr), nullptr);
  l->RemoveProperty(Id("b"));
  EXPECT_EQ(Describe(copy.get()), "a=1 b=(c=2)");

  EXPECT_EQ(AppendPropList(copy.get(), l.get()), 1);
  EXPECT_EQ(AppendPropList(nullptr, l.get()), 0);
  EXPECT_EQ(Describe(l.get()), "a=1 a=1 b=(c=2)");
  CSmPropList empty;
  empty.AppendCopy(l.get());
  EXPECT_EQ(Describe(&empty), "a=1 a=1 b=(c=2)");
  EXPECT_EQ(SM_DeletePropList(nullptr), 0);
}

TEST(PropListOps, AddIDList) {
  int32_t ids[] = {Id("p"), Id("q")};
  SmPropArray* arr = SmPropArray::Make(ids, 2);
  ListPtr l = Parse("(s \"x\" t 'y 'z f 1 n (k))");
  EXPECT_EQ(SM_AddIDList(FindPropNode(l.get(), Id("s")), arr), 1);
  EXPECT_EQ(SM_AddIDList(FindPropNode(l.get(), Id("t")), arr), 1);
  EXPECT_EQ(SM_AddIDList(FindPropNode(l.get(), Id("f")), arr), 1);
  EXPECT_EQ(SM_AddIDList(FindPropNode(l.get(), Id("n")), arr), 1);
  EXPECT_EQ(SM_AddIDList(nullptr, arr), 0);
  EXPECT_EQ(SM_AddIDList(FindPropNode(l.get(), Id("n")), nullptr), 0);
  SmPropArray::Free(arr);
  EXPECT_EQ(Describe(l.get()),
            "s=[\"x\",\"p\",\"q\"] t=[\"y\",\"z\",\"p\",\"q\"] f=[\"p\",\"q\"] "
            "n=(k _=[\"p\",\"q\"])");
}

// Mutated valid texts never crash or read outside their buffer (run under
// ASan): each reads, and what it gives writes back and reads again alike.
TEST(PropListReader, MutatedTextsAreSafe) {
  const std::string seeds[] = {
      "(name \"Trainer\" span 1.6m mass 2.5 (gear (pt 0 1 2) (pt 3 4 5)) tags 'a 'b)",
      "(langBlock (langUS (s \"hi\") langFrench (s \"salut\")) x 'ptr0x1F)",
      "[a 1,2,3 // comment\n b (c (d (e \"deep\"))) '_SysCheckDupes]",
  };
  const char alphabet[] = "()[]\"'/ \n,.+-0123456789eEmxab_";
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string t = seeds[round % 3];
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t pos = next() % (t.size() + 1);
      char ch = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0: if (pos < t.size()) t[pos] = ch; break;
        case 1: t.insert(t.begin() + static_cast<long>(pos), ch); break;
        case 2: if (pos < t.size()) t.erase(pos, 1); break;
      }
    }
    size_t cut = next() % (t.size() + 1);
    // An exact-size heap copy, without a terminating NUL, so that any read
    // past the length is caught.
    std::unique_ptr<char[]> buf(new char[cut ? cut : 1]);
    std::memcpy(buf.get(), t.data(), cut);
    // Reading never fails on these: every slip is read as the grammar
    // reads it, and what is written back reads again to the same text.
    CSmPropList l;
    testing::internal::CaptureStderr();
    const bool read = l.Read(buf.get(), cut);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read) << t.substr(0, cut);
    std::string w = SM_UnParsePropList(&l);
    ListPtr again = Parse(w.c_str());
    ASSERT_NE(again, nullptr) << t.substr(0, cut);
    // (Infinities are written as words, and a written langBlock flag before
    // a group reads as a language block.)
    if (w.find("inf") == std::string::npos && w.find("nan") == std::string::npos &&
        w.find("langBlock") == std::string::npos) {
      EXPECT_EQ(SM_UnParsePropList(again.get()), w) << t.substr(0, cut);
    }
  }
}

}  // namespace
