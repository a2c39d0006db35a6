#include "foundation/ini.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/debug.h"

namespace ini {

namespace {

bool IsKeyLine(const std::string& line, const std::string& key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

std::string Header(const std::string& section) { return "[" + section + "]"; }

// Index of the section's header line, or -1.
long FindHeader(const std::vector<std::string>& lines, const std::string& header) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == header) return long(i);
  return -1;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

void Renumber(Document& doc) {
  doc.lineNumbers.resize(doc.lines.size());
  for (size_t i = 0; i < doc.lines.size(); ++i) doc.lineNumbers[i] = int(i) + 1;
}

}  // namespace

bool ReadLine(std::FILE* f, std::string& line, int* feeds, int* lineNumber) {
  int counter = feeds ? *feeds : 0;
  line.clear();
  for (;;) {
    int c = std::getc(f);
    while (c == '\r' || c == '\n') {
      if (c == '\n') ++counter;
      c = std::getc(f);
    }
    if (c == EOF) {
      if (feeds) *feeds = counter;
      return false;
    }
    const int startLine = counter + 1;
    bool comment = false;
    while (c != EOF && c != '\n' && c != '\r') {
      if (c != '\t') {
        if (line.empty() && !comment && c == ';') comment = true;
        if (!comment) line.push_back(char(c));
      }
      c = std::getc(f);
    }
    if (c == '\n') ++counter;
    // A comment is skipped as if its line were not there; one that ends the
    // file leaves an empty line.
    if (!comment || c == EOF) {
      if (feeds) *feeds = counter;
      if (lineNumber) *lineNumber = startLine;
      return true;
    }
  }
}

Document Load(const char* file) {
  Document doc;
  if (!file) return doc;
  std::FILE* f = std::fopen(file, "r");
  if (!f) return doc;
  doc.exists = true;
  std::string line;
  int feeds = 0, number = 0;
  while (ReadLine(f, line, &feeds, &number)) {
    doc.lines.push_back(line);
    doc.lineNumbers.push_back(number);
  }
  std::fclose(f);
  return doc;
}

bool FindValue(const Document& doc, const std::string& section, const std::string& key, std::string& value) {
  if (!doc.exists) return false;
  long h = FindHeader(doc.lines, Header(section));
  if (h < 0) return false;
  for (size_t i = size_t(h) + 1; i < doc.lines.size(); ++i) {
    const std::string& line = doc.lines[i];
    if (line.empty()) return false;  // an empty line ends the section
    if (IsKeyLine(line, key)) {
      value = line.substr(key.size() + 1);
      return true;
    }
  }
  return false;
}

int GetInt(const Document& doc, const char* section, const char* key, int defaultValue) {
  std::string value;
  if (!section || !key || !FindValue(doc, section, key, value) || value.empty()) return defaultValue;
  size_t p = 0;
  bool negative = false;
  if (value[0] == '-' || value[0] == '+') {
    negative = value[0] == '-';
    p = 1;
  }
  long long n = 0;
  bool digits = false;
  for (; p < value.size() && value[p] >= '0' && value[p] <= '9'; ++p) {
    digits = true;
    if (n <= (long long)INT_MAX + 1) n = n * 10 + (value[p] - '0');
  }
  if (!digits) return 0;
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return int(n);
}

std::string GetString(const Document& doc, const char* section, const char* key, const char* defaultText) {
  std::string value;
  if (section && key && FindValue(doc, section, key, value)) return value;
  return defaultText ? defaultText : "";
}

void ApplyWrite(Document& doc, const std::string& section, const std::string& key, const std::string& value,
                std::vector<std::string>* output) {
  // The line reader drops tabs, so the lines are written without them: what
  // is written is what a fresh read gives.
  auto noTabs = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '\t'), t.end());
    return t;
  };
  const std::string header = noTabs(Header(section));
  const std::string keyLine = noTabs(key + "=" + value);
  std::vector<std::string> out;
  if (!doc.exists) {
    out = {header, keyLine};
  } else {
    long h = FindHeader(doc.lines, header);
    if (h < 0) {
      out = doc.lines;
      out.push_back("");
      out.push_back(header);
      out.push_back(keyLine);
    } else {
      out.assign(doc.lines.begin(), doc.lines.begin() + h + 1);
      size_t i = size_t(h) + 1;
      bool placed = false;
      for (; i < doc.lines.size(); ++i) {
        const std::string& line = doc.lines[i];
        if (IsKeyLine(line, key)) {
          out.push_back(keyLine);
          ++i;
          placed = true;
          break;
        }
        if (line.empty()) {
          out.push_back(keyLine);
          placed = true;
          break;
        }
        out.push_back(line);
      }
      for (; i < doc.lines.size(); ++i) out.push_back(doc.lines[i]);
      if (!placed) out.push_back(keyLine);
    }
  }
  // A fresh read of the written file swallows the empty lines.
  doc.exists = true;
  doc.lines.clear();
  for (const std::string& line : out)
    if (!line.empty()) doc.lines.push_back(line);
  Renumber(doc);
  if (output) *output = std::move(out);
}

bool WriteFile(const char* file, const std::vector<std::string>& lines) {
  std::string path(file);
  // A settings file reached through a symbolic link is replaced where it
  // really lies, and the link stays.
  struct stat link;
  if (lstat(file, &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = realpath(file, nullptr)) {
      path = real;
      std::free(real);
    }
  }
  file = path.c_str();
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    debug_message("Settings: cannot make a temporary file beside %s (%s); the file is unchanged", file,
                  std::strerror(errno));
    return false;
  }
  struct stat st;
  mode_t mode = S_IRUSR | S_IWUSR;  // a new settings file is its owner's alone
  if (stat(file, &st) == 0 && S_ISREG(st.st_mode)) mode = (st.st_mode & 07777) | S_IWUSR;
  fchmod(fd, mode);
  std::FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    debug_message("Settings: cannot write %s (%s); the file is unchanged", file, std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (const std::string& line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF) {
      ok = false;
      break;
    }
  }
  if (std::fflush(f) != 0) ok = false;
  if (ok && fsync(fileno(f)) != 0) ok = false;
  int err = errno;
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), file) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    debug_message("Settings: writing %s failed (%s); the file is unchanged", file, std::strerror(err));
  }
  return ok;
}

Batch::Batch(const char* file) : file_(file ? file : ""), doc_(Load(file)) {}

bool Batch::Write(const std::string& section, const std::string& key, const std::string& value) {
  if (section.empty() || key.empty() || file_.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    debug_message("Settings: refusing to write key %s of section [%s]: a line break would split the line",
                  key.c_str(), section.c_str());
    return false;
  }
  ApplyWrite(doc_, section, key, value, &output_);
  dirty_ = true;
  return true;
}

bool Batch::Commit() {
  if (!dirty_) return false;
  dirty_ = false;
  return WriteFile(file_.c_str(), output_);
}

void ReportProblems(const Document& doc, const char* file) {
  std::set<std::string> headers;
  std::map<std::string, std::set<std::string>> keys;
  std::string current;
  bool inSection = false;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const std::string& line = doc.lines[i];
    const int number = i < doc.lineNumbers.size() ? doc.lineNumbers[i] : int(i) + 1;
    if (line.size() > kMaxLine)
      debug_message("Settings file %s, line %d: longer than %zu characters; a value read from it is cut", file,
                    number, kMaxLine);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      inSection = true;
      if (!headers.insert(current).second)
        debug_message("Settings file %s, line %d: section [%s] appears again; the first one is used", file, number,
                      current.c_str());
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      debug_message("Settings file %s, line %d: neither a section header nor a key line; ignored", file, number);
      continue;
    }
    if (!inSection) continue;
    std::string key = line.substr(0, eq);
    if (!keys[current].insert(key).second)
      debug_message("Settings file %s, line %d: key %s of section [%s] appears again; the first one is used", file,
                    number, key.c_str(), current.c_str());
  }
}

}  // namespace ini

extern "C" {

int get_private_profile_int(const char* section, const char* key, int defaultValue, const char* file) {
  if (!section || !key || !file) return defaultValue;
  return ini::GetInt(ini::Load(file), section, key, defaultValue);
}

int get_private_profile_string(const char* section, const char* key, const char* defaultText, char* out, int size,
                               const char* file) {
  if (!out || size <= 0) return 0;
  if (!defaultText) defaultText = "";
  ini::Document doc = section && file ? ini::Load(file) : ini::Document{};
  std::string text = defaultText;
  if (key) {
    std::string value;
    if (section && ini::FindValue(doc, section, key, value)) text = value;
  } else if (section && doc.exists) {
    long h = ini::FindHeader(doc.lines, ini::Header(section));
    if (h >= 0 && size_t(h) + 1 < doc.lines.size() && !doc.lines[size_t(h) + 1].empty()) {
      // The list of key names: each name followed by a NUL, one more NUL at
      // the end, at most 10240 bytes in all.
      constexpr size_t kListLimit = 10240;
      std::string list;
      for (size_t i = size_t(h) + 1; i < doc.lines.size() && !doc.lines[i].empty(); ++i) {
        const std::string& line = doc.lines[i];
        std::string name = line.substr(0, line.find_first_of("= "));
        if (list.size() + name.size() + 2 > kListLimit) break;
        list += name;
        list.push_back('\0');
      }
      list.push_back('\0');
      size_t n = std::min(list.size(), size_t(size) - 1);
      std::memcpy(out, list.data(), n);
      out[n] = '\0';
      out[size - 1] = '\0';
      return int(std::strlen(out));
    }
  }
  size_t n = std::min(text.size(), size_t(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return int(std::strlen(out));
}

int write_private_profile_string(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !key || !file) return 0;
  ini::Batch batch(file);
  if (!batch.Write(section, key, value ? value : "")) return 0;
  return batch.Commit() ? 1 : 0;
}

}  // extern "C"
