#include "foundation/proplist.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/platform.h"
#include "foundation/stringid.h"

// ---- array blocks ----------------------------------------------------------

SmPropArray* SmPropArray::Make(int32_t count) {
  if (count < 0) return nullptr;
  auto* a = static_cast<SmPropArray*>(
      std::malloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1)));
  if (!a) std::abort();
  a->count = count;
  return a;
}

SmPropArray* SmPropArray::Make(const float* values, int32_t count) {
  SmPropArray* a = Make(count);
  if (a && count) std::memcpy(a->floats(), values, sizeof(float) * static_cast<size_t>(count));
  return a;
}

SmPropArray* SmPropArray::Make(const int32_t* ids, int32_t count) {
  SmPropArray* a = Make(count);
  if (a && count) std::memcpy(a->ids(), ids, sizeof(int32_t) * static_cast<size_t>(count));
  return a;
}

SmPropArray* SmPropArray::Clone(const SmPropArray* other) {
  if (!other) return nullptr;
  return Make(other->ids(), other->count < 0 ? 0 : other->count);
}

void SmPropArray::Free(SmPropArray* array) { std::free(array); }

// ---- nodes -----------------------------------------------------------------

void CSmPropNode::FreeValue(uint32_t type, SmPropValue value) {
  if (type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY) SmPropArray::Free(value.array);
  else if (type == SM_PROP_LIST) FreeNodes(value.list);
}

SmPropValue CSmPropNode::CopyValue(uint32_t type, SmPropValue value) {
  if (type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY)
    return SmPropValue::Array(SmPropArray::Clone(value.array));
  if (type == SM_PROP_LIST) {
    // The value is a list or a type-6 node: copy its ring.
    const CSmPropNode* src = value.list;
    return SmPropValue::List(src ? CopyNodes(src->Tail()) : nullptr);
  }
  return value;
}

CSmPropNode::CSmPropNode(int32_t name, uint32_t type, SmPropValue value)
    : flags_((static_cast<uint32_t>(name) << 8) | ((type & 0x7F) << 1)) {
  value_ = CopyValue(type & 0x7F, value);
}

CSmPropNode::~CSmPropNode() { FreeValue(Type(), value_); }

void CSmPropNode::SetValue(uint32_t type, SmPropValue value) {
  type &= 0x7F;
  SmPropValue copy = CopyValue(type, value);
  FreeValue(Type(), value_);
  SetRaw(type, copy);
}

int CSmPropNode::Count() const {
  const CSmPropNode* tail = Tail();
  if (!tail) return 0;
  int n = 0;
  const CSmPropNode* q = tail;
  do {
    q = q->next_;
    ++n;
  } while (q != tail);
  return n;
}

CSmPropNode* CSmPropNode::Find(int32_t name) const {
  CSmPropNode* tail = Tail();
  if (!tail) return nullptr;
  CSmPropNode* q = tail;
  do {
    q = q->next_;
    if (q->Name() == name) return q;
  } while (q != tail);
  return nullptr;
}

uint32_t CSmPropNode::GetProperty(int32_t name, SmPropValue* value) const {
  CSmPropNode* n = Find(name);
  if (!n) return 0;
  if (value) *value = n->Type() == SM_PROP_LIST ? SmPropValue::List(n) : n->Value();
  return n->Type();
}

void CSmPropNode::AppendNode(CSmPropNode* node) {
  CSmPropNode* tail = Tail();
  if (!tail) {
    node->next_ = node;
  } else {
    node->next_ = tail->next_;
    tail->next_ = node;
    tail->flags_ &= ~1u;
  }
  node->flags_ |= 1u;
  value_.list = node;
}

CSmPropNode* CSmPropNode::AddProperty(int32_t name, uint32_t type, SmPropValue value) {
  auto* node = new CSmPropNode(name, type, value);
  AppendNode(node);
  return node;
}

CSmPropNode* CSmPropNode::SetProperty(int32_t name, uint32_t type, SmPropValue value) {
  CSmPropNode* node = Find(name);
  if (!node) return AddProperty(name, type, value);
  node->SetValue(type, value);
  return node;
}

int CSmPropNode::RemoveProperty(int32_t name) {
  CSmPropNode* tail = Tail();
  if (!tail) return 0;
  CSmPropNode* prev = tail;
  CSmPropNode* q = tail->next_;
  for (;;) {
    if (q->Name() == name) break;
    if (q == tail) return 0;
    prev = q;
    q = q->next_;
  }
  if (q == prev) {
    value_.list = nullptr;  // the only node
  } else {
    prev->next_ = q->next_;
    if (q == tail) {
      prev->flags_ |= 1u;
      value_.list = prev;
    }
  }
  q->next_ = nullptr;
  delete q;
  return 1;
}

void CSmPropNode::AppendCopy(const CSmPropNode* other) {
  if (!other) return;
  CSmPropNode* copy = CopyNodes(other->Tail());
  if (!copy) return;
  CSmPropNode* tail = Tail();
  if (!tail) {
    value_.list = copy;
    return;
  }
  CSmPropNode* first = copy->next_;
  copy->next_ = tail->next_;
  tail->next_ = first;
  tail->flags_ &= ~1u;
  value_.list = copy;
}

void CSmPropNode::Clear() {
  if (Type() != SM_PROP_LIST) return;
  FreeNodes(value_.list);
  value_.list = nullptr;
}

CSmPropNode* CSmPropNode::CopyNodes(const CSmPropNode* tail) {
  if (!tail) return nullptr;
  CSmPropNode* first = nullptr;
  CSmPropNode* last = nullptr;
  const CSmPropNode* q = tail;
  do {
    q = q->next_;
    CSmPropNode* n;
    if (q->Type() == SM_PROP_LIST) {
      auto* l = new CSmPropList();
      l->SetName(q->Name());
      l->checkDupes = q->checkDupes;
      l->value_.list = CopyNodes(q->value_.list);
      n = l;
    } else {
      n = new CSmPropNode(q->Name(), q->Type(), q->value_);
    }
    n->flags_ &= ~1u;
    if (last) last->next_ = n;
    else first = n;
    last = n;
  } while (q != tail);
  last->next_ = first;
  last->flags_ |= 1u;
  return last;
}

void CSmPropNode::FreeNodes(CSmPropNode* tail) {
  if (!tail) return;
  CSmPropNode* q = tail->next_;
  tail->next_ = nullptr;
  while (q) {
    CSmPropNode* next = q->next_;
    q->next_ = nullptr;
    delete q;
    q = next;
  }
}

// ---- lists -----------------------------------------------------------------

CSmPropList::CSmPropList() = default;

CSmPropList::CSmPropList(const char* text) {
  if (text) Read(text, std::strlen(text));
}

CSmPropList::CSmPropList(const CSmPropNode& other) {
  checkDupes = other.checkDupes;
  value_.list = CopyNodes(other.Tail());
}

CSmPropList::~CSmPropList() = default;

CSmPropList* CSmPropList::New() { return new CSmPropList(); }

CSmPropList* CSmPropList::Copy(const CSmPropNode* other) {
  return other ? new CSmPropList(*other) : nullptr;
}

CSmPropList* CSmPropList::Parse(const char* text) {
  return Parse(text, text ? std::strlen(text) : 0);
}

CSmPropList* CSmPropList::Parse(const char* text, size_t length) {
  auto* list = new CSmPropList();
  if (text && !list->Read(text, length)) {
    delete list;
    return nullptr;
  }
  return list;
}

// ---- reader ----------------------------------------------------------------

namespace {

enum CharClass : uint8_t { kOther, kSpace, kOpen, kClose, kSlash, kNumber, kWordStart, kDigit,
                           kDQuote, kSQuote };

struct ClassTable {
  uint8_t c[256];
  constexpr ClassTable() : c() {
    for (int i = 0; i < 256; ++i) c[i] = kOther;
    c[static_cast<unsigned char>('(')] = c[static_cast<unsigned char>('[')] = kOpen;
    c[static_cast<unsigned char>(')')] = c[static_cast<unsigned char>(']')] = kClose;
    c[static_cast<unsigned char>('/')] = kSlash;
    c[static_cast<unsigned char>('+')] = c[static_cast<unsigned char>('-')] =
        c[static_cast<unsigned char>('.')] = kNumber;
    for (int i = '0'; i <= '9'; ++i) c[i] = kDigit;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kWordStart;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kWordStart;
    c[static_cast<unsigned char>('_')] = kWordStart;
    c[static_cast<unsigned char>('"')] = kDQuote;
    c[static_cast<unsigned char>('\'')] = kSQuote;
  }
};
constexpr ClassTable kClass;

inline bool IsWordChar(char ch) {
  uint8_t k = kClass.c[static_cast<unsigned char>(ch)];
  return k == kWordStart || k == kDigit;
}
inline bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
inline bool IsSpace(char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
inline bool IsHex(char ch) {
  return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

CSmStrID strid_langBlock("langBlock");
CSmStrID strid_langUS("langUS");

}  // namespace

enum class Tok { End, Open, Close, Name, Float, String, Pointer, Error };

// Reads property text: a tokenizer and, per nesting level, a one-pass merge
// of names and values into nodes (a name takes the value after it; a run of
// unnamed values of one kind after a value becomes an array).
//
// Reading is lenient: a slip in the text (a ')' too many, a group still open
// at the end, a quoted string without its closing quote, a number beyond the
// float range, a name longer than 255 characters, a pointer number beyond 32
// bits) is read the way the grammar reads it, and the first such slip is
// logged once with its line. Only what cannot be held is refused: nesting
// deeper than kMaxDepth and a string the pool cannot take.
class PropReader {
 public:
  PropReader(const char* text, size_t length, CSmPropList* top, int firstLine)
      : base_(text), p_(text), end_(text + length), top_(top), firstLine_(firstLine) {
    scratch_.reserve(CSmPropList::kMaxDepth + 1);  // levels keep pointers into it
  }

  bool Run() {
    for (;;) {
      Tok t = Next();
      switch (t) {
        case Tok::End: return true;
        case Tok::Error: return false;
        case Tok::Open:
          if (!Level(top_, 1)) return false;
          break;
        case Tok::Close:
          Warn(p_ - 1, "a ')' without a matching '(' (skipped)");
          break;
        default: break;  // tokens outside groups are skipped
      }
    }
  }

 private:
  struct Run_ {
    uint32_t kind = 0;  // 0 none, SM_PROP_FLOAT or SM_PROP_STRING
    int32_t name = 0;
    std::vector<uint32_t>* values = nullptr;
  };

  int LineAt(const char* at) const {
    int line = firstLine_;
    for (const char* q = base_; q < at && q < end_; ++q)
      if (*q == '\n') ++line;
    return line;
  }

  // A text that cannot be held: logged, and the read refused.
  bool Fail(const char* what) {
    if (!failed_)
      debug_message("Property text: %s at line %d; the text is not read", what, LineAt(p_));
    failed_ = true;
    return false;
  }

  // A slip that is read as the grammar reads it: the first one is logged.
  void Warn(const char* at, const char* what) {
    if (warned_ || failed_) return;
    warned_ = true;
    debug_message("Property text: %s at line %d", what, LineAt(at));
  }

  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  Tok Next() {
    while (p_ < end_) {
      const char ch = *p_;
      switch (kClass.c[static_cast<unsigned char>(ch)]) {
        case kOpen: ++p_; return Tok::Open;
        case kClose: ++p_; return Tok::Close;
        case kSlash:
          if (p_ + 1 < end_ && p_[1] == '/') {
            p_ += 2;
            while (p_ < end_ && *p_ && *p_ != '\n' && *p_ != '\r') ++p_;
            if (p_ < end_ && *p_) ++p_;
          } else {
            p_ += (p_ + 1 < end_ && p_[1]) ? 2 : 1;  // "/" and the character after it
          }
          break;
        case kNumber:
        case kDigit: {
          Tok t = Number();
          if (t != Tok::End) return t;
          break;  // nothing converted: the character was skipped
        }
        case kWordStart: return Name();
        case kDQuote: {
          Tok t = Quoted();
          if (t != Tok::End) return t;
          break;
        }
        case kSQuote: {
          Tok t = SingleQuote();
          if (t != Tok::End) return t;
          break;
        }
        default:
          if (ch == '\0') {
            p_ = end_;
            return Tok::End;
          }
          ++p_;
          break;
      }
    }
    return Tok::End;
  }

  Tok Intern(const char* s, size_t n, Tok kind) {
    int32_t id = smStrings.FindOrInsert(s, n);
    if (id == 0) {
      Fail(n > kSmMaxNameLength ? "a string longer than 65535 characters"
                                : "a name the string pool cannot hold");
      return Tok::Error;
    }
    id_ = id;
    return kind;
  }

  // A name of at most 255 characters; what follows a longer run is read
  // again as the next token.
  Tok Name() {
    const char* s = p_;
    const char* limit = end_ - s > CSmPropList::kMaxNameLength ? s + CSmPropList::kMaxNameLength
                                                                : end_;
    ++p_;
    while (p_ < limit && IsWordChar(*p_)) ++p_;
    if (p_ < end_ && p_ == limit && IsWordChar(*p_))
      Warn(s, "a name longer than 255 characters (cut at 255)");
    return Intern(s, static_cast<size_t>(p_ - s), Tok::Name);
  }

  // All characters up to the next '"', or to the end of the text.
  Tok Quoted() {
    const char* s = ++p_;
    const char* q = s;
    while (q < end_ && *q && *q != '"') ++q;
    size_t n = static_cast<size_t>(q - s);
    if (q < end_ && *q == '"') {
      p_ = q + 1;
    } else {
      Warn(s - 1, "a quoted string without its closing '\"' (read to the end of the text)");
      p_ = q;
    }
    if (n == 0) return Tok::End;  // an empty string yields no token
    return Intern(s, n, Tok::String);
  }

  Tok SingleQuote() {
    const char* s = ++p_;
    static const char kPtr[] = "ptr0x";
    static const char kDupes[] = "_SysCheckDupes";
    auto startsWith = [&](const char* w, size_t n) {
      return static_cast<size_t>(end_ - s) >= n && std::memcmp(s, w, n) == 0;
    };
    if (startsWith(kPtr, 5) && s + 5 < end_ && IsHex(s[5])) {
      // As "%x" into a 32-bit word: the conversion saturates at the
      // largest unsigned long and the word keeps its low 32 bits.
      const char* q = s + 5;
      uint64_t v = 0;
      bool saturated = false;
      while (q < end_ && IsHex(*q)) {
        char c = *q;
        int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (v > (UINT64_MAX >> 4)) saturated = true;
        v = saturated ? UINT64_MAX : v * 16 + static_cast<uint64_t>(d);
        ++q;
      }
      if (v > 0xFFFFFFFFull) Warn(s, "a pointer number larger than 32 bits (its low 32 bits kept)");
      p_ = q;
      num_ = static_cast<uint32_t>(v);
      return Tok::Pointer;
    }
    if (startsWith(kDupes, sizeof kDupes - 1)) {
      p_ = s + (sizeof kDupes - 1);
      top_->checkDupes = 1;
      return Tok::End;
    }
    while (p_ < end_ && IsWordChar(*p_)) ++p_;
    size_t n = static_cast<size_t>(p_ - s);
    if (n == 0) return Tok::End;
    return Intern(s, n, Tok::String);
  }

  // A number as "%f" reads it; Tok::End when nothing converts (the first
  // character is then skipped).
  Tok Number() {
    const char* s = p_;
    const char* q = s;
    bool neg = false;
    if (*q == '+' || *q == '-') {
      neg = *q == '-';
      ++q;
    }
    float value = 0;
    const char* stop = nullptr;
    if (q < end_ && ((q[0] == '0' && q + 1 < end_ && (q[1] | 0x20) == 'x') ||
                     (*q | 0x20) == 'i' || (*q | 0x20) == 'n')) {
      // Hexadecimal, infinity and nan forms: rare, read by the C library on
      // a bounded, terminated copy.
      char tmp[128];
      size_t n = std::min(static_cast<size_t>(end_ - s), sizeof tmp - 1);
      std::memcpy(tmp, s, n);
      tmp[n] = '\0';
      char* e = nullptr;
      value = strtof_l(tmp, &e, CLocale());
      if (e == tmp) {
        ++p_;
        return Tok::End;
      }
      stop = s + (e - tmp);
    } else {
      const char* m = q;
      while (m < end_ && IsDigit(*m)) ++m;
      bool digits = m > q;
      if (m < end_ && *m == '.') {
        ++m;
        const char* f = m;
        while (m < end_ && IsDigit(*m)) ++m;
        digits = digits || m > f;
      }
      if (!digits) {
        ++p_;
        return Tok::End;
      }
      if (m < end_ && (*m | 0x20) == 'e') {
        const char* x = m + 1;
        if (x < end_ && (*x == '+' || *x == '-')) ++x;
        if (x < end_ && IsDigit(*x)) {
          while (x < end_ && IsDigit(*x)) ++x;
          m = x;
        }
      }
      stop = m;
      auto r = std::from_chars(q, m, value);
      if (r.ec == std::errc::result_out_of_range) {
        // Beyond the float range: what "%f" gives, infinity for a number too
        // large and the nearest float (0 or subnormal) for one too small.
        std::string digits(q, m);
        value = strtof_l(digits.c_str(), nullptr, CLocale());
        if (std::isinf(value)) Warn(s, "a number beyond the float range (read as infinity)");
      } else if (r.ec != std::errc()) {
        ++p_;
        return Tok::End;
      }
      if (neg) value = -value;
    }
    p_ = stop;
    // A unit word directly after the number scales it to feet; the word is
    // read again as the next token.
    if (p_ < end_ && *p_ != ' ' && *p_ != ',') {
      const char* u = p_;
      while (u < end_ && *u >= 'a' && *u <= 'z' && u - p_ < 31) ++u;
      size_t n = static_cast<size_t>(u - p_);
      bool whole = !(u < end_ && *u >= 'a' && *u <= 'z');
      double factor = 1.0;
      if (whole && n == 2 && p_[0] == 'm' && p_[1] == 'm') factor = 0.00328083;
      else if (whole && n == 2 && p_[0] == 'c' && p_[1] == 'm') factor = 0.0328083;
      else if (whole && n == 1 && p_[0] == 'm') factor = 3.28083;
      else if (whole && n == 2 && p_[0] == 'm' && p_[1] == 'i') factor = 5280.0;
      if (factor != 1.0) {
        double scaled = static_cast<double>(value) * factor;
        if (std::fabs(scaled) > 3.4028234663852886e38) {
          if (std::isfinite(value)) Warn(s, "a number beyond the float range after its unit (read as infinity)");
          value = std::copysign(std::numeric_limits<float>::infinity(), value);
        } else {
          value = static_cast<float>(scaled);
        }
      }
    }
    num_f_ = value;
    return Tok::Float;
  }

  // ---- one nesting level ----

  void Emit(CSmPropNode* list, CSmPropNode* node) { list->AppendNode(node); }

  CSmPropNode* MakeNode(int32_t name, uint32_t type, SmPropValue v) {
    auto* n = new CSmPropNode(0, 0, SmPropValue());
    n->SetName(name);
    n->SetRaw(type, v);
    return n;
  }

  void Flush(CSmPropNode* list, Run_& run) {
    if (!run.kind) return;
    std::vector<uint32_t>& vals = *run.values;
    SmPropValue v;
    uint32_t type = run.kind;
    if (vals.size() == 1) {
      v.u = vals[0];
    } else {
      type = run.kind == SM_PROP_FLOAT ? SM_PROP_FLOATARRAY : SM_PROP_STRINGARRAY;
      SmPropArray* a = SmPropArray::Make(static_cast<int32_t>(vals.size()));
      std::memcpy(a->ids(), vals.data(), vals.size() * sizeof(uint32_t));
      v.array = a;
    }
    Emit(list, MakeNode(run.name, type, v));
    run.kind = 0;
    run.name = 0;
    vals.clear();
  }

  void Value(CSmPropNode* list, Run_& run, int32_t& pending, uint32_t kind, uint32_t bits) {
    if (pending == 0 && run.kind == kind) {
      run.values->push_back(bits);
      return;
    }
    Flush(list, run);
    run.kind = kind;
    run.name = pending;
    run.values->push_back(bits);
    pending = 0;
  }

  void EndPending(CSmPropNode* list, int32_t& pending) {
    if (pending) Emit(list, MakeNode(pending, SM_PROP_FLAG, SmPropValue::Id(pending)));
    pending = 0;
  }

  // Raw bracket counting from depth 1: the position after the bracket that
  // brings the depth to 0, or the end of the text. Brackets inside quoted
  // texts are part of the text and do not count (a quote inside a "//"
  // comment starts no text).
  const char* SkipRaw(const char* q) const {
    int depth = 1;
    bool comment = false;
    while (q < end_ && *q) {
      char c = *q++;
      if (comment) {
        if (c == '\n' || c == '\r') comment = false;
      } else if (c == '"') {
        while (q < end_ && *q && *q != '"') ++q;
        if (q < end_ && *q == '"') ++q;
        continue;
      } else if (c == '/' && q < end_ && (*q == '/' || *q == '"')) {
        comment = *q == '/';
        ++q;  // a "/" takes the character after it
        continue;
      }
      if (c == '(' || c == '[') ++depth;
      else if (c == ')' || c == ']') {
        if (--depth == 0) break;
      }
    }
    return q;
  }

  void LanguageTexts() {
    if (langReady_) return;
    langReady_ = true;
    // The platform object answers the current and default languages;
    // without one both are "langUS".
    int32_t def = PlatformGetDefaultLangID();
    int32_t cur = PlatformGetLangID();
    const char* c = SM_IDToStr(cur);
    const char* d = SM_IDToStr(def);
    curLang_ = c ? c : "";
    defLang_ = (d && cur != def) ? d : "";
  }

  // At a "langBlock" name: positions the reader inside the chosen language's
  // group and returns true, or returns false when the block has neither
  // language (the reader is then after the block) or is not a block at all
  // (the reader is unmoved).
  bool EnterLanguage(bool& skipped) {
    skipped = false;
    const char* q = p_;
    while (q < end_ && IsSpace(*q)) ++q;
    if (q >= end_ || (*q != '(' && *q != '[')) return false;
    LanguageTexts();
    const char* start = q + 1;
    const char* blockEnd = SkipRaw(start);
    const char* found = FindRaw(start, blockEnd, curLang_);
    if (!found) found = FindRaw(start, blockEnd, defLang_);
    if (found) {
      const char* g = found;
      while (g < blockEnd && IsSpace(*g)) ++g;
      if (g < blockEnd && (*g == '(' || *g == '[')) {
        p_ = g + 1;
        return true;
      }
    }
    p_ = blockEnd;
    skipped = true;
    return false;
  }

  // The position after the first complete match of `name` in [q, e).
  static const char* FindRaw(const char* q, const char* e, const std::string& name) {
    if (name.empty() || static_cast<size_t>(e - q) < name.size()) return nullptr;
    const char* last = e - name.size();
    for (; q <= last; ++q)
      if (*q == name[0] && std::memcmp(q, name.data(), name.size()) == 0) return q + name.size();
    return nullptr;
  }

  bool Level(CSmPropNode* list, int depth) {
    if (depth > CSmPropList::kMaxDepth) return Fail("brackets nested deeper than 256 levels");
    if (scratch_.size() < static_cast<size_t>(depth)) scratch_.resize(depth);
    Run_ run;
    run.values = &scratch_[depth - 1];
    run.values->clear();
    int32_t pending = 0;
    int langGroups = 0;
    for (;;) {
      Tok t = Next();
      switch (t) {
        case Tok::Name: {
          if (id_ == strid_langBlock.GetID()) {
            bool skipped = false;
            if (EnterLanguage(skipped)) {
              ++langGroups;
              break;
            }
          }
          Flush(list, run);
          EndPending(list, pending);
          pending = id_;
          break;
        }
        case Tok::Float: {
          uint32_t bits;
          std::memcpy(&bits, &num_f_, sizeof bits);
          Value(list, run, pending, SM_PROP_FLOAT, bits);
          break;
        }
        case Tok::String:
          Value(list, run, pending, SM_PROP_STRING, static_cast<uint32_t>(id_));
          break;
        case Tok::Pointer:
          Flush(list, run);
          Emit(list, MakeNode(pending, SM_PROP_POINTER, SmPropValue::Number(num_)));
          pending = 0;
          break;
        case Tok::Open: {
          Flush(list, run);
          auto* nested = new CSmPropList();
          nested->SetName(pending);
          pending = 0;
          Emit(list, nested);
          if (!Level(nested, depth + 1)) return false;
          run.values = &scratch_[depth - 1];  // the scratch may have moved
          break;
        }
        case Tok::Close:
          if (langGroups > 0) {
            // The chosen language's group ends: skip the rest of its block.
            --langGroups;
            p_ = SkipRaw(p_);
            break;
          }
          Flush(list, run);
          EndPending(list, pending);
          return true;
        case Tok::End:
          Flush(list, run);
          EndPending(list, pending);
          // The open levels close at the end of the text.
          Warn(p_, "a '(' without a matching ')' at the end of the text (closed there)");
          return true;
        case Tok::Error:
          return false;
      }
    }
  }

  const char* base_;
  const char* p_;
  const char* end_;
  CSmPropList* top_;
  int firstLine_;
  bool failed_ = false;
  bool warned_ = false;
  int32_t id_ = 0;
  float num_f_ = 0;
  uint32_t num_ = 0;
  bool langReady_ = false;
  std::string curLang_, defLang_;
  std::vector<std::vector<uint32_t>> scratch_;
};

bool CSmPropList::Read(const char* text, size_t length, bool /*lenient*/, int firstLine) {
  Clear();
  checkDupes = 0;
  if (!text) return true;
  PropReader reader(text, length, this, firstLine);
  if (!reader.Run()) {
    Clear();
    return false;
  }
  return true;
}

// ---- writer ----------------------------------------------------------------

namespace {

class PropWriter {
 public:
  explicit PropWriter(std::string& out) : out_(out) {}

  void Write(const CSmPropNode* list, bool brackets, bool oneLine) {
    if (brackets) {
      Item("(", 1);
      lineStart_ = true;
    }
    for (const CSmPropNode* n = list->First(); n; n = n->Next()) {
      if (!oneLine) out_.append(static_cast<size_t>(depth_) * 2, ' ');
      if (n->Name()) Text(SM_IDToStr(n->Name()));
      SmPropValue v = n->Value();
      switch (n->Type()) {
        case SM_PROP_FLAG: break;
        case SM_PROP_FLOAT: Float(v.f); break;
        case SM_PROP_FLOATARRAY:
          if (v.array)
            for (int32_t i = 0; i < v.array->count; ++i) Float(v.array->floats()[i]);
          break;
        case SM_PROP_STRING: Quoted(v.id); break;
        case SM_PROP_STRINGARRAY:
          if (v.array)
            for (int32_t i = 0; i < v.array->count; ++i) Quoted(v.array->ids()[i]);
          break;
        case SM_PROP_LIST:
          ++depth_;
          if (!oneLine) Item("\r\n", 2);
          Write(n, brackets, oneLine);
          --depth_;
          continue;
        case SM_PROP_POINTER: {
          char buf[32];
          int k = std::snprintf(buf, sizeof buf, "'ptr0x%X\r\n", v.u);
          Item(buf, static_cast<size_t>(k));
          continue;
        }
        default: {
          char buf[32];
          int k = std::snprintf(buf, sizeof buf, "BADTYPE %u", n->Type());
          Item(buf, static_cast<size_t>(k));
          continue;
        }
      }
      if (!oneLine) Item("\r\n", 2);
    }
    if (brackets) {
      lineStart_ = true;
      Item(")", 1);
    }
  }

 private:
  void Item(const char* s, size_t n) {
    if (!lineStart_) out_.push_back(' ');
    out_.append(s, n);
    lineStart_ = n > 0 && s[n - 1] == '\n';
  }
  void Text(const char* s) {
    if (!s) s = "";
    Item(s, std::strlen(s));
  }
  void Float(float f) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 6);
    Item(buf, static_cast<size_t>(r.ptr - buf));
  }
  void Quoted(int32_t id) {
    const char* s = SM_IDToStr(id);
    if (!s) s = "";
    if (!lineStart_) out_.push_back(' ');
    out_.push_back('"');
    out_.append(s);
    out_.push_back('"');
    lineStart_ = false;
  }

  std::string& out_;
  bool lineStart_ = true;
  int depth_ = 0;
};

}  // namespace

void CSmPropNode::UnParse(str& out, bool brackets, bool oneLine) const {
  std::string text;
  PropWriter(text).Write(this, brackets, oneLine);
  out.append(text.data(), static_cast<int>(text.size()));
}

void SM_WritePropList(const CSmPropNode* list, str& out, bool brackets, bool oneLine) {
  if (list) list->UnParse(out, brackets, oneLine);
}

// ---- plain functions -------------------------------------------------------

CSmPropNode* FindPropNode(const CSmPropNode* list, int32_t name) {
  return list ? list->Find(name) : nullptr;
}

int AppendPropList(const CSmPropNode* source, CSmPropNode* destination) {
  if (!source || !destination) return 0;
  destination->AppendCopy(source);
  return 1;
}

namespace {
bool NeedsValue(uint32_t type) {
  type &= 0x7F;
  return type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY || type == SM_PROP_LIST;
}
}  // namespace

extern "C" {

CSmPropList* SM_NewPropList(void) { return CSmPropList::New(); }

CSmPropList* SM_ParsePropList(const char* text) { return CSmPropList::Parse(text); }

CSmPropList* SM_CopyPropList(const CSmPropNode* list) { return CSmPropList::Copy(list); }

int SM_DeletePropList(CSmPropNode* list) {
  if (!list) return 0;
  delete list;
  return 1;
}

const char* SM_UnParsePropList(const CSmPropNode* list) {
  static str text;
  text.clear();
  if (list) list->UnParse(text, true, true);
  return text;
}

int SM_GetPropCount(const CSmPropNode* list) { return list ? list->Count() : 0; }

uint32_t SM_GetProperty(const CSmPropNode* list, int32_t name, SmPropValue* value) {
  return list ? list->GetProperty(name, value) : 0;
}

uint32_t SM_GetPropByRef(const CSmPropNode* node, int32_t* name, SmPropValue* value) {
  if (!node) return 0;
  if (name) *name = node->Name();
  if (value)
    *value = node->Type() == SM_PROP_LIST ? SmPropValue::List(const_cast<CSmPropNode*>(node))
                                          : node->Value();
  return node->Type();
}

int SM_SetPropByRef(CSmPropNode* node, uint32_t type, SmPropValue value) {
  if (!node) return 0;
  node->SetValue(type, value);
  return 1;
}

int SM_SetProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value) {
  if (!list || list->Type() != SM_PROP_LIST) return 0;
  if (NeedsValue(type) && value.word == 0) return 0;
  list->SetProperty(name, type, value);
  return 1;
}

int SM_AddProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value) {
  if (!list || list->Type() != SM_PROP_LIST) return 0;
  if (NeedsValue(type) && value.word == 0) return 0;
  list->AddProperty(name, type, value);
  return 1;
}

CSmPropNode* SM_FirstPropRef(const CSmPropNode* list) { return list ? list->First() : nullptr; }

CSmPropNode* SM_NextPropRef(const CSmPropNode* node) { return node ? node->Next() : nullptr; }

int SM_AddIDList(CSmPropNode* node, const SmPropArray* ids) {
  if (!node || !ids) return 0;
  if (node->Type() == SM_PROP_LIST) {
    node->AddProperty(0, SM_PROP_STRINGARRAY, SmPropValue::Array(const_cast<SmPropArray*>(ids)));
    return 1;
  }
  std::vector<int32_t> all;
  SmPropValue old = node->Value();
  if (node->Type() == SM_PROP_STRING) all.push_back(old.id);
  else if (node->Type() == SM_PROP_STRINGARRAY && old.array)
    all.insert(all.end(), old.array->ids(), old.array->ids() + old.array->count);
  all.insert(all.end(), ids->ids(), ids->ids() + ids->count);
  SmPropArray* a = SmPropArray::Make(all.data(), static_cast<int32_t>(all.size()));
  node->SetValue(SM_PROP_STRINGARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
  return 1;
}

}  // extern "C"
