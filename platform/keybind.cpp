/*
 * Translates between control names, numeric control codes and commands, using bindings read from a
 * text file. The constructor fills the name and character tables, which AddCommand needs to turn
 * words into codes. Load splits the file into lines and passes each value to AddCommand, which
 * files bindings by control code, then by modifier slot, then by press or release. First and Next
 * walk the bindings of one control event through a shared cursor, so only one walk can be under
 * way at a time. BindingName and BindingCode search the other way, from command to control,
 * through FindLast.
 */
#include "platform/keybind.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"

namespace {

// The names are stored in their display spelling; lookups go through an upper-case copy made by
// the constructor.
struct NameEntry {
  int32_t code;
  const char* name;
};

// The control names, by code.
constexpr NameEntry kNames[] = {
    {1, "Escape"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"},
    {10, "9"}, {11, "0"}, {12, "Minus"}, {13, "Equals"}, {14, "Backspace"}, {15, "Tab"}, {16, "Q"},
    {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"},
    {26, "LeftBracket"}, {27, "RightBracket"}, {28, "Enter"}, {30, "A"}, {31, "S"}, {32, "D"},
    {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"}, {39, "Semicolon"},
    {40, "Apostrophe"}, {41, "AccentGrave"}, {43, "Backslash"}, {44, "Z"}, {45, "X"}, {46, "C"},
    {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, "Comma"}, {52, "Period"}, {53, "Slash"},
    {55, "NumpadMultiply"}, {57, "Space"}, {58, "CapsLock"}, {59, "F1"}, {60, "F2"}, {61, "F3"},
    {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"},
    {69, "Numlock"}, {70, "ScrollLock"}, {71, "Numpad7"}, {72, "Numpad8"}, {73, "Numpad9"},
    {74, "NumpadSubtract"}, {75, "Numpad4"}, {76, "Numpad5"}, {77, "Numpad6"}, {78, "NumpadAdd"},
    {79, "Numpad1"}, {80, "Numpad2"}, {81, "Numpad3"}, {82, "Numpad0"}, {83, "NumpadDecimal"},
    {87, "F11"}, {88, "F12"}, {100, "F13"}, {101, "F14"}, {102, "F15"}, {112, "Kana"},
    {121, "Convert"}, {123, "NoConvert"}, {125, "Yen"}, {141, "NumpadEquals"}, {144, "Circumflex"},
    {145, "At"}, {146, "Colon"}, {147, "Underline"}, {148, "Kanji"}, {149, "Stop"}, {150, "AX"},
    {151, "Unlabel"}, {156, "NumpadEnter"}, {179, "NumpadComma"}, {181, "NumpadDivide"},
    {183, "SysRq"}, {199, "Home"}, {200, "UpArrow"}, {201, "PageUp"}, {203, "LeftArrow"},
    {205, "RightArrow"}, {207, "End"}, {208, "DownArrow"}, {209, "PageDown"}, {210, "Insert"},
    {211, "Delete"}, {219, "LeftWindows"}, {220, "RightWindows"}, {221, "AppMenu"},
    {19000, "MouseAxisX"}, {19001, "MouseAxisY"}, {19002, "MouseAxisZ"},
    {20000, "MouseButton0"}, {20001, "MouseButton1"}, {20002, "MouseButton2"}, {20003, "MouseButton3"},
    {21000, "JoystickAxisX"}, {21001, "JoystickAxisY"}, {21002, "JoystickAxisZ"},
    {21003, "JoystickAxisRX"}, {21004, "JoystickAxisRY"}, {21005, "JoystickAxisRZ"},
    {23000, "JoystickPov"},
};

// For example, code 2 gives '1' and code 4502, the same key with SHIFT, gives 33, which is '!'.
// Letters have upper-case entries only, with no SHIFT counterpart.
struct CharEntry {
  int32_t code;
  int ch;
};

// What each key types, and (code + 4500) what it types with SHIFT.
constexpr CharEntry kChars[] = {
    {1, 1}, {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}, {9, '8'}, {10, '9'},
    {11, '0'}, {12, 45}, {13, 61}, {14, 8}, {16, 'Q'}, {17, 'W'}, {18, 'E'}, {19, 'R'}, {20, 'T'},
    {21, 'Y'}, {22, 'U'}, {23, 'I'}, {24, 'O'}, {25, 'P'}, {26, 91}, {27, 93}, {28, 13}, {30, 'A'},
    {31, 'S'}, {32, 'D'}, {33, 'F'}, {34, 'G'}, {35, 'H'}, {36, 'J'}, {37, 'K'}, {38, 'L'}, {39, 59},
    {40, 39}, {41, 96}, {43, 92}, {44, 'Z'}, {45, 'X'}, {46, 'C'}, {47, 'V'}, {48, 'B'}, {49, 'N'},
    {50, 'M'}, {51, 44}, {52, 46}, {53, 47}, {57, 32}, {72, 56}, {75, 52}, {77, 54}, {80, 50},
    {156, 13}, {200, 24}, {203, 27}, {205, 26}, {208, 25},
    {4502, 33}, {4503, 64}, {4504, 35}, {4505, 36}, {4506, 37}, {4507, 94}, {4508, 38}, {4509, 42},
    {4510, 40}, {4511, 41}, {4512, 95}, {4513, 43}, {4526, 123}, {4527, 125}, {4539, 58}, {4540, 34},
    {4541, 126}, {4543, 124}, {4551, 60}, {4552, 62}, {4553, 63},
};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The text of a string-table key, or null when the table has no such key.
const char* TableText(const std::string& key) {
  int32_t id = SM_StrToID(key.c_str());
  if (!id) return nullptr;
  const char* text = PlatformGetString(id);
  // A text equal to its own key counts as missing, so BindingName falls back on the control's name
  // instead of showing something like "strEscape".
  if (!text || key == text) return nullptr;
  return text;
}

}  // namespace

// Fills names_ with upper-case names for lookup, and namesByCode_ with the original spelling for
// display. Buttons and sliders are numbered from 1 in their names but from 0 in their codes:
// JoystickButton1 is kCodeJoyButton + 0.
CInputMap::CInputMap() {
  auto addName = [this](int32_t code, const std::string& name) {
    names_.emplace(Upper(name), code);
    namesByCode_.emplace_back(code, name);
  };
  for (const NameEntry& e : kNames) addName(e.code, e.name);
  for (int n = 0; n < 128; ++n) addName(kCodeJoyButton + n, "JoystickButton" + std::to_string(n + 1));
  for (int n = 0; n < 10; ++n) addName(kCodeJoySlider + n, "JoystickSlider" + std::to_string(n + 1));
  for (const CharEntry& e : kChars) chars_[e.code] = e.ch;
}

// Case does not matter. The answer 0 means an unknown name, and AddCommand relies on it to go on
// to its numbered prefixes.
int32_t CInputMap::CodeOfName(const std::string& name) const {
  auto it = names_.find(Upper(name));
  return it == names_.end() ? 0 : it->second;
}

int CInputMap::Character(int32_t code) const {
  auto it = chars_.find(code);
  return it == chars_.end() ? 0 : it->second;
}

// Storing and looking up both go through here, so they agree on the slot. Bits such as KEYUP and
// BOUNCE are masked off first. Two or three of the modifiers together match no case and use the
// plain slot 0. The numbering must stay in step with kOrder in FindLast and kWords in BindingName.
int CInputMap::SlotIndex(int modifiers) {
  switch (modifiers & (kModAlt | kModControl | kModShift)) {
    case kModShift: return 1;
    case kModAlt: return 2;
    case kModControl: return 3;
    default: return 0;
  }
}

namespace {

// The bindings a flight cannot do without, as the shipped binding file has
// them: a file that binds no key to one of these gets these keys, so a
// flight can always be left and the engine started.
struct Fallback {
  // The keys use the syntax of a value in the binding file, since Load passes them to AddCommand
  // unchanged.
  const char* command;
  const char* keys;
};
constexpr Fallback kFallbacks[] = {
    {"sysEndMission", "Escape"},
    {"inpToggleEngineState", "E : 0|SHIFT E : 0"},
};

// Strips spaces and tabs only; a carriage return has to be removed beforehand. A text of nothing
// but blanks gives an empty string.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

// A null or unreadable file leaves the text empty, so the line loop does nothing and the fallbacks
// still get bound. Bindings are added to those already in the map; nothing is cleared first.
void CInputMap::Load(const char* file) {
  const char* name = file ? file : "";
  std::ifstream in(name, std::ios::binary);
  std::string text;
  // Reading through stream buffer iterators does not change the stream's state, so in still tells
  // whether the file was opened, both here and in the checks after the loop.
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in) {
    debug_message("The key binding file %s cannot be read", name);
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    // Without this, a [COMMANDS] header on the first line would not start with '[' and its section
    // would be missed.
    text.erase(0, 3);
  }

  // One line at a time: a line that cannot be read is reported and skipped,
  // and the lines after it are bound as usual.
  bool inSection = false, sawSection = false;
  int lineNumber = 0;
  size_t commands = 0;
  auto skip = [&](const char* why) {
    debug_message("%s, line %d: %s; the line is skipped", name, lineNumber, why);
  };
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line without a newline, end is the text's size, so pos goes one past it and the
    // loop stops.
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any other header closes the section, while sawSection stays set once a [COMMANDS] header
      // has been met.
      inSection = Upper(line) == "[COMMANDS]";
      sawSection = sawSection || inSection;
      continue;
    }
    if (!inSection) continue;
    // The command and value are passed on as C strings, which would end at the NUL and silently
    // lose the rest.
    if (line.find('\0') != std::string::npos) {
      skip("it holds a NUL byte");
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      skip("it is not command=keys");
      continue;
    }
    const std::string command = Trimmed(line.substr(0, equals));
    if (command.empty()) {
      skip("it names no command");
      continue;
    }
    const std::string value = Trimmed(line.substr(equals + 1));
    // One usable alternative is enough for the line to count. The result is 0 when the command has
    // no id or when no alternative names a control, as with a value of just "SHIFT".
    if (AddCommand(SM_StrToID(command.c_str()), value.c_str()) == 0) {
      skip("it binds no key or control");
      continue;
    }
    ++commands;
  }
  if (in && !sawSection) debug_message("The key binding file %s has no [COMMANDS] section", name);
  else if (in && commands == 0) debug_message("The key binding file %s binds no command", name);

  // Has to run after the whole file is read, since a later line may still bind the command.
  for (const Fallback& f : kFallbacks) {
    const int32_t id = SM_StrToID(f.command);
    if (BindingCode(id) != 0) continue;
    AddCommand(id, f.keys);
    debug_message("The key binding file %s binds no key to %s: it is bound to %s", name, f.command, f.keys);
  }
}

// Answers how many alternatives were bound: "E : 0|SHIFT E : 0" gives 2, one in the plain slot and
// one in the SHIFT slot of the same code. Binding a command again adds to the lists and replaces
// nothing.
size_t CInputMap::AddCommand(int32_t command, const char* value) {
  size_t added = 0;
  if (!command || !value) return added;
  std::string text(value);
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    std::string alt = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // Going one past the size ends the loop after the last alternative. The test is <= so that an
    // empty piece after a final bar is still taken; it names no control and is dropped below.
    start = bar == std::string::npos ? text.size() + 1 : bar + 1;

    std::string words = alt, numbers;
    size_t colon = alt.find(':');
    if (colon != std::string::npos) {
      words = alt.substr(0, colon);
      numbers = alt.substr(colon + 1);
    }
    int modifiers = 0;
    int32_t code = 0;
    size_t p = 0;
    // Words may come in any order. If several name a control, the last one wins, and a word that
    // is not recognised is ignored.
    while (p < words.size()) {
      while (p < words.size() && std::isspace(static_cast<unsigned char>(words[p]))) ++p;
      size_t e = p;
      while (e < words.size() && !std::isspace(static_cast<unsigned char>(words[e]))) ++e;
      if (e == p) break;
      std::string w = Upper(words.substr(p, e - p));
      p = e;
      if (w == "SHIFT") modifiers |= kModShift;
      else if (w == "CONTROL") modifiers |= kModControl;
      else if (w == "ALT") modifiers |= kModAlt;
      else if (w == "KEYUP") modifiers |= kModKeyUp;
      else if (w == "BOUNCE") modifiers |= kModBounce;
      else if (w == "INVERT") modifiers |= kModInvert;
      else if (w == "REPEAT") modifiers |= kModRepeat;
      else if (int32_t c = CodeOfName(w)) code = c;
      else {
        static const struct { const char* prefix; int32_t base; } kPrefixed[] = {
            {"JOYSTICKAXIS", kCodeJoyAxis}, {"JOYSTICKBUTTON", kCodeJoyButton},
            {"JOYSTICKPOV", kCodeJoyPov}, {"JOYSTICKSLIDER", kCodeJoySlider}};
        // Reached only by names missing from the table. The number is added to the base as it
        // stands, so JOYSTICKAXIS4 becomes kCodeJoyAxis + 4. The limit of four digits keeps atoi
        // within range.
        for (const auto& pre : kPrefixed) {
          size_t len = std::strlen(pre.prefix);
          if (w.size() > len && w.compare(0, len, pre.prefix) == 0 && w.size() - len <= 4) {
            bool digits = true;
            for (size_t i = len; i < w.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(w[i]));
            if (digits) code = pre.base + std::atoi(w.c_str() + len);
          }
        }
      }
    }
    InputBinding b;
    b.command = command;
    char* cursor = numbers.data();
    while (cursor && *cursor) {
      char* end = nullptr;
      float f = std::strtof(cursor, &end);
      // Each pass moves the cursor on, so the loop ends even on bad text or trailing blanks. With
      // "0.5,1 2", 0.5 is read, ",1" is skipped as a word, and 2 is read.
      if (end == cursor) {  // unreadable item: skip the word
        while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        continue;
      }
      b.values.push_back(f);
      cursor = end;
    }
    // Ensures that a BOUNCE binding has at least one value, because First writes 1 or 0 into the
    // first one.
    if (modifiers & kModBounce) b.values.push_back(0.0f);
    if (modifiers & kModInvert) b.values.push_back(0.0f);
    // Tested before map_[code] is used, as that would create a record for code 0.
    if (!code) continue;
    Slot& slot = map_[code].slots[SlotIndex(modifiers)];
    // The bounce and repeat flags belong to the slot, not to the single binding, so they affect
    // the other press bindings stored there too. REPEAT has no effect on a KEYUP binding.
    if (modifiers & kModBounce) slot.bounce = true;
    if ((modifiers & kModRepeat) && !(modifiers & kModKeyUp)) slot.repeat = true;
    (modifiers & kModKeyUp ? slot.release : slot.press).push_back(std::move(b));
    ++added;
  }
  return added;
}

// Looks up with find, so asking about an unbound code adds no record to the map.
bool CInputMap::Repeats(int32_t code, int modifiers) const {
  auto it = map_.find(code);
  if (it == map_.end()) return false;
  const Slot& slot = it->second.slots[SlotIndex(modifiers)];
  return slot.repeat && !slot.press.empty();
}

// True when the control has press bindings and letting go also produces something, either from its
// own release bindings or from a bounce.
bool CInputMap::Holds(int32_t code, int modifiers) const {
  auto it = map_.find(code);
  if (it == map_.end()) return false;
  const Slot& slot = it->second.slots[SlotIndex(modifiers)];
  return !slot.press.empty() && (slot.bounce || !slot.release.empty());
}

const InputBinding* CInputMap::First(int32_t code, int modifiers) {
  // The cursor is cleared before anything can fail, so that Next answers null after a First that
  // found nothing.
  cursor_ = nullptr;
  cursorPos_ = 0;
  auto it = map_.find(code);
  if (it == map_.end()) return nullptr;
  Slot& slot = it->second.slots[SlotIndex(modifiers)];
  std::vector<InputBinding>* list = nullptr;
  // On release, the slot's own release bindings take precedence. Failing those, a bounce slot
  // sends its press bindings again with the first value set to 0, where the press had sent 1. A
  // slot with neither answers null.
  if (modifiers & kModKeyUp) {
    if (!slot.release.empty()) {
      list = &slot.release;
    } else if (slot.bounce) {
      list = &slot.press;
      for (InputBinding& b : *list)
        if (!b.values.empty()) b.values[0] = 0.0f;
    }
  } else {
    list = &slot.press;
    if (slot.bounce)
      for (InputBinding& b : *list)
        if (!b.values.empty()) b.values[0] = 1.0f;
  }
  if (!list || list->empty()) return nullptr;
  // The cursor and the returned pointer refer to the stored list itself, so adding bindings during
  // a walk can invalidate them, and a later First on a bounce slot rewrites the values in place.
  cursor_ = list;
  cursorPos_ = 1;
  return &(*list)[0];
}

// Goes on from the last First. At the end the cursor is dropped, so further calls keep answering
// null.
const InputBinding* CInputMap::Next() {
  if (!cursor_ || cursorPos_ >= cursor_->size()) {
    cursor_ = nullptr;
    return nullptr;
  }
  return &(*cursor_)[cursorPos_++];
}

// Only the first binding of each press and release list is compared. The outputs are written only
// on a match, so callers must test the result.
bool CInputMap::FindLast(int32_t command, int32_t* code, int* slotIndex) const {
  static const int kOrder[] = {2, 1, 3, 0};  // ALT, SHIFT, CONTROL, plain
  bool found = false;
  for (const auto& [c, record] : map_) {
    for (int s : kOrder) {
      const Slot& slot = record.slots[s];
      if ((!slot.press.empty() && slot.press[0].command == command) ||
          (!slot.release.empty() && slot.release[0].command == command)) {
        *code = c;
        *slotIndex = s;
        // The search goes on after a match, so later ones overwrite it. Since the plain slot comes
        // last in kOrder, a command on both E and SHIFT E is reported as plain E.
        found = true;
      }
    }
  }
  return found;
}

// Builds the text from string-table entries: for SHIFT E it looks up "strSHIFT", adds a space,
// then looks up "strE", or uses the name "E" if the table has no text. The result is empty for an
// unbound command or a code without a name.
str CInputMap::BindingName(int32_t command) const {
  str out;
  int32_t code = 0;
  int slot = 0;
  if (!command || !FindLast(command, &code, &slot)) return out;
  static const char* const kWords[] = {nullptr, "SHIFT", "ALT", "CONTROL"};
  for (const auto& [c, name] : namesByCode_) {
    if (c != code) continue;
    if (kWords[slot]) {
      std::string key = std::string("str") + kWords[slot];
      const char* word = PlatformGetString(SM_StrToID(key.c_str()));
      out << (word ? word : key.c_str()) << " ";
    }
    const char* text = TableText("str" + name);
    out << (text ? text : name.c_str());
  }
  return out;
}

// The slot is discarded, so E and SHIFT E give the same code. Load uses the answer 0 to find the
// commands that need a fallback.
uint16_t CInputMap::BindingCode(int32_t command) const {
  int32_t code = 0;
  int slot = 0;
  if (!command || !FindLast(command, &code, &slot)) return 0;
  return static_cast<uint16_t>(code);
}
