#include "foundation/console.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/ascii.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "foundation/upcalls.h"

SM_IMPLEMENT_PERSIST(CConsole, CCommandProcessor)

namespace {

SM_DECLARE_STRID_CLASS(hudtxtsize);
CSmStrID_hudtxtsize strid_hudtxtsize;

// A value that marks a tunable as unset: the console reports it as not
// defined.
constexpr float kUndefinedValue = -65533.0f;
constexpr float kDefaultTextScale = 0.02f;

// Truncates a command's float toward zero; false when it is no number or
// lies outside the integers (such a conversion has no defined result).
bool TruncateToInt(float value, int* out) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return false;
  *out = static_cast<int>(value);
  return true;
}

bool IsBlank(char c) { return AsciiBlank(c); }

bool ContainsNoCase(const std::string& text, const char* needle) {
  const size_t n = std::strlen(needle);
  if (n > text.size()) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && AsciiLower(static_cast<unsigned char>(text[i + k])) ==
                        AsciiLower(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == n) return true;
  }
  return false;
}

// Splits a typed line into name and value: blanks are dropped wherever they
// stand, the first '=' separates the two, and every further '=' starts the
// value again at its first character, overwriting what was there and keeping
// any longer remainder.
void SplitLine(const char* line, std::string* name, std::string* value) {
  bool inValue = false;
  size_t pos = 0;
  for (const char* p = line; *p; ++p) {
    const char c = *p;
    if (IsBlank(c)) continue;
    if (c == '=') {
      inValue = true;
      pos = 0;
      continue;
    }
    if (!inValue) {
      name->push_back(c);
    } else {
      if (pos < value->size())
        (*value)[pos] = c;
      else
        value->push_back(c);
      ++pos;
    }
  }
}

// The longest decimal number at the start of the value, as a float (0 when
// there is none, as for "-" alone). Values beyond the float range, infinities
// and NaNs are refused.
bool ParseValue(const std::string& value, float* out) {
  const char* first = value.data();
  const char* last = first + value.size();
  // One sign at most: a '+' is skipped, and what follows it must be digits
  // or a point.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') {
      *out = 0.0f;
      return true;
    }
  }
  double number = 0.0;
  auto result = std::from_chars(first, last, number, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) return false;
  if (result.ec != std::errc()) number = 0.0;  // "-" or "." alone read as 0
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
    return false;
  *out = static_cast<float>(number);
  return true;
}

std::string FormatValue(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                              std::chars_format::fixed, 3);
  if (result.ec != std::errc()) return "0.000";
  return std::string(buffer, result.ptr);
}

}  // namespace

CConsole::CConsole() : m_active(0), m_line(nullptr), m_length(0) {}

CConsole::~CConsole() {
  for (str* line : m_history) delete line;
  m_history.clear();
  FreeLine();
}

void CConsole::MakeLine() {
  if (m_line) return;
  m_line = new char[kMaxLine + 1]();
  m_length = 0;
}

void CConsole::FreeLine() {
  delete[] m_line;
  m_line = nullptr;
  m_length = 0;
}

void CConsole::SendCharMode(bool on) {
  CSmPropList* list = SM_ParsePropList(on ? "(evCharMode 1)" : "(evCharMode 0)");
  if (!list) return;
  if (auto relay = GetFoundationUpcalls().relayCommands) relay(list);
  SM_DeletePropList(list);
}

void CConsole::SetState(int state) {
  if (m_active) {
    FreeLine();
    m_active = 0;
    return;
  }
  if (state != 0) {
    m_active = 1;
    MakeLine();
  }
  SendCharMode(m_active != 0);
}

void CConsole::OnChar(int code) {
  if (!m_active) return;
  MakeLine();
  switch (code) {
    case 0:
      return;
    case 1:
      FreeLine();
      m_active = 0;
      SetState(0);
      return;
    case 8:
      if (m_length > 0) --m_length;
      m_line[m_length] = '\0';
      return;
    default:
      if (code < 0 || code > 255) return;
      if (m_length < kMaxLine) {
        m_line[m_length++] = static_cast<char>(code);
        m_line[m_length] = '\0';
      }
      return;
  }
}

namespace {

bool IsPropertyName(const std::string& name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || name.size() > size_t(CSmPropList::kMaxNameLength) || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

str CConsole::Execute(const char* line) {
  if (!line) return str();
  std::string name, value;
  SplitLine(line, &name, &value);
  if (name.empty()) return str(line);

  if (!value.empty()) {
    // name = value. The tunables are saved as property text, so only a
    // property name (a letter or '_', then letters, digits and '_', at most
    // 255 characters) can be one: any other name would spoil the saved file.
    if (!IsPropertyName(name)) {
      debug_message("console: \"%s\" is not a tunable name (a letter or '_', then letters, digits and '_'); "
                    "nothing is set", name.c_str());
      return str(line);
    }
    const int32_t id = SM_StrToID(name.c_str());
    const unsigned char c0 = static_cast<unsigned char>(value[0]);
    if (!id || !(std::isdigit(c0) || c0 == '+' || c0 == '-' || c0 == '.')) return str(line);
    float number = 0.0f;
    if (!ParseValue(value, &number)) {
      debug_message("console: %s is not a usable number; %s is unchanged", value.c_str(), name.c_str());
      return str(line);
    }
    CSmPropList& data = CGenericData::GetList();
    if (CSmPropNode* node = data.Find(id))
      node->SetValue(SM_PROP_FLOAT, SmPropValue::Float(number));
    else
      data.AddProperty(id, SM_PROP_FLOAT, SmPropValue::Float(number));
    return str(line);
  }

  // name alone: show the value
  const int32_t id = smStrings.Find(name.c_str(), name.size());
  if (id) {
    const CSmPropNode* node = CGenericData::GetList().Find(id);
    if (node && node->Type() == SM_PROP_FLOAT && node->Value().f != kUndefinedValue) {
      std::string answer = std::string(line) + " equals " + FormatValue(node->Value().f);
      return str(answer.c_str(), static_cast<int>(answer.size()));
    }
  }
  if (ContainsNoCase(name, "activate_inertia")) return str(line);
  std::string answer = std::string(line) + " not defined";
  return str(answer.c_str(), static_cast<int>(answer.size()));
}

void CConsole::AddToHistory(const str& text) {
  m_history.push_front(new str(text));
  while (m_history.size() > kHistoryLines) {
    delete m_history.back();
    m_history.pop_back();
  }
}

void CConsole::ProcessCommands(CSmPropList* commands) {
  CCommandProcessor::ProcessCommands(commands);
  if (!commands) return;
  const int32_t setState = strid_inpSetConsoleState.GetID();
  const int32_t typed = strid_inpChar.GetID();
  const int32_t newLine = strid_inpNewLine.GetID();
  for (CSmPropNode* node = commands->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    int value = 0;
    if (name == setState) {
      if (node->Type() == SM_PROP_FLOAT && TruncateToInt(node->Value().f, &value)) SetState(value);
    } else if (name == typed) {
      if (node->Type() == SM_PROP_FLOAT && TruncateToInt(node->Value().f, &value)) OnChar(value);
    } else if (name == newLine) {
      if (m_active && m_line && m_length > 0) {
        str answer = Execute(m_line);
        AddToHistory(answer);
        FreeLine();
        MakeLine();
      }
    }
  }
}

float CConsole::TextScale() {
  CSmPropNode* node = CGenericData::FindOrAdd(strid_hudtxtsize.GetID(), kDefaultTextScale);
  // Only a float node holds a scale; anything else under the name (a list
  // from a hand-edited file) leaves the default.
  if (!node || node->Type() != SM_PROP_FLOAT) return kDefaultTextScale;
  return node->Value().f;
}

std::vector<CConsole::Text> CConsole::VisibleTexts(float scale) const {
  std::vector<Text> texts;
  float y = 0.51f;
  if (m_line) {
    str prompt("> ");
    prompt << m_line;
    texts.push_back({prompt, y});
    y = 0.51f + scale;
  }
  size_t drawn = 0;
  for (const str* line : m_history) {
    if (drawn++ == kDrawnLines) break;
    texts.push_back({*line, y});
    y += scale;
  }
  return texts;
}

