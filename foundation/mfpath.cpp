/*
 * Turns path names from data, with either separator and any letter case, into names that exist on
 * a case-sensitive disk. A typical path goes through ConfineRelative, which cleans it and keeps it
 * under its root, and then Resolve, which tries each component as given and falls back to
 * MatchInFolder. That function works on folder scans shared by the whole process in g_cache, under
 * g_cacheLock. The comparisons, the wildcard match and folder creation stand alone and touch no
 * shared state.
 */
#include "foundation/mfpath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mfPath {

namespace {

// One cached folder scan: the names it held and the folder's change time when
// it was read, so that a changed folder is read again. The change time has a
// coarse clock: a scan made soon after the folder changed is not "settled",
// because a later change could leave the same time; such a scan is read
// again when a name is missing from it.
struct FolderScan {
  struct timespec mtime {};
  bool settled = false;
  std::vector<std::string> names;  // sorted, so a choice among names that
                                   // differ only in case is always the same
};

// Held while a folder is read as well as during the lookup, since MatchInFolder keeps an iterator
// into g_cache and may refill that entry in place.
std::mutex g_cacheLock;
std::unordered_map<std::string, FolderScan> g_cache;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The caller takes st before the folder is read. A change during the read therefore gives the
// folder a newer time than the one stored, and the next lookup reads it again.
bool Scan(const std::string& folder, const struct stat& st, FolderScan& scan) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  scan.mtime = st.st_mtim;
  const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // A folder changed at 10.00 s and scanned at 10.05 s is not settled; scanned at 10.30 s it is.
  scan.settled = nowNs - mtimeNs > 200000000;  // 0.2 s
  scan.names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    scan.names.emplace_back(n);
  }
  ::closedir(dir);
  std::sort(scan.names.begin(), scan.names.end());
  return true;
}

// Answers the first match in byte order, where capitals come before small letters: with both
// "Data" and "data" on disk, "DATA" finds "Data".
bool Pick(const FolderScan& scan, std::string_view want, std::string& found) {
  for (const std::string& n : scan.names) {
    if (EqualNoCase(n, want)) {
      found = n;
      return true;
    }
  }
  return false;
}

// Finds the entry of folder whose name equals want without regard to case.
bool MatchInFolder(const std::string& folder, std::string_view want, std::string& found) {
  // An empty folder means the working folder, but stat and opendir fail on an empty text, so "."
  // stands in for it.
  const std::string key = folder.empty() ? std::string(".") : folder;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> guard(g_cacheLock);
  auto it = g_cache.find(key);
  // Any difference counts, not just a later time, so a folder whose change time was set back is
  // read again too.
  if (it == g_cache.end() || it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
      it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
    FolderScan scan;
    if (!Scan(key, st, scan)) return false;
    it = g_cache.insert_or_assign(key, std::move(scan)).first;
  } else if (!it->second.settled && !Pick(it->second, want, found)) {
    if (!Scan(key, st, it->second)) return false;
  }
  return Pick(it->second, want, found);
}

}  // namespace

std::string ToSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string NormaliseRoot(std::string_view root) {
  if (root.empty()) return {};
  std::string out = ToSlashes(root);
  if (out.back() != '/') out += '/';
  return out;
}

bool ConfineRelative(std::string_view name, std::string& out) {
  out.clear();
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  // Refuses "C:maps" as well as "C:\maps".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  // Works as a stack of views into name: "a\.\b//../c" pushes a and b, drops b at "..", pushes c
  // and gives "a/c".
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= gives an empty name, or one ending in a separator, a last pass with an empty part,
  // which is dropped. After the last part start is size + 1, which ends the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return true;
}

bool Resolve(const std::string& root, std::string_view relative, std::string& out) {
  out = root;
  out += relative;
  // A path already in the right letter case is answered here, without a folder scan.
  if (Exists(out)) return true;
  // Walk the components: each one as given, else by a folder scan.
  std::string cur = root;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    const bool last = end == std::string_view::npos;
    if (last) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    std::string next = cur;
    next += part;
    std::string found;
    if (part.empty() || part == "." || part == ".." || Exists(next)) {
      cur = std::move(next);
    } else if (MatchInFolder(cur, part, found)) {
      cur += found;
    } else {
      // Folders found so far keep their case on disk: with "maps" on disk, "Maps/New/a.txt" gives
      // "maps/New/a.txt" after the root, so a file made there lands in the existing folder.
      cur += relative.substr(start);
      out = std::move(cur);
      return false;
    }
    if (!last) cur += '/';
    start = end + 1;
  }
  out = std::move(cur);
  return Exists(out);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || IsFolder(p)) return true;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // Something already has this name, perhaps made since the test above; only a folder counts as
  // success.
  if (errno == EEXIST) return IsFolder(p);
  if (errno != ENOENT) return false;
  size_t cut = p.rfind('/');
  // With no parent in the name, or only the root folder, there is nothing left to create that
  // could help.
  if (cut == std::string::npos || cut == 0) return false;
  if (!CreateFolders(p.substr(0, cut))) return false;
  return ::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(p));
}

std::string FolderPart(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool WildMatch(std::string_view pattern, std::string_view name) {
  // Without this, "*.*" would need a dot in the name and miss "README".
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative match with back-tracking to the last '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Lets the last '*' take one more character and tries again. For "*ab" against "aab", the
      // first try fails at the second 'a'; the star then takes one character and "ab" matches the
      // rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void ClearCache() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  g_cache.clear();
}

}  // namespace mfPath
