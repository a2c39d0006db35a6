#include "foundation/propfile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/debug.h"
#include "foundation/diskfile.h"
#include "foundation/ini.h"
#include "foundation/mfpath.h"
#include "foundation/preferences.h"
#include "foundation/replacefile.h"

namespace {

// The position after the end of the line that starts at p (or the end).
const char* SkipLine(const char* p, const char* end) {
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p < end ? p + 1 : end;
}

// The end of the block that starts at the '(' at p: the position after the
// ')' that brings the count of open '(' back to 0, or the end of the text.
// Brackets inside quoted texts belong to the text and do not count, so any
// text the writer puts between quotes keeps its block whole; a quote inside
// a "//" comment starts no text. Without `quotes` every bracket counts.
const char* BlockEnd(const char* p, const char* end, bool* closed, bool quotes) {
  *closed = false;
  int depth = 0;
  bool comment = false;
  while (p < end) {
    const char c = *p++;
    if (comment) {
      if (c == '\n' || c == '\r') comment = false;
    } else if (c == '"' && quotes) {
      while (p < end && *p && *p != '"') ++p;
      if (p < end && *p == '"') ++p;
      continue;
    } else if (c == '/' && p < end && (*p == '/' || *p == '"')) {
      comment = *p == '/';
      ++p;  // a "/" takes the character after it
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) {
      *closed = true;
      return p;
    }
  }
  return end;
}

int LineOf(const char* base, const char* p) {
  int line = 1;
  for (const char* q = base; q < p; ++q)
    if (*q == '\n') ++line;
  return line;
}

}  // namespace

CPropertyFile::~CPropertyFile() {
  CloseFile();
  Clear();
}

void CPropertyFile::Clear() {
  if (m_ownsTable) delete m_table;
  m_table = nullptr;
  for (CSmPropList* l : m_lists) delete l;
  m_lists.clear();
}

void CPropertyFile::CloseFile() {
  if (m_file) mfClose(m_file);
  m_file = 0;
}

void CPropertyFile::Reset() {
  CloseFile();
  Clear();
}

bool CPropertyFile::Open(const char* name, uint32_t mode) {
  Reset();
  m_name = name;
  if (!name) return false;
  m_file = mfOpenFile(name, mode & 0xFFFF);
  return m_file != 0;
}

bool CPropertyFile::CheckHeader() {
  if (!m_file) return false;
  char head[kHeaderLength];
  mfSeek(m_file, 0, MF_SEEK_SET);
  return mfRead(m_file, head, kHeaderLength) == kHeaderLength &&
         std::memcmp(head, kHeader, kHeaderLength) == 0;
}

bool CPropertyFile::Read() {
  Clear();
  const char* name = m_name;
  bool ok = [&]() {
    if (!CheckHeader()) {
      debug_message("Property file \"%s\": not a property file (wrong header)", name);
      return false;
    }
    uint32_t length = mfGetLength(m_file);
    if (length <= kHeaderLength) {
      debug_message("Property file \"%s\": nothing after the header", name);
      return false;
    }
    if (length > kMaxFileLength) {
      debug_message("Property file \"%s\": %u bytes is more than the %u read into memory",
                    name, length, kMaxFileLength);
      return false;
    }
    uint32_t bodyLength = length - kHeaderLength;
    std::unique_ptr<char[]> body(new char[bodyLength + 1]);
    uint32_t got = mfRead(m_file, body.get(), bodyLength);
    if (got != bodyLength) {
      debug_message("Property file \"%s\": read %u of the %u bytes of its body", name, got,
                    bodyLength);
      return false;
    }
    body[got] = '\0';
    const char* base = body.get();
    const char* end = base + got;

    int blockNumber = 0;
    for (const char* p = base; p < end;) {
      if (*p == '/' && p + 1 < end && p[1] == '/') {
        p = SkipLine(p, end);
        continue;
      }
      if (*p != '(') {
        ++p;
        continue;
      }
      const char* start = p;
      bool closed = false;
      p = BlockEnd(p, end, &closed, true);
      const int line = LineOf(base, start);
      if (!closed) {
        // A quote without its partner would run the block over every later
        // one: the block then ends where its brackets alone close it.
        const char* raw = BlockEnd(start, end, &closed, false);
        if (closed) {
          debug_message("Property file \"%s\": the block at line %d has a '\"' without its partner; "
                        "it ends at its closing bracket",
                        name, line);
          p = raw;
        } else {
          debug_message("Property file \"%s\": the block at line %d is not closed; read to the end of the file",
                        name, line);
        }
      }
      ++blockNumber;
      size_t n = static_cast<size_t>(p - start);
      auto list = std::make_unique<CSmPropList>();
      if (!list->Read(start, n, false, line, name, m_exactTexts)) {
        // A block that cannot be held is left out; the others are kept.
        debug_message("Property file \"%s\": block %d at line %d is not read; the other blocks are kept",
                      name, blockNumber, line);
        continue;
      }
      // The first block that holds the string table by its key (spelled as
      // the key is spelled) is the file's own table, not a list; the word
      // inside a text or a comment makes no table.
      static const char kTable[] = "tblStrings";
      if (!m_table && list->Find(strid_tblStrings.GetID()) && memmem(start, n, kTable, sizeof kTable - 1)) {
        auto table = std::make_unique<CStringTable>();
        if (!table->Load(start, n)) {
          debug_message("Property file \"%s\": the string table at line %d does not load", name, line);
          return false;
        }
        m_table = table.release();
        m_ownsTable = true;
        continue;
      }
      m_lists.push_back(list.release());
    }
    for (CSmPropList* l : m_lists) ResolveStrings(l, 1);
    return true;
  }();
  if (!ok) Clear();
  CloseFile();
  return ok;
}

void CPropertyFile::ResolveStrings(CSmPropNode* list, int level) {
  CStringTable* global = CStringTable::GetGlobalTable();
  auto lookUp = [&](int32_t id) -> int32_t {
    const char* text = SM_IDToStr(id);
    if (!text || std::strncmp(text, "str", 3) != 0) return id;
    // A key is found whatever its letter case: by the name's usual
    // identifier (a text read exactly may hold another spelling's).
    const int32_t key = SM_StrToID(text);
    const int32_t found = m_table ? m_table->GetStringID(key) : global ? global->GetStringID(key) : key;
    return found == key ? id : found;
  };
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    switch (n->Type()) {
      case SM_PROP_STRING:
        n->SetValue(SM_PROP_STRING, SmPropValue::Id(lookUp(n->Value().id)));
        break;
      case SM_PROP_STRINGARRAY: {
        const SmPropArray* old = n->Value().array;
        if (!old) break;
        SmPropArray* fresh = SmPropArray::Make(old->ids(), old->count);
        for (int32_t i = 0; i < fresh->count; ++i) fresh->ids()[i] = lookUp(fresh->ids()[i]);
        n->SetValue(SM_PROP_STRINGARRAY, SmPropValue::Array(fresh));
        SmPropArray::Free(fresh);
        break;
      }
      case SM_PROP_LIST:
        if (level < kResolveLevels) ResolveStrings(n, level + 1);
        break;
      default: break;
    }
  }
}

bool CPropertyFile::Write() {
  if (m_lists.empty()) return true;
  CloseFile();
  str text;
  text.append(kHeader, static_cast<int>(kHeaderLength));
  text << '\n';
  for (const CSmPropList* l : m_lists) {
    // A value that would not read back as it is leaves the file as it was.
    if (!SM_WritePropList(l, text, true, false)) {
      debug_message("Property file \"%s\": not written, a value in it cannot be written as it is", m_name.c_str());
      return false;
    }
    text << '\n';
  }
  return mfReplaceFile(m_name, static_cast<const char*>(text), static_cast<uint32_t>(text.length()),
                       "Property file");
}

namespace {

// The section and key of a registry value, or false (logged) for names the
// settings file cannot hold.
bool RegistryPlace(const char* subKey, const char* valueName, std::string* section, std::string* key) {
  const std::string sub = subKey ? subKey : "";
  const std::string name = valueName && *valueName ? valueName : "@";
  if (sub.empty() || sub.find_first_of("]\r\n") != std::string::npos || name.find_first_of("=[\r\n") != std::string::npos ||
      name.front() == ';' || name.front() == '#') {
    debug_message("Registry: the key \"%s\" or value \"%s\" cannot be kept in the settings file", sub.c_str(),
                  name.c_str());
    return false;
  }
  *section = "Registry\\" + sub;
  *key = name;
  return true;
}

}  // namespace

str RegReadString(const char* subKey, const char* valueName, int size) {
  std::string section, key;
  if (size <= 1 || !RegistryPlace(subKey, valueName, &section, &key)) return str();
  std::string buffer(static_cast<size_t>(size), '\0');
  const int length =
      get_private_profile_string(section.c_str(), key.c_str(), "", &buffer[0], size, static_cast<const char*>(PreferencesFileName()));
  return str(buffer.c_str(), length);
}

bool RegWriteString(const char* subKey, const char* valueName, const char* value) {
  std::string section, key;
  if (!RegistryPlace(subKey, valueName, &section, &key)) return false;
  const std::string text = value ? value : "";
  if (text.find_first_of("\r\n") != std::string::npos) {
    debug_message("Registry: a value of \"%s\" with a line break cannot be kept", section.c_str());
    return false;
  }
  return write_private_profile_string(section.c_str(), key.c_str(), text.c_str(), static_cast<const char*>(PreferencesFileName())) != 0;
}

extern "C" {

CPropertyFile* CreatePropertyFile(const char* name, uint32_t mode) {
  auto* f = new CPropertyFile();
  if (!f->Open(name, mode)) {
    delete f;
    return nullptr;
  }
  return f;
}

CPropertyFile* OpenPropertyFile(const char* name, uint32_t mode) {
  auto* f = new CPropertyFile();
  if (!f->Open(name, mode) || !f->Read()) {
    delete f;
    return nullptr;
  }
  return f;
}

bool WritePropertyFile(CPropertyFile* file) { return file ? file->Write() : false; }

void DeletePropertyFile(CPropertyFile* file) { delete file; }

CSmPropList* GetProps(CPropertyFile* file) {
  if (!file || file->Lists().empty()) return nullptr;
  return file->Lists().front();
}

CSmPropList* GetNextProps(CPropertyFile* file, CSmPropList* list) {
  if (!file) return nullptr;
  const auto& lists = file->Lists();
  if (!list) return lists.empty() ? nullptr : lists.front();
  for (size_t i = 0; i + 1 < lists.size(); ++i)
    if (lists[i] == list) return lists[i + 1];
  return nullptr;
}

void AddPropList(CPropertyFile* file, CSmPropList* list) {
  if (file && list) file->AddList(list);
}

}  // extern "C"

bool ReadWholeFile(const char* name, std::string* text, const char** why) {
  mfHandle f = mfOpenFile(name, MF_READ);
  if (!f) {
    *why = "it cannot be opened";
    return false;
  }
  uint32_t length = mfGetLength(f);
  if (length == 0 || length > CPropertyFile::kMaxFileLength) {
    mfClose(f);
    *why = length == 0 ? "it is empty" : "it is too large";
    return false;
  }
  try {
    text->assign(length, '\0');
  } catch (const std::bad_alloc&) {
    mfClose(f);
    *why = "there is no memory to read it";
    return false;
  }
  uint32_t got = mfRead(f, text->data(), length);
  mfClose(f);
  if (got != length) {
    *why = "it could not be read whole";
    return false;
  }
  return true;
}

CSmPropList* ReadPropListFile(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  std::string text;
  const char* why = nullptr;
  if (!ReadWholeFile(fileName, &text, &why)) return nullptr;
  return CSmPropList::Parse(text.c_str(), text.size(), fileName);
}
