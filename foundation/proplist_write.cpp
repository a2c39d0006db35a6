// Property lists: the writer of property text.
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

namespace {

class PropWriter {
 public:
  explicit PropWriter(std::string& out) : out_(out) {}
  // False when a text was written that does not read back as it was.
  bool Faithful() const { return faithful_; }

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
        case SM_PROP_FLOAT: Float(v.f, n->Name()); break;
        case SM_PROP_FLOATARRAY:
          if (v.array)
            for (int32_t i = 0; i < v.array->count; ++i) Float(v.array->floats()[i], n->Name());
          break;
        case SM_PROP_STRING: Quoted(v.id, n->Name()); break;
        case SM_PROP_STRINGARRAY:
          if (v.array)
            for (int32_t i = 0; i < v.array->count; ++i) Quoted(v.array->ids()[i], n->Name());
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
  // "%g" of the number. The reader takes no infinity or NaN, so an infinity
  // is written as the largest float of its sign (in full, so that it reads
  // back as that float) and a NaN as 0, each logged with its key.
  void Float(float f, int32_t key) {
    char buf[64];
    std::to_chars_result r;
    if (std::isfinite(f)) {
      r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 6);
    } else {
      const char* k = key ? SM_IDToStr(key) : nullptr;
      debug_message("Property text: %s holds %s; written as %s", k ? k : "an unnamed value",
                    std::isnan(f) ? "NaN" : "an infinity", std::isnan(f) ? "0" : "the largest float");
      const float w = std::isnan(f) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), f);
      r = std::to_chars(buf, buf + sizeof buf, w, std::chars_format::general, 9);
    }
    Item(buf, static_cast<size_t>(r.ptr - buf));
  }
  // A text between double quotes. One that cannot read back the same is
  // still written (the rest of the list is kept) and logged with its key,
  // and the whole write answers false.
  void Quoted(int32_t id, int32_t key) {
    const char* s = SM_IDToStr(id);
    if (!s) s = "";
    const char* why = nullptr;
    if (!SM_PropTextWritable(s, &why)) {
      const char* k = key ? SM_IDToStr(key) : nullptr;
      debug_message("Property text: the text of %s %s; it does not read back as it was", k ? k : "an unnamed value",
                    why);
      faithful_ = false;
    }
    if (!lineStart_) out_.push_back(' ');
    out_.push_back('"');
    out_.append(s);
    out_.push_back('"');
    lineStart_ = false;
  }

  std::string& out_;
  bool faithful_ = true;
  bool lineStart_ = true;
  int depth_ = 0;
};

}  // namespace

void CSmPropNode::UnParse(str& out, bool brackets, bool oneLine) const {
  std::string text;
  PropWriter(text).Write(this, brackets, oneLine);
  out.append(text.data(), static_cast<int>(text.size()));
}

bool SM_WritePropList(const CSmPropNode* list, str& out, bool brackets, bool oneLine) {
  if (!list) return true;
  std::string text;
  PropWriter writer(text);
  writer.Write(list, brackets, oneLine);
  out.append(text.data(), static_cast<int>(text.size()));
  return writer.Faithful();
}

bool SM_PropTextWritable(const char* text, const char** why) {
  const char* reason = nullptr;
  if (text == nullptr || *text == '\0') reason = "is empty (an empty text reads back as a bare name)";
  else if (std::strchr(text, '"') != nullptr) reason = "holds a double quote, which ends a text";
  if (why) *why = reason;
  return reason == nullptr;
}
