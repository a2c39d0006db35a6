// Reads every #include "..." of the source tree and checks it against the
// layer table beside this file: a folder may include only itself, port/ and
// the folders its line names. A failure names the file, the line and the
// folder it reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Table = std::map<std::string, std::set<std::string>>;

// Strips spaces, tabs and carriage returns from both ends, so a table saved with CRLF line ends
// reads the same. A line of nothing else gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// "folder: a b c" lines; '#' starts a comment.
Table ReadTable(const fs::path& file, std::string* error) {
  // The error string is written only on failure, so the caller must pass it in empty and test it
  // before using the table. After a line without a colon, the table holds just the lines read
  // before it.
  Table table;
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read " + file.string();
    return table;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    // The comment goes before the search for a colon, so a colon inside a comment cannot make a
    // line look like an entry.
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      *error = file.string() + ":" + std::to_string(number) + ": no ':'";
      return table;
    }
    // Indexing creates the entry even when no words follow the colon, which makes "port:" a known
    // folder with an empty set. A folder given on two lines gets the union of both.
    std::set<std::string>& allowed = table[Trim(line.substr(0, colon))];
    std::istringstream words(line.substr(colon + 1));
    std::string w;
    while (words >> w) allowed.insert(w);
  }
  return table;
}

// The top-level folder of a path relative to the tree ("g3/raster/x.h" -> "g3").
std::string TopFolder(const std::string& relative) {
  // A name without a slash gives an empty string, which NoIncludeGoesUp takes as a header with no
  // folder to check.
  const size_t slash = relative.find('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The quoted name of an #include "..." line, or empty.
std::string IncludedName(const std::string& line) {
  // Blanks may stand before and after the '#'. For #include "g3/x.h" the quotes are at 9 and 16,
  // so the six characters from 10 on are returned. An include in angle brackets with no quote on
  // its line gives an empty string.
  size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos || line[p] != '#') return {};
  p = line.find_first_not_of(" \t", p + 1);
  if (p == std::string::npos || line.compare(p, 7, "include") != 0) return {};
  const size_t open = line.find('"', p + 7);
  if (open == std::string::npos) return {};
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext == ".cpp";
}

const fs::path kTop = VELTARO_SOURCE_DIR;

}  // namespace

TEST(Layers, EveryFolderOfTheTreeHasALine) {
  std::string error;
  const Table table = ReadTable(kTop / "tests/layers/layers.txt", &error);
  ASSERT_TRUE(error.empty()) << error;
  const std::set<std::string> above = {"tests", "tools", "bench", "media", "cmake",
                                       "scripts", "build", "docs"};
  for (const fs::directory_entry& e : fs::directory_iterator(kTop)) {
    if (!e.is_directory()) continue;
    const std::string name = e.path().filename().string();
    // The prefix test also passes over build folders with a suffix, such as build-debug.
    if (name.empty() || name[0] == '.' || above.count(name) ||
        name.rfind("build", 0) == 0)
      continue;
    // A folder without a source file at any depth needs no line in the table.
    bool hasSource = false;
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(e.path()))
      if (f.is_regular_file() && IsSource(f.path())) {
        hasSource = true;
        break;
      }
    if (hasSource) {
      EXPECT_TRUE(table.count(name)) << "folder " << name << "/ has no line in layers.txt";
    }
  }
  // Every folder a line names exists as a line of its own.
  for (const auto& [folder, allowed] : table)
    for (const std::string& a : allowed)
      EXPECT_TRUE(table.count(a)) << folder << ": names " << a << ", which has no line";
}

TEST(Layers, NoIncludeGoesUp) {
  std::string error;
  const Table table = ReadTable(kTop / "tests/layers/layers.txt", &error);
  ASSERT_TRUE(error.empty()) << error;
  std::vector<std::string> faults;
  for (const auto& [folder, allowed] : table) {
    const fs::path root = kTop / folder;
    // The directory iterator would throw on a folder that has a line but does not exist.
    if (!fs::is_directory(root)) continue;
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(root)) {
      if (!f.is_regular_file() || !IsSource(f.path())) continue;
      // The generic form has forward slashes on every platform.
      const std::string relative = fs::relative(f.path(), kTop).generic_string();
      std::ifstream in(f.path());
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        const std::string name = IncludedName(line);
        const std::string target = TopFolder(name);
        if (target.empty() || target == folder || target == "port") continue;
        if (!table.count(target)) continue;  // a local or system header
        // With a line "g3: foundation", a g3 file including "scene/sm.h" is a fault if scene has a
        // line too. Faults are gathered so that one run reports them all.
        if (!allowed.count(target))
          faults.push_back(relative + ":" + std::to_string(number) + ": includes \"" + name +
                           "\" of " + target + "/, above " + folder + "/");
      }
    }
  }
  std::string report;
  for (const std::string& f : faults) report += f + "\n";
  EXPECT_TRUE(faults.empty()) << report;
}
