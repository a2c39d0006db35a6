#include "engine/propreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "foundation/debug.h"
#include "foundation/replacefile.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"

namespace {

bool Lookup(const CSmPropNode* list, const char* key, uint32_t type, SmPropValue* value) {
  if (list == nullptr || key == nullptr) return false;
  return SM_GetProperty(list, SM_StrToID(key), value) == type;
}

const char* Text(int32_t id) { return id == 0 ? nullptr : SM_IDToStr(id); }

// A value's identifier as a symbol: the texts are read with their own
// letter case, and a symbol ("Glow", "Electric") matches whatever its case.
int32_t Symbol(int32_t id) { return id == 0 ? 0 : SM_StrToID(SM_IDToStr(id)); }

// A key's number as an int: truncated, and held within the int range with a
// log line naming the file (when known) and the key.
int ToInt(float v, const char* file, const char* key) {
  const int n = SmTruncateToInt(v);
  if (static_cast<double>(n) != std::trunc(static_cast<double>(v)))
    debug_message("%s%s%s%s = %g is beyond the range of a whole number; %d is used", file ? "Property file \"" : "",
                  file ? file : "", file ? "\": " : "", key, static_cast<double>(v), n);
  return n;
}

// A text the file can hold as typed: one the writer can quote, and not a
// string-table key that reading would replace by another text.
bool Storable(const char* key, const char* text) {
  const char* why = nullptr;
  if (!SM_PropTextWritable(text, &why)) {
    debug_message("%s: the text \"%s\" %s; it is not stored", key, text, why);
    return false;
  }
  if (std::strncmp(text, "str", 3) == 0) {
    const CStringTable* table = CStringTable::GetGlobalTable();
    const int32_t id = SM_StrToID(text);
    if (table != nullptr && table->GetStringID(id) != id) {
      debug_message("%s: the text \"%s\" is a string-table key and would read back as another text; it is not stored",
                    key, text);
      return false;
    }
  }
  return true;
}

// Sets `key` of `list` to a text (see CPropertyReader::SetString).
bool SetText(CSmPropNode* list, const char* key, const char* text) {
  if (list == nullptr || key == nullptr || text == nullptr) return false;
  const int32_t id = SM_StrToID(key);
  CSmPropNode* node = list->Find(id);
  if (node != nullptr && node->Type() != SM_PROP_STRING && node->Type() != SM_PROP_FLAG) return false;
  if (*text == '\0') {
    while (list->Find(id) != nullptr && list->Find(id)->Type() != SM_PROP_LIST) list->RemoveProperty(id);
    return true;
  }
  if (!Storable(key, text)) return false;
  // As typed, letter case and all.
  const int32_t value = SM_TextToID(text);
  SM_SetProperty(list, id, SM_PROP_STRING, SmPropValue::Id(value));
  return true;
}

// ---- writing changed values back into a file's text

// The shortest text that reads back as the same float.
std::string FloatText(float f) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

// A node's value as property text (empty for a flag).
std::string ValueText(const CSmPropNode* n) {
  const SmPropValue v = n->Value();
  auto quoted = [](int32_t id) {
    const char* t = SM_IDToStr(id);
    return "\"" + std::string(t != nullptr ? t : "") + "\"";
  };
  std::string out;
  auto add = [&out](const std::string& piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  };
  switch (n->Type()) {
    case SM_PROP_FLOAT: add(FloatText(v.f)); break;
    case SM_PROP_FLOATARRAY:
      for (int32_t i = 0; v.array != nullptr && i < v.array->count; ++i) add(FloatText(v.array->floats()[i]));
      break;
    case SM_PROP_STRING: add(quoted(v.id)); break;
    case SM_PROP_STRINGARRAY:
      for (int32_t i = 0; v.array != nullptr && i < v.array->count; ++i) add(quoted(v.array->ids()[i]));
      break;
    case SM_PROP_POINTER: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "'ptr0x%X", v.u);
      add(buf);
      break;
    }
    case SM_PROP_LIST: {
      str text;
      SM_WritePropList(n, text, true, true);
      add(text.c_str());
      break;
    }
    default: break;
  }
  return out;
}

// The whole node as property text.
std::string NodeText(const CSmPropNode* n) {
  const char* name = n->Name() != 0 ? SM_IDToStr(n->Name()) : nullptr;
  const std::string value = ValueText(n);
  std::string out = name != nullptr ? name : "";
  if (!out.empty() && !value.empty()) out += ' ';
  return out + value;
}

bool SameValue(const CSmPropNode* a, const CSmPropNode* b) {
  if (a->Type() != b->Type()) return false;
  const SmPropValue x = a->Value(), y = b->Value();
  switch (a->Type()) {
    case SM_PROP_FLAG: return true;
    case SM_PROP_FLOATARRAY:
    case SM_PROP_STRINGARRAY:
      if (x.array == nullptr || y.array == nullptr) return x.array == y.array;
      return x.array->count == y.array->count &&
             std::memcmp(x.array->ids(), y.array->ids(), sizeof(int32_t) * size_t(x.array->count)) == 0;
    case SM_PROP_STRING:
      // Texts keep their letter case, so a text typed in another case has
      // an identifier of its own and is a change.
      return x.id == y.id;
    default: return x.u == y.u;
  }
}

// Same names and types at every level.
bool SameShape(const CSmPropNode* a, const CSmPropNode* b) {
  const CSmPropNode* x = a->First();
  const CSmPropNode* y = b->First();
  for (; x != nullptr && y != nullptr; x = x->Next(), y = y->Next()) {
    if (x->Name() != y->Name() || x->Type() != y->Type()) return false;
    if (x->Type() == SM_PROP_LIST && !SameShape(x, y)) return false;
  }
  return x == nullptr && y == nullptr;
}

struct Edit {
  size_t begin, end;
  std::string text;
};

// The position after a run of lower-case letters directly after a number
// (a unit word, which scales the number as it is read).
size_t AfterUnit(const std::string& text, size_t at) {
  while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') ++at;
  return at;
}

class TextPatcher {
 public:
  TextPatcher(const std::string& block, size_t offset, const std::vector<SmPropSpan>& spans)
      : block_(block), offset_(offset) {
    for (const SmPropSpan& s : spans) where_[s.node] = s;
  }

  // `read` as read (with the twin `parsed` that has the spans), `now` as it
  // is now; the edits that make the text hold `now`.
  void List(const CSmPropNode* read, const CSmPropNode* parsed, const CSmPropNode* now, std::vector<Edit>& edits) {
    std::map<std::pair<int32_t, int>, const CSmPropNode*> current;
    std::map<int32_t, int> seen;
    for (const CSmPropNode* n = now->First(); n != nullptr; n = n->Next()) current[{n->Name(), seen[n->Name()]++}] = n;
    seen.clear();
    std::vector<const CSmPropNode*> matched;
    for (const CSmPropNode *r = read->First(), *p = parsed->First(); r != nullptr && p != nullptr;
         r = r->Next(), p = p->Next()) {
      const auto it = current.find({r->Name(), seen[r->Name()]++});
      const auto span = where_.find(p);
      if (span == where_.end()) continue;
      const SmPropSpan& s = span->second;
      if (it == current.end()) {
        Remove(s, edits);
        continue;
      }
      const CSmPropNode* c = it->second;
      matched.push_back(c);
      if (r->Type() == SM_PROP_LIST && c->Type() == SM_PROP_LIST) {
        List(r, p, c, edits);
      } else if (!SameValue(r, c)) {
        if (r->Type() == SM_PROP_LIST || c->Type() == SM_PROP_LIST) {
          edits.push_back({offset_ + s.begin, offset_ + s.end, NodeText(c)});
        } else if (r->Type() == SM_PROP_FLAG) {
          edits.push_back({offset_ + s.end, offset_ + s.end, " " + ValueText(c)});
        } else {
          size_t end = s.end;
          if (r->Type() == SM_PROP_FLOAT || r->Type() == SM_PROP_FLOATARRAY) end = AfterUnit(block_, end);
          std::string value = ValueText(c);
          size_t begin = s.valueBegin;
          if (value.empty()) {
            // The value goes and the name stays, a bare name.
            begin = s.begin + (r->Name() != 0 ? std::strlen(SM_IDToStr(r->Name())) : 0);
          }
          edits.push_back({offset_ + begin, offset_ + end, value});
        }
      }
    }
    // Nodes that were not there: before the list's closing bracket.
    const auto self = where_.find(parsed);
    if (self == where_.end()) return;
    for (const CSmPropNode* n = now->First(); n != nullptr; n = n->Next())
      if (std::find(matched.begin(), matched.end(), n) == matched.end())
        edits.push_back({offset_ + self->second.close, offset_ + self->second.close, " " + NodeText(n) + " "});
  }

 private:
  // Takes a node's text away, with its line when the line holds nothing
  // else.
  void Remove(const SmPropSpan& s, std::vector<Edit>& edits) {
    size_t begin = s.begin, end = s.end;
    size_t b = begin, e = end;
    while (b > 0 && (block_[b - 1] == ' ' || block_[b - 1] == '\t')) --b;
    while (e < block_.size() && (block_[e] == ' ' || block_[e] == '\t')) ++e;
    if ((b == 0 || block_[b - 1] == '\n') && (e < block_.size() && (block_[e] == '\r' || block_[e] == '\n'))) {
      begin = b;
      end = e + (block_[e] == '\r' && e + 1 < block_.size() && block_[e + 1] == '\n' ? 2 : 1);
    }
    edits.push_back({offset_ + begin, offset_ + end, ""});
  }

  const std::string& block_;
  size_t offset_;
  std::map<const CSmPropNode*, SmPropSpan> where_;
};

// The blocks of a property file's body as the file reads them: [begin, end)
// offsets of each top-level "( ... )" (brackets between double quotes and
// "//" comments do not count).
std::vector<std::pair<size_t, size_t>> Blocks(const std::string& text, size_t from) {
  std::vector<std::pair<size_t, size_t>> blocks;
  const size_t n = text.size();
  for (size_t i = from; i < n;) {
    if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    if (text[i] != '(') {
      ++i;
      continue;
    }
    const size_t start = i;
    int depth = 0;
    bool comment = false;
    while (i < n) {
      const char c = text[i++];
      if (comment) {
        if (c == '\n' || c == '\r') comment = false;
        continue;
      }
      if (c == '"') {
        while (i < n && text[i] != '"' && text[i] != '\0') ++i;
        if (i < n && text[i] == '"') ++i;
        continue;
      }
      if (c == '/' && i < n && (text[i] == '/' || text[i] == '"')) {
        comment = text[i] == '/';
        ++i;
        continue;
      }
      if (c == '(') ++depth;
      else if (c == ')' && --depth == 0) break;
    }
    blocks.emplace_back(start, i);
  }
  return blocks;
}

CSmStrID strid_tblStringsKey("tblStrings");

}  // namespace

CPropertyReader::~CPropertyReader() { DeletePropertyFile(file); }

bool CPropertyReader::Open(str path) {
  fileName = path;
  DeletePropertyFile(file);
  asRead_.clear();
  text_.clear();
  // The texts a person typed read back with their own letters.
  file = new CPropertyFile();
  file->SetExactTexts(true);
  if (!file->Open(fileName.c_str(), MF_READ) || !file->Read()) {
    DeletePropertyFile(file);
    file = nullptr;
  }
  if (file != nullptr) {
    const char* why = nullptr;
    if (!ReadWholeFile(fileName.c_str(), &text_, &why)) text_.clear();
    for (const CSmPropList* l : file->Lists()) asRead_.emplace_back(new CSmPropList(*l));
  }
  return file != nullptr;
}

bool CPropertyReader::Save() {
  if (file == nullptr) {
    debug_message("Property file \"%s\": not open; nothing is written", fileName.c_str());
    return false;
  }
  const std::vector<CSmPropList*>& now = file->Lists();
  // The file's own text with each changed value's text replaced.
  bool patched = !text_.empty() && text_.size() >= CPropertyFile::kHeaderLength &&
                 std::memcmp(text_.data(), CPropertyFile::kHeader, CPropertyFile::kHeaderLength) == 0 &&
                 asRead_.size() == now.size();
  std::vector<Edit> edits;
  if (patched) {
    size_t list = 0;
    bool tableSeen = false;
    for (const auto& [begin, end] : Blocks(text_, CPropertyFile::kHeaderLength)) {
      const std::string block = text_.substr(begin, end - begin);
      CSmPropList parsed;
      std::vector<SmPropSpan> spans;
      if (!parsed.Read(block.data(), block.size(), &spans, nullptr)) continue;
      if (!tableSeen && parsed.Find(strid_tblStringsKey.GetID()) != nullptr &&
          block.find("tblStrings") != std::string::npos) {
        tableSeen = true;
        continue;
      }
      if (list >= asRead_.size() || !SameShape(asRead_[list].get(), &parsed)) {
        patched = false;
        break;
      }
      TextPatcher(block, begin, spans).List(asRead_[list].get(), &parsed, now[list], edits);
      ++list;
    }
    patched = patched && list == asRead_.size();
  }
  std::string out;
  if (patched) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    out = text_;
    for (const Edit& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
    if (edits.empty()) return true;
  } else {
    // A text this reader cannot follow is written whole from the lists.
    debug_message("Property file \"%s\": its text as read is not at hand; written whole", fileName.c_str());
    if (!file->Write()) return false;
  }
  if (patched && !mfReplaceFile(fileName.c_str(), out.data(), static_cast<uint32_t>(out.size()), "Property file"))
    return false;
  if (patched) text_ = out;
  else {
    const char* why = nullptr;
    if (!ReadWholeFile(fileName.c_str(), &text_, &why)) text_.clear();
  }
  asRead_.clear();
  for (const CSmPropList* l : now) asRead_.emplace_back(new CSmPropList(*l));
  return true;
}

CSmPropList* CPropertyReader::FindTyped(const char* key, uint32_t type, SmPropValue* value) const {
  if (file == nullptr || key == nullptr) return nullptr;
  for (CSmPropList* block = GetNextProps(file, nullptr); block != nullptr; block = GetNextProps(file, block))
    if (Lookup(block, key, type, value)) return block;
  return nullptr;
}

const char* CPropertyReader::GetString(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_STRING, &v) ? Text(v.id) : nullptr;
}

int32_t CPropertyReader::GetID(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_STRING, &v) ? Symbol(v.id) : 0;
}

CSmPropNode* CPropertyReader::GetList(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_LIST, &v) ? v.list : nullptr;
}

int CPropertyReader::GetInt(const char* key, int defaultValue) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_FLOAT, &v) ? ToInt(v.f, fileName.c_str(), key) : defaultValue;
}

float CPropertyReader::GetFloat(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_FLOAT, &v) ? v.f : 0.0f;
}

bool CPropertyReader::SetString(const char* key, const char* text) {
  if (file == nullptr || key == nullptr || text == nullptr) return false;
  SmPropValue v;
  CSmPropList* block = FindTyped(key, SM_PROP_STRING, &v);
  if (block == nullptr) block = FindTyped(key, SM_PROP_FLAG, &v);
  if (block == nullptr) {
    if (*text == '\0') return true;  // nothing to take away
    block = GetProps(file);
  }
  return SetText(block, key, text);
}

bool CPropertyReader::SetInt(const char* key, int value) { return SetFloat(key, float(value)); }

bool CPropertyReader::SetFloat(const char* key, float value) {
  SmPropValue v;
  CSmPropList* block = FindTyped(key, SM_PROP_FLOAT, &v);
  if (block == nullptr) return false;
  SM_SetProperty(block, SM_StrToID(key), SM_PROP_FLOAT, SmPropValue::Float(value));
  return true;
}

const char* CPropertyReader::ListGetString(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRING, &v) ? Text(v.id) : nullptr;
}

int32_t CPropertyReader::ListGetID(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRING, &v) ? Symbol(v.id) : 0;
}

int CPropertyReader::ListGetInt(const CSmPropNode* list, const char* key, int defaultValue) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOAT, &v) ? ToInt(v.f, nullptr, key) : defaultValue;
}

float CPropertyReader::ListGetFloat(const CSmPropNode* list, const char* key, float defaultValue) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOAT, &v) ? v.f : defaultValue;
}

CSmPropNode* CPropertyReader::ListGetList(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_LIST, &v) ? v.list : nullptr;
}

const SmPropArray* CPropertyReader::ListGetIDList(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRINGARRAY, &v) ? v.array : nullptr;
}

const SmPropArray* CPropertyReader::ListGetFloatArray(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOATARRAY, &v) ? v.array : nullptr;
}

bool CPropertyReader::ListSetString(CSmPropNode* list, const char* key, const char* text) {
  return SetText(list, key, text);
}

bool CPropertyReader::ListSetFloat(CSmPropNode* list, const char* key, float value) {
  SmPropValue v;
  if (!Lookup(list, key, SM_PROP_FLOAT, &v)) return false;
  SM_SetProperty(list, SM_StrToID(key), SM_PROP_FLOAT, SmPropValue::Float(value));
  return true;
}
