// Scan codes from X11 key codes, key events from key maps, product
// identifiers and the scripted device.
#include "port/dinput/dinput.h"

#include <gtest/gtest.h>

#include <cstring>

// With a display present SDL's joystick start-up connects to the session
// bus, whose library keeps a buffer to the end of the process. That is not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

TEST(DInput, ScanCodesFromX11Keycodes) {
  struct Case {
    unsigned keycode;
    int scan;
  } cases[] = {
      {9, 1},     // Escape
      {10, 2},    // 1
      {38, 30},   // A
      {50, 42},   // left Shift
      {62, 54},   // right Shift
      {65, 57},   // Space
      {36, 28},   // Return
      {104, 156}, // keypad Enter
      {105, 157}, // right Control
      {108, 184}, // right Alt
      {111, 200}, // Up
      {116, 208}, // Down
      {113, 203}, // Left
      {114, 205}, // Right
      {119, 211}, // Delete
      {95, 87},   // F11
      {0, 0},     {8, 0},  {300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dinput::ScanCodeFromX11Keycode(c.keycode), c.scan) << c.keycode;
}

TEST(DInput, KeyEventsFromKeymapChanges) {
  uint8_t before[32] = {}, after[32] = {};
  after[38 / 8] |= 1u << (38 % 8);    // A pressed
  before[50 / 8] |= 1u << (50 % 8);   // left Shift released
  std::vector<dinput::KeyEvent> events;
  dinput::KeyEventsFromKeymaps(before, after, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 30);
  EXPECT_TRUE(events[0].down);
  EXPECT_EQ(events[1].code, 42);
  EXPECT_FALSE(events[1].down);
}

TEST(DInput, ProductGuidFromVendorAndProduct) {
  EXPECT_EQ(dinput::ProductGuid(0x046D, 0xC215), "{C215046D-0000-0000-0000-504944564944}");
}

TEST(DInput, ScriptedDeviceHandsOutItsScript) {
  dinput::ScriptedDevice d;
  d.Key(2, true);
  d.Key(2, false);
  std::vector<dinput::KeyEvent> keys;
  EXPECT_TRUE(d.ReadKeys(keys));
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(d.JoystickCount(), 0);
  dinput::JoyState s;
  EXPECT_FALSE(d.ReadJoystick(s));
  EXPECT_FALSE(d.CreateEffect(dinput::Effect::SpringX, 0));
}

TEST(DInput, SystemDeviceWithoutDisplayOrJoystick) {
  dinput::SystemDevice d(nullptr, 0);
  EXPECT_FALSE(d.HasKeyboard());
  std::vector<dinput::KeyEvent> keys;
  EXPECT_FALSE(d.ReadKeys(keys));
  dinput::JoyState s;
  EXPECT_FALSE(d.ReadJoystick(s));
  EXPECT_FALSE(d.CreateEffect(dinput::Effect::SpringX, 0));
}

}  // namespace
