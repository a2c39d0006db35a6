/*
 * Checks wildcard matching, confinement of relative names and case-blind comparison on plain
 * strings, mostly from tables whose failing rows print their input.
 */
#include "foundation/mfpath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A '?' needs exactly one character, so "?ub.mpf" refuses "ub.mpf". "*.*" takes "README" although
// it has no dot, while "*.mpf" insists on its dot and refuses "mpf".
TEST(MfPath, WildMatchIgnoresCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},      {"*", "x.y", true},          {"*.mpf", "Cub.MPF", true},
      {"*.mpf", "cub.mpfx", false}, {"*.mpf", "mpf", false},     {"?ub.mpf", "Cub.mpf", true},
      {"?ub.mpf", "ub.mpf", false}, {"a*b*c", "AxxBxxC", true},  {"a*b*c", "axxbxx", false},
      {"data*.zpk", "DATA32.zpk", true}, {"exact.txt", "EXACT.TXT", true}, {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mfPath::WildMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A ".." takes off one part already kept: "a/.." ends empty and passes, but the second ".." of
// "a/../../b" has nothing left to take off and fails.
TEST(MfPath, ConfineRelativeKeepsNamesInsideTheRoot) {
  struct Case {
    const char* name;
    bool ok;
    const char* out;
  } cases[] = {
      {"a/b.txt", true, "a/b.txt"},   {"a\\\\b\\c.txt", true, "a/b/c.txt"}, {"./a//b/./c", true, "a/b/c"},
      {"a/../b", true, "b"},          {"a/..", true, ""},                   {"..", false, ""},
      {"a/../../b", false, ""},       {"/etc/passwd", false, ""},           {"\\share", false, ""},
      {"c:/windows", false, ""},      {"Z:x", false, ""},                   {"x:", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(mfPath::ConfineRelative(c.name, out), c.ok) << c.name;
    // The output is compared only on success; what a refused name leaves there is not pinned.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
}

TEST(MfPath, CompareNoCaseOrdersAsLoweredBytes) {
  EXPECT_EQ(mfPath::CompareNoCase("ABC", "abc"), 0);
  EXPECT_LT(mfPath::CompareNoCase("", "a"), 0);
  // Lowered, "a" is a prefix of "ab", and the shorter string sorts first.
  EXPECT_LT(mfPath::CompareNoCase("a", "AB"), 0);
  EXPECT_GT(mfPath::CompareNoCase("Z", "a_"), 0);
  // Letters compare lowered: '_' (0x5F) sorts before 'A' (lowered 0x61).
  EXPECT_LT(mfPath::CompareNoCase("_", "A"), 0);
}

}  // namespace
