/*
 * Pins down how str behaves: building it from text and numbers, sharing one buffer between copies,
 * splitting that buffer on a write, growing, editing, comparing and formatting. The tests read
 * text through S() and observe sharing and moves through refcount(), capacity() and the raw
 * character pointer. Capacities are compared as exact numbers, so a changed growth rule fails
 * here. One test also switches the process's numeric locale, through a guard object that puts it
 * back at the end of its scope.
 */
#include "foundation/str.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Takes pointer and length instead of stopping at the terminator, so a NUL inside the text still
// takes part in a comparison.
std::string S(const str& s) { return std::string(static_cast<const char*>(s), s.length()); }

TEST(Str, Construction) {
  EXPECT_EQ(S(str(nullptr, -1)), "");
  str empty("");
  EXPECT_EQ(empty.length(), 0);
  EXPECT_EQ(empty.capacity(), 32);
  EXPECT_EQ(str().capacity(), 32);
  str longer(std::string(40, 'x').c_str());
  EXPECT_EQ(longer.capacity(), 41);
  EXPECT_EQ(S(str("abcdef", 3)), "abc");
  str withNul("a\0b", 3);
  EXPECT_EQ(withNul.length(), 3);

  EXPECT_EQ(S(str(-255, 16)), "-ff");
  EXPECT_EQ(S(str(255UL, 2)), "11111111");
  EXPECT_EQ(S(str(0, 10)), "0");
  // The lowest int has no positive counterpart, so a conversion that merely negated its argument
  // would overflow here.
  EXPECT_EQ(S(str(-2147483647 - 1, 10)), "-2147483648");
  EXPECT_EQ(str(255UL, 2).capacity(), 9);  // numbers get exactly length + 1
  EXPECT_EQ(S(str(1.5f)), "1.500000");
}

// A numeric locale with a decimal comma, named de_DE.UTF-8: the system's
// when it has one, otherwise made with localedef (from the German numeric
// rules only) into a scratch folder that LOCPATH names while it is in use.
class GermanNumbers {
 public:
  GermanNumbers() {
    // With a null name setlocale only asks. The answer is copied at once, since a later setlocale
    // call may overwrite the string it points to.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, kName)) {
      set_ = true;
      return;
    }
    std::string tmpl = "/tmp/veltaro-locale.XXXXXX";
    // mkdtemp fills in the X's of tmpl in place. On failure folder_ stays empty and set_ stays
    // false, so the destructor has only the locale to restore.
    if (!::mkdtemp(tmpl.data())) return;
    folder_ = tmpl;
    // The stream is a temporary and closes at the end of this statement, so localedef finds the
    // complete file.
    std::ofstream(folder_ + "/numeric") << "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n";
    // -c: the other categories are left undefined on purpose.
    const std::string command = "localedef -c -i '" + folder_ + "/numeric' -f UTF-8 '" + folder_ + "/" + kName +
                                "' >'" + folder_ + "/log' 2>&1";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", folder_.c_str(), 1);
    // The exit status of localedef is ignored; whether setlocale now accepts the name decides the
    // outcome.
    set_ = std::setlocale(LC_NUMERIC, kName) != nullptr;
  }
  ~GermanNumbers() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (!folder_.empty()) {
      ::unsetenv("LOCPATH");
      // With an error_code, remove_all reports file errors through it and does not throw them out
      // of the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  bool IsSet() const { return set_; }

  static constexpr const char* kName = "de_DE.UTF-8";

 private:
  std::string saved_;
  std::string folder_;
  bool set_ = false;
};

TEST(Str, FloatsUseTheCLocale) {
  // Declared outside the block so that the text is made under the decimal comma but checked after
  // the old locale is back.
  str s;
  {
    GermanNumbers german;
    // scripts/deps installs the locale definitions localedef reads.
    ASSERT_TRUE(german.IsSet()) << "no German numeric locale could be made (Debian package locales)";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5");  // the locale is in force
    s = str(2.25f);
    s << 0.5f;
  }
  EXPECT_EQ(S(s), "2.2500000.500000");
}

TEST(Str, CopySharesAndWritesCopy) {
  str a("hello");
  str b(a);
  EXPECT_EQ(a.refcount(), 2);
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  // The buffer is shared at this point, so b moves to one of its own before it appends, and the
  // count of a falls from 2 to 1.
  b << " world";
  EXPECT_EQ(S(a), "hello");
  EXPECT_EQ(S(b), "hello world");
  EXPECT_EQ(a.refcount(), 1);

  str c(a);
  c.clear();
  EXPECT_EQ(S(a), "hello");
  EXPECT_EQ(c.length(), 0);

  a = a;  // self-assignment keeps the text
  EXPECT_EQ(S(a), "hello");
  a = static_cast<const char*>(a);
  EXPECT_EQ(S(a), "hello");
  // The source lies inside the buffer being replaced, so it must be read before that buffer is
  // overwritten or released.
  a = static_cast<const char*>(a) + 2;  // a piece of its own text
  EXPECT_EQ(S(a), "llo");
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.length(), 0);
  a = 'z';
  EXPECT_EQ(S(a), "z");
}

TEST(Str, GrowthIsExactAndKeepsWhenRoomRemains) {
  str s("abc");  // capacity 32
  s << std::string(28, 'x').c_str();  // length 31: 32 is not below 32, so grows
  EXPECT_EQ(s.length(), 31);
  // 31 characters and the terminator make 32 again, so the number alone does not show that the
  // buffer was replaced.
  EXPECT_EQ(s.capacity(), 32);
  str t("abc");
  const char* p = t;
  t << std::string(27, 'x').c_str();  // length 30: 31 < 32, kept in place
  EXPECT_EQ(static_cast<const char*>(t), p);
  EXPECT_EQ(t.capacity(), 32);
  t << "yy";
  EXPECT_EQ(t.capacity(), 33);
}

TEST(Str, Editing) {
  str s("abcdef");
  // A negative start counts from the end, 6 - 3 = 3, and a count of -1 takes the rest. A start
  // outside the text on either side gives an empty result and is not clamped.
  EXPECT_EQ(S(s.substr(-3, -1)), "def");
  EXPECT_EQ(S(s.substr(10)), "");
  EXPECT_EQ(S(s.substr(-10)), "");
  EXPECT_EQ(S(s.substr(1, 2)), "bc");
  EXPECT_EQ(s.substr(1, 2).capacity(), 32);

  // left() keeps the beginning and pads behind it, right() keeps the end and pads in front. A
  // negative width makes left() pad in front, while right() leaves the text alone.
  struct Case {
    bool left;
    int width;
    const char* want;
  } cases[] = {
      {true, 3, "abc"},  {true, 8, "abcdef**"},  {false, 3, "def"},
      {false, 8, "**abcdef"}, {true, -8, "**abcdef"}, {true, 6, "abcdef"},
      {false, -2, "abcdef"},
  };
  for (const Case& c : cases) {
    str t("abcdef");
    if (c.left) t.left(c.width, '*');
    else t.right(c.width, '*');
    EXPECT_EQ(S(t), c.want) << c.left << " " << c.width;
  }

  str shared("abcdef");
  str other(shared);
  shared.left(6);
  EXPECT_EQ(shared.refcount(), 2);  // same length: stays shared
}

TEST(Str, Indexing) {
  str a("abc");
  // Index 5 lies past the three characters, so the text is first filled with blanks to length 6
  // and the reference points at a real character.
  char& r = a[5];
  EXPECT_EQ(S(a), "abc   ");
  r = 'x';
  EXPECT_EQ(S(a), "abc  x");
  str b("abc");
  EXPECT_EQ(b[-1], 'c');
  str c("abc");
  c[-10];
  EXPECT_EQ(S(c), "abc ");
  str d("abc");
  str e(d);
  d[0] = 'X';
  EXPECT_EQ(S(e), "abc");
  EXPECT_EQ(S(d), "Xbc");
}

TEST(Str, ReplaceInsertRemove) {
  // A position of 9 or -1 means the end of the text, a count of -1 reaches to the end, and a count
  // that is too large is cut there. The result is the new length, not the number of characters
  // replaced.
  struct Case {
    int pos, count;
    const char* text;
    const char* want;
  } cases[] = {
      {1, 2, "XY", "aXYde"},  {9, 1, "XY", "abcdeXY"}, {-1, 1, "XY", "abcde"},
      {2, -1, "Z", "abZ"},    {0, 0, "--", "--abcde"}, {3, 10, "", "abc"},
  };
  for (const Case& c : cases) {
    str s("abcde");
    int n = s.replace(c.pos, c.text, c.count);
    EXPECT_EQ(S(s), c.want);
    EXPECT_EQ(n, s.length());
  }
  str s("abc");
  EXPECT_EQ(s.insert(1, "XY"), 5);
  EXPECT_EQ(S(s), "aXYbc");
  EXPECT_EQ(s.insert(-1, "!"), 6);
  EXPECT_EQ(S(s), "aXYbc!");
  s.insert(0, static_cast<const char*>(s) + 1, 2);
  EXPECT_EQ(S(s), "XYaXYbc!");

  str r("a b\tc");
  // The argument is a set of characters, not a word: the blank and the tab each go, which makes 2.
  EXPECT_EQ(r.remove(" \t"), 2);
  EXPECT_EQ(S(r), "abc");
  str keep("abc");
  str keep2(keep);
  EXPECT_EQ(keep.remove(""), 0);
  EXPECT_EQ(keep.remove("xyz"), 0);
  // Removing nothing counts as no change, so the buffer is still shared.
  EXPECT_EQ(keep.refcount(), 2);
}

TEST(Str, AppendingOwnText) {
  str s("abc");
  s << s;
  EXPECT_EQ(S(s), "abcabc");
  s << s.substr(1, 2);
  EXPECT_EQ(S(s), "abcabcbc");
  str big(std::string(31, 'q').c_str());
  big << static_cast<const char*>(big);  // forces a move of the buffer
  EXPECT_EQ(S(big), std::string(62, 'q'));
  s.clear();
  s << 'x' << "y" << str("z") << 1.0f;
  EXPECT_EQ(S(s), "xyz1.000000");
}

TEST(Str, AppendingItselfKeepsTheBufferWhenThereIsRoom) {
  str s("Ab");  // capacity 32
  s.setflags(str::kNoCase);
  const char* p = s;
  s << s;
  EXPECT_EQ(S(s), "AbAb");
  EXPECT_EQ(static_cast<const char*>(s), p);  // not copied
  EXPECT_EQ(s.flags(), 1u);                   // and the case flag stays
  EXPECT_EQ(s, "abab");
  str shared(s);  // a shared buffer is copied first, as for any change
  s << s;
  EXPECT_EQ(S(s), "AbAbAbAb");
  EXPECT_EQ(S(shared), "AbAb");
}

TEST(Str, FlagsAndComparison) {
  str a("Hello");
  EXPECT_NE(a, "hello");
  a.setflags(str::kNoCase);
  EXPECT_EQ(a.flags(), 1u);
  EXPECT_EQ(a, "hELLO");
  EXPECT_EQ(str("hELLO"), a);  // either side's flag counts
  EXPECT_EQ(a._strstr("LL"), 2);
  EXPECT_EQ(a._strstr("ll"), 2);
  a << std::string(40, '!').c_str();  // grows: the new buffer has no flags
  EXPECT_EQ(a.flags(), 0u);
  EXPECT_NE(a.substr(0, 5), "hello");

  str b("x");
  str c(b);
  // Flags belong to the buffer, so b needs its own before they change, or c would turn case-blind
  // too.
  b.setflags(1);
  EXPECT_EQ(c.flags(), 0u);  // setting flags unshares
  b.resetflags(1);
  EXPECT_EQ(b.flags(), 0u);

  EXPECT_LT(str("ab"), str("abc"));
  EXPECT_GT(str("b"), str("abc"));
  EXPECT_LT(str("a"), str("\xe0"));  // bytes compare unsigned
  EXPECT_EQ(str("abc")._compare("abc"), 0);
  EXPECT_EQ(str("abcabc")._strchr('c'), 2);
  EXPECT_EQ(str("abcabc")._strrchr('c'), 5);
  EXPECT_EQ(str("abc")._strchr('z'), -1);
  EXPECT_EQ(str("abc")._strstr("bd"), -1);
  EXPECT_EQ(str("abc")._strstr("bC"), -1);
}

TEST(Str, Formatting) {
  str s;
  s.sprintf("%d-%s-%.2f", 7, "x", 1.5);
  EXPECT_EQ(S(s), "7-x-1.50");
  std::string big(20000, 'y');
  s.sprintf("%s", big.c_str());
  // Formatted text is cut at 10240 characters, here and in makestr, and the call does not fail.
  EXPECT_EQ(s.length(), 10240);
  str m = makestr("%s", big.c_str());
  EXPECT_EQ(m.length(), 10240);
  EXPECT_EQ(S(makestr("%03d", 5)), "005");
  EXPECT_EQ(makestr("a").capacity(), 32);
}

TEST(Str, CompareNoCase) {
  EXPECT_EQ(StrCompareNoCase("abc", "ABC"), 0);
  EXPECT_EQ(StrCompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(StrCompareNoCase("abd", "ABC"), 1);
  EXPECT_EQ(StrCompareNoCase("", ""), 0);
  EXPECT_EQ(StrCompareNoCase(nullptr, ""), 0);
  // '_' and '[' lie between 'Z' and 'a' in ASCII, so folding to upper case would turn both of
  // these results around.
  EXPECT_EQ(StrCompareNoCase("_", "A"), -1);  // folds to lower case: '_' < 'a'
  EXPECT_EQ(StrCompareNoCase("[", "a"), -1);
}

}  // namespace
