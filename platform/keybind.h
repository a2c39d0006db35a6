// The key binding table: which commands each key, mouse control or joystick
// control produces, with which values, under which modifier and on press or
// release. Loaded once from the section "COMMANDS" of the binding file
// ("keyboard.inp"), together with the compiled-in tables of control names
// and of the characters the keys type.
//
// The file is read a line at a time, each line "command=keys", with no
// limit on a line's length or the number of lines. A line that cannot be
// read (no command name, no "=", a NUL byte, nothing it binds) is logged
// with the file and line and skipped; the lines after it are bound.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

// Modifier bits of a binding and of an input event.
enum : int {
  kModAlt = 1,
  kModControl = 2,
  kModShift = 4,
  kModKeyUp = 8,
  kModBounce = 16,
  kModInvert = 32,
  // Fires again at every poll while the control is held (a throttle key
  // that keeps moving the throttle); no value of its own.
  kModRepeat = 64,
};

// Input codes of the controls that are not keyboard keys.
enum : int32_t {
  kCodeMouseX = 19000,
  kCodeMouseButton = 20000,
  kCodeJoyAxis = 21000,
  kCodeJoyButton = 22000,
  kCodeJoyPov = 23000,
  kCodeJoySlider = 24000,
};

struct InputBinding {
  int32_t command = 0;  // string identifier of the command name
  std::vector<float> values;
};

class KORVEL_API CInputMap {
 public:
  // Builds the name and character tables; the binding table is empty.
  CInputMap();

  // Reads the bindings of the file's "COMMANDS" section, adding to the
  // table. Ending the flight (Escape) and the engine (E) keep their shipped
  // keys when the file binds nothing to them, so a missing, empty or
  // damaged file still lets a flight be left (logged).
  void Load(const char* file);

  // Adds one key's value text ("SHIFT F1 : 1 2 | JoystickButton3") for a
  // command, as the file's lines do; answers how many bindings it added.
  size_t AddCommand(int32_t command, const char* value);

  // Whether the press bindings of the control with these modifier bits
  // repeat (fire again at every poll while it is held).
  bool Repeats(int32_t code, int modifiers) const;
  // Whether the control's press with these bits begins something that its
  // release ends (a BOUNCE binding, or release bindings beside the press).
  bool Holds(int32_t code, int modifiers) const;

  // The first binding that fires for a control and modifier bits (KEYUP for
  // a release), null when none; Next hands out the following ones.
  const InputBinding* First(int32_t code, int modifiers);
  const InputBinding* Next();

  // The name of the control bound to a command ("" when none), with the
  // string table's modifier word.
  str BindingName(int32_t command) const;
  // The code of the control bound to a command, 0 when none.
  uint16_t BindingCode(int32_t command) const;
  // The character a key code types (code + 4500 with SHIFT), 0 when none.
  int Character(int32_t code) const;
  // The code of a control name (any case), 0 when unknown.
  int32_t CodeOfName(const std::string& name) const;

 private:
  struct Slot {
    std::vector<InputBinding> press, release;
    bool bounce = false;
    bool repeat = false;
  };
  struct Record {
    Slot slots[4];  // plain, SHIFT, ALT, CONTROL
  };
  static int SlotIndex(int modifiers);
  bool FindLast(int32_t command, int32_t* code, int* slot) const;

  std::map<int32_t, Record> map_;
  std::map<std::string, int32_t> names_;  // upper-cased name to code
  std::vector<std::pair<int32_t, std::string>> namesByCode_;
  std::map<int32_t, int> chars_;
  std::vector<InputBinding>* cursor_ = nullptr;
  size_t cursorPos_ = 0;
};
