// Property lists: the reader of property text.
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

#include "foundation/ascii.h"
#include "foundation/debug.h"
#include "foundation/platform.h"
#include "foundation/stringid.h"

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
inline bool IsSpace(char ch) { return AsciiBlank(ch); }
inline bool IsHex(char ch) {
  return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// What the tokenizer gives for a number that no float holds.
constexpr float kNotFinite = std::numeric_limits<float>::quiet_NaN();

CSmStrID strid_langBlock("langBlock");
CSmStrID strid_langUS("langUS");

}  // namespace

enum class Tok { End, Open, Close, Name, Float, String, Pointer, Error };

// Reads property text: a tokenizer and, per nesting level, a one-pass merge
// of names and values into nodes (a name takes the value after it; a run of
// unnamed values of one kind after a value becomes an array).
//
// Reading is lenient: a slip in the text (a ')' too many, a group still open
// at the end, a quoted string without its closing quote, a name longer than
// 255 characters, a pointer number beyond 32 bits) is read the way the
// grammar reads it, and the first such slip is logged once with its line. A
// number that is no finite float (beyond the float range, also after its
// unit, or an infinity or NaN) is no value any reader can use: the property
// that holds it is left out, logged with its key and line. Only what cannot
// be held is refused: nesting deeper than kMaxDepth and a string the pool
// cannot take.
class PropReader {
 public:
  PropReader(const char* text, size_t length, CSmPropList* top, int firstLine, const char* source,
             std::vector<SmPropSpan>* spans = nullptr, bool exactTexts = false)
      : base_(text), p_(text), end_(text + length), top_(top), firstLine_(firstLine),
        source_(source), exactTexts_(exactTexts), spans_(spans) {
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
          if (spans_) spans_->push_back({top_, 0, 0, Off(p_), closeAt_});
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
    const char* bad = nullptr;  // the first number of the run that is no finite float
    size_t badLength = 0;
    const char* begin = nullptr;  // the run's name, or its first value
    const char* valueBegin = nullptr;
    const char* end = nullptr;  // after its last value
  };

  size_t Off(const char* at) const { return static_cast<size_t>(at - base_); }
  void Span(const CSmPropNode* node, const char* begin, const char* valueBegin, const char* end,
            const char* close = nullptr) {
    if (spans_) spans_->push_back({node, Off(begin), Off(valueBegin), Off(end), Off(close ? close : end)});
  }

  // "Property file "name": ", or for a text without a file its beginning,
  // "Property text "(obSounds( _snd...": ", as the messages begin.
  std::string Where() const {
    if (source_) return "Property file \"" + std::string(source_) + "\": ";
    constexpr size_t kShown = 32;
    std::string start;
    for (const char* q = base_; q < end_ && start.size() < kShown && *q != '\n' && *q != '\r'; ++q) start += *q;
    const bool cut = base_ + start.size() < end_;
    return "Property text \"" + start + (cut ? "..." : "") + "\": ";
  }

  int LineAt(const char* at) const {
    int line = firstLine_;
    for (const char* q = base_; q < at && q < end_; ++q)
      if (*q == '\n') ++line;
    return line;
  }

  // A text that cannot be held: logged, and the read refused.
  bool Fail(const char* what) {
    if (!failed_)
      debug_message("%s%s at line %d; the text is not read", Where().c_str(), what, LineAt(p_));
    failed_ = true;
    return false;
  }

  // A slip that is read as the grammar reads it: the first one is logged.
  void Warn(const char* at, const char* what) {
    if (warned_ || failed_) return;
    warned_ = true;
    debug_message("%s%s at line %d", Where().c_str(), what, LineAt(at));
  }

  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  Tok Next() {
    while (p_ < end_) {
      const char ch = *p_;
      tokStart_ = p_;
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

  Tok Intern(const char* s, size_t n, Tok kind, bool exact = false) {
    int32_t id = exact ? smStrings.FindOrInsertText(s, n) : smStrings.FindOrInsert(s, n);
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
    return Intern(s, n, Tok::String, exactTexts_);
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
      if (!std::isfinite(value)) value = kNotFinite;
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
        if (std::isinf(value)) value = kNotFinite;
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
      if (factor != 1.0 && std::isfinite(value)) {
        // Rounded to the nearest float: a product within half a unit above
        // the largest float is the largest float; beyond that no float holds it.
        value = static_cast<float>(static_cast<double>(value) * factor);
        if (std::isinf(value)) value = kNotFinite;
      }
    }
    numStart_ = s;
    numLength_ = static_cast<size_t>(stop - s);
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
    if (run.bad) {
      // The property is left out whole: a reader takes its default rather
      // than an array with a hole or a value no flight can use.
      int32_t key = run.name ? run.name : list->Name();
      const char* keyText = key ? SM_IDToStr(key) : nullptr;
      debug_message("%s%s: the number \"%.*s\" at line %d is no finite float; %s is left out",
                    Where().c_str(), keyText ? keyText : "(unnamed)", static_cast<int>(run.badLength),
                    run.bad, LineAt(run.bad), run.name ? "the property" : "the value");
      run.kind = 0;
      run.name = 0;
      run.bad = nullptr;
      vals.clear();
      return;
    }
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
    CSmPropNode* made = MakeNode(run.name, type, v);
    Emit(list, made);
    Span(made, run.begin, run.valueBegin, run.end);
    run.kind = 0;
    run.name = 0;
    vals.clear();
  }

  void Value(CSmPropNode* list, Run_& run, int32_t& pending, uint32_t kind, uint32_t bits) {
    if (pending != 0 || run.kind != kind) {
      Flush(list, run);
      run.kind = kind;
      run.name = pending;
      run.begin = pending ? pendingAt_ : tokStart_;
      run.valueBegin = tokStart_;
      pending = 0;
    }
    run.end = p_;
    run.values->push_back(bits);
  }

  void EndPending(CSmPropNode* list, int32_t& pending) {
    if (pending) {
      CSmPropNode* made = MakeNode(pending, SM_PROP_FLAG, SmPropValue::Id(pending));
      Emit(list, made);
      Span(made, pendingAt_, pendingEnd_, pendingEnd_);
    }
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
          pendingAt_ = tokStart_;
          pendingEnd_ = p_;
          break;
        }
        case Tok::Float: {
          uint32_t bits;
          std::memcpy(&bits, &num_f_, sizeof bits);
          const bool finite = std::isfinite(num_f_);
          Value(list, run, pending, SM_PROP_FLOAT, finite ? bits : 0);
          if (!finite && !run.bad) {
            run.bad = numStart_;
            run.badLength = numLength_;
          }
          break;
        }
        case Tok::String:
          Value(list, run, pending, SM_PROP_STRING, static_cast<uint32_t>(id_));
          break;
        case Tok::Pointer:
          Flush(list, run);
          {
            CSmPropNode* made = MakeNode(pending, SM_PROP_POINTER, SmPropValue::Number(num_));
            Emit(list, made);
            Span(made, pending ? pendingAt_ : tokStart_, tokStart_, p_);
          }
          pending = 0;
          break;
        case Tok::Open: {
          Flush(list, run);
          auto* nested = new CSmPropList();
          nested->SetName(pending);
          const char* nestedBegin = pending ? pendingAt_ : tokStart_;
          const char* open = tokStart_;
          pending = 0;
          Emit(list, nested);
          if (!Level(nested, depth + 1)) return false;
          Span(nested, nestedBegin, open, p_, base_ + closeAt_);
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
          closeAt_ = Off(tokStart_);
          return true;
        case Tok::End:
          Flush(list, run);
          EndPending(list, pending);
          closeAt_ = Off(end_);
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
  const char* source_;
  bool exactTexts_;  // quoted texts keep their letter case (SM_TextToID)
  const char* numStart_ = nullptr;  // the text of the last number token
  size_t numLength_ = 0;
  bool failed_ = false;
  bool warned_ = false;
  int32_t id_ = 0;
  float num_f_ = 0;
  uint32_t num_ = 0;
  bool langReady_ = false;
  std::string curLang_, defLang_;
  std::vector<std::vector<uint32_t>> scratch_;
  std::vector<SmPropSpan>* spans_;
  const char* tokStart_ = nullptr;  // where the last token began
  const char* pendingAt_ = nullptr;  // the pending name's token
  const char* pendingEnd_ = nullptr;
  size_t closeAt_ = 0;  // the closing bracket of the level that ended last
};

bool CSmPropList::Read(const char* text, size_t length, std::vector<SmPropSpan>* spans, const char* source) {
  Clear();
  checkDupes = 0;
  if (spans) spans->clear();
  if (!text) return true;
  PropReader reader(text, length, this, 1, source, spans);
  if (!reader.Run()) {
    Clear();
    if (spans) spans->clear();
    return false;
  }
  return true;
}

bool CSmPropList::Read(const char* text, size_t length, bool /*lenient*/, int firstLine,
                       const char* source, bool exactTexts) {
  Clear();
  checkDupes = 0;
  if (!text) return true;
  PropReader reader(text, length, this, firstLine, source, nullptr, exactTexts);
  if (!reader.Run()) {
    Clear();
    return false;
  }
  return true;
}
