#include "foundation/ini.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/debug.h"
#include "foundation/replacefile.h"

namespace ini {

namespace {

bool IsKeyLine(const std::string& line, std::string_view key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

std::string Header(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header += '[';
  header += section;
  header += ']';
  return header;
}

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

bool FindValue(const Document& doc, std::string_view section, std::string_view key, std::string& value) {
  if (!doc.exists) return false;
  long h = FindHeader(doc.lines, Header(section));
  if (h < 0) return false;
  for (size_t i = size_t(h) + 1; i < doc.lines.size(); ++i) {
    const std::string& line = doc.lines[i];
    if (line.empty()) return false;  // an empty line ends the section
    if (IsKeyLine(line, key)) {
      value.assign(line, key.size() + 1);
      return true;
    }
  }
  return false;
}

int IntValue(const std::string& value, int defaultValue) {
  if (value.empty()) return defaultValue;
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

int GetInt(const Document& doc, const char* section, const char* key, int defaultValue) {
  std::string value;
  if (!section || !key || !FindValue(doc, section, key, value)) return defaultValue;
  return IntValue(value, defaultValue);
}

std::string GetString(const Document& doc, const char* section, const char* key, const char* defaultText) {
  std::string value;
  if (section && key && FindValue(doc, section, key, value)) return value;
  return defaultText ? defaultText : "";
}

bool ApplyWrite(Document& doc, const std::string& section, const std::string& key, const std::string& value,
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
          if (line == keyLine) return false;  // already so: nothing to write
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
  return true;
}

namespace {

void (*g_stepHook)(WriteStep, const char*) = nullptr;
void (*g_resultHook)(const char*, bool) = nullptr;
uint64_t g_writeCount = 0;

void Step(WriteStep step, const char* file) {
  if (g_stepHook) g_stepHook(step, file);
}

// The settings file's replacement tells its steps to the settings' own hook.
void ForwardStep(mfReplaceStep step, const char* file) {
  Step(static_cast<WriteStep>(static_cast<int>(step)), file);
}

bool WriteBytes(const char* file, const std::string& text) {
  mfSetReplaceStepHook(g_stepHook ? ForwardStep : nullptr);
  // A new settings file is its owner's alone.
  const bool ok = mfReplaceDiskFile(file, text.data(), text.size(), "Settings", S_IRUSR | S_IWUSR);
  mfSetReplaceStepHook(nullptr);
  if (ok) ++g_writeCount;
  return ok;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// What a file on disk was when it was last read or written.
struct Signature {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Signature SignatureOf(const char* file) {
  Signature sig;
  struct stat st;
  if (stat(file, &st) != 0) return sig;
  sig.exists = true;
  sig.device = st.st_dev;
  sig.inode = st.st_ino;
  sig.size = st.st_size;
  sig.modified = st.st_mtim;
  sig.changed = st.st_ctim;
  return sig;
}

// The system stamps file times with a coarse clock (one tick of 4 or 10 ms):
// a change made within this long of the last one may leave the same times,
// so such a file is read again rather than trusted.
constexpr long long kTimeGrainNs = 25'000'000;

// Whether the kept lines still are the file's. Once the file was seen
// unchanged for longer than the grain, any later change gives it other
// times: `settled` then spares the clock.
bool Trusted(const Signature& kept, const Signature& now, bool& settled) {
  if (kept.exists != now.exists) return false;
  if (!now.exists) return true;
  if (kept.device != now.device || kept.inode != now.inode || kept.size != now.size ||
      !Same(kept.modified, now.modified) || !Same(kept.changed, now.changed))
    return false;
  if (settled) return true;
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  const long long age = (clock.tv_sec - now.changed.tv_sec) * 1'000'000'000LL + (clock.tv_nsec - now.changed.tv_nsec);
  settled = age > kTimeGrainNs;
  return settled;
}

struct Kept {
  Document doc;
  std::vector<std::string> output;  // the lines to write when waiting
  Signature signature;
  bool loaded = false;
  bool waiting = false;
  bool settled = false;  // the signature was seen older than the time grain
};

using KeptFiles = std::map<std::string, Kept, std::less<>>;
KeptFiles& Files() {
  static KeptFiles files;
  return files;
}
int g_holds = 0;
// The settings are meant for one thread; the lock keeps the kept files whole
// should another thread read them all the same. Recursive: the result hook
// may show a dialog whose loop reads the settings again.
std::recursive_mutex g_keptLock;
using Lock = std::lock_guard<std::recursive_mutex>;

Kept& Current(const char* file) {
  // Found without making a string: look-ups run every tick.
  auto it = Files().find(std::string_view(file));
  if (it == Files().end()) it = Files().emplace(file, Kept{}).first;
  Kept& kept = it->second;
  if (kept.waiting) return kept;  // memory is ahead of the disk
  const Signature now = SignatureOf(file);
  if (!kept.loaded || !Trusted(kept.signature, now, kept.settled)) {
    kept.doc = Load(file);
    kept.signature = now;
    kept.settled = false;
    kept.loaded = true;
  }
  return kept;
}

// A write of a key that already has its line, made while writes wait: the
// line is replaced where it stands, in the kept lines and in the lines to
// write, without copying the file. Waiting lines come from ApplyWrite, so
// the kept lines are the lines to write without their empty ones. False
// when the key has no line yet (ApplyWrite then places it) or the lines to
// write hold an empty one.
bool ReplaceInPlace(Kept& kept, const std::string& section, const std::string& key, const std::string& value) {
  if (value.find('\t') != std::string::npos || key.find('\t') != std::string::npos ||
      section.find('\t') != std::string::npos)
    return false;
  std::vector<std::string>& lines = kept.doc.lines;
  // The lines to write hold the empty line before a section just added;
  // the next full write drops it, so such lines take the full write too.
  if (kept.output.size() != lines.size()) return false;
  const long h = FindHeader(lines, Header(section));
  if (h < 0) return false;
  size_t i = size_t(h) + 1;
  while (i < lines.size() && !IsKeyLine(lines[i], key)) ++i;
  if (i == lines.size()) return false;
  std::string& line = lines[i];
  if (line.size() == key.size() + 1 + value.size() && line.compare(key.size() + 1, value.size(), value) == 0)
    return true;  // already so
  line.replace(key.size() + 1, std::string::npos, value);
  kept.output[i] = line;
  return true;
}

bool WriteKept(const std::string& file, Kept& kept) {
  if (!kept.waiting) return true;
  kept.waiting = false;
  const bool ok = WriteBytes(file.c_str(), Joined(kept.output));
  kept.output.clear();
  if (ok) {
    kept.signature = SignatureOf(file.c_str());
    kept.settled = false;
  } else {
    // The disk keeps the old file; what memory holds is read again from it.
    kept.loaded = false;
  }
  if (g_resultHook) g_resultHook(file.c_str(), ok);
  return ok;
}

bool WriteAllKept() {
  bool ok = true;
  for (auto& [file, kept] : Files())
    if (!WriteKept(file, kept)) ok = false;
  return ok;
}

}  // namespace

bool WriteFile(const char* file, const std::vector<std::string>& lines) { return WriteText(file, Joined(lines)); }

bool WriteText(const char* file, const std::string& text) {
  if (!file) return false;
  Lock lock(g_keptLock);
  const bool ok = WriteBytes(file, text);
  // What is kept for the file is read again on the next look-up.
  auto it = Files().find(std::string_view(file));
  if (it != Files().end() && !it->second.waiting) it->second.loaded = false;
  return ok;
}

bool Lookup(const char* file, std::string_view section, std::string_view key, std::string& value) {
  if (!file) return false;
  Lock lock(g_keptLock);
  return FindValue(Current(file).doc, section, key, value);
}

Document Snapshot(const char* file) {
  if (!file) return Document{};
  Lock lock(g_keptLock);
  return Current(file).doc;
}

bool Holdable(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

bool Set(const char* file, const std::string& section, const std::string& key, const std::string& value) {
  if (!file || !*file || section.empty() || key.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    debug_message("Settings: refusing to write key %s of section [%s]: a line break would split the line",
                  key.c_str(), section.c_str());
    return false;
  }
  if (!Holdable(section) || !Holdable(key) || !Holdable(value)) {
    debug_message("Settings: refusing to write key %s of section [%s]: a control character cannot be kept in "
                  "the settings file",
                  key.c_str(), section.c_str());
    return false;
  }
  Lock lock(g_keptLock);
  Kept& kept = Current(file);
  if (!(kept.waiting && ReplaceInPlace(kept, section, key, value))) {
    std::vector<std::string> output;
    if (!ApplyWrite(kept.doc, section, key, value, &output)) return true;
    kept.output = std::move(output);
  }
  kept.waiting = true;
  if (g_holds > 0) return true;
  return WriteKept(file, kept);
}

bool Flush(const char* file) {
  if (!file) return false;
  Lock lock(g_keptLock);
  auto it = Files().find(std::string_view(file));
  return it == Files().end() || WriteKept(it->first, it->second);
}

void Forget() {
  Lock lock(g_keptLock);
  WriteAllKept();
  Files().clear();
}

HoldWrites::HoldWrites() {
  Lock lock(g_keptLock);
  ++g_holds;
}

HoldWrites::~HoldWrites() { Release(); }

bool HoldWrites::Release() {
  Lock lock(g_keptLock);
  if (!m_held) return true;
  m_held = false;
  if (--g_holds > 0) return true;
  return WriteAllKept();
}

uint64_t WriteCount() { return g_writeCount; }
void SetWriteStepHook(void (*hook)(WriteStep, const char*)) { g_stepHook = hook; }
void SetWriteResultHook(void (*hook)(const char*, bool)) { g_resultHook = hook; }

Batch::Batch(const char* file) : file_(file ? file : "") {}

Batch::~Batch() { hold_.Release(); }

bool Batch::Write(const std::string& section, const std::string& key, const std::string& value) {
  if (file_.empty()) return false;
  if (!Set(file_.c_str(), section, key, value)) return false;
  dirty_ = true;
  return true;
}

bool Batch::Commit() {
  Lock lock(g_keptLock);
  if (!dirty_) return false;
  dirty_ = false;
  const bool outer = g_holds > 1;
  hold_.Release();
  if (outer) return true;
  auto it = Files().find(file_);
  // The release wrote every waiting file; this one failed when memory was
  // dropped for a fresh read.
  return it == Files().end() || it->second.loaded;
}

void ReportProblems(const Document& doc, const char* file) {
  std::set<std::string> headers;
  std::map<std::string, std::set<std::string>> keys;
  std::string current;
  bool inSection = false;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const std::string& line = doc.lines[i];
    const int number = i < doc.lineNumbers.size() ? doc.lineNumbers[i] : int(i) + 1;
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
  std::string value;
  if (!ini::Lookup(file, section, key, value)) return defaultValue;
  return ini::IntValue(value, defaultValue);
}

int get_private_profile_string(const char* section, const char* key, const char* defaultText, char* out, int size,
                               const char* file) {
  if (!out || size <= 0) return 0;
  if (!defaultText) defaultText = "";
  std::string text = defaultText;
  if (key) {
    std::string value;
    if (section && file && ini::Lookup(file, section, key, value)) text = value;
  } else if (section && file) {
    const ini::Document doc = ini::Snapshot(file);
    long h = doc.exists ? ini::FindHeader(doc.lines, ini::Header(section)) : -1;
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
  return ini::Set(file, section, key, value ? value : "") ? 1 : 0;
}

}  // extern "C"
